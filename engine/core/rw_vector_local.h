// The 3-vector operations in value form that the engine's camera, matrix and
// intersection code compute with. Private to the engine's own sources.
#pragma once

#include "engine/core/rw_math.h"

inline float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline RwV3d Sub(const RwV3d& a, const RwV3d& b) { return RwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }

inline RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return RwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

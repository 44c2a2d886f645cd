// Value-returning vector arithmetic shared by the level, its camera, the effects and the
// play layers (the engine's own RwV3d functions write through pointers).
#pragma once

#include <cmath>

#include "engine/core/rw_math.h"

inline RwV3d Vec3Add(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline RwV3d Vec3Sub(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline RwV3d Vec3Scaled(const RwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// a + b x s
inline RwV3d Vec3AddScaled(const RwV3d& a, const RwV3d& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
inline float Vec3Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline RwV3d Vec3Cross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Vec3Length(const RwV3d& v) { return std::sqrt(Vec3Dot(v, v)); }
// The unit vector of v; a zero (or non-finite) vector gives zero.
inline RwV3d Vec3Unit(const RwV3d& v) {
    const float length = Vec3Length(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}
inline bool Vec3Finite(const RwV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

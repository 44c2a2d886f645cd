// Value-returning vector arithmetic for the effect systems' geometry (imprints, beams,
// burning smoke sources, the reticle and the flares).
#pragma once

#include <cmath>

#include "engine/core/rw_math.h"

inline RwV3d EffectAdd(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline RwV3d EffectSub(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline RwV3d EffectScaled(const RwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// a + b x s
inline RwV3d EffectAddScaled(const RwV3d& a, const RwV3d& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
inline float EffectDot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline RwV3d EffectCross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float EffectLength(const RwV3d& v) { return std::sqrt(EffectDot(v, v)); }
// The unit vector of v; a zero (or non-finite) vector gives zero.
inline RwV3d EffectUnit(const RwV3d& v) {
    const float length = EffectLength(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
    return EffectScaled(v, 1.0f / length);
}
inline bool EffectFinite(const RwV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Small helpers of the effect systems' spawn and update code: value-returning vector
// arithmetic, the random draws the systems share, and counts kept in a signed byte.
#pragma once

#include <cmath>
#include <cstdint>

#include "game/effects/effect_system.h"
#include "platform/crt/crt.h"

constexpr int EFFECT_RANDOM_STEPS = 100;

inline RwV3d EffectAdd(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline RwV3d EffectSub(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline RwV3d EffectScaled(const RwV3d& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
// v += d x s.
inline void EffectAddScaled(RwV3d* v, const RwV3d& d, float s) {
    v->x += d.x * s;
    v->y += d.y * s;
    v->z += d.z * s;
}
// The unit vector of v; a zero vector stays zero.
inline RwV3d EffectUnit(const RwV3d& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? RwV3d{v.x / length, v.y / length, v.z / length} : RwV3d{0.0f, 0.0f, 0.0f};
}

// A fresh random integer from 0 to 99.
inline int EffectRandom() { return crt_rand() % EFFECT_RANDOM_STEPS; }
// A random billboard orientation set.
inline int8_t EffectRandomOrientation() { return static_cast<int8_t>(crt_rand() % EFFECT_BILLBOARD_SETS); }
// A count truncated toward zero and kept in a signed byte: a large value wraps negative.
inline int EffectByteCount(float value) {
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(EffectTruncate(value)) & 0xFFu));
}
// The jittered count of a burst: (1 + r x density x 0.005) x spawnCount, one r per call.
inline int EffectJitteredCount(const EffectSystem* system) {
    constexpr float JITTER_STEP = 0.005f;
    return EffectByteCount((1.0f + static_cast<float>(EffectRandom()) * gParticleDensity * JITTER_STEP) *
                           static_cast<float>(system->spawnCount));
}
// RandomSpread of the system's velocity bounds, per component.
inline RwV3d EffectSpreadVelocity(const EffectSystem* system) {
    return {RandomSpread(system->velocityMin.x, system->velocityMax.x),
            RandomSpread(system->velocityMin.y, system->velocityMax.y),
            RandomSpread(system->velocityMin.z, system->velocityMax.z)};
}
// size - r x size x 0.006: a random size a little under the system's.
inline float EffectJitteredSize(float size) {
    constexpr float SIZE_STEP = 0.006f;
    return size - static_cast<float>(EffectRandom()) * size * SIZE_STEP;
}
// The low byte of a grey level.
inline uint8_t EffectGreyByte(int16_t grey) { return static_cast<uint8_t>(grey & 0xFF); }
// The fade over the end of life: startAlpha until fadeTime is left, then linear to 0.
inline uint8_t EffectEndFadeAlpha(const EffectSystem* system, float life) {
    if (life > system->fadeTime) return system->startAlpha;
    return static_cast<uint8_t>(EffectTruncate(static_cast<float>(system->startAlpha) / system->fadeTime * life));
}
// endAlpha + truncate(life / lifeMax x (startAlpha - endAlpha)).
inline uint8_t EffectLifeAlpha(const EffectSystem* system, float life) {
    return static_cast<uint8_t>(
        system->endAlpha +
        EffectTruncate(life / system->lifeMax * static_cast<float>(system->startAlpha - system->endAlpha)));
}

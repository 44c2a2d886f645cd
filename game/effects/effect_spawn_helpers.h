// Small helpers of the effect systems' spawn and update code: the random draws the
// systems share, counts kept in a signed byte, and the common alpha rules.
#pragma once

#include <cmath>
#include <cstdint>

#include "game/effects/effect_system.h"
#include "game/effects/particle_setup.h"
#include "game/level/vec3.h"
#include "platform/crt/crt.h"

constexpr int EFFECT_RANDOM_STEPS = 100;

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

// The system draws with the texture and raster of a partiset.
inline void EffectUseSet(EffectSystem* system, int set) {
    system->texture = gPartiSetTextures[set];
    system->raster = gPartiSetRasters[set];
}

// The impact and weather members of the effect index: blood drops that leave decals where
// they land, rain streaks and ground mist around the camera, drops on the lens, debris
// thrown out of a model and flickering flame tongues.
#pragma once

#include "game/effects/effect_system.h"

class ImpactEffect : public EffectSystem {
public:
    explicit ImpactEffect(SCENE* scene);
    // Drops from a hit: direction, position, speed, colour (RwRGBA* or null), count scale.
    int Spawn7(EffectArg direction, EffectArg position, EffectArg speed, EffectArg colour, EffectArg scale) override;
    int Update(float dt) override;
    int Render() override;
};

class RainEffect : public EffectSystem {
public:
    explicit RainEffect(SCENE* scene);
    int Spawn2(EffectArg a, EffectArg b, EffectArg direction, EffectArg intensity) override;
    int Update(float dt) override;
    int Render() override;
};

class GroundMistEffect : public EffectSystem {
public:
    explicit GroundMistEffect(SCENE* scene);
    int Spawn2(EffectArg a, EffectArg b, EffectArg direction, EffectArg density) override;
    int Update(float dt) override;
};

class LensDropEffect : public EffectSystem {
public:
    explicit LensDropEffect(SCENE* scene);
    int Spawn2(EffectArg a, EffectArg b, EffectArg c, EffectArg d) override;
    int Update(float dt) override;
};

class ClumpDebrisEffect : public EffectSystem {
public:
    explicit ClumpDebrisEffect(SCENE* scene);
    int Spawn12(EffectArg clump) override;
    int Update(float dt) override;
};

class FlameFlickerEffect : public EffectSystem {
public:
    explicit FlameFlickerEffect(SCENE* scene);
    int Spawn14(EffectArg position) override;
    int Update(float dt) override;
};

constexpr int EFFECT_IMPACT = 30;
constexpr int EFFECT_CLUMP_DEBRIS = 34;
constexpr int EFFECT_FLAME_FLICKER = 35;
// The camera whose lens collects drops, and around which the rain falls further ahead.
constexpr int32_t EFFECT_LENS_CAMERA = 1;

// The colour word of one corner (0 to 3; 0 and 1 at the far end) of a particle's streak.
using EffectStreakColour = uint32_t (*)(const EffectSystem* system, const EffectParticle* particle, int corner);
// Draws the particles as streaks from trailPosition to position, size wide, in one batch;
// the texture raster is set even when there are no buffers.
void EffectDrawStreaks(EffectSystem* system, EffectStreakColour colourOf);

// Makes the impact or weather system of an index (30 to 35); null for another index.
EffectSystem* CreateImpactWeatherEffect(SCENE* scene, int index);

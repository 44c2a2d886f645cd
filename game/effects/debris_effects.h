// Dust and debris: grey puffs thrown up (system 10) or along a direction with small grains
// (11), chunks of texture set 1 thrown up (17) or along a direction (22), invisible smoking
// pieces that leave a fire trail (18), and two systems that draw nothing themselves: an
// explosion that throws smoking debris and starts a Particles.dat definition (27), and an
// impact on water that feeds definitions and splashes while it lives (41).
#pragma once

#include "game/effects/effect_system.h"

constexpr int EFFECT_DUST_PUFF = 10;
constexpr int EFFECT_DUST_SPRAY = 11;
constexpr int EFFECT_CHUNK_BURST = 17;
constexpr int EFFECT_SMOKING_DEBRIS = 18;
constexpr int EFFECT_CHUNK_SPRAY = 22;
constexpr int EFFECT_EXPLOSION = 27;
constexpr int EFFECT_WATER_IMPACT = 41;
// The Particles.dat definitions these systems start.
constexpr int PARTICLE_DEF_EXPLOSION = 11;
constexpr int PARTICLE_DEF_WATER_FIRST = 15;
constexpr int PARTICLE_DEF_WATER_SECOND = 16;
constexpr int PARTICLE_DEF_WATER_THIRD = 17;

class DustPuffEffect : public EffectSystem {
public:
    explicit DustPuffEffect(SCENE* scene);
    // Puffs at the position (the second word); the other two words are not read.
    int Spawn8(EffectArg unused0, EffectArg position, EffectArg unused1) override;
    int Update(float dt) override;
};

class DustSprayEffect : public EffectSystem {
public:
    explicit DustSprayEffect(SCENE* scene);
    // Puffs and twice as many grains, thrown along the matrix's at axis by the speed.
    int Spawn8(EffectArg matrix, EffectArg position, EffectArg speed) override;
    int Update(float dt) override;
};

class ChunkBurstEffect : public EffectSystem {
public:
    explicit ChunkBurstEffect(SCENE* scene);
    // Chunks thrown up from the position; 0 behind the camera.
    int Spawn14(EffectArg position) override;
    int Update(float dt) override;
};

class ChunkSprayEffect : public EffectSystem {
public:
    explicit ChunkSprayEffect(SCENE* scene);
    // Chunks thrown along the matrix's at axis by the speed; 0 behind the camera.
    int Spawn8(EffectArg matrix, EffectArg position, EffectArg speed) override;
    // The update of system 17.
    int Update(float dt) override;
};

class SmokingDebrisEffect : public EffectSystem {
public:
    explicit SmokingDebrisEffect(SCENE* scene);
    // Eight grey pieces from the position, whatever the density.
    int Spawn14(EffectArg position) override;
    // Pieces from a frame, set off to its four sides.
    int Spawn21(EffectArg frame) override;
    // Each live piece leaves one fire-trail puff per update.
    int Update(float dt) override;
    // The pieces themselves are not drawn.
    int Render() override;

    RwV3d directions[4] = {};
};

class ExplosionEffect : public EffectSystem {
public:
    explicit ExplosionEffect(SCENE* scene);
    // Smoking debris and the explosion definition at the position; the scale is not read.
    int Spawn13(EffectArg position, EffectArg scale) override;
    int Update(float dt) override;
};

class WaterImpactEffect : public EffectSystem {
public:
    explicit WaterImpactEffect(SCENE* scene);
    // One impact record; a negative scale (a shot) lives half as long and feeds less.
    int Spawn13(EffectArg position, EffectArg scale) override;
    // Every live record feeds its definitions and a splash; nothing is drawn.
    int Update(float dt) override;
};

// Makes the dust or debris system of an index (10, 11, 17, 18, 22, 27, 41); null otherwise.
EffectSystem* CreateDebrisEffect(SCENE* scene, int index);

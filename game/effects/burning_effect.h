// Fire and smoke: burning things (system 29) that darken, throw smoking debris once and
// feed smoke puffs and ignition bursts on every emission tick; delayed fire points
// (system 36) that become burning points when their delay runs out; smoke puffs and
// flames riding on a frame (systems 20 and 21).
#pragma once

#include "game/effects/debris_effects.h"
#include "game/effects/effect_system.h"
#include "game/effects/glass_effects.h"
#include "game/effects/puff_effects.h"

struct RwAtomic;
struct RwClump;

// The fire systems' own indices (the smoke puffs, ignition bursts, glass and smoking
// debris they feed are named in their families' headers).
constexpr int EFFECT_FRAME_SMOKE = 20;
constexpr int EFFECT_FRAME_FLAME = 21;
constexpr int EFFECT_DELAYED_FIRE = 36;
// The life of a burning thing and of a burning point.
constexpr float BURNING_LIFE = 120.0f;
constexpr float BURNING_POINT_LIFE = 20.0f;
constexpr int BURNING_SMOKE_SOURCES = 4;

// Every textured material of the atomic gets ambient 0.2, specular 0 and diffuse 0 (their
// material effects switched off first when the atomic has any).
RwAtomic* ScorchAtomic(RwAtomic* atomic, void* data);
// A burning entry's clump, and whether the entry has darkened its materials yet (only a
// darkened clump is restored when the entry ends).
RwClump* BurningEntryClump(const EffectParticle* entry);
bool BurningEntryDarkened(const EffectParticle* entry);

// Makes the fire system of an index (20, 21, 29 or 36); null for another index.
EffectSystem* CreateBurningEffect(SCENE* scene, int index);

class BurningEffect : public EffectSystem {
public:
    explicit BurningEffect(SCENE* scene);
    // A burning model: clump, second clump (scorched) or null, flag (i32*: the burning
    // ends when it reads 0) or null.
    int Spawn11(EffectArg clump, EffectArg secondClump, EffectArg flag) override;
    // A burning frame.
    int Spawn21(EffectArg frame) override;
    // A burning point (RwV3d*) for 20 s.
    int Spawn14(EffectArg position) override;
    int Update(float dt) override;
    // Draws nothing itself.
    int Render() override { return 0; }

    // Along the burning model's right (x) and at (z) vectors.
    RwV3d smokeOffsets[BURNING_SMOKE_SOURCES] = {
        {-1.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};

private:
    EffectParticle* NewEntry(float life);
};

class DelayedFireEffect : public EffectSystem {
public:
    explicit DelayedFireEffect(SCENE* scene);
    // Sets the clump burning, throws glass and leaves pairs of fire points along its right
    // vector that ignite one after the other.
    int Spawn12(EffectArg clump) override;
    int Update(float dt) override;
    int Render() override { return 0; }
};

class FrameSmokeEffect : public EffectSystem {
public:
    explicit FrameSmokeEffect(SCENE* scene);
    int Spawn21(EffectArg frame) override;
    int Update(float dt) override;
};

class FrameFlameEffect : public EffectSystem {
public:
    explicit FrameFlameEffect(SCENE* scene);
    int Spawn21(EffectArg frame) override;
    int Update(float dt) override;
};

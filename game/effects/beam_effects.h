// The beams of weapons 12 and 13: a wavy beam between two points (system 38) and a
// straight beam from the muzzle to the first surface it meets (system 39). A beam lives
// while the float its key points at is above 0; each update lays its chain of pieces of a
// Particles.dat definition, reusing the definition's particles and freeing the surplus.
#pragma once

#include "game/effects/effect_system.h"

struct ParticleDef;

// The definitions the beams draw with.
constexpr int BEAM_DEF_WOBBLE = 12;
constexpr int BEAM_DEF_CHAIN = 13;
constexpr int BEAM_DEF_SPARK = 6;
// Pieces per unit of beam length.
constexpr int BEAM_PIECES_PER_UNIT = 3;

// Lays the chain piece number *used of the definition from a to b and counts it: a
// particle the definition already has is reused (its animation timer, its life, counts
// down by dt and steps its cell when it runs out), a new one gets a random cell, the
// definition's end colour, minSize and the timer frameTime. False when no piece could be
// made.
bool LayBeamPiece(ParticleDef* def, int* used, const RwV3d& a, const RwV3d& b, float dt);

// Makes the beam system of an index (38 or 39); null for another index.
EffectSystem* CreateBeamEffect(SCENE* scene, int index);

class WobbleBeamEffect : public EffectSystem {
public:
    explicit WobbleBeamEffect(SCENE* scene);
    // Start, end, colour, size and a word (ignored), key (f32*): moves every beam of that
    // key, or starts one; 1, or 0 when it cannot be made.
    int Spawn1(EffectArg start, EffectArg end, EffectArg colour, EffectArg size, EffectArg word,
               EffectArg key) override;
    int Update(float dt) override;
    // Drawn by its definition.
    int Render() override { return 0; }
};

class WeaponBeamEffect : public EffectSystem {
public:
    explicit WeaponBeamEffect(SCENE* scene);
    // Start and end points, colour, size, a word, key (f32*). A beam that starts at the
    // muzzle of the weapon in hand follows that muzzle; any other runs between the points
    // given. 1, or 0 when there is no beam to make.
    int Spawn1(EffectArg start, EffectArg end, EffectArg colour, EffectArg size, EffectArg word,
               EffectArg key) override;
    // Only the first beam counts; 0 when there is none or it ended.
    int Update(float dt) override;
    int Render() override { return 0; }
};

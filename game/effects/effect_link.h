// The effects' view of the game mode above them: the object under control, the weapon
// whose reticle is shown, whether the aim ray rests on a creature, and the muzzle frame of
// the weapon in hand. The effects may not include the play layer's headers; the program's
// entry file fills this table. Every entry may be null (as in the effect tests): the
// wrappers below then answer null, -1 or 0.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class OBJECT;
struct RwFrame;

// Kind codes of the objects whose weapons show a reticle.
constexpr int32_t EFFECT_KIND_PLAYER = 3;
constexpr int32_t EFFECT_KIND_TRUCK = 68;
// No reticle icon.
constexpr int32_t EFFECT_NO_ICON = -1;

struct EffectLink {
    // The PLAYER on foot or the vehicle it drives, or null.
    OBJECT* (*controlledObject)() = nullptr;
    // The reticle icon number of the controlled object's current weapon: the PLAYER's weapon
    // type in its current slot, the TRUCK's catapult weapon; -1 for none.
    int32_t (*reticleIcon)(OBJECT* controlled) = nullptr;
    // Non-zero when the aim ray of the current weapon rests on a creature.
    int32_t (*aimRayHitsCreature)() = nullptr;
    // The frame at the muzzle of the weapon in hand, or null.
    RwFrame* (*muzzleFrame)() = nullptr;
    // The object's force accumulator, the force added to its body before each step.
    RwV3d (*forceAccumulator)(OBJECT* object) = nullptr;
    // The velocity of the object's physics body (a car's chassis), in units per second.
    RwV3d (*velocity)(OBJECT* object) = nullptr;
};

extern EffectLink g_EffectLink;

// Blood effects are spawned and drawn only while this is above 0: 1.0, 0.5 or 0 from the
// profile's blood setting; the game mode sets it.
extern float gBloodAmount;

// Null-safe calls through the table.
OBJECT* EffectLinkControlledObject();
int32_t EffectLinkReticleIcon(OBJECT* controlled);
int32_t EffectLinkAimRayHitsCreature();
RwFrame* EffectLinkMuzzleFrame();
RwV3d EffectLinkForceAccumulator(OBJECT* object);
RwV3d EffectLinkVelocity(OBJECT* object);

// Shootable targets: the record every shootable thing of a level owns, and the three lists
// through which weapons find what they hit by the clump or frame a hit test returned.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"

class OBJECT;
struct RwAtomic;
struct RwClump;
struct RwFrame;

// Target kinds of the level's own targets.
constexpr int32_t TARGET_KIND_WATER = 13;
constexpr int32_t TARGET_KIND_GLASS = 59;
constexpr int32_t TARGET_KIND_BREAKABLE = 60;

struct TargetRecord {
    RwClump* clump;          // first lookup key
    RwFrame* frame;          // second lookup key; null for props and creatures
    int32_t destroyed;       // 1 once a hit brought health to 0 or below
    void* ownerBlock;        // creatures and vehicles: a block of their own object
    float size;              // 3.0 for a pane of glass
    RwV3d hitOrigin;         // shooter's position at the last hit
    RwV3d hitVector;         // direction of the last hit times the weapon's force
    int32_t hitState[2];     // state words of the weapon code, cleared by the creators
    float startHealth;       // reset to maxHealth with health
    float health;            // current health
    float maxHealth;         // health on (re)spawn
    int32_t targetKind;      // TARGET_KIND_... or the owner class's own code
    int32_t lastWeapon;      // index of the weapon that hit last
    int32_t fluid;           // 1: a hit spills a coloured fluid
    uint8_t fluidColour[4];  // red, green, blue, spare
    const char* name;        // the owning object's name (water surfaces)
    OBJECT* owner;           // the object the record is embedded in
    RwAtomic* headAtomic;    // creatures: the head the weapons test headshots against, or null
    // --- truckboat ---
    int32_t carried = 0;  // 1 while the truck's catapult holds the owner
};

using TargetArray = PointerArray<TargetRecord*>;

extern TargetArray g_PropTargets;
extern TargetArray g_CreatureTargets;
extern TargetArray g_VehicleTargets;

// Removes the last prop record whose clump is the argument (later entries move down).
// 1 when removed, 0 when none holds it.
int32_t RemovePropTarget(RwClump* clump);
// Empties g_PropTargets and frees its storage. 1.
int32_t ClearPropTargets();
// The last record whose clump or frame is the key. A null key finds nothing: a hit on
// nothing must not damage a prop or creature that has no frame of its own.
TargetRecord* FindPropTarget(const void* key);
TargetRecord* FindCreatureTarget(const void* key);
// As above over the vehicles; the frame is compared only when it is set, so a null key
// finds only a record whose clump is null.
TargetRecord* FindVehicleTarget(const void* key);
// Empties the vehicle and creature lists, keeping their storage. 1.
int32_t ClearTargets();
// Takes every entry that points at the record out of all three lists (a record dies with
// its object).
void RemoveTargetEverywhere(const TargetRecord* record);

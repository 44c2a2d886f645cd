// The player's weapon records and the weapon table rows, in the first form that the game
// mode's input reads (ownership, ammunition and clip counts); the weapon code fills them in.
#pragma once

#include <cstdint>

constexpr int32_t WEAPON_COUNT = 32;

// One weapon instance: the player holds one per weapon type.
struct PlayerWeapon {
    int32_t Clips = 0;        // spare clips
    int32_t CurrentClip = 0;  // rounds in the loaded clip
    int32_t owned = 0;        // the player carries it
    int32_t loaded = 0;       // its model loaded
};

// One row of the weapon table.
struct WeaponDef {
    int32_t NumClips = 0;  // clips carried at the start, and the clip counts pickups give
};

extern WeaponDef g_WeaponDefs[WEAPON_COUNT];
// Moonshine and ammunition are not used up.
extern int32_t g_InfiniteSupplies;

// The story flags the game mode keeps in the player profile, by their meaning.
#pragma once

#include "app/player_profile.h"

// The truck's catapult is fitted (set by its pickup and by every level load from save
// point 8 on).
inline int32_t& ProfileCatapultFlag() { return g_Profile.catapultFound; }
// 0 no blood, 1 half, 2 full.
inline int32_t& ProfileBlood() { return g_Profile.blood; }
// The covered bridge is out (truck moved, save point 4).
inline int32_t& ProfileTruckMovedA() { return g_Profile.truckMovedA; }
// The player came near the sealed plant doors (save point 9).
inline int32_t& ProfileTruckMovedB() { return g_Profile.truckMovedB; }
// The catapult blew the plant doors open.
inline int32_t& ProfilePlantDoorsBlown() { return g_Profile.quipFlags[PROFILE_PLANT_DOORS_WORD]; }
// At save point 9 the level load starts level 0.
inline int32_t& ProfileReturnedToTown() { return g_Profile.returnedToTown; }
// The trailer visit is still to come.
inline int32_t& ProfileTrailerVisit() { return g_Profile.modeValue28C; }
// The player was locked in the jail (the jail sequence sets it).
inline int32_t& ProfileJailFlag() { return g_Profile.modeValue290; }
// The game was played to its end: later games start invulnerable with infinite supplies.
inline int32_t& ProfileGameCompleted() { return g_Profile.modeValue294; }

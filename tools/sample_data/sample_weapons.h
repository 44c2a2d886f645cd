// The sample tree's share for the weapons at work: the creatures' rows of the weapon table,
// the moonshine pickup's jug, and the plant doors the truck's catapult blows open.
#pragma once

#include <functional>
#include <string>

#include "engine/core/rw_math.h"

// The sealed plant door on the first level (its name holds "nuke") and the big door beside
// it that the same blast opens; ahead of the truck's start after the second ride.
constexpr RwV3d SAMPLE_NUKE_DOOR_AT = {44.0f, 0.0f, -6.0f};
constexpr RwV3d SAMPLE_BIG_DOOR_AT = {44.0f, 0.0f, -12.0f};

// The weapon table's rows of the guards' and townspeople's pistol (23), the guards' rifle
// (24), the zombies' vomit (26) and the farm family's rifle (30), added to the models
// folder's weapons.dat.
std::string SampleCreatureWeaponRows();

// Writes the rows above into "<modelsFolder>/Weapons/weapons.dat" (after the player's rows),
// "<modelsFolder>/Objects/Jug.dff" and the plant doors in "<levelFolder>/Objects/AnimDoors"
// standing on the ground that `height` gives; false on failure.
bool WriteWeaponsAtWork(const std::string& modelsFolder, const std::string& levelFolder,
                        const std::function<float(float, float)>& height);

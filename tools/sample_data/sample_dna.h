// The sample tree's share for the laboratory boss beyond his own models and voices (the
// talking-character writers make those): the back door of the laboratory that opens once
// the elevator has come down, and the weapon table's row of the only weapon that breaks
// the elevator switch at once.
#pragma once

#include <string>

#include "engine/core/rw_math.h"
#include "tools/sample_data/sample_levels.h"

// Where the back door "bigdoor4" stands on the laboratory's floor (y 0): in the hall's east
// wall, on the way to the level's exit.
constexpr RwV3d SAMPLE_LAB_BACK_DOOR_AT = {SAMPLE_LAB_HALL_MAX.x, 0.0f, SAMPLE_LAB_EXIT.z};

// The weapon table's row 7 (the lighter crossbow: its bolt explodes where it lands).
std::string SampleLabWeaponRow();

// Appends row 7 to "<modelsFolder>/Weapons/weapons.dat" and writes the animated door
// "<levelFolder>/Objects/AnimDoors/bigdoor4"; false on failure.
bool WriteLabBossSampleData(const std::string& modelsFolder, const std::string& levelFolder);

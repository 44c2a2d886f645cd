// The sample tree's share for the laboratory boss beyond his own models and voices (the
// talking-character writers make those): the back door of the laboratory that opens once
// the elevator has come down, and the weapon table's row of the only weapon that breaks
// the elevator switch at once.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// Where the back door "bigdoor4" stands on the laboratory's floor (y 0), beside the boss's
// path and clear of it.
constexpr RwV3d SAMPLE_LAB_BACK_DOOR_AT = {20.0f, 0.0f, -12.0f};

// The weapon table's row 7 (the lighter crossbow: its bolt explodes where it lands).
std::string SampleLabWeaponRow();

// Appends row 7 to "<modelsFolder>/Weapons/weapons.dat" and writes the animated door
// "<levelFolder>/Objects/AnimDoors/bigdoor4"; false on failure.
bool WriteLabBossSampleData(const std::string& modelsFolder, const std::string& levelFolder);

// The truck's catapult on the first level: the pickup that only a vehicle collects, lying a
// short drive ahead of the truck's start, so that a player at the wheel at save point 3 takes
// it on his way before he backs into the zone where the bridge is out.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// Straight ahead of the truck (which faces +z from its start): the pickup's box (its model and
// the pickups' margin) starts a few tenths of a unit beyond the truck's box, so that the truck
// takes it after a short drive and never where it stands. (The bridge zone lies right behind
// the truck's box: there is no room for the pickup on the way back.)
constexpr RwV3d FARM_CATAPULT_AT = {6.0f, 0.5f, 13.8f};
// Half sizes of the pickup's model, a small catapult on a base.
constexpr RwV3d FARM_CATAPULT_BASE_HALF = {0.4f, 0.15f, 0.4f};

// Writes the placement under the first level's object folder and the pickup's model
// ("Objects\Cowtipult.dff") under the models folder. False when a file was not written.
bool WriteCatapultChapterObjects(const std::string& level1Folder, const std::string& modelsFolder);

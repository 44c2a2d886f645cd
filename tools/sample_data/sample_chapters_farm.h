// The farm's first chapters on the first level: where the player starts at save points 1
// and 2, the trailer's key giver, the truck key, the moonshine jug and the zone where the
// bridge is out, each placed so that a scripted player reaches it in a second or two.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// Save point 0 starts at the origin facing +z; the key giver stands behind that start,
// facing it, so that walking backwards brings the player in front of him (he starts his
// talk within 5 units).
constexpr RwV3d FARM_BOONDER_AT = {0.0f, 0.0f, -6.5f};
constexpr float FARM_BOONDER_HEADING = 0.0f;
// Save point 1 (where the key giver puts the player and where the game resumes): facing +x
// towards the truck key, which lies three units ahead.
constexpr RwV3d FARM_START1 = {-1.0f, 1.0f, 8.0f};
constexpr float FARM_START1_HEADING = 90.0f;
constexpr RwV3d FARM_TRUCK_KEY_AT = {2.0f, 0.5f, 8.0f};
// The truck (car start 0) faces +z; save point 2 starts beside it, within reach of its
// door, facing it.
constexpr RwV3d FARM_TRUCK_START = {6.0f, 1.0f, 8.0f};
constexpr float FARM_TRUCK_HEADING = 0.0f;
constexpr RwV3d FARM_START2 = {3.5f, 1.0f, 9.0f};
constexpr float FARM_START2_HEADING = 90.0f;
// Trigger zone 0 (game event 100, the bridge is out) lies behind the truck, a short reverse
// away: clear of its start, of every farm start on foot, and of the sheriff's jeep's first
// ride, which bends across the ground ahead of the truck with the player aboard (a ride
// through the zone would raise the event at save point 5).
constexpr RwV3d FARM_BRIDGE_ZONE = {6.0f, 0.0f, 4.0f};
constexpr RwV3d FARM_BRIDGE_ZONE_HALF = {2.5f, 2.0f, 1.5f};
// The moonshine jug (at save point 3 it moves the story on) lies where the driver steps
// out of the truck at its start: two units along the truck's right vector.
constexpr RwV3d FARM_MOONSHINE_AT = {8.5f, 0.5f, 9.5f};

// Writes them below the first level's folder (over the props' and the talking characters'
// placements of the same files). False when a file was not written.
bool WriteFarmChapterObjects(const std::string& level1Folder);

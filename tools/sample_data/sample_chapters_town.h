// The way back to town and the town's story up to the mansion, in the sample tree: the
// first level's exit to the town behind the trucker's truck, and on the town (level 0) the
// zones of the sheriff's stop and of the courthouse, the jail cell's door with its key,
// and the start of the walk to the mansion's zone.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// The first level at save point 9 seats the player in the truck at its car start 2,
// facing +x; the exit to the town (its link zone, a box 4 x 4 x 2) lies a few units
// behind it, reached by backing up.
constexpr RwV3d SAMPLE_FARM_TRUCK_START = {16.0f, 1.0f, -6.0f};
constexpr RwV3d SAMPLE_FARM_TOWN_LINK = {9.0f, 0.0f, -6.0f};

// The town at save point 9 seats the player in the truck at its car start 5, facing +z.
// The sheriff's zone (the level's first trigger) lies across its way a few units ahead.
// The game moves the town's first trigger 40 back along z when it loads it: the file
// places it that much further on.
constexpr RwV3d SAMPLE_TOWN_RETURN_TRUCK = {25.0f, 2.0f, -45.0f};
constexpr RwV3d SAMPLE_TOWN_SHERIFF_ZONE = {25.0f, 1.0f, -38.0f};
constexpr RwV3d SAMPLE_TOWN_SHERIFF_ZONE_HALF = {3.0f, 2.0f, 1.0f};
constexpr float SAMPLE_TOWN_TRIGGER0_SHIFT_Z = -40.0f;

// At save point 10 the truck stands at its car start 0, facing +z; the courthouse's zone
// (the level's second trigger, moved 11 along x when loaded) lies a few units behind it.
constexpr RwV3d SAMPLE_TOWN_JAIL_TRUCK = {0.0f, 2.0f, -45.0f};
constexpr RwV3d SAMPLE_TOWN_COURTHOUSE_ZONE = {0.0f, 1.0f, -52.0f};
constexpr RwV3d SAMPLE_TOWN_COURTHOUSE_ZONE_HALF = {3.0f, 2.0f, 1.0f};
constexpr float SAMPLE_TOWN_TRIGGER1_SHIFT_X = 11.0f;

// The jail (save point 11): the player starts on foot at start 11 facing -x; the cell's
// key lies two steps ahead and the cell door "cellb" (locked by that key) a few steps
// further, close enough to open as soon as the key is taken.
constexpr RwV3d SAMPLE_JAIL_START = {-14.0f, 2.0f, 7.0f};
constexpr RwV3d SAMPLE_JAIL_KEY = {-16.5f, 1.0f, 7.0f};
constexpr RwV3d SAMPLE_JAIL_CELL_DOOR = {-20.0f, 1.5f, 7.0f};

// Save point 12 starts the player south of the mansion's zone (the level's fifth trigger),
// facing it, a few steps short of it and away from the mansion's door.
constexpr RwV3d SAMPLE_MANSION_WALK_START = {-8.0f, 2.0f, -6.0f};
constexpr float SAMPLE_MANSION_WALK_HEADING = 0.0f;

// Save point 13 (the mansion's storm) starts the player north of the mansion's door, facing
// it, a step short of the distance at which it opens.
constexpr RwV3d SAMPLE_MANSION_DOOR_START = {-8.0f, 2.0f, 13.0f};
constexpr float SAMPLE_MANSION_DOOR_HEADING = 180.0f;

// Writes them below the first level's and the town's folders, over what the levels' own
// writers put there: the first level's link to the town, the town's first four triggers
// (the third and fourth, the challenges' zones, out of reach, so that the mansion's zone
// is the fifth), its starts 12 and 13, the jail's key and door, a gun pickup (the key loader
// runs after the guns'), and the town's row of level links out of reach. False when a file
// cannot be written.
bool WriteTownChapters(const std::string& level1Folder, const std::string& level0Folder);

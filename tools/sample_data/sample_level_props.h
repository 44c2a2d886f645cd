// The sample tree's second ladder on the first level, and the mansion door with the trigger
// zone that starts its storm and the door's key on the swamp level.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// The first level's second ladder (the props' own ladder stands at (0, 3, 20)).
constexpr RwV3d SAMPLE_SECOND_LADDER = {-20.0f, 3.0f, 20.0f};
// On the swamp level: trigger zone 4 (game event 104 starts the mansion's storm and keys
// the mansion's door) on the bank, the mansion's door a few steps past it, and its key a
// few steps east of the door, clear of the deputy who stands before the bank (the key
// raises the ghosts' challenge when it is taken).
constexpr RwV3d SAMPLE_MANSION_ZONE = {-8.0f, 1.0f, 0.0f};
constexpr RwV3d SAMPLE_MANSION_DOOR = {-8.0f, 1.5f, 8.0f};
constexpr RwV3d SAMPLE_MANSION_KEY = {-2.0f, 1.0f, 10.0f};

// The flora's tree designs beside the first one, of several heights: a cell of the map's green
// area carries a tree with a chance of about one in ten (the designs over the designs plus
// the map's density value), so the first level's woods stand close together.
constexpr int SAMPLE_EXTRA_TREE_DESIGNS = 23;
// The woods on the first level's map (64 cells a side from (-32, -32)): the columns from
// its west edge and the rows up to its north edge, that is x from -32 to -20 and z from 0
// to 32.
constexpr int SAMPLE_WOODS_COLUMNS = 12;
constexpr int SAMPLE_WOODS_ROWS = 32;

// Writes them, and the first level's colour map "Trees.png" in place of the plain one, below
// the two level folders and the Models folder. False when a file cannot
// be written.
bool WriteSampleLevelProps(const std::string& level1Folder, const std::string& level0Folder,
                           const std::string& modelsFolder);

// The story's remaining small levels of the sample tree: the test bench (level 2), level 4,
// the camera plant (level 5), the rescue yard (level 7) and level 8. Each holds the start
// points of the save points that start on it (every level but the first two starts the
// player at start point 0) and its level links: the real exit where the game leads on from
// it, the rest in a row out of reach. Creatures and story props are added elsewhere.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/rw_math.h"

// The test bench (level 2): no save point starts there; the developer's level choice
// brings the player to start point 0, with the bench's open ground 20 north of it.
constexpr int32_t SAMPLE_BENCH_LEVEL = 2;
constexpr RwV3d SAMPLE_BENCH_START = {0.0f, 1.0f, -20.0f};
constexpr RwV3d SAMPLE_BENCH_FLOOR = {0.0f, 0.0f, 0.0f};

// Level 4: no save point starts there either; start point 0 in its middle.
constexpr int32_t SAMPLE_LEVEL4_LEVEL = 4;
constexpr RwV3d SAMPLE_LEVEL4_START = {0.0f, 1.0f, -10.0f};

// The camera plant (level 5): save point 17 (the way on from the plant of level 3) starts
// the player in the middle of its yard, on the level's lift (the game starts the player of
// this level on the platform of its first lift; start point 0 stands there as well). The
// way on (the link to level 6) lies 8 ahead of the start, a few steps' walk.
constexpr int32_t SAMPLE_CAMPLANT_LEVEL = 5;
constexpr int32_t SAMPLE_CAMPLANT_SAVE_POINT = 17;
constexpr RwV3d SAMPLE_CAMPLANT_START = {0.0f, 1.0f, 0.0f};
constexpr RwV3d SAMPLE_CAMPLANT_YARD = {0.0f, 0.0f, 0.0f};
constexpr int32_t SAMPLE_CAMPLANT_EXIT_LEVEL = 6;
constexpr RwV3d SAMPLE_CAMPLANT_EXIT = {SAMPLE_CAMPLANT_START.x, 1.0f, SAMPLE_CAMPLANT_START.z + 8.0f};

// The rescue yard (level 7): save point 19 starts the player at start point 0 with the
// jeep (car start point 0) standing 6 ahead of him, a few steps from the reach of the use
// action; the jeep itself is the way on (to level 1), so every link of the level lies out
// of reach.
constexpr int32_t SAMPLE_RESCUE_LEVEL = 7;
constexpr int32_t SAMPLE_RESCUE_SAVE_POINT = 19;
constexpr RwV3d SAMPLE_RESCUE_START = {0.0f, 1.0f, -20.0f};
constexpr RwV3d SAMPLE_RESCUE_JEEP = {0.0f, 1.0f, -14.0f};

// Level 8: reached by the warp from level 7, carrying save point 19; start point 0.
constexpr int32_t SAMPLE_LEVEL8_LEVEL = 8;
constexpr int32_t SAMPLE_LEVEL8_SAVE_POINT = 19;
constexpr RwV3d SAMPLE_LEVEL8_START = {0.0f, 1.0f, 0.0f};

// Writes levels 2, 4, 5, 7 and 8 under root. Needs a started engine (as WriteSmallLevel).
bool WriteSampleStoryLevels(const std::string& root);

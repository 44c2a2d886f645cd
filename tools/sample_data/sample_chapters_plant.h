// The swamp's way to the plant and on through the plant's levels: the start beside the swamp
// boat on level 0, the first level's links (the one to the plant across the boat's channel,
// the rest out of reach), and the ways on from levels 3 and 5 a few steps ahead of their
// starts.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/rw_math.h"
#include "support/swamp_level.h"

// A loaded game at save point 14 starts on level 0 at start point 14: in the channel 3
// east of the boat, facing it, within the reach of the use action (4.0).
constexpr int32_t SAMPLE_BOATSIDE_SAVE_POINT = 14;
constexpr RwV3d SAMPLE_BOATSIDE_START = {SWAMP_BOAT_START.x + 3.0f, 1.0f, SWAMP_BOAT_START.z};
constexpr float SAMPLE_BOATSIDE_HEADING = 270.0f;

// The level-0 link to the plant (level 3): a zone across the whole channel, 50 ahead of the
// boat's start, beyond the dock's first stretch where the boat's other drives end.
constexpr int32_t SAMPLE_SWAMP_EXIT_LEVEL = 3;
constexpr RwV3d SAMPLE_SWAMP_EXIT = {(SWAMP_CHANNEL_MIN_X + SWAMP_CHANNEL_MAX_X) / 2.0f, SWAMP_WATER_LEVEL,
                                     SWAMP_BOAT_START.z + 50.0f};
constexpr RwV3d SAMPLE_SWAMP_EXIT_HALF = {(SWAMP_CHANNEL_MAX_X - SWAMP_CHANNEL_MIN_X) / 2.0f - 1.0f, 2.0f, 2.0f};

// The camera plant's lift (level 5): a platform on the ground with the one floor 0, at the
// origin, where the player of that level starts.
constexpr float SAMPLE_CAMPLANT_LIFT_FLOOR = 0.0f;

// Writes level 0's start point 14 and its eleven level links, and the camera plant's lift,
// under the levels folder ("Data/Levels"). False when a file cannot be written.
bool WritePlantChapters(const std::string& levelsFolder);

// The swamp level of the sample tree and of the boat's tests: Level0 with a channel of water
// beside the town's bank, the boat's start on the water, a dock zone up the channel and the
// starts of the player and the three cars on the bank.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/rw_math.h"

// The channel: water at height 0 over x in [-60, -24] and z in [-30, 90]; its bed lies 2
// below, the bank 1 above, with a slope of 6 between.
constexpr float SWAMP_WATER_LEVEL = 0.0f;
constexpr float SWAMP_CHANNEL_MIN_X = -60.0f;
constexpr float SWAMP_CHANNEL_MAX_X = -24.0f;
constexpr float SWAMP_CHANNEL_MIN_Z = -30.0f;
constexpr float SWAMP_CHANNEL_MAX_Z = 90.0f;
// The boat starts on the water heading up the channel (+z); the dock zone is a slab on the
// water from 10 to 70 units ahead of it, so a boat driven ahead is soon inside.
constexpr RwV3d SWAMP_BOAT_START = {-42.0f, 0.0f, -15.0f};
constexpr float SWAMP_DOCK_NEAR_Z = -5.0f;
constexpr float SWAMP_DOCK_FAR_Z = 55.0f;

// The sample tree's player who starts in the boat: the save point puts a loaded game on
// level 0, in the boat.
inline constexpr const char* SWAMP_PROFILE_NAME = "Boater";
constexpr int32_t SWAMP_PROFILE_SAVE_POINT = 15;

// The level below a host folder (the level's own, "Level0"): World.txd, world.bsp (textured
// ground and the water's surface), water.bsp (untextured), Level.dat, the player's
// Objects\Spawns\Start0..15.dff, the cars' Objects\Cars\Start0..6.dff, the boat's
// Objects\Boats\Start0.dff, and Objects\Triggers with a far ordinary zone Trigger0.dff, the
// dock zone Dock0.dff and its park Park0.dff. Written with the engine's writers and no
// device: the worlds name their textures and carry no rasters.
bool WriteSwampLevel(const std::string& levelFolder);

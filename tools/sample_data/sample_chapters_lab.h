// The sample tree's share for the story's last chapters: two saved players further on (on
// the camera plant, level 5, and in the rescue yard, level 7), listed after every other
// saved player of the tree, the first level's start point of the last save point, and the
// model of the weapon that breaks the laboratory's switch.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/rw_math.h"

// The watchman has reached the camera plant (save point 17), the rider the rescue yard
// (save point 19). Their names sort after the zookeeper's: the last two rows of the load
// panel.
inline constexpr const char* SAMPLE_WATCHMAN_PROFILE_NAME = "Zuwatch";
constexpr int32_t SAMPLE_WATCHMAN_SAVE_POINT = 17;
inline constexpr const char* SAMPLE_RIDER_PROFILE_NAME = "Zyrider";
constexpr int32_t SAMPLE_RIDER_SAVE_POINT = 19;

// The first level's start point of the last save point (21), where a game loaded at it
// starts on foot: beside the start of the return (20).
constexpr int32_t SAMPLE_LAST_SAVE_POINT = 21;
constexpr RwV3d SAMPLE_LAST_START = {-5.0f, 1.0f, -8.0f};

// The weapon table's row 7, the only weapon that breaks the laboratory's elevator switch,
// gets its model (a sight and a muzzle, with the whole set of weapon animations).
constexpr int32_t SAMPLE_SWITCH_WEAPON = 7;

// Writes the two saved players under the tree's root, the start point under the first
// level's folder and the row-7 weapon's model under the models folder; false on failure.
bool WriteLabChapterData(const std::string& root, const std::string& level1Folder, const std::string& modelsFolder);

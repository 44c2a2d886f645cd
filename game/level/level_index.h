// The number of the level being played: set by the menus and the game mode, read by the
// level code.
#pragma once

#include <cstdint>

extern int32_t g_LevelIndex;

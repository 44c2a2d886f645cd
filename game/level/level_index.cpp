/*
 * Defines the shared level number, 0 until something sets it.
 */
#include "game/level/level_index.h"

int32_t g_LevelIndex = 0;

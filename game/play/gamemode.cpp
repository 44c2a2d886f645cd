#include "game/play/gamemode.h"

GAMEMODE* g_GameMode = nullptr;
int32_t g_NextLevel = 0;
int32_t g_StartVehicle = 0;
DMData DM_Data;

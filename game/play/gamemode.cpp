#include "game/play/gamemode.h"

GAMEMODE* g_GameMode = nullptr;

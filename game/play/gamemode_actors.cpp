// The player's and vehicles' actors are loaded by the player code; none yet.
#include "game/play/gamemode.h"

int GAMEMODE::LoadActors() { return 1; }

// GAMEMODE: the interaction mode that plays a level. Only the fields the application
// core reads are here so far (through GameModeLink); the game-mode code builds the class
// out. The scene is InteractionMode::scene.
#pragma once

#include "app/game_link.h"
#include "app/interaction_mode.h"

class GAMEMODE : public InteractionMode, public GameModeLink {
public:
    using InteractionMode::InteractionMode;
};

// The current game mode, or null.
extern GAMEMODE* g_GameMode;

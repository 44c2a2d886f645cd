// GAMEMODE: the interaction mode that plays a level. Only the fields the application
// core reads are here so far; the game-mode code builds the class out.
#pragma once

#include <cstdint>

#include "app/interaction_mode.h"

class OBJECT;

class GAMEMODE : public InteractionMode {
public:
    // Either flag non-zero makes the MANAGER skip presenting the frame.
    int32_t skipPresent = 0;
    int32_t skipPresent2 = 0;
    // The object the player controls: the PLAYER, or the vehicle the player drives.
    OBJECT* controlled = nullptr;
    // Non-zero while the pause menu holds play.
    int32_t paused = 0;
    // The scene is InteractionMode::scene.

    using InteractionMode::InteractionMode;
};

// The current game mode, or null.
extern GAMEMODE* g_GameMode;

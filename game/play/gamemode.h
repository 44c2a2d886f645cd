// GAMEMODE: the interaction mode that plays a level. Only the fields the application
// core reads are here so far (through GameModeLink); the game-mode code builds the class
// out. The scene is InteractionMode::scene.
#pragma once

#include <cstdint>

#include "app/game_link.h"
#include "app/interaction_mode.h"

class PLAYER;
struct SoundRecord;

class GAMEMODE : public InteractionMode, public GameModeLink {
public:
    using InteractionMode::InteractionMode;

    // --- weapons ---
    PLAYER* player = nullptr;
    // The hit and explosion sounds of the game's sound set (null when not loaded).
    SoundRecord* glassSound = nullptr;
    SoundRecord* explosionSound = nullptr;
    SoundRecord* rangedHardSound = nullptr;
    SoundRecord* rangedSoftSound = nullptr;
    SoundRecord* meleeHardSound = nullptr;
    SoundRecord* meleeSoftSound = nullptr;
    SoundRecord* waterExplosionSound = nullptr;
    SoundRecord* waterShotSound = nullptr;
    float killInterval = 0.0f;  // seconds since the last counted kill
};

// The current game mode, or null.
extern GAMEMODE* g_GameMode;

// Where the next game starts; the menus set these before they create the game mode.
extern int32_t g_NextLevel;     // the level to load
extern int32_t g_StartVehicle;  // the vehicle to start in (0 from the start menu)
struct DMData {
    int32_t StartIndex = 0;  // the start point within the level
};
extern DMData DM_Data;

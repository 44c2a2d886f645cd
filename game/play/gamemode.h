// GAMEMODE: the interaction mode that plays a level. Only the fields the application
// core reads are here so far (through GameModeLink); the game-mode code builds the class
// out. The scene is InteractionMode::scene.
#pragma once

#include <cstdint>

#include "app/game_link.h"
#include "app/interaction_mode.h"

class Actor;
struct RwClump;

class GAMEMODE : public InteractionMode, public GameModeLink {
public:
    using InteractionMode::InteractionMode;

    // --- player ---
    // The actors of the level (owned; null when the model failed or the allocation did).
    Actor* jeepActor = nullptr;
    Actor* driverActor = nullptr;
    Actor* playerActor = nullptr;
    Actor* spareActor = nullptr;
    Actor* sheriffActor = nullptr;
    Actor* passengerActor = nullptr;
    Actor* boatDriverActor = nullptr;
    // What the player's damage and death write: the low-health timer, the voice scheduler,
    // the chase clock, the ride flag and the camera's sequence target.
    float lowHealthTimer = -1.0f;
    float voiceTimer = -1.0f;
    int32_t voiceReady = 1;
    int32_t voiceIndex = -1;
    float chaseClock = 0.0f;
    int32_t rideFlag = 0;
    RwClump* cameraTarget = nullptr;
    // Loads the six actors and their animations. 1.
    int32_t LoadActors();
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

// GAMEMODE: the interaction mode that plays a level. Only the fields the application
// core reads are here so far (through GameModeLink); the game-mode code builds the class
// out. The scene is InteractionMode::scene.
#pragma once

#include <cstdint>

#include "app/game_link.h"
#include "app/input/keymapper.h"
#include "app/interaction_mode.h"

class Actor;
class PLAYER;
class SWAMPBOAT;
class VEHICLE;

// A bound action with its scaled values, as the Keymapper answers a device code.
using KeymapResult = MappedInput;

// The level's drivable vehicle slots.
constexpr int32_t VEHICLE_SLOTS = 10;

class GAMEMODE : public InteractionMode, public GameModeLink {
public:
    using InteractionMode::InteractionMode;

    // --- input ---
    // The device slots: each maps the event through the Keymapper and acts on the action.
    int OnMouse(uint8_t code, uint8_t state, float x, float y) override;
    int OnKey(uint8_t code, uint8_t state) override;
    int OnJoystick(uint8_t code, uint8_t state, float value, float value2) override;
    // The actions that mean the same whatever is controlled, then the handler of the
    // controlled object's kind. 0 for a null record, 1 when consumed here.
    virtual int32_t OnAction(KeymapResult* record, uint8_t state, float value, float value2);
    // The handlers of the controlled object: 1 handled, 0 refused or not listed.
    virtual int32_t OnCarAction(KeymapResult* record, float value, float value2, uint8_t state);
    virtual int32_t OnBoatAction(KeymapResult* record, float value, float value2, uint8_t state);
    virtual int32_t OnPlayerAction(KeymapResult* record, float value, float value2, uint8_t state);
    // The mouse-wheel weapon picker for a new accumulated wheel value.
    void PickWeaponByWheel(int32_t wheel);
    // The hidden key sequence: one key event.
    void TrackKeySequence(uint8_t code, uint8_t state);
    // Operations of the mission, hand-over and camera code that the actions call (first
    // forms in gamemode_input_calls.cpp).
    virtual int32_t RestartFromSavePoint();
    virtual int32_t GoToLevel(float delay, int32_t level);
    int32_t SwitchControl(int32_t index);
    int32_t UseVehicle();
    int32_t CycleVehicle();
    int32_t ReleaseControl();
    int32_t UpdateCameraMode(int32_t reset);

    PLAYER* player = nullptr;               // a scene object
    VEHICLE* vehicles[VEHICLE_SLOTS] = {};  // scene objects
    int32_t vehicleCount = 0;
    int32_t vehicleIndex = 0;
    SWAMPBOAT* swampBoat = nullptr;         // a scene object
    InteractionMode* pausePanel = nullptr;  // the PAUSE child
    InteractionMode* mapPanel = nullptr;    // the INFO child
    InteractionMode* devMenu = nullptr;     // the DEVMENU page
    Actor* playerActor = nullptr;
    int32_t showFps = 0;
    float lastDelta = 1.0f;
    int32_t infoHint = 0;
    int32_t infoHintPending = 0;
    int32_t controlBlocked = 0;
    int32_t gamePaused = 0;
    int32_t currentSequence = -1;
    float sequenceSkipGuard = 0.0f;
    int32_t challengeActive = 0;
    int32_t challengeKind = 0;
    float weaponNameTime = 0.0f;
    int8_t weaponNameSlot = 0;
    int32_t lastWheel = 0;
    float catapultAimX = 0.0f;
    float catapultAimY = 0.0f;
    int32_t keyFeedbackDepth = 0;  // 1 while an action is fed back through OnKey

    // --- creatures ---
    // The player-quip request: a character queues quip n after d seconds only while the
    // delay is below 0 and the ready word is set.
    float quipDelay = -1.0f;
    int32_t quipReady = 1;
    int32_t queuedQuip = 0;
    int32_t challengeKills = 0;  // the running challenge's kill count (the HUD's counter)
    int32_t jailCellWord = 0;    // the word the door "cellmain" follows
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

// The level layer's view of the game layers above it: the visual effects, the game mode
// with its player and vehicles, the prop loaders of game/level/props and the creature
// loaders. The level code may not include their headers; it calls them through one table
// that the program's entry file fills. Every entry may be null: the wrappers below then
// do nothing and answer 0 or null, as in a build without that layer.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class Actor;
class OBJECT;
class SCENE;
struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwRaster;
struct RwRGBA;

// Built-in emitter types of the effects layer that level objects start.
constexpr int32_t EMITTER_TYPE_HYDRANT_SPRAY = 37;
constexpr int32_t EMITTER_TYPE_FLAME = 43;
constexpr int32_t EMITTER_TYPE_TORCH = 44;
// The timer value of an emitter that has not fired yet.
constexpr float EMITTER_TIMER_UNSTARTED = -666.0f;

// An emitter instance asked of the effects layer.
struct LevelEmitter {
    int32_t type = 0;          // built-in type (EMITTER_TYPE_...)
    int32_t attached = 0;      // 1: the attached-emitter list; 0: the plain emitter list
    RwFrame* frame = nullptr;  // the frame a plain-list emitter follows, or null
    RwMatrix matrix = {};      // copy of the frame's world matrix
    RwV3d origin = {};         // where the emitter starts
    float sprayX = 0.0f;       // spray origin (hydrant spray)
    float sprayZ = 0.0f;
    float timer = EMITTER_TIMER_UNSTARTED;
    int32_t* ownerVisible = nullptr;  // owner flags the emitter follows, or null
    int32_t* ownerHidden = nullptr;
    int32_t phase = 0;           // torches: 0, 1 or 2
    float* intensity = nullptr;  // weather: the scene's intensity, read at each emission
};

// Built-in emitter types of the weather.
constexpr int32_t EMITTER_TYPE_RAIN = 31;
constexpr int32_t EMITTER_TYPE_WEATHER_ITEM = 32;

struct SoundRecord;

// The game mode's side of the storm: its thunder countdown (seconds) and its rain and
// thunder sounds (either may be null).
struct LevelWeatherState {
    float* thunderCountdown = nullptr;
    SoundRecord* rainSound = nullptr;
    SoundRecord* thunderSound = nullptr;
};

// A loader of one object class: (scene, folder) -> 1 or 0.
using LevelObjectLoader = int (*)(SCENE* scene, const char* folder);
// A creature loader: (scene, folder, 1 to empty the class's instance list first).
using LevelCreatureLoader = int (*)(SCENE* scene, const char* folder, int emptyFirst);

struct LevelLink {
    // Visual effects.
    void (*startSunFlare)() = nullptr;
    int (*addWorldCorona)(RwAtomic* atomic, const char* userData, int32_t* visible, const char* name) = nullptr;
    int (*addEmitter)(const LevelEmitter* emitter) = nullptr;
    void (*attachNamedEmitters)(const char* name, RwFrame* frame) = nullptr;
    // Removes every emitter instance of a built-in type.
    void (*removeEmittersOfType)(int32_t type) = nullptr;
    // Removes every emitter (and particle), light corona and skid-mark wheel that follows
    // the frame: an owner calls it before its frame goes.
    void (*removeEmittersOfFrame)(RwFrame* frame) = nullptr;
    // A level's particles (with the dynamic lights) and decals: set up, per-frame update,
    // draw (decals first, then particles) and teardown.
    void (*setupEffects)(SCENE* scene) = nullptr;
    void (*updateEffects)(float dt) = nullptr;
    void (*renderDecals)() = nullptr;
    void (*renderParticles)() = nullptr;
    void (*shutdownEffects)() = nullptr;
    // The raster of the particle setup's first texture set: the blob shadows' atlas.
    RwRaster* (*blobRaster)() = nullptr;
    // The hydrant spray's probe down to the ground: 1 and the ground point, or 0.
    int (*probeGround)(const RwV3d* position, RwV3d* ground) = nullptr;
    // Ends the decals laid on a clump's atomics; objects that destroy a clump of their own
    // call it first, so that no decal is left on a freed atomic.
    int (*removeObjectDecals)(RwClump* clump) = nullptr;

    // Game mode, player and vehicles.
    OBJECT* (*controlledObject)() = nullptr;  // the player on foot or the driven vehicle
    OBJECT* (*player)() = nullptr;
    int32_t (*debugFreeView)() = nullptr;  // non-zero while the free debug view is on
    // The game mode's services that the props call.
    void (*goToLevel)(float dt, int32_t level) = nullptr;
    // The game event by id: 0 when it is spent, non-zero when it may come again.
    int32_t (*onHitEvent)(int32_t id) = nullptr;
    void (*setHudMessage)(int32_t line, const char* text) = nullptr;
    void (*showHudMessage)(float seconds) = nullptr;
    void (*setDockIndex)(int32_t index) = nullptr;
    void (*foundKey)(const char* name, int32_t show) = nullptr;
    void (*startSequence)(int32_t sequence) = nullptr;
    void (*showMissionText)(int32_t id) = nullptr;
    void (*setWinchFound)() = nullptr;
    void (*playPlayerVoice)(int32_t index) = nullptr;
    // The player's side of a pickup: the item of the kind, the lighter, a weapon slot.
    void (*playerOnPickup)(int32_t kind) = nullptr;
    void (*playerSetHasLighter)() = nullptr;
    void (*playerSelectWeapon)(int32_t slot, int32_t flag) = nullptr;
    // The player's use request (set by the use action; the object that acts on it clears
    // it), the near-ladder flag, and the flag the level-3 lift waits for.
    int32_t (*playerUseRequest)() = nullptr;
    void (*clearPlayerUseRequest)() = nullptr;
    void (*setPlayerNearLadder)(int32_t on) = nullptr;
    int32_t (*playerLiftFlag)() = nullptr;
    // The found flag of an entry of the game mode's key table.
    int32_t (*keyFound)(int32_t index) = nullptr;
    // The game mode's break challenge: its active flag and break count (words it owns),
    // and its sounds by file name ("counter.wav", "glass.smx").
    int32_t* (*challengeActive)() = nullptr;
    int32_t* (*breakCount)() = nullptr;
    void (*playModeSound)(const char* name) = nullptr;
    // Effects: spawn operation 16 of an effect system at a matrix.
    void (*spawnEffect16)(const RwMatrix* matrix, float value, int32_t system) = nullptr;
    // Shows or hides the catapult of the vehicle (the truck).
    void (*showCatapult)(OBJECT* vehicle, int32_t on) = nullptr;
    // The car that tows the broken truck (the game mode's second vehicle), or null.
    OBJECT* (*towingVehicle)() = nullptr;
    // Effects: a glow corona that follows the frame while *owner is set; the number of
    // particle definitions and one spawn of a definition at a position in one colour.
    int (*addCorona)(RwFrame* frame, int32_t* owner, const RwRGBA* colour, int32_t type, void* data) = nullptr;
    int32_t (*particleDefCount)() = nullptr;
    void (*spawnParticleDef)(int32_t index, const RwV3d* position, float scale, const RwRGBA* colour) = nullptr;

    // The game mode's storm state (null: no game mode) and its weapons' shared data.
    LevelWeatherState* (*weatherState)() = nullptr;
    void (*destroyWeapons)() = nullptr;
    // The camera manager's screen fade: kind and seconds.
    void (*startFade)(int32_t kind, float seconds) = nullptr;

    // Pickups (game/level/props): a pickup of the kind made around an atomic that lies on
    // its own frame; the pickup then owns the atomic and the frame. Null when none is made.
    OBJECT* (*createPickupAt)(SCENE* scene, RwAtomic* atomic, int32_t kind) = nullptr;

    // Prop loaders (game/level/props), in the order the level build runs them.
    LevelObjectLoader createProceduralObjects = nullptr;
    LevelObjectLoader createPickups = nullptr;
    LevelObjectLoader createCoronaObjects = nullptr;  // takes the level folder
    LevelObjectLoader createAnimateObjects = nullptr;
    LevelObjectLoader createSmokerObjects = nullptr;  // takes the level folder
    LevelObjectLoader createPointObjects = nullptr;
    LevelObjectLoader createDynamicObjects = nullptr;
    LevelObjectLoader createDoorObjects = nullptr;
    LevelObjectLoader createLadderObjects = nullptr;
    LevelObjectLoader createElevators = nullptr;
    LevelObjectLoader createBreakables = nullptr;
    LevelObjectLoader createCorns = nullptr;
    LevelObjectLoader createSecurityCams = nullptr;
    LevelObjectLoader createAlarms = nullptr;
    LevelObjectLoader createBrokenTrucks = nullptr;
    LevelObjectLoader createTriggerObjects = nullptr;
    LevelObjectLoader createLinkTriggers = nullptr;

    // Creature loaders (game/creatures).
    LevelCreatureLoader createTownsfolk = nullptr;
    LevelCreatureLoader createDogs = nullptr;
    LevelCreatureLoader createGrubwells = nullptr;
    LevelCreatureLoader createChickens = nullptr;
    LevelCreatureLoader createMutants = nullptr;
    LevelCreatureLoader createRoadMutants = nullptr;
    LevelCreatureLoader createCrocs = nullptr;
    LevelCreatureLoader createDragonflys = nullptr;
    int (*createZombies)(SCENE* scene, const char* folder, int emptyFirst, int extra) = nullptr;
    LevelCreatureLoader createAnimals = nullptr;
    LevelCreatureLoader createHerds = nullptr;
    LevelCreatureLoader createMutantPacks = nullptr;
    LevelCreatureLoader createSewerMutants = nullptr;
    LevelObjectLoader createCerebrus = nullptr;
    LevelCreatureLoader createConfederates = nullptr;

    // --- scenery ---
    // The game mode's choice of the security camera nearest to the controlled object this
    // frame: the distance to beat (1000.0 at the frame's start) and the camera (null then).
    float* (*nearestCamDistance)() = nullptr;
    OBJECT** (*currentSecurityCam)() = nullptr;
    // 1 on the first frame after the game state was reset.
    int32_t (*justReset)() = nullptr;
    // 1 while the player's recording gadget is switched on.
    int32_t (*gadgetOn)() = nullptr;
    // Takes the player out of the world and the physics (hide 1) or puts it back (0).
    void (*hidePlayer)(int32_t hide) = nullptr;
    // The laboratory boss's tube actor 0, 1 or 2; null without the boss.
    Actor* (*labTubeActor)(int32_t index) = nullptr;
    // Forgets every glow corona that follows the frame (its owner is going away).
    void (*removeCoronasOfFrame)(RwFrame* frame) = nullptr;
    // --- fxdebris ---
    // Effects: the hydrant spray's colour change towards the colour over the seconds.
    void (*hydrantColourTransition)(const RwRGBA* colour, float seconds) = nullptr;
    // --- props2 ---
    // The game mode's word that the jail-cell door "cellmain" follows; null without a game mode.
    int32_t* (*jailCellWord)() = nullptr;
    // --- level ---
    // The cell door "cellb" has opened: the game mode's jail flag is set.
    void (*cellDoorOpened)() = nullptr;
    // --- labboss ---
    // Empties the creatures' class lists and clears their single-instance pointers.
    void (*clearCreatureLists)() = nullptr;
};

extern LevelLink g_LevelLink;

// Null-safe calls through the table.
void LevelLinkStartSunFlare();
int LevelLinkAddWorldCorona(RwAtomic* atomic, const char* userData, int32_t* visible, const char* name);
int LevelLinkAddEmitter(const LevelEmitter* emitter);
void LevelLinkAttachNamedEmitters(const char* name, RwFrame* frame);
// The ground point below the position; the position itself when nothing answers.
RwV3d LevelLinkProbeGround(const RwV3d* position);
void LevelLinkRemoveObjectDecals(RwClump* clump);
OBJECT* LevelLinkControlledObject();
OBJECT* LevelLinkPlayer();
int32_t LevelLinkDebugFreeView();
void LevelLinkRemoveEmittersOfType(int32_t type);
void LevelLinkRemoveEmittersOfFrame(RwFrame* frame);
void LevelLinkSetupEffects(SCENE* scene);
void LevelLinkUpdateEffects(float dt);
void LevelLinkRenderDecals();
void LevelLinkRenderParticles();
void LevelLinkShutdownEffects();
RwRaster* LevelLinkBlobRaster();
LevelWeatherState* LevelLinkWeatherState();
void LevelLinkDestroyWeapons();
void LevelLinkStartFade(int32_t kind, float seconds);
OBJECT* LevelLinkCreatePickupAt(SCENE* scene, RwAtomic* atomic, int32_t kind);
void LevelLinkGoToLevel(float dt, int32_t level);
// The game event's result; 0 (spent) when nothing answers.
int32_t LevelLinkOnHitEvent(int32_t id);
void LevelLinkSetHudMessage(int32_t line, const char* text);
void LevelLinkShowHudMessage(float seconds);
void LevelLinkSetDockIndex(int32_t index);
void LevelLinkFoundKey(const char* name, int32_t show);
void LevelLinkStartSequence(int32_t sequence);
void LevelLinkShowMissionText(int32_t id);
void LevelLinkSetWinchFound();
void LevelLinkPlayPlayerVoice(int32_t index);
void LevelLinkPlayerOnPickup(int32_t kind);
void LevelLinkPlayerSetHasLighter();
void LevelLinkPlayerSelectWeapon(int32_t slot, int32_t flag);
int32_t LevelLinkPlayerUseRequest();
void LevelLinkClearPlayerUseRequest();
void LevelLinkSetPlayerNearLadder(int32_t on);
int32_t LevelLinkPlayerLiftFlag();
int32_t LevelLinkKeyFound(int32_t index);
// Null when the game mode does not answer.
int32_t* LevelLinkChallengeActive();
int32_t* LevelLinkBreakCount();
void LevelLinkPlayModeSound(const char* name);
void LevelLinkSpawnEffect16(const RwMatrix* matrix, float value, int32_t system);
void LevelLinkShowCatapult(OBJECT* vehicle, int32_t on);
OBJECT* LevelLinkTowingVehicle();
int LevelLinkAddCorona(RwFrame* frame, int32_t* owner, const RwRGBA* colour, int32_t type, void* data);
int32_t LevelLinkParticleDefCount();
void LevelLinkSpawnParticleDef(int32_t index, const RwV3d* position, float scale, const RwRGBA* colour);
// --- props2 ---
// The removal of the frame's effects for the clump's frame and each of its atomics' frames:
// an owner that destroys a clump of its own calls it first.
void LevelLinkRemoveClumpEffects(RwClump* clump);
int32_t* LevelLinkJailCellWord();
int LevelLinkLoad(LevelObjectLoader loader, SCENE* scene, const char* folder);
int LevelLinkLoadCreatures(LevelCreatureLoader loader, SCENE* scene, const char* folder);
// The security cameras' side of the game mode; null or 0 when nothing answers.
float* LevelLinkNearestCamDistance();
OBJECT** LevelLinkCurrentSecurityCam();
int32_t LevelLinkJustReset();
int32_t LevelLinkGadgetOn();
void LevelLinkHidePlayer(int32_t hide);
Actor* LevelLinkLabTubeActor(int32_t index);
void LevelLinkRemoveCoronasOfFrame(RwFrame* frame);
void LevelLinkClearCreatureLists();

inline void LevelLinkCellDoorOpened() {
    if (g_LevelLink.cellDoorOpened) g_LevelLink.cellDoorOpened();
}

// --- fxdebris ---
inline void LevelLinkHydrantColourTransition(const RwRGBA* colour, float seconds) {
    if (g_LevelLink.hydrantColourTransition) g_LevelLink.hydrantColourTransition(colour, seconds);
}

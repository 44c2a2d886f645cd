// The level layer's view of the game layers above it: the visual effects, the game mode
// with its player and vehicles, the prop loaders of game/level/props and the creature
// loaders. The level code may not include their headers; it calls them through one table
// that the program's entry file fills. Every entry may be null: the wrappers below then
// do nothing and answer 0 or null, as in a build without that layer.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class OBJECT;
class SCENE;
struct RwAtomic;
struct RwClump;
struct RwFrame;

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
    int32_t phase = 0;  // torches: 0, 1 or 2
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
    // A level's particles (with the dynamic lights) and decals: set up, per-frame update,
    // draw (decals first, then particles) and teardown.
    void (*setupEffects)(SCENE* scene) = nullptr;
    void (*updateEffects)(float dt) = nullptr;
    void (*renderDecals)() = nullptr;
    void (*renderParticles)() = nullptr;
    void (*shutdownEffects)() = nullptr;
    // The hydrant spray's probe down to the ground: 1 and the ground point, or 0.
    int (*probeGround)(const RwV3d* position, RwV3d* ground) = nullptr;
    // Ends the decals laid on a clump's atomics; objects that destroy a clump of their own
    // call it first, so that no decal is left on a freed atomic.
    int (*removeObjectDecals)(RwClump* clump) = nullptr;

    // Game mode, player and vehicles.
    OBJECT* (*controlledObject)() = nullptr;  // the player on foot or the driven vehicle
    OBJECT* (*player)() = nullptr;
    int32_t (*debugFreeView)() = nullptr;  // non-zero while the free debug view is on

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
void LevelLinkSetupEffects(SCENE* scene);
void LevelLinkUpdateEffects(float dt);
void LevelLinkRenderDecals();
void LevelLinkRenderParticles();
void LevelLinkShutdownEffects();
LevelWeatherState* LevelLinkWeatherState();
void LevelLinkDestroyWeapons();
void LevelLinkStartFade(int32_t kind, float seconds);
OBJECT* LevelLinkCreatePickupAt(SCENE* scene, RwAtomic* atomic, int32_t kind);
int LevelLinkLoad(LevelObjectLoader loader, SCENE* scene, const char* folder);
int LevelLinkLoadCreatures(LevelCreatureLoader loader, SCENE* scene, const char* folder);

#include "app/game_layers.h"

#include <new>

#include "app/game_link.h"
#include "game/creatures/zombie.h"
#include "game/effects/decal_manager.h"
#include "game/effects/effect_index.h"
#include "game/effects/particle_setup.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/props/breakable.h"
#include "game/level/props/broken_truck.h"
#include "game/level/props/door.h"
#include "game/level/props/elevator.h"
#include "game/level/props/ladder.h"
#include "game/level/props/link_trigger.h"
#include "game/level/props/pickups.h"
#include "game/level/props/point_object.h"
#include "game/level/props/trigger.h"
#include "game/level/scene.h"
#include "game/menus/menu_scene.h"
#include "game/menus/pause.h"
#include "game/menus/splash.h"
#include "game/play/gamemode.h"
#include "game/play/gamemode_input.h"

namespace {

// The scene whose particles run: the per-frame update of the link carries only the step.
SCENE* s_effectsScene = nullptr;

// The level layer's calls upward: each layer fills its entries of g_LevelLink here as it
// is built (the effects and the props so far; none of player, vehicles or creatures yet); the
// objects-created hook is an empty function.
void ConnectLevelLayer() {
    g_LevelLink = LevelLink{};
    g_LevelLink.setupEffects = [](SCENE* scene) {
        s_effectsScene = scene;
        SetupParticles(scene);
        CreateDecals(scene);
    };
    g_LevelLink.updateEffects = [](float dt) {
        UpdateParticles(s_effectsScene, dt);
        UpdateDecals(dt);
    };
    g_LevelLink.renderDecals = [] { RenderDecals(); };
    g_LevelLink.renderParticles = [] { RenderParticles(); };
    g_LevelLink.shutdownEffects = [] {
        ShutdownParticles();
        DestroyDecals();
        s_effectsScene = nullptr;
    };
    g_LevelLink.probeGround = [](const RwV3d* position, RwV3d* ground) -> int {
        RwV3d point = *position;
        *ground = *EffectProbeGround(&point);
        return 1;
    };
    g_LevelLink.removeObjectDecals = RemoveObjectDecals;
    // The props.
    g_LevelLink.createPickups = CreatePickups;
    g_LevelLink.createPointObjects = CreatePointObjects;
    g_LevelLink.createDoorObjects = CreateDoorObjects;
    g_LevelLink.createLadderObjects = CreateLADDERObjects;
    g_LevelLink.createElevators = CreateElevators;
    g_LevelLink.createBreakables = CreateBREAKABLEs;
    g_LevelLink.createBrokenTrucks = CreateBrokenTrucks;
    g_LevelLink.createTriggerObjects = CreateTriggerObjects;
    g_LevelLink.createLinkTriggers = CreateLinkTriggers;
    // --- creatures ---
    g_LevelLink.createZombies = CreateZombies;
    SetObjectsCreatedHook([](SCENE*, const char*) {});
}

}  // namespace

void ConnectGameLayers() {
    g_GameLink.gameMode = []() -> InteractionMode* { return g_GameMode; };
    g_GameLink.gameModeFields = [](InteractionMode* mode) -> GameModeLink* { return static_cast<GAMEMODE*>(mode); };
    g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
    g_GameLink.deleteGameMode = [] {
        delete g_GameMode;
        g_GameMode = nullptr;
    };
    g_GameLink.createSplash = [](MANAGER* manager) -> InteractionMode* {
        return new (std::nothrow) SPLASH(manager, 0, InteractionMode::FLAG_ACTIVE);
    };
    // The front end's scenes are the level layer's scene with no level: an empty world, the
    // cameras and the 2D layer, without physics, effects, lights, objects or loading bar.
    g_MenuSceneCalls.create = []() -> SCENE* {
        SCENE* scene = new (std::nothrow) SCENE();
        if (scene && !scene->Create(nullptr, 0, 0, 0, 0, 0, 0, 0)) {
            delete scene;
            return nullptr;
        }
        return scene;
    };
    g_MenuSceneCalls.destroy = [](SCENE* scene) { delete scene; };
    g_GameLink.createCameraManager = CreateCameraManager;
    g_GameLink.destroyCameraManager = DestroyCameraManager;
    ConnectLevelLayer();
    // --- input ---
    // The panels the game mode's input actions open.
    g_GameModeInputCalls = GameModeInputCalls{};
    g_GameModeInputCalls.showPause = [](InteractionMode* panel, SCENE* scene, int32_t died) {
        static_cast<PAUSE*>(panel)->OnActivate(1, scene, 0, 0, died, 0);
    };
}

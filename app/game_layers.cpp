#include "app/game_layers.h"

#include "app/game_link.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"

namespace {

// The level layer's calls upward: each layer fills its entries of g_LevelLink here as it
// is built (none of effects, player, vehicles or creatures is yet); the objects-created
// hook is an empty function.
void ConnectLevelLayer() {
    g_LevelLink = LevelLink{};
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
    ConnectLevelLayer();
}

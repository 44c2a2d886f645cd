#include "app/game_layers.h"

#include "app/game_link.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"

void ConnectGameLayers() {
    g_GameLink.gameMode = []() -> InteractionMode* { return g_GameMode; };
    g_GameLink.gameModeFields = [](InteractionMode* mode) -> GameModeLink* { return static_cast<GAMEMODE*>(mode); };
    g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
    g_GameLink.deleteGameMode = [] {
        delete g_GameMode;
        g_GameMode = nullptr;
    };
}

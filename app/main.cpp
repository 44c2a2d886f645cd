// The process entry: fills the application core's table of calls into the game layers,
// then hands over to WinMain with this module's instance. This is the one file that
// knows every layer.
#include "app/game_link.h"
#include "app/win_main.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"

namespace {

void ConnectGameLayers() {
    g_GameLink.gameMode = []() -> InteractionMode* { return g_GameMode; };
    g_GameLink.gameModeFields = [](InteractionMode* mode) -> GameModeLink* { return static_cast<GAMEMODE*>(mode); };
    g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
    g_GameLink.deleteGameMode = [] {
        delete g_GameMode;
        g_GameMode = nullptr;
    };
}

}  // namespace

int main(int argc, char** argv) {
    static char empty[] = "";
    ConnectGameLayers();
    return WinMain(GetModuleHandleA(nullptr), nullptr, argc > 1 ? argv[1] : empty, SW_SHOWNORMAL);
}

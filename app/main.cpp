// The process entry: fills the application core's table of calls into the game layers,
// then hands over to WinMain with this module's instance. This is the one file that
// knows every layer.
#include "app/game_link.h"
#include "app/win_main.h"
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

// The level layer's calls upward: each layer fills its entries of g_LevelLink here as it
// is built (the prop loaders so far; none of effects, player, vehicles or creatures is
// yet); the objects-created hook is an empty function.
void ConnectLevelLayer() {
    g_LevelLink = LevelLink{};
    g_LevelLink.createPickups = CreatePickups;
    g_LevelLink.createPointObjects = CreatePointObjects;
    g_LevelLink.createDoorObjects = CreateDoorObjects;
    g_LevelLink.createLadderObjects = CreateLADDERObjects;
    g_LevelLink.createElevators = CreateElevators;
    g_LevelLink.createBreakables = CreateBREAKABLEs;
    g_LevelLink.createBrokenTrucks = CreateBrokenTrucks;
    g_LevelLink.createTriggerObjects = CreateTriggerObjects;
    g_LevelLink.createLinkTriggers = CreateLinkTriggers;
    SetObjectsCreatedHook([](SCENE*, const char*) {});
}

}  // namespace

int main(int argc, char** argv) {
    static char empty[] = "";
    ConnectGameLayers();
    ConnectLevelLayer();
    return WinMain(GetModuleHandleA(nullptr), nullptr, argc > 1 ? argv[1] : empty, SW_SHOWNORMAL);
}

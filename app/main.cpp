// The process entry: fills the application core's table of calls into the game layers,
// then hands over to WinMain with this module's instance.
#include "app/game_layers.h"
#include "app/win_main.h"

int main(int argc, char** argv) {
    static char empty[] = "";
    ConnectGameLayers();
    return WinMain(GetModuleHandleA(nullptr), nullptr, argc > 1 ? argv[1] : empty, SW_SHOWNORMAL);
}

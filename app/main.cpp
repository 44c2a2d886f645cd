// The process entry: fills the application core's table of calls into the game layers,
// then hands over to WinMain with this module's instance. A scripted run whose script
// failed (garbled, or a wait that timed out) ends with exit code 1.
#include "app/game_layers.h"
#include "app/input_script.h"
#include "app/win_main.h"

namespace {

constexpr int kScriptFailedExitCode = 1;

}  // namespace

int main(int argc, char** argv) {
    static char empty[] = "";
    ConnectGameLayers();
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, argc > 1 ? argv[1] : empty, SW_SHOWNORMAL);
    return result == 0 && ScriptedRunFailed() ? kScriptFailedExitCode : result;
}

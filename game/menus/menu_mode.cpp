#include "game/menus/menu_mode.h"

#include <new>

#include "app/input/input_manager.h"
#include "app/interaction_mode.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/settings.h"
#include "app/ui/loading_bar.h"
#include "app/win_main.h"
#include "game/menus/menu_scene.h"
#include "game/play/gamemode.h"
#include "platform/win32/win32.h"

namespace {
// The cursor flags of a front-end mode: shown.
constexpr int MENU_CURSOR_SHOWN = 0;
}  // namespace

namespace {

constexpr int32_t kMouseSmoothing = 2;
// The game mode: active and reading its own input.
constexpr int kGameModeFlags = InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT;

}  // namespace

int MenuProcessCommand(InteractionMode* mode, int, int) {
    MANAGER* manager = mode ? mode->manager : nullptr;
    if (manager && manager->inputManager) {
        manager->inputManager->SetMouseSmoothing(kMouseSmoothing);
        manager->inputManager->SetJoystickRepeat(0);
    }
    Log("Command Processed");
    return 1;
}

int32_t MenuMouseItem(InteractionMode* mode, uint8_t code, uint8_t state) {
    int32_t x = 0, y = 0;
    if (mode->manager && mode->manager->inputManager) mode->manager->inputManager->GetMousePosition(&x, &y);
    const int32_t over = mode->buttons.OnMouseMove(x, y);
    if (over == -1) {
        mode->buttons.SetHighlight(mode->selectedIndex, false);
    } else {
        mode->buttons.SetHighlight(over, true);
        mode->selectedIndex = over;
    }
    return mode->buttons.OnMouseButton(code, state, x, y);
}

int MenuAdvanceLoading(int32_t& stage1, int32_t& stage2, int32_t& stage3, int32_t& goRequest) {
    if (stage3) {
        goRequest = 1;
        stage3 = 0;
    } else if (stage2) {
        stage3 = 1;
        stage2 = 0;
    } else if (stage1) {
        stage2 = 1;
        stage1 = 0;
    } else {
        return 0;
    }
    return 1;
}

int MenuChainToGame(InteractionMode* menu, int push) {
    delete g_GameMode;
    g_GameMode = new (std::nothrow) GAMEMODE(menu->manager, 0, kGameModeFlags);
    if (!g_GameMode) return menu->Error("Execute: Interaction mode create failed; out of memory.");
    MANAGER* manager = menu->manager;
    const int placed = manager && (push ? manager->PushMode(g_GameMode) : manager->SwitchMode(g_GameMode));
    if (placed) return MODE_RESULT_COMMAND;
    // The level could not be built (the game mode has logged why and torn itself down): the
    // player comes back to this menu to choose another game, and the run's exit code tells
    // of the failure.
    menu->Error("Execute: Interaction mode Activate failed");
    g_RunFailed = 1;
    delete g_GameMode;
    g_GameMode = nullptr;
    // A push left the menu on the stack, deactivated; a switch took it off.
    const int back = manager && (push ? menu->OnActivate() : manager->PushMode(menu));
    if (!back) return 0;
    Log("Returned to %s after a failed game start", menu->name);
    return MODE_RESULT_CONTINUE;
}

int MenuSwitchTo(InteractionMode* menu, InteractionMode** held, MenuModeFactory create) {
    if (!*held) *held = create(menu->manager);
    if (!*held) return menu->Error("Init: Interaction mode create failed; out of memory.");
    if (!menu->manager || !menu->manager->SwitchMode(*held))
        return menu->Error("Init: Interaction mode Activate failed");
    return MODE_RESULT_COMMAND;
}

void MenuReleaseLoadingBar(LoadingBar*& bar) {
    if (!bar) return;
    bar->Destroy();
    delete bar;
    bar = nullptr;
}

void MenuReleaseScene(InteractionMode* mode) {
    // The scene goes last: the widgets were drawn on it.
    if (g_MenuScene) {
        DestroyMenuScene(g_MenuScene);
        g_MenuScene = nullptr;
    }
    mode->scene = nullptr;
    mode->children.Clear();
}

int MenuActivateScene(InteractionMode* mode) {
    if (mode->manager) mode->manager->SetCursorFlags(MENU_CURSOR_SHOWN);
    mode->flags |= InteractionMode::FLAG_ACTIVE;
    if (mode->manager && mode->manager->inputManager) mode->manager->inputManager->Flush();
    if (!g_MenuScene) g_MenuScene = CreateMenuScene();
    mode->scene = g_MenuScene;
    return mode->scene ? 1 : 0;
}

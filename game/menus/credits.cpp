/*
 * Shows the credits picture inside a frame until Esc asks to close it. OnActivate loads both
 * images when they are missing, Render draws them on the scene's 2D camera, and OnKey turns Esc
 * into cancelRequest. Both boxes belong to the panel and go with it in the destructor.
 */
#include "game/menus/credits.h"

#include <cstdio>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/ui/popup.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"

BW_DEFINE_TYPE(CREDITS, "CREDITS", nullptr, InteractionMode::StaticType());

namespace {

// Items the keyboard highlight moves through (the page has no buttons).
constexpr int32_t kKeyboardItems = 6;

}  // namespace

CREDITS::CREDITS(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "CREDITS"), creditsBox(nullptr), frameBox(nullptr) {}

CREDITS::~CREDITS() {
    DeleteBox(creditsBox);
    DeleteBox(frameBox);
    buttons.Clear();
    children.Clear();
}

int CREDITS::OnActivate(int on, SCENE* showScene, int32_t x, int32_t y) {
    if (!on) return Hide();
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    ShowCommon(showScene, x, y, width / 2 - 200, height / 2);
    if (!creditsBox) {
        char path[300];
        std::snprintf(path, sizeof(path), "%s\\Menu\\Credits\\", manager ? manager->texturesFolder : "");
        RwImageSetPath(path);
        creditsBox = MakeImageBox(25, 40, 350, 520, "Credits");
        std::snprintf(path, sizeof(path), "%s\\Menu\\", manager ? manager->texturesFolder : "");
        RwImageSetPath(path);
    }
    if (!frameBox) frameBox = MakeImageBox(0, 0, 400, 600, "Frame");
    Log("CREDITS Activated");
    return 1;
}

int CREDITS::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    if (code == MENU_KEY_ESC) {
        // The Esc that closes the panel is used up here, so that the host does not act
        // on it as well.
        if (state == MENU_STATE_DOWN) cancelRequest = 1;
        return 1;
    }
    return MoveHighlight(code, state, kKeyboardItems);
}

int CREDITS::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    // The button id is dropped because there is no button to act on, and the event is answered
    // with 0.
    MouseToButton(code, state, 1);
    return 0;
}

int CREDITS::Execute(float dt) { return PanelExecute(dt); }

int CREDITS::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    // The frame is drawn after the picture so that it covers the picture's edges.
    RenderBox(creditsBox);
    RenderBox(frameBox);
    buttons.Render();
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}

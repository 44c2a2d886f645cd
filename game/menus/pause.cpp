/*
 * Turns the choices on the pause panel into one result code for whoever runs it. Keys and mouse
 * clicks end in DoItem, which only raises request flags, and the next Execute reads them, clears
 * ok and cancel and answers with a code. OnActivate must come first: it resets the flags of the
 * previous showing and builds the boxes and buttons that Render draws. The death variant given
 * there decides which buttons exist, the title, and whether a restart costs a life.
 */
#include "game/menus/pause.h"

#include "app/game_link.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "app/ui/popup.h"
#include "engine/core/rw_camera.h"

BW_DEFINE_TYPE(PAUSE, "PAUSE", nullptr, InteractionMode::StaticType());

namespace {

constexpr RwRGBA kOrangeFill = {200, 128, 0, 200};
constexpr RwRGBA kOrangeOutline = {128, 128, 128, 128};

}  // namespace

PAUSE::PAUSE(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "PAUSE"),
      died(0),
      altContinue(0),
      optionsRequest(0),
      loadRequest(0),
      mapsRequest(0),
      restartRequest(0),
      orangeBox(nullptr),
      frameBox(nullptr),
      shown(0) {}

PAUSE::~PAUSE() {
    DeleteBox(orangeBox);
    DeleteBox(frameBox);
    buttons.Clear();
    children.Clear();
}

int PAUSE::OnActivate(int on, SCENE* showScene, int32_t, int32_t, int32_t diedVariant, int32_t alternative) {
    if (!on) {
        shown = 0;
        return Hide();
    }
    if (g_SoundSystem) g_SoundSystem->PauseAll();
    died = diedVariant;
    altContinue = alternative;
    // Execute clears only ok and cancel, so these are reset here: a mapsRequest left from the last
    // showing would be tested before a plain Continue and win.
    optionsRequest = loadRequest = mapsRequest = restartRequest = 0;
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    ShowCommon(showScene, -1, -1, width / 2, height / 2);
    // Both boxes are made once and reused by later showings. The frame reaches 25 units past the
    // fill at the left and right and 20 at the top and bottom.
    if (!orangeBox) orangeBox = MakeBox(-175, -180, 350, 360, kOrangeFill, kOrangeOutline);
    if (!frameBox) frameBox = MakeImageBox(-200, -200, 400, 400, "Frame");
    if (buttons.count == 0) {
        struct Row {
            int32_t id;
            float y;
            const char* text;
            bool offered;
        };
        // After a death with 2 lives left the rows are Restart and Quit Game; with 0 lives only
        // Quit Game remains.
        const Row rows[] = {
            {ID_CONTINUE, -80, "Continue", !died},
            {ID_MAPS, -40, "Maps", !died},
            {ID_RESTART, 0, "Restart", !died || g_Profile.lives > 0},
            {ID_OPTIONS, 80, "Options", !died},
            {ID_QUIT, 120, "Quit Game", true},
        };
        for (const Row& row : rows)
            if (row.offered)
                AddTextButton(row.id, 5, row.y, 298, 44, row.text, MENU_FONT_PLAIN, MENU_COLOUR_WHITE, MENU_COLOUR_GREY,
                              MENU_COLOUR_YELLOW, 1);
    }
    selectedIndex = ID_CONTINUE;
    buttons.SetHighlight(selectedIndex, true);
    shown = 1;
    Log("Pause Activated");
    return 1;
}

void PAUSE::DoItem(int32_t id) {
    switch (id) {
    case ID_CONTINUE:
        if (g_SoundSystem) g_SoundSystem->ResumeAll();
        okRequest = 1;
        break;
    case ID_MAPS: okRequest = mapsRequest = 1; break;
    case ID_RESTART:
        okRequest = restartRequest = 1;
        // Only a restart after a death spends a life; one chosen from an ordinary pause is free.
        if (died) --g_Profile.lives;
        break;
    case ID_LOAD: okRequest = loadRequest = 1; break;
    case ID_OPTIONS: okRequest = optionsRequest = 1; break;
    case ID_QUIT: cancelRequest = 1; break;
    default: break;
    }
}

int PAUSE::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    int32_t item = -1;
    if (code == MENU_KEY_ESC) item = ID_CONTINUE;
    if (code == MENU_KEY_ENTER) item = selectedIndex;
    if (item != -1 && buttons.Press(item, state)) {
        DoItem(item);
        return 1;
    }
    return MoveHighlight(code, state, kItemCount);
}

int PAUSE::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    DoItem(MouseToButton(code, state, 1));
    return 1;
}

int PAUSE::Execute(float dt) {
    UpdateSoundGuard(dt);
    if (!(flags & FLAG_ACTIVE)) return PANEL_RESULT_NONE;
    // Cancel is tested first, so it wins when both requests are raised before this call.
    if (cancelRequest) {
        cancelRequest = okRequest = 0;
        return PANEL_RESULT_CANCEL;
    }
    if (!okRequest) return PANEL_RESULT_NONE;
    cancelRequest = okRequest = 0;
    if (mapsRequest) return PAUSE_RESULT_MAPS;
    if (optionsRequest) return PAUSE_RESULT_OPTIONS;
    if (loadRequest) return PAUSE_RESULT_LOAD;
    if (restartRequest) return PAUSE_RESULT_RESTART;
    // Reached only when no specific request is set, which is how a plain Continue arrives here.
    if (altContinue) return PAUSE_RESULT_NEXT_LEVEL;
    return PANEL_RESULT_OK;
}

int PAUSE::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    // Drawn back to front: fill, title, buttons, frame, and the cursor last so that nothing covers
    // it.
    RenderBox(orangeBox);
    DrawText(PixelX(0), PixelY(-130), died ? "You Have Died" : "Pause Menu", MENU_FONT_TITLE, MENU_COLOUR_RED,
             MENU_ALIGN_TITLE, MENU_NO_OUTLINE, 0.0f);
    buttons.Render();
    RenderBox(frameBox);
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}

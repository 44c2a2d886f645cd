/*
 * Shows one map picture at a time and steps through those the profile marks as found. Keys and
 * clicks are both reduced to one of three item ids, which DoItem turns into a step or a close
 * request; Execute later reports the close as OK. Pictures, boxes and buttons are created at the
 * first showing and reused, so hiding is only a change of flags.
 */
#include "game/menus/info.h"

#include <cstdio>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/ui/image_2d.h"
#include "app/ui/popup.h"
#include "engine/core/rw_camera.h"

BW_DEFINE_TYPE(INFO, "INFO", nullptr, InteractionMode::StaticType());

namespace {

constexpr RwRGBA kOrangeFill = {200, 128, 0, 200};
constexpr RwRGBA kOrangeOutline = {128, 128, 128, 128};
constexpr RwRGBA kGrey = {128, 128, 128, 64};

// Scan codes that close the viewer besides Esc and Enter.
constexpr uint8_t kKeyI = 23;
constexpr uint8_t kKeySpace = 57;

}  // namespace

INFO::INFO(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "INFO"),
      orangeBox(nullptr),
      frameBox(nullptr),
      greyBox(nullptr),
      mapImages{},
      currentMap(0),
      shown(0) {}

INFO::~INFO() {
    DeleteBox(orangeBox);
    DeleteBox(frameBox);
    DeleteBox(greyBox);
    for (Image2D*& image : mapImages) {
        DestroyImage2D(image);
        image = nullptr;
    }
    buttons.Clear();
    children.Clear();
}

// The range test comes first, so an index outside 0..4 answers 0 without reading the profile's
// array.
int INFO::MapFound(int32_t i) { return i >= 0 && i < kMapCount && g_Profile.mapFound[i] != 0; }

int INFO::OnActivate(int on, SCENE* showScene, int32_t, int32_t) {
    if (!on) {
        shown = 0;
        flags &= ~FLAG_ACTIVE;
        return 1;
    }
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    const int32_t x = width / 2 - ScaleX(200), y = height / 2 - ScaleX(200);
    ShowCommon(showScene, x, y, x, y);
    if (!orangeBox) orangeBox = MakeBox(25, 20, 350, 360, kOrangeFill, kOrangeOutline);
    if (!frameBox) frameBox = MakeImageBox(0, 0, 400, 400, "Frame");
    if (!greyBox) greyBox = MakeBox(45, 70, 310, 300, kGrey, kGrey);
    for (int32_t i = 0; i < kMapCount; ++i) {
        // A picture already loaded is kept, while one that failed to load is tried again at the
        // next showing.
        if (mapImages[i]) continue;
        char name[32];
        std::snprintf(name, sizeof(name), "Info\\Map%i", i);
        mapImages[i] = CreateImage2D(name);
    }
    // Map 0 is chosen even if it has not been found; Render then leaves the picture area empty
    // until a step reaches a found map.
    currentMap = 0;
    if (buttons.count == 0) {
        AddImageButton(ID_PREVIOUS, 50, 75, 256, 64, "Info\\Left");
        AddImageButton(ID_NEXT, 340, 75, 256, 64, "Info\\Right");
        AddTextButton(ID_CLOSE, 290, 340, 80, 30, "Close", MENU_FONT_TITLE, MENU_COLOUR_BROWN, MENU_COLOUR_GREY,
                      MENU_COLOUR_YELLOW, 0);
    }
    selectedIndex = ID_CLOSE;
    buttons.SetHighlight(selectedIndex, true);
    shown = 1;
    Log("INFO Activated");
    return 1;
}

void INFO::Step(int32_t step) {
    // The second + kMapCount is needed because % keeps the sign in C++: from map 0 with step -1,
    // -1 % 5 is -1, then -1 + 5 = 4, the last map.
    const auto next = [step](int32_t map) { return ((map + step) % kMapCount + kMapCount) % kMapCount; };
    currentMap = next(currentMap);
    // With only maps 0 and 3 found, a step of 1 from 0 goes to 1, then 2, then stops at 3. The
    // limit on tries ends the loop when no map is found: the first move reaches 1, and five more
    // come round to 1 again.
    for (int32_t tries = 0; tries < kMapCount && !MapFound(currentMap); ++tries)
        currentMap = next(currentMap);
}

void INFO::DoItem(int32_t id) {
    switch (id) {
    case ID_PREVIOUS: Step(-1); return;
    case ID_NEXT: Step(1); return;
    case ID_CLOSE: okRequest = 1; return;
    default: return;
    }
}

int INFO::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    int32_t item;
    switch (code) {
    case MENU_KEY_ESC:
    case kKeyI:
    case MENU_KEY_ENTER:
    case kKeySpace: item = ID_CLOSE; break;
    case MENU_KEY_UP:
    case MENU_KEY_LEFT: item = ID_PREVIOUS; break;
    case MENU_KEY_RIGHT:
    case MENU_KEY_DOWN: item = ID_NEXT; break;
    default: return 0;
    }
    // The item acts only when Press returns non-zero; otherwise the key is left as not handled.
    if (!buttons.Press(item, state)) return 0;
    DoItem(item);
    return 1;
}

int INFO::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    DoItem(MouseToButton(code, state, 0));
    return 1;
}

int INFO::Execute(float dt) {
    UpdateSoundGuard(dt);
    // Every way of closing sets okRequest, Esc included, so this viewer answers OK and has no
    // cancel result.
    if ((flags & FLAG_ACTIVE) && okRequest) {
        cancelRequest = okRequest = 0;
        return PANEL_RESULT_OK;
    }
    return PANEL_RESULT_NONE;
}

int INFO::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    RenderBox(orangeBox);
    RenderBox(greyBox);
    DrawText(originX + 200, originY + 50, "MAPS", MENU_FONT_TITLE, MENU_COLOUR_WHITE, MENU_ALIGN_CENTRE,
             MENU_NO_OUTLINE, 0.0f);
    // Both tests matter: the picture may have failed to load, and a map not yet found must stay
    // hidden.
    if (mapImages[currentMap] && MapFound(currentMap)) DrawImage2D(mapImages[currentMap], originX + 50, originY + 75);
    buttons.Render();
    RenderBox(frameBox);
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}

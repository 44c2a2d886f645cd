/*
 * Shared groundwork for the menu windows: showing and hiding them, turning user requests into a
 * result code, scaling the design layout to the screen, and making boxes, buttons and slider
 * pictures. A showing starts with ShowCommon, because the origin it sets is added to the design
 * offsets of the widgets made afterwards. Hide empties the button list, so the next showing has to
 * add its buttons again. Requests stay pending until PanelExecute reports them or Hide drops them.
 */
#include "game/menus/panel.h"

#include <cstdio>
#include <new>

#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "app/ui/button.h"
#include "app/ui/image_2d.h"
#include "app/ui/popup.h"
#include "app/ui/t_button.h"
#include "engine/core/rw_image.h"

namespace {

// Joystick axis repeat of a shown panel, in milliseconds.
constexpr int32_t kPanelJoystickRepeat = 400;

}  // namespace

PANEL::PANEL(MANAGER* owner, int childId, int modeFlags, const char* typeName)
    : InteractionMode(owner, childId, modeFlags), originX(0), originY(0), cancelRequest(0), okRequest(0) {
    std::snprintf(name, sizeof(name), "%s", typeName);
    SetMenuFolder(typeName);
}

int PANEL::Deactivate() {
    // Unlike Hide, this leaves the buttons and pending requests in place.
    flags &= ~FLAG_ACTIVE;
    return 1;
}

int PANEL::Collapse() {
    Log("Collapsing %s", name);
    flags |= FLAG_ACTIVE;
    return 1;
}

void PANEL::UpdateSoundGuard(float dt) {
    if (g_SoundSystem) g_SoundSystem->UpdateRepeatGuard(dt);
}

int PANEL::PanelExecute(float dt) {
    // Runs before the active check, so the guard's time also advances while the panel is hidden.
    UpdateSoundGuard(dt);
    if (!(flags & FLAG_ACTIVE)) return PANEL_RESULT_NONE;
    if (cancelRequest) {
        // Both requests are cleared with either answer; otherwise an ok raised in the same frame
        // as a cancel would be reported one frame later.
        cancelRequest = okRequest = 0;
        return PANEL_RESULT_CANCEL;
    }
    if (okRequest) {
        cancelRequest = okRequest = 0;
        return PANEL_RESULT_OK;
    }
    return PANEL_RESULT_NONE;
}

int32_t PANEL::ScaleX(float design) const {
    // The cast drops the fraction: a design length of 60 at scale 1.28 is 76.8 and becomes 76.
    // Without a manager, design units count as pixels.
    return static_cast<int32_t>(design * (manager ? manager->screenScaleX : 1.0f));
}

int32_t PANEL::ScaleY(float design) const {
    return static_cast<int32_t>(design * (manager ? manager->screenScaleY : 1.0f));
}

int PANEL::Hide() {
    flags &= ~FLAG_ACTIVE;
    buttons.Clear();
    // A request left over from this showing would otherwise end the next one at once.
    cancelRequest = okRequest = 0;
    return 1;
}

void PANEL::ShowCommon(SCENE* showScene, int32_t x, int32_t y, int32_t defaultX, int32_t defaultY) {
    scene = showScene;
    if (manager) manager->SetCursorFlags(0);
    flags |= FLAG_ACTIVE;
    if (manager && manager->inputManager) manager->inputManager->SetJoystickRepeat(kPanelJoystickRepeat);
    // Each axis takes its default separately, so a caller can fix x and leave y at -1.
    originX = x == -1 ? defaultX : x;
    originY = y == -1 ? defaultY : y;
    char path[300];
    std::snprintf(path, sizeof(path), "%s\\Menu\\", manager ? manager->texturesFolder : "");
    RwImageSetPath(path);
}

POPUP* PANEL::MakeBox(float dx, float dy, float w, float h, RwRGBA fill, RwRGBA outline) {
    POPUP* box = new (std::nothrow) POPUP(this);
    if (!box) return nullptr;
    // CreateBox takes the outline before the fill, the reverse of this method's own parameters.
    // Position and size are both converted to pixels here.
    if (!box->CreateBox(PixelX(dx), PixelY(dy), ScaleX(w), ScaleY(h), outline, fill)) {
        delete box;
        return nullptr;
    }
    box->visible = 1;
    return box;
}

POPUP* PANEL::MakeImageBox(float dx, float dy, float w, float h, const char* textureName) {
    POPUP* box = new (std::nothrow) POPUP(this);
    if (!box) return nullptr;
    if (!box->CreateImageBox(PixelX(dx), PixelY(dy), ScaleX(w), ScaleY(h), textureName)) {
        delete box;
        return nullptr;
    }
    box->visible = 1;
    return box;
}

void PANEL::DeleteBox(POPUP*& box) {
    // Deleting null does nothing, so a box that was never made can be passed. The cleared pointer
    // then makes RenderBox skip it.
    delete box;
    box = nullptr;
}

void PANEL::RenderBox(POPUP* box) {
    if (box) box->Render();
}

void PANEL::AddTextButton(int32_t id, float dx, float dy, float w, float h, const char* text, int32_t font,
                          int32_t normal, int32_t pressed, int32_t highlighted, int32_t centred) {
    SoundRecord* on = manager ? manager->clickOnSound : nullptr;
    SoundRecord* off = manager ? manager->clickOffSound : nullptr;
    SoundRecord* over = manager ? manager->overSound : nullptr;
    // Only the position is converted to pixels; width and height are passed on in design units,
    // unlike the sizes in MakeBox.
    TButton* button = new (std::nothrow)
        TButton(id, 0, 1, PixelX(dx), PixelY(dy), static_cast<int32_t>(w), static_cast<int32_t>(h), text, font, normal,
                pressed, highlighted, MENU_NO_OUTLINE, on, off, over, 0.0f, centred);
    if (button) buttons.Add(button);
}

void PANEL::AddImageButton(int32_t id, float dx, float dy, float w, float h, const char* base) {
    // The suffix "-Off" and the terminator leave room for a base name of 59 characters; a longer
    // one is cut.
    char off[64], on[64];
    std::snprintf(off, sizeof(off), "%s-Off", base);
    std::snprintf(on, sizeof(on), "%s-On", base);
    const int32_t x = PixelX(dx), y = PixelY(dy);
    Button* button =
        new (std::nothrow) Button(id, 0, 1, x, y, x, y, static_cast<int32_t>(w), static_cast<int32_t>(h), off, on, off,
                                  manager ? manager->clickOnSound : nullptr, manager ? manager->clickOffSound : nullptr,
                                  manager ? manager->overSound : nullptr, 0.0f, 0.0f);
    if (button) buttons.Add(button);
}

void PANEL::MousePosition(int32_t* x, int32_t* y) const {
    *x = *y = 0;
    if (manager && manager->inputManager) manager->inputManager->GetMousePosition(x, y);
}

int32_t PANEL::MouseToButton(uint8_t code, uint8_t state, int highlightCurrent) {
    int32_t x, y;
    MousePosition(&x, &y);
    const int32_t over = buttons.OnMouseMove(x, y);
    // The hovered button is not stored in selectedIndex here, so MoveHighlight goes on from the
    // item it last chose.
    if (over != -1)
        buttons.SetHighlight(over, true);
    else if (highlightCurrent && selectedIndex != -1)
        buttons.SetHighlight(selectedIndex, true);
    return buttons.OnMouseButton(code, state, x, y);
}

int PANEL::MoveHighlight(uint8_t code, uint8_t state, int32_t count) {
    if (code != MENU_KEY_UP && code != MENU_KEY_DOWN) return 0;
    if (state == MENU_STATE_UP && count > 0) {
        const int32_t step = code == MENU_KEY_UP ? -1 : 1;
        // The remainder of a negative number is negative in C++, so count is added before the
        // second modulo. With five items, Up from 0 gives (-1 + 5) % 5 = 4, and Down from 4 gives
        // 0.
        selectedIndex = ((selectedIndex + step) % count + count) % count;
        buttons.SetHighlight(selectedIndex, true);
    }
    return 1;
}

int PANEL::LoadSliderPictures(Image2D** track, Image2D** knob) {
    char folder[300];
    std::snprintf(folder, sizeof(folder), "%s\\Menu\\Pause\\", manager ? manager->texturesFolder : "");
    // The image path is global and stays on this folder after the call, so pictures loaded later
    // by bare name are looked up here until the path is set again.
    RwImageSetPath(folder);
    struct Picture {
        Image2D** image;
        const char* name;
    };
    const Picture pictures[] = {{track, "Rule"}, {knob, "Bar"}};
    for (const Picture& p : pictures) {
        // Pictures already present are kept, so repeated showings load nothing, and a call after a
        // failure tries only the missing one.
        if (*p.image) continue;
        *p.image = CreateImage2D(p.name);
        if (!*p.image) {
            char path[400];
            std::snprintf(path, sizeof(path), "%s%s", folder, p.name);
            // ShowCommon may already have set the flag, so a failed showing has to take it back.
            flags &= ~FLAG_ACTIVE;
            return Error("OnActivate: Could not load image %s", path);
        }
    }
    return 1;
}

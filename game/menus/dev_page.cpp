/*
 * Runs the life of a tuning page: showing loads the slider pictures, lets the derived page build
 * its widgets and sets the highlight. Key and mouse handlers then either move a widget or leave a
 * request, and Execute turns one waiting request into the panel's result. Two functions at the end
 * map a child id to the page class, for building a page and for showing or hiding it.
 */
#include "game/menus/dev_page.h"

#include <new>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/ui/image_2d.h"
#include "app/ui/t_button.h"
#include "engine/core/rw_camera.h"
#include "game/menus/ai_menu.h"
#include "game/menus/character_menu.h"
#include "game/menus/dev_menu.h"
#include "game/menus/level_menu.h"
#include "game/menus/particle_menu.h"
#include "game/menus/vehicle_menu.h"
#include "game/menus/weapon_menu.h"
#include "game/play/gamemode.h"

DEVPAGE::DEVPAGE(MANAGER* owner, int childId, int modeFlags, const char* typeName)
    : PANEL(owner, childId, modeFlags, typeName), sliderTrack(nullptr), sliderKnob(nullptr), shown(0) {}

DEVPAGE::~DEVPAGE() {
    DestroyImage2D(sliderTrack);
    DestroyImage2D(sliderKnob);
    sliderTrack = sliderKnob = nullptr;
    buttons.Clear();
    children.Clear();
}

int DEVPAGE::OnActivate(int on, SCENE* showScene, int32_t x, int32_t y) {
    shown = on;
    okRequest = cancelRequest = 0;
    // OnHide comes before Hide so that a page can still use its widgets and values while it
    // finishes its work.
    if (!on) {
        OnHide();
        return Hide();
    }
    ShowCommon(showScene, x, y, 0, 0);
    // The pictures must be there before BuildWidgets, because AddSlider hands both pointers to
    // each slider it makes.
    if (!LoadSliderPictures(&sliderTrack, &sliderKnob)) return 0;
    OnShow();
    // Widgets still in the list are kept, so a second showing without a hide adds no duplicates.
    // FirstItem has to follow, as its default answer depends on buttons.count.
    if (buttons.count == 0) BuildWidgets();
    selectedIndex = FirstItem();
    if (selectedIndex >= 0) buttons.SetHighlight(selectedIndex, true);
    return 1;
}

void DEVPAGE::AddSlider(int32_t id, int32_t dx, int32_t dy, float value, float minimum, float maximum,
                        const char* label, TSliderCallback callback) {
    // The page's address travels as the slider's word, and callbacks cast it back to DEVPAGE. If
    // the allocation fails, the page simply lacks this slider.
    TSlider* slider = new (std::nothrow)
        TSlider(id, reinterpret_cast<uintptr_t>(this), 1, callback, originX + dx, originY + dy, value, minimum, maximum,
                label, sliderTrack, sliderKnob, manager ? manager->clickOnSound : nullptr,
                manager ? manager->clickOffSound : nullptr, manager ? manager->overSound : nullptr, 0.0f);
    if (slider) buttons.Add(slider);
}

void DEVPAGE::AddPageButton(int32_t id, int32_t dx, int32_t dy, int32_t w, int32_t h, const char* text, int32_t normal,
                            int32_t shadow) {
    TButton* button = new (std::nothrow)
        TButton(id, 0, 1, originX + dx, originY + dy, w, h, text, MENU_FONT_PLAIN, normal, MENU_COLOUR_GREY,
                MENU_COLOUR_YELLOW, shadow, manager ? manager->clickOnSound : nullptr,
                manager ? manager->clickOffSound : nullptr, manager ? manager->overSound : nullptr, 0.0f, 0);
    if (button) buttons.Add(button);
}

int DEVPAGE::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    switch (code) {
    case MENU_KEY_ESC:
        // Consumed on both states, so that the game does not pause as the page closes.
        if (state == MENU_STATE_UP) cancelRequest = 1;
        return 1;
    case MENU_KEY_ENTER:
        if (state == MENU_STATE_UP) OnEnter();
        return 1;
    case MENU_KEY_UP:
    case MENU_KEY_DOWN:
        // A page without widgets leaves the arrows to the game.
        return buttons.count > 0 ? MoveHighlight(code, state, buttons.count) : 0;
    case MENU_KEY_LEFT:
    case MENU_KEY_RIGHT: {
        // Only a slider moves; a text button ignores the arrows.
        Button* b = buttons.FindById(selectedIndex);
        // With no highlight (-1), or an id that has no button, the key is reported as not handled.
        if (!b) return 0;
        b->OnKeyInput(code, state);
        return 1;
    }
    default: return 0;
    }
}

int DEVPAGE::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    const int32_t clicked = MouseToButton(code, state, 1);
    if (clicked >= 0) DoItem(clicked);
    return 0;
}

int DEVPAGE::Execute(float dt) {
    // Runs before the active test, so the guard is also updated while the page is hidden.
    UpdateSoundGuard(dt);
    if (!(flags & FLAG_ACTIVE)) return PANEL_RESULT_NONE;
    // Cancel is tested first and clears both requests: Esc and Enter released before the same
    // Execute answer cancel, and the OK is lost.
    if (cancelRequest) {
        okRequest = cancelRequest = 0;
        return PANEL_RESULT_CANCEL;
    }
    // A page's own answer goes ahead of okRequest, which stays set for a later Execute if both are
    // waiting.
    if (const int answer = PendingAnswer()) return answer;
    if (okRequest) {
        okRequest = 0;
        return PANEL_RESULT_OK;
    }
    return PANEL_RESULT_NONE;
}

int DEVPAGE::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    // Returning here when the update cannot begin keeps RwCameraEndUpdate paired with a successful
    // begin.
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    buttons.Render();
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}

InteractionMode* CreateDeveloperPage(MANAGER* manager, int32_t id) {
    switch (id) {
    case PANEL_DEV_MENU: return new (std::nothrow) DEVMENU(manager, id, 1);
    case PANEL_DEV_CHARACTER: return new (std::nothrow) CHARACTERMENU(manager, id, 1);
    case PANEL_DEV_VEHICLE: return new (std::nothrow) VEHICLEMENU(manager, id, 1);
    case PANEL_DEV_LEVEL: return new (std::nothrow) LEVELMENU(manager, id, 1);
    case PANEL_DEV_AI: return new (std::nothrow) AIMENU(manager, id, 1);
    case PANEL_DEV_PARTICLE: return new (std::nothrow) PARTICLEMENU(manager, id, 1);
    case PANEL_DEV_WEAPON: return new (std::nothrow) WEAPONMENU(manager, id, 1);
    default: return nullptr;
    }
}

// The id must be the one the page was created with, since static_cast does not check the type.
// DEVMENU has its own case because its four-argument OnActivate hides the one in DEVPAGE and
// clears the choices first; a call through DEVPAGE would pass that step by.
int ShowDeveloperPage(InteractionMode* page, int32_t id, int32_t on, SCENE* scene) {
    if (!page) return 0;
    switch (id) {
    case PANEL_DEV_MENU: return static_cast<DEVMENU*>(page)->OnActivate(on, scene, 0, 0);
    case PANEL_DEV_CHARACTER:
    case PANEL_DEV_VEHICLE:
    case PANEL_DEV_LEVEL:
    case PANEL_DEV_AI:
    case PANEL_DEV_PARTICLE:
    case PANEL_DEV_WEAPON: return static_cast<DEVPAGE*>(page)->OnActivate(on, scene, 0, 0);
    default: return 0;
    }
}

/*
 * Puts up a screen of text buttons for choosing a level and a vehicle, then hands both choices to
 * the game. Mouse clicks and the Enter and Escape keys end in DoItem, which moves the selection or
 * raises goRequest or exitRequest; Execute acts on those requests in a later call, so the screen
 * is not given up inside an input handler. The choices live in level and vehicle, apart from
 * selectedIndex, which names the button the keyboard is on. OnActivate builds the buttons when the
 * list is empty, and Release empties the list, so each fresh start builds them again.
 */
#include "game/menus/test_menu.h"

#include <cstdio>
#include <new>

#include "app/game_link.h"
#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "app/ui/t_button.h"
#include "engine/core/rw_camera.h"
#include "game/level/level_index.h"
#include "game/menus/menu_codes.h"
#include "game/menus/menu_mode.h"
#include "game/menus/menu_scene.h"
#include "game/menus/start_menu.h"
#include "game/play/gamemode.h"

BW_DEFINE_TYPE(TESTMENU, "TESTMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr int kActionFont = 2;  // START and EXIT

// The level and vehicle columns: text buttons 100 x 20, one every 20 pixels from y 60.
constexpr int32_t kLevelX = 10;
constexpr int32_t kVehicleX = 410;
constexpr int32_t kListY = 60;
constexpr int32_t kListStep = 20;
constexpr int32_t kListWidth = 100;
constexpr int32_t kListHeight = 20;
// "Choose Level:" above the level column.
constexpr int kTitleX = 10;
constexpr int kTitleY = 20;

struct ActionButton {
    int32_t x, y, width, height;
    const char* text;
};
const ActionButton kStart = {680, 510, 150, 60, "START"};
const ActionButton kExit = {680, 570, 100, 60, "EXIT"};

const char* const kNamedLevels[] = {"Farm", "Trailer Park", "Animation Test", "Nuclear", "San Fran"};
// Five names, so OnActivate gives levels 0 to 4 a name and levels 5 to 19 a number, such as "5-".
constexpr int32_t kNamedLevelCount = static_cast<int32_t>(sizeof(kNamedLevels) / sizeof(kNamedLevels[0]));
// Sized by kVehicleCount: raising that count without adding a name would leave a null pointer
// here, which OnActivate would pass on as a button text.
const char* const kVehicles[TESTMENU::kVehicleCount] = {"Jeep", "Jeep Big", "Spycar", "Truck"};

}  // namespace

InteractionMode* CreateTestMenu(MANAGER* manager) {
    return new (std::nothrow) TESTMENU(manager, 0, InteractionMode::FLAG_ACTIVE);
}

TESTMENU::TESTMENU(MANAGER* owner, int modeId, int modeFlags)
    : InteractionMode(owner, modeId, modeFlags), goRequest(0), exitRequest(0), levelListFocus(1), level(0), vehicle(0) {
    std::snprintf(name, sizeof(name), "%s", "TESTMENU");
    SetMenuFolder("TESTMENU");
    buttons.Clear();
}

// Execute may already have called Release before the game ran, so Release has to bear this second
// call.
TESTMENU::~TESTMENU() {
    Release();
    buttons.Clear();
    children.Clear();
}

int TESTMENU::OnActivate() {
    Log("Activating Main Menu");
    goRequest = exitRequest = 0;
    if (!MenuActivateScene(this)) return Error("OnActivate: No Scene");

    // Buttons left from an earlier activation are kept; building them again would put a second
    // button under each id.
    if (buttons.count == 0) {
        SoundRecord* on = manager ? manager->clickOnSound : nullptr;
        SoundRecord* off = manager ? manager->clickOffSound : nullptr;
        SoundRecord* over = manager ? manager->overSound : nullptr;
        const auto add = [&](int32_t id, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                             int font, int highlight) {
            TButton* button =
                new (std::nothrow) TButton(id, 0, 1, x, y, width, height, text, font, MENU_COLOUR_RED, MENU_COLOUR_GREY,
                                           highlight, MENU_COLOUR_RED, on, off, over, 0.0f, 0);
            if (button) buttons.Add(button);
        };
        add(ITEM_START, kStart.x, kStart.y, kStart.width, kStart.height, kStart.text, kActionFont, MENU_COLOUR_BLACK);
        add(ITEM_EXIT, kExit.x, kExit.y, kExit.width, kExit.height, kExit.text, kActionFont, MENU_COLOUR_BLACK);
        for (int32_t n = 0; n < kLevelCount; ++n) {
            // "Animation Test", the longest name, needs 14 characters and a terminator, so 16 is
            // enough; a longer name would be cut short.
            char text[16];
            if (n < kNamedLevelCount)
                std::snprintf(text, sizeof(text), "%s", kNamedLevels[n]);
            else
                std::snprintf(text, sizeof(text), "%i-", static_cast<int>(n));
            // Level 19 gets id 21 and y 60 + 20 * 19 = 440, just below the first vehicle id, 22.
            add(ITEM_FIRST_LEVEL + n, kLevelX, kListY + kListStep * n, kListWidth, kListHeight, text, MENU_FONT_PLAIN,
                MENU_COLOUR_YELLOW);
        }
        for (int32_t v = 0; v < kVehicleCount; ++v)
            add(ITEM_FIRST_VEHICLE + v, kVehicleX, kListY + kListStep * v, kListWidth, kListHeight, kVehicles[v],
                MENU_FONT_PLAIN, MENU_COLOUR_YELLOW);
    }
    // The arrows start out on the level list and step from level, so level and selectedIndex must
    // name the same entry here.
    selectedIndex = ITEM_FIRST_LEVEL;
    levelListFocus = 1;
    level = 0;
    vehicle = 0;
    Log("Main Menu Activated");
    return 1;
}

int TESTMENU::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    int32_t item = -1;
    if (code == MENU_KEY_ESC) {
        item = ITEM_EXIT;
    } else if (code == MENU_KEY_ENTER || code == MENU_KEY_PAD_ENTER) {
        item = ITEM_START;
    } else if (code == MENU_KEY_UP || code == MENU_KEY_DOWN) {
        // Steps on the key's release, so holding an arrow down does not run through the list.
        if (state == MENU_STATE_UP) {
            if (levelListFocus) {
                // Going up adds 19 instead of subtracting 1, which keeps the remainder from
                // turning negative: from level 0, (0 + 19) % 20 is 19; from level 5, 24 % 20 is 4.
                const int32_t step = code == MENU_KEY_UP ? kLevelCount - 1 : 1;
                level = (level + step) % kLevelCount;
                selectedIndex = level + ITEM_FIRST_LEVEL;
            } else {
                // A selection other than START goes to START first. After a level was picked,
                // selectedIndex names a vehicle button, so the first arrow leads to START and the
                // next to EXIT.
                selectedIndex = selectedIndex == ITEM_START ? ITEM_EXIT : ITEM_START;
            }
        }
        buttons.SetHighlight(selectedIndex, true);
    }
    if (code == MENU_KEY_PRINT_SCREEN && state == MENU_STATE_UP) ScreenShot();
    if (item != -1) {
        selectedIndex = item;
        if (buttons.Press(item, state)) DoItem(item);
    }
    return 0;
}

int TESTMENU::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    DoItem(MenuMouseItem(this, code, state));
    return 0;
}

// The id ranges decide the action: 7 is level 5, 24 is vehicle 2. An id outside them changes
// nothing, so OnMouse can pass on its result unchecked.
void TESTMENU::DoItem(int32_t item) {
    if (item == ITEM_START) {
        goRequest = 1;
    } else if (item == ITEM_EXIT) {
        exitRequest = 1;
    } else if (item >= ITEM_FIRST_LEVEL && item < ITEM_FIRST_VEHICLE) {
        level = item - ITEM_FIRST_LEVEL;
        levelListFocus = 0;
        selectedIndex = vehicle + ITEM_FIRST_VEHICLE;
        buttons.SetHighlight(selectedIndex, true);
    } else if (item >= ITEM_FIRST_VEHICLE && item < ITEM_FIRST_VEHICLE + kVehicleCount) {
        vehicle = item - ITEM_FIRST_VEHICLE;
        levelListFocus = 0;
        selectedIndex = ITEM_START;
        buttons.SetHighlight(selectedIndex, true);
    }
}

int TESTMENU::ProcessCommand(int childId, int code) { return MenuProcessCommand(this, childId, code); }

int TESTMENU::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    RwCamera* camera = fields ? fields->camera2d : nullptr;
    // The early return comes before a successful RwCameraBeginUpdate, so RwCameraEndUpdate below
    // stays paired with it.
    if (!camera || !RwCameraBeginUpdate(camera)) return 1;
    // The chosen level and vehicle always show lit.
    buttons.HighlightButton(level + ITEM_FIRST_LEVEL, true);
    buttons.HighlightButton(vehicle + ITEM_FIRST_VEHICLE, true);
    DrawText(kTitleX, kTitleY, "Choose Level:", MENU_FONT_PLAIN, levelListFocus ? MENU_COLOUR_BLUE : MENU_COLOUR_GREY,
             MENU_ALIGN_LEFT, MENU_NO_OUTLINE, 0.0f);
    buttons.Render();
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(camera);
    return 1;
}

int TESTMENU::PreRender(float dt) { return MenuPreRender(this, dt); }

int TESTMENU::Execute(float dt) {
    // Runs ahead of the active check, so the repeat guard keeps its time while this screen is
    // inactive too.
    if (g_SoundSystem) g_SoundSystem->UpdateRepeatGuard(dt);
    if (!(flags & FLAG_ACTIVE)) return MODE_RESULT_CONTINUE;
    if (goRequest) {
        // GAMEMODE::OnActivate reads g_NextLevel, and its vehicle set-up reads g_StartVehicle and
        // StartIndex, so these must be stored before the chain.
        g_NextLevel = level;
        g_StartVehicle = vehicle;
        DM_Data.StartIndex = 0;
        g_LevelIndex = g_NextLevel;
        Log("Chaining to Game");
        // Cleared before chaining; otherwise the request would start the game again once this
        // screen runs anew.
        goRequest = exitRequest = 0;
        Release();
        // The game runs over this screen; a level that does not load ends the run here.
        return MenuChainToGame(this, 1);
    }
    if (exitRequest) {
        goRequest = exitRequest = 0;
        return MODE_RESULT_POP;
    }
    return MODE_RESULT_CONTINUE;
}

int TESTMENU::Deactivate() {
    Log("Deactivate Main");
    flags &= ~FLAG_ACTIVE;
    goRequest = exitRequest = 0;
    return 1;
}

int TESTMENU::Release() {
    buttons.Clear();
    MenuReleaseScene(this);
    return 1;
}

int TESTMENU::Collapse() {
    Log("Collapsing TESTMENU");
    flags |= FLAG_ACTIVE;
    return 1;
}

/*
 * Starts the game at a chosen mission, skipping the ones before it. DoItem stores the level and
 * start index in globals and sets the first loading stage; Render moves the stages on, one per
 * drawn frame, until goRequest is set. Execute then releases the screen's resources and hands the
 * stack to a new game mode. Keys and mouse only raise requests, and Execute alone acts on them, so
 * nothing is torn down inside an input handler.
 */
#include "game/menus/mission_menu.h"

#include <cstdio>
#include <new>

#include "app/game_link.h"
#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "app/ui/button.h"
#include "app/ui/image_2d.h"
#include "app/ui/loading_bar.h"
#include "app/ui/t_button.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "game/level/level_index.h"
#include "game/menus/menu_codes.h"
#include "game/menus/menu_mode.h"
#include "game/menus/menu_scene.h"
#include "game/menus/start_menu.h"
#include "game/menus/test_menu.h"
#include "game/play/gamemode.h"

BW_DEFINE_TYPE(MISSIONMENU, "MISSIONMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr const char* kPlayerName = "Cheater";

// The mission buttons: a column of text at (10, 60 + 20 k), 100 x 20.
constexpr int32_t kMissionX = 10;
// The last of the 22 buttons starts at 60 + 20 * 21 = 480 and ends at 500, which leaves 20 above
// the Exit picture at 520. Another mission would use up that space.
constexpr int32_t kMissionY = 60;
constexpr int32_t kMissionStep = 20;
constexpr int32_t kMissionWidth = 100;
constexpr int32_t kMissionHeight = 20;
// The Exit picture button.
constexpr int32_t kExitX = 20;
constexpr int32_t kExitY = 520;
constexpr int32_t kExitWidth = 256;
constexpr int32_t kExitHeight = 64;
// "Loading..." while the loading screen shows.
constexpr int kLoadingX = 200;
constexpr int kLoadingY = 500;

// Each row gives the button text, the level and the start index in that level. The position is the
// item id, so reordering rows would break the MISSION_ constants tested in DoItem. Position and
// start index can differ: item 16 starts level 3 at index 0.
const MissionStart kMissions[MISSIONMENU::kMissionCount] = {
    {"Zanna's Callin", 1, 0},
    {"Talk to Boonder", 1, 1},
    {"Find Truck Keys", 1, 2},
    {"Take truck for a ride", 1, 3},
    {"Pickup moonshine", 1, 4},
    {"Meet Orvane at Covered Bridge", 1, 5},
    {"Gun Ride 1", 1, 6},
    {"Grubwells Farmhouse", 1, 7},
    {"Give Orvane the Winch", 1, 8},
    {"Gun Ride 2", 1, 9},
    {"Nuke Plant Blowout", 0, 10},
    {"Meet Orvane at Sherriffs office", 0, 11},
    {"Escape from jail", 0, 12},
    {"Optional(Mansion)", 0, 13},
    {"Optional(Staying alive)", 0, 14},
    {"Swamp boat", 0, 15},
    {"enter Facility", 3, 0},
    {"Elevator", 5, 0},
    {"Airlock", 6, 0},
    {"Exit Lab", 7, 0},
    {"Find Jeep", 1, 20},
    {"Clear Plant", 1, 21},
};

void ImagePath(MANAGER* manager, const char* sub, char* out, size_t size) {
    std::snprintf(out, size, "%s\\Menu\\%s", manager ? manager->texturesFolder : "", sub);
    // The path is a global setting of the image library and holds until the next call, so it must
    // be set before the images that depend on it are loaded.
    RwImageSetPath(out);
}

}  // namespace

InteractionMode* CreateMissionMenu(MANAGER* manager) {
    return new (std::nothrow) MISSIONMENU(manager, 0, InteractionMode::FLAG_ACTIVE);
}

// No range check is made here; DoItem and the button loop pass only 0 to kMissionCount - 1.
const MissionStart& MISSIONMENU::Mission(int32_t item) { return kMissions[item]; }

MISSIONMENU::MISSIONMENU(MANAGER* owner, int modeId, int modeFlags)
    : InteractionMode(owner, modeId, modeFlags),
      goRequest(0),
      exitRequest(0),
      testMenuRequest(0),
      loadingStage1(0),
      loadingStage2(0),
      loadingStage3(0),
      loadingBar(nullptr),
      background(nullptr) {
    std::snprintf(name, sizeof(name), "%s", "MISSIONMENU");
    SetMenuFolder("MISSIONMENU");
    buttons.Clear();
}

MISSIONMENU::~MISSIONMENU() {
    // Release may already have run from Execute. It nulls the pointers it frees, so nothing is
    // freed twice.
    Release();
    buttons.Clear();
    children.Clear();
}

int MISSIONMENU::OnActivate() {
    Log("Activating Start Menu");
    // Requests left from an earlier visit are cleared, since this object can be activated again
    // after a failed game start.
    goRequest = exitRequest = testMenuRequest = 0;
    loadingStage1 = loadingStage2 = loadingStage3 = 0;
    // The scene comes first because the loading bar below is constructed on it.
    if (!MenuActivateScene(this)) return Error("OnActivate: No Scene");

    char folder[300];
    ImagePath(manager, "Start\\", folder, sizeof(folder));
    if (!background && !(background = CreateImage2D("Back")))
        return Error("OnActivate: Could not load image %s", folder);

    // Release empties the buttons, so a return to this screen builds them again, while a plain
    // reactivation keeps them.
    if (buttons.count == 0) {
        SoundRecord* on = manager ? manager->clickOnSound : nullptr;
        SoundRecord* off = manager ? manager->clickOffSound : nullptr;
        SoundRecord* over = manager ? manager->overSound : nullptr;
        for (int32_t k = 0; k < kMissionCount; ++k) {
            TButton* button = new (std::nothrow)
                TButton(k, 0, 1, kMissionX, kMissionY + kMissionStep * k, kMissionWidth, kMissionHeight,
                        Mission(k).text, MENU_FONT_PLAIN, MENU_COLOUR_RED, MENU_COLOUR_GREY, MENU_COLOUR_YELLOW,
                        MENU_COLOUR_RED, on, off, over, 0.0f, 0);
            if (button) buttons.Add(button);
        }
        ImagePath(manager, "", folder, sizeof(folder));
        Button* exit = new (std::nothrow)
            Button(ITEM_EXIT, 0, 1, kExitX, kExitY, kExitX, kExitY, kExitWidth, kExitHeight, "Start\\Exit-Off",
                   "Start\\Exit-On", "Start\\Exit-Off", on, off, over, 0.0f, 0.0f);
        if (exit) buttons.Add(exit);
    }

    // The missions start from a fresh profile under a fixed name.
    ResetProfile(&g_Profile);
    std::snprintf(g_Profile.name, sizeof(g_Profile.name), "%s", kPlayerName);

    // With -1 Enter does nothing until the mouse has passed over a button or Esc has picked Exit.
    selectedIndex = -1;
    // Failure to allocate the bar is tolerated: Render tests the pointer and the loading stages go
    // on without it.
    if (!loadingBar) {
        loadingBar = new (std::nothrow) LoadingBar(scene);
        if (loadingBar) loadingBar->Create();
    }
    Log("Start Menu Activated");
    return 1;
}

int MISSIONMENU::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE) || loadingStage1) return 0;
    int32_t item = -1;
    if (code == MENU_KEY_ESC) {
        item = ITEM_EXIT;
    } else if (code == MENU_KEY_ENTER || code == MENU_KEY_PAD_ENTER) {
        item = selectedIndex;
    } else if (code == MENU_KEY_F1) {
        testMenuRequest = 1;
    }
    if (code == MENU_KEY_PRINT_SCREEN && state == MENU_STATE_UP) ScreenShot();
    if (item != -1) {
        // Esc makes Exit the current item as well, so a later Enter refers to Exit.
        selectedIndex = item;
        if (buttons.Press(item, state)) DoItem(item);
    }
    return 0;
}

int MISSIONMENU::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE) || loadingStage1) return 0;
    // MenuMouseItem gives -1 when no button was clicked, and DoItem ignores it.
    DoItem(MenuMouseItem(this, code, state));
    return 0;
}

void MISSIONMENU::DoItem(int32_t item) {
    if (item == ITEM_EXIT) {
        exitRequest = 1;
        return;
    }
    if (item < 0 || item >= kMissionCount) return;
    const MissionStart& mission = Mission(item);
    // For Gun Ride 2, item 9, both level globals become 1 and the start index becomes 9.
    g_LevelIndex = g_NextLevel = mission.level;
    DM_Data.StartIndex = mission.startIndex;
    // Two missions need more than the fresh profile. The save point set here, 4 for the moonshine,
    // is written again with the same value by Execute; the other flags are set only here.
    if (item == MISSION_PICKUP_MOONSHINE) {
        g_Profile.savePoint = mission.startIndex;
        g_Profile.truckMovedA = 1;
    } else if (item == MISSION_GUN_RIDE_2) {
        g_Profile.savePoint = mission.startIndex;
        g_Profile.truckMovedB = 1;
        g_Profile.catapultFound = 1;
        // At this save point the flag would send the level load to the town instead.
        g_Profile.returnedToTown = 0;
    }
    // The game is not started here, so that Render can first put the loading screen up.
    loadingStage1 = 1;
}

int MISSIONMENU::ProcessCommand(int childId, int code) { return MenuProcessCommand(this, childId, code); }

int MISSIONMENU::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    RwCamera* camera = fields ? fields->camera2d : nullptr;
    if (!camera) return 1;
    // Read before the stages advance, so the frame that moves stage 3 on to goRequest still shows
    // the text.
    const int loading = loadingStage1 || loadingStage2 || loadingStage3;
    if (RwCameraBeginUpdate(camera)) {
        if (background) DrawImage2D(background, 0, 0);
        buttons.Render();
        if (manager) manager->UpdateCursor();
        if (loading)
            DrawText(kLoadingX, kLoadingY, "Loading...", MENU_FONT_PLAIN, MENU_COLOUR_RED, MENU_ALIGN_VCENTRE,
                     MENU_COLOUR_BLACK, 0.0f);
        RwCameraEndUpdate(camera);
    }
    // The stages advance before the bar is tested, so a missing bar cannot stall the start. After
    // a choice, three frames take stage 1 to 2, 2 to 3 and 3 to goRequest. The bar draws in a
    // camera update of its own, after the first has ended.
    if (MenuAdvanceLoading(loadingStage1, loadingStage2, loadingStage3, goRequest) && loadingBar &&
        RwCameraBeginUpdate(camera)) {
        loadingBar->Begin();
        RwCameraEndUpdate(camera);
    }
    return 1;
}

int MISSIONMENU::PreRender(float dt) { return MenuPreRender(this, dt); }

int MISSIONMENU::Execute(float dt) {
    if (g_SoundSystem) g_SoundSystem->UpdateRepeatGuard(dt);
    // While stage 1 or 2 is set, pending requests wait, Exit and the test menu included.
    if (!(flags & FLAG_ACTIVE) || loadingStage1 || loadingStage2) return MODE_RESULT_CONTINUE;
    if (goRequest) {
        g_Profile.savePoint = DM_Data.StartIndex;
        g_StartVehicle = 0;
        Log("Chaining to Game");
        // MenuChainToGame puts this menu back if the level fails to load, and a goRequest still
        // set would then start the game again.
        goRequest = exitRequest = testMenuRequest = 0;
        loadingStage1 = loadingStage2 = loadingStage3 = 0;
        // Must come before the chain: the menu scene and its 2D layer are gone by the time the
        // game mode is activated. After a failure, OnActivate builds them again.
        Release();
        // The game takes this screen's place: the program ends with the game.
        return MenuChainToGame(this, 0);
    }
    if (testMenuRequest) {
        goRequest = exitRequest = testMenuRequest = 0;
        loadingStage1 = loadingStage2 = loadingStage3 = 0;
        Release();
        return MenuSwitchTo(this, &g_TestMenu, CreateTestMenu);
    }
    // Checked last, so a pending game start or test menu wins over Exit.
    if (exitRequest) {
        goRequest = exitRequest = 0;
        return MODE_RESULT_POP;
    }
    return MODE_RESULT_CONTINUE;
}

int MISSIONMENU::Deactivate() {
    Log("Deactivate Start");
    flags &= ~FLAG_ACTIVE;
    goRequest = exitRequest = 0;
    return 1;
}

int MISSIONMENU::Release() {
    // The bar, picture and buttons go before the scene they were drawn on.
    MenuReleaseLoadingBar(loadingBar);
    DestroyImage2D(background);
    background = nullptr;
    buttons.Clear();
    MenuReleaseScene(this);
    return 1;
}

int MISSIONMENU::Collapse() {
    Log("Collapsing MISSIONMENU");
    // Only the flag is restored; scene, buttons and requests stay as they were.
    flags |= FLAG_ACTIVE;
    return 1;
}

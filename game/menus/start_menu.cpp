/*
 * Runs the main menu and the way from it into the game. Input and panel results only raise request
 * flags; Execute acts on them later, because leaving the menu releases the scene, panels and
 * buttons that the handlers are still using. A confirmed new or loaded game sets the level and
 * loadingStage1, Render then steps the loading stages until goRequest is set, and Execute chains
 * to the game. Release may run several times, and OnActivate creates again whatever it finds
 * absent.
 */
#include "game/menus/start_menu.h"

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
#include "app/video/bink_player.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_rgba.h"
#include "game/level/level_index.h"
#include "game/menus/credits.h"
#include "game/menus/load_game.h"
#include "game/menus/menu_codes.h"
#include "app/settings.h"
#include "game/menus/menu_mode.h"
#include "game/menus/menu_scene.h"
#include "game/menus/mission_menu.h"
#include "game/menus/new_game.h"
#include "game/menus/options.h"
#include "game/menus/splash.h"
#include "game/menus/test_menu.h"
#include "game/play/gamemode.h"

BW_DEFINE_TYPE(STARTMENU, "STARTMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr int32_t kPanelFlags = 1;  // inactive
// The level and start point of a new game.
constexpr int32_t kFirstLevel = 1;

// Indexed by item id, so the order must follow the ITEM_ constants. The names are also the stems
// of the button images.
const char* const kItemNames[STARTMENU::kItemCount] = {"New", "Load", "Options", "Credits", "Exit"};

// Does two things: writes the folder to out, which callers can use in error messages, and makes it
// the current RenderWare image path.
void ImagePath(MANAGER* manager, const char* sub, char* out, size_t size) {
    std::snprintf(out, size, "%s\\Menu\\%s\\", manager ? manager->texturesFolder : "", sub);
    RwImageSetPath(out);
}

template <class T>
void DeletePanel(T*& panel) {
    delete panel;
    panel = nullptr;
}

// Creates a panel that does not exist yet and adds it to the menu's child modes.
template <class T>
void CreatePanel(T*& panel, InteractionMode* host, MANAGER* manager, int32_t childId) {
    // A panel that already exists is kept, so activating the menu again does not add it to the
    // children twice.
    if (panel) return;
    panel = new (std::nothrow) T(manager, childId, kPanelFlags);
    // A failed allocation leaves the pointer null; the menu still opens, and the code that shows
    // or hides panels tests for null.
    if (panel) host->children.Add(panel);
}

template <class T>
void HidePanel(T* panel, SCENE* scene) {
    if (panel) panel->OnActivate(0, scene, -1, -1);
}

}  // namespace

// Maps a saved point to a level and a start index. Points 1 to 9, 20 and 21 lie in level 1 and 10
// to 15 in level 0, each keeping its number as the index: 12 gives level 0, index 12. Points 16 to
// 19 begin levels 3, 5, 6 and 7 at index 0. Any other value, 0 included, starts like a new game at
// level 1, index 0.
SavePointStart SavePointToStart(int32_t s) {
    if (s >= 1 && s <= 9) return {1, s};
    if (s >= 10 && s <= 15) return {0, s};
    switch (s) {
    case 16: return {3, 0};
    case 17: return {5, 0};
    case 18: return {6, 0};
    case 19: return {7, 0};
    case 20:
    case 21: return {1, s};
    default: return {kFirstLevel, 0};
    }
}

// Clears the scene's main camera, not the 2D camera that Render draws with. An inactive mode or a
// scene without that camera is left alone, and the answer is 1 in every case.
int MenuPreRender(InteractionMode* mode, float) {
    if (!mode || !(mode->flags & InteractionMode::FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(mode->scene);
    if (fields && fields->camera) {
        RwRGBA black = {0, 0, 0, 255};
        RwCameraClear(fields->camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    }
    return 1;
}

STARTMENU::STARTMENU(MANAGER* owner, int modeId, int modeFlags)
    : InteractionMode(owner, modeId, modeFlags),
      goRequest(0),
      exitRequest(0),
      testMenuRequest(0),
      missionMenuRequest(0),
      loadingStage1(0),
      loadingStage2(0),
      loadingStage3(0),
      loadingBar(nullptr),
      loopVideo(nullptr),
      newGamePanel(nullptr),
      loadGamePanel(nullptr),
      optionsPanel(nullptr),
      creditsPanel(nullptr),
      loadImage(nullptr),
      escDown(0) {
    std::snprintf(name, sizeof(name), "%s", "STARTMENU");
    SetMenuFolder("STARTMENU");
}

STARTMENU::~STARTMENU() {
    Release();
    buttons.Clear();
    children.Clear();
}

int STARTMENU::OnActivate() {
    Log("Activating Start Menu");
    goRequest = exitRequest = testMenuRequest = missionMenuRequest = 0;
    loadingStage1 = loadingStage2 = loadingStage3 = 0;
    escDown = 0;
    if (!MenuActivateScene(this)) return Error("OnActivate: No Scene");

    char folder[300];
    // The image path is one shared setting, so each folder is set just before its pictures are
    // asked for: "Load" for the loading picture, then "Start" for the buttons.
    ImagePath(manager, "Load", folder, sizeof(folder));
    // Without its video (missing or damaged) the menu shows on black.
    if (MenuVideosOn() && !loopVideo)
        loopVideo = OpenMenuVideo(this, "Loop.bik", 1, "OnActivate: Could not allocate Loop video",
                                  "OnActivate: Could not load Loop video");
    if (!loadImage && !(loadImage = CreateImage2D("Load"))) return Error("OnActivate: Could not load image %s", folder);

    ImagePath(manager, "Start", folder, sizeof(folder));
    if (buttons.count == 0) {
        const float sx = manager ? manager->screenScaleX : 1.0f;
        const float sy = manager ? manager->screenScaleY : 1.0f;
        SoundRecord* on = manager ? manager->clickOnSound : nullptr;
        SoundRecord* off = manager ? manager->clickOffSound : nullptr;
        SoundRecord* over = manager ? manager->overSound : nullptr;
        for (int32_t k = 0; k < kItemCount; ++k) {
            const int32_t x = static_cast<int32_t>(20.0f * sx);
            // Rows are 60 units apart before scaling: Exit, with k = 4, sits at 340, or at 680
            // with a vertical scale of 2. Only the position is scaled here; the size is passed as
            // 256 by 64.
            const int32_t y = static_cast<int32_t>(static_cast<float>(100 + 60 * k) * sy);
            char offName[32], onName[32];
            std::snprintf(offName, sizeof(offName), "%s-Off", kItemNames[k]);
            std::snprintf(onName, sizeof(onName), "%s-On", kItemNames[k]);
            Button* button = new (std::nothrow)
                Button(k, 0, 1, x, y, x, y, 256, 64, offName, onName, offName, on, off, over, 0.0f, 0.0f);
            if (button) buttons.Add(button);
        }
    }
    // Nothing is selected at first, so Enter yields -1 in OnKey and does nothing until an item has
    // been chosen.
    selectedIndex = -1;

    // Each panel gets its item's id as child id, which is what ProcessCommand switches on when the
    // panel reports back.
    CreatePanel(newGamePanel, this, manager, ITEM_NEW);
    CreatePanel(loadGamePanel, this, manager, ITEM_LOAD);
    CreatePanel(optionsPanel, this, manager, ITEM_OPTIONS);
    CreatePanel(creditsPanel, this, manager, ITEM_CREDITS);

    // The bar is built on the scene, so this has to follow MenuActivateScene.
    if (!loadingBar) {
        loadingBar = new (std::nothrow) LoadingBar(scene);
        if (loadingBar) loadingBar->Create();
    }
    Log("Start Menu Activated");
    return 1;
}

int STARTMENU::OnKey(uint8_t code, uint8_t state) {
    // Input is ignored once loading has begun, so a second choice cannot change the level already
    // picked.
    if (!(flags & FLAG_ACTIVE) || loadingStage1) return 0;
    int32_t item = -1;
    if (code == MENU_KEY_ESC) {
        // Only an Esc pressed here acts on its release: the release of an Esc that closed
        // a panel must not quit the program.
        if (state == MENU_STATE_DOWN) escDown = 1;
        // Must stand before the reset below: a release still needs to see the escDown set by its
        // own press. A release without that press leaves item at -1.
        if (state == MENU_STATE_DOWN || escDown) item = ITEM_EXIT;
        if (state == MENU_STATE_UP) escDown = 0;
    } else if (code == MENU_KEY_ENTER || code == MENU_KEY_PAD_ENTER) {
        item = selectedIndex;
    }
    if (code == MENU_KEY_PRINT_SCREEN && state == MENU_STATE_UP) ScreenShot();
    // The developer screens, where the settings file allows them.
    if ((code == MENU_KEY_F1 || code == MENU_KEY_F2) && DeveloperMenusOn()) {
        // Only a request is raised here; Execute makes the switch, since that releases the whole
        // menu.
        if (code == MENU_KEY_F1)
            testMenuRequest = 1;
        else
            missionMenuRequest = 1;
    }
    if (item != -1) {
        selectedIndex = item;
        // The item acts only when Press accepts this key state; otherwise just the selection has
        // moved.
        if (buttons.Press(item, state)) DoItem(item);
    }
    return 0;
}

int STARTMENU::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE) || loadingStage1) return 0;
    DoItem(MenuMouseItem(this, code, state));
    return 0;
}

void STARTMENU::DoItem(int32_t item) {
    // Ids outside the five items are dropped here, so the mouse handler can pass on its result
    // unchecked.
    if (item < ITEM_NEW || item > ITEM_EXIT) return;
    if (item == ITEM_EXIT) {
        exitRequest = 1;
        return;
    }
    const float sx = manager ? manager->screenScaleX : 1.0f;
    const float sy = manager ? manager->screenScaleY : 1.0f;
    // At scale 1 the buttons span 20 to 276, so a panel at 300 opens just to their right.
    const int32_t x = static_cast<int32_t>(300.0f * sx);
    // Hide the others first: a panel's showing may take the image path or the cursor.
    if (item != ITEM_NEW) HidePanel(newGamePanel, scene);
    if (item != ITEM_LOAD) HidePanel(loadGamePanel, scene);
    if (item != ITEM_OPTIONS) HidePanel(optionsPanel, scene);
    if (item != ITEM_CREDITS) HidePanel(creditsPanel, scene);
    switch (item) {
    case ITEM_NEW:
        if (newGamePanel) newGamePanel->OnActivate(1, scene, x, static_cast<int32_t>(100.0f * sy));
        break;
    case ITEM_LOAD:
        if (loadGamePanel) loadGamePanel->OnActivate(1, scene, x, static_cast<int32_t>(100.0f * sy));
        break;
    case ITEM_OPTIONS:
        if (optionsPanel) optionsPanel->OnActivate(1, scene, x, static_cast<int32_t>(50.0f * sy));
        break;
    case ITEM_CREDITS:
        if (creditsPanel) creditsPanel->OnActivate(1, scene, x, 0);
        break;
    default: break;
    }
}

// Receives the result of a child panel. Whatever the code, the panel that reported is hidden; only
// an OK from New or Load also starts the loading.
int STARTMENU::ProcessCommand(int childId, int code) {
    MenuProcessCommand(this, childId, code);
    switch (childId) {
    case ITEM_NEW:
        if (code == PANEL_RESULT_OK) {
            // Level and start index must be set before loadingStage1, which sets off the loading
            // that ends in the game.
            g_LevelIndex = g_NextLevel = kFirstLevel;
            DM_Data.StartIndex = 0;
            loadingStage1 = 1;
        }
        HidePanel(newGamePanel, scene);
        break;
    case ITEM_LOAD:
        if (code == PANEL_RESULT_OK) {
            // Save point 17, for example, gives level 5 with start index 0.
            const SavePointStart start = SavePointToStart(g_Profile.savePoint);
            g_LevelIndex = start.level;
            DM_Data.StartIndex = start.startIndex;
            loadingStage1 = 1;
        }
        // Runs for every result of the panel, so after a cancelled load g_NextLevel equals the
        // unchanged g_LevelIndex.
        g_NextLevel = g_LevelIndex;
        HidePanel(loadGamePanel, scene);
        break;
    case ITEM_OPTIONS: HidePanel(optionsPanel, scene); break;
    case ITEM_CREDITS: HidePanel(creditsPanel, scene); break;
    default: break;
    }
    return PANEL_RESULT_HANDLED;
}

int STARTMENU::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    RwCamera* camera = fields ? fields->camera2d : nullptr;
    if (!camera) return 1;
    // Read before MenuAdvanceLoading changes the stages, so the text reflects the state at the
    // start of this frame.
    const int loading = loadingStage1 || loadingStage2 || loadingStage3;
    if (RwCameraBeginUpdate(camera)) {
        if (MenuVideosOn() && loopVideo) loopVideo->RenderFrame();
        if (buttons.count > 0) buttons.Render();
        if (manager) manager->UpdateCursor();
        if (loading) {
            DrawText(0, (manager ? manager->screenHeight : 600) - 100, "Loading...", MENU_FONT_PLAIN, MENU_COLOUR_RED,
                     MENU_ALIGN_VCENTRE, MENU_COLOUR_BLACK, 0.0f);
        }
        RwCameraEndUpdate(camera);
    }
    // Steps the loading stages and may raise goRequest; the loading picture below is drawn only in
    // a frame where this answers nonzero.
    if (!MenuAdvanceLoading(loadingStage1, loadingStage2, loadingStage3, goRequest)) return 1;
    // A second camera update, begun after the first has ended, paints the loading picture over the
    // menu just drawn.
    if (RwCameraBeginUpdate(camera)) {
        if (loadImage) DrawImage2D(loadImage, 0, 0);
        if (loadingBar) loadingBar->Begin();
        RwCameraEndUpdate(camera);
    }
    return 1;
}

int STARTMENU::PreRender(float dt) { return MenuPreRender(this, dt); }

int STARTMENU::Execute(float dt) {
    if (g_SoundSystem) g_SoundSystem->UpdateRepeatGuard(dt);
    // Requests wait while either of the first two stages is set, so the menu is not torn down
    // before the loading screen has had its frames.
    if (!(flags & FLAG_ACTIVE) || loadingStage1 || loadingStage2) return MODE_RESULT_CONTINUE;
    if (goRequest) {
        g_StartVehicle = 0;
        Log("Chaining to Game");
        goRequest = exitRequest = testMenuRequest = missionMenuRequest = 0;
        loadingStage1 = loadingStage2 = loadingStage3 = 0;
        // The flags are reset first, and after Release the method must return without touching
        // panels, buttons or scene, for they are gone.
        Release();
        return MenuChainToGame(this, 1);
    }
    if (testMenuRequest || missionMenuRequest) {
        // Copied before the flags are cleared, as the choice is needed after Release. If both F1
        // and F2 were pressed, the test menu wins.
        const int test = testMenuRequest;
        testMenuRequest = missionMenuRequest = 0;
        loadingStage1 = loadingStage2 = loadingStage3 = 0;
        Release();
        return test ? MenuSwitchTo(this, &g_TestMenu, CreateTestMenu)
                    : MenuSwitchTo(this, &g_MissionMenu, CreateMissionMenu);
    }
    if (exitRequest) {
        goRequest = exitRequest = 0;
        return MODE_RESULT_POP;
    }
    return MODE_RESULT_CONTINUE;
}

// May follow a Release already made by Execute when the menu chains onward; the pointers nulled
// there let it run again.
int STARTMENU::Deactivate() {
    Log("Deactivate Start");
    Release();
    flags &= ~FLAG_ACTIVE;
    goRequest = exitRequest = 0;
    return 1;
}

// Called from Execute, Deactivate and the destructor. The panels, video, picture and loading bar
// go before the scene, since the bar was built on it and the panels were shown in it.
int STARTMENU::Release() {
    DeletePanel(newGamePanel);
    DeletePanel(loadGamePanel);
    DeletePanel(optionsPanel);
    DeletePanel(creditsPanel);
    CloseMenuVideo(loopVideo);
    DestroyImage2D(loadImage);
    loadImage = nullptr;
    MenuReleaseLoadingBar(loadingBar);
    // An empty button list is what makes the next OnActivate build the buttons again.
    buttons.Clear();
    MenuReleaseScene(this);
    return 1;
}

// Only marks the menu active again; it loads nothing and leaves the request flags as they are.
int STARTMENU::Collapse() {
    Log("Collapsing STARTMENU");
    flags |= FLAG_ACTIVE;
    return 1;
}

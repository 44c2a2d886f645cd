/*
 * Runs the start menu on a real mode manager, from its buttons and panels to the modes it gives
 * way to. Keys go in through HandleEvent or straight to a panel, and Frame then lets the menu act
 * on them and returns the manager's result. A panel's answer reaches ProcessCommand, which sets
 * the level globals and starts a countdown of loading frames before the game mode is pushed. Since
 * level, profile and start vehicle are globals, the tests set or read them around those calls. The
 * developer screens instead replace the menu on the stack, and the menu releases its panels and
 * buttons first.
 */
#include "game/menus/start_menu.h"

#include <gtest/gtest.h>

#include "app/ui/button.h"
#include "app/ui/t_button.h"
#include "app/win_main.h"
#include "game/menus/credits.h"
#include "game/menus/load_game.h"
#include "game/menus/mission_menu.h"
#include "game/menus/new_game.h"
#include "game/menus/options.h"
#include "game/menus/test_menu.h"
#include "menu_screen.h"
#include "support/scoped.h"

namespace {

// Save points 1 to 9, 20 and 21 lie on level 1 and 10 to 15 on level 0, with the save point itself
// as start index; the rows test the ends of these ranges. 16 to 19 lead to levels 3, 5, 6 and 7
// with index 0. A number outside 1 to 21 falls back to level 1, index 0.
TEST(SavePointToStart, GivesTheLevelAndStartPointOfEverySavePoint) {
    struct Case {
        int32_t savePoint, level, startIndex;
    } cases[] = {{1, 1, 1},  {5, 1, 5},   {9, 1, 9},   {10, 0, 10}, {15, 0, 15}, {16, 3, 0}, {17, 5, 0}, {18, 6, 0},
                 {19, 7, 0}, {20, 1, 20}, {21, 1, 21}, {0, 1, 0},   {-1, 1, 0},  {22, 1, 0}, {40, 1, 0}};
    for (const Case& c : cases) {
        const SavePointStart start = SavePointToStart(c.savePoint);
        EXPECT_EQ(start.level, c.level) << "save point " << c.savePoint;
        EXPECT_EQ(start.startIndex, c.startIndex) << "save point " << c.savePoint;
    }
}

class StartMenuTest : public MenuScreenTest {
protected:
    void SetUp() override {
        MenuScreenTest::SetUp();
        if (IsSkipped()) return;
        // Detail 0 keeps the menu from loading its looping video, so these tests need no video
        // file.
        g_DetailLevel = 0;
        menu = new STARTMENU(&manager, 0, InteractionMode::FLAG_ACTIVE);
        // The global names the same menu the tests hold, as it does after the splash has handed
        // over.
        g_StartMenu = menu;
        ASSERT_EQ(manager.PushMode(menu), 1);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            // The stack is emptied first, so the manager no longer holds the menu when it is
            // deleted.
            stack.Clear();
            delete menu;
        }
        MenuScreenTest::TearDown();
    }
    // The result tells what became of the menu: 2 means it goes on, 3 that another mode took its
    // place, and 0 that it ended.
    int Frame() { return MenuScreenTest::Frame(menu); }

    STARTMENU* menu = nullptr;
};

TEST_F(StartMenuTest, ActivationBuildsTheButtonsAndPanels) {
    EXPECT_GE(FindLine("Activating Start Menu"), 0);
    EXPECT_GE(FindLine("Start Menu Activated"), 0);
    EXPECT_EQ(menu->scene, &screen);
    EXPECT_EQ(menu->selectedIndex, -1) << "no item lit";
    EXPECT_EQ(menu->loopVideo, nullptr) << "no video at detail 0";
    ASSERT_NE(menu->newGamePanel, nullptr);
    EXPECT_NE(menu->loadGamePanel, nullptr);
    EXPECT_NE(menu->optionsPanel, nullptr);
    EXPECT_NE(menu->creditsPanel, nullptr);
    // Four of the five items have a panel, and the panels are children of the menu.
    EXPECT_EQ(menu->children.count, 4);
    ASSERT_EQ(menu->buttons.count, 5);
    // Design (20, 100 + 60 k) on 800 x 600 is the same in pixels.
    for (int k = 0; k < 5; ++k) {
        Button* button = menu->buttons.FindById(k);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->x, 20);
        EXPECT_EQ(button->y, 100 + 60 * k);
    }
}

TEST_F(StartMenuTest, ButtonsScaleWithTheScreen) {
    // Button positions are worked out on activation, so the menu has to be shown anew after the
    // size changes.
    menu->Deactivate();
    manager.SetScreenSize(1024, 768);
    ASSERT_EQ(menu->OnActivate(), 1);
    // Both axes scale by 1.28 and the fraction is cut off: 160 x 1.28 = 204.8 gives 204, and the x
    // of 20 gives 25.
    const int expectedY[5] = {128, 204, 281, 358, 435};
    for (int k = 0; k < 5; ++k) {
        Button* button = menu->buttons.FindById(k);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->x, 25);
        EXPECT_EQ(button->y, expectedY[k]) << "item " << k;
    }
    menu->DoItem(STARTMENU::ITEM_NEW);
    EXPECT_EQ(menu->newGamePanel->originX, 384) << "300 at 1024 wide";
    EXPECT_EQ(menu->newGamePanel->ScaleY(300), 384) << "300 at 768 high";
    manager.SetScreenSize(800, 600);
}

TEST_F(StartMenuTest, EscExitsOnItsReleaseUnlessItClosedAPanel) {
    // Esc that closes the new-game panel leaves the menu running.
    menu->DoItem(STARTMENU::ITEM_NEW);
    ASSERT_TRUE(menu->newGamePanel->flags & InteractionMode::FLAG_ACTIVE);
    menu->HandleEvent(1, MENU_KEY_ESC, 1, 0, 0);
    // The panel closes in this frame, between the press and the release, so the release below
    // reaches a menu with no panel open. It must still not count as an exit.
    EXPECT_EQ(Frame(), 2);
    EXPECT_FALSE(menu->newGamePanel->flags & InteractionMode::FLAG_ACTIVE) << "the panel closed";
    menu->HandleEvent(1, MENU_KEY_ESC, 2, 0, 0);
    EXPECT_EQ(Frame(), 2) << "the release of that Esc does not quit";
    EXPECT_EQ(menu->exitRequest, 0);
    // Esc pressed on the menu itself exits on its release.
    menu->HandleEvent(1, MENU_KEY_ESC, 1, 0, 0);
    EXPECT_EQ(Frame(), 2) << "nothing on the press";
    // This time the press came while no panel was open, so the release that follows it asks for
    // the exit.
    menu->HandleEvent(1, MENU_KEY_ESC, 2, 0, 0);
    EXPECT_EQ(Frame(), 0) << "the manager pops the menu";
}

TEST_F(StartMenuTest, EnterWithNoItemLitAndPrintScreenChangeNothing) {
    Frame();
    // The screenshot counter is global and may already have moved, so the test compares against
    // its value here.
    const int shots = g_ScreenShotCount;
    menu->HandleEvent(1, MENU_KEY_ENTER, 1, 0, 0);
    menu->HandleEvent(1, MENU_KEY_ENTER, 2, 0, 0);
    menu->HandleEvent(1, MENU_KEY_PRINT_SCREEN, 1, 0, 0);
    menu->HandleEvent(1, MENU_KEY_PRINT_SCREEN, 2, 0, 0);
    EXPECT_EQ(Frame(), 2);
    EXPECT_EQ(menu->exitRequest, 0);
    EXPECT_FALSE(menu->newGamePanel->flags & InteractionMode::FLAG_ACTIVE);
    // Press and release together make one screenshot.
    EXPECT_EQ(g_ScreenShotCount, shots + 1);
    EXPECT_GE(FindLine("Screen Shot "), 0);
}

// A confirmed panel sets the first loading stage, and the stages then pass on one step a frame:
// stage 2 is set after frame N, stage 3 after N + 1 and goRequest after N + 2. The game mode is
// pushed in the frame after that.
TEST_F(StartMenuTest, AConfirmedNewGameLoadsForThreeFramesThenChains) {
    menu->DoItem(STARTMENU::ITEM_NEW);
    NEWGAME* panel = menu->newGamePanel;
    // The two keys type the name "ab", each as a press and a release, because a new game needs a
    // name before it can be confirmed.
    for (uint8_t key : {30, 48}) {
        panel->OnKey(key, 1);
        panel->OnKey(key, 2);
    }
    panel->SetDifficulty(NEWGAME::ID_START);
    // The messages looked for below must come from this start and not from the menu's activation.
    log.Clear();
    // Frame N: the panel answers, "Loading..." and the first loading-screen frame.
    EXPECT_EQ(Frame(), 2);
    EXPECT_GE(FindLine("Command Processed"), 0);
    // A new game begins on level 1 at start index 0, in contrast to a loaded one, which takes both
    // from its save point.
    EXPECT_EQ(g_LevelIndex, 1);
    EXPECT_EQ(g_NextLevel, 1);
    EXPECT_EQ(DM_Data.StartIndex, 0);
    EXPECT_EQ(menu->loadingStage2, 1);
    EXPECT_EQ(Frame(), 2);  // N + 1
    EXPECT_EQ(menu->loadingStage3, 1);
    EXPECT_EQ(Frame(), 2);  // N + 2
    EXPECT_EQ(menu->goRequest, 1);
    // FindLine gives -1 for a line that is not in the log, so the push has not been tried yet.
    EXPECT_EQ(FindLine("Chaining to Game"), -1);
    // A value other than 0 is set so that the reset done when chaining can be seen.
    g_StartVehicle = 3;
    // The menus' tree has no level: the game mode's load fails, the push is refused, and the
    // menu is back (active, its buttons rebuilt) for another choice; the run is marked failed.
    ScopedValue<int> failed(g_RunFailed);
    // The failed start sets this global mark; it is cleared here so that the 1 below can come from
    // nothing else, and the scoped value puts the old one back.
    g_RunFailed = 0;
    EXPECT_EQ(Frame(), 2) << "N + 3: the game mode's push is refused";
    EXPECT_GE(FindLine("Chaining to Game"), 0);
    EXPECT_EQ(g_StartVehicle, 0);
    EXPECT_EQ(g_GameMode, nullptr) << "the failed game mode is gone";
    EXPECT_GE(FindLine("ERROR::GAMEMODE:OnActivate: Could not load world"), 0);
    EXPECT_EQ(manager.TopMode(), menu);
    EXPECT_GE(FindLine("Deactivate Start"), 0);
    // FindLine gives a position in the log, so the comparison proves the order: the menu was
    // deactivated for the push and came back afterwards.
    EXPECT_GT(FindLine("Returned to STARTMENU after a failed game start"), FindLine("Deactivate Start"));
    EXPECT_EQ(g_RunFailed, 1);
    EXPECT_TRUE(menu->flags & InteractionMode::FLAG_ACTIVE);
    EXPECT_GT(menu->buttons.count, 0);
    // A request left standing would push the failing game mode again in each following frame.
    EXPECT_EQ(menu->goRequest, 0) << "no second chain";
    EXPECT_EQ(Frame(), 2);
}

TEST_F(StartMenuTest, AChosenSavePointStartsItsLevel) {
    // Save point 17 is on level 5 with start index 0, as SavePointToStart gives it.
    g_Profile.savePoint = 17;
    menu->ProcessCommand(STARTMENU::ITEM_LOAD, PANEL_RESULT_OK);
    EXPECT_EQ(g_LevelIndex, 5);
    EXPECT_EQ(g_NextLevel, 5);
    EXPECT_EQ(DM_Data.StartIndex, 0);
    // Called directly, ProcessCommand leaves the first stage set; within a frame it would already
    // have moved on to the second.
    EXPECT_EQ(menu->loadingStage1, 1);
    // Level 2 differs from what a new game would set, so a cancelled panel that still started
    // something would show.
    g_LevelIndex = 2;
    menu->loadingStage1 = 0;
    menu->ProcessCommand(STARTMENU::ITEM_NEW, PANEL_RESULT_CANCEL);
    EXPECT_EQ(menu->loadingStage1, 0) << "a panel backed out of starts nothing";
    EXPECT_EQ(g_LevelIndex, 2);
}

TEST_F(StartMenuTest, EachItemShowsItsPanelAndHidesTheOthers) {
    tree.MakeDir("Textures/Menu/Pause");
    Picture("Textures/Menu/Pause/Rule.bmp", 0x808080, 216, 8);
    Picture("Textures/Menu/Pause/Bar.bmp", 0xFFFF00, 8, 16);
    // The order follows the item numbers, so an item's number is also the index of its panel and
    // of its origin.
    PANEL* panels[4] = {menu->newGamePanel, menu->loadGamePanel, menu->optionsPanel, menu->creditsPanel};
    const int32_t originY[4] = {100, 100, 50, 0};
    for (int32_t item = STARTMENU::ITEM_NEW; item <= STARTMENU::ITEM_CREDITS; ++item) {
        SCOPED_TRACE(item);
        menu->DoItem(item);
        // Showing one panel has to hide the one before it, and the loop checks this for each of
        // the four after every choice.
        for (int32_t other = 0; other < 4; ++other)
            EXPECT_EQ((panels[other]->flags & InteractionMode::FLAG_ACTIVE) != 0, other == item) << other;
        EXPECT_EQ(panels[item]->originX, 300);
        EXPECT_EQ(panels[item]->originY, originY[item]);
        EXPECT_EQ(Frame(), 2) << "the panel draws over the menu";
    }
    // Esc on the options and credits panels closes them through the menu's answer.
    for (int32_t item : {STARTMENU::ITEM_OPTIONS, STARTMENU::ITEM_CREDITS, STARTMENU::ITEM_LOAD}) {
        menu->DoItem(item);
        // Press and release both arrive before the next frame, so the menu has to tell this
        // closing Esc from an exit within a single frame.
        menu->HandleEvent(1, MENU_KEY_ESC, 1, 0, 0);
        menu->HandleEvent(1, MENU_KEY_ESC, 2, 0, 0);
        EXPECT_EQ(Frame(), 2);
        EXPECT_FALSE(panels[item]->flags & InteractionMode::FLAG_ACTIVE) << item;
        EXPECT_EQ(menu->exitRequest, 0) << "the Esc that closed a panel does not quit";
    }
}

TEST_F(StartMenuTest, AProfileMadeInTheNewGamePanelIsListedAtTheNextShowing) {
    // The load panel is shown once while there are no profiles. The one added later appears only
    // if the list is read again at each showing.
    menu->DoItem(STARTMENU::ITEM_LOAD);
    EXPECT_EQ(menu->loadGamePanel->profiles.count, 0);
    menu->DoItem(STARTMENU::ITEM_NEW);
    for (uint8_t key : {30, 48}) {
        menu->newGamePanel->OnKey(key, 1);
        menu->newGamePanel->OnKey(key, 2);
    }
    // Confirming the new game is what creates the profile; no frame runs here, so the loading
    // countdown does not begin.
    menu->newGamePanel->SetDifficulty(NEWGAME::ID_START);
    menu->DoItem(STARTMENU::ITEM_LOAD);
    ASSERT_EQ(menu->loadGamePanel->profiles.count, 1);
    EXPECT_STREQ(static_cast<TButton*>(menu->loadGamePanel->buttons.FindById(0))->text, "ab");
    EXPECT_STREQ(g_Profile.name, "ab") << "row 0 is applied at once";
}

TEST_F(StartMenuTest, AMissingLoadingPictureFailsActivation) {
    // The menu is already active from SetUp, so it is taken down before activation is tried again
    // without the picture.
    menu->Deactivate();
    std::remove(tree.Path("Textures/Menu/Load/Load.bmp").c_str());
    EXPECT_EQ(menu->OnActivate(), 0);
    EXPECT_GE(FindLine("ERROR::STARTMENU:OnActivate: Could not load image "), 0);
}

TEST_F(StartMenuTest, F1AndF2OpenTheDeveloperScreensOnlyWhenTheSettingsAllowThem) {
    // The mission screen refuses to activate without this picture, as the next test but one shows
    // by leaving it out.
    Picture("Textures/Menu/Start/Back.bmp", 0x203040);
    // The first three rows keep the menu: the setting is absent, is 0, or is 1 with a key that
    // opens no screen. The last two rows open one screen each.
    struct Case {
        const char* settings;
        uint8_t key;
        const char* screen;  // the type on top afterwards
    } cases[] = {
        {"[Display]\nDetail=0\n", MENU_KEY_F1, "STARTMENU"},
        {"[Debug]\nDeveloperMenus=0\n", MENU_KEY_F2, "STARTMENU"},
        {"[Debug]\nDeveloperMenus=1\n", MENU_KEY_ENTER, "STARTMENU"},
        {"[Debug]\nDeveloperMenus=1\n", MENU_KEY_F1, "TESTMENU"},
        {"[Debug]\nDeveloperMenus=1\n", MENU_KEY_F2, "MISSIONMENU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " key " + std::to_string(c.key));
        // The settings change while the menu is already up, so the permission has to take effect
        // without a new activation.
        Settings(c.settings);
        menu->HandleEvent(1, c.key, 1, 0, 0);
        const bool switched = std::string(c.screen) != "STARTMENU";
        EXPECT_EQ(Frame(), switched ? 3 : 2);
        InteractionMode* top = manager.TopMode();
        ASSERT_NE(top, nullptr);
        EXPECT_STREQ(top->name, c.screen);
        EXPECT_EQ(manager.modeStack->count, 1) << "the screen takes the menu's place";
        if (!switched) {
            // The release completes the key, so that no half-finished press is carried into the
            // next case.
            menu->HandleEvent(1, c.key, 2, 0, 0);
            EXPECT_EQ(Frame(), 2);
            continue;
        }
        EXPECT_EQ(top, std::string(c.screen) == "TESTMENU" ? g_TestMenu : g_MissionMenu);
        EXPECT_EQ(menu->buttons.count, 0) << "the start menu let go of what it held";
        EXPECT_EQ(menu->newGamePanel, nullptr);
        EXPECT_EQ(top->scene, &screen) << "the screen made the front end's scene anew";
        // Back to the start menu for the next case, the screen's scene freed first.
        top->Release();
        // The switch brings the menu back and takes the screen off the stack, and not until then
        // may the screen be deleted. The globals are cleared because they would still point to it.
        ASSERT_EQ(manager.SwitchMode(menu), 1);
        delete top;
        g_TestMenu = g_MissionMenu = nullptr;
    }
}

// Without Textures/Menu/Start/Back.bmp the mission screen cannot activate. Unlike a refused game
// start, which brings the menu back, this ends the menu: the frame returns 0.
TEST_F(StartMenuTest, AMissionScreenThatCannotShowEndsTheMenuWithTheErrorLines) {
    Settings("[Debug]\nDeveloperMenus=1\n");
    menu->HandleEvent(1, MENU_KEY_F2, 1, 0, 0);
    EXPECT_EQ(Frame(), 0) << "no Back picture";
    EXPECT_GE(FindLine("ERROR::MISSIONMENU:OnActivate: Could not load image "), 0);
    EXPECT_GE(FindLine("ERROR::STARTMENU:Init: Interaction mode Activate failed"), 0);
}

TEST_F(StartMenuTest, CollapseKeepsTheMenuActive) {
    // Collapsing reports success and writes its line, but unlike Deactivate it does not take the
    // active flag away.
    EXPECT_EQ(menu->Collapse(), 1);
    EXPECT_GE(FindLine("Collapsing STARTMENU"), 0);
    EXPECT_TRUE(menu->flags & InteractionMode::FLAG_ACTIVE);
}

}  // namespace

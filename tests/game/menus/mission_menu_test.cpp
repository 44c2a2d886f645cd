/*
 * Drives the MISSIONMENU screen the way the manager does, by pushing it on the mode stack, giving
 * it items or key events and running frames. Items and keys leave requests in the menu's fields; a
 * later step acts on them, and its answer tells what happened: 2 goes on drawing, 3 follows a
 * switch to the test menu, 0 asks to be popped. The results are read back from g_Profile, the
 * level globals, the stack and the captured log. The pictures have to be in the tree before the
 * push, because activation loads them.
 */
#include "game/menus/mission_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "app/ui/t_button.h"
#include "app/win_main.h"
#include "game/menus/test_menu.h"
#include "menu_fixture.h"
#include "support/scoped.h"

namespace {

// Starts each test with the menu already activated and on top of the stack. Teardown lies in the
// base class, which clears the stack before it deletes the menu, so the stack does not point at a
// dead mode.
class MissionMenuTest : public MenuScreenTest {
protected:
    void SetUp() override {
        MenuScreenTest::SetUp();
        // GTEST_SKIP in the base set-up returns from that function alone, so without this check
        // the menu would be built with no device.
        if (IsSkipped()) return;
        Picture("Textures/Menu/Start/Back.bmp", 0x203040, 32, 24);
        Picture("Textures/Menu/Start/Exit-Off.bmp", 0x804000, 32, 8);
        Picture("Textures/Menu/Start/Exit-On.bmp", 0xFFC000, 32, 8);
        menu = new MISSIONMENU(&manager, 0, InteractionMode::FLAG_ACTIVE);
        // The global owns the menu from here on. It is set before the push, so that a failed
        // assertion below still leaves the menu to be deleted.
        g_MissionMenu = menu;
        ASSERT_EQ(manager.PushMode(menu), 1);
    }
    // This overload hides the base class's Frame(mode), which is why the call inside is qualified.
    int Frame() { return MenuScreenTest::Frame(menu); }
    // Frames until the step answers something other than 2 (at most ten).
    int RunToChange() {
        for (int i = 0; i < 10; ++i)
            if (const int result = Frame(); result != 2) return result;
        return 2;
    }

    MISSIONMENU* menu = nullptr;  // deleted by the fixture through g_MissionMenu
};

// The profile checks rely on activation having reset g_Profile; the test itself writes nothing to
// it. One button above the mission count is the exit button.
TEST_F(MissionMenuTest, ActivationListsTheMissionsUnderAFreshCheaterProfile) {
    EXPECT_GE(FindLine("Activating Start Menu"), 0);
    EXPECT_GE(FindLine("Start Menu Activated"), 0);
    EXPECT_NE(menu->background, nullptr);
    EXPECT_NE(menu->loadingBar, nullptr);
    EXPECT_EQ(menu->selectedIndex, -1);
    ASSERT_EQ(menu->buttons.count, MISSIONMENU::kMissionCount + 1);
    const char* const ends[] = {"Zanna's Callin", "Clear Plant"};
    // The first and last missions stand for the list: ids run from 0, and the rows are 20 pixels
    // apart starting at y = 60, so id 3 would sit at y = 120.
    for (int32_t k : {0, MISSIONMENU::kMissionCount - 1}) {
        TButton* button = static_cast<TButton*>(menu->buttons.FindById(k));
        ASSERT_NE(button, nullptr);
        EXPECT_STREQ(button->text, ends[k == 0 ? 0 : 1]);
        EXPECT_EQ(button->x, 10);
        EXPECT_EQ(button->y, 60 + 20 * k);
    }
    Button* exit = menu->buttons.FindById(MISSIONMENU::ITEM_EXIT);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->x, 20);
    EXPECT_EQ(exit->y, 520);
    EXPECT_NE(exit->normalImage, nullptr) << "Start\\Exit-Off from the Menu folder";
    EXPECT_STREQ(g_Profile.name, "Cheater");
    EXPECT_EQ(g_Profile.savePoint, 0);
    EXPECT_EQ(g_Profile.magic, kProfileMagic) << "a reset profile";
    EXPECT_EQ(Frame(), 2) << "draws";
}

// Calls DoItem directly, without frames, so that the writes of the choice itself are seen before
// any loading starts.
TEST_F(MissionMenuTest, EachMissionSetsItsLevelStartPointAndStoryFlags) {
    struct Case {
        int32_t item, level, startIndex;
        int32_t savePoint, catapult, truckMovedA, truckMovedB, returnedToTown;  // -1: as the profile was
    } cases[] = {
        {0, 1, 0, -1, -1, -1, -1, -1},  {3, 1, 3, -1, -1, -1, -1, -1},   {4, 1, 4, 4, -1, 1, -1, -1},
        {9, 1, 9, 9, 1, -1, 1, 0},      {10, 0, 10, -1, -1, -1, -1, -1}, {15, 0, 15, -1, -1, -1, -1, -1},
        {16, 3, 0, -1, -1, -1, -1, -1}, {17, 5, 0, -1, -1, -1, -1, -1},  {18, 6, 0, -1, -1, -1, -1, -1},
        {19, 7, 0, -1, -1, -1, -1, -1}, {20, 1, 20, -1, -1, -1, -1, -1}, {21, 1, 21, -1, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MISSIONMENU::Mission(c.item).text);
        // 77 is a value no case expects, so a field left alone can be told from one set to 0 or 1.
        // Item 9, for example, must give savePoint 9, catapultFound 1, truckMovedB 1 and
        // returnedToTown 0, while truckMovedA stays 77.
        g_Profile.savePoint = 77;
        g_Profile.catapultFound = g_Profile.truckMovedA = g_Profile.truckMovedB = g_Profile.returnedToTown = 77;
        // With -1 planted, a level or start index left over from the previous case cannot pass for
        // a fresh write.
        g_LevelIndex = g_NextLevel = DM_Data.StartIndex = -1;
        // Back to 0, so that the 1 expected below comes from this case's DoItem.
        menu->loadingStage1 = 0;
        menu->DoItem(c.item);
        EXPECT_EQ(g_LevelIndex, c.level);
        EXPECT_EQ(g_NextLevel, c.level);
        EXPECT_EQ(DM_Data.StartIndex, c.startIndex);
        EXPECT_EQ(menu->loadingStage1, 1);
        const auto kept = [](int32_t expected) { return expected == -1 ? 77 : expected; };
        EXPECT_EQ(g_Profile.savePoint, kept(c.savePoint));
        EXPECT_EQ(g_Profile.catapultFound, kept(c.catapult));
        EXPECT_EQ(g_Profile.truckMovedA, kept(c.truckMovedA));
        EXPECT_EQ(g_Profile.truckMovedB, kept(c.truckMovedB));
        EXPECT_EQ(g_Profile.returnedToTown, kept(c.returnedToTown));
    }
    // Ids on either side of the valid range, -1 and one past the exit item, must start neither a
    // load nor an exit.
    menu->loadingStage1 = 0;
    menu->DoItem(-1);
    menu->DoItem(MISSIONMENU::ITEM_EXIT + 1);
    EXPECT_EQ(menu->loadingStage1, 0) << "no mission";
    EXPECT_EQ(menu->exitRequest, 0);
}

TEST_F(MissionMenuTest, AChosenMissionLoadsForThreeFramesThenTheGameTakesTheScreensPlace) {
    menu->DoItem(4);  // "Pickup moonshine"
    g_StartVehicle = 2;
    // The menus' tree has no level: the game mode's load fails, and the screen, which the
    // switch took off the stack, is put back on it; the run is marked failed.
    ScopedValue<int> failed(g_RunFailed);
    // Cleared so that the 1 checked at the end comes from this run; the scoped value above puts
    // the old one back.
    g_RunFailed = 0;
    // The limit of ten frames turns a menu that does not chain into a failed check instead of an
    // endless loop. The frame that logs the chaining still answers 2, even though the game's start
    // failed.
    for (int i = 0; i < 10 && FindLine("Chaining to Game") < 0; ++i)
        EXPECT_EQ(Frame(), 2);
    EXPECT_GE(FindLine("Chaining to Game"), 0);
    EXPECT_EQ(g_LevelIndex, 1);
    EXPECT_EQ(DM_Data.StartIndex, 4);
    // The 2 planted before the frames shows that the start resets the vehicle.
    EXPECT_EQ(g_StartVehicle, 0);
    EXPECT_GE(FindLine("Deactivate Start"), 0);
    EXPECT_GE(FindLine("ERROR::MISSIONMENU:Execute: Interaction mode Activate failed"), 0);
    EXPECT_GE(FindLine("Returned to MISSIONMENU after a failed game start"), 0);
    EXPECT_EQ(g_RunFailed, 1);
    EXPECT_EQ(manager.TopMode(), menu) << "back on the stack";
    EXPECT_EQ(g_GameMode, nullptr);
}

TEST_F(MissionMenuTest, F1SwitchesToTheTestMenu) {
    // F1 acts on the press, unlike Esc, which waits for the release.
    menu->HandleEvent(1, MENU_KEY_F1, 1, 0, 0);
    EXPECT_EQ(Frame(), 3);
    ASSERT_NE(g_TestMenu, nullptr);
    EXPECT_EQ(manager.TopMode(), g_TestMenu);
    // A count of 1 shows that the test menu replaced this screen instead of being stacked on it.
    // The mission menu object lives on, since its fields are still read below.
    EXPECT_EQ(manager.modeStack->count, 1);
    EXPECT_STREQ(g_TestMenu->name, "TESTMENU");
    EXPECT_GE(FindLine("Main Menu Activated"), 0);
    EXPECT_EQ(menu->loadingBar, nullptr) << "released";
    EXPECT_EQ(g_TestMenu->scene, &screen);
}

TEST_F(MissionMenuTest, EscExitsAndKeysWaitWhileLoading) {
    menu->DoItem(0);
    Tap(*menu, MENU_KEY_ESC);
    Tap(*menu, MENU_KEY_F1);
    EXPECT_EQ(menu->exitRequest, 0) << "keys are ignored while the loading screen starts";
    EXPECT_EQ(menu->testMenuRequest, 0);
    // Ends the wait by hand, so that the frames below do not run on into a game start.
    menu->loadingStage1 = 0;
    menu->HandleEvent(1, MENU_KEY_ESC, 1, 0, 0);
    EXPECT_EQ(Frame(), 2) << "nothing on the press";
    menu->HandleEvent(1, MENU_KEY_ESC, 2, 0, 0);
    EXPECT_EQ(Frame(), 0) << "the manager pops the screen";
    EXPECT_EQ(menu->exitRequest, 0);
}

TEST_F(MissionMenuTest, AMissingBackgroundFailsActivation) {
    // Set-up has already activated the menu, so it is popped and released first, which makes
    // OnActivate load its pictures again. The pop leaves the object alive; g_MissionMenu still
    // owns it.
    manager.PopMode(0);
    menu->Release();
    std::remove(tree.Path("Textures/Menu/Start/Back.bmp").c_str());
    EXPECT_EQ(menu->OnActivate(), 0);
    EXPECT_GE(FindLine("ERROR::MISSIONMENU:OnActivate: Could not load image "), 0);
}

// Both calls answer 1 and leave a line in the log, and collapsing does not clear the active flag.
TEST_F(MissionMenuTest, AnswersAndCollapse) {
    EXPECT_EQ(menu->ProcessCommand(0, 4), 1);
    EXPECT_GE(FindLine("Command Processed"), 0);
    EXPECT_EQ(menu->Collapse(), 1);
    EXPECT_GE(FindLine("Collapsing MISSIONMENU"), 0);
    EXPECT_TRUE(menu->flags & InteractionMode::FLAG_ACTIVE);
}

}  // namespace

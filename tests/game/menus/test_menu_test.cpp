/*
 * Drives the level and vehicle picker through a real mode manager. A new menu is pushed before
 * each test, which then clicks items through DoItem, taps keys or sends raw events, and reads back
 * the menu's fields, the globals and the log. Enter and Esc only leave a request behind, so a
 * Frame has to follow before a start or an exit can be seen. Frame answers 2 while the menu goes
 * on and 0 once it is to be popped.
 */
#include "game/menus/test_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "app/ui/t_button.h"
#include "app/win_main.h"
#include "menu_fixture.h"
#include "support/scoped.h"

namespace {

// Because the push in SetUp already activates the menu, a test body begins with the buttons built
// and the activation lines in the log.
class TestMenuTest : public MenuScreenTest {
protected:
    void SetUp() override {
        MenuScreenTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // again here before the manager is used.
        if (IsSkipped()) return;
        menu = new TESTMENU(&manager, 0, InteractionMode::FLAG_ACTIVE);
        g_TestMenu = menu;
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // the menu without checking the push themselves.
        ASSERT_EQ(manager.PushMode(menu), 1);
    }
    int Frame() { return MenuScreenTest::Frame(menu); }
    std::string Text(int32_t id) {
        TButton* button = static_cast<TButton*>(menu->buttons.FindById(id));
        return button ? button->text : "<none>";
    }
    // False means either unlit or not there at all, so only a true answer proves that the button
    // exists.
    bool Lit(int32_t id) {
        Button* button = menu->buttons.FindById(id);
        return button && button->highlight;
    }

    TESTMENU* menu = nullptr;  // deleted by the fixture through g_TestMenu
};

TEST_F(TestMenuTest, ActivationBuildsTheLevelAndVehicleLists) {
    EXPECT_GE(FindLine("Activating Main Menu"), 0);
    EXPECT_GE(FindLine("Main Menu Activated"), 0);
    EXPECT_EQ(menu->scene, &screen);
    ASSERT_EQ(menu->buttons.count, 2 + TESTMENU::kLevelCount + TESTMENU::kVehicleCount);
    // Levels stand in the column at x = 10 and vehicles in the one at x = 410, both from y = 60 in
    // steps of 20: level 19 is at 60 + 19 * 20 = 440. The two rows past the named levels show just
    // their number and a dash.
    struct Case {
        int32_t id;
        const char* text;
        int32_t x, y;
    } cases[] = {
        {TESTMENU::ITEM_START, "START", 680, 510},
        {TESTMENU::ITEM_EXIT, "EXIT", 680, 570},
        {TESTMENU::ITEM_FIRST_LEVEL, "Farm", 10, 60},
        {TESTMENU::ITEM_FIRST_LEVEL + 1, "Trailer Park", 10, 80},
        {TESTMENU::ITEM_FIRST_LEVEL + 2, "Animation Test", 10, 100},
        {TESTMENU::ITEM_FIRST_LEVEL + 3, "Nuclear", 10, 120},
        {TESTMENU::ITEM_FIRST_LEVEL + 4, "San Fran", 10, 140},
        {TESTMENU::ITEM_FIRST_LEVEL + 5, "5-", 10, 160},
        {TESTMENU::ITEM_FIRST_LEVEL + 19, "19-", 10, 440},
        {TESTMENU::ITEM_FIRST_VEHICLE, "Jeep", 410, 60},
        {TESTMENU::ITEM_FIRST_VEHICLE + 1, "Jeep Big", 410, 80},
        {TESTMENU::ITEM_FIRST_VEHICLE + 2, "Spycar", 410, 100},
        {TESTMENU::ITEM_FIRST_VEHICLE + 3, "Truck", 410, 120},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.id), c.text) << c.id;
        Button* button = menu->buttons.FindById(c.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->x, c.x) << c.text;
        EXPECT_EQ(button->y, c.y) << c.text;
    }
    // The selection is held as an item id, not as a row number, so level 0 reads as
    // ITEM_FIRST_LEVEL.
    EXPECT_EQ(menu->selectedIndex, TESTMENU::ITEM_FIRST_LEVEL);
    EXPECT_EQ(menu->levelListFocus, 1);
    EXPECT_EQ(Frame(), 2);
    EXPECT_TRUE(Lit(TESTMENU::ITEM_FIRST_LEVEL)) << "the chosen level shows lit";
    EXPECT_TRUE(Lit(TESTMENU::ITEM_FIRST_VEHICLE)) << "and the chosen vehicle";
}

TEST_F(TestMenuTest, UpAndDownWalkTheLevelsWithWrapUntilALevelIsClicked) {
    struct Case {
        uint8_t key;
        int times;
        int32_t level;
    } walks[] = {{MENU_KEY_DOWN, 20, 0}, {MENU_KEY_DOWN, 3, 3}, {MENU_KEY_UP, 4, 19}, {MENU_KEY_DOWN, 1, 0}};
    // Each row goes on from where the last one ended: 20 downs wrap from 0 to 0, 3 downs reach 3,
    // 4 ups pass 2, 1 and 0 to land on 19, and one down wraps to 0 again.
    for (const Case& c : walks) {
        for (int i = 0; i < c.times; ++i)
            Tap(*menu, c.key);
        EXPECT_EQ(menu->level, c.level) << int(c.key) << " x" << c.times;
        // The level and the selected item must move together while the level list has the keys.
        EXPECT_EQ(menu->selectedIndex, c.level + TESTMENU::ITEM_FIRST_LEVEL);
    }
    menu->OnKey(MENU_KEY_DOWN, 1);
    EXPECT_EQ(menu->level, 0) << "a key down does not move";

    // A click on a level hands the keys to the vehicles' START and EXIT.
    menu->DoItem(TESTMENU::ITEM_FIRST_LEVEL + 7);
    EXPECT_EQ(menu->level, 7);
    EXPECT_EQ(menu->levelListFocus, 0);
    EXPECT_EQ(menu->selectedIndex, TESTMENU::ITEM_FIRST_VEHICLE) << "the chosen vehicle's button";
    EXPECT_TRUE(Lit(TESTMENU::ITEM_FIRST_VEHICLE));
    // From the vehicle's button Down lands on START and Up then goes to EXIT. Going round twice
    // shows that the keys stay with this pair.
    const int32_t toggles[] = {TESTMENU::ITEM_START, TESTMENU::ITEM_EXIT, TESTMENU::ITEM_START, TESTMENU::ITEM_EXIT};
    for (int32_t expected : toggles) {
        Tap(*menu, expected == TESTMENU::ITEM_EXIT ? MENU_KEY_UP : MENU_KEY_DOWN);
        EXPECT_EQ(menu->selectedIndex, expected);
        EXPECT_TRUE(Lit(expected));
    }
    EXPECT_EQ(menu->level, 7) << "the level stays";
    // Selecting START or EXIT with the arrows must not set off what they do.
    EXPECT_EQ(menu->goRequest, 0);
    EXPECT_EQ(menu->exitRequest, 0);
}

TEST_F(TestMenuTest, JeepBigThenEnterStartsLevelZeroInVehicleOne) {
    menu->DoItem(TESTMENU::ITEM_FIRST_VEHICLE + 1);  // a click on "Jeep Big"
    EXPECT_EQ(menu->vehicle, 1);
    // Choosing a vehicle moves the selection to START, which is why a single Enter is enough
    // below.
    EXPECT_EQ(menu->selectedIndex, TESTMENU::ITEM_START);
    Tap(*menu, MENU_KEY_ENTER);
    EXPECT_EQ(menu->goRequest, 1);
    // Values other than zero, so that the zeros checked after the frame must have been written by
    // the start itself.
    DM_Data.StartIndex = 5;
    g_LevelIndex = 4;
    // The menus' tree has no level: the game mode is pushed over the menu, its load fails,
    // and the menu comes back so that another game can be chosen; the run is marked failed.
    ScopedValue<int> failed(g_RunFailed);
    // Cleared so that the 1 at the end can only come from this failed start; the ScopedValue puts
    // the former value back.
    g_RunFailed = 0;
    EXPECT_EQ(Frame(), 2);
    EXPECT_EQ(g_NextLevel, 0);
    EXPECT_EQ(g_LevelIndex, 0);
    EXPECT_EQ(g_StartVehicle, 1);
    EXPECT_EQ(DM_Data.StartIndex, 0);
    // FindLine gives the line's position in the log, negative when it is absent, so comparing
    // positions checks the order of events.
    const int chain = FindLine("Chaining to Game");
    ASSERT_GE(chain, 0);
    EXPECT_GT(FindLine("Deactivate Main"), chain) << "the push deactivated the menu";
    EXPECT_EQ(g_GameMode, nullptr) << "the failed game mode is gone";
    EXPECT_GE(FindLine("ERROR::GAMEMODE:OnActivate: "), 0);
    EXPECT_GE(FindLine("ERROR::TESTMENU:Execute: Interaction mode Activate failed"), 0);
    EXPECT_GT(FindLine("Returned to TESTMENU after a failed game start"), chain);
    EXPECT_EQ(g_RunFailed, 1);
    EXPECT_EQ(manager.TopMode(), menu);
    EXPECT_TRUE(menu->flags & InteractionMode::FLAG_ACTIVE) << "active again";
    EXPECT_GT(menu->buttons.count, 0) << "its buttons are back";
}

TEST_F(TestMenuTest, WhenTheGameEndsTheMenuIsBackWithItsDefaults) {
    // Level 3 and vehicle 2 differ from the defaults, so the zeros at the end prove a reset.
    menu->DoItem(TESTMENU::ITEM_FIRST_LEVEL + 3);
    menu->DoItem(TESTMENU::ITEM_FIRST_VEHICLE + 2);
    // A game over the menu, ended with the leave-game result.
    menu->Release();
    // A plain mode on the stack plays the part of the game. It has to be off the manager before it
    // goes out of scope, which the leave-game result brings about.
    InteractionMode game(&manager, 0, InteractionMode::FLAG_ACTIVE);
    ASSERT_EQ(manager.PushMode(&game), 1);
    EXPECT_FALSE(menu->flags & InteractionMode::FLAG_ACTIVE);
    // SetUp's activation logged the same line, so without this the search below would find the old
    // one.
    log.Clear();
    EXPECT_EQ(OnModeResult(MODE_RESULT_LEAVE_GAME, 0.016f), 1);
    EXPECT_EQ(manager.TopMode(), menu);
    EXPECT_GE(FindLine("Activating Main Menu"), 0);
    EXPECT_EQ(menu->level, 0);
    EXPECT_EQ(menu->vehicle, 0);
    EXPECT_EQ(menu->levelListFocus, 1);
    EXPECT_EQ(menu->selectedIndex, TESTMENU::ITEM_FIRST_LEVEL);
    EXPECT_EQ(menu->buttons.count, 2 + TESTMENU::kLevelCount + TESTMENU::kVehicleCount);
    EXPECT_EQ(menu->scene, &screen);
    EXPECT_EQ(Frame(), 2);
}

TEST_F(TestMenuTest, EscExitsAndTheRestAnswers) {
    // The third argument is 1 for a key going down and 2 for its release.
    menu->HandleEvent(1, MENU_KEY_PRINT_SCREEN, 1, 0, 0);
    menu->HandleEvent(1, MENU_KEY_PRINT_SCREEN, 2, 0, 0);
    EXPECT_GE(FindLine("Screen Shot "), 0);
    EXPECT_EQ(menu->ProcessCommand(0, 4), 1);
    EXPECT_GE(FindLine("Command Processed"), 0);
    EXPECT_EQ(menu->Collapse(), 1);
    EXPECT_GE(FindLine("Collapsing TESTMENU"), 0);
    // Esc works on the release: the frame after the key goes down still answers 2, and only the
    // one after the release ends the menu.
    menu->HandleEvent(1, MENU_KEY_ESC, 1, 0, 0);
    EXPECT_EQ(Frame(), 2);
    menu->HandleEvent(1, MENU_KEY_ESC, 2, 0, 0);
    EXPECT_EQ(Frame(), 0) << "the manager pops the menu";
}

}  // namespace

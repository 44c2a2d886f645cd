/*
 * Drives the pause menu by showing it, sending keys or choosing items directly, and then asking
 * Execute for the answer. A choice is held by the panel until Execute hands it out once; after
 * that the answer is PANEL_RESULT_NONE. Which buttons exist is settled on activation from the
 * death argument and the lives left in g_Profile, so the lives must be set before OnActivate.
 */
#include "game/menus/pause.h"

#include <gtest/gtest.h>

#include "app/ui/button.h"
#include "menu_fixture.h"

namespace {

class PauseTest : public PanelTest<PAUSE> {
protected:
    PauseTest() : PanelTest(0) {}
};

TEST_F(PauseTest, EnterAtOnceContinues) {
    // The last two arguments are the death flag and the alternative Continue; 7 and 9 are the
    // position.
    ASSERT_EQ(panel.OnActivate(1, nullptr, 7, 9, 0, 0), 1);
    EXPECT_GE(FindLine("Pause Activated"), 0);
    EXPECT_EQ(panel.shown, 1);
    EXPECT_EQ(panel.originX, 400) << "x and y are ignored: the screen centre";
    EXPECT_EQ(panel.originY, 300);
    EXPECT_EQ(panel.buttons.count, 5);
    EXPECT_EQ(panel.selectedIndex, PAUSE::ID_CONTINUE);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, 1), 0);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, 2), 1) << "the release acts and is consumed";
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
    panel.OnActivate(0, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(panel.shown, 0);
    EXPECT_EQ(panel.buttons.count, 0);
}

// A restart costs a life just after a death: 2 lives become 1, while a restart from a plain pause
// keeps all 3. The altContinue flag turns Continue's answer into PAUSE_RESULT_NEXT_LEVEL.
TEST_F(PauseTest, EveryItemGivesItsAnswer) {
    struct Case {
        int32_t item, died, altContinue, lives, answer, livesAfter;
    } cases[] = {
        {PAUSE::ID_CONTINUE, 0, 0, 3, PANEL_RESULT_OK, 3},
        {PAUSE::ID_CONTINUE, 0, 1, 3, PAUSE_RESULT_NEXT_LEVEL, 3},
        {PAUSE::ID_MAPS, 0, 0, 3, PAUSE_RESULT_MAPS, 3},
        {PAUSE::ID_RESTART, 0, 0, 3, PAUSE_RESULT_RESTART, 3},
        {PAUSE::ID_RESTART, 1, 0, 2, PAUSE_RESULT_RESTART, 1},
        {PAUSE::ID_LOAD, 0, 0, 3, PAUSE_RESULT_LOAD, 3},
        {PAUSE::ID_OPTIONS, 0, 0, 3, PAUSE_RESULT_OPTIONS, 3},
        {PAUSE::ID_QUIT, 0, 0, 3, PANEL_RESULT_CANCEL, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        g_Profile.lives = c.lives;
        panel.OnActivate(1, nullptr, 0, 0, c.died, c.altContinue);
        panel.DoItem(c.item);
        EXPECT_EQ(panel.Execute(0.0f), c.answer);
        EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "answered once";
        EXPECT_EQ(g_Profile.lives, c.livesAfter);
        // Hiding drops the buttons, so the next case starts from a menu built for its own flags.
        panel.OnActivate(0, nullptr, 0, 0, 0, 0);
    }
}

TEST_F(PauseTest, TheDeathScreenOffersWhatStillMakesSense) {
    g_Profile.lives = 0;
    panel.OnActivate(1, nullptr, 0, 0, 1, 0);
    ASSERT_EQ(panel.buttons.count, 1) << "with no lives left only Quit Game";
    EXPECT_NE(panel.buttons.FindById(PAUSE::ID_QUIT), nullptr);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 2), 0) << "Esc presses nothing and goes on to the game";
    // Up from Continue wraps round to Quit Game.
    EXPECT_EQ(panel.OnKey(MENU_KEY_UP, 1), 1);
    // The key takes effect although Continue has no button here, because the selection still
    // starts from that item.
    EXPECT_EQ(panel.OnKey(MENU_KEY_UP, 2), 1);
    EXPECT_EQ(panel.selectedIndex, PAUSE::ID_QUIT);
    EXPECT_EQ(panel.buttons.FindById(PAUSE::ID_QUIT)->highlight, 1);
    panel.OnKey(MENU_KEY_ENTER, 1);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, 2), 1);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    panel.OnActivate(0, nullptr, 0, 0, 0, 0);

    // The lives change while the panel is hidden, and the new activation adds Restart because a
    // life can still be spent.
    g_Profile.lives = 2;
    panel.OnActivate(1, nullptr, 0, 0, 1, 0);
    ASSERT_EQ(panel.buttons.count, 2) << "Restart and Quit Game";
    panel.DoItem(PAUSE::ID_RESTART);
    EXPECT_EQ(panel.Execute(0.0f), PAUSE_RESULT_RESTART);
    EXPECT_EQ(g_Profile.lives, 1);
    EXPECT_EQ(panel.Render(0.0f), 1) << "drawing without a scene does nothing";
}

TEST_F(PauseTest, MouseEventsStayWithTheMenu) {
    panel.OnActivate(1, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(panel.OnMouse(1, 2, 0, 0), 1) << "the game mode gets no mouse input while paused";
    // The mouse event at (0, 0) is consumed even though it hits no button.
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "a click outside every button changes nothing";
    EXPECT_EQ(panel.buttons.FindById(PAUSE::ID_CONTINUE)->highlight, 1) << "the highlight stays";
}

}  // namespace

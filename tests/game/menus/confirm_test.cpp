/*
 * Drives the yes/no panel that introduces a challenge: its keys, its answers, its texts and its
 * place on screen. The fixture shows the panel for challenge 2 before each test. Input only
 * records a choice, and Execute then reports it as OK or cancel.
 */
#include "game/menus/confirm.h"

#include <gtest/gtest.h>

#include <string>

#include "app/ui/button.h"
#include "menu_fixture.h"

namespace {

class ConfirmTest : public PanelTest<CONFIRM> {
protected:
    ConfirmTest() : PanelTest(9) {}
    void SetUp() override {
        PanelTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be tested
        // here before the panel is used.
        if (IsSkipped()) return;
        ASSERT_EQ(panel.OnActivate(1, nullptr, 2), 1);
    }
};

TEST_F(ConfirmTest, EscAndEnterAcceptEvenWithNoLit) {
    EXPECT_GE(FindLine("CONFIRM Activated"), 0);
    EXPECT_EQ(panel.challenge, 2);
    // Both keys accept although Down has just lit No. The press (state 1) answers 0 and the
    // release (state 2) answers 1.
    for (uint8_t key : {MENU_KEY_ESC, MENU_KEY_ENTER}) {
        SCOPED_TRACE(static_cast<int>(key));
        panel.OnKey(MENU_KEY_DOWN, 1);
        EXPECT_EQ(panel.OnKey(MENU_KEY_DOWN, 2), 1);
        EXPECT_EQ(panel.selectedIndex, CONFIRM::ID_NO);
        EXPECT_EQ(panel.OnKey(key, 1), 0);
        EXPECT_EQ(panel.OnKey(key, 2), 1);
        EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
        // Puts the highlight back on Yes, so the Enter pass starts from the same button as the Esc
        // pass.
        panel.OnKey(MENU_KEY_UP, 2);
        EXPECT_EQ(panel.selectedIndex, CONFIRM::ID_YES) << "Up wraps between the two";
    }
}

TEST_F(ConfirmTest, OnlyNoDeclines) {
    // Chooses the item directly, since the keys tried above accept whichever button is lit.
    panel.DoItem(CONFIRM::ID_NO);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    EXPECT_EQ(panel.OnKey(57, 2), 0) << "other keys go on to the game";
    EXPECT_EQ(panel.OnMouse(1, 2, 0, 0), 1);
}

TEST_F(ConfirmTest, ShowsTheTextOfEachChallenge) {
    // Challenges 2 and 3 differ in title alone. The values 7 and -1 both get the race text, so a
    // number outside 0 to 4, even a negative one, still finds an entry.
    struct Case {
        int32_t challenge;
        const char *title, *second, *third;
    } cases[] = {
        {0, "Shooting Gallery", "Shoot 10 bottles", "in 25 seconds"},
        {1, "Mutant Escape", "Kill 10 Mutants", "in 60 seconds"},
        {2, "Going to the Chapel", "Kill 20 Zombies", "in 60 seconds"},
        {3, "Court Day", "Kill 20 Zombies", "in 60 seconds"},
        {4, "The South Rises Again", "Kill 20 Ghosts", "in 1 Minute"},
        {7, "Wanna Race", "Beat the Locals", "Around Copperhead Road"},
        {-1, "Wanna Race", "Beat the Locals", "Around Copperhead Road"},
    };
    for (const Case& c : cases) {
        const CONFIRM::ChallengeText& text = CONFIRM::TextOf(c.challenge);
        EXPECT_STREQ(text.title, c.title) << c.challenge;
        EXPECT_STREQ(text.second, c.second) << c.challenge;
        EXPECT_STREQ(text.third, c.third) << c.challenge;
    }
}

TEST_F(ConfirmTest, SitsAtTheCentreInTheScaledLayout) {
    manager.SetScreenSize(1024, 768);
    // The fixture has already shown the panel once, so this second activation must take up the new
    // screen size, giving the origin (256, 128), without adding buttons again.
    panel.OnActivate(1, nullptr, 0);
    EXPECT_EQ(panel.originX, 512 - 256);
    EXPECT_EQ(panel.originY, 384 - 256) << "both offsets scale with the width";
    EXPECT_EQ(panel.buttons.count, 2) << "a second showing keeps one set of buttons";
    EXPECT_EQ(panel.Collapse(), 1);
    EXPECT_GE(FindLine("Collapsing CONFIRM"), 0);
}

}  // namespace

/*
 * Shows the credits panel with and without its picture, checking which key closes it, where it is
 * placed and that rendering succeeds either way.
 */
#include "game/menus/credits.h"

#include <gtest/gtest.h>

#include "engine/core/rw_raster.h"
#include "menu_fixture.h"

namespace {

class CreditsTest : public PanelTest<CREDITS> {
protected:
    CreditsTest() : PanelTest(3) {}
};

TEST_F(CreditsTest, OnlyEscClosesIt) {
    tree.MakeDir("Textures/Menu/Credits");
    // The picture has to exist before activation, which is when the panel loads it.
    Picture("Textures/Menu/Credits/Credits.bmp", 0x203040, 64, 128);
    ASSERT_EQ(panel.OnActivate(1, &screen, 300, 0), 1);
    EXPECT_GE(FindLine("CREDITS Activated"), 0);
    EXPECT_NE(panel.creditsBox, nullptr) << "read from the Credits folder";
    Tap(panel, MENU_KEY_ENTER);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "Enter does nothing";
    EXPECT_EQ(panel.OnKey(MENU_KEY_UP, 1), 1);
    // Esc closes on the press (state 1); no release is needed. Up is also answered with 1 but
    // closes nothing.
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 1), 1);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
    EXPECT_EQ(panel.Render(0.0f), 1);
    RwRasterPopContext();
}

TEST_F(CreditsTest, AMissingPictureDrawsNothing) {
    // Passing -1 for both coordinates selects the default origin (200, 300). The absent picture
    // does not fail activation; creditsBox just stays null, and Render must cope with that.
    ASSERT_EQ(panel.OnActivate(1, &screen, -1, -1), 1);
    EXPECT_EQ(panel.creditsBox, nullptr);
    EXPECT_EQ(panel.originX, 200);
    EXPECT_EQ(panel.originY, 300);
    ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
    EXPECT_EQ(panel.Render(0.0f), 1);
    RwRasterPopContext();
}

}  // namespace

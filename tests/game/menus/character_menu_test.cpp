// The player page: move force and jump force of the game mode's player.
#include "game/menus/character_menu.h"

#include <gtest/gtest.h>

#include "dev_page_fixture.h"
#include "game/play/player/player.h"

namespace {

class CharacterMenuTest : public DevPageTest<CHARACTERMENU> {
protected:
    CharacterMenuTest() : DevPageTest(PANEL_DEV_CHARACTER) {}
};

TEST_F(CharacterMenuTest, SlidersReadAndSetThePlayersForces) {
    PLAYER player(&screen);
    player.moveForce = 800.0f;
    player.jumpForce = 12.0f;
    g_GameMode->player = &player;
    Show();
    ASSERT_EQ(panel.buttons.count, 2);
    EXPECT_FLOAT_EQ(Slider(CHARACTERMENU::SLIDER_SPEED)->value, 800.0f);
    EXPECT_FLOAT_EQ(Slider(CHARACTERMENU::SLIDER_JUMP)->value, 12.0f);
    Move(CHARACTERMENU::SLIDER_SPEED, 1500.0f);
    Move(CHARACTERMENU::SLIDER_JUMP, 40.0f);
    EXPECT_FLOAT_EQ(player.moveForce, 1500.0f);
    EXPECT_FLOAT_EQ(player.jumpForce, 40.0f);
    // A slider left over from a player that went away writes nothing.
    g_GameMode->player = nullptr;
    Move(CHARACTERMENU::SLIDER_JUMP, 5.0f);
    EXPECT_FLOAT_EQ(player.jumpForce, 40.0f);
    Hide();
    Show();
    EXPECT_EQ(panel.buttons.count, 0) << "no player, nothing to tune";
    EXPECT_EQ(panel.selectedIndex, -1);
    Tap(panel, MENU_KEY_DOWN);
    Tap(panel, MENU_KEY_RIGHT);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE);
}

}  // namespace

/*
 * Exercises the Controls page of the OPTIONS panel, where a binding is changed by capture. DoItem
 * on a row starts the wait, and the next suitable event from OnKey, OnMouse or OnJoystick is
 * written to the key mapper and ends it. The mapper is the fixture's own, reached by the panel
 * through g_Keymapper, so the tests can compare its tables with the labels on the rows. Closing
 * the panel writes the tables to files in the System folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/input/input_manager.h"
#include "engine/core/rw_raster.h"
#include "game/menus/options.h"
#include "options_fixture.h"

namespace {

constexpr uint8_t kCtlQ = 16, kCtlE = 18, kCtlW = 17, kCtlF1 = 59, kCtlF11 = 87, kCtlF12 = 88;
// Action numbers as they stand in the mapper's entries; the key constants are the indexes of those
// entries.
constexpr int32_t kCtlForward = 1, kCtlStrafeLeft = 6, kCtlFire = 29;
constexpr uint8_t kCtlPadX = 34, kCtlPadY = 35;

// Opens the panel on the Controls page with the default bindings, with no capture waiting.
class ControlsTest : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        if (IsSkipped()) return;
        Show();
        panel.DoItem(OPTIONS::ID_CONTROLS);
        panel.Execute(0.0f);
    }
    // The two labels of a keyboard row.
    std::pair<std::string, std::string> KeyRow(int32_t row) {
        // Runs a step before reading, so the labels are those the panel shows after the latest
        // change.
        panel.Execute(0.0f);
        return {Label(OPTIONS::ID_FIRST_KEY_ROW + row), Label(OPTIONS::ID_SECOND_KEY_ROW + row)};
    }
    using Row = std::pair<std::string, std::string>;
};

TEST_F(ControlsTest, RowsShowTheDefaultBindings) {
    EXPECT_EQ(KeyRow(0), Row("W", "Up"));
    EXPECT_EQ(KeyRow(1), Row("S", "Down"));
    EXPECT_EQ(KeyRow(2), Row("Left", "A")) << "turn left, then strafe left";
    EXPECT_EQ(KeyRow(7).first, "Space");
    EXPECT_EQ(KeyRow(8).second, "M-Left") << "the fire row's mouse column";
    EXPECT_EQ(Label(OPTIONS::ID_FIRST_PAD_ROW + 0), "Y Axis");
    EXPECT_EQ(Label(OPTIONS::ID_FIRST_PAD_ROW + 1), "X Axis");
    EXPECT_EQ(Label(OPTIONS::ID_FIRST_PAD_ROW + 7), "Button 0");
    EXPECT_TRUE(Enabled(OPTIONS::ID_FIRST_KEY_ROW));
    EXPECT_TRUE(Enabled(OPTIONS::ID_MOUSE_SPEED));
    EXPECT_FALSE(Enabled(OPTIONS::ID_FIRST_PAD_ROW));
    // The rows change over inside DoItem; no Execute is needed before they are checked.
    panel.DoItem(OPTIONS::ID_GAMEPAD);
    EXPECT_FALSE(Enabled(OPTIONS::ID_FIRST_KEY_ROW));
    EXPECT_FALSE(Enabled(OPTIONS::ID_MOUSE_SPEED));
    EXPECT_TRUE(Enabled(OPTIONS::ID_FIRST_PAD_ROW + 10));
    ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
    EXPECT_EQ(panel.Render(0.0f), 1);
    RwRasterPopContext();
}

TEST_F(ControlsTest, KeyboardCaptureAddsInTheFirstColumnAndReplacesInTheSecond) {
    // First column: the key joins the action's keys.
    panel.DoItem(OPTIONS::ID_FIRST_KEY_ROW + 0);
    EXPECT_EQ(panel.capturing, 1);
    EXPECT_EQ(panel.OnKey(kCtlE, 1), 1);
    EXPECT_EQ(panel.capturing, 0);
    // W is 17, E is 18 and Up is 200, so Up drops off the row although it stays bound, as the next
    // check shows.
    EXPECT_EQ(KeyRow(0), Row("W", "E")) << "the two lowest codes of W, E and Up";
    EXPECT_EQ(keymapper_.keyboard[200].action, kCtlForward);
    // Second column: the new key is the action's only key.
    panel.DoItem(OPTIONS::ID_SECOND_KEY_ROW + 0);
    // Rows of the second column are counted from 10, so row 0 there is 10.
    EXPECT_EQ(panel.selectedRow, 10);
    panel.OnKey(kCtlQ, 1);
    EXPECT_EQ(KeyRow(0), Row("Q", ""));
    EXPECT_EQ(keymapper_.FindFirstCode(1, kCtlForward), kCtlQ);
    // 0 means that the action has no second key: W, E and Up were all dropped in favour of Q.
    EXPECT_EQ(keymapper_.FindSecondCode(1, kCtlForward), 0);
    // The second column of the split row rebinds strafe left.
    panel.DoItem(OPTIONS::ID_SECOND_KEY_ROW + 2);
    // A release (2) is taken by the capture as well as a press. W is free here, since forward
    // moved to Q above.
    panel.OnKey(kCtlW, 2);
    EXPECT_EQ(keymapper_.FindFirstCode(1, kCtlStrafeLeft), kCtlW);
    EXPECT_EQ(KeyRow(2), Row("Left", "W"));
}

TEST_F(ControlsTest, FunctionKeysAndEscNeverBind) {
    // A copy of the whole mapper, compared byte for byte at the end, catches a binding made to any
    // action or device.
    const Keymapper before = keymapper_;
    panel.DoItem(OPTIONS::ID_FIRST_KEY_ROW + 4);
    // F1 to F10 have the codes 59 to 68, while F11 and F12 stand apart at 87 and 88, so both ends
    // of the run and both outliers are tried. The cast keeps the list to one type, because the sum
    // is an int.
    for (uint8_t key : {kCtlF1, uint8_t(kCtlF1 + 9), kCtlF11, kCtlF12}) {
        EXPECT_EQ(panel.OnKey(key, 1), 1);
        EXPECT_EQ(panel.OnKey(key, 2), 1);
    }
    // The keys above were used up without ending the wait. Esc's press does not end it either.
    EXPECT_EQ(panel.capturing, 1);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 1), 1);
    EXPECT_EQ(panel.capturing, 1);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 2), 1);
    EXPECT_EQ(panel.capturing, 0) << "Esc's release ends the capture";
    EXPECT_EQ(std::memcmp(&before, &keymapper_, sizeof(Keymapper)), 0) << "nothing was bound";
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "that Esc did not close the panel";
}

TEST_F(ControlsTest, GamepadCaptureWaitsForAnAxisPastTheDeadZone) {
    panel.DoItem(OPTIONS::ID_GAMEPAD);
    panel.DoItem(OPTIONS::ID_FIRST_PAD_ROW + 0);
    EXPECT_EQ(panel.OnKey(kCtlQ, 1), 1) << "keys bind nothing on the gamepad rows";
    EXPECT_EQ(panel.OnJoystick(kCtlPadX, 0, 150.0f, 0.0f), 1);
    // The limit itself is still inside the dead zone: 150 and -150 are passed over, and -151
    // binds. The direction does not matter.
    EXPECT_EQ(panel.OnJoystick(kCtlPadX, 0, -150.0f, 0.0f), 1);
    EXPECT_EQ(panel.capturing, 1);
    EXPECT_EQ(panel.OnJoystick(kCtlPadX, 0, -151.0f, 0.0f), 1);
    EXPECT_EQ(panel.capturing, 0);
    // The first argument picks the table: 1 is the keyboard, 2 the mouse and 3 the joystick.
    // Action 17 belongs to row 0, which had the Y axis by default.
    EXPECT_EQ(keymapper_.FindFirstCode(3, 17), kCtlPadX);
    EXPECT_EQ(keymapper_.joystick[kCtlPadY].action, 0) << "a pad capture replaces the action's inputs";
    EXPECT_EQ(panel.OnJoystick(kCtlPadY, 0, 500.0f, 0.0f), 0) << "outside a capture";
}

TEST_F(ControlsTest, SwitchingTheDeviceEndsAWaitingCapture) {
    const Keymapper before = keymapper_;
    panel.DoItem(OPTIONS::ID_FIRST_KEY_ROW + 3);
    panel.DoItem(OPTIONS::ID_GAMEPAD);
    EXPECT_EQ(panel.capturing, 0);
    // An answer of 0 shows that the event was not taken; a capture still waiting would have used
    // it up. The key further down checks the same for the switch back.
    EXPECT_EQ(panel.OnJoystick(1, 1, 0.0f, 0.0f), 0);
    panel.DoItem(OPTIONS::ID_FIRST_PAD_ROW + 10);
    panel.DoItem(OPTIONS::ID_KEYBOARD);
    EXPECT_EQ(panel.capturing, 0);
    EXPECT_EQ(panel.OnKey(kCtlQ, 1), 0);
    EXPECT_EQ(std::memcmp(&before, &keymapper_, sizeof(Keymapper)), 0);
}

TEST_F(ControlsTest, TheFireMouseColumnTakesButtonsOnly) {
    panel.DoItem(OPTIONS::ID_SECOND_KEY_ROW + 8);
    panel.OnMouse(5, 0, 3.0f, 0.0f);
    // The first argument is the mouse input's code: 5 is movement and 8 the wheel, and both leave
    // the capture waiting.
    panel.OnMouse(8, 0, 1.0f, 0.0f);
    EXPECT_EQ(panel.capturing, 1) << "movement and the wheel never bind";
    EXPECT_EQ(panel.OnMouse(2, 1, 0.0f, 0.0f), 1);
    EXPECT_EQ(panel.capturing, 0);
    EXPECT_EQ(keymapper_.FindFirstCode(2, kCtlFire), 2);
    EXPECT_EQ(keymapper_.mouse[1].action, 0) << "the left button no longer fires";
    EXPECT_EQ(KeyRow(8).second, "M-Right");
}

TEST_F(ControlsTest, CloseWritesTheBindingFilesAndDefaultRestoresThem) {
    panel.DoItem(OPTIONS::ID_SECOND_KEY_ROW + 0);
    panel.OnKey(kCtlQ, 1);
    panel.DoItem(OPTIONS::ID_CLOSE);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
    const std::vector<uint8_t> key = ReadBytes(tree.Path("System/Key.dat"));
    // Four leading bytes, then 256 entries of eight bytes, which makes 2052.
    ASSERT_EQ(key.size(), 4u + 256u * 8u);
    EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.begin() + 4), (std::vector<uint8_t>{0x9D, 0x11, 0x8D, 0x3F}));
    // Q has code 16, so its entry starts at 4 + 16 * 8 = 132 with the action, and the scale
    // follows at 136.
    EXPECT_EQ(key[4 + kCtlQ * 8], kCtlForward) << "Q's entry {action, scale}";
    EXPECT_EQ(std::vector<uint8_t>(key.begin() + 4 + kCtlQ * 8 + 4, key.begin() + 4 + kCtlQ * 8 + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(key[4 + kCtlW * 8], 0) << "W lost forward";
    EXPECT_TRUE(tree.Exists("System/Mouse.dat"));
    EXPECT_TRUE(tree.Exists("System/Joy.dat"));

    // Closing has ended the first showing, so the panel is opened again before Default is tried on
    // this page.
    Show();
    panel.DoItem(OPTIONS::ID_CONTROLS);
    panel.DoItem(OPTIONS::ID_DEFAULT);
    EXPECT_EQ(KeyRow(0), Row("W", "Up"));
}

}  // namespace

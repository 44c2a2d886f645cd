// The sky page: the clip colour's channels as fractions of 255 and the cloud speed.
#include "game/menus/level_menu.h"

#include <gtest/gtest.h>

#include "dev_page_fixture.h"

namespace {

class LevelMenuTest : public DevPageTest<LEVELMENU> {
protected:
    LevelMenuTest() : DevPageTest(PANEL_DEV_LEVEL) {}
};

TEST_F(LevelMenuTest, SlidersShowAndSetTheSkyColourAndCloudSpeed) {
    // As fractions of 255 these are 51 / 255 = 0.2, 102 / 255 = 0.4 and 255 / 255 = 1.0.
    screen.clipColour = {51, 102, 255, 255};
    screen.cloudSpeed = 2.5f;
    Show();
    ASSERT_EQ(panel.buttons.count, 4);
    EXPECT_EQ(panel.selectedIndex, 0);
    EXPECT_FLOAT_EQ(Slider(LEVELMENU::SLIDER_RED)->value, 0.2f);
    EXPECT_FLOAT_EQ(Slider(LEVELMENU::SLIDER_BLUE)->value, 1.0f);
    EXPECT_FLOAT_EQ(Slider(LEVELMENU::SLIDER_CLOUD_SPEED)->value, 2.5f);
    EXPECT_EQ(Slider(LEVELMENU::SLIDER_GREEN)->y, 75);
    // The rows build on each other: every row expects the channels left by the rows before it, so
    // their order cannot be changed freely. For truncation, 0.5 x 255 = 127.5 becomes 127 and
    // 0.999 x 255 = 254.745 becomes 254.
    struct Case {
        int32_t slider;
        float value;
        int red, green, blue;
    } cases[] = {
        {LEVELMENU::SLIDER_RED, 1.0f, 255, 102, 255},
        {LEVELMENU::SLIDER_RED, 0.5f, 127, 102, 255},  // truncated, not rounded
        {LEVELMENU::SLIDER_GREEN, 0.0f, 127, 0, 255},
        {LEVELMENU::SLIDER_BLUE, 0.999f, 127, 0, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slider) + " at " + std::to_string(c.value));
        Move(c.slider, c.value);
        EXPECT_EQ(screen.clipColour.red, c.red);
        EXPECT_EQ(screen.clipColour.green, c.green);
        EXPECT_EQ(screen.clipColour.blue, c.blue);
    }
    Move(LEVELMENU::SLIDER_CLOUD_SPEED, 7.0f);
    EXPECT_FLOAT_EQ(screen.cloudSpeed, 7.0f);
    // Right moves the highlighted slider, and the sky with it.
    Tap(panel, MENU_KEY_RIGHT);
    // The highlight is still on the red slider, and red was last set to 127 in the second row, so
    // any rise shows that the key reached the colour.
    EXPECT_GT(screen.clipColour.red, 127);
}

}  // namespace

/*
 * Runs a table of positions through TextAnchor and checks each start point to within 0.001,
 * covering the turn to a y counted from the bottom of the screen and the shift made by the
 * alignment flags.
 */
#include "app/ui/text_anchor.h"

#include <gtest/gtest.h>

namespace {

TEST(TextAnchor, AlignmentAndScreenSizes) {
    struct Case {
        const char* what;
        int x, y;
        float height, width;
        uint32_t flags;
        int screenHeight;
        float ax, ay;
    };
    // The y is screenHeight - y - height / 2, as in 600 - 100 - 8 = 492. Flag 4 takes off half the
    // width and flag 1 all of it.
    const Case cases[] = {
        {"16-pixel font on a 768-line screen", 100, 100, 16.0f * 1.28f, 80.0f, 0, 768, 100.0f, 657.76f},
        {"800 x 600", 100, 100, 16.0f, 80.0f, 0, 600, 100.0f, 492.0f},
        {"centred", 400, 300, 16.0f, 80.0f, 4, 600, 360.0f, 292.0f},
        {"right-aligned", 400, 300, 16.0f, 80.0f, 1, 600, 320.0f, 292.0f},
        {"both flags", 400, 300, 16.0f, 80.0f, 5, 600, 280.0f, 292.0f},
        {"other bits ignored", 400, 300, 16.0f, 80.0f, 2 | 8, 600, 400.0f, 292.0f},
    };
    for (const Case& test : cases) {
        RwV2d anchor = TextAnchor(test.x, test.y, test.height, test.width, test.flags, test.screenHeight);
        EXPECT_NEAR(anchor.x, test.ax, 1e-3f) << test.what;
        EXPECT_NEAR(anchor.y, test.ay, 1e-3f) << test.what;
    }
}

}  // namespace

// What a player sees in the first seconds of a new game on the sample tree: the level's
// ground under the sky during the opening conversation, the status display once play
// starts, and no error from the shipped sample data in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/program_process.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "support/frame_pixels.h"
#include "support/hud_textures.h"
#include "support/temp_tree.h"

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
// Where the status display draws the body gauge: 129 pixels from the right and 181 from
// the bottom of the screen.
constexpr int kBodyGaugeLeft = kScreenWidth - 129;
constexpr int kBodyGaugeTop = kScreenHeight - 181;

// The share of the lower half's pixels taken by its commonest colour.
double CommonestShareOfLowerHalf(const RwImage* image) {
    std::map<uint32_t, int> counts;
    int total = 0, most = 0;
    for (int y = image->height / 2; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const RwRGBA c = FramePixel(image, x, y);
            const int n = ++counts[static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 | c.blue];
            if (n > most) most = n;
            ++total;
        }
    return total ? static_cast<double>(most) / total : 1.0;
}

// The texts of first_look_allow_list.txt: the endings of the lines of what a new game
// cannot find that the sample tree leaves out on purpose.
std::vector<std::string> FirstLookAllowList() {
    std::vector<std::string> allowed;
    for (const std::string& line : ReadLines(std::string(BRACKWELL_E2E_DIR) + "/first_look_allow_list.txt"))
        if (!line.empty() && line[0] != '#') allowed.push_back(line);
    return allowed;
}

// A log line that says the game could not find or load something it looks for.
bool IsMissingLine(const std::string& line) {
    return line.find("Could not") != std::string::npos || line.find("Couldn't load") != std::string::npos ||
           line.find("Failed to load texture") != std::string::npos;
}

class FirstLook : public OneRunSuite {};

TEST_F(FirstLook, ANewGameLogsNoErrorAndShowsTheStatusDisplayOncePlayStarts) {
    ASSERT_NO_FATAL_FAILURE(RunOnceToItsEnd(E2EScript("first_look.txt")));

    // The shipped sample data is whole: nothing a new game loads is refused, and nothing is
    // missing but what the allow list names.
    const std::vector<std::string> allowed = FirstLookAllowList();
    ASSERT_FALSE(allowed.empty());
    for (const std::string& line : Log()) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        if (!IsMissingLine(line)) continue;
        const std::string text = line.substr(0, line.find_last_not_of(" \r") + 1);
        const bool known = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) {
            return text.size() >= a.size() && text.compare(text.size() - a.size(), a.size(), a) == 0;
        });
        EXPECT_TRUE(known) << "missing from the sample tree: " << line;
    }

    ASSERT_TRUE(SampleEngineStart());
    // Once play starts the status display is drawn: the full body gauge at its place.
    RwImage* play = ReadDump("play");
    ASSERT_NE(play, nullptr) << Tail();
    const int x = kBodyGaugeLeft + HUD_GAUGE_WIDTH / 2;
    for (int y : {kBodyGaugeTop + 20, kBodyGaugeTop + HUD_BODY_HEIGHT / 2, kBodyGaugeTop + HUD_BODY_HEIGHT - 20}) {
        const RwRGBA c = FramePixel(play, x, y);
        EXPECT_EQ(c.red, HUD_BODY_COLOUR.red) << "body gauge at " << x << ", " << y;
        EXPECT_EQ(c.green, HUD_BODY_COLOUR.green);
        EXPECT_EQ(c.blue, HUD_BODY_COLOUR.blue);
    }
    RwImageDestroy(play);
    SampleEngineStop();
}

// Three seconds into the opening conversation the ground is the level's grass texture,
// not one flat colour: the vehicles' shadows darken only the ground under them.
TEST_F(FirstLook, TheOpeningShowsTheTexturedGround) {
    ASSERT_NO_FATAL_FAILURE(RunOnceToItsEnd(E2EScript("first_look.txt")));
    ASSERT_TRUE(SampleEngineStart());
    RwImage* opening = ReadDump("opening");
    ASSERT_NE(opening, nullptr) << Tail();
    EXPECT_LT(CommonestShareOfLowerHalf(opening), 0.25);
    int grass = 0;
    for (int y = opening->height / 2; y < opening->height; ++y)
        for (int x = 0; x < opening->width; ++x) {
            const RwRGBA c = FramePixel(opening, x, y);
            if (c.green > c.red + 30 && c.green > c.blue + 30) ++grass;
        }
    EXPECT_GT(grass, opening->width * opening->height / 8) << "the lower half is mostly grass";
    RwImageDestroy(opening);
    SampleEngineStop();
}

}  // namespace

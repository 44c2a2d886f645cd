// The story's characters in the first seconds of a new game on the sample tree, seen with the
// player's own eyes: the opening conversation faces the woman at her trailer, and once play
// starts a turn to the right brings the sheriff at the wheel of his jeep into view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/program_process.h"
#include "engine/core/rw_rgba.h"
#include "support/frame_pixels.h"
#include "support/sequence_actor_models.h"
#include "support/talker_models.h"

namespace {

// A lit face of a model of the colour: the light changes its brightness, not its hue (the
// shares of red and green in the sum stay within 0.03).
bool ShadeOf(RwRGBA pixel, RwRGBA colour) {
    const float sum = static_cast<float>(pixel.red + pixel.green + pixel.blue);
    const float base = static_cast<float>(colour.red + colour.green + colour.blue);
    if (sum < 30.0f) return false;
    constexpr float kShareTolerance = 0.03f;
    return std::abs(pixel.red / sum - colour.red / base) < kShareTolerance &&
           std::abs(pixel.green / sum - colour.green / base) < kShareTolerance;
}

bool Grass(RwRGBA c) { return c.green > c.red + 30 && c.green > c.blue + 30; }

class StoryOpening : public ProgramProcess {};

TEST_F(StoryOpening, TheOpeningFacesTheWomanAtHerTrailerAndATurnShowsTheSheriffInHisJeep) {
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(E2EScript("story_opening.txt")));
    ASSERT_TRUE(SampleEngineStart());

    // The opening, from the player's eye at his start: the woman he talks to stands four
    // units ahead, facing him; her figure fills a strip down the middle of the lower half (a
    // view from behind him, or from anywhere else, shows her far smaller or not there). The
    // ground around is the level's grass.
    RwImage* opening = ReadDump("opening");
    ASSERT_NE(opening, nullptr) << Tail();
    const int w = opening->width, h = opening->height;
    const int stripLeft = w / 2 - 40, stripRight = w / 2 + 40, stripTop = h / 2, stripBottom = h * 7 / 8;
    const int strip = (stripRight - stripLeft) * (stripBottom - stripTop);
    EXPECT_GT(FramePixelsIn(opening, stripLeft, stripTop, stripRight, stripBottom,
                            [](RwRGBA c) { return ShadeOf(c, TALKER_BODY_COLOUR); }),
              strip * 9 / 10)
        << Tail();
    EXPECT_GT(FramePixelsIn(opening, 0, h / 2, w, h, Grass), w * h / 8) << "the lower half is mostly grass";
    RwImageDestroy(opening);

    // Once play starts and he has turned to his right, the sheriff sits at the wheel of his
    // jeep in front of him: a few hundred pixels of his shirt (nothing else in the level has
    // its colour) and the jeep's body (about 20,000 pixels).
    RwImage* play = ReadDump("play");
    ASSERT_NE(play, nullptr) << Tail();
    constexpr int kLeastShirtPixels = 100;
    constexpr int kLeastJeepPixels = 5000;
    EXPECT_GE(FramePixelsOfColour(play, SHERIFF_SHIRT_COLOUR, 0, 0, play->width, play->height), kLeastShirtPixels)
        << Tail();
    EXPECT_GE(FramePixelsOfColour(play, SAMPLE_JEEPB_COLOUR, 0, 0, play->width, play->height), kLeastJeepPixels);
    RwImageDestroy(play);
    SampleEngineStop();
}

}  // namespace

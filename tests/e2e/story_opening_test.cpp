// The story's characters in the first seconds of a new game on the sample tree: the sheriff
// sits at the wheel of his jeep, seen during the opening conversation and once play starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_process.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "support/sequence_actor_models.h"

namespace {

// The pixels of the frame dump that have exactly the colour.
int PixelsOfColour(const std::string& path, RwRGBA colour) {
    RwImage* image = RwImageReadPNG(path.c_str());
    if (!image) return -1;
    int count = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const RwRGBA c = reinterpret_cast<const RwRGBA*>(image->cpPixels + y * image->stride)[x];
            if (c.red == colour.red && c.green == colour.green && c.blue == colour.blue) ++count;
        }
    RwImageDestroy(image);
    return count;
}

class StoryOpening : public ProgramProcess {};

TEST_F(StoryOpening, TheSheriffSitsInHisJeepDuringTheOpeningAndOncePlayStarts) {
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(E2EScript("story_opening.txt")));

    ASSERT_TRUE(SampleEngineStart());
    // Nothing else in the sample level has the sheriff's shirt colour: a few hundred pixels
    // of it are the seated sheriff on the jeep in front of the player's start.
    constexpr int kLeastShirtPixels = 100;
    for (const char* dump : {"opening", "play"}) {
        const int shirt = PixelsOfColour(tree_.Path(std::string("Save/dumps/") + dump + ".png"), SHERIFF_SHIRT_COLOUR);
        EXPECT_GE(shirt, kLeastShirtPixels) << dump << "\n" << Tail();
    }
    SampleEngineStop();
}

}  // namespace

// The farm's first chapters played by the program: a saved player on the first level at save
// points 0 to 3 is loaded from the start menu and, by script, talks to the key giver at the
// trailer, picks up the truck key, gets into the truck and drives it to where the bridge is
// out (or steps out of it onto the moonshine jug); each reaches the next save point.
#include <string>
#include <vector>

#include "e2e/story_chapter.h"

namespace {

class FarmChapters : public StoryChapter {};

// A conversation is skipped by a click (the left mouse button, fire, released) `after`
// frames on; the game restarts at its save point.
std::string SkipTalk(int after) { return "+" + std::to_string(after) + " button 0 down\n+1 button 0 up\n"; }

std::string Tap(int after, int key) { return "+" + std::to_string(after) + " tap " + std::to_string(key) + "\n"; }

// Save point 0: the player walks back from the first start into the key giver's view; he
// moves the player to start 1, saves save point 1 and starts his talk, which a click skips.
// With the trailer visit still to come (a new game), the opening scene in the trailer
// plays first and is skipped the same way, once it has taken its one-time flag.
TEST_F(FarmChapters, TheKeyGiverAtTheTrailerReachesSavePointOne) {
    for (const int trailerVisit : {1, 0}) {
        SCOPED_TRACE("trailer visit " + std::to_string(trailerVisit));
        ASSERT_TRUE(WriteSampleTree(tree_));
        const std::string opening = trailerVisit ? SkipTalk(30) + "wait \"DM_Data.StartIndex=0\"\n" : "";
        ASSERT_NO_FATAL_FAILURE(PlayChapter(0,
                                            opening + "+10 " + HoldKeyUntil(kChapterKeyBack, "CONTROL BLOCKED", 300) +
                                                SkipTalk(30) + "wait \"DM_Data.StartIndex=1\"\n",
                                            [trailerVisit](PlayerProfile& p) { p.modeValue28C = trailerVisit; }));
        // He saves save point 1 before he blocks control; the skip releases it and restarts there.
        std::vector<std::string> lines = {"Creating BOONDER", "DM_Data.StartIndex=0", "Starting Game",
                                          "Saving Profile",   "Profile Saved",        "CONTROL BLOCKED",
                                          "CONTROL RELEASED", "DM_Data.StartIndex=1"};
        if (trailerVisit) lines.insert(lines.begin() + 1, "Creating ZANNA");
        ExpectChapterEnds(1, lines);
        EXPECT_EQ(SavedProfile().modeValue28C, 0) << "the opening scene is not to play again";
    }
}

// Save point 1: the truck key lies a few steps ahead of start 1; walking onto it saves save
// point 2.
TEST_F(FarmChapters, TheTruckKeyReachesSavePointTwo) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(1, "+10 " + HoldKeyUntil(kChapterKeyForward, "Profile Saved", 300)));
    ExpectChapterEnds(2, {"DM_Data.StartIndex=1", "Starting Game", "Saving Profile", "Profile Saved"});
}

// Save point 2: the player starts beside the truck, whose key the save point gives; the use
// key gets him in and saves save point 3.
TEST_F(FarmChapters, GettingIntoTheTruckReachesSavePointThree) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(2, Tap(90, kChapterKeyUse) + "wait \"Profile Saved\" 60\n"));
    ExpectChapterEnds(3, {"DM_Data.StartIndex=2", "Starting Game", "Saving Profile", "Profile Saved"});
}

// Save point 3 starts at the wheel of the truck. Backing into the zone behind it raises event
// 100: the bridge is out, control is blocked, save point 4 and the truck-moved flag are
// saved. Stepping out of the truck onto the moonshine jug instead saves save point 4
// without the flag.
TEST_F(FarmChapters, TheBridgeZoneOrTheMoonshineReachesSavePointFour) {
    struct Way {
        const char* name;
        std::string script;
        std::vector<std::string> lines;
        int32_t truckMoved;
    };
    const Way ways[] = {
        {"bridge zone",
         "+10 " + HoldKeyUntil(kChapterKeyBack, "Hit Event 100", 900),
         {"DM_Data.StartIndex=3", "Starting Game", "Hit Event 100", "CONTROL BLOCKED", "Saving Profile",
          "Profile Saved"},
         1},
        {"moonshine",
         Tap(90, kChapterKeyUse) + "wait \"Profile Saved\" 900\n",
         {"DM_Data.StartIndex=3", "Starting Game", "CONTROL BLOCKED", "CONTROL RELEASED", "Saving Profile",
          "Profile Saved"},
         0},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(WriteSampleTree(tree_));
        ASSERT_NO_FATAL_FAILURE(PlayChapter(3, way.script));
        ExpectChapterEnds(4, way.lines);
        EXPECT_EQ(SavedProfile().truckMovedA, way.truckMoved);
        EXPECT_EQ(FindLogLine(Log(), "Hit Event 100") >= 0, way.truckMoved == 1) << Tail();
    }
}

}  // namespace

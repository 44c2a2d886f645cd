// The truck's catapult on the farm, played by the program: a saved player at the wheel of the
// truck at save point 3 drives a few units ahead over the catapult pickup, then backs into the
// zone where the bridge is out; the profile saved there holds the catapult. Backing straight
// away leaves it lying, and a player who owns it already finds none on the level.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/story_chapter.h"

namespace {

class CatapultChapter : public StoryChapter {
protected:
    // Whether the level loaded the catapult pickup (the pickup's model line names it).
    bool CatapultPlaced() const {
        const std::vector<std::string> log = Log();
        return std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("Point Use Model ", 0) == 0 && line.find("Objects\\Cowtipult.dff") != std::string::npos;
        });
    }
};

// Backs into the bridge zone, holding the key until the zone's event.
const std::string kIntoTheBridgeZone = HoldKeyUntil(kChapterKeyBack, "Hit Event 100", 900);
// Drives ahead for a little over three seconds (the truck gathers speed slowly; the pickup
// lies a short way beyond its front), stops, then backs into the bridge zone.
const std::string kOverTheCatapult = "+10 key " + std::to_string(kChapterKeyForward) + " down\n+200 key " +
                                     std::to_string(kChapterKeyForward) + " up\n+30 " + kIntoTheBridgeZone;
const std::string kStraightBack = "+10 " + kIntoTheBridgeZone;

TEST_F(CatapultChapter, DrivingOverTheCatapultFitsItToTheTruck) {
    struct Way {
        const char* name;
        const std::string* script;
        int32_t ownedBefore;
        bool placed;
        int32_t ownedAfter;
    };
    const Way ways[] = {
        {"over the catapult", &kOverTheCatapult, 0, true, 1},
        {"straight back", &kStraightBack, 0, true, 0},
        {"already owned", &kStraightBack, 1, false, 1},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(WriteSampleTree(tree_));
        ASSERT_NO_FATAL_FAILURE(
            PlayChapter(3, *way.script, [&way](PlayerProfile& p) { p.catapultFound = way.ownedBefore; }));
        ExpectChapterEnds(4, {"DM_Data.StartIndex=3", "Starting Game", "Hit Event 100", "CONTROL BLOCKED",
                              "Saving Profile", "Profile Saved"});
        EXPECT_EQ(CatapultPlaced(), way.placed) << Tail();
        const PlayerProfile saved = SavedProfile();
        EXPECT_EQ(saved.catapultFound, way.ownedAfter);
        EXPECT_EQ(saved.truckMovedA, 1);
    }
}

}  // namespace

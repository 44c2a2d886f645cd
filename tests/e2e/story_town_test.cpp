// The story's way back to town, played chapter by chapter by the built program: the truck
// backs into the first level's exit to the town; in town it drives into the sheriff's zone
// and is taken on its jail run, then into the courthouse's zone, whose scene puts the
// player in jail; the cell's key opens the cell door; the walk into the mansion's zone
// starts the storm, and the mansion's door gives the save point before it back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/story_chapter.h"
#include "tools/sample_data/sample_chapters_town.h"

namespace {

class StoryTown : public StoryChapter {
protected:
    // Doors are made from the medium detail level up, which also plays the start-up
    // videos: the start menu is awaited past them.
    void PlayChapterWithDoors(int32_t savePoint, const std::string& actions,
                              const std::function<void(PlayerProfile&)>& adjust = {}) {
        std::string ini = tree_.ReadFile("System/Brackwell.ini");
        const size_t at = ini.find("Detail=0");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 8, "Detail=1");
        tree_.WriteFile("System/Brackwell.ini", ini);
        ASSERT_NO_FATAL_FAILURE(WriteChapterProfile(savePoint, adjust));
        const std::string script = ChapterScript(actions);
        ASSERT_NO_FATAL_FAILURE(
            RunToItsEnd("wait \"Start Menu Activated\" 3000\n" + script.substr(script.find('\n') + 1)));
    }
};

// Level 1, save point 9 (the trucker's): the player sits in the truck; backing it into the
// exit to the town keeps the save point, marks the return to town, saves, and loads the
// town at start 9.
TEST_F(StoryTown, TheTruckBacksIntoTheWayToTown) {
    ASSERT_NO_FATAL_FAILURE(
        PlayChapter(9, "+30 " + HoldKeyUntil(kChapterKeyBack, "HitLink 0", 600) + "wait \"Starting Game\" 900\n"));
    ExpectChapterEnds(9,
                      {"DM_Data.StartIndex=9", "HitLink 0", "Saving Profile", "DM_Data.StartIndex=9", "Starting Game"});
    EXPECT_EQ(SavedProfile().returnedToTown, 1);
    ExpectLevelLoaded(0);
}

// Level 0, save point 9 (back in town): the player sits in the truck; driving into the
// sheriff's zone (event 100) blocks control, saves save point 10 and sends the truck on
// its jail run, at whose end control comes back.
TEST_F(StoryTown, TheSheriffStopsTheTruckAndTakesItOnTheJailRun) {
    ASSERT_NO_FATAL_FAILURE(
        PlayChapter(9, "+30 " + HoldKeyUntil(kChapterKeyForward, "Hit Event 100", 600) + "wait \"hate jail\" 900\n",
                    [](PlayerProfile& p) { p.returnedToTown = 1; }));
    ExpectChapterEnds(10, {"DM_Data.StartIndex=9", "Starting Game", "Hit Event 100", "CONTROL BLOCKED",
                           "Saving Profile", "hate jail", "CONTROL RELEASED", "Saving Profile"});
    ExpectLevelLoaded(0);
    // The run ends short of the courthouse: the next chapter starts there.
    EXPECT_EQ(FindLogLine(Log(), "Hit Event 101"), -1) << Tail();
}

// Save point 10: the truck stands at the jail run's end; backing it into the courthouse's
// zone (event 101) plays the jail scene, which saves save point 11 and gives control back
// at its end.
TEST_F(StoryTown, TheCourthouseZonePlaysTheJailScene) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(
        10, "+30 " + HoldKeyUntil(kChapterKeyBack, "Hit Event 101", 600) + "wait \"CONTROL RELEASED\" 900\n"));
    ExpectChapterEnds(11, {"DM_Data.StartIndex=10", "Starting Game", "Hit Event 101", "CONTROL BLOCKED",
                           "Saving Profile", "CONTROL RELEASED"});
    ExpectLevelLoaded(0);
}

// Save point 11, in the jail: two steps take the cell's key; the cell door, locked by it,
// opens, which saves save point 12.
TEST_F(StoryTown, TheCellKeyOpensTheCellDoor) {
    ASSERT_NO_FATAL_FAILURE(PlayChapterWithDoors(11, "+30 " + HoldKeyUntil(kChapterKeyForward, "Saving Profile", 300)));
    ExpectChapterEnds(
        12, {"Created PICKUPS", "Created DOOR cellb", "DM_Data.StartIndex=11", "Starting Game", "Saving Profile"});
    EXPECT_EQ(SavedProfile().keysFound[4], 1) << "the jail key";
}

// Save point 12: a few steps into the mansion's zone (event 104) start the storm and save
// save point 13, keeping 12 as the save point to go back to once the mansion is done.
TEST_F(StoryTown, TheMansionZoneStartsTheStorm) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(12, "+30 " + HoldKeyUntil(kChapterKeyForward, "Hit Event 104", 300)));
    ExpectChapterEnds(13, {"DM_Data.StartIndex=12", "Starting Game", "Hit Event 104", "Saving Profile"});
    EXPECT_EQ(SavedProfile().returnSavePoint, 12);
}

// Save point 13 (loaded with 12 as the save point to go back to): a few steps open the
// mansion's door, which marks the mansion visited and gives save point 12 back.
TEST_F(StoryTown, TheMansionDoorGivesTheSavePointBack) {
    ASSERT_NO_FATAL_FAILURE(PlayChapterWithDoors(13, "+30 " + HoldKeyUntil(kChapterKeyForward, "Saving Profile", 300),
                                                 [](PlayerProfile& p) { p.returnSavePoint = 12; }));
    ExpectChapterEnds(12, {"Created DOOR mansion", "DM_Data.StartIndex=13", "Starting Game", "Saving Profile"});
    EXPECT_EQ(SavedProfile().mansionVisited, 1);
}

}  // namespace

// The story from the swamp to the laboratory played by the built program: a saved player at
// each save point of the way boards the swamp boat, drives it into the link to the plant,
// and walks into the links of the plant and of the camera plant (from its lift, where that
// level starts the player); each chapter ends with the next save point saved and the next
// level loaded.
#include <string>
#include <vector>

#include "e2e/story_chapter.h"
#include "tools/sample_data/sample_chapters_plant.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_story_levels.h"

namespace {

class StoryPlant : public StoryChapter {
protected:
    // After the link was hit, the world of the level that it leads to was loaded.
    void ExpectLinkedLevelLoaded(int32_t level) const {
        ExpectLevelLoaded(level, FindLogLine(Log(), "HitLink " + std::to_string(level)));
    }
    // Holds forward until the link to the level is hit, then waits for the level to start.
    static std::string IntoTheLink(int32_t level) {
        return "+30 " + HoldKeyUntil(kChapterKeyForward, "HitLink " + std::to_string(level), 900) +
               "wait \"Starting Game\" 900\n";
    }
};

TEST_F(StoryPlant, BeingBesideTheSwampBoatTheUseActionBoardsIt) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(
        SAMPLE_BOATSIDE_SAVE_POINT, "+30 tap " + std::to_string(kChapterKeyUse) + "\nwait \"CONTROL RELEASED\" 900\n"));
    ExpectChapterEnds(SWAMP_PROFILE_SAVE_POINT, {"DM_Data.StartIndex=" + std::to_string(SAMPLE_BOATSIDE_SAVE_POINT),
                                                 "Starting Game", "CONTROL BLOCKED", "CONTROL RELEASED"});
}

TEST_F(StoryPlant, TheBoatDrivenUpTheChannelTakesTheLinkToThePlant) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(SWAMP_PROFILE_SAVE_POINT, IntoTheLink(SAMPLE_SWAMP_EXIT_LEVEL)));
    ExpectChapterEnds(SAMPLE_PLANT_SAVE_POINT,
                      {"DM_Data.StartIndex=" + std::to_string(SWAMP_PROFILE_SAVE_POINT), "Starting Game",
                       "HitLink " + std::to_string(SAMPLE_SWAMP_EXIT_LEVEL),
                       "DM_Data.StartIndex=" + std::to_string(SAMPLE_PLANT_SAVE_POINT), "Starting Game"});
    ExpectLinkedLevelLoaded(SAMPLE_PLANT_LEVEL);
}

TEST_F(StoryPlant, ThePlantsLinkLeadsToTheCameraPlant) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(SAMPLE_PLANT_SAVE_POINT, IntoTheLink(SAMPLE_PLANT_EXIT_LEVEL)));
    ExpectChapterEnds(SAMPLE_CAMPLANT_SAVE_POINT,
                      {"DM_Data.StartIndex=" + std::to_string(SAMPLE_PLANT_SAVE_POINT), "Starting Game",
                       "HitLink " + std::to_string(SAMPLE_PLANT_EXIT_LEVEL), "Elevator Created",
                       "DM_Data.StartIndex=" + std::to_string(SAMPLE_CAMPLANT_SAVE_POINT), "Starting Game"});
    ExpectLinkedLevelLoaded(SAMPLE_CAMPLANT_LEVEL);
}

TEST_F(StoryPlant, TheCameraPlantsLinkLeadsToTheLaboratory) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(SAMPLE_CAMPLANT_SAVE_POINT, IntoTheLink(SAMPLE_CAMPLANT_EXIT_LEVEL)));
    ExpectChapterEnds(SAMPLE_LAB_SAVE_POINT,
                      {"Elevator Created", "DM_Data.StartIndex=" + std::to_string(SAMPLE_CAMPLANT_SAVE_POINT),
                       "Starting Game", "HitLink " + std::to_string(SAMPLE_CAMPLANT_EXIT_LEVEL),
                       "DM_Data.StartIndex=" + std::to_string(SAMPLE_LAB_SAVE_POINT), "Starting Game"});
    ExpectLinkedLevelLoaded(SAMPLE_LAB_LEVEL);
}

}  // namespace

// The story's last chapters played by the built program: the laboratory (save point 18) to
// the rescue yard (19) through the back door, the rescue yard's jeep home to the first level
// (20), and the closing scene there, which ends the game. Beside them: a level link whose
// level folder is missing, and the levels that no saved player starts on, reached from the
// developer's level chooser.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/story_chapter.h"
#include "tools/sample_data/sample_tree.h"
#include "tools/sample_data/sample_chapters_lab.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_story_levels.h"

namespace {

// The laboratory from its start: the entry sequence runs its six seconds; the player runs
// north into the hall's entrance, where the boss sees him and starts his sequence, which
// the fire button skips once its five-second guard has run out. The switch then lies
// straight ahead: one bolt of the weapon the player holds breaks it, the elevator comes
// down, the goat is free and the back door opens. The player runs on to the bench inside,
// level with the doorway, and sidesteps east (the left key) through the door into the link
// to the rescue yard.
const char* const kLabActions =
    "wait \"CONTROL RELEASED\" 900\n"
    "+1 key 42 down\n"
    "+1 key 200 down\n"
    "wait \"CONTROL BLOCKED\" 300\n"
    "+1 key 200 up\n"
    "+1 key 42 up\n"
    "+310 button 0 down\n"
    "+2 button 0 up\n"
    "wait \"CONTROL RELEASED\" 300\n"
    "+10 button 0 down\n"
    "+2 button 0 up\n"
    "+1 key 42 down\n"
    "+1 key 200 down\n"
    "+90 key 200 up\n"
    "+1 key 30 down\n"
    "wait \"DM_Data.StartIndex=19\" 900\n"
    "+1 key 30 up\n"
    "+1 key 42 up\n";

// The rescue yard: the player walks up to the jeep ahead (about 3 units a second, two
// seconds) and uses it.
const char* const kRescueActions =
    "+30 key 200 down\n"
    "+120 key 200 up\n"
    "+10 tap 57\n"
    "wait \"DM_Data.StartIndex=20\" 900\n"
    "+30 dump home\n";

// Home: once the jeep has settled on its wheels the player steps out of it and walks north
// onto his first start point, where the closing scene takes over (it saves the profile);
// its last sequence saves the completed game and ends on the pause panel.
const char* const kClosingActions =
    "+60 tap 57\n"
    "+5 key 200 down\n"
    "wait \"CONTROL BLOCKED\" 300\n"
    "+1 key 200 up\n"
    "wait \"Pause Activated\" 1200\n";

class StoryLab : public StoryChapter {
protected:
    // The laboratory chapter's player: he carries the crossbow of the weapon table's row 7,
    // loaded, in his hands, and the lighter its bolts need.
    static void CarriesTheCrossbow(PlayerProfile& p) {
        p.slotValue1[SAMPLE_SWITCH_WEAPON] = 1;
        p.slotValue2[SAMPLE_SWITCH_WEAPON] = 8;
        p.slotValue3[SAMPLE_SWITCH_WEAPON] = 3;
        p.weaponSlot = SAMPLE_SWITCH_WEAPON;
        p.hasLighter = 1;
    }
};

TEST_F(StoryLab, TheLaboratoryEndsThroughTheBackDoorOnTheWayToTheRescueYard) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(SAMPLE_LAB_SAVE_POINT, kLabActions, CarriesTheCrossbow));
    ExpectChapterEnds(SAMPLE_RESCUE_SAVE_POINT,
                      {"DM_Data.StartIndex=18", "CONTROL BLOCKED", "CONTROL RELEASED", "CONTROL BLOCKED",
                       "CONTROL RELEASED", "HitLink 7", "Profile Saved", "DM_Data.StartIndex=19"});
    ExpectLevelLoaded(SAMPLE_RESCUE_LEVEL);
}

TEST_F(StoryLab, TheRescueYardsJeepTakesThePlayerHomeWithTenMoreLives) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(SAMPLE_RESCUE_SAVE_POINT, kRescueActions));
    ExpectChapterEnds(SAMPLE_WHEELMAN_SAVE_POINT, {"DM_Data.StartIndex=19", "Loaded Level", "DM_Data.StartIndex=20"});
    ExpectLevelLoaded(1);
    PlayerProfile fresh{};
    ResetProfile(&fresh);
    EXPECT_EQ(SavedProfile().lives, fresh.lives + 10);
}

// Nothing the game does writes the last save point (21): the closing scene saves the
// profile at 20, and its last sequence starts the player's new game, completed, at 0.
TEST_F(StoryLab, TheClosingSceneEndsTheGameAndStartsItAgainCompleted) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(SAMPLE_WHEELMAN_SAVE_POINT, kClosingActions));
    ExpectChapterEnds(0, {"DM_Data.StartIndex=20", "CONTROL BLOCKED", "CONTROL RELEASED", "CONTROL BLOCKED",
                          "Profile Saved", "Profile Saved", "Pause Activated"});
    const PlayerProfile saved = SavedProfile();
    EXPECT_EQ(saved.modeValue294, 1) << "the game-completed flag";
    EXPECT_STREQ(saved.name, kChapterProfileName);
}

// A link to a level whose folder is missing: the move saves the save point of the level it
// leads to, the level cannot be built, the game ends with a logged error and the start menu
// comes back; the run's exit code reports the failure.
TEST_F(StoryLab, ALinkToAMissingLevelLeadsBackToTheStartMenu) {
    std::filesystem::remove_all(tree_.Path("Data/Levels/Level" + std::to_string(SAMPLE_RESCUE_LEVEL)));
    ASSERT_NO_FATAL_FAILURE(WriteChapterProfile(SAMPLE_LAB_SAVE_POINT, CarriesTheCrossbow));
    std::string actions = kLabActions;
    actions = actions.substr(0, actions.find("wait \"DM_Data.StartIndex=19\""));
    // The left key stays down: the game is gone before it would be released.
    const ChildResult result = Run(ChapterScript(actions + "wait \"Start Menu Activated\" 900\n"));
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << Tail();
    EXPECT_EQ(result.signal, 0) << Tail();
    EXPECT_EQ(result.exitCode, 2) << Tail();
    ExpectLogInOrder(
        {"DM_Data.StartIndex=18", "ERROR::GAMEMODE:OnActivate: Could not load world", "Start Menu Activated"});
    EXPECT_EQ(SavedProfile().savePoint, SAMPLE_RESCUE_SAVE_POINT);
}

// The levels no saved player starts on: the developer's level chooser (F1 on the start
// menu, where the settings allow it) starts each.
TEST_F(StoryLab, TheLevelChooserStartsTheLevelsNoSavedPlayerStartsOn) {
    for (const int level : {SAMPLE_BENCH_LEVEL, SAMPLE_LEVEL4_LEVEL, SAMPLE_LEVEL8_LEVEL}) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_TRUE(WriteSampleTree(tree_));
        tree_.WriteFile("System/Brackwell.ini",
                        tree_.ReadFile("System/Brackwell.ini") + "[Debug]\r\nDeveloperMenus=1\r\n");
        // The chooser's rows: 100 x 20 text buttons from (10, 60), one level a row.
        const int rowY = 70 + 20 * level;
        ASSERT_NO_FATAL_FAILURE(
            RunToItsEnd("wait \"Start Menu Activated\"\n"
                        "+5 tap 59\n"
                        "wait \"Main Menu Activated\"\n"
                        "+5 click 60 " +
                        std::to_string(rowY) +
                        "\n"
                        "+5 tap 28\n"
                        "wait \"Starting Game\" 900\n"
                        "+30 quit\n"));
        ExpectLogInOrder({"Chaining to Game", "Loaded Level", "Starting Game"});
        ExpectLevelLoaded(level);
        const std::vector<std::string> log = Log();
        EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
    }
}

}  // namespace

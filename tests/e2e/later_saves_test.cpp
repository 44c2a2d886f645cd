// The sample tree's later saved games: the built program on a fresh sample tree loads the
// trucker's, the wheelman's, the yard hand's, the zookeeper's, the watchman's and the rider's
// profiles from the load panel, and each game starts on the level and at the save point its
// profile holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_process.h"
#include "tools/sample_data/sample_chapters_lab.h"

namespace {

struct LaterSave {
    const char* name;
    int row;
    int savePoint;
    int level;
};

class LaterSaves : public ProgramProcess {};

TEST_F(LaterSaves, EachProfileStartsItsLevelAtItsSavePoint) {
    const LaterSave saves[] = {{SAMPLE_TRUCKER_PROFILE_NAME, 3, SAMPLE_TRUCKER_SAVE_POINT, 1},
                               {SAMPLE_WHEELMAN_PROFILE_NAME, 4, SAMPLE_WHEELMAN_SAVE_POINT, 1},
                               {SAMPLE_YARDHAND_PROFILE_NAME, 5, SAMPLE_YARDHAND_SAVE_POINT, 3},
                               {SAMPLE_ZOOKEEPER_PROFILE_NAME, 6, SAMPLE_ZOOKEEPER_SAVE_POINT, 6},
                               {SAMPLE_WATCHMAN_PROFILE_NAME, 7, SAMPLE_WATCHMAN_SAVE_POINT, 5},
                               {SAMPLE_RIDER_PROFILE_NAME, 8, SAMPLE_RIDER_SAVE_POINT, 7}};
    for (const LaterSave& save : saves) {
        SCOPED_TRACE(save.name);
        // Each game starts on a fresh tree: a game writes its profile back.
        ASSERT_TRUE(WriteSampleTree(tree_));
        ASSERT_NO_FATAL_FAILURE(RunToItsEnd(LoadSavedGameScript(save.row) + "+30 quit\n"));
        ExpectLogInOrder({"LOADGAME Activated", "Chaining to Game", "Loaded Level",
                          "DM_Data.StartIndex=" + std::to_string(save.savePoint), "Starting Game"});
        const std::vector<std::string> log = Log();
        // The level's world (its water world, where it has one, loads as well).
        bool world = false;
        for (int at = FindLogLine(log, "Loaded Level"); at >= 0; at = FindLogLine(log, "Loaded Level", at + 1))
            world = world ||
                    log[at].find("Levels\\Level" + std::to_string(save.level) + "\\world.bsp") != std::string::npos;
        EXPECT_TRUE(world) << Tail();
        EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << log[std::max(0, FindLogLine(log, "ERROR::"))] << Tail();
    }
}

}  // namespace

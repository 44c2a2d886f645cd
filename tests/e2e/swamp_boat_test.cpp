// The swamp played from a saved game: the built program on a fresh sample tree loads the
// boater's profile, starts in the boat on level 0, drives it up the channel and docks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_process.h"
#include "support/swamp_level.h"

namespace {

class SwampBoat : public ProgramProcess {};

TEST_F(SwampBoat, ASavedGameStartsInTheBoatWhichDrivesToTheDock) {
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(E2EScript("swamp_boat.txt")));

    const std::vector<std::string> log = Log();
    ExpectLogInOrder({"LOADGAME Activated", "Chaining to Game", "Loaded Level", "Created SWAMPBOAT 2",
                      "DM_Data.StartIndex=" + std::to_string(SWAMP_PROFILE_SAVE_POINT), "Starting Game",
                      "CONTROL BLOCKED", "CONTROL RELEASED"});
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
    // The boat moved: the view before and after the drive differ.
    const std::vector<uint8_t> before = ReadBytes(tree_.Path("Save/dumps/boat.png"));
    const std::vector<uint8_t> after = ReadBytes(tree_.Path("Save/dumps/driven.png"));
    EXPECT_FALSE(before.empty()) << Tail();
    EXPECT_FALSE(after.empty()) << Tail();
    EXPECT_NE(before, after);
}

}  // namespace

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
    const std::vector<uint8_t> bytes = ReadBytes(std::string(BRACKWELL_E2E_DIR) + "/swamp_boat.txt");
    const std::string script(bytes.begin(), bytes.end());
    ASSERT_FALSE(script.empty());
    const ChildResult result = Run(script);
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
    ASSERT_EQ(result.signal, 0) << Tail();
    // A wait that timed out (the boat never reached the dock) ends the run with 1.
    EXPECT_EQ(result.exitCode, 0) << Tail();

    const std::vector<std::string> log = Log();
    int at = 0;
    for (const std::string& line :
         {std::string("LOADGAME Activated"), std::string("Chaining to Game"), std::string("Loaded Level"),
          std::string("Created SWAMPBOAT 2"), "DM_Data.StartIndex=" + std::to_string(SWAMP_PROFILE_SAVE_POINT),
          std::string("Starting Game"), std::string("CONTROL BLOCKED"), std::string("CONTROL RELEASED")}) {
        const int found = FindLogLine(log, line.c_str(), at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line << "\n" << Tail();
        if (found >= 0) at = found + 1;
    }
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
    // The boat moved: the view before and after the drive differ.
    const std::vector<uint8_t> before = ReadBytes(tree_.Path("Save/dumps/boat.png"));
    const std::vector<uint8_t> after = ReadBytes(tree_.Path("Save/dumps/driven.png"));
    EXPECT_FALSE(before.empty()) << Tail();
    EXPECT_FALSE(after.empty()) << Tail();
    EXPECT_NE(before, after);
}

}  // namespace

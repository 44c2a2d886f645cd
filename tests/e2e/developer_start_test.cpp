// The developer start screens in the built program: F1 on the start menu opens the level
// chooser and F2 the mission list, only where the settings file turns them on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_process.h"

namespace {

class DeveloperStart : public ProgramProcess {
protected:
    void AllowDeveloperScreens() {
        tree_.WriteFile("System/Brackwell.ini",
                        tree_.ReadFile("System/Brackwell.ini") + "[Debug]\r\nDeveloperMenus=1\r\n");
    }
    int Count(const std::vector<std::string>& log, const std::string& line) const {
        int n = 0;
        for (int at = FindLogLine(log, line); at >= 0; at = FindLogLine(log, line, at + 1))
            ++n;
        return n;
    }
};

TEST_F(DeveloperStart, F1OpensTheLevelChooserWhichStartsALevelAndComesBackAfterIt) {
    AllowDeveloperScreens();
    // "Trailer Park" is level 1, the sample tree's level, at (10, 80), 100 x 20. The game is
    // left through the pause menu (Up to Quit Game, Enter), and Esc ends the program there.
    const ChildResult result =
        Run("wait \"Start Menu Activated\"\n"
            "+5 tap 59\n"
            "wait \"Main Menu Activated\"\n"
            "+5 click 60 90\n"
            "+5 tap 28\n"
            "wait \"Starting Game\" 600\n"
            "+30 tap 1\n"
            "wait \"Pause Activated\"\n"
            "+5 tap 200\n"
            "+5 tap 28\n"
            "wait \"Main Menu Activated\"\n"
            "+5 tap 1\n"
            "+60 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();
    const std::vector<std::string> log = Log();
    ExpectLogInOrder({"Deactivate Start", "Activating Main Menu", "Main Menu Activated", "Chaining to Game",
                      "Deactivate Main", "Loading Level", "Starting Game", "Pause Activated", "Activating Main Menu",
                      "Main Menu Activated", "Deactivate Main", "Exit Called"});
    EXPECT_EQ(FindLogLine(log, "Input script: quit at frame"), -1) << "Esc ended the run first\n" << Tail();
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
}

TEST_F(DeveloperStart, F2OpensTheMissionListWhoseMissionStartsItsLevel) {
    AllowDeveloperScreens();
    // "Pickup moonshine", mission 4, at (10, 140), 100 x 20: level 1 from start point 4.
    const ChildResult result =
        Run("wait \"Start Menu Activated\"\n"
            "+5 tap 60\n"
            "wait \"Start Menu Activated\"\n"
            "+5 click 60 150\n"
            "wait \"Starting Game\" 600\n"
            "+30 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();
    const std::vector<std::string> log = Log();
    ExpectLogInOrder({"Deactivate Start", "Activating Start Menu", "Start Menu Activated", "Chaining to Game",
                      "Deactivate Start", "Loading Level", "Starting Game"});
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
}

TEST_F(DeveloperStart, WithoutTheSettingF1AndF2DoNothing) {
    const ChildResult result =
        Run("wait \"Start Menu Activated\"\n"
            "+5 tap 59\n"
            "+5 tap 60\n"
            "+30 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();
    const std::vector<std::string> log = Log();
    EXPECT_GE(FindLogLine(log, "Input script: quit at frame"), 0) << Tail();
    EXPECT_EQ(FindLogLine(log, "Main Menu Activated"), -1) << Tail();
    EXPECT_EQ(Count(log, "Start Menu Activated"), 1) << "no mission screen either\n" << Tail();
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
}

}  // namespace

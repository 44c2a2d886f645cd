// The built program, started as a child process on a small data tree with an input script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_process.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "support/hud_textures.h"

namespace {

TEST_F(ProgramProcess, RunsAScriptThatWaitsAFewFramesAndQuits) {
    const ChildResult result = Run("# a short run\n5 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
    ASSERT_EQ(result.signal, 0) << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();

    const std::vector<std::string> log = Log();
    ExpectLogInOrder({"Starting Framework test", "Input script ", "Fixed step: 60 frames a second",
                      "****MANAGER Init Finished****", "Starting Message Loop", "*****Closing Down*****",
                      "Manager Destroyed"});
    // The front end is up (the start menu at frame 1 with videos off) when the script quits
    // at frame 5.
    const int menu = FindLogLine(log, "Start Menu Activated");
    EXPECT_GE(FindLogLine(log, "Load Splash"), 0) << Tail();
    EXPECT_GE(menu, 0) << Tail();
    EXPECT_GT(FindLogLine(log, "Input script: quit at frame 5"), menu) << Tail();
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
}

TEST_F(ProgramProcess, ANewGameLoadsTheSampleLevelAndPlaysItsFrames) {
    // New on the start menu, a name, Enter: the game mode loads the sample level.
    const ChildResult result =
        Run("wait \"Start Menu Activated\" 600\n+5 click 100 130\n+10 type abc\n+10 tap 28\n"
            "wait \"Starting Game\" 600\n+60 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();
    const std::vector<std::string> log = Log();
    ExpectLogInOrder({"Chaining to Game", "Starting Game Load", "Loading Level", "Creating Cars", "Prepping Camera",
                      "Load Menus", "Starting Game", "Input script: quit at frame"});
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
}

TEST_F(ProgramProcess, ThePlayedLevelShowsTheStatusDisplay) {
    // A new game opens with the woman's phone-call scene, which hides the status display:
    // without her in the trailer the game starts straight away.
    std::filesystem::remove(tree_.Path("Data/Levels/Level1/Objects/Trailer/Zanna/zanna.dff"));
    const ChildResult result =
        Run("wait \"Start Menu Activated\" 600\n+5 click 100 130\n+10 type abc\n+10 tap 28\n"
            "wait \"Starting Game\" 600\n+30 dump hud\n+1 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();
    EXPECT_EQ(FindLogLine(Log(), "ERROR::"), -1) << Tail();
    ASSERT_TRUE(SampleEngineStart());
    RwImage* image = RwImageReadPNG(tree_.Path("Save/dumps/hud.png").c_str());
    ASSERT_NE(image, nullptr) << Tail();
    const auto at = [image](int x, int y) { return reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x]; };
    // A full health gauge: its art's middle column at the gauge's middle row, inside the
    // frame (800 x 600: left 800 - 129, rows 600 - 181 to 600 - 10).
    const RwRGBA gauge = at(800 - 129 + HUD_GAUGE_WIDTH / 2, 600 - 181 + HUD_BODY_HEIGHT / 2);
    EXPECT_EQ(gauge.red, HUD_BODY_COLOUR.red);
    EXPECT_EQ(gauge.green, HUD_BODY_COLOUR.green);
    EXPECT_EQ(gauge.blue, HUD_BODY_COLOUR.blue);
    RwImageDestroy(image);
    SampleEngineStop();
}

TEST_F(ProgramProcess, TheStartMenuOpensTheLoadOptionsAndCreditsPanels) {
    // A mouse speed of 0 stored by an older run comes back as the lowest usable one.
    std::string ini = tree_.ReadFile("System/Brackwell.ini");
    const size_t mouse = ini.find("Mouse=50");
    ASSERT_NE(mouse, std::string::npos);
    ini.replace(mouse, 8, "Mouse=0");
    tree_.WriteFile("System/Brackwell.ini", ini);
    // The menu's buttons: Load, Options and Credits at (20, 160), (20, 220), (20, 280).
    const ChildResult result =
        Run("wait \"Start Menu Activated\"\n"
            "+2 click 100 190\n"
            "wait \"LOADGAME Activated\"\n"
            "+2 dump load\n"
            "+1 tap 1\n"
            "+3 click 100 250\n"
            "wait \"OPTIONS Activated\"\n"
            "+2 dump options\n"
            "+1 click 570 122\n"
            "+3 dump controls\n"
            "+1 tap 1\n"
            "+3 click 100 310\n"
            "wait \"CREDITS Activated\"\n"
            "+2 dump credits\n"
            "+1 tap 1\n"
            "+3 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();
    const std::vector<std::string> log = Log();
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
    for (const char* dump : {"load", "options", "controls", "credits"})
        EXPECT_TRUE(tree_.Exists(std::string("Save/dumps/") + dump + ".png")) << dump << "\n" << Tail();
    EXPECT_TRUE(tree_.Exists("Save/Tester.pqd")) << "the listed profile stays";
    EXPECT_NE(tree_.ReadFile("System/Brackwell.ini").find("Mouse=5\r\n"), std::string::npos)
        << tree_.ReadFile("System/Brackwell.ini");
}

TEST_F(ProgramProcess, WithVideosOnTheSplashPlaysInFullBeforeTheStartMenu) {
    // Detail 2 turns the start-up videos on: the rating (5 s), the logo video, the title
    // (4 s) and the opening video play before the start menu, frame by frame at the fixed step.
    std::string ini = tree_.ReadFile("System/Brackwell.ini");
    const size_t detail = ini.find("Detail=0");
    ASSERT_NE(detail, std::string::npos);
    ini.replace(detail, 8, "Detail=2");
    tree_.WriteFile("System/Brackwell.ini", ini);
    const ChildResult result = Run("wait \"Activating Start Menu\" 3000\n+0 quit\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();
    const std::vector<std::string> log = Log();
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
    const int quit = FindLogLine(log, "Input script: quit at frame ");
    ASSERT_GE(quit, 0) << Tail();
    const int frame = std::atoi(log[quit].c_str() + log[quit].find("frame ") + 6);
    constexpr int kStillFrames = 300 + 240;  // rating and title at 60 frames a second
    constexpr int kVideoFrames = 12 + 12;    // the sample tree's logo and opening videos
    EXPECT_GE(frame, kStillFrames + kVideoFrames) << Tail();
}

TEST_F(ProgramProcess, AGarbledScriptEndsTheRunWithExitCodeOne) {
    const ChildResult result = Run("5 leap 3\n");
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << Tail();
    EXPECT_EQ(result.exitCode, 1) << Tail();
    const std::vector<std::string> log = Log();
    EXPECT_GE(FindLogLine(log, "ERROR::INPUTSCRIPT:"), 0) << Tail();
    EXPECT_GE(FindLogLine(log, "Manager Destroyed"), 0) << Tail();
}

}  // namespace

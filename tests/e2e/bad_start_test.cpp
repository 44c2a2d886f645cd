// The program on sample trees damaged where the start and the level load read them: an
// unusable Save folder, a level that cannot be built, missing or damaged videos and the
// display settings of another machine. Each run is checked by its exit code and its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_process.h"

namespace {

constexpr const char* kStartMenu = "Start Menu Activated";
// New on the start menu, a name, Enter: the game mode loads the new game's level.
constexpr const char* kNewGame = "wait \"Start Menu Activated\" 600\n+5 click 100 130\n+10 type abc\n+10 tap 28\n";

// The settings file with one [Display] line changed.
void SetDisplay(const TempTree& tree, const std::string& from, const std::string& to) {
    std::string ini = tree.ReadFile("System/Brackwell.ini");
    const size_t at = ini.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ini.replace(at, from.size(), to);
    tree.WriteFile("System/Brackwell.ini", ini);
}

class BadStart : public ProgramProcess {
protected:
    void ExpectStarted(const ChildResult& result, int exitCode) const {
        ASSERT_TRUE(result.started);
        ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
        ASSERT_EQ(result.signal, 0) << Tail();
        EXPECT_EQ(result.exitCode, exitCode) << Tail();
    }
};

// A file where the Save folder belongs: the data folders still come from the root (the
// start menu with its fonts and cursor comes up), the failure is logged and written to
// standard error, and the run ends with a non-zero code.
TEST_F(BadStart, AnUnusableSaveFolderIsReportedAndTheDataIsStillFound) {
    std::filesystem::remove_all(tree_.Path("Save"));
    tree_.WriteFile("Save", "not a folder");
    const ChildResult result = Run("wait \"Start Menu Activated\" 600\n+5 quit\n");
    ExpectStarted(result, 2);
    const std::vector<std::string> log = Log();
    const int error = FindLogLine(log, "ERROR::MANAGER:SetPaths: Could not make or enter the Save folder");
    EXPECT_GE(error, 0) << Tail();
    EXPECT_GT(FindLogLine(log, kStartMenu), error) << Tail();
    EXPECT_EQ(FindLogLine(log, "ERROR::MANAGER:Activate"), -1) << Tail();
    EXPECT_NE(tree_.ReadFile("output.txt").find("cannot be made or entered"), std::string::npos) << Tail();
}

// A level whose world cannot be built: the error is logged, the player is back on the start
// menu to choose another game, and the run's exit code reports the failure.
TEST_F(BadStart, ALevelThatCannotBeBuiltReturnsToTheStartMenu) {
    const std::string world = "Data/Levels/Level1/world.bsp";
    const std::string whole = tree_.ReadFile(world);
    struct Case {
        const char* name;
        std::string bytes;  // the world file's new content
    };
    const Case cases[] = {{"truncated", whole.substr(0, whole.size() / 3)}, {"empty", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tree_.Path("Save/abc.pqd"));  // the profile of the case before
        tree_.WriteFile(world, c.bytes);
        const ChildResult result =
            Run(std::string(kNewGame) + "wait \"Returned to STARTMENU after a failed game start\" 600\n" +
                "+10 click 100 130\nwait \"NEWGAME Activated\" 60\n+5 quit\n");
        ExpectStarted(result, 2);
        // The menu is back and answers: New opens its panel again.
        ExpectLogInOrder({"Chaining to Game", "Starting Game Load", "ERROR::GAMEMODE:OnActivate: Could not load world",
                          kStartMenu, "Returned to STARTMENU after a failed game start", "NEWGAME Activated",
                          "Input script: quit at frame"});
        const std::vector<std::string> log = Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Starting Game")), 0) << Tail();
    }
}

// Videos on: a missing opening video and damaged logo and loop videos are skipped with a
// logged line, and the start goes on to the menu.
TEST_F(BadStart, MissingOrDamagedVideosAreSkipped) {
    SetDisplay(tree_, "Detail=0", "Detail=2");
    std::filesystem::remove(tree_.Path("Data/Video/Open.bik"));
    tree_.WriteFile("Data/Video/Logo.bik", "BIKi damaged");
    tree_.WriteFile("Data/Video/Loop.bik", tree_.ReadFile("Data/Video/Loop.bik").substr(0, 40));
    const ChildResult result = Run("wait \"Start Menu Activated\" 1200\n+30 quit\n");
    ExpectStarted(result, 0);
    ExpectLogInOrder({"Load Splash", "SPLASH:OnActivate: Could not load Opener video",
                      "SPLASH:OnActivate: Could not load Logo video", kStartMenu, "Input script: quit at frame"});
    EXPECT_GE(FindLogLine(Log(), "STARTMENU:OnActivate: Could not load Loop video"), 0) << Tail();
    EXPECT_EQ(FindLogLine(Log(), "ERROR::MANAGER"), -1) << Tail();
}

// The settings file of a machine with another driver or mode list: the first driver and the
// game's mode are taken, with a warning that names the key, the value and the way back.
TEST_F(BadStart, ForeignDisplaySettingsFallBackWithAWarning) {
    struct Case {
        const char* from;
        const char* to;
        const char* warning;
    };
    const Case cases[] = {
        {"Driver=0", "Driver=1", "WARNING: [Display] Driver=1 in Brackwell.ini is not a driver of this machine"},
        {"Mode=5", "Mode=17", "WARNING: [Display] Mode=17 in Brackwell.ini is not a mode of driver 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_TRUE(WriteSampleTree(tree_));
        SetDisplay(tree_, c.from, c.to);
        const ChildResult result = Run("wait \"Start Menu Activated\" 600\n+5 quit\n");
        ExpectStarted(result, 0);
        ExpectLogInOrder({c.warning, "Set Display Mode #0", kStartMenu});
        EXPECT_EQ(FindLogLine(Log(), "ERROR::"), -1) << Tail();
    }
}

// Damaged files the level load reads are logged as errors where they are read, and the
// exit line counts them: the player's model, the flora map and the first start point.
TEST_F(BadStart, DamagedLevelFilesAreLoggedAsErrors) {
    const std::string model = tree_.ReadFile("Data/Models/Tobrin/base.dff");
    tree_.WriteFile("Data/Models/Tobrin/base.dff", model.substr(0, model.size() / 2));
    const std::string trees = tree_.ReadFile("Data/Levels/Level1/Trees.png");
    tree_.WriteFile("Data/Levels/Level1/Trees.png", trees.substr(0, trees.size() / 2));
    std::string start = tree_.ReadFile("Data/Levels/Level1/Objects/Spawns/Start0.dff");
    for (size_t i = 0; i < start.size(); i += 7)
        start[i] = static_cast<char>(start[i] ^ 0x5A);
    tree_.WriteFile("Data/Levels/Level1/Objects/Spawns/Start0.dff", start);
    const ChildResult result = Run(std::string(kNewGame) + "wait \"Starting Game\" 600\n+5 quit\n");
    ExpectStarted(result, 0);
    const std::vector<std::string> log = Log();
    const struct {
        const char* line;
        const char* file;
    } expected[] = {
        {"ERROR::PLAYER:Could not Create Actor ", "base.dff"},
        {"ERROR::FLORA:Create: could not read ", "Trees.png: no flora"},
        {"ERROR::PLAYER:LoadStartPoints: Could not read start point ", "Start0.dff/0"},
    };
    for (const auto& e : expected) {
        const int at = FindLogLine(log, e.line);
        EXPECT_GE(at, 0) << e.line << "\n" << Tail();
        if (at >= 0) {
            EXPECT_NE(log[at].find(e.file), std::string::npos) << log[at];
        }
    }
    const int errors = static_cast<int>(
        std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("ERROR::", 0) == 0; }));
    EXPECT_GE(errors, 3);
    EXPECT_GE(FindLogLine(log, "Exiting Brackwell at "), 0);
    const int exit = FindLogLine(log, "Exiting Brackwell at ");
    if (exit >= 0) {
        EXPECT_NE(log[exit].find("with " + std::to_string(errors) + " errors."), std::string::npos) << log[exit];
    }
}

}  // namespace

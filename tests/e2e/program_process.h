// The built program started as a child process on a fresh sample tree with an input script:
// the fixture of the whole-program tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/input_script.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "support/child_process.h"
#include "support/program_run.h"
#include "support/temp_tree.h"
#include "tools/sample_data/sample_tree.h"

// A guard against a hung program, not a timing check: the sanitizers' build runs the
// program several times slower.
#if defined(BRACKWELL_SANITIZED)
inline constexpr double kWallTimeLimitSeconds = 360.0;
#else
inline constexpr double kWallTimeLimitSeconds = 120.0;
#endif
inline constexpr size_t kTailLines = 40;

// The program starts in the sample data tree (no detail, no music); the registry file is
// a temporary one.
class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WriteSampleTree(tree_)); }

    // A fresh sample tree in the given folder, over whatever it holds. The tree is copied
    // from the one ctest wrote for every suite (BRACKWELL_E2E_TREE), or else from one this
    // process writes once, into a folder kept until the end: writing it takes longer than a
    // short run of the program.
    static bool WriteSampleTree(const TempTree& tree) {
        static const TempTree written;
        static const std::string source = [] {
            const char* shared = std::getenv("BRACKWELL_E2E_TREE");
            std::error_code error;
            if (shared && *shared && std::filesystem::is_directory(shared, error)) return std::string(shared);
            if (!written.ok() || !SampleEngineStart()) return std::string();
            const bool done = SampleTreeWrite(written.host());
            SampleEngineStop();
            return done ? written.host() : std::string();
        }();
        if (source.empty() || !tree.ok()) return false;
        std::error_code error;
        std::filesystem::copy(
            source, tree.host(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, error);
        return !error;
    }

    // Runs the program on the script with the fixed step, headless, in the fixture's tree or
    // another one.
    ChildResult Run(const std::string& script) { return RunIn(tree_, script); }
    // A script that dumps no frame runs with a device that writes no pixel: its frames are
    // never looked at, and drawing them is most of a run's time.
    static ChildResult RunIn(const TempTree& tree, const std::string& script) {
        tree.WriteFile("script.txt", script);
        std::vector<std::pair<std::string, std::string>> env = {{"BRACKWELL_INPUT_SCRIPT", tree.Path("script.txt")},
                                                                {"BRACKWELL_FIXED_STEP", "1"},
                                                                {"BRACKWELL_HEADLESS", "1"},
                                                                {"BRACKWELL_REGISTRY", tree.Path("registry.ini")},
                                                                {"SDL_VIDEODRIVER", "offscreen"},
                                                                {"SDL_AUDIODRIVER", "dummy"},
                                                                {"ALSOFT_DRIVERS", "null"}};
        if (!ScriptDumps(script)) env.emplace_back("BRACKWELL_D3D9_DRAW", "0");
        return RunChildProcess(BRACKWELL_PROGRAM, {}, tree.Path("System"), env, tree.Path("output.txt"),
                               kWallTimeLimitSeconds);
    }
    // Whether the script dumps a frame (a garbled script counts as one that does).
    static bool ScriptDumps(const std::string& script) {
        std::vector<InputScriptCommand> commands;
        std::string error;
        if (!InputScriptParse(script, &commands, &error)) return true;
        return std::any_of(commands.begin(), commands.end(),
                           [](const InputScriptCommand& c) { return c.verb == SCRIPT_DUMP; });
    }

    // Runs the script and checks that the program ended by it: started, not killed as hung,
    // no signal, exit code 0 (a `wait` that runs out ends the run with 1). Call it under
    // ASSERT_NO_FATAL_FAILURE.
    void RunToItsEnd(const std::string& script) { ExpectRanToItsEnd(Run(script)); }
    void ExpectRanToItsEnd(const ChildResult& result) const {
        ASSERT_TRUE(result.started);
        ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
        ASSERT_EQ(result.signal, 0) << Tail();
        ASSERT_EQ(result.exitCode, 0) << Tail();
    }
    // The script's opening for a saved game: Load on the start menu, the profile's row of
    // the load panel (the rows, 30 pixels apart from 157, list the boater, the gunner, the
    // tester, the trucker and the wheelman), Enter, and the wait for the level's start.
    static std::string LoadSavedGameScript(int row) {
        constexpr int kLoadRowX = 415, kLoadFirstRowY = 157, kLoadRowStep = 30;
        return "wait \"Start Menu Activated\"\n"
               "+10 click 148 192\n"
               "wait \"LOADGAME Activated\"\n"
               "+5 click " +
               std::to_string(kLoadRowX) + " " + std::to_string(kLoadFirstRowY + row * kLoadRowStep) +
               "\n"
               "+5 tap 28\n"
               "wait \"Starting Game\" 900\n";
    }

    // The text of a script file of tests/e2e.
    static std::string E2EScript(const std::string& name) {
        const std::vector<uint8_t> bytes = ReadBytes(std::string(BRACKWELL_E2E_DIR) + "/" + name);
        return std::string(bytes.begin(), bytes.end());
    }

    // The frame the script dumped under that name (Save\dumps\<name>.png), or null; the
    // caller destroys it. The engine must be started.
    RwImage* ReadDump(const std::string& name) const {
        return RwImageReadPNG(run_->Path("Save/dumps/" + name + ".png").c_str());
    }

    std::vector<std::string> Log() const { return run_->Lines("System/Brackwell.log"); }
    // Each line is in the log (as the start of a line), after the one before it.
    void ExpectLogInOrder(const std::vector<std::string>& lines) const {
        const std::vector<std::string> log = Log();
        int at = 0;
        for (const std::string& line : lines) {
            const int found = FindLogLine(log, line, at);
            EXPECT_GE(found, 0) << "missing or out of order: " << line << "\n" << Tail();
            if (found >= 0) at = found + 1;
        }
    }
    // The log's and the program's output's last lines, for failure messages.
    std::string Tail() const {
        return "log:\n" + TailOfFile(run_->Path("System/Brackwell.log"), kTailLines) + "output:\n" +
               TailOfFile(run_->Path("output.txt"), kTailLines);
    }

    TempTree tree_;
    // The tree of the run whose log and dumps the test reads.
    const TempTree* run_ = &tree_;
};

// A suite whose tests each check another side of one run of one script: the first test to
// ask runs it, in a tree the suite keeps, and the others read that run's log and dumps.
class OneRunSuite : public ProgramProcess {
protected:
    void SetUp() override {}  // the suite's run has its own tree
    static void TearDownTestSuite() { suiteRun_.reset(); }

    // RunToItsEnd for the suite's run of the script, made by the first test that asks.
    void RunOnceToItsEnd(const std::string& script) {
        if (!suiteRun_ || suiteRun_->script != script) {
            suiteRun_ = std::make_unique<SuiteRun>();
            suiteRun_->script = script;
            suiteRun_->written = WriteSampleTree(suiteRun_->tree);
            if (suiteRun_->written) suiteRun_->result = RunIn(suiteRun_->tree, script);
        }
        run_ = &suiteRun_->tree;
        ASSERT_TRUE(suiteRun_->written) << "the sample tree could not be written";
        ExpectRanToItsEnd(suiteRun_->result);
    }

private:
    struct SuiteRun {
        TempTree tree;
        std::string script;
        bool written = false;
        ChildResult result;
    };
    static inline std::unique_ptr<SuiteRun> suiteRun_;
};

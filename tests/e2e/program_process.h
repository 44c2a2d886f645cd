// The built program started as a child process on a fresh sample tree with an input script:
// the fixture of the whole-program tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

    // A fresh sample tree in the given folder.
    static bool WriteSampleTree(const TempTree& tree) {
        if (!tree.ok() || !SampleEngineStart()) return false;
        const bool written = SampleTreeWrite(tree.host());
        SampleEngineStop();
        return written;
    }

    // Runs the program on the script with the fixed step, headless, in the fixture's tree or
    // another one.
    ChildResult Run(const std::string& script) { return RunIn(tree_, script); }
    static ChildResult RunIn(const TempTree& tree, const std::string& script) {
        tree.WriteFile("script.txt", script);
        return RunChildProcess(BRACKWELL_PROGRAM, {}, tree.Path("System"),
                               {{"BRACKWELL_INPUT_SCRIPT", tree.Path("script.txt")},
                                {"BRACKWELL_FIXED_STEP", "1"},
                                {"BRACKWELL_HEADLESS", "1"},
                                {"BRACKWELL_REGISTRY", tree.Path("registry.ini")},
                                {"SDL_VIDEODRIVER", "offscreen"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"ALSOFT_DRIVERS", "null"}},
                               tree.Path("output.txt"), kWallTimeLimitSeconds);
    }

    // Runs the script and checks that the program ended by it: started, not killed as hung,
    // no signal, exit code 0 (a `wait` that runs out ends the run with 1). Call it under
    // ASSERT_NO_FATAL_FAILURE.
    void RunToItsEnd(const std::string& script) {
        const ChildResult result = Run(script);
        ASSERT_TRUE(result.started);
        ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
        ASSERT_EQ(result.signal, 0) << Tail();
        ASSERT_EQ(result.exitCode, 0) << Tail();
    }
    // The text of a script file of tests/e2e.
    static std::string E2EScript(const std::string& name) {
        const std::vector<uint8_t> bytes = ReadBytes(std::string(BRACKWELL_E2E_DIR) + "/" + name);
        return std::string(bytes.begin(), bytes.end());
    }

    // The frame the script dumped under that name (Save\dumps\<name>.png), or null; the
    // caller destroys it. The engine must be started.
    RwImage* ReadDump(const std::string& name) const {
        return RwImageReadPNG(tree_.Path("Save/dumps/" + name + ".png").c_str());
    }

    std::vector<std::string> Log() const { return tree_.Lines("System/Brackwell.log"); }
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
        return "log:\n" + TailOfFile(tree_.Path("System/Brackwell.log"), kTailLines) + "output:\n" +
               TailOfFile(tree_.Path("output.txt"), kTailLines);
    }

    TempTree tree_;
};

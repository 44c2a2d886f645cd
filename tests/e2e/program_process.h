// The built program started as a child process on a fresh sample tree with an input script:
// the fixture of the whole-program tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/temp_tree.h"
#include "tools/sample_data/sample_tree.h"

inline constexpr double kWallTimeLimitSeconds = 120.0;
inline constexpr size_t kTailLines = 40;

// The program starts in the sample data tree (no detail, no music); the registry file is
// a temporary one.
class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.ok());
        ASSERT_TRUE(SampleEngineStart());
        const bool written = SampleTreeWrite(tree_.host());
        SampleEngineStop();
        ASSERT_TRUE(written);
    }

    // Runs the program on the script with the fixed step, headless.
    ChildResult Run(const std::string& script) {
        tree_.WriteFile("script.txt", script);
        return RunChildProcess(BRACKWELL_PROGRAM, {}, tree_.Path("System"),
                               {{"BRACKWELL_INPUT_SCRIPT", tree_.Path("script.txt")},
                                {"BRACKWELL_FIXED_STEP", "1"},
                                {"BRACKWELL_HEADLESS", "1"},
                                {"BRACKWELL_REGISTRY", tree_.Path("registry.ini")},
                                {"SDL_VIDEODRIVER", "offscreen"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"ALSOFT_DRIVERS", "null"}},
                               tree_.Path("output.txt"), kWallTimeLimitSeconds);
    }

    std::vector<std::string> Log() const { return tree_.Lines("System/Brackwell.log"); }
    // The log's and the program's output's last lines, for failure messages.
    std::string Tail() const {
        return "log:\n" + TailOfFile(tree_.Path("System/Brackwell.log"), kTailLines) + "output:\n" +
               TailOfFile(tree_.Path("output.txt"), kTailLines);
    }

    TempTree tree_;
};

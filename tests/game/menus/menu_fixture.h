// Shared set-up of the menu tests: a MANAGER of a chosen screen size as g_Manager (no
// engine, no input devices, no sound), its Save and Textures folders in a temporary
// tree, the log captured, and the current profile and the menus' globals put back after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/manager.h"
#include "app/player_profile.h"
#include "game/level/level_index.h"
#include "game/play/gamemode.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/temp_tree.h"

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.MakeDir("Save");
        tree.MakeDir("Textures");
        std::snprintf(manager.saveFolder, sizeof(manager.saveFolder), "%s", WindowsPath(tree.Path("Save")).c_str());
        std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s",
                      WindowsPath(tree.Path("Textures")).c_str());
        manager.SetScreenSize(800, 600);
        g_Manager = &manager;
    }

    // Index of the first log line that starts with text; -1 when none.
    int FindLine(const std::string& text) const {
        const std::vector<std::string> lines = log.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(text, 0) == 0) return static_cast<int>(i);
        return -1;
    }

    LogCapture log;
    TempTree tree;
    ScopedValue<MANAGER*> managerGuard{g_Manager};
    MANAGER manager;
    ScopedValue<PlayerProfile> profile{g_Profile};
    ScopedValue<int32_t> level{g_LevelIndex};
    ScopedValue<int32_t> nextLevel{g_NextLevel};
    ScopedValue<int32_t> vehicle{g_StartVehicle};
    ScopedValue<DMData> start{DM_Data};
};

// A key pressed and released.
template <class Mode>
void Tap(Mode& mode, uint8_t code) {
    mode.OnKey(code, 1);
    mode.OnKey(code, 2);
}

// Set-up of the menu tests that draw: the widget tests' 800 x 600 screen (device, camera,
// 2D layer, MANAGER with brushes as g_Manager) with the manager's Textures, Video and Save
// folders in the temporary tree, the front end's scene being that camera, and the menus'
// globals put back after each test. Tests skip where no window can be made.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/game_link.h"
#include "app/interaction_mode_list.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/settings.h"
#include "app/win_main.h"
#include "engine/core/rw_bmp.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/menus/menu_scene.h"
#include "game/play/gamemode.h"
#include "screen_fixture.h"
#include "support/bmp_writer.h"
#include "support/log_capture.h"
#include "support/scoped.h"

class MenuScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (!Open()) GTEST_SKIP() << "no window or device here";
        RwImageRegisterImageFormat("bmp", RwImageReadBMP, RwImageWriteBMP);
        for (const char* folder :
             {"Textures/Menu/Load", "Textures/Menu/Start", "Textures/Menu/Splash", "Video", "Save"})
            tree.MakeDir(folder);
        SetFolder(manager.texturesFolder, "Textures");
        SetFolder(manager.videoFolder, "Video");
        SetFolder(manager.saveFolder, "Save");
        Picture("Textures/Menu/Load/Load.bmp", 0x202020);
        screen.camera = screen.camera2d = camera;
        g_GameLink.sceneFields = [](SCENE* s) -> SceneLink* { return s; };
        g_GameLink.gameMode = []() -> InteractionMode* { return g_GameMode; };
        g_GameLink.gameModeFields = [](InteractionMode* m) -> GameModeLink* { return static_cast<GAMEMODE*>(m); };
        g_GameLink.deleteGameMode = [] {
            delete g_GameMode;
            g_GameMode = nullptr;
        };
        current = &screen;
        g_MenuSceneCalls.create = []() -> SCENE* { return current; };
        g_MenuSceneCalls.destroy = [](SCENE*) {};
        manager.modeStack = &stack;
        stack.manager = &manager;
    }
    void TearDown() override {
        stack.Clear();
        manager.modeStack = nullptr;
        delete g_GameMode;
        g_GameMode = nullptr;
        // The developer screens a test switched to.
        delete g_TestMenu;
        g_TestMenu = nullptr;
        delete g_MissionMenu;
        g_MissionMenu = nullptr;
        // The camera is the screen test's: the scene's own teardown must not destroy it.
        screen.camera = screen.camera2d = nullptr;
        ScreenTest::TearDown();
    }

    void SetFolder(char* out, const char* relative) {
        std::snprintf(out, 260, "%s", WindowsPath(tree.Path(relative)).c_str());
    }
    // A small one-colour picture at a path below the tree.
    void Picture(const std::string& relative, uint32_t rgb, int w = 16, int h = 16) {
        ASSERT_TRUE(WriteSolidBmp(tree.Path(relative), w, h, rgb));
    }
    // The settings file System/Brackwell.ini with this text, as the program's settings.
    void Settings(const std::string& text) {
        tree.WriteFile("System/Brackwell.ini", text);
        std::snprintf(g_IniPath, sizeof(g_IniPath), "%s", WindowsPath(tree.Path("System/Brackwell.ini")).c_str());
    }
    // One frame of a mode as the manager runs it: the step, then the drawing while the
    // step answers 2. The step's result.
    int Frame(InteractionMode* mode) {
        const int result = mode->Update(0.016f);
        if (result == 2 && mode->scene) {
            mode->PreRenderAll(0.016f);
            // Drawn as the manager draws: inside the frame buffer's render context.
            if (RwRasterPushContext(camera->frameBuffer)) {
                mode->RenderAll(0.016f);
                RwRasterPopContext();
            }
        }
        return result;
    }
    int FindLine(const std::string& text) const {
        const std::vector<std::string> lines = log.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(text, 0) == 0) return static_cast<int>(i);
        return -1;
    }

    static inline SCENE* current = nullptr;
    LogCapture log;
    SCENE screen;
    InteractionModeList stack;
    ScopedValue<GameLink> link{g_GameLink};
    ScopedValue<MenuSceneCalls> sceneCalls{g_MenuSceneCalls};
    ScopedValue<SCENE*> menuScene{g_MenuScene};
    ScopedValue<InteractionMode*> startMenu{g_StartMenu};
    ScopedValue<InteractionMode*> testMenu{g_TestMenu};
    ScopedValue<InteractionMode*> missionMenu{g_MissionMenu};
    ScopedValue<decltype(g_IniPath)> iniPath{g_IniPath};
    ScopedValue<PlayerProfile> profile{g_Profile};
    ScopedValue<int32_t> level{g_LevelIndex};
    ScopedValue<int32_t> nextLevel{g_NextLevel};
    ScopedValue<int32_t> vehicle{g_StartVehicle};
    ScopedValue<DMData> start{DM_Data};
    ScopedValue<int> windowed{g_Windowed};
    ScopedValue<int> detail{g_DetailLevel};
};

// The game played in this process on a fresh sample tree: the engine on the software device
// (full screen, no window) with every plugin the program attaches and its file systems, the
// manager's folders in the tree, the camera manager and the sound system made as the
// manager makes them, and the game layers connected as the program connects them. A test
// may change the tree's files, then starts a GAMEMODE through OnActivate on a level and
// save point, steps its frames and reads the log, the game's globals and the files it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_layers.h"
#include "app/game_link.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/settings.h"
#include "app/sound/sound_system.h"
#include "e2e/program_process.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "support/scoped.h"

// Attaches every plugin in the order the manager attaches them; false when one fails.
bool SampleGameAttachPlugins();
// Starts the engine on the software device (full screen at 800 x 600, no window, one
// rasterizer worker) with those plugins, the image formats and the file systems; stops it.
bool SampleGameEngineStart();
void SampleGameEngineStop();

class SampleGame : public ProgramProcess {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override;
    void TearDown() override;

    // Starts the game mode on the level at the save point, as a loaded game does, through
    // GAMEMODE::OnActivate; `mode` is null when it failed (the log says why).
    void Start(int32_t level = 1, int32_t savePoint = 0, int32_t startVehicle = 0);
    // ASSERTs the start; call under ASSERT_NO_FATAL_FAILURE.
    void StartOrFail(int32_t level = 1, int32_t savePoint = 0, int32_t startVehicle = 0);
    // Runs GAMEMODE::Execute for that many frames of 1/60 s; false when a frame asked to
    // leave the game (its result was not 2). `render` also draws each frame; a frame that
    // ends an input flush (the first after a start) is always drawn, as the program would.
    bool Step(int frames, bool render = false);
    // Draws one frame as the manager does: PreRender, then Render into the camera's raster.
    void Render();
    // Tears the game mode down (Deactivate and delete); also done at the end of each test.
    void Stop();

    // The index of the first log line holding the text at or after `from`, or -1.
    int FindLine(const std::string& text, int from = 0) const;
    bool LogHas(const std::string& text) const { return FindLine(text) >= 0; }
    // The log's error lines, for failure messages.
    std::string Errors() const;
    // Host path in the tree of the sample data ("Data/Levels/Level1/Level.dat").
    std::string DataPath(const std::string& relative) const { return tree_.Path(relative); }

    MANAGER manager_;
    GAMEMODE* mode = nullptr;
    SoundSystem* sound_ = nullptr;
    bool engine_ = false;

private:
    ScopedValue<MANAGER*> savedManager_{g_Manager};
    ScopedValue<GAMEMODE*> savedGameMode_{g_GameMode};
    ScopedValue<GameLink> savedGameLink_{g_GameLink};
    ScopedValue<PlayerProfile> savedProfile_{g_Profile};
    ScopedValue<int32_t> savedNextLevel_{g_NextLevel};
    ScopedValue<int32_t> savedLevel_{g_LevelIndex};
    ScopedValue<int32_t> savedStartVehicle_{g_StartVehicle};
    ScopedValue<int> savedDetail_{g_DetailLevel};
    ScopedValue<SoundSystem*> savedSound_{g_SoundSystem};
    ScopedValue<CamFunctions*> savedCameras_{g_CameraManager};
    ScopedValue<decltype(g_LogPath)> savedLogPath_{g_LogPath};
    ScopedValue<int> savedLogging_{g_LoggingEnabled};
    ScopedValue<int> savedErrors_{g_ErrorCount};
    ScopedValue<decltype(g_IniPath)> savedIni_{g_IniPath};
};

// The game mode's frame in the sample level at 800 x 600 with two rasterizer workers: the
// game mode loads the level (scene, player on foot, HUD art, panels) and each frame runs
// GAMEMODE::Execute, GAMEMODE::PreRender and GAMEMODE::Render with the player walking
// forward, then presents.
//
// BM_GameFrame is the whole frame; BM_GameExecute is the frame's step alone (input, physics,
// scene, camera and the mission bookkeeping), without drawing. The game mode's own share is
// the step minus what the scene does (see bench/scene_frame.cpp): the target for that share
// is under 1 ms on one core.

#include <benchmark/benchmark.h>

#include <string>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "bench/level_bench.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/world/rw_world.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "support/level_scene_models.h"
#include "support/temp_tree.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr float kFrame = 1.0f / 60.0f;

struct Bench : LevelBench {
    bool ok = false;
    GAMEMODE* mode = nullptr;

    Bench() : LevelBench("GameFrame", kWidth, kHeight) {
        if (!started) return;
        DataFolder("Models", manager.modelsFolder);
        DataFolder("Textures", manager.texturesFolder);
        DataFolder("Levels", manager.levelsFolder);
        DataFolder("Sounds", manager.soundsFolder);
        DataFolder("Save", manager.saveFolder);
        manager.SetScreenSize(kWidth, kHeight);
        g_Manager = &manager;
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        if (!WriteLevelSceneFiles(tree.Path("Levels"), "Level1") || !WriteSkyboxFiles(tree.Path("Models")) ||
            !WriteVehicleModelFiles(tree.Path("Models")))
            return;
        ResetProfile(&g_Profile);
        g_NextLevel = 1;
        mode = new GAMEMODE(&manager, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT);
        ok = mode->OnActivate() && mode->player;
    }
    ~Bench() {
        if (mode) mode->Deactivate();
        delete mode;
    }

    void Step() {
        mode->player->Move(1.0f);
        mode->Execute(kFrame);
    }
    void Frame() {
        Step();
        mode->PreRender(kFrame);
        if (mode->scene->camera && RwRasterPushContext(mode->scene->camera->frameBuffer)) {
            mode->Render(kFrame);
            RwRasterPopContext();
        }
        RwCameraShowRaster(mode->scene->camera, nullptr, 0);
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void RunFrames(benchmark::State& state, bool draw) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("no device or the level did not load");
        return;
    }
    b.Frame();
    for (auto _ : state) {
        if (draw) {
            b.Frame();
        } else {
            b.Step();
            RwFrameSyncDirty();  // what the camera's update does in a drawn frame
        }
    }
}

void BM_GameFrame(benchmark::State& state) { RunFrames(state, true); }
void BM_GameExecute(benchmark::State& state) { RunFrames(state, false); }

}  // namespace

BENCHMARK(BM_GameFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameExecute)->Unit(benchmark::kMicrosecond);

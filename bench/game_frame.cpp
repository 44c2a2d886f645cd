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
#include "bench/bench_screen.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_geo_flags.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "platform/d3d9/d3d9_testing.h"
#include "support/level_scene_models.h"
#include "support/temp_tree.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr float kFrame = 1.0f / 60.0f;

struct Bench {
    bool ok = false;
    HWND window = nullptr;
    TempTree tree;
    MANAGER manager;
    GAMEMODE* mode = nullptr;

    Bench() {
        D3D9TestSetThreadCount(2);
        D3D9TestConfig config = D3D9TestDefaultConfig();
        config.adapters[0].desktop = {kWidth, kHeight, 60, D3DFMT_X8R8G8B8};
        D3D9TestSetConfig(config);
        window = BenchWindow("GameFrame", kWidth, kHeight);
        if (window == nullptr) return;
        static HWND openWindow;
        openWindow = window;
        RwD3D9InstallDriver();
        if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, 8u << 20) || !RwWorldPluginAttach() ||
            !RwD3D9WorldAttach() || !RwCollisionPluginAttach() || !RwMatFXPluginAttach() || !RwSkinPluginAttach() ||
            !RwPVSPluginAttach() || !RwDMorphPluginAttach() || !RwHAnimPluginAttach() || !RwUserDataPluginAttach() ||
            !RwpBodyPluginAttach() || !RwPTankPluginAttach() || !RwParticlePluginAttach() ||
            !RwGeoFlagsSectorPluginAttach() || !RwAnimPluginAttach() || !RwEngineOpen(&openWindow) ||
            !RwEngineSetVideoMode(0) || !RwEngineStart())
            return;
        if (!RwFileSystemManagerOpen(-1) || !StartFileSystems()) return;
        for (const char* sub : {"Models", "Textures", "Levels", "Sounds", "Save"})
            tree.MakeDir(sub);
        std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Models", tree.win().c_str());
        std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s\\Textures", tree.win().c_str());
        std::snprintf(manager.levelsFolder, sizeof(manager.levelsFolder), "%s\\Levels", tree.win().c_str());
        std::snprintf(manager.soundsFolder, sizeof(manager.soundsFolder), "%s\\Sounds", tree.win().c_str());
        std::snprintf(manager.saveFolder, sizeof(manager.saveFolder), "%s\\Save", tree.win().c_str());
        manager.SetScreenSize(kWidth, kHeight);
        g_Manager = &manager;
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        if (!WriteLevelSceneFiles(tree.Path("Levels"), "Level1") || !WriteSkyboxFiles(tree.Path("Models"))) return;
        ResetProfile(&g_Profile);
        g_NextLevel = 1;
        mode = new GAMEMODE(&manager, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT);
        ok = mode->OnActivate() && mode->player;
    }
    ~Bench() {
        if (mode) mode->Deactivate();
        delete mode;
        g_Manager = nullptr;
        RwFileSystemManagerClose();
        BenchEngineStop(window);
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

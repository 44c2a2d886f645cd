// The security cameras' render passes over the sample level's world with the software
// device (an 800 x 600 window) and two rasterizer workers: three cameras whose gate is
// open (the recording gadget on) each clear their 256 x 256 picture and draw the world
// into it every frame.
//
// BM_SecurityCamPasses is one frame of the three cameras (sweep and pass); the counter
// per_pass is the time of one camera's pass. The target is under 2 ms a pass.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/manager.h"
#include "bench/level_bench.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/props/security_cam.h"
#include "game/level/scene.h"
#include "support/level_scene_models.h"
#include "support/scenery_models.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kCameras = 3;
constexpr float kFrame = 1.0f / 60.0f;

struct Bench : LevelBench {
    bool ok = false;
    std::string levelFolder;

    Bench() : LevelBench("SecurityCams", kWidth, kHeight) {
        if (!started) return;
        DataFolder("Models", manager.modelsFolder);
        DataFolder("Textures", manager.texturesFolder);
        DataFolder("Levels", manager.levelsFolder);
        g_Manager = &manager;
        g_LevelIndex = 1;
        g_DetailLevel = 2;
        levelFolder = tree.win() + "\\Levels\\Level1\\";
        ok = WriteLevelSceneFiles(tree.Path("Levels"), "Level1");
        for (int i = 0; ok && i < kCameras; ++i)
            ok = WriteSecurityCamModel(tree.Path("Levels/Level1/Objects/SecurityCams"), "cam" + std::to_string(i), true,
                                       4.0f);
        // The gate is open on every frame, as with the gadget switched on.
        g_LevelLink.gadgetOn = [] { return 1; };
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void BM_SecurityCamPasses(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("no device or sample data");
        return;
    }
    SCENE scene;
    if (!scene.Create(b.levelFolder.c_str(), 1, 1, 0, 0, 0, 0, 1)) {
        state.SkipWithError("the level did not build");
        return;
    }
    const std::string objects = b.levelFolder + "Objects\\";
    CreateSecurityCams(&scene, objects.c_str());
    std::vector<SECURITYCAM*> cams;
    for (int i = 0; i < g_ObjectList.count; ++i)
        if (g_ObjectList.data[i]->kind == OBJECT_KIND_SECURITYCAM)
            cams.push_back(static_cast<SECURITYCAM*>(g_ObjectList.data[i]));
    if (cams.size() != kCameras) {
        state.SkipWithError("the cameras were not made");
        OBJECT::DestroyAll();
        return;
    }
    // Up on poles over the level, each looking across it.
    for (size_t i = 0; i < cams.size(); ++i) {
        RwFrame* mount = RwClumpGetFrame(cams[i]->clump);
        RwFrameGetMatrix(mount)->pos = {-30.0f + 30.0f * static_cast<float>(i), 8.0f, -30.0f};
        RwFrameMarkDirty(mount);
    }
    for (auto _ : state)
        for (SECURITYCAM* cam : cams)
            cam->Update(kFrame);
    state.counters["per_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCameras,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    OBJECT::DestroyAll();
}

}  // namespace

BENCHMARK(BM_SecurityCamPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

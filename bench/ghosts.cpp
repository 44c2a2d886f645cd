// Cost of the ghost soldiers in a level frame: 30 ghosts made by the loader from ten herd
// placements on a flat world with a physics universe, all inside the camera's 100.0 and
// chasing the player on foot, so every one runs both obstacle probes ahead of it (the
// collision world's and the bodies' of the other clumps) each frame. One frame is every
// ghost's Update (the AI) and one PreUpdate (the walking step) on one core; "blocks" and
// "news" count the engine's and the C++ allocations a frame makes (the goal is 0). The
// ghosts are part of the level frame that also holds 300 physics props, 10 crocodiles and
// 5 dragonflies, which together stay under 0.5 ms.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/manager.h"
#include "bench/bench_memory.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/creatures/confederate.h"
#include "game/creatures/creature.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/model_kit.h"
#include "support/prop_models.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

long g_BenchNews = 0;

__attribute__((noinline)) void* operator new(std::size_t size) {
    ++g_BenchNews;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kHerds = 10;
constexpr float kStep = 1.0f / 60.0f;

RwBool AttachGhostPlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

CreatureModel GhostModel() {
    std::vector<CreatureAnim> anims = {{"walk.anm", 0.8f, 8.0f}};
    for (int i = 1; i <= 9; ++i)
        anims.push_back({nullptr, 0.6f, 10.0f});
    return {{120, 125, 140, 255},
            {0.25f, 0.775f, 0.15f},
            {{"head", {0.0f, 1.7f, 0.0f}, 0.11f},
             {"attack01", {0.3f, 1.0f, 0.3f}, 0.05f},
             {"eyel", {-0.04f, 1.72f, 0.1f}, 0.02f},
             {"eyer", {0.04f, 1.72f, 0.1f}, 0.02f}},
            anims};
}

void BM_GhostFrame(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachGhostPlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    static const char* const kAnimFiles[] = {"anim1.anm", "anim2.anm", "anim3.anm", "anim4.anm", "anim5.anm",
                                             "anim6.anm", "anim7.anm", "anim8.anm", "anim9.anm"};
    CreatureModel model = GhostModel();
    for (int i = 1; i <= 9; ++i)
        model.anims[i].file = kAnimFiles[i - 1];
    if (!WriteCreatureModelFolder(tree.Path("Models/ConfederateSoldier"), model)) {
        state.SkipWithError("ghost model not written");
        return;
    }
    // Ten herds on a ring of radius 40 round the player, each facing him.
    for (int h = 0; h < kHerds; ++h) {
        const float a = 6.2831853f * static_cast<float>(h) / kHerds;
        const RwV3d at = {40.0f * std::sin(a), 1.0f, 40.0f * std::cos(a)};
        const float heading = std::fmod(a * 57.2957795f + 180.0f, 360.0f);
        WritePlacementModel(tree.Path("Objects/Ghosts/herd" + std::to_string(h) + ".dff"), at, heading);
    }
    MANAGER manager;
    std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Models", tree.win().c_str());
    g_Manager = &manager;

    SCENE scene;
    const std::vector<std::array<RwV3d, 3>> ground = {{{{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}}},
                                                      {{{-100, 0, -100}, {100, 0, 100}, {100, 0, -100}}}};
    scene.world = CollReadWorld(CollWorldBody(ground, 8));
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, 40, 5);
    RwpBodyAddToParams(&params, 100, 50);
    RwpUniverseParamsSetVolumes(&params, 40);
    RwpUniverseParamsSetLimits(&params, 100, 250, 250, 10);
    const RwpBBox bounds = {{200.0f, 200.0f, 200.0f}, {-200.0f, -200.0f, -200.0f}};
    scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    scene.camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(scene.camera, cameraFrame);
    static OBJECT* s_player = nullptr;
    OBJECT player(&scene);
    player.kind = OBJECT_KIND_PLAYER;
    player.frame = RwFrameCreate();
    player.target.health = 1.0e9f;
    s_player = &player;
    g_LevelLink.controlledObject = []() -> OBJECT* { return s_player; };

    const std::string objects = tree.win() + "\\Objects\\";
    CreateConfederates(&scene, objects.c_str(), 1);
    if (g_Confederates.count != kHerds * CONFEDERATE_GROUP) {
        state.SkipWithError("ghosts not created");
        return;
    }
    std::vector<CONFEDERATE*> ghosts;
    for (int i = 0; i < g_Confederates.count; ++i)
        ghosts.push_back(static_cast<CONFEDERATE*>(g_Confederates.data[i]));
    // Settle: every ghost comes into the world near the camera and starts its chase.
    for (int frame = 0; frame < 10; ++frame) {
        for (CONFEDERATE* g : ghosts) {
            g->Update(kStep);
            g->PreUpdate(kStep);
        }
    }
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        for (CONFEDERATE* g : ghosts)
            g->Update(kStep);
        for (CONFEDERATE* g : ghosts)
            g->PreUpdate(kStep);
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int chasing = 0;
    for (const CONFEDERATE* g : ghosts)
        chasing += g->inWorld && g->chasing ? 1 : 0;
    state.counters["chasing"] = chasing;
    for (CONFEDERATE* g : ghosts)
        delete g;
    g_Confederates.Free();
    g_LevelLink.controlledObject = nullptr;
    g_Manager = nullptr;
    RwFrameDestroy(player.frame);
    player.frame = nullptr;
    RwCameraSetFrame(scene.camera, nullptr);
    RwFrameDestroy(cameraFrame);
    RwCameraDestroy(scene.camera);
    scene.camera = nullptr;
    RwpUniverseDestroy(scene.universe);
    scene.universe = nullptr;
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
    RwFileSystemManagerClose();
    TestEngineStop();
}
BENCHMARK(BM_GhostFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Cost of the farm dogs in a level frame: 20 dogs made by the loader from 20 looping paths
// on a flat world with a physics universe, all inside the camera's 100.0 and walking. One
// frame is every dog's Update (the AI) and one PreUpdate (the walking step) on one core;
// "blocks" and "news" count the engine's and the C++ allocations a frame makes (the goal
// is 0). The dogs are part of the level frame that also walks 204 chickens and chases with
// 4 three-headed dogs, which together stay under 1 ms.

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
#include "game/creatures/creature.h"
#include "game/creatures/dog.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/spline_writer.h"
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

constexpr int kDogs = 20;
constexpr int kDogPathPoints = 8;
constexpr float kStep = 1.0f / 60.0f;

RwBool AttachDogPlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

void BM_DogFrame(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachDogPlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    const CreatureModel dogModel = {
        {120, 85, 50, 255},
        {0.18f, 0.3f, 0.4f},
        {{"head", {0.0f, 0.6f, 0.5f}, 0.1f}},
        {{"walk.anm", 0.8f, 8.0f}, {"Idle0.anm", 2.0f, 3.0f}, {"Attack.anm", 0.6f, 20.0f}, {"Death.anm", 1.0f, 30.0f}}};
    if (!WriteCreatureModelFolder(tree.Path("Models/Dog"), dogModel)) {
        state.SkipWithError("dog model not written");
        return;
    }
    // Twenty loops of radius 4 on a grid within 40 of the camera.
    for (int d = 0; d < kDogs; ++d) {
        const float cx = -32.0f + 16.0f * static_cast<float>(d % 5);
        const float cz = -24.0f + 16.0f * static_cast<float>(d / 5);
        std::vector<RwV3d> points;
        for (int i = 0; i < kDogPathPoints; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kDogPathPoints;
            points.push_back({cx + 4.0f * std::sin(a), 1.0f, cz + 4.0f * std::cos(a)});
        }
        WriteFileWithFolders(tree.Path("Objects/Dogs/dog" + std::to_string(d) + ".spl"),
                             SplineFile("dog", rwSPLINETYPECLOSEDLOOPBSPLINE, points));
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
    RwpRagdollAddToParams(&params, 10, 5);
    RwpBodyAddToParams(&params, 100, 50);
    RwpUniverseParamsSetVolumes(&params, 20);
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
    s_player = &player;
    g_LevelLink.controlledObject = []() -> OBJECT* { return s_player; };

    const std::string objects = tree.win() + "\\Objects\\";
    CreateDogs(&scene, objects.c_str(), 1);
    if (g_Dogs.count != kDogs) {
        state.SkipWithError("dogs not created");
        return;
    }
    std::vector<DOG*> dogs;
    for (int i = 0; i < g_Dogs.count; ++i)
        dogs.push_back(static_cast<DOG*>(g_Dogs.data[i]));
    // Settle: every dog comes into the world near the camera and starts walking.
    for (int frame = 0; frame < 10; ++frame) {
        for (DOG* d : dogs) {
            d->Update(kStep);
            d->PreUpdate(kStep);
        }
    }
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        for (DOG* d : dogs)
            d->Update(kStep);
        for (DOG* d : dogs)
            d->PreUpdate(kStep);
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int walking = 0;
    for (const DOG* d : dogs)
        walking += d->inWorld && d->controls.move != 0.0f ? 1 : 0;
    state.counters["walking"] = walking;
    for (DOG* d : dogs)
        delete d;
    g_Dogs.Free();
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
BENCHMARK(BM_DogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

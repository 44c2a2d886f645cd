// Cost of the giant dragonflies in a level frame: 5 dragonflies made by the loader from 5
// looping paths over a flat world, the player standing so that three of them attack him
// (flying at him, hopping, turning to face him) and two cruise their loops. One frame is
// every dragonfly's Update on one core (they have no physics step); "blocks" and "news"
// count the engine's and the C++ allocations a frame makes (the goal is 0: an attack itself,
// every 2.5 s or more, launches a projectile, so the attack timers are held off here).
// The dragonflies are part of the level frame of ghosts, crocodiles and props that stays
// under 0.5 ms.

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
#include "engine/core/rw_matrix.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/creatures/dragonfly.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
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

constexpr int kDragonflies = 5;
constexpr int kPathPoints = 8;
constexpr float kStep = 1.0f / 60.0f;

RwBool AttachDragonflyPlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

bool WriteDragonflyModel(const std::string& folder) {
    const CreatureModel model = {
        {60, 110, 150, 255},
        {0.25f, 0.2f, 0.8f},
        {{"root", {0, 0.45f, 0}, 0.5f},
         {"attack01", {0, 0.15f, 0.9f}, 0.05f},
         {"attack02", {0, 0.3f, 0.9f}, 0.05f},
         {"eyel", {-0.1f, 0.4f, 0.8f}, 0.05f},
         {"eyer", {0.1f, 0.4f, 0.8f}, 0.05f}},
        {{"flying.anm", 0.4f, 6.0f}, {"attack1.anm", 0.6f, 20.0f}, {"attack2.anm", 0.6f, 15.0f}}};
    if (!WriteCreatureModelFolder(folder, model)) return false;
    return std::rename((folder + "/base.dff").c_str(), (folder + "/dragonfly.dff").c_str()) == 0;
}

void BM_DragonflyFrame(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachDragonflyPlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    if (!WriteDragonflyModel(tree.Path("Models/Dragonfly"))) {
        state.SkipWithError("dragonfly model not written");
        return;
    }
    // Five loops of radius 4 in a row along x, 30 apart; the player stands within 50.0 of the first three.
    for (int d = 0; d < kDragonflies; ++d) {
        const float cx = 30.0f * static_cast<float>(d);
        std::vector<RwV3d> points;
        for (int i = 0; i < kPathPoints; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kPathPoints;
            points.push_back({cx + 4.0f * std::sin(a), 3.0f, 4.0f * std::cos(a)});
        }
        WriteFileWithFolders(tree.Path("Objects/Dragonflys/loop" + std::to_string(d) + ".spl"),
                             SplineFile("loop", rwSPLINETYPECLOSEDLOOPBSPLINE, points));
    }
    MANAGER manager;
    std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Models", tree.win().c_str());
    g_Manager = &manager;

    SCENE scene;
    const std::vector<std::array<RwV3d, 3>> ground = {{{{-200, 0, -200}, {-200, 0, 200}, {200, 0, 200}}},
                                                      {{{-200, 0, -200}, {200, 0, 200}, {200, 0, -200}}}};
    scene.world = CollReadWorld(CollWorldBody(ground, 8));
    scene.camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(scene.camera, cameraFrame);
    {
        GAMEMODE mode(nullptr, 0, 10);
        mode.currentSequence = -1;
        auto* player = new PLAYER(&scene);
        player->frame = RwFrameCreate();
        RwFrameGetMatrix(player->frame)->pos = {15.0f, 1.0f, 20.0f};
        RwMatrixUpdate(RwFrameGetMatrix(player->frame));
        mode.player = player;
        mode.controlled = player;
        g_GameMode = &mode;

        const std::string objects = tree.win() + "\\Objects\\";
        CreateDragonflys(&scene, objects.c_str(), 1);
        std::vector<DRAGONFLY*> dragonflies;
        for (int i = 0; i < g_ObjectList.count; ++i) {
            OBJECT* object = g_ObjectList.data[i];
            if (object->GetType()->IsKindOf(DRAGONFLY::StaticType()))
                dragonflies.push_back(static_cast<DRAGONFLY*>(object));
        }
        if (static_cast<int>(dragonflies.size()) == kDragonflies) {
            // Settle: the near ones close in on the player and start hopping.
            for (int frame = 0; frame < 300; ++frame) {
                for (DRAGONFLY* d : dragonflies) {
                    d->attackTimer = 1000.0f;
                    d->Update(kStep);
                }
            }
            long blocks = 0, news = 0;
            for (auto _ : state) {
                for (DRAGONFLY* d : dragonflies)
                    d->attackTimer = 1000.0f;
                g_BenchBlocks = 0;
                g_BenchNews = 0;
                for (DRAGONFLY* d : dragonflies)
                    d->Update(kStep);
                blocks = g_BenchBlocks;
                news = g_BenchNews;
            }
            state.counters["blocks"] = static_cast<double>(blocks);
            state.counters["news"] = static_cast<double>(news);
            int attacking = 0;
            for (const DRAGONFLY* d : dragonflies)
                attacking += d->attacking ? 1 : 0;
            state.counters["attacking"] = attacking;
        } else {
            state.SkipWithError("dragonflies not created");
        }
        for (DRAGONFLY* d : dragonflies)
            delete d;
        g_Dragonfly = nullptr;
        g_GameMode = nullptr;
        RwFrameDestroy(player->frame);
        player->frame = nullptr;
        delete player;
    }
    g_Manager = nullptr;
    RwCameraSetFrame(scene.camera, nullptr);
    RwFrameDestroy(cameraFrame);
    RwCameraDestroy(scene.camera);
    scene.camera = nullptr;
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
    RwFileSystemManagerClose();
    TestEngineStop();
}
BENCHMARK(BM_DragonflyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

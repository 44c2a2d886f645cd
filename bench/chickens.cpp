// Cost of the chickens in a farm frame: 204 hatched chickens (six on each of 34 looping
// paths) walking their paths on a flat world with a physics universe, all inside the
// camera's reach and the player out of their reach. One frame is every chicken's Update
// (the AI) and one PreUpdate (the walking step) on one core; the goal is under 1 ms a
// frame. And 200 chickens still in their eggs, whose frame is their Updates alone; the
// goal is under 0.1 ms. "blocks" and "news" count the engine's and C++ allocations a frame
// makes (the goal is 0).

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
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "game/creatures/chicken.h"
#include "game/creatures/creature.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "game/play/player/player.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/model_kit.h"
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

constexpr int kPaths = 34;
constexpr int kEggs = 200;
constexpr int kPathPoints = 12;
constexpr float kStep = 1.0f / 60.0f;

RwBool AttachChickenPlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

OBJECT* s_controlled = nullptr;

// The engine, the model files, a flat world of 200 by 200 with a universe, the camera at
// the origin and the player 60 units away (out of every chicken's reach).
class ChickenStage {
public:
    bool Start(bool withEgg) {
        if (!TestEngineStartWith({AttachChickenPlugins}, 0x400000, &kBenchCountingMemory)) return false;
        started = true;
        RwFileSystemManagerOpen(-1);
        StartFileSystems();
        const CreatureModel chicken = {{245, 245, 240, 255}, {0.12f, 0.15f, 0.18f}, {}, {{"walk.anm", 1.0f, 10.0f}}};
        if (!WriteCreatureModelFolder(tree.Path("Models/Chicken"), chicken)) return false;
        if (withEgg) {
            RwClump* egg = RwClumpCreate();
            RwFrame* root = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
            RwClumpSetFrame(egg, root);
            RwGeometry* shell = MakeBoxGeometry({0.1f, 0.15f, 0.1f}, {0.0f, 0.15f, 0.0f}, {255, 255, 255, 255});
            AddAtomic(egg, root, shell);
            RwGeometryDestroy(shell);
            if (!WriteModelFile(tree.Path("Models/Egg/Egg.dff"), egg)) return false;
        }
        std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Models", tree.win().c_str());
        g_Manager = &manager;
        const std::vector<std::array<RwV3d, 3>> ground = {{{{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}}},
                                                          {{{-100, 0, -100}, {100, 0, 100}, {100, 0, -100}}}};
        scene.world = CollReadWorld(CollWorldBody(ground, 8));
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpRagdollAddToParams(&params, 10, 5);
        RwpBodyAddToParams(&params, 500, 200);
        RwpUniverseParamsSetVolumes(&params, 20);
        RwpUniverseParamsSetLimits(&params, 300, 250, 250, 10);
        const RwpBBox bounds = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
        scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        if (!scene.world || !scene.universe) return false;
        scene.camera = RwCameraCreate();
        cameraFrame = RwFrameCreate();
        RwCameraSetFrame(scene.camera, cameraFrame);
        player = new PLAYER(&scene);
        player->kind = OBJECT_KIND_PLAYER;
        player->frame = RwFrameCreate();
        RwFrameGetMatrix(player->frame)->pos = {0.0f, 1.0f, 60.0f};
        s_controlled = player;
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        return true;
    }
    // Six chickens on each of `paths` loops of radius 3 spread over the ground, at most
    // `count` of them.
    bool MakeChickens(int paths, int count) {
        const std::string folder = tree.win() + "\\Models\\Chicken\\";
        for (int p = 0; p < paths; ++p) {
            const float cx = -45.0f + 15.0f * static_cast<float>(p % 7);
            const float cz = -45.0f + 15.0f * static_cast<float>(p / 7);
            std::vector<RwV3d> points;
            for (int i = 0; i < kPathPoints; ++i) {
                const float a = 6.2831853f * static_cast<float>(i) / kPathPoints;
                points.push_back({cx + 3.0f * std::sin(a), 1.0f, cz + 3.0f * std::cos(a)});
            }
            const std::string file = "Paths/path" + std::to_string(p) + ".spl";
            if (!WriteFileWithFolders(tree.Path(file), SplineFile("path", rwSPLINETYPECLOSEDLOOPBSPLINE, points)))
                return false;
            const std::string path = tree.win() + "\\Paths\\path" + std::to_string(p) + ".spl";
            for (int i = 0; i < CHICKENS_PER_PATH && static_cast<int>(chickens.size()) < count; ++i) {
                auto* chicken = new CHICKEN(&scene);
                if (!chicken->Create(folder.c_str(), path.c_str(), 0, i)) {
                    delete chicken;
                    return false;
                }
                chickens.push_back(chicken);
            }
        }
        return true;
    }
    ~ChickenStage() {
        for (CHICKEN* c : chickens)
            delete c;
        if (!started) return;
        g_LevelLink.controlledObject = nullptr;
        s_controlled = nullptr;
        if (player) {
            RwFrameDestroy(player->frame);
            player->frame = nullptr;
            delete player;
        }
        if (scene.camera) {
            RwCameraSetFrame(scene.camera, nullptr);
            RwFrameDestroy(cameraFrame);
            RwCameraDestroy(scene.camera);
            scene.camera = nullptr;
        }
        if (scene.universe) RwpUniverseDestroy(scene.universe);
        scene.universe = nullptr;
        if (scene.world) RwWorldDestroy(scene.world);
        scene.world = nullptr;
        g_Manager = nullptr;
        RwFileSystemManagerClose();
        TestEngineStop();
    }

    TempTree tree;
    bool started = false;
    MANAGER manager;
    SCENE scene;
    RwFrame* cameraFrame = nullptr;
    PLAYER* player = nullptr;
    std::vector<CHICKEN*> chickens;
};

void Report(benchmark::State& state, long blocks, long news, const std::vector<CHICKEN*>& chickens) {
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int inWorld = 0, eggs = 0;
    for (const CHICKEN* c : chickens) {
        inWorld += c->inWorld ? 1 : 0;
        eggs += c->inEgg ? 1 : 0;
    }
    state.counters["inWorld"] = inWorld;
    state.counters["eggs"] = eggs;
}

void BM_ChickensWalking(benchmark::State& state) {
    ChickenStage stage;
    if (!stage.Start(false) || !stage.MakeChickens(kPaths, kPaths * CHICKENS_PER_PATH)) {
        state.SkipWithError("chickens not made");
        return;
    }
    // Settle: every chicken comes into the world and starts along its path.
    for (int frame = 0; frame < 10; ++frame)
        for (CHICKEN* c : stage.chickens) {
            c->Update(kStep);
            c->PreUpdate(kStep);
        }
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        for (CHICKEN* c : stage.chickens)
            c->Update(kStep);
        for (CHICKEN* c : stage.chickens)
            c->PreUpdate(kStep);
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    Report(state, blocks, news, stage.chickens);
}
BENCHMARK(BM_ChickensWalking)->Unit(benchmark::kMicrosecond);

void BM_ChickenEggs(benchmark::State& state) {
    ChickenStage stage;
    // Without a game mode no save point was reached: the eggs keep their time.
    if (!stage.Start(true) || !stage.MakeChickens((kEggs + CHICKENS_PER_PATH - 1) / CHICKENS_PER_PATH, kEggs)) {
        state.SkipWithError("eggs not made");
        return;
    }
    for (CHICKEN* c : stage.chickens)
        c->Update(kStep);
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        for (CHICKEN* c : stage.chickens)
            c->Update(kStep);
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    Report(state, blocks, news, stage.chickens);
}
BENCHMARK(BM_ChickenEggs)->Unit(benchmark::kMicrosecond);

}  // namespace

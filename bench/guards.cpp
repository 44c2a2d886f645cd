// Cost of the guards in a plant frame: 60 guards and 20 deputies made by their loaders from
// placements on a gently uneven ground, all inside the 200 of the distance gate around the
// camera and the player on foot beside it; the guards stand 25 to 190 away (beyond their
// sight, heads sweeping), the deputies 5 to 40 (taking the player as their target). Each
// makes its sight segment every frame. One frame is every Update (the AI) and one
// PreUpdate (the motion step) on one core; "blocks" and "news" count the engine's and the
// C++ allocations a frame makes (the goal is 0) and the goal is under 0.6 ms a frame.
//
// Cost of the game mode's two queries over those 80 guards: the goal is under 5 us each.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "app/manager.h"
#include "bench/bench_memory.h"
#include "bench/bench_news.h"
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
#include "game/creatures/creature_loaders.h"
#include "game/creatures/guard.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "game/play/player/player.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

namespace {

constexpr int kGuards = 60;
constexpr int kDeputies = 20;
constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kPlantLevel = 3;

RwBool AttachGuardPlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

// A plant level with its guards and deputies, made once per benchmark.
struct GuardYard {
    TempTree tree;
    SCENE scene;
    MANAGER manager;
    PLAYER* player = nullptr;
    RwFrame* cameraFrame = nullptr;
    std::vector<GUARD*> guards;
    bool ok = false;

    GuardYard() {
        if (!TestEngineStartWith({AttachGuardPlugins}, 0x400000, &kBenchCountingMemory)) return;
        RwFileSystemManagerOpen(-1);
        StartFileSystems();
        g_LevelIndex = kPlantLevel;
        std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Models", tree.win().c_str());
        g_Manager = &manager;
        for (const char* model : {"GuardPistol", "DeputyPistol"})
            if (!WriteZombieModelFolder(tree.Path(std::string("Models/") + model))) return;
        // 400 by 400 units of 4-unit cells whose corners rise up to 0.3.
        std::mt19937 rng(11);
        std::vector<std::array<RwV3d, 3>> ground = CollTerrain(rng, 100, 100, 4.0f, 0.3f);
        for (auto& t : ground)
            for (RwV3d& v : t) {
                v.x -= 200.0f;
                v.z -= 200.0f;
            }
        scene.world = CollReadWorld(CollWorldBody(ground, 64));
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpRagdollAddToParams(&params, 10, 5);
        RwpBodyAddToParams(&params, 500, 200);
        RwpUniverseParamsSetVolumes(&params, 20);
        RwpUniverseParamsSetLimits(&params, 200, 250, 250, 10);
        const RwpBBox bounds = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
        scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        if (!scene.world || !scene.universe) return;
        scene.camera = RwCameraCreate();
        cameraFrame = RwFrameCreate();
        RwCameraSetFrame(scene.camera, cameraFrame);
        player = new PLAYER(&scene);
        player->kind = OBJECT_KIND_PLAYER;
        player->frame = RwFrameCreate();
        RwFrameGetMatrix(player->frame)->pos = {2.0f, 1.0f, 0.0f};
        player->target.health = 100.0f;
        s_player = player;
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_player; };

        // The guards on a spiral from 25 to 190 out, the deputies on one from 5 to 40.
        for (int i = 0; i < kGuards; ++i) {
            const float a = 2.3999632f * static_cast<float>(i);
            const float r = 25.0f + 165.0f * static_cast<float>(i) / (kGuards - 1);
            if (!Place("Guards", "guard" + std::to_string(i) + ".dff", r * std::sin(a), r * std::cos(a), i * 53))
                return;
        }
        for (int i = 0; i < kDeputies; ++i) {
            const float a = 2.3999632f * static_cast<float>(i) + 1.0f;
            const float r = 5.0f + 35.0f * static_cast<float>(i) / (kDeputies - 1);
            if (!Place("Deputies", "deputy" + std::to_string(i) + ".dff", r * std::sin(a), r * std::cos(a), i * 71))
                return;
        }
        const std::string folder = tree.win() + "\\";
        CreateGuards(&scene, folder.c_str(), 0);
        Keep();
        CreateDeputies(&scene, folder.c_str(), 0);
        Keep();
        ok = static_cast<int>(guards.size()) == kGuards + kDeputies;
    }
    bool Place(const char* sub, const std::string& file, float x, float z, int heading) {
        return WriteModelFile(tree.Path(std::string(sub) + "/" + file),
                              MakePlacementClump({x, 1.0f, z}, static_cast<float>(heading % 360)));
    }
    void Keep() {
        for (int i = 0; i < g_Guards.count; ++i)
            guards.push_back(static_cast<GUARD*>(g_Guards.data[i]));
    }
    // Every guard listed again, for the queries.
    void ListAll() {
        g_Guards.Free();
        for (GUARD* guard : guards) {
            OBJECT* object = guard;
            g_Guards.Add(&object);
        }
    }
    void Frame() {
        for (GUARD* guard : guards)
            guard->Update(kStep);
        for (GUARD* guard : guards)
            guard->PreUpdate(kStep);
    }
    ~GuardYard() {
        for (GUARD* guard : guards)
            delete guard;
        g_Guards.Free();
        g_LevelLink.controlledObject = nullptr;
        s_player = nullptr;
        if (player) {
            if (player->frame) RwFrameDestroy(player->frame);
            player->frame = nullptr;
            delete player;
        }
        if (scene.camera) {
            RwCameraSetFrame(scene.camera, nullptr);
            RwCameraDestroy(scene.camera);
            scene.camera = nullptr;
        }
        if (cameraFrame) RwFrameDestroy(cameraFrame);
        if (scene.universe) RwpUniverseDestroy(scene.universe);
        scene.universe = nullptr;
        if (scene.world) RwWorldDestroy(scene.world);
        scene.world = nullptr;
        g_Manager = nullptr;
        RwFileSystemManagerClose();
        TestEngineStop();
    }

    static OBJECT* s_player;
};
OBJECT* GuardYard::s_player = nullptr;

void BM_GuardFrame(benchmark::State& state) {
    GuardYard yard;
    if (!yard.ok) {
        state.SkipWithError("the yard was not made");
        return;
    }
    // Settle: every guard passes the gate and takes its target.
    for (int i = 0; i < 120; ++i)
        yard.Frame();
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        yard.Frame();
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int inWorld = 0, calm = 0;
    for (const GUARD* guard : yard.guards) {
        inWorld += guard->inWorld ? 1 : 0;
        calm += guard->calm ? 1 : 0;
    }
    state.counters["inWorld"] = inWorld;
    state.counters["calm"] = calm;
}
BENCHMARK(BM_GuardFrame)->Unit(benchmark::kMicrosecond);

void BM_GuardQueries(benchmark::State& state) {
    GuardYard yard;
    if (!yard.ok) {
        state.SkipWithError("the yard was not made");
        return;
    }
    yard.ListAll();
    int32_t answers = 0;
    long news = 0;
    for (auto _ : state) {
        g_BenchNews = 0;
        answers += GUARD::AllDown() + GUARD::ElevatorGuardsDown();
        news = g_BenchNews;
        benchmark::DoNotOptimize(answers);
    }
    state.counters["news"] = static_cast<double>(news);
}
BENCHMARK(BM_GuardQueries)->Unit(benchmark::kNanosecond);

}  // namespace

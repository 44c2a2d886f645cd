// Cost of the three-headed hounds in a frame: four hounds made from a hound model on a
// gently uneven ground with a physics universe, all near the camera and chasing the player
// on foot, who stands among them. One frame is every hound's Update (the AI, the wall probe
// ahead included) and one PreUpdate (the walking step) on one core; "blocks" and "news"
// count the engine's and the C++ allocations a frame makes (the goal is 0).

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
#include "game/creatures/cerebrus.h"
#include "game/creatures/creature.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "game/play/player/player.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

// C++ allocations beside the engine's.
long g_HoundNews = 0;

__attribute__((noinline)) void* operator new(std::size_t size) {
    ++g_HoundNews;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kHounds = 4;
constexpr float kStep = 1.0f / 60.0f;

RwBool AttachHoundPlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

bool WriteHoundModel(const std::string& folder) {
    CreatureModel model = {{60, 30, 25, 255}, {0.35f, 0.45f, 0.8f}, {}, {}};
    const char* const eyes[] = {"eyel", "eyer", "eyel01", "eyer01", "eyel02", "eyer02"};
    for (int i = 0; i < 6; ++i)
        model.parts.push_back({eyes[i], {0.1f * static_cast<float>(i) - 0.25f, 1.1f, 1.0f}, 0.05f});
    for (const char* file : {"Run.anm", "Idle0.anm", "AttackL.anm", "AttackM.anm", "AttackR.anm", "Hit.anm",
                             "DeathLeft.anm", "DeathMiddle.anm", "DeathRight.anm"})
        model.anims.push_back({file, 0.5f, 10.0f});
    return WriteCreatureModelFolder(folder, model);
}

void BM_CerebrusChase(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachHoundPlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    if (!WriteHoundModel(tree.Path("Cerebrus"))) {
        state.SkipWithError("hound model not written");
        return;
    }
    SCENE scene;
    // 80 by 80 units of 4-unit cells whose corners rise up to 0.3.
    std::mt19937 rng(11);
    std::vector<std::array<RwV3d, 3>> ground = CollTerrain(rng, 20, 20, 4.0f, 0.3f);
    for (auto& t : ground)
        for (RwV3d& v : t) {
            v.x -= 40.0f;
            v.z -= 40.0f;
        }
    scene.world = CollReadWorld(CollWorldBody(ground, 64));
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, 10, 5);
    RwpBodyAddToParams(&params, 100, 50);
    RwpUniverseParamsSetVolumes(&params, 20);
    RwpUniverseParamsSetLimits(&params, 50, 250, 250, 10);
    const RwpBBox bounds = {{500.0f, 500.0f, 500.0f}, {-500.0f, -500.0f, -500.0f}};
    scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    if (!scene.world || !scene.universe) {
        state.SkipWithError("ground or universe not made");
        return;
    }
    scene.camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(scene.camera, cameraFrame);
    static OBJECT* s_prey = nullptr;
    PLAYER player(&scene);
    player.kind = OBJECT_KIND_PLAYER;
    player.frame = RwFrameCreate();
    RwFrameGetMatrix(player.frame)->pos = {0.0f, 1.0f, 0.0f};
    player.target.health = 1e9f;  // bitten all along, never dead
    s_prey = &player;
    g_LevelLink.controlledObject = []() -> OBJECT* { return s_prey; };

    const std::string folder = tree.win() + "\\Cerebrus\\";
    std::vector<CEREBRUS*> hounds;
    for (int i = 0; i < kHounds; ++i) {
        // On a ring 15 units about the player, facing away from him, so that they turn and
        // run in.
        const float a = 6.2831853f * static_cast<float>(i) / kHounds;
        RwMatrix m = {};
        SetMatrixHeading(&m, a * 57.29578f);
        m.pos = {15.0f * std::sin(a), 1.0f, 15.0f * std::cos(a)};
        auto* hound = new CEREBRUS(&scene);
        if (!hound->Create(folder.c_str(), nullptr, 0, 0, &m)) {
            delete hound;
            state.SkipWithError("hound not created");
            return;
        }
        hounds.push_back(hound);
    }
    // Settle: every hound passes its presence test and starts its charge.
    for (int frame = 0; frame < 10; ++frame) {
        for (CEREBRUS* h : hounds) {
            h->Update(kStep);
            h->PreUpdate(kStep);
        }
    }
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_HoundNews = 0;
        for (CEREBRUS* h : hounds)
            h->Update(kStep);
        for (CEREBRUS* h : hounds)
            h->PreUpdate(kStep);
        blocks = g_BenchBlocks;
        news = g_HoundNews;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int engaged = 0;
    for (const CEREBRUS* h : hounds)
        engaged += h->engaged;
    state.counters["engaged"] = engaged;
    for (CEREBRUS* h : hounds)
        delete h;
    g_LevelLink.controlledObject = nullptr;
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
BENCHMARK(BM_CerebrusChase)->Unit(benchmark::kMicrosecond);

}  // namespace

// Cost of the zombies in a level frame: 200 zombies made from the sample zombie model on a
// flat world with a physics universe, 100 of them near the camera (inside the distance
// gate) and 100 far away. One frame is every zombie's Update (the AI) and one PreUpdate
// (the motion step) on one core; "blocks" counts the engine allocations a frame makes
// (the goal is 0) and the goal is under 1 ms a frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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
#include "app/manager.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/creatures/zombie.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_world.h"
#include "support/creature_models.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

namespace {

constexpr int kZombies = 200;
constexpr float kStep = 1.0f / 60.0f;

RwBool AttachCreaturePlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

void BM_ZombieFrame(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachCreaturePlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    if (!WriteZombieModelFolder(tree.Path("ZombieMan0"))) {
        state.SkipWithError("zombie model not written");
        return;
    }
    SCENE scene;
    const RwBBox box = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
    scene.world = RwWorldCreate(&box);
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, 10, 5);
    RwpBodyAddToParams(&params, 500, 200);
    RwpUniverseParamsSetVolumes(&params, 20);
    RwpUniverseParamsSetLimits(&params, 100, 250, 250, 10);
    const RwpBBox bounds = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
    scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);

    // The camera at the origin draws the gate; the player stands there too, as the prey.
    scene.camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(scene.camera, cameraFrame);
    static OBJECT* s_player = nullptr;
    OBJECT player(&scene);
    player.frame = RwFrameCreate();
    player.target.health = 100.0f;
    s_player = &player;
    g_LevelLink.controlledObject = []() -> OBJECT* { return s_player; };

    const std::string folder = tree.win() + "\\ZombieMan0\\";
    std::vector<ZOMBIE*> zombies;
    for (int i = 0; i < kZombies; ++i) {
        RwMatrix m = {};
        SetMatrixHeading(&m, static_cast<float>(i * 37 % 360));
        // The first half stands within 50 units of the origin, the rest 500 units away.
        const float spread = i < kZombies / 2 ? 0.45f : 0.0f;
        const float offset = i < kZombies / 2 ? 0.0f : 500.0f;
        m.pos = {offset + spread * static_cast<float>(i % 10) * 10.0f, 0.0f,
                 spread * static_cast<float>(i / 10) * 10.0f};
        auto* zombie = new ZOMBIE(&scene);
        if (!zombie->Create(folder.c_str(), nullptr, i, 0, &m)) {
            delete zombie;
            state.SkipWithError("zombie not created");
            return;
        }
        zombie->risen = 1;
        zombies.push_back(zombie);
    }
    // Settle: every zombie passes its gate, rises and starts walking.
    for (int frame = 0; frame < 10; ++frame) {
        for (ZOMBIE* z : zombies) {
            z->Update(kStep);
            z->PreUpdate(kStep);
        }
    }
    long blocks = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        for (ZOMBIE* z : zombies)
            z->Update(kStep);
        for (ZOMBIE* z : zombies)
            z->PreUpdate(kStep);
        blocks = g_BenchBlocks;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    int inWorld = 0;
    for (const ZOMBIE* z : zombies)
        inWorld += z->inWorld ? 1 : 0;
    state.counters["inWorld"] = inWorld;
    for (ZOMBIE* z : zombies)
        delete z;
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
BENCHMARK(BM_ZombieFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

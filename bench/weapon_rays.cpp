// Weapon ray speed over a level-sized world: terrain of 100,000 triangles in sectors with
// collision trees and 300 box atomics standing on it. BM_ShotgunBlast is one player
// shotgun blast that meets nothing ahead, so that it runs the world test, the atomic test
// and all four side retries. BM_ProjectileFrame is one frame of 200 falling projectiles,
// each testing its path against the world and the atomics. Targets on one core: 200
// microseconds a blast, 500 microseconds a projectile frame.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "support/coll_fixture.h"
#include "support/model_kit.h"
#include "tests/fuzz/fuzz_engine.h"

namespace {

constexpr int kCellsX = 250, kCellsY = 200;  // two triangles a cell: 100,000
constexpr float kCell = 2.0f;
constexpr int kSectorSize = 500, kLeafSize = 4;
constexpr int kAtomics = 300;
constexpr int kProjectiles = 200;

struct Level {
    SCENE* scene = nullptr;
    GAMEMODE* mode = nullptr;
    PLAYER* player = nullptr;
    RwFrame* muzzle = nullptr;
};

Level& TheLevel() {
    static Level level = [] {
        Level l;
        RwDevice record = {};
        record.gammaCorrection = 1.0f;
        if (!fuzz::StartOnLifecycleDevice(record, 0x100000, [] {
                RwWorldPluginAttach();
                RwCollisionPluginAttach();
            }))
            return l;
        std::mt19937 rng(2024);
        l.scene = new SCENE();
        l.scene->world =
            CollReadWorld(CollWorldBody(CollTerrain(rng, kCellsX, kCellsY, kCell, 4.0f), kSectorSize, 0, kLeafSize));
        if (!l.scene->world) return l;
        // The boxes stand about the terrain, on its side of the height axis.
        std::uniform_real_distribution<float> x(0.0f, kCellsX * kCell), y(0.0f, kCellsY * kCell), up(0.0f, 6.0f);
        for (int i = 0; i < kAtomics; ++i) {
            RwClump* clump = RwClumpCreate();
            RwFrame* frame = MakeFrameAt(nullptr, {x(rng), y(rng), up(rng)});
            RwFrameMarkDirty(frame);
            RwClumpSetFrame(clump, frame);
            RwGeometry* box = MakeBoxGeometry({0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, {200, 200, 200, 255});
            AddAtomic(clump, frame, box);
            RwGeometryDestroy(box);
            RwWorldAddClump(l.scene->world, clump);
        }
        LoadWeapons();
        // Effects, sounds and decals are not what is measured.
        g_WeaponCalls = WeaponCalls{};
        l.mode = new GAMEMODE(nullptr, 0, 0);
        l.mode->scene = l.scene;
        g_GameMode = l.mode;
        l.player = new PLAYER(l.scene);
        l.mode->player = l.player;
        l.mode->controlled = l.player;
        // The shooter stands above the middle of the terrain looking along its first axis.
        l.muzzle = MakeFrameAt(nullptr, {kCellsX * kCell * 0.5f, kCellsY * kCell * 0.5f, 20.0f});
        RwFrameMarkDirty(l.muzzle);
        return l;
    }();
    return level;
}

void BM_ShotgunBlast(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.player) {
        state.SkipWithError("level not built");
        return;
    }
    PlayerWeapon shotgun = {};
    shotgun.type = WEAPON_PUMP_SHOTGUN;
    shotgun.eyeFrame = shotgun.muzzleFrame = l.muzzle;
    for (auto _ : state)
        benchmark::DoNotOptimize(l.player->FireWeapon(&shotgun));
}
BENCHMARK(BM_ShotgunBlast)->Unit(benchmark::kMicrosecond);

void BM_ProjectileFrame(benchmark::State& state) {
    Level& l = TheLevel();
    if (!l.player) {
        state.SkipWithError("level not built");
        return;
    }
    PlayerWeapon spray = {};
    spray.type = WEAPON_SPRAY;
    spray.muzzleFrame = l.muzzle;
    for (auto _ : state) {
        // Keep 200 in flight: the ones that landed or ran out are thrown again.
        while (g_Projectiles.count < kProjectiles)
            SpawnProjectile(&spray, nullptr);
        UpdateProjectiles(1.0f / 60.0f);
    }
    ClearProjectiles();
}
BENCHMARK(BM_ProjectileFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The game mode's frame in the sample level at 800 x 600 with two rasterizer workers: the
// game mode loads the sample tree's first level through the game layers (scene, props,
// player on foot, cars, zombies, HUD art, panels), with 24 more zombies placed around the
// start and the jeep set to follow the level's track; each frame runs GAMEMODE::Execute,
// GAMEMODE::PreRender and GAMEMODE::Render with the player walking forward, then presents.
// The level's flora is drawn and its lamps burn, and the player throws a stick of dynamite
// well ahead of himself every few frames through the game's own projectile spawn, so that
// some are always in flight (and land, and blow up) while the game mode moves them.
//
// BM_GameFrame is the whole frame, with its shares as counters (milliseconds a frame):
// physics, objects (the objects' updates, creatures and cars included), effects, shadows
// (the shadow textures drawn during the step), logic (the rest of the game mode's step),
// scene (PreRender: the world and the objects drawn), hud (Render) and present (the
// device finishing the frame before: the present waits for that frame's draws only, and
// the frame's own are drawn beside the next frame's step); waits is how often a frame the
// main thread waited for the rasterizer workers to draw everything queued. The main
// thread draws queued draws itself where the queue is full, which with the workers behind
// lands in the shares of the next frame's first draws (the shadows, then the scene);
// car_moved is how far the jeep drove along
// its track over the run (metres); in_flight the projectiles in the air a frame, flora the
// flora's instances around the camera. BM_GameExecute is the step alone.
// Run it under `taskset -c 0` for one core and `taskset -c 0,1` for two. Target: 120 frames
// a second on two cores (8.3 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <string>

#include "app/frame_profile.h"
#include "app/game_layers.h"
#include "app/game_link.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "bench/level_bench.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_bmp.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_def.h"
#include "game/level/props/flora.h"
#include "platform/d3d9/d3d9_testing.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"
#include "tools/sample_data/sample_tree.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kExtraZombies = 24;
// The ring of the extra zombies around the player's start: inside the parked vehicles'
// starts (13 m out), so that none stands on the jeep or in its way out to its track.
constexpr float kZombieRing = 8.0f;
// The game mode's first car slot: the truck.
constexpr int kStartCar = 0;
// Its start point in the row to the south of the level's middle.
constexpr int kTruckStart = 1;
// The game mode's second car slot: the jeep that starts from Start3 in the first level.
constexpr int kDrivingCar = 1;
// A stick of dynamite every this many frames, lobbed at a point this far ahead of the
// walking player (about a second in the air): one or two are in flight at any time, and
// each blows up where it lands, out of the player's and the creatures' way.
constexpr int kThrowEvery = 40;
constexpr float kThrowAhead = 22.0f;

// The sample tree, written with the sample program's own engine before the benchmark's
// engine starts, with the extra zombies' placements in a ring around the player's start.
struct SampleTree {
    TempTree tree;
    bool written = false;
    SampleTree() {
        if (!tree.ok() || !SampleEngineStart()) return;
        written = SampleTreeWrite(tree.host());
        for (int i = 0; written && i < kExtraZombies; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kExtraZombies;
            const RwV3d at = {kZombieRing * std::sin(a), 1.0f, kZombieRing * std::cos(a)};
            written = WriteModelFile(tree.Path("Data/Levels/Level1/Objects/Zombies/man" + std::to_string(i) + ".dff"),
                                     MakePlacementClump(at, static_cast<float>(i * 15)));
        }
        SampleEngineStop();
    }
};

struct Bench : SampleTree, LevelBench {
    bool ok = false;
    GAMEMODE* mode = nullptr;
    int zombies = 0;
    int frame = 0;
    int thrown = 0;

    Bench() : LevelBench("GameFrame", kWidth, kHeight) {
        if (!started || !written) return;
        // As the program's start: the flora's colour map, the HUD art and the effects' and
        // cross-hairs' pictures are PNG files, and the level's textures are read through the
        // manager's reader.
        if (!RwImageRegisterImageFormat("bmp", RwImageReadBMP, RwImageWriteBMP) ||
            !RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG))
            return;
        g_FallbackTextureReader = RwTextureGetReadCallBack();
        RwTextureSetReadCallBack(MANAGER::TextureReadCB);
        for (auto [sub, folder] : {std::pair{"Models", manager.modelsFolder},
                                   {"Textures", manager.texturesFolder},
                                   {"Levels", manager.levelsFolder},
                                   {"Sounds", manager.soundsFolder}})
            std::snprintf(folder, sizeof(manager.modelsFolder), "%s\\Data\\%s", SampleTree::tree.win().c_str(), sub);
        std::snprintf(manager.saveFolder, sizeof(manager.saveFolder), "%s\\Save", SampleTree::tree.win().c_str());
        manager.SetScreenSize(kWidth, kHeight);
        g_Manager = &manager;
        ConnectGameLayers();
        ResetProfile(&g_Profile);
        g_NextLevel = 1;
        mode = new GAMEMODE(&manager, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT);
        ok = mode->OnActivate() && mode->player;
        if (!ok) return;
        zombies = g_Zombies.count;
        // The truck, the start vehicle, stands where the player starts on foot: put on a start
        // point of the row to the south, out of the walking player's way (overlapping the
        // player's body there, it sinks through the ground once its body wakes) and of the
        // jeep's way out to its track.
        if (auto* truck = dynamic_cast<CAR*>(mode->vehicles[kStartCar])) truck->ResetToStartPoint(kTruckStart);
        if (auto* car = dynamic_cast<CAR*>(mode->vehicles[kDrivingCar])) {
            car->followTrack = 1;
            car->drivetrain.stopped = 0;
        }
    }
    ~Bench() {
        if (mode) mode->Deactivate();
        delete mode;
    }

    // The player's dynamite, thrown through the game's projectile spawn at a point ahead of
    // him on the ground.
    void Throw() {
        PlayerWeapon& dynamite = mode->player->weapons[WEAPON_DYNAMITE];
        if (!dynamite.muzzleFrame || !mode->player->frame) return;
        const RwMatrix* m = RwFrameGetLTM(mode->player->frame);
        dynamite.aimPoint = {m->pos.x + m->at.x * kThrowAhead, m->pos.y, m->pos.z + m->at.z * kThrowAhead};
        thrown += SpawnProjectile(&dynamite, nullptr);
    }

    void Step() {
        if (++frame % kThrowEvery == 0) Throw();
        mode->player->Move(1.0f);
        mode->Execute(kFrame);
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

double Since(std::chrono::steady_clock::time_point& from) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - from).count();
    from = now;
    return seconds;
}

void BM_GameFrame(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("no device or the level did not load");
        return;
    }
    double execute = 0, scene = 0, hud = 0, present = 0;
    OBJECT* car = b.mode->vehicles[kDrivingCar];
    const RwV3d carFrom = car && car->frame ? RwFrameGetMatrix(car->frame)->pos : RwV3d{};
    g_FrameProfile = {};
    g_FrameProfile.on = true;
    const int waitsBefore = D3D9TestRasterWaits(RwD3D9GetCurrentD3DDevice());
    const int thrownBefore = b.thrown;
    double inFlight = 0;
    for (auto _ : state) {
        auto at = std::chrono::steady_clock::now();
        b.Step();
        execute += Since(at);
        inFlight += g_Projectiles.count;
        b.mode->PreRender(kFrame);
        scene += Since(at);
        if (b.mode->scene->camera && RwRasterPushContext(b.mode->scene->camera->frameBuffer)) {
            b.mode->Render(kFrame);
            RwRasterPopContext();
        }
        hud += Since(at);
        RwCameraShowRaster(b.mode->scene->camera, nullptr, 0);
        present += Since(at);
    }
    g_FrameProfile.on = false;
    const int waits = D3D9TestRasterWaits(RwD3D9GetCurrentD3DDevice()) - waitsBefore;
    const double frames = static_cast<double>(state.iterations()) / 1000.0;  // shares in ms a frame
    const double* part = g_FrameProfile.seconds;
    state.counters["physics"] = part[FRAME_PART_PHYSICS] / frames;
    state.counters["objects"] = part[FRAME_PART_OBJECTS] / frames;
    state.counters["effects"] = part[FRAME_PART_EFFECTS] / frames;
    state.counters["shadows"] = part[FRAME_PART_SHADOWS] / frames;
    state.counters["logic"] = (execute - part[FRAME_PART_PHYSICS] - part[FRAME_PART_OBJECTS] -
                               part[FRAME_PART_EFFECTS] - part[FRAME_PART_SHADOWS]) /
                              frames;
    state.counters["scene"] = scene / frames;
    state.counters["hud"] = hud / frames;
    state.counters["present"] = present / frames;
    state.counters["zombies"] = b.zombies;
    // The main thread's full waits for the rasterizer workers a frame.
    state.counters["waits"] = waits / (frames * 1000.0);
    state.counters["in_flight"] = inFlight / (frames * 1000.0);
    state.counters["thrown"] = b.thrown - thrownBefore;
    state.counters["flora"] = b.mode->scene->flora ? b.mode->scene->flora->instances.count : 0;
    if (car && car->frame) {
        const RwV3d to = RwFrameGetMatrix(car->frame)->pos;
        state.counters["car_moved"] = std::hypot(to.x - carFrom.x, to.z - carFrom.z);
    }
}

void BM_GameExecute(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("no device or the level did not load");
        return;
    }
    for (auto _ : state) {
        b.Step();
        RwFrameSyncDirty();  // what the camera's update does in a drawn frame
    }
}

}  // namespace

BENCHMARK(BM_GameFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameExecute)->Unit(benchmark::kMicrosecond);

// A frame of the level's cars: four cars' CAR::PreUpdate (the control record into the
// physics car) and CAR::Update (damage, wheels and ground probes, recovery, sounds, the
// nearest point of a 1,500-point track) on the sample level's ground, and the swamp boat's
// SWAMPBOAT::PreUpdate and SWAMPBOAT::Update (rudders, thrust, water and ground probes,
// wake) on the level's water, without the physics kit's own step. Target: under 300
// microseconds a frame on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "app/manager.h"
#include "game/level/level_index.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "support/world_bytes.h"
#include "support/model_kit.h"
#include "support/prop_models.h"
#include "support/spline_writer.h"
#include "support/temp_tree.h"
#include "support/truckboat_models.h"
#include "support/test_device.h"

namespace {

constexpr int kCars = 4;
constexpr int kTrackPoints = 1500;
constexpr float kFrame = 1.0f / 60.0f;

struct Level {
    TempTree tree;
    SCENE scene;
    std::vector<CAR*> cars;
    SWAMPBOAT* boat = nullptr;
    bool ok = false;

    Level() {
        if (!TestEngineStartWith({RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach,
                                  RwHAnimPluginAttach, RwSkinPluginAttach, RwpBodyPluginAttach, RwSplinePluginAttach},
                                 8u << 20) ||
            !RwFileSystemManagerOpen(-1) || !StartFileSystems())
            return;
        // The sample level's ground: its 2 x 2 sector grid over [-50, 50] (untextured: no
        // device makes rasters here).
        scene.world = ReadWorldBytes(GridWorldBody(2, 2, 50.0f, 4));
        scene.waterWorld = ReadWorldBytes(GridWorldBody(2, 2, 50.0f, 4));
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 8, 8);
        RwpCarAddToParams(&params, kCars, kCars);
        const RwpBBox bounds = {{500, 500, 500}, {-500, -500, -500}};
        scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        if (!scene.world || !scene.universe) return;
        g_LevelIndex = 3;
        g_DetailLevel = 0;
        std::vector<RwV3d> track;
        for (int i = 0; i < kTrackPoints; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kTrackPoints;
            track.push_back({40.0f * std::sin(a), 0.0f, 40.0f * std::cos(a)});
        }
        const std::string carsFolder = tree.Path("Cars");
        if (!WriteFileWithFolders(carsFolder + "/Spline0.spl", SplineFile("track", 2, track)) ||
            !WriteModelFile(tree.Path("Jeep/Car.dff"), MakeVehicleClump(VehicleDesc{})))
            return;
        for (int i = 0; i < kCars; ++i)
            if (!WritePlacementModel(carsFolder + "/Start" + std::to_string(i) + ".dff",
                                     {-10.0f + 6.0f * static_cast<float>(i), 1.0f, 0.0f}, 0.0f))
                return;
        std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%s\\Cars\\", tree.win().c_str());
        const std::string folder = tree.win() + "\\Jeep";
        for (int i = 0; i < kCars; ++i) {
            auto* car = new CAR(&scene);
            if (!car->Create(nullptr, folder.c_str(), i, i == 0, -1.0f, nullptr) || !car->LoadTrack(0, 0, 0)) return;
            car->followTrack = 1;
            car->drivetrain.stopped = 0;
            cars.push_back(car);
        }
        // The boat runs with its engine on, throttle and rudder held, on the water.
        if (!WriteBoatModelFile(tree.Path("Boat/SWAMPBOAT.dff")) ||
            !WritePlacementModel(tree.Path("Boats/Start0.dff"), {10.0f, 1.0f, 20.0f}, 0.0f))
            return;
        std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%s\\Boats\\", tree.win().c_str());
        boat = new SWAMPBOAT(&scene);
        if (!boat->Create(nullptr, (tree.win() + "\\Boat").c_str(), 2, 1, -1.0f, nullptr)) return;
        boat->engineRunning = 1;
        boat->Throttle(1.0f);
        boat->Steer(1.0f);
        ok = true;
    }
    ~Level() {
        OBJECT::DestroyAll();
        if (scene.universe) RwpUniverseDestroy(scene.universe);
        if (scene.world) RwWorldDestroy(scene.world);
        if (scene.waterWorld) RwWorldDestroy(scene.waterWorld);
        scene.waterWorld = nullptr;
        scene.universe = nullptr;
        scene.world = nullptr;
        RwFileSystemManagerClose();
        TestEngineStop();
    }
};

void BM_VehicleUpdate(benchmark::State& state) {
    Level level;
    if (!level.ok) {
        state.SkipWithError("the cars did not build");
        return;
    }
    for (auto _ : state) {
        for (CAR* car : level.cars)
            car->PreUpdate(kFrame);
        for (CAR* car : level.cars)
            car->Update(kFrame);
        level.boat->PreUpdate(kFrame);
        level.boat->Update(kFrame);
    }
    benchmark::DoNotOptimize(level.cars[0]->trackPos);
}

}  // namespace

BENCHMARK(BM_VehicleUpdate)->Unit(benchmark::kMicrosecond);

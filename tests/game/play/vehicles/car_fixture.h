// Shared set-up of the vehicle tests: the prop tests' level with a physics universe that
// holds cars, the level's vehicle start folder, and writers of a vehicle's data folder
// (its Car.dff and Car.dat) in the temporary tree.
#pragma once

#include <string>
#include <vector>

#include "app/player_profile.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "tests/game/level/props/prop_fixture.h"
#include "tests/support/model_kit.h"
#include "tests/support/spline_writer.h"

class CarTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        g_DetailLevel = 0;
        g_Profile.difficulty = 2;
        g_Profile.savePoint = 0;
        std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%s", GamePath("Objects/Cars/").c_str());
        tree_.MakeDir("Levels/Level1/Objects/Cars");
    }

    // A universe whose world takes cars.
    void MakeCarUniverse() {
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 8, 8);
        RwpCarAddToParams(&params, 4, 4);
        const RwpBBox bounds = {{500, 500, 500}, {-500, -500, -500}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
    }

    // Host and game paths of a vehicle's data folder below Models\Vehicles.
    std::string VehicleHost(const std::string& name) const { return tree_.Path("Models/Vehicles/" + name); }
    std::string VehicleFolder(const std::string& name) const { return tree_.win() + "\\Models\\Vehicles\\" + name; }
    // Writes the vehicle's model (and its Car.dat when text is given).
    void WriteVehicle(const std::string& name, const VehicleDesc& desc, const std::string& dat = "") {
        ASSERT_TRUE(WriteModelFile(VehicleHost(name) + "/Car.dff", MakeVehicleClump(desc)));
        if (!dat.empty()) tree_.WriteFile("Models/Vehicles/" + name + "/Car.dat", dat);
    }
    std::string DatText(const std::string& name) const {
        return tree_.ReadFile("Models/Vehicles/" + name + "/Car.dat");
    }
    // Start files Start0..Start<count - 1>, a metre apart along x.
    void WriteStarts(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WritePlacementModel(LevelPath("Objects/Cars/Start" + std::to_string(i) + ".dff"),
                                            {static_cast<float>(i), 1.0f, 0.0f}, 0.0f));
    }
    // A straight track of count points along z.
    void WriteTrack(const std::string& file, int count) {
        std::vector<RwV3d> points;
        for (int i = 0; i < count; ++i)
            points.push_back({0.0f, 0.0f, static_cast<float>(i) * 2.0f});
        ASSERT_TRUE(WriteFileWithFolders(LevelPath("Objects/Cars/" + file), SplineFile("track", 1, points)));
    }
    // A car created on the level (the level's teardown deletes it); null when Create failed.
    CAR* CreateCar(const std::string& name, int number, int player = 1) {
        auto* car = new CAR(&scene_);
        if (!car->Create(nullptr, VehicleFolder(name).c_str(), number, player, -1.0f, nullptr)) return nullptr;
        return car;
    }

    ScopedValue<PlayerProfile> profile_{g_Profile};
    ScopedValue<char[1024]> spawn_{g_SpawnFolder};
};

// Tuning that outlives a level in the sample game: the garage's "Stability" is written to
// the car's tuning file when the level ends and the next level's car has it again, and a
// new player's weapons end the hidden key sequence's infinite supplies.
#include <gtest/gtest.h>

#include <string>

#include "app/player_profile.h"
#include "app/ui/t_slider.h"
#include "e2e/sample_game.h"
#include "game/menus/garage.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/player_weapon.h"
#include "platform/physics/rwp_car.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_profile.h"
#include "support/scoped.h"
#include "tools/sample_data/sample_tree.h"

namespace {

class TuningRoundTrip : public SampleGame {
protected:
    // The game mode's current car, made the garage's car.
    CAR* CurrentCar() {
        CAR* car = dynamic_cast<CAR*>(mode->Controlled());
        if (!car) return nullptr;
        for (int32_t i = 0; i < GAME_VEHICLE_SLOTS; ++i)
            if (mode->vehicles[i] == car) mode->vehicleIndex = i;
        return GARAGE::TunableCar() == car ? car : nullptr;
    }
};

// On an easy difficulty the kit's roll control carries a bonus of 2 that the file does
// not: "Stability" 0.3 gives 14 in the kit, 12 in the file, and 14 again next time.
TEST_F(TuningRoundTrip, TheGaragesStabilityIsSavedAndTheNextCarHasIt) {
    g_Profile.difficulty = 0;
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_TRUCKER_SAVE_POINT));
    ASSERT_EQ(g_Profile.difficulty, 0);
    ASSERT_TRUE(Step(5)) << Errors();
    CAR* car = CurrentCar();
    ASSERT_NE(car, nullptr) << "the trucker starts at the wheel";
    auto* garage = dynamic_cast<GARAGE*>(mode->garagePanel);
    ASSERT_NE(garage, nullptr);
    ASSERT_EQ(garage->OnActivate(1, mode->scene, 0, 0), 1) << Errors();
    auto* stability = static_cast<TSlider*>(garage->buttons.FindById(5));
    ASSERT_NE(stability, nullptr);
    stability->callback(stability->userValue, 0.3f);
    EXPECT_NEAR(car->physicsCar->rollControl, 14.0f, 1e-4f);
    garage->OnActivate(0, mode->scene, 0, 0);
    ASSERT_TRUE(Step(5)) << Errors();
    const std::string datPath = car->datPath;
    Stop();  // the level's end writes the tuning files

    char saved[16] = {};
    GetPrivateProfileStringA("Chassis", "Roll Control", "", saved, sizeof(saved), datPath.c_str());
    EXPECT_STREQ(saved, "12.00");
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_TRUCKER_SAVE_POINT));
    car = CurrentCar();
    ASSERT_NE(car, nullptr);
    EXPECT_NEAR(car->physicsCar->rollControl, 14.0f, 1e-4f) << "the next level's car";
}

// The supplies the key sequence gave in one level end when the next level's player takes
// its weapons.
TEST_F(TuningRoundTrip, ANewPlayersWeaponsEndTheInfiniteSupplies) {
    ScopedValue<int32_t> supplies(g_InfiniteSupplies);
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    ASSERT_TRUE(Step(5)) << Errors();
    g_InfiniteSupplies = 1;
    Stop();
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    EXPECT_EQ(g_InfiniteSupplies, 0);
    ASSERT_TRUE(Step(5)) << Errors();
    EXPECT_EQ(g_InfiniteSupplies, 0);
}

}  // namespace

// The vehicle page: the garage's sliders on the current car, placed down the left edge.
#include "game/menus/vehicle_menu.h"

#include <gtest/gtest.h>

#include "dev_page_fixture.h"
#include "game/menus/garage.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "platform/physics/rwp_car.h"

namespace {

class VehicleMenuTest : public DevPageTest<VEHICLEMENU> {
protected:
    VehicleMenuTest() : DevPageTest(PANEL_DEV_VEHICLE) {}
};

TEST_F(VehicleMenuTest, TheGaragesSlidersActOnTheCurrentCar) {
    CAR car(&screen);
    // The model lives on the stack with just the fields that the page touches; the car is tied to
    // it by hand.
    RwpCarDef def{};
    RwpCar model{};
    model.def = &def;
    model.rollControl = 4.0f;
    car.physicsCar = &model;
    car.brakeStrength = 3.0f;
    g_GameMode->vehicles[0] = &car;
    g_GameMode->vehicleIndex = 0;
    Show();
    ASSERT_EQ(panel.buttons.count, GARAGE::kSliderCount);
    for (int32_t k = 0; k < GARAGE::kSliderCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_STREQ(Slider(k)->label, GARAGE::kSliders[k].label);
        EXPECT_EQ(Slider(k)->callback, GARAGE::kSliderCallbacks[k]) << "the garage's own actions";
        // Rows are 50 apart from y = 25, so the last one used below, slider 6, is at 325.
        EXPECT_EQ(Slider(k)->y, 25 + 50 * k);
    }
    EXPECT_FLOAT_EQ(Slider(1)->value, 3.0f);
    EXPECT_FLOAT_EQ(Slider(5)->value, 0.8f) << "1 - roll control x 0.05";
    Move(5, 0.05f);
    // The inverse of the reading above: (1 - 0.05) / 0.05 = 19.
    EXPECT_NEAR(model.rollControl, 19.0f, 1e-4f);
    Move(6, 0.5f);
    // The drag is a tenth of the slider's value: 0.5 gives 0.05.
    EXPECT_NEAR(car.aeroDrag, 0.05f, 1e-6f);
    Hide();
    // The boat, or no vehicle: nothing to tune, nothing written.
    SWAMPBOAT boat(&screen);
    // The casts give both entries one type, without which the list could not be deduced.
    for (VEHICLE* current : {static_cast<VEHICLE*>(&boat), static_cast<VEHICLE*>(nullptr)}) {
        g_GameMode->vehicles[0] = current;
        Show();
        EXPECT_EQ(panel.buttons.count, 0);
        EXPECT_EQ(panel.selectedIndex, -1);
        Hide();
    }
    g_GameMode->vehicles[0] = nullptr;
    // Locals are destroyed in reverse order, so the model goes before the car; the car must not
    // still point at it in its destructor.
    car.physicsCar = nullptr;
}

}  // namespace

#include "game/play/vehicles/truck.h"

#include <gtest/gtest.h>

#include "engine/world/rw_atomic.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_car.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

const char* const kArmParts[] = {"catarm", "catchain", "catpiston", "catpistonb", "cathead"};

class TruckTest : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        MakeCarUniverse();
        WriteStarts(1);
    }
    // The truck model with the arm's parts (all but the head when asked).
    void WriteTruck(bool withHead) {
        VehicleDesc desc;
        const RwRGBA grey = {90, 90, 90, 255};
        for (const char* part : kArmParts)
            if (withHead || std::string(part) != "cathead")
                desc.extras.push_back({part, {0, 1.6f, -1.0f}, {0.1f, 0.1f, 0.5f}, grey});
        WriteVehicle("truck", desc);
    }
    TRUCK* CreateTruck(const std::string& name) {
        auto* truck = new TRUCK(&scene_);
        if (!truck->Create(nullptr, VehicleFolder(name).c_str(), 0, 1, -1.0f, nullptr)) {
            delete truck;
            return nullptr;
        }
        return truck;
    }
    static bool Shown(TRUCK* truck, const char* part) {
        RwAtomic* atomic = FindAtomicByName(truck->clump, part);
        return atomic && (RwAtomicGetFlags(atomic) & rwATOMICFLAGRENDER) != 0;
    }
};

TEST_F(TruckTest, ATruckWithoutItsCarIsNotCreated) { EXPECT_EQ(CreateTruck("missing"), nullptr); }

TEST_F(TruckTest, TheArmIsHiddenAtCreationAndShownWithTheCatapult) {
    WriteTruck(false);  // a model without the head: that part is skipped
    TRUCK* truck = CreateTruck("truck");
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(truck->catapultShown, 0u);
    for (const char* part : {"catarm", "catchain", "catpiston", "catpistonb"})
        EXPECT_FALSE(Shown(truck, part)) << part;
    truck->ShowCatapult(1);
    EXPECT_EQ(truck->catapultShown, 1u);
    for (const char* part : {"catarm", "catchain", "catpiston", "catpistonb"})
        EXPECT_TRUE(Shown(truck, part)) << part;
    truck->ShowCatapult(0);
    EXPECT_FALSE(Shown(truck, "catarm"));
}

TEST_F(TruckTest, ReleaseClearsTheFireLatch) {
    WriteTruck(true);
    TRUCK* truck = CreateTruck("truck");
    ASSERT_NE(truck, nullptr);
    truck->ShowCatapult(1);
    // The press at speed above 1.0 is ignored and latches nothing; the empty click neither.
    for (float speed : {1.0f, 1.5f}) {
        truck->physicsCar->body->linearVelocity = {speed, 0.0f, 0.0f};
        truck->FireCatapult();
        EXPECT_EQ(truck->fireLatched, 0u) << speed;
    }
    truck->fireLatched = 1;
    truck->ReleaseFire();
    EXPECT_EQ(truck->fireLatched, 0u);
}

}  // namespace

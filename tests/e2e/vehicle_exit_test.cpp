// Leaving a car in the sample game: the player steps out while the physics car moves at 5
// speed units or less, and is kept at the wheel above that.
#include "app/input/input_event.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "game/play/action_ids.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"

namespace {

class VehicleExit : public SampleGame {};

constexpr int kGetOutFrames = 400;

TEST_F(VehicleExit, TheDriverLeavesACarUpToFiveSpeedUnits) {
    struct Case {
        float speed;
        bool leaves;
    };
    // 3.5 units a second is about 7.8 miles an hour: above 5 in the wrong unit.
    for (const Case c : {Case{3.5f, true}, Case{8.0f, false}}) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_TRUCKER_SAVE_POINT));
        ASSERT_TRUE(Step(5));
        auto* car = dynamic_cast<CAR*>(mode->Controlled());
        ASSERT_NE(car, nullptr) << "the trucker starts at the wheel";
        ASSERT_NE(car->physicsCar, nullptr);
        const RwMatrix* m = RwFrameGetMatrix(car->frame);
        car->physicsCar->body->linearVelocity = {m->at.x * c.speed, m->at.y * c.speed, m->at.z * c.speed};
        ASSERT_TRUE(Step(1));
        const float speed = car->KitSpeed();
        ASSERT_NEAR(speed, c.speed, 1.0f) << "one step keeps most of the speed";
        KeymapResult use = {};
        use.action = ACTION_USE;
        mode->OnCarAction(&use, 1.0f, 0.0f, INPUT_STATE_RELEASED);
        // Getting out is a sequence of six seconds; control passes at its end.
        ASSERT_TRUE(Step(kGetOutFrames));
        ASSERT_NE(mode->Controlled(), nullptr);
        EXPECT_EQ(mode->Controlled()->kind == OBJECT_KIND_PLAYER, c.leaves) << "kit speed " << speed;
    }
}

}  // namespace

// The swamp boat driven up its channel in the game played on the sample tree: the distance
// it covers under a held throttle is the one its hull, thrust and water figures give.
#include <cmath>

#include "app/input/input_event.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "game/play/action_ids.h"
#include "game/play/vehicles/swampboat.h"
#include "support/swamp_level.h"

namespace {

constexpr int32_t kSwampLevel = 0;
constexpr int32_t kBoatVehicle = 2;
// Frames for the boat dropped onto its start to come to rest on the water.
constexpr int kSettleFrames = 30;

// Held from rest the throttle is 0.1 + 0.05 t; on the water the two thrust points push the
// 0.5 hull with 2 x 10 x throttle against the linear damping 1.0, so its speed is
// v' = 40 (0.1 + 0.05 t) - v, v = 2 + 2t - 2 e^-t, and the distance t^2 + 2t - 2 + 2 e^-t.
float FiguresDistance(float t) { return t * t + 2.0f * t - 2.0f + 2.0f * std::exp(-t); }

class BoatDrive : public SampleGame {};

TEST_F(BoatDrive, AHeldThrottleDrivesTheBoatAsFarAsItsFiguresSay) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(kSwampLevel, SWAMP_PROFILE_SAVE_POINT, kBoatVehicle));
    ASSERT_TRUE(Step(kSettleFrames)) << Errors();
    auto* boat = dynamic_cast<SWAMPBOAT*>(mode->Controlled());
    ASSERT_NE(boat, nullptr) << "the boater starts in the boat";
    ASSERT_EQ(boat->onWater, 1.0f);
    ASSERT_EQ(boat->wheelsOnGround, 0);

    KeymapResult forward = {};
    forward.action = ACTION_FORWARD;
    mode->OnBoatAction(&forward, 1.0f, 0.0f, INPUT_STATE_DOWN);
    const RwMatrix start = *RwFrameGetLTM(boat->frame);
    int done = 0;
    // Within a tenth of the figures (the kit steps in sixtieths of a second).
    for (const float seconds : {1.0f, 2.0f, 4.0f}) {
        const int frame = static_cast<int>(std::lround(seconds * 60.0f));
        ASSERT_TRUE(Step(frame - done)) << Errors();
        done = frame;
        const RwV3d at = RwFrameGetLTM(boat->frame)->pos;
        const float ahead = (at.x - start.pos.x) * start.at.x + (at.z - start.pos.z) * start.at.z;
        const float expected = FiguresDistance(seconds);
        EXPECT_NEAR(ahead, expected, 0.1f * expected) << "after " << seconds << " s of throttle";
        EXPECT_EQ(boat->onWater, 1.0f) << "afloat after " << seconds << " s";
    }
}

}  // namespace

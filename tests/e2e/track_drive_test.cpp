// A car set to follow its track in the game played on the sample tree drives along it.
#include <cmath>

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "game/play/vehicles/car.h"

namespace {

// The game mode's second car slot: the jeep "JeepB", parked on the first level.
constexpr int32_t kJeepSlot = 1;
// A game on the first level past its opening scene, on foot with control free.
constexpr int32_t kSavePoint = 4;
constexpr int kFrames = 300;

TEST_F(SampleGame, AJeepSetToFollowItsTrackDrivesAlongIt) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    auto* jeep = dynamic_cast<CAR*>(mode->vehicles[kJeepSlot]);
    ASSERT_NE(jeep, nullptr);
    ASSERT_NE(jeep->trackSpline, nullptr) << "the level's track";
    ASSERT_NE(mode->controlled, jeep);
    ASSERT_EQ(mode->controlBlocked, 0) << "no vehicle is held on its handbrake";
    jeep->followTrack = 1;
    jeep->drivetrain.stopped = 0;
    const RwV3d from = RwFrameGetMatrix(jeep->frame)->pos;
    const int32_t trackFrom = jeep->trackPos;
    ASSERT_TRUE(Step(kFrames)) << Errors();
    const RwV3d to = RwFrameGetMatrix(jeep->frame)->pos;
    EXPECT_GT(std::hypot(to.x - from.x, to.z - from.z), 5.0f);
    // Along the track: its nearest point moved on, and it steers at a point ahead of it.
    EXPECT_GT(jeep->trackPos, trackFrom);
    EXPECT_GT(jeep->targetPoint, jeep->trackPos);
    EXPECT_EQ(jeep->followTrack, 1);
}

}  // namespace

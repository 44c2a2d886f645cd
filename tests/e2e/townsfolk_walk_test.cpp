// A walking townsperson in the game played on the sample tree keeps going round its loop:
// its pace stays above what its stuck test takes for standing still, so it never turns
// back on a clear path.
#include <cmath>

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "game/creatures/creature.h"
#include "game/creatures/townsfolk.h"
#include "game/level/actor.h"
#include "game/play/gamemode.h"

namespace {

constexpr int32_t kWalkLevel = 0;
constexpr int32_t kWalkSavePoint = 0;
constexpr int kWalkFrames = 300;
constexpr float kWalkSeconds = kWalkFrames / 60.0f;

class TownsfolkWalk : public SampleGame {};

TEST_F(TownsfolkWalk, AWalkerGoesOnRoundItsLoopWithoutTurningBack) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(kWalkLevel, kWalkSavePoint));
    TOWNSFOLK* walker = nullptr;
    for (int i = 0; i < g_Townsfolk.count && !walker; ++i) {
        auto* person = static_cast<TOWNSFOLK*>(g_Townsfolk.data[i]);
        if (person->splineFollower) walker = person;
    }
    ASSERT_NE(walker, nullptr) << Errors();
    const uint32_t direction = walker->reverse;
    const RwV3d start = RwFrameGetMatrix(walker->frame)->pos;
    float walked = 0.0f;
    int turns = 0;
    for (int frame = 0; frame < kWalkFrames; ++frame) {
        const RwV3d from = RwFrameGetMatrix(walker->frame)->pos;
        const uint32_t before = walker->reverse;
        ASSERT_TRUE(Step(1)) << Errors();
        const RwV3d to = RwFrameGetMatrix(walker->frame)->pos;
        walked += std::sqrt((to.x - from.x) * (to.x - from.x) + (to.z - from.z) * (to.z - from.z));
        turns += walker->reverse != before ? 1 : 0;
    }
    const RwV3d end = RwFrameGetMatrix(walker->frame)->pos;
    const float made = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.z - start.z) * (end.z - start.z));
    EXPECT_EQ(turns, 0) << "a walker on a clear loop never takes itself for stuck";
    EXPECT_EQ(walker->reverse, direction);
    EXPECT_EQ(walker->actor->currentAnimIndex, walker->anims[TOWNSFOLK_ANIM_WALK]);
    // About 0.2 units a second at the game's step, along the loop rather than back and forth.
    EXPECT_GT(walked / kWalkSeconds, 0.15f);
    EXPECT_LT(walked / kWalkSeconds, 0.5f);
    EXPECT_GT(made, 0.8f * walked) << "the walker goes one way";
}

}  // namespace

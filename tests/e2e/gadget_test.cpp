// The recording gadget in the game on the sample tree: the first level's security camera
// lets the gadget load; picked up and in the hands it switches on and its screen shows the
// camera's picture; fire times one sweep of the camera, fire again judges it, and the
// alternate fire uploads the good loop, which turns the camera alarm off.
#include <cstring>
#include <functional>

#include "e2e/sample_game.h"
#include "engine/world/rw_material.h"
#include "game/level/props/alarm.h"
#include "game/level/props/security_cam.h"
#include "game/play/player/player.h"
#include "game/play/weapons/weapon_def.h"
#include "support/gadget_model.h"

namespace {

// A save point of the first level with no ride or scene running: the player walks free.
constexpr int32_t kOnFootSavePoint = 6;
constexpr int32_t kGadgetPickup = 16;
constexpr int kDrawFrames = 60;
// A good loop starts within 36 degrees of one end of the sweep and stops within 36 degrees
// of the other: the button acts half way through its animation, so the press comes a
// little before the end it aims at (a quarter and three quarters of the sweep).
constexpr float kSweepSeconds = 4.0f;  // the sample camera's sweep
constexpr float kPressEarly = GADGET_BUTTON_SECONDS * 0.5f / kSweepSeconds;

class GadgetGame : public SampleGame {
protected:
    // Steps single frames until done() holds or the limit passes; false when it did not.
    bool StepUntil(const std::function<bool()>& done, int limit) {
        for (int frame = 0; frame < limit && !done(); ++frame)
            if (!Step(1)) return false;
        return done();
    }
    // One press and release of fire (0) or alternate fire (1).
    bool Press(PLAYER* player, int32_t alternate) {
        player->FirePressed(alternate);
        if (!Step(1)) return false;
        player->FireReleased();
        return true;
    }

    ScopedValue<int32_t> raised_{g_AlarmRaised};
    ScopedValue<int32_t> disabled_{g_AlarmDisabled};
};

SECURITYCAM* LevelCamera() {
    for (int i = 0; i < g_SecurityCams.count; ++i)
        if (g_SecurityCams.data[i] && g_SecurityCams.data[i]->camIndex == 0) return g_SecurityCams.data[i];
    return nullptr;
}

}  // namespace

TEST_F(GadgetGame, TheGadgetShowsTheCameraAndUploadsAGoodLoopOfItsSweep) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    SECURITYCAM* camera = LevelCamera();
    ASSERT_NE(camera, nullptr) << Errors();
    ASSERT_EQ(player->weapons[WEAPON_GADGET].loaded, 1) << "a level with a camera loads the gadget\n" << Errors();
    ASSERT_NE(g_GadgetScreenMaterial, nullptr);
    for (int frame = 0; frame < 30 && mode->flushInputRequest; ++frame)
        ASSERT_TRUE(Step(1, true)) << Errors();

    // Picked up, the gadget comes into the hands and switches on: its screen shows the
    // level's camera.
    player->OnPickup(kGadgetPickup);
    EXPECT_STREQ(mode->hudMessage[0], "Press Fire to begin Recording");
    ASSERT_TRUE(StepUntil(
        [&] { return player->currentSlot == WEAPON_GADGET && !player->switchPending && !player->drawPending; }, 300))
        << Errors();
    // The draw plays out before fire is taken.
    ASSERT_TRUE(Step(kDrawFrames));
    EXPECT_EQ(player->gadgetOn, 1);
    EXPECT_EQ(g_GadgetScreenMaterial->texture, camera->texture);

    // Fire starts the loop as the sweep nears one end and stops it as it nears the other.
    const auto near = [&](float mark) {
        return [&, mark] { return camera->phase >= mark - kPressEarly && camera->phase < mark - kPressEarly + 0.05f; };
    };
    ASSERT_TRUE(StepUntil(near(0.25f), 600));
    ASSERT_TRUE(Press(player, 0));
    ASSERT_TRUE(StepUntil([&] { return player->loopTiming == 1; }, 60)) << "the record button times the loop";
    ASSERT_TRUE(StepUntil(near(0.75f), 600));
    ASSERT_TRUE(Press(player, 0));
    ASSERT_TRUE(StepUntil([&] { return camera->loop.loopState != CAMERA_LOOP_NONE; }, 60));
    EXPECT_EQ(camera->loop.loopState, CAMERA_LOOP_GOOD);
    EXPECT_EQ(player->loopTiming, 0u);

    // The alternate fire uploads it.
    ASSERT_TRUE(Press(player, 1));
    ASSERT_TRUE(StepUntil([&] { return camera->loop.loopUploaded != 0; }, 60)) << "the loop was never uploaded";
    EXPECT_EQ(g_AlarmDisabled, 1);
    EXPECT_EQ(g_AlarmRaised, 0);
    EXPECT_STREQ(mode->hudMessage[0], "Loop uploaded successfully");
    EXPECT_STREQ(mode->hudMessage[1], "Camera alarm trigger disabled");
}

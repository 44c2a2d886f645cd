/*
 * Checks how a car turns controls into motion and how it recovers from harm, with a Jeep created
 * afresh for each fixture test from written vehicle data. Setters such as Steer and Reverse record
 * what is wanted; ApplyControls then moves steering, throttle and brake towards it for the time
 * given and passes them to the physics car. Update deals with damage, wrecking, recovery and
 * driving along a track. Speeds and placements are written straight into the physics body and the
 * frame, and one test goes through the OBJECT loops to show that they reach the same code.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/rw_frame.h"
#include "game/level/object.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class CarDriveTest : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        MakeCarUniverse();
        // The Steer Speed of 0.5 is the steerSpeed behind the expected numbers of the steering
        // test.
        WriteVehicle("Jeep", VehicleDesc{}, "[Wheel]\nSteer Speed=0.5\n");
        WriteStarts(1);
        car_ = CreateCar("Jeep", 0);
        // A fatal failure in SetUp skips the test body, so the tests can use car_ and its physics
        // car without checking them again.
        ASSERT_NE(car_, nullptr);
        ASSERT_NE(car_->physicsCar, nullptr);
        // Wrecking sets this flag to 1, so it has to start at 0 for the wreck test to prove
        // anything.
        car_->drivetrain.stopped = 0;
    }
    // Sets the physics car's forward speed (its forward axis is the frame's at).
    void RollAt(float speed) {
        // The velocity is the forward axis times the speed, so it follows whatever way the car
        // faces; sideways and vertical motion along the other axes is wiped out.
        const RwV3d at = RwFrameGetMatrix(car_->frame)->at;
        car_->physicsCar->body->linearVelocity = {at.x * speed, at.y * speed, at.z * speed};
    }
    CAR* car_ = nullptr;
};

TEST_F(CarDriveTest, HeldSteeringRampsTurnsBackFastAndReturnsToStraight) {
    car_->Steer(1.0f);
    car_->ApplyControls(kFrame);
    EXPECT_NEAR(car_->steerAngle, kFrame * 1.0f, 1e-6f) << "the first frame steers at rate 1.0";
    for (int i = 0; i < 30; ++i)
        car_->ApplyControls(kFrame);
    const float left = car_->steerAngle;
    ASSERT_GT(left, 0.0f);
    // Steering against the current angle uses twice the steerSpeed: one frame takes off 1/60 x 2 x
    // 0.5, about 0.0167.
    car_->Steer(-1.0f);
    car_->ApplyControls(kFrame);
    EXPECT_NEAR(car_->steerAngle, left - kFrame * 2.0f * 0.5f, 1e-5f) << "back across the centre at 2 x steerSpeed";
    // At 60 degrees a second, 0.25 s takes off 15: 20 becomes 5. The next step would overshoot to
    // -10, so it has to stop at exactly 0, and the rate goes back to steerSpeed for the next turn.
    car_->steerAngle = 20.0f;
    car_->ReleaseSteer();
    car_->ApplyControls(0.25f);
    EXPECT_NEAR(car_->steerAngle, 5.0f, 1e-4f) << "straight again at 60 degrees a second";
    car_->ApplyControls(0.25f);
    EXPECT_EQ(car_->steerAngle, 0.0f) << "without passing straight";
    EXPECT_EQ(car_->steerRate, car_->steerSpeed);
}

TEST_F(CarDriveTest, AnalogSteeringTakesTheAxisAtOnce) {
    // Half the axis gives 15 degrees after a single frame, with no ramp, and the physics car
    // receives the same angle in that call.
    car_->SteerAxis(-0.5f);
    car_->ApplyControls(kFrame);
    EXPECT_FLOAT_EQ(car_->steerAngle, -15.0f);
    EXPECT_FLOAT_EQ(car_->physicsCar->steerAngle, -15.0f);
}

TEST_F(CarDriveTest, BackWhileRollingBrakesThenReverses) {
    // At speed 5 the reverse request acts as a brake: 0.25 s x 2 gives 0.5, with no throttle. At
    // 0.05 the car counts as standing, and only then does reverse engage.
    RollAt(5.0f);
    car_->Reverse(1.0f);
    car_->brake = 0.0f;
    car_->ApplyControls(0.25f);
    EXPECT_NEAR(car_->brake, 0.5f, 1e-5f) << "brakes at 2 a second";
    EXPECT_EQ(car_->throttle, 0.0f);
    EXPECT_NE(car_->physicsCar->gear, rwpCARGEARREVERSE) << "still rolling forward";
    RollAt(0.05f);
    car_->ApplyControls(kFrame);
    EXPECT_EQ(car_->physicsCar->gear, rwpCARGEARREVERSE);
    // Cleared because the frame that engaged reverse may already have added throttle. From 0, 0.4
    // s at 0.25 a second gives 0.1.
    car_->throttle = 0.0f;
    car_->ApplyControls(0.4f);
    EXPECT_NEAR(car_->throttle, 0.1f, 1e-5f) << "reverse accelerates at a quarter rate";
}

TEST_F(CarDriveTest, CreatedCarIsDrivenByTheRegistryLoops) {
    // The scene's loops skip disabled objects: a created car must take part in them, or
    // its controls never reach the physics car and its frame update never runs.
    car_->Throttle(1.0f);
    // Starting from 0, the 0.125 can only come from the loop: 0.25 s x 0.5.
    car_->throttle = 0.0f;
    OBJECT::PreUpdateAll(0.25f);
    EXPECT_NEAR(car_->throttle, 0.125f, 1e-5f) << "the think loop applied the throttle (0.5 a second)";
    EXPECT_NEAR(car_->physicsCar->throttle, 0.125f, 1e-5f);
    // Moving the frame by 3 makes the car's stored position stale, so the two agree again only if
    // the update copied it.
    RwFrameGetMatrix(car_->frame)->pos.x += 3.0f;
    OBJECT::UpdateAll(kFrame);
    EXPECT_EQ(car_->position.x, RwFrameGetMatrix(car_->frame)->pos.x) << "the update loop ran the car's update";
}

TEST_F(CarDriveTest, StandingCarWithNoKeyHoldsStill) {
    // With no key held the brake jumps to 1 in one frame; the ramp of 2 a second would reach only
    // about 0.033.
    car_->brake = 0.0f;
    car_->ApplyControls(kFrame);
    EXPECT_EQ(car_->brake, 1.0f);
    EXPECT_EQ(car_->physicsCar->brakes, 1.0f);
}

TEST_F(CarDriveTest, BrakeSettersRampAndHandbrakeIsFull) {
    // Brake takes its step from stepTime, not from its argument: two calls of 0.25 make 0.5. The
    // handbrake goes to 1 without a ramp.
    car_->stepTime = 0.25f;
    car_->Brake(0.0f);
    car_->Brake(0.0f);
    EXPECT_FLOAT_EQ(car_->controls.strafe, 0.5f);
    car_->Handbrake(0.0f);
    EXPECT_FLOAT_EQ(car_->controls.strafe, 1.0f);
    EXPECT_EQ(car_->handbrake, 1u);
    car_->ReleaseBrake();
    EXPECT_EQ(car_->controls.flags & CF_BRAKE, 0u);
    // The axis is stored without its sign; the direction is kept in the gear, which ThrottleAxis
    // sets back to first.
    car_->ReverseAxis(-0.7f);
    EXPECT_FLOAT_EQ(car_->controls.moveAxis, 0.7f);
    EXPECT_EQ(car_->drivetrain.gear, GEAR_REVERSE);
    car_->ThrottleAxis(0.3f);
    EXPECT_EQ(car_->drivetrain.gear, GEAR_FIRST);
    car_->Reverse(1.0f);
    // Letting go clears the CF_MOVE flag but leaves move at -1, so the value alone does not tell
    // whether a key is held.
    car_->ReleaseReverse();
    EXPECT_EQ(car_->controls.flags & CF_MOVE, 0u) << "an automatic gearbox lets go of the reverse";
    EXPECT_FLOAT_EQ(car_->controls.move, -1.0f);
}

TEST_F(CarDriveTest, DamageIsReducedByDifficulty) {
    struct Case {
        int32_t difficulty;
        // Health left after a hit of 10 from full. Difficulties 2 and 3 take 8 of it (150 to 142,
        // 100 to 92), 0 and 1 take 4 (150 to 146).
        float left;
    } cases[] = {{2, 142.0f}, {3, 92.0f}, {1, 146.0f}, {0, 146.0f}};
    for (const Case& c : cases) {
        g_Profile.difficulty = c.difficulty;
        car_->target.maxHealth = c.difficulty >= 3 ? 100.0f : 150.0f;
        // The reset refills health to the maxHealth just set, so each row starts undamaged; the
        // hit is then the whole drop that Update finds.
        car_->ResetToStartPoint(0);
        car_->target.health -= 10.0f;
        car_->Update(kFrame);
        EXPECT_FLOAT_EQ(car_->target.health, c.left) << "difficulty " << c.difficulty;
    }
}

TEST_F(CarDriveTest, HealthAtZeroWrecksOnce) {
    // Update measures damage as the drop from lastHealth, here 5 to -10. Scaled by 0.8, the 15
    // become 12, and 5 - 12 = -7 is still below zero, so the car is wrecked.
    car_->lastHealth = 5.0f;
    car_->target.health = -10.0f;
    car_->Update(kFrame);
    EXPECT_FLOAT_EQ(car_->target.health, -7.0f) << "the loss of 15 is taken as 12";
    EXPECT_EQ(car_->effects.isWrecked, 1u);
    EXPECT_EQ(car_->drivetrain.wrecked, 1u);
    EXPECT_EQ(car_->drivetrain.stopped, 1u);
    EXPECT_FLOAT_EQ(car_->wreckTimer, 3.0f - kFrame);
    // A second wreck would start the timer at 3 again; instead it goes on counting down from the
    // first.
    car_->Update(kFrame);
    EXPECT_FLOAT_EQ(car_->wreckTimer, 3.0f - 2 * kFrame) << "wrecked once";
}

TEST_F(CarDriveTest, CarOnItsRoofIsTurnedBackAfterTwoSeconds) {
    RwMatrix safe = *RwFrameGetMatrix(car_->frame);
    safe.pos = {3.0f, 2.0f, 1.0f};
    car_->lastSafe = safe;
    RwMatrix* m = RwFrameGetMatrix(car_->frame);
    // Negating both up and right is a half turn about the forward axis, so the matrix stays a
    // proper rotation; flipping up alone would mirror the car.
    m->up = {0.0f, -1.0f, 0.0f};
    m->right = {-1.0f, 0.0f, 0.0f};
    int frames = 0;
    // The limit of 300 frames, 5 s, ends the loop if the car is never righted. About 120 frames
    // are expected, with two to spare either way.
    while (RwFrameGetMatrix(car_->frame)->up.y < 0.0f && frames < 300) {
        car_->Update(kFrame);
        ++frames;
    }
    EXPECT_NEAR(frames * kFrame, 2.0f, 2 * kFrame);
    m = RwFrameGetMatrix(car_->frame);
    EXPECT_GT(m->up.y, 0.0f);
    EXPECT_FLOAT_EQ(m->pos.x, 3.0f);
    EXPECT_FLOAT_EQ(m->at.z, -safe.at.z) << "turned half round";
}

TEST_F(CarDriveTest, AirborneCarIsPutBackAfterFourSeconds) {
    RwMatrix safe = *RwFrameGetMatrix(car_->frame);
    safe.pos = {4.0f, 2.0f, 0.0f};
    car_->lastSafe = safe;
    // Height 50 is far above the loop's mark of 10, and the safe placement at 2 far below, so the
    // loop ends when the car is put back.
    RwFrameGetMatrix(car_->frame)->pos = {0.0f, 50.0f, 0.0f};
    int frames = 0;
    while (RwFrameGetMatrix(car_->frame)->pos.y > 10.0f && frames < 300) {
        car_->Update(kFrame);
        ++frames;
    }
    EXPECT_NEAR(frames * kFrame, 4.0f, 2 * kFrame);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(car_->frame)->pos.y, 2.5f) << "half a unit above its last safe placement";
}

TEST(CarGround, GrassAlphaDecidesDust) {
    struct Case {
        // Alpha 100 gives dust for each random value tried and alpha 200 gives none even for 0. At
        // 190 the random value decides: 64 still gives dust, 65 does not.
        int32_t alpha, random, dust;
    } cases[] = {{100, 0, 1}, {100, 35, 1}, {100, 99999, 1}, {200, 0, 0}, {64, 999, 1}, {190, 65, 0}, {190, 64, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(GrassGivesDust(c.alpha, c.random), c.dust) << c.alpha << " " << c.random;
}

TEST_F(CarDriveTest, TrackPointNearestToTheCarIsFound) {
    WriteTrack("Spline0.spl", 30);
    ASSERT_EQ(car_->LoadTrack(0, 0, 0), 1);
    // Track points lie 2 units apart along z, so 21 is midway between point 10 at 20 and point 11
    // at 22. Both are 1 away, and the earlier one has to win.
    car_->position = {0.0f, 0.0f, 21.0f};
    car_->FindNearestTrackPoint();
    EXPECT_EQ(car_->trackPos, 10);
    EXPECT_NEAR(car_->trackDist, 1.0f, 1e-5f);
    EXPECT_EQ(car_->checkpoints[0].threshold, 15);
}

TEST_F(CarDriveTest, DriveToPointFourHundredParksAtStartFour) {
    WriteTrack("Spline0.spl", 500);
    ASSERT_EQ(car_->LoadTrack(0, 0, 0), 1);
    // SetUp writes a single start, so the fifth one is filled in here.
    car_->startPoints[4].pos = {30.0f, 1.0f, -5.0f};
    car_->toPoint400 = 1;
    RwFrameGetMatrix(car_->frame)->pos = {0.0f, 0.0f, 200.0f};  // track point 100
    car_->Update(kFrame);
    EXPECT_EQ(car_->toPoint400, 1u);
    EXPECT_EQ(car_->targetPoint, 120) << "twenty points ahead";
    EXPECT_NE(car_->controls.flags & CF_MOVE, 0u) << "it drives on";
    // Point 405 is past 400: the flag is cleared and the car is moved to the start's x of 30 in
    // the same update.
    RwFrameGetMatrix(car_->frame)->pos = {0.0f, 0.0f, 810.0f};  // track point 405
    car_->Update(kFrame);
    EXPECT_EQ(car_->toPoint400, 0u);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(car_->frame)->pos.x, 30.0f);
}

TEST_F(CarDriveTest, SteeringAtItsOwnPositionStaysStraight) {
    RwMatrix here = *RwFrameGetMatrix(car_->frame);
    car_->CopyFrameVectors();
    // The target is the car's own position, so the direction to it has zero length; normalising
    // that without a check would divide by zero and give NaN.
    here.pos = car_->position;
    car_->SteerTowards(&here, kFrame);
    EXPECT_EQ(car_->controls.turnAxis, 0.0f);
    EXPECT_FALSE(std::isnan(car_->controls.turnAxis));
}

}  // namespace

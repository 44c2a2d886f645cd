/*
 * Runs a car's scripted rides frame by frame and checks where it aims, when the ride ends and what
 * the game mode and profile hold afterwards. A test sets a ride's flag or timer on the car,
 * UpdateAt places it at a track point and runs one Update, and the results show in targetPoint,
 * the controls, mode_ and g_Profile. Track points are two units apart, so point n lies at z = 2n.
 * The game mode and profile are globals, which the car reads and changes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/rw_frame.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

constexpr float kModeFrame = 1.0f / 60.0f;

// A car on a straight track of 1500 points (two units apart along z) with a game mode
// whose sequences each have one step, so that starting one shows.
class CarModeTest : public CarTest {
protected:
    // The track file must be written before LoadTrack reads it. Five start files give the indices
    // 0 to 4, and the tests below move points 2 and 3.
    void SetUp() override {
        CarTest::SetUp();
        MakeCarUniverse();
        WriteVehicle("JeepB", VehicleDesc{});
        WriteStarts(5);
        WriteTrack("Spline0.spl", kTrackPoints);
        car_ = CreateCar("JeepB", 0, 0);
        ASSERT_NE(car_, nullptr);
        ASSERT_EQ(car_->LoadTrack(0, 0, 0), 1);
        // A stopped car would not drive, so the flag is cleared before the rides.
        car_->drivetrain.stopped = 0;
        // Rides store the save point, so the save folder and profile name are set to keep what
        // they write inside the temporary tree.
        std::snprintf(manager_.saveFolder, sizeof(manager_.saveFolder), "%s", tree_.win().c_str());
        std::snprintf(g_Profile.name, sizeof(g_Profile.name), "%s", "tester");
        for (Sequence& sequence : mode_.sequences)
            sequence.AddStep(SEQUENCE_NO_CAMERA, 1.0f, nullptr);
        g_GameMode = &mode_;
        scene_.camera = nullptr;  // no view test: the chase is seen
    }
    // The global points at a member of this fixture, so it must be put back before the fixture
    // goes.
    void TearDown() override {
        g_GameMode = savedMode_;
        CarTest::TearDown();
    }
    // Puts the car at the track point and runs one frame.
    void UpdateAt(int point) {
        // Moves the position and leaves heading and velocity alone, so a car that was standing
        // still counts as standing.
        RwFrameGetMatrix(car_->frame)->pos = {0.0f, 0.0f, 2.0f * static_cast<float>(point)};
        car_->Update(kModeFrame);
    }

    static constexpr int kTrackPoints = 1500;
    GAMEMODE* savedMode_ = g_GameMode;
    GAMEMODE mode_{nullptr, 0, 10};
    CAR* car_ = nullptr;
};

// The lead shrinks near the goal: at point 100 the target is 120, at 1300 it is 1310, and at 1465
// the ride ends. The ride to the start mirrors this, with 1400 giving 1390 and 200 giving 180,
// until it ends at 60.
TEST_F(CarModeTest, RidesRunToTheirTrackEndThenStartTheirSequenceAndSave) {
    struct Step {
        int point;
        int target;  // -1: the ride has ended
    };
    struct Case {
        // A pointer to member, so that one loop can raise and check either ride's flag.
        uint32_t CAR::*flag;
        std::vector<Step> steps;
        int sequence, savePoint;
    } cases[] = {
        {&CAR::toTrackEnd, {{100, 120}, {1300, 1310}, {1465, -1}}, 6, 6},
        {&CAR::toTrackStart, {{1400, 1390}, {200, 180}, {60, -1}}, 8, 9},
    };
    for (const Case& c : cases) {
        // The case before leaves its own sequence and save point behind, which would hide a ride
        // that started nothing.
        mode_.currentSequence = -1;
        g_Profile.savePoint = 0;
        car_->*c.flag = 1;
        for (const Step& s : c.steps) {
            UpdateAt(s.point);
            if (s.target < 0) break;
            EXPECT_EQ(car_->targetPoint, s.target) << "at " << s.point;
            EXPECT_EQ(mode_.driveFlag, 1);
            EXPECT_NE(car_->controls.flags & CF_MOVE, 0u) << "it drives";
        }
        EXPECT_EQ(car_->*c.flag, 0u) << "a standing car ends the ride";
        EXPECT_EQ(mode_.currentSequence, c.sequence);
        EXPECT_EQ(g_Profile.savePoint, c.savePoint);
        EXPECT_EQ(mode_.driveFlag, 0);
    }
}

TEST_F(CarModeTest, RideEndWaitsForTheCarToStand) {
    car_->toTrackEnd = 1;
    const RwV3d at = RwFrameGetMatrix(car_->frame)->at;
    // Five units along the car's own heading. Point 1470 is past the 1465 where a standing car
    // ended its ride, so the speed is what keeps this one going.
    car_->physicsCar->body->linearVelocity = {at.x * 5.0f, at.y * 5.0f, at.z * 5.0f};
    UpdateAt(1470);
    EXPECT_EQ(car_->toTrackEnd, 1u);
    EXPECT_EQ(mode_.currentSequence, -1);
}

TEST_F(CarModeTest, RideOnAShortTrackEndsAtItsLastPoint) {
    // Replaces the long track's file; the car uses the short one once LoadTrack has run again.
    WriteTrack("Spline0.spl", 100);
    ASSERT_EQ(car_->LoadTrack(0, 0, 0), 1);
    car_->toTrackEnd = 1;
    UpdateAt(85);
    // A lead of 20, as at point 100 of the long track, would give 105, but 99 is the last index of
    // 100 points.
    EXPECT_EQ(car_->targetPoint, 99) << "no target past the track";
    UpdateAt(90);
    EXPECT_EQ(car_->toTrackEnd, 0u);
    EXPECT_EQ(g_Profile.savePoint, 6);
}

TEST_F(CarModeTest, TimedTowBacksDownThenTurnsAtPoint28AndReturnsReversing) {
    car_->towTimed = 1;
    car_->modeTimer = 4.0f;
    car_->targetPoint = 100;
    UpdateAt(100);
    // Towing backs down the track by 20 points, and a frame takes its own length off the timer.
    EXPECT_EQ(car_->targetPoint, 80);
    EXPECT_FLOAT_EQ(car_->modeTimer, 4.0f - kModeFrame);
    // Half a frame is left, so this Update takes the timer below zero and the turn happens at
    // once. Point 28 lies at z = 2 * 28 = 56.
    car_->modeTimer = kModeFrame / 2;  // runs out in this frame
    UpdateAt(90);
    EXPECT_EQ(car_->towTimed, 0u);
    EXPECT_EQ(car_->towReturn, 1u);
    const RwMatrix* m = RwFrameGetMatrix(car_->frame);
    EXPECT_NEAR(m->pos.z, 56.0f, 1e-3f) << "at track point 28";
    EXPECT_NEAR(m->pos.y, 0.1f, 1e-3f);
    EXPECT_NEAR(m->at.z, -1.0f, 1e-3f) << "turned against the track";

    UpdateAt(50);
    EXPECT_EQ(car_->targetPoint, 60);
    // The car now faces against the track, so driving backwards takes it to higher points, here
    // from 50 towards 60.
    EXPECT_LT(car_->controls.move, 0.0f) << "it reverses";
    UpdateAt(125);
    EXPECT_EQ(car_->towReturn, 0u);
    EXPECT_EQ(car_->toPoint400, 1u) << "then drives to point 400";
}

TEST_F(CarModeTest, ChaseGoesHomeNearTheTrackEndsAndGivesUpFarAway) {
    car_->chasePlayer = 1;
    // At point 20 the car is at z = 40, which is 360 from a home at 400 but just 5 from one at 45.
    // Only the second is close enough to end the chase.
    car_->startPoints[2].pos = {0.0f, 0.0f, 400.0f};
    UpdateAt(600);
    EXPECT_EQ(car_->targetPoint, 610);
    EXPECT_EQ(car_->chasePlayer, 1u);
    UpdateAt(20);  // near the start: heading home, still far from it
    EXPECT_EQ(car_->chasePlayer, 1u);
    car_->startPoints[2].pos = {0.0f, 0.0f, 45.0f};
    UpdateAt(20);
    EXPECT_EQ(car_->chasePlayer, 0u) << "home";
    EXPECT_EQ(car_->drivetrain.stopped, 1u);
    EXPECT_EQ(car_->engineRunning, 0u);

    // Coming home cleared the chase and stopped the car, so both are set again for the second
    // half.
    car_->chasePlayer = 1;
    car_->drivetrain.stopped = 0;
    // The car will be at z = 1200 and the truck at 2001, one unit beyond the limit of 800.
    MakeControlled({0.0f, 0.0f, 1200.0f + 801.0f}, {1, 1, 1}, OBJECT_KIND_TRUCK);
    UpdateAt(600);
    EXPECT_EQ(car_->chasePlayer, 0u) << "more than 800 from the chased vehicle";
    EXPECT_NEAR(RwFrameGetMatrix(car_->frame)->pos.z, 45.0f, 1e-3f) << "put back at start point 2";
}

TEST_F(CarModeTest, JailRunHoldsTheTruckThenFreesItAtSavePointTen) {
    car_->jailRun = 1;
    car_->jailTimer = 0.04f;
    // Steering is asked for first, so that the missing turn flag shows the hold removing it.
    car_->Steer(1.0f);
    car_->PreUpdate(kModeFrame);
    EXPECT_EQ(car_->controls.flags & CF_TURN, 0u) << "held still";
    EXPECT_EQ(car_->handbrake, 1u);
    int frames = 0;
    // The timer goes 0.0400, 0.0233, 0.0067, then below zero, and the fourth Update ends the run.
    // The PreUpdate above takes no time off. The cap of 10 stops the loop if the run never ends.
    while (car_->jailRun && frames < 10) {
        car_->Update(kModeFrame);
        ++frames;
    }
    EXPECT_EQ(frames, 4) << "three frames to run the 0.04 s out, then the end";
    EXPECT_TRUE(LogHas("hate jail"));
    EXPECT_EQ(g_Profile.savePoint, 10);
    EXPECT_EQ(mode_.missionTextId, 11);
}

TEST_F(CarModeTest, ParkAtStartThreeRunsOnce) {
    car_->startPoints[3].pos = {7.0f, 1.0f, 9.0f};
    car_->ParkAtStartThree();
    EXPECT_EQ(car_->chaseDone, 1u);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(car_->frame)->pos.x, 7.0f);
    // A second run would move the car to x = -7; staying at 7 shows that chaseDone blocks it.
    car_->startPoints[3].pos = {-7.0f, 1.0f, 9.0f};
    car_->ParkAtStartThree();
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(car_->frame)->pos.x, 7.0f);
}

TEST_F(CarModeTest, WreckDuringARideEndsItAndTheFireReportsTheClump) {
    mode_.driveFlag = 1;
    mode_.currentSequence = -1;
    car_->target.health = -1000.0f;
    car_->Update(kModeFrame);
    EXPECT_EQ(car_->burning, 1u);
    EXPECT_EQ(mode_.driveFlag, 0) << "the ride's flag goes with the wreck";
    mode_.driveFlag = 1;  // the ride drives on while the fire burns
    // Ends when the wreck timer runs out, or after 200 frames, about 3.3 seconds.
    for (int i = 0; i < 200 && car_->wreckTimer > 0.0f; ++i)
        car_->Update(kModeFrame);
    EXPECT_EQ(mode_.blownUpClump, car_->clump);
    EXPECT_EQ(mode_.currentSequence, 0);
    car_->ResetToStartPoint(0);
    EXPECT_EQ(car_->burning, 0u) << "a repair puts the fire out";
}

TEST_F(CarModeTest, BoostTakesABottle) {
    g_Profile.moonshine = 1;
    car_->Boost();
    EXPECT_EQ(g_Profile.moonshine, 0);
    EXPECT_FLOAT_EQ(car_->boostLeft, 5.0f);
    // Any value other than 5 would do: a boost without a bottle would show as a refill.
    car_->boostLeft = 1.0f;
    car_->Boost();
    EXPECT_FLOAT_EQ(car_->boostLeft, 1.0f) << "no bottle, no boost";
}

TEST_F(CarModeTest, CarAskedToStopLetsThePlayerOutOnceItStands) {
    // The car was never set moving, so one frame is enough to clear the request.
    car_->leaveWhenStopped = 1;
    car_->Update(kModeFrame);
    EXPECT_EQ(car_->leaveWhenStopped, 0u);
}

}  // namespace

/*
 * Checks lifts that travel between the floor heights named in their model, from creation to
 * arrival. A lift comes to the floor of the controlled player or makes a trip on the use key, and
 * raises arrivedWord for the elevator doors that read it. The tests build one lift, step
 * OBJECT::UpdateAll in sixtieths of a second and compare its height with baseHeight plus the
 * floor's offset. Failed, still, turned and floorless lifts are covered as well.
 */
#include "game/level/props/elevator.h"

#include "engine/world/rw_clump.h"
#include "game/level/props/door.h"

#include "tests/game/level/props/prop_fixture.h"

namespace {

class ElevatorTest : public PropTest {
protected:
    // Each string names a floor and its height above the base, such as "floor1=10". Returns null
    // unless exactly one lift is listed.
    ELEVATOR* OneLift(const std::vector<std::string>& floors) {
        EXPECT_TRUE(WriteLiftModel(ObjectsPath("Elevators/lift.dff"), floors, true, 3));
        EXPECT_EQ(CreateElevators(&scene_, ObjectFolder().c_str()), 1);
        return g_Elevators.count == 1 ? g_Elevators.data[0] : nullptr;
    }
    // Adds up float steps, so it can run a frame more or less than expected. The tests leave a
    // margin around the times they check.
    static void Run(float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f)
            OBJECT::UpdateAll(1.0f / 60.0f);
    }
};

TEST_F(ElevatorTest, ComesToThePlayersFloorAndOpensItsDoors) {
    ELEVATOR* lift = OneLift({"floor0=0", "floor1=10"});
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->kind, OBJECT_KIND_ELEVATOR);
    EXPECT_EQ(lift->floorCount, 2);
    lift->SetFloor(0);
    const float base = lift->baseHeight;
    // 8 units up is nearer to floor 1 at 10 than to floor 0 at 0, so the lift is called to floor
    // 1.
    OBJECT* player = MakeControlled({0.5f, base + 8.0f, 0.5f}, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);
    OBJECT::UpdateAll(1.0f / 60.0f);
    EXPECT_EQ(lift->playerFloor, 1);
    EXPECT_EQ(lift->called, 1);
    // About 1.92 s have passed after this, short of the 2 s trip. The next run takes it to about
    // 2.12 s, past the end.
    Run(1.9f);
    EXPECT_NE(lift->velocity, 0.0f);  // 10 units take 2 seconds
    Run(0.2f);
    EXPECT_EQ(lift->velocity, 0.0f);
    EXPECT_EQ(lift->currentFloor, 1);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(lift->frame)->pos.y, base + 10.0f);
    OBJECT::UpdateAll(1.0f / 60.0f);
    EXPECT_EQ(lift->arrivedWord, 1);
    // Leaving the lift's floor must drop the word, which the elevator doors follow.
    MoveTo(player, {0.5f, base, 0.5f});
    OBJECT::UpdateAll(1.0f / 60.0f);
    EXPECT_EQ(lift->arrivedWord, 0);
}

TEST_F(ElevatorTest, ElevatorDoorsReadTheArrivalWord) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Doors/elevatordoor.dff"), {0, 0, 2}, {1.0f, 1.5f, 0.1f}));
    // The door is created before the lift, so creating the lift has to find the waiting door and
    // hand it the address of arrivedWord.
    ASSERT_EQ(CreateDoorObjects(&scene_, ObjectFolder().c_str()), 1);
    ELEVATOR* lift = OneLift({"floor0=0"});
    ASSERT_NE(lift, nullptr);
    ASSERT_EQ(g_Doors.count, 1);
    EXPECT_EQ(g_Doors.data[0]->trigger, &lift->arrivedWord);
}

TEST_F(ElevatorTest, UseKeyTripStaysInsideTheFloorsAndLevelSevenGoesUpOnce) {
    g_LevelIndex = LIFT_LEVEL_ONE_TRIP;
    ELEVATOR* lift = OneLift({"floor0=0", "floor1=-2.5"});
    ASSERT_NE(lift, nullptr);
    // The sign in the model's name is dropped: -2.5 is stored as 2.5 above the base.
    EXPECT_FLOAT_EQ(lift->floorHeights[1], 2.5f);
    EXPECT_EQ(lift->currentFloor, 1);  // floor 3 clamped to the last floor
    lift->SetFloor(0);
    MakeControlled({0.5f, lift->baseHeight, 0.5f}, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);
    LevelLinkRecorder::state().useRequest = 1;
    Run(2.0f);
    EXPECT_EQ(LevelLinkRecorder::state().useRequest, 0);
    EXPECT_EQ(lift->currentFloor, 1);  // three floors up, held at the top floor
    EXPECT_EQ(lift->finished, 1);
    const float top = RwFrameGetMatrix(lift->frame)->pos.y;
    // After the one trip a new request must not move the lift, until Respawn clears finished.
    LevelLinkRecorder::state().useRequest = 1;
    Run(1.0f);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(lift->frame)->pos.y, top);
    lift->Respawn();
    EXPECT_EQ(lift->finished, 0);
}

TEST_F(ElevatorTest, AnAnimationForAModelWithoutSkeletonLeavesTheLiftStill) {
    // The animation file of a skinned model beside a lift that has no skeleton.
    ASSERT_TRUE(WriteAnimatedPropModel(LevelPath("Objects/Elevators"), "lift", {0, 0, 0}, {1, 1, 1}, 1.0f));
    ELEVATOR* lift = OneLift({"floor0=0", "floor1=10"});
    ASSERT_NE(lift, nullptr);
    // The failed animation costs the lift its actor but not its place in the list or the world.
    EXPECT_EQ(lift->actor, nullptr);
    EXPECT_TRUE(LogHas("Could not animate"));
    EXPECT_NE(RwClumpGetWorld(lift->clump), nullptr);
}

TEST_F(ElevatorTest, LiftWithoutPlatformFailsAndLeavesNoEntry) {
    ASSERT_TRUE(WriteLiftModel(ObjectsPath("Elevators/lift.dff"), {"floor0=0"}, false, 2));
    ASSERT_EQ(CreateElevators(&scene_, ObjectFolder().c_str()), 1);
    // The failed lift must leave all three lists, or later updates would reach an object that is
    // gone.
    EXPECT_EQ(g_Elevators.count, 0);
    EXPECT_EQ(g_UpdateList.count, 0);
    EXPECT_EQ(g_ObjectList.count, 0);
    EXPECT_TRUE(LogHas("Using atomic 2 for floor"));
}

TEST_F(ElevatorTest, InsideTestHoldsForATurnedLift) {
    ELEVATOR* lift = OneLift({"floor0=0"});
    ASSERT_NE(lift, nullptr);
    const RwV3d inside = {0.2f, lift->baseHeight + 1.0f, 0.2f};
    EXPECT_EQ(IsInsideAnyElevator(&inside), 1);
    const RwV3d yAxis = {0, 1, 0};
    // Combining before the existing matrix turns the lift about its own position. The point is
    // close to the axis, so a turn of 30 degrees keeps it inside.
    RwMatrixRotate(RwFrameGetMatrix(lift->frame), &yAxis, 30.0f, rwCOMBINEPRE);
    RwMatrixUpdate(RwFrameGetMatrix(lift->frame));
    // The frame was changed through its matrix directly, so it must be marked for its world matrix
    // to be worked out again.
    RwFrameMarkDirty(lift->frame);
    EXPECT_EQ(IsInsideAnyElevator(&inside), 1);
    const RwV3d outside = {5.0f, lift->baseHeight + 1.0f, 0.2f};
    EXPECT_EQ(IsInsideAnyElevator(&outside), 0);
}

TEST_F(ElevatorTest, NoFloorsKeepsTheLiftAtItsBase) {
    ELEVATOR* lift = OneLift({});
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->floorCount, 0);
    EXPECT_EQ(lift->currentFloor, 0);
    // With no floors there is no height to look up, so the offset has to be 0.
    EXPECT_FLOAT_EQ(lift->GetFloorHeight(), 0.0f);
    MakeControlled({0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);
    Run(0.5f);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(lift->frame)->pos.y, lift->baseHeight);
}

}  // namespace

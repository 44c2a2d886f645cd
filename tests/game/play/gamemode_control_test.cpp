/*
 * Exercises the hand-over of control between the player and the vehicles in the game mode, along
 * with the keys, knockdowns and hit events tied to it. A test puts cars into the slots, sets the
 * level and save point, makes a call such as UseVehicle or StartSequence, and reads who is
 * controlled, which sequence is current and how the profile changed. The slot number matters: slot
 * 0 plays its getting-in and getting-out sequences over time, while slots 1 and 2 finish them
 * within the call. The level and the profile are globals, so each test sets the values it relies
 * on.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_world.h"
#include "game/effects/hydrant_spray_effect.h"
#include "game/effects/particle_setup.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"
#include "support/coll_fixture.h"
#include "support/scoped.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

// Sequence numbers as StartSequence takes them and currentSequence shows them; -1 there means that
// none is running.
constexpr int32_t kSeqGetIn = 1;
constexpr int32_t kSeqGetOut = 2;
constexpr int32_t kSeqJeepB = 5;

// The game mode, the player and the level's cars for the hand-over: the cars are real
// physics cars of the level, the player a bare frame that the hand-over moves and hides.
class HandoverTest : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        MakeCarUniverse();
        tree_.MakeDir("Save");
        std::snprintf(manager_.saveFolder, sizeof(manager_.saveFolder), "%s\\Save", tree_.win().c_str());
        WriteVehicle("Jeep", VehicleDesc{});
        WriteStarts(1);
        // Level 3 at save point 8 stays clear of the JeepB's sequence on level 1, the extra lives
        // on level 7 and the first drive at save point 2, which the story test sets up for itself.
        g_NextLevel = 3;
        g_Profile.savePoint = 8;
        player_ = new PLAYER(&scene_);  // the level's teardown deletes it
        player_->frame = RwFrameCreate();
        PlaceAt(player_, 0.0f, 0.0f);
        gm_.player = player_;
        gm_.controlled = player_;
        // Without this a test could not tell a sequence it started from a leftover value.
        gm_.currentSequence = -1;
        gm_.vehicleIndex = 0;
        gm_.InitKeys();
        // Sequences with a step each, so that a started one shows as current.
        for (Sequence& s : gm_.sequences)
            s.AddStep(5, 1.0f, nullptr);
    }
    // The collision world is unhooked from the scene before it is destroyed. The player's frame is
    // released and nulled while the player still exists, because the base teardown then deletes
    // the player along with the level.
    void TearDown() override {
        gm_.scene = nullptr;
        scene_.collisionWorld = nullptr;
        if (walls_) RwWorldDestroy(walls_);
        RwFrameDestroy(static_cast<RwFrame*>(player_->frame));
        player_->frame = nullptr;
        CarTest::TearDown();
    }

    // Deletes the slots' cars and empties the slots.
    void DropCars() {
        // Taken by reference, so that the slot itself is emptied and not a copy of its pointer.
        for (VEHICLE*& v : gm_.vehicles) {
            delete v;
            v = nullptr;
        }
        gm_.vehicleCount = 0;
    }
    static void PlaceAt(ObjectLink* object, float x, float z) {
        RwFrame* frame = static_cast<RwFrame*>(object->frame);
        RwFrameGetMatrix(frame)->pos = {x, 1.0f, z};
        // Writing the matrix directly does not tell RenderWare of the change; without the mark the
        // LTM read later could still hold the old position.
        RwFrameMarkDirty(frame);
    }
    // A car in the slot, standing at (x, z).
    CAR* CarInSlot(int32_t slot, float x, float z, int32_t key = -1) {
        // The slot has to be empty, since its pointer is overwritten below and not deleted. A key
        // of -1 means a car that anyone may enter.
        CAR* car = CreateCar("Jeep", 0);
        EXPECT_NE(car, nullptr);
        // ASSERT macros cannot be used in a function that returns a value, hence the check by
        // hand; callers test for null.
        if (!car) return nullptr;
        PlaceAt(car, x, z);
        car->keyIndex = key;
        gm_.vehicles[slot] = car;
        ++gm_.vehicleCount;
        return car;
    }

    // Double-sided vertical walls around the origin: right and left at x = +-1.5, front
    // and back at z = +-3.
    void BuildWalls(bool right, bool left, bool front, bool back) {
        std::vector<std::array<RwV3d, 3>> t;
        // Two triangles make the wall and the same two with reversed winding make its other side,
        // so it is hit whichever way a test line crosses it.
        auto wallX = [&t](float x) {
            const RwV3d a{x, -5, -9}, b{x, -5, 9}, c{x, 9, 9}, d{x, 9, -9};
            t.push_back({a, b, c});
            t.push_back({a, c, d});
            t.push_back({a, c, b});
            t.push_back({a, d, c});
        };
        auto wallZ = [&t](float z) {
            const RwV3d a{-9, -5, z}, b{9, -5, z}, c{9, 9, z}, d{-9, 9, z};
            t.push_back({a, b, c});
            t.push_back({a, c, d});
            t.push_back({a, c, b});
            t.push_back({a, d, c});
        };
        // The side walls at 1.5 lie between the car and the spots 2 units away, and the end walls
        // at 3 lie before the spots 4 units away.
        if (right) wallX(1.5f);
        if (left) wallX(-1.5f);
        if (front) wallZ(3.0f);
        if (back) wallZ(-3.0f);
        // With all four flags off the list is empty, and the open case still gets a collision
        // world.
        walls_ = CollReadWorld(CollWorldBody(t, 8));
        ASSERT_NE(walls_, nullptr);
        scene_.collisionWorld = walls_;
        gm_.scene = &scene_;
    }

    bool Logged(const std::string& text) const {
        for (const std::string& line : log_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    PLAYER* player_ = nullptr;
    GAMEMODE gm_{nullptr, 0, 10};
    RwWorld* walls_ = nullptr;
    // Built before SetUp runs, so it saves the level from before the fixture changes it and
    // restores that when the test ends.
    ScopedValue<int32_t> level_{g_NextLevel};
};

TEST_F(HandoverTest, EntersTheNearestStandingCarByItsTruncatedBestDistance) {
    // The best distance is kept as a whole number. After 2.7 it is 2, so 2.2 is not below it and
    // slot 0 wins, while 1.9 is and slot 1 wins. A speed of exactly 1.0 still counts as standing,
    // and a distance of 4.0 is already out of reach.
    struct Case {
        const char* name;
        float first, second;  // distances of slots 0 and 1
        float secondSpeed;
        int32_t firstKey;  // 3 = the JeepB's key, not found
        int32_t entered;   // the slot entered, -1 none
        bool keyText;
    } cases[] = {
        {"2.7 then 2.2: best is 2", 2.7f, 2.2f, 0.0f, -1, 0, false},
        {"2.7 then 1.9", 2.7f, 1.9f, 0.0f, -1, 1, false},
        {"nearer one moves at 1.0", 3.5f, 1.0f, 1.0f, -1, 1, false},
        {"nearer one moves above 1.0", 3.5f, 1.0f, 1.5f, -1, 0, false},
        {"locked near one, free far one", 1.0f, 3.0f, 0.0f, 3, 1, true},
        {"out of reach", 4.5f, 4.0f, 0.0f, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The player stands at the origin and everything is at height 1, so the coordinate is the
        // distance. Using one axis for each car keeps the two apart.
        CAR* a = CarInSlot(0, c.first, 0.0f, c.firstKey);
        CAR* b = CarInSlot(1, 0.0f, c.second);
        ASSERT_TRUE(a && b);
        b->physicsCar->body->linearVelocity = {c.secondSpeed, 0.0f, 0.0f};
        // The index, the message and the controlled object are put back for each row, or a result
        // of the row before could pass for this one.
        gm_.vehicleIndex = -1;
        gm_.hudMessage[0][0] = '\0';
        gm_.controlled = player_;
        gm_.UseVehicle();
        if (c.entered < 0) {
            EXPECT_EQ(gm_.Controlled(), player_);
        } else {
            EXPECT_EQ(gm_.vehicleIndex, c.entered);
            EXPECT_EQ(gm_.Controlled(), gm_.vehicles[c.entered]);
            // Only the truck (slot 0) plays the getting-in sequence; the jeeps seat at once.
            EXPECT_EQ(gm_.currentSequence, c.entered == 0 ? kSeqGetIn : -1);
            EXPECT_EQ(gm_.controlBlocked, c.entered == 0 ? 1 : 0);
            EXPECT_EQ(gm_.vehicles[c.entered]->drivetrain.stopped, 0u);
        }
        EXPECT_EQ(std::string(gm_.hudMessage[0]), c.keyText ? "You do not have the keys" : "");
        // Cleared before the cars go, so the next row does not start in the middle of a getting-in
        // sequence.
        gm_.currentSequence = -1;
        DropCars();
    }
}

TEST_F(HandoverTest, StoryEntriesJeepBSequenceRescueLivesAndFirstDrive) {
    // Level 1 before save point 6: the JeepB starts its sequence instead.
    g_NextLevel = 1;
    g_Profile.savePoint = 5;
    // The JeepB is the car in slot 1.
    CarInSlot(1, 1.0f, 0.0f);
    gm_.UseVehicle();
    EXPECT_EQ(gm_.currentSequence, kSeqJeepB);
    // The sequence runs in place of the hand-over, so the player is still on foot and the same car
    // can be used again below.
    EXPECT_EQ(gm_.Controlled(), player_);
    // The first drive moves the save point to 3.
    gm_.currentSequence = -1;
    g_NextLevel = 3;
    g_Profile.savePoint = 2;
    gm_.UseVehicle();
    EXPECT_EQ(gm_.Controlled(), gm_.vehicles[1]);
    EXPECT_EQ(g_Profile.savePoint, 3);
    EXPECT_EQ(gm_.missionFlagD, 1);
    EXPECT_EQ(gm_.missionTextId, 4);
    // Level 7: ten lives and the rescue title.
    g_NextLevel = 7;
    g_Profile.lives = 2;
    // UseVehicle gets out when a vehicle is controlled, so control goes back to the player to make
    // this an entry again.
    gm_.controlled = player_;
    gm_.UseVehicle();
    // The ten lives are added to what is there: 2 + 10 = 12.
    EXPECT_EQ(g_Profile.lives, 12);
    EXPECT_EQ(gm_.missionTextId, 100);
}

TEST_F(HandoverTest, LeavesTheCarAtTheFirstFreeSpotOrStays) {
    // Spots are tried in the order right, left, front, back: 2 units out at the sides and 4 at the
    // ends. With walls on both sides the right and left spots fail and the player lands at z = 4;
    // with the front closed too, at z = -4.
    struct Case {
        const char* name;
        bool right, left, front, back;
        RwV3d spot;  // the player's position; unused when boxed
        bool leaves;
    } cases[] = {
        {"open", false, false, false, false, {2, 1, 0}, true},
        {"right wall", true, false, false, false, {-2, 1, 0}, true},
        {"both sides", true, true, false, false, {0, 1, 4}, true},
        {"sides and front", true, true, true, false, {0, 1, -4}, true},
        {"boxed in", true, true, true, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slot 0, because its getting-out sequence stays current after the call and can be
        // checked; slots 1 and 2 would already be back at -1.
        CAR* car = CarInSlot(0, 0.0f, 0.0f);
        ASSERT_NE(car, nullptr);
        // Face +z with right along +x.
        RwMatrix* m = RwFrameGetMatrix(static_cast<RwFrame*>(car->frame));
        // The spots follow the car's own axes, so these are fixed by hand to make the expected
        // positions plain world coordinates.
        m->right = {1, 0, 0};
        m->up = {0, 1, 0};
        m->at = {0, 0, 1};
        RwFrameMarkDirty(static_cast<RwFrame*>(car->frame));
        BuildWalls(c.right, c.left, c.front, c.back);
        gm_.controlled = car;
        gm_.currentSequence = -1;
        // Far from every spot, so a match below shows that the call moved the player.
        PlaceAt(player_, 50.0f, 50.0f);
        gm_.UseVehicle();
        if (c.leaves) {
            EXPECT_EQ(gm_.currentSequence, kSeqGetOut);
            const RwV3d at = RwFrameGetLTM(static_cast<RwFrame*>(player_->frame))->pos;
            EXPECT_NEAR(at.x, c.spot.x, 1e-4f);
            EXPECT_NEAR(at.z, c.spot.z, 1e-4f);
        } else {
            // When each spot is blocked nothing starts and the player stays in the car.
            EXPECT_EQ(gm_.currentSequence, -1);
        }
        scene_.collisionWorld = nullptr;
        RwWorldDestroy(walls_);
        // Nulled because TearDown destroys whatever world is still set here.
        walls_ = nullptr;
        DropCars();
    }
}

TEST_F(HandoverTest, JeepsSeatAtOnceAndLeavingTheSwampGoesToTown) {
    ScopedValue<int32_t> level(g_LevelIndex);
    // Any level but the swamp's, 7, where getting in would end the level instead.
    g_LevelIndex = 1;
    for (int32_t slot : {1, 2}) {
        SCOPED_TRACE(slot);
        CAR* car = CarInSlot(slot, 0.0f, 0.0f);
        ASSERT_NE(car, nullptr);
        // Set beforehand, so the 0 checked below has to come from getting in.
        car->drivetrain.stopped = 1;
        gm_.vehicleIndex = slot;
        gm_.controlled = car;
        EXPECT_EQ(gm_.StartSequence(kSeqGetIn), 1);
        EXPECT_EQ(gm_.currentSequence, -1) << "control returns in the same frame";
        EXPECT_EQ(gm_.controlBlocked, 0);
        EXPECT_EQ(gm_.Controlled(), car);
        EXPECT_EQ(car->engineRunning, 1u);
        EXPECT_EQ(car->drivetrain.stopped, 0u);
        // Out again at once: two units to its right, the camera back on the player.
        EXPECT_EQ(gm_.StartSequence(kSeqGetOut), 1);
        EXPECT_EQ(gm_.currentSequence, -1);
        EXPECT_EQ(gm_.Controlled(), player_);
        EXPECT_EQ(gm_.cameraTarget, player_->clump);
        EXPECT_EQ(car->drivetrain.stopped, 1u);
        const RwMatrix* c = RwFrameGetLTM(static_cast<RwFrame*>(car->frame));
        const RwV3d at = RwFrameGetLTM(static_cast<RwFrame*>(player_->frame))->pos;
        // The offset is taken along the car's right axis in world space, so the check holds
        // whichever way the car was created facing.
        EXPECT_NEAR(at.x, c->pos.x + 2.0f * c->right.x, 1e-4f);
        EXPECT_NEAR(at.z, c->pos.z + 2.0f * c->right.z, 1e-4f);
        DropCars();
    }
    // On the swamp level any vehicle ends the level: save point 20, then the town.
    g_LevelIndex = 7;
    g_NextLevel = 7;
    // Slot 0 would normally leave its sequence running; the -1 below shows that the level change
    // takes its place.
    CAR* car = CarInSlot(0, 0.0f, 0.0f);
    ASSERT_NE(car, nullptr);
    gm_.vehicleIndex = 0;
    EXPECT_EQ(gm_.StartSequence(kSeqGetIn), 1);
    EXPECT_EQ(g_Profile.savePoint, 20);
    EXPECT_EQ(gm_.levelChangePending, 1);
    EXPECT_EQ(gm_.currentSequence, -1);
    DropCars();
}

TEST_F(HandoverTest, TheFourthKnockdownInACarEjectsOnce) {
    CAR* car = CarInSlot(0, 0.0f, 0.0f);
    ASSERT_NE(car, nullptr);
    gm_.controlled = car;
    // Knockdowns add up across calls: three are not enough and the fourth throws the player out.
    gm_.AddKnockdown(3);
    EXPECT_EQ(gm_.currentSequence, -1);
    gm_.AddKnockdown(1);
    EXPECT_EQ(gm_.currentSequence, kSeqGetOut);
    // Cleared so that a second ejection would show; the fifth knockdown must not cause one.
    gm_.currentSequence = -1;
    gm_.AddKnockdown(1);
    EXPECT_EQ(gm_.currentSequence, -1);
}

TEST_F(HandoverTest, BlockAndReleaseClearEveryControl) {
    CAR* car = CarInSlot(0, 0.0f, 0.0f);
    ASSERT_NE(car, nullptr);
    // The car and the player both get live input although only one can be driven, since blocking
    // has to clear the two of them.
    car->controls.flags = CF_MOVE;
    car->controls.move = 1.0f;
    player_->controls.flags = CF_TURN;
    player_->controls.turnAxis = 0.5f;
    player_->pitch = 20.0f;
    gm_.BlockControl();
    EXPECT_EQ(gm_.controlBlocked, 1);
    EXPECT_EQ(car->controls.flags & CF_MOVE, 0u);  // only the handbrake holds it
    EXPECT_EQ(car->controls.move, 0.0f);
    EXPECT_EQ(player_->controls.flags, 0u);
    EXPECT_EQ(player_->controls.turnAxis, 0.0f);
    // The look angle is reset with the controls, so the view does not stay tilted while control is
    // held.
    EXPECT_EQ(player_->pitch, 0.0f);
    gm_.ReleaseControl();
    EXPECT_EQ(gm_.controlBlocked, 0);
    EXPECT_TRUE(Logged("CONTROL BLOCKED"));
    EXPECT_TRUE(Logged("CONTROL RELEASED"));
}

TEST_F(HandoverTest, KeysFromTheProfileAndFoundByAnyCase) {
    g_Profile.keysFound[4] = 1;
    g_NextLevel = 1;
    CAR* truck = CarInSlot(0, 9.0f, 0.0f);
    ASSERT_NE(truck, nullptr);
    // SetUp already ran this, but before the profile flag was set and the truck existed. Running
    // it again copies the flag into entry 4 and gives the truck key 0 in place of -1.
    gm_.InitKeys();
    EXPECT_STREQ(gm_.keys.entries[0].name, "truckkey");
    EXPECT_STREQ(gm_.keys.entries[5].name, "swampboatkey0");
    // Six keys are named, 0 to 5; the entry after them has an empty name.
    EXPECT_EQ(gm_.keys.entries[6].name[0], '\0');
    EXPECT_EQ(gm_.keys.entries[4].found, 1);
    EXPECT_EQ(truck->keyIndex, 0);
    // A literal in capitals: matched on a copy, the save point moves to 2.
    g_Profile.savePoint = 1;
    gm_.FoundKey("TRUCKKEY", 1);
    EXPECT_EQ(gm_.keys.entries[0].found, 1);
    EXPECT_EQ(g_Profile.savePoint, 2);
    EXPECT_STREQ(gm_.hudMessage[0], "Found the Truck Key");
    EXPECT_EQ(gm_.missionTextId, 3);
    gm_.FoundKey("JailKey", 1);
    // The jail key has no text of its own here and gets the general one, unlike the truck key.
    EXPECT_STREQ(gm_.hudMessage[0], "Found Key");
    gm_.FoundKey("nokey", 1);
    EXPECT_STREQ(gm_.hudMessage[0], "Found Key");
}

TEST_F(HandoverTest, TheMansionEventTurnsTheHydrantsRedOverTheStorm) {
    g_NextLevel = 0;
    g_Profile.savePoint = 11;
    // The event reaches the hydrant through the particle effects, so they must be set up before it
    // is sent and shut down at the end.
    SetupParticles(&scene_);
    HydrantSprayEffect* hydrant = HydrantSprayInIndex();
    ASSERT_NE(hydrant, nullptr);
    EXPECT_EQ(gm_.OnHitEvent(104), 0);
    // The event only sets a target colour and a time to reach it, so the target is checked and not
    // the present colour.
    EXPECT_FLOAT_EQ(hydrant->transitionTime, 30.0f);
    EXPECT_EQ(hydrant->targetColour.red, 192);
    EXPECT_EQ(hydrant->targetColour.blue, 0);
    ShutdownParticles();
}

TEST_F(HandoverTest, HitEventsAnswerAsTheirTableSays) {
    // In each row the result equals the paused flag, while holding control is separate: the garage
    // pauses without blocking, and the bridge blocks without pausing. The bridge also moves the
    // save point back, from 5 to 4.
    struct Case {
        int32_t level, event, savePoint;
        int32_t result, savePointAfter, blocked, paused;
    } cases[] = {
        {1, 100, 5, 0, 4, 1, 0},    // the bridge is out
        {1, 100, 6, 0, 6, 0, 0},    // already past it
        {1, 101, 9, 1, 9, 1, 1},    // the sewer challenge
        {1, 102, 9, 0, 9, 0, 0},    // unlisted
        {0, 100, 9, 0, 10, 1, 0},   // the jail
        {0, 100, 10, 0, 10, 0, 0},  // past the jail
        {0, 101, 10, 0, 11, 1, 0},  // the jail sequence: save point 11, control held
        {0, 102, 11, 1, 11, 1, 1},  // church
        {0, 103, 11, 1, 11, 1, 1},  // court
        {0, 104, 11, 0, 13, 0, 0},  // the mansion
        {0, 105, 11, 1, 11, 0, 1},  // the garage
        {0, 106, 11, 1, 11, 1, 1},  // the race
        {0, 107, 11, 1, 11, 1, 1},  // ghosts
        {0, 108, 11, 0, 11, 0, 0},  // unlisted
        {2, 100, 0, 0, 0, 0, 0},    // another level
    };
    // The bridge and jail events set flags on the vehicle in slot 0, so it has to be filled.
    CAR* truck = CarInSlot(0, 9.0f, 0.0f);
    ASSERT_NE(truck, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.event));
        g_NextLevel = c.level;
        g_Profile.savePoint = c.savePoint;
        // The rows share one game mode and one truck, so what an earlier event set is cleared
        // first.
        gm_.controlBlocked = gm_.gamePaused = 0;
        truck->leaveWhenStopped = truck->jailRun = 0;
        EXPECT_EQ(gm_.OnHitEvent(c.event), c.result);
        EXPECT_EQ(g_Profile.savePoint, c.savePointAfter);
        EXPECT_EQ(gm_.controlBlocked, c.blocked);
        EXPECT_EQ(gm_.gamePaused, c.paused);
        // Only the first row, the bridge at save point 5, asks the truck to let the player out
        // once it stops; at 6 the event does nothing.
        EXPECT_EQ(truck->leaveWhenStopped, c.level == 1 && c.event == 100 && c.savePoint <= 5 ? 1u : 0u);
        EXPECT_EQ(truck->jailRun, c.level == 0 && c.event == 100 && c.savePoint <= 9 ? 1u : 0u);
    }
    EXPECT_TRUE(Logged("Hit Event 107"));
}

}  // namespace

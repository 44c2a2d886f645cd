/*
 * Checks when a crocodile chases, bites, waits, dies and is rammed, and what each of these costs.
 * The rule functions take plain numbers and are tested with tables around their limits, without an
 * engine. The fixture then gives one CROC a frame and a box, and the tests call its methods
 * directly, so timers change only where a method or the test sets them. Bites and rams show in the
 * target data of the object that was struck, and kills in the global profile, which is reset for
 * each test.
 */
#include "game/creatures/croc.h"

#include <gtest/gtest.h>

#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/level/level_link.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "support/scoped.h"
#include "support/test_device.h"

namespace {

// Converts the mph of the car cases to the velocity of the chassis: 25 mph becomes about 11.18.
constexpr float kCrocMphPerUnit = 2.2369363f;

TEST(CrocRules, ChaseStartsWithinFiveAndIsKeptToTen) {
    // The two distances differ so that a chase does not flicker at its edge. At 7.0 the state
    // simply stays what it was. Both limits are exclusive: 5.0 does not start a chase and 10.0
    // ends one.
    const struct {
        uint32_t chasing;
        float distance;
        uint32_t next;
    } cases[] = {{0, 4.99f, 1}, {0, 5.0f, 0}, {0, 7.0f, 0}, {1, 7.0f, 1}, {1, 9.99f, 1}, {1, 10.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chasing << " at " << c.distance);
        EXPECT_EQ(CrocChasing(c.chasing, c.distance), c.next);
    }
}

TEST(CrocRules, ABiteNeedsReachFacingTheCooldownAndNoBiteUnderWay) {
    // Each row that must not bite breaks just one condition, so a failure points to the rule
    // concerned. The cooldown may be exactly 0, while distance and facing must be strictly past
    // their limits.
    const struct {
        const char* name;
        float distance, facing, cooldown;
        int32_t biting;
        int32_t bites;
    } cases[] = {{"in reach, in front", 0.49f, 1.0f, 0.0f, 0, 1},
                 {"at 0.5", 0.5f, 1.0f, 0.0f, 0, 0},
                 {"facing exactly 0.5", 0.2f, 0.5f, 0.0f, 0, 0},
                 {"facing just above 0.5", 0.2f, 0.51f, -0.1f, 0, 1},
                 {"behind", 0.2f, -1.0f, 0.0f, 0, 0},
                 {"cooldown running", 0.2f, 1.0f, 0.01f, 0, 0},
                 {"biting", 0.2f, 1.0f, 0.0f, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrocMayBite(c.distance, c.facing, c.cooldown, c.biting), c.bites);
    }
    EXPECT_EQ(CrocWaits(49.99f), 0);
    EXPECT_EQ(CrocWaits(CROC_WAIT_DISTANCE), 1) << "50.0 or more away it waits";
}

// A croc on a frame of its own, the game-mode stand-in and the controlled object.
class CrocTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the first frame is created, and the body plugin is needed for the
        // chassis in the ramming test.
        ASSERT_TRUE(TestEngineStartWith({RwWorldPluginAttach, RwpBodyPluginAttach}, 0x100000));
        g_GameMode = &mode_;
        g_Profile = PlayerProfile{};
        g_LevelLink = LevelLink{};
        // A lambda without captures cannot reach a member of the fixture, hence the static
        // s_controlled.
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        s_controlled = nullptr;
        croc_.frame = RwFrameCreate();
        croc_.bbox = {{1.0f, 0.5f, 0.5f}, {-1.0f, -0.5f, -0.5f}};
        croc_.target.health = croc_.target.startHealth = CROC_HEALTH;
    }
    void TearDown() override {
        RwFrameDestroy(croc_.frame);
        // croc_ is destructed after TearDown, when the engine has already stopped, so its frame is
        // destroyed here and the pointer cleared.
        croc_.frame = nullptr;
        s_controlled = nullptr;
        TestEngineStop();
    }

    static OBJECT* s_controlled;
    GAMEMODE mode_{nullptr, 0, 10};
    CROC croc_{nullptr};
    ScopedValue<GAMEMODE*> savedMode_{g_GameMode};
    ScopedValue<PlayerProfile> savedProfile_{g_Profile};
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
};
OBJECT* CrocTest::s_controlled = nullptr;

TEST_F(CrocTest, ABiteTakesTwoPushesAlongItsFacingAndWaitsTwoSeconds) {
    CROC victim(nullptr);
    victim.frame = RwFrameCreate();
    // A bite takes 2, so 3.0 allows one bite that leaves 1.0 and a second that kills.
    victim.target.health = 3.0f;
    croc_.prey = &victim;
    croc_.chasing = 1;
    const RwV3d ahead = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(croc_.TryBite(0.3f, &ahead), 1);
    EXPECT_FLOAT_EQ(victim.target.health, 1.0f);
    EXPECT_EQ(victim.target.destroyed, 1) << "bitten";
    EXPECT_FLOAT_EQ(victim.target.hitVector.z, CROC_BITE_PUSH);
    EXPECT_FLOAT_EQ(croc_.biteCooldown, CROC_BITE_COOLDOWN);
    EXPECT_EQ(croc_.TryBite(0.3f, &ahead), 0) << "the cooldown runs";
    // Nothing counts the cooldown down in this test, so it is cleared by hand to allow the second
    // bite.
    croc_.biteCooldown = 0.0f;
    EXPECT_EQ(croc_.TryBite(0.3f, &ahead), 1);
    EXPECT_EQ(croc_.chasing, 0u) << "a bite that kills ends the chase";
    RwFrameDestroy(victim.frame);
    victim.frame = nullptr;
}

TEST_F(CrocTest, ItDiesAtZeroOrBelowWhileAliveAndLetsADeadPreyGo) {
    croc_.target.health = 0.5f;
    EXPECT_EQ(croc_.CheckDeath(), 0);
    croc_.target.health = -3.0f;  // a ram past 0 that the motion step has taken as a hit
    croc_.target.startHealth = -3.0f;
    croc_.target.hitState[0] = 1;
    EXPECT_EQ(croc_.CheckDeath(), 1);
    EXPECT_EQ(croc_.CheckDeath(), 0) << "it dies once";
    EXPECT_EQ(croc_.dead, 1u);
    EXPECT_EQ(croc_.IsAlive(), 0);
    EXPECT_FLOAT_EQ(croc_.deathTimer, CROC_DEATH_SECONDS);
    // Read after both calls of CheckDeath, so it also shows that the second call did not count the
    // kill again.
    EXPECT_EQ(g_Profile.mutantsKilled, 1) << "the player's kill";

    CROC hunter(nullptr);
    CROC prey(nullptr);
    hunter.frame = RwFrameCreate();
    prey.target.health = 10.0f;
    s_controlled = &croc_;  // any object will do as the controlled one
    hunter.prey = &prey;
    hunter.ChooseTarget();
    EXPECT_EQ(hunter.prey, &prey) << "a living prey is kept";
    prey.target.health = 0.0f;
    // croc_ died earlier in this test and is still chosen: the controlled object is taken here
    // whatever its health.
    hunter.ChooseTarget();
    EXPECT_EQ(hunter.prey, &croc_) << "a dead one is dropped for the controlled object";
    RwFrameDestroy(hunter.frame);
    hunter.frame = nullptr;
}

TEST_F(CrocTest, BoatsRamByEngineValueAndCarsBySpeed) {
    // A car whose car model's chassis moves along its forward axis, and a boat.
    RwpBodyDef* def = RwpBodyDefCreate();
    ASSERT_NE(def, nullptr);
    RwpCapsuleInit(&def->volume, 1.0f, 1.0f);
    ASSERT_TRUE(RwpBodyDefComputeMass(def, 1.0f, 0));
    RwpBody* chassis = RwpBodyCreate(def);
    RwpBodyDefRelease(def);
    ASSERT_NE(chassis, nullptr);
    RwpCarDef carDef = {};
    // The speed of a car is taken along this axis of its chassis, so the velocity set below lies
    // on z as well.
    carDef.forward = {0.0f, 0.0f, 1.0f};
    RwpCar model = {};
    model.body = chassis;
    model.def = &carDef;
    CAR car(nullptr);
    car.kind = OBJECT_KIND_CAR;
    car.physicsCar = &model;
    SWAMPBOAT boat(nullptr);
    boat.kind = OBJECT_KIND_SWAMPBOAT;
    for (VEHICLE* v : {static_cast<VEHICLE*>(&car), static_cast<VEHICLE*>(&boat)}) {
        v->frame = RwFrameCreate();
        v->bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
        SetMatrixHeading(RwFrameGetMatrix(v->frame), 0.0f);
    }
    // Inside the boxes of both vehicles, which stand at the origin and reach to 1 in x and 2 in z.
    RwFrameGetMatrix(croc_.frame)->pos = {0.5f, 0.0f, 1.5f};

    // Below the killing limit both sides lose the same: a fortieth of the engine value (999 / 40 =
    // 24.975) or a quarter of the mph (25 / 4 = 6.25), with reversing counted by its size. A boat
    // kills from 1000 and a car above 25 mph. The vehicle still pays its usual share then, but the
    // crocodile's health drops by nothing for the boat and by the full mph for the car.
    const struct {
        const char* name;
        VEHICLE* vehicle;
        float value;  // engine value or mph
        float crocLoss;
        float vehicleLoss;
        bool kills;
    } cases[] = {{"boat at 999", &boat, 999.0f, 24.975f, 24.975f, false},
                 {"boat at 1000", &boat, 1000.0f, 0.0f, 25.0f, true},
                 {"car at 25 mph", &car, 25.0f, 6.25f, 6.25f, false},
                 {"car reversing at 20 mph", &car, -20.0f, 5.0f, 5.0f, false},
                 {"car at 25.5 mph", &car, 25.5f, 25.5f, 6.375f, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The boat's second case kills the crocodile and a dead one is not rammed, so its state is
        // restored for each case. The kill count is not reset but compared with its value before
        // the ram.
        croc_.dead = 0;
        croc_.deathTimer = 0.0f;
        croc_.target.health = CROC_HEALTH;
        k.vehicle->target.health = 100.0f;
        k.vehicle->target.destroyed = 0;
        // Both speeds are set in every case, whichever vehicle is used, since only k.vehicle is
        // passed to CheckRam.
        boat.engineLevel = k.value;
        chassis->linearVelocity = {0.0f, 0.0f, k.value / kCrocMphPerUnit};
        const int32_t kills = g_Profile.mutantsKilled;
        EXPECT_EQ(croc_.CheckRam(k.vehicle), 1);
        EXPECT_NEAR(CROC_HEALTH - croc_.target.health, k.crocLoss, 1e-3f);
        EXPECT_NEAR(100.0f - k.vehicle->target.health, k.vehicleLoss, 1e-3f);
        EXPECT_EQ(k.vehicle->target.destroyed, 1);
        EXPECT_FLOAT_EQ(k.vehicle->target.hitOrigin.z, 1.5f) << "hit where the crocodile lies";
        EXPECT_EQ(croc_.dead, k.kills ? 1u : 0u);
        // A ram kill counts without the player's hit.
        EXPECT_EQ(g_Profile.mutantsKilled, kills + (k.kills ? 1 : 0));
        if (k.kills) {
            EXPECT_FLOAT_EQ(croc_.deathTimer, CROC_RAMMED_DEATH_SECONDS);
            EXPECT_EQ(croc_.CheckRam(k.vehicle), 0) << "a dead crocodile is not rammed";
        }
    }
    RwFrameGetMatrix(croc_.frame)->pos = {0.0f, 0.0f, 8.0f};
    // Brought back to life so that the 0 comes from the distance. The crocodile's box now starts
    // at z 7.5, while the boat's ends at 2.
    croc_.dead = 0;
    EXPECT_EQ(croc_.CheckRam(&boat), 0) << "apart";
    // The car model is a local of this test, so the car lets go of it before both are destructed.
    car.physicsCar = nullptr;
    for (VEHICLE* v : {static_cast<VEHICLE*>(&car), static_cast<VEHICLE*>(&boat)}) {
        RwFrameDestroy(v->frame);
        v->frame = nullptr;
    }
    RwpBodyDestroy(chassis);
}

}  // namespace

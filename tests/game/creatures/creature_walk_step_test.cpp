/*
 * Runs the walk step and the body steering on a real physics capsule in an empty world. The
 * fixture builds the world, universe and walker before each test and takes them down afterwards.
 * The hit tests set health and hit fields on walker_.target, call CreatureWalkStep, and read the
 * outcome from WalkState, the target and the body. The step takes health below startHealth as a
 * new hit and then lowers startHealth to match.
 */
#include "game/creatures/creature_walk_step.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/level/scene.h"
#include "game/play/character_control.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "support/scoped.h"
#include "support/test_device.h"

namespace {

constexpr float kWalkStep = 1.0f / 60.0f;
const CapsuleShape kWalkerCapsule = {0.5f, 1.8f, 0.5f, 0.25f, 0.65f, 0.5f, 200.0f, 30.0f};

// A walker's capsule in a physics universe over an empty world: nothing underfoot.
class WalkStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        // Both box types take the upper corner first, then the lower.
        const RwBBox box = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        scene_.world = RwWorldCreate(&box);
        // The universe is sized from these parameters, so the body plugin's share and the limits
        // are filled in before it is created.
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 10, 10);
        RwpUniverseParamsSetVolumes(&params, 4);
        RwpUniverseParamsSetLimits(&params, 10, 10, 10, 10);
        const RwpBBox bounds = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
        walker_.clump = RwClumpCreate();
        walker_.frame = RwFrameCreate();
        RwClumpSetFrame(walker_.clump, walker_.frame);
        ASSERT_EQ(CreateCreatureCapsule(&walker_, &kWalkerCapsule), 1);
        ASSERT_NE(walker_.body, nullptr);
        ASSERT_NE(walker_.body->world, nullptr);
    }
    // The body goes before the clump and the universe it was made with. The pointers are cleared
    // because walker_ and scene_ are destructed only after this returns and should not still hold
    // freed objects.
    void TearDown() override {
        DestroyCreatureBody(&walker_);
        RwClumpDestroy(walker_.clump);
        walker_.clump = nullptr;
        walker_.frame = nullptr;
        walker_.body = nullptr;
        RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        RwWorldDestroy(scene_.world);
        scene_.world = nullptr;
    }

    // Members are built in this order and destroyed in reverse, so the engine outlives the scene
    // and the walker, and the scene exists before the walker takes its address.
    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwpBodyPluginAttach}, 0x100000};
    SCENE scene_;
    CharacterControl walker_{&scene_};
    ScopedValue<PlayerProfile> profile_{g_Profile};
};

TEST_F(WalkStepTest, InTheAirTheBodyFallsFreely) {
    walker_.Move(1.0f);
    // Equal values mean no hit is pending, so the step goes on to the movement part.
    walker_.target.health = walker_.target.startHealth = 10.0f;
    WalkState state;
    EXPECT_EQ(CreatureWalkStep(&walker_, nullptr, &WALK_CHICKEN, &state, kWalkStep), 1);
    EXPECT_EQ(walker_.onGround, 0u);
    EXPECT_EQ(walker_.body->enabled, 1u);
    // With both dampings at zero nothing slows the fall. The move force of 200 was copied in from
    // the chicken's row.
    EXPECT_EQ(walker_.body->damping[0], 0.0f);
    EXPECT_EQ(walker_.body->damping[1], 0.0f);
    EXPECT_FLOAT_EQ(walker_.moveForce, 200.0f);
}

TEST_F(WalkStepTest, DogHitForItsLastHealthDiesWithAnUpwardPush) {
    walker_.target.startHealth = 10.0f;
    walker_.target.health = 0.0f;
    // The knock-back is three times the hit, so x becomes 4 x 3 = 12, and a quarter of the
    // horizontal hit is added to y before the scaling. Health 0 against 10 marks the hit as
    // deadly.
    walker_.target.hitVector = {4.0f, 0.0f, 0.0f};
    WalkState state;
    CreatureWalkStep(&walker_, nullptr, &WALK_DOG, &state, kWalkStep);
    EXPECT_EQ(state.dead, 1);
    EXPECT_FLOAT_EQ(state.deadTimer, WALK_DEAD_SECONDS);
    EXPECT_FLOAT_EQ(state.stunTimer, 0.5f);
    EXPECT_FLOAT_EQ(state.push.x, 12.0f);
    EXPECT_FLOAT_EQ(state.push.y, 3.0f) << "(0 + 0.25 x 4) x 3";
    EXPECT_FLOAT_EQ(walker_.target.startHealth, 0.0f);
    // The knock-back decays while the stun runs, then the dead dog does nothing.
    CreatureWalkStep(&walker_, nullptr, &WALK_DOG, &state, kWalkStep);
    // One step keeps 59/60 of the push, 12 to 11.8.
    EXPECT_NEAR(state.push.x, 12.0f * (1.0f - kWalkStep), 1e-4f);
    // The stun is ended by hand so the next step gets past it and meets the dead state. A move is
    // then requested, so zero force shows that death blocks the drive rather than a lack of input.
    state.stunTimer = 0.0f;
    walker_.stepTime = 0.0f;
    walker_.Move(1.0f);
    CreatureWalkStep(&walker_, nullptr, &WALK_DOG, &state, kWalkStep);
    EXPECT_EQ(walker_.force.z, 0.0f) << "no drive for the dead";
}

// Losing 2 of 10 health stuns the goat for a full second, against half a second for the dog. The
// step uses up the hit: startHealth drops to 8 and the hit vector is cleared, so the next step
// does not count it again.
TEST_F(WalkStepTest, GoatHitIsStunnedForASecond) {
    walker_.target.startHealth = 10.0f;
    walker_.target.health = 8.0f;
    walker_.target.hitVector = {1.0f, 0.0f, 0.0f};
    walker_.target.hitOrigin = {0.0f, 1.0f, 0.0f};
    WalkState state;
    CreatureWalkStep(&walker_, nullptr, &WALK_GOAT, &state, kWalkStep);
    EXPECT_FLOAT_EQ(state.stunTimer, 1.0f);
    EXPECT_FLOAT_EQ(walker_.target.startHealth, 8.0f);
    EXPECT_EQ(walker_.target.hitVector.x, 0.0f);
    EXPECT_EQ(walker_.body->damping[0], 1.0f);
    EXPECT_EQ(state.dead, 0);
}

// On the ground and not driven, a creature stands frozen in place; on an elevator it stays
// enabled, so the lift carries it.
TEST_F(WalkStepTest, AStandingCreatureIsFrozenExceptOnAnElevator) {
    for (int32_t inElevator : {0, 1}) {
        SCOPED_TRACE(inElevator ? "on an elevator" : "on the ground");
        // The ground pass leaves the body disabled, so it is enabled again here to give both
        // passes the same start.
        RwpWorldEnableObject(walker_.body->world, walker_.body, 1);
        walker_.onGround = 1;
        EXPECT_EQ(CreatureSteerBody(&walker_, kWalkStep, inElevator), CREATURE_STEER_STANDING);
        EXPECT_EQ(walker_.body->enabled, inElevator ? 1u : 0u);
    }
}

}  // namespace

/*
 * Checks the creature code from the bottom up: control setters, heading and box arithmetic, drive
 * force and orientation, the walk step's class rows and stun, then destruction, path walking and
 * quips. Most tests run a table through a loop and stream the row's inputs into the failure
 * message. The control and walk tests here build a CharacterControl on a null scene and call the
 * functions directly. The tests from the burning creature onward use fixtures derived from
 * TalkStage and work on its scene_ and mode_.
 */
#include "game/creatures/creature.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "game/level/actor.h"
#include "game/creatures/creature_walk_step.h"
#include "game/play/character_control.h"
#include "game/play/gamemode.h"
#include "engine/world/plugins/rw_spline.h"
#include "platform/crt/crt.h"
#include <vector>
#include "support/burning_row.h"
#include "support/talk_stage.h"
#include "support/test_device.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

TEST(CreatureControls, SettersStoreWhatTheMotionStepReads) {
    CharacterControl c(nullptr);
    // Whole turns are dropped and the sign is kept: 725 - 720 = 5 and -400 + 360 = -40. Exactly
    // 360 stays as it is instead of becoming 0, which matters because a stored 0 goes with a
    // cleared flag, meaning no heading is asked for. An infinite input ends the same way as 0.
    const struct {
        float in;
        float stored;
        bool bit;
    } headings[] = {{0.0f, 0.0f, false},
                    {725.0f, 5.0f, true},
                    {-400.0f, -40.0f, true},
                    {360.0f, 360.0f, true},
                    {INFINITY, 0.0f, false}};
    for (const auto& h : headings) {
        c.TurnAxis(h.in);
        EXPECT_FLOAT_EQ(c.controls.turnAxis, h.stored) << h.in;
        EXPECT_EQ((c.controls.flags & CF_TURN_AXIS) != 0, h.bit) << h.in;
    }
    // The sign is dropped, so the stored axis is a magnitude.
    c.MoveAxis(-0.5f);
    EXPECT_FLOAT_EQ(c.controls.moveAxis, 0.5f);

    // Charging at a quarter-second step: 5, then exactly 10 (no jump yet), then held at 10
    // with the jump asked for.
    c.stepTime = 0.25f;
    // The rows build on each other through c, so their order matters. Each call adds 0.25 x 20 =
    // 5, and only the call that would pass 10 raises the request.
    const struct {
        float charge;
        uint32_t jump;
    } charges[] = {{5.0f, 0}, {10.0f, 0}, {10.0f, 1}};
    for (const auto& k : charges) {
        c.ChargeJump();
        EXPECT_FLOAT_EQ(c.controls.jumpCharge, k.charge);
        EXPECT_EQ(c.controls.jumpRequest, k.jump);
    }
    // A jump from the ground lifts a small charge, here 0.3, to 1. In the air the same call clears
    // both the charge and the request left by the first jump.
    c.controls.jumpCharge = 0.3f;
    c.controls.jumpRequest = 0;
    c.onGround = 1;
    c.Jump();
    EXPECT_FLOAT_EQ(c.controls.jumpCharge, 1.0f);
    EXPECT_EQ(c.controls.jumpRequest, 1u);
    c.onGround = 0;
    c.Jump();
    EXPECT_EQ(c.controls.jumpCharge, 0.0f);
    EXPECT_EQ(c.controls.jumpRequest, 0u);
}

// One step may turn at most 180 / 60 = 3 degrees, so 350 to 10 takes six full steps and a last one
// of 2. The target 810 counts as 90. For 90 to -90 both ways are equally long, and the positive
// one is expected. The limit of 600 steps ends the loop if the target is never reached.
TEST(CreatureHeading, TurnsTheShorterWayAtMostHalfATurnASecond) {
    const struct {
        float from;
        float to;
        float total;  // signed degrees turned until the target is reached
    } cases[] = {
        {350.0f, 10.0f, 20.0f}, {10.0f, 350.0f, -20.0f}, {0.0f, 720.0f + 90.0f, 90.0f}, {90.0f, -90.0f, 180.0f}};
    for (const auto& k : cases) {
        float heading = k.from;
        float turned = 0.0f;
        for (int i = 0; i < 600 && std::fabs(turned - k.total) > 1e-3f; ++i) {
            const float next = TurnTowardHeading(heading, k.to, kStep);
            float step = next - heading;
            // The heading wraps at 360, so a plain difference can be a full turn off: 359 to 2
            // gives -357, which becomes +3.
            if (step > 180.0f) step -= 360.0f;
            if (step < -180.0f) step += 360.0f;
            ASSERT_LE(std::fabs(step), 180.0f * kStep + 1e-4f) << k.from << " -> " << k.to;
            turned += step;
            heading = next;
        }
        EXPECT_NEAR(turned, k.total, 1e-3f) << k.from << " -> " << k.to;
        EXPECT_GE(heading, 0.0f);
        EXPECT_LT(heading, 360.0f);
    }
    // A target that is not a number leaves the heading exactly as it was.
    EXPECT_EQ(TurnTowardHeading(45.0f, NAN, kStep), 45.0f);
}

TEST(CreatureHeading, DirectionsGiveHeadingsAndDegenerateOnesKeepIt) {
    // Heading 0 looks along +z and grows toward +x. The zero vector and the straight-up one have
    // no horizontal part to take an angle from, so the fallback of 33 comes back.
    const struct {
        RwV3d direction;
        float heading;
    } cases[] = {{{0, 0, 1}, 0.0f},    {{1, 0, 0}, 90.0f}, {{0, 0, -1}, 180.0f},
                 {{-1, 0, 0}, 270.0f}, {{0, 0, 0}, 33.0f}, {{0, 5, 0}, 33.0f}};
    for (const auto& k : cases)
        EXPECT_NEAR(HeadingOfDirection(&k.direction, 33.0f), k.heading, 1e-3f);
    RwMatrix m = {};
    SetMatrixHeading(&m, 30.0f);
    EXPECT_NEAR(HeadingOfMatrix(&m), 30.0f, 1e-3f);
}

// The box holds the low x, y, z and then the high x, y, z. The half turn sends the low x of -1 to
// +1, and the move by 10 puts it at 11, while the high x lands at 9. Sorting swaps such pairs axis
// by axis, so the low corner comes first again.
TEST(CreatureBoxes, TurnedCornersAreSortedBeforeTheOverlapTest) {
    RwMatrix turned = {};
    SetMatrixHeading(&turned, 180.0f);
    turned.pos = {10.0f, 0.0f, 0.0f};
    float box[6] = {-1.0f, -1.0f, -2.0f, 1.0f, 1.0f, 2.0f};
    TransformBoxCorners(box, &turned);
    EXPECT_GT(box[0], box[3]) << "the function keeps the corners as they land";
    EXPECT_GT(box[2], box[5]);
    SortBoxCorners(box);
    EXPECT_NEAR(box[0], 9.0f, 1e-4f);
    EXPECT_NEAR(box[3], 11.0f, 1e-4f);
    EXPECT_NEAR(box[2], -2.0f, 1e-4f);
    EXPECT_NEAR(box[5], 2.0f, 1e-4f);
}

TEST(CreatureBoxes, MirrorAboutTheWaterPlane) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwMatrix in = {};
    RwMatrixSetIdentity(&in);
    in.pos = {1.0f, 3.0f, 2.0f};
    RwMatrixUpdate(&in);
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    RwMatrix out = {};
    // The plane is given by its normal and a signed offset, so y - 1 = 0 is passed as -1. The
    // point at y = 3 lies 2 above it and lands 2 below, at -1, with its up axis flipped.
    MakeReflectionMatrix(&out, &in, &up, -1.0f, nullptr);  // the plane y = 1
    EXPECT_NEAR(out.pos.y, -1.0f, 1e-5f);
    EXPECT_NEAR(out.pos.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.up.y, -1.0f, 1e-5f);
}

TEST(CreatureDrive, DriveStopsAtTheSpeedCap) {
    CharacterControl c(nullptr);
    c.moveForce = 200.0f;
    c.Move(1.0f);
    const RwV3d at = {0, 0, 1};
    const RwV3d right = {1, 0, 0};
    // The cap is 10 walking and 20 running, and reaching it exactly already stops the drive. It
    // applies to the size of the speed, so moving backward at 10 gets no forward push either. The
    // return value stays 1 at the cap because a move is still asked for; it becomes 0 only after
    // StopMove. Below the cap the force is 200 / 60, about 3.33, and twice that when running.
    const struct {
        uint32_t run;
        float speed;
        bool driven;
    } cases[] = {{0, 9.9f, true}, {0, 10.0f, false}, {0, -10.0f, false}, {1, 19.9f, true}, {1, 20.0f, false}};
    for (const auto& k : cases) {
        c.run = k.run;
        const RwV3d velocity = {0.0f, 0.0f, k.speed};
        RwV3d force = {};
        EXPECT_EQ(CreatureDriveForce(&c, &at, &right, &velocity, kStep, &force), 1);
        EXPECT_EQ(force.z > 0.0f, k.driven) << k.speed << " run " << k.run;
        if (k.driven) {
            EXPECT_NEAR(force.z, kStep * 200.0f * (k.run ? 2.0f : 1.0f), 1e-4f);
        }
    }
    c.StopMove();
    RwV3d force = {};
    const RwV3d still = {};
    EXPECT_EQ(CreatureDriveForce(&c, &at, &right, &still, kStep, &force), 0) << "standing";
}

TEST(CreatureDrive, OrientationFollowsTurnRateHeadingOrStandsUpright) {
    CharacterControl c(nullptr);
    RwMatrix m = {};
    SetMatrixHeading(&m, 350.0f);
    // The target is 20 degrees away, but one step covers only 3, hence 353.
    c.TurnAxis(10.0f);
    CreatureOrient(&c, &m, kStep);
    EXPECT_NEAR(HeadingOfMatrix(&m), 353.0f, 1e-3f);
    // Zero clears the heading request, so only the turn rate steers the next call. A full second
    // at 90 degrees takes 353 to 443, which wraps to 83.
    c.TurnAxis(0.0f);
    c.Turn(1.0f);
    CreatureOrient(&c, &m, 1.0f);
    EXPECT_NEAR(HeadingOfMatrix(&m), 83.0f, 1e-3f) << "a quarter turn a second";
    c.StopTurn();
    // The basis is pitched with at and up still perpendicular unit vectors. With no turn input,
    // orienting flattens it: at loses its height and is stretched back to length 1.
    m.at = {0.0f, 0.6f, 0.8f};
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 0.8f, -0.6f};
    CreatureOrient(&c, &m, kStep);
    EXPECT_NEAR(m.at.y, 0.0f, 1e-6f);
    EXPECT_NEAR(m.at.z, 1.0f, 1e-6f);
    EXPECT_NEAR(m.up.y, 1.0f, 1e-6f);
}

TEST(CreatureWalkStep, FourClassRows) {
    const struct {
        const WalkStepClass* row;
        float move;
        float jump;
        WalkHitRule hit;
        int32_t death;
    } rows[] = {{&WALK_GOAT, 500.0f, 30.0f, WALK_HIT_STUN, 0},
                {&WALK_CHICKEN, 200.0f, 10.0f, WALK_HIT_STUN, 0},
                {&WALK_DOG, 200.0f, 30.0f, WALK_HIT_KNOCKBACK, 4},
                {&WALK_CEREBRUS, 500.0f, 30.0f, WALK_HIT_KNOCKBACK, 7}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.row->moveForce, r.move) << r.row->name;
        EXPECT_EQ(r.row->jumpForce, r.jump) << r.row->name;
        EXPECT_EQ(r.row->hit, r.hit) << r.row->name;
        // Stun rows have no expected death animation; their 0 in the table is never compared.
        if (r.hit == WALK_HIT_KNOCKBACK) {
            EXPECT_EQ(r.row->deathAnim, r.death) << r.row->name;
        }
    }
    EXPECT_TRUE(WALK_CEREBRUS.defendSound);
    EXPECT_TRUE(WALK_GOAT.gated);
}

TEST(CreatureWalkStep, StunClearsSteeringAndWaits) {
    CharacterControl c(nullptr);
    WalkState state;
    state.stunTimer = 0.5f;
    c.Move(1.0f);
    c.TurnAxis(90.0f);
    // A running stun drops the steering set just above and takes one step off the timer, 0.5 to
    // about 0.483. The step length is still written to the control.
    EXPECT_EQ(CreatureWalkStep(&c, nullptr, &WALK_CHICKEN, &state, kStep), 1);
    EXPECT_EQ(c.controls.flags, 0u);
    EXPECT_EQ(c.controls.move, 0.0f);
    EXPECT_NEAR(state.stunTimer, 0.5f - kStep, 1e-6f);
    EXPECT_FLOAT_EQ(c.stepTime, kStep);
    // The goat's gate: released, nothing at all happens.
    state.released = 1;
    // The zero is a marker: a step that ran would write kStep here, as the chicken's did.
    c.stepTime = 0.0f;
    CreatureWalkStep(&c, nullptr, &WALK_GOAT, &state, kStep);
    EXPECT_EQ(c.stepTime, 0.0f);
}

}  // namespace

namespace {

class CreatureDestroyTest : public TalkStage {};
// The engine open, with a game-mode stand-in.
class CreatureStageTest : public TalkStage {};

}  // namespace

TEST_F(CreatureDestroyTest, ABurningCreaturesFireGoesOutWithIt) {
    ScopedBurningRow fire(&scene_);
    auto* actor = new Actor(&scene_);
    ASSERT_EQ(actor->Load(ActorFolder("Zanna").c_str(), "base.dff"), 1);
    RwClump* model = actor->clump;
    // The owner borrows the actor's model, so both point at one clump when CreatureDestroy gets
    // them.
    OBJECT owner(&scene_);
    owner.clump = model;
    owner.frame = RwClumpGetFrame(model);
    int32_t alive = 1;
    ASSERT_EQ(SpawnEffect11(model, nullptr, EFFECT_BURNING, &alive), 1);
    ASSERT_EQ(fire.EntriesOf(model), 1);
    // The actor is passed by address so it can be set to null. From here model is a stale pointer,
    // fit only as a key for looking up fire entries.
    EXPECT_EQ(CreatureDestroy(&owner, &actor, nullptr), 1);
    EXPECT_EQ(actor, nullptr);
    EXPECT_EQ(fire.EntriesOf(model), 0) << "no fire keeps the freed model";
    EXPECT_EQ(fire.fire().particles.count, 0);
}

TEST_F(CreatureStageTest, PathWalkersStepBothWaysAndWrapAtTheEnds) {
    const std::vector<RwV3d> points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {-5, 0, 5}};
    RwSpline* path = RwSplineCreate(static_cast<RwInt32>(points.size()), 2, points.data());
    ASSERT_NE(path, nullptr);
    // The count is read back from the spline, so the wrap cases use the number of control points
    // it really holds.
    const float count = static_cast<float>(RwSplineGetNumControlPoints(path));
    struct Case {
        float from;
        int32_t reverse;
        float expected;
    };
    const Case cases[] = {{0.0f, 1, count - 1.0f}, {count - 1.0f, 0, 0.0f}, {2.0f, 0, 3.0f}, {2.0f, 1, 1.0f}};
    for (const Case& c : cases) {
        RwMatrix at = {};
        CreaturePathMatrix(path, c.from, count, &at);
        float point = c.from;
        // At 2.1 from the goal the walker is inside the 2.2 reach, so the point moves on by one,
        // wrapping at either end. The returned goal is the position of the new point.
        const RwV3d near = {at.pos.x + 2.1f, at.pos.y, at.pos.z};
        const RwV3d goal = AdvanceCreaturePath(path, &point, count, &near, 2.2f, c.reverse);
        EXPECT_FLOAT_EQ(point, c.expected) << "from " << c.from << " reverse " << c.reverse;
        RwMatrix next = {};
        CreaturePathMatrix(path, point, count, &next);
        EXPECT_FLOAT_EQ(goal.x, next.pos.x);
        const RwV3d far = {at.pos.x + 30.0f, at.pos.y, at.pos.z};
        point = c.from;
        AdvanceCreaturePath(path, &point, count, &far, 2.2f, c.reverse);
        EXPECT_FLOAT_EQ(point, c.from) << "a far walker keeps its goal";
    }
    RwSplineDestroy(path);
}

TEST_F(CreatureStageTest, TheRedrawOfARepeatedQuipEnds) {
    GAMEMODE& mode = mode_;
    mode.voiceIndex = 36;
    EXPECT_EQ(DrawQuip(36, 1), 36) << "a draw that can only repeat gives up and keeps it";
    // A fixed seed makes the 50 draws the same on each run.
    crt_srand(7);
    for (int i = 0; i < 50; ++i) {
        // Set again on each pass so the value to avoid stays 40, whatever the draw leaves behind.
        // The range starts at 36 and holds 9 quips, so 44 is the last.
        mode.voiceIndex = 40;
        const int32_t quip = DrawQuip(36, 9);
        EXPECT_GE(quip, 36);
        EXPECT_LE(quip, 44);
        EXPECT_NE(quip, 40);
    }
    // A negative timer with the ready flag set is a state that accepts a quip. Accepting one
    // stores its index and delay, so the second call finds the timer at 5 and is refused.
    mode.voiceTimer = -1.0f;
    mode.voiceReady = 1;
    EXPECT_EQ(QueueQuip(41, 5.0f), 1);
    EXPECT_FLOAT_EQ(mode.voiceTimer, 5.0f);
    EXPECT_EQ(mode.voiceIndex, 41);
    EXPECT_EQ(QueueQuip(42, 2.0f), 0) << "one quip at a time";
}

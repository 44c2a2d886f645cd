/*
 * Tests the free functions that write a ControlFlags record, without any character around it. They
 * keep a value and its flag bit in step, and the cases concentrate on the ends of the ranges and
 * on infinite or NaN input, which must never reach the stored values.
 */
#include "game/play/control_flags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Turns as small as 0.05 are dropped while 0.06 gets through. Infinity counts as no turn and is
// not clamped.
TEST(ControlFlags, TurnAxisDeadZone) {
    struct Case {
        float in;
        float stored;
        bool bit;
    } cases[] = {
        {0.05f, 0.0f, false}, {-0.06f, -0.06f, true}, {0.5f, 0.5f, true}, {kNaN, 0.0f, false}, {kInf, 0.0f, false}};
    for (const Case& k : cases) {
        ControlFlags c;
        // The bit is set beforehand, so a false in the table means that the call cleared it.
        c.flags = CF_TURN_AXIS;
        ControlTurnAxis(&c, k.in);
        EXPECT_FLOAT_EQ(c.turnAxis, k.stored) << k.in;
        EXPECT_EQ((c.flags & CF_TURN_AXIS) != 0, k.bit) << k.in;
    }
}

// Whole turns come off only while the size is above 360, so 725 becomes 5 but 720 stops at 360,
// not 0. Near 8.6e9 neighbouring floats are 1024 apart, so subtracting 360 would round back to the
// same number and a subtracting loop would never end.
TEST(ControlFlags, HeadingRangeEndsAndNeverLoops) {
    struct Case {
        float in;
        float stored;
        bool bit;
    } cases[] = {{725.0f, 5.0f, true},     {360.0f, 360.0f, true},
                 {-725.0f, -5.0f, true},   {720.0f, 360.0f, true},
                 {-720.0f, -360.0f, true}, {0.0f, 0.0f, false},
                 {kInf, 0.0f, false},      {-kInf, 0.0f, false},
                 {kNaN, 0.0f, false},      {8.6e9f, std::fmod(8.6e9f, 360.0f), true}};
    for (const Case& k : cases) {
        ControlFlags c;
        ControlHeading(&c, k.in);
        EXPECT_FLOAT_EQ(c.turnAxis, k.stored) << k.in;
        EXPECT_EQ((c.flags & CF_TURN_AXIS) != 0, k.bit) << k.in;
        // This also catches a NaN, since any comparison with it is false.
        EXPECT_LE(std::fabs(c.turnAxis), 360.0f);
    }
}

TEST(ControlFlags, JumpChargeTapHoldAndAirRelease) {
    // Held for half a second at 60 frames a second: a full jump before the release.
    ControlFlags held;
    for (int i = 0; i < 31; ++i)
        ControlChargeJump(&held, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(held.jumpCharge, JUMP_CHARGE_MAX);
    EXPECT_EQ(held.jumpRequest, 1u);

    // A one-frame tap on the ground: the minimum charge of the class.
    for (float minimum : {PLAYER_JUMP_MIN_CHARGE, CREATURE_JUMP_MIN_CHARGE}) {
        ControlFlags tap;
        ControlChargeJump(&tap, 1.0f / 60.0f);
        // One frame charges less than either minimum, so the release raises it. The second
        // argument is 1 on the ground and 0 in the air.
        ControlJump(&tap, 1, minimum);
        EXPECT_FLOAT_EQ(tap.jumpCharge, minimum);
        EXPECT_EQ(tap.jumpRequest, 1u);
    }

    // Released in the air: charge and request both cleared.
    ControlFlags air = held;
    // The copy is fully charged with its request already up, and even that request is dropped.
    ControlJump(&air, 0, PLAYER_JUMP_MIN_CHARGE);
    EXPECT_EQ(air.jumpCharge, 0.0f);
    EXPECT_EQ(air.jumpRequest, 0u);
}

TEST(ControlFlags, PressReleaseAndLookLimits) {
    ControlFlags c;
    ControlPress(&c, CF_MOVE, &c.move, 1.0f);
    // A NaN press still sets the flag, but the value stored is 0.
    ControlPress(&c, CF_STRAFE, &c.strafe, kNaN);
    EXPECT_EQ(c.flags, CF_MOVE | CF_STRAFE);
    EXPECT_EQ(c.strafe, 0.0f);
    ControlRelease(&c, CF_MOVE, &c.move);
    EXPECT_EQ(c.flags, CF_STRAFE);
    EXPECT_EQ(c.move, 0.0f);
    ControlClear(&c);
    EXPECT_EQ(c.flags, 0u);

    float pitch = 0.0f;
    for (int i = 0; i < 1000; ++i)
        pitch = ControlLook(pitch, 1.0f * 0.5f * LOOK_RATE);
    EXPECT_FLOAT_EQ(pitch, LOOK_LIMIT);
    // The sum of -159 is cut to the lower limit; a NaN change, below, leaves the pitch as it was.
    EXPECT_FLOAT_EQ(ControlLook(-59.0f, -100.0f), -LOOK_LIMIT);
    EXPECT_FLOAT_EQ(ControlLook(10.0f, kNaN), 10.0f);
}

}  // namespace

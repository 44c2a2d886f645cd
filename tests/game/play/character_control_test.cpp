/*
 * Checks the control methods of the character base class as creatures use them. Each call writes
 * values and flag bits into the object's controls record, which the tests read back directly, so
 * no scene or game mode is needed. Jumping also depends on stepTime and onGround, which a test has
 * to set first.
 */
#include "game/play/character_control.h"

#include <gtest/gtest.h>

namespace {

TEST(CharacterControl, SettersFollowTheControlScheme) {
    CharacterControl c(nullptr);
    c.Move(1.0f);
    c.Strafe(-1.0f);
    c.Turn(1.0f);
    c.MoveAxis(-0.7f);
    EXPECT_EQ(c.controls.flags, CF_MOVE | CF_STRAFE | CF_TURN | CF_MOVE_AXIS);
    EXPECT_FLOAT_EQ(c.controls.moveAxis, 0.7f) << "the creatures' move axis is a magnitude";
    c.MoveAxisBack(-0.3f);
    EXPECT_FLOAT_EQ(c.controls.moveAxis, 0.3f);
    c.StopMoveBack();
    c.StopStrafe();
    c.StopTurn();
    EXPECT_EQ(c.controls.flags, CF_MOVE_AXIS) << "the move-axis bit stays until the record is cleared";
    EXPECT_EQ(c.controls.move + c.controls.strafe + c.controls.turn, 0.0f);
    c.MoveBack(-1.0f);
    EXPECT_FLOAT_EQ(c.controls.move, -1.0f);
}

TEST(CharacterControl, HeadingIsKeptWithinAFullTurn) {
    const struct {
        float in;
        float stored;
        bool bit;
    } cases[] = {{725.0f, 5.0f, true}, {360.0f, 360.0f, true}, {-725.0f, -5.0f, true}, {0.0f, 0.0f, false}};
    // One object serves every row, so the last row also shows that a zero heading clears the bit
    // left by -725.
    CharacterControl c(nullptr);
    for (const auto& k : cases) {
        c.TurnAxis(k.in);
        EXPECT_FLOAT_EQ(c.controls.turnAxis, k.stored) << k.in;
        EXPECT_EQ((c.controls.flags & CF_TURN_AXIS) != 0, k.bit) << k.in;
    }
}

TEST(CharacterControl, JumpTapAndAirRelease) {
    CharacterControl c(nullptr);
    c.stepTime = 1.0f / 60.0f;
    c.onGround = 1;
    c.ChargeJump();
    c.Jump();
    EXPECT_FLOAT_EQ(c.controls.jumpCharge, 1.0f) << "a creature's tap jumps at 1";
    EXPECT_EQ(c.controls.jumpRequest, 1u);
    // The tap above left a charge and a request of 1; a release in the air has to clear both.
    c.onGround = 0;
    c.ChargeJump();
    c.Jump();
    EXPECT_EQ(c.controls.jumpCharge, 0.0f);
    EXPECT_EQ(c.controls.jumpRequest, 0u);
    // Held for half a second: a full jump before the release.
    for (int i = 0; i < 31; ++i)
        c.ChargeJump();
    // Thirty steps of 1/60 s make half a second; the 31st covers rounding in the sum. No Jump call
    // is needed to raise the request.
    EXPECT_FLOAT_EQ(c.controls.jumpCharge, 10.0f);
    EXPECT_EQ(c.controls.jumpRequest, 1u);
}

}  // namespace

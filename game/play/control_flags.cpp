/*
 * Holds the writes to the control record that steerable objects share. Press, release and the axis
 * functions change a flag bit and its value together, so a reader can rely on either, and NaN or
 * infinity is replaced before it is stored. The jump functions share jumpCharge: one builds it up
 * frame by frame, the other turns it into a request or drops it.
 */
#include "game/play/control_flags.h"

#include <cmath>

namespace {

constexpr float FULL_TURN = 360.0f;

float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

void ControlClear(ControlFlags* c) { *c = ControlFlags{}; }

void ControlPress(ControlFlags* c, uint32_t bit, float* field, float value) {
    c->flags |= bit;
    *field = Finite(value);
}

void ControlRelease(ControlFlags* c, uint32_t bit, float* field) {
    c->flags &= ~bit;
    *field = 0.0f;
}

void ControlTurnAxis(ControlFlags* c, float value) {
    value = Finite(value);
    if (std::fabs(value) > CONTROL_DEAD_ZONE) {
        c->turnAxis = value;
        c->flags |= CF_TURN_AXIS;
    } else {
        c->turnAxis = 0.0f;
        c->flags &= ~CF_TURN_AXIS;
    }
}

void ControlHeading(ControlFlags* c, float degrees) {
    if (degrees == 0.0f || !std::isfinite(degrees)) {
        c->turnAxis = 0.0f;
        c->flags &= ~CF_TURN_AXIS;
        return;
    }
    // Whole turns come off in one step (a loop of subtractions never ends once 360 is
    // below the float's precision). A whole number of turns ends on a full turn, as
    // repeated subtraction would: 720 gives 360, -720 gives -360.
    if (degrees > FULL_TURN) {
        // fmod keeps the sign of the angle: 800 becomes 80 and -450 becomes -90.
        degrees = std::fmod(degrees, FULL_TURN);
        if (degrees == 0.0f) degrees = FULL_TURN;
    } else if (degrees < -FULL_TURN) {
        degrees = std::fmod(degrees, FULL_TURN);
        if (degrees == 0.0f) degrees = -FULL_TURN;
    }
    c->turnAxis = degrees;
    c->flags |= CF_TURN_AXIS;
}

void ControlChargeJump(ControlFlags* c, float stepTime) {
    // At 20 a second the ceiling of 10 is reached after half a second of holding.
    c->jumpCharge += Finite(stepTime) * JUMP_CHARGE_RATE;
    if (c->jumpCharge > JUMP_CHARGE_MAX) {
        c->jumpCharge = JUMP_CHARGE_MAX;
        c->jumpRequest = 1;
    }
}

void ControlJump(ControlFlags* c, int32_t onGround, float minCharge) {
    if (c->jumpCharge != 0.0f && onGround) {
        // A creature's tap that gathered 0.4 still jumps with 1.
        if (c->jumpCharge < minCharge) c->jumpCharge = minCharge;
        c->jumpRequest = 1;
    } else {
        c->jumpCharge = 0.0f;
        c->jumpRequest = 0;
    }
}

float ControlLook(float angle, float delta) {
    angle += Finite(delta);
    if (angle > LOOK_LIMIT) angle = LOOK_LIMIT;
    // From 50, a delta of 25 stops at 60.
    if (angle < -LOOK_LIMIT) angle = -LOOK_LIMIT;
    return angle;
}

// The control record of every steerable object (the player on foot, the vehicles, the
// AI-driven characters) and the setter scheme the classes' control operations share:
// a press sets a bit and stores a value, a release clears both, an analog setter stores an
// axis under its own bit, and the jump pair charges and then requests a jump. The object's
// own physics step reads the record.
#pragma once

#include <cstdint>

constexpr uint32_t CF_MOVE_AXIS = 0x001;
constexpr uint32_t CF_MOVE = 0x002;
constexpr uint32_t CF_STRAFE = 0x008;
constexpr uint32_t CF_TURN_AXIS = 0x010;
constexpr uint32_t CF_TURN = 0x020;
constexpr uint32_t CF_BRAKE = 0x100;
constexpr uint32_t CF_BRAKE_AXIS = 0x200;

// Analog turn and steer values at or below this magnitude count as centred.
constexpr float CONTROL_DEAD_ZONE = 0.05f;
// Jump charge gained per second of a held jump, and its ceiling (reaching it jumps at once).
constexpr float JUMP_CHARGE_RATE = 20.0f;
constexpr float JUMP_CHARGE_MAX = 10.0f;
// The least charge of a tapped jump: the player's and the creatures'.
constexpr float PLAYER_JUMP_MIN_CHARGE = 5.0f;
constexpr float CREATURE_JUMP_MIN_CHARGE = 1.0f;
// Look angles (pitch and the look yaw) stay within this many degrees either way, and the
// digital look turns at this many degrees a second.
constexpr float LOOK_LIMIT = 60.0f;
constexpr float LOOK_RATE = 45.0f;

struct ControlFlags {
    uint32_t flags = 0;
    float move = 0.0f;      // on foot: digital move; vehicles: digital throttle
    float strafe = 0.0f;    // on foot: digital strafe; vehicles: brake amount 0..1
    float turn = 0.0f;      // digital turn or steer: +1 left, -1 right
    float moveAxis = 0.0f;  // analog move or throttle
    float auxAxis = 0.0f;   // vehicles: analog brake
    float turnAxis = 0.0f;  // player: analog turn rate; creatures: heading in degrees
    float jumpCharge = 0.0f;
    uint32_t jumpRequest = 0;
};

// Zeroes the whole record.
void ControlClear(ControlFlags* c);
// Sets the bit and stores the value into the field (a non-finite value stores 0).
void ControlPress(ControlFlags* c, uint32_t bit, float* field, float value);
// Clears the bit and zeroes the field.
void ControlRelease(ControlFlags* c, uint32_t bit, float* field);
// The analog turn or steer with its dead zone: above it stores the value and sets
// CF_TURN_AXIS, otherwise stores 0 and clears it (a non-finite value counts as centred).
void ControlTurnAxis(ControlFlags* c, float value);
// The creatures' heading: exactly 0 (or non-finite) clears CF_TURN_AXIS; any other angle
// is brought into -360..360 (360 stays 360) and stored with the bit set.
void ControlHeading(ControlFlags* c, float degrees);
// One frame of a held jump: the charge grows by stepTime x 20; past 10 it is held at 10
// and the jump is requested.
void ControlChargeJump(ControlFlags* c, float stepTime);
// The release of the jump: with a charge and ground contact the charge is raised to at
// least minCharge and the jump requested; otherwise charge and request are cleared.
void ControlJump(ControlFlags* c, int32_t onGround, float minCharge);
// angle + delta kept within -LOOK_LIMIT..LOOK_LIMIT (a non-finite delta changes nothing).
float ControlLook(float angle, float delta);

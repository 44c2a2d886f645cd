/*
 * Forwards each steering call to the shared Control functions with the matching bit and field of
 * this character's record. The back variants go through Move, StopMove and MoveAxis, so a class
 * that overrides those changes the back calls as well.
 */
#include "game/play/character_control.h"

#include <cmath>

BW_DEFINE_TYPE(CharacterControl, "CharacterControl", nullptr, OBJECT::StaticType());

CharacterControl::CharacterControl(SCENE* scene) : OBJECT(scene) {}

CharacterControl::~CharacterControl() = default;

void CharacterControl::Move(float value) { ControlPress(&controls, CF_MOVE, &controls.move, value); }
void CharacterControl::StopMove() { ControlRelease(&controls, CF_MOVE, &controls.move); }
// The sign is dropped: -0.7 is recorded as 0.7, the same as a forward push.
void CharacterControl::MoveAxis(float value) {
    ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, std::fabs(value));
}
void CharacterControl::MoveBack(float value) { Move(value); }
void CharacterControl::StopMoveBack() { StopMove(); }
void CharacterControl::MoveAxisBack(float value) { MoveAxis(value); }
void CharacterControl::Turn(float value) { ControlPress(&controls, CF_TURN, &controls.turn, value); }
void CharacterControl::StopTurn() { ControlRelease(&controls, CF_TURN, &controls.turn); }
void CharacterControl::Strafe(float value) { ControlPress(&controls, CF_STRAFE, &controls.strafe, value); }
void CharacterControl::StopStrafe() { ControlRelease(&controls, CF_STRAFE, &controls.strafe); }
void CharacterControl::TurnAxis(float degrees) { ControlHeading(&controls, degrees); }
void CharacterControl::ChargeJump() { ControlChargeJump(&controls, stepTime); }
// Without any charge from ChargeJump the jump is cancelled, even on the ground.
void CharacterControl::Jump() { ControlJump(&controls, static_cast<int32_t>(onGround), CREATURE_JUMP_MIN_CHARGE); }

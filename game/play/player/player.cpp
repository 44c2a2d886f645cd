#include "game/play/player/player.h"

#include "engine/core/rw_frame.h"

BW_DEFINE_TYPE(PLAYER, "PLAYER", nullptr, OBJECT::StaticType());

PLAYER::PLAYER(SCENE* scene)
    : OBJECT(scene), pitch(0.0f), lookYaw(0.0f), stepTime(0.0f), onGround(0), startIndex(0), startCount(0) {
    kind = OBJECT_KIND_PLAYER;
}

PLAYER::~PLAYER() = default;

int32_t PLAYER::Create(const char*, const char*, int32_t, int32_t) {
    ControlClear(&controls);
    return 1;
}
int32_t PLAYER::CreatePhysics() { return 1; }
void PLAYER::GoToStartPoint(int32_t) {}
void PLAYER::Move(float value) { ControlPress(&controls, CF_MOVE, &controls.move, value); }
void PLAYER::StopMove() { ControlRelease(&controls, CF_MOVE, &controls.move); }
void PLAYER::MoveAxis(float value) { ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, value); }
void PLAYER::MoveBack(float value) { Move(value); }
void PLAYER::StopMoveBack() { StopMove(); }
void PLAYER::MoveAxisAbs(float value) {
    ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, value < 0.0f ? -value : value);
}
void PLAYER::Turn(float value) { ControlPress(&controls, CF_TURN, &controls.turn, value); }
void PLAYER::StopTurn() { ControlRelease(&controls, CF_TURN, &controls.turn); }
void PLAYER::Strafe(float value) { ControlPress(&controls, CF_STRAFE, &controls.strafe, value); }
void PLAYER::StopStrafe() { ControlRelease(&controls, CF_STRAFE, &controls.strafe); }
void PLAYER::LookPitch(float direction) { pitch = ControlLook(pitch, direction * stepTime * LOOK_RATE); }
void PLAYER::EmptyControl() {}
void PLAYER::LookYaw(float direction) { lookYaw = ControlLook(lookYaw, direction * stepTime * LOOK_RATE); }
void PLAYER::ResetLookYaw() { lookYaw = 0.0f; }
void PLAYER::TurnAxis(float value) { ControlTurnAxis(&controls, value); }
void PLAYER::PitchAxis(float value) { pitch = ControlLook(pitch, value * stepTime); }
void PLAYER::ChargeJump() { ControlChargeJump(&controls, stepTime); }
void PLAYER::Jump() { ControlJump(&controls, static_cast<int32_t>(onGround), PLAYER_JUMP_MIN_CHARGE); }
void PLAYER::ToggleLight() {}
void PLAYER::NextStartPoint() {}
void PLAYER::Hide() {}
void PLAYER::Show() {}
void PLAYER::SetTransform(const RwMatrix*) {}

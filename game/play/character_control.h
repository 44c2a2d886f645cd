// CharacterControl: the base of the AI-driven characters and creatures. The AI steers its
// character through these setters exactly as the game mode steers the player: they only
// record the request in the control record, which the character's physics step reads.
#pragma once

#include <cstdint>

#include "game/level/object.h"
#include "game/play/control_flags.h"

class CharacterControl : public OBJECT {
public:
    ControlFlags controls;
    float stepTime = 0.0f;  // seconds of the last physics step
    uint32_t onGround = 0;  // the character stands on the ground
    // The creatures' drive: force per second of step time and the jump impulse per unit of
    // charge (each class's physics set-up sets its own), the previous step's ground contact,
    // run (doubles drive and speed cap) and slow (halves both).
    float moveForce = 10.0f;
    float jumpForce = 20.0f;
    uint32_t wasOnGround = 0;
    uint32_t run = 0;
    uint32_t slow = 0;
    RwV3d force = {};  // the drive of the current physics step

    explicit CharacterControl(SCENE* scene);
    ~CharacterControl() override;

    BW_DECLARE_TYPE();

    // Control setters.
    virtual void Move(float value);
    virtual void StopMove();
    virtual void MoveAxis(float value);  // stores the magnitude
    virtual void MoveBack(float value);
    virtual void StopMoveBack();
    virtual void MoveAxisBack(float value);  // stores the magnitude
    virtual void Turn(float value);
    virtual void StopTurn();
    virtual void Strafe(float value);
    virtual void StopStrafe();
    // The heading to turn to, in degrees: exactly 0 clears it; others are kept in -360..360.
    virtual void TurnAxis(float degrees);
    virtual void ChargeJump();
    // Jumps with at least the creatures' least charge when on the ground; cancels otherwise.
    virtual void Jump();

    // 1 while the character is up and can be hunted; the classes answer 0 when dead, still
    // buried or still an egg.
    virtual int32_t IsAlive() const { return 1; }
};

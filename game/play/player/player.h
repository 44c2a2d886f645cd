// PLAYER: the character the user steers on foot. This first form carries the control
// record, the view angles and the operations the game mode calls; the player's own code
// fills in creation, movement and the rest.
#pragma once

#include <cstdint>

#include "game/level/object.h"
#include "game/play/control_flags.h"
#include "game/play/weapons/player_weapon.h"

class PLAYER : public OBJECT {
public:
    ControlFlags controls;
    float pitch;    // looking up and down, -60..60 degrees
    float lookYaw;  // looking left and right of the body, -60..60 degrees
    float stepTime;  // seconds of the last physics step
    uint32_t onGround;
    int32_t startIndex;
    int32_t startCount;

    explicit PLAYER(SCENE* scene);
    ~PLAYER() override;

    BW_DECLARE_TYPE();

    using OBJECT::Create;
    // Creation from the level folder. 1, or 0 after logging an error.
    virtual int32_t Create(const char* levelPath, const char* objectPath, int32_t a, int32_t b);  // slot 24
    virtual int32_t CreatePhysics();                                                              // slot 25
    virtual void GoToStartPoint(int32_t index);                                                   // slot 26
    // Control setters (slots 27-45).
    virtual void Move(float value);
    virtual void StopMove();
    virtual void MoveAxis(float value);
    virtual void MoveBack(float value);
    virtual void StopMoveBack();
    virtual void MoveAxisAbs(float value);
    virtual void Turn(float value);
    virtual void StopTurn();
    virtual void Strafe(float value);
    virtual void StopStrafe();
    virtual void LookPitch(float direction);
    virtual void EmptyControl();
    virtual void LookYaw(float direction);
    virtual void ResetLookYaw();
    virtual void TurnAxis(float value);
    virtual void PitchAxis(float value);
    virtual void ChargeJump();
    virtual void Jump();
    virtual void ToggleLight();
    virtual void NextStartPoint();  // slot 46
    virtual void Hide();            // slot 47
    virtual void Show();            // slot 48

    // Moves the player (clump, frame and body) to the matrix.
    void SetTransform(const RwMatrix* matrix);

    // --- weapons ---
    PlayerWeapon weapons[WEAPON_COUNT] = {};
    int32_t currentWeapon = 0;
    // Builds the weapon instance of weapon->type from its model folder. 1, or 0 when the
    // model, its eye or its muzzle is missing (the weapon is then not loaded).
    int32_t CreateWeapons(PlayerWeapon* weapon);
    // One player shot with the weapon: ray tests, hit effects, damage and sounds. 1.
    int32_t FireWeapon(PlayerWeapon* weapon);
};

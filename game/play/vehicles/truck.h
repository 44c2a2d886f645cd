// TRUCK: the pickup truck, a CAR with a catapult arm on its bed. The arm is an actor
// wrapped around the truck's own model: a fire press at a near standstill picks up what
// lies behind the truck (a creature, a prop, a wreck with a kit body), the mouse aims the
// load at a point ahead with a reticle that locks onto creatures, and a second press throws
// it as a weapon-17 projectile along an arc to the aim point.
#pragma once

#include "game/play/vehicles/car.h"

class Actor;
struct PlayerWeapon;

// The catapult actor's animations, in the order they are loaded.
constexpr int32_t CATAPULT_ANIM_IDLE = 0;
constexpr int32_t CATAPULT_ANIM_LOAD = 1;
constexpr int32_t CATAPULT_ANIM_SHOOT = 2;
constexpr int32_t CATAPULT_ANIM_FULL = 3;

class TRUCK : public CAR {
public:
    explicit TRUCK(SCENE* scene);
    ~TRUCK() override;

    BW_DECLARE_TYPE();

    int32_t PreUpdate(float dt) override;  // slot 11
    int32_t Update(float dt) override;     // slot 12

    using CAR::Create;
    int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player, float trackFraction,
                   const RwMatrix* startMatrix) override;  // slot 48
    virtual int32_t LoadTruckExtras();                     // slot 62
    virtual void DestroyTruckExtras();                     // slot 63

    // --- input ---
    // The fire action pressed and released while the truck is driven.
    virtual void FireCatapult();
    virtual void ReleaseFire();

    // --- handover ---
    // Shows (1) or hides (0) the arm's atomics and selects the matching truck camera.
    virtual void ShowCatapult(int32_t on);
    uint32_t catapultShown = 0;
    uint32_t fireLatched = 0;  // a fire press was handled; cleared by ReleaseFire
    SoundRecord* clickSound = nullptr;

    // --- truckboat ---
    int32_t catapultAnim = 0;                // the actor's animation at the last update or press
    PlayerWeapon* catapultWeapon = nullptr;  // owned record of weapon 17; null disables the arm
    Actor* catapultActor = nullptr;          // owned; wraps the truck's clump
    RwClump* loadedObject = nullptr;         // what the arm holds, or null
    int32_t aimCacheX = 0, aimCacheY = 0;    // the game mode's aim, truncated, at the last aim
    uint32_t throwDone = 0;                  // 1 once a throw ran to its end
    RwFrame* aimFrame = nullptr;             // owned; the scene camera's matrix, the shot frame
    RwClump* aimTarget = nullptr;            // the creature the reticle is locked on, or null
    OBJECT* aimedAt = nullptr;               // the human or car the aim test last hit, or null

private:
    void PickUp();
    void Aim(float speed);
    void CarryLoad();
    void AdvanceThrow(float dt);
    // Ends a hold that did not become a throw: the held target is no longer carried.
    void DropHold();
};

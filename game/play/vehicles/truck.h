// TRUCK: the pickup truck, a CAR with a catapult arm on its bed. The arm's atomics are shown
// or hidden with the catapult; its loading and throwing are not built yet, so a fire press
// only clicks.
#pragma once

#include "game/play/vehicles/car.h"

class TRUCK : public CAR {
public:
    explicit TRUCK(SCENE* scene);
    ~TRUCK() override;

    BW_DECLARE_TYPE();

    using CAR::Create;
    int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player, float trackFraction,
                   const RwMatrix* startMatrix) override;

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
};

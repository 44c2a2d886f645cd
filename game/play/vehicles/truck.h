// TRUCK: the pickup truck, a CAR (its catapult is not built yet).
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
    // The catapult (first forms in game/play/gamemode_input_calls.cpp).
    virtual void FireCatapult();
    virtual void ReleaseFire();

    // --- handover ---
    // Shows (1) or hides (0) the catapult on the truck's bed.
    virtual void ShowCatapult(int32_t on);
    int32_t catapultShown = 0;
};

// SWAMPBOAT: first form, holding the operations the game mode calls; the vehicle code fills it in.
#pragma once

#include "game/play/vehicles/vehicle.h"

class SWAMPBOAT : public VEHICLE {
public:
    explicit SWAMPBOAT(SCENE* scene);
    ~SWAMPBOAT() override;

    BW_DECLARE_TYPE();

    using VEHICLE::Create;
    int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player, float trackFraction,
                   const RwMatrix* startMatrix) override;

    // --- input ---
    // Resets to a start point (first forms in game/play/gamemode_input_calls.cpp).
    virtual void ResetToStart(int32_t index);

    // --- handover ---
    // The entry of the game mode's key table that unlocks the boat; -1 needs no key.
    int32_t keyIndex = -1;
};

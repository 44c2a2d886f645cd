// CAR: first form, holding the operations the game mode calls; the vehicle code fills it in.
#pragma once

#include "game/play/vehicles/vehicle.h"

class CAR : public VEHICLE {
public:
    explicit CAR(SCENE* scene);
    ~CAR() override;

    BW_DECLARE_TYPE();

    using VEHICLE::Create;
    int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player, float trackFraction,
                   const RwMatrix* startMatrix) override;

    // --- gm ---
    float raceClock = 0.0f;  // seconds of the running race
    float bestLap = 0.0f;
    // Writes the tuning file "Car.dat" of the vehicle's folder. 1, or 0.
    virtual int32_t SaveDats();
};

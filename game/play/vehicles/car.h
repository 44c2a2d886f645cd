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

    // --- input ---
    int32_t nextStart = 0;  // the start point the next reset goes to
    // Recovery, resets and the physics car's speed (first forms in
    // game/play/gamemode_input_calls.cpp).
    virtual void Recover(int32_t index);
    virtual void ResetToStartPoint(int32_t index);
    virtual float GetSpeed();
    // --- gm ---
    float raceClock = 0.0f;  // seconds of the running race
    float bestLap = 0.0f;
    // Writes the tuning file "Car.dat" of the vehicle's folder. 1, or 0.
    virtual int32_t SaveDats();
};

// VEHICLE: the base of every drivable vehicle (CAR, TRUCK, SWAMPBOAT). This first form
// carries the control record, the drivetrain's stop flag and the operations the game mode
// calls; the vehicle code fills in the drivetrain, the physics car and the rest.
#pragma once

#include <cstdint>

#include "game/level/object.h"
#include "game/play/control_flags.h"

struct RwpCar;

constexpr int32_t OBJECT_KIND_VEHICLE = 32;

// The gearbox and engine-speed model.
struct Drivetrain {
    int32_t stopped = 0;  // 1 holds the vehicle: no drive, brakes on
};

class VEHICLE : public OBJECT {
public:
    ControlFlags controls;
    uint32_t handbrake;  // 1 while the handbrake was last asked for
    float stepTime;      // seconds of the last physics step
    Drivetrain drivetrain;

    explicit VEHICLE(SCENE* scene);
    ~VEHICLE() override;

    BW_DECLARE_TYPE();

    // Control setters (slots 29-45); the base answers with nothing.
    virtual void Throttle(float value);
    virtual void ReleaseThrottle();
    virtual void ThrottleAxis(float value);
    virtual void Reverse(float value);
    virtual void ReleaseReverse();
    virtual void ReverseAxis(float value);
    virtual void Brake(float ignored);
    virtual void ReleaseBrake();
    virtual void Handbrake(float ignored);
    virtual void ReleaseHandbrake();
    virtual void BrakeAxis(float value);
    virtual void Steer(float value);
    virtual void ReleaseSteer();
    virtual void SteerAxis(float value);
    virtual void Boost();
    virtual void ShiftDown();
    virtual void ShiftUp();

    using OBJECT::Create;
    // Creation in a level (slot 48): (ignored, data folder, start point, player car,
    // fraction of the track to start at or -1, start placement or null). 1, or 0 after
    // logging an error.
    virtual int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player,
                           float trackFraction, const RwMatrix* startMatrix);

    // --- creatures ---
    RwpCar* carModel = nullptr;      // the physics car model (its speed), or null
    RwpBody* chassisBody = nullptr;  // the car model's chassis body, or null
};

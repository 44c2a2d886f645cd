// SWAMPBOAT: the air-propelled boat of the swamp level, a VEHICLE without physics car or
// wheels. Its hull is one box body of the physics kit lying on the world's surfaces: each
// physics step turns the rudders, yaws the hull by the rudder angle and pushes it with two
// thrust forces behind its centre, damped by whether it floats, lies aground or flies.
// Each frame it probes the water and the ground below, recovers a boat lying tilted or
// aground, wrecks and respawns it, spins the fan and throws wake spray.
#pragma once

#include "game/play/vehicles/vehicle.h"

// The rudder's limit either way and its rates in degrees per second: digital steering,
// steering back across the centre, and the return when released.
constexpr float BOAT_RUDDER_LIMIT = 30.0f;
constexpr float BOAT_RUDDER_RATE = 30.0f;
constexpr float BOAT_RUDDER_BACK_RATE = 45.0f;
constexpr float BOAT_RUDDER_RETURN_RATE = 120.0f;
// The hull floats within this height above the water and lies aground within this height
// above the ground.
constexpr float BOAT_FLOAT_HEIGHT = 1.75f;
constexpr float BOAT_AGROUND_HEIGHT = 1.6f;

class SWAMPBOAT : public VEHICLE {
public:
    float wreckTimer = 0.0f;
    int32_t boatNumber = 0;
    uint32_t engineRunning = 0;
    RwFrame* thrustLeft = nullptr;  // owned child frames of the boat's frame
    RwFrame* thrustRight = nullptr;
    RwAtomic* fan = nullptr;
    RwAtomic* rudderLeft = nullptr;
    RwAtomic* rudderRight = nullptr;
    float fanAngle = 0.0f;
    float waterLevel = 0.0f;
    float groundLevel = -1.0f;
    float onWater = 1.0f;
    float onWaterPrev = 1.0f;
    float engineLevel = 0.0f;
    float enginePitch = 0.0f;
    SoundRecord* waterSound = nullptr;
    // Vehicle words of the boat's own.
    RwV3d prevPosition = {};
    uint32_t throttleVoicePending = 0;  // one voice line at the first throttle
    int32_t playerBoat = 0;
    uint32_t burning = 0;
    SoundRecord* driftSound = nullptr;
    SoundRecord* crankSound = nullptr;
    SoundRecord* hornSound = nullptr;

    explicit SWAMPBOAT(SCENE* scene);
    ~SWAMPBOAT() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;            // slot 10
    int32_t PreUpdate(float dt) override;  // slot 11
    int32_t Update(float dt) override;     // slot 12
    int32_t NextStartPoint(int32_t a, int32_t b, int32_t c) override;

    // Control setters: throttle and reverse store full thrust whatever they are given.
    void Throttle(float ignored) override;
    void ReleaseThrottle() override;
    void ThrottleAxis(float value) override;
    void Reverse(float ignored) override;
    void ReleaseReverse() override;
    void Brake(float ignored) override;
    void ReleaseBrake() override;
    void Handbrake(float ignored) override;
    void ReleaseHandbrake() override;
    void BrakeAxis(float value) override;
    void Steer(float value) override;
    void ReleaseSteer() override;
    void SteerAxis(float value) override;
    // Files a boost request with the drivetrain, which the boat never advances.
    void Boost() override;
    void ShiftDown() override;
    void ShiftUp() override;
    void Hide() override;
    void Show() override;

    using VEHICLE::Create;
    int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player, float trackFraction,
                   const RwMatrix* startMatrix) override;  // slot 48
    virtual int32_t CreatePhysics();                       // slot 49
    virtual int32_t PhysicsStep(float dt);                 // slot 50

    // --- input ---
    // Puts the boat back upright on the last spot where it floated (slot 51; the index is
    // not used).
    virtual void ResetToStart(int32_t index);

    // Logs "ERROR::SWAMPBOAT:" with the message as an error line; returns 0.
    int32_t Error(const char* format, ...);

    // --- handover ---
    // The entry of the game mode's key table that unlocks the boat; -1 needs no key.
    int32_t keyIndex = -1;

private:
    int32_t PlaceAtStart(float trackFraction, const RwMatrix* start, RwMatrix* placement);
    void LoadSounds();
    void SteerRudder(float dt);
    void YawHull(float dt);
    void ProbeBelow();
    void RecoverWhenStuck(float dt);
    void ThrowWake();
    void DestroySounds();
};

// Drivetrain: a vehicle's gear selection (automatic or manual), its normalised engine
// speed, its speed readings and the boost timer. The physics car drives the wheels; the
// drivetrain is what the HUD, the sounds and the gearbox keys see.
#pragma once

#include <cstdint>

class VEHICLE;

// Gear indices: reverse, neutral, then the forward gears from first.
constexpr int32_t GEAR_REVERSE = 0;
constexpr int32_t GEAR_NEUTRAL = 1;
constexpr int32_t GEAR_FIRST = 2;
// Ratios kept: reverse, neutral and six forward gears.
constexpr int32_t DRIVETRAIN_RATIO_COUNT = 8;
constexpr int32_t DRIVETRAIN_MAX_FORWARD_GEARS = DRIVETRAIN_RATIO_COUNT - GEAR_FIRST;
// A boost runs at most this long; the pause after it is as long as it ran.
constexpr float BOOST_MAX_TIME = 5.0f;
constexpr float DRIVETRAIN_HEALTH = 1000.0f;
constexpr float MPH_PER_METRE_PER_SECOND = 2.2369363f;
constexpr float KMH_PER_METRE_PER_SECOND = 3.6f;

struct Drivetrain {
    VEHICLE* owner = nullptr;
    int32_t state[2] = {};
    float cfgLow = 0.0f;
    float idleRpm = 0.0f;
    float shiftDownRpm = 0.0f;
    float cfgHigh = 0.0f;
    float shiftUpCfg = 0.0f;
    float maxRpmCfg = 0.0f;
    int32_t numGears = 0;
    uint32_t stopped = 0;  // 1 = engine stopped: neutral forced, lap timing stops
    uint32_t automatic = 1;
    float revs = 0.13f;  // normalised engine speed, revsMin..1
    float rpmOut = 0.0f;
    float cfgHighFinal = 0.0f;
    float shiftUpRpm = 0.0f;
    float maxMph = 0.0f;
    int32_t gear = GEAR_NEUTRAL;
    uint32_t wrecked = 0;
    float rpm = 0.0f;
    float torqueFactor = 0.0f;
    float mph = 0.0f;
    float kmh = 0.0f;
    float mph2 = 0.0f;
    float riseRate = 5.0f;
    float revsMin = 0.13f;
    float fallRate = 0.5f;
    float maxRpm = 0.0f;
    float idleCopy = 0.0f;
    float ratios[DRIVETRAIN_RATIO_COUNT] = {};
    float finalDrive = 0.0f;
    uint32_t boostRequest = 0;
    uint32_t boostCooldown = 0;
    float boostTime = 0.0f;
    float cooldownLeft = 0.0f;
    float health = DRIVETRAIN_HEALTH;

    Drivetrain() = default;
    Drivetrain(VEHICLE* owner, uint32_t automatic);
    virtual ~Drivetrain() = default;
    Drivetrain(const Drivetrain&) = default;
    Drivetrain& operator=(const Drivetrain&) = default;

    virtual int32_t Reset();
    virtual int32_t Start(uint32_t stopped);
    virtual int32_t SetState(int32_t a, int32_t b);
    virtual void Update(float dt);
    virtual float Throttle(float amount, float dt, uint32_t absolute);
    virtual float Release(float dt);
    virtual float SetSpeed(float metresPerSecond);
    virtual float SetMph(float metresPerSecond);
    virtual float GetRPM();
    virtual float GetTorqueFactor(float a, float b);

    void ShiftUp();
    void ShiftDown();
    uint32_t RequestBoost();

private:
    void AutoShift();
    // revs for the engine speed carried from one gear to the other.
    void CarryRevs(int32_t from, int32_t to);
    void ClearBoost();
};

/*
 * Turns throttle input into a normalised engine speed, picks gears from it and times the boost.
 * Throttle and Release move revs, keep it between revsMin and 1 and hand over to AutoShift, which
 * derives rpm and shifts at most one gear a call. Reset copies the configured values into the
 * working ones, so it must follow the configuration and precede Start. A boost request lasts for
 * one Update and has to be repeated to keep the boost running.
 */
#include "game/play/vehicles/drivetrain.h"

#include <algorithm>
#include <cmath>

#include "app/sound/sound_system.h"
#include "game/play/vehicles/vehicle.h"

namespace {

constexpr float TORQUE_SCALE = 0.3184713f;
// Neutral revs up and down five times as fast as a gear.
constexpr float NEUTRAL_REV_FACTOR = 5.0f;
constexpr float RESET_FALL_RATE = 0.35f;

float RevFactor(int32_t gear) { return gear == GEAR_NEUTRAL ? NEUTRAL_REV_FACTOR : 1.0f; }

}  // namespace

Drivetrain::Drivetrain(VEHICLE* vehicle, uint32_t isAutomatic) : owner(vehicle), automatic(isAutomatic) {}

void Drivetrain::ClearBoost() {
    boostRequest = 0;
    boostCooldown = 0;
    boostTime = 0.0f;
    cooldownLeft = 0.0f;
}

int32_t Drivetrain::Reset() {
    // An idle of 1000 with a maximum of 8000 gives a floor of 0.125. Without a maximum the old
    // floor stays, which avoids a division by zero.
    revs = revsMin = maxRpmCfg > 0.0f ? idleRpm / maxRpmCfg : revsMin;
    maxRpm = maxRpmCfg;
    idleCopy = idleRpm;
    shiftUpRpm = shiftUpCfg;
    cfgHighFinal = cfgHigh * finalDrive;
    rpm = rpmOut = maxMph = 0.0f;
    wrecked = 0;
    ClearBoost();
    health = DRIVETRAIN_HEALTH;
    gear = GEAR_FIRST;
    stopped = 1;
    fallRate = RESET_FALL_RATE;
    return 1;
}

int32_t Drivetrain::Start(uint32_t isStopped) {
    revs = revsMin;
    cfgHighFinal = cfgHigh * finalDrive;
    rpm = idleCopy;
    rpmOut = 0.0f;
    gear = GEAR_FIRST;
    stopped = isStopped;
    ClearBoost();
    return 0;
}

int32_t Drivetrain::SetState(int32_t a, int32_t b) {
    state[0] = a;
    state[1] = b;
    return a;
}

void Drivetrain::Update(float dt) {
    if (stopped) mph = 0.0f;
    const bool car = owner && owner->kind == OBJECT_KIND_CAR;
    if (!boostRequest) {
        // A nonzero boostTime means a boost was running. One that hit the limit has already
        // cleared it, so its pause is not started again here.
        if (boostTime != 0.0f) {
            // Let go early: the pause before the next boost is as long as this one ran.
            boostCooldown = 1;
            cooldownLeft = boostTime;
            boostTime = 0.0f;
        }
        if (car && owner->boostSound && g_SoundSystem) g_SoundSystem->Stop(owner->boostSound);
        if (owner) owner->effects.boosting = 0;
    } else {
        // boostTime is still zero on a boost's first update, so the sound starts once.
        if (boostTime == 0.0f && car && owner->boostSound && g_SoundSystem)
            g_SoundSystem->PlayAttached(owner->boostSound, owner->frame);
        boostTime += dt;
        if (owner) owner->effects.boosting = 1;
        if (boostTime > BOOST_MAX_TIME) {
            boostCooldown = 1;
            boostTime = 0.0f;
            cooldownLeft = BOOST_MAX_TIME;
        }
    }
    boostRequest = 0;
    if (boostCooldown) {
        cooldownLeft -= dt;
        if (cooldownLeft <= 0.0f) {
            boostCooldown = 0;
            cooldownLeft = 0.0f;
        }
    }
}

// Neutral and reverse are left alone: once stopped has forced neutral, it takes ShiftUp, Start or
// Reset to get back into gear. The top index is numGears + 1, so five gears use 2 to 6.
void Drivetrain::AutoShift() {
    rpm = revs * maxRpm;
    if (!automatic || gear < GEAR_FIRST) return;
    if (rpm > shiftUpRpm && gear < numGears + 1)
        ShiftUp();
    else if (rpm < shiftDownRpm && gear > GEAR_FIRST)
        ShiftDown();
}

float Drivetrain::Throttle(float amount, float dt, uint32_t absolute) {
    if (health <= 0.0f) return Release(dt);
    if (stopped) gear = GEAR_NEUTRAL;
    if (absolute)
        revs = amount;
    else
        revs += RevFactor(gear) * riseRate * amount * dt;
    revs = std::max(std::min(revs, 1.0f), revsMin);
    AutoShift();
    return rpm;
}

float Drivetrain::Release(float dt) {
    if (stopped) gear = GEAR_NEUTRAL;
    revs = std::max(revs - RevFactor(gear) * fallRate * dt, revsMin);
    AutoShift();
    return rpm;
}

float Drivetrain::SetSpeed(float metresPerSecond) {
    kmh = metresPerSecond * KMH_PER_METRE_PER_SECOND;
    mph = metresPerSecond * MPH_PER_METRE_PER_SECOND;
    if (mph > maxMph) maxMph = mph;
    return mph;
}

float Drivetrain::SetMph(float metresPerSecond) {
    mph2 = metresPerSecond * MPH_PER_METRE_PER_SECOND;
    return mph2;
}

float Drivetrain::GetRPM() { return rpmOut; }

float Drivetrain::GetTorqueFactor(float a, float b) {
    if (gear == GEAR_NEUTRAL || gear < 0 || gear >= DRIVETRAIN_RATIO_COUNT || ratios[gear] == 0.0f ||
        finalDrive == 0.0f)
        torqueFactor = 0.0f;
    else
        torqueFactor = TORQUE_SCALE / ratios[gear] * a * b / finalDrive;
    return torqueFactor;
}

// Keeps the road speed across a shift: 6000 rpm at ratio 2.0 becomes 4500 at ratio 1.5, and with
// maxRpm 7500 revs is 0.6. rpm itself follows at the next AutoShift.
void Drivetrain::CarryRevs(int32_t from, int32_t to) {
    const float fromRatio = std::fabs(ratios[from]);
    if (fromRatio == 0.0f || finalDrive == 0.0f || maxRpm == 0.0f) return;
    const float carried = rpm / fromRatio / finalDrive * std::fabs(ratios[to]) * finalDrive / maxRpm;
    if (std::isfinite(carried)) revs = std::max(std::min(carried, 1.0f), revsMin);
}

void Drivetrain::ShiftUp() {
    if (gear >= numGears + 1 || gear + 1 >= DRIVETRAIN_RATIO_COUNT) return;
    if (gear >= GEAR_FIRST) CarryRevs(gear, gear + 1);
    gear += 1;
}

void Drivetrain::ShiftDown() {
    if (gear <= GEAR_REVERSE) return;
    const int32_t old = gear;
    gear -= 1;
    // Dropping from first into neutral carries nothing over, as neutral has no ratio to match.
    if (old > GEAR_FIRST) CarryRevs(old, gear);
}

// A nonzero result means the request was refused because the pause is still running.
uint32_t Drivetrain::RequestBoost() {
    if (!boostCooldown) boostRequest = 1;
    return boostCooldown;
}

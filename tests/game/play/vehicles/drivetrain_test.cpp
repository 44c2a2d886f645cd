#include "game/play/vehicles/drivetrain.h"

#include <gtest/gtest.h>

namespace {

// A drivetrain configured as the default "Car.dat" configures it: four gears, final drive
// 2.25, the ratio table, idle 800, change down 2000, up 3000, maximum 5000.
Drivetrain DefaultDrivetrain() {
    Drivetrain d(nullptr, 1);
    d.finalDrive = 2.25f;
    d.numGears = 4;
    d.idleRpm = 800.0f;
    d.shiftDownRpm = 2000.0f;
    d.shiftUpCfg = 3000.0f;
    d.maxRpmCfg = 5000.0f;
    d.Reset();
    const float ratios[DRIVETRAIN_RATIO_COUNT] = {-2.29f, 0.0f, 4.29f, 2.79f, 1.83f, 1.5f, 1.25f, 1.25f};
    for (int i = 0; i < DRIVETRAIN_RATIO_COUNT; ++i)
        d.ratios[i] = ratios[i];
    return d;
}

TEST(Drivetrain, GearsStepThroughReverseNeutralAndFirst) {
    Drivetrain d = DefaultDrivetrain();
    d.gear = GEAR_REVERSE;
    d.ShiftDown();
    EXPECT_EQ(d.gear, GEAR_REVERSE) << "nothing below reverse";
    d.ShiftUp();
    EXPECT_EQ(d.gear, GEAR_NEUTRAL);
    d.ShiftUp();
    EXPECT_EQ(d.gear, GEAR_FIRST);
    d.ShiftDown();
    EXPECT_EQ(d.gear, GEAR_NEUTRAL);
    d.ShiftDown();
    EXPECT_EQ(d.gear, GEAR_REVERSE);
    d.gear = d.numGears + 1;
    d.ShiftUp();
    EXPECT_EQ(d.gear, d.numGears + 1) << "nothing above the top gear";
}

TEST(Drivetrain, TorqueFactorAndSpeedReadings) {
    Drivetrain d = DefaultDrivetrain();
    d.gear = GEAR_NEUTRAL;
    EXPECT_EQ(d.GetTorqueFactor(1.0f, 1.0f), 0.0f) << "neutral drives nothing";
    EXPECT_EQ(d.GetTorqueFactor(7.0f, 3.0f), 0.0f);
    d.gear = GEAR_FIRST;
    EXPECT_NEAR(d.GetTorqueFactor(1.0f, 1.0f), 0.0329937f, 1e-6f) << "0.3184713 / 4.29 / 2.25";
    EXPECT_NEAR(d.SetSpeed(10.0f), 22.369363f, 1e-4f);
    EXPECT_NEAR(d.kmh, 36.0f, 1e-4f);
    d.SetSpeed(5.0f);
    EXPECT_NEAR(d.maxMph, 22.369363f, 1e-4f) << "the highest speed is kept";
}

TEST(Drivetrain, ResetTakesTheConfiguredEngineSpeeds) {
    Drivetrain d = DefaultDrivetrain();
    EXPECT_FLOAT_EQ(d.revsMin, 800.0f / 5000.0f);
    EXPECT_FLOAT_EQ(d.shiftUpRpm, 3000.0f);
    EXPECT_EQ(d.gear, GEAR_FIRST);
    EXPECT_EQ(d.stopped, 1u);
    Drivetrain unset(nullptr, 1);
    unset.Reset();
    EXPECT_FLOAT_EQ(unset.revsMin, 0.13f) << "no maximum engine speed: no division by zero";
}

TEST(Drivetrain, AutomaticShiftsUpPastTheChangeSpeed) {
    Drivetrain d = DefaultDrivetrain();
    d.stopped = 0;
    d.Throttle(0.7f, 0.0f, 1);  // 3500 rpm
    EXPECT_EQ(d.gear, GEAR_FIRST + 1);
    EXPECT_LT(d.revs, 0.7f) << "the engine speed drops with the taller gear";
}

// A boost asked every frame for `asked` seconds at 60 frames a second; answers the seconds
// it ran and the seconds until it could be asked again.
void RunBoost(float asked, float* ran, float* blocked) {
    Drivetrain d = DefaultDrivetrain();
    const float dt = 1.0f / 60.0f;
    *ran = *blocked = 0.0f;
    float t = 0.0f;
    for (; t < asked; t += dt) {
        d.RequestBoost();
        d.Update(dt);
        if (d.boostTime > 0.0f) *ran += dt;
    }
    int frames = 0;
    do {
        d.Update(dt);
        *blocked += dt;
    } while (d.boostCooldown && ++frames < 60 * 20);
    EXPECT_EQ(d.RequestBoost(), 0u);
}

TEST(Drivetrain, BoostRunsFiveSecondsAndBlocksAsLongAsItRan) {
    struct Case {
        float asked, ran, blocked;
    } cases[] = {{6.0f, 5.0f, 5.0f}, {2.0f, 2.0f, 2.0f}};
    for (const Case& c : cases) {
        float ran = 0.0f, blocked = 0.0f;
        RunBoost(c.asked, &ran, &blocked);
        EXPECT_NEAR(ran, c.ran, 0.05f) << "asked " << c.asked;
        // A six-second ask blocks for 5 s from the end of the boost, one second of which
        // passes while still asking.
        const float waited = c.asked > 5.0f ? c.blocked - (c.asked - 5.0f) : c.blocked;
        EXPECT_NEAR(blocked, waited, 0.05f) << "asked " << c.asked;
    }
}

}  // namespace

/*
 * Drives a four-wheeled car over small levels and compares it with textbook vehicle formulas. A
 * test adds the ground first, then the car, and steps for half a second or more so that the car
 * stands on its wheels before anything is measured or any throttle given. Control goes in through
 * the throttle and the steering angle; results come back from the body's matrix, the speed calls
 * and the state of each wheel. WheelCentre and Heading turn the body's matrix into the positions
 * and angles that the checks need.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/platform/physics/physics_scenes.h"

using namespace physics_scenes;

namespace {

// Where a wheel's centre is in the world.
RwpV3d WheelCentre(const RwpCar* car, int i) {
    const RwpMatrix& m = *car->body->matrix;
    const RwpV3d r = car->def->wheels[i].restPos;
    // Travel is measured along the body's own up axis from the rest position, so a positive value
    // lifts the wheel towards the body even when the car is tilted.
    const float y = r.y + car->wheels[i].travel;
    return RwpV3d{m.pos.x + r.x * m.right.x + y * m.up.x + r.z * m.at.x,
                  m.pos.y + r.x * m.right.y + y * m.up.y + r.z * m.at.y,
                  m.pos.z + r.x * m.right.z + y * m.up.z + r.z * m.at.z};
}

// Zero when the car faces +z and positive towards +x. The value wraps at half a turn, so
// differences of two headings hold only for small turns.
float Heading(const RwpCar* car) { return std::atan2(car->body->matrix->at.x, car->body->matrix->at.z); }

}  // namespace

TEST(RwpCar, AtRestOnFlatGroundNeitherSlidesNorSinks) {
    Universe u;
    Mesh ground = FlatGround(20, 2, 8);
    AddLevel(u, ground);
    RwpCar* car = AddCar(u, 0.3f, 1.0f, 0.7f);
    u.Step(60);
    // The pose after one second is the reference, so the drop onto the springs does not count as
    // sliding or sinking in the ten seconds that follow.
    const RwpV3d settled = car->body->matrix->pos;
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(car->wheels[i].contact, 0.0f) << "wheel " << i << " on the ground";
        EXPECT_NEAR(WheelCentre(car, i).y, 0.4f, 0.01f) << "wheel " << i << " stands on its radius";
    }
    u.Step(600);
    const RwpV3d after = car->body->matrix->pos;
    EXPECT_NEAR(after.x, settled.x, 1e-3f) << "no sliding over 10 s";
    EXPECT_NEAR(after.z, settled.z, 1e-3f);
    EXPECT_NEAR(after.y, settled.y, 1e-3f) << "no sinking";
    EXPECT_LT(RwpCarGetSpeed(car), 1e-3f);
    EXPECT_EQ(car->airborne, 0u);
}

TEST(RwpCar, AcceleratesThroughItsGearsByItsTorqueCurve) {
    Universe u;
    Mesh ground = FlatGround(500, 4, 25);
    AddLevel(u, ground);
    // Starting far back on the z axis leaves room for twenty seconds at full throttle.
    RwpCar* car = AddCar(u, 0, 1.0f, -450.0f);
    u.Step(60);
    // A boosted engine and little drag, changed on the live car: the curve at twice the
    // torque.
    RwpTorquePoint boosted[4];
    for (int i = 0; i < 4; ++i) {
        boosted[i] = car->def->torque[i];
        boosted[i].torque *= 2.0f;
    }
    // The car reads its curve through its definition, so the new points take effect without making
    // the car again. The loop below interpolates in the same changed definition.
    ASSERT_TRUE(RwpCarDefSetTorqueCurve(car->def, boosted, 4));
    car->def->airDrag = 0.001f;
    car->throttle = 1.0f;
    std::vector<int> gears;
    int checked = 0;
    for (int step = 0; step < 1200; ++step) {
        const float v0 = RwpCarGetForwardSpeed(car);
        const int gear = car->gear;
        u.Step(1);
        // Only changes are recorded, so the list reads as the order in which gears were engaged. A
        // single change down would add an entry, such as 0, 1, 0, and break the exact comparison
        // at the end.
        if (gears.empty() || gears.back() != car->gear) gears.push_back(car->gear);
        // In a steady stretch (no gear change), the car gains speed as the curve says:
        // a = T(rpm) * ratio * final drive / radius / mass - drag * v^2 / mass.
        if (gear == car->gear && v0 > 2.0f && step % 50 == 0) {
            // Linear interpolation between the two curve points around the engine speed; halfway
            // between them it gives the mean of their torques. Above the last point no segment
            // matches and the torque stays zero.
            float torque = 0;
            const float rpm = car->engineSpeed;
            const RwpTorquePoint* p = car->def->torque;
            for (int i = 1; i < car->def->numTorque; ++i) {
                if (rpm <= p[i].engineSpeed) {
                    torque = p[i - 1].torque + (rpm - p[i - 1].engineSpeed) /
                                                   (p[i].engineSpeed - p[i - 1].engineSpeed) *
                                                   (p[i].torque - p[i - 1].torque);
                    break;
                }
            }
            const float ratio = car->def->forwardRatios[gear] * car->def->finalDrive;
            const float expected = torque * ratio / 0.4f - car->def->airDrag * v0 * v0;
            const float a = (RwpCarGetForwardSpeed(car) - v0) / kStep;
            EXPECT_NEAR(a, expected, 0.1f * std::fabs(expected) + 0.05f) << "gear " << gear << " at " << rpm << " rpm";
            ++checked;
        }
    }
    // Guards against a run in which the conditions above were never met and the curve was not
    // compared at all.
    EXPECT_GE(checked, 5);
    EXPECT_EQ(gears, (std::vector<int>{0, 1, 2, 3})) << "changed up through every gear, never down";
    EXPECT_GT(car->engineSpeed, 1000.0f);
    // One metre per second is 2.237 miles per hour, so 2.2 is a lower bound that a speed left in
    // metres per second would fail.
    EXPECT_GT(RwpCarGetSpeedMph(car), 2.2f * RwpCarGetForwardSpeed(car));
}

TEST(RwpCar, TurnsWithTheGivenSteering) {
    for (float steer : {10.0f, -20.0f}) {
        Universe u;
        Mesh ground = FlatGround(100, 2, 10);
        AddLevel(u, ground);
        RwpCar* car = AddCar(u, 0, 1.0f, 0);
        u.Step(30);
        car->throttle = 0.5f;
        while (RwpCarGetForwardSpeed(car) < 6.0f)
            u.Step(1);
        // A little throttle keeps the car rolling at a roughly steady speed, and the mean over the
        // measured steps takes up what change remains.
        car->throttle = 0.1f;
        RwpCarSetSteerAngle(car, steer);
        u.Step(30);  // into the turn
        const float h0 = Heading(car);
        float speed = 0;
        for (int i = 0; i < 30; ++i) {
            u.Step(1);
            speed += RwpCarGetForwardSpeed(car) / 30.0f;
        }
        float turned = Heading(car) - h0;
        // Rolling tyres turn the car about a point on the back axle's line:
        // yaw rate = v tan(steer) / wheelbase.
        const float expected = speed * std::tan(steer * 3.14159265f / 180.0f) / 2.6f * 0.5f;
        EXPECT_NEAR(turned, expected, 0.15f * std::fabs(expected)) << steer << " degrees";
    }
}

TEST(RwpCar, DrivesOverAKerbWithoutSinkingIntoIt) {
    Universe u;
    // Road at y = 0 up to z = 10, a 0.15 kerb face, the pavement at 0.15 beyond.
    const float kerb = 0.15f, edge = 10.0f;
    Mesh level;
    // Vertices 2 to 5 are shared between the kerb face and the flat parts, so the strip has no
    // gap. The kerb face is wound to look towards -z, at the oncoming car.
    level.AddTriangles(
        {{-5, 0, -10},
         {5, 0, -10},
         {-5, 0, edge},
         {5, 0, edge},
         {-5, kerb, edge},
         {5, kerb, edge},
         {-5, kerb, 40},
         {5, kerb, 40}},
        {{{0, 2, 1}, 0}, {{1, 2, 3}, 0}, {{2, 4, 3}, 0}, {{3, 4, 5}, 0}, {{4, 6, 5}, 0}, {{5, 6, 7}, 0}});
    AddLevel(u, level);
    RwpCar* car = AddCar(u, 0, 1.0f, 0);
    u.Step(30);
    car->throttle = 0.5f;
    float deepest = 1.0f;
    for (int step = 0; step < 300; ++step) {
        u.Step(1);
        // Holds the car near 4 units/s. In five seconds that is about 20 units, enough to pass the
        // kerb at 10 and the 3 units beyond it that the test demands.
        car->throttle = RwpCarGetForwardSpeed(car) > 4.0f ? 0.0f : 0.5f;
        for (int i = 0; i < 4; ++i) {
            // Distance of the wheel centre from the road, the kerb face and the pavement,
            // in the (z, y) plane.
            const RwpV3d c = WheelCentre(car, i);
            // Projects the wheel centre on the segment and clamps to its ends, so the kerb's top
            // edge counts as well. A centre at z = 9.8, y = 0.4 is 0.4 from the road but only
            // hypot(0.2, 0.25) = 0.32 from that edge, which the final check rejects.
            auto toSegment = [&](float z0, float y0, float z1, float y1) {
                const float dz = z1 - z0, dy = y1 - y0;
                const float t = std::clamp(((c.z - z0) * dz + (c.y - y0) * dy) / (dz * dz + dy * dy), 0.0f, 1.0f);
                return std::hypot(c.z - (z0 + t * dz), c.y - (y0 + t * dy));
            };
            const float d =
                std::min({toSegment(-10, 0, edge, 0), toSegment(edge, 0, edge, kerb), toSegment(edge, kerb, 40, kerb)});
            deepest = std::min(deepest, d);
        }
    }
    EXPECT_GT(deepest, 0.4f - 0.03f) << "a wheel never sinks into the road or the kerb by more than 3 cm";
    EXPECT_GT(car->body->matrix->pos.z, edge + 3.0f) << "the car is up on the pavement";
    // Wheel 2 is a back wheel, so this shows that the rear has climbed the kerb too.
    EXPECT_NEAR(WheelCentre(car, 2).y, kerb + 0.4f, 0.02f);
}

TEST(RwpCar, WheelsOnTheWaterVolumeReportWater) {
    Universe u;
    Mesh road = FlatGround(20, 1, 4);
    AddLevel(u, road);
    // A pond surface just above the road under the car's left wheels.
    Mesh pond;
    // The pond starts at x = 0.2, so it lies under the +x side only, which is the car's left when
    // it faces +z. Reaching from -3 to 3 in z, it takes in the front and the back wheel.
    pond.AddTriangles({{0.2f, 0.05f, -3}, {3, 0.05f, -3}, {0.2f, 0.05f, 3}, {3, 0.05f, 3}},
                      {{{0, 2, 1}, 0}, {{1, 2, 3}, 0}});
    RwpVolume* water = AddLevel(u, pond);
    RwpVolumeSetFriction(water, 2.0f);
    RwpCarSetWaterVolume(water);
    RwpCar* car = AddCar(u, 0, 1.0f, 0);
    u.Step(30);
    // The setting belongs to no world or car, so it is cleared before the checks; otherwise the
    // next test would start with this test's volume.
    RwpCarSetWaterVolume(nullptr);
    EXPECT_EQ(car->wheels[0].water, 1u) << "left front on the water";
    EXPECT_EQ(car->wheels[2].water, 1u) << "left back on the water";
    EXPECT_EQ(car->wheels[1].water, 0u) << "right wheels on the road";
    EXPECT_EQ(car->wheels[3].water, 0u);
}

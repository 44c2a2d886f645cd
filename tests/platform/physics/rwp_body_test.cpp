#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/platform/physics/physics_scenes.h"

using namespace physics_scenes;

TEST(RwpBody, FallsAsFreeFallGives) {
    Universe u;
    RwpBody* body = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
    Place(body, 0, 100, 0);
    ASSERT_TRUE(RwpWorldAddObject(u.world, body, -1, 7));
    u.Step(60);
    // After 1 s: y = 100 - g t^2 / 2 = 87.5. The step integrates velocity first, which
    // puts the body g dt t / 2 (0.21) lower than the closed form.
    EXPECT_NEAR(body->matrix->pos.y, 87.5f, 0.25f);
    EXPECT_NEAR(body->linearVelocity.y, -25.0f, 1e-3f) << "v = g t";
    EXPECT_FLOAT_EQ(body->matrix->pos.x, 0.0f);
}

TEST(RwpBody, ForceActsForOneStepAndOffCentreAddsTorque) {
    Universe u({0, 0, 0});
    RwpBody* body = MakeBody(rwpVOLUMEBOX, 0.5f, 0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(RwpWorldAddObject(u.world, body, -1, 0));
    const RwpV3d force = {0, 10, 0}, centre = {0, 0, 0};
    RwpBodyAddForceAtPos(body, &force, &centre);
    u.Step(1);
    EXPECT_NEAR(body->linearVelocity.y, 10.0f / 0.5f * kStep, 1e-5f) << "dv = F / m * dt";
    u.Step(5);
    EXPECT_NEAR(body->linearVelocity.y, 10.0f / 0.5f * kStep, 1e-5f) << "the force is gone after its step";

    // A push at x = 0.5 turns the cube about z: dw = r x F / I * dt, I = m (1 + 1) / 12.
    const RwpV3d point = {body->matrix->pos.x + 0.5f, body->matrix->pos.y, body->matrix->pos.z};
    RwpBodyAddForceAtPos(body, &force, &point);
    u.Step(1);
    EXPECT_NEAR(body->angularVelocity.z, 0.5f * 10.0f / (0.5f * 2.0f / 12.0f) * kStep, 1e-3f);
}

TEST(RwpBody, DampingOfAnySizeDecaysVelocityExponentially) {
    Universe u({0, 0, 0});
    struct Case {
        float linear, angular;
    } cases[] = {{0.5f, 0.5f}, {3.0f, 2.0f}, {24.0f, 12.0f}};
    for (const Case& c : cases) {
        RwpBody* body = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
        Place(body, 0, 0, 0);
        RwpWorldAddObject(u.world, body, -1, 0);
        body->damping[0] = c.linear;
        body->damping[1] = c.angular;
        body->linearVelocity = RwpV3d{10, 0, 0};
        body->angularVelocity = RwpV3d{0, 5, 0};
        u.Step(30);
        // v(t) = v0 exp(-d t) at t = 0.5 s.
        EXPECT_NEAR(body->linearVelocity.x / 10.0f, std::exp(-c.linear * 0.5f), 1e-4f) << c.linear;
        EXPECT_NEAR(body->angularVelocity.y / 5.0f, std::exp(-c.angular * 0.5f), 1e-4f) << c.angular;
        RwpWorldRemoveObject(u.world, body);
        RwpBodyDestroy(body);
    }
}

TEST(RwpBody, DisabledBodyStaysPutAndHoldsOthersUp) {
    Universe u;
    RwpBody* floor = MakeBody(rwpVOLUMEBOX, 10.0f, 2.0f, 0.5f, 2.0f);
    Place(floor, 0, 5, 0);
    RwpWorldAddObject(u.world, floor, -1, 7);
    RwpWorldEnableObject(u.world, floor, 0);
    RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.5f, 0.5f, 0.5f);
    Place(box, 0, 6.5f, 0);
    RwpWorldAddObject(u.world, box, -1, 7);
    u.Step(120);
    EXPECT_EQ(floor->enabled, 0u);
    EXPECT_FLOAT_EQ(floor->matrix->pos.y, 5.0f) << "a disabled body is not moved";
    EXPECT_NEAR(box->matrix->pos.y, 6.0f, 0.02f) << "but still collides";

    RwpWorldEnableObject(u.world, floor, 1);
    u.Step(30);
    EXPECT_LT(floor->matrix->pos.y, 4.0f) << "enabled again, it falls";
}

TEST(RwpBody, MatrixWrittenByTheCallerIsTheNewPose) {
    Universe u({0, 0, 0});
    RwpMatrix frame = Translation(1, 2, 3);
    RwpBody* body = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
    RwpBodySetMatrix(body, &frame);
    RwpWorldAddObject(u.world, body, -1, 0);
    u.Step(1);
    EXPECT_FLOAT_EQ(frame.pos.z, 3.0f);
    frame = Rotation({0, 1, 0}, 0.5f);
    frame.pos = RwpV3d{7, 8, 9};
    RwpObjectGetBodyMatrix(body, 0);
    u.Step(1);
    EXPECT_NEAR(frame.pos.x, 7.0f, 1e-5f);
    EXPECT_NEAR(frame.at.x, std::sin(0.5f), 1e-5f) << "the turned pose is kept";
}

TEST(RwpBody, RestingBodyFallsAsleepAndWakes) {
    Universe u;
    Mesh ground = FlatGround(20, 1, 4);
    AddLevel(u, ground);
    RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.5f, 0.5f, 0.5f);
    Place(box, 0, 0.5f, 0);
    RwpWorldAddObject(u.world, box, -1, 7);
    u.Step(300);
    EXPECT_EQ(box->asleep, 1u);
    RwpWorldWakeObject(u.world, box);
    box->linearVelocity = RwpV3d{0, 5, 0};
    u.Step(1);
    EXPECT_GT(box->matrix->pos.y, 0.55f);
}

TEST(RwpBody, BadNumbersFromCallersNeverBreakTheStep) {
    Universe u;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RwpBody* body = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
    Place(body, 0, 10, 0);
    RwpWorldAddObject(u.world, body, -1, 7);
    u.Step(1);
    const float y = body->matrix->pos.y;

    body->matrix->pos.x = nan;  // refused: the body keeps its pose
    body->linearVelocity = RwpV3d{nan, 0, 0};
    const RwpV3d badForce = {nan, 1, 0}, at = {0, 0, 0};
    RwpBodyAddForceAtPos(body, &badForce, &at);
    u.Step(1);
    EXPECT_FALSE(std::isnan(body->matrix->pos.x));
    EXPECT_LT(body->matrix->pos.y, y) << "still falling";

    // Bodies placed or thrown out of the universe are frozen at its edge.
    RwpBody* far = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
    Place(far, 1e9f, 0, 0);
    RwpWorldAddObject(u.world, far, -1, 7);
    RwpBody* thrown = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
    Place(thrown, 0, 0, 9999);
    RwpWorldAddObject(u.world, thrown, -1, 7);
    thrown->linearVelocity = RwpV3d{0, 0, 1e7f};
    u.Step(3);
    EXPECT_EQ(far->enabled, 0u);
    EXPECT_EQ(thrown->enabled, 0u);
    EXPECT_TRUE(std::isfinite(thrown->matrix->pos.z));
    EXPECT_EQ(body->enabled, 1u);
}

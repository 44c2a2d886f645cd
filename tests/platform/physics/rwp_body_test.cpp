/*
 * Checks rigid bodies against closed formulas and plain facts of motion. All but the last test
 * follow one path: a Universe is made, with zero gravity where the sums must be free of it, then a
 * body is added to its world and stepped, and the results are read straight from the body's
 * matrix, velocities and flags. Sixty steps make one second. Starting velocities and damping are
 * written after the body has been added to the world. The landing test builds its bodies with
 * MakeLandingBody and measures them through FramePoint, and the last test stops at the creation of
 * bodies and steps nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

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
    // Velocity carries no integration error, since sixty equal gains of 25 / 60 add up to 25
    // exactly but for rounding. That is why its tolerance can be so much tighter than the one on
    // the height.
    EXPECT_NEAR(body->linearVelocity.y, -25.0f, 1e-3f) << "v = g t";
    EXPECT_FLOAT_EQ(body->matrix->pos.x, 0.0f);
}

TEST(RwpBody, ForceActsForOneStepAndOffCentreAddsTorque) {
    // Without gravity the forces below are the only cause of a velocity change, so the second
    // check can demand the same value five steps later.
    Universe u({0, 0, 0});
    RwpBody* body = MakeBody(rwpVOLUMEBOX, 0.5f, 0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(RwpWorldAddObject(u.world, body, -1, 0));
    const RwpV3d force = {0, 10, 0}, centre = {0, 0, 0};
    RwpBodyAddForceAtPos(body, &force, &centre);
    u.Step(1);
    // In numbers: 10 / 0.5 = 20 units/s², over a step of 1/60 s, gives 0.333 units/s.
    EXPECT_NEAR(body->linearVelocity.y, 10.0f / 0.5f * kStep, 1e-5f) << "dv = F / m * dt";
    u.Step(5);
    EXPECT_NEAR(body->linearVelocity.y, 10.0f / 0.5f * kStep, 1e-5f) << "the force is gone after its step";

    // A push at x = 0.5 turns the cube about z: dw = r x F / I * dt, I = m (1 + 1) / 12.
    const RwpV3d point = {body->matrix->pos.x + 0.5f, body->matrix->pos.y, body->matrix->pos.z};
    // The point is built from the current position because the body has drifted upwards since the
    // first push. In numbers: torque 0.5 * 10 = 5, I = 0.5 * 2 / 12 = 0.0833, so dw = 5 / 0.0833 /
    // 60 = 1 rad/s.
    RwpBodyAddForceAtPos(body, &force, &point);
    u.Step(1);
    EXPECT_NEAR(body->angularVelocity.z, 0.5f * 10.0f / (0.5f * 2.0f / 12.0f) * kStep, 1e-3f);
}

TEST(RwpBody, DampingOfAnySizeDecaysVelocityExponentially) {
    Universe u({0, 0, 0});
    struct Case {
        float linear, angular;
    } cases[] = {{0.5f, 0.5f}, {3.0f, 2.0f}, {24.0f, 12.0f}};
    // The tolerance tells true exponential decay from a plain factor of (1 - d dt) per step. For d
    // = 3, thirty such factors of 0.95 give 0.215, while exp(-1.5) is 0.223, which is eighty times
    // the allowed error away.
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
        // Taken out of the world before it is destroyed, and before the next case puts its own
        // sphere at the same origin, where the two would overlap.
        RwpWorldRemoveObject(u.world, body);
        RwpBodyDestroy(body);
    }
}

TEST(RwpBody, DisabledBodyStaysPutAndHoldsOthersUp) {
    Universe u;
    // The half extents follow the mass, so the slab's top is at 5 + 0.5 = 5.5. The box of half
    // height 0.5 starts with its centre at 6.5, drops half a unit and must stop with it at 5.5 +
    // 0.5 = 6.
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
    // Half a second of free fall is 25 * 0.25 / 2, about 3.1 units, so the slab should be near
    // 1.9, well below the limit of 4.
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
    // The caller writes a whole new pose between two steps. With no gravity and no velocity
    // nothing should move it, so a step that put the earlier pose back would show up as pos.x
    // returning to 1 instead of staying at 7.
    frame = Rotation({0, 1, 0}, 0.5f);
    frame.pos = RwpV3d{7, 8, 9};
    RwpObjectGetBodyMatrix(body, 0);
    u.Step(1);
    EXPECT_NEAR(frame.pos.x, 7.0f, 1e-5f);
    // A turn of 0.5 about y leans the at axis towards x by sin 0.5 = 0.479, so this checks that
    // the rotation survives the step along with the position.
    EXPECT_NEAR(frame.at.x, std::sin(0.5f), 1e-5f) << "the turned pose is kept";
}

TEST(RwpBody, RestingBodyFallsAsleepAndWakes) {
    Universe u;
    Mesh ground = FlatGround(20, 1, 4);
    AddLevel(u, ground);
    RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.5f, 0.5f, 0.5f);
    // The centre starts at the box's half height, so the box is already touching the ground and
    // has the full five seconds to go to sleep.
    Place(box, 0, 0.5f, 0);
    RwpWorldAddObject(u.world, box, -1, 7);
    u.Step(300);
    EXPECT_EQ(box->asleep, 1u);
    // The box is woken before it gets its velocity, and the next step must then move it. One step
    // takes gravity off first, 5 - 25 / 60 = 4.58, and moves it 0.076, to about 0.576; a box still
    // asleep would stay at 0.5.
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
    // The height after one good step is the baseline. Gravity must still lower the body in the
    // step that meets the bad values, which shows that they did not stop it.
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
    // The two bodies reach the edge in different ways: this one is placed beyond it before it
    // joins the world, while the other gets there by its speed, 1e7 / 60 or about 167000 units in
    // a single step.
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
    // The first body shares the world with the two frozen ones and must go on being simulated.
    EXPECT_EQ(body->enabled, 1u);
}

namespace {

// The shapes the game drops and throws: props from 0.1 units to a car-sized box. centre
// is the shape's centre in the body frame; restHeights the heights of that centre above
// flat ground when the shape lies on any of its faces.
enum class LandingShape { smallBox, box, sphere, hull, turnedInAggregate, carBox };

// The centre is kept apart from the body's origin because the two differ for the aggregate, and
// heights are measured at the shape's centre. restHeights must hold at least one value, as the
// landing test reads its first element and its extremes; the order is free.
struct LandingBody {
    RwpBody* body;
    RwpV3d centre;
    std::vector<float> restHeights;
};

// Each case fills in the definition's volume and the heights it can rest at. The common tail then
// sets the surface, works out the mass properties and makes the body. A shape added to the enum
// needs a case here, or the tail would run on a volume that was never initialised.
LandingBody MakeLandingBody(LandingShape shape) {
    RwpBodyDef* def = RwpBodyDefCreate();
    LandingBody out{nullptr, {0, 0, 0}, {}};
    float mass = 1.0f;
    switch (shape) {
    case LandingShape::smallBox:
    case LandingShape::box: {
        const float h = shape == LandingShape::smallBox ? 0.1f : 0.2f;
        const RwpV3d half = {h, h, h};
        RwpBoxInit(&def->volume, &half);
        out.restHeights = {h};
        break;
    }
    case LandingShape::sphere:
        RwpSphereInit(&def->volume, 0.15f);
        out.restHeights = {0.15f};
        break;
    case LandingShape::hull: {
        // A cube of half extent 0.15 given by its corners.
        RwpHullData* hull = RwpHullDataCreate(8, 0, 0);
        // The three low bits of i choose the signs of x, y and z, so the eight values give each
        // corner once. For example i = 5 gives (0.15, -0.15, 0.15).
        for (int i = 0; i < 8; ++i)
            hull->vertices[i] = RwpV3d{(i & 1) ? 0.15f : -0.15f, (i & 2) ? 0.15f : -0.15f, (i & 4) ? 0.15f : -0.15f};
        RwpHullDataFinish(hull);
        RwpConvexInit(&def->volume, hull);
        // The creator's reference is dropped only after the volume has been set up with the hull.
        // The aggregate below follows the same order.
        RwpHullDataRelease(hull);
        out.restHeights = {0.15f};
        break;
    }
    case LandingShape::turnedInAggregate: {
        // A plank turned a quarter about x and set 0.25 above the body frame: its thin side
        // (0.1) is vertical, as a crate lid lies.
        RwpAggregate* aggregate = RwpAggregateCreate(1);
        RwpVolume* plank = RwpAggregateGetChild(aggregate, 0);
        const RwpV3d half = {0.3f, 0.4f, 0.1f};
        RwpBoxInit(plank, &half);
        // The quarter turn swaps the plank's y and z extents: the half extents (0.3, 0.4, 0.1)
        // reach 0.3 along x, 0.1 along y and 0.4 along z in the body frame. The plank may still
        // tumble onto another face, so three rest heights are listed.
        RwpMatrix at = Rotation({1, 0, 0}, 1.5707964f);
        at.pos = RwpV3d{0, 0.25f, 0};
        RwpVolumeSetTransform(plank, &at);
        RwpAggregateUpdate(aggregate);
        RwpVolumeInitAggregate(&def->volume, aggregate);
        RwpAggregateRelease(aggregate);
        out.centre = at.pos;
        out.restHeights = {0.1f, 0.3f, 0.4f};
        break;
    }
    case LandingShape::carBox: {
        const RwpV3d half = {0.9f, 0.6f, 2.2f};
        RwpBoxInit(&def->volume, &half);
        out.restHeights = {0.6f, 0.9f, 2.2f};
        mass = 1200.0f;
        break;
    }
    }
    RwpVolumeSetFriction(&def->volume, 0.5f);
    RwpVolumeSetRestitution(&def->volume, 0.2f);
    // Comes after the switch because the moments are computed from the volume, and before
    // RwpBodyCreate, which reads the finished definition.
    RwpBodyDefComputeMass(def, mass, 0);
    out.body = RwpBodyCreate(def);
    RwpBodyDefRelease(def);
    return out;
}

const char* LandingShapeName(LandingShape shape) {
    switch (shape) {
    case LandingShape::smallBox: return "box 0.1";
    case LandingShape::box: return "box 0.2";
    case LandingShape::sphere: return "sphere 0.15";
    case LandingShape::hull: return "hull cube 0.15";
    case LandingShape::turnedInAggregate: return "turned plank in an aggregate";
    case LandingShape::carBox: return "car-sized box";
    }
    return "";
}

// The body frame's world transform of a point in it.
RwpV3d FramePoint(const RwpMatrix& m, const RwpV3d& p) {
    // Each coordinate of p scales one axis of the frame, and the position is added last. With a
    // position of zero the result is just the turned offset, which is how the landing test uses it
    // while placing a body.
    return RwpV3d{p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
                  p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
                  p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

}  // namespace

TEST(RwpBody, DroppedAndThrownBodiesComeToRestOnTheLevelTriangles) {
    // A ground of four large triangles at y = 2, as a level's collision mesh is.
    constexpr float kGround = 2.0f;
    struct Launch {
        const char* what;
        float height;  // of the shape's centre above its highest rest height
        RwpV3d velocity;
        float tilt;  // radians about (1, 0, 1) / sqrt 2: lands on an edge
    } launches[] = {
        {"dropped from 5", 5.0f, {0, 0, 0}, 0.0f},
        {"dropped tilted from 20", 20.0f, {0, 0, 0}, 0.5f},
        {"dropped from 50", 50.0f, {0, 0, 0}, 0.0f},
        {"thrown level at 40", 1.0f, {40, 0, 0}, 0.0f},
        {"thrown down at 40 from 5", 5.0f, {0, -40, 0}, 0.3f},
        {"thrown down at 40 from 50", 50.0f, {0, -40, 0}, 0.0f},
        {"thrown down and across at 30 from 10", 10.0f, {-30, -30, 20}, 0.2f},
    };
    const LandingShape shapes[] = {LandingShape::smallBox, LandingShape::box,    LandingShape::sphere,
                                   LandingShape::hull,     LandingShape::carBox, LandingShape::turnedInAggregate};
    for (LandingShape shape : shapes) {
        for (const Launch& launch : launches) {
            SCOPED_TRACE(std::string(LandingShapeName(shape)) + ", " + launch.what);
            Universe u;
            Mesh ground;
            // Vertex 4 is the corner shared by the four triangles, and the bodies start right
            // above it, so a straight drop lands where all the edges meet. The ground reaches 400
            // units each way, as far as a body moving at 40 could get in ten seconds without any
            // friction.
            ground.AddTriangles({{-400, kGround, -400},
                                 {400, kGround, -400},
                                 {400, kGround, 400},
                                 {-400, kGround, 400},
                                 {0, kGround, 0}},
                                {{{0, 4, 1}, 0}, {{1, 4, 2}, 0}, {{2, 4, 3}, 0}, {{3, 4, 0}, 0}});
            AddLevel(u, ground);
            LandingBody b = MakeLandingBody(shape);
            ASSERT_NE(b.body, nullptr);
            const float highest = *std::max_element(b.restHeights.begin(), b.restHeights.end());
            const float lowest = *std::min_element(b.restHeights.begin(), b.restHeights.end());
            RwpMatrix* m = RwpObjectGetBodyMatrix(b.body, 0);
            *m = Rotation({0.70710678f, 0, 0.70710678f}, launch.tilt);
            const RwpV3d centreOffset = FramePoint(*m, b.centre);
            // The centre is put over the origin, clear of the ground however the shape is turned.
            // The untilted plank dropped from 5 gets y = 2 + 0.4 + 5 - 0.25 = 7.15, which puts its
            // centre at 7.4, or 5.4 above the ground.
            m->pos = RwpV3d{-centreOffset.x, kGround + highest + launch.height - centreOffset.y, -centreOffset.z};
            ASSERT_TRUE(RwpWorldAddObject(u.world, b.body, -1, 7));
            b.body->linearVelocity = launch.velocity;
            b.body->damping[1] = 4.0f;  // rolling dies down
            // Ten seconds: the longest fall takes two, the level throw slides for four.
            float lowestSeen = 1e9f;
            // Stepping singly lets the lowest point be caught even if the body is pushed out again
            // later. The hardest throw lands at sqrt(40² + 2 * 25 * 50), about 64 units/s, which
            // is more than a unit per step, while the smallest box is only 0.2 high.
            for (int step = 0; step < 600; ++step) {
                u.Step(1);
                lowestSeen = std::min(lowestSeen, FramePoint(*b.body->matrix, b.centre).y - kGround);
            }
            const float rest = FramePoint(*b.body->matrix, b.centre).y - kGround;
            // The face a body ends on is not foreseen, so the height is compared with the closest
            // one listed. A car box at 0.895 is taken as lying on its side at 0.9 and passes; at
            // 0.75, between two faces, it fails.
            float nearest = b.restHeights[0];
            for (float h : b.restHeights)
                if (std::fabs(rest - h) < std::fabs(rest - nearest)) nearest = h;
            EXPECT_NEAR(rest, nearest, 0.01f) << "the centre rests a half extent above the ground";
            EXPECT_GT(lowestSeen, 0.5f * lowest) << "never sank into the ground";
            const RwpV3d& v = b.body->linearVelocity;
            EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.05f) << "at rest";
        }
    }
}

TEST(RwpBody, NoBodyIsMadeWithMomentsTheSolverCannotUse) {
    // Boxes whose moments overflow or vanish for their mass, and given moments that are
    // not numbers: each is refused, never handed to the solver.
    struct Case {
        // A float ends near 3.4e38, so squaring 1e20 overflows. 1e19 squares to 1e38, which still
        // fits until it is multiplied by the mass of 1000. The square of 1e-25 is 1e-50, which
        // becomes zero.
        float half, mass;
        RwpV3d given;  // moments set on the definition; zero: computed from the shape
    } cases[] = {
        {1e20f, 1.0f, {0, 0, 0}},
        {1e19f, 1000.0f, {0, 0, 0}},
        {1e-25f, 1.0f, {0, 0, 0}},
        {0.5f, 1.0f, {std::numeric_limits<float>::infinity(), 1, 1}},
    };
    for (const Case& c : cases) {
        RwpBodyDef* def = RwpBodyDefCreate();
        const RwpV3d half = {c.half, c.half, c.half};
        RwpBoxInit(&def->volume, &half);
        def->mass = c.mass;
        if (c.given.x != 0.0f) {
            def->inertia = c.given;
            def->flags |= rwpBODYDEFINERTIATENSOR;
            RwpBody* body = RwpBodyCreate(def);
            // Here the given moments are refused and not the body, since a box of half extent 0.5
            // has usable moments of its own. The expectation does not end the test, so the pointer
            // is tested before the body is destroyed.
            EXPECT_NE(body, nullptr) << "a shape that can give its own moments does";
            if (body) RwpBodyDestroy(body);
        } else {
            EXPECT_FALSE(RwpBodyDefComputeMass(def, c.mass, 0)) << c.half;
            // A second try with good moments given by hand. The mass is written again so that the
            // result does not depend on what the refused computation left there. Only the two huge
            // boxes go on to RwpBodyCreate.
            def->inertia = RwpV3d{1, 1, 1};
            def->flags |= rwpBODYDEFINERTIATENSOR;
            def->mass = c.mass;
            // Given moments do not rescue a shape larger than any body.
            if (c.half > 1e18f) {
                EXPECT_EQ(RwpBodyCreate(def), nullptr) << c.half;
            }
        }
        RwpBodyDefRelease(def);
    }
}

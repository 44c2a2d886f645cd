/*
 * Runs levels and bodies through short simulated scenes and compares resting heights, drift,
 * rolling and contact records with values worked out by hand. Most scenes take one path: a Mesh
 * becomes the level of a Universe, a body is posed and added to the world, and the world is
 * stepped. The last two tests call the volume functions directly, without stepping: one reads the
 * contact records of a triangle level, the other checks support points and moments of inertia.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/platform/physics/physics_scenes.h"

using namespace physics_scenes;

TEST(RwpVolume, BoxComesToRestOnTheLevelTrianglesAndStays) {
    Universe u;
    Mesh ground = FlatGround(10, 2, 10);  // 1-unit cells: the box lies across seams
    AddLevel(u, ground);
    RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f);
    *RwpObjectGetBodyMatrix(box, 0) = Rotation({0, 1, 0}, 0.5f);
    // The rotation above overwrites the whole matrix, position included, so the position is
    // written second. With a half extent of 0.5 the box starts 0.5 above the ground.
    RwpObjectGetBodyMatrix(box, 0)->pos = RwpV3d{0.3f, 1.0f, 0.2f};
    RwpWorldAddObject(u.world, box, -1, 7);
    u.Step(60);
    // A copy, because the matrix changes as the body moves. Measuring from step 60 keeps the drop
    // and the first settling out of the drift check.
    const RwpV3d settled = box->matrix->pos;
    EXPECT_NEAR(settled.y, 0.5f, 0.01f) << "resting on its face";
    u.Step(540);
    EXPECT_NEAR(box->matrix->pos.x, settled.x, 1e-3f) << "no drift over 10 s";
    EXPECT_NEAR(box->matrix->pos.z, settled.z, 1e-3f);
    EXPECT_NEAR(box->matrix->pos.y, settled.y, 1e-3f) << "no sinking";
    EXPECT_NEAR(box->matrix->up.y, 1.0f, 1e-4f);
}

TEST(RwpVolume, BodyCreepingSlowerThanTheContactSearchStillFindsTheTrianglesItMovesOnto) {
    Universe u;
    // Two sectors meeting at x = 0: the box starts wholly over the first and creeps onto
    // the second at 1 mm a step, less than the move that starts a new contact search.
    Mesh ground;
    ground.AddGrid(-4, -2, 1.0f, 4, [](float, float) { return 0.0f; });
    ground.AddGrid(0, -2, 1.0f, 4, [](float, float) { return 0.0f; });
    AddLevel(u, ground);
    RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.25f, 0.25f, 0.25f, 0.0f, 0.0f);
    Place(box, -0.4f, 0.25f, 0.5f);
    RwpWorldAddObject(u.world, box, -1, 7);
    u.Step(30);
    for (int step = 0; step < 1200; ++step) {
        // Rewriting the velocity before each step holds the pace: 1200 steps of 0.001 carry the
        // centre from -0.4 to about 0.8, and the trailing face leaves the first sector once x
        // passes 0.25.
        box->linearVelocity.x = 0.06f;
        box->linearVelocity.z = 0.0f;
        RwpWorldWakeObject(u.world, box);
        u.Step(1);
        ASSERT_NEAR(box->matrix->pos.y, 0.25f, 0.02f) << "step " << step;
    }
    EXPECT_GT(box->matrix->pos.x, 0.6f) << "wholly over the second sector";
}

TEST(RwpVolume, CapsuleRestsOnTheLevelTrianglesAtItsRadius) {
    // Radius 0.3, core half length 0.6, on ground of 1-unit cells: every case lies across
    // seams. The placement is the capsule's frame; its core runs along the frame's z.
    const float kHalfPi = 1.5707964f;
    // The rest heights follow from the shape: standing, half the core plus the radius is 0.6 + 0.3
    // = 0.9; lying, just the radius of 0.3 is left.
    struct Case {
        const char* what;
        RwpMatrix frame;
        float restY;  // the centre's height at rest
    } cases[] = {
        {"standing", Rotation({1, 0, 0}, kHalfPi), 0.9f},
        {"lying along z", Rotation({0, 1, 0}, 0.0f), 0.3f},
        {"lying across the diagonal seams", Rotation({0, 1, 0}, 0.7f), 0.3f},
    };
    cases[0].frame.pos = RwpV3d{0.3f, 1.5f, 0.4f};
    cases[1].frame.pos = RwpV3d{0.5f, 0.6f, 0.5f};
    cases[2].frame.pos = RwpV3d{0.5f, 0.6f, 0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Universe u;
        Mesh ground = FlatGround(5, 2, 5);
        AddLevel(u, ground);
        RwpBodyDef* def = RwpBodyDefCreate();
        RwpCapsuleInit(&def->volume, 0.3f, 0.6f);
        RwpVolumeSetFriction(&def->volume, 0.5f);
        // Mass and moments come from the volume, so this has to follow RwpCapsuleInit. On a def
        // with no shape it returns false, and RwpBodyCreate returns null.
        RwpBodyDefComputeMass(def, 1.0f, 0);
        RwpBody* capsule = RwpBodyCreate(def);
        RwpBodyDefRelease(def);
        *RwpObjectGetBodyMatrix(capsule, 0) = c.frame;
        RwpWorldAddObject(u.world, capsule, -1, 7);
        u.Step(120);
        const RwpV3d settled = capsule->matrix->pos;
        EXPECT_NEAR(settled.y, c.restY, 0.01f);
        u.Step(480);
        EXPECT_NEAR(capsule->matrix->pos.y, settled.y, 1e-3f) << "no sinking";
        EXPECT_NEAR(capsule->matrix->pos.x, settled.x, 1e-3f) << "no drift";
        EXPECT_NEAR(capsule->matrix->pos.z, settled.z, 1e-3f);
    }
}

TEST(RwpVolume, SphereRollsDownASlope) {
    Universe u;
    const float angle = 20.0f * 3.14159265f / 180.0f;
    Mesh slope;
    slope.AddGrid(-10, -40, 2.0f, 40, [&](float, float z) { return -z * std::tan(angle); });
    AddLevel(u, slope);
    // Rolling without slipping: a = 5/7 g sin(angle) along the slope.
    RwpBody* ball = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f, 0, 0, 1.0f, 0.0f);
    const float z0 = -5.0f;
    // The centre is one radius from the plane measured square to it, which is 0.5 / cos(angle)
    // measured straight up. At 20 degrees that gives 1.82 + 0.53 = 2.35.
    Place(ball, 0, -z0 * std::tan(angle) + 0.5f / std::cos(angle), z0);
    RwpWorldAddObject(u.world, ball, -1, 7);
    u.Step(60);
    // The 25 stands for gravity. a comes to about 6.11, so the ball should cover about 3.05 in the
    // 60 steps.
    const float a = 5.0f / 7.0f * 25.0f * std::sin(angle);
    const float along = (ball->matrix->pos.z - z0) / std::cos(angle);
    EXPECT_NEAR(along, 0.5f * a * 1.0f, 0.05f * 0.5f * a) << "distance after 1 s within 5%";
    const float speed =
        std::sqrt(ball->linearVelocity.y * ball->linearVelocity.y + ball->linearVelocity.z * ball->linearVelocity.z);
    // The absolute value leaves the sense of the spin open. At about 6.1 units a second the ball
    // should turn at about 12.2 radians a second; a sliding ball would turn more slowly.
    EXPECT_NEAR(std::fabs(ball->angularVelocity.x), speed / 0.5f, 0.05f * speed / 0.5f) << "rolls, w = v / r";
}

TEST(RwpVolume, TriangleListDropsBadTrianglesAndStillHoldsBodies) {
    Universe u;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two good triangles making a floor, then a degenerate one, a needle, one beyond any
    // level, one with a NaN corner and one with an index past the vertices.
    std::vector<RwpV3d> v = {{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5},    {5, 0, 5},      {0, 0, 0},     {1, 0, 1},
                             {2, 0, 2},   {0, 0, 0},  {1e-4f, 0, 0}, {0, 0, 1e-12f}, {1e30f, 0, 0}, {nan, 0, 0}};
    // The first two wind so that their cross products point up. Corners 4, 5 and 6 lie on one
    // line, and index 40 is past the 12 vertices.
    std::vector<Triangle> t = {{{0, 2, 1}, 0},  {{1, 2, 3}, 0},  {{4, 5, 6}, 0}, {{7, 8, 9}, 0},
                               {{0, 10, 1}, 0}, {{0, 11, 1}, 0}, {{0, 1, 40}, 0}};
    Mesh mesh;
    mesh.AddTriangles(v, t);
    RwpVolume* level = AddLevel(u, mesh);
    EXPECT_EQ(RwpTrilistGetNumTriangles(level), 2);
    RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.5f, 0.5f, 0.5f);
    // x = z = 0 lies on the edge that the two good triangles share, so the box comes down across
    // both.
    Place(box, 0, 1, 0);
    RwpWorldAddObject(u.world, box, -1, 7);
    u.Step(120);
    EXPECT_NEAR(box->matrix->pos.y, 0.5f, 0.02f);

    // A level of huge triangles holds a body too.
    Universe big;
    Mesh huge;
    huge.AddTriangles({{-9000, 0, -9000}, {9000, 0, -9000}, {-9000, 0, 9000}}, {{{0, 2, 1}, 0}});
    AddLevel(big, huge);
    RwpBody* ball = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
    Place(ball, 0, 2, 0);
    RwpWorldAddObject(big.world, ball, -1, 7);
    big.Step(120);
    EXPECT_NEAR(ball->matrix->pos.y, 0.5f, 0.05f);
}

namespace {

int32_t replacedCalls = 0;
// Counts the call and hands the arguments on unchanged. RwpVolumeGetField64 has to go on giving
// the volume's own query after the swap; if it gave this function, the call would recurse without
// end.
int32_t ReplacedQuery(RwpVolume* volume, void* object, const RwpLine* line, RwpContactSlot* slot, void* result) {
    ++replacedCalls;
    return RwpVolumeGetField64(volume)(volume, object, line, slot, result);
}

}  // namespace

TEST(RwpVolume, CollisionQueryReportsTrianglesInTheBoxAndCanBeSwapped) {
    Mesh mesh = FlatGround(4, 2, 2);  // four sectors of 2 x 2 cells, 8 triangles each
    // Four bits per triangle, lowest first: triangle 5 reads (0x76543210 >> 20) & 0xF = 5. With 8
    // triangles in the sector the first word covers them.
    uint32_t flags[2] = {0x76543210u, 0xFEDCBA98u};
    mesh.Finish();
    mesh.sectors[3].flagWords = flags;
    RwpVolume* level = RwpTrilistCreate(&mesh.world, 0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(RwpTrilistGetNumTriangles(level), 32);

    RwpContactRecord records[8];
    RwpContactSlot slot = {records, 0, 8, 0};
    // A box inside the first cell of the last sector (x, z in [0, 4]) meets its two triangles.
    const RwpLine line = {{0.5f, 1.0f, 0.5f}, {1.0f, -1.0f, 1.0f}};
    EXPECT_EQ(RwpVolumeCollide(level, nullptr, &line, &slot, nullptr), 2);
    for (int i = 0; i < slot.count; ++i) {
        EXPECT_EQ(records[i].sector, 3u);
        EXPECT_EQ(records[i].flags, (flags[0] >> (4 * records[i].triangle)) & 0xFu) << "the triangle's nibble";
        EXPECT_NEAR(records[i].normal.y, 1.0f, 1e-6f);
        EXPECT_EQ(records[i].w0, uint32_t(-4));
    }
    const RwpLine wide = {{-4, 1, -4}, {4, -1, 4}};
    EXPECT_EQ(RwpVolumeCollide(level, nullptr, &wide, &slot, nullptr), 8);
    EXPECT_EQ(slot.overflow, 1) << "more triangles than the slot holds";

    RwpVolumeSetCollisionCB(level, ReplacedQuery);
    replacedCalls = 0;
    // The slot comes in full from the wide query, yet the answer is 2 again, so a query starts the
    // slot's count afresh.
    EXPECT_EQ(RwpVolumeCollide(level, nullptr, &line, &slot, nullptr), 2);
    EXPECT_EQ(replacedCalls, 1);
    RwpVolumeDestroy(level);
}

TEST(RwpVolume, SupportPointsAndMassProperties) {
    RwpVolume v;
    RwpVolumeInit(&v);
    const RwpV3d dir = {0, 1, 0};
    RwpV3d p;
    RwpSphereInit(&v, 0.3f);
    ASSERT_TRUE(RwpVolumeTransformPoint(&v, &dir, false, &p));
    EXPECT_FLOAT_EQ(p.y, 0.0f) << "a sphere answers its centre";
    RwpCapsuleInit(&v, 0.45f, 0.45f);
    const RwpMatrix upright = Rotation({1, 0, 0}, 1.5707964f);
    RwpVolumeSetTransform(&v, &upright);
    ASSERT_TRUE(RwpVolumeTransformPoint(&v, &dir, true, &p));
    EXPECT_NEAR(std::fabs(p.y), 0.45f, 1e-5f) << "the end of the capsule's core, stood up";
    const RwpV3d half = {1, 2, 3};
    RwpBoxInit(&v, &half);
    ASSERT_TRUE(RwpVolumeTransformPoint(&v, &dir, false, &p));
    // Turned by the upright transform the box would answer 3, its z half extent; 2 is the answer
    // in the box's own frame.
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    RwpVolumeRelease(&v);

    RwpBodyDef* def = RwpBodyDefCreate();
    RwpBoxInit(&def->volume, &half);
    ASSERT_TRUE(RwpBodyDefComputeMass(def, 3.0f, 0));
    // A box's moments: m (b^2 + c^2) / 3 with half extents.
    EXPECT_NEAR(def->inertia.x, 3.0f * (4 + 9) / 3.0f, 1e-3f);
    // With three different half extents the moments differ too, 13 about x and 5 about z, so
    // mixing up these axes would fail.
    EXPECT_NEAR(def->inertia.z, 3.0f * (1 + 4) / 3.0f, 1e-3f);
    RwpBodyDefRelease(def);

    RwpBodyDef* empty = RwpBodyDefCreate();
    EXPECT_FALSE(RwpBodyDefComputeMass(empty, 1.0f, 0));
    EXPECT_EQ(RwpBodyCreate(empty), nullptr) << "no shape, no body";
    RwpBodyDefRelease(empty);
}

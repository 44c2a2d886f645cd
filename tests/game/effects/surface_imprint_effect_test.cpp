/*
 * Checks flat marks laid on the surfaces of a small collision world: where one may be laid, how it
 * fades and how a sized one grows. Spawn1 looks from a point along a normal for the surface and
 * adds an imprint to the list, or returns 0 and adds nothing. Update then ages the imprints,
 * recomputes the corners of sized ones and removes those that are finished; Render draws what is
 * left. The world has to exist before a spawn, so SetUp builds it first.
 */
#include "game/effects/surface_imprint_effect.h"

#include <cmath>

#include "effect_systems_fixture.h"

namespace {

class SurfaceImprintTest : public EffectsTest {
protected:
    // A floor at 0 over [-10, 10]^2, a ceiling at 5 over the same square, a wall at z = 20.
    void SetUp() override {
        EffectsTest::SetUp();
        std::vector<std::array<RwV3d, 3>> triangles;
        AddFloorSquare(&triangles, 0.0f, -10.0f, 10.0f, -10.0f, 10.0f);
        AddCeilingSquare(&triangles, 5.0f, -10.0f, 10.0f, -10.0f, 10.0f);
        AddWallSquare(&triangles, 20.0f, -10.0f, 10.0f, 0.0f, 10.0f);
        scene_.world = CollReadWorld(CollWorldBody(triangles, 8));
        ASSERT_NE(scene_.world, nullptr);
    }
    // Built with the fixture, before SetUp fills in the world, so it gets the scene's address and
    // finds the world through it later.
    SurfaceImprintEffect imprints_{&scene_};
};

TEST_F(SurfaceImprintTest, ImprintsLieOnFloorsWallsAndCeilingsButNotOffEdges) {
    const uint8_t black[3] = {0, 0, 0};
    const struct {
        const char* what;
        RwV3d normal;  // into the surface
        // At x = 9.9 a half size of 0.3 can reach 10.2, past the floor's end at 10. A height of
        // 0.5 is near enough to the floor, 2.5 is not.
        RwV3d point;
        int made;
        // A negative value marks the wall, whose corners are checked on z instead; cases that lay
        // nothing have 0.
        float height;  // of every corner, when made on a floor or ceiling
    } cases[] = {
        {"floor", {0.0f, -1.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, 1, 0.05f},
        {"ceiling, seen from below", {0.0f, 2.0f, 0.0f}, {0.0f, 4.5f, 0.0f}, 0, 0.0f},
        {"ceiling at a slant", {0.1f, 1.0f, 0.0f}, {0.0f, 4.5f, 0.0f}, 1, 4.95f},
        {"wall", {0.0f, 0.0f, 1.0f}, {0.0f, 3.0f, 19.5f}, 1, -1.0f},
        {"over the floor's edge", {0.0f, -1.0f, 0.0f}, {9.9f, 0.5f, 0.0f}, 0, 0.0f},
        {"no normal", {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, 0, 0.0f},
        {"too far above", {0.0f, -1.0f, 0.0f}, {0.0f, 2.5f, 0.0f}, 0, 0.0f},
    };
    for (const auto& c : cases) {
        // A copy, because Spawn1 writes the normal back at unit length.
        RwV3d normal = c.normal;
        RwV3d point = c.point;
        // Imprints of earlier cases stay in the list, so the old count is also the index of the
        // new one.
        const int before = imprints_.imprints.count;
        EXPECT_EQ(imprints_.Spawn1(&normal, &point, black, 0.3f, 9, nullptr), c.made) << c.what;
        ASSERT_EQ(imprints_.imprints.count, before + c.made) << c.what;
        if (!c.made) continue;
        const SurfaceImprint* imprint = imprints_.imprints.data[before];
        EXPECT_EQ(imprint->alpha, 255);
        EXPECT_FLOAT_EQ(imprint->life, 15.0f);
        EXPECT_EQ(imprint->cell, 9);
        EXPECT_FLOAT_EQ(imprint->u0, gAtlasCells[9].u0);
        for (const RwV3d& corner : imprint->corners) {
            // Lifted 0.05 off the floor or ceiling, or off the wall.
            const float lifted = c.height >= 0.0f ? corner.y : corner.z;
            // The lift goes towards the side the point is on: 5 - 0.05 = 4.95 under the ceiling,
            // 20 - 0.05 = 19.95 before the wall.
            EXPECT_NEAR(lifted, c.height >= 0.0f ? c.height : 19.95f, 1e-3f) << c.what;
            // Half size 0.3 turned at random: every corner within 0.3 of the point's axis.
            EXPECT_LE(std::fabs(corner.x - c.point.x), 0.31f) << c.what;
        }
    }
    // The normal is normalised in the caller's vector.
    RwV3d normal = {0.0f, -4.0f, 0.0f};
    RwV3d point = {1.0f, 0.5f, 1.0f};
    imprints_.Spawn1(&normal, &point, black, 0.3f, 0, nullptr);
    EXPECT_FLOAT_EQ(normal.y, -1.0f);
}

TEST_F(SurfaceImprintTest, AnImprintFadesOverItsLastFiveSecondsAndItsBuffersFollow) {
    RwV3d normal = {0.0f, -1.0f, 0.0f};
    RwV3d point = {0.0f, 0.5f, 0.0f};
    const uint8_t grey[3] = {90, 90, 90};
    ASSERT_EQ(imprints_.Spawn1(&normal, &point, grey, 0.3f, 0, nullptr), 1);
    const struct {
        // Life is 15 seconds. At 12.5 there are 2.5 of the last 5 left, so alpha is 255 x 2.5 / 5
        // = 127; at 14 it is 255 / 5 = 51.
        float until;  // seconds since the spawn
        int alpha;
    } stages[] = {{10.0f, 255}, {12.5f, 127}, {14.0f, 51}};
    float t = 0.0f;
    for (const auto& stage : stages) {
        // Update takes a step, not a time, so the steps are 10, 2.5 and 1.5.
        const float dt = stage.until - t;
        imprints_.Update(dt);
        t = stage.until;
        ASSERT_EQ(imprints_.imprints.count, 1);
        EXPECT_EQ(imprints_.imprints.data[0]->alpha, stage.alpha) << stage.until;
    }
    EffectDrawCalls().clear();
    EXPECT_EQ(imprints_.Render(), 1);
    EXPECT_EQ(EffectDrawCalls()[1], "transform 4 " + std::to_string(rwIM3DVERTEXUV));
    EXPECT_EQ(EffectDrawCalls()[2], "indexed " + std::to_string(rwPRIMTYPETRILIST) + " 6");
    // This brings the age to 15: the imprint is removed and the draw count follows at once.
    imprints_.Update(1.0f);
    EXPECT_EQ(imprints_.imprints.count, 0);
    EXPECT_EQ(imprints_.drawCount, 0);
    EffectDrawCalls().clear();
    // With nothing to draw, Render must not even set a state.
    imprints_.Render();
    EXPECT_TRUE(EffectDrawCalls().empty());
}

TEST_F(SurfaceImprintTest, ASizedImprintFollowsItsReferenceUntilItIsNoNumber) {
    RwV3d normal = {0.0f, 0.0f, 1.0f};
    RwV3d point = {2.0f, 3.0f, 19.9f};
    float size = 1.0f;
    // The imprint keeps the address of size and reads it in later updates, so the variable must
    // live as long as the imprint. No colour is given here.
    ASSERT_EQ(imprints_.Spawn1(&normal, &point, nullptr, 0.3f, 0, &size), 1);
    const SurfaceImprint* imprint = imprints_.imprints.data[0];
    // The centre sits 0.05 above the given point: 3 + 0.05.
    EXPECT_FLOAT_EQ(imprint->centre.y, 3.05f);
    // k = size x 0.75 + 0.25: the corners k from the centre in the wall's plane.
    const struct {
        float size;
        // A size of 3 gives 3 x 0.75 + 0.25 = 2.5; a size of 1 gives 1.
        float k;
    } sizes[] = {{1.0f, 1.0f}, {3.0f, 2.5f}};
    for (const auto& c : sizes) {
        size = c.size;
        imprints_.Update(0.1f);
        for (const RwV3d& corner : imprint->corners) {
            EXPECT_NEAR(std::hypot(corner.x - 2.0f, corner.y - 3.05f), c.k, 1e-4f) << c.size;
            // A sized imprint stays at the point's own depth, 19.9, and is not moved to 0.05 off
            // the wall.
            EXPECT_FLOAT_EQ(corner.z, 19.9f);
        }
    }
    // Only 0.2 seconds have passed, so it is the value that ends the imprint, not its age.
    size = std::nanf("");
    imprints_.Update(0.1f);
    EXPECT_EQ(imprints_.imprints.count, 0);
}

TEST_F(SurfaceImprintTest, VehicleHitsLayNothing) {
    RwV3d normal = {0.0f, -1.0f, 0.0f};
    RwV3d point = {0.0f, 0.5f, 0.0f};
    // The same normal and point lay an imprint through Spawn1, so the refusal belongs to this
    // slot.
    EXPECT_EQ(imprints_.Spawn0(nullptr, &normal, &point, nullptr, 0.3f, 0), 0);
    EXPECT_EQ(imprints_.imprints.count, 0);
}

}  // namespace

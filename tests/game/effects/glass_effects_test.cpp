/*
 * Drives the effect systems that CreateGlassEffect makes, a broken pane, shards, paint chips and
 * two ways of breaking up the screen, each picked by its index. A test spawns through one of the
 * numbered Spawn methods, moves time on with Update, and reads the particles, the vertices and the
 * log of draw calls. That log is shared, so it is cleared right before the Render under test.
 * GlassTest holds the raster and the clump that some spawns need and frees them before the base
 * fixture shuts down.
 */
#include "game/effects/glass_effects.h"

#include <cmath>

#include "effect_systems_fixture.h"
#include "engine/core/rw_raster.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "support/model_kit.h"

namespace {

class GlassTest : public EffectSystemsTest {
protected:
    void TearDown() override {
        if (picture_) RwRasterDestroy(picture_);
        if (pane_) RwClumpDestroy(pane_);
        EffectSystemsTest::TearDown();
    }
    // Call this once a test: TearDown destroys just the raster that picture_ holds last. The same
    // goes for Pane and pane_.
    RwRaster* Picture() {
        picture_ = RwRasterCreate(200, 100, 0, rwRASTERTYPETEXTURE);
        return picture_;
    }
    // A pane of glass: a 1-unit box (world bounding radius about 0.87) at (0, 0, 5).
    RwAtomic* Pane() {
        pane_ = RwClumpCreate();
        RwFrame* frame = MakeFrameAt(nullptr, {0.0f, 0.0f, 5.0f});
        RwClumpSetFrame(pane_, frame);
        RwGeometry* box = MakeBoxGeometry({0.5f, 0.5f, 0.5f}, {}, {255, 255, 255, 255});
        RwAtomic* atomic = AddAtomic(pane_, frame, box);
        RwGeometryDestroy(box);  // the atomic keeps its own reference
        return atomic;
    }
    // The axes are those of the world, so a piece's offset in the pane's plane reads directly as a
    // difference in x or y, and "along at" means +z.
    static RwMatrix Upright(const RwV3d& pos) {
        RwMatrix m = {};
        m.right = {1.0f, 0.0f, 0.0f};
        m.up = {0.0f, 1.0f, 0.0f};
        m.at = {0.0f, 0.0f, 1.0f};
        m.pos = pos;
        return m;
    }

    RwRaster* picture_ = nullptr;
    RwClump* pane_ = nullptr;
};

TEST_F(GlassTest, BrokenPaneThrowsAGridOfFadingTriangles) {
    EffectSystem* glass = Make(CreateGlassEffect, EFFECT_GLASS_SHATTER);
    RwMatrix m = Upright({1.0f, 2.0f, 3.0f});
    ASSERT_EQ(glass->Spawn16(&m, 0.1f), 1);
    // The 64 pieces form 8 columns of 8 with y running fastest: index 1 is one step of 0.01 up
    // from index 0, and index 8 is one step along x.
    ASSERT_EQ(glass->particles.count, 64);
    const EffectParticle* first = glass->particles.data[0];
    EXPECT_NEAR(glass->particles.data[1]->position.y - first->position.y, 0.01f, 1e-5f);
    EXPECT_NEAR(glass->particles.data[8]->position.x - first->position.x, 0.01f, 1e-5f);
    EXPECT_NEAR(first->position.y, 2.01f, 1e-5f);
    for (int i = 0; i < glass->particles.count; ++i) {
        const EffectParticle* p = glass->particles.data[i];
        EXPECT_FLOAT_EQ(p->size, 0.02f);
        EXPECT_EQ(p->alpha, 92);
        EXPECT_GE(p->velocity.z, 0.0f);  // thrown along the matrix's at axis
    }
    // The steps add up. At an age of 1.5 the alpha is still 92, at 1.8 it has halved to 46, and
    // the last 0.2 after the draw check brings the age to 2.0, when the list is empty.
    const struct {
        float step;
        uint8_t alpha;
    } ages[] = {{1.5f, 92}, {0.3f, 46}};
    for (const auto& age : ages) {
        glass->Update(age.step);
        EXPECT_NEAR(glass->particles.data[0]->alpha, age.alpha, 1) << age.step;
    }
    // Ten more than the 64 pieces in use.
    EXPECT_EQ(glass->capacity, 74);
    EffectDrawCalls().clear();
    EXPECT_EQ(glass->Render(), 1);
    // Each piece is a single triangle: 64 x 3 = 192 vertices and as many indices, drawn as a
    // triangle list (primitive type 3).
    const std::vector<std::string> drawn = {"state 1=0", "transform 192 1", "indexed 3 192", "end"};
    EXPECT_EQ(EffectDrawCalls(), drawn);
    const uint8_t alpha = glass->particles.data[0]->alpha;
    EXPECT_EQ(glass->vertices[0].colour, EffectPackColour(alpha, 255, 255, 255));
    glass->Update(0.2f);
    EXPECT_EQ(glass->particles.count, 0);
}

// Both cases share one system, because the point is what an earlier spawn leaves in it: Spawn10
// throws its pieces within the range that the last Spawn15 or Spawn16 set.
TEST_F(GlassTest, WideThrowRangesStayForTheNextAtomicSpawn) {
    EffectSystem* glass = Make(CreateGlassEffect, EFFECT_GLASS_SHATTER);
    RwAtomic* pane = Pane();
    RwV3d still = {0.0f, 0.0f, 0.0f};
    const struct {
        bool wideFirst;
        float sideways;  // the largest sideways speed allowed
    } cases[] = {{false, 1.0f}, {true, 20.0f}};
    for (const auto& c : cases) {
        RwMatrix m = Upright({0.0f, 0.0f, 5.0f});
        if (c.wideFirst) {
            ASSERT_EQ(glass->Spawn15(&m), 1);
        } else {
            ASSERT_EQ(glass->Spawn16(&m, 1.0f), 1);
        }
        // Takes the first spawn's pieces away but not its throw range, so the count and speeds
        // below belong to Spawn10 alone.
        glass->DestroyParticles();
        ASSERT_EQ(glass->Spawn10(pane, &still), 1);
        ASSERT_EQ(glass->particles.count, 25);
        float widest = 0.0f;
        for (int i = 0; i < glass->particles.count; ++i)
            widest = std::fmax(widest, std::fabs(glass->particles.data[i]->velocity.x));
        EXPECT_LE(widest, c.sideways);
        // The lower bound proves that the range is in use. In the wide case it asks for more than
        // 10, which a range of 1 could not give.
        EXPECT_GT(widest, c.sideways * 0.5f);
        glass->DestroyParticles();
    }
}

TEST_F(GlassTest, ShardsAndChipsFallByAFixedStepEachUpdate) {
    RwV3d point = {0.0f, 0.0f, 5.0f};
    RwV3d push = {0.0f, 0.0f, 1.0f};
    EffectSystem* shards = Make(CreateGlassEffect, EFFECT_GLASS_SHARD);
    ASSERT_EQ(shards->Spawn6(&point, &push), 1);
    ASSERT_EQ(shards->particles.count, 1);
    const float vy = shards->particles.data[0]->velocity.y;
    shards->Update(0.01f);
    shards->Update(0.5f);
    // Two updates of very different length take 0.5 off together, 0.25 each, so the fall does not
    // scale with the step.
    EXPECT_NEAR(shards->particles.data[0]->velocity.y, vy - 0.5f, 1e-5f);

    EffectSystem* chips = Make(CreateGlassEffect, EFFECT_PAINT_CHIP);
    // pane_ is still null here, as Pane has not run yet.
    EXPECT_EQ(chips->Spawn9(pane_, &point, 1.0f), 0);  // no model
    Pane();
    ASSERT_EQ(chips->Spawn9(pane_, &point, 1.0f), 1);
    EXPECT_EQ(chips->particles.count, 2);
    EXPECT_FLOAT_EQ(chips->particles.data[0]->size, 0.04f);
}

TEST_F(GlassTest, ScreenShatterNeedsAPicture) {
    EffectSystem* shatter = Make(CreateGlassEffect, EFFECT_SCREEN_SHATTER);
    EXPECT_EQ(shatter->Spawn19(nullptr), 0);
    EXPECT_EQ(shatter->particles.count, 0);
    EXPECT_EQ(shatter->Render(), 0);
    // Both slots start at the same angle, so the checks after the spawn show that it resets slot 3
    // and leaves slot 9.
    gBillboardAngles[3] = 90.0f;
    gBillboardAngles[9] = 90.0f;
    ASSERT_EQ(shatter->Spawn19(Picture()), 1);
    ASSERT_EQ(shatter->particles.count, 64);
    EXPECT_EQ(gBillboardAngles[3], 0.0f);
    EXPECT_EQ(gBillboardAngles[9], 90.0f);
    // Each piece is 0.2 x 0.125 wide and starts in front of the camera.
    EXPECT_FLOAT_EQ(shatter->particles.data[0]->size, 0.025f);
    shatter->Update(0.1f);
    EXPECT_GT(shatter->particles.data[0]->position.z, 0.0f);
    EffectDrawCalls().clear();
    EXPECT_EQ(shatter->Render(), 1);
    EXPECT_EQ(EffectDrawCalls()[1], "transform 192 1");
    // Opaque white: at an age of 0.1 the pieces are neither tinted nor faded.
    EXPECT_EQ(shatter->vertices[0].colour, 0xFFFFFFFFu);
    shatter->Update(2.0f);
    EXPECT_EQ(shatter->particles.count, 0);
    EXPECT_EQ(shatter->Render(), 0);
}

TEST_F(GlassTest, ScreenFallStripsHangThenDropAndFade) {
    auto* fall = static_cast<ScreenFallEffect*>(Make(CreateGlassEffect, EFFECT_SCREEN_FALL));
    EXPECT_EQ(fall->Spawn19(nullptr), 0);
    ASSERT_EQ(fall->Spawn19(Picture()), 1);
    ASSERT_EQ(fall->particles.count, 32);
    EffectParticle* strip = fall->particles.data[0];
    // A set life makes the fade times below hold for this strip; the others keep the lives their
    // spawn gave them.
    strip->life = 3.0f;
    const RwV3d hung = strip->offset;
    const struct {
        float step;
        bool moved;
        int alphaAtMost;
        int alphaAtLeast;
    } steps[] = {{0.49f, false, 255, 255}, {0.02f, true, 255, 255}, {1.8f, true, 255, 255}, {0.39f, true, 46, 45}};
    for (const auto& s : steps) {
        fall->Update(s.step);
        EXPECT_EQ(strip->offset.y != hung.y, s.moved) << s.step;
        EXPECT_LE(strip->alpha, s.alphaAtMost) << s.step;
        EXPECT_GE(strip->alpha, s.alphaAtLeast) << s.step;
    }
    EffectDrawCalls().clear();
    EXPECT_EQ(fall->Render(), 1);
    // Four vertices a strip. The count is read afresh because strips with a shorter life may be
    // gone by now.
    EXPECT_EQ(EffectDrawCalls()[1], "transform " + std::to_string(4 * fall->particles.count) + " 1");
}

}  // namespace

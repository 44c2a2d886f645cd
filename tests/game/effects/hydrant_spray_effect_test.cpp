/*
 * Checks the hydrant's water: how many drops a spawn makes, how they fall and are drawn, and how a
 * colour transition moves the spray and the fountain's material together. A transition is started
 * first and then carried forward by Update, which writes the effect's colour and, when
 * g_FountainWater is set, the material of that atomic. HydrantTest builds such a fountain on
 * request and points the global at it. The last test reaches the spray through the effect index
 * instead of making its own.
 */
#include "game/effects/hydrant_spray_effect.h"

#include <cmath>

#include "effect_systems_fixture.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "game/level/object.h"
#include "support/model_kit.h"
#include "support/scoped.h"

namespace {

class HydrantTest : public EffectSystemsTest {
protected:
    void TearDown() override {
        if (fountain_) RwClumpDestroy(fountain_);
        EffectSystemsTest::TearDown();
    }
    HydrantSprayEffect* Hydrant() {
        return static_cast<HydrantSprayEffect*>(Make(CreateHydrantSprayEffect, EFFECT_HYDRANT_SPRAY));
    }
    // The fountain's water: a quad whose one material starts white.
    RwMaterial* Fountain() {
        fountain_ = RwClumpCreate();
        RwFrame* frame = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
        RwClumpSetFrame(fountain_, frame);
        RwGeometry* quad = MakeQuadGeometry(1.0f, RwV3d{}, RwRGBA{255, 255, 255, 200});
        RwAtomic* water = AddAtomic(fountain_, frame, quad);
        RwGeometryDestroy(quad);  // the atomic keeps its own reference
        g_FountainWater = water;
        return water->geometry->matList.materials[0];
    }

    RwClump* fountain_ = nullptr;
    ScopedValue<RwAtomic*> fountainWater_{g_FountainWater};
};

TEST_F(HydrantTest, EmissionMakesPairsOfDropsByTheDensity) {
    RwMatrix m = {};
    m.pos = {1.0f, 2.0f, 3.0f};
    const struct {
        float density;
        // A full density gives 40 drops, so 0.5 gives 40 x 0.5 = 20.
        int drops;
    } cases[] = {{1.0f, 40}, {0.5f, 20}, {0.0f, 0}};
    for (const auto& c : cases) {
        gParticleDensity = c.density;
        HydrantSprayEffect* hydrant = Hydrant();
        EXPECT_EQ(hydrant->Spawn15(&m), 1);
        ASSERT_EQ(hydrant->particles.count, c.drops);
        float widest[2] = {0.0f, 0.0f};
        for (int i = 0; i < c.drops; ++i) {
            const EffectParticle* p = hydrant->particles.data[i];
            // A drop starts a tenth of a second along its own sideways velocity, while its height
            // is that of the matrix.
            EXPECT_NEAR(p->position.x - m.pos.x, 0.1f * p->velocity.x, 1e-5f);
            EXPECT_FLOAT_EQ(p->position.y, m.pos.y);
            EXPECT_GE(p->velocity.y, 4.0f);
            // Even indices are the first drops of their pairs and odd ones the second, so i % 2
            // keeps the two speed ranges apart.
            widest[i % 2] = std::fmax(widest[i % 2], std::fabs(p->velocity.x));
        }
        if (c.drops > 0) {
            EXPECT_LE(widest[0], 0.8f);
            EXPECT_LE(widest[1], 1.6f);
            EXPECT_GT(widest[1], 0.8f);  // the second of a pair goes twice as far sideways
        }
    }
}

TEST_F(HydrantTest, TransitionBlendsTheSprayAndTheFountain) {
    RwMaterial* water = Fountain();
    HydrantSprayEffect* hydrant = Hydrant();
    const RwRGBA red = {192, 0, 0, 0};
    EXPECT_EQ(hydrant->SetColorTransition(&red, 30.0f), 1);
    // Half of the 30 seconds is over. The spray goes from (220, 220, 230) to (192, 0, 0): red is
    // 220 - 14 = 206, green 110 and blue 115. Its alpha stays at 255 although the target's is 0.
    // The water began at 255, so its red is at 127.
    hydrant->Update(15.0f);
    EXPECT_EQ(hydrant->colour.red, 206);
    EXPECT_EQ(hydrant->colour.green, 110);
    EXPECT_EQ(hydrant->colour.blue, 115);
    EXPECT_EQ(hydrant->colour.alpha, 255);
    EXPECT_EQ(water->color.red, 127);
    EXPECT_EQ(water->color.alpha, 200);
    for (int i = 0; i < 15; ++i)
        hydrant->Update(1.0f);
    // The blend stops one update short of its end.
    EXPECT_EQ(hydrant->colour.red, 193);
    EXPECT_EQ(hydrant->colour.green, 8);
    EXPECT_EQ(water->color.green, 8);
    // Back from red brightens the water.
    const RwRGBA white = {220, 220, 230, 255};
    hydrant->SetColorTransition(&white, 10.0f);
    hydrant->Update(5.0f);
    EXPECT_EQ(water->color.red, 127);
    EXPECT_EQ(hydrant->colour.red, 206);
    // No time: nothing changes.
    hydrant->SetColorTransition(&red, 0.0f);
    hydrant->Update(0.1f);
    EXPECT_EQ(hydrant->colour.red, 206);
    // Without the fountain only the spray changes.
    g_FountainWater = nullptr;
    hydrant->SetColorTransition(&red, 2.0f);
    hydrant->Update(1.0f);
    // This blend starts from the colour the spray has now: half way from 206 to 192 is 199.
    EXPECT_EQ(hydrant->colour.red, 199);
    EXPECT_EQ(water->color.red, 127);
}

TEST_F(HydrantTest, DropsFallAndDrawInTheSprayColour) {
    HydrantSprayEffect* hydrant = Hydrant();
    RwMatrix m = {};
    m.pos = {0.0f, 0.0f, 10.0f};
    // 40 x 0.05 = 2, a single pair.
    gParticleDensity = 0.05f;
    ASSERT_EQ(hydrant->Spawn15(&m), 1);
    ASSERT_EQ(hydrant->particles.count, 2);
    EffectParticle* p = hydrant->particles.data[0];
    // A known life fixes the fade: after 0.5 of 2 seconds the alpha is 255 x 0.75 = 191.
    p->life = 2.0f;
    const RwV3d start = p->position;
    const float vy = p->velocity.y;
    hydrant->Update(0.5f);
    // The trail keeps the position from before the step. The velocity changes first, by 10 units a
    // second each second, and the new velocity then moves the drop, which the position check below
    // relies on.
    EXPECT_FLOAT_EQ(p->trailPosition.y, start.y);
    EXPECT_FLOAT_EQ(p->velocity.y, vy - 5.0f);
    EXPECT_NEAR(p->position.y, start.y + (vy - 5.0f) * 0.5f, 1e-5f);
    EXPECT_EQ(p->alpha, 191);
    EffectDrawCalls().clear();
    EXPECT_EQ(hydrant->Render(), 1);
    EXPECT_EQ(hydrant->vertices[0].colour, EffectPackColour(191, 220, 220, 230));
    // Two drops of four vertices each.
    EXPECT_EQ(EffectDrawCalls()[1], "transform 8 1");
}

TEST_F(HydrantTest, TransitionThroughTheIndexNeedsTheSprayInItsRow) {
    const RwRGBA clear = {220, 220, 230, 255};
    const RwRGBA red = {192, 0, 0, 0};
    // No index, and an index of stand-ins: nothing to change.
    EXPECT_EQ(StartHydrantColourTransition(&clear, &red, 30.0f), 0);
    Recorder(0);
    EXPECT_EQ(HydrantSprayInIndex(), nullptr);
    EXPECT_EQ(StartHydrantColourTransition(&clear, &red, 30.0f), 0);
    ShutdownParticles();
    SetupParticles(&scene_);
    HydrantSprayEffect* hydrant = HydrantSprayInIndex();
    ASSERT_NE(hydrant, nullptr);
    // A colour unlike clear shows where the blend starts. From 10, red would be half way at 101;
    // from clear's 220 it is 206.
    hydrant->colour = {10, 10, 10, 255};
    EXPECT_EQ(StartHydrantColourTransition(&clear, &red, 30.0f), 1);
    hydrant->Update(15.0f);
    EXPECT_EQ(hydrant->colour.red, 206);
    EXPECT_EQ(hydrant->colour.blue, 115);
}

}  // namespace

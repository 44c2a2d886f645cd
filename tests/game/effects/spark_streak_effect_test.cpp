/*
 * Checks the two spark systems made by CreateSparkEffect: streaks thrown from a point to one side,
 * and a jet shot up along a matrix. Spawned particles are read directly, aged by a chosen step,
 * and for the streaks also drawn, with the recorded calls compared.
 */
#include "game/effects/spark_streak_effect.h"

#include "effect_systems_fixture.h"

namespace {

using SparkTest = EffectSystemsTest;

TEST_F(SparkTest, StrengthSetsCountAndSide) {
    RwV3d direction = {1.0f, 0.0f, 0.0f};
    const struct {
        // The size sets the count, 5 sparks at 15 and 30 but 10 at 120. The sign sets the side:
        // with the direction along +x, a positive strength throws towards -x.
        float strength;
        RwV3d point;
        int result;
        int sparks;
        float side;  // the sign of every spark's x speed; 0: no sparks
    } cases[] = {
        {15.0f, {0.0f, 0.0f, 5.0f}, 1, 5, -1.0f}, {-30.0f, {0.0f, 0.0f, 5.0f}, 1, 5, 1.0f},
        {30.0f, {0.0f, 0.0f, 5.0f}, 1, 5, -1.0f}, {-120.0f, {0.0f, 0.0f, 5.0f}, 1, 10, 1.0f},
        {15.0f, {0.0f, 0.0f, -1.5f}, 0, 0, 0.0f},  // behind the camera
    };
    for (const auto& c : cases) {
        // A new system for each case, so the count holds that case's sparks alone.
        auto* sparks = static_cast<SparkStreakEffect*>(Make(CreateSparkEffect, EFFECT_SPARK_STREAK));
        RwV3d point = c.point;
        EXPECT_EQ(sparks->Spawn(&direction, &point, c.strength), c.result) << c.strength;
        ASSERT_EQ(sparks->particles.count, c.sparks) << c.strength;
        for (int i = 0; i < sparks->particles.count; ++i) {
            const EffectParticle* p = sparks->particles.data[i];
            // The product is negative only when a spark flies to the wrong side; a speed of
            // exactly 0 passes for either sign.
            EXPECT_GE(p->velocity.x * c.side, 0.0f) << c.strength;
            // Each spark starts 0.06 of its velocity ahead of the point.
            EXPECT_NEAR(p->position.x - point.x, 0.06f * p->velocity.x, 1e-5f);
        }
    }
}

TEST_F(SparkTest, SparksTurnYellowAndDrawAsStreaks) {
    auto* sparks = static_cast<SparkStreakEffect*>(Make(CreateSparkEffect, EFFECT_SPARK_STREAK));
    RwV3d direction = {0.0f, 0.0f, 1.0f};
    RwV3d point = {0.0f, 0.0f, 5.0f};
    ASSERT_EQ(sparks->Spawn(&direction, &point, 15.0f), 1);
    EffectParticle* p = sparks->particles.data[0];
    // With 0.7 set and 0.35 spent, half is left: 255 x 0.5 gives the 127 expected for blue and
    // alpha.
    p->life = 0.7f;
    const RwV3d before = p->position;
    const float fall = p->velocity.y - 0.2f;
    sparks->Update(0.35f);
    EXPECT_EQ(p->blue, 127);
    EXPECT_EQ(p->alpha, 127);
    EXPECT_FLOAT_EQ(p->velocity.y, fall);  // a fixed fall per update
    // The trail keeps the place the spark had before the update, which gives the streak its
    // length.
    EXPECT_FLOAT_EQ(p->trailPosition.z, before.z);
    EffectDrawCalls().clear();
    EXPECT_EQ(sparks->Render(), 1);
    EXPECT_EQ(sparks->vertices[0].colour, EffectPackColour(127, 255, 255, 127));
    // Strength 15 made 5 sparks, drawn in one batch: 5 x 4 = 20 vertices and 5 x 6 = 30 indices.
    const std::vector<std::string> drawn = {"state 1=0", "transform 20 1", "indexed 3 30", "end"};
    EXPECT_EQ(EffectDrawCalls(), drawn);
}

TEST_F(SparkTest, JetShootsTwoSparksUpTurningRed) {
    EffectSystem* jet = Make(CreateSparkEffect, EFFECT_SPARK_JET);
    // Only up and the position are filled in; the other axes stay zero.
    RwMatrix m = {};
    m.up = {0.0f, 1.0f, 0.0f};
    m.pos = {1.0f, 2.0f, 3.0f};
    ASSERT_EQ(jet->Spawn15(&m), 1);
    ASSERT_EQ(jet->particles.count, 2);
    for (int i = 0; i < 2; ++i) {
        EffectParticle* p = jet->particles.data[i];
        EXPECT_GE(p->velocity.y, 5.25f);
        // Half of this life is left after the update below, so green is 127 while red stays at
        // 255.
        p->life = 0.5f;
    }
    jet->Update(0.25f);
    EXPECT_EQ(jet->particles.data[0]->green, 127);
    EXPECT_EQ(jet->particles.data[0]->red, 255);
}

}  // namespace

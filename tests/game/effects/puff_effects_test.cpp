/*
 * Checks the puff systems made by CreatePuffEffect, from spawning through motion, growth and
 * colour. Each test makes a system, spawns through the slot that system uses, and reads its
 * particles directly after Update. To look at one moment of a life, tests write the particle's
 * life by hand and then update by a tiny or zero step. Particle density is a global read at spawn
 * time, so it has to be set before the spawn call.
 */
#include "game/effects/puff_effects.h"

#include <cmath>

#include "effect_systems_fixture.h"

namespace {

class PuffTest : public EffectSystemsTest {
protected:
    RwV3d ahead_ = {0.0f, 0.0f, 5.0f};
};

TEST_F(PuffTest, IgnitionBurstsSidewaysAndNeverFadesBelow64) {
    EffectSystem* burst = Make(CreatePuffEffect, EFFECT_IGNITION_BURST);
    RwV3d behind = {0.0f, 0.0f, -3.0f};
    EXPECT_EQ(burst->Spawn14(&behind), 0);
    ASSERT_EQ(burst->Spawn14(&ahead_), 1);
    ASSERT_EQ(burst->particles.count, 15);
    EffectParticle* p = burst->particles.data[0];
    const float side = std::hypot(p->velocity.x, p->velocity.z);
    // The bound is on the whole speed, with x and z joined in side: at least 9 x 0.7 = 6.3.
    EXPECT_GE(std::sqrt(side * side + p->velocity.y * p->velocity.y), 9.0f * 0.7f);
    p->life = 1.5f;
    const float size = p->size;
    const RwV3d velocity = p->velocity;
    burst->Update(0.1f);
    // Per update, whatever the frame time: rising x 1.01, sideways x 0.7.
    EXPECT_NEAR(p->velocity.y, velocity.y * 1.01f, 1e-4f);
    EXPECT_NEAR(p->velocity.x, velocity.x * 0.7f, 1e-4f);
    EXPECT_NEAR(p->velocity.z, velocity.z * 0.7f, 1e-4f);
    // Grown twice per update; sideways speed cut to 0.7 per update.
    EXPECT_NEAR(p->size, size * 1.04f * 1.04f, 1e-4f);
    EXPECT_NEAR(p->green, 186, 1);
    // Half of this tiny life is left after the update, so the particle still exists and shows the
    // lowest alpha.
    p->life = 0.001f;
    burst->Update(0.0005f);
    EXPECT_EQ(p->alpha, 64);
    // 15 x 0.05 = 0.75 is less than one whole particle: none is made, yet the spawn still reports
    // 1.
    gParticleDensity = 0.05f;
    EffectSystem* none = Make(CreatePuffEffect, EFFECT_IGNITION_BURST);
    EXPECT_EQ(none->Spawn14(&ahead_), 1);
    EXPECT_EQ(none->particles.count, 0);
}

TEST_F(PuffTest, SwellingPuffNeedsADensityAndSwellsFast) {
    EffectSystem* puff = Make(CreatePuffEffect, EFFECT_SWELLING_PUFF);
    gParticleDensity = 0.05f;
    // Unlike the ignition burst, this system reports 0 when the density is too low for a puff.
    EXPECT_EQ(puff->Spawn14(&ahead_), 0);
    EXPECT_EQ(puff->particles.count, 0);
    gParticleDensity = 1.0f;
    ASSERT_EQ(puff->Spawn14(&ahead_), 1);
    // Ten steps make a sixth of a second, in which the size goes from 0.5 to about 9.
    for (int i = 0; i < 10; ++i)
        puff->Update(1.0f / 60.0f);
    EXPECT_NEAR(puff->particles.data[0]->size / 0.5f, 18.0f, 1.0f);
    EXPECT_FLOAT_EQ(puff->particles.data[0]->position.z, 5.0f);
}

TEST_F(PuffTest, SmokeAndTrailColoursOverTheirLives) {
    EffectSystem* smoke = Make(CreatePuffEffect, EFFECT_SMOKE_PUFF);
    EffectSystem* trail = Make(CreatePuffEffect, EFFECT_FIRE_TRAIL);
    ASSERT_EQ(smoke->Spawn14(&ahead_), 1);
    ASSERT_EQ(trail->Spawn14(&ahead_), 1);
    // The share of the spawn life left, and the colour (red, green, blue, alpha) then.
    const struct {
        float share;
        // Both fall in step with the share: at 0.4, grey is 61 x 0.4 = 24 and alpha 191 x 0.4 =
        // 76.
        uint8_t smoke[2];  // grey, alpha
        // Red holds at 255 down to a share of 0.8, then falls evenly, so 0.4 gives 127. Green runs
        // out between 1 and 0.8, so 0.9 gives 96.
        uint8_t trail[4];
    } cases[] = {
        {0.9999f, {61, 191}, {255, 191, 0, 191}}, {0.9f, {55, 172}, {255, 96, 0, 172}},
        {0.8f, {49, 153}, {255, 0, 0, 153}},      {0.4f, {24, 76}, {127, 0, 0, 76}},
        {0.0001f, {0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        for (EffectSystem* s : {smoke, trail}) {
            EffectParticle* p = s->particles.data[0];
            p->timer = 1.25f;
            // Here angle holds a time, not a turn: 0.8 x 1.25 = 1.0, the life left at which the
            // trail's green reaches 0.
            p->angle = 0.8f * p->timer;
            p->life = c.share * p->timer;
            // A zero step recolours the particle without ageing it, so the share set above stays
            // exact.
            s->Update(0.0f);
        }
        const EffectParticle* s = smoke->particles.data[0];
        EXPECT_NEAR(s->red, c.smoke[0], 1) << c.share;
        EXPECT_NEAR(s->alpha, c.smoke[1], 1) << c.share;
        const EffectParticle* t = trail->particles.data[0];
        EXPECT_NEAR(t->red, c.trail[0], 1) << c.share;
        EXPECT_NEAR(t->green, c.trail[1], 1) << c.share;
        EXPECT_EQ(t->blue, c.trail[2]) << c.share;
        EXPECT_NEAR(t->alpha, c.trail[3], 1) << c.share;
    }
}

TEST_F(PuffTest, FramePuffsFollowTheirFrames) {
    RwFrame* frame = Frame({0.0f, 1.0f, 5.0f});
    EffectSystem* dust = Make(CreatePuffEffect, EFFECT_FRAME_DUST);
    EffectSystem* stream = Make(CreatePuffEffect, EFFECT_FRAME_STREAM);
    EXPECT_EQ(dust->Spawn21(nullptr), 0);
    ASSERT_EQ(dust->Spawn21(frame), 1);
    ASSERT_EQ(stream->Spawn17(frame, 0.0f), 1);
    EXPECT_EQ(stream->spawnFrame, frame);
    EffectParticle* d = dust->particles.data[0];
    EffectParticle* s = stream->particles.data[0];
    EXPECT_EQ(d->red, 127);
    EXPECT_GE(d->velocity.y, 2.25f);  // drifts up the frame
    dust->Update(0.1f);
    stream->Update(0.1f);
    const RwV3d dustOffset = d->offset;
    const float along = s->offset.z;
    EXPECT_LT(along, 0.0f);  // against the frame's at axis
    EXPECT_NEAR(s->position.z, 5.0f + along, 1e-5f);
    EXPECT_LT(s->green, 255);
    EXPECT_EQ(s->red, 255);
    EXPECT_EQ(s->blue, 255);
    // The frame moves and turns a quarter about y: the dust keeps its world offset, the
    // stream puff swings to the frame's new at axis.
    RwMatrix* m = RwFrameGetMatrix(frame);
    const RwV3d yAxis = {0.0f, 1.0f, 0.0f};
    // Replacing the matrix also clears its position, so the position is set after the turn.
    RwMatrixRotate(m, &yAxis, 90.0f, rwCOMBINEREPLACE);
    m->pos = {10.0f, 1.0f, 5.0f};
    // Without the mark the world matrix would not be rebuilt from the changed local one.
    RwFrameMarkDirty(frame);
    // With no time passing the offsets stay as they are, and only the frame's move shows in the
    // positions.
    dust->Update(0.0f);
    stream->Update(0.0f);
    EXPECT_NEAR(d->position.x, 10.0f + dustOffset.x, 1e-4f);
    EXPECT_NEAR(d->position.z, 5.0f + dustOffset.z, 1e-4f);
    EXPECT_NEAR(s->offset.z, along, 1e-6f);
    EXPECT_NEAR(s->position.x, 10.0f + along * RwFrameGetWorldMatrix(frame)->at.x, 1e-4f);
    // Proves that the quarter turn took place; with at.x still 0 the line above would not test the
    // swing.
    EXPECT_NEAR(std::fabs(RwFrameGetWorldMatrix(frame)->at.x), 1.0f, 1e-4f);
}

}  // namespace

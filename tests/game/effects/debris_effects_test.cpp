/*
 * Checks the debris systems made by CreateDebrisEffect: how many particles a spawn makes, what
 * happens behind the camera, and what a system passes on to others. Some keep particles of their
 * own, while the explosion and the water impact mainly set off numbered particle definitions and
 * other systems. Recorders stand in for those targets, and DefinitionSpawns collects the
 * definition starts. That list and the recorders keep growing until cleared, so tests that loop
 * over cases empty them before each case.
 */
#include "game/effects/debris_effects.h"

#include <functional>

#include "effect_systems_fixture.h"

namespace {

class DebrisTest : public EffectSystemsTest {
protected:
    // An unrotated matrix 5 units along z, at the same place as ahead_. The zeros between the
    // vectors fill RwMatrix's own integer members.
    RwMatrix matrix_ = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 5.0f}, 0};
    RwV3d ahead_ = {0.0f, 0.0f, 5.0f};
    RwV3d behind_ = {0.0f, 0.0f, -2.0f};
};

TEST_F(DebrisTest, CountsAndTheCameraTest) {
    const struct {
        const char* what;
        int index;
        // Each kind is started through its own spawn slot with its own arguments; the lambda hides
        // that from the loop.
        std::function<int(EffectSystem*, RwV3d*)> spawn;
        int fewest, most;  // particles in front of the camera
        // Where this is 0 the spawn is refused and must leave no particles. Where it is 1 the call
        // reports success behind the camera too, and the count is left unchecked.
        int behindResult;  // and the result behind it
    } cases[] = {
        {"dust puff", EFFECT_DUST_PUFF, [&](EffectSystem* s, RwV3d* p) { return s->Spawn8(0, p, 0); }, 1, 1, 1},
        {"dust spray", EFFECT_DUST_SPRAY, [&](EffectSystem* s, RwV3d* p) { return s->Spawn8(&matrix_, p, 10.0f); }, 30,
         42, 1},
        {"chunk burst", EFFECT_CHUNK_BURST, [&](EffectSystem* s, RwV3d* p) { return s->Spawn14(p); }, 10, 14, 0},
        {"chunk spray", EFFECT_CHUNK_SPRAY, [&](EffectSystem* s, RwV3d* p) { return s->Spawn8(&matrix_, p, 10.0f); },
         10, 14, 0},
        {"debris burst", EFFECT_SMOKING_DEBRIS, [&](EffectSystem* s, RwV3d* p) { return s->Spawn14(p); }, 8, 8, 1},
        {"water impact", EFFECT_WATER_IMPACT, [&](EffectSystem* s, RwV3d* p) { return s->Spawn13(p, 1.0f); }, 1, 1, 0},
    };
    for (const auto& c : cases) {
        // The ranges hold for density 1. At density 0 only the return value is checked: thinning
        // everything out is not a failure.
        for (float density : {1.0f, 0.0f}) {
            gParticleDensity = density;
            EffectSystem* system = Make(CreateDebrisEffect, c.index);
            EXPECT_EQ(c.spawn(system, &ahead_), 1) << c.what;
            const int made = system->particles.count;
            if (density == 1.0f) {
                EXPECT_GE(made, c.fewest) << c.what;
                EXPECT_LE(made, c.most) << c.what;
            }
            // A second system, so that particles made in front of the camera cannot be mistaken
            // for ones made behind it.
            EffectSystem* back = Make(CreateDebrisEffect, c.index);
            EXPECT_EQ(c.spawn(back, &behind_), c.behindResult) << c.what;
            if (c.behindResult == 0) {
                EXPECT_EQ(back->particles.count, 0) << c.what;
            }
        }
    }
}

TEST_F(DebrisTest, ChunksTakeCellsOfTheirSetAndFadeAtTheEnd) {
    for (int index : {EFFECT_CHUNK_BURST, EFFECT_CHUNK_SPRAY}) {
        EffectSystem* chunks = Make(CreateDebrisEffect, index);
        // Both spawn slots are used on either system, so the cell range is checked for sprayed and
        // burst chunks alike.
        chunks->Spawn8(&matrix_, &ahead_, 10.0f);
        chunks->Spawn14(&ahead_);
        ASSERT_GT(chunks->particles.count, 0);
        // The two kinds use neighbouring sets of four cells: 12 to 15 for the burst, 8 to 11 for
        // the spray.
        const int first = index == EFFECT_CHUNK_BURST ? 12 : 8;
        for (int i = 0; i < chunks->particles.count; ++i) {
            EXPECT_GE(chunks->particles.data[i]->cell, first);
            EXPECT_LE(chunks->particles.data[i]->cell, first + 3);
        }
        EffectParticle* p = chunks->particles.data[0];
        const float vy = p->velocity.y;
        chunks->Update(1.0f);
        EXPECT_EQ(p->alpha, 255);
        EXPECT_NEAR(p->velocity.y, vy - 0.25f, 1e-5f);  // per update, not per second
        // Stops when half the fade time is left of a two-second life. With a fadeTime of 0.5, say,
        // the step is 0.75 and 0.25 s remain. Alpha is then half of 255, so 127 or 128.
        chunks->Update(2.0f - 1.0f - chunks->fadeTime / 2.0f);
        EXPECT_NEAR(p->alpha, 127, 1);
    }
}

TEST_F(DebrisTest, SmokingDebrisGoesRoundItsFourDirectionsAndFeedsTheTrail) {
    // System 25 is replaced by a recorder before the debris runs, since the pieces feed it during
    // Update.
    RecordingSystem* trail = Recorder(25);
    RwFrame* frame = Frame({0.0f, 1.0f, 5.0f});
    EffectSystem* debris = Make(CreateDebrisEffect, EFFECT_SMOKING_DEBRIS);
    // Four pieces times the density, cut to a whole number: 0.2 gives 0.8 and so none, though the
    // spawn still returns 1.
    const struct {
        float density;
        int pieces;
    } cases[] = {{1.0f, 4}, {2.0f, 8}, {0.2f, 0}};
    for (const auto& c : cases) {
        gParticleDensity = c.density;
        debris->DestroyParticles();
        ASSERT_EQ(debris->Spawn21(frame), 1);
        ASSERT_EQ(debris->particles.count, c.pieces) << c.density;
        // Entered only with 8 pieces: piece 4 starts over at piece 0's direction, so x and z must
        // match. Height is not compared.
        for (int k = 4; k < c.pieces; ++k) {
            const RwV3d& a = debris->particles.data[k]->position;
            const RwV3d& b = debris->particles.data[k - 4]->position;
            EXPECT_FLOAT_EQ(a.x, b.x);
            EXPECT_FLOAT_EQ(a.z, b.z);
        }
    }
    gParticleDensity = 1.0f;
    debris->DestroyParticles();
    debris->Spawn21(frame);
    const RwV3d d0 = debris->particles.data[0]->position;
    // The direction (0, 0.25, 1) has length 1.0308, so its z share is 1 / 1.0308 = 0.97014. The
    // piece starts 0.2 along it, at z = 5.194.
    EXPECT_NEAR(d0.z, 5.0f + 0.2f * 0.97014f, 1e-4f);  // along the frame's at, lifted 0.25
    debris->Update(0.1f);
    debris->Update(0.1f);
    // Four pieces with one trail call per update, over two updates.
    EXPECT_EQ(trail->calls.size(), 8u);
    EXPECT_EQ(trail->calls[0].slot, 14);
    EXPECT_EQ(debris->Render(), 1);
}

TEST_F(DebrisTest, ExplosionThrowsDebrisAndStartsItsDefinition) {
    RecordingSystem* debris = Recorder(EFFECT_SMOKING_DEBRIS);
    EffectSystem* explosion = Make(CreateDebrisEffect, EFFECT_EXPLOSION);
    // The explosion asks for definition 11. With 12 loaded it gets exactly that one, with 5 it
    // falls back to the last, at 4, and with none it starts nothing but still throws its debris.
    const struct {
        int definitions;
        int started;  // the definition that ran; -1 none
    } cases[] = {{0, -1}, {5, 4}, {12, 11}};
    for (const auto& c : cases) {
        // The old table goes first, so that it holds exactly the number of definitions this row
        // asks for.
        DestroyParticleDefs();
        RecordingDefinitions(c.definitions);
        DefinitionSpawns().clear();
        debris->calls.clear();
        // Behind the camera the spawn is refused before any debris is thrown.
        EXPECT_EQ(explosion->Spawn13(&behind_, 1.0f), 0);
        EXPECT_TRUE(debris->calls.empty());
        EXPECT_EQ(explosion->Spawn13(&ahead_, 3.0f), 1);
        ASSERT_EQ(debris->calls.size(), 1u) << c.definitions;
        EXPECT_EQ(debris->calls[0].slot, 14);
        if (c.started < 0) {
            // No definition can start from an empty table, so the checks on the first entry below
            // must be skipped.
            EXPECT_TRUE(DefinitionSpawns().empty());
            continue;
        }
        ASSERT_EQ(DefinitionSpawns().size(), 1u);
        // The started definition is told 11 even when the fallback picked the one at 4.
        EXPECT_EQ(DefinitionSpawns()[0].index, 11);  // told the number it names
        // The explosion was given scale 3, but its definition is started at 1.
        EXPECT_EQ(DefinitionSpawns()[0].scale, 1.0f);
        EXPECT_EQ(DefinitionSpawns()[0].point.z, 5.0f);
        EXPECT_EQ(ParticleDefAt(11), gParticleDefs.data[c.started]);
    }
}

TEST_F(DebrisTest, WaterImpactFeedsDefinitionsAndSplashesWhileItLives) {
    RecordingSystem* splash = Recorder(7);
    // Eighteen definitions put 17 within the table, so the numbers 15 to 17 are met without a
    // fallback.
    RecordingDefinitions(18);
    const struct {
        float scale;
        float lifeLow, lifeHigh;
        std::vector<int> definitions;
        float definitionScale;
        float splash;
    } cases[] = {{-0.1f, 0.5f, 1.0f, {15, 17}, 0.1f, 0.05f}, {1.0f, 1.0f, 2.0f, {15, 16, 17}, 1.0f, 0.4f}};
    for (const auto& c : cases) {
        EffectSystem* impact = Make(CreateDebrisEffect, EFFECT_WATER_IMPACT);
        DefinitionSpawns().clear();
        splash->calls.clear();
        ASSERT_EQ(impact->Spawn13(&ahead_, c.scale), 1);
        // Copied now, because the particle is freed by the last update below.
        const float life = impact->particles.data[0]->life;
        EXPECT_GE(life, c.lifeLow);
        EXPECT_LT(life, c.lifeHigh);
        impact->Update(0.01f);
        impact->Update(0.01f);
        // The definitions are fed anew in each update, so two updates give two full rounds; the
        // loop below checks the first.
        ASSERT_EQ(DefinitionSpawns().size(), 2 * c.definitions.size());
        for (size_t i = 0; i < c.definitions.size(); ++i) {
            EXPECT_EQ(DefinitionSpawns()[i].index, c.definitions[i]);
            EXPECT_FLOAT_EQ(DefinitionSpawns()[i].scale, c.definitionScale);
        }
        ASSERT_EQ(splash->calls.size(), 2u);
        EXPECT_EQ(splash->calls[0].slot, 13);
        EXPECT_FLOAT_EQ(splash->calls[0].args[1].f, c.splash);
        // The particle only marks the place and the time left; it is not drawn itself.
        EXPECT_EQ(impact->drawCount, 0);
        // 0.02 s have already passed, so a step of the full life surely ends the particle. That
        // last update feeds no definitions, and the total stays at two rounds.
        impact->Update(life);
        EXPECT_EQ(impact->particles.count, 0);
        EXPECT_EQ(DefinitionSpawns().size(), 2 * c.definitions.size());
    }
    // Without any definition only the splashes come.
    DestroyParticleDefs();
    DefinitionSpawns().clear();
    splash->calls.clear();
    EffectSystem* impact = Make(CreateDebrisEffect, EFFECT_WATER_IMPACT);
    ASSERT_EQ(impact->Spawn13(&ahead_, 1.0f), 1);
    impact->Update(0.01f);
    EXPECT_TRUE(DefinitionSpawns().empty());
    EXPECT_EQ(splash->calls.size(), 1u);
}

}  // namespace

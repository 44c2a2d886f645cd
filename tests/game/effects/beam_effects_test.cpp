#include "game/effects/beam_effects.h"

#include <cmath>

#include "engine/core/rw_frame.h"
#include "effect_systems_fixture.h"
#include "game/effects/effect_link.h"
#include "game/effects/particle_def.h"
#include "platform/win32/win32.h"
#include "support/temp_tree.h"

namespace {

RwFrame* g_beamMuzzle = nullptr;

class BeamTest : public EffectsTest {
protected:
    // Definitions 0..13: 6 plain sparks, 12 and 13 arcs of four cells at 0.1 s a cell;
    // a wall at z = 40.5 facing the muzzle at the origin, which looks along +z.
    void SetUp() override {
        EffectsTest::SetUp();
        tree_.MakeDir("System");
        SetCurrentDirectoryA(WindowsPath(tree_.Path("System")).c_str());
        std::string text;
        for (int i = 0; i <= 13; ++i) {
            const int kind = i == 12 || i == 13 ? 6 : 2;
            text += "[Particle" + std::to_string(i) + "]\nSpawnNumber=1\nAttached=" + std::to_string(kind) +
                    "\nMinSize=0.1\nLastAnimatedTexture#=3\nAnimSpeed=0.4\nEndRed=10\nEndGreen=20\nEndBlue=30\n";
        }
        text += "[Particle14]\nSpawnNumber=255\n";
        tree_.WriteFile("System/Particles.dat", text);
        ASSERT_EQ(ReadParticleDefs(), 1);
        FillRecordingIndex(&scene_);
        std::vector<std::array<RwV3d, 3>> triangles;
        AddWallSquare(&triangles, 40.5f, -50.0f, 50.0f, -50.0f, 50.0f);
        scene_.world = CollReadWorld(CollWorldBody(triangles, 8));
        ASSERT_NE(scene_.world, nullptr);
        g_beamMuzzle = RwFrameCreate();
        savedLink_ = g_EffectLink;
        g_EffectLink = EffectLink{};
        g_EffectLink.muzzleFrame = [] { return g_beamMuzzle; };
    }
    void TearDown() override {
        g_EffectLink = savedLink_;
        RwFrameDestroy(g_beamMuzzle);
        g_beamMuzzle = nullptr;
        EffectsTest::TearDown();
    }
    static ParticleDef* Def(int i) { return gParticleDefs.data[i]; }
    EffectLink savedLink_;
};

TEST_F(BeamTest, AWeaponBeamLaysThreePiecesAUnitUpToTheWallAndGrowsAlongIt) {
    WeaponBeamEffect beam(&scene_);
    float key = 1.0f;
    RwV3d muzzle = {0.0f, 0.0f, 0.0f};
    RwV3d end = {0.0f, 0.0f, 100.0f};
    ASSERT_EQ(beam.Spawn1(&muzzle, &end, nullptr, 1.0f, 0, &key), 1);
    // The first laying: the imprint 0.5 out of the wall, through system 26.
    ASSERT_EQ(CountCalls(26, 1), 1);
    const RecordingSystem::Call& imprint = Recorded(26)->calls[0];
    EXPECT_NEAR(imprint.point.z, 40.0f, 1e-3f);
    EXPECT_FLOAT_EQ(imprint.args[3].f, 0.15f);
    EXPECT_EQ(imprint.args[4].i, 5);
    EXPECT_EQ(static_cast<const EffectRGBA*>(imprint.args[2].p)->alpha, 128);

    ASSERT_EQ(beam.Update(1.0f / 60.0f), 1);
    ParticleDef* chain = Def(BEAM_DEF_CHAIN);
    ASSERT_EQ(chain->particles.count, 120);
    const float f = 0.405f;
    for (int k : {0, 1, 60, 119}) {
        const EffectParticle* piece = chain->particles.data[k];
        EXPECT_NEAR(piece->trailPosition.z, 40.5f * k / 120.0f, 1e-3f) << k;
        EXPECT_NEAR(piece->position.z, 40.5f * (k + 1) / 120.0f, 1e-3f) << k;
        EXPECT_NEAR(piece->size, 0.1f + k * 0.5f * f / 120.0f, 1e-5f) << k;
    }
    EXPECT_NEAR(Def(BEAM_DEF_SPARK)->emitPosition.z, 40.5f, 1e-3f);
    EXPECT_FLOAT_EQ(Def(BEAM_DEF_SPARK)->scale, 1.0f);

    // Closer than a unit to the wall: no pieces, and those the chain had are freed.
    RwFrameGetMatrix(g_beamMuzzle)->pos = {0.0f, 0.0f, 40.0f};
    RwFrameMarkDirty(g_beamMuzzle);
    EXPECT_EQ(beam.Update(1.0f / 60.0f), 1);
    EXPECT_EQ(chain->particles.count, 0);

    // The key runs out: the beam and its pieces go.
    RwFrameGetMatrix(g_beamMuzzle)->pos = {0.0f, 0.0f, 0.0f};
    RwFrameMarkDirty(g_beamMuzzle);
    beam.Update(1.0f / 60.0f);
    ASSERT_GT(chain->particles.count, 0);
    key = 0.0f;
    EXPECT_EQ(beam.Update(1.0f / 60.0f), 0);
    EXPECT_EQ(beam.particles.count, 0);
    EXPECT_EQ(chain->particles.count, 0);
    EXPECT_EQ(beam.Update(1.0f / 60.0f), 0);
}

TEST_F(BeamTest, AnotherShootersBeamRunsBetweenItsOwnPoints) {
    WeaponBeamEffect beam(&scene_);
    float key = 1.0f;
    RwV3d start = {10.0f, 0.0f, 0.0f};
    RwV3d end = {10.0f, 0.0f, 20.0f};
    ASSERT_EQ(beam.Spawn1(&start, &end, nullptr, 1.0f, 0, &key), 1);
    beam.Update(1.0f / 60.0f);
    ParticleDef* chain = Def(BEAM_DEF_CHAIN);
    EXPECT_FLOAT_EQ(chain->segmentStart.x, 10.0f);
    EXPECT_NEAR(chain->segmentEnd.z, 20.5f, 1e-3f);
    EXPECT_EQ(chain->particles.count, 60);
    // It meets no surface: no imprint.
    EXPECT_EQ(CountCalls(26, 1), 0);

    // No weapon in hand and no points: no beam.
    g_EffectLink.muzzleFrame = nullptr;
    WeaponBeamEffect none(&scene_);
    EXPECT_EQ(none.Spawn1(nullptr, nullptr, nullptr, 1.0f, 0, &key), 0);
    EXPECT_EQ(none.particles.count, 0);
    // A key that is no number ends the beam.
    key = std::nanf("");
    EXPECT_EQ(beam.Update(1.0f / 60.0f), 0);
    EXPECT_EQ(chain->particles.count, 0);
}

TEST_F(BeamTest, WobbleBeamsWaveAndAnEndedOneTakesTheChainWithIt) {
    WobbleBeamEffect wobble(&scene_);
    float keep = 1.0f, end = 1.0f;
    RwV3d a0 = {0.0f, 0.0f, 0.0f}, a1 = {0.0f, 0.0f, 10.0f};
    RwV3d b0 = {5.0f, 0.0f, 0.0f}, b1 = {5.0f, 0.0f, 2.0f};
    ASSERT_EQ(wobble.Spawn1(&a0, &a1, nullptr, 0.0f, 0, &keep), 1);
    ASSERT_EQ(wobble.Spawn1(&b0, &b1, nullptr, 0.0f, 0, &end), 1);
    // The same key moves its beam.
    RwV3d a2 = {0.0f, 0.0f, 11.0f};
    ASSERT_EQ(wobble.Spawn1(&a0, &a2, nullptr, 0.0f, 0, &keep), 1);
    ASSERT_EQ(wobble.particles.count, 2);
    const float dt = 0.5f;
    ASSERT_EQ(wobble.Update(dt), 1);
    ParticleDef* def = Def(BEAM_DEF_WOBBLE);
    ASSERT_EQ(def->particles.count, 6 + 33);
    // The beam walked last lays its pieces after the other's: piece 3 of the first beam.
    const EffectParticle* piece = def->particles.data[6 + 3];
    const float a = std::sin(dt);
    EXPECT_NEAR(piece->trailPosition.z, 3.0f * 11.0f / 33.0f, 1e-4f);
    EXPECT_NEAR(piece->trailPosition.y, std::sin(16.0f * 3.0f / 33.0f) * a, 1e-4f);
    EXPECT_NEAR(piece->position.y, std::sin(16.0f * 4.0f / 33.0f) * a, 1e-4f);
    EXPECT_EQ(piece->red, 10);
    EXPECT_LE(piece->cell, 3);
    EXPECT_FLOAT_EQ(piece->size, 0.1f);

    end = 0.0f;
    ASSERT_EQ(wobble.Update(dt), 1);
    EXPECT_EQ(wobble.particles.count, 1);
    // The other beam laid its chain again from new pieces.
    ASSERT_EQ(def->particles.count, 33);
    EXPECT_FLOAT_EQ(def->particles.data[0]->life, def->frameTime);
    keep = 0.0f;
    wobble.Update(dt);
    EXPECT_EQ(def->particles.count, 0);
    EXPECT_EQ(wobble.Update(dt), 0);
}

}  // namespace

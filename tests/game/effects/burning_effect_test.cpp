/*
 * Runs the burning, delayed-fire, flame and smoke systems over small clumps and checks what they
 * feed to the other effect systems. The scene's effect table is filled with recorders, so a spawn
 * shows up as a call counted by system index and slot, here 11, 12, 14, 15 or 21. Time moves only
 * through Update, and emission also hangs on gEmissionTimer, which Tick forces below zero first.
 * Darkening is read straight from the clump's surface properties. Clumps belong to the fixture and
 * live until TearDown, so the systems under test may keep pointing at them.
 */
#include "game/effects/burning_effect.h"

#include <cmath>

#include "engine/core/rw_frame.h"
#include "effect_systems_fixture.h"
#include "game/effects/particle_emitter.h"

namespace {

constexpr float kBurnStep = 0.125f;  // exact in binary: the stage edges fall on updates

class BurningTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        FillRecordingIndex(&scene_);
    }
    void TearDown() override {
        for (RwClump* clump : clumps_)
            RwClumpDestroy(clump);
        EffectsTest::TearDown();
    }
    RwClump* Clump(RwV3d position = {0.0f, 0.0f, 0.0f}) {
        clumps_.push_back(MakeBurnableClump(position));
        return clumps_.back();
    }
    // One update that is an emission tick.
    static void Tick(EffectSystem* system, float dt = kBurnStep) {
        // A negative timer makes the coming update an emission tick. It is set again before each
        // update, so the number of ticks equals the number of calls whatever the step length.
        gEmissionTimer = -1.0f;
        system->Update(dt);
    }
    // Puts a system of its own at an index of the recording table.
    template <typename System>
    System* Install(int index) {
        // The old recorder is deleted here, so a pointer to it taken earlier dangles. The new
        // system sits in the table, where code that looks a system up by index finds it; the
        // caller gets a pointer to use, not one to delete.
        delete gEffectSystems.data[index];
        auto* system = new System(&scene_);
        gEffectSystems.data[index] = system;
        return system;
    }
    std::vector<RwClump*> clumps_;
};

TEST_F(BurningTest, ABurningCarFlashesDarkensSmokesAndIsRestoredWhenItsFlagClears) {
    BurningEffect burning(&scene_);
    RwClump* car = Clump();
    // The system is given the address of this flag, so it must outlive the burning; the test later
    // clears it to put the fire out.
    int32_t flag = 1;
    ASSERT_EQ(burning.Spawn11(car, nullptr, &flag), 1);
    // All counts are running totals. Smoke starts on the third update at five puffs a tick, so
    // after 80 updates it is (80 - 2) * 5 = 390.
    const struct {
        int updates;  // total so far
        int bursts;
        int smoke;
        int debris;
        float ambient;
    } stages[] = {
        {1, 1, 0, 0, 0.8f},    // 0.125 s: the ignition flash
        {2, 2, 0, 1, 0.4f},    // 0.25 s: still flashing; darkened, debris thrown once
        {3, 2, 5, 1, 0.4f},    // 0.375 s: five smoke sources
        {80, 2, 390, 1, 0.4f}  // 10 s
    };
    int done = 0;
    for (const auto& stage : stages) {
        // done carries over from row to row, so a row runs just the updates still lacking: the
        // last one adds 77 to the 3 already made.
        for (; done < stage.updates; ++done)
            Tick(&burning);
        EXPECT_EQ(CountCalls(EFFECT_IGNITION_BURST, 14), stage.bursts) << stage.updates;
        EXPECT_EQ(CountCalls(EFFECT_SMOKE_PUFF, 14), stage.smoke) << stage.updates;
        EXPECT_EQ(CountCalls(EFFECT_SMOKING_DEBRIS, 21), stage.debris) << stage.updates;
        EXPECT_FLOAT_EQ(ClumpSurface(car).ambient, stage.ambient) << stage.updates;
    }
    // Between ticks nothing is fed.
    gEmissionTimer = 1.0f;
    burning.Update(kBurnStep);
    EXPECT_EQ(CountCalls(EFFECT_SMOKE_PUFF, 14), 390);
    flag = 0;
    // No tick is forced here: clearing the flag must end the burning and restore the surface in
    // one plain update.
    burning.Update(kBurnStep);
    EXPECT_EQ(burning.particles.count, 0);
    const RwSurfaceProperties& surface = ClumpSurface(car);
    EXPECT_FLOAT_EQ(surface.ambient, 0.8f);
    EXPECT_FLOAT_EQ(surface.specular, 1.0f);
    EXPECT_FLOAT_EQ(surface.diffuse, 1.0f);
}

TEST_F(BurningTest, ASecondClumpIsScorchedAndABurningPointSmokesTwentySeconds) {
    BurningEffect burning(&scene_);
    RwClump* car = Clump();
    RwClump* wreck = Clump();
    ASSERT_EQ(burning.Spawn11(car, wreck, nullptr), 1);
    // Two ticks make 0.25 s, the moment at which the darkening sets in.
    Tick(&burning);
    Tick(&burning);
    const RwSurfaceProperties& scorched = ClumpSurface(wreck);
    EXPECT_FLOAT_EQ(scorched.ambient, 0.2f);
    EXPECT_FLOAT_EQ(scorched.specular, 0.0f);
    EXPECT_FLOAT_EQ(scorched.diffuse, 0.0f);
    burning.DestroyParticles();
    // The debris recorder keeps its calls. The car's debris came through slot 21 and the point's
    // comes through slot 14, so the count below still belongs to the point alone.
    for (RecordingSystem* s : {Recorded(EFFECT_IGNITION_BURST), Recorded(EFFECT_SMOKE_PUFF)})
        s->calls.clear();

    RwV3d point = {3.0f, 0.0f, 3.0f};
    ASSERT_EQ(burning.Spawn14(&point), 1);
    const int updates = static_cast<int>(BURNING_POINT_LIFE / kBurnStep);
    // Stops one update short of the lifetime to show the point still alive. The last tick removes
    // it without smoke, hence (updates - 1) * 4 puffs.
    for (int i = 0; i < updates - 1; ++i)
        Tick(&burning);
    ASSERT_EQ(burning.particles.count, 1);
    Tick(&burning);
    EXPECT_EQ(burning.particles.count, 0);
    EXPECT_EQ(CountCalls(EFFECT_SMOKE_PUFF, 14), (updates - 1) * 4);
    EXPECT_EQ(CountCalls(EFFECT_IGNITION_BURST, 14), 0);
    EXPECT_EQ(CountCalls(EFFECT_SMOKING_DEBRIS, 14), 1);
}

TEST_F(BurningTest, StopBurningRestoresOnlyWhatTheBurningDarkened) {
    // StopBurning is told only the clump, so the real system has to stand in the table in place of
    // the recorder.
    auto* burning = Install<BurningEffect>(EFFECT_BURNING);
    const struct {
        const char* what;
        bool burn;
        int ticks;
        float ambient;
    } cases[] = {
        {"never burning", false, 0, 0.8f},
        {"lit, not yet darkened", true, 1, 0.8f},
        {"darkened", true, 2, 0.8f},
    };
    for (const auto& c : cases) {
        // A fresh clump for each row, so that its surface starts at 0.8 and no earlier row has
        // touched it.
        RwClump* clump = Clump();
        if (c.burn) {
            ASSERT_EQ(burning->Spawn11(clump, nullptr, nullptr), 1);
        }
        for (int i = 0; i < c.ticks; ++i)
            Tick(burning);
        // Returns 1 even for the clump that never burned. One tick is too early for darkening, so
        // in that row a blind restore would push ambient above 0.8.
        EXPECT_EQ(StopBurning(clump), 1);
        EXPECT_EQ(burning->particles.count, 0) << c.what;
        EXPECT_FLOAT_EQ(ClumpSurface(clump).ambient, c.ambient) << c.what;
        EXPECT_FLOAT_EQ(ClumpSurface(clump).diffuse, 1.0f) << c.what;
    }
    // A creature stopped twice does not brighten.
    RwClump* creature = Clump();
    StopBurning(creature);
    StopBurning(creature);
    EXPECT_FLOAT_EQ(ClumpSurface(creature).ambient, 0.8f);
}

TEST_F(BurningTest, DelayedFireLeavesPairsOfFirePointsThatIgniteInTurn) {
    DelayedFireEffect fire(&scene_);
    RwClump* model = Clump({10.0f, 0.0f, 0.0f});
    ASSERT_EQ(fire.Spawn12(model), 1);
    ASSERT_EQ(CountCalls(EFFECT_BURNING, 11), 1);
    EXPECT_EQ(Recorded(EFFECT_BURNING)->calls[0].args[0].p, model);
    EXPECT_EQ(CountCalls(EFFECT_GLASS_SHATTER, 15), 16);
    ASSERT_EQ(fire.particles.count, 16);
    // Offsets along the model's x for the eight pairs, alternating in sign: k + 2 for even k, -(k
    // + 4) for odd k. Pair 3 is thus at 10 - 7 = 3.
    const float along[8] = {2.0f, -5.0f, 4.0f, -7.0f, 6.0f, -9.0f, 8.0f, -11.0f};
    for (int k = 0; k < 8; ++k) {
        // The two points of a pair share the offset and the delay; the second stands 5 units
        // higher.
        for (int second = 0; second < 2; ++second) {
            const EffectParticle* p = fire.particles.data[2 * k + second];
            // Jittered by at most half a unit along up and right.
            EXPECT_NEAR(p->position.x, 10.0f + along[k], 0.5f) << k;
            EXPECT_NEAR(p->position.y, second ? 5.0f : 0.0f, 0.5f) << k;
            EXPECT_FLOAT_EQ(p->position.z, 1.0f) << k;
            // A point's life is its delay: 0.3 s for pair 0, 0.8 s for pair 1, up to 3.8 s for
            // pair 7.
            EXPECT_NEAR(p->life, 0.3f + 0.5f * k, 1e-5f) << k;
        }
    }
    // Each pair ignites as a burning point of system 29 when its delay has run.
    for (int frame = 0; frame < 10; ++frame)
        fire.Update(0.1f);
    EXPECT_EQ(CountCalls(EFFECT_BURNING, 14), 4);
    for (int frame = 0; frame < 30; ++frame)
        fire.Update(0.1f);
    EXPECT_EQ(CountCalls(EFFECT_BURNING, 14), 16);
    EXPECT_EQ(fire.particles.count, 0);

    // At low density no fire points are left, yet the spawn succeeds and the model itself is still
    // lit: the slot 11 count rises from 1 to 2.
    gParticleDensity = 0.1f;
    DelayedFireEffect sparse(&scene_);
    ASSERT_EQ(sparse.Spawn12(model), 1);
    EXPECT_EQ(sparse.particles.count, 0);
    EXPECT_EQ(CountCalls(EFFECT_BURNING, 11), 2);
}

TEST_F(BurningTest, FlamesAndSmokeRideTheirFrame) {
    RwClump* model = Clump({0.0f, 0.0f, 0.0f});
    RwFrame* frame = RwClumpGetFrame(model);
    FrameFlameEffect flames(&scene_);
    // Five flames times the density, cut to a whole number: 2.5 gives 2 and 0.5 gives 0. Making
    // none still counts as success.
    const struct {
        float density;
        int count;
    } counts[] = {{1.0f, 5}, {0.5f, 2}, {0.1f, 0}};
    for (const auto& c : counts) {
        gParticleDensity = c.density;
        flames.DestroyParticles();
        EXPECT_EQ(flames.Spawn21(frame), 1);
        EXPECT_EQ(flames.particles.count, c.count) << c.density;
    }
    gParticleDensity = 1.0f;
    flames.DestroyParticles();
    flames.Spawn21(frame);
    const EffectParticle* flame = flames.particles.data[0];
    EXPECT_EQ(flame->red, 255);
    EXPECT_EQ(flame->green, 128);
    EXPECT_EQ(flame->blue, 0);
    RwFrameGetMatrix(frame)->pos = {5.0f, 0.0f, 0.0f};
    // The matrix was written directly, so the frame must be marked dirty or its world matrix would
    // keep the old position.
    RwFrameMarkDirty(frame);
    flames.Update(0.01f);
    ASSERT_GT(flames.particles.count, 0);
    // Read from the list again rather than through flame, which would dangle if the update had
    // freed that particle.
    EXPECT_NEAR(flames.particles.data[0]->position.x, 5.0f + flames.particles.data[0]->offset.x, 1e-4f);

    FrameSmokeEffect smoke(&scene_);
    ASSERT_EQ(smoke.Spawn21(frame), 1);
    EffectParticle* puff = smoke.particles.data[0];
    EXPECT_EQ(puff->red, 32);
    smoke.Update(0.01f);
    // Riding: half a unit behind the frame (at is +z) plus its offset.
    EXPECT_NEAR(puff->position.z, -0.75f + puff->offset.z, 1e-4f);
    EXPECT_NEAR(puff->position.x, 5.0f + puff->offset.x, 1e-4f);
    // With this little life left the puff lets go of the frame and drifts by its own velocity. The
    // 0.1 s step is shorter than the life, so the pointer stays good for the checks.
    puff->life = 0.2f;
    const RwV3d before = puff->position;
    smoke.Update(0.1f);
    EXPECT_NEAR(puff->position.x, before.x + puff->velocity.x * 0.1f, 1e-4f);
}

}  // namespace

/*
 * Drives the set-up, update, render and shutdown of the particle effects and reads the results
 * from the globals they share: texture sets, reticle icons, effect systems and dynamic lights.
 * Tests that need pictures write a texture tree before SetupParticles, since the loading happens
 * inside that call. ShutdownParticles then has to empty the same globals. The memory test uses no
 * fixture, because it must start the engine itself with counted memory functions.
 */
#include "game/effects/particle_setup.h"

#include <gtest/gtest.h>

#include "effects_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_2d.h"
#include "support/counting_memory.h"

namespace {

class ParticleSetupTest : public EffectsTest {
protected:
    // Sets 0..9 but 3, and icon 5 as three frames without a still.
    void WriteTree() {
        for (int set = 0; set < PARTICLE_TEXTURE_SETS; ++set) {
            if (set != 3) {
                // A failing ASSERT returns from this helper alone, not from the test that called
                // it, which then goes on with a partial tree.
                ASSERT_TRUE(WriteParticleSetImage(Textures(), set));
            }
        }
        for (int j = 0; j < 3; ++j)
            ASSERT_TRUE(WriteReticleImage(Textures(), "Target5-" + std::to_string(j)));
        ASSERT_TRUE(WriteReticleImage(Textures(), "Target1"));
        // A locked frame with no normal picture beside it, so icon 2 shows that the normal picture
        // decides whether locked ones are looked for.
        ASSERT_TRUE(WriteReticleImage(Textures(), "TargetLocked2-0"));
    }
};

TEST_F(ParticleSetupTest, MissingSetLogsAndStaysNull) {
    WriteTree();
    // A garbled picture counts as missing.
    tree_.WriteFile("Textures/particles/partiset4.png", "not a picture");
    // Missing sets are logged but do not fail the set-up: the result is still 1.
    EXPECT_EQ(SetupParticles(&scene_), 1);
    EXPECT_TRUE(LogHas("Particle setup"));
    EXPECT_TRUE(LogHas("Couldn't load particle texture set 3"));
    EXPECT_TRUE(LogHas("Couldn't load particle texture set 4"));
    EXPECT_EQ(gPartiSetTextures[3], nullptr);
    EXPECT_EQ(gPartiSetTextures[4], nullptr);
    // Guards the fixed indices 38 and 17 used below.
    ASSERT_EQ(gEffectSystems.count, EFFECT_SYSTEM_COUNT);
    ASSERT_NE(gPartiSetTextures[0], nullptr);
    EXPECT_EQ(gPartiSetRasters[0]->width, EFFECT_SET_SIZE);
    EXPECT_EQ(gEffectSystems.data[38]->texture, nullptr);  // set 3 is missing
    EXPECT_EQ(gEffectSystems.data[17]->raster, gPartiSetRasters[1]);
    EXPECT_EQ(gCoronaAlwaysOn, 1);
    EXPECT_NE(gDynamicLights, nullptr);
}

TEST_F(ParticleSetupTest, ReticleIconsFromStillsAndFrames) {
    WriteTree();
    // Reticles are screen pictures: the 2D toolkit makes their brushes and paths.
    RwCamera* camera = RwCameraCreate();
    camera->frameBuffer = RwRasterCreate(800, 600, 0, rwRASTERTYPECAMERA);
    ASSERT_TRUE(Rw2dOpen(camera));
    SetupParticles(&scene_);
    const TargetIcon* animated = gTargetIcons[5];
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->normalImage, nullptr);
    EXPECT_EQ(animated->normalFrameCount, 3);
    EXPECT_EQ(animated->animated, 1);
    // Three frames give 0.3, which is 0.1 a frame; the still below has no frames and gives 0.
    EXPECT_FLOAT_EQ(animated->normalDuration, 0.3f);
    const TargetIcon* still = gTargetIcons[1];
    ASSERT_NE(still, nullptr);
    EXPECT_NE(still->normalImage, nullptr);
    EXPECT_FLOAT_EQ(still->normalDuration, 0.0f);
    // Icon 2 has no normal image and no frames: its locked frame is not read.
    const TargetIcon* empty = gTargetIcons[2];
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->lockedFrameCount, 0);
    EXPECT_EQ(empty->lockedImage, nullptr);
    EXPECT_FLOAT_EQ(empty->rate, 1.0f);
    // The icons hold objects made by the 2D toolkit, so they are released while it is still open.
    ShutdownParticles();
    Rw2dClose();
    RwRasterDestroy(camera->frameBuffer);
    camera->frameBuffer = nullptr;
    RwCameraDestroy(camera);
}

TEST_F(ParticleSetupTest, ShutdownTwiceOrWithoutSetupIsHarmless) {
    EXPECT_EQ(ShutdownParticles(), 1);
    WriteTree();
    SetupParticles(&scene_);
    EXPECT_EQ(ShutdownParticles(), 1);
    EXPECT_EQ(gEffectSystems.count, 0);
    EXPECT_EQ(gTargetIcons[5], nullptr);
    EXPECT_EQ(gPartiSetTextures[0], nullptr);
    EXPECT_EQ(gDynamicLights, nullptr);
    EXPECT_EQ(ShutdownParticles(), 1);
}

TEST_F(ParticleSetupTest, RenderOrderAndStates) {
    SetupParticles(&scene_);
    // The particle is added directly, so the test itself sets the draw count, capacity and buffers
    // that Render relies on.
    EffectParticle* particle = gEffectSystems.data[30]->NewParticle();
    particle->life = 1.0f;
    gEffectSystems.data[30]->drawCount = 1;
    gEffectSystems.data[30]->capacity = 1;
    gEffectSystems.data[30]->AllocBuffers(1);
    // Drops what was recorded so far, so that the list holds the calls of RenderParticles alone.
    EffectDrawCalls().clear();
    EXPECT_EQ(RenderParticles(), 1);
    // One particle is one quad: 4 vertices and 6 indices. The other systems are empty and add no
    // draw, and states 8 and 12 are put back at the end.
    const std::vector<std::string> expected = {
        "state 9=2",     "state 8=0",
        "state 12=1",    "state 1=" + std::to_string(reinterpret_cast<uintptr_t>(gPartiSetRasters[0])),
        "transform 4 1", "indexed 3 6",
        "end",           "state 12=0",
        "state 8=1",
    };
    EXPECT_EQ(EffectDrawCalls(), expected);
}

TEST_F(ParticleSetupTest, UpdateTurnsBillboardsAndUpdatesSystems) {
    SetupParticles(&scene_);
    // Zeroed first, so the angle read below is the turn of a single update: 30 for a step of 0.5.
    for (float& angle : gBillboardAngles)
        angle = 0.0f;
    EXPECT_EQ(UpdateParticles(&scene_, 0.5f), 1);
    EXPECT_FLOAT_EQ(gBillboardAngles[8], 30.0f);
    EXPECT_FLOAT_EQ(gParticleFrameTime, 0.5f);
}

// Set-up and shutdown with counted engine memory: nothing is left behind.
TEST(ParticleSetupMemoryTest, ShutdownLeavesNoBlock) {
    CountingMemory::Live() = 0;
    ASSERT_TRUE(RwTextureModuleRegister());
    ASSERT_TRUE(TestEngineStartWith({RwWorldPluginAttach, RwUserDataPluginAttach, RwCollisionPluginAttach}, 0x100000,
                                    CountingMemory::Functions()));
    SCENE scene;
    // Taken after the engine has started, so the engine's own blocks are part of the baseline.
    const long before = CountingMemory::Live();
    SetupParticles(&scene);
    // Without this check the comparisons below would also pass if the set-up never used the
    // counted functions.
    EXPECT_GT(CountingMemory::Live(), before);
    ShutdownParticles();
    EXPECT_EQ(CountingMemory::Live(), before);
    ShutdownParticles();
    EXPECT_EQ(CountingMemory::Live(), before);
    TestEngineStop();
}

}  // namespace

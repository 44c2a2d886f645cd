/*
 * Drives the sun and lighthouse flares by hand in fixed 0.05 s ticks and checks their fades,
 * screen layout, clipping and draw calls. A test starts an effect, turns the camera or moves the
 * light, calls Track to update the flare's state, then draws with RenderOverlay or Render and
 * reads what the replaced drawing table recorded. The last test goes through UpdateParticles and
 * RenderParticles instead, which reach the flares through globals. The camera frame must be
 * brought up to date before a tick, and the global sun frame and active flags are reset after each
 * test.
 */
#include "game/effects/flare_effects.h"

#include <algorithm>
#include <memory>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "effect_systems_fixture.h"
#include "game/effects/coronas.h"
#include "game/level/vec3.h"
#include "game/effects/particle_emitter.h"
#include "game/level/object.h"

namespace {

// Holds a copy of the vertices of each render2D call, in call order. The list is static so that
// the captureless drawing lambda can reach it, and it outlives a test, hence the clear in SetUp.
std::vector<std::vector<RwIm2DVertex>>& OverlayFans() {
    static std::vector<std::vector<RwIm2DVertex>> fans;
    return fans;
}

// A camera at the origin looking along +z onto an 800 x 600 frame buffer, near 0.5 and far
// 500; the scene's far clip is 400. The sun stands far off just beside the view axis.
class FlareTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // This must follow the base SetUp, which installs a table whose render2D records nothing.
        // The base TearDown puts the saved table back.
        g_EffectDraw.render2D = [](RwPrimitiveType type, RwIm2DVertex* vertices, RwInt32 count) -> RwBool {
            EffectDrawCalls().push_back("render2D " + std::to_string(type));
            OverlayFans().emplace_back(vertices, vertices + count);
            return 1;
        };
        OverlayFans().clear();
        buffer_.width = 800;
        buffer_.height = 600;
        camera_ = RwCameraCreate();
        cameraFrame_ = RwFrameCreate();
        RwCameraSetFrame(camera_, cameraFrame_);
        // The window holds the half extents at distance 1, so 0.5 by 0.375 matches the 4:3 buffer.
        // World +x appears on the left: the sun at x/z = 0.05 lands at 400 - 400 * 0.05 / 0.5 =
        // 360.
        const RwV2d window = {0.5f, 0.375f};
        RwCameraSetViewWindow(camera_, &window);
        RwCameraSetNearClipPlane(camera_, 0.5f);
        RwCameraSetFarClipPlane(camera_, 500.0f);
        camera_->frameBuffer = &buffer_;
        scene_.camera = camera_;
        scene_.farClip = 400.0f;
        Look();
        sunFrame_ = RwFrameCreate();
        MoveSun({50.0f, 40.0f, 1000.0f});
        g_SunFrame = sunFrame_;
    }
    // The active flags are process-wide, and a set lighthouse flag would change how the next
    // test's first lighthouse corona is handled. The camera lets go of the buffer and its frame
    // before it is destroyed, because the fixture owns both.
    void TearDown() override {
        g_SunFrame = nullptr;
        gSunFlareActive = 0;
        gLighthouseActive = 0;
        EffectsTest::TearDown();
        sun_.reset();
        scene_.camera = nullptr;
        camera_->frameBuffer = nullptr;
        RwCameraSetFrame(camera_, nullptr);
        RwCameraDestroy(camera_);
        RwFrameDestroy(cameraFrame_);
        RwFrameDestroy(sunFrame_);
    }
    // Turns the camera about y by the angle and brings its view matrix up to date.
    void Look(float degrees = 0.0f) {
        const RwV3d yAxis = {0.0f, 1.0f, 0.0f};
        RwMatrixRotate(RwFrameGetMatrix(cameraFrame_), &yAxis, degrees, rwCOMBINEREPLACE);
        RwFrameMarkDirty(cameraFrame_);
        // Called for its effect, not its result: the world matrix has to take in the new rotation
        // before the frustum is rebuilt from it.
        RwFrameGetWorldMatrix(cameraFrame_);
        RwCameraUpdateFrustum(camera_);
    }
    void MoveSun(const RwV3d& position) {
        RwFrameGetMatrix(sunFrame_)->pos = position;
        RwFrameMarkDirty(sunFrame_);
    }
    // The fixture keeps ownership, and a second call would destroy the first effect. The global
    // gSunFlare is not set, so the test has to call Track itself.
    SunFlareEffect* StartSun() {
        sun_ = std::make_unique<SunFlareEffect>(&scene_);
        EXPECT_EQ(sun_->Command22(), 1);
        return sun_.get();
    }

    RwRaster buffer_ = {};
    RwCamera* camera_ = nullptr;
    RwFrame* cameraFrame_ = nullptr;
    RwFrame* sunFrame_ = nullptr;
    std::unique_ptr<SunFlareEffect> sun_;
};

TEST_F(FlareTest, TheSunFadesInOverHalfASecondAndOutOverThreeTenths) {
    SunFlareEffect* sun = StartSun();
    EXPECT_EQ(gSunFlareActive, 1);
    ASSERT_EQ(sun->flareElements.count, 8);
    EXPECT_FLOAT_EQ(sun->discSize, 64.0f);
    const float dt = 0.05f;
    // The first visible tick only starts the fade at 0, so tick 5 gives 4 * 0.05 / 0.5 = 0.4 and
    // tick 11 reaches 1, where it stays. The first hidden tick already counts: tick 14 gives 1 -
    // 0.05 / 0.3 = 5/6, and by tick 20 the 0.35 s hidden exceed 0.3 s, so the flare turns
    // inactive.
    const struct {
        int frames;  // Track calls so far
        bool visible;
        float intensity;
        int active;
    } steps[] = {
        {1, true, 0.0f, 1},          {5, true, 0.4f, 1},   {11, true, 1.0f, 1},  {13, true, 1.0f, 1},
        {14, false, 5.0f / 6.0f, 1}, {16, false, 0.5f, 1}, {20, false, 0.0f, 0},
    };
    // Carried across the rows, so a row runs just the ticks added since the previous one, all with
    // its own camera direction.
    int done = 0;
    for (const auto& step : steps) {
        Look(step.visible ? 0.0f : 90.0f);
        for (; done < step.frames; ++done)
            EXPECT_EQ(sun->Track(nullptr, dt), 1);
        EXPECT_NEAR(sun->flareIntensity, step.intensity, 1e-4f) << step.frames;
        EXPECT_EQ(sun->flareActive, step.active) << step.frames;
    }
    // Seen again: the fade starts from 0.
    Look(0.0f);
    sun->Track(nullptr, dt);
    EXPECT_FLOAT_EQ(sun->flareIntensity, 0.0f);
    EXPECT_EQ(sun->flareActive, 1);
}

TEST_F(FlareTest, TheElementsRunThroughTheCentreAndAreTrimmedAtTheScreenEdges) {
    SunFlareEffect* sun = StartSun();
    // One tick to start the fade, ten to complete it and one to spare.
    for (int i = 0; i < 12; ++i)
        sun->Track(nullptr, 0.05f);
    ASSERT_FLOAT_EQ(sun->flareIntensity, 1.0f);
    const FlareElement* glare = sun->flareElements.data[0];
    EXPECT_FLOAT_EQ(glare->x, 400.0f);
    EXPECT_FLOAT_EQ(glare->y, 300.0f);
    // Every ghost lies on the line from the sun's point through the centre: element 1
    // (t = 0.1) gives the sun's x, element 3 (t = 0.3) follows from it.
    const float sunX = (sun->flareElements.data[1]->x - 80.0f) / 0.8f;
    // Positions follow x = sunX + t * (800 - 2 * sunX). For t = 0.1 that is 0.8 * sunX + 80, which
    // the line above inverts; with sunX = 360, element 3 lies at 360 + 0.3 * 80 = 384.
    EXPECT_NEAR(sunX, 360.0f, 1.0f);
    EXPECT_NEAR(sun->flareElements.data[3]->x, sunX + 0.3f * (800.0f - 2.0f * sunX), 1e-2f);

    EffectDrawCalls().clear();
    EXPECT_EQ(sun->RenderOverlay(), 1);
    ASSERT_EQ(OverlayFans().size(), 8u);
    // The 1400-pixel glare keeps the part of its cell that is on the screen.
    const std::vector<RwIm2DVertex>& fan = OverlayFans()[0];
    ASSERT_EQ(fan.size(), 4u);
    const AtlasCell& cell = gAtlasCells[1];
    // Centred on (400, 300), the glare spans -300 to 1100 across and -400 to 1000 down. Trimming
    // therefore cuts 300/1400 of the cell at the left and right and 400/1400 at the top, keeping
    // the picture's scale.
    const float du = cell.u1 - cell.u0, dv = cell.v1 - cell.v0;
    EXPECT_FLOAT_EQ(fan[0].x, 0.0f);
    EXPECT_FLOAT_EQ(fan[0].y, 0.0f);
    EXPECT_NEAR(fan[0].u, cell.u0 + du * 300.0f / 1400.0f, 1e-5f);
    EXPECT_NEAR(fan[0].v, cell.v0 + dv * 400.0f / 1400.0f, 1e-5f);
    EXPECT_FLOAT_EQ(fan[2].x, 800.0f);
    EXPECT_FLOAT_EQ(fan[2].y, 600.0f);
    EXPECT_NEAR(fan[2].u, cell.u0 + du * (1.0f - 300.0f / 1400.0f), 1e-5f);
    EXPECT_EQ(fan[0].colour >> 24, 62u);
    EXPECT_EQ(fan[0].colour & 0xFFFFFFu, 0xFFD4C0u);
    // Equals 1 / 0.5, the reciprocal of the near plane distance.
    EXPECT_FLOAT_EQ(fan[0].recipW, 2.0f);
    EXPECT_EQ(EffectDrawCalls().back(), "state " + std::to_string(rwRENDERSTATEZTESTENABLE) + "=1");

    // The disc sits in the sun's direction at the far clip distance.
    EffectDrawCalls().clear();
    EXPECT_EQ(sun->Render(), 1);
    // The 400 is the scene's far clip, not the camera's far plane of 500.
    EXPECT_NEAR(Vec3Length(sun->sunOffset), 400.0f, 1e-2f);
    EXPECT_EQ(sun->vertices[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(EffectDrawCalls()[2], "indexed " + std::to_string(rwPRIMTYPETRILIST) + " 6");
}

TEST_F(FlareTest, AGoneSunOrALowDensityLeavesNoFlareOnTheScreen) {
    SunFlareEffect* sun = StartSun();
    for (int i = 0; i < 11; ++i)
        sun->Track(nullptr, 0.05f);
    ASSERT_EQ(sun->flareActive, 1);
    const float clock = sun->flareClock;
    gParticleDensity = 0.05f;
    // Low density makes Track return 0, drop the flare and leave the clock alone. A missing sun
    // frame also drops it, but Track still returns 1.
    EXPECT_EQ(sun->Track(nullptr, 0.05f), 0);
    EXPECT_EQ(sun->flareActive, 0);
    EXPECT_FLOAT_EQ(sun->flareClock, clock);
    EXPECT_EQ(sun->Render(), 0);
    gParticleDensity = 1.0f;
    sun->Track(nullptr, 0.05f);
    ASSERT_EQ(sun->flareActive, 1);
    g_SunFrame = nullptr;
    EXPECT_EQ(sun->Track(nullptr, 0.05f), 1);
    EXPECT_EQ(sun->flareActive, 0);
    OverlayFans().clear();
    sun->RenderOverlay();
    EXPECT_TRUE(OverlayFans().empty());
}

TEST_F(FlareTest, TheLighthouseShowsOnlyWithinThePlanesAndWhileItsBeamFacesTheCamera) {
    RwClump* house = MakeBurnableClump({20.0f, 10.0f, 300.0f});
    RwAtomic* lamp = nullptr;
    RwClumpForAllAtomics(
        house,
        [](RwAtomic* a, void* data) {
            *static_cast<RwAtomic**>(data) = a;
            return a;
        },
        &lamp);
    LighthouseFlareEffect lighthouse(&scene_);
    EXPECT_EQ(gLighthouseActive, 0);
    ASSERT_EQ(lighthouse.Start(lamp), 1);
    EXPECT_EQ(gLighthouseActive, 1);
    EXPECT_FLOAT_EQ(lighthouse.lighthousePosition.z, 300.0f);
    // The lamp's frame turns the beam: its up axis along the view shows the flare fully,
    // at right angles to it or against it not at all.
    const RwV3d xAxis = {1.0f, 0.0f, 0.0f};
    float factors[3] = {};
    const float turns[3] = {-90.0f, 0.0f, 90.0f};
    for (int t = 0; t < 3; ++t) {
        RwMatrixRotate(RwFrameGetMatrix(lighthouse.lightFrame), &xAxis, turns[t], rwCOMBINEREPLACE);
        // rwCOMBINEREPLACE overwrites the whole matrix, position included, so the lamp has to be
        // put back after each turn.
        RwFrameGetMatrix(lighthouse.lightFrame)->pos = {20.0f, 10.0f, 300.0f};
        RwFrameMarkDirty(lighthouse.lightFrame);
        for (int i = 0; i < 12; ++i)
            lighthouse.Track(nullptr, 0.05f);
        factors[t] = lighthouse.beamFactor;
        EXPECT_EQ(lighthouse.flareActive, 1);
        OverlayFans().clear();
        lighthouse.RenderOverlay();
        ASSERT_EQ(OverlayFans().size(), 8u);
        // The beam dims the flare rather than switching it off: at factor 0 it stays active and
        // still draws eight fans, with alpha 62 * 0 = 0.
        EXPECT_EQ(OverlayFans()[0][0].colour >> 24, static_cast<uint32_t>(62 * factors[t])) << turns[t];
    }
    EXPECT_NEAR(factors[1], 0.0f, 1e-4f);
    // Taking the larger and smaller value avoids relying on the sign of the rotation: one of the
    // two quarter turns must face the camera and the other must face away.
    EXPECT_NEAR(std::max(factors[0], factors[2]), 1.0f, 1e-4f);
    EXPECT_NEAR(std::min(factors[0], factors[2]), 0.0f, 1e-4f);
    // Element 0 sits on the lighthouse itself.
    EXPECT_FLOAT_EQ(lighthouse.flareElements.data[0]->t, 0.0f);
    EXPECT_LT(lighthouse.flareElements.data[0]->x, 400.0f);
    // Beyond the far plane it is hidden even with nothing in the way.
    lighthouse.lighthousePosition = {0.0f, 0.0f, 600.0f};
    for (int i = 0; i < 8; ++i)
        lighthouse.Track(nullptr, 0.05f);
    EXPECT_EQ(lighthouse.flareActive, 0);
    RwClumpDestroy(house);
}

TEST_F(FlareTest, TheFlaresRunInTheParticleFrameAndTheFirstLighthouseCoronaStartsOne) {
    gSunFlare = new SunFlareEffect(&scene_);
    gLighthouseFlare = new LighthouseFlareEffect(&scene_);
    auto* sun = static_cast<SunFlareEffect*>(gSunFlare);
    UpdateParticles(&scene_, 0.05f);
    // The update before Command22 leaves the clock at 1; the three after it bring it to 1 + 3 *
    // 0.05 = 1.15.
    EXPECT_FLOAT_EQ(sun->flareClock, 1.0f);
    sun->Command22();
    for (int i = 0; i < 3; ++i)
        UpdateParticles(&scene_, 0.05f);
    EXPECT_NEAR(sun->flareClock, 1.15f, 1e-5f);
    EXPECT_EQ(sun->flareActive, 1);
    EffectDrawCalls().clear();
    RenderParticles();
    // The overlay comes last, after the shared states are put back.
    const std::vector<std::string>& calls = EffectDrawCalls();
    const auto zWritesOn =
        std::find(calls.begin(), calls.end(), "state " + std::to_string(rwRENDERSTATEZWRITEENABLE) + "=1");
    const auto firstFan = std::find(calls.begin(), calls.end(), "render2D " + std::to_string(rwPRIMTYPETRIFAN));
    ASSERT_NE(firstFan, calls.end());
    // Were the z-write call missing, its iterator would be the end and this comparison would fail
    // too.
    EXPECT_LT(zWritesOn, firstFan);

    RwClump* house = MakeBurnableClump({0.0f, 0.0f, 100.0f});
    RwAtomic* lamp = nullptr;
    RwClumpForAllAtomics(
        house,
        [](RwAtomic* a, void* data) {
            *static_cast<RwAtomic**>(data) = a;
            return a;
        },
        &lamp);
    Coronas coronas(&scene_);
    EXPECT_EQ(coronas.AddWorldCorona(lamp, nullptr, "lighthouse corona", nullptr), 1);
    EXPECT_EQ(gLighthouseActive, 1);
    // AddWorldCorona returns 1 on both paths, so the list count tells them apart: the first call
    // starts the flare and adds no corona, the second adds one.
    EXPECT_EQ(coronas.mainList.count, 0);
    // A second one while the flare runs is an ordinary corona.
    EXPECT_EQ(coronas.AddWorldCorona(lamp, nullptr, "lighthouse corona", nullptr), 1);
    EXPECT_EQ(coronas.mainList.count, 1);
    RwClumpDestroy(house);
}

}  // namespace

/*
 * Checks the systems made by CreateWheelEffect together with the muzzle sparks: how many particles
 * they make, their shape, and whether they follow a frame. The systems are spawned through
 * different slots, so one helper maps an index to its call and another picks the factory and keeps
 * the system alive. Tests then step Update by hand and read the particles. The density and the
 * scene's camera are shared state that decides whether a spawn makes anything, so they are set
 * before it.
 */
#include "game/effects/wheel_effects.h"

#include <memory>

#include "effects_fixture.h"
#include "engine/core/rw_camera.h"
#include "game/effects/muzzle_fire_effect.h"

namespace {

class WheelEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        wheel_ = RwFrameCreate();
        RwFrameGetMatrix(wheel_)->pos = {1.0f, 2.0f, 3.0f};
        RwFrameMarkDirty(wheel_);
        // A copy of the world matrix: moving the wheel later leaves it as it was.
        matrix_ = *RwFrameGetWorldMatrix(wheel_);
    }
    void TearDown() override {
        RwFrameDestroy(wheel_);
        EffectsTest::TearDown();
    }
    // Calls the slot each system is spawned through.
    int SpawnWheelSystem(EffectSystem* s, int index) {
        RwV3d point = {1.0f, 2.0f, 3.0f};
        RwV3d velocity = {0.0f, 1.0f, 0.0f};
        switch (index) {
        case 1: return s->Spawn5(wheel_, 0);
        case 2: return s->Spawn3(wheel_, &matrix_, 1, 0);
        case 3: return s->Spawn3(wheel_, 0, 0, -1);
        case 4:
        case 5:
        case 6: return s->Spawn4(wheel_, &matrix_, 1);
        case 7: return s->Spawn13(&point, 1.0f);
        case EFFECT_MUZZLE_FIRE: return s->Spawn16(&matrix_, 1.0f);
        // Reached by the water spray, the one index used here that has no case of its own.
        default: return s->Spawn7(&velocity, &point, 0, 0, 0);
        }
    }
    // The fixture owns the system through owned_; the returned pointer is only borrowed and must
    // not be deleted.
    EffectSystem* Make(int index) {
        EffectSystem* s =
            index == EFFECT_MUZZLE_FIRE ? CreateMuzzleFireEffect(&scene_, index) : CreateWheelEffect(&scene_, index);
        owned_.emplace_back(s);
        return s;
    }

    RwFrame* wheel_ = nullptr;
    RwMatrix matrix_ = {};
    std::vector<std::unique_ptr<EffectSystem>> owned_;
};

TEST_F(WheelEffectsTest, DensityScalesOnlyTheBurstSystems) {
    const struct {
        // Systems with the same count in both columns ignore the density; the others make nothing
        // at 0.
        int index;
        int atZero;
        int atOne;
    } cases[] = {{1, 1, 1},
                 {2, 0, 8},
                 {3, 1, 1},
                 {4, 0, 5},
                 {5, 1, 1},
                 {6, 1, 1},
                 {7, 1, 1},
                 {EFFECT_MUZZLE_FIRE, 0, 40},
                 {EFFECT_WATER_SPRAY, 0, 10}};
    for (const auto& c : cases) {
        for (float density : {0.0f, 1.0f}) {
            gParticleDensity = density;
            EffectSystem* s = Make(c.index);
            // The result is 1 even where the density leaves no particle, so the count has to be
            // checked apart from it.
            EXPECT_EQ(SpawnWheelSystem(s, c.index), 1) << c.index;
            EXPECT_EQ(s->particles.count, density == 0.0f ? c.atZero : c.atOne) << c.index << " at " << density;
        }
    }
}

TEST_F(WheelEffectsTest, DirtSprayAndSplashShapes) {
    EffectSystem* dirt = Make(3);
    SpawnWheelSystem(dirt, 3);
    EXPECT_FLOAT_EQ(dirt->particles.data[0]->size, 0.5f);
    EXPECT_EQ(dirt->particles.data[0]->red, 127);
    dirt->Update(0.01f);
    // The first update brings the size from its spawn value of 0.5 down to 0.3, though only 0.01
    // seconds have passed.
    EXPECT_FLOAT_EQ(dirt->particles.data[0]->size, 0.3f);

    EffectSystem* spray = Make(6);
    SpawnWheelSystem(spray, 6);
    // The height comes from the constant, not from the frame or matrix passed to the spawn.
    EXPECT_FLOAT_EQ(spray->particles.data[0]->position.y, WHEEL_WATER_HEIGHT);

    EffectSystem* splash = Make(7);
    SpawnWheelSystem(splash, 7);
    // A zero step keeps the splash unaged, so the size read below is the one its quad was built
    // with.
    splash->Update(0.0f);
    splash->Render();
    const RwIm3DVertex* quad = splash->vertices;
    ASSERT_NE(quad, nullptr);
    const float s = splash->particles.data[0]->size;
    // The quad lies flat, 0.01 above the point's height of 2. Corners 0 and 2 are opposite, each
    // one size away from the centre at x 1, z 3.
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(quad[k].y, 2.01f);
    EXPECT_FLOAT_EQ(quad[0].x, 1.0f + s);
    EXPECT_FLOAT_EQ(quad[0].z, 3.0f + s);
    EXPECT_FLOAT_EQ(quad[2].x, 1.0f - s);
    EXPECT_FLOAT_EQ(quad[2].z, 3.0f - s);
}

TEST_F(WheelEffectsTest, MuzzleSparksCountFollowAndStayBehindTheCamera) {
    EffectSystem* muzzle = Make(EFFECT_MUZZLE_FIRE);
    EXPECT_EQ(muzzle->Spawn16(&matrix_, 0.5f), 1);
    // The second argument scales the full 40: 40 x 0.5 = 20.
    EXPECT_EQ(muzzle->particles.count, 20);
    EXPECT_EQ(muzzle->drawCount, 20);               // drawn in the frame they were made
    // 40 x 3.5 = 140 becomes 140 - 256 = -116, so no spark is added, though the call still reports
    // 1.
    EXPECT_EQ(muzzle->Spawn16(&matrix_, 3.5f), 1);  // 140 wraps negative in a signed byte
    EXPECT_EQ(muzzle->particles.count, 20);

    // Sparks of slot 17 keep their place in a moving frame.
    EffectSystem* follow = Make(EFFECT_MUZZLE_FIRE);
    // 40 x 0.1 = 4 sparks, tied to the wheel's frame.
    EXPECT_EQ(follow->Spawn17(wheel_, 0.1f), 1);
    ASSERT_EQ(follow->particles.count, 4);
    const RwV3d before = follow->particles.data[0]->position;
    RwFrameGetMatrix(wheel_)->pos.x += 5.0f;
    RwFrameMarkDirty(wheel_);
    follow->Update(0.01f);
    EXPECT_NEAR(follow->particles.data[0]->position.x, before.x + 5.0f, 1e-4f);

    // A muzzle more than a unit behind the camera makes nothing.
    RwCamera* camera = RwCameraCreate();
    RwFrame* frame = RwFrameCreate();
    RwCameraSetFrame(camera, frame);
    // The muzzle is at z = 3, so it lies 3 - 5 = -2 along the view.
    RwFrameGetMatrix(frame)->pos = {1.0f, 2.0f, 5.0f};  // looking along +z, the muzzle 2 behind
    RwFrameMarkDirty(frame);
    scene_.camera = camera;
    EXPECT_EQ(muzzle->Spawn16(&matrix_, 0.5f), 0);
    EXPECT_EQ(muzzle->particles.count, 20);
    // The scene must let go of the camera, and the camera of its frame, before either is
    // destroyed.
    scene_.camera = nullptr;
    RwCameraSetFrame(camera, nullptr);
    RwCameraDestroy(camera);
    RwFrameDestroy(frame);
}

TEST_F(WheelEffectsTest, SystemZeroReadsItsBlockEveryUpdate) {
    EffectSystem* s = Make(0);
    ParticleParams block = {};
    block.startColour = {200, 100, 0, 255};
    block.endColour = {0, 0, 0, 0};
    block.size = 1.0f;
    block.life = 2.0f;
    block.fadeTime = 0.5f;
    // The system keeps the block's address, so the block must outlive it or at least its last
    // update.
    ASSERT_EQ(s->Spawn20(&block), 1);
    s->Update(1.0f);
    EffectParticle* p = s->particles.data[0];
    // Half of the 2 seconds is left, so red is halfway from 200 to 0. Alpha ignores that blend and
    // holds until the last fadeTime of 0.5.
    EXPECT_EQ(p->red, 100);
    EXPECT_EQ(p->alpha, 255);
    // Changed after the spawn, and still used by the next update.
    block.gravity = 1.0f;
    s->Update(0.75f);
    // 2 - 1 - 0.75 leaves 0.25 seconds, half the fade time: 255 x 0.25 / 0.5 = 127.
    EXPECT_EQ(p->alpha, 127);
    // The full gravity is taken off in one update, not scaled by the step of 0.75.
    EXPECT_FLOAT_EQ(p->velocity.y, -1.0f);
}

}  // namespace

/*
 * Exercises the effects of CreateImpactWeatherEffect: blood drops, rain, mist, drops on the lens,
 * flames and the debris of a clump. The tests set the globals and scene fields that steer a spawn,
 * such as gBloodAmount and currentCamera, before they spawn, then step the effect and read its
 * particles. The fixture gives the scene a camera on a frame of its own and holds a decal manager
 * that records requests, which a test has to install in gDecalManager itself. Make keeps the
 * effects alive in owned_.
 */
#include "game/effects/impact_weather_effects.h"

#include <array>
#include <memory>

#include "effects_fixture.h"
#include "engine/core/rw_camera.h"
#include "game/effects/effect_link.h"
#include "game/level/object.h"
#include "support/model_kit.h"
#include "support/scoped.h"

namespace {

// Keeps the world decals it is asked for.
class RecordingDecals : public DecalManager {
public:
    using DecalManager::DecalManager;
    // The colour is copied, so a record stays valid after the caller's colour is gone.
    struct Decal {
        RwRGBA colour;
        float size;
        int32_t texture;
    };
    std::vector<Decal> decals;
    // The two vectors are not kept. Returning 1 tells the caller that the decal was placed.
    int AddWorldDecal(const RwV3d*, const RwV3d*, const RwRGBA* colour, float size, int32_t texture) override {
        decals.push_back({*colour, size, texture});
        return 1;
    }
};

class ImpactWeatherTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        savedBlood_ = gBloodAmount;
        gBloodAmount = 1.0f;
        camera_ = RwCameraCreate();
        cameraFrame_ = RwFrameCreate();
        RwCameraSetFrame(camera_, cameraFrame_);
        scene_.camera = camera_;
    }
    void TearDown() override {
        // decals_ dies with the fixture, so the global must not go on pointing at it.
        if (gDecalManager == &decals_) gDecalManager = nullptr;
        gBloodAmount = savedBlood_;
        scene_.camera = nullptr;
        // The frame is detached first, so that the camera holds no pointer to it when the two are
        // destroyed one after the other.
        RwCameraSetFrame(camera_, nullptr);
        RwCameraDestroy(camera_);
        RwFrameDestroy(cameraFrame_);
        EffectsTest::TearDown();
    }
    // The pointer stays good for the whole test, since nothing is taken out of owned_ before the
    // fixture itself goes.
    EffectSystem* Make(int index) {
        owned_.emplace_back(CreateImpactWeatherEffect(&scene_, index));
        return owned_.back().get();
    }

    float savedBlood_ = 1.0f;
    RwCamera* camera_ = nullptr;
    RwFrame* cameraFrame_ = nullptr;
    RecordingDecals decals_{&scene_};
    std::vector<std::unique_ptr<EffectSystem>> owned_;
};

TEST_F(ImpactWeatherTest, BloodFollowsTheOptionAndTheCountScale) {
    RwV3d direction = {1.0f, 0.0f, 0.0f};
    RwV3d point = {0.0f, 5.0f, 0.0f};
    const struct {
        float blood;
        float scale;
        int drops;
    } cases[] = {{0.0f, 1.0f, 0}, {0.5f, 1.0f, 2}, {1.0f, 1.0f, 4}, {1.0f, 3.0f, 12}};
    for (const auto& c : cases) {
        gBloodAmount = c.blood;
        EffectSystem* blood = Make(EFFECT_IMPACT);
        EXPECT_EQ(blood->Spawn7(&direction, &point, 1.0f, nullptr, c.scale), 1);
        ASSERT_EQ(blood->particles.count, c.drops) << c.blood << " " << c.scale;
        for (int i = 0; i < blood->particles.count; ++i) {
            const EffectParticle* p = blood->particles.data[i];
            EXPECT_EQ(p->red, 255);
            EXPECT_EQ(p->green, 0);
            if (c.scale == 3.0f) {
                EXPECT_GE(p->life, 2.0f);
                EXPECT_LT(p->life, 2.8f);
                EXPECT_LT(p->velocity.x, 0.0f);  // thrown against the direction
            }
        }
        EffectDrawCalls().clear();
        blood->Render();
        if (c.drops == 0) {
            EXPECT_TRUE(EffectDrawCalls().empty());
        }
    }
}

TEST_F(ImpactWeatherTest, SpurtDropCrossingAWallLeavesADecal) {
    // A wall at x = 0.3 facing the spurt, which throws its drops towards -direction.
    std::vector<std::array<RwV3d, 3>> wall = {
        {RwV3d{0.3f, -10.0f, -10.0f}, RwV3d{0.3f, -10.0f, 10.0f}, RwV3d{0.3f, 10.0f, 10.0f}},
        {RwV3d{0.3f, -10.0f, -10.0f}, RwV3d{0.3f, 10.0f, 10.0f}, RwV3d{0.3f, 10.0f, -10.0f}},
    };
    scene_.world = CollReadWorld(CollWorldBody(wall, 8));
    ASSERT_NE(scene_.world, nullptr);
    gDecalManager = &decals_;
    // Drops fly against the direction, so -x sends them towards +x, where the wall stands 0.3
    // away.
    RwV3d direction = {-1.0f, 0.0f, 0.0f};
    RwV3d point = {0.0f, 0.0f, 0.0f};
    const RwRGBA green = {65, 192, 0, 255};
    EffectSystem* blood = Make(EFFECT_IMPACT);
    ASSERT_EQ(blood->Spawn7(&direction, &point, 1.0f, &green, 2.0f), 1);
    const int made = blood->particles.count;
    ASSERT_GT(made, 0);
    blood->Update(0.2f);  // every spurt drop tests its step and reaches the wall
    // Each drop has either become one decal or is still in the list, so none is lost and none
    // leaves two.
    EXPECT_EQ(static_cast<int>(decals_.decals.size()) + blood->particles.count, made);
    ASSERT_FALSE(decals_.decals.empty());
    for (const auto& d : decals_.decals) {
        // The decal takes the colour given to the spurt, not the default red.
        EXPECT_EQ(d.colour.green, 192);
        EXPECT_GE(d.size, 0.3f);
        EXPECT_LE(d.size, 0.5971f);
        EXPECT_GE(d.texture, 1);
        EXPECT_LE(d.texture, 3);
    }
}

TEST_F(ImpactWeatherTest, RainMistAndLensFollowTheCamera) {
    RwV3d down = {0.0f, -1.0f, 0.0f};
    for (int cameraIndex : {0, 1}) {
        // Set before the spawn, because the distance checked below depends on which camera is
        // current.
        scene_.currentCamera = cameraIndex;
        EffectSystem* rain = Make(31);
        ASSERT_EQ(rain->Spawn2(0, 0, &down, 1.0f), 1);
        ASSERT_EQ(rain->particles.count, 10);
        // A step of 0 places the drops around the camera without moving them on.
        rain->Update(0.0f);
        const EffectParticle* p = rain->particles.data[0];
        // The camera's frame is at the origin, so position less offset is the centre of the rain:
        // 10 up, and 12 ahead for camera 0 or 15 ahead for camera 1.
        EXPECT_FLOAT_EQ(p->position.z - p->offset.z, cameraIndex == 1 ? 15.0f : 12.0f);
        EXPECT_FLOAT_EQ(p->position.y - p->offset.y, 10.0f);
        // The streak reaches a tenth of a second along the fall (15 units a second).
        EXPECT_FLOAT_EQ(p->trailPosition.y - p->position.y, -1.5f);
        EXPECT_FLOAT_EQ(p->trailPosition.x, p->position.x);
    }

    RwV3d drift = {1.0f, 0.0f, 0.0f};
    const struct {
        float density;
        uint8_t alpha;
    } mists[] = {{2.0f, 32}, {0.5f, 16}};
    // Three equal steps walk through the fade-in. At density 2 the alpha reads 0, 16 and 32; at
    // 0.5 it reads 0, 8 and 16.
    for (const auto& m : mists) {
        EffectSystem* mist = Make(32);
        mist->Spawn2(0, 0, &drift, m.density);
        EXPECT_EQ(mist->startAlpha, m.alpha);
        mist->Update(0.3f);
        EXPECT_EQ(mist->particles.data[0]->alpha, 0);  // the fade-in starts at 0
        mist->Update(0.3f);
        EXPECT_EQ(mist->particles.data[0]->alpha, m.alpha / 2);
        mist->Update(0.3f);
        EXPECT_EQ(mist->particles.data[0]->alpha, m.alpha);
    }

    scene_.currentCamera = 1;
    EffectSystem* lens = Make(33);
    // One call may leave no drop, so the check asks for at least one after forty.
    for (int i = 0; i < 40; ++i)
        lens->Spawn2(0, 0, 0, 0);
    EXPECT_GT(lens->particles.count, 0);
    scene_.currentCamera = 0;
    // With camera 0 the spawn refuses and also clears the drops that camera 1 left.
    EXPECT_EQ(lens->Spawn2(0, 0, 0, 0), 0);
    EXPECT_EQ(lens->particles.count, 0);
}

TEST_F(ImpactWeatherTest, FlameTonguesTurnFromYellowToRed) {
    EffectSystem* flame = Make(EFFECT_FLAME_FLICKER);
    RwV3d point = {0.0f, 1.0f, 0.0f};
    ASSERT_EQ(flame->Spawn14(&point), 1);
    ASSERT_EQ(flame->particles.count, 2);
    // With a life of 0.2 the green follows the time left: 255 at the start, and after 0.199 about
    // 255 x 0.001 / 0.2 = 1.
    flame->particles.data[0]->life = 0.2f;
    flame->particles.data[1]->life = 0.2f;
    flame->Update(0.0f);
    EXPECT_EQ(flame->particles.data[0]->green, 255);
    flame->Update(0.199f);
    EXPECT_LE(flame->particles.data[0]->green, 2);
}

TEST_F(ImpactWeatherTest, DebrisCarriesHalfTheSpeedOfAFastControlledObject) {
    ScopedValue<EffectLink> link(g_EffectLink);
    // The hooks below are lambdas without captures, so what they read has to be static.
    static RwV3d s_velocity;
    static OBJECT* s_controlled;
    OBJECT controlled(&scene_);
    s_controlled = &controlled;
    g_EffectLink = EffectLink{};
    g_EffectLink.controlledObject = [] { return s_controlled; };
    // Any object other than the controlled one stands still, so speed in the debris can come from
    // s_velocity alone.
    g_EffectLink.velocity = [](OBJECT* object) { return object == s_controlled ? s_velocity : RwV3d{}; };
    RwClump* clump = RwClumpCreate();
    RwFrame* frame = RwFrameCreate();
    RwClumpSetFrame(clump, frame);
    RwGeometry* box = MakeBoxGeometry({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {90, 90, 90, 255});
    AddAtomic(clump, frame, box);
    RwGeometryDestroy(box);  // the atomic holds it now
    EffectSystem* debris = Make(EFFECT_CLUMP_DEBRIS);
    // Up to 10 units a second the pieces keep their own scatter; beyond, half the speed joins.
    for (const float speed : {8.0f, 20.0f}) {
        s_velocity = {speed, 0.0f, 0.0f};
        // Removes the pieces of the previous speed, which would otherwise be measured again.
        debris->DestroyParticles();
        ASSERT_EQ(debris->Spawn12(clump), 1);
        ASSERT_GT(debris->particles.count, 0);
        for (int i = 0; i < debris->particles.count; ++i) {
            const float vx = debris->particles.data[i]->velocity.x;
            // At 20 the pieces centre on 10, give or take 1.5. At 8 a half share would mean 4,
            // well outside the 1.5 allowed, so the two outcomes cannot be confused.
            if (speed > 10.0f)
                EXPECT_NEAR(vx, speed * 0.5f, 1.5f);
            else
                EXPECT_LE(std::fabs(vx), 1.5f);
        }
    }
    RwClumpDestroy(clump);
}

}  // namespace

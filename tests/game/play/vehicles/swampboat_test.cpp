#include "game/play/vehicles/swampboat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_world_objects.h"
#include "game/effects/effect_index.h"
#include "game/effects/wheel_effects.h"
#include "tests/game/effects/effects_fixture.h"
#include "tests/game/play/vehicles/car_fixture.h"
#include "tests/support/level_scene_models.h"
#include "tests/support/sound_test_support.h"
#include "tests/support/truckboat_models.h"

namespace {

// Two triangles facing up at height y, wide enough for every test.
std::vector<std::array<RwV3d, 3>> FlatAt(float y) {
    const float w = 200.0f;
    return {{{{-w, y, -w}, {w, y, w}, {w, y, -w}}}, {{{-w, y, -w}, {-w, y, w}, {w, y, w}}}};
}

class SwampboatTest : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        RwWorldDestroy(scene_.world);
        scene_.world = CollReadWorld(CollWorldBody(FlatAt(0.0f), 8));
        ASSERT_NE(scene_.world, nullptr);
        MakeCarUniverse();
        std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%s", (LevelFolder() + "Objects\\Boats\\").c_str());
        ASSERT_TRUE(WritePlacementModel(LevelPath("Objects/Boats/Start0.dff"), {5.0f, 0.0f, 5.0f}, 90.0f));
        ASSERT_TRUE(WriteBoatModelFile(tree_.Path("Models/Vehicles/Swampboat/SWAMPBOAT.dff")));
        mode_ = new GAMEMODE(nullptr, 0, 0);
        mode_->scene = &scene_;
        mode_->voiceTimer = -1.0f;
        g_GameMode = mode_;
    }
    void TearDown() override {
        g_GameMode = savedMode_;
        delete mode_;
        if (scene_.waterWorld) RwWorldDestroy(scene_.waterWorld);
        scene_.waterWorld = nullptr;
        CarTest::TearDown();
    }
    SWAMPBOAT* CreateBoat() {
        auto* boat = new SWAMPBOAT(&scene_);
        const std::string folder = tree_.win() + "\\Models\\Vehicles\\Swampboat";
        if (!boat->Create(nullptr, folder.c_str(), 2, 1, -1.0f, nullptr)) {
            delete boat;
            return nullptr;
        }
        mode_->swampBoat = boat;
        mode_->controlled = boat;
        return boat;
    }
    void SetWater(float y) {
        if (scene_.waterWorld) RwWorldDestroy(scene_.waterWorld);
        scene_.waterWorld = CollReadWorld(CollWorldBody(FlatAt(y), 8));
    }
    // Puts the boat upright at the height, where it was a frame ago too.
    static void PlaceAt(SWAMPBOAT* boat, float y) {
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.pos = {0.0f, y, 0.0f};
        boat->SetTransform(&m);
        boat->position = m.pos;
    }

    GAMEMODE* mode_ = nullptr;
    GAMEMODE* savedMode_ = g_GameMode;
};

TEST_F(SwampboatTest, CreatesOnItsStartWithItsPartsAndBody) {
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(boat->kind, OBJECT_KIND_SWAMPBOAT);
    EXPECT_EQ(boat->enabled, 1) << "the registry loops step and update the boat";
    EXPECT_NE(boat->fan, nullptr);
    EXPECT_NE(boat->rudderLeft, nullptr);
    EXPECT_NE(boat->rudderRight, nullptr);
    EXPECT_NE(boat->driverRoot, nullptr);
    ASSERT_NE(boat->body, nullptr);
    EXPECT_NE(boat->body->world, nullptr);
    EXPECT_EQ(boat->startCount, 1);
    EXPECT_NEAR(boat->position.x, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(boat->target.health, 100.0f);
    TargetRecord* record = &boat->target;
    EXPECT_GE(g_VehicleTargets.Find(&record, 0), 0);
    // Destroying the boat takes its body out of the kit's world.
    RwpWorld* kit = boat->body->world;
    int bodies = 0;
    RwpWorldForEachObject(
        kit,
        [](void* object, void* data) -> void* {
            ++*static_cast<int*>(data);
            return object;
        },
        &bodies);
    boat->Destroy();
    int after = 0;
    RwpWorldForEachObject(
        kit,
        [](void* object, void* data) -> void* {
            ++*static_cast<int*>(data);
            return object;
        },
        &after);
    EXPECT_EQ(after, bodies - 1);
    EXPECT_EQ(boat->clump, nullptr);
}

TEST_F(SwampboatTest, BadModelsAndStartsRefuseTheBoat) {
    struct Case {
        const char* what;
        std::vector<uint8_t> model;  // empty: no file
        bool framelessStart;
    };
    const Case cases[] = {
        {"missing model", {}, false},
        {"truncated model", {0x10, 0x00, 0x00}, false},
        {"start without a frame", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = tree_.Path("Models/Vehicles/Swampboat/SWAMPBOAT.dff");
        if (c.framelessStart) {
            RwClump* start = RwClumpCreate();
            ASSERT_TRUE(WriteModelFile(LevelPath("Objects/Boats/Start0.dff"), start));
        } else {
            std::remove(model.c_str());
            if (!c.model.empty()) {
                ASSERT_TRUE(WriteFileWithFolders(model, c.model));
            }
        }
        EXPECT_EQ(CreateBoat(), nullptr);
        std::string log;
        for (const std::string& line : log_.Lines())
            log += line + "\n";
        if (c.framelessStart)
            EXPECT_NE(log.find("has no frame"), std::string::npos);
        else
            EXPECT_NE(log.find("ERROR::SWAMPBOAT:Could not load models/0"), std::string::npos);
        TearDown();
        SetUp();
    }
}

TEST_F(SwampboatTest, TheRudderTurnsAtItsRatesWithinThirtyDegrees) {
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    enum Input { DIGITAL, ANALOG, RELEASED };
    struct Case {
        float start;
        Input input;
        float value;
        float dt;
        float expected;
    };
    const Case cases[] = {
        {10.0f, DIGITAL, -1.0f, 0.1f, 5.5f},   // back across the centre: 45 a second
        {-5.0f, DIGITAL, -1.0f, 0.1f, -8.0f},  // further out: 30 a second
        {29.0f, DIGITAL, 1.0f, 0.1f, 30.0f},   // never past 30
        {10.0f, RELEASED, 0.0f, 0.05f, 4.0f},  // returns at 120 a second
        {3.0f, RELEASED, 0.0f, 0.05f, 0.0f},   // and stops exactly at 0
        {0.0f, ANALOG, 0.5f, 0.1f, 0.5f},      // the analog value is degrees
        {0.0f, ANALOG, 45.0f, 0.1f, 30.0f},
    };
    for (const Case& c : cases) {
        boat->ReleaseSteer();
        boat->SteerAxis(0.0f);
        boat->steerAngle = c.start;
        if (c.input == DIGITAL) boat->Steer(c.value);
        if (c.input == ANALOG) boat->SteerAxis(c.value);
        boat->PhysicsStep(c.dt);
        EXPECT_NEAR(boat->steerAngle, c.expected, 1e-4f) << c.start << " " << c.value;
    }
}

// Held, the throttle starts at 0.1 and rises by 0.05 a second; released it falls by 0.1 a
// second. The voice line of the first throttle is scheduled once, while the scheduler idles.
TEST_F(SwampboatTest, ThrottleRampsAndTheFirstThrottleSpeaksOnce) {
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    mode_->voiceTimer = 0.5f;  // busy: nothing scheduled
    boat->Throttle(0.3f);
    EXPECT_FLOAT_EQ(boat->controls.move, 1.0f);
    boat->PhysicsStep(0.5f);
    EXPECT_NEAR(boat->throttle, 0.1f, 1e-5f);
    EXPECT_EQ(mode_->voiceIndex, -1);
    mode_->voiceTimer = -1.0f;
    boat->PhysicsStep(1.0f);
    EXPECT_NEAR(boat->throttle, 0.15f, 1e-5f);
    EXPECT_EQ(mode_->voiceIndex, 16);
    EXPECT_FLOAT_EQ(mode_->voiceTimer, 0.1f);
    mode_->voiceIndex = -1;
    mode_->voiceTimer = -1.0f;
    boat->PhysicsStep(1.0f);
    EXPECT_EQ(mode_->voiceIndex, -1);
    boat->ReleaseThrottle();
    EXPECT_FLOAT_EQ(boat->controls.move, 0.0f);
    boat->PhysicsStep(1.0f);
    EXPECT_NEAR(boat->throttle, 0.1f, 1e-5f);
    boat->PhysicsStep(5.0f);
    EXPECT_FLOAT_EQ(boat->throttle, 0.0f);
    boat->Reverse(0.2f);
    EXPECT_FLOAT_EQ(boat->controls.move, -1.0f);
}

// The thrust factor and the damping by the state the last frame found: on the water, aground
// and in the air. The hull hangs high in the air, touching nothing, so one kit step at full
// throttle gives it the two thrusts' speed, (2 x k / mass) x dt, less at most the step's damping.
TEST_F(SwampboatTest, ThrustAndDampingFollowWaterGroundAndAir) {
    struct Case {
        const char* state;
        float onWater;
        int32_t aground;
        float thrust, linear, angular;
    };
    const Case cases[] = {
        {"on water", 1.0f, 0, 10.0f, 1.0f, 6.0f},
        {"aground", 0.0f, 1, 50.0f, 12.0f, 6.0f},
        {"in the air", 0.0f, 0, 5.0f, 0.0f, 1.0f},
    };
    const float dt = 0.01f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SWAMPBOAT* boat = CreateBoat();
        ASSERT_NE(boat, nullptr);
        PlaceAt(boat, 50.0f);
        boat->onWater = c.onWater;
        boat->wheelsOnGround = c.aground;
        boat->throttle = 1.0f;
        boat->Throttle(1.0f);
        ASSERT_EQ(boat->PhysicsStep(dt), 1);
        EXPECT_FLOAT_EQ(boat->body->damping[0], c.linear);
        EXPECT_FLOAT_EQ(boat->body->damping[1], c.angular);
        RwpWorldStep(boat->body->world, dt);
        // The step's damping takes at most 12 % of it (exp(-12 x 0.01)).
        const float expected = 2.0f * c.thrust / boat->mass * dt;
        EXPECT_NEAR(boat->body->linearVelocity.z, expected, expected * 0.15f);
        boat->Destroy();
        delete boat;
        mode_->swampBoat = nullptr;
        mode_->controlled = nullptr;
    }
}

// On the level's water the hull slides from the first touch of the throttle: the water's
// drag is the linear damping 1.0, so with both thrust points at throttle x 10 the speed of
// the 0.5 hull is 40 x throttle x (1 - exp(-t)). The physics is the level's own (ground at
// 0 with friction 1.0, water at 2 with friction 2.0, gravity 25). A level that draws the
// water's surface in its own triangles, at the water's height, holds the hull no more.
TEST_F(SwampboatTest, OnTheWaterTheHullSlidesAtAnyThrottle) {
    struct Case {
        const char* what;
        float throttle;
        float ground;
        float speed[3];  // after 1, 2 and 5 s
    };
    const float water = 2.0f;
    const Case cases[] = {
        {"full throttle", 1.0f, 0.0f, {25.28f, 34.59f, 39.73f}},
        {"the lowest throttle", 0.1f, 0.0f, {2.528f, 3.459f, 3.973f}},
        {"the lowest throttle, the level's surface on the water's", 0.1f, water, {2.528f, 3.459f, 3.973f}},
    };
    const float seconds[3] = {1.0f, 2.0f, 5.0f};
    const float dt = 0.01f;
    SetWater(water);
    RwpUniverseDestroy(scene_.universe);
    scene_.universe = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RwWorldDestroy(scene_.world);
        scene_.world = CollReadWorld(CollWorldBody(FlatAt(c.ground), 8));
        ASSERT_NE(scene_.world, nullptr);
        ASSERT_EQ(scene_.InitKarma(), 1);
        ASSERT_NE(scene_.waterVolume, nullptr);
        SWAMPBOAT* boat = CreateBoat();
        ASSERT_NE(boat, nullptr);
        PlaceAt(boat, water + boat->extents[1] * 0.5f + 0.02f);
        boat->onWater = 1.0f;
        boat->wheelsOnGround = 0;
        RwpWorld* world = boat->body->world;
        // Settle on the water with the engine idle.
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(boat->PhysicsStep(dt), 1);
            RwpWorldStep(world, dt);
        }
        boat->Throttle(1.0f);
        int next = 0;
        for (int i = 1; i <= 500 && next < 3; ++i) {
            boat->throttle = c.throttle - dt * 0.05f;  // the step adds its rise of 0.05 a second
            ASSERT_EQ(boat->PhysicsStep(dt), 1);
            RwpWorldStep(world, dt);
            if (i * dt + 1e-4f < seconds[next]) continue;
            const float speed = std::hypot(boat->body->linearVelocity.x, boat->body->linearVelocity.z);
            EXPECT_NEAR(speed, c.speed[next], c.speed[next] * 0.03f) << "after " << seconds[next] << " s";
            ++next;
        }
        boat->Destroy();
        delete boat;
        mode_->swampBoat = nullptr;
        mode_->controlled = nullptr;
        RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        RwpVolumeDestroy(scene_.worldVolume);
        RwpVolumeDestroy(scene_.waterVolume);
        scene_.worldVolume = scene_.waterVolume = nullptr;
        RwpCarSetWaterVolume(nullptr);
    }
}

// The hull floats below 1.75 above the water and lies aground below 1.6 above the ground
// (which lies at 0); ground above the water cancels floating, water at or above the ground
// cancels lying aground.
TEST_F(SwampboatTest, WaterAndGroundBelowTheHull) {
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    struct Case {
        bool water;
        float waterY;
        float boatY;
        float onWater;
        int32_t aground;
    };
    const Case cases[] = {
        {false, 0.0f, 1.0f, 0.0f, 1}, {true, -3.0f, 1.59f, 0.0f, 1}, {true, -3.0f, 1.61f, 0.0f, 0},
        {true, 0.5f, 2.2f, 1.0f, 0},  {true, 0.5f, 2.3f, 0.0f, 0},   {true, 0.5f, 1.0f, 1.0f, 0},
        {true, -0.5f, 1.0f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        if (c.water)
            SetWater(c.waterY);
        else if (scene_.waterWorld) {
            RwWorldDestroy(scene_.waterWorld);
            scene_.waterWorld = nullptr;
        }
        PlaceAt(boat, c.boatY);
        boat->Update(0.01f);
        EXPECT_EQ(boat->onWater, c.onWater) << c.waterY << " " << c.boatY;
        EXPECT_EQ(boat->wheelsOnGround, c.aground) << c.waterY << " " << c.boatY;
    }
}

// The wake is thrown only when the boat moved more than 0.5 in the frame: four bursts of
// the water spray system.
TEST_F(SwampboatTest, TheWakeNeedsHalfAUnitAFrame) {
    FillRecordingIndex(&scene_);
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    SetWater(0.0f);
    auto* spray = static_cast<RecordingSystem*>(EffectSystemAt(EFFECT_WATER_SPRAY));
    for (float step : {0.4f, 0.6f}) {
        spray->calls.clear();
        PlaceAt(boat, 0.5f);
        RwMatrix m = *RwFrameGetMatrix(boat->frame);
        m.pos.z += step;
        boat->SetTransform(&m);
        boat->Update(0.016f);
        EXPECT_EQ(spray->calls.size(), step > 0.5f ? 4u : 0u) << step;
    }
    for (int i = gEffectSystems.count - 1; i >= 0; --i)
        delete gEffectSystems.data[i];
    gEffectSystems.Free();
}

// Three seconds on its side lift the boat by 1.0 and put it back upright where it last
// floated.
TEST_F(SwampboatTest, ABoatOnItsSideIsPutBackUpright) {
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    SetWater(0.0f);
    PlaceAt(boat, 0.5f);
    boat->Update(0.1f);
    ASSERT_EQ(boat->onWater, 1.0f);
    const RwV3d safe = boat->lastSafe.pos;
    RwMatrix side;
    RwMatrixSetIdentity(&side);
    const RwV3d z = {0.0f, 0.0f, 1.0f};
    RwMatrixRotate(&side, &z, 90.0f, rwCOMBINEREPLACE);
    side.pos = {20.0f, 5.0f, 20.0f};
    boat->SetTransform(&side);
    for (int i = 0; i < 24; ++i)
        boat->Update(0.125f);
    EXPECT_NEAR(RwFrameGetMatrix(boat->frame)->pos.x, 20.0f, 1e-4f);  // three seconds: not yet
    boat->Update(0.125f);
    const RwMatrix* m = RwFrameGetMatrix(boat->frame);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-4f);
    EXPECT_NEAR(m->pos.x, safe.x, 1e-4f);
    EXPECT_NEAR(m->pos.y, safe.y + 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(boat->upsideDownTime, 0.0f);
}

// A wreck burns for three seconds, then comes back on its start with full health.
TEST_F(SwampboatTest, AWreckBurnsThenRespawnsAtFullHealth) {
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    PlaceAt(boat, 30.0f);
    boat->target.health = 0.0f;
    boat->Update(0.5f);
    EXPECT_EQ(boat->burning, 1u);
    EXPECT_EQ(boat->drivetrain.wrecked, 1u);
    for (int i = 0; i < 4; ++i)
        boat->Update(0.5f);
    EXPECT_EQ(boat->burning, 1u);
    boat->Update(0.5f);
    EXPECT_EQ(boat->burning, 0u);
    EXPECT_EQ(boat->drivetrain.wrecked, 0u);
    EXPECT_FLOAT_EQ(boat->target.health, 100.0f);
    EXPECT_NEAR(RwFrameGetMatrix(boat->frame)->pos.x, boat->startPoints[0].pos.x, 1e-4f);
}

// The wreck sounds the game mode's explosion on the boat; the frame the hull comes down onto
// the water sounds its water explosion.
TEST_F(SwampboatTest, AWreckExplodesAndALandingOnTheWaterSplashes) {
    SWAMPBOAT* boat = CreateBoat();
    ASSERT_NE(boat, nullptr);
    SoundFixture sounds;
    REQUIRE_SOUND_FIXTURE(sounds);
    sounds.Tone("explos.smx", 1.0);
    sounds.Tone("wtexplos.wav", 1.0);
    SoundSystem system;
    ASSERT_EQ(system.Create(SoundFixture::Window()), 1);
    ScopedValue<SoundSystem*> installed{g_SoundSystem};
    g_SoundSystem = &system;
    char explosion[] = "explos.smx", splash[] = "wtexplos.wav";
    mode_->explosionSound = system.LoadPositionalSound(explosion);
    mode_->waterExplosionSound = system.LoadPositionalSound(splash);
    ASSERT_NE(mode_->explosionSound, nullptr);
    ASSERT_NE(mode_->waterExplosionSound, nullptr);

    SetWater(0.0f);
    PlaceAt(boat, 5.0f);
    boat->Update(0.01f);
    ASSERT_EQ(boat->onWater, 0.0f);
    EXPECT_EQ(system.IsPlaying(mode_->waterExplosionSound), 0) << "in the air";
    PlaceAt(boat, 1.0f);
    boat->Update(0.01f);
    ASSERT_EQ(boat->onWater, 1.0f);
    EXPECT_EQ(system.IsPlaying(mode_->waterExplosionSound), 1) << "the landing";
    EXPECT_EQ(system.IsPlaying(mode_->explosionSound), 0);
    boat->target.health = 0.0f;
    boat->Update(0.01f);
    EXPECT_EQ(system.IsPlaying(mode_->explosionSound), 1) << "the wreck";
    mode_->explosionSound = mode_->waterExplosionSound = nullptr;
}

}  // namespace

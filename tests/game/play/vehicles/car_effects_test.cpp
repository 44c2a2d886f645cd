/*
 * Checks which effects a car starts, by giving it recording effect systems and reading back the
 * calls they collect. SetUp builds a level with one car, and a test then sets wheel, ground or
 * health state, calls one car method and looks up the expected system and slot. The systems,
 * particle definitions, skid marks, coronas and emission timer are globals shared with the car
 * code, so TearDown has to release or restore them before the next test.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/effects/coronas.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/skidmarks.h"
#include "game/effects/wheel_effects.h"
#include "game/level/scene.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"
#include "tests/game/effects/effects_fixture.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

// A player car with recording effect systems, skid marks and coronas set up.
class CarEffectsTest : public CarTest {
protected:
    // The vehicle and start files come before CreateCar, which loads from those folders, and the
    // universe before it too, as the car gets a physics car in it. The detail level is set after
    // CarTest::SetUp, which puts it to 0.
    void SetUp() override {
        CarTest::SetUp();
        MakeCarUniverse();
        WriteVehicle("Jeep", VehicleDesc{});
        WriteStarts(1);
        FillRecordingIndex(&scene_);
        // The skid marks must exist before the car is created: its wheels are expected in their
        // list straight after SetUp.
        gSkidmarks = new Skidmarks(&scene_);
        gCoronas = new Coronas(&scene_);
        car_ = CreateCar("Jeep", 0, 1);
        ASSERT_NE(car_, nullptr);
        g_DetailLevel = 2;
        gEmissionTimer = -1.0f;  // a spawn tick
    }
    // The effect globals go first and the two pointers become null, so a car that the level
    // deletes in CarTest::TearDown finds no freed skid marks or coronas through them.
    void TearDown() override {
        gEmissionTimer = savedTimer_;
        delete gSkidmarks;
        delete gCoronas;
        gSkidmarks = gCoronas = nullptr;
        // The list holds plain pointers, so the systems are deleted one by one before Free drops
        // the array.
        for (int i = 0; i < gEffectSystems.count; ++i)
            delete gEffectSystems.data[i];
        gEffectSystems.Free();
        for (int i = 0; i < gParticleDefs.count; ++i) {
            DestroyParticleDef(gParticleDefs.data[i]);
            delete gParticleDefs.data[i];
        }
        gParticleDefs.Free();
        CarTest::TearDown();
    }
    // The cast is unchecked and so is the index. It holds as long as the list has just the
    // recording systems that FillRecordingIndex put there.
    RecordingSystem* System(int index) { return static_cast<RecordingSystem*>(gEffectSystems.data[index]); }
    // Counts over all systems, so 0 proves that nothing was spawned anywhere, and 1 together with
    // a call in the expected system proves that no other system was used.
    int CallCount() {
        int n = 0;
        for (int i = 0; i < gEffectSystems.count; ++i)
            n += static_cast<int>(System(i)->calls.size());
        return n;
    }
    void ClearCalls() {
        for (int i = 0; i < gEffectSystems.count; ++i)
            System(i)->calls.clear();
    }
    Skidmarks* Skids() { return static_cast<Skidmarks*>(gSkidmarks); }

    // Read when the fixture is constructed, before SetUp overwrites the timer.
    float savedTimer_ = gEmissionTimer;
    CAR* car_ = nullptr;
};

// Rows differ from a spawning row in one gate where possible: dirt throws at speed 20 but not at
// 10, and grass at ground alpha 200 but not at 100. The dust of thin grass lands in a particle
// definition's list, which CallCount does not see, hence the -1. The pavement row spawns with
// speed 2 and no tick, so wheel spin passes both of those gates.
TEST_F(CarEffectsTest, LiveWheelsThrowWhatTheirGroundGives) {
    struct Case {
        const char* what;
        int32_t surface, alpha;
        float speed;
        int32_t detail, player, tick, skid;
        int system, slot;  // -1: nothing is spawned
    } cases[] = {
        {"dirt", SURFACE_DIRT, 255, 20.0f, 2, 1, 1, 0, 3, 3},
        {"gravel", SURFACE_GRAVEL, 255, 20.0f, 2, 1, 1, 0, 4, 4},
        {"thick grass", SURFACE_GRASS, 200, 20.0f, 2, 1, 1, 0, 2, 3},
        {"thin grass gives dust", SURFACE_GRASS, 100, 20.0f, 2, 1, 1, 0, -1, 0},
        {"too slow", SURFACE_DIRT, 255, 10.0f, 2, 1, 1, 0, -1, 0},
        {"no tick", SURFACE_DIRT, 255, 20.0f, 2, 1, 0, 0, -1, 0},
        {"lowest detail", SURFACE_DIRT, 255, 20.0f, 0, 1, 1, 0, -1, 0},
        {"another's car at detail 1", SURFACE_DIRT, 255, 20.0f, 1, 0, 1, 0, -1, 0},
        {"spinning on pavement", SURFACE_PAVEMENT, 255, 2.0f, 1, 1, 0, 1, 1, 5},
    };
    VehicleWheel* wheel = car_->wheels[1];
    for (const Case& c : cases) {
        ClearCalls();
        wheel->contact = 1;
        wheel->surface = c.surface;
        wheel->groundAlpha = c.alpha;
        wheel->material = 5;
        g_DetailLevel = c.detail;
        car_->isPlayerCar = c.player;
        // A negative timer marks a spawn tick; a positive one means that this frame spawns nothing
        // for rolling wheels.
        gEmissionTimer = c.tick ? -1.0f : 1.0f;
        // A live wheel's skid comes from the physics car's wheel, while the replay test below sets
        // the skid of the car's own wheel.
        car_->physicsCar->wheels[1].skid = static_cast<uint32_t>(c.skid);
        car_->SpawnWheelEffects(1, wheel, c.speed);
        if (c.system < 0) {
            EXPECT_EQ(CallCount(), 0) << c.what;
            continue;
        }
        ASSERT_EQ(CallCount(), 1) << c.what;
        const RecordingSystem::Call& call = System(c.system)->calls.at(0);
        EXPECT_EQ(call.slot, c.slot) << c.what;
        EXPECT_EQ(call.args[0].p, wheel->frame) << c.what;
        // Slot 3 is shared by the dirt and thick grass rows, and both pass the wheel's world
        // matrix by address.
        if (c.slot == 3) {
            EXPECT_EQ(call.args[1].p, &wheel->worldMatrix) << c.what;
        }
        if (c.surface == SURFACE_DIRT) {
            EXPECT_EQ(call.args[3].i, 5) << "the material colours the dirt";
        }
    }
}

// Animate reads surface, contact, skid and mph from the car's own fields, and no physics wheel is
// set here. The four wheels take the four surfaces in order, so one call per system shows that
// each wheel chose by its own ground.
TEST_F(CarEffectsTest, ReplayedWheelsThrowByTheirRecordedGround) {
    const int32_t surfaces[] = {SURFACE_DIRT, SURFACE_GRAVEL, SURFACE_GRASS, SURFACE_WATER};
    for (int i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        car_->wheels[i]->contact = 1;
        car_->wheels[i]->surface = surfaces[i];
    }
    car_->drivetrain.mph = 20.0f;
    car_->Animate(0.0f);
    EXPECT_EQ(System(3)->calls.size(), 1u);
    EXPECT_EQ(System(4)->calls.size(), 1u);
    EXPECT_EQ(System(2)->calls.size(), 1u);
    ASSERT_EQ(System(6)->calls.size(), 1u) << "water spray";
    EXPECT_EQ(System(7)->calls.at(0).slot, 21);
    // The other three wheels keep their contact and surfaces, but at 5 mph they throw nothing. The
    // single call left is therefore the smoke of wheel 0, which needs the skid and not the speed.
    ClearCalls();
    car_->wheels[0]->surface = SURFACE_NONE;
    car_->wheels[0]->skid = 1;
    car_->drivetrain.mph = 5.0f;
    car_->Animate(0.0f);
    ASSERT_EQ(System(1)->calls.size(), 1u) << "smoke of a sliding wheel";
    EXPECT_EQ(CallCount(), 1);
}

TEST_F(CarEffectsTest, WheelOverWaterSplashes) {
    const RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
    scene_.reflectionWorld = RwWorldCreate(&box);
    RwFrame* wheel = car_->wheels[0]->frame;
    const RwV3d at = RwFrameGetLTM(wheel)->pos;
    // A small pond half a unit under the left front wheel, not under the right one.
    auto* water = new OBJECT(&scene_);
    water->clump = RwClumpCreate();
    water->frame = RwFrameCreate();
    RwClumpSetFrame(water->clump, water->frame);
    RwGeometry* quad = MakeQuadGeometry(0.2f, {at.x, at.y - 0.5f, at.z}, {0, 0, 255, 255});
    AddAtomic(water->clump, water->frame, quad);
    // Drops the test's own reference; the atomic still holds the geometry.
    RwGeometryDestroy(quad);
    RwWorldAddClump(scene_.reflectionWorld, water->clump);
    const RwMatrix matrix = *RwFrameGetLTM(wheel);
    // The quad is already in the reflection world here, but no target record names its clump as
    // water, so the hit does not count.
    EXPECT_EQ(car_->SplashAt(wheel, &matrix, 0), 0) << "only water targets splash";
    water->target.clump = water->clump;
    water->target.targetKind = TARGET_KIND_WATER;
    TargetRecord* pond = &water->target;
    // The list stores pointers, so Add takes the address of the pointer.
    g_PropTargets.Add(&pond);
    ASSERT_EQ(car_->SplashAt(wheel, &matrix, 0), 1);
    ASSERT_EQ(System(EFFECT_WATER_SPLASH)->calls.size(), 1u);
    EXPECT_EQ(System(EFFECT_WATER_SPLASH)->calls[0].slot, 13);
    EXPECT_FLOAT_EQ(System(EFFECT_WATER_SPLASH)->calls[0].args[1].f, 0.4f);
    ASSERT_EQ(System(EFFECT_WATER_SPRAY)->calls.size(), 1u);
    EXPECT_EQ(System(EFFECT_WATER_SPRAY)->calls[0].slot, 7);
    // The matrix is still that of the left wheel, above the pond. The answer 0 shows that the
    // frame decides where the car looks for water.
    EXPECT_EQ(car_->SplashAt(car_->wheels[1]->frame, &matrix, 0), 0) << "not over the water";
}

TEST_F(CarEffectsTest, GroundDustIsEightParticlesOfTheShadedGroundColour) {
    ScopedValue<float> density(gParticleDensity);
    gParticleDensity = 1.0f;
    auto* def = new ParticleDef{};
    def->startColour = {200, 100, 50, 255};
    def->spawnNumber = 1;
    def->spawnFn = ParticleSpawnStandard;
    def->lifeMin = def->lifeMax = 1.0f;
    // From here the list owns the definition, and TearDown destroys and deletes it.
    gParticleDefs.Add(&def);  // fewer than nine: the last one emits
    RwV3d point = {1.0f, 2.0f, 3.0f};
    const RwMatrix matrix = *RwFrameGetLTM(car_->frame);
    EXPECT_EQ(car_->EmitGroundDust(&point, &matrix, -1), 1);
    ASSERT_EQ(def->particles.count, 8);
    const EffectParticle* p = def->particles.data[0];
    // With the shade of 0.7 the start colour 200, 100, 50 becomes 140, 70, 35. The expected values
    // use the same cast as a byte colour needs.
    EXPECT_EQ(p->red, static_cast<uint8_t>(200 * 0.7f));
    EXPECT_EQ(p->green, static_cast<uint8_t>(100 * 0.7f));
    EXPECT_EQ(p->blue, static_cast<uint8_t>(50 * 0.7f));
    EXPECT_FLOAT_EQ(p->position.z, 3.0f);
    EXPECT_EQ(def->spawnNumber, 1) << "its own count is kept";
}

TEST_F(CarEffectsTest, SkidWheelsFollowThePhysicsCarAndEveryEntryGoesWithTheCar) {
    ASSERT_EQ(Skids()->wheels.count, VEHICLE_WHEEL_COUNT);
    // The entry points straight into the physics car's memory. SetupPhysics replaces that car, so
    // it has to aim the entries at the new wheels without adding four more.
    EXPECT_EQ(Skids()->wheels.data[0]->skiddingRef, reinterpret_cast<int32_t*>(&car_->physicsCar->wheels[0].skid));
    EXPECT_EQ(Skids()->wheels.data[2]->surfaceKindRef, &car_->wheels[2]->surface);
    ASSERT_EQ(car_->SetupPhysics(), 1) << "a rebuilt physics car";
    ASSERT_EQ(Skids()->wheels.count, VEHICLE_WHEEL_COUNT) << "registered once";
    EXPECT_EQ(Skids()->wheels.data[0]->skiddingRef, reinterpret_cast<int32_t*>(&car_->physicsCar->wheels[0].skid));

    auto* coronas = static_cast<Coronas*>(gCoronas);
    static const uint8_t red[4] = {255, 0, 0, 255};
    ASSERT_EQ(coronas->AddCorona(car_->frame, &car_->visible, red, 0, nullptr), 1);
    // One corona hangs on the car's frame and one on a wheel's, so the empty list after Destroy
    // shows that lights on child frames go as well.
    ASSERT_EQ(coronas->AddCorona(car_->wheels[3]->frame, &car_->visible, red, 0, nullptr), 1);
    System(1)->spawnFrame = car_->wheels[1]->frame;
    car_->target.health = -1000.0f;
    car_->Update(1.0f / 60.0f);
    ASSERT_EQ(System(EFFECT_BURNING)->calls.size(), 1u) << "the wreck burns";
    EXPECT_EQ(System(EFFECT_BURNING)->calls[0].args[0].p, car_->clump);
    EXPECT_EQ(System(EFFECT_BURNING)->calls[0].args[2].p, &car_->burning);
    // Taken before Destroy; afterwards the address is just compared in the search and never
    // followed.
    TargetRecord* record = &car_->target;
    ASSERT_EQ(car_->Destroy(), 1);
    EXPECT_EQ(Skids()->wheels.count, 0);
    EXPECT_EQ(coronas->mainList.count, 0);
    EXPECT_EQ(System(1)->spawnFrame, nullptr);
    EXPECT_LT(g_VehicleTargets.Find(&record, 0), 0);
    Skids()->Update(1.0f / 60.0f);  // nothing left to read
}

}  // namespace

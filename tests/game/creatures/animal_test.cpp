/*
 * Calls an animal's steps one at a time and checks what each leaves in the animal, the player's
 * profile and the ramming vehicle. The first fixture needs only swapped globals: its tests build
 * animals in place and write their health and hit fields before calling a step. The second adds a
 * running engine and model folders under the log capture's temporary tree, so that frames, a car
 * chassis and the two loaders can be used. For the loaders, the captured log lines also show which
 * steps ran and in what order.
 */
#include "game/creatures/animal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "support/creature_models.h"
#include "support/log_capture.h"
#include "support/model_kit.h"
#include "support/prop_models.h"
#include "support/scoped.h"
#include "support/test_device.h"

namespace {

constexpr float kAnimalStep = 1.0f / 60.0f;
// Miles per hour in one metre per second: 30 mph becomes 30 / 2.2369363, about 13.41 units of
// velocity.
constexpr float kMphPerUnit = 2.2369363f;

// A game-mode stand-in and the globals an animal reads, put back afterwards.
class AnimalTest : public ::testing::Test {
protected:
    // The ScopedValue members copied the old globals when the fixture was constructed, before this
    // runs, so all of them can be overwritten here. The voice timer starts at -1 so that a queued
    // line shows as a change.
    void SetUp() override {
        g_GameMode = &mode_;
        g_Profile = PlayerProfile{};
        g_LevelLink = LevelLink{};
        // The lambda captures nothing, so the object it returns has to be a static; it is read at
        // each call, and a test may change it later.
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        s_controlled = nullptr;
        g_Animals.Free();
        mode_.voiceTimer = -1.0f;
        mode_.voiceReady = 1;
    }
    // The static and the global list outlive the fixture, so both are emptied here or the next
    // test would see this one's pointers.
    void TearDown() override {
        s_controlled = nullptr;
        g_Animals.Free();
    }
    // Counts lines that contain the text, so a line holding it twice still counts once.
    int CountLines(const std::string& text) const {
        const std::vector<std::string> lines = log_.Lines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    // Gives the index of the first line containing the text, or -1 if there is none. In a check
    // that one line comes before another, a missing later line fails, since no index is below -1.
    int FirstLine(const std::string& text) const {
        const std::vector<std::string> lines = log_.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    static OBJECT* s_controlled;
    GAMEMODE mode_{nullptr, 0, 10};
    LogCapture log_;
    ScopedValue<GAMEMODE*> savedMode_{g_GameMode};
    ScopedValue<PlayerProfile> savedProfile_{g_Profile};
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
};
OBJECT* AnimalTest::s_controlled = nullptr;

// The impulse lies along x, so its length is the x value itself. For 200 the push is 3 * 200 = 600
// along x and 3 * 0.9 * 200 = 540 upwards; the weaker share of 0.75 would give only 450.
TEST_F(AnimalTest, AHitPushesItAndAHardOneFlashesTheDeathWithAStrongerLift) {
    const struct {
        float impulse;
        float lift;  // share of the impulse's length added to the height
    } cases[] = {{ANIMAL_PUSH_IMPULSE, 0.75f}, {200.0f, 0.9f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.impulse);
        ANIMAL animal(nullptr);
        // Health below startHealth is how a hit shows. The reaction brings startHealth down to 40,
        // so the same loss is not seen again in the next frame.
        animal.target.health = 40.0f;
        animal.target.startHealth = ANIMAL_HEALTH;
        animal.target.hitVector = {k.impulse, 0.0f, 0.0f};
        animal.target.hitOrigin = {1.0f, 2.0f, 3.0f};
        animal.ReactToHit();
        EXPECT_FLOAT_EQ(animal.pushImpulse.x, 3.0f * k.impulse);
        EXPECT_FLOAT_EQ(animal.pushImpulse.y, 3.0f * k.lift * k.impulse);
        EXPECT_FLOAT_EQ(animal.pushTimer, ANIMAL_PUSH_SECONDS);
        EXPECT_FLOAT_EQ(animal.target.startHealth, 40.0f) << "the hit is taken once";
        EXPECT_EQ(animal.target.hitVector.x, 0.0f);
        EXPECT_EQ(animal.target.hitOrigin.y, 0.0f);
        EXPECT_EQ(g_Profile.citizensKilled, 0) << "not the player's hit";
    }
}

// Both animals take sixteen player hits, 32 citizens in all. Only the first animal's sixteenth may
// queue the quip: the second gets just as far, but the flag in the shared profile is already set
// by then.
TEST_F(AnimalTest, PlayerHitsCountAsCitizensAndTheSixteenthQueuesTheQuipOncePerProfile) {
    ANIMAL first(nullptr);
    ANIMAL second(nullptr);
    for (ANIMAL* animal : {&first, &second}) {
        for (int hit = 1; hit <= ANIMAL_HITS_BEFORE_QUIP + 1; ++hit) {
            SCOPED_TRACE(hit);
            // Cleared before each hit, so a timer of 2.0 afterwards can only come from this hit
            // and not from an earlier one.
            mode_.voiceTimer = -1.0f;
            mode_.voiceIndex = -1;
            // Each round needs a fresh loss of health, because the previous reaction made
            // startHealth equal to health.
            animal->target.health -= 1.0f;
            animal->target.hitState[0] = 1;
            animal->ReactToHit();
            const bool quip = animal == &first && hit == ANIMAL_HITS_BEFORE_QUIP + 1;
            EXPECT_EQ(mode_.voiceTimer == 2.0f, quip);
            if (quip) {
                // Either of two voice lines may be picked, so the test accepts both.
                EXPECT_TRUE(mode_.voiceIndex == 21 || mode_.voiceIndex == 22) << mode_.voiceIndex;
            }
        }
    }
    EXPECT_EQ(g_Profile.citizensKilled, 2 * (ANIMAL_HITS_BEFORE_QUIP + 1));
    EXPECT_EQ(first.hitCount, static_cast<uint32_t>(ANIMAL_HITS_BEFORE_QUIP + 1));
    EXPECT_EQ(g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT], 1) << "kept in the profile";
}

// Death comes at exactly zero: 0.1 still lives. CheckDeath returns 1 only in the call that finds
// the death, which is what keeps the mutant count at 1 after the second call.
TEST_F(AnimalTest, ItDiesAtZeroHealthCountedOnceAndTheCameraGateKeepsTheDeadOut) {
    ANIMAL animal(nullptr);
    animal.target.health = 0.1f;
    EXPECT_EQ(animal.CheckDeath(), 0);
    animal.target.health = 0.0f;
    animal.target.destroyed = 1;
    EXPECT_EQ(animal.CheckDeath(), 1);
    EXPECT_EQ(animal.CheckDeath(), 0) << "a dead animal dies once";
    EXPECT_EQ(g_Profile.mutantsKilled, 1) << "its death counts as a mutant";
    EXPECT_EQ(animal.target.destroyed, 0);
    EXPECT_FLOAT_EQ(animal.deathTimer, ANIMAL_DEATH_SECONDS);
    EXPECT_EQ(CreatureAlive(&animal), 0);

    ANIMAL alive(nullptr);
    EXPECT_EQ(CreatureAlive(&alive), 1);
    EXPECT_EQ(alive.GateByDistance(100.0f), 1) << "exactly 100.0 is near";
    EXPECT_EQ(alive.GateByDistance(100.1f), 0);
    EXPECT_EQ(alive.active, 0u);
    EXPECT_EQ(alive.GateByDistance(10.0f), 1) << "back when the camera comes near";
    // The dead animal is set active by hand to show that it stays while the camera is near. Once
    // 100.1 has put it out, a distance of 10 does not bring it back, as it did for the live one
    // above.
    animal.active = 1;
    EXPECT_EQ(animal.GateByDistance(10.0f), 1);
    EXPECT_EQ(animal.GateByDistance(100.1f), 0);
    EXPECT_EQ(animal.GateByDistance(10.0f), 0) << "a carcass the camera left stays out";
}

// With an engine: frames, bodies, model files and the loaders' folders.
class AnimalWorldTest : public AnimalTest {
protected:
    // The base part runs first. The engine is already up, since engine_ is a member started during
    // construction, so the file systems can be opened on it. The log is cleared last, which keeps
    // start-up lines out of the counts the tests make.
    void SetUp() override {
        AnimalTest::SetUp();
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Models", log_.tree().win().c_str());
        g_Manager = &manager_;
        log_.Clear();
    }
    // The animal list is emptied before the file systems close; the engine itself stops later,
    // when engine_ is destroyed.
    void TearDown() override {
        AnimalTest::TearDown();
        RwFileSystemManagerClose();
    }
    // The Windows form of the folder the tests fill through tree().Path("Objects/..."). It ends in
    // a backslash because the loaders are handed a folder prefix.
    std::string Folder() const { return log_.tree().win() + "\\Objects\\"; }

    MANAGER manager_;
    ScopedValue<MANAGER*> savedManager_{g_Manager};
    // RenderWare accepts plugins only before the engine is opened, so the whole list goes to the
    // constructor. As the last member it is also the first to be destroyed.
    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach, RwSkinPluginAttach,
                        RwHAnimPluginAttach, RwAnimPluginAttach, RwpBodyPluginAttach, RwSplinePluginAttach},
                       0x100000};
};

// One car is used for every row, with only its kind and chassis speed changed, while each row gets
// a new animal standing inside the car's box.
TEST_F(AnimalWorldTest, AVehicleRamsByTheSpeedOfItsCarModelAndTheBoatHasNone) {
    // A car whose car model's chassis moves along its forward axis.
    RwpBodyDef* def = RwpBodyDefCreate();
    ASSERT_NE(def, nullptr);
    RwpCapsuleInit(&def->volume, 1.0f, 1.0f);
    ASSERT_TRUE(RwpBodyDefComputeMass(def, 1.0f, 0));
    RwpBody* chassis = RwpBodyCreate(def);
    // Drops the test's own hold on the definition once the body has been made from it; from here
    // on only the body is used and destroyed.
    RwpBodyDefRelease(def);
    ASSERT_NE(chassis, nullptr);
    RwpCarDef carDef = {};
    carDef.forward = {0.0f, 0.0f, 1.0f};
    RwpCar model = {};
    model.body = chassis;
    model.def = &carDef;
    CAR car(nullptr);
    car.kind = OBJECT_KIND_CAR;
    car.physicsCar = &model;
    car.frame = RwFrameCreate();
    car.bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
    SetMatrixHeading(RwFrameGetMatrix(car.frame), 0.0f);

    // Above 25 mph the animal loses the speed itself, at or below it a quarter: 25.5 costs 25.5,
    // but 25 costs 6.25 and 20 costs 5. The vehicle loses a twentieth, so 30 costs it 1.5.
    // Reversing counts by its size without the sign. The boat row moves the same chassis, yet no
    // speed is taken from it and neither side loses health.
    const struct {
        const char* name;
        int32_t kind;
        float mph;
        float animalLoss;
        float vehicleLoss;
    } cases[] = {{"30 mph", OBJECT_KIND_CAR, 30.0f, 30.0f, 1.5f},
                 {"30 mph reversing", OBJECT_KIND_CAR, -30.0f, 30.0f, 1.5f},
                 {"20 mph", OBJECT_KIND_CAR, 20.0f, 5.0f, 1.0f},
                 {"25 mph", OBJECT_KIND_TRUCK, 25.0f, 6.25f, 1.25f},
                 {"25.5 mph", OBJECT_KIND_TRUCK, 25.5f, 25.5f, 1.275f},
                 {"the boat has no car model", OBJECT_KIND_SWAMPBOAT, 30.0f, 0.0f, 0.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        car.kind = k.kind;
        chassis->linearVelocity = {0.0f, 0.0f, k.mph / kMphPerUnit};
        car.target.health = 100.0f;
        // Reset for each row, so the 1 found after the ram was set by this row. The boat row
        // expects it too, which shows that it marks the contact and not a loss of health.
        car.target.destroyed = 0;
        ANIMAL animal(nullptr);
        animal.frame = RwFrameCreate();
        animal.bbox = {{-1.0f, -0.5f, -0.5f}, {1.0f, 0.5f, 0.5f}};
        animal.target.health = ANIMAL_HEALTH;
        RwFrameGetMatrix(animal.frame)->pos = {0.5f, 0.0f, 1.5f};
        EXPECT_EQ(animal.CheckRam(&car), 1);
        EXPECT_NEAR(ANIMAL_HEALTH - animal.target.health, k.animalLoss, 1e-3f);
        EXPECT_NEAR(100.0f - car.target.health, k.vehicleLoss, 1e-4f);
        EXPECT_EQ(car.target.destroyed, 1);
        EXPECT_FLOAT_EQ(car.target.hitOrigin.z, 1.5f) << "hit where the animal stands";
        if (k.animalLoss == 30.0f) {
            // Alive at 20 after the first frame, killed in the second, then left alone.
            EXPECT_EQ(animal.CheckDeath(), 0);
            animal.CheckRam(&car);
            EXPECT_EQ(animal.CheckDeath(), 1);
            EXPECT_EQ(animal.CheckRam(&car), 0) << "a dead animal is not rammed";
        }
        // The car's box reaches 2 units along z from the origin, so at 6 the animal is well clear
        // of its front.
        RwFrameGetMatrix(animal.frame)->pos = {0.0f, 0.0f, 6.0f};
        EXPECT_EQ(animal.CheckRam(&car), 0) << "apart";
        // The test made this frame, so it destroys it and clears the pointer before the animal's
        // destructor runs at the end of the round.
        RwFrameDestroy(animal.frame);
        animal.frame = nullptr;
    }
    // The car model is a local and the chassis belongs to the test, so the car lets go of both,
    // and of its frame, before its own destructor runs.
    car.physicsCar = nullptr;
    RwFrameDestroy(car.frame);
    car.frame = nullptr;
    RwpBodyDestroy(chassis);
}

// Runs both loaders first on empty folders, then on a cow, a stray without a model, a deer herd
// and a horse herd without a model. A missing model costs only its own animal or herd, and the
// loader still returns 1.
TEST_F(AnimalWorldTest, LoadersMakeLoneAnimalsAndHerdsAndLeaveNothingBehind) {
    SCENE scene;
    const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
    scene.world = RwWorldCreate(&box);
    ASSERT_NE(scene.world, nullptr);
    // The baseline for the end of the test, where deleting the animals must bring the object list
    // back to this count.
    const int objects = g_ObjectList.count;

    EXPECT_EQ(CreateAnimals(&scene, Folder().c_str(), 1), 0);
    EXPECT_EQ(CreateHerds(&scene, Folder().c_str(), 1), 0);
    EXPECT_EQ(CountLines("Loading Animals"), 1);
    EXPECT_EQ(CountLines("Loading Herds"), 1);
    EXPECT_EQ(CountLines("CreateAnimals:Could not find any Models at"), 2) << "both loaders name the same loader";

    // Cow and deer models (without the animal's idles and deaths); no horse model.
    ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path("Models/Cow")));
    ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path("Models/Deer")));
    ASSERT_TRUE(WritePlacementModel(log_.tree().Path("Objects/Animals/Cow0.dff"), {3.0f, 0.0f, 4.0f}, 30.0f));
    ASSERT_TRUE(WritePlacementModel(log_.tree().Path("Objects/Animals/stray.dff"), {9.0f, 0.0f, 9.0f}, 0.0f));
    const RwV3d herdAt = {0.0f, 0.0f, -40.0f};
    ASSERT_TRUE(WriteZoneModel(log_.tree().Path("Objects/Herds/DeerHerd.dff"), herdAt, {10.0f, 0.5f, 10.0f}));
    ASSERT_TRUE(WriteZoneModel(log_.tree().Path("Objects/Herds/horses.dff"), {40.0f, 0.0f, 0.0f}, {3.0f, 0.5f, 3.0f}));
    log_.Clear();

    EXPECT_EQ(CreateAnimals(&scene, Folder().c_str(), 1), 1);
    ASSERT_EQ(g_Animals.count, 1) << "the stray (a horse) has no model: \"No Clump\"";
    EXPECT_EQ(CountLines("No Clump"), 1);
    auto* cow = static_cast<ANIMAL*>(g_Animals.data[0]);
    EXPECT_EQ(cow->soundSet, VOICE_SET_COW);
    EXPECT_EQ(cow->kind, OBJECT_KIND_HUMAN);
    EXPECT_NEAR(RwFrameGetMatrix(cow->frame)->pos.x, 3.0f, 1e-4f);
    EXPECT_NEAR(HeadingOfMatrix(RwFrameGetMatrix(cow->frame)), 30.0f, 1e-2f);
    // Made in its steps, lit, with the capsule's values and the formation points behind it.
    const int creating = FirstLine("Creating ANIMAL");
    EXPECT_LT(creating, FirstLine("Prepping Object"));
    EXPECT_LT(FirstLine("Prepping Object"), FirstLine("Prep weapon"));
    EXPECT_LT(FirstLine("Prep weapon"), FirstLine("ANIMAL Created"));
    // Eleven lines in all: the stray's animations are looked for as well, although it ends without
    // a clump.
    EXPECT_EQ(CountLines("Could not add Actor"), 5 + 6)
        << "missing animations (the cow's five, the stray's six) are logged";
    EXPECT_FLOAT_EQ(cow->moveForce, 10000.0f);
    EXPECT_FLOAT_EQ(cow->jumpForce, 30.0f);
    EXPECT_FLOAT_EQ(cow->extents[0], 2.0f);
    EXPECT_FLOAT_EQ(cow->extents[1], 1.0f);
    EXPECT_FLOAT_EQ(cow->extents[2], 1.0f);
    EXPECT_FLOAT_EQ(cow->target.health, ANIMAL_HEALTH);
    EXPECT_EQ(cow->target.targetKind, TARGET_KIND_CREATURE);
    ASSERT_NE(cow->formation[0], nullptr);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(cow->formation[0])->pos.x, -1.0f);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(cow->formation[1])->pos.x, 1.0f);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(cow->formation[1])->pos.z, -1.0f);
    // It stands: no drive is ever pressed.
    cow->Update(kAnimalStep);
    EXPECT_EQ(cow->controls.move, 0.0f);
    EXPECT_EQ(cow->controls.turnAxis, 0.0f);

    log_.Clear();
    EXPECT_EQ(CreateHerds(&scene, Folder().c_str(), 1), 1);
    // The cow is already in the list at index 0, so the herd is everything after it.
    const int herd = g_Animals.count - 1;
    EXPECT_EQ(static_cast<ANIMAL*>(g_Animals.data[0]), cow) << "the herds join the lone animals";
    EXPECT_GE(herd, ANIMAL_HERD_LEAST);
    EXPECT_LE(herd, ANIMAL_HERD_LEAST + ANIMAL_HERD_SPREAD - 1);
    // One line for each deer and one more for the single horse that was tried.
    EXPECT_EQ(CountLines("Creating ANIMAL"), herd + 1) << "the horse herd is given up at its first animal";
    float farthest = 0.0f;
    float firstHeading = -1.0f;
    bool turned = false;
    for (int i = 1; i < g_Animals.count; ++i) {
        auto* deer = static_cast<ANIMAL*>(g_Animals.data[i]);
        EXPECT_EQ(deer->soundSet, VOICE_SET_DEER);
        const RwMatrix* m = RwFrameGetMatrix(deer->frame);
        const float dx = m->pos.x - herdAt.x;
        const float dz = m->pos.z - herdAt.z;
        // Right and at offsets each below half the box's side.
        EXPECT_LT(std::sqrt(dx * dx + dz * dz), 10.0f * std::sqrt(2.0f));
        // Two offsets of up to 10 give at most sqrt(200), about 14.14, the bound checked above.
        // The farthest deer must also be more than 5 away, so a herd piled up at the centre fails.
        farthest = std::max(farthest, std::sqrt(dx * dx + dz * dz));
        const float heading = HeadingOfMatrix(m);
        // A negative value means no heading has been kept yet. The first deer sets the reference,
        // and one other deer more than 1.0 away from it is enough.
        if (firstHeading < 0.0f) firstHeading = heading;
        turned = turned || std::fabs(heading - firstHeading) > 1.0f;
    }
    EXPECT_GT(farthest, 10.0f * 0.5f) << "the spiral widens to about half the box";
    EXPECT_TRUE(turned) << "each faces its own way";

    // Deleting the animals leaves no list holding them.
    std::vector<OBJECT*> made(g_Animals.data, g_Animals.data + g_Animals.count);
    // Walks a copy of the pointers, because deleting an animal also takes it out of g_Animals, and
    // a loop over the live list would step over entries.
    for (OBJECT* animal : made)
        delete animal;
    EXPECT_EQ(g_Animals.count, 0);
    EXPECT_EQ(g_CreatureTargets.count, 0);
    EXPECT_EQ(g_ObjectList.count, objects);
    // The world goes after the animals that were loaded into it, and the scene's pointer is
    // cleared so that it does not outlive the world.
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
}

}  // namespace

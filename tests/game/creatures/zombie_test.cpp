/*
 * Tests the zombie from single rules up to whole frames of hunting. The ZombieTest cases set
 * fields on a bare zombie without scene or model and call one method, while the ZombieWorldTest
 * cases start an engine, write sample model files and mostly drive Update. Tests that hunt follow
 * one path: the first Update brings the zombie into the world, the next stands it up once risen is
 * set, and later ones engage the object returned by the controlledObject callback. The zombies
 * read the game mode, profile and level link through globals, which the fixture replaces and puts
 * back. Frames and worlds made by a test are destroyed by that test.
 */
#include "game/creatures/zombie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "game/level/actor.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "app/sound/sound_record.h"
#include "game/level/level_index.h"
#include "game/level/props/door.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/vehicle.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_def.h"
#include "support/creature_models.h"
#include "support/fuzz_seed.h"
#include "support/log_capture.h"
#include "support/model_kit.h"
#include "support/scoped.h"
#include "support/ragdoll_writer.h"
#include "support/spline_writer.h"
#include "support/test_device.h"

namespace {

constexpr float kZombieStep = 1.0f / 60.0f;

// A game-mode stand-in and the globals a zombie reads, put back afterwards.
class ZombieTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_GameMode = &mode_;
        g_Profile = PlayerProfile{};
        g_LevelLink = LevelLink{};
        // The lambda captures nothing and reads a static member, so a test changes the hunted
        // object just by assigning s_controlled, even in the middle of a run.
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        s_controlled = nullptr;
        g_Zombies.Free();
    }
    void TearDown() override {
        s_controlled = nullptr;
        // Emptied on both sides of a test, so checks on g_Zombies.count start from zero and no
        // entry reaches the next test.
        g_Zombies.Free();
    }
    int CountLines(const std::string& text) const {
        const std::vector<std::string> lines = log_.Lines();
        // Matches the text anywhere in a line, so a short text also counts the longer messages
        // that contain it.
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    static OBJECT* s_controlled;
    GAMEMODE mode_{nullptr, 0, 10};
    LogCapture log_;
    // Member initialisers run before SetUp, so these hold the real globals and not the
    // replacements. They are declared after mode_ and therefore destroyed before it, which means
    // g_GameMode no longer points at mode_ when mode_ goes.
    ScopedValue<GAMEMODE*> savedMode_{g_GameMode};
    ScopedValue<PlayerProfile> savedProfile_{g_Profile};
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
};
OBJECT* ZombieTest::s_controlled = nullptr;

TEST_F(ZombieTest, HealthBelowZeroKillsAndCountsWhereItShould) {
    const struct {
        float health;
        int32_t playerHit;
        int32_t challenge;
        bool dies;
        int mutants;
        int challengeKills;
    } cases[] = {
        {0.0f, 1, 0, false, 0, 0}, {-0.1f, 0, 0, true, 0, 0}, {-0.1f, 1, 0, true, 1, 0}, {-0.1f, 1, 1, true, 0, 1}};
    // Zero health is still alive; only a value below zero kills. A kill counts only with the
    // player-hit flag in hitState[0], and then in one place: challengeCount while a challenge is
    // active, mutantsKilled otherwise.
    for (const auto& k : cases) {
        ZOMBIE zombie(nullptr);
        g_Profile.mutantsKilled = 0;
        mode_.challengeCount = 0;
        mode_.challengeActive = k.challenge;
        zombie.target.health = k.health;
        zombie.target.hitState[0] = k.playerHit;
        EXPECT_EQ(zombie.CheckDeath() != 0, k.dies) << k.health;
        EXPECT_EQ(zombie.dead != 0, k.dies) << k.health;
        EXPECT_EQ(g_Profile.mutantsKilled, k.mutants);
        EXPECT_EQ(mode_.challengeCount, k.challengeKills);
        if (k.dies) {
            EXPECT_FLOAT_EQ(zombie.deadTimer, ZOMBIE_DEAD_SECONDS);
        }
        // The second call must return 0 although health is still below zero, otherwise every later
        // frame would count the same kill again.
        EXPECT_EQ(zombie.CheckDeath(), 0) << "a dead zombie dies once";
    }
}

TEST_F(ZombieTest, ImpulseAboveNineteenKnocksDown) {
    const struct {
        float impulse;
        bool down;
    } cases[] = {{19.0f, false}, {19.01f, true}};
    // The two rows sit on either side of the limit: 19.0 only staggers and starts the push timer,
    // 19.01 knocks down and starts the down timer. The two outcomes exclude each other.
    for (const auto& k : cases) {
        ZOMBIE zombie(nullptr);
        zombie.target.health = 100.0f;
        // startHealth above health is a hit not yet answered, here 50 points. ReactToHit brings
        // startHealth down to health and clears the hit vector, so the same hit is not answered
        // again on the next frame.
        zombie.target.startHealth = 150.0f;
        zombie.target.hitVector = {k.impulse, 0.0f, 0.0f};
        zombie.ReactToHit();
        EXPECT_EQ(zombie.down != 0, k.down) << k.impulse;
        EXPECT_EQ(zombie.staggered != 0, !k.down) << k.impulse;
        EXPECT_FLOAT_EQ(zombie.downTimer, k.down ? ZOMBIE_DOWN_SECONDS : 0.0f);
        EXPECT_FLOAT_EQ(zombie.pushTimer, k.down ? 0.0f : ZOMBIE_PUSH_SECONDS);
        EXPECT_FLOAT_EQ(zombie.target.startHealth, 100.0f) << "the hit is taken once";
        EXPECT_EQ(zombie.target.hitVector.x, 0.0f);
    }
}

TEST_F(ZombieTest, GroansComeLessOftenAfterSavePointSix) {
    // The values fit 10 + (draw % 100) / 10: a draw of 199 leaves 99 and gives 19.9. Past save
    // point 6 the result doubles, so 99 gives 2 * 19.9 = 39.8.
    EXPECT_FLOAT_EQ(ZOMBIE::GroanInterval(6, 0), 10.0f);
    EXPECT_FLOAT_EQ(ZOMBIE::GroanInterval(6, 199), 19.9f);
    EXPECT_FLOAT_EQ(ZOMBIE::GroanInterval(7, 0), 20.0f);
    EXPECT_FLOAT_EQ(ZOMBIE::GroanInterval(7, 99), 39.8f);
}

TEST_F(ZombieTest, DistanceGateAndBottleChallengeTakeItOutOfTheWorld) {
    ZOMBIE zombie(nullptr);
    // The limit is exclusive: 99.9 is inside and 100.0 is already out. Each call sets inWorld
    // again, so a zombie that left can come back.
    EXPECT_EQ(zombie.GateByDistance(99.9f), 1);
    EXPECT_EQ(zombie.inWorld, 1u);
    EXPECT_EQ(zombie.GateByDistance(100.0f), 0);
    EXPECT_EQ(zombie.inWorld, 0u);
    EXPECT_EQ(zombie.GateByDistance(10.0f), 1) << "back in place when the camera comes near";
    mode_.challengeActive = 1;
    mode_.challengeKind = 0;
    EXPECT_EQ(zombie.GateByDistance(10.0f), 0) << "the bottle challenge clears the zombies";
    zombie.dead = 1;
    // The challenge is switched off again so that only the dead flag can keep the gate shut.
    mode_.challengeActive = 0;
    EXPECT_EQ(zombie.GateByDistance(10.0f), 0) << "the dead stay out";
}

TEST_F(ZombieTest, ModelFoldersFromFileNames) {
    const struct {
        const char* name;
        const char* model;
    } cases[] = {{"woman1_path.spl", "ZombieWoman1"}, {"man1.dff", "ZombieMan1"},
                 {"guard0.dff", "ZombieGuard"},       {"deputyfat.dff", "ZombieDeputy"},
                 {"slim2.spl", "ZombieGrubwellSlim"}, {"x.spl", ""}};
    // Numbers count for the men and women but not for the guard, so guard0 gives plain
    // ZombieGuard, and deputyfat gives ZombieDeputy. An unknown name gives an empty string, not a
    // null pointer.
    for (const auto& k : cases)
        EXPECT_STREQ(ZombieModelName(ZombieModelFromName(k.name)), k.model) << k.name;
    EXPECT_STREQ(ZombieModelName(ZombieRandomModel(7)), "ZombieMan0");
    EXPECT_STREQ(ZombieModelName(ZombiePackModel(2)), "ZombieGrubwellFat");
}

// With an engine: frames, model files and the loaders' folders.
class ZombieWorldTest : public ZombieTest {
protected:
    void SetUp() override {
        ZombieTest::SetUp();
        // The engine is started by the member's constructor, so it is already running here. The
        // file systems come after it, and the log is cleared last so that start-up messages do not
        // enter the line counts.
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        log_.Clear();
    }
    void TearDown() override {
        // The base goes first so that the zombie list is emptied while the file systems and the
        // engine are still up; engine_ itself is destroyed only after TearDown.
        ZombieTest::TearDown();
        RwFileSystemManagerClose();
    }
    // The loaders take Windows-style paths with backslashes, while the tests write the same files
    // through tree().Path with forward slashes.
    std::string Folder() const { return log_.tree().win() + "\\Objects\\"; }

    // RenderWare plugins have to be attached before the engine is opened, because they extend the
    // size of its objects. That is why the list goes to the constructor.
    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach, RwSkinPluginAttach,
                        RwHAnimPluginAttach, RwAnimPluginAttach, RwpBodyPluginAttach, RwSplinePluginAttach},
                       0x100000};
};

TEST_F(ZombieWorldTest, RunOverAboveFiveMilesAnHourAtAnyHeading) {
    OBJECT car(nullptr);
    car.kind = OBJECT_KIND_CAR;
    car.frame = RwFrameCreate();
    car.bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
    SetMatrixHeading(RwFrameGetMatrix(car.frame), 135.0f);  // turned past 90 degrees
    const struct {
        float mph;
        bool killed;
    } cases[] = {{5.0f, false}, {-5.0f, false}, {5.1f, true}, {-5.1f, true}};
    // Speed counts by its size, so reversing at 5.1 kills just as driving forward does, and
    // exactly 5.0 does not.
    for (const auto& k : cases) {
        ZOMBIE zombie(nullptr);
        zombie.frame = RwFrameCreate();
        zombie.bbox = {{0.25f, 1.0f, 0.25f}, {-0.25f, -1.0f, -0.25f}};
        // About 0.71 from the car's centre, inside its half-width of 1 at any heading, so the
        // boxes overlap in every row and only the speed decides.
        RwFrameGetMatrix(zombie.frame)->pos = {0.5f, 0.0f, 0.5f};
        g_Profile.mutantsKilled = 0;
        EXPECT_EQ(zombie.CheckRunOver(&car, k.mph) != 0, k.killed) << k.mph;
        EXPECT_EQ(g_Profile.mutantsKilled, k.killed ? 1 : 0) << "a run-over counts without the player-hit flag";
        // The test made this frame, so it destroys it and clears the pointer before the zombie's
        // destructor runs.
        RwFrameDestroy(zombie.frame);
        zombie.frame = nullptr;
    }
    RwFrameDestroy(car.frame);
    car.frame = nullptr;
}

TEST_F(ZombieWorldTest, PathsAdvanceWithinReachAndWrap) {
    ZOMBIE zombie(nullptr);
    const std::vector<RwV3d> points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    std::vector<RwV3d> internal = points;
    zombie.path = RwSplineCreate(static_cast<RwInt32>(points.size()), 2, points.data());
    ASSERT_NE(zombie.path, nullptr);
    zombie.hasPath = 1;
    zombie.pathPoints = static_cast<float>(RwSplineGetNumControlPoints(zombie.path));
    // Start on the last of the four points, index 3, so that a single advance has to wrap.
    zombie.pathPoint = zombie.pathPoints - 1.0f;
    RwMatrix at = {};
    const RwV3d up = {0, 1, 0};
    // The smooth curve need not pass through its control points, so the goal is evaluated from the
    // spline, here at 3 / 4 = 0.75, and not taken from the point list.
    RwSplineEvaluateMatrix(zombie.path, rwSPLINEPATHSMOOTH, zombie.pathPoint / zombie.pathPoints, &up, &at);
    const RwV3d far = {at.pos.x + 50.0f, at.pos.y, at.pos.z};
    zombie.AdvancePath(&far);
    EXPECT_FLOAT_EQ(zombie.pathPoint, zombie.pathPoints - 1.0f) << "a far point stays the goal";
    // 2.1 is just inside the reach of 2.2. The index goes from 3 to 4, which equals the point
    // count, and so becomes 0.
    const RwV3d near = {at.pos.x + 2.1f, at.pos.y, at.pos.z};
    zombie.AdvancePath(&near);
    EXPECT_FLOAT_EQ(zombie.pathPoint, 0.0f) << "within 2.2 the last point wraps to the first";
}

TEST_F(ZombieWorldTest, BadPathsAndMissingModelsLeaveNothing) {
    log_.tree().WriteFile("short.spl", "");
    const std::vector<RwV3d> three = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    const std::vector<RwUInt8> bytes = SplineFile("short", 1, three);
    log_.tree().WriteFile("three.spl", std::string(bytes.begin(), bytes.end()));
    const std::string base = log_.tree().win() + "\\";
    // Counted before any zombie is made, so the last check shows that every failed creation has
    // left the object list as it was.
    const int objects = g_ObjectList.count;
    // Three ways to fail: no file, an empty file, and a well-formed path with three points where
    // four are needed. Each must return 0 before an actor is made.
    for (const char* file : {"missing.spl", "short.spl", "three.spl"}) {
        ZOMBIE zombie(nullptr);
        const std::string path = base + file;
        EXPECT_EQ(zombie.Create(base.c_str(), path.c_str(), 0, 0, nullptr), 0) << file;
        EXPECT_EQ(zombie.path, nullptr) << file;
        EXPECT_EQ(zombie.actor, nullptr) << file;
    }
    {
        ZOMBIE unplaced(nullptr);
        EXPECT_EQ(unplaced.Create(base.c_str(), nullptr, 0, 0, nullptr), 0) << "neither path nor placement";
    }
    // A folder without the model: "No Clump", and nothing left in the lists.
    RwMatrix placement = {};
    // A proper placement lets Create get past the placement check, so the failure comes from the
    // model.
    SetMatrixHeading(&placement, 0.0f);
    // Allocated with new because DiscardCreature disposes of it; the test must not delete it
    // again.
    auto* modelless = new ZOMBIE(nullptr);
    EXPECT_EQ(modelless->Create((base + "Nowhere\\").c_str(), nullptr, 0, 0, &placement), 0);
    EXPECT_EQ(CountLines("No Clump"), 1);
    EXPECT_EQ(g_CreatureTargets.count, 0);
    DiscardCreature(modelless);
    EXPECT_EQ(g_ObjectList.count, objects);
}

TEST_F(ZombieWorldTest, LoadersHordesPacksAndEmptyFolders) {
    CreateZombies(nullptr, Folder().c_str(), 1, 0);
    // Two, because the packs' message contains the same words and CountLines matches parts of
    // lines.
    EXPECT_EQ(CountLines("Loading Zombies"), 2) << "the zombies' line and the packs' line";
    EXPECT_EQ(CountLines("Loading Zombies Packs"), 1);
    EXPECT_EQ(CountLines("CreateZombies:Could not find any Models at"), 2) << "placements and packs";

    // One placement is enough: the grave file stands for a whole horde, which is why between 10
    // and 14 creations are tried below.
    ASSERT_TRUE(WriteModelFile(log_.tree().Path("Objects/Zombies/graveHuge.dff"), MakePlacementClump({0, 0, 40}, 0)));
    ASSERT_TRUE(WriteModelFile(log_.tree().Path("Objects/Packs/MutantPack0.dff"), MakePlacementClump({5, 0, 0}, 0)));
    log_.Clear();
    CreateZombies(nullptr, Folder().c_str(), 1, 0);
    // No zombie model exists here: each horde member is tried and refused.
    const int tried = CountLines("Creating ZOMBIE");
    EXPECT_GE(tried, 10);
    EXPECT_LE(tried, 14);
    // A refused zombie must not stay in the class list, or later updates would run on a creature
    // without a model.
    EXPECT_EQ(g_Zombies.count, 0);
    EXPECT_EQ(CountLines("CreateZombies:Could not find any Models at"), 0) << "the mutant pack is there, and skipped";
}

TEST_F(ZombieWorldTest, SampleModelMakesAZombieThatEntersDiesAndLeavesNothing) {
    ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path("Models/ZombieMan0")));
    SCENE scene;
    const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
    // The world reaches 1000 units each way, so every position used here lies well inside it.
    scene.world = RwWorldCreate(&box);
    ASSERT_NE(scene.world, nullptr);
    const std::string folder = log_.tree().win() + "\\Models\\ZombieMan0\\";
    RwMatrix placement = {};
    SetMatrixHeading(&placement, 90.0f);
    placement.pos = {0.0f, 0.0f, 40.0f};
    {
        // Made with new so that the delete below can be checked for its effects: the target is
        // gone and the log has one line about it.
        auto* zombie = new ZOMBIE(&scene);
        ASSERT_EQ(zombie->Create(folder.c_str(), nullptr, 0, 0, &placement), 1);
        EXPECT_EQ(CountLines("ZOMBIE Created"), 1);
        ASSERT_NE(zombie->actor, nullptr);
        EXPECT_EQ(zombie->actor->anims.count, 9);
        EXPECT_NE(zombie->spitWeapon, nullptr) << "the mouth tag gives the vomit";
        EXPECT_EQ(zombie->inWorld, 0u) << "a new zombie waits for the distance gate";
        EXPECT_EQ(g_CreatureTargets.count, 1);
        EXPECT_FLOAT_EQ(zombie->target.maxHealth, ZOMBIE_HEALTH);
        EXPECT_NEAR(RwFrameGetMatrix(zombie->frame)->pos.z, 40.0f, 1e-4f);
        // No camera: the gate counts the zombie as near, and it comes in.
        zombie->Update(kZombieStep);
        EXPECT_EQ(zombie->inWorld, 1u);
        // Setting risen by hand skips the wait underground, so the next Update can stand the
        // zombie up straight away.
        zombie->risen = 1;
        zombie->Update(kZombieStep);
        EXPECT_EQ(zombie->buried, 0u) << "a risen zombie stands up at once";
        zombie->target.health = -0.1f;
        // Death is noticed inside Update: health is already below zero, and the frame's own check
        // sets dead.
        zombie->Update(kZombieStep);
        EXPECT_EQ(zombie->dead, 1u);
        zombie->Respawn();
        EXPECT_EQ(zombie->dead, 1u) << "the killed stay dead";
        delete zombie;
    }
    EXPECT_EQ(g_CreatureTargets.count, 0);
    EXPECT_EQ(CountLines("Destroyed ZOMBIE Object"), 1);
    {
        // A dead human rises in place, keeping its heading, filed with the zombies.
        OBJECT human(&scene);
        human.frame = RwFrameCreate();
        SetMatrixHeading(RwFrameGetMatrix(human.frame), 270.0f);
        RwFrameGetMatrix(human.frame)->pos = {5.0f, 0.0f, 5.0f};
        // The new zombie takes its place and heading from the human's frame, so that frame must
        // stay alive during the call. The caller gets the zombie and deletes it here.
        ZOMBIE* risen = RaiseZombie(&human, folder.c_str(), 0.5f, 0);
        ASSERT_NE(risen, nullptr);
        EXPECT_EQ(g_Zombies.count, 1);
        EXPECT_EQ(risen->male, 0u);
        EXPECT_EQ(risen->kind, OBJECT_KIND_MONSTER);
        EXPECT_NEAR(HeadingOfMatrix(RwFrameGetMatrix(risen->frame)), 270.0f, 1e-3f);
        delete risen;
        EXPECT_EQ(g_Zombies.count, 0) << "a deleted zombie leaves its class list";
        RwFrameDestroy(human.frame);
        human.frame = nullptr;
    }
    // Everything built on this world was deleted or went out of scope in the blocks above, so it
    // can go now. The pointer is cleared before the scene itself is destroyed.
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
}

TEST_F(ZombieWorldTest, MissingAttackAnimationBitesTwiceASecondAtMost) {
    const std::string host = log_.tree().Path("Models/ZombieMan1");
    ASSERT_TRUE(WriteZombieModelFolder(host));
    // Only the walk is left: every later index is missing, so a bite never plays.
    for (const char* file : {"Idle.anm", "Attack.anm", "Eat.anm", "Hit.anm", "Puke.anm", "getup.anm"})
        std::filesystem::remove(host + "/" + file);
    SCENE scene;
    const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
    scene.world = RwWorldCreate(&box);
    RwMatrix placement = {};
    SetMatrixHeading(&placement, 0.0f);
    {
        OBJECT prey(&scene);
        prey.frame = RwFrameCreate();
        // One unit ahead of the zombie at the origin, close enough to bite without walking.
        RwFrameGetMatrix(prey.frame)->pos = {0.0f, 0.0f, 1.0f};
        prey.target.health = 100.0f;
        s_controlled = &prey;
        ZOMBIE zombie(&scene);
        ASSERT_EQ(zombie.Create((log_.tree().win() + "\\Models\\ZombieMan1\\").c_str(), nullptr, 0, 0, &placement), 1);
        EXPECT_EQ(zombie.actor->anims.count, 1);
        zombie.risen = 1;
        for (int frame = 0; frame < 60; ++frame)
            zombie.Update(kZombieStep);
        // A bite takes 2 health, so a prey left at 96 has been bitten twice. With no animation to
        // pace the bites, only the half-second limit holds them back.
        const float bites = (100.0f - prey.target.health) / 2.0f;
        // One second at two bites a second makes about two; the range leaves room for the frames
        // spent entering and standing up, and for a bite on the edge.
        EXPECT_GE(bites, 1.0f);
        EXPECT_LE(bites, 3.0f) << "one bite per half second";
        // The zombie lives until the end of this block, so it must lose its prey before the prey's
        // frame is destroyed.
        s_controlled = nullptr;
        RwFrameDestroy(prey.frame);
        prey.frame = nullptr;
    }
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
}

// A sample-model zombie takes its head, its vomit and its voices from the game: the head
// is the record's headshot atomic, the vomit a projectile of the spit row from the mouth,
// and the sounds are the game mode's zombie voice sets.
TEST_F(ZombieWorldTest, HeadVomitAndVoicesComeFromTheGame) {
    ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path("Models/ZombieMan2")));
    SoundRecord vomit = {}, groan = {}, cry = {}, bite = {}, femaleGroan = {};
    // Set 12 supplies the vomit, 13 the male voices and 14 the female ones. Each record is a
    // separate object, so comparing addresses shows exactly which slot was read.
    mode_.voiceSets[12].attack2 = &vomit;
    mode_.voiceSets[13].idle1 = &groan;
    mode_.voiceSets[13].defend = &cry;
    mode_.voiceSets[13].attack = &bite;
    mode_.voiceSets[14].idle1 = &femaleGroan;
    SCENE scene;
    const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
    scene.world = RwWorldCreate(&box);
    RwMatrix placement = {};
    SetMatrixHeading(&placement, 0.0f);
    {
        OBJECT prey(&scene);
        prey.frame = RwFrameCreate();
        RwFrameGetMatrix(prey.frame)->pos = {0.0f, 0.0f, 4.0f};  // ahead, inside vomit range
        prey.target.health = 100.0f;
        s_controlled = &prey;
        ZOMBIE zombie(&scene);
        ASSERT_EQ(zombie.Create((log_.tree().win() + "\\Models\\ZombieMan2\\").c_str(), nullptr, 0, 0, &placement), 1);
        ASSERT_NE(zombie.actor->headAtomic, nullptr);
        EXPECT_EQ(zombie.target.headAtomic, zombie.actor->headAtomic) << "hits test the head for headshots";
        ASSERT_NE(zombie.spitWeapon, nullptr);
        EXPECT_EQ(zombie.spitWeapon->type, WEAPON_SPIT);
        EXPECT_NE(zombie.spitWeapon->muzzleFrame, nullptr);
        EXPECT_EQ(zombie.spitSound, &vomit);
        // The record started at zero, so creating the zombie wrote this scale into a sound record
        // owned by the game mode.
        EXPECT_FLOAT_EQ(vomit.distanceScale, 2.0f);
        EXPECT_EQ(ZombieGroanSound(1), &groan);
        EXPECT_EQ(ZombieHurtSound(1), &cry);
        EXPECT_EQ(ZombieBiteSound(1), &bite);
        EXPECT_EQ(ZombieGroanSound(0), &femaleGroan);
        zombie.risen = 1;
        // The first frames go on entering the world and standing up, so up to ten are allowed. The
        // loop stops on the frame of the first projectile, before the cooldown has started to run
        // down.
        for (int frame = 0; frame < 10 && g_Projectiles.count == 0; ++frame)
            zombie.Update(kZombieStep);
        ASSERT_EQ(g_Projectiles.count, 1) << "the zombie vomits at its prey 4 units ahead";
        EXPECT_GE(zombie.attackCooldown, 3.5f) << "3.5 s + up to 0.495 s before the next vomit";
        // The random part is a draw of 0 to 99 times 0.005, so the longest wait is 3.5 + 0.495 =
        // 3.995 seconds.
        EXPECT_LE(zombie.attackCooldown, 3.5f + 99 * 0.005f + 1e-4f);
        EXPECT_EQ(g_Projectiles.data[0]->type, WEAPON_SPIT);
        EXPECT_EQ(zombie.actor->currentAnimIndex, ZOMBIE_ANIM_VOMIT);
        // The projectile list is global, so the shot is cleared here or it would still be counted
        // in a later test.
        ClearProjectiles();
        s_controlled = nullptr;
        RwFrameDestroy(prey.frame);
        prey.frame = nullptr;
    }
    // The fixture puts the real pointer back afterwards, so clearing the global here does not
    // reach other tests.
    g_GameMode = nullptr;
    EXPECT_EQ(ZombieVomitSound(), nullptr) << "no game, no voices";
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
}

// The farm zombies wait for the farmhouse door: the rise countdown runs only while the
// door word is set.
TEST_F(ZombieTest, FarmZombiesRiseOnlyOnceTheDoorIsOpen) {
    int32_t door = 0;
    ZOMBIE zombie(nullptr);
    // The flags are set by hand to the state of a zombie already on its way up, because nothing
    // here goes through Create or Update.
    zombie.inWorld = 1;
    zombie.rising = 1;
    zombie.approached = 1;
    // 0.05 seconds is three frames, so ten frames are more than enough for the countdown. Staying
    // buried in the first loop therefore has to come from the door word.
    zombie.riseTimer = 0.05f;
    // The zombie keeps the address and reads the word again each frame, so changing door later
    // takes effect. The word must outlive the zombie.
    zombie.doorWord = &door;
    for (int frame = 0; frame < 10; ++frame)
        zombie.PreUpdate(kZombieStep);
    EXPECT_EQ(zombie.buried, 1u) << "the farmhouse door is shut";
    door = 1;
    for (int frame = 0; frame < 10; ++frame)
        zombie.PreUpdate(kZombieStep);
    EXPECT_EQ(zombie.buried, 0u);
    EXPECT_EQ(zombie.down, 1u) << "it gets up";
    ScopedValue<DOOR*> savedDoor{g_FarmHouseDoor};
    g_FarmHouseDoor = nullptr;
    EXPECT_EQ(FarmHouseDoorWord(), nullptr) << "no farmhouse door, no condition";
}

// On foot on the town and farm levels, a zombie beside the player's last vehicle steers
// round it even with no wall ahead; elsewhere it walks straight at its goal.
TEST_F(ZombieWorldTest, SteersRoundThePlayersLastVehicle) {
    ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path("Models/ZombieMan3")));
    ScopedValue<int32_t> savedLevel{g_LevelIndex};
    SCENE scene;
    const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
    scene.world = RwWorldCreate(&box);
    const struct {
        int32_t level;
        float vehicleZ;
        int32_t playerKind;
        bool steers;
    } cases[] = {{1, 2.0f, OBJECT_KIND_PLAYER, true},
                 {0, 2.0f, OBJECT_KIND_PLAYER, true},
                 {2, 2.0f, OBJECT_KIND_PLAYER, false},
                 {1, 3.5f, OBJECT_KIND_PLAYER, false},
                 {1, 2.0f, OBJECT_KIND_CAR, false}};
    // The first row steers, and so does level 0. Each of the other three changes one thing: the
    // level, the vehicle's distance from 2.0 to 3.5, or a player who is a car and so not on foot.
    for (const auto& k : cases) {
        g_LevelIndex = k.level;
        OBJECT player(&scene);
        player.kind = k.playerKind;
        player.frame = RwFrameCreate();
        // 15 units is within the range of 20 at which a zombie engages, so it hunts in every row
        // and only the steering differs.
        RwFrameGetMatrix(player.frame)->pos = {0.0f, 0.0f, 15.0f};
        player.target.health = 100.0f;
        s_controlled = &player;
        VEHICLE parked(&scene);
        parked.frame = RwFrameCreate();
        RwFrameGetMatrix(parked.frame)->pos = {0.0f, 0.0f, k.vehicleZ};
        // vehicleIndex picks the player's last vehicle out of this table, so both have to be set.
        mode_.vehicles[0] = &parked;
        mode_.vehicleIndex = 0;
        RwMatrix placement = {};
        SetMatrixHeading(&placement, 0.0f);
        {
            ZOMBIE zombie(&scene);
            ASSERT_EQ(zombie.Create((log_.tree().win() + "\\Models\\ZombieMan3\\").c_str(), nullptr, 0, 0, &placement),
                      1);
            zombie.risen = 1;
            zombie.Update(kZombieStep);  // into the world
            zombie.Update(kZombieStep);  // stands up
            zombie.Update(kZombieStep);  // hunts
            ASSERT_EQ(zombie.engaged, 1u) << k.level;
            // The player and the vehicle both lie straight ahead at x = 0, so a steer point nearly
            // 3 units to the side can only come from going round the vehicle.
            const bool steered = std::fabs(zombie.steerPoint.x) > 2.9f;
            EXPECT_EQ(steered, k.steers) << "level " << k.level << ", vehicle at " << k.vehicleZ << ", kind "
                                         << k.playerKind;
        }
        // mode_ outlives this pass of the loop, so it must drop the vehicle before parked goes out
        // of scope.
        mode_.vehicles[0] = nullptr;
        RwFrameDestroy(parked.frame);
        parked.frame = nullptr;
        RwFrameDestroy(player.frame);
        player.frame = nullptr;
        s_controlled = nullptr;
    }
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
}

// The first hit by the player, while the player faces the zombie, queues quip 5 once per
// profile.
TEST_F(ZombieWorldTest, TheFirstHitFacedByThePlayerQueuesQuipFive) {
    g_Profile.quipFlags[PROFILE_QUIP_FIRST_HIT] = 0;
    OBJECT player(nullptr);
    player.frame = RwFrameCreate();
    RwMatrix* m = RwFrameGetMatrix(player.frame);
    RwMatrixSetIdentity(m);
    // Both right and at are flipped, which is a half turn about the up axis. Flipping only one of
    // them would make a mirror and not a rotation.
    m->right = {-1.0f, 0.0f, 0.0f};
    m->at = {0.0f, 0.0f, -1.0f};  // looking back at the zombie
    m->pos = {0.0f, 0.0f, 4.0f};
    s_controlled = &player;
    {
        ZOMBIE zombie(nullptr);
        zombie.frame = RwFrameCreate();
        // A negative timer and index mean that no voice is waiting, so a new quip can be queued
        // and seen.
        mode_.voiceTimer = -1.0f;
        mode_.voiceIndex = -1;
        zombie.target.hitState[0] = 1;
        zombie.ReactToHit();
        EXPECT_EQ(mode_.voiceIndex, 5);
        EXPECT_FLOAT_EQ(mode_.voiceTimer, 2.0f);
        EXPECT_EQ(g_Profile.quipFlags[PROFILE_QUIP_FIRST_HIT], 1);
        // Everything but the profile's flag is put back as it was before the first hit, so the
        // flag alone must stop the second quip.
        mode_.voiceTimer = -1.0f;
        mode_.voiceIndex = -1;
        zombie.target.hitState[0] = 1;
        zombie.ReactToHit();
        EXPECT_EQ(mode_.voiceIndex, -1) << "once per profile";
        RwFrameDestroy(zombie.frame);
        zombie.frame = nullptr;
    }
    s_controlled = nullptr;
    RwFrameDestroy(player.frame);
    player.frame = nullptr;
}

// A roaming zombie engages its target within 20 units; once engaged it keeps to it within 50.
TEST_F(ZombieWorldTest, EngagesWithinTwentyAndKeepsOnWithinFifty) {
    ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path("Models/ZombieMan4")));
    ScopedValue<int32_t> savedLevel{g_LevelIndex};
    g_LevelIndex = 2;
    SCENE scene;
    const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
    scene.world = RwWorldCreate(&box);
    const struct {
        float first, then;  // the target's distance when the zombie hunts, then a frame later
        uint32_t engaged, kept;
    } cases[] = {{19.5f, 45.0f, 1, 1}, {19.5f, 55.0f, 1, 0}, {20.5f, 19.5f, 0, 1}};
    // The third row shows the entry limit: at 20.5 the zombie does not engage, and one frame later
    // at 19.5 it does. The first two start engaged and test the wider limit, where 45 holds and 55
    // lets go.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + " then " + std::to_string(k.then));
        OBJECT player(&scene);
        player.kind = OBJECT_KIND_PLAYER;
        player.frame = RwFrameCreate();
        RwFrameGetMatrix(player.frame)->pos = {0.0f, 0.0f, k.first};
        player.target.health = 100.0f;
        s_controlled = &player;
        RwMatrix placement = {};
        SetMatrixHeading(&placement, 0.0f);
        {
            ZOMBIE zombie(&scene);
            ASSERT_EQ(zombie.Create((log_.tree().win() + "\\Models\\ZombieMan4\\").c_str(), nullptr, 0, 0, &placement),
                      1);
            zombie.risen = 1;
            zombie.Update(kZombieStep);  // into the world
            zombie.Update(kZombieStep);  // stands up
            zombie.Update(kZombieStep);  // hunts
            EXPECT_EQ(zombie.engaged, k.engaged);
            // The player is moved in one jump between two frames, so the next Update decides from
            // the new distance with the engaged state it already had.
            RwFrameGetMatrix(player.frame)->pos = {0.0f, 0.0f, k.then};
            zombie.Update(kZombieStep);
            EXPECT_EQ(zombie.engaged, k.kept);
        }
        RwFrameDestroy(player.frame);
        player.frame = nullptr;
        s_controlled = nullptr;
    }
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
}

// The zombie's files as the fuzz targets' seeds: its four-point path, a path one point
// short, and its eleven-body ragdoll.
TEST(ZombieFuzzSeeds, PathAndRagdoll) {
    const std::vector<RwV3d> four = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    // These calls only write seed files. The first name is the fuzz target and the second the
    // seed, so a renamed target has to be renamed here as well.
    WriteFuzzSeed("spline_read", "zombie_path4", SplinePayload("man0_path", 4, 2, four));
    // The count of 3 matches the three points passed, so the file itself is well formed and only
    // too short for a zombie's path.
    WriteFuzzSeed("spline_read", "zombie_path3", SplinePayload("short", 3, 1, {four.begin(), four.begin() + 3}));
    WriteFuzzSeed("ragdoll_def_read", "zombie_ragdoll", RagdollFile(RagdollDefinition()));
}

}  // namespace

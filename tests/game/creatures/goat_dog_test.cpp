/*
 * Drives the goat and the dog through creation, update, death, respawn and destruction, and checks
 * the state this leaves on the object, its actor and its physics capsule. The fixture builds flat
 * ground, a physics universe and model folders in a temporary tree; a test then writes a placement
 * or a path, calls the creation function and steps Update and PreUpdate by hand. Behaviour is
 * steered through shared globals: the controlled object, the camera position, the list of enemies
 * and the landed charge. Creatures have to be deleted before the universe that holds their
 * capsules. The dog tests build on the goat's fixture and add a patrol path.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/creatures/dna.h"
#include "game/creatures/dog.h"
#include "game/creatures/goat.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/spline_writer.h"
#include "support/talk_stage.h"
#include "support/temp_tree.h"

namespace {

// One frame at 60 a second. Update acts only on whole steps, so tests on timed events allow one
// step of slack.
constexpr float kGoatDogStep = 1.0f / 60.0f;

// Goat and dog get the same figure and animations, so a difference between them in these tests
// comes from their own code and not from their models.
CreatureModel WalkerModel() {
    return {
        {200, 200, 190, 255},
        {0.2f, 0.3f, 0.45f},
        {{"head", {0.0f, 0.6f, 0.5f}, 0.12f}},
        {{"walk.anm", 0.8f, 8.0f}, {"Idle0.anm", 2.0f, 3.0f}, {"Attack.anm", 0.6f, 20.0f}, {"Death.anm", 1.0f, 30.0f}}};
}

// Flat ground from -50 to 50 at height 0, a physics universe, the goat's and the dog's
// model folders, the player on foot as the controlled object.
class GoatDogTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        // The base set-up has already made a world; it is destroyed before the pointer is
        // overwritten, or nothing would be left to free it by.
        RwWorldDestroy(scene_.world);
        // Two triangles share the diagonal from (-50, -50) to (50, 50) and fill the square between
        // them. Both are wound so that their normals point up.
        const std::vector<std::array<RwV3d, 3>> ground = {{{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}},
                                                          {{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}}};
        scene_.world = CollReadWorld(CollWorldBody(ground, 8));
        ASSERT_NE(scene_.world, nullptr);
        // The body, volume and limit settings are all written into the parameters before the
        // universe is created from them; changing them afterwards would come too late for this
        // universe.
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 20, 20);
        RwpUniverseParamsSetVolumes(&params, 4);
        RwpUniverseParamsSetLimits(&params, 20, 20, 20, 20);
        // The upper corner comes first. The box reaches 100 each way, twice as far as the ground's
        // 50, so a creature at the ground's edge is still well inside.
        const RwpBBox bounds = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
        g_LevelLink = LevelLink{};
        // The hook captures nothing and reads a static, so a test changes who is controlled by
        // assigning s_controlled and leaves the link alone.
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        player_->kind = OBJECT_KIND_PLAYER;
        s_controlled = player_;
        g_LevelIndex = 1;
        ASSERT_TRUE(WriteCreatureModelFolder(log_.tree().Path("Models/Velmira"), WalkerModel()));
        ASSERT_TRUE(WriteCreatureModelFolder(log_.tree().Path("Models/Dog"), WalkerModel()));
        // At z 30 the player is far outside the goat's 3.0 waking distance for a pen near the
        // origin, so she starts out waiting. The camera at z 10 is well within the dog's range of
        // 100.
        PutPlayer({0.0f, 1.0f, 30.0f});
        PutCamera({0.0f, 5.0f, 10.0f});
        // Messages logged while setting up are dropped, so the counts in a test cover only what
        // that test does.
        log_.Clear();
    }
    // Creatures go first because their capsules belong to the universe destroyed below. Deleting
    // the goat is harmless when a test made none, since the pointer is then null.
    void TearDown() override {
        delete g_Velmira;
        // A dog takes itself out of the list when it is deleted, which is what makes the count
        // fall and the loop end.
        while (g_Dogs.count > 0)
            delete g_Dogs.data[g_Dogs.count - 1];
        s_controlled = nullptr;
        // The boss a test registers is a local of that test and is gone by now, so the pointer
        // must not stay set.
        g_DNA = nullptr;
        RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        TalkStage::TearDown();
    }
    // The goat from one pen placement at the position, facing the heading.
    GOAT* MakeGoat(const RwV3d& at, float heading = 0.0f) {
        Place("Goat/pen.dff", at, heading);
        // Returns null when creation fails, so callers assert on the result. The goat is reached
        // through a single global, and a test that makes a second one deletes the first
        // beforehand.
        if (!CreateGoat(&scene_, Objects().c_str(), 0)) return nullptr;
        return Velmira();
    }
    RwV3d Position(const OBJECT* object) const { return CreaturePosition(object); }
    // A line matches if it contains the text anywhere. The result is the index in logging order,
    // so comparing the indexes of two messages tells which was written first; -1 means no line
    // matched.
    int FirstLine(const std::string& text) const {
        const std::vector<std::string> lines = log_.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    static OBJECT* s_controlled;
    // These members are built with the fixture, so they see the globals before SetUp changes them,
    // and they are destroyed only after TearDown has run.
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    ScopedValue<int32_t> savedLevel_{g_LevelIndex};
    ScopedValue<OBJECT*> savedDna_{g_DNA};
    ScopedValue<RwClump*> savedCharge_{g_LandedPorkChop};
};
OBJECT* GoatDogTest::s_controlled = nullptr;

// --- the goat ---

TEST_F(GoatDogTest, SheFacesAwayFromHerPenOnTheGroundOrShortOfItAndWaitsForThePlayer) {
    // No pen has been placed yet, so creation returns 0 and logs the missing models once.
    EXPECT_EQ(CreateGoat(&scene_, Objects().c_str(), 0), 0);
    EXPECT_EQ(CountLines("CreateGoat:Could not find any Models at"), 1);

    // From 3.0 the ground is found and she is set down at 0. From 20.0 it is out of reach, so she
    // ends 7.8 lower, at 12.2, instead of dropping all the way.
    const struct {
        const char* name;
        float placedY;
        float expectedY;
    } cases[] = {{"ground within reach", 3.0f, 0.0f}, {"nothing within 8.0", 20.0f, 20.0f - 7.8f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The goat of the previous case goes before the next is made, and the log is emptied so
        // that the line counts and their order concern one goat.
        delete g_Velmira;
        log_.Clear();
        GOAT* goat = MakeGoat({3.0f, k.placedY, 4.0f}, 30.0f);
        ASSERT_NE(goat, nullptr);
        EXPECT_EQ(CountLines("Loading Goat"), 1);
        EXPECT_LT(FirstLine("Creating GOAT"), FirstLine("Prepping Object"));
        EXPECT_LT(FirstLine("Prepping Object"), FirstLine("Prep weapon"));
        EXPECT_LT(FirstLine("Prep weapon"), FirstLine("GOAT Created"));
        EXPECT_EQ(goat->kind, OBJECT_KIND_HUMAN);
        // The pen is turned by 30 and she faces the other way: 30 + 180 = 210.
        EXPECT_NEAR(HeadingOfMatrix(RwFrameGetMatrix(goat->frame)), 210.0f, 0.05f);
        EXPECT_NEAR(Position(goat).y, k.expectedY, 1e-3f);
        EXPECT_FLOAT_EQ(goat->target.health, GOAT_HEALTH);
        EXPECT_EQ(goat->target.targetKind, GOAT_TARGET_KIND);
        EXPECT_FLOAT_EQ(goat->moveForce, 500.0f);
        ASSERT_NE(goat->body, nullptr);
        EXPECT_NE(goat->body->world, nullptr) << "only the goat's set-up puts her capsule into the kit world";
    }

    // She idles until the player is within 3.0, then follows him.
    GOAT* goat = Velmira();
    // The goat left over from the last case stands at 12.2. The player is put at her own height,
    // so the distance is purely the offset along x.
    const RwV3d at = Position(goat);
    PutPlayer({at.x + 3.1f, at.y, at.z});
    goat->Update(kGoatDogStep);
    EXPECT_EQ(goat->waiting, 1);
    EXPECT_EQ(goat->actor->currentAnimIndex, GOAT_ANIM_IDLE);
    EXPECT_EQ(goat->controls.move, 0.0f);
    // From 3.1 to 2.9 the player crosses the 3.0 limit, and the same update both ends the waiting
    // and starts her moving.
    PutPlayer({at.x + 2.9f, at.y, at.z});
    goat->Update(kGoatDogStep);
    EXPECT_EQ(goat->waiting, 0);
    EXPECT_EQ(goat->following, 1);
    EXPECT_FLOAT_EQ(goat->controls.move, 1.0f) << "2.9 is farther than her 2.0 goal reach";
    // Headings are measured from +z, so +x is a quarter turn, 90.
    EXPECT_NEAR(goat->controls.turnAxis, 90.0f, 0.1f) << "toward the player along +x";
}

TEST_F(GoatDogTest, SheIsAwayWhileThePlayerDrivesAndBackWhereSheWas) {
    GOAT* goat = MakeGoat({3.0f, 1.0f, 4.0f});
    ASSERT_NE(goat, nullptr);
    const RwV3d before = Position(goat);
    OBJECT car(&scene_);
    // Being controlled and having a car's kind is all this object has, and that is enough for one
    // update to take her capsule and actor out together.
    car.kind = OBJECT_KIND_CAR;
    s_controlled = &car;
    goat->Update(kGoatDogStep);
    EXPECT_EQ(goat->inWorld, 0u);
    EXPECT_EQ(goat->body->world, nullptr);
    EXPECT_EQ(goat->actor->inWorld, 0);
    goat->PreUpdate(kGoatDogStep);
    EXPECT_EQ(goat->stepTime, 0.0f) << "no walking step while away";
    s_controlled = player_;
    goat->Update(kGoatDogStep);
    EXPECT_EQ(goat->inWorld, 1u);
    EXPECT_NE(goat->body->world, nullptr);
    EXPECT_EQ(goat->actor->active, 1);
    EXPECT_NEAR(Position(goat).x, before.x, 1e-4f);
    EXPECT_NEAR(Position(goat).z, before.z, 1e-4f);
}

// Runs once alive and once dead. Alive she covers 2.0 in the first second and 12.0 after six;
// dead, the first update ends the release without moving her.
TEST_F(GoatDogTest, ReleasedSheWalksTwoUnitsASecondForSixSecondsWithoutPhysicsUnlessDead) {
    for (const bool dead : {false, true}) {
        SCOPED_TRACE(dead ? "dead" : "alive");
        delete g_Velmira;
        // A pen heading of 180 plus her half turn comes to 360, which is 0, so progress is
        // measured along z alone.
        GOAT* goat = MakeGoat({0.0f, 1.0f, 0.0f}, 180.0f);  // she faces +z
        ASSERT_NE(goat, nullptr);
        goat->dead = dead ? 1u : 0u;
        const RwV3d start = Position(goat);
        ReleaseVelmira();
        ASSERT_EQ(goat->released, 1);
        goat->Update(1.0f);
        EXPECT_NEAR(Position(goat).z - start.z, dead ? 0.0f : 2.0f, 1e-4f);
        if (!dead) {
            EXPECT_EQ(goat->body->world, nullptr) << "no physics during the walk";
            goat->PreUpdate(kGoatDogStep);
            EXPECT_EQ(goat->stepTime, 0.0f) << "the walking step waits while she is released";
            // One second has already passed above, so five more complete the six. The last of them
            // must also clear released and put the capsule back.
            for (int s = 0; s < 5; ++s)
                goat->Update(1.0f);
            EXPECT_NEAR(Position(goat).z - start.z, 12.0f, 1e-3f);
            EXPECT_EQ(goat->released, 0);
            EXPECT_NE(goat->body->world, nullptr) << "the capsule is back where the walk ended";
            // She ends at z 12 with the player at z 30, which is 18 apart and far beyond 3.0, so
            // the end of the walk does not make her follow.
            EXPECT_EQ(goat->following, 0) << "still waiting for the player";
            EXPECT_EQ(goat->actor->currentAnimIndex, GOAT_ANIM_IDLE);
        } else {
            EXPECT_EQ(goat->released, 0);
        }
    }
}

TEST_F(GoatDogTest, AKillingHitLeavesHerLimpForGoodAWeakerOneStunsAndRespawnKeepsHerDead) {
    // The cases rest on GOAT_HEALTH being above 4 and at most 12: 4 points of damage must leave
    // some health and 12 must leave none.
    const struct {
        const char* name;
        float damage;
        bool dies;
    } cases[] = {{"a weaker hit", 4.0f, false}, {"a killing hit", 12.0f, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        delete g_Velmira;
        GOAT* goat = MakeGoat({0.0f, 1.0f, 0.0f});
        ASSERT_NE(goat, nullptr);
        // She is set to following by hand, so the checks on her movement below are not met merely
        // because she is still waiting.
        goat->waiting = 0;
        goat->following = 1;
        // As a weapon hit leaves her record: health down, the bitten flag at 0 or below.
        goat->target.health -= k.damage;
        goat->target.destroyed = goat->target.health <= 0.0f ? 1 : 0;
        goat->target.hitVector = {0.0f, 0.0f, 5.0f};
        // The capsule is checked after both calls, so neither the update that handles the hit nor
        // the PreUpdate after it may leave a dead goat's capsule in the world.
        goat->Update(kGoatDogStep);
        goat->PreUpdate(kGoatDogStep);
        EXPECT_EQ(goat->dead, k.dies ? 1u : 0u);
        if (k.dies) {
            EXPECT_FLOAT_EQ(goat->deadTimer, GOAT_DEAD_SECONDS);
            EXPECT_EQ(goat->actor->RagdollEnabled(), 1);
            EXPECT_EQ(goat->body->world, nullptr);
            // The flag is back at 0 although her health is gone, so it cannot be used to tell
            // whether she is dead; dead and CreatureAlive do that.
            EXPECT_EQ(goat->target.destroyed, 0);
            EXPECT_EQ(CreatureAlive(goat), 0);
            // Respawn moves her behind the player, but she stays dead and her capsule out.
            goat->Respawn();
            EXPECT_EQ(goat->dead, 1u);
            // The player still stands where SetUp put him, at z 30, so behind him means a smaller
            // z. Moving him in SetUp changes this expectation.
            EXPECT_NEAR(Position(goat).z, 30.0f - GOAT_RESPAWN_BEHIND, 1e-3f);
            EXPECT_EQ(goat->body->world, nullptr);
            const RwV3d lying = Position(goat);
            goat->Update(kGoatDogStep);
            EXPECT_EQ(goat->controls.move, 0.0f);
            EXPECT_NEAR(Position(goat).x, lying.x, 1e-4f);
        } else {
            // The stun is still a full 1.0 after this frame, so the frame of the hit takes nothing
            // off it.
            EXPECT_FLOAT_EQ(goat->stunTimer, 1.0f);
            // Once the two are level again, a later gap between them can only come from a new hit.
            EXPECT_FLOAT_EQ(goat->target.startHealth, goat->target.health);
        }
    }
}

TEST_F(GoatDogTest, FollowingHerBellRingsEveryTwoAndAHalfToFiveSecondsAndSheBleatsEveryFiveToTen) {
    GOAT* goat = MakeGoat({0.0f, 1.0f, 0.0f});
    ASSERT_NE(goat, nullptr);
    // Waiting, the timers lose dt once an update.
    float bell = goat->bellTimer;
    goat->Update(kGoatDogStep);
    EXPECT_NEAR(goat->bellTimer, bell - kGoatDogStep, 1e-5f);

    goat->waiting = 0;
    goat->following = 1;
    PutPlayer({0.0f, 0.0f, 1.0f});  // within her reach: she stands
    std::vector<float> rings, bleats;
    float lastBell = goat->bellTimer, lastBleat = goat->bleatTimer;
    // 60 frames a second for 60 seconds, 3600 updates in all.
    const int frames = 60 * 60;
    for (int f = 1; f <= frames; ++f) {
        goat->Update(kGoatDogStep);
        // Between events the timers only go down, so a rise means that one has just run out and
        // been set again. That is how a ring or a bleat is noticed without listening to the sound.
        if (goat->bellTimer > lastBell) rings.push_back(static_cast<float>(f) * kGoatDogStep);
        if (goat->bleatTimer > lastBleat) bleats.push_back(static_cast<float>(f) * kGoatDogStep);
        lastBell = goat->bellTimer;
        lastBleat = goat->bleatTimer;
    }
    // At the slowest pace 60 s hold 60 / 5 = 12 rings and 60 / 10 = 6 bleats. Asserting this also
    // makes sure the loops below have gaps to compare.
    ASSERT_GE(rings.size(), 12u);
    ASSERT_GE(bleats.size(), 6u);
    for (size_t i = 1; i < rings.size(); ++i) {
        // An event falls on the first frame after its timer runs out, so a gap can miss the drawn
        // time by up to a step.
        EXPECT_GE(rings[i] - rings[i - 1], 2.5f - kGoatDogStep);
        EXPECT_LE(rings[i] - rings[i - 1], 5.0f + kGoatDogStep);
    }
    for (size_t i = 1; i < bleats.size(); ++i) {
        EXPECT_GE(bleats[i] - bleats[i - 1], 5.0f - kGoatDogStep);
        EXPECT_LE(bleats[i] - bleats[i - 1], 10.0f + kGoatDogStep);
    }
}

TEST_F(GoatDogTest, AChargeSetOffNearAnArmTripsTheArmsAndHerChargeButtsTheEnemyNotThePlayer) {
    GOAT* goat = MakeGoat({0.0f, 1.0f, 0.0f});
    ASSERT_NE(goat, nullptr);
    goat->waiting = 0;
    goat->following = 1;
    goat->attackCooldown = 0.0f;
    const RwV3d here = Position(goat);
    PutPlayer({here.x + 1.0f, here.y, here.z});
    // The boss's three arms, one of them beside her; the charge lies at her feet.
    DNA boss(&scene_);
    // The arms stand 1.5, 11.5 and 21.5 away from her along x, so only the first is near. All
    // three must still be tripped.
    for (int i = 0; i < LAB_BOSS_ARMS; ++i) {
        boss.armTargets[i].health = DNA_ARM_HEALTH;
        boss.armPos[i] = {here.x + 10.0f * static_cast<float>(i) + 1.5f, here.y, here.z};
    }
    g_DNA = &boss;
    RwClump* charge = RwClumpCreate();
    // A new frame stands at the origin, where her pen is, so the charge needs no placing to be
    // within her reach.
    RwClumpSetFrame(charge, RwFrameCreate());
    g_LandedPorkChop = charge;
    // An enemy (a risen zombie stand-in) 1.5 behind her.
    CharacterControl enemy(&scene_);
    enemy.frame = RwFrameCreate();
    RwFrameGetMatrix(enemy.frame)->pos = {here.x, here.y, here.z - 1.5f};
    enemy.target.health = 10.0f;
    OBJECT* listed = &enemy;
    // The list takes the address of the pointer to add, hence the separate variable. Both the
    // pointer and the enemy are locals, so the list has to be emptied before the test ends.
    g_Zombies.Add(&listed);
    // The player is nearer to her than the enemy, 1.0 against 1.5, so a goat that simply took the
    // nearest figure would fail here.
    const float playerHealth = player_->target.health;

    goat->Update(kGoatDogStep);
    EXPECT_EQ(g_LandedPorkChop, nullptr) << "she set the charge off";
    EXPECT_EQ(goat->charging, 1);
    EXPECT_EQ(goat->atArm, 1);
    EXPECT_EQ(goat->prey, &enemy) << "the charge is aimed at the enemy FindTarget found";
    // The work takes two updates: the first sets the charge off, marks her as at an arm and picks
    // the prey, and the second takes the arms' health and clears the mark.
    goat->Update(kGoatDogStep);
    for (const TargetRecord& arm : boss.armTargets)
        EXPECT_EQ(arm.health, 0.0f);
    EXPECT_EQ(goat->atArm, 0);

    // Tripping the arms ended the charge; a charge at the enemy alone butts it.
    goat->charging = 1;
    goat->prey = &enemy;
    // Zeroing the cooldown lets the butt land in the very next update.
    goat->attackCooldown = 0.0f;
    goat->Update(kGoatDogStep);
    EXPECT_FLOAT_EQ(enemy.target.health, 10.0f - GOAT_BUTT_DAMAGE) << "the butt lands on the enemy";
    EXPECT_EQ(enemy.target.destroyed, 1);
    EXPECT_FLOAT_EQ(player_->target.health, playerHealth) << "never on the player";

    // The list still refers to the local enemy and is emptied first. The enemy's frame was made by
    // the test, so the test destroys it and clears the pointer before the enemy's destructor runs.
    g_Zombies.Free();
    RwFrameDestroy(enemy.frame);
    enemy.frame = nullptr;
    g_DNA = nullptr;
}

TEST_F(GoatDogTest, DestroyThenTheDestructorFreeHerSoundsAndActorOnce) {
    GOAT* goat = MakeGoat({0.0f, 1.0f, 0.0f});
    ASSERT_NE(goat, nullptr);
    EXPECT_EQ(goat->Destroy(), 1);
    EXPECT_EQ(goat->actor, nullptr);
    EXPECT_EQ(goat->bellSound, nullptr);
    EXPECT_EQ(goat->trotSound, nullptr);
    EXPECT_EQ(goat->clump, nullptr);
    EXPECT_EQ(goat->Destroy(), 1) << "a second Destroy frees nothing";
    // Destroy has left her pointers null, so the destructor finds nothing more to free. Two calls
    // to Destroy and one delete log the message once, and her target record is gone from the
    // shared list too.
    delete goat;
    EXPECT_EQ(g_Velmira, nullptr);
    EXPECT_EQ(CountLines("Destroyed GOAT Object"), 1);
    EXPECT_EQ(g_CreatureTargets.count, 0);
}

// --- the dog ---

// A square patrol of `points` points around the origin, 1.0 above the ground.
void WriteDogPath(const std::string& path, int points) {
    std::vector<RwV3d> p;
    for (int i = 0; i < points; ++i) {
        // The points are spread evenly on a circle of radius 8, starting at z 8. With 6 points
        // neighbours are 2 * 8 * sin(30 degrees) = 8 apart, far enough that a dog on one point has
        // not yet reached the next.
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(points);
        p.push_back({8.0f * std::sin(a), 1.0f, 8.0f * std::cos(a)});
    }
    // A failed ASSERT leaves only this function, so a caller that must stop as well wraps the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WriteFileWithFolders(path, SplineFile("dogpath", rwSPLINETYPECLOSEDLOOPBSPLINE, p)));
}

class DogTest : public GoatDogTest {
protected:
    DOG* MakeDog(int points = 6) {
        WriteDogPath(log_.tree().Path("Objects/Dogs/farmdog.spl"), points);
        // The list must hold exactly this one dog, so tests empty it before asking for another;
        // otherwise null is returned.
        if (!CreateDogs(&scene_, Objects().c_str(), 1) || g_Dogs.count != 1) return nullptr;
        return static_cast<DOG*>(g_Dogs.data[0]);
    }
};

TEST_F(DogTest, ItComesIntoTheWorldNearTheCameraAndLeavesItBeyond100) {
    EXPECT_EQ(CreateDogs(&scene_, Objects().c_str(), 1), 0);
    EXPECT_EQ(CountLines("CreateDogs:Could not find any Models at"), 1);
    // A path of three points makes no dog.
    ASSERT_NO_FATAL_FAILURE(WriteDogPath(log_.tree().Path("Objects/Dogs/short.spl"), 3));
    // The return value tells that a path file was found, not that a dog was made: it is 1 here
    // while the list stays empty.
    EXPECT_EQ(CreateDogs(&scene_, Objects().c_str(), 1), 1);
    EXPECT_EQ(g_Dogs.count, 0);
    std::remove(log_.tree().Path("Objects/Dogs/short.spl").c_str());
    log_.Clear();

    DOG* dog = MakeDog();
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(CountLines("Loading Dogs"), 1);
    EXPECT_EQ(CountLines("DOG Created"), 1);
    EXPECT_EQ(dog->kind, OBJECT_KIND_DOG);
    EXPECT_EQ(dog->target.targetKind, OBJECT_KIND_DOG);
    EXPECT_FLOAT_EQ(dog->moveForce, 200.0f);
    EXPECT_NEAR(Position(dog).y, DOG_GROUND_OFFSET, 1e-3f) << "on the ground plus its offset";
    EXPECT_EQ(dog->inWorld, 0u);
    EXPECT_EQ(dog->body->world, nullptr) << "the set-up leaves the capsule out of the kit world";

    // The path stays within 8 of the origin, so from z 110 the camera is at least 102 away, just
    // over the limit. The other two positions are far inside it.
    const struct {
        const char* name;
        RwV3d camera;
        uint32_t inWorld;
    } steps[] = {{"near", {0.0f, 5.0f, 10.0f}, 1},
                 {"beyond 100", {0.0f, 5.0f, 110.0f}, 0},
                 {"near again", {0.0f, 5.0f, 20.0f}, 1}};
    const RwV3d start = Position(dog);
    for (const auto& k : steps) {
        SCOPED_TRACE(k.name);
        PutCamera(k.camera);
        dog->Update(kGoatDogStep);
        EXPECT_EQ(dog->inWorld, k.inWorld);
        // The flag and the capsule must change together in every step.
        EXPECT_EQ(dog->body->world != nullptr, k.inWorld == 1);
        EXPECT_NEAR(Position(dog).x, start.x, 1e-4f) << "back where it was";
    }
}

TEST_F(DogTest, ItWalksItsPathOnePointAnUpdateAtMostAndLoops) {
    DOG* dog = MakeDog(6);
    ASSERT_NE(dog, nullptr);
    std::vector<float> visited;
    for (int i = 0; i < 8; ++i) {
        // Stand on the current point: it steps on by one, never two in one update.
        RwMatrix at = {};
        // Putting the dog on its current point makes it count as arrived, so the walk is tested
        // without physics moving it.
        CreaturePathMatrix(dog->path, dog->pathPoint, dog->pathPoints, &at);
        PlaceCreature(dog, &at);
        dog->Update(kGoatDogStep);
        visited.push_back(dog->pathPoint);
        EXPECT_FLOAT_EQ(dog->controls.move, 1.0f) << "the next point is 8 away";
        // The dog has not moved, but its goal is now the next point, so a second update must not
        // advance again.
        dog->Update(kGoatDogStep);
        EXPECT_EQ(dog->pathPoint, visited.back()) << "once per update at most";
    }
    // Six points are numbered 0 to 5, so the sixth step wraps to 0 and the eighth ends at 2.
    EXPECT_EQ(visited, (std::vector<float>{1, 2, 3, 4, 5, 0, 1, 2}));
}

TEST_F(DogTest, RunOverOrShotDeadItCountsACitizenOnlyWithThePlayerHitFlagAndStaysDead) {
    OBJECT car(&scene_);
    car.kind = OBJECT_KIND_CAR;
    car.frame = RwFrameCreate();
    car.bbox = {{-1.0f, -1.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
    // The citizen count follows the hit flag and not the cause of death: being run over with the
    // flag at 0 counts nothing, even though the player is driving.
    const struct {
        const char* name;
        bool runOver;
        int32_t playerHit;
        int citizens;
    } cases[] = {{"run over", true, 0, 0},
                 {"run over after the player shot it", true, 1, 1},
                 {"shot dead by someone else", false, 0, 0},
                 {"shot dead by the player", false, 1, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        while (g_Dogs.count > 0)
            delete g_Dogs.data[g_Dogs.count - 1];
        g_Profile.citizensKilled = 0;
        s_controlled = player_;
        DOG* dog = MakeDog();
        ASSERT_NE(dog, nullptr);
        // The first update brings the dog into the world; the assert makes sure the hit below
        // meets a dog that is really there.
        dog->Update(kGoatDogStep);
        ASSERT_EQ(dog->inWorld, 1u);
        dog->target.hitState[0] = k.playerHit;
        if (k.runOver) {
            RwFrameGetMatrix(car.frame)->pos = Position(dog);
            // The position was written straight into the matrix, so the frame has to be told that
            // its derived matrices are out of date.
            RwFrameMarkDirty(car.frame);
            s_controlled = &car;
        } else {
            dog->target.health = 0.0f;
            dog->target.destroyed = 1;
        }
        dog->Update(kGoatDogStep);
        EXPECT_EQ(dog->dead, 1u);
        EXPECT_FLOAT_EQ(dog->deadTimer, WALK_DEAD_SECONDS);
        EXPECT_EQ(g_Profile.citizensKilled, k.citizens);
        // The two deaths look different: the car leaves a limp ragdoll and takes the capsule out,
        // while a shot plays the death animation.
        if (k.runOver) {
            EXPECT_EQ(dog->actor->RagdollEnabled(), 1);
            EXPECT_EQ(dog->body->world, nullptr);
        } else {
            EXPECT_EQ(dog->actor->currentAnimIndex, DOG_ANIM_DEATH);
        }
        // The car, or the empty health, is still there in this update, so only the dead flag keeps
        // the death from being counted twice.
        dog->Update(kGoatDogStep);
        EXPECT_EQ(g_Profile.citizensKilled, k.citizens) << "counted once";
        dog->Respawn();
        EXPECT_EQ(dog->dead, 1u) << "the dead stay dead";
    }
    // A living dog is put back at its start with full health.
    s_controlled = player_;
    while (g_Dogs.count > 0)
        delete g_Dogs.data[g_Dogs.count - 1];
    DOG* dog = MakeDog();
    ASSERT_NE(dog, nullptr);
    const RwV3d start = Position(dog);
    RwMatrix away = *RwFrameGetMatrix(dog->frame);
    away.pos.x += 5.0f;
    PlaceCreature(dog, &away);
    dog->target.health = 3.0f;
    dog->Respawn();
    EXPECT_FLOAT_EQ(dog->target.health, DOG_HEALTH);
    EXPECT_NEAR(Position(dog).x, start.x, 1e-4f);
    // This dog has never been updated, so it is Respawn itself that brings it into the world.
    EXPECT_EQ(dog->inWorld, 1u);
    RwFrameDestroy(car.frame);
    car.frame = nullptr;
}

TEST_F(DogTest, TheCarsTouchLeavesALivingDogLimpWithItsCapsuleOutUntilItLeavesTheCamera) {
    DOG* dog = MakeDog();
    ASSERT_NE(dog, nullptr);
    dog->Update(kGoatDogStep);
    ASSERT_NE(dog->body->world, nullptr);
    ASSERT_NE(dog->actor->ragdoll, nullptr);
    // The definition is only needed to make the chassis body and is released right after; the body
    // itself is destroyed at the end of the test.
    RwpBodyDef* def = RwpBodyDefCreate();
    RwpCapsuleInit(&def->volume, 1.0f, 1.0f);
    ASSERT_TRUE(RwpBodyDefComputeMass(def, 1.0f, 0));
    RwpBody* chassis = RwpBodyCreate(def);
    RwpBodyDefRelease(def);
    RwpCar model = {};
    model.body = chassis;
    CAR car(nullptr);
    car.kind = OBJECT_KIND_CAR;
    car.physicsCar = &model;
    s_controlled = &car;
    // A contact with the car is written into the ragdoll's links by hand. It names the chassis
    // body, the same one the controlled car's model points to, and that match is what the check
    // must find.
    dog->actor->ragdoll->links[0] = RwpContactLink{0, 0, chassis};
    EXPECT_EQ(dog->CheckVehicleHit(kGoatDogStep), 1);
    // The entry is put back to no contact at once, so later updates do not meet the chassis again.
    dog->actor->ragdoll->links[0] = RwpContactLink{0xFFFF, 0, nullptr};
    EXPECT_EQ(dog->actor->RagdollEnabled(), 1);
    EXPECT_EQ(dog->dead, 0u) << "limp, not dead";
    EXPECT_EQ(dog->body->world, nullptr) << "its capsule does not walk on";
    // PreUpdate must leave the capsule out as well, or the dog would walk on while its figure lies
    // limp.
    dog->PreUpdate(kGoatDogStep);
    EXPECT_EQ(dog->body->world, nullptr);

    s_controlled = player_;
    // At 150 the camera is beyond 100, so the dog leaves the world and its ragdoll ends. Coming
    // back then starts it afresh with its capsule in.
    PutCamera({0.0f, 5.0f, 150.0f});
    dog->Update(kGoatDogStep);
    EXPECT_EQ(dog->actor->RagdollInWorld(), 0) << "away, the ragdoll ends";
    PutCamera({0.0f, 5.0f, 10.0f});
    dog->Update(kGoatDogStep);
    EXPECT_NE(dog->body->world, nullptr) << "back near, it walks again";
    // The car lets go of the model before the chassis is destroyed, so its destructor does not
    // reach a local model with a dead body.
    car.physicsCar = nullptr;
    RwpBodyDestroy(chassis);
}

}  // namespace

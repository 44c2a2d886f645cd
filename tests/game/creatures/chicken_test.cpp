// The chicken: its loader on path files good and bad, the egg's countdown and hatching, the
// peck, deaths by a hit or a vehicle, Respawn back into the egg, and a clean teardown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/chicken.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/shadow_manager.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "support/creature_models.h"
#include "support/model_kit.h"
#include "support/spline_writer.h"
#include "support/talk_stage.h"
#include "support/temp_tree.h"

namespace {

// The lambda in the level link captures nothing, so it reads the controlled object from here.
// Tests point it at a car or at the player, and TearDown sets it back to null so that it does not
// outlive the objects of a test.
OBJECT* s_chickenControlled = nullptr;

// A loop of n points of radius 3 about (0, 0, 0) at height 0.
std::vector<RwV3d> LoopPoints(int n) {
    std::vector<RwV3d> points;
    for (int i = 0; i < n; ++i) {
        // The angle starts on +z and turns toward +x: with n = 12, point 0 is (0, 0, 3) and point
        // 3, at a quarter turn, is (3, 0, 0). The first point is not repeated at the end, because
        // the file is written as a closed loop.
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        points.push_back({3.0f * std::sin(a), 0.0f, 3.0f * std::cos(a)});
    }
    return points;
}

// Works with two kinds of chicken that have different owners. Those the loader makes from files
// live in g_Chickens and go through DeleteLoaded; those built by hand go into made_ and are
// deleted from there. An object must not be left to both.
class ChickenTest : public TalkStage {
protected:
    void SetUp() override {
        // A fatal assertion inside a called function ends only that function, so the wrapper is
        // needed to stop the set-up here as well.
        ASSERT_NO_FATAL_FAILURE(TalkStage::SetUp());
        // savedLink_ is constructed with the fixture, before SetUp runs, so it is handed the link
        // as it was before this line empties it.
        g_LevelLink = LevelLink{};
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_chickenControlled; };
        s_chickenControlled = player_;
        // With 0 here the egg's countdown stands still, so the tests start with the save point
        // reached and the hatching test switches it off itself.
        mode_.savePointReached = 1;
        ASSERT_NO_FATAL_FAILURE(WriteModels());
        // Cleared last, so that the line counts in the tests do not include anything logged during
        // the set-up.
        log_.Clear();
    }
    void TearDown() override {
        for (OBJECT* object : made_) {
            // A bare object has a frame but no clump, so its frame is destroyed here. The pointer
            // is then set to null before the delete, so the destructor finds no frame that is
            // already gone.
            if (object->frame && !object->clump) RwFrameDestroy(object->frame);
            object->frame = nullptr;
            delete object;
        }
        made_.clear();
        // Must come before the base stage's tear-down, because the loaded chickens were created in
        // its scene and their egg models stand in its world.
        DeleteLoaded();
        s_chickenControlled = nullptr;
        TalkStage::TearDown();
    }
    // The chicken's model folder and the egg model.
    void WriteModels() const {
        const CreatureModel chicken = {{245, 245, 240, 255}, {0.12f, 0.15f, 0.18f}, {}, {{"walk.anm", 1.0f, 10.0f}}};
        ASSERT_TRUE(WriteCreatureModelFolder(log_.tree().Path("Models/Chicken"), chicken));
        RwClump* egg = RwClumpCreate();
        RwFrame* root = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
        RwClumpSetFrame(egg, root);
        RwGeometry* shell = MakeBoxGeometry({0.1f, 0.15f, 0.1f}, {0.0f, 0.15f, 0.0f}, {255, 255, 255, 255});
        AddAtomic(egg, root, shell);
        // Drops this function's own hold on the geometry. The atomic still needs it when the egg
        // is written to the file below, so the order relies on the atomic keeping a reference of
        // its own.
        RwGeometryDestroy(shell);
        ASSERT_TRUE(WriteModelFile(log_.tree().Path("Models/Egg/Egg.dff"), egg));
    }
    // The loaded chickens; deleting one takes it out of g_Chickens.
    static void DeleteLoaded() {
        // The loop ends only because each destructor lowers the count. The last entry is looked up
        // afresh every round, so no index goes stale as the list shrinks.
        while (g_Chickens.count > 0)
            delete g_Chickens.data[g_Chickens.count - 1];
    }
    void WritePath(const std::string& name, int points) const {
        // The file name varies but the spline inside is named "yard" every time. The assertion
        // leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(WriteFileWithFolders(log_.tree().Path("Objects/Chickens/" + name),
                                         SplineFile("yard", rwSPLINETYPECLOSEDLOOPBSPLINE, LoopPoints(points))));
    }
    std::string LogText() const {
        std::string text;
        for (const std::string& line : log_.Lines())
            text += line + "\n";
        return text;
    }
    int Load() { return CreateChickens(&scene_, Objects().c_str(), 1); }
    CHICKEN* Loaded(int i) const { return static_cast<CHICKEN*>(g_Chickens.data[i]); }
    // A chicken without a model, hatched, at the position.
    CHICKEN* Bare(const RwV3d& position) {
        // Create is not called, so the state that a loaded chicken gets from it and from later
        // updates is filled in by hand: full health, in the world, enabled and standing on the
        // ground. This lets a test call a single step such as EngageAndPeck directly.
        auto* chicken = new CHICKEN(&scene_);
        chicken->frame = RwFrameCreate();
        SetMatrixHeading(RwFrameGetMatrix(chicken->frame), 0.0f);
        RwFrameGetMatrix(chicken->frame)->pos = position;
        chicken->target.health = chicken->target.startHealth = chicken->target.maxHealth = CHICKEN_HEALTH;
        chicken->inWorld = 1;
        chicken->enabled = 1;
        chicken->onGround = 1;
        made_.push_back(chicken);
        return chicken;
    }
    OBJECT* BareObject(const RwV3d& position, int32_t kind) {
        auto* object = new OBJECT(&scene_);
        object->frame = RwFrameCreate();
        SetMatrixHeading(RwFrameGetMatrix(object->frame), 0.0f);
        RwFrameGetMatrix(object->frame)->pos = position;
        object->kind = kind;
        // The upper corner comes first and the lower one second. The box reaches 1 unit from the
        // centre each way, so at z = 1 it spans 0 to 2.
        object->bbox = {{1.0f, 1.0f, 1.0f}, {-1.0f, -1.0f, -1.0f}};
        made_.push_back(object);
        return object;
    }
    // Runs Update for that many seconds in frames of 1/60 s.
    static void Run(CHICKEN* chicken, float seconds) {
        // Adding 1/60 repeatedly in float can end slightly below the wanted time, which would run
        // one frame too many. The small margin prevents that: 3 seconds give 180 frames.
        for (float t = 0.0f; t < seconds - 1e-4f; t += kStep)
            chicken->Update(kStep);
    }

    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    std::vector<OBJECT*> made_;
};

TEST_F(ChickenTest, SixChickensPerPathSpreadEvenlyEachInItsEgg) {
    ASSERT_NO_FATAL_FAILURE(WritePath("yard.spl", 12));
    EXPECT_EQ(Load(), 1);
    EXPECT_EQ(CountLines("Loading Chickens"), 1);
    EXPECT_EQ(CountLines("CHICKEN Created"), 6);
    // Fatal on purpose, since the loop below reads six entries and a shorter list would be read
    // past its end.
    ASSERT_EQ(g_Chickens.count, 6) << LogText();
    for (int i = 0; i < 6; ++i) {
        const CHICKEN* c = Loaded(i);
        EXPECT_FLOAT_EQ(c->pathPoints, 12.0f);
        // Twelve points shared by six chickens put them 2 apart, at 0, 2, 4, 6, 8 and 10, so the
        // last is also 2 away from the first across the closed loop.
        EXPECT_FLOAT_EQ(c->pathPoint, 2.0f * static_cast<float>(i));
        EXPECT_EQ(c->kind, OBJECT_KIND_MONSTER);
        EXPECT_EQ(c->inEgg, 1u);
        EXPECT_FLOAT_EQ(c->eggTimer, CHICKEN_EGG_SECONDS);
        EXPECT_FLOAT_EQ(c->hatchScale, CHICKEN_EGG_SCALE);
        EXPECT_EQ(c->inWorld, 0u) << "the camera brings it in";
        EXPECT_EQ(c->IsAlive(), 0) << "an egg is no prey";
        EXPECT_NE(RwClumpGetWorld(c->eggModel), nullptr);
        ASSERT_NE(c->body, nullptr);
        EXPECT_EQ(c->body->world, nullptr) << "the set-up leaves the body out of the kit world";
    }
}

// Each chicken casts a shadow that reads its clump and its presence word: a chicken that
// goes takes its shadow along, so no caster is left pointing at freed memory.
TEST_F(ChickenTest, AChickenThatGoesTakesItsShadowAlong) {
    // Declared before the scoped value and therefore destroyed after it.
    ShadowManager shadows;
    ScopedValue<ShadowManager*> manager{g_ShadowManager};
    g_ShadowManager = &shadows;
    ASSERT_NO_FATAL_FAILURE(WritePath("yard.spl", 12));
    ASSERT_EQ(Load(), 1);
    ASSERT_EQ(g_Chickens.count, 6);
    EXPECT_EQ(shadows.casters.count, 6);
    // The first entry is deleted, not the last, so the right caster has to be found among the
    // others.
    delete g_Chickens.data[0];
    EXPECT_EQ(shadows.casters.count, 5);
    // The remaining chickens must go inside the test while the local manager still exists;
    // TearDown would delete them only after it is gone.
    DeleteLoaded();
    EXPECT_EQ(shadows.casters.count, 0);
}

TEST_F(ChickenTest, BadPathsAndMissingFilesFailOrDegradeAsTheyShould) {
    namespace fs = std::filesystem;
    const std::string models = log_.tree().Path("Models/");
    const struct {
        const char* what;
        int pathPoints;  // 0: a file that is no spline
        const char* remove;
        int chickens;
        bool inEgg;
        const char* line;
    } cases[] = {
        {"a file that is no spline", 0, nullptr, 0, false, "CHICKEN path could not be read"},
        {"three points", 3, nullptr, 0, false, "CHICKEN path has too few points"},
        {"no egg model", 12, "Egg/Egg.dff", 6, false, "CHICKEN Created"},
        {"no ragdoll", 12, "Chicken/Ragdoll.rws", 0, false, "Adding Ragdoll"},
        {"no base model", 12, "Chicken/base.dff", 0, false, "No Clump"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Written again in every round, because an earlier case may have removed one of these
        // files.
        ASSERT_NO_FATAL_FAILURE(WriteModels());
        log_.Clear();
        if (k.pathPoints == 0) {
            ASSERT_TRUE(WriteFileWithFolders(log_.tree().Path("Objects/Chickens/yard.spl"), std::string("garbage")));
        } else {
            ASSERT_NO_FATAL_FAILURE(WritePath("yard.spl", k.pathPoints));
        }
        if (k.remove) fs::remove(models + k.remove);
        // The result tells that a path file was found, not that a chicken came out of it: it is 1
        // even when the count is 0. Only the folder without path files, at the end, gives 0.
        EXPECT_EQ(Load(), 1);
        EXPECT_EQ(g_Chickens.count, k.chickens);
        // Read before DeleteLoaded, since deleting good chickens logs the same line. One failed
        // chicken gives a count of 1; going on to the other five of the path would give more.
        EXPECT_EQ(CountLines("Destroyed CHICKEN Object"), k.chickens == 0 ? 1 : 0)
            << "a file whose first chicken failed yields no more";
        EXPECT_GE(CountLines(k.line), 1) << LogText();
        for (int i = 0; i < g_Chickens.count; ++i) {
            CHICKEN* c = Loaded(i);
            // Only the case without an egg model gets here with chickens. They start hatched and
            // at full scale, and Respawn has no egg to put them back into.
            EXPECT_EQ(c->inEgg, 0u);
            EXPECT_FLOAT_EQ(c->hatchScale, 1.0f);
            c->Respawn();
            EXPECT_EQ(c->inEgg, 0u) << "and stays hatched after Respawn";
        }
        DeleteLoaded();
    }
    // A folder without path files.
    fs::remove(log_.tree().Path("Objects/Chickens/yard.spl"));
    EXPECT_EQ(Load(), 0);
    EXPECT_GE(CountLines("CreateChickens:Could not find any Models at"), 1);
}

TEST_F(ChickenTest, TheEggHatchesTenSecondsAfterTheSavePointWasReachedGrowingInTheLastSecond) {
    ASSERT_NO_FATAL_FAILURE(WritePath("yard.spl", 12));
    ASSERT_EQ(Load(), 1);
    ASSERT_GE(g_Chickens.count, 1);
    CHICKEN* c = Loaded(0);
    PutCamera(CreaturePosition(c));

    mode_.savePointReached = 0;
    // Twelve seconds are more than the whole countdown, so a timer that ran before the save point
    // would have hatched the egg by now.
    Run(c, 12.0f);
    EXPECT_EQ(c->inEgg, 1u) << "no countdown before the save point";
    EXPECT_FLOAT_EQ(c->eggTimer, CHICKEN_EGG_SECONDS);

    mode_.savePointReached = 1;
    // Nine of the ten seconds leave the last one, in which the scale grows by 1 per second. Half a
    // second later it is the egg scale plus 0.5, with two frames of tolerance for rounding, and
    // the 0.6 after that brings the total to 10.1, past hatching.
    Run(c, 9.0f);
    EXPECT_EQ(c->inEgg, 1u);
    EXPECT_FLOAT_EQ(c->hatchScale, CHICKEN_EGG_SCALE);
    Run(c, 0.5f);
    EXPECT_NEAR(c->hatchScale, CHICKEN_EGG_SCALE + 0.5f, 2.0f * kStep) << "it grows linearly in the last second";
    const RwV3d at = RwFrameGetMatrix(c->frame)->at;
    EXPECT_NEAR(std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z), c->hatchScale, 1e-3f) << "the frame is scaled";
    Run(c, 0.6f);
    EXPECT_EQ(c->inEgg, 0u) << "hatched";
    EXPECT_FLOAT_EQ(c->hatchScale, 1.0f);
    EXPECT_EQ(RwClumpGetWorld(c->eggModel), nullptr) << "the egg left the world";
    EXPECT_EQ(c->IsAlive(), 1);

    // Dead, then Respawn: revived and back in its egg at its start.
    c->target.destroyed = 1;
    // The flag set above stands in for a hit; it is this Update that turns it into a death.
    c->Update(kStep);
    EXPECT_EQ(c->dead, 1u);
    c->Respawn();
    EXPECT_EQ(c->dead, 0u);
    EXPECT_EQ(c->inEgg, 1u);
    EXPECT_FLOAT_EQ(c->eggTimer, CHICKEN_EGG_SECONDS);
    EXPECT_FLOAT_EQ(c->hatchScale, CHICKEN_EGG_SCALE);
    EXPECT_NE(RwClumpGetWorld(c->eggModel), nullptr);
    EXPECT_FLOAT_EQ(c->target.health, CHICKEN_HEALTH);

    // An egg keeps its time through a Respawn.
    Run(c, 3.0f);
    // Unlike the Respawn of a dead chicken above, which starts the countdown anew, this one finds
    // it still in the egg and leaves about 7 seconds on the timer.
    c->Respawn();
    EXPECT_NEAR(c->eggTimer, CHICKEN_EGG_SECONDS - 3.0f, 2.0f * kStep);
}

TEST_F(ChickenTest, APeckAtMostOnceASecondTwoHealthNoImpulseAndAHop) {
    CHICKEN* c = Bare({0.0f, 0.0f, 0.0f});
    PutPlayer({0.0f, 0.0f, 1.5f});
    player_->target.health = 10.0f;
    c->prey = player_;
    c->attackCooldown = 0.0f;
    int pecks = 0;
    // 150 frames are 2.5 seconds. The cooldown starts at 0, so the first frame pecks, and a fourth
    // peck would not be due before frame 180.
    for (int frame = 0; frame < 150; ++frame) {
        const float before = player_->target.health;
        // Update is not run here, so the test counts the cooldown down itself.
        c->attackCooldown -= kStep;
        c->EngageAndPeck(kStep);
        if (player_->target.health < before) {
            ++pecks;
            EXPECT_FLOAT_EQ(before - player_->target.health, CHICKEN_PECK_DAMAGE);
            EXPECT_EQ(player_->target.destroyed, 1);
            EXPECT_FLOAT_EQ(player_->target.hitVector.x + player_->target.hitVector.y + player_->target.hitVector.z,
                            0.0f);
            EXPECT_EQ(c->controls.jumpRequest, 1u);
            EXPECT_FLOAT_EQ(c->controls.jumpCharge, CHICKEN_HOP_CHARGE);
            // The request and the hit flag are taken back after each peck, so the next one has to
            // set them again to pass.
            c->controls.jumpRequest = 0;
            player_->target.destroyed = 0;
        }
    }
    EXPECT_EQ(pecks, 3) << "at frames 0, 60 and 120";
    EXPECT_EQ(c->engaged, 1u);

    // A peck that takes the target to 0 ends the attack.
    player_->target.health = 2.0f;
    c->attackCooldown = 0.0f;
    c->EngageAndPeck(kStep);
    EXPECT_LE(player_->target.health, 0.0f);
    EXPECT_EQ(c->engaged, 0u);
}

TEST_F(ChickenTest, EngagesOnlyThePlayerOnFootWithinTwentyAndKeepsToFifty) {
    const struct {
        bool driving;
        float distance;
        uint32_t wasEngaged;
        uint32_t engaged;
    } cases[] = {{false, 19.9f, 0, 1}, {false, 20.1f, 0, 0}, {false, 49.0f, 1, 1},
                 {false, 50.1f, 1, 0}, {true, 1.0f, 0, 0},   {true, 1.0f, 1, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.driving << " " << k.distance << " " << k.wasEngaged);
        CHICKEN* c = Bare({0.0f, 0.0f, 0.0f});
        // The car and the player stand at the same distance, so the result depends on which of
        // them is controlled and not on where it is.
        OBJECT* car = BareObject({0.0f, 0.0f, k.distance}, OBJECT_KIND_CAR);
        PutPlayer({0.0f, 0.0f, k.distance});
        s_chickenControlled = k.driving ? car : player_;
        c->prey = s_chickenControlled;
        c->engaged = k.wasEngaged;
        // A cooldown still running holds back the peck, leaving only the decision to engage.
        c->attackCooldown = 1.0f;
        c->EngageAndPeck(kStep);
        EXPECT_EQ(c->engaged, k.engaged);
    }
}

TEST_F(ChickenTest, HitsAndVehiclesKillItAndTheRightOnesCountAMutant) {
    const struct {
        const char* what;
        bool destroyed;
        int32_t playerHit;
        int32_t controlledKind;  // 0: the player on foot
        float distance;
        uint32_t dead;
        int32_t counted;
    } cases[] = {
        {"another creature's attack", true, 0, 0, 10.0f, 1, 0},
        {"the player's weapon", true, 1, 0, 10.0f, 1, 1},
        {"a car touching it", false, 0, OBJECT_KIND_CAR, 1.0f, 1, 1},
        {"a car farther away", false, 0, OBJECT_KIND_CAR, 5.0f, 0, 0},
        {"the player on foot touching it", false, 0, 0, 1.0f, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CHICKEN* c = Bare({0.0f, 0.0f, 0.0f});
        PutCamera({0.0f, 0.0f, 0.0f});
        OBJECT* car = BareObject({0.0f, 0.0f, k.distance}, OBJECT_KIND_CAR);
        PutPlayer({0.0f, 0.0f, k.distance});
        // The player gets the same box as the car, so the last case survives because of who
        // touches the chicken and not because the boxes miss.
        player_->bbox = car->bbox;
        s_chickenControlled = k.controlledKind ? car : player_;
        // The half depth is 0.25. A car at 1.0 covers z from 0 to 2 and meets it; at 5.0 it covers
        // 4 to 6 and does not.
        c->bbox = {{0.25f, 0.9f, 0.25f}, {-0.25f, -0.9f, -0.25f}};
        c->target.destroyed = k.destroyed ? 1 : 0;
        c->target.hitState[0] = k.playerHit;
        // The profile's count carries over from case to case, so the difference is what gets
        // compared.
        const int32_t before = g_Profile.mutantsKilled;
        c->Update(kStep);
        EXPECT_EQ(c->dead, k.dead);
        EXPECT_EQ(c->IsAlive(), k.dead ? 0 : 1);
        EXPECT_EQ(g_Profile.mutantsKilled - before, k.counted);
        if (k.dead) {
            EXPECT_FLOAT_EQ(c->deadTimer, CHICKEN_DEAD_SECONDS);
            EXPECT_EQ(c->target.destroyed, 0);
        }
    }
}

TEST_F(ChickenTest, ItsTargetIsTheNearestLivingCreatureWithinTwentyElseTheControlledObject) {
    CHICKEN* c = Bare({0.0f, 0.0f, 0.0f});
    // At 40 the player is beyond the 20 that limits the listed creatures, yet he is still the
    // fallback.
    PutPlayer({0.0f, 0.0f, 40.0f});
    const struct {
        ObjectArray* list;
        float distance;
        bool taken;
    } cases[] = {
        {&g_Dogs, 19.9f, true}, {&g_Townsfolk, 19.9f, true}, {&g_Grubwells, 19.9f, true}, {&g_Grubwells, 20.1f, false}};
    for (const auto& k : cases) {
        OBJECT* prey = BareObject({k.distance, 0.0f, 0.0f}, OBJECT_KIND_HUMAN);
        k.list->Add(&prey);
        c->FindTarget();
        EXPECT_EQ(c->prey == prey, k.taken) << k.distance;
        if (!k.taken) {
            EXPECT_EQ(c->prey, player_);
        }
        // Emptying the list keeps this prey out of the next round. The object itself still belongs
        // to made_.
        k.list->Free();
    }
    // A dead one is passed over.
    CHICKEN* dead = Bare({5.0f, 0.0f, 0.0f});
    // At 5 units it is well within reach, so being dead is the only reason to pass it over.
    dead->dead = 1;
    OBJECT* entry = dead;
    g_Dogs.Add(&entry);
    c->FindTarget();
    EXPECT_EQ(c->prey, player_);
    g_Dogs.Free();
}

TEST_F(ChickenTest, DestroyThenTheDestructorReleaseEverythingOnce) {
    ASSERT_NO_FATAL_FAILURE(WritePath("yard.spl", 12));
    ASSERT_EQ(Load(), 1);
    ASSERT_EQ(g_Chickens.count, 6);
    CHICKEN* c = Loaded(0);
    EXPECT_EQ(c->Destroy(), 1);
    EXPECT_EQ(c->actor, nullptr);
    EXPECT_EQ(c->path, nullptr);
    EXPECT_EQ(c->eggModel, nullptr);
    EXPECT_EQ(c->clump, nullptr);
    // Destroy must leave null pointers behind for this to hold. Two calls and then the destructor
    // produce a single log line.
    EXPECT_EQ(c->Destroy(), 1) << "a second Destroy finds nothing to free";
    delete c;
    EXPECT_EQ(g_Chickens.count, 5) << "the destructor takes it out of the list";
    EXPECT_EQ(CountLines("Destroyed CHICKEN Object"), 1);
}

}  // namespace

/*
 * Loads ghosts from path and placement files in a temporary folder and checks how they group,
 * chase, strike, stagger, fall, get up and die. The fixture builds flat ground and a physics
 * universe, and its MakeSingle gives most tests one ghost that a first Update has already brought
 * into the world. Tests then write hits, distances or contacts straight into the ghost's fields
 * and call PreUpdate, the physics step and Update by hand, so a timer can be checked to the frame.
 * Loaded ghosts live in g_Confederates, and they must be deleted before the universe that holds
 * their bodies.
 */
#include "game/creatures/confederate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/player_weapon.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/spline_writer.h"
#include "support/talk_stage.h"
#include "support/temp_tree.h"

namespace {

constexpr float kGhostStep = 1.0f / 60.0f;

// The officer's and the soldiers' folders are both written from this one model, so a test can tell
// the two apart only by the name.
CreatureModel GhostModel() {
    return {{120, 125, 140, 255},
            {0.25f, 0.9f, 0.15f},
            {{"head", {0.0f, 1.9f, 0.0f}, 0.12f},
             {"attack01", {0.3f, 1.1f, 0.3f}, 0.05f},
             {"eyel", {-0.05f, 1.95f, 0.12f}, 0.02f},
             {"eyer", {0.05f, 1.95f, 0.12f}, 0.02f}},
            {{"walk.anm", 0.8f, 8.0f},
             {"anim1.anm", 2.0f, 3.0f},
             {"anim2.anm", 0.6f, 25.0f},
             {"anim3.anm", 0.6f, 30.0f},
             {"anim4.anm", 0.6f, 35.0f},
             {"anim5.anm", 1.0f, 5.0f},
             {"anim6.anm", 0.5f, 15.0f},
             {"anim7.anm", 1.0f, 5.0f},
             {"anim8.anm", 1.0f, 20.0f},
             {"anim9.anm", 1.0f, 5.0f}}};
}

// Flat ground from -50 to 50 at height 0, a physics universe, the officer's and the
// soldiers' model folders, the player on foot as the controlled object and the camera near.
class GhostTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        // The base stage's world is destroyed first, because its pointer is overwritten below.
        RwWorldDestroy(scene_.world);
        // Both triangles are wound so that their normals point up: for the first, the edges (0, 0,
        // 100) and (100, 0, 100) have a cross product along +y.
        const std::vector<std::array<RwV3d, 3>> ground = {{{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}},
                                                          {{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}}};
        scene_.world = CollReadWorld(CollWorldBody(ground, 8));
        ASSERT_NE(scene_.world, nullptr);
        // The parameters are initialised first, then extended for ragdolls and bodies, and only
        // then read by RwpUniverseCreate, so every size has to be set before that call.
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpRagdollAddToParams(&params, 10, 5);
        RwpBodyAddToParams(&params, 40, 40);
        RwpUniverseParamsSetVolumes(&params, 8);
        RwpUniverseParamsSetLimits(&params, 40, 80, 80, 10);
        // The upper corner comes first. The bounds reach 100 each way, twice as far as the ground,
        // so a ghost at the edge of the ground is still inside.
        const RwpBBox bounds = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
        g_LevelLink = LevelLink{};
        // Reads the static each time it is called, so a test can hand control to a car or back to
        // the player with one assignment.
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        player_->kind = OBJECT_KIND_PLAYER;
        player_->target.health = 100.0f;
        s_controlled = player_;
        ASSERT_TRUE(WriteCreatureModelFolder(log_.tree().Path("Models/ConfederateOfficer"), GhostModel()));
        ASSERT_TRUE(WriteCreatureModelFolder(log_.tree().Path("Models/ConfederateSoldier"), GhostModel()));
        PutPlayer({0.0f, 0.0f, 40.0f});
        PutCamera({0.0f, 5.0f, 10.0f});
        log_.Clear();
    }
    void TearDown() override {
        // Each delete takes the ghost out of the list, which is what ends the loop. It has to
        // happen while the universe still exists, since the ghosts' bodies are made in it.
        while (g_Confederates.count > 0)
            delete g_Confederates.data[g_Confederates.count - 1];
        s_controlled = nullptr;
        RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        TalkStage::TearDown();
    }
    CONFEDERATE* Ghost(int i) const { return static_cast<CONFEDERATE*>(g_Confederates.data[i]); }
    // A standing ghost from one placement at the position facing the heading, in the world.
    CONFEDERATE* MakeSingle(const RwV3d& at, float heading = 0.0f) {
        // The file name is the same each time, so another call replaces the placement instead of
        // adding a second. Null also comes back when the folder yields more than one ghost, for
        // example because a test wrote other good files there.
        Place("Ghosts/single0.dff", at, heading);
        if (!CreateConfederates(&scene_, Objects().c_str(), 1) || g_Confederates.count != 1) return nullptr;
        CONFEDERATE* ghost = Ghost(0);
        // A loaded ghost is not yet in the world; this Update runs the range step that brings it
        // in, with the camera near.
        ghost->Update(kGhostStep);
        return ghost;
    }
    // Writes a closed loop of radius 6 at height 1 around the centre, starting on its +z side.
    void WritePath(const std::string& file, int points, const RwV3d& centre) const {
        std::vector<RwV3d> loop;
        for (int i = 0; i < points; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(points);
            loop.push_back({centre.x + 6.0f * std::sin(a), 1.0f, centre.z + 6.0f * std::cos(a)});
        }
        ASSERT_TRUE(WriteFileWithFolders(log_.tree().Path("Objects/Ghosts/" + file),
                                         SplineFile("patrol", rwSPLINETYPECLOSEDLOOPBSPLINE, loop)));
    }

    // Static because the captureless lambda in the level link has no fixture to read it from.
    static OBJECT* s_controlled;
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
};
OBJECT* GhostTest::s_controlled = nullptr;

TEST_F(GhostTest, AHerdPlacementMakesThreeInATriangleAndAPathAGroupOfThreeLedByTheOfficer) {
    WritePath("patrol.spl", 12, {-20.0f, 0.0f, -20.0f});
    Place("Ghosts/Herd0.dff", {10.0f, 1.0f, 5.0f}, 90.0f);  // facing +x: right is -z
    ASSERT_EQ(CreateConfederates(&scene_, Objects().c_str(), 1), 1);
    EXPECT_EQ(CountLines("Loading Confederates"), 1);
    // Three from the path and three from the herd placement. The path's group comes first in the
    // list, at 0 to 2, and the herd follows at 3 to 5.
    EXPECT_EQ(CountLines("Creating CONFEDERATE"), 6);
    EXPECT_EQ(CountLines("CONFEDERATE Created"), 6);
    ASSERT_EQ(g_Confederates.count, 6);

    // The path's group: the officer leads, the soldiers follow in his two slots.
    CONFEDERATE* officer = Ghost(0);
    EXPECT_NE(std::string(officer->name).find("ConfederateOfficer"), std::string::npos);
    EXPECT_NE(std::string(Ghost(1)->name).find("ConfederateSoldier"), std::string::npos);
    EXPECT_FLOAT_EQ(officer->pathCount, 12.0f);
    EXPECT_FLOAT_EQ(Ghost(1)->pathPoint, 2.0f) << "group number 1 starts a sixth further";
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(Ghost(i)->follower, 1u);
        EXPECT_EQ(Ghost(i)->leader, officer);
    }
    // The followers hold the leader's own slot frames, not copies, so the pointers themselves are
    // compared.
    EXPECT_EQ(Ghost(1)->followFrame, officer->slotLeft);
    EXPECT_EQ(Ghost(2)->followFrame, officer->slotRight);

    // The herd: at the placement, then one unit behind and one to each side.
    CONFEDERATE* first = Ghost(3);
    // The offsets are measured along the first ghost's own axes. It faces +x with its right toward
    // -z, so from (10, 5) in x and z the soldiers stand at (9, 6) on its left and (9, 4) on its
    // right.
    const RwMatrix* m = RwFrameGetMatrix(first->frame);
    const RwV3d at = CreaturePosition(first);
    EXPECT_NEAR(at.x, 10.0f, 1e-3f);
    EXPECT_NEAR(at.z, 5.0f, 1e-3f);
    EXPECT_NEAR(at.y, 0.0f, 1e-3f) << "dropped onto the ground";
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        CONFEDERATE* soldier = Ghost(4 + side);
        const RwV3d p = CreaturePosition(soldier);
        const RwV3d d = {p.x - at.x, 0.0f, p.z - at.z};
        EXPECT_NEAR(RwV3dDotProduct(&d, &m->at), -1.0f, 1e-3f) << "one unit behind";
        EXPECT_NEAR(RwV3dDotProduct(&d, &m->right), side == 0 ? -1.0f : 1.0f, 1e-3f) << "one unit to the side";
        EXPECT_EQ(soldier->leader, first);
    }
    for (int i = 0; i < g_Confederates.count; ++i) {
        EXPECT_EQ(Ghost(i)->kind, OBJECT_KIND_MONSTER);
        EXPECT_FLOAT_EQ(Ghost(i)->target.health, CONFEDERATE_HEALTH);
        EXPECT_FLOAT_EQ(Ghost(i)->moveForce, 400.0f);
        EXPECT_EQ(Ghost(i)->inWorld, 0u) << "in the world only once the range step brings it";
        ASSERT_NE(Ghost(i)->weapon, nullptr);
        EXPECT_EQ(Ghost(i)->weapon->type, CONFEDERATE_WEAPON_ROW);
        EXPECT_EQ(Ghost(i)->weapon->active, 1);
    }

    // A second load without clearing keeps the list and adds.
    EXPECT_EQ(CreateConfederates(&scene_, Objects().c_str(), 0), 1);
    EXPECT_EQ(g_Confederates.count, 12);
}

TEST_F(GhostTest, APathStartsASixthFurtherPerGroupNumberAndWrapsFromTheSeventhGhost) {
    const struct {
        int32_t group;
        float start;
    } cases[] = {{0, 0.0f}, {1, 2.0f}, {5, 10.0f}, {6, 0.0f}, {7, 2.0f}, {13, 2.0f}};
    // The start is the group number modulo 6, times a sixth of the points. With 12 points a sixth
    // is 2, so group 7 starts at 1 * 2 = 2, the same as groups 1 and 13.
    for (const auto& k : cases)
        EXPECT_NEAR(CONFEDERATE::StartPoint(12.0f, k.group), k.start, 1e-4f) << k.group;
}

TEST_F(GhostTest, BadFilesAreSkippedAndAModelFolderWithoutBaseMakesNone) {
    // A path that is no spline: its whole group is skipped; a placement that is no model is
    // skipped; the good placement still makes its ghost.
    ASSERT_TRUE(WriteFileWithFolders(log_.tree().Path("Objects/Ghosts/broken.spl"), std::string("not a spline")));
    ASSERT_TRUE(WriteFileWithFolders(log_.tree().Path("Objects/Ghosts/broken.dff"), std::string("not a model")));
    Place("Ghosts/single0.dff", {0.0f, 1.0f, 0.0f}, 0.0f);
    EXPECT_EQ(CreateConfederates(&scene_, Objects().c_str(), 1), 1);
    // Three files lie in the folder and one is good. The bad ones neither stop the load nor leave
    // an entry in the list.
    EXPECT_EQ(g_Confederates.count, 1);
    EXPECT_EQ(CountLines("Creating CONFEDERATE"), 1) << "nothing is created from the broken path";

    // No placement at all: the log line and 0.
    while (g_Confederates.count > 0)
        delete g_Confederates.data[g_Confederates.count - 1];
    log_.Clear();
    EXPECT_EQ(CreateConfederates(&scene_, (log_.tree().win() + "\\Empty\\").c_str(), 1), 0);
    EXPECT_EQ(CountLines("CreateConfederates:Could not find any Models at"), 1);

    // The soldiers' model folder without its base model: "No Clump", no ghost left.
    ASSERT_EQ(std::remove(log_.tree().Path("Models/ConfederateSoldier/base.dff").c_str()), 0);
    log_.Clear();
    CreateConfederates(&scene_, Objects().c_str(), 1);
    EXPECT_EQ(g_Confederates.count, 0);
    EXPECT_EQ(CountLines("No Clump"), 1);
}

TEST_F(GhostTest, ItChasesThePlayerOnFootFromOneHundredAndKeepsOnInAVehicleToOneHundredAndFifty) {
    CONFEDERATE* ghost = MakeSingle({0.0f, 1.0f, 0.0f});
    ASSERT_NE(ghost, nullptr);
    // DecideChase is handed the distance, so this car needs a kind but no frame or position.
    OBJECT car(&scene_);
    car.kind = OBJECT_KIND_CAR;
    const struct {
        const char* name;
        uint32_t chasing;
        uint32_t hold;
        bool onFoot;
        float distance;
        int32_t chases;
    } cases[] = {
        {"on foot just inside 100", 0, 0, true, 99.9f, 1},
        {"on foot at 100", 0, 0, true, 100.0f, 0},
        {"a vehicle near, not chasing", 0, 0, false, 10.0f, 0},
        {"a vehicle inside 150, chasing", 1, 0, false, 149.9f, 1},
        {"a vehicle at 150, chasing", 1, 0, false, 150.0f, 0},
        {"held", 0, 1, true, 10.0f, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The answer depends on whether the ghost was already chasing, so both words are written
        // anew for each case. Both limits are exclusive: 99.9 on foot starts a chase and 100.0
        // does not.
        ghost->chasing = k.chasing;
        ghost->hold = k.hold;
        EXPECT_EQ(ghost->DecideChase(k.onFoot ? static_cast<OBJECT*>(player_) : &car, k.distance), k.chases);
    }
    // A hold word left at 1 would make the next Update lay the ghost to rest instead of running
    // its AI.
    ghost->hold = 0;
    ghost->chasing = 0;

    // Through its AI: standing still while the player is far, running at him once near.
    PutPlayer({0.0f, 0.0f, 101.0f});
    // The player is now 101 away, one unit beyond where a chase on foot may start.
    ghost->Update(kGhostStep);
    EXPECT_EQ(ghost->chasing, 0u);
    EXPECT_EQ(ghost->controls.move, 0.0f);
    EXPECT_EQ(ghost->actor->currentAnimIndex, CONFEDERATE_ANIM_STAND);
    PutPlayer({0.0f, 0.0f, 40.0f});
    ghost->Update(kGhostStep);
    EXPECT_EQ(ghost->chasing, 1u);
    EXPECT_FLOAT_EQ(ghost->controls.move, 1.0f);
    // Update has only set the controls; the walk animation starts in PreUpdate, so the order of
    // the two calls matters for the check below.
    ghost->PreUpdate(kGhostStep);
    EXPECT_EQ(ghost->actor->currentAnimIndex, CONFEDERATE_ANIM_WALK) << "the walking step starts the walk";
    const float before = CreaturePosition(ghost).z;
    // One second of whole frames: PreUpdate applies the movement, the world step moves the body,
    // and Update follows on the new position. Without the step in the middle the body would not be
    // carried forward.
    for (int i = 0; i < 60; ++i) {
        ghost->PreUpdate(kGhostStep);
        RwpWorldStep(RwpUniverseGetWorld(scene_.universe), kGhostStep);
        ghost->Update(kGhostStep);
    }
    EXPECT_GT(CreaturePosition(ghost).z, before + 1.0f) << "it runs toward the player";
}

TEST_F(GhostTest, AStrikeWithinReachOnceTheLastAnimationEndedTakesTwoAndPushesAlongItsFacing) {
    CONFEDERATE* ghost = MakeSingle({0.0f, 1.0f, 0.0f}, 90.0f);  // facing +x
    ASSERT_NE(ghost, nullptr);
    // A walk that has just started does not hold back a strike, whereas a strike still playing
    // does, as the third attempt shows.
    ghost->actor->PlayAnim(CONFEDERATE_ANIM_WALK);
    EXPECT_EQ(ghost->TryStrike(player_, CONFEDERATE_STRIKE_REACH), 0) << "2.1 is out of reach";
    EXPECT_FLOAT_EQ(player_->target.health, 100.0f);
    // The reach is exclusive: exactly 2.1 misses and 2.09 lands.
    EXPECT_EQ(ghost->TryStrike(player_, 2.09f), 1);
    EXPECT_FLOAT_EQ(player_->target.health, 98.0f);
    EXPECT_EQ(player_->target.destroyed, 1);
    EXPECT_NEAR(player_->target.hitVector.x, 20.0f, 1e-3f);
    EXPECT_NEAR(player_->target.hitVector.z, 0.0f, 1e-3f);
    // Which of the strike animations plays is left open, so only the range of their indices is
    // checked.
    const int32_t strike = ghost->actor->currentAnimIndex;
    EXPECT_GE(strike, CONFEDERATE_ANIM_STRIKE);
    EXPECT_LT(strike, CONFEDERATE_ANIM_STRIKE + CONFEDERATE_STRIKES);
    EXPECT_EQ(ghost->TryStrike(player_, 1.0f), 0) << "not while the strike plays";
    // Advances only the animation, by more than the strike lasts, so the ghost's own AI cannot
    // step in before the second strike.
    ghost->actor->Update(1.0f);
    EXPECT_EQ(ghost->TryStrike(player_, 1.0f), 1) << "again once it ended";
    EXPECT_FLOAT_EQ(player_->target.health, 96.0f);
}

TEST_F(GhostTest, AnImpulseOfNineteenStaggersAndAStrongerOneKnocksItDownFiveSecondsThenItGetsUp) {
    const struct {
        float impulse;
        bool down;
    } cases[] = {{19.0f, false}, {19.01f, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.impulse);
        while (g_Confederates.count > 0)
            delete g_Confederates.data[g_Confederates.count - 1];
        CONFEDERATE* ghost = MakeSingle({0.0f, 1.0f, 0.0f});
        ASSERT_NE(ghost, nullptr);
        ghost->PreUpdate(kGhostStep);
        // A hit shows itself as health below startHealth together with a push. PreUpdate consumes
        // both: it brings startHealth down to the new health and clears the vector, so the same
        // hit does not count again.
        ghost->target.health -= 10.0f;
        ghost->target.hitVector = {k.impulse, 0.0f, 0.0f};
        ghost->target.hitOrigin = CreaturePosition(ghost);
        ghost->PreUpdate(kGhostStep);
        // The limit of 19 still belongs to the stagger: 19.0 leaves the ghost on its feet and
        // 19.01 knocks it down. The two states exclude each other.
        EXPECT_EQ(ghost->knockedDown != 0, k.down);
        EXPECT_EQ(ghost->staggered != 0, !k.down);
        EXPECT_FLOAT_EQ(ghost->target.startHealth, ghost->target.health) << "the hit is taken once";
        EXPECT_EQ(ghost->target.hitVector.x, 0.0f);
        if (!k.down) {
            EXPECT_FLOAT_EQ(ghost->staggerTimer, CONFEDERATE_STAGGER_SECONDS);
            EXPECT_EQ(ghost->actor->currentAnimIndex, CONFEDERATE_ANIM_STAGGER);
            // The push runs its quarter second, then the stagger animation ends the stagger.
            for (int i = 0; i < 16; ++i)
                ghost->PreUpdate(kGhostStep);
            // Sixteen frames are about 0.267 seconds. Fifteen would be exactly the quarter second,
            // where rounding could leave a trace of time on the timer.
            EXPECT_LE(ghost->staggerTimer, 0.0f);
            // The frame limit makes a stagger that never ends fail the check below instead of
            // hanging the test.
            for (int i = 0; i < 60 && ghost->staggered; ++i)
                ghost->Update(kGhostStep);
            EXPECT_EQ(ghost->staggered, 0u);
            EXPECT_EQ(ghost->actor->currentAnimIndex, CONFEDERATE_ANIM_WALK);
            continue;
        }
        EXPECT_FLOAT_EQ(ghost->knockedDownTimer, CONFEDERATE_DOWN_SECONDS);
        // While the ragdoll lies there, the walking capsule is out of the physics world; it
        // returns when the getting up starts.
        EXPECT_EQ(ghost->body->world, nullptr);
        EXPECT_EQ(ghost->actor->RagdollEnabled(), 1);
        for (int i = 0; i < 299; ++i)
            ghost->Update(kGhostStep);
        EXPECT_EQ(ghost->actor->RagdollInWorld(), 1) << "still down just before five seconds";
        // 299 frames are 4.98 seconds; two more steps make 5.02, just past the limit, in a single
        // call.
        ghost->Update(2.0f * kGhostStep);
        EXPECT_EQ(ghost->actor->RagdollInWorld(), 0);
        EXPECT_NE(ghost->body->world, nullptr);
        EXPECT_EQ(ghost->actor->currentAnimIndex, CONFEDERATE_ANIM_GETUP);
        // Getting up still counts as knocked down. The word is cleared only when that animation
        // has played to its end, for which the loop below allows two seconds.
        EXPECT_EQ(ghost->knockedDown, 1u);
        for (int i = 0; i < 120 && ghost->knockedDown; ++i)
            ghost->Update(kGhostStep);
        EXPECT_EQ(ghost->knockedDown, 0u) << "up once the getting up has played";
        EXPECT_EQ(ghost->actor->currentAnimIndex, CONFEDERATE_ANIM_WALK);
    }
}

TEST_F(GhostTest, AKillingHitCountsForTheChallengeOrThePlayerAndAHoldWordOrAVehicleLaysItToRest) {
    const struct {
        const char* name;
        // During a challenge the kill goes to the challenge's count even without a hit by the
        // player, and the profile's count stays as it was.
        int32_t challenge;
        int32_t playerHit;
        int mutants;
        int challengeKills;
    } cases[] = {{"the player's hit", 0, 1, 1, 0}, {"another's hit", 0, 0, 0, 0}, {"during a challenge", 1, 0, 0, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        while (g_Confederates.count > 0)
            delete g_Confederates.data[g_Confederates.count - 1];
        CONFEDERATE* ghost = MakeSingle({0.0f, 1.0f, 0.0f});
        ASSERT_NE(ghost, nullptr);
        g_Profile.mutantsKilled = 0;
        mode_.challengeCount = 0;
        mode_.challengeActive = k.challenge;
        ghost->target.health = -5.0f;
        ghost->target.destroyed = 1;
        ghost->target.hitState[0] = k.playerHit;
        ghost->Update(kGhostStep);
        EXPECT_EQ(ghost->dead, 1u);
        EXPECT_EQ(CreatureAlive(ghost), 0);
        EXPECT_FLOAT_EQ(ghost->deathTimer, CONFEDERATE_DEATH_SECONDS);
        EXPECT_EQ(ghost->actor->RagdollEnabled(), 1);
        EXPECT_EQ(ghost->body->world, nullptr);
        EXPECT_EQ(g_Profile.mutantsKilled, k.mutants);
        EXPECT_EQ(mode_.challengeCount, k.challengeKills);
        ghost->Update(kGhostStep);
        EXPECT_EQ(g_Profile.mutantsKilled, k.mutants) << "counted once";
    }
    // Must be off again, since the vehicle kill at the end is expected in the profile's count.
    mode_.challengeActive = 0;

    // The hold word.
    while (g_Confederates.count > 0)
        delete g_Confederates.data[g_Confederates.count - 1];
    CONFEDERATE* held = MakeSingle({0.0f, 1.0f, 0.0f});
    ASSERT_NE(held, nullptr);
    held->hold = 1;
    // The hold word kills by itself, at full health and without a hit, and is cleared once it has
    // been acted on.
    held->Update(kGhostStep);
    EXPECT_EQ(held->dead, 1u);
    EXPECT_EQ(held->hold, 0u);

    // A vehicle whose box meets the ghost's.
    delete held;
    CONFEDERATE* ghost = MakeSingle({0.0f, 1.0f, 0.0f});
    ASSERT_NE(ghost, nullptr);
    OBJECT car(&scene_);
    car.kind = OBJECT_KIND_CAR;
    car.frame = RwFrameCreate();
    car.bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
    *RwFrameGetMatrix(car.frame) = *RwFrameGetMatrix(ghost->frame);
    // With the ghost's own matrix the car stands right on it, so the boxes are sure to meet. The
    // car has to be the controlled object for the ghost to notice it.
    s_controlled = &car;
    g_Profile.mutantsKilled = 0;
    ghost->target.hitState[0] = 1;
    ghost->Update(kGhostStep);
    EXPECT_EQ(ghost->dead, 1u);
    EXPECT_EQ(g_Profile.mutantsKilled, 1);
    // Control goes back to the player before the car leaves scope, so the link does not point at a
    // dead object. The frame is set to null after it is destroyed, so the car's destructor finds
    // none.
    s_controlled = player_;
    RwFrameDestroy(car.frame);
    car.frame = nullptr;
}

TEST_F(GhostTest, TheCarsTouchKnocksItDownAndLeavingTheCameraStartsItsGettingUp) {
    CONFEDERATE* ghost = MakeSingle({0.0f, 1.0f, 0.0f});
    ASSERT_NE(ghost, nullptr);
    ASSERT_NE(ghost->body->world, nullptr);
    ASSERT_NE(ghost->actor->ragdoll, nullptr);
    RwpBodyDef* def = RwpBodyDefCreate();
    RwpCapsuleInit(&def->volume, 1.0f, 1.0f);
    ASSERT_TRUE(RwpBodyDefComputeMass(def, 1.0f, 0));
    RwpBody* chassis = RwpBodyCreate(def);
    // The body is used until the end of the test, so this gives up only the test's own hold on the
    // definition.
    RwpBodyDefRelease(def);
    RwpCar model = {};
    model.body = chassis;
    CAR car(nullptr);
    car.kind = OBJECT_KIND_CAR;
    car.physicsCar = &model;
    s_controlled = &car;
    // Stands in for a contact between the ragdoll and the chassis, as no physics step is run to
    // produce one. The entry is reset right after the check, because the later Updates must not
    // find a chassis that is destroyed at the end.
    ghost->actor->ragdoll->links[0] = RwpContactLink{0, 0, chassis};
    EXPECT_EQ(ghost->CheckVehicleHit(kGhostStep), 1);
    ghost->actor->ragdoll->links[0] = RwpContactLink{0xFFFF, 0, nullptr};
    EXPECT_EQ(ghost->actor->RagdollEnabled(), 1);
    EXPECT_EQ(ghost->knockedDown, 1u) << "knocked down, not left walking inside a ragdoll";
    EXPECT_EQ(ghost->dead, 0u);
    EXPECT_EQ(ghost->body->world, nullptr) << "its capsule neither walks nor strikes";
    s_controlled = player_;

    // Away from the camera the ragdoll ends and the getting up starts; back near, it plays
    // and the ghost walks again.
    PutCamera({0.0f, 5.0f, 150.0f});
    // The ghost is now 150 away from the camera and leaves the world. This cuts the lying down
    // short, without waiting for the five seconds.
    ghost->Update(kGhostStep);
    EXPECT_EQ(ghost->inWorld, 0u);
    EXPECT_EQ(ghost->actor->RagdollInWorld(), 0);
    EXPECT_EQ(ghost->actor->currentAnimIndex, CONFEDERATE_ANIM_GETUP);
    PutCamera({0.0f, 5.0f, 10.0f});
    for (int i = 0; i < 120 && ghost->knockedDown; ++i)
        ghost->Update(kGhostStep);
    EXPECT_EQ(ghost->inWorld, 1u);
    EXPECT_NE(ghost->body->world, nullptr);
    EXPECT_EQ(ghost->knockedDown, 0u);
    // The car lets go of the local model before its destructor runs, and the chassis is destroyed
    // only once nothing refers to it.
    car.physicsCar = nullptr;
    RwpBodyDestroy(chassis);
}

TEST_F(GhostTest, ThePlayersQuipAboutGhostsIsMadeOncePerProfile) {
    CONFEDERATE* ghost = MakeSingle({0.0f, 1.0f, 0.0f});
    ASSERT_NE(ghost, nullptr);
    // The player 3 units away, facing the ghost.
    RwMatrix m = {};
    // At heading 180 the player looks along -z, from z = 3 straight at the ghost at the origin.
    SetMatrixHeading(&m, 180.0f);
    m.pos = {0.0f, 0.0f, 3.0f};
    *RwFrameGetMatrix(player_->frame) = m;
    // The matrix was written through its pointer, which the frame cannot notice; marking it dirty
    // has the matrices derived from it rebuilt.
    RwFrameMarkDirty(player_->frame);
    mode_.voiceTimer = -1.0f;
    mode_.voiceReady = 1;
    ghost->Update(kGhostStep);
    EXPECT_EQ(g_Profile.quipFlags[PROFILE_QUIP_GHOST], 1);
    EXPECT_EQ(mode_.voiceIndex, CONFEDERATE_QUIP);
    EXPECT_FLOAT_EQ(mode_.voiceTimer, 2.0f);
    // The timer is expired again and the index cleared, so silence after the next Update can come
    // only from the flag in the profile.
    mode_.voiceTimer = -1.0f;
    mode_.voiceIndex = -1;
    ghost->Update(kGhostStep);
    EXPECT_EQ(mode_.voiceIndex, -1) << "once per profile";
}

}  // namespace

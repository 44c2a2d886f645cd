/*
 * These tests build mutants one by one, set the fields a rule reads, call a single step such as
 * CheckDeath, EngageAndButt or Ram, and compare the result with a table of cases around the
 * limits. Bare mutants with just a frame serve the arithmetic; mutants created from model folders
 * serve animation, slots, restart and steering. The fixture's player, game mode and log are shared
 * with the code under test, as are global lists and the profile, so cases reset counters before
 * they act. The last tests run the marker loaders over written zone models and check how many
 * mutants appear and where.
 */
#include "game/creatures/mutant.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/vehicle.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/prop_models.h"
#include "support/talk_stage.h"

namespace {

// A mutant model folder: the zombie's figure (with its "eyel" and "eyer" tags) and the
// six mutant animations made from the zombie's.
bool WriteMutantModelFolder(const std::string& folder) {
    // The zombie's folder comes first because the copies below read its Idle.anm and Hit.anm.
    if (!WriteZombieModelFolder(folder)) return false;
    const struct {
        const char* from;
        const char* to;
    } copies[] = {{"Idle.anm", "Idle0.anm"},
                  {"Idle.anm", "Idle1.anm"},
                  {"Hit.anm", "DeathLeft.anm"},
                  {"Hit.anm", "DeathRight.anm"}};
    std::error_code ec;
    for (const auto& c : copies)
        std::filesystem::copy_file(folder + "/" + c.from, folder + "/" + c.to,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

// The talkers' stage with the mutants' model folders, the level link's controlled object
// (the game mode's) and frames for the objects a test places.
class MutantStage : public TalkStage {
protected:
    // The order counts. The base stage is built first, as the game mode and the log used here come
    // from it. The player is put 500.0 away so that a near target in a test is one the test
    // placed. The log is cleared last, so line counts start from zero.
    void SetUp() override {
        // A fatal assertion returns just from the function it stands in, so without this wrapper a
        // failed base setup would go on into the lines below.
        ASSERT_NO_FATAL_FAILURE(TalkStage::SetUp());
        g_LevelLink = LevelLink{};
        // The game mode is looked up at call time, not when the link is set. A test can therefore
        // change mode_.controlled halfway and the next step sees it.
        g_LevelLink.controlledObject = []() -> OBJECT* { return g_GameMode ? g_GameMode->Controlled() : nullptr; };
        for (const char* folder : {"CowMut", "DeerMut", "HorseMut", "Goat"})
            ASSERT_TRUE(WriteMutantModelFolder(log_.tree().Path(std::string("Models/") + folder)));
        PutPlayer({0.0f, 0.0f, 500.0f});
        // A negative timer means no quip is waiting. The quip test tells a queued line by this
        // value leaving the negative range.
        mode_.voiceTimer = -1.0f;
        log_.Clear();
    }
    // Objects go before the base stage because they were made on its scene. A bare object's frame
    // belongs to the fixture and is destroyed here; one with a clump keeps its frame out of this
    // call. The pointer is nulled in both cases, so the destructor finds no frame to use or free
    // again.
    void TearDown() override {
        for (OBJECT* object : made_) {
            if (object->frame && !object->clump) RwFrameDestroy(object->frame);
            object->frame = nullptr;
            delete object;
        }
        made_.clear();
        TalkStage::TearDown();
    }
    // A bare object with a frame at the position (freed at the end).
    template <typename T>
    T* Bare(const RwV3d& position) {
        // The object goes into made_ at once, so a test that stops at a failed assertion still
        // frees it in TearDown. A test that deletes an object itself must take it out of made_
        // first.
        auto* object = new T(&scene_);
        object->frame = RwFrameCreate();
        RwFrameGetMatrix(object->frame)->pos = position;
        made_.push_back(object);
        return object;
    }
    // Heading 0 points the mutant's at vector along +z. The tests rely on this: a target at
    // positive z is in front, and the z part of a unit direction is its dot product with the
    // mutant's facing.
    MUTANT* BareMutant(const RwV3d& position) {
        MUTANT* mutant = Bare<MUTANT>(position);
        SetMatrixHeading(RwFrameGetMatrix(mutant->frame), 0.0f);
        // The position is written again after the heading, so it holds whatever the heading call
        // does to the rest of the matrix.
        RwFrameGetMatrix(mutant->frame)->pos = position;
        // Current and starting health are set together, so a bare mutant begins unhurt and a later
        // fall in health is the test's own doing.
        mutant->target.health = mutant->target.startHealth = MUTANT_HEALTH;
        return mutant;
    }
    // A mutant made from a model folder at the placement, or null.
    MUTANT* Made(const char* folder, const RwV3d& position) {
        // A failed Create hands the mutant to DiscardCreature and keeps it out of made_, so it is
        // not freed a second time. Callers must check for null before they use the result.
        RwMatrix placement = {};
        SetMatrixHeading(&placement, 0.0f);
        placement.pos = position;
        auto* mutant = new MUTANT(&scene_);
        if (!mutant->Create(ActorFolder(folder).c_str(), nullptr, 0, 0, &placement)) {
            DiscardCreature(mutant);
            return nullptr;
        }
        made_.push_back(mutant);
        return mutant;
    }
    // Points the models folder at a directory that the test tree does not have, so a later
    // creation fails for want of a model. Call it before the loader that should fail.
    void NoModels() {
        std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Nowhere", log_.tree().win().c_str());
    }
    static RwV3d Pos(const OBJECT* object) { return RwFrameGetMatrix(object->frame)->pos; }

    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    std::vector<OBJECT*> made_;
};

// Death comes at health 0.0 or below: 0.1 lives and 0.0 dies. The kill then goes to one counter at
// most. A running challenge takes it with or without the player's hit; otherwise the profile takes
// it if the player's hit flag is set. So health -5.0 with the flag and the challenge both set
// gives one challenge kill and no profile kill.
TEST_F(MutantStage, HealthZeroDiesAndCountsOnTheChallengeOrWithThePlayersHit) {
    const struct {
        float health;
        int32_t playerHit;
        int32_t challenge;
        bool dies;
        int profile;
        int challengeKills;
    } cases[] = {{0.1f, 1, 0, false, 0, 0},
                 {0.0f, 0, 0, true, 0, 0},
                 {0.0f, 1, 0, true, 1, 0},
                 {-5.0f, 0, 1, true, 0, 1},
                 {-5.0f, 1, 1, true, 0, 1}};
    for (const auto& k : cases) {
        MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
        // Both counters are cleared for each row, so a row shows its own kill and not the sum of
        // those before it.
        g_Profile.mutantsKilled = 0;
        mode_.challengeCount = 0;
        mode_.challengeActive = k.challenge;
        mutant->target.health = k.health;
        mutant->target.hitState[0] = k.playerHit;
        EXPECT_EQ(mutant->CheckDeath(kStep) != 0, k.dies) << k.health;
        EXPECT_EQ(mutant->IsAlive(), k.dies ? 0 : 1);
        EXPECT_EQ(g_Profile.mutantsKilled, k.profile) << k.health << " " << k.playerHit << " " << k.challenge;
        EXPECT_EQ(mode_.challengeCount, k.challengeKills);
        // CheckDeath returns nonzero just for the step in which the mutant dies. The living row
        // also gives 0 here, because 0.1 health is still above the limit.
        EXPECT_EQ(mutant->CheckDeath(kStep), 0) << "a dead mutant dies once";
        if (k.dies) {
            EXPECT_FLOAT_EQ(mutant->deadTimer, MUTANT_DEAD_SECONDS);
        }
    }
}

// Engaging has a near limit to start and a farther one to stop, so a mutant at the edge does not
// flicker between hunting and idling. At 30.0 an ordinary mutant keeps a hunt it had but does not
// begin one. The boss group has tighter bands: at 15.0 it holds on but will not start, at 9.9 it
// starts, and at 20.0 it lets go.
TEST_F(MutantStage, EngageBandsForOrdinaryAndBossMutants) {
    const struct {
        float distance;
        uint32_t wasEngaged;
        uint32_t boss;
        uint32_t engaged;
    } cases[] = {{15.0f, 0, 0, 1}, {30.0f, 0, 0, 0}, {30.0f, 1, 0, 1}, {50.0f, 1, 0, 0},
                 {15.0f, 0, 1, 0}, {15.0f, 1, 1, 1}, {9.9f, 0, 1, 1},  {20.0f, 1, 1, 0}};
    for (const auto& k : cases) {
        MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
        mutant->prey = Bare<OBJECT>({0.0f, 0.0f, k.distance});
        // wasEngaged is the state from the step before and picks which limit applies; the result
        // is written to engaged. The distance is passed in as well, so the test gives the same
        // value to both the prey's position and the call.
        mutant->wasEngaged = k.wasEngaged;
        mutant->bossGroup = k.boss;
        mutant->EngageAndButt(k.distance, kStep);
        EXPECT_EQ(mutant->engaged, k.engaged) << k.distance << " was " << k.wasEngaged << " boss " << k.boss;
    }
}

// The limit of 5.0 mph is inclusive: 4.9 is ignored and 5.0 is hunted. The sign matters, since
// -20.0 is driving backwards and does not count. The boat is refused by its kind, even at 30.0.
TEST_F(MutantStage, AVehicleIsHuntedOnlyDrivingForwardAndNeverTheBoat) {
    const struct {
        int32_t kind;
        float mph;
        uint32_t engaged;
    } cases[] = {{OBJECT_KIND_CAR, 0.0f, 0},
                 {OBJECT_KIND_CAR, -20.0f, 0},
                 {OBJECT_KIND_CAR, 4.9f, 0},
                 {OBJECT_KIND_CAR, 5.0f, 1},
                 {OBJECT_KIND_SWAMPBOAT, 30.0f, 0}};
    for (const auto& k : cases) {
        auto* vehicle = Bare<VEHICLE>({0.0f, 0.0f, 10.0f});
        vehicle->kind = k.kind;
        EXPECT_EQ(MutantHuntsVehicle(vehicle, k.mph), static_cast<int32_t>(k.engaged)) << k.kind << " " << k.mph;
    }
    // Without a car model (a bare vehicle, or the boat) the driven speed counts 0.
    auto* boat = Bare<VEHICLE>({0.0f, 0.0f, 10.0f});
    boat->kind = OBJECT_KIND_SWAMPBOAT;
    EXPECT_FLOAT_EQ(DrivenVehicleSpeedMph(boat), 0.0f);
    MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
    mutant->prey = boat;
    // At 10.0 an ordinary mutant would engage other prey, as that is inside the 15.0 that starts a
    // hunt. The boat as prey is what keeps engaged at 0.
    mutant->EngageAndButt(10.0f, kStep);
    EXPECT_EQ(mutant->engaged, 0u);
}

// All three conditions must hold in the same step. The dot product must be above 0.5, so exactly
// 0.5 fails and 0.51 passes. The distance must be below 2.1, so 2.09 passes. The cooldown must
// have run down to 0.0 or less, so 0.01 still blocks.
TEST_F(MutantStage, AButtNeedsReachCooldownAndTheTargetInFront) {
    const struct {
        float dot;
        float distance;
        float cooldown;
        bool butts;
    } cases[] = {{0.5f, 1.0f, 0.0f, false},
                 {0.51f, 1.0f, 0.0f, true},
                 {1.0f, 2.1f, 0.0f, false},
                 {1.0f, 2.09f, -1.0f, true},
                 {1.0f, 1.0f, 0.01f, false}};
    for (const auto& k : cases) {
        MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
        OBJECT* prey = Bare<OBJECT>({0.0f, 0.0f, k.distance});
        prey->target.health = 10.0f;
        mutant->prey = prey;
        // This builds a unit vector whose z part is the wanted dot product, as the mutant faces
        // +z. For 0.51 the x part is the root of 1 - 0.2601, about 0.86.
        mutant->targetDir = {std::sqrt(1.0f - k.dot * k.dot), 0.0f, k.dot};
        mutant->attackCooldown = k.cooldown;
        mutant->EngageAndButt(k.distance, kStep);
        // A refused butt does not end the hunt: the mutant stays engaged and can try again when
        // the missing condition is met.
        EXPECT_EQ(mutant->engaged, 1u);
        EXPECT_FLOAT_EQ(prey->target.health, k.butts ? 8.0f : 10.0f) << k.dot << " " << k.distance;
        // The destroyed flag marks a hit that landed, not a death. The prey still has 8.0 of its
        // 10.0 health when it is set.
        EXPECT_EQ(prey->target.destroyed, k.butts ? 1 : 0);
        if (k.butts) {
            EXPECT_FLOAT_EQ(mutant->attackCooldown, MUTANT_BUTT_COOLDOWN);
            EXPECT_FLOAT_EQ(prey->target.hitVector.z, MUTANT_BUTT_PUSH) << "pushed along the mutant's at vector";
        }
    }
    // A butt that kills looks for the next target at once: here the player, far off.
    MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
    OBJECT* prey = Bare<OBJECT>({0.0f, 0.0f, 1.0f});
    // One butt takes 2.0, so this prey falls to exactly 0.0 and the kill branch runs inside the
    // same call. The player is still at the 500.0 where SetUp put him, and is chosen with no other
    // candidate placed in the target lists.
    prey->target.health = 2.0f;
    mutant->prey = prey;
    mutant->targetDir = {0.0f, 0.0f, 1.0f};
    mutant->attackCooldown = 0.0f;
    mutant->EngageAndButt(1.0f, kStep);
    EXPECT_EQ(mutant->prey, player_);
}

// The vehicle loses 15 percent of the speed: 30.0 mph costs it 4.5. The mutant loses a quarter of
// the speed at 20.0 and 25.0 mph, giving 5.0 and 6.25, but the full 30.0 at 30.0 mph. Driving
// backwards hurts as much as forwards, because the sign is dropped.
TEST_F(MutantStage, ARamHurtsByTheSpeedAndCostsTheVehicle) {
    const struct {
        float mph;
        float mutantLoss;
        float vehicleLoss;
    } cases[] = {{30.0f, 30.0f, 4.5f}, {-30.0f, 30.0f, 4.5f}, {25.0f, 6.25f, 3.75f}, {20.0f, 5.0f, 3.0f}};
    for (const auto& k : cases) {
        MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
        // The boxes list the upper corner first. Around its position the mutant spans x from -1.5
        // to 1.5, and the car at x 1.0 spans 0.0 to 2.0, so they overlap. Moved to x 10.0 the car
        // begins at 9.0, well clear.
        mutant->bbox = {{1.5f, 0.5f, 0.5f}, {-1.5f, -0.5f, -0.5f}};
        auto* car = Bare<VEHICLE>({1.0f, 0.0f, 1.0f});
        car->bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
        car->target.health = 100.0f;
        // Ram has no cooldown of its own. Two calls in the same place both return 1 and both take
        // health, so the losses below are doubled: at 30.0 mph the car goes from 100.0 to 91.0.
        EXPECT_EQ(mutant->Ram(car, k.mph), 1);
        EXPECT_EQ(mutant->Ram(car, k.mph), 1) << "every frame of overlap";
        EXPECT_NEAR(mutant->target.health, MUTANT_HEALTH - 2.0f * k.mutantLoss, 1e-4f) << k.mph;
        EXPECT_NEAR(car->target.health, 100.0f - 2.0f * k.vehicleLoss, 1e-4f) << k.mph;
        EXPECT_EQ(car->target.destroyed, 1);
        RwFrameGetMatrix(car->frame)->pos = {10.0f, 0.0f, 0.0f};
        EXPECT_EQ(mutant->Ram(car, k.mph), 0) << "apart, nothing";
    }
}

// The record's switches for the other kinds of mutant: a fast vehicle runs one over at once
// (no death step, no count), and a death counts only with the player's hit.
TEST_F(MutantStage, OtherKindsRunOverAndCountByTheirRecord) {
    // The record starts as a copy of the farm mutant's, so fields not set below keep the farm
    // values and the differences seen here come from the switches that are changed.
    MutantVariant road = MUTANT_VARIANT;
    road.name = "TESTMUTANT";
    road.ram = MUTANT_RAM_RUN_OVER;
    road.ramVehicleShare = 0.25f;
    road.count = MUTANT_COUNT_PLAYER_HIT_ONLY;
    road.death = MUTANT_DEATH_POSE_IN_WORLD;
    const struct {
        float mph;
        bool runOver;
        float mutantHealth;
        float vehicleHealth;
    } cases[] = {{30.0f, true, 70.0f, 92.5f}, {25.0f, false, 93.75f, 93.75f}, {20.0f, false, 95.0f, 95.0f}};
    for (const auto& k : cases) {
        // Built by hand and not with Bare, because this constructor takes the record as well as
        // the scene. It still goes into made_ for the common cleanup.
        auto* mutant = new MutantKind(&scene_, &road);
        mutant->frame = RwFrameCreate();
        made_.push_back(mutant);
        mutant->bbox = {{1.0f, 0.5f, 0.5f}, {-1.0f, -0.5f, -0.5f}};
        mutant->target.health = mutant->target.startHealth = 100.0f;
        auto* car = Bare<VEHICLE>({0.5f, 0.0f, 0.5f});
        car->bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
        car->target.health = 100.0f;
        g_Profile.mutantsKilled = 0;
        EXPECT_EQ(mutant->Ram(car, k.mph), 1);
        // At 30.0 mph the mutant is dead at once although 70.0 of its 100.0 health is left, so
        // dead and health at zero are separate facts here. At 25.0 mph it loses a quarter of the
        // speed, 6.25, and lives. The vehicle loses 7.5 at 30.0 mph, from the share of 0.25 in the
        // record.
        EXPECT_EQ(mutant->dead != 0, k.runOver) << k.mph;
        EXPECT_FLOAT_EQ(mutant->target.health, k.mutantHealth) << k.mph;
        EXPECT_FLOAT_EQ(car->target.health, k.vehicleHealth) << "a quarter of the speed from the vehicle";
        EXPECT_EQ(mutant->CheckDeath(kStep), 0) << "a run-over or living mutant has no death step";
        EXPECT_EQ(g_Profile.mutantsKilled, 0);
    }
    // Here the player's hit is needed in both modes, unlike the farm mutant, where a running
    // challenge alone is enough. With the hit, the challenge decides the counter: the profile
    // without one, the challenge count with one.
    const struct {
        int32_t playerHit;
        int32_t challenge;
        int profile;
        int challengeKills;
    } counts[] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 1}};
    for (const auto& k : counts) {
        auto* mutant = new MutantKind(&scene_, &road);
        mutant->frame = RwFrameCreate();
        made_.push_back(mutant);
        g_Profile.mutantsKilled = 0;
        mode_.challengeCount = 0;
        mode_.challengeActive = k.challenge;
        mutant->target.health = 0.0f;
        mutant->target.hitState[0] = k.playerHit;
        EXPECT_EQ(mutant->CheckDeath(kStep), 1);
        EXPECT_EQ(g_Profile.mutantsKilled, k.profile) << k.playerHit << " " << k.challenge;
        EXPECT_EQ(mode_.challengeCount, k.challengeKills) << k.playerHit << " " << k.challenge;
    }
    mode_.challengeActive = 0;
}

// The count must reach sixteen before the quip is queued: the timer stays negative through hit 15
// and leaves that range at hit 16. The profile flag is then set, which is what keeps a later call
// from queuing it again.
TEST_F(MutantStage, TheSixteenthPlayerHitQueuesTheAnimalQuipOncePerProfile) {
    MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
    mode_.voiceReady = 1;
    mode_.voiceIndex = 0;
    for (int hit = 1; hit <= 16; ++hit) {
        // The hit flag and the loss of health are both set anew before the call, so each pass
        // looks like a fresh hit by the player.
        mutant->target.hitState[0] = 1;
        mutant->target.health -= 1.0f;
        mutant->ReactToHit();
        EXPECT_EQ(mode_.voiceTimer < 0.0f, hit < 16) << hit;
    }
    // Two lines may be drawn for this quip, so the test takes either number and does not depend on
    // the draw.
    EXPECT_TRUE(mode_.voiceIndex == 21 || mode_.voiceIndex == 22);
    EXPECT_EQ(g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT], 1);
    mode_.voiceTimer = -1.0f;
    mode_.voiceIndex = 0;
    mutant->ReactToHit();
    EXPECT_EQ(mode_.voiceIndex, 0) << "once per profile";
    EXPECT_FLOAT_EQ(mutant->knockTimer, MUTANT_KNOCK_SECONDS) << "each hit knocks back for a second";
}

// The leader's own CheckDeath hands the pack on. The left follower leads if it lives, otherwise
// the right one, otherwise no one. With both alive the right one must also be tied to the new
// leader, or it would go on following a dead mutant.
TEST_F(MutantStage, PackSuccessionLeftLeadsRightTakesItsLeftSlot) {
    const struct {
        bool leftAlive;
        bool rightAlive;
        int newLeader;  // 0 none, 1 left, 2 right
    } cases[] = {{true, true, 1}, {true, false, 1}, {false, true, 2}, {false, false, 0}};
    for (const auto& k : cases) {
        MUTANT* leader = Made("CowMut", {0.0f, 0.0f, 0.0f});
        MUTANT* left = Made("DeerMut", {-4.0f, 0.0f, -4.0f});
        MUTANT* right = Made("HorseMut", {4.0f, 0.0f, -4.0f});
        ASSERT_TRUE(leader && left && right);
        // The role is given before the followers attach. The second argument of AttachToLeader
        // picks the place: 0 is left and 1 is right.
        leader->SetHerdRole(1);
        left->AttachToLeader(leader, 0);
        right->AttachToLeader(leader, 1);
        // The followers' fate is set before the leader dies, because succession is decided inside
        // that one CheckDeath call and is not looked at again here.
        left->dead = k.leftAlive ? 0 : 1;
        right->dead = k.rightAlive ? 0 : 1;
        leader->target.health = 0.0f;
        ASSERT_EQ(leader->CheckDeath(kStep), 1);
        EXPECT_EQ(left->isLeader, k.newLeader == 1 ? 1u : 0u);
        EXPECT_EQ(right->isLeader, k.newLeader == 2 ? 1u : 0u);
        if (k.newLeader == 1 && k.rightAlive) {
            EXPECT_EQ(right->leader, left);
            EXPECT_EQ(left->leftFollower, right) << "the right one takes the new leader's left slot";
            EXPECT_EQ(right->slotFrame, left->leftSlot);
            EXPECT_EQ(right->isFollower, 1u);
        }
        // The new leader must drop its follower state, or it would lead and follow at the same
        // time.
        if (k.newLeader) {
            MUTANT* next = k.newLeader == 1 ? left : right;
            EXPECT_EQ(next->isFollower, 0u);
        }
    }
}

// The townsman and the guard both stand 10.0 away and the third object 60.0 away, out of range. A
// later candidate must be strictly nearer to replace the one held, so at 10.0 the player loses the
// tie and at 9.0 he wins.
TEST_F(MutantStage, TargetsByListOrderDistanceAndPack) {
    MUTANT* mutant = BareMutant({0.0f, 0.0f, 0.0f});
    OBJECT* townsman = Bare<OBJECT>({10.0f, 0.0f, 0.0f});
    OBJECT* guard = Bare<OBJECT>({0.0f, 0.0f, 10.0f});
    OBJECT* far = Bare<OBJECT>({0.0f, 0.0f, 60.0f});
    for (OBJECT* o : {townsman, guard, far})
        o->target.health = 10.0f;
    g_Townsfolk.Add(&townsman);
    g_Guards.Add(&guard);
    g_Animals.Add(&far);
    PutPlayer({-10.0f, 0.0f, 0.0f});
    mutant->FindTarget();
    EXPECT_EQ(mutant->prey, townsman) << "a tie keeps the earlier list; the player at the same distance loses";
    PutPlayer({-9.0f, 0.0f, 0.0f});
    mutant->FindTarget();
    EXPECT_EQ(mutant->prey, player_) << "a nearer player wins";
    PutPlayer({0.0f, 0.0f, 2000.0f});
    mutant->prey = guard;
    // Freeing a list empties it but leaves the objects, which made_ still owns. The animals' list
    // stays filled, so its member at 60.0 shows that a listed object out of range is passed over.
    g_Townsfolk.Free();
    g_Guards.Free();
    mutant->FindTarget();
    EXPECT_EQ(mutant->prey, guard) << "nothing in range and the player 1000 away: the old target stays";

    // The pack: a follower takes its living leader's target; with no target the leader's
    // follower chooses its own; the boss group takes the player wherever it is.
    MUTANT* leader = BareMutant({0.0f, 0.0f, 0.0f});
    MUTANT* follower = BareMutant({0.0f, 0.0f, 0.0f});
    follower->AttachToLeader(leader, 0);
    // This prey is 60.0 away, too far for the follower's own search. Finding it there proves that
    // it was taken from the leader.
    leader->prey = far;
    follower->FindTarget();
    EXPECT_EQ(follower->prey, far);
    leader->prey = nullptr;
    // The old target must be cleared as well. With one, a player 2000.0 away leaves it in place,
    // as shown above; with none, the player is taken at that same distance.
    follower->prey = nullptr;
    follower->FindTarget();
    EXPECT_EQ(follower->prey, player_) << "no target in range: the player";
    MUTANT* boss = BareMutant({0.0f, 0.0f, 0.0f});
    boss->bossGroup = 1;
    boss->FindTarget();
    EXPECT_EQ(boss->prey, player_);
    // The global list would otherwise keep a pointer to an object that TearDown is about to
    // delete.
    g_Animals.Free();
}

TEST_F(MutantStage, CreateMakesAMutantThatWaitsForTheGateAndLeavesNothing) {
    // Taken before the mutant exists and compared after its deletion, so an object left in the
    // global list would show as a difference.
    const int objects = g_ObjectList.count;
    {
        MUTANT* mutant = Made("CowMut", {3.0f, 0.0f, 4.0f});
        ASSERT_NE(mutant, nullptr);
        EXPECT_EQ(CountLines("Creating MUTANT"), 1);
        EXPECT_EQ(CountLines("Prepping Object"), 1);
        EXPECT_EQ(CountLines("Prep weapon"), 1);
        EXPECT_EQ(CountLines("MUTANT Created"), 1);
        ASSERT_NE(mutant->actor, nullptr);
        EXPECT_EQ(mutant->actor->anims.count, MUTANT_ANIM_COUNT);
        EXPECT_EQ(mutant->inWorld, 0u) << "a new mutant waits for the distance gate";
        EXPECT_FLOAT_EQ(mutant->target.maxHealth, MUTANT_HEALTH);
        EXPECT_EQ(g_CreatureTargets.count, 1);
        EXPECT_FLOAT_EQ(mutant->moveForce, 5000.0f);
        EXPECT_FLOAT_EQ(mutant->bbox.sup.x, 1.5f);
        EXPECT_FLOAT_EQ(mutant->bbox.sup.z, 0.5f);
        ASSERT_NE(mutant->leftSlot, nullptr);
        // The slot hangs on the mutant's frame, so its world matrix is needed to see the
        // placement. From x 3.0 and z 4.0, 4.0 to the left and 4.0 behind gives -1.0 and 0.0.
        const RwV3d slot = RwFrameGetWorldMatrix(mutant->leftSlot)->pos;
        EXPECT_NEAR(slot.x, -1.0f, 1e-4f) << "the left follower's place: 4 to the left and 4 behind";
        EXPECT_NEAR(slot.z, 0.0f, 1e-4f);

        // The camera near: it enters the world; far: it leaves; a running bottle challenge
        // keeps it out, the mutant challenge does not.
        PutCamera({0.0f, 0.0f, 0.0f});
        // The limit is exclusive: 99.9 is inside and 100.0 is already out. The return value is the
        // new state in the world, so later steps can rely on it.
        EXPECT_EQ(mutant->GateByDistance(99.9f), 1);
        EXPECT_EQ(mutant->GateByDistance(100.0f), 0);
        mode_.challengeActive = 1;
        mode_.challengeKind = CHALLENGE_BOTTLES;
        EXPECT_EQ(mutant->GateByDistance(10.0f), 0);
        mode_.challengeKind = CHALLENGE_SEWER;
        EXPECT_EQ(mutant->GateByDistance(10.0f), 1);
        mode_.challengeActive = 0;

        // A heavy hit shows the fall for one step; the knock-back step then idles.
        mutant->target.health = 40.0f;
        // A hit is heavy above 190.0. The upward push is 3.0 times a share of the hit's length,
        // 0.3 for a heavy one and 0.25 for a light one: 190.5 gives 171.45, and 190.0 gives 142.5.
        mutant->target.hitVector = {190.5f, 0.0f, 0.0f};
        mutant->ReactToHit();
        EXPECT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_DEATH);
        EXPECT_FLOAT_EQ(mutant->knockForce.y, 3.0f * 0.3f * 190.5f);
        mutant->PreUpdate(kStep);
        EXPECT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_IDLE);
        EXPECT_NEAR(mutant->knockTimer, MUTANT_KNOCK_SECONDS - kStep, 1e-5f);
        // The first knock-back is ended by hand, so the light hit is judged from a mutant that is
        // idling and not still being thrown.
        mutant->knockTimer = 0.0f;
        mutant->target.hitVector = {190.0f, 0.0f, 0.0f};
        mutant->target.health = 30.0f;
        mutant->ReactToHit();
        EXPECT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_IDLE) << "exactly 190 is a light hit";
        EXPECT_FLOAT_EQ(mutant->knockForce.y, 3.0f * 0.25f * 190.0f);

        // Death hides the eyes; a restart revives it at home with full health.
        mutant->target.health = 0.0f;
        // Death is reached through the full Update here and not by calling CheckDeath, so the test
        // also covers that the frame step runs it and shows the fall.
        mutant->Update(kStep);
        EXPECT_EQ(mutant->dead, 1u);
        EXPECT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_DEATH);
        RwAtomic* eye = FindAtomicByUserData(mutant->clump, "eyel");
        ASSERT_NE(eye, nullptr);
        EXPECT_EQ(RwAtomicGetFlags(eye), 0);
        // The mutant is moved away from its placement first; otherwise a restart that forgot to
        // send it home would pass unnoticed.
        RwFrameGetMatrix(mutant->frame)->pos = {50.0f, 0.0f, 50.0f};
        mutant->Respawn();
        EXPECT_EQ(mutant->dead, 0u);
        EXPECT_FLOAT_EQ(mutant->target.health, MUTANT_HEALTH);
        EXPECT_NEAR(Pos(mutant).x, 3.0f, 1e-4f);
        EXPECT_EQ(RwAtomicGetFlags(eye), 0) << "the eyes a death hid stay hidden";
        // The mutant is deleted here so that the counts below can be read. It must leave made_
        // first, or TearDown would delete it again.
        made_.clear();
        delete mutant;
    }
    EXPECT_EQ(g_CreatureTargets.count, 0);
    EXPECT_EQ(g_ObjectList.count, objects);
    EXPECT_EQ(CountLines("Destroyed MUTANT Object"), 1);
}

TEST_F(MutantStage, ANearMutantTurnsToThePlayerAndButtsHim) {
    MUTANT* mutant = Made("HorseMut", {0.0f, 0.0f, 0.0f});
    ASSERT_NE(mutant, nullptr);
    PutCamera({0.0f, 0.0f, 0.0f});
    // At 1.5 the player is inside the 2.1 reach from the start, so facing and cooldown are what
    // hold the butt back.
    PutPlayer({0.0f, 0.0f, 1.5f});
    player_->target.health = 100.0f;
    bool butted = false;
    for (int frame = 0; frame < 90; ++frame) {
        mutant->Update(kStep);
        // The butt animation may have given way to another by the last frame, so its appearance is
        // remembered as the frames pass.
        butted = butted || mutant->actor->currentAnimIndex == MUTANT_ANIM_BUTT;
    }
    EXPECT_EQ(mutant->prey, player_);
    EXPECT_EQ(mutant->engaged, 1u);
    EXPECT_FLOAT_EQ(player_->target.health, 98.0f) << "one butt once the first second's cooldown ran out";
    EXPECT_TRUE(butted);
    // The player drives off: the mutant stops hunting him but keeps him as its target.
    auto* car = Bare<VEHICLE>({0.0f, 0.0f, 40.0f});
    mode_.controlled = car;
    // With the timer at zero the next Update chooses a target again, so the test covers that this
    // fresh choice still keeps the player. He has not been moved, so it is not distance that ends
    // the hunt.
    mutant->retargetTimer = 0.0f;
    mutant->Update(kStep);
    EXPECT_EQ(mutant->engaged, 0u);
    EXPECT_EQ(mutant->prey, player_);
    // The car is freed in TearDown, so the game mode must not be left pointing at it when the base
    // stage is taken down.
    mode_.controlled = player_;
}

// A wall between a hunting mutant and the player: it steers 3.0 to its right, or to its left
// when the right is walled too; with nothing ahead it walks straight at him.
TEST_F(MutantStage, AWallAheadIsWalkedAroundToTheRightThenTheLeft) {
    using Triangles = std::vector<std::array<RwV3d, 3>>;
    // Two triangles make a floor 100 by 100 at height 0. The front wall stands at z 9, between the
    // mutant at 7 and the player at 20. The right wall stands at x 2, so it cuts off a step to x
    // 3.0 but leaves x -3.0 open.
    const Triangles ground = {{{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}},
                              {{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}}};
    const Triangles front = {{{{-5, 0, 9}, {5, 4, 9}, {5, 0, 9}}}, {{{-5, 0, 9}, {-5, 4, 9}, {5, 4, 9}}}};
    // Both walls face the mutant.
    const Triangles right = {{{{2, 0, 2}, {2, 0, 12}, {2, 4, 12}}}, {{{2, 0, 2}, {2, 4, 12}, {2, 4, 2}}}};
    const struct {
        bool frontWall;
        bool rightWall;
        float steerX;  // 0: no detour
        float heading;
    } cases[] = {{false, false, 0.0f, 0.0f}, {true, false, 3.0f, 90.0f}, {true, true, -3.0f, 270.0f}};
    // The stage's own world is kept aside because each case swaps in a world of its own and must
    // put this one back.
    RwWorld* open = scene_.world;
    for (const auto& k : cases) {
        Triangles triangles = ground;
        if (k.frontWall) triangles.insert(triangles.end(), front.begin(), front.end());
        if (k.rightWall) triangles.insert(triangles.end(), right.begin(), right.end());
        RwWorld* walled = CollReadWorld(CollWorldBody(triangles, 8));
        ASSERT_NE(walled, nullptr);
        scene_.world = walled;
        MUTANT* mutant = Made("DeerMut", {0.0f, 0.0f, 7.0f});
        ASSERT_NE(mutant, nullptr);
        PutCamera({0.0f, 0.0f, 7.0f});
        // The player is 13.0 from the mutant, near enough to start a hunt, so the steering rule is
        // reached in a single Update.
        PutPlayer({0.0f, 0.0f, 20.0f});
        mutant->Update(kStep);
        EXPECT_EQ(mutant->engaged, 1u);
        EXPECT_FLOAT_EQ(mutant->controls.move, 1.0f) << k.frontWall << k.rightWall;
        // Headings run from 0 along +z through 90 along +x, so a detour to the right reads 90 and
        // one to the left 270. The steer point keeps the mutant's own z of 7.0: it steps sideways
        // before going on.
        EXPECT_NEAR(mutant->controls.turnAxis, k.heading, 0.5f) << k.frontWall << k.rightWall;
        if (k.steerX != 0.0f) {
            EXPECT_NEAR(mutant->steerPoint.x, k.steerX, 1e-3f);
            EXPECT_NEAR(mutant->steerPoint.z, 7.0f, 1e-3f);
        }
        // The order matters: the mutant leaves made_ and is deleted while its world still exists,
        // then the scene gets its old world back, and the case's world is destroyed last.
        // Otherwise the scene or the mutant would hold a freed world.
        made_.pop_back();
        delete mutant;
        scene_.world = open;
        RwWorldDestroy(walled);
    }
}

// The extreme rows guard the step from float to integer. A huge marker must be capped before
// conversion, because a value near 1e12 does not fit in 32 bits, and a size that is not a number
// must give 0, because converting it is undefined.
TEST_F(MutantStage, PackMarkerSizesAndSpecies) {
    const struct {
        float w;
        float d;
        int32_t n;
    } cases[] = {{3.0f, 9.0f, 1},
                 {1.9f, 10.0f, 0},
                 {6.0f, 6.0f, 3},
                 {1e6f, 1e6f, MUTANT_PACK_MOST},
                 {std::numeric_limits<float>::quiet_NaN(), 6.0f, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(MutantPackSize(k.w, k.d), k.n) << k.w << " x " << k.d;
    const char* expected[] = {"CowMut", "CowMut", "DeerMut", "DeerMut", "HorseMut", "HorseMut", "HorseMut", "HorseMut"};
    const uint32_t rows[] = {8, 8, 11, 11, 7, 7, 7, 7};
    for (int draw = 0; draw < 8; ++draw) {
        const char* folder = nullptr;
        // Adding 8 shows that the draw wraps: 8 to 15 give the same row of results as 0 to 7
        // would. Two in eight are cows, two are deer and four are horses.
        EXPECT_EQ(MutantSpecies(draw + 8, &folder), rows[draw]);
        EXPECT_STREQ(folder, expected[draw]);
    }
}

TEST_F(MutantStage, LoadersMakeBossGoatsPacksAndSpreadPacks) {
    // Before a marker exists both loaders return 0 and log the missing models, which callers can
    // take as nothing to load.
    EXPECT_EQ(CreateMutants(&scene_, Objects().c_str(), 1), 0);
    EXPECT_EQ(CreateMutantPacks(&scene_, Objects().c_str(), 1), 0);
    EXPECT_EQ(CountLines("Loading Mutants"), 1);
    EXPECT_EQ(CountLines("CreateMutants:Could not find any Models at"), 1);
    EXPECT_EQ(CountLines("Loading Mutant Packs"), 1);
    EXPECT_EQ(CountLines("CreateMutantPacks:Could not find any Models at"), 1);

    // The last argument holds half sizes, so this marker is 6 by 6. Its extension is in capitals
    // while the others are not, so both spellings must be found.
    ASSERT_TRUE(WriteZoneModel(log_.tree().Path("Objects/Mutants/BOSS1.DFF"), {10, 0, 20}, {3, 0.5f, 3}));
    ASSERT_TRUE(WriteZoneModel(log_.tree().Path("Objects/Mutants/pen.dff"), {-10, 0, 20}, {3, 0.5f, 3}));
    ASSERT_TRUE(WriteZoneModel(log_.tree().Path("Objects/Packs/MutantPack0.dff"), {0, 0, -20}, {1.5f, 0.5f, 4.5f}));
    ASSERT_TRUE(WriteZoneModel(log_.tree().Path("Objects/Packs/zombies.dff"), {0, 0, -40}, {5, 0.5f, 5}));
    log_.Clear();
    EXPECT_EQ(CreateMutants(&scene_, Objects().c_str(), 1), 1);
    ASSERT_EQ(g_Mutants.count, 9);
    int goats = 0;
    for (int i = 0; i < g_Mutants.count; ++i) {
        auto* m = static_cast<MUTANT*>(g_Mutants.data[i]);
        EXPECT_EQ(m->kind, OBJECT_KIND_MONSTER);
        if (!m->bossGroup) continue;
        // The goats on the marker's diagonal: from -w/2, -d/2 to +w/3, +d/3.
        EXPECT_NEAR(Pos(m).x, 10.0f - 3.0f + static_cast<float>(goats), 1e-3f);
        EXPECT_NEAR(Pos(m).z, 20.0f - 3.0f + static_cast<float>(goats), 1e-3f);
        EXPECT_EQ(m->soundRow, MUTANT_SOUND_GOAT);
        EXPECT_EQ(m->isLeader, 1u);
        ++goats;
    }
    EXPECT_EQ(goats, 6);
    MUTANT* leader = nullptr;
    // The goats are all marked as leaders too, so the pack's leader is found by leaving out the
    // boss group.
    for (int i = 0; i < g_Mutants.count; ++i) {
        auto* m = static_cast<MUTANT*>(g_Mutants.data[i]);
        if (!m->bossGroup && m->isLeader) leader = m;
    }
    ASSERT_NE(leader, nullptr);
    EXPECT_NEAR(Pos(leader).x, -10.0f, 1e-3f);
    ASSERT_TRUE(leader->leftFollower && leader->rightFollower);
    EXPECT_NEAR(Pos(leader->leftFollower).x, -14.0f, 1e-3f) << "4.0 to the left";
    EXPECT_NEAR(Pos(leader->leftFollower).z, 16.0f, 1e-3f) << "and 4.0 behind";
    EXPECT_NEAR(Pos(leader->rightFollower).x, -6.0f, 1e-3f);
    EXPECT_EQ(leader->rightFollower->leader, leader);

    // Run after CreateMutants because the new mutant is appended: the nine already there keep
    // their places and the pack's one is at index 9. The zombies' marker is 10 by 10, so it is its
    // name and not its size that leaves it out.
    EXPECT_EQ(CreateMutantPacks(&scene_, Objects().c_str(), 1), 1);
    ASSERT_EQ(g_Mutants.count, 10) << "a 3 x 9 mutant pack makes one, the zombies' pack none; the list is kept";
    EXPECT_NEAR(Pos(g_Mutants.data[9]).x, 0.0f, 1e-3f) << "on the pack point";
    EXPECT_NEAR(Pos(g_Mutants.data[9]).z, -20.0f, 1e-3f);
    EXPECT_EQ(CountLines("Mutant Pack Point "), 1);
    // The loaders made these mutants, so they are handed to made_ for the fixture to delete.
    for (int i = 0; i < g_Mutants.count; ++i)
        made_.push_back(g_Mutants.data[i]);
}

TEST_F(MutantStage, AFailedLeaderSkipsItsFollowersAndAGarbledPackIsCapped) {
    NoModels();
    ASSERT_TRUE(WriteZoneModel(log_.tree().Path("Objects/Mutants/pen.dff"), {-10, 0, 20}, {3, 0.5f, 3}));
    ASSERT_TRUE(
        WriteZoneModel(log_.tree().Path("Objects/Packs/mutanthuge.dff"), {0, 0, 0}, {500000.0f, 0.5f, 500000.0f}));
    const int objects = g_ObjectList.count;
    // The result is 1 although no mutant was made: it tells that markers were found, not that
    // creation worked. A failed leader ends its group, since followers need a leader to attach to.
    EXPECT_EQ(CreateMutants(&scene_, Objects().c_str(), 1), 1);
    EXPECT_EQ(CountLines("Creating MUTANT"), 1) << "no followers for a leader that could not be made";
    EXPECT_EQ(CountLines("its followers skipped"), 1);
    log_.Clear();
    EXPECT_EQ(CreateMutantPacks(&scene_, Objects().c_str(), 0), 1);
    // A spread pack has no such dependence, so one failure does not stop the rest and the full
    // capped number is tried. The cap also keeps a marker a million units wide from filling the
    // log or the object list.
    EXPECT_EQ(CountLines("Creating MUTANT"), MUTANT_PACK_MOST);
    EXPECT_EQ(CountLines("asks for more than 64 mutants"), 1);
    EXPECT_EQ(CountLines("No Clump"), MUTANT_PACK_MOST);
    // Failed mutants must leave neither the mutant list nor the object list changed.
    EXPECT_EQ(g_Mutants.count, 0);
    EXPECT_EQ(g_ObjectList.count, objects);
}

}  // namespace

#include "game/creatures/cerebrus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/vehicle.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/talk_stage.h"

namespace {

// What the level link's corona entry was asked for.
struct HoundCorona {
    int32_t type;
    RwRGBA colour;
    void* data;
};
std::vector<HoundCorona> g_houndCoronas;

// The hound's model folder: a trunk with three heads and six tagged eyes, and the nine
// animations.
bool WriteHoundModelFolder(const std::string& folder) {
    CreatureModel model = {{60, 30, 25, 255}, {0.35f, 0.45f, 0.8f}, {}, {}};
    const char* const eyes[] = {"eyel", "eyer", "eyel01", "eyer01", "eyel02", "eyer02"};
    for (int i = 0; i < 6; ++i)
        model.parts.push_back({eyes[i], {0.1f * static_cast<float>(i) - 0.25f, 1.1f, 1.0f}, 0.05f});
    for (const char* file : {"Run.anm", "Idle0.anm", "AttackL.anm", "AttackM.anm", "AttackR.anm", "Hit.anm",
                             "DeathLeft.anm", "DeathMiddle.anm", "DeathRight.anm"})
        model.anims.push_back({file, 0.5f, 10.0f});
    return WriteCreatureModelFolder(folder, model);
}

// The talkers' stage with the hound's model folder, the level link's controlled object
// and coronas, and the player on foot with full health.
class HoundStage : public TalkStage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TalkStage::SetUp());
        g_LevelLink = LevelLink{};
        g_LevelLink.controlledObject = []() -> OBJECT* { return g_GameMode ? g_GameMode->Controlled() : nullptr; };
        g_LevelLink.addCorona = [](RwFrame*, int32_t*, const RwRGBA* colour, int32_t type, void* data) {
            g_houndCoronas.push_back({type, *colour, data});
            return 1;
        };
        g_houndCoronas.clear();
        ASSERT_TRUE(WriteHoundModelFolder(log_.tree().Path("Models/Cerebrus")));
        player_->target.health = player_->target.startHealth = 100.0f;
        PutPlayer({0.0f, 0.0f, 500.0f});
        mode_.tauntTimer = 1.0f;
        mode_.tauntEnabled = 1;
        g_LevelIndex = 1;
        log_.Clear();
    }
    void TearDown() override {
        for (OBJECT* object : made_) {
            if (object->frame && !object->clump) RwFrameDestroy(object->frame);
            object->frame = nullptr;
            delete object;
        }
        made_.clear();
        TalkStage::TearDown();
    }
    // A hound made from the model folder at the position, facing +z, or null.
    CEREBRUS* Made(const RwV3d& position, const char* model = "Cerebrus") {
        RwMatrix placement = {};
        SetMatrixHeading(&placement, 0.0f);
        placement.pos = position;
        auto* hound = new CEREBRUS(&scene_);
        if (!hound->Create(ActorFolder(model).c_str(), nullptr, 0, 0, &placement)) {
            DiscardCreature(hound);
            return nullptr;
        }
        made_.push_back(hound);
        return hound;
    }
    // A bare vehicle with a 2 x 2 x 4 box at the position (freed at the end).
    VEHICLE* Vehicle(const RwV3d& position) {
        auto* vehicle = new VEHICLE(&scene_);
        vehicle->frame = RwFrameCreate();
        RwFrameGetMatrix(vehicle->frame)->pos = position;
        vehicle->bbox = {{-1.0f, -1.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
        made_.push_back(vehicle);
        return vehicle;
    }
    std::string HoundLog() const {
        std::string text;
        for (const std::string& line : log_.Lines())
            text += line + "\n";
        return text;
    }

    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    ScopedValue<int32_t> savedLevel_{g_LevelIndex};
    std::vector<OBJECT*> made_;
};

TEST_F(HoundStage, CreateBuildsTheHoundOutOfTheWorldWithItsSixEyes) {
    CEREBRUS* hound = Made({0.0f, 0.0f, 0.0f});
    ASSERT_NE(hound, nullptr) << HoundLog();
    EXPECT_EQ(CountLines("Creating CEREBRUS"), 1);
    EXPECT_EQ(CountLines("Prepping Object"), 1);
    EXPECT_EQ(CountLines("CEREBRUS Created"), 1);
    EXPECT_EQ(CountLines("Could not add Actor"), 0) << "all nine animations";
    EXPECT_FLOAT_EQ(hound->target.health, CEREBRUS_HEALTH);
    EXPECT_FLOAT_EQ(hound->target.maxHealth, CEREBRUS_HEALTH);
    EXPECT_EQ(hound->target.targetKind, TARGET_KIND_CREATURE);
    EXPECT_EQ(hound->inWorld, 0u) << "the presence test brings it in";
    EXPECT_EQ(hound->actor->currentAnimIndex, CEREBRUS_ANIM_RUN);
    EXPECT_FLOAT_EQ(hound->moveForce, 500.0f);
    EXPECT_FLOAT_EQ(hound->extents[1], 1.8f);
    ASSERT_EQ(g_houndCoronas.size(), 6u);
    for (const HoundCorona& c : g_houndCoronas) {
        EXPECT_EQ(c.type, 8);
        EXPECT_EQ(c.colour.red, 192);
        EXPECT_EQ(c.colour.green, 0);
        EXPECT_EQ(c.data, &hound->walk.dead) << "the eyes go out with its death";
    }
    EXPECT_EQ(hound->IsAlive(), 1);
}

TEST_F(HoundStage, TheLoaderMakesOnePerPlacementAndSkipsWhatItCannotRead) {
    Place("Cerebrus/gate.dff", {0.0f, 0.0f, 10.0f}, 90.0f);
    Place("Cerebrus/yard.dff", {5.0f, 0.0f, 10.0f}, 0.0f);
    log_.tree().WriteFile("Objects/Cerebrus/broken.dff", "not a model");
    EXPECT_EQ(CreateCerebrus(&scene_, Objects().c_str(), 0), 1);
    EXPECT_EQ(CountLines("Loading Cerebrus"), 1);
    ASSERT_EQ(g_Cerebrus.count, 2) << HoundLog();
    for (int i = 0; i < g_Cerebrus.count; ++i) {
        made_.push_back(g_Cerebrus.data[i]);
        EXPECT_EQ(g_Cerebrus.data[i]->kind, OBJECT_KIND_MONSTER);
    }
    // A second load empties the list first; a folder without placements says so.
    log_.Clear();
    EXPECT_EQ(CreateCerebrus(&scene_, (Objects() + "Nothing\\").c_str(), 0), 0);
    EXPECT_EQ(g_Cerebrus.count, 0);
    EXPECT_EQ(CountLines("CreateCerebrus:Could not find any Models at"), 1);
}

TEST_F(HoundStage, WithoutAModelOrAPlacementCreateFailsAndNothingIsLeft) {
    ASSERT_TRUE(WriteHoundModelFolder(log_.tree().Path("Models/Empty")));
    std::remove(log_.tree().Path("Models/Empty/base.dff").c_str());
    EXPECT_EQ(Made({0.0f, 0.0f, 0.0f}, "Empty"), nullptr);
    EXPECT_EQ(CountLines("No Clump"), 1);
    EXPECT_EQ(g_CreatureTargets.count, 0) << "its record left the target list";
    auto* hound = new CEREBRUS(&scene_);
    EXPECT_EQ(hound->Create(ActorFolder("Cerebrus").c_str(), nullptr, 0, 0, nullptr), 0) << "no path, no placement";
    DiscardCreature(hound);
    // Without the game mode's voices it is made silent.
    CEREBRUS* silent = Made({0.0f, 0.0f, 0.0f});
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->attackSound, nullptr);
    EXPECT_EQ(silent->idleSound, nullptr);
}

// The charge: the player on foot within 20.0, kept to 50.0, never a player in a vehicle or
// a hound already struck dead.
TEST_F(HoundStage, ItChargesThePlayerOnFootWithin20AndKeepsHimTo50) {
    const struct {
        float distance;
        int32_t wasEngaged;
        bool inVehicle;
        bool bitten;
        int32_t engaged;
    } cases[] = {{19.9f, 0, false, false, 1}, {20.1f, 0, false, false, 0}, {49.9f, 1, false, false, 1},
                 {50.1f, 1, false, false, 0}, {10.0f, 0, true, false, 0},  {10.0f, 1, true, false, 0},
                 {10.0f, 0, false, true, 0},  {10.0f, 1, false, true, 1}};
    CEREBRUS* hound = Made({0.0f, 0.0f, 0.0f});
    ASSERT_NE(hound, nullptr);
    VEHICLE* car = Vehicle({0.0f, 0.0f, 300.0f});
    for (const auto& k : cases) {
        mode_.controlled = k.inVehicle ? static_cast<OBJECT*>(car) : player_;
        hound->prey = mode_.Controlled();
        hound->wasEngaged = k.wasEngaged;
        hound->target.destroyed = k.bitten ? 1 : 0;
        hound->attackCooldown = 1.0f;
        hound->EngageAndBite(k.distance, kStep);
        EXPECT_EQ(hound->engaged, k.engaged) << k.distance << " was " << k.wasEngaged << " car " << k.inVehicle;
    }
    hound->target.destroyed = 0;
}

// Bites: 2.0 health once a second while the player stands within reach; a killing bite ends
// the chase without a sound.
TEST_F(HoundStage, ItBitesTwoHealthEverySecondAndAKillingBiteEndsTheChase) {
    CEREBRUS* hound = Made({0.0f, 0.0f, 0.0f});
    ASSERT_NE(hound, nullptr);
    PutPlayer({0.0f, 0.0f, 1.5f});
    int bites = 0;
    float health = player_->target.health;
    for (int frame = 0; frame < 185; ++frame) {
        hound->Update(kStep);
        if (player_->target.health < health) {
            ++bites;
            EXPECT_FLOAT_EQ(health - player_->target.health, CEREBRUS_BITE_DAMAGE);
            health = player_->target.health;
        }
    }
    EXPECT_EQ(bites, 3) << "at 1, 2 and 3 seconds";
    EXPECT_EQ(player_->target.destroyed, 1) << "the player's bitten flag";
    EXPECT_NEAR(player_->target.hitVector.z, CEREBRUS_BITE_PUSH, 1e-3f) << "pushed along its facing";
    EXPECT_EQ(hound->engaged, 1);

    player_->target.health = 1.0f;
    hound->attackCooldown = 0.0f;
    hound->wasEngaged = 1;
    hound->EngageAndBite(1.5f, kStep);
    EXPECT_LE(player_->target.health, 0.0f);
    EXPECT_EQ(hound->engaged, 0);
    EXPECT_EQ(hound->wasEngaged, 0);
}

// The first charge asks for the player's taunt 34 once: not while the taunt timer runs or
// taunts are off, then on the first update that may.
TEST_F(HoundStage, TheFirstChargeAsksForTheTauntOnceRetryingUntilItMay) {
    CEREBRUS* hound = Made({0.0f, 0.0f, 0.0f});
    ASSERT_NE(hound, nullptr);
    hound->prey = player_;
    const struct {
        float timer;
        int32_t enabled;
        int32_t asked;
    } steps[] = {{1.0f, 1, 0}, {-1.0f, 0, 0}, {-1.0f, 1, 1}, {-1.0f, 1, 0}};
    for (const auto& s : steps) {
        mode_.tauntTimer = s.timer;
        mode_.tauntEnabled = s.enabled;
        mode_.tauntId = 0;
        hound->EngageAndBite(10.0f, kStep);
        EXPECT_EQ(mode_.tauntId, s.asked ? CEREBRUS_TAUNT : 0) << s.timer << " " << s.enabled;
        if (s.asked) {
            EXPECT_FLOAT_EQ(mode_.tauntTimer, CEREBRUS_TAUNT_DELAY);
        }
    }
    EXPECT_EQ(hound->engagedOnce, 1);
    hound->Respawn();
    EXPECT_EQ(hound->engagedOnce, 1) << "a restart does not ask again";
}

// Each run-over of a living hound counts one mutant and leaves it dead where it lies (no
// ragdoll); the player on foot runs nothing over; Respawn revives it.
TEST_F(HoundStage, EachRunOverWhileAliveCountsAMutantAndRespawnRevives) {
    CEREBRUS* hound = Made({0.0f, 0.0f, 0.0f});
    ASSERT_NE(hound, nullptr);
    g_Profile.mutantsKilled = 0;
    PutPlayer({0.0f, 0.0f, 0.5f});
    EXPECT_EQ(hound->CheckRunOver(player_), 0) << "the player on foot";
    VEHICLE* car = Vehicle({0.5f, 0.0f, 0.5f});
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(hound->CheckRunOver(car), 1);
        EXPECT_EQ(hound->CheckRunOver(car), 0) << "a dead hound is run over once";
        EXPECT_EQ(g_Profile.mutantsKilled, round);
        EXPECT_EQ(hound->IsAlive(), 0);
        EXPECT_FLOAT_EQ(hound->walk.deadTimer, WALK_DEAD_SECONDS);
        EXPECT_FALSE(hound->actor->RagdollEnabled());
        hound->target.health = 0.0f;
        hound->Respawn();
        EXPECT_EQ(hound->IsAlive(), 1);
        EXPECT_FLOAT_EQ(hound->target.health, CEREBRUS_HEALTH);
        EXPECT_FLOAT_EQ(hound->walk.deadTimer, 0.0f);
        EXPECT_EQ(hound->inWorld, 1u);
    }
    RwFrameGetMatrix(car->frame)->pos = {10.0f, 0.0f, 0.0f};
    EXPECT_EQ(hound->CheckRunOver(car), 0) << "apart, nothing";
}

// A killing shot that its update sees first (the bitten flag set by the weapon) shows the
// death and counts the player's kill once; without the player's hit nothing is counted.
TEST_F(HoundStage, AKillingShotDiesWithTheDeathAnimationAndCountsThePlayersKill) {
    for (int32_t playerHit : {1, 0}) {
        CEREBRUS* hound = Made({0.0f, 0.0f, 0.0f});
        ASSERT_NE(hound, nullptr);
        g_Profile.mutantsKilled = 0;
        hound->Update(kStep);
        ASSERT_EQ(hound->inWorld, 1u);
        hound->target.health = -5.0f;
        hound->target.destroyed = 1;
        hound->target.hitState[0] = playerHit;
        hound->Update(kStep);
        EXPECT_EQ(hound->IsAlive(), 0);
        EXPECT_EQ(hound->target.destroyed, 0);
        EXPECT_EQ(hound->actor->currentAnimIndex, CEREBRUS_ANIM_DEATH_MIDDLE);
        EXPECT_EQ(g_Profile.mutantsKilled, playerHit);
        hound->PreUpdate(kStep);
        hound->Update(kStep);
        EXPECT_EQ(g_Profile.mutantsKilled, playerHit) << "counted once";
    }
}

// On levels 0 and 1 a hound beside the player's vehicle keeps steering round the wall
// ahead even within 2.0 of the player; elsewhere, or away from the vehicle, it stops there.
TEST_F(HoundStage, BesideTheVehicleOnTheFirstLevelsItKeepsSteering) {
    using Triangles = std::vector<std::array<RwV3d, 3>>;
    const Triangles walled = {{{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}},
                              {{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}},
                              {{{-5, 0, 9}, {5, 4, 9}, {5, 0, 9}}},
                              {{{-5, 0, 9}, {-5, 4, 9}, {5, 4, 9}}}};
    RwWorld* world = CollReadWorld(CollWorldBody(walled, 8));
    ASSERT_NE(world, nullptr);
    RwWorld* open = scene_.world;
    scene_.world = world;
    PutCamera({0.0f, 0.0f, 7.0f});
    const struct {
        int32_t level;
        float vehicleX;
        bool steers;
    } cases[] = {{1, 1.5f, true}, {0, 1.5f, true}, {2, 1.5f, false}, {1, 20.0f, false}};
    for (const auto& k : cases) {
        CEREBRUS* hound = Made({0.0f, 0.0f, 7.0f});
        ASSERT_NE(hound, nullptr);
        g_LevelIndex = k.level;
        mode_.vehicles[0] = Vehicle({k.vehicleX, 0.0f, 7.0f});
        mode_.vehicleIndex = 0;
        PutPlayer({0.0f, 0.0f, 8.8f});
        hound->attackCooldown = 10.0f;  // no bite in between
        hound->Update(kStep);
        ASSERT_EQ(hound->engaged, 1);
        EXPECT_EQ(hound->controls.move != 0.0f, k.steers) << k.level << " " << k.vehicleX;
        if (k.steers) {
            EXPECT_NEAR(hound->steerPoint.x, 3.0f, 1e-3f) << "to the right of the wall";
            EXPECT_NEAR(hound->controls.turnAxis, 90.0f, 0.5f);
        }
        mode_.vehicles[0] = nullptr;
    }
    for (OBJECT* object : made_) {
        if (object->frame && !object->clump) RwFrameDestroy(object->frame);
        object->frame = nullptr;
        delete object;
    }
    made_.clear();
    scene_.world = open;
    RwWorldDestroy(world);
}

}  // namespace

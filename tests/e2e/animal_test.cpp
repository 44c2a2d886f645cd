// The level's animals in the game played on the sample tree: the level makes its cow and
// its herd of deer, the player's pistol rounds kill the cow and the profile counts the hits
// and the death, and the truck driven into the cow hurts both.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/animal.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_world.h"
#include "tools/sample_data/sample_animals.h"
#include "tools/sample_data/sample_tree.h"

namespace {

constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistol = 2;
// A game on the first level past its opening scene, on foot.
constexpr int32_t kSavePoint = 4;
constexpr float kRange = 5.0f;
constexpr float kMphPerUnit = 2.2369363f;

class AnimalsInGame : public SampleGame {
protected:
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    // The level's cow (the one animal of the cow's voice set), or null.
    ANIMAL* Cow() const {
        for (int i = 0; i < g_Animals.count; ++i) {
            auto* animal = static_cast<ANIMAL*>(g_Animals.data[i]);
            if (animal->soundSet == VOICE_SET_COW) return animal;
        }
        return nullptr;
    }
};

TEST_F(AnimalsInGame, TheLevelMakesItsCowAndItsHerdStandingOnTheGround) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_EQ(CountLines("Loading Animals"), 1);
    EXPECT_EQ(CountLines("Loading Herds"), 1);
    const int created = CountLines("ANIMAL Created");
    EXPECT_EQ(created, CountLines("Creating ANIMAL")) << "every animal is made";
    ASSERT_EQ(g_Animals.count, created);
    ASSERT_GE(created, 1 + ANIMAL_HERD_LEAST);
    ASSERT_LE(created, ANIMAL_HERD_LEAST + ANIMAL_HERD_SPREAD);
    int cows = 0;
    for (int i = 0; i < g_Animals.count; ++i) {
        auto* animal = static_cast<ANIMAL*>(g_Animals.data[i]);
        SCOPED_TRACE(i);
        EXPECT_EQ(animal->kind, OBJECT_KIND_HUMAN);
        EXPECT_EQ(animal->actor->anims.count, 6) << "the six animations of the sample model";
        const RwV3d at = RwFrameGetMatrix(animal->frame)->pos;
        if (animal->soundSet == VOICE_SET_COW) {
            ++cows;
            EXPECT_NEAR(at.x, SAMPLE_COW_X, 0.5f);
            EXPECT_NEAR(at.z, SAMPLE_COW_Z, 0.5f);
        } else {
            EXPECT_EQ(animal->soundSet, VOICE_SET_DEER) << "the herd's file names its kind";
            const float half = SAMPLE_DEER_HERD_SIZE * 0.5f;
            EXPECT_LE(std::fabs(at.x - SAMPLE_DEER_HERD_X), half * std::sqrt(2.0f) + 0.5f);
            EXPECT_LE(std::fabs(at.z - SAMPLE_DEER_HERD_Z), half * std::sqrt(2.0f) + 0.5f);
        }
        // Standing on the ground: the ground probe from above meets it right below the feet.
        EXPECT_EQ(animal->onGround, 1u) << "at " << at.x << ", " << at.y << ", " << at.z;
        EXPECT_EQ(animal->controls.move, 0.0f) << "animals never walk";
        EXPECT_NE(AnimalLowSound(animal->soundSet), nullptr) << "it lows with the game's voices";
        EXPECT_NE(AnimalHurtSound(animal->soundSet), nullptr);
    }
    EXPECT_EQ(cows, 1);
}

TEST_F(AnimalsInGame, ThePlayersRoundsKillTheCowAndTheProfileCountsHitsAndDeath) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_TRUE(Step(3)) << Errors();
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    ANIMAL* cow = Cow();
    ASSERT_NE(cow, nullptr) << "the level's cow";
    player->OnPickup(kPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kPistol);
    const float damage = static_cast<float>(g_WeaponDefs[kPistol].Damage);
    ASSERT_GT(damage, 0.0f);
    int32_t rounds = 0;
    while (ANIMAL_HEALTH - static_cast<float>(rounds) * damage > 0.0f)
        ++rounds;
    ASSERT_GE(rounds, 2) << "a round short of the kill is a hit the profile counts";
    ASSERT_LE(rounds, g_WeaponDefs[kPistol].AmmoPerClip);
    const int32_t citizens = g_Profile.citizensKilled;
    const int32_t mutants = g_Profile.mutantsKilled;

    PlayerWeapon& pistol = player->weapons[kPistol];
    for (int32_t shot = 1; shot <= rounds; ++shot) {
        SCOPED_TRACE(shot);
        int fired = 0;
        // Stood kRange away on the cow's right, facing it and looking a little down into its
        // flank; a second and a half a round, so that each hit has pushed the cow before the next.
        for (int frame = 0; frame < 90; ++frame) {
            const RwMatrix* c = RwFrameGetWorldMatrix(cow->frame);
            RwV3d side = {c->right.x, 0.0f, c->right.z};
            const float l = std::sqrt(side.x * side.x + side.z * side.z);
            side = {side.x / l, 0.0f, side.z / l};
            RwMatrix m = {};
            SetMatrixHeading(&m, std::atan2(-side.x, -side.z) * 57.2957795f);
            m.pos = {c->pos.x + side.x * kRange, c->pos.y + 0.2f, c->pos.z + side.z * kRange};
            RwMatrixUpdate(&m);
            player->SetTransform(&m);
            player->pitch = -5.0f;
            const int32_t before = pistol.CurrentClip;
            if (frame == 2) player->FirePressed(0);
            if (frame == 10) player->FireReleased();
            ASSERT_TRUE(Step(1)) << Errors();
            if (pistol.CurrentClip == before - 1) ++fired;
        }
        ASSERT_EQ(fired, 1);
        EXPECT_FLOAT_EQ(cow->target.health, ANIMAL_HEALTH - static_cast<float>(shot) * damage) << "the round hit";
        EXPECT_EQ(cow->dead != 0, shot == rounds);
    }
    // Every round that left it standing counts as a citizen (the killing round marks it
    // bitten and takes no hit reaction); its death counts as a mutant.
    EXPECT_EQ(g_Profile.citizensKilled, citizens + rounds - 1);
    EXPECT_EQ(g_Profile.mutantsKilled, mutants + 1);
    EXPECT_EQ(cow->actor->currentAnimIndex, ANIMAL_ANIM_DEATH_LEFT);
    EXPECT_EQ(cow->IsAlive(), 0);

    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.citizensKilled, citizens + rounds - 1);
    EXPECT_EQ(saved.mutantsKilled, mutants + 1);
}

TEST_F(AnimalsInGame, TheTruckDrivenIntoTheCowHurtsBothByItsSpeed) {
    struct Case {
        float mph;
        float cowLoss;    // a frame
        float truckLoss;  // a frame
    };
    for (const Case c : {Case{30.0f, 30.0f, 1.5f}, Case{20.0f, 5.0f, 1.0f}}) {
        SCOPED_TRACE(c.mph);
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_TRUCKER_SAVE_POINT));
        ASSERT_TRUE(Step(5)) << Errors();
        auto* truck = dynamic_cast<CAR*>(mode->Controlled());
        ASSERT_NE(truck, nullptr) << "the trucker starts at the wheel";
        ASSERT_NE(truck->physicsCar, nullptr);
        ANIMAL* cow = Cow();
        ASSERT_NE(cow, nullptr);
        // The cow's body leaves the kit world, so the truck keeps its speed through the frame;
        // the cow itself stands where the truck is.
        ASSERT_NE(cow->body, nullptr);
        if (cow->body->world) RwpWorldRemoveObject(cow->body->world, cow->body);
        float cowHealth = cow->target.health;
        float truckHealth = truck->target.health;
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            const RwMatrix* t = RwFrameGetMatrix(truck->frame);
            *RwFrameGetMatrix(cow->frame) = *t;
            FrameMatrixChanged(cow->frame);
            const float speed = c.mph / kMphPerUnit;
            truck->physicsCar->body->linearVelocity = {t->at.x * speed, t->at.y * speed, t->at.z * speed};
            ASSERT_TRUE(Step(1)) << Errors();
            if (c.mph > 25.0f && frame == 1) {
                EXPECT_LE(cow->target.health, 0.0f) << "killed in the second frame";
                ASSERT_TRUE(Step(1)) << Errors();
                EXPECT_EQ(cow->dead, 1u) << "and lying dead in the next";
                break;
            }
            EXPECT_NEAR(cowHealth - cow->target.health, c.cowLoss, c.cowLoss * 0.05f);
            // The truck takes its own share of any health loss (less on the easy difficulties).
            const float share = g_Profile.difficulty < 2 ? 0.4f : 0.8f;
            EXPECT_NEAR(truckHealth - truck->target.health, c.truckLoss * share, c.truckLoss * share * 0.05f);
            EXPECT_EQ(truck->target.destroyed, 1) << "the truck is marked hit";
            EXPECT_EQ(cow->dead, 0u);
            cowHealth = cow->target.health;
            truckHealth = truck->target.health;
        }
        Stop();
    }
}

TEST_F(AnimalsInGame, TheMutantModelsCarryTheirEyesBehindTheBody) {
    for (const char* model : {"CowMut", "DeerMut", "HorseMut", "Goat", "Chicken"}) {
        SCOPED_TRACE(model);
        const std::string path = std::string(manager_.modelsFolder) + "\\" + model + "\\base.dff";
        RwClump* clump = LoadClump(path.c_str(), 0, 0);
        ASSERT_NE(clump, nullptr);
        RwAtomic* first = GetFirstAtomic(clump);
        RwAtomic* left = FindAtomicByUserData(clump, "eyel");
        RwAtomic* right = FindAtomicByUserData(clump, "eyer");
        EXPECT_NE(left, nullptr);
        EXPECT_NE(right, nullptr);
        EXPECT_NE(first, left);
        EXPECT_NE(first, right);
        EXPECT_EQ(FindAtomicByUserData(clump, "head") == first, false) << "the body atomic comes first";
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        RwClumpDestroy(clump);
    }
}

}  // namespace

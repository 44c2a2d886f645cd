// The chickens in the game played on the sample tree: the yard's path makes six eggs, which
// hatch ten seconds into a game past the first save point and peck the player; at the first
// save point they stay in their eggs; the truck kills a hatched chicken it touches, and the
// kill counts as a mutant in the saved profile.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "app/player_profile.h"

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/chicken.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/props/prop_bounds.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kFreeSavePoint = 4;
constexpr int kSecond = 60;

class ChickensInGame : public SampleGame {
protected:
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    // The yard's chickens (the path near the level's middle).
    int CountYardChickens() const {
        int count = 0;
        for (int i = 0; i < g_Chickens.count; ++i)
            if (std::string(static_cast<const CHICKEN*>(g_Chickens.data[i])->folder).find("yard.spl") !=
                std::string::npos)
                ++count;
        return count;
    }
    CHICKEN* Chicken(int i) const { return static_cast<CHICKEN*>(g_Chickens.data[i]); }
    // Everything else that hunts the player on this level is held off.
    static void HoldOffOtherHunters() {
        for (ObjectArray* list : {&g_Zombies, &g_Mutants, &g_RoadMutants, &g_SewerMutants, &g_Grubwells})
            for (int i = 0; i < list->count; ++i)
                static_cast<OBJECT*>(list->data[i])->enabled = 0;
    }
};

TEST_F(ChickensInGame, EggsHatchTenSecondsPastTheSavePointAndPeckThePlayer) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kFreeSavePoint));
    EXPECT_GE(CountLines("Loading Chickens"), 1);
    ASSERT_EQ(CountYardChickens(), CHICKENS_PER_PATH) << Errors();
    EXPECT_EQ(CountLines("CHICKEN Created"), g_Chickens.count);
    EXPECT_EQ(g_Chickens.count % CHICKENS_PER_PATH, 0);
    for (int i = 0; i < g_Chickens.count; ++i) {
        EXPECT_EQ(Chicken(i)->inEgg, 1u);
        EXPECT_EQ(Chicken(i)->kind, OBJECT_KIND_MONSTER);
        EXPECT_EQ(Chicken(i)->emitters.count, 1) << "the egg's shimmer";
    }
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    HoldOffOtherHunters();
    // The eggs and their shimmer are drawn.
    ASSERT_TRUE(Step(2, true)) << Errors();

    // Nine seconds in, still eggs; the last second grows the chicks; then they hatch.
    ASSERT_TRUE(Step(9 * kSecond - 2)) << Errors();
    CHICKEN* first = Chicken(0);
    EXPECT_EQ(first->inEgg, 1u);
    EXPECT_FLOAT_EQ(first->hatchScale, CHICKEN_EGG_SCALE);
    ASSERT_TRUE(Step(kSecond / 2));
    EXPECT_GT(first->hatchScale, 0.3f);
    EXPECT_LT(first->hatchScale, 0.7f);
    ASSERT_TRUE(Step(kSecond / 2 + 5));
    for (int i = 0; i < CHICKENS_PER_PATH; ++i) {
        EXPECT_EQ(Chicken(i)->inEgg, 0u) << i;
        EXPECT_FLOAT_EQ(Chicken(i)->hatchScale, 1.0f);
        EXPECT_EQ(RwClumpGetWorld(Chicken(i)->eggModel), nullptr);
    }

    // The player steps up to a chicken: it turns on him and pecks. (The walking step
    // drives a chicken at about half a unit a second, too slow to cross the yard here.)
    const RwV3d at = CreaturePosition(first);
    RwMatrix stand = *RwFrameGetMatrix(player->frame);
    stand.pos = {at.x + 1.5f, at.y + 1.0f, at.z};
    player->SetTransform(&stand);
    const float health = player->target.health;
    int frames = 0;
    while (frames < 5 * kSecond && player->target.health >= health) {
        ASSERT_TRUE(Step(1));
        ++frames;
    }
    EXPECT_LT(player->target.health, health) << "no peck in " << frames << " frames";
    bool pecked = false;
    for (int i = 0; i < g_Chickens.count; ++i)
        pecked = pecked || (Chicken(i)->engaged && Chicken(i)->prey == player);
    EXPECT_TRUE(pecked) << "a chicken is on the player";
}

TEST_F(ChickensInGame, AtTheFirstSavePointTheEggsDoNotHatch) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    ASSERT_EQ(CountYardChickens(), CHICKENS_PER_PATH) << Errors();
    EXPECT_EQ(mode->savePointReached, 0);
    // The truck's owner beside the start would hand over the key at once, which is the
    // first save point: he is held off.
    ASSERT_NE(g_Boonder, nullptr);
    g_Boonder->enabled = 0;
    ASSERT_TRUE(Step(10 * kSecond + kSecond / 2)) << Errors();
    EXPECT_EQ(g_Profile.savePoint, 0);
    EXPECT_EQ(mode->currentSequence, -1) << "no scene holds the chickens";
    for (int i = 0; i < CHICKENS_PER_PATH; ++i) {
        EXPECT_EQ(Chicken(i)->inWorld, 1u) << "near the camera: their updates ran";
        EXPECT_EQ(Chicken(i)->inEgg, 1u) << i;
        EXPECT_FLOAT_EQ(Chicken(i)->eggTimer, CHICKEN_EGG_SECONDS);
    }
}

TEST_F(ChickensInGame, TheTruckTouchingAHatchedChickenKillsItAndCountsAMutant) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_TRUCKER_SAVE_POINT));
    ASSERT_GE(CountYardChickens(), CHICKENS_PER_PATH) << Errors();
    ASSERT_TRUE(Step(5)) << Errors();
    auto* truck = dynamic_cast<CAR*>(mode->Controlled());
    ASSERT_NE(truck, nullptr) << "the trucker starts at the wheel";
    HoldOffOtherHunters();
    CHICKEN* chicken = Chicken(0);
    const int32_t kills = g_Profile.mutantsKilled;

    // The truck over an egg: nothing happens to it.
    const RwMatrix start = *RwFrameGetMatrix(truck->frame);
    RwMatrix over = start;
    over.pos = CreaturePosition(chicken);
    over.pos.y += 1.0f;
    truck->SetTransform(&over);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(chicken->inEgg, 1u);
    EXPECT_EQ(chicken->dead, 0u);
    EXPECT_EQ(g_Profile.mutantsKilled, kills);
    // (Left there, the truck would kill the chick as it hatches.)
    truck->SetTransform(&start);

    ASSERT_TRUE(Step(10 * kSecond + 5)) << Errors();
    ASSERT_EQ(chicken->inEgg, 0u) << "hatched";
    ASSERT_EQ(chicken->dead, 0u);
    // The hatched chicken stands where the truck is (its body out of the kit world, so the
    // truck does not push it away).
    ASSERT_NE(chicken->body, nullptr);
    if (chicken->body->world) RwpWorldRemoveObject(chicken->body->world, chicken->body);
    *RwFrameGetMatrix(chicken->frame) = *RwFrameGetMatrix(truck->frame);
    FrameMatrixChanged(chicken->frame);
    ASSERT_TRUE(Step(1)) << Errors();
    EXPECT_EQ(chicken->dead, 1u);
    EXPECT_FLOAT_EQ(chicken->deadTimer, CHICKEN_DEAD_SECONDS);
    EXPECT_TRUE(chicken->actor->RagdollEnabled()) << "it lies as a ragdoll";
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1);
    ASSERT_TRUE(Step(5)) << Errors();
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1) << "counted once";

    // The profile the game saves holds the count (the sample tree has the file as "Tester").
    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.mutantsKilled, kills + 1);
}

}  // namespace

// The farm dog and the rescued goat in the game played on the sample tree: the level loads
// the dog from its path, the dog walks its loop and dies under the truck, counted in the
// saved profile as the player's kill; the goat comes with a game past her rescue, follows
// the player on foot and leaves the world while he drives.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "game/creatures/creature.h"
#include "game/creatures/dog.h"
#include "game/creatures/goat.h"
#include "game/level/actor.h"
#include "game/level/props/prop_bounds.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "game/play/gamemode_input.h"
#include "tools/sample_data/sample_goat_dog.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// The goat comes with a game whose save point is above 18.
constexpr int32_t kGoatSavePoint = SAMPLE_WHEELMAN_SAVE_POINT;

class GoatDogInGame : public SampleGame {
protected:
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    void FlushStart() {
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
    }
};

TEST_F(GoatDogInGame, TheFarmDogWalksItsLoopAndTheTruckRunsItOver) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_TRUCKER_SAVE_POINT));
    ASSERT_NO_FATAL_FAILURE(FlushStart());
    EXPECT_GE(CountLines("Loading Dogs"), 1);
    EXPECT_EQ(CountLines("DOG Created"), 1);
    ASSERT_EQ(g_Dogs.count, 1) << Errors();
    auto* dog = static_cast<DOG*>(g_Dogs.data[0]);
    auto* truck = dynamic_cast<CAR*>(mode->Controlled());
    ASSERT_NE(truck, nullptr) << "the trucker starts at the wheel";

    // The camera is within 100.0 of the loop: the dog trots on along it.
    const RwV3d start = CreaturePosition(dog);
    const float firstPoint = dog->pathPoint;
    ASSERT_TRUE(Step(300)) << Errors();
    EXPECT_EQ(dog->inWorld, 1u);
    EXPECT_NE(dog->pathPoint, firstPoint) << "it reached its next point";
    EXPECT_GT(CreatureDistance(start, CreaturePosition(dog)), 2.0f);
    EXPECT_EQ(dog->dead, 0u);

    // The player's shot has marked it; the truck comes down on it.
    const int32_t citizens = g_Profile.citizensKilled;
    dog->target.hitState[0] = 1;
    if (dog->body && dog->body->world) RwpWorldRemoveObject(dog->body->world, dog->body);
    *RwFrameGetMatrix(dog->frame) = *RwFrameGetMatrix(truck->frame);
    FrameMatrixChanged(dog->frame);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(dog->dead, 1u);
    EXPECT_EQ(dog->actor->RagdollEnabled(), 1) << "it lies as a ragdoll";
    EXPECT_EQ(g_Profile.citizensKilled, citizens + 1);
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_EQ(g_Profile.citizensKilled, citizens + 1) << "counted once";

    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.citizensKilled, citizens + 1);
}

TEST_F(GoatDogInGame, TheRescuedGoatFollowsThePlayerOnFootAndLeavesWhileHeDrives) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kGoatSavePoint));
    ASSERT_NO_FATAL_FAILURE(FlushStart());
    EXPECT_GE(CountLines("Loading Goat"), 1);
    EXPECT_EQ(CountLines("GOAT Created"), 1) << Errors();
    GOAT* goat = Velmira();
    ASSERT_NE(goat, nullptr);
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    // The wheelman starts at the wheel: she is out of the world.
    OBJECT* vehicle = mode->Controlled();
    ASSERT_NE(vehicle, player);
    int32_t slot = -1;
    for (int32_t i = 0; i < GAME_VEHICLE_SLOTS; ++i)
        if (mode->vehicles[i] == vehicle) slot = i;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(goat->inWorld, 0u);
    EXPECT_EQ(goat->body->world, nullptr);

    // He steps out beside her: she comes into the world, and follows him once he is near.
    mode->controlled = player;
    player->Show();
    const RwV3d at = CreaturePosition(goat);
    RwMatrix m = *RwFrameGetMatrix(player->frame);
    m.pos = {at.x + 1.5f, at.y + 0.5f, at.z};
    player->SetTransform(&m);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(goat->inWorld, 1u);
    EXPECT_NE(goat->body->world, nullptr);
    EXPECT_LT(CreatureDistance(at, CreaturePosition(goat)), 0.5f) << "where she was";
    EXPECT_EQ(goat->waiting, 0);
    EXPECT_EQ(goat->following, 1);
    // He walks off 12 units: she trots after him.
    m.pos = {at.x + 12.0f, at.y + 0.5f, at.z};
    player->SetTransform(&m);
    ASSERT_TRUE(Step(1)) << Errors();
    const float away = CreatureDistance(CreaturePosition(goat), CreaturePosition(player));
    ASSERT_TRUE(Step(180)) << Errors();
    EXPECT_LT(CreatureDistance(CreaturePosition(goat), CreaturePosition(player)), away - 2.0f);
    EXPECT_EQ(goat->actor->currentAnimIndex, GOAT_ANIM_WALK);

    // He takes the wheel again: she leaves the world.
    mode->SeatPlayer(slot);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(goat->inWorld, 0u);
    EXPECT_EQ(goat->body->world, nullptr);
}

// On the laboratory level she is placed from her pen, facing away from the pen model, and
// waits there, idle, until the player comes within 3.0.
TEST_F(GoatDogInGame, InTheLaboratorySheWaitsInHerPenUntilThePlayerComes) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(SAMPLE_LAB_LEVEL, SAMPLE_LAB_SAVE_POINT));
    EXPECT_GE(CountLines("Loading Goat"), 1);
    EXPECT_EQ(CountLines("GOAT Created"), 1);
    auto* goat = static_cast<GOAT*>(Velmira());
    ASSERT_NE(goat, nullptr) << Errors();
    const RwV3d pen = {SAMPLE_GOAT_PEN_X, SAMPLE_GOAT_PEN_Y, SAMPLE_GOAT_PEN_Z};
    EXPECT_LT(std::hypot(CreaturePosition(goat).x - pen.x, CreaturePosition(goat).z - pen.z), 0.5f);
    // The opening sequence runs first; she waits through it and after it.
    for (int frame = 0; frame < 420 && mode->currentSequence != SEQUENCE_NONE; ++frame)
        ASSERT_TRUE(Step(1)) << Errors();
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_EQ(goat->waiting, 1);
    EXPECT_EQ(goat->following, 0);
    const RwV3d at = CreaturePosition(goat);
    EXPECT_LT(CreatureDistance(at, pen), 2.0f) << "she stays in her pen";

    PLAYER* player = mode->player;
    RwMatrix m = *RwFrameGetMatrix(player->frame);
    m.pos = {at.x + 4.0f, at.y + 0.5f, at.z};
    player->SetTransform(&m);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(goat->waiting, 1) << "4.0 away is not near enough";
    m.pos = {at.x + 2.0f, at.y + 0.5f, at.z};
    player->SetTransform(&m);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(goat->waiting, 0);
    EXPECT_EQ(goat->following, 1);
}

}  // namespace

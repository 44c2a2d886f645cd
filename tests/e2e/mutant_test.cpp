// The level's mutants in the game played on the sample tree: the pen's pack, the boss goats
// and the pack marker's spread are loaded with the level, a pen mutant hunts and butts the
// player who comes near, and a mutant the player shoots dead counts in the saved profile.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/creatures/creature.h"
#include "game/creatures/mutant.h"
#include "game/level/actor.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kMutantSavePoint = 4;
constexpr int32_t kMutantPickupPistol = 10;
constexpr int32_t kMutantPistol = 2;
// The sample level's markers: a pen (a pack of three), a boss marker (six goats) and a
// 6 x 6 pack marker (three).
constexpr int kSampleMutants = 12;
// The height above a mutant's feet where its trunk is.
constexpr float kTrunkHeight = 1.0f;
constexpr float kRadiansToDegrees = 57.2957795f;

class MutantsInGame : public SampleGame {
protected:
    void StartOnFoot() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kMutantSavePoint));
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        ASSERT_EQ(mode->flushInputRequest, 0);
        player = mode->player;
        ASSERT_NE(player, nullptr);
    }
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    // The leader of the pen's pack (a leader with followers), or null.
    MUTANT* PenLeader() const {
        for (int i = 0; i < g_Mutants.count; ++i) {
            auto* mutant = static_cast<MUTANT*>(g_Mutants.data[i]);
            if (mutant->isLeader && mutant->leftFollower && mutant->rightFollower) return mutant;
        }
        return nullptr;
    }
    // Stands the player `range` ahead of the mutant, facing it, eyes on its trunk.
    void FaceMutant(const MUTANT* mutant, float range, int32_t weaponSlot) {
        const RwMatrix* m = RwFrameGetMatrix(mutant->frame);
        const float l = std::sqrt(m->at.x * m->at.x + m->at.z * m->at.z);
        const RwV3d d = {m->at.x / l, 0.0f, m->at.z / l};
        RwMatrix stand = {};
        SetMatrixHeading(&stand, std::atan2(-d.x, -d.z) * kRadiansToDegrees);
        stand.pos = {m->pos.x + d.x * range, m->pos.y + 0.5f, m->pos.z + d.z * range};
        RwMatrixUpdate(&stand);
        player->SetTransform(&stand);
        if (weaponSlot >= 0 && player->weapons[weaponSlot].eyeFrame) {
            const RwV3d eye = RwFrameGetWorldMatrix(player->weapons[weaponSlot].eyeFrame)->pos;
            const float rise = m->pos.y + kTrunkHeight - eye.y;
            player->pitch = std::atan2(rise, range) * kRadiansToDegrees;
        }
    }

    PLAYER* player = nullptr;
};

TEST_F(MutantsInGame, TheLevelLoadsItsPacksAndAPenMutantButtsThePlayer) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    EXPECT_GE(CountLines("Loading Mutants"), 1);
    EXPECT_EQ(CountLines("Loading Mutant Packs"), 1);
    EXPECT_EQ(CountLines("Mutant Pack Point "), 1);
    // (the road and sewer mutants' lines end alike)
    EXPECT_EQ(CountLines("MUTANT Created") - CountLines("ROADMUTANT Created") - CountLines("SEWERMUTANT Created"),
              kSampleMutants);
    ASSERT_EQ(g_Mutants.count, kSampleMutants) << Errors();
    int goats = 0;
    for (int i = 0; i < g_Mutants.count; ++i)
        goats += static_cast<MUTANT*>(g_Mutants.data[i])->bossGroup ? 1 : 0;
    EXPECT_EQ(goats, 6);
    MUTANT* leader = PenLeader();
    ASSERT_NE(leader, nullptr) << "the pen's pack";

    // The player walks up to the pen's leader, within its reach: the pack hunts him and the
    // leader butts him once its cooldown has run out.
    ASSERT_NO_FATAL_FAILURE(FaceMutant(leader, 1.9f, -1));
    const float health = player->target.health;
    bool butted = false;
    for (int frame = 0; frame < 180 && !butted; ++frame) {
        ASSERT_TRUE(Step(1)) << Errors();
        butted = player->target.health < health;
    }
    EXPECT_TRUE(butted) << "the leader is " << (leader->engaged ? "hunting" : "idle") << " at "
                        << RwFrameGetMatrix(leader->frame)->pos.x << ", " << RwFrameGetMatrix(leader->frame)->pos.z;
    EXPECT_EQ(leader->prey, player);
    EXPECT_EQ(leader->leftFollower->prey, player) << "the followers share the leader's target";
    EXPECT_EQ(leader->actor->currentAnimIndex, MUTANT_ANIM_BUTT) << "the leader butted";
    EXPECT_GT(leader->attackCooldown, MUTANT_BUTT_COOLDOWN - 0.05f) << "and waits 2.0 s for the next butt";
}

TEST_F(MutantsInGame, AMutantThePlayerShootsDeadCountsInTheSavedProfile) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    player->OnPickup(kMutantPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kMutantPistol);
    MUTANT* mutant = PenLeader();
    ASSERT_NE(mutant, nullptr);
    const int32_t kills = g_Profile.mutantsKilled;

    // Round after round into its trunk from 5 m ahead until it falls.
    PlayerWeapon& pistol = player->weapons[kMutantPistol];
    int rounds = 0;
    for (int frame = 0; frame < 600 && !mutant->dead; ++frame) {
        const int32_t before = pistol.CurrentClip;
        FaceMutant(mutant, 5.0f, kMutantPistol);
        if (frame % 30 == 2) player->FirePressed(0);
        if (frame % 30 == 10) player->FireReleased();
        ASSERT_TRUE(Step(1)) << Errors();
        if (pistol.CurrentClip == before - 1) ++rounds;
    }
    ASSERT_EQ(mutant->dead, 1u) << rounds << " rounds fired, health " << mutant->target.health;
    EXPECT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_DEATH);
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1) << "the player's kill";
    EXPECT_EQ(mutant->leftFollower->isLeader, 1u) << "its left follower leads the pack now";

    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.mutantsKilled, kills + 1);
}

}  // namespace

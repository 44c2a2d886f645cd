// Shooting the level's zombie in the game played on the sample tree: the pistol's rounds
// from weapons.dat kill it and the kill is counted in the profile, and a shot at its head
// kills it at once, from the front, the side or behind.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "game/creatures/creature.h"
#include "game/creatures/zombie.h"
#include "game/play/player/player.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/shot_query.h"
#include "game/play/weapons/weapon_def.h"

namespace {

constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistol = 2;
// A game on the first level past its opening scene, on foot.
constexpr int32_t kSavePoint = 4;
// How far from the zombie the player stands.
constexpr float kRange = 5.0f;
// Looking down this far from there puts the shot into the zombie's chest.
constexpr float kChestPitch = -7.0f;

// The sides of the zombie the player shoots from (its left has a prop of the level in the way).
enum Side { kFront, kRight, kBack };

class ShootingZombies : public SampleGame {
protected:
    // Starts on foot with the pistol in hand and finds the zombie walking its path.
    void StartArmed() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
        ASSERT_TRUE(Step(3)) << Errors();
        player = mode->player;
        ASSERT_NE(player, nullptr);
        for (int i = 0; i < g_Zombies.count && !zombie; ++i) {
            auto* z = static_cast<ZOMBIE*>(g_Zombies.data[i]);
            if (z->hasPath) zombie = z;
        }
        ASSERT_NE(zombie, nullptr) << "the level's walking zombie";
        player->OnPickup(kPickupPistol);
        ASSERT_TRUE(Step(60));
        ASSERT_EQ(player->currentSlot, kPistol);
        standingY = RwFrameGetWorldMatrix(player->frame)->pos.y;
    }

    // Stands the player kRange away on that side of the zombie, facing it, looking up or
    // down by the pitch.
    void FaceZombie(Side side, float pitch) {
        const RwMatrix* z = RwFrameGetWorldMatrix(zombie->frame);
        RwV3d d = side == kRight ? z->right : z->at;
        if (side == kBack) d = {-d.x, -d.y, -d.z};
        const float length = std::sqrt(d.x * d.x + d.z * d.z);
        d = {d.x / length, 0.0f, d.z / length};
        RwMatrix m = {};
        SetMatrixHeading(&m, std::atan2(-d.x, -d.z) * 57.2957795f);
        m.pos = {z->pos.x + d.x * kRange, standingY, z->pos.z + d.z * kRange};
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
        player->pitch = pitch;
    }

    // Fires one round of the pistol at the zombie from that side: presses fire once the
    // view has settled there and steps until the round has left the clip and the gun is
    // ready again. False when no round was fired.
    bool FireOneRound(Side side, float pitch) {
        PlayerWeapon& pistol = player->weapons[kPistol];
        int rounds = 0;
        for (int frame = 0; frame < 40; ++frame) {
            const int32_t before = pistol.CurrentClip;
            FaceZombie(side, pitch);
            if (frame == 2) player->FirePressed(0);
            if (frame == 10) player->FireReleased();
            if (!Step(1)) return false;
            if (pistol.CurrentClip == before - 1) ++rounds;
        }
        return rounds == 1;
    }

    PLAYER* player = nullptr;
    ZOMBIE* zombie = nullptr;
    float standingY = 0.0f;
};

TEST_F(ShootingZombies, ThePistolsRoundsKillAZombieAheadAndTheKillIsCountedInTheProfile) {
    ASSERT_NO_FATAL_FAILURE(StartArmed());
    const float damage = static_cast<float>(g_WeaponDefs[kPistol].Damage);
    ASSERT_GT(damage, 0.0f) << "the pistol's row from weapons.dat";
    // The rounds that take the zombie's health below zero, all in the first clip.
    int32_t rounds = 0;
    while (ZOMBIE_HEALTH - static_cast<float>(rounds) * damage >= 0.0f)
        ++rounds;
    ASSERT_LE(rounds, g_WeaponDefs[kPistol].AmmoPerClip);
    const int32_t kills = g_Profile.mutantsKilled;

    for (int32_t shot = 1; shot <= rounds; ++shot) {
        SCOPED_TRACE(shot);
        ASSERT_TRUE(FireOneRound(kFront, kChestPitch));
        EXPECT_FLOAT_EQ(zombie->target.health, ZOMBIE_HEALTH - static_cast<float>(shot) * damage)
            << "each round into the chest takes the row's damage";
        EXPECT_EQ(zombie->dead != 0, shot == rounds);
    }
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1) << "the player's kill";

    // The profile the game saves holds the count (the sample tree has the file as "Tester").
    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.mutantsKilled, kills + 1);
}

TEST_F(ShootingZombies, OneShotAtTheHeadKillsFromTheFrontTheSideOrBehind) {
    for (const Side side : {kFront, kRight, kBack}) {
        SCOPED_TRACE(side);
        ASSERT_NO_FATAL_FAILURE(StartArmed());
        ASSERT_NE(zombie->target.headAtomic, nullptr);
        const int32_t kills = g_Profile.mutantsKilled;
        // Level with the eye, the shot goes through the head.
        FaceZombie(side, 0.0f);
        ASSERT_TRUE(Step(1));
        const RwV3d head = RwFrameGetWorldMatrix(RwAtomicGetFrame(zombie->target.headAtomic))->pos;
        const RwV3d eye = RwFrameGetWorldMatrix(player->weapons[kPistol].eyeFrame)->pos;
        ASSERT_NEAR(eye.y, head.y + HEADSHOT_RAISE, HEADSHOT_RADIUS / 2.0f) << "the eye is level with the head";

        ASSERT_TRUE(FireOneRound(side, 0.0f));
        EXPECT_EQ(zombie->dead, 1u);
        EXPECT_EQ(g_Profile.mutantsKilled, kills + 1);
        Stop();
        zombie = nullptr;
    }
}

}  // namespace

// The three-headed hound in the game played on the sample tree: the first level loads its
// one hound, which charges and bites the player on foot who comes near, and a hound the
// player shoots dead counts in the saved profile.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/creatures/cerebrus.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kHoundSavePoint = 4;
constexpr int32_t kHoundPickupPistol = 10;
constexpr int32_t kHoundPistol = 2;
// The height above the hound's feet where its trunk is.
constexpr float kHoundTrunk = 0.45f;
constexpr float kHoundRadiansToDegrees = 57.2957795f;
// The player's frame stands this high above the ground; a ground probe starts this far
// above the hound.
constexpr float kHoundPlayerHeight = 1.0f;
constexpr float kHoundProbeLift = 3.5f;

class CerebrusInGame : public SampleGame {
protected:
    void StartOnFoot() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kHoundSavePoint));
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        ASSERT_EQ(mode->flushInputRequest, 0);
        player = mode->player;
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(g_Cerebrus.count, 1) << Errors();
        hound = static_cast<CEREBRUS*>(g_Cerebrus.data[0]);
    }
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    // Stands the player `range` ahead of the hound, facing it, with the weapon's eye on its
    // trunk.
    void FaceHound(float range, int32_t weaponSlot) {
        const RwMatrix* m = RwFrameGetMatrix(hound->frame);
        const float l = std::sqrt(m->at.x * m->at.x + m->at.z * m->at.z);
        const RwV3d d = {m->at.x / l, 0.0f, m->at.z / l};
        RwMatrix stand = {};
        SetMatrixHeading(&stand, std::atan2(-d.x, -d.z) * kHoundRadiansToDegrees);
        // On the ground there (the probe looks 8 units down from above the hound), at the
        // player's standing height.
        stand.pos = {m->pos.x + d.x * range, m->pos.y + kHoundProbeLift, m->pos.z + d.z * range};
        DropOntoGround(mode->scene, &stand, 0.0f, 2.0f * kHoundProbeLift, kHoundPlayerHeight);
        RwMatrixUpdate(&stand);
        player->SetTransform(&stand);
        if (weaponSlot >= 0 && player->weapons[weaponSlot].eyeFrame) {
            const RwV3d eye = RwFrameGetWorldMatrix(player->weapons[weaponSlot].eyeFrame)->pos;
            player->pitch = std::atan2(m->pos.y + kHoundTrunk - eye.y, range) * kHoundRadiansToDegrees;
        }
    }

    PLAYER* player = nullptr;
    CEREBRUS* hound = nullptr;
};

TEST_F(CerebrusInGame, TheLevelLoadsItsHoundWhichChargesAndBitesThePlayerOnFoot) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    EXPECT_EQ(CountLines("Loading Cerebrus"), 1);
    EXPECT_EQ(CountLines("CEREBRUS Created"), 1);
    EXPECT_EQ(hound->kind, OBJECT_KIND_MONSTER);
    // Out of reach at the start: it waits, in the world near the camera.
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_EQ(hound->inWorld, 1u);
    EXPECT_EQ(hound->engaged, 0);
    const RwV3d start = CreaturePosition(hound);

    // The player walks up to 10 units in front of it: it runs at him and bites.
    ASSERT_NO_FATAL_FAILURE(FaceHound(10.0f, -1));
    const float health = player->target.health;
    bool bitten = false;
    for (int frame = 0; frame < 300 && !bitten; ++frame) {
        ASSERT_TRUE(Step(1)) << Errors();
        bitten = player->target.health < health;
    }
    const RwV3d now = CreaturePosition(hound);
    EXPECT_TRUE(bitten) << "the hound is " << (hound->engaged ? "charging" : "waiting") << " at " << now.x << ", "
                        << now.z;
    EXPECT_LE(player->target.health, health - CEREBRUS_BITE_DAMAGE * 0.5f) << "a bite's worth";
    EXPECT_GT(hound->attackCooldown, 0.9f) << "the next bite waits a second";
    EXPECT_EQ(hound->engaged, 1);
    EXPECT_GT(CreatureDistance(start, now), 5.0f) << "it ran to him";
}

TEST_F(CerebrusInGame, AHoundThePlayerShootsDeadCountsInTheSavedProfile) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    player->OnPickup(kHoundPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kHoundPistol);
    const int32_t kills = g_Profile.mutantsKilled;

    // Round after round into its trunk from 6 m ahead until it falls.
    for (int frame = 0; frame < 600 && hound->IsAlive(); ++frame) {
        FaceHound(6.0f, kHoundPistol);
        if (frame % 20 == 2) player->FirePressed(0);
        if (frame % 20 == 10) player->FireReleased();
        ASSERT_TRUE(Step(1)) << Errors();
    }
    ASSERT_EQ(hound->IsAlive(), 0) << "health " << hound->target.health;
    EXPECT_EQ(hound->actor->currentAnimIndex, CEREBRUS_ANIM_DEATH_MIDDLE);
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1) << "the player's kill";

    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.mutantsKilled, kills + 1);
}

}  // namespace

// The farm family in the game played on the sample tree: the first level's object folder
// brings the men in groups of three, and a man shot down by the player's pistol dies, is
// counted among the citizens the player killed, and rises as a zombie of his build.
#include <cmath>
#include <string>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/creatures/creature.h"
#include "game/creatures/grubwell.h"
#include "game/creatures/zombie.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"

namespace {

constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistol = 2;
// The first level past its opening scene, on foot.
constexpr int32_t kSavePoint = 4;
// The sample level's placements in Level1\Objects\Grubwells: two groups.
constexpr int kPlacements = 2;
constexpr float kRange = 5.0f;
constexpr float kChestPitch = -7.0f;

class Grubwells : public SampleGame {
protected:
    int Count(const std::string& text) const {
        int n = 0;
        for (int line = FindLine(text); line >= 0; line = FindLine(text, line + 1))
            ++n;
        return n;
    }
};

TEST_F(Grubwells, TheFarmLevelBringsTheFamilyInGroupsOfThree) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_TRUE(Step(3)) << Errors();
    // The townsfolk loader logs the same line, before the farm family's.
    const int loading = FindLine("Loading Men");
    ASSERT_GE(loading, 0);
    EXPECT_LT(loading, FindLine("Creating GRUBWELL"));
    EXPECT_EQ(Count("GRUBWELL Created"), 3 * kPlacements) << Errors();
    ASSERT_EQ(g_Grubwells.count, 3 * kPlacements);
    for (int i = 0; i < g_Grubwells.count; ++i) {
        const auto* g = static_cast<const GRUBWELL*>(g_Grubwells.data[i]);
        EXPECT_EQ(g->kind, OBJECT_KIND_HUMAN);
        EXPECT_EQ(g->leader, i % 3 == 0 ? 1u : 0u);
        if (g->leader) {
            EXPECT_EQ(g->members[GRUBWELL_LEFT], g_Grubwells.data[i + 1]);
            EXPECT_EQ(g->members[GRUBWELL_RIGHT], g_Grubwells.data[i + 2]);
        }
    }
}

TEST_F(Grubwells, AManShotByThePlayerDiesIsCountedAndRisesAsAZombie) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_TRUE(Step(3)) << Errors();
    ASSERT_GE(g_Grubwells.count, 2);
    // A slim man: the second of the first group.
    auto* man = static_cast<GRUBWELL*>(g_Grubwells.data[1]);
    ASSERT_EQ(man->slim, 1u);
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    player->OnPickup(kPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kPistol);
    // How high the player's frame stands above the ground, from where it stands now.
    RwMatrix ground = *RwFrameGetWorldMatrix(player->frame);
    const float standingY = ground.pos.y;
    ASSERT_EQ(DropOntoGround(mode->scene, &ground, 2.0f, 10.0f, 0.0f), 1);
    const float aboveGround = standingY - ground.pos.y;

    // The player stands kRange in front of the man, facing him; the man comes into the
    // world, turns and shoots back, and the player fires until he falls.
    const RwMatrix* m = RwFrameGetWorldMatrix(man->frame);
    const RwV3d there = m->pos;
    RwV3d d = {m->at.x, 0.0f, m->at.z};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    d = {d.x / length, 0.0f, d.z / length};
    RwMatrix stand = {};
    SetMatrixHeading(&stand, std::atan2(-d.x, -d.z) * 57.2957795f);
    stand.pos = {there.x + d.x * kRange, there.y + 5.0f, there.z + d.z * kRange};
    ASSERT_EQ(DropOntoGround(mode->scene, &stand, 0.0f, 20.0f, aboveGround), 1);
    RwMatrixUpdate(&stand);
    const int32_t kills = g_Profile.citizensKilled;
    PlayerWeapon& pistol = player->weapons[kPistol];
    for (int frame = 0; frame < 300 && !man->dead; ++frame) {
        player->SetTransform(&stand);
        player->pitch = kChestPitch;
        player->invulnerable = 1;  // the family shoots back; the player stands it
        if (frame % 20 == 2) player->FirePressed(0);
        if (frame % 20 == 10) player->FireReleased();
        if (pistol.CurrentClip == 0) pistol.CurrentClip = g_WeaponDefs[kPistol].AmmoPerClip;
        ASSERT_TRUE(Step(1));
    }
    ASSERT_EQ(man->dead, 1u) << "the pistol's rounds bring him down";
    EXPECT_EQ(man->inWorld, 1u);
    EXPECT_EQ(g_Profile.citizensKilled, kills + 1) << "a citizen killed by the player";
    EXPECT_NEAR(man->riseTimer, GRUBWELL_RISE_SECONDS, 0.05f) << "thirty seconds to the rise";

    // The rest of the thirty seconds, in the game's own frames.
    man->riseTimer = 1.0f;
    const int zombies = g_Zombies.count;
    ASSERT_TRUE(Step(90));
    ASSERT_EQ(g_Zombies.count, zombies + 1);
    const auto* risen = static_cast<const ZOMBIE*>(g_Zombies.data[g_Zombies.count - 1]);
    EXPECT_NE(std::string(risen->name).find("ZombieGrubwellSlim"), std::string::npos) << risen->name;
    EXPECT_EQ(man->enabled, 0) << "the man is gone for good";
}

}  // namespace

// The ghost soldiers in the game played on the sample tree: the swamp level loads its
// patrol and its two placements (the herd as three), they stand while the player is far,
// charge him on foot once he comes within 100.0 and strike him; the player's pistol lays
// one to rest, counted in the saved profile; the mansion challenge brings its own herd.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "game/creatures/confederate.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/play/player/player.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"
#include "tools/sample_data/sample_ghosts.h"

namespace {

constexpr int32_t kSwampLevel = 0;
// A save point of the swamp level on foot, with free control.
constexpr int32_t kOnFootSavePoint = 12;
constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistol = 2;
constexpr int32_t kMansionChallenge = 4;
// The patrol's three, the herd's three and the single one.
constexpr int kLevelGhosts = 7;

class GhostsInGame : public SampleGame {
protected:
    void StartOnFoot() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(kSwampLevel, kOnFootSavePoint));
        for (int i = 0; i < 30 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        player = mode->player;
        ASSERT_EQ(mode->Controlled(), player) << "on foot";
    }
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    CONFEDERATE* NearestGhost(const RwV3d& to) const {
        CONFEDERATE* best = nullptr;
        for (int i = 0; i < g_Confederates.count; ++i) {
            auto* ghost = static_cast<CONFEDERATE*>(g_Confederates.data[i]);
            if (!best || CreatureDistance(CreaturePosition(ghost), to) < CreatureDistance(CreaturePosition(best), to))
                best = ghost;
        }
        return best;
    }
    int Chasing() const {
        int chasing = 0;
        for (int i = 0; i < g_Confederates.count; ++i)
            chasing += static_cast<CONFEDERATE*>(g_Confederates.data[i])->chasing ? 1 : 0;
        return chasing;
    }
    // Stands the player on foot at the point facing the heading.
    void PutPlayer(const RwV3d& at, float heading) {
        RwMatrix m = {};
        SetMatrixHeading(&m, heading);
        m.pos = at;
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
    }

    PLAYER* player = nullptr;
};

TEST_F(GhostsInGame, TheyStandWhileThePlayerIsFarThenChargeHimOnFootAndStrike) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    EXPECT_GE(CountLines("Loading Confederates"), 1);
    EXPECT_EQ(CountLines("CONFEDERATE Created"), kLevelGhosts) << Errors();
    ASSERT_EQ(g_Confederates.count, kLevelGhosts);

    // From the starts (more than 100.0 away) nothing stirs.
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_EQ(Chasing(), 0);
    CONFEDERATE* herd = NearestGhost(SAMPLE_GHOST_HERD);
    ASSERT_NE(herd, nullptr);
    const RwV3d stood = CreaturePosition(herd);

    // The player walks up to 4 units west of the herd: they come for him and strike.
    const float health = player->target.health;
    PutPlayer({SAMPLE_GHOST_HERD.x - 4.0f, SAMPLE_GHOST_HERD.y, SAMPLE_GHOST_HERD.z}, 90.0f);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(herd->inWorld, 1u);
    EXPECT_GE(Chasing(), 3);
    int frames = 0;
    for (; frames < 360 && player->target.health == health; ++frames)
        ASSERT_TRUE(Step(1)) << Errors();
    EXPECT_LT(frames, 360) << "a ghost reached the player and struck";
    EXPECT_LT(CreatureDistance(CreaturePosition(herd), CreaturePosition(player)),
              CreatureDistance(stood, CreaturePosition(player)));
    // The player's own damage handling scales the 2.0 of a strike by the difficulty.
    EXPECT_LT(player->target.health, health);
    int striking = 0;
    for (int i = 0; i < g_Confederates.count; ++i) {
        const int32_t anim = static_cast<CONFEDERATE*>(g_Confederates.data[i])->actor->currentAnimIndex;
        striking += anim >= CONFEDERATE_ANIM_STRIKE && anim < CONFEDERATE_ANIM_STRIKE + CONFEDERATE_STRIKES ? 1 : 0;
    }
    EXPECT_GE(striking, 1) << "a ghost plays its strike";
}

TEST_F(GhostsInGame, ThePlayersPistolLaysOneToRestAndTheKillIsSavedInTheProfile) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    player->OnPickup(kPickupPistol);
    ASSERT_TRUE(Step(60)) << Errors();
    ASSERT_EQ(player->currentSlot, kPistol);
    const float standingY = RwFrameGetWorldMatrix(player->frame)->pos.y;
    CONFEDERATE* ghost = NearestGhost(SAMPLE_GHOST_SINGLE);
    ASSERT_NE(ghost, nullptr);
    ASSERT_NE(ghost->target.headAtomic, nullptr);
    const int32_t kills = g_Profile.mutantsKilled;

    // Five units in front of it, looking at its head, the player fires once.
    PlayerWeapon& pistol = player->weapons[kPistol];
    for (int frame = 0; frame < 40 && !ghost->dead; ++frame) {
        const RwMatrix* g = RwFrameGetWorldMatrix(ghost->frame);
        const RwV3d d = {g->at.x, 0.0f, g->at.z};
        const float length = std::sqrt(d.x * d.x + d.z * d.z);
        const RwV3d ahead = {d.x / length, 0.0f, d.z / length};
        PutPlayer({g->pos.x + ahead.x * 5.0f, standingY, g->pos.z + ahead.z * 5.0f},
                  std::atan2(-ahead.x, -ahead.z) * 57.2957795f);
        const RwV3d head = RwFrameGetWorldMatrix(RwAtomicGetFrame(ghost->target.headAtomic))->pos;
        const RwV3d eye = RwFrameGetWorldMatrix(pistol.eyeFrame)->pos;
        const float across = std::hypot(head.x - eye.x, head.z - eye.z);
        player->pitch = std::atan2(head.y + HEADSHOT_RAISE - eye.y, across) * 57.2957795f;
        if (frame == 2) player->FirePressed(0);
        if (frame == 10) player->FireReleased();
        ASSERT_TRUE(Step(1)) << Errors();
    }
    EXPECT_LT(pistol.CurrentClip, g_WeaponDefs[kPistol].AmmoPerClip) << "the round was fired";
    EXPECT_EQ(ghost->dead, 1u);
    EXPECT_EQ(ghost->actor->RagdollEnabled(), 1) << "it falls as a ragdoll";
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1) << "the player's kill";

    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.mutantsKilled, kills + 1);
}

TEST_F(GhostsInGame, TheMansionChallengeBringsItsHerd) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    ASSERT_EQ(g_Confederates.count, kLevelGhosts);
    mode->challengeKind = kMansionChallenge;
    mode->StartChallenge();
    EXPECT_EQ(g_Confederates.count, kLevelGhosts + 3) << Errors();
    CONFEDERATE* first = NearestGhost(SAMPLE_GHOST_MANSION_HERD);
    ASSERT_NE(first, nullptr);
    EXPECT_LT(std::hypot(CreaturePosition(first).x - SAMPLE_GHOST_MANSION_HERD.x,
                         CreaturePosition(first).z - SAMPLE_GHOST_MANSION_HERD.z),
              0.01f);
}

}  // namespace

// The crocodile in the game played on the sample tree: the first level makes it at its pool
// (also without the pool's water and without its voices), it chases the player who comes
// to the pool's edge and bites him every two seconds, and the player's pistol kills it,
// which the saved profile counts.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "game/creatures/creature.h"
#include "game/creatures/croc.h"
#include "game/level/actor.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "tools/sample_data/sample_crocs.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kCrocSavePoint = 4;
constexpr int32_t kCrocPickupPistol = 10;
constexpr int32_t kCrocPistol = 2;
constexpr float kCrocRadiansToDegrees = 57.2957795f;
// The player's frame stands this far above the ground.
constexpr float kStandHeight = 1.0f;
// Where the pool's edge is dry: south of the water, in front of the crocodile.
constexpr float kEdgeZ = SAMPLE_POND_MIN_Z - 1.5f;

class CrocsInGame : public SampleGame {
protected:
    void StartOnFoot() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kCrocSavePoint));
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        player = mode->player;
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(g_Crocs.count, 1) << Errors();
        croc = static_cast<CROC*>(g_Crocs.data[0]);
    }
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    // The ground's height at (x, z), probed from a little above the crocodile's height.
    float GroundAt(float x, float z) const {
        const float near = CreaturePosition(croc).y;
        const RwV3d top = {x, near + 1.0f, z};
        const RwV3d bottom = {x, near - 10.0f, z};
        NearestTriangle hit = {};
        ProbeLine(CreatureCollisionWorld(mode->scene), &top, &bottom, 1e6f, &hit);
        return hit.point.y;
    }
    // Stands the player at the point facing the crocodile.
    void StandFacingCroc(float x, float z) {
        const RwV3d c = RwFrameGetMatrix(croc->frame)->pos;
        RwMatrix m = {};
        SetMatrixHeading(&m, std::atan2(c.x - x, c.z - z) * kCrocRadiansToDegrees);
        m.pos = {x, GroundAt(x, z) + kStandHeight, z};
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
    }
    float CrocDistance() const { return CreatureDistance(CreaturePosition(croc), CreaturePosition(player)); }

    PLAYER* player = nullptr;
    CROC* croc = nullptr;
};

TEST_F(CrocsInGame, TheLevelMakesItsCrocodileAtThePoolWithAndWithoutWaterAndVoices) {
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "no water.bsp, no gator voices" : "the sample tree");
        if (bare) {
            std::filesystem::remove(DataPath("Data/Levels/Level1/water.bsp"));
            std::filesystem::remove_all(DataPath("Data/Sounds/gator"));
        }
        ASSERT_NO_FATAL_FAILURE(StartOnFoot());
        ASSERT_TRUE(Step(60)) << Errors();
        EXPECT_EQ(mode->scene->waterWorld != nullptr, !bare);
        EXPECT_EQ(CountLines("Loading Crocs"), bare ? 2 : 1);
        EXPECT_EQ(CountLines("CROC Created"), bare ? 2 : 1);
        EXPECT_EQ(croc->kind, OBJECT_KIND_MONSTER);
        EXPECT_EQ(croc->actor->anims.count, 5) << "the five animations";
        const RwV3d at = CreaturePosition(croc);
        // (a standing crocodile is not frozen: it drifts a little down the sloping pool)
        EXPECT_NEAR(at.x, SAMPLE_CROC_X, 3.0f);
        EXPECT_NEAR(at.z, SAMPLE_CROC_Z, 3.0f);
        // Within 100 of the camera, on its water (or the ground), and waiting: the player
        // is more than 50 away.
        EXPECT_EQ(croc->inWorld, 1u);
        EXPECT_EQ(croc->onGround, 1u);
        EXPECT_GE(at.y, GroundAt(at.x, at.z) - 0.05f);
        if (!bare) {
            EXPECT_GE(at.y, GroundAt(at.x, at.z) + SAMPLE_POND_DEPTH - 0.1f) << "it floats on the water";
        }
        EXPECT_GT(CrocDistance(), CROC_WAIT_DISTANCE);
        EXPECT_EQ(croc->controls.move, 0.0f) << "it waits";
        EXPECT_EQ(croc->actor->currentAnimIndex, CROC_ANIM_IDLE0);
        const float patrol =
            std::sqrt((croc->patrolPoint.x - croc->startPoint.x) * (croc->patrolPoint.x - croc->startPoint.x) +
                      (croc->patrolPoint.z - croc->startPoint.z) * (croc->patrolPoint.z - croc->startPoint.z));
        EXPECT_NEAR(patrol, CROC_PATROL_LENGTH, 0.01f);
        Stop();
    }
}

TEST_F(CrocsInGame, ThePlayerAtThePoolsEdgeIsChasedAndBittenEveryTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    // The player at the edge, within 5 of the crocodile: it comes for him.
    StandFacingCroc(SAMPLE_CROC_X, kEdgeZ);
    ASSERT_LT(CrocDistance(), CROC_CHASE_START);
    const float start = CrocDistance();
    bool moved = false;
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(Step(1)) << Errors();
        moved = moved || croc->controls.move > 0.0f;
    }
    EXPECT_EQ(croc->prey, player);
    EXPECT_EQ(croc->chasing, 1u);
    EXPECT_TRUE(moved) << "it swims at him";
    EXPECT_LT(CrocDistance(), start);

    // Held at its snout (out of the kit world, so that its capsule does not push him off),
    // the player is bitten once every two seconds, each bite the same.
    ASSERT_NE(player->body, nullptr);
    if (player->body->world) RwpWorldRemoveObject(player->body->world, player->body);
    std::vector<int> bites;
    std::vector<float> losses;
    float health = player->target.health;
    for (int frame = 0; frame < 300; ++frame) {
        const RwMatrix* c = RwFrameGetMatrix(croc->frame);
        const float l = std::sqrt(c->at.x * c->at.x + c->at.z * c->at.z);
        RwMatrix m = {};
        SetMatrixHeading(&m, std::atan2(-c->at.x, -c->at.z) * kCrocRadiansToDegrees);
        m.pos = {c->pos.x + c->at.x / l * 0.2f, c->pos.y - 0.2f, c->pos.z + c->at.z / l * 0.2f};
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
        ASSERT_TRUE(Step(1)) << Errors();
        if (player->target.health < health - 0.01f) {
            bites.push_back(frame);
            losses.push_back(health - player->target.health);
        }
        health = player->target.health;
    }
    ASSERT_GE(bites.size(), 2u) << "croc chasing " << croc->chasing;
    for (size_t i = 1; i < bites.size(); ++i)
        EXPECT_NEAR(bites[i] - bites[i - 1], 120, 2) << "two seconds between bites " << i;
    // Each bite is the bite's 2.0 as the player takes any damage (scaled by his difficulty
    // and drunkenness, at most 1.25 times).
    for (float loss : losses) {
        EXPECT_GT(loss, 0.0f);
        EXPECT_LE(loss, CROC_BITE_DAMAGE * 1.25f + 0.01f);
    }
    EXPECT_EQ(croc->prey, player) << "still its prey";
    EXPECT_GT(player->target.health, 0.0f);
}

TEST_F(CrocsInGame, ThePlayersPistolKillsItAndTheSavedProfileCountsIt) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    player->OnPickup(kCrocPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kCrocPistol);
    const int32_t kills = g_Profile.mutantsKilled;
    PlayerWeapon& pistol = player->weapons[kCrocPistol];
    int rounds = 0;
    // From the dry edge, round after round into its back as it comes.
    for (int frame = 0; frame < 900 && !croc->dead; ++frame) {
        StandFacingCroc(SAMPLE_CROC_X, kEdgeZ - 1.0f);
        if (pistol.eyeFrame) {
            const RwV3d eye = RwFrameGetWorldMatrix(pistol.eyeFrame)->pos;
            const RwV3d c = CreaturePosition(croc);
            const float range = std::sqrt((c.x - eye.x) * (c.x - eye.x) + (c.z - eye.z) * (c.z - eye.z));
            player->pitch = std::atan2(c.y + 0.35f - eye.y, range) * kCrocRadiansToDegrees;
        }
        const int32_t before = pistol.CurrentClip;
        if (frame % 30 == 2) player->FirePressed(0);
        if (frame % 30 == 10) player->FireReleased();
        ASSERT_TRUE(Step(1)) << Errors();
        if (pistol.CurrentClip == before - 1) ++rounds;
    }
    ASSERT_EQ(croc->dead, 1u) << rounds << " rounds fired, health " << croc->target.health;
    EXPECT_EQ(croc->IsAlive(), 0);
    EXPECT_EQ(croc->actor->currentAnimIndex, CROC_ANIM_DEATH);
    for (const char* part : {"eyel", "eyer", "teeth_lower", "teeth_upper"}) {
        RwAtomic* atomic = FindAtomicByUserData(croc->clump, part);
        ASSERT_NE(atomic, nullptr) << part;
        EXPECT_EQ(RwAtomicGetFlags(atomic), 0) << part << " vanished";
    }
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

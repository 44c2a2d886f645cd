// The giant dragonflies in the game played on the sample tree: the first level loads one
// from each of its two paths; they fly their loops, the wide one at ten points a second and
// the trailer loop at three; the player placed near one is attacked and loses health; the
// player's pistol kills it with one round, the kill is a mutant in the saved profile, and
// nothing of it is drawn afterwards.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/player_profile.h"
#include "app/render_callbacks.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/creature.h"
#include "game/creatures/dragonfly.h"
#include "game/level/actor.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "support/model_kit.h"
#include "tools/sample_data/sample_dragonflies.h"

namespace {

constexpr int32_t kSavePoint = 4;
constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistol = 2;
constexpr float kRelief = 6.0f;

// The sorted pass's drawing, watched: how often the watched atomic was drawn.
RwAtomic* g_watchedAtomic = nullptr;
int g_watchedDraws = 0;
AtomicRenderCallBack g_sortedDraw = nullptr;
RwAtomic* CountingSortedDraw(RwAtomic* atomic) {
    if (atomic == g_watchedAtomic) ++g_watchedDraws;
    return g_sortedDraw(atomic);
}

class DragonfliesInGame : public SampleGame {
protected:
    void FlushStart() {
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
    }
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    // The level's dragonflies: the wide loop's and the trailer loop's.
    void FindDragonflies() {
        for (int i = 0; i < g_ObjectList.count; ++i) {
            OBJECT* object = g_ObjectList.data[i];
            if (!object || !object->GetType() || !object->GetType()->IsKindOf(DRAGONFLY::StaticType())) continue;
            auto* dragonfly = static_cast<DRAGONFLY*>(object);
            (dragonfly->trailer ? trailer : loop) = dragonfly;
        }
        ASSERT_NE(loop, nullptr) << Errors();
        ASSERT_NE(trailer, nullptr) << Errors();
    }
    // Stands the player on the ground `away` from the dragonfly (horizontally), facing it.
    void StandBefore(const DRAGONFLY* dragonfly, float away) {
        const RwV3d at = CreaturePosition(dragonfly);
        const float x = at.x + away;
        RwMatrix m = {};
        SetMatrixHeading(&m, 270.0f);
        m.pos = {x, TerrainHeight(x, at.z, kRelief) + 1.0f, at.z};
        RwMatrixUpdate(&m);
        mode->player->SetTransform(&m);
    }
    // Turns the player and his look toward the middle of the dragonfly's wings.
    void AimAt(const DRAGONFLY* dragonfly) {
        PLAYER* player = mode->player;
        const RwMatrix* d = RwFrameGetMatrix(dragonfly->frame);
        const RwV3d goal = {d->pos.x + d->up.x * 0.45f, d->pos.y + d->up.y * 0.45f, d->pos.z + d->up.z * 0.45f};
        const RwFrame* eyeFrame = player->weapons[kPistol].eyeFrame;
        const RwV3d eye = eyeFrame ? RwFrameGetWorldMatrix(const_cast<RwFrame*>(eyeFrame))->pos
                                   : RwFrameGetMatrix(player->frame)->pos;
        const RwV3d to = {goal.x - eye.x, goal.y - eye.y, goal.z - eye.z};
        RwMatrix m = *RwFrameGetMatrix(player->frame);
        const RwV3d pos = m.pos;
        SetMatrixHeading(&m, std::atan2(to.x, to.z) * 57.2957795f);
        m.pos = pos;
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
        player->pitch = std::atan2(to.y, std::sqrt(to.x * to.x + to.z * to.z)) * 57.2957795f;
    }

    DRAGONFLY* loop = nullptr;
    DRAGONFLY* trailer = nullptr;
};

TEST_F(DragonfliesInGame, TheLevelLoadsBothPathsAndEachFliesItsLoopAtItsSpeed) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_NO_FATAL_FAILURE(FlushStart());
    EXPECT_EQ(CountLines("Loading Dragonflys"), 1);
    EXPECT_FALSE(LogHas("Failed to create dragonfly")) << Errors();
    ASSERT_NO_FATAL_FAILURE(FindDragonflies());
    EXPECT_EQ(loop->kind, OBJECT_KIND_DRAGONFLY);
    EXPECT_TRUE(g_Dragonfly == loop || g_Dragonfly == trailer);

    // Far from the player both cruise: one second is ten points along the wide loop and
    // three along the trailer loop (eight points each).
    const float loopStart = loop->pathPoint;
    const float trailerStart = trailer->pathPoint;
    const RwV3d loopAt = CreaturePosition(loop);
    ASSERT_TRUE(Step(60)) << Errors();
    EXPECT_EQ(loop->attacking, 0u);
    EXPECT_EQ(trailer->attacking, 0u);
    EXPECT_NEAR(loop->pathPoint, std::fmod(loopStart + 10.0f, 8.0f), 0.05f);
    EXPECT_NEAR(trailer->pathPoint, std::fmod(trailerStart + 3.0f, 8.0f), 0.05f);
    const RwV3d now = CreaturePosition(loop);
    EXPECT_GT(CreatureDistance(loopAt, now), 1.0f) << "it flies on";
    EXPECT_LT(std::hypot(now.x - SAMPLE_DRAGONFLY_LOOP_X, now.z - SAMPLE_DRAGONFLY_LOOP_Z),
              SAMPLE_DRAGONFLY_LOOP_RADIUS + 0.5f)
        << "along its loop";
    // Two units above its path, drawn at twice the model's size.
    const float ground = TerrainHeight(now.x, now.z, kRelief);
    EXPECT_NEAR(now.y, ground + SAMPLE_DRAGONFLY_LIFT + 2.0f, 1.0f);
    const RwV3d right = RwFrameGetMatrix(loop->frame)->right;
    EXPECT_NEAR(std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z), 2.0f, 0.01f);
}

TEST_F(DragonfliesInGame, ThePlayerWithinRangeIsAttackedAndLosesHealth) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_NO_FATAL_FAILURE(FlushStart());
    ASSERT_NO_FATAL_FAILURE(FindDragonflies());
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);

    // Four units from the wide loop's dragonfly: the close attack comes at once.
    StandBefore(loop, 4.0f);
    const float health = player->target.health;
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(loop->attacking, 1u);
    EXPECT_LE(player->target.health, health - DRAGONFLY_CLOSE_DAMAGE);
    EXPECT_EQ(loop->actor->currentAnimIndex, DRAGONFLY_ANIM_ATTACK1);
    EXPECT_GE(loop->attackTimer, 2.4f);
    EXPECT_LE(loop->attackTimer, 3.0f);
    // It keeps above the player's head, and the next attack waits for its timer.
    ASSERT_TRUE(Step(60)) << Errors();
    EXPECT_GE(loop->moveTarget.y, CreaturePosition(player).y + DRAGONFLY_ABOVE_PLAYER - 0.01f);
    const float afterOne = player->target.health;
    ASSERT_TRUE(Step(60)) << Errors();
    EXPECT_GE(player->target.health, afterOne - 0.01f - 4.0f) << "no second close attack within two seconds";
    // The trailer loop's dragonfly 20 units off goes on cruising.
    EXPECT_EQ(trailer->attacking, 0u);
}

TEST_F(DragonfliesInGame, ThePistolKillsItWithOneRoundAndNothingOfItIsDrawnAfter) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_TRUE(Step(3)) << Errors();
    ASSERT_NO_FATAL_FAILURE(FindDragonflies());
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    player->OnPickup(kPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kPistol);
    const int32_t kills = g_Profile.mutantsKilled;

    // Its wings are drawn in the sorted pass while it lives.
    g_watchedAtomic = FindAtomicByUserData(loop->clump, "root");
    ASSERT_NE(g_watchedAtomic, nullptr);
    ASSERT_NE(g_SortedAtomicDefaultCB, nullptr);
    ScopedValue<AtomicRenderCallBack> restore{g_SortedAtomicDefaultCB};
    g_sortedDraw = g_SortedAtomicDefaultCB;
    g_SortedAtomicDefaultCB = CountingSortedDraw;
    g_watchedDraws = 0;

    StandBefore(loop, 8.0f);
    PlayerWeapon& pistol = player->weapons[kPistol];
    for (int frame = 0; frame < 240 && !loop->dead; ++frame) {
        AimAt(loop);
        if (frame % 20 == 10) player->FirePressed(0);
        if (frame % 20 == 14) player->FireReleased();
        ASSERT_TRUE(Step(1, true)) << Errors();
        if (pistol.CurrentClip <= 1) pistol.CurrentClip = 8;
    }
    ASSERT_EQ(loop->dead, 1) << "a round of the pistol brings it down";
    EXPECT_GT(g_watchedDraws, 0) << "its wings were drawn while it flew";
    EXPECT_EQ(loop->enabled, 0);
    EXPECT_EQ(loop->inWorld, 0);
    EXPECT_EQ(RwClumpGetWorld(loop->clump), nullptr) << "out of the world";
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1);

    // Dead, nothing of it is drawn, its wings in the sorted pass neither.
    g_watchedDraws = 0;
    const RwV3d deadAt = CreaturePosition(loop);
    ASSERT_TRUE(Step(30, true)) << Errors();
    EXPECT_EQ(g_watchedDraws, 0);
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1) << "counted once";
    EXPECT_LT(CreatureDistance(deadAt, CreaturePosition(loop)), 0.001f) << "it flies no more";

    ASSERT_EQ(SaveProfile(), 1);
    std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile saved{};
    ProfileFromBytes(&saved, bytes.data());
    EXPECT_EQ(saved.mutantsKilled, kills + 1);
}

}  // namespace

// The level's zombies in the game played on the sample tree: they speak with the game
// mode's voice sets, vomit at a player close by, and the farm's zombies stay in their
// graves until the farmhouse door opens.
#include <cmath>

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "game/creatures/creature.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/props/door.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_def.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kSavePoint = 4;

class ZombiesInGame : public SampleGame {
protected:
    // The level's zombie that walks its path (risen at once), or null.
    ZOMBIE* PathZombie() const {
        for (int i = 0; i < g_Zombies.count; ++i) {
            auto* zombie = static_cast<ZOMBIE*>(g_Zombies.data[i]);
            if (zombie->hasPath) return zombie;
        }
        return nullptr;
    }
    // Steps until the start's input flush is over (the first drawn frames end it); until
    // then each frame puts the player back on his start point.
    void SettleStart() {
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        ASSERT_EQ(mode->flushInputRequest, 0);
    }
    // The player on foot put at (x, y, z), facing the heading.
    void PlacePlayer(float x, float y, float z, float heading) {
        ASSERT_NE(mode->player, nullptr);
        RwMatrix m = {};
        SetMatrixHeading(&m, heading);
        m.pos = {x, y, z};
        RwMatrixUpdate(&m);
        mode->player->SetTransform(&m);
    }
    // The first flying projectile of the spit row, or null.
    Projectile* Spit() const {
        for (int i = 0; i < g_Projectiles.count; ++i)
            if (g_Projectiles.data[i]->type == WEAPON_SPIT) return g_Projectiles.data[i];
        return nullptr;
    }
};

TEST_F(ZombiesInGame, TheyGroanCryAndBiteWithTheGamesVoices) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_TRUE(Step(2)) << Errors();
    ASSERT_GT(g_Zombies.count, 0);
    for (int i = 0; i < g_Zombies.count; ++i) {
        auto* zombie = static_cast<ZOMBIE*>(g_Zombies.data[i]);
        EXPECT_NE(zombie->spitSound, nullptr) << "zombie " << i << " vomits audibly";
        EXPECT_NE(ZombieGroanSound(zombie->male), nullptr) << "zombie " << i << " groans";
        EXPECT_NE(ZombieHurtSound(zombie->male), nullptr) << "zombie " << i << " cries when hurt";
        EXPECT_NE(ZombieBiteSound(zombie->male), nullptr) << "zombie " << i << " bites audibly";
    }
}

TEST_F(ZombiesInGame, AZombieCloseByVomitsAFlyingProjectileOfTheSpitRow) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_NO_FATAL_FAILURE(SettleStart());
    ASSERT_STREQ(g_WeaponDefs[WEAPON_SPIT].Name, "vomit") << "the spit row is loaded";
    ZOMBIE* zombie = PathZombie();
    ASSERT_NE(zombie, nullptr) << "the level's walking zombie";
    ASSERT_NE(zombie->spitWeapon, nullptr) << "its model has a mouth";

    // The player stands 4 m ahead of it, facing it: close enough to vomit at, too far to bite.
    const RwMatrix* own = RwFrameGetMatrix(zombie->frame);
    const RwV3d at = own->pos;
    const RwV3d ahead = {own->at.x, 0.0f, own->at.z};
    const float l = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
    ASSERT_GT(l, 0.0f);
    const RwV3d stand = {at.x + 4.0f * ahead.x / l, at.y, at.z + 4.0f * ahead.z / l};
    ASSERT_NO_FATAL_FAILURE(PlacePlayer(stand.x, stand.y, stand.z, HeadingOfMatrix(own, 0.0f) + 180.0f));
    zombie->hasPath = 0;  // hunting, not roaming

    Projectile* spit = nullptr;
    for (int frame = 0; frame < 120 && !spit; ++frame) {
        ASSERT_TRUE(Step(1)) << Errors();
        spit = Spit();
    }
    ASSERT_NE(spit, nullptr) << "no vomit within 2 s; zombie engaged " << zombie->engaged;
    EXPECT_EQ(spit->ownerClump, zombie->actor->clump);
    const RwV3d from = RwFrameGetMatrix(spit->frame)->pos;
    ASSERT_TRUE(Step(3)) << Errors();
    ASSERT_EQ(Spit(), spit) << "the vomit is still in flight";
    const RwV3d to = RwFrameGetMatrix(spit->frame)->pos;
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.1f) << "the vomit flies";
    const RwV3d player = RwFrameGetMatrix(mode->player->frame)->pos;
    EXPECT_GT(dx * (player.x - from.x) + dz * (player.z - from.z), 0.0f) << "toward the player";
}

TEST_F(ZombiesInGame, FarmZombiesWaitForTheFarmhouseDoor) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    mode->loadFarmRequest = 1;
    ASSERT_TRUE(Step(1)) << Errors();
    ASSERT_NE(g_FarmHouseDoor, nullptr) << "the level's farmhouse door";
    ZOMBIE* farm = nullptr;
    for (int i = 0; i < g_Zombies.count && !farm; ++i) {
        auto* zombie = static_cast<ZOMBIE*>(g_Zombies.data[i]);
        const RwV3d at = RwFrameGetMatrix(zombie->frame)->pos;
        if (!zombie->hasPath && zombie->buried && at.z > 30.0f && at.x < -5.0f) farm = zombie;
    }
    ASSERT_NE(farm, nullptr) << "the farm's zombie in its grave";
    EXPECT_EQ(farm->doorWord, &g_FarmHouseDoor->isOpen);

    // Woken by the player (its rise countdown nearly run out), it stays down while the
    // door is shut.
    farm->rising = 1;
    farm->approached = 1;
    farm->riseTimer = 0.2f;
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_EQ(g_FarmHouseDoor->isOpen, 0);
    EXPECT_EQ(farm->buried, 1u) << "the farmhouse door is shut";

    // The player walks up to the farmhouse door, which opens before him and stays open:
    // the farm's zombie, which sees him come near, gets up.
    ASSERT_NO_FATAL_FAILURE(SettleStart());
    farm->approached = 0;
    const RwV3d door = RwFrameGetMatrix(g_FarmHouseDoor->frame)->pos;
    ASSERT_NO_FATAL_FAILURE(PlacePlayer(door.x, 1.0f, door.z - 2.0f, 0.0f));
    farm->riseTimer = 0.2f;
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_NE(g_FarmHouseDoor->isOpen, 0) << "the farmhouse door opens for the player";
    EXPECT_EQ(farm->approached, 1u) << "the zombie saw the player come near";
    EXPECT_EQ(farm->buried, 0u) << "the farm's zombie rises once the door is open";
}

}  // namespace

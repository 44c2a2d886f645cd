// The level's zombies in the game played on the sample tree: they speak with the game
// mode's voice sets, and the farm's zombies stay in their graves until the farmhouse door
// opens.
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "game/creatures/creature.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/props/door.h"
#include "game/play/player/player.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_def.h"

namespace {

// The sample table's pistol row.
constexpr int32_t kPistol = 2;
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
    // The player on foot put at (x, y, z), facing the heading.
    void PlacePlayer(float x, float y, float z, float heading) {
        ASSERT_NE(mode->player, nullptr);
        RwMatrix m = {};
        SetMatrixHeading(&m, heading);
        m.pos = {x, y, z};
        RwMatrixUpdate(&m);
        mode->player->SetTransform(&m);
    }
    bool SpitFlies() const {
        for (int i = 0; i < g_Projectiles.count; ++i)
            if (g_Projectiles.data[i]->type == WEAPON_SPIT) return true;
        return false;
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
}

}  // namespace

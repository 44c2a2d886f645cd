// The laboratory boss in the game played on the sample tree's laboratory (level 6): the game
// makes him from the models folder, and a bolt of the one weapon that breaks the elevator
// switch, fired by the player at it, brings the elevator down, frees the goat and opens the
// back door.
#include <cstring>

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/creatures/dna.h"
#include "game/creatures/goat.h"
#include "game/level/object.h"
#include "game/level/props/door.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_def.h"
#include "tests/support/lab_boss_models.h"
#include "tools/sample_data/sample_levels.h"

namespace {

constexpr int32_t kLabLevel = SAMPLE_LAB_LEVEL;
constexpr int32_t kLabSavePoint = SAMPLE_LAB_SAVE_POINT;
// The player fires from this far in front of the switch, at its height.
constexpr float kShotRange = 4.0f;
constexpr float kSwitchMiddle = 0.4f;
// How high the elevator stands when the switch breaks.
constexpr float kElevatorRaised = 3.0f;

class LabBossGame : public SampleGame {
protected:
    DOOR* BackDoor() const {
        for (int i = 0; i < g_Doors.count; ++i)
            if (g_Doors.data[i] && std::strstr(g_Doors.data[i]->name, "bigdoor4")) return g_Doors.data[i];
        return nullptr;
    }
};

TEST_F(LabBossGame, TheGameMakesTheBossAndARowSevenBoltAtTheSwitchBringsTheElevatorDownAndOpensTheBackDoor) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(kLabLevel, kLabSavePoint));
    for (const char* line : {"DNATUBE", "Loaded Bullsye", "Prepping Object", "Assign Door Trigger bigdoor4"})
        EXPECT_TRUE(LogHas(line)) << line << "\n" << Errors();
    ASSERT_NE(g_DNA, nullptr) << Errors();
    auto* boss = static_cast<DNA*>(g_DNA);
    EXPECT_EQ(boss->kind, OBJECT_KIND_LAB_CREATURE);
    ASSERT_NE(boss->bullseye, nullptr);
    ASSERT_NE(boss->elevator, nullptr);
    ASSERT_NE(Velmira(), nullptr) << "the goat in her pen";
    EXPECT_EQ(Velmira()->released, 0);
    DOOR* door = BackDoor();
    ASSERT_NE(door, nullptr) << "the laboratory's back door";
    ASSERT_TRUE(Step(3)) << Errors();
    EXPECT_EQ(door->isOpen, 0);

    // The fight is on (as after his sequence); the elevator stands up where the walk left it.
    boss->triggered = 1;
    mode->currentSequence = -1;
    RwFrame* lift = RwClumpGetFrame(boss->elevator);
    RwFrameGetMatrix(lift)->pos.y = boss->elevatorRest.y + kElevatorRaised;
    RwFrameMarkDirty(lift);

    // The player stands before the switch and fires a bolt of row 7 at it.
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    const RwV3d target = {kLabSwitchPosition.x, kLabSwitchPosition.y + kSwitchMiddle, kLabSwitchPosition.z};
    RwMatrix stand = {};
    SetMatrixHeading(&stand, 0.0f);
    stand.pos = {target.x, RwFrameGetWorldMatrix(player->frame)->pos.y, target.z - kShotRange};
    RwMatrixUpdate(&stand);
    player->SetTransform(&stand);
    RwFrame* muzzle = RwFrameCreate();
    ASSERT_NE(muzzle, nullptr);
    RwMatrix aim = stand;
    aim.pos = {target.x, target.y, target.z - kShotRange + 0.5f};
    *RwFrameGetMatrix(muzzle) = aim;
    RwFrameMarkDirty(muzzle);
    PlayerWeapon bolt = {};
    bolt.type = WEAPON_LIGHTER_CROSSBOW;
    bolt.muzzleFrame = muzzle;
    bolt.ownerClump = player->clump;
    ASSERT_GT(g_WeaponDefs[WEAPON_LIGHTER_CROSSBOW].Damage, 0) << "row 7 of the sample weapons.dat";
    ASSERT_EQ(SpawnProjectile(&bolt, nullptr), 1);
    // At 10 units a second the bolt is there within half a second.
    int frames = 0;
    while (boss->switchTarget.health > 0.0f && frames++ < 60)
        ASSERT_TRUE(Step(1)) << Errors();
    RwFrameDestroy(muzzle);
    EXPECT_EQ(boss->switchTarget.lastWeapon, WEAPON_LIGHTER_CROSSBOW);
    EXPECT_LE(boss->switchTarget.health, 0.0f) << "one bolt breaks the switch";

    // The elevator sinks at 1.5 a second: down in two seconds, then the back door opens.
    const float before = RwFrameGetWorldMatrix(lift)->pos.y;
    ASSERT_TRUE(Step(30));
    EXPECT_NEAR(RwFrameGetWorldMatrix(lift)->pos.y, before - 0.75f, 0.05f);
    EXPECT_EQ(boss->elevatorDown, 0);
    ASSERT_TRUE(Step(120));
    EXPECT_EQ(boss->elevatorDown, 1);
    EXPECT_FLOAT_EQ(RwFrameGetWorldMatrix(lift)->pos.y, boss->elevatorRest.y);
    EXPECT_EQ(Velmira()->released, 1) << "the goat is free";
    EXPECT_EQ(mode->goatPassenger, 1);
    EXPECT_EQ(door->isOpen, 1) << "bigdoor4 opens";
}

}  // namespace

// The weapons at work in the game on the sample tree: the level start reads the weapon table,
// pickups and the moonshine use its rows, and the game's frame flies thrown weapons and the
// catapult's load until they land, explode and open the plant doors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "game/level/object.h"
#include "game/level/props/door.h"
#include "game/level/target_record.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_def.h"
#include "tools/sample_data/sample_weapons.h"

namespace {

// The tests start the sample game at a save point, step it frame by frame and read the results
// from shared globals: the weapon table, the object and projectile lists and the profile. Each
// start is followed by a few steps before the player, doors or level objects are looked up. Input
// is given by calling the player's methods or by filling a PlayerWeapon for SpawnProjectile. The
// effects show only as further frames run, so the waiting loops have a frame limit and the checks
// come after them.
constexpr int32_t kPickupPistol = 10;
constexpr int32_t kBarrelKind = 11;
// A save point of the first level with no ride or scene running: the player walks free.
constexpr int32_t kOnFootSavePoint = 6;

// Uses the world matrix, so a frame hanging under a parent still gives level coordinates. The
// object must have a frame; the searches here skip objects without one.
RwV3d WorldPosition(OBJECT* object) { return RwFrameGetWorldMatrix(object->frame)->pos; }

// The first object whose target record is of the kind, or null.
OBJECT* FindTargetOfKind(int32_t kind) {
    for (int32_t i = 0; i < g_ObjectList.count; ++i) {
        OBJECT* object = g_ObjectList.data[i];
        // List slots may be null and objects may lack a frame. Both are passed over, so a result
        // can go straight to WorldPosition.
        if (object && object->frame && object->target.targetKind == kind) return object;
    }
    return nullptr;
}

// Moves the player onto a point (standing a little above it).
void PutPlayerAt(PLAYER* player, const RwV3d& at) {
    // Works on a copy of the world matrix, so the player keeps his heading and only the position
    // changes.
    RwMatrix m = *RwFrameGetWorldMatrix(player->frame);
    m.pos = {at.x, at.y + 1.0f, at.z};
    player->SetTransform(&m);
}

}  // namespace

TEST_F(SampleGame, TheLevelStartReadsTheWeaponTableAndThePickupsAndMoonshineUseIt) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    ASSERT_TRUE(Step(3));
    // The table holds weapons.dat's rows, the player's and the creatures'.
    EXPECT_STREQ(g_WeaponDefs[2].Name, "pistol");
    EXPECT_EQ(g_WeaponDefs[2].AmmoPerClip, 8);
    EXPECT_EQ(g_WeaponDefs[2].NumClips, 5);
    EXPECT_FLOAT_EQ(g_WeaponDefs[2].ShootDistance, 100.0f);
    EXPECT_STREQ(g_WeaponDefs[9].Name, "moonshine");
    EXPECT_STREQ(g_WeaponDefs[10].Name, "dynamite");
    EXPECT_STREQ(g_WeaponDefs[17].Name, "catapult");
    EXPECT_STREQ(g_WeaponDefs[23].Name, "guardpistol");
    EXPECT_STREQ(g_WeaponDefs[26].Name, "vomit");
    EXPECT_STREQ(g_WeaponDefs[30].Name, "grubwellrifle");
    EXPECT_FLOAT_EQ(g_WeaponDefs[30].ShootDistance, 35.0f);
    EXPECT_NE(g_WeaponDefs[2].targetImage, nullptr) << "the pistol's cross-hair";
    EXPECT_FALSE(LogHas("ERROR::LoadWeapons")) << Errors();

    PLAYER* player = FindPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->moonshineSlot, WEAPON_MOONSHINE) << "the jug's slot is found by its name";

    // The pistol pickup beside the start gives a clip of 8 and 5 spare clips.
    OBJECT* pistol = nullptr;
    // Stops at the first match. The name only has to contain "pistol", in lower case.
    for (int32_t i = 0; i < g_ObjectList.count && !pistol; ++i) {
        OBJECT* object = g_ObjectList.data[i];
        if (object && object->frame && std::strstr(object->name, "pistol")) pistol = object;
    }
    ASSERT_NE(pistol, nullptr);
    ASSERT_TRUE(Step(2));
    PutPlayerAt(player, WorldPosition(pistol));
    // Being on the spot is not enough: the pickup is taken while frames run. The loop ends as soon
    // as the weapon is owned, and after 30 frames at the latest.
    for (int i = 0; i < 30 && !player->weapons[2].owned; ++i)
        ASSERT_TRUE(Step(1));
    EXPECT_EQ(player->weapons[2].owned, 1);
    EXPECT_EQ(player->weapons[2].CurrentClip, 8);
    EXPECT_EQ(player->weapons[2].Clips, 5);
    EXPECT_TRUE(LogHas("Found Pistol") || player->weapons[2].owned);

    // The moonshine pickup is there (its jug model exists) and a drink is taken.
    EXPECT_FALSE(LogHas("No pClump")) << Errors();
    // Two drinks are put in the profile so that one Drink call can be seen to take exactly one,
    // from 2 to 1.
    g_Profile.moonshine = 2;
    const float drunk = g_Profile.drunkenness;
    ASSERT_TRUE(Step(60));
    EXPECT_EQ(player->Drink(), 1);
    EXPECT_EQ(g_Profile.moonshine, 1);
    EXPECT_GT(g_Profile.drunkenness, drunk);
    // Runs the game on with the raised drunkenness; a step that fails ends the test here.
    ASSERT_TRUE(Step(120));
}

TEST_F(SampleGame, AClipOfRoundsIsFiredThenOneReloadTakesASpareClip) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    ASSERT_TRUE(Step(3));
    g_Profile.difficulty = 2;
    PLAYER* player = FindPlayer();
    ASSERT_NE(player, nullptr);
    // The pickup is handed over directly, without walking to it. The 90 frames that follow must
    // leave slot 2 as the current one.
    player->OnPickup(kPickupPistol);
    ASSERT_TRUE(Step(90));
    PlayerWeapon& pistol = player->weapons[2];
    ASSERT_EQ(player->currentSlot, 2);
    // Taken from the table, so the expected number of shots follows the sample data.
    const int32_t clip = g_WeaponDefs[2].AmmoPerClip;
    ASSERT_EQ(pistol.CurrentClip, clip);
    const int32_t spare = pistol.Clips;
    int shots = 0;
    // Fire goes down at frames 0, 20, 40 and up at 10, 30, 50, one press every 20 frames. 600
    // frames allow 30 presses, ample for a clip of 8. The loop ends early when the spare clip
    // count changes, which marks the reload.
    for (int frame = 0; frame < 600 && pistol.Clips == spare; ++frame) {
        const int32_t before = pistol.CurrentClip;
        if (frame % 20 == 0) player->FirePressed(0);
        if (frame % 20 == 10) player->FireReleased();
        ASSERT_TRUE(Step(1));
        // A drop of exactly one is a shot. The refill from empty to 8 does not match, so it is not
        // counted; the last shot and the reload must fall in different frames for the count to
        // come out whole.
        if (pistol.CurrentClip == before - 1) ++shots;
    }
    EXPECT_EQ(shots, clip) << "a whole clip is fired before the reload";
    EXPECT_EQ(pistol.Clips, spare - 1) << "one reload";
    EXPECT_EQ(pistol.CurrentClip, clip);
}

TEST_F(SampleGame, ThrownDynamiteFliesLandsAndItsBlastDamagesTheBarrelBesideIt) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    ASSERT_TRUE(Step(3));
    PLAYER* player = FindPlayer();
    ASSERT_NE(player, nullptr);
    OBJECT* barrel = FindTargetOfKind(kBarrelKind);
    ASSERT_NE(barrel, nullptr) << "the sample level's barrel";
    // Kept from before the throw, since the blast is judged only by the health having gone down.
    const float health = barrel->target.health;
    PlayerWeapon& dynamite = player->weapons[WEAPON_DYNAMITE];
    ASSERT_NE(dynamite.muzzleFrame, nullptr);
    // Thrown from the player at a point beside the barrel.
    const RwV3d at = WorldPosition(barrel);
    // Half a unit to the side, so the barrel is hurt by the blast near it and is not the aim point
    // itself.
    dynamite.aimPoint = {at.x + 0.5f, at.y, at.z};
    ASSERT_EQ(SpawnProjectile(&dynamite, nullptr), 1);
    ASSERT_EQ(g_Projectiles.count, 1);
    ASSERT_TRUE(Step(2));
    // Rules out a paused game or a running sequence as the reason the projectile is still listed
    // after two frames.
    EXPECT_EQ(mode->gamePaused, 0);
    EXPECT_EQ(mode->currentSequence, -1);
    EXPECT_EQ(g_Projectiles.count, 1) << "it is still in the air";
    // A projectile leaves the list when it is finished, so an empty list is the sign of landing.
    for (int i = 0; i < 120 && g_Projectiles.count > 0; ++i)
        ASSERT_TRUE(Step(1));
    EXPECT_EQ(g_Projectiles.count, 0) << "it landed";
    EXPECT_LT(barrel->target.health, health) << "the blast reached the barrel";
}

TEST_F(SampleGame, TheCatapultsLoadLandsAtThePlantAndBlowsItsDoorsOpen) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 9));
    ASSERT_TRUE(Step(3));
    ASSERT_NE(g_NukeDoor, nullptr) << "the sealed plant door";
    ASSERT_TRUE(Step(2));
    EXPECT_TRUE(LogHas("Use the Catapult to blow them open") || ProfileTruckMovedB()) << "the story's prompt";
    // Both flags start at 0, so the 1s found later come from this throw.
    EXPECT_EQ(g_NukeDoorTrigger, 0);
    EXPECT_EQ(g_NukeDoor->isOpen, 0);
    // A load of the catapult: the barrel, thrown at the door.
    OBJECT* barrel = FindTargetOfKind(kBarrelKind);
    ASSERT_NE(barrel, nullptr);
    // A zeroed weapon takes the place of the player's own catapult. Only the type, the load's
    // clump and target record, and the aim point are filled in.
    PlayerWeapon load{};
    load.type = WEAPON_CATAPULT;
    load.carriedClump = barrel->clump;
    load.carriedTarget = &barrel->target;
    // Marks the barrel as being carried, as a load would be. The flight has to clear the mark
    // again, which the last check of this test confirms.
    barrel->target.carried = 1;
    load.aimPoint = WorldPosition(g_NukeDoor);
    ASSERT_EQ(SpawnProjectile(&load, nullptr), 1) << "the barrel has a body to throw";
    for (int i = 0; i < 180 && g_Projectiles.count > 0; ++i)
        ASSERT_TRUE(Step(1));
    EXPECT_EQ(g_Projectiles.count, 0) << "the load came down";
    EXPECT_EQ(g_NukeDoorTrigger, 1);
    EXPECT_EQ(ProfilePlantDoorsBlown(), 1);
    // The trigger and the profile are checked as soon as the load is down, but the door gets 30
    // more frames to act on the trigger.
    ASSERT_TRUE(Step(30));
    EXPECT_EQ(g_NukeDoor->isOpen, 1) << "the plant door opens";
    EXPECT_EQ(barrel->target.carried, 0);
}

TEST_F(SampleGame, AGarbledOrMissingWeaponsFileLeavesTheTableEmptyAndTheGameStarts) {
    // Last log line already accounted for. Each round searches from the line after it, so messages
    // of an earlier start cannot satisfy a later round.
    int previous = -1;
    // A word where a number belongs, a file cut off inside a key, binary bytes, and null for no
    // file at all.
    const char* const files[] = {"[Weapon2]\nName=Pistol\nAmmoPerClip=eight\n", "[Weapon2]\nName=Pistol\nAmmoPer",
                                 "\x01\x02garbage", nullptr};
    for (const char* text : files) {
        SCOPED_TRACE(text ? text : "(missing)");
        const std::string path = DataPath("Data/Models/Weapons/weapons.dat");
        if (text) {
            // The temporary stream closes at the end of this statement, so the whole text is on
            // disk before the game starts and reads it.
            std::ofstream(path, std::ios::binary) << text;
        } else {
            std::remove(path.c_str());
        }
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
        ASSERT_TRUE(Step(3));
        const int started = FindLine("Starting Game", previous + 1);
        const int error = FindLine("ERROR::LoadWeapons", previous + 1);
        EXPECT_GE(error, 0) << "a clear error";
        EXPECT_GE(started, 0) << "the game still starts";
        previous = std::max(started, error);
        // The first text has a readable name and only a bad number, yet the name must be empty
        // too: one bad value rejects the table, not just its field.
        EXPECT_STREQ(g_WeaponDefs[2].Name, "");
        EXPECT_EQ(g_WeaponDefs[2].AmmoPerClip, 0);
        PLAYER* player = FindPlayer();
        ASSERT_NE(player, nullptr);
        // The pistol is picked up and fired although its row is all zero, to show that the frames
        // still run with an empty table.
        player->OnPickup(kPickupPistol);
        for (int frame = 0; frame < 60; ++frame) {
            if (frame % 20 == 0) player->FirePressed(0);
            if (frame % 20 == 10) player->FireReleased();
            ASSERT_TRUE(Step(1));
        }
        EXPECT_EQ(player->Drink(), 0) << "no moonshine slot without the table";
        Stop();
    }
}

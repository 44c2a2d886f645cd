/*
 * Builds weapons from model files written for each test and checks which frames, atomics,
 * animations and clip counts end up in the PlayerWeapon. CreateWeapons reads the type already
 * stored in the instance, the weapon's row in g_WeaponDefs and the files under the tree, so these
 * must be ready before Create is called. A failed build must leave the instance unloaded and
 * without an actor. The instances live in the player's own slots, which the teardown empties
 * again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/world/rw_atomic.h"
#include "game/play/weapons/player_weapon.h"
#include "tests/game/play/weapons/weapon_fixture.h"
#include "tests/support/scoped.h"
#include "tests/support/weapon_models.h"

namespace {

class CreateWeaponsTest : public WeaponTest {
protected:
    std::string Models() const { return tree_.Path("Models"); }
    // A weapon instance of the type built from the tree; kept for the teardown.
    PlayerWeapon* Create(int32_t type, int32_t* result) {
        // The type doubles as the slot index. The slot is cleared first, so nothing from an
        // earlier build can pass for a result of this one; an actor still held there would be
        // lost, so a type is built again only after a failed build.
        PlayerWeapon* weapon = &player_->weapons[type];
        *weapon = PlayerWeapon{};
        weapon->type = type;
        *result = player_->CreateWeapons(weapon);
        return weapon;
    }
    // Frees what the builds left in the slots while the player still exists, so the base teardown
    // has to come last. The free frames of bolts and needle are destroyed one by one, apart from
    // the actor.
    void TearDown() override {
        for (PlayerWeapon& weapon : player_->weapons) {
            for (RwFrame*& frame : weapon.boltFreeFrames)
                if (frame) RwFrameDestroy(frame), frame = nullptr;
            if (weapon.needleFreeFrame) RwFrameDestroy(weapon.needleFreeFrame);
            delete weapon.actor;
            weapon = PlayerWeapon{};
        }
        WeaponTest::TearDown();
    }
};

TEST_F(CreateWeaponsTest, ClipsDependOnTheType) {
    g_WeaponDefs[9].NumClips = 3;
    g_WeaponDefs[9].AmmoPerClip = 1;
    g_WeaponDefs[16].NumClips = 5;
    g_WeaponDefs[16].AmmoPerClip = 12;
    struct Case {
        int32_t type;
        int32_t clips, currentClip;
    };
    // One clip goes into the weapon and the rest are spare: type 9 with 3 clips of 1 gives 2 and
    // 1, type 16 with 5 clips of 12 gives 4 and 12. Types 0 and 1 get fixed large counts whatever
    // their row says.
    for (const Case& c :
         {Case{0, 100000, 10000000}, Case{1, 100000, 10000000}, Case{9, 2, 1}, Case{16, 4, 12}, Case{2, 0, 0}}) {
        // The bat has no gun point; its BaseballBat frame is accepted as the muzzle instead.
        ASSERT_TRUE(WriteWeaponModel(Models(), c.type, {"EyeBox", c.type == 1 ? "BaseballBat" : "GunPoint0"}, {}));
        int32_t result = 0;
        PlayerWeapon* weapon = Create(c.type, &result);
        EXPECT_EQ(result, 1) << "type " << c.type;
        EXPECT_EQ(weapon->loaded, 1);
        // Building a weapon only loads it; it does not hand it to the player.
        EXPECT_EQ(weapon->owned, 0);
        EXPECT_EQ(weapon->Clips, c.clips) << "type " << c.type;
        EXPECT_EQ(weapon->CurrentClip, c.currentClip) << "type " << c.type;
        EXPECT_NE(weapon->eyeFrame, nullptr);
        EXPECT_NE(weapon->muzzleFrame, nullptr);
        EXPECT_EQ(weapon->muzzleFrame2, nullptr);
        EXPECT_EQ(weapon->shootDistance, 100.0f);
    }
}

TEST_F(CreateWeaponsTest, CreatingAWeaponEndsTheInfiniteSupplies) {
    // Whether or not the model loads.
    ScopedValue<int32_t> supplies(g_InfiniteSupplies);
    ASSERT_TRUE(WriteWeaponModel(Models(), 2, {"EyeBox", "GunPoint0"}, {}));
    for (int32_t type : {2, 3}) {
        // Set again in each round, because the round before has cleared it. Type 3 has no model on
        // disk, so it covers the failing build.
        g_InfiniteSupplies = 1;
        int32_t result = 0;
        Create(type, &result);
        EXPECT_EQ(result, type == 2 ? 1 : 0);
        EXPECT_EQ(g_InfiniteSupplies, 0) << "type " << type;
    }
}

TEST_F(CreateWeaponsTest, AnimationRolesTakeTheNextIndexOfTheFilesThatExist) {
    // The four files get the indices 0 to 3 in the order the roles are tried. A missing file uses
    // up no number, so Idle1.anm gets 0 although Idle.anm is absent, and stow.anm is counted once
    // for its two roles.
    ASSERT_TRUE(WriteWeaponModel(Models(), 2, {"EyeBox", "GunPoint0", "GunPoint01"},
                                 {"Idle1.anm", "Fire.anm", "stow.anm", "eject1.anm"}));
    int32_t result = 0;
    PlayerWeapon* weapon = Create(2, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(weapon->idle.index, WEAPON_ANIM_NONE) << "no Idle.anm";
    EXPECT_EQ(weapon->idle.anim, nullptr);
    EXPECT_EQ(weapon->idle2.index, 0) << "the first file that loads";
    EXPECT_EQ(weapon->fire.index, 1);
    EXPECT_EQ(weapon->fire2.index, WEAPON_ANIM_NONE);
    EXPECT_EQ(weapon->stow.index, 2);
    EXPECT_EQ(weapon->draw.index, 2) << "stow.anm fills both roles";
    EXPECT_EQ(weapon->eject.index, WEAPON_ANIM_NONE);
    EXPECT_EQ(weapon->eject2.index, 3);
    EXPECT_NE(weapon->eject2.anim, nullptr);
    EXPECT_EQ(weapon->button[0].index, WEAPON_ANIM_NONE) << "only the gadget has buttons";
    EXPECT_NE(weapon->muzzleFrame2, nullptr) << "the second barrel";
}

TEST_F(CreateWeaponsTest, HeldObjectsAndBoltsAreFoundByTheLowerCasedName) {
    g_WeaponDefs[7].Name[0] = '\0';
    tree_.MakeDir("Models/Weapons");
    tree_.WriteFile("Models/Weapons/weapons.dat", "[Weapon7]\nName=CrossBow\n[Weapon10]\nName=Big Dynamite\n");
    // The names have to be loaded before the builds, since the parts to look for depend on them.
    // Both names have capitals, while the part called dynamite does not.
    ASSERT_EQ(LoadWeapons(), 1);
    ASSERT_TRUE(WriteWeaponModel(Models(), 7, {"EyeBox", "GunPoint0", "Bolt01", "Bolt02"}, {}));
    ASSERT_TRUE(WriteWeaponModel(Models(), 10, {"EyeBox", "GunPoint0", "dynamite"}, {}));
    int32_t result = 0;
    PlayerWeapon* crossbow = Create(7, &result);
    ASSERT_EQ(result, 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(crossbow->boltAtomics[i], nullptr) << "bolt " << i + 1;
        EXPECT_EQ(RwAtomicGetFrame(crossbow->boltAtomics[i]), crossbow->boltFreeFrames[i])
            << "moved onto its own frame";
        EXPECT_NE(crossbow->boltFrames[i], nullptr) << "the model's frame is kept";
    }
    // The model has only two bolts, so the third entry stays empty and gets no frame either.
    EXPECT_EQ(crossbow->boltAtomics[2], nullptr);
    EXPECT_EQ(crossbow->boltFreeFrames[2], nullptr);
    PlayerWeapon* dynamite = Create(10, &result);
    ASSERT_EQ(result, 1);
    ASSERT_NE(dynamite->heldAtomic, nullptr);
    // Unlike a bolt, the dynamite is not moved: the frame kept is the one its atomic hangs on.
    EXPECT_EQ(dynamite->heldFrame, RwAtomicGetFrame(dynamite->heldAtomic));
}

TEST_F(CreateWeaponsTest, AWeaponWithoutModelEyeOrMuzzleIsNotLoaded) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;  // empty: no model file at all
    };
    for (const Case& c : {Case{"no model", {}}, Case{"no EyeBox", {"GunPoint0"}}, Case{"no muzzle", {"EyeBox"}}}) {
        // Files of the case before would otherwise still be there and supply the part that this
        // case leaves out.
        std::filesystem::remove_all(tree_.Path("Models/Weapons/Weapon3"));
        if (!c.parts.empty()) {
            ASSERT_TRUE(WriteWeaponModel(Models(), 3, c.parts, {"Idle.anm"}));
        }
        // Starts at 1, so that the 0 expected below must come from the call.
        int32_t result = 1;
        PlayerWeapon* weapon = Create(3, &result);
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(weapon->loaded, 0) << c.what;
        EXPECT_EQ(weapon->actor, nullptr) << c.what << ": the actor is destroyed";
        // Holds also for the case without a muzzle, where the EyeBox does exist: a failed build
        // keeps none of the frames it found.
        EXPECT_EQ(weapon->eyeFrame, nullptr) << c.what;
        EXPECT_EQ(weapon->muzzleFrame, nullptr) << c.what;
    }
}

TEST_F(CreateWeaponsTest, TheGadgetNeedsSecurityCamerasAndItsScreen) {
    ASSERT_TRUE(WriteWeaponModel(Models(), WEAPON_GADGET, {"EyeBox", "GunPoint0", "needle"}, {"button1.anm"}));
    // The model has its eye, muzzle and needle, so the missing cameras alone are enough to refuse
    // the gadget.
    scene_.hasSecurityCams = 0;
    int32_t result = 1;
    PlayerWeapon* gadget = Create(WEAPON_GADGET, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gadget->loaded, 0);
    EXPECT_EQ(gadget->actor, nullptr);
    EXPECT_EQ(g_GadgetScreenTexture, nullptr);
    EXPECT_EQ(g_GadgetScreenMaterial, nullptr);
    // Cameras alone do not make it work: its model has no screen texture.
    scene_.hasSecurityCams = 1;
    gadget = Create(WEAPON_GADGET, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gadget->actor, nullptr);
}

}  // namespace

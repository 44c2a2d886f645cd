/*
 * Exercises a player's weapon handling: choosing a slot, reloading, aiming a throw, releasing a
 * blow and switching weapons. The fixture resets the global weapon table, weapon calls and game
 * mode before each test. A test then sets the fields of a slot directly, or has Build create a
 * model where an animation matters. Results are read back from the player's fields, the actor's
 * animation state and the recorded HUD calls, and time moves on when a test calls an update
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/actor.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "support/weapon_models.h"
#include "tests/game/play/player/player_fixture.h"

namespace {

constexpr float WEAPON_FRAME = 1.0f / 60.0f;

// The player tests with the weapon table's defaults (20 clips of 20 rounds) and a game
// mode for the voice scheduler, the challenge and the pickup sounds.
class PlayerWeaponsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // A weapons.dat without entries: every row takes its defaults.
        tree_.MakeDir("Models/Weapons");
        tree_.WriteFile("Models/Weapons/weapons.dat", "[Weapon0]\n");
        // A fatal failure here skips the test body, but googletest still runs TearDown, which
        // copes because gameMode_ starts as null and both lists are empty.
        ASSERT_EQ(LoadWeapons(), 1);
        g_WeaponCalls = WeaponCalls{};
        gameMode_ = new GAMEMODE(nullptr, 0, 0);
        gameMode_->scene = nullptr;
        gameMode_->voiceTimer = -1.0f;
        gameMode_->voiceReady = 1;
        g_GameMode = gameMode_;
        g_InfiniteSupplies = 0;
    }
    void TearDown() override {
        // The weapon records live in their players: their models go before the players.
        for (PlayerWeapon* weapon : built_) {
            // The entries point into the players' weapons arrays. The actor is set to null after
            // the delete so that nothing run while the player is destroyed meets a deleted model.
            delete weapon->actor;
            weapon->actor = nullptr;
        }
        for (PLAYER* player : players_)
            delete player;
        DestroyWeapons();
        g_GameMode = nullptr;
        delete gameMode_;
        PlayerTest::TearDown();
    }
    // A player that was only constructed (no model, no body).
    PLAYER* Bare() {
        auto* player = new PLAYER(&scene_);
        // Listed at once, so TearDown deletes the player even when the test stops early at a
        // failed assertion.
        players_.push_back(player);
        return player;
    }
    // Builds the slot's weapon from a model written with the animation files.
    void Build(PLAYER* player, int32_t slot, const std::vector<std::string>& anims) {
        // Slot 1 gets a BaseballBat part, the other slots a GunPoint0. A failed ASSERT returns
        // from Build alone: the calling test goes on, and the weapon is not listed in built_.
        ASSERT_TRUE(
            WriteWeaponModel(tree_.Path("Models"), slot, {"EyeBox", slot == 1 ? "BaseballBat" : "GunPoint0"}, anims));
        PlayerWeapon* weapon = &player->weapons[slot];
        weapon->type = slot;
        ASSERT_EQ(player->CreateWeapons(weapon), 1);
        weapon->owned = 1;
        built_.push_back(weapon);
    }

    GAMEMODE* gameMode_ = nullptr;
    std::vector<PLAYER*> players_;
    std::vector<PlayerWeapon*> built_;
    // These three are initialised from the globals before SetUp changes them and destroyed after
    // TearDown has finished, so TearDown still works on the test's own values.
    ScopedValue<WeaponDef[WEAPON_COUNT]> defs_{g_WeaponDefs};
    ScopedValue<WeaponCalls> calls_{g_WeaponCalls};
    ScopedValue<int32_t> infinite_{g_InfiniteSupplies};
};

TEST_F(PlayerWeaponsTest, SelectionRefusesWithItsMessageAndChangesNothing) {
    struct Case {
        int32_t slot;
        int32_t owned;
        uint32_t lighter;
        const char* message;  // null: no message
    };
    // Slots 7 and 10 are owned but refused for want of a lighter. Slot 11 has the lighter and
    // fails silently, since a bare player has no model for it. The slots -1 and 1000000 must be
    // turned away before they are used as an index.
    const Case cases[] = {
        {7, 1, 0, "You need a lighter"},
        {10, 1, 0, "You need a lighter"},
        {11, 1, 1, nullptr},
        {2, 0, 1, "Pistol not available"},
        {31, 0, 1, "Crossbow not available"},
        {12, 0, 1, ""},
        {2, 1, 1, nullptr},  // owned but without a model: nothing to take into the hands
        {32, 1, 1, nullptr},
        {-1, 1, 1, nullptr},
        {1000000, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        // The recorder keeps its calls between passes; without the clear, a message from an
        // earlier row would fail the rows that expect none.
        LevelLinkRecorder::calls().clear();
        PLAYER* player = Bare();
        player->currentSlot = 0;
        player->hasLighter = c.lighter;
        // Out-of-range slots go to SelectWeapon alone; using them as an index here would write
        // outside the array.
        if (c.slot >= 0 && c.slot < WEAPON_COUNT) player->weapons[c.slot].owned = c.owned;
        // Both values of the second argument must refuse alike and leave slot 0 current, with -1
        // in pendingSlot for no waiting choice.
        EXPECT_EQ(player->SelectWeapon(c.slot, 0), 0) << c.slot;
        EXPECT_EQ(player->SelectWeapon(c.slot, 1), 0) << c.slot;
        EXPECT_EQ(player->currentSlot, 0) << c.slot;
        EXPECT_EQ(player->pendingSlot, -1) << c.slot;
        const std::vector<std::string> shown = LevelLinkRecorder::Args("SetHudMessage");
        if (c.message) {
            ASSERT_FALSE(shown.empty()) << c.slot;
            EXPECT_EQ(shown[0], c.message) << c.slot;
            EXPECT_EQ(LevelLinkRecorder::Args("ShowHudMessage"), std::vector<std::string>{"3"}) << c.slot;
        } else {
            EXPECT_TRUE(shown.empty()) << c.slot;
        }
    }
}

TEST_F(PlayerWeaponsTest, ReloadsUseASpareClipOnlyFromDifficultyTwo) {
    for (const int32_t difficulty : {0, 1, 2, 3}) {
        g_Profile.difficulty = difficulty;
        PLAYER* player = Bare();
        player->currentSlot = 2;
        PlayerWeapon& pistol = player->weapons[2];
        pistol.owned = 1;
        // The empty clip makes WeaponAction reload within the call, from 0 to 20 rounds, so
        // nothing is left pending. Of the 3 spare clips, difficulties 0 and 1 keep all 3, while 2
        // and 3 leave 2.
        pistol.CurrentClip = 0;
        pistol.Clips = 3;
        player->WeaponAction(0);
        EXPECT_EQ(pistol.CurrentClip, 20) << difficulty;
        EXPECT_EQ(pistol.Clips, difficulty >= 2 ? 2 : 3) << difficulty;
        EXPECT_EQ(player->reloadPending, 0u);
        // A bare player has no animation whose length could time the reload, so the table's
        // ReloadSpeed does.
        EXPECT_FLOAT_EQ(player->weaponTimer, g_WeaponDefs[2].ReloadSpeed) << "no reload animation";
    }
}

TEST_F(PlayerWeaponsTest, AnEmptyWeaponWithoutSpareClipsIsDroppedForTheBest) {
    PLAYER* player = Bare();
    player->currentSlot = 2;
    // CurrentClip and Clips stay as constructed: the case relies on a fresh record holding neither
    // rounds nor spare clips.
    player->weapons[2].owned = 1;
    player->WeaponAction(0);
    EXPECT_EQ(player->weapons[2].owned, 0);
}

TEST_F(PlayerWeaponsTest, AThrowHeldTwoSecondsAimsTwentyTwoAheadWithStrengthThree) {
    PLAYER* player = MakePlayerAt({0.0f, 1.0f, 0.0f});
    // This player comes from MakePlayerAt, not Bare, so it has to be listed by hand for TearDown
    // to delete it.
    players_.push_back(player);
    player->currentSlot = 10;
    player->weapons[10].CurrentClip = 1;
    player->fireHoldTime = 2.0f;
    const RwV3d from = Position(player);
    player->AimThrow(0);
    const RwV3d aim = player->weapons[10].aimPoint;
    EXPECT_NEAR(aim.x, from.x, 1e-4f);
    EXPECT_NEAR(aim.z - from.z, 22.0f, 1e-4f);
    EXPECT_NEAR(player->weapons[10].flameTimer, 0.21f, 1e-5f);
    player->AimThrow(1);
    EXPECT_NEAR(player->weapons[10].flameTimer, 3.0f, 1e-5f);

    // Nothing is aimed without rounds.
    player->weapons[10].CurrentClip = 0;
    // The hold time changes as well, so a new aim would be expected to land elsewhere; finding the
    // old 22 shows that the aim point was left alone.
    player->fireHoldTime = 0.0f;
    player->AimThrow(0);
    EXPECT_NEAR(player->weapons[10].aimPoint.z - from.z, 22.0f, 1e-4f);
}

TEST_F(PlayerWeaponsTest, ReleasingABlowBeforeHalfSwingsBackAndTheFistsStrikeAtOnce) {
    PLAYER* player = Bare();
    Build(player, 0, {"Fire.anm"});
    Build(player, 1, {"Fire.anm"});
    for (const int32_t slot : {1, 0}) {
        player->currentSlot = slot;
        // Both passes share one player, so the held state is cleared before each press.
        player->fireHeld = 0;
        PlayerWeapon& weapon = player->weapons[slot];
        ASSERT_EQ(player->FirePressed(0), 1);
        ASSERT_EQ(weapon.actor->currentAnim, weapon.fire.anim) << slot;
        weapon.actor->Update(0.1f);  // a fifth of the 0.5 s swing
        ASSERT_EQ(player->FireReleased(), 1);
        EXPECT_EQ(player->fireHeld, 0u);
        // The swing stood at 0.1 / 0.5 = 0.2 when released, and turning back puts it at 1 - 0.2 =
        // 0.8. The fists' strike value comes from the fraction before the turn: 2 x 0.2 = 0.4.
        EXPECT_NEAR(weapon.actor->GetAnimTime() / weapon.actor->GetAnimDuration(), 0.8f, 1e-4f) << slot;
        if (slot == 0) {
            EXPECT_NEAR(weapon.flameTimer, 0.4f, 1e-5f) << "the fists strike with 2 x fraction";
        } else {
            EXPECT_FLOAT_EQ(weapon.flameTimer, -1.0f) << "the bat only swings back";
        }
    }
}

TEST_F(PlayerWeaponsTest, ASwitchStowsThenDrawsTheNewestChoice) {
    PLAYER* player = Bare();
    Build(player, 0, {"stow.anm"});
    Build(player, 2, {"stow.anm"});
    Build(player, 4, {"stow.anm"});
    // With 1 the slot is taken at once; with 0, as below, the switch waits in pendingSlot until
    // the current weapon is stowed.
    ASSERT_EQ(player->SelectWeapon(0, 1), 1);
    EXPECT_EQ(player->SelectWeapon(0, 0), 1);
    EXPECT_EQ(player->pendingSlot, -1) << "the slot in the hands does nothing";
    ASSERT_EQ(player->SelectWeapon(2, 0), 1);
    ASSERT_EQ(player->SelectWeapon(4, 0), 1);
    // There is room for one waiting choice: slot 4 replaces slot 2 before the stow ends, so slot 2
    // is never drawn.
    EXPECT_EQ(player->pendingSlot, 4);
    // The limit of 60 frames, one second, keeps a switch that never completes from hanging the
    // test; the checks below fail instead.
    for (int i = 0; i < 60 && player->currentSlot == 0; ++i)
        player->WeaponUpdate(WEAPON_FRAME);
    EXPECT_EQ(player->currentSlot, 4);
    EXPECT_EQ(player->pendingSlot, -1);
    EXPECT_EQ(player->weapons[0].actor->active, 0);
    EXPECT_EQ(player->weapons[4].actor->active, 1);
    EXPECT_EQ(player->weapons[4].actor->reverse, 1) << "drawn: the stow played backwards";
}

}  // namespace

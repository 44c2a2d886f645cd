/*
 * Exercises what the player does with things he finds and holds: pickups, the moonshine drink, the
 * security camera recorder and the gadget's screen. The player is constructed but not put through
 * Create, so his weapon slots start without models, and a test that needs animations makes them
 * with Build. Actions are called directly and time advances through WeaponUpdate. Results are read
 * from the player, the game mode and the globals, while HUD texts come from LevelLinkRecorder,
 * which has to be cleared between steps that are judged separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/rw_texture.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/props/alarm.h"
#include "game/level/props/security_cam.h"
#include "game/level/props/security_cam_loop.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "support/model_kit.h"
#include "support/weapon_models.h"
#include "tests/game/play/player/player_fixture.h"

namespace {

constexpr float PICKUP_FRAME = 1.0f / 60.0f;

// Adds default weapon rows, a game mode and a bare player to the player scene. The saved globals
// are members, so they are captured before SetUp changes them and outlive TearDown, which still
// works with the values set here.
class PlayerPickupsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // A weapons.dat without entries: every row takes its defaults.
        tree_.MakeDir("Models/Weapons");
        tree_.WriteFile("Models/Weapons/weapons.dat", "[Weapon0]\n");
        // The load needs the file written just above, and it must precede the player's use of the
        // weapon rows.
        ASSERT_EQ(LoadWeapons(), 1);
        g_WeaponCalls = WeaponCalls{};
        gameMode_ = new GAMEMODE(nullptr, 0, 0);
        // A timer below zero means that no voice is waiting. Together with voiceReady this lets a
        // pickup queue one, which the tests see as a timer above zero.
        gameMode_->voiceTimer = -1.0f;
        gameMode_->voiceReady = 1;
        // Set after PlayerTest::SetUp, which resets g_GameMode to null.
        g_GameMode = gameMode_;
        g_InfiniteSupplies = 0;
        g_AlarmRaised = 0;
        g_AlarmDisabled = 0;
        player_ = new PLAYER(&scene_);
        player_->currentSlot = 0;
        player_->moonshineSlot = WEAPON_MOONSHINE;
    }
    void TearDown() override {
        // The tests own the actors that Build made. They go first, while the scene still exists,
        // and the pointers are nulled so that the player is not destroyed with stale ones.
        for (PlayerWeapon& weapon : player_->weapons) {
            delete weapon.actor;
            weapon.actor = nullptr;
        }
        delete player_;
        DestroyWeapons();
        // The global is cleared before the mode it points to is deleted; the base tear-down comes
        // last because it takes the scene apart.
        g_GameMode = nullptr;
        delete gameMode_;
        PlayerTest::TearDown();
    }
    // Writes a model with the named animations for one slot and creates the weapon from it. The
    // type must be set before CreateWeapons, and the slot counts as owned once that has succeeded.
    // A failed ASSERT leaves this helper but not the calling test, so the test goes on with a
    // weapon that is not owned.
    void Build(int32_t slot, const std::vector<std::string>& anims) {
        ASSERT_TRUE(WriteWeaponModel(tree_.Path("Models"), slot, {"EyeBox", "GunPoint0"}, anims));
        PlayerWeapon* weapon = &player_->weapons[slot];
        weapon->type = slot;
        ASSERT_EQ(player_->CreateWeapons(weapon), 1);
        weapon->owned = 1;
    }

    GAMEMODE* gameMode_ = nullptr;
    PLAYER* player_ = nullptr;
    ScopedValue<WeaponDef[WEAPON_COUNT]> defs_{g_WeaponDefs};
    ScopedValue<WeaponCalls> calls_{g_WeaponCalls};
    ScopedValue<int32_t> infinite_{g_InfiniteSupplies};
    ScopedValue<int32_t> level_{g_LevelIndex};
    ScopedValue<int32_t> alarm_{g_AlarmRaised};
    ScopedValue<int32_t> cameraAlarm_{g_AlarmDisabled};
};

// Default rows: 20 spare clips of 20 rounds.
TEST_F(PlayerPickupsTest, WeaponPickupsFollowTheClipRules) {
    struct Case {
        const char* what;
        int32_t kind, slot, difficulty, challenge;
        int32_t owned, clip, clips;   // before
        int32_t wantClip, wantClips;  // after
        const char* line0;
        const char* hint;  // line 1 (line 2 for the bat), set after line 0
        bool voice;
    };
    // A first pistol gives a full clip of 20 and 20 spare clips; a second refills the clip from 5
    // to 20 and raises the spares to 40. Dynamite is counted in CurrentClip instead, so a later
    // find takes 20 to 40 and leaves no spares. The rifle ends with 22 spares and the spray with
    // 25, two and five above the default of 20. The shotgun row has 25 during a challenge, and
    // dynamite has one spare on difficulty 1.
    const Case cases[] = {
        {"first pistol", 10, 2, 2, 0, 0, 0, 0, 20, 20, "Found Pistol", "Press '2' to equip", true},
        {"second pistol", 10, 2, 2, 0, 1, 5, 20, 20, 40, "Found Pistol", "", false},
        {"first dynamite", 14, 10, 2, 0, 0, 0, 0, 20, 0, "Found Dynamite", "Press '0' to equip", true},
        {"later dynamite", 14, 10, 2, 0, 1, 20, 0, 40, 0, "Found Dynamite", "", false},
        {"rifle", 11, 3, 2, 0, 0, 0, 0, 20, 22, "Found Rifle", "Press '3' to equip", true},
        {"spray", 5, 8, 2, 0, 0, 0, 0, 20, 25, "Found Spray Can", "Press '8' to equip", true},
        {"shotgun in a challenge", 9, 4, 2, 1, 0, 0, 0, 20, 25, "Found Pump Shotgun", "Press '4' to equip", true},
        {"dynamite on difficulty 1", 14, 10, 1, 0, 0, 0, 0, 20, 1, "Found Dynamite", "Press '0' to equip", true},
        {"dynamite on difficulty 0", 14, 10, 0, 0, 0, 0, 0, 20, 0, "Found Dynamite", "Press '0' to equip", true},
        {"bat", 7, 1, 2, 0, 0, 0, 0, 20, 20, "Found Baseball Bat", "Press '1' to toggle with punch", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelLinkRecorder::calls().clear();
        g_Profile.difficulty = c.difficulty;
        gameMode_->challengeActive = c.challenge;
        // The kind is 3 in all rows; what varies is challengeActive, which the shotgun row alone
        // turns on.
        gameMode_->challengeKind = 3;
        player_->hasLighter = 1;  // dynamite is selected after its pickup
        // Reset for each row, otherwise the voice queued by an earlier row would count for this
        // one.
        gameMode_->voiceTimer = -1.0f;
        PlayerWeapon& weapon = player_->weapons[c.slot];
        weapon.owned = c.owned;
        weapon.CurrentClip = c.clip;
        weapon.Clips = c.clips;
        player_->OnPickup(c.kind);
        EXPECT_EQ(weapon.owned, 1);
        EXPECT_EQ(weapon.loaded, 0) << "no model: not loaded";
        EXPECT_EQ(weapon.CurrentClip, c.wantClip);
        EXPECT_EQ(weapon.Clips, c.wantClips);
        const std::vector<std::string> lines = LevelLinkRecorder::Args("SetHudMessage");
        // The recorder keeps the texts in the order they were set. Two empty ones come first, as
        // ItemPickups spells out, then the name at index 2 and the hint at index 3.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], c.line0);
        EXPECT_EQ(lines[3], c.hint);
        EXPECT_EQ(LevelLinkRecorder::Args("ShowHudMessage"), std::vector<std::string>{"3"});
        EXPECT_EQ(gameMode_->voiceTimer > 0.0f, c.voice);
        EXPECT_EQ(player_->currentSlot, 0) << "a slot without model is not taken into the hands";
    }
}

TEST_F(PlayerPickupsTest, ItemPickups) {
    // A key card below level 3 only sounds.
    g_LevelIndex = 2;
    player_->OnPickup(2);
    EXPECT_EQ(player_->hasKeyCard, 0u);
    EXPECT_TRUE(LevelLinkRecorder::Args("ShowHudMessage").empty());
    g_LevelIndex = 3;
    LevelLinkRecorder::calls().clear();
    player_->OnPickup(2);
    EXPECT_EQ(player_->hasKeyCard, 1u);
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage")[2], "Found Key Card");

    LevelLinkRecorder::calls().clear();
    // The jug's CurrentClip mirrors the profile's count: 2 bottles and one found make 3 in both
    // places.
    g_Profile.moonshine = 2;
    player_->OnPickup(4);
    EXPECT_EQ(g_Profile.moonshine, 3);
    EXPECT_EQ(player_->weapons[WEAPON_MOONSHINE].CurrentClip, 3);
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage"),
              (std::vector<std::string>{"", "", "Found Moonshine", "Press 'M' to Drink"}));

    // Health of 20 out of 30 must end at exactly 30, so the pickup may not push it past maxHealth.
    player_->target.maxHealth = 30.0f;
    player_->target.health = 20.0f;
    player_->OnPickup(3);
    EXPECT_FLOAT_EQ(player_->target.health, 30.0f);

    LevelLinkRecorder::calls().clear();
    player_->OnPickup(15);
    // The pork chop is announced but not handed over here, and a third line names the condition,
    // which makes five recorded texts instead of four.
    EXPECT_EQ(player_->weapons[WEAPON_PORKCHOP].owned, 0);
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage"),
              (std::vector<std::string>{"", "", "Found Pork Chop", "Press '-' to equip", "Once you rescue Velmira"}));

    LevelLinkRecorder::calls().clear();
    player_->OnPickup(17);
    EXPECT_TRUE(LevelLinkRecorder::Args("ShowHudMessage").empty()) << "an unknown kind only sounds";
}

TEST_F(PlayerPickupsTest, TheGamePickupOffersTheBottleChallengeAndGivesTheRifle) {
    // The pickup sets the challenge up and then holds the game, with both the pause and the
    // control block on. It also gives the rifle, with the same 22 spare clips as the rifle pickup
    // in the clip table.
    player_->OnPickup(19);
    EXPECT_EQ(gameMode_->gamePaused, 1);
    EXPECT_EQ(gameMode_->controlBlocked, 1);
    EXPECT_EQ(gameMode_->challengeKind, 0);
    EXPECT_FLOAT_EQ(gameMode_->challengeTime, 30.0f);
    EXPECT_EQ(gameMode_->challengeTarget, 10);
    EXPECT_EQ(gameMode_->challengeMultiplier, 5);
    EXPECT_EQ(player_->weapons[3].owned, 1);
    EXPECT_EQ(player_->weapons[3].Clips, 22);
}

TEST_F(PlayerPickupsTest, ADrinkWithTheJugInHandDrinksAtOnceAndKeepsIt) {
    g_Profile.moonshine = 2;
    // One drink takes 90 to 100, the level at which the next one is refused further down.
    g_Profile.drunkenness = 90.0f;
    player_->currentSlot = WEAPON_MOONSHINE;
    ASSERT_EQ(player_->Drink(), 1);
    EXPECT_FLOAT_EQ(g_Profile.drunkenness, 100.0f);
    EXPECT_EQ(g_Profile.moonshine, 1);
    // With the jug already in the hands there is no weapon to put away, so no switch may be
    // started.
    EXPECT_EQ(player_->switchPending, 0u);
    // The slot has no model and so no animation to wait for; ten frames are ample, and the bound
    // keeps a failure from looping forever.
    for (int i = 0; i < 10 && player_->drinking; ++i)
        player_->WeaponUpdate(PICKUP_FRAME);
    EXPECT_EQ(player_->drinking, 0u);
    EXPECT_EQ(player_->currentSlot, WEAPON_MOONSHINE);
    // -1 means that no earlier slot is waiting to be taken back.
    EXPECT_EQ(player_->slotBeforeDrink, -1);
    EXPECT_EQ(player_->Drink(), 0) << "refused at 100";

    // Drunkenness goes back to 0 first, so that the refusal can come from the empty stock and not
    // from the limit just tested.
    g_Profile.drunkenness = 0.0f;
    g_Profile.moonshine = 0;
    EXPECT_EQ(player_->Drink(), 0) << "no moonshine";
    g_Profile.moonshine = 1;
    // With infinite supplies the drink is accepted and the one bottle stays in the profile.
    g_InfiniteSupplies = 1;
    ASSERT_EQ(player_->Drink(), 1);
    EXPECT_EQ(g_Profile.moonshine, 1);
}

// A weapon with a second stow animation stows with it while drinking: the hand-over must
// still come, and the weapon held before comes back.
TEST_F(PlayerPickupsTest, TheDrinkHandsOverAfterASecondStow) {
    Build(2, {"stow.anm", "stow1.anm"});
    Build(WEAPON_MOONSHINE, {"Fire1.anm", "stow1.anm"});
    g_Profile.moonshine = 1;
    // The pistol has to be in the hands before the drink, or there would be nothing to stow and
    // nothing to bring back.
    ASSERT_EQ(player_->SelectWeapon(2, 1), 1);
    ASSERT_EQ(player_->Drink(), 1);
    // Of the pistol's two stow animations the second must be running, since the hand-over has to
    // notice the end of that one.
    EXPECT_EQ(player_->weapons[2].actor->currentAnim, player_->weapons[2].stow2.anim);
    int frames = 0;
    bool jugInHands = false;
    // At most 600 frames of 1/60 s, ten seconds. The jug is in the hands just for part of that
    // time, so its appearance is latched inside the loop.
    for (; frames < 600 && player_->drinking; ++frames) {
        player_->WeaponUpdate(PICKUP_FRAME);
        jugInHands = jugInHands || player_->currentSlot == WEAPON_MOONSHINE;
    }
    EXPECT_EQ(player_->drinking, 0u);
    EXPECT_TRUE(jugInHands);
    EXPECT_EQ(player_->pendingSlot, 2) << "the pistol comes back";
    // The end of the drink merely requests the pistol through pendingSlot; it becomes currentSlot
    // after further updates.
    for (int i = 0; i < 600 && player_->currentSlot != 2; ++i)
        player_->WeaponUpdate(PICKUP_FRAME);
    EXPECT_EQ(player_->currentSlot, 2);
}

// The sweep is linear between its turning points: a quarter of the cycle gives -90 degrees and an
// eighth gives -45, where a sine would give about -64. A loop is good (1) when it runs between
// opposite sides at matching angles, in either direction. -60 to 40 fails on the mismatch, and 60
// to 70 stays on one side.
TEST(PlayerGadget, SweepAngleAndLoopJudgement) {
    const struct {
        float fraction, angle;
    } sweep[] = {{0.0f, 0.0f}, {0.25f, -90.0f}, {0.5f, 0.0f}, {0.75f, 90.0f}, {0.125f, -45.0f}, {1.0f, 0.0f}};
    for (const auto& s : sweep)
        EXPECT_NEAR(SweepAngle(s.fraction), s.angle, 1e-4f) << s.fraction;
    const struct {
        float a, b;
        int32_t result;
    } loops[] = {{-60.0f, 60.0f, 1}, {60.0f, -60.0f, 1}, {-60.0f, 40.0f, -1}, {60.0f, 70.0f, -1}, {-54.0f, 54.0f, 1}};
    for (const auto& l : loops)
        EXPECT_EQ(JudgeLoop(l.a, l.b), l.result) << l.a << " " << l.b;
}

TEST_F(PlayerPickupsTest, UploadsRaiseTheAlarmOrDisableItOnce) {
    SecurityCamLoop bad;
    bad.loopState = CAMERA_LOOP_BAD;
    player_->recordCamera = &bad;
    // Button 4 uploads, 2 starts timing a loop and 3 stops it. A bad loop still counts as
    // uploaded, and it raises the alarm.
    player_->PressRecorderButton(4);
    EXPECT_EQ(bad.loopUploaded, 1u);
    EXPECT_EQ(g_AlarmRaised, 1);
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage")[0], "Bad loop uploaded");

    SecurityCamLoop good;
    good.loopState = CAMERA_LOOP_GOOD;
    player_->recordCamera = &good;
    LevelLinkRecorder::calls().clear();
    player_->PressRecorderButton(4);
    EXPECT_EQ(g_AlarmDisabled, 1);
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage"),
              (std::vector<std::string>{"Loop uploaded successfully", "Camera alarm trigger disabled", ""}));
    LevelLinkRecorder::calls().clear();
    player_->PressRecorderButton(4);
    // Button 2 is pressed on the camera that has already been uploaded, so timing must not begin.
    player_->PressRecorderButton(2);
    EXPECT_TRUE(LevelLinkRecorder::Args("SetHudMessage").empty()) << "a second upload does nothing";
    EXPECT_EQ(player_->loopTiming, 0u) << "an uploaded camera takes no further loops";

    // A sweep of no length is not judged.
    SecurityCamLoop still;
    player_->recordCamera = &still;
    player_->PressRecorderButton(2);
    EXPECT_EQ(player_->loopTiming, 1u);
    // Stopped with no update in between, so the start and end angles are the same and the camera
    // keeps CAMERA_LOOP_NONE instead of a bad loop.
    player_->PressRecorderButton(3);
    EXPECT_EQ(player_->loopTiming, 0u);
    EXPECT_EQ(still.loopState, CAMERA_LOOP_NONE);
}

TEST_F(PlayerPickupsTest, TheRecorderKeepsTheLastDrawnCamera) {
    SecurityCamLoop camera;
    ScopedValue<SecurityCamLoop*> published{g_SecurityCamLoop};
    g_SecurityCamLoop = &camera;
    // The first update picks up the published camera. The second runs after the frame's pointer is
    // cleared and must not drop it, or the recorder would lose its camera between draws.
    player_->WeaponUpdate(PICKUP_FRAME);
    gameMode_->securityCam = nullptr;  // cleared at the start of every frame
    player_->WeaponUpdate(PICKUP_FRAME);
    EXPECT_EQ(player_->recordCamera, &camera);
}

}  // namespace

namespace {

// The gadget switches on in the hands while a camera feeds the frame; its screen then shows
// that camera's picture and otherwise its own.
TEST_F(PlayerPickupsTest, TheGadgetScreenShowsTheCurrentCameraWhileOn) {
    ScopedValue<RwTexture*> own{g_GadgetScreenTexture};
    ScopedValue<RwMaterial*> screen{g_GadgetScreenMaterial};
    ScopedValue<RwTexture*> current{g_CurrentCamTexture};
    RwTexture* camera = MakeNamedTexture("camera0");
    g_GadgetScreenTexture = MakeNamedTexture("screencopy");
    g_GadgetScreenMaterial = RwMaterialCreate();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(g_GadgetScreenTexture, nullptr);
    ASSERT_NE(g_GadgetScreenMaterial, nullptr);
    // Set by hand because no model is built for the gadget in this test.
    player_->weapons[WEAPON_GADGET].loaded = 1;
    const struct {
        int32_t slot;
        RwTexture* feed;
        int32_t on;
    } cases[] = {
        {WEAPON_GADGET, camera, 1},
        {WEAPON_GADGET, nullptr, 0},  // no camera drawn this frame
        {2, camera, 0},               // the gadget is not in the hands
        {WEAPON_GADGET, camera, 1},
    };
    // The first row comes again at the end to show that the camera's picture returns after the
    // gadget has been off.
    for (const auto& c : cases) {
        player_->currentSlot = c.slot;
        g_CurrentCamTexture = c.feed;
        player_->UpdateGadgetScreen();
        EXPECT_EQ(player_->gadgetOn, c.on) << c.slot;
        EXPECT_EQ(g_GadgetScreenMaterial->texture, c.on ? camera : g_GadgetScreenTexture) << c.slot;
    }
    // The material goes before the textures because after the last row it still refers to the
    // camera's.
    RwMaterialDestroy(g_GadgetScreenMaterial);
    RwMaterialGetTextureFunctions()->destroy(g_GadgetScreenTexture);
    RwMaterialGetTextureFunctions()->destroy(camera);
}

// A fire release plays the record or stop button; an alternate-fire release the upload
// button, which the prompt does not replace, so that a judged loop can be uploaded.
TEST_F(PlayerPickupsTest, TheAlternateFireUploadsAndTheFireRecords) {
    Build(2, WeaponAnimNames());
    // The pistol's model stands in for the gadget: its idle, fire and reload animations
    // are the record, stop and upload buttons.
    PlayerWeapon& gadget = player_->weapons[WEAPON_GADGET];
    // The copy takes the actor pointer along. Slot 2 gives its pointer up on the next line,
    // otherwise TearDown would delete the same actor twice.
    gadget = player_->weapons[2];
    player_->weapons[2].actor = nullptr;
    // The copy also brought the pistol's type, so the gadget's own is put back afterwards.
    gadget.type = WEAPON_GADGET;
    gadget.button[1] = gadget.idle;
    gadget.button[2] = gadget.fire;
    gadget.button[3] = gadget.reload;
    player_->currentSlot = WEAPON_GADGET;
    Actor* actor = gadget.actor;
    ASSERT_NE(actor, nullptr);
    const struct {
        int32_t alternate;
        uint32_t timing;
        const WeaponAnim* plays;
    } presses[] = {
        {0, 0, &gadget.button[1]},  // record
        {1, 1, &gadget.button[3]},  // upload, even while timing
        {0, 1, &gadget.button[2]},  // stop
    };
    for (const auto& p : presses) {
        player_->loopTiming = p.timing;
        // The alternate flag is passed with the press, and the button's animation is checked after
        // the release, which takes no flag of its own.
        player_->FirePressed(p.alternate);
        player_->FireReleased();
        EXPECT_EQ(actor->currentAnim, p.plays->anim) << p.alternate << " " << p.timing;
    }
}

}  // namespace

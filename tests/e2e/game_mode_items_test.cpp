// The game mode's smaller duties in the game on the sample tree: the truck's catapult view
// takes the cameras' alternates, the bottle challenge's end hands the player the best weapon
// left, the developer's day-clock and camera-editor keys act only with the developer screens
// on, a winch found in an earlier session stays collected, and the ambience is chosen again
// every fifteen seconds.
#include <cstdint>
#include <string>
#include <vector>

#include "app/input/input_event.h"
#include "app/input/keymapper.h"
#include "e2e/sample_game.h"
#include "game/level/ambient_manager.h"
#include "game/level/props/pickups.h"
#include "game/play/action_ids.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/win32/win32.h"
#include "support/wav_writer.h"

namespace {

using GameModeItems = SampleGame;

// Level 1's save point that seats the player in the truck; one where he walks free.
constexpr int32_t kTruckSavePoint = 9;
constexpr int32_t kOnFootSavePoint = 6;
constexpr int32_t kTruckCamera = 29;
constexpr int32_t kCatapultCamera = 30;
constexpr int32_t kCatapultAlternate = 31;
constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistolSlot = 2;
constexpr int32_t kEditorOffsetItem = 1;

void Act(GAMEMODE* mode, int32_t action, uint8_t state) {
    KeymapResult record{action, 1.0f, 1.0f};
    mode->OnAction(&record, state, 1.0f, 1.0f);
}

void DeveloperScreens(bool on) { WritePrivateProfileStringA("Debug", "DeveloperMenus", on ? "1" : "0", g_IniPath); }

}  // namespace

// With the catapult fitted the truck's view asks the camera manager for the alternates of its
// cameras: the catapult camera gives way to its alternate. Without it the plain truck camera
// comes back and the alternates are off.
TEST_F(GameModeItems, TheCatapultViewTakesTheCamerasAlternates) {
    ProfileCatapultFlag() = 1;
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kTruckSavePoint));
    CameraDef* catapult = g_CameraManager->Definition(kCatapultCamera);
    ASSERT_NE(catapult, nullptr);
    catapult->altCameraIndex = kCatapultAlternate;
    ASSERT_TRUE(Step(3)) << Errors();
    ASSERT_NE(mode->controlled, nullptr);
    ASSERT_EQ(mode->controlled->kind, OBJECT_KIND_TRUCK) << "the save point seats the player in the truck";
    EXPECT_EQ(g_CameraManager->altCamera, 1);
    EXPECT_EQ(mode->scene->currentCamera, kCatapultAlternate);

    ProfileCatapultFlag() = 0;
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(g_CameraManager->altCamera, 0);
    EXPECT_EQ(mode->scene->currentCamera, kTruckCamera);
}

// The bottle challenge ends with the pistol in hand, emptied on the bottles: in the frame it
// ends the best weapon with rounds left, the fists, is taken up (before the pistol's own
// dry check, which waits for its animation to rest). Any other challenge leaves the hands.
TEST_F(GameModeItems, TheBottleChallengeEndsOnTheBestWeaponLeft) {
    struct Case {
        int32_t kind;
        int32_t pendingAfter;  // the slot being taken up, -1 none
    } cases[] = {{CHALLENGE_BOTTLES, WEAPON_FISTS}, {CHALLENGE_SEWER, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
        for (int frame = 0; frame < 30 && mode->flushInputRequest; ++frame)
            ASSERT_TRUE(Step(1)) << Errors();
        PLAYER* player = mode->player;
        player->OnPickup(kPickupPistol);
        ASSERT_EQ(player->SelectWeapon(kPistolSlot, 1), 1) << "the pistol has a model";
        ASSERT_GT(player->weapons[WEAPON_FISTS].CurrentClip, 0) << "the fists never run dry";
        ASSERT_TRUE(Step(2)) << Errors();
        ASSERT_EQ(player->currentSlot, kPistolSlot);
        ASSERT_EQ(player->pendingSlot, -1);

        player->weapons[kPistolSlot].Clips = 0;
        player->weapons[kPistolSlot].CurrentClip = 0;
        mode->challengeActive = 1;
        mode->challengeKind = c.kind;
        mode->challengeTime = 0.5f * kFrame;  // runs out in the next frame, long before a wave
        ASSERT_TRUE(Step(1)) << Errors();
        EXPECT_EQ(mode->challengeActive, 0);
        EXPECT_EQ(player->pendingSlot, c.pendingAfter);
        Stop();
    }
}

// The day clock and the camera editor's keys are the developer's: with the developer screens
// off the day clock stands and the editor keys look up and down, with them on they act.
TEST_F(GameModeItems, TheDayClockAndEditorKeysActOnlyWithTheDeveloperScreens) {
    ScopedValue<int32_t> page{g_DebugPage};
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    ASSERT_TRUE(Step(2)) << Errors();
    ASSERT_EQ(mode->currentSequence, -1);
    ASSERT_NE(g_AmbientManager, nullptr);
    // The editor's page with its offset item selected on the current camera.
    g_DebugPage = DEBUG_PAGE_CAMERA_EDITOR;
    g_CameraManager->menuLevel = 1;
    g_CameraManager->menuValue[1] = kEditorOffsetItem;
    g_CameraManager->editRelative = 1;
    CameraDef* def = g_CameraManager->Definition(g_CameraManager->CurrentCustomCam);
    ASSERT_NE(def, nullptr);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "developer screens on" : "developer screens off");
        DeveloperScreens(on);
        g_AmbientManager->intensity = 0.5f;
        Act(mode, ACTION_DAY_CLOCK_DOWN, INPUT_STATE_DOWN);
        EXPECT_FLOAT_EQ(g_AmbientManager->intensity, on ? 0.5f - mode->lastDelta : 0.5f);
        Act(mode, ACTION_DAY_CLOCK_UP, INPUT_STATE_DOWN);
        Act(mode, ACTION_DAY_CLOCK_UP, INPUT_STATE_DOWN);
        EXPECT_FLOAT_EQ(g_AmbientManager->intensity, on ? 0.5f + mode->lastDelta : 0.5f);

        const float offset = def->offset[2];
        Act(mode, ACTION_EDITOR_UP, INPUT_STATE_DOWN);
        EXPECT_FLOAT_EQ(def->offset[2], on ? offset + 0.06f : offset);
        EXPECT_EQ(g_CameraManager->editorChanged, on ? 1 : 0);
        Act(mode, ACTION_EDITOR_UP, INPUT_STATE_RELEASED);
    }
    DeveloperScreens(false);
}

// A winch found before is taken from the level at its start: the level's winch pickup, whose
// item name is the file's lower-cased one, is collected by the capitalised name the game asks
// for, and cannot be found a second time.
TEST_F(GameModeItems, AWinchFoundBeforeIsCollectedAtTheLevelStart) {
    g_Profile.winchFound = 1;
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    PICKUPS* winch = nullptr;
    for (int i = 0; i < g_Pickups.count; ++i)
        if (g_Pickups.data[i] && std::string(g_Pickups.data[i]->folder) == "winch") winch = g_Pickups.data[i];
    ASSERT_NE(winch, nullptr) << Errors();
    EXPECT_EQ(winch->enabled, 0);
    EXPECT_EQ(mode->winchCollected, 1);
}

// The ambience loop starts with fifteen seconds before it is chosen again; when they run out
// it stops, is chosen again and starts anew with fifteen more.
TEST_F(GameModeItems, TheAmbienceIsChosenAgainEveryFifteenSeconds) {
    ASSERT_TRUE(WriteToneFile(DataPath("Data/Sounds/ambient/park.smx"), 20.0, 220.0));
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    ASSERT_NE(g_SoundSystem, nullptr);
    ASSERT_TRUE(Step(3)) << Errors();
    ASSERT_NE(mode->ambience[AMBIENCE_PARK], nullptr) << Errors();
    EXPECT_EQ(mode->ambienceSound, mode->ambience[AMBIENCE_PARK]);
    EXPECT_LE(mode->ambienceTimer, 15.0f);
    EXPECT_GT(mode->ambienceTimer, 15.0f - 3 * kFrame);
    // Its time runs out: it stops and the loop is chosen and started again.
    mode->ambienceTimer = 0.5f * kFrame;
    ASSERT_TRUE(Step(1)) << Errors();
    EXPECT_EQ(mode->ambienceSound, mode->ambience[AMBIENCE_PARK]);
    ASSERT_TRUE(Step(1)) << Errors();
    EXPECT_EQ(g_SoundSystem->IsPlaying(mode->ambienceSound), 1);
    EXPECT_GT(mode->ambienceTimer, 15.0f - 2 * kFrame);
    EXPECT_LE(mode->ambienceTimer, 15.0f);
}

// The hidden key sequence and the developer's render switches in the running game: the
// sequence's supplies and moonshine, and the two render switches that only
// answer with the developer screens turned on.
#include <cstdint>
#include <memory>

#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "e2e/sample_game.h"
#include "game/play/action_ids.h"
#include "game/play/gamemode_input.h"
#include "game/play/play_link.h"
#include "game/play/weapons/player_weapon.h"
#include "platform/win32/win32.h"

namespace {

void TypeKeySequence(GAMEMODE* mode) {
    mode->OnKey(KEY_SEQUENCE_MODIFIER_LEFT, INPUT_STATE_DOWN);
    for (uint8_t key : {KEY_SEQUENCE_FIRST, KEY_SEQUENCE_SECOND, KEY_SEQUENCE_THIRD}) {
        mode->OnKey(key, INPUT_STATE_DOWN);
        mode->OnKey(key, INPUT_STATE_RELEASED);
    }
    mode->OnKey(KEY_SEQUENCE_MODIFIER_LEFT, INPUT_STATE_RELEASED);
}

}  // namespace

TEST_F(SampleGame, HiddenKeySequenceGivesMoonshine) {
    ScopedValue<int32_t> supplies{g_InfiniteSupplies};
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    ASSERT_TRUE(Step(2)) << Errors();
    const int32_t before = g_Profile.moonshine;
    TypeKeySequence(mode);
    EXPECT_EQ(g_Profile.moonshine, before + 10);
    EXPECT_EQ(g_InfiniteSupplies, 1);
    ASSERT_TRUE(Step(2)) << Errors();
    // Typed again it switches back and gives nothing.
    TypeKeySequence(mode);
    EXPECT_EQ(g_InfiniteSupplies, 0);
    EXPECT_EQ(g_Profile.moonshine, before + 10);
}

TEST_F(SampleGame, RenderSwitchesAnswerOnlyWithTheDeveloperScreens) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    ASSERT_TRUE(Step(2)) << Errors();
    // The level opens in a conversation with control held: end both as a skip would.
    PlayLinkResetTalkingCharacter(PlayLinkTalkingCharacter());
    mode->ReleaseControl();
    ASSERT_EQ(PlayLinkTalkingCharacter(), TALKING_NONE);
    auto release = [this](int32_t action) {
        KeymapResult record{action, 1.0f, 1.0f};
        mode->OnAction(&record, INPUT_STATE_RELEASED, 1.0f, 1.0f);
    };
    WritePrivateProfileStringA("Debug", "DeveloperMenus", "0", g_IniPath);
    release(ACTION_RENDER_FLAG_A);
    release(ACTION_RENDER_FLAG_B);
    EXPECT_EQ(mode->scene->debugWireframe, 0);
    EXPECT_EQ(mode->scene->debugShowCollision, 0);
    WritePrivateProfileStringA("Debug", "DeveloperMenus", "1", g_IniPath);
    release(ACTION_RENDER_FLAG_A);
    EXPECT_EQ(mode->scene->debugWireframe, 1);
    EXPECT_EQ(mode->scene->debugShowCollision, 0);
    release(ACTION_RENDER_FLAG_B);
    EXPECT_EQ(mode->scene->debugShowCollision, 1);
    // Both are drawn without a fault, then switch off again.
    EXPECT_TRUE(Step(2, true)) << Errors();
    release(ACTION_RENDER_FLAG_A);
    release(ACTION_RENDER_FLAG_B);
    EXPECT_EQ(mode->scene->debugWireframe + mode->scene->debugShowCollision, 0);
}

// The free camera looks by the cursor's offset from the centre, and each frame puts the
// cursor back there; paused, the cursor stays where it is.
TEST_F(SampleGame, FreeCameraLooksByTheCursorAndCentresIt) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    ASSERT_TRUE(Step(2)) << Errors();
    // The program's devices: a manager connected to a window, with the keyboard and mouse.
    ASSERT_NE(g_Manager, nullptr);
    auto devices = std::make_unique<InputManager>();
    ASSERT_EQ(devices->Connect(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2000))), 0);
    ASSERT_EQ(devices->CreateDevices(), 0);
    ScopedValue<InputManager*> savedInput{g_Manager->inputManager};
    g_Manager->inputManager = devices.get();
    InputManager* input = devices.get();
    // Out of the opening talk, and past the input flush that ending it asks for.
    PlayLinkResetTalkingCharacter(PlayLinkTalkingCharacter());
    ASSERT_TRUE(Step(2, true)) << Errors();
    ASSERT_EQ(mode->flushInputRequest, 0);
    ASSERT_EQ(input->SetMousePosition(500, 250), 0);
    mode->scene->cameraMode = SCENE::CAMERA_MODE_FREE;
    KeymapResult record{ACTION_NONE + 1, 1.0f, 1.0f};
    mode->OnAction(&record, INPUT_STATE_DOWN, 500.0f, 250.0f);
    EXPECT_FLOAT_EQ(g_CameraManager->freeLook[0], -1.0f);
    EXPECT_FLOAT_EQ(g_CameraManager->freeLook[1], 0.5f);
    ASSERT_TRUE(Step(1)) << Errors();
    int32_t x = 0, y = 0;
    ASSERT_EQ(input->GetMousePosition(&x, &y), 0);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    mode->gamePaused = 1;
    input->SetMousePosition(500, 250);
    ASSERT_TRUE(Step(1)) << Errors();
    input->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 500) << "a paused game leaves the cursor alone";
    mode->gamePaused = 0;
    mode->scene->cameraMode = SCENE::CAMERA_MODE_MANAGED;
    ASSERT_TRUE(Step(1)) << Errors();
    input->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 500) << "the managed camera leaves the cursor alone";
    Stop();
}

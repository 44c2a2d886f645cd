// Input and focus changes reach the devices through the Win32 message pump.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_testing.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"

namespace {

LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(DInputWin32Events, PumpedEventsReachTheDevices) {
    // Both layers keep state outside this test, so it starts from a reset and ends with one.
    Win32TestReset();
    DInputTestReset();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = "DInputTestWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowA("DInputTestWindow", "input", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    IDirectInput8A* di = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&di), nullptr), DI_OK);
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    // DirectInput wants the data format set before Acquire and refuses a new buffer size on an
    // acquired device, so the order of this setup matters.
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(keyboard->SetCooperativeLevel(window, 0x15), DI_OK);
    // A device has no event buffer by default; room for 8 entries lets GetDeviceData return the
    // key press below.
    DIPROPDWORD p = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 8};
    ASSERT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);

    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    Win32PushEvent(&e);
    Win32PumpEvents();
    DIDEVICEOBJECTDATA data[8];
    // n goes in as the capacity of data and comes back as the number of events taken, so one key
    // press turns 8 into 1.
    DWORD n = 8;
    ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
    ASSERT_EQ(n, 1u) << "the pump hands the key to the layer";
    EXPECT_EQ(data[0].dwOfs, (DWORD)DIK_ESCAPE);

    // Losing focus takes the acquisition away: Poll reports lost input and Acquire is refused
    // until the window has the focus again.
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_LOST);
    Win32PumpEvents();
    EXPECT_EQ(keyboard->Poll(), DIERR_INPUTLOST) << "alt-tab away";
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_GAINED);
    Win32PumpEvents();
    EXPECT_EQ(keyboard->Acquire(), DI_OK) << "back in front";

    keyboard->Release();
    di->Release();
    // With the last interface gone the layer no longer listens.
    DInputTestReset();
    // The window still exists here, so the event can be posted and pumped; the focus flag staying
    // true shows that the loss did not reach the input layer.
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_LOST);
    Win32PumpEvents();
    EXPECT_TRUE(DInputTestHasFocus());
    DestroyWindow(window);
    Win32TestReset();
    DInputTestReset();
}

}  // namespace

// The SDL side of the input devices: the scancode table, keyboard input and focus
// changes taken from the Win32 message pump, and controllers read through SDL with SDL's
// virtual joysticks standing in for devices.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_testing.h"
#include "platform/win32/win32.h"
#include "platform/sdl/sdl_events.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"

namespace {

// Stands in for a window handle. The controller tests never create a window; they only need a
// value that is not null for SetCooperativeLevel.
HWND TestWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

// The context is the vector passed to EnumDevices. Records are copied into it, and the return
// value keeps the enumeration running to its end.
BOOL CollectCB(LPCDIDEVICEINSTANCEA inst, LPVOID ctx) {
    static_cast<std::vector<DIDEVICEINSTANCEA>*>(ctx)->push_back(*inst);
    return DIENUM_CONTINUE;
}

class DInputSdlControllerTest : public ::testing::Test {
protected:
    // The layer keeps state outside its interfaces, so it is reset before each test as well as
    // after it. SDL's controller subsystem must be running before Attach can add a virtual
    // joystick.
    void SetUp() override {
        DInputTestReset();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&di), nullptr),
                  DI_OK);
        DInputTestUseSdlControllers(true);
    }
    // Undoes SetUp and Attach in reverse. The null and index checks cover an Attach that stopped
    // early and a test that unplugged the joystick itself.
    void TearDown() override {
        if (device) device->Release();
        DInputTestUseSdlControllers(false);
        di->Release();
        if (handle) SDL_JoystickClose(handle);
        if (virtualIndex >= 0) SDL_JoystickDetachVirtual(virtualIndex);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        DInputTestReset();
    }

    // Attaches a virtual device and opens it as a DirectInput joystick.
    void Attach(SDL_JoystickType type, const char* name, int axes, int buttons, int hats) {
        SDL_VirtualJoystickDesc desc;
        // Zeroed first so that the optional members, among them the callbacks, are null and SDL
        // treats them as not supplied.
        std::memset(&desc, 0, sizeof(desc));
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        virtualIndex = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(virtualIndex, 0) << SDL_GetError();
        // The test keeps its own open handle, since the calls that set virtual axes, buttons and
        // hats work on an open joystick and not on the device index.
        handle = SDL_JoystickOpen(virtualIndex);
        ASSERT_NE(handle, nullptr) << SDL_GetError();

        std::vector<DIDEVICEINSTANCEA> found;
        ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectCB, &found, DIEDFL_ATTACHEDONLY), DI_OK);
        const DIDEVICEINSTANCEA* mine = nullptr;
        // Matches by product name, because a real controller plugged into the test machine can
        // appear in the same list. Each test therefore needs a name that no real device is likely
        // to have.
        for (const auto& d : found)
            if (std::strcmp(d.tszProductName, name) == 0) mine = &d;
        ASSERT_NE(mine, nullptr) << "the virtual device is enumerated";
        // Data format, cooperative level and range all come before Acquire, since an acquired
        // device answers changes to its format or properties with DIERR_ACQUIRED.
        ASSERT_EQ(di->CreateDevice(mine->guidInstance, &device, nullptr), DI_OK);
        ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
        ASSERT_EQ(device->SetCooperativeLevel(TestWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
        ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
        ASSERT_EQ(device->Acquire(), DI_OK);
    }

    // Lets SDL turn the virtual state into events and hands them to the layer.
    static void Pump() {
        SDL_JoystickUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            DInputHandleSdlEvent(&e);
    }

    // Pumps first, so a value set just before this call is already in the state it returns. It
    // expects an acquired device; after an unplug the tests call Poll directly.
    DIJOYSTATE Read() {
        Pump();
        DIJOYSTATE js = {};
        EXPECT_EQ(device->Poll(), DI_OK);
        EXPECT_EQ(device->GetDeviceState(sizeof(js), &js), DI_OK);
        return js;
    }

    IDirectInput8A* di = nullptr;
    IDirectInputDevice8A* device = nullptr;
    SDL_Joystick* handle = nullptr;
    int virtualIndex = -1;
};

TEST_F(DInputSdlControllerTest, GameControllerLayout) {
    // With the game controller type and the full counts of axes and buttons, SDL's controller
    // enumerators can serve directly as the virtual joystick's axis and button indices.
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, "Virtual Pad", SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(device->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwButtons, 11u);
    EXPECT_EQ(caps.dwAxes, 5u);

    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    DIJOYSTATE js = Read();
    EXPECT_EQ(js.lX, 1000) << "left stick X";
    EXPECT_EQ(js.lY, -1000) << "left stick Y";
    EXPECT_EQ(js.lRx, -1000) << "right stick X";
    EXPECT_EQ(js.lZ, 1000) << "left trigger pushes Z up";
    EXPECT_EQ(js.rgbButtons[0], 0x80) << "A is button 0";
    EXPECT_EQ(js.rgbButtons[5], 0x80) << "the right shoulder is button 5";
    EXPECT_EQ(js.rgbButtons[1], 0);
    EXPECT_EQ(js.rgdwPOV[0], 27000u) << "the direction pad is the hat";

    // Nothing has let go of the left trigger, so both are now at full travel and pull Z in
    // opposite directions: 1000 - 1000 = 0.
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    js = Read();
    EXPECT_EQ(js.lZ, 0) << "both triggers cancel";

    // Unplugging makes the device lost; it stays unplugged until SDL sees it again.
    SDL_JoystickClose(handle);
    handle = nullptr;
    SDL_JoystickDetachVirtual(virtualIndex);
    virtualIndex = -1;
    // The layer learns of the removal from SDL's event, so the queue has to be drained before Poll
    // can report the loss.
    Pump();
    EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
}

TEST_F(DInputSdlControllerTest, RawJoystickLayout) {
    Attach(SDL_JOYSTICK_TYPE_UNKNOWN, "Virtual Stick", 7, 3, 1);
    SDL_JoystickSetVirtualAxis(handle, 2, 32767);
    SDL_JoystickSetVirtualAxis(handle, 6, -32768);
    SDL_JoystickSetVirtualButton(handle, 2, 1);
    // Up and right together lie 45 degrees clockwise from up, which the hat reports as 4500.
    SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHTUP);
    DIJOYSTATE js = Read();
    EXPECT_EQ(js.lZ, 1000) << "axis 2 is Z";
    EXPECT_EQ(js.rglSlider[0], -1000) << "axis 6 is the first slider";
    EXPECT_EQ(js.rgbButtons[2], 0x80);
    EXPECT_EQ(js.rgdwPOV[0], 4500u);
}

// Checks chosen pairs of SDL scancode and DirectInput key code, then the whole table for codes
// produced twice. An expected 0 means the key has no code; that covers unmapped keys and the
// values just outside the range, -1 and SDL_NUM_SCANCODES.
TEST(DInputSdl, ScancodeTable) {
    struct Case {
        int sdl;
        BYTE dik;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
        {SDL_SCANCODE_1, 0x02},
        {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_P, 0x19},
        {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_L, 0x26},
        {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},
        {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_RCTRL, 0x9D},
        {SDL_SCANCODE_LALT, 0x38},
        {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_CAPSLOCK, 0x3A},
        {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_F13, 0x64},
        {SDL_SCANCODE_F15, 0x66},
        {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_5, 0x4C},
        {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_KP_MINUS, 0x4A},
        {SDL_SCANCODE_KP_PLUS, 0x4E},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_KP_EQUALS, 0x8D},
        {SDL_SCANCODE_KP_COMMA, 0xB3},
        {SDL_SCANCODE_PRINTSCREEN, 0xB7},
        {SDL_SCANCODE_HOME, 0xC7},
        {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_PAGEUP, 0xC9},
        {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_END, 0xCF},
        {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_PAGEDOWN, 0xD1},
        {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_LGUI, 0xDB},
        {SDL_SCANCODE_RGUI, 0xDC},
        {SDL_SCANCODE_APPLICATION, 0xDD},
        {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
        {SDL_SCANCODE_SCROLLLOCK, 0x46},
        {SDL_SCANCODE_INTERNATIONAL2, 0x70},
        {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
        {SDL_SCANCODE_INTERNATIONAL4, 0x79},
        {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_F20, 0},
        {-1, 0},
        {SDL_NUM_SCANCODES, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DInputSdlScancodeToDik(c.sdl), c.dik) << "SDL scancode " << c.sdl;
    // Each code is produced by one key at most, apart from the documented aliases.
    int owners[256] = {};
    // Counts how many scancodes give each code. Scancodes without a code all land in owners[0].
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        owners[DInputSdlScancodeToDik(s)]++;
    // Starts at 1 because many scancodes share 0. The two codes skipped below may come from more
    // than one key, and a count of 0 passes since not every code needs a key.
    for (int d = 1; d < 256; ++d) {
        if (d == DIK_BACKSLASH || d == DIK_MUTE) continue;
        EXPECT_LE(owners[d], 1) << "DIK code " << d;
    }
}

// Leaves every message to the default handler; the test looks only at what the devices report, not
// at messages.
LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Follows input along the path a running program uses: events are queued on the Win32 side,
// Win32PumpEvents passes them on, and the keyboard device shows the result. DInputHandleSdlEvent
// is never called directly here.
TEST(DInputWin32Events, PumpedEventsReachTheDevices) {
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
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(keyboard->SetCooperativeLevel(window, 0x15), DI_OK);
    // Gives the keyboard room for 8 records. With a size of 0 GetDeviceData would answer
    // DIERR_NOTBUFFERED, and the size cannot be changed once the device is acquired.
    DIPROPDWORD p = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 8};
    ASSERT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);

    // Zeroing the event also leaves its repeat field at 0, which matters because repeated key
    // presses are not recorded.
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    Win32PushEvent(&e);
    Win32PumpEvents();
    DIDEVICEOBJECTDATA data[8];
    // Goes in as the capacity of data and comes back as the number of records written.
    DWORD n = 8;
    ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
    ASSERT_EQ(n, 1u) << "the pump hands the key to the layer";
    EXPECT_EQ(data[0].dwOfs, (DWORD)DIK_ESCAPE);

    // Losing focus takes the keyboard away from its foreground owner, and Acquire keeps failing
    // until the window is in front again. Getting focus back does not acquire the device; the
    // explicit call does.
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
    // The same event made Poll fail earlier. Now that both interfaces are released, the focus flag
    // staying true shows that the event no longer reaches the layer.
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_LOST);
    Win32PumpEvents();
    EXPECT_TRUE(DInputTestHasFocus());
    DestroyWindow(window);
    Win32TestReset();
    DInputTestReset();
}

}  // namespace

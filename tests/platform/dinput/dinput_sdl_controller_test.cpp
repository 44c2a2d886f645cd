// Controllers read through SDL, with SDL's virtual joysticks standing in for devices.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_testing.h"

namespace {

// The handle is a made-up non-null number with no window behind it. Exclusive foreground mode is
// refused for a null window, so the tests need some value here.
HWND TestWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

// Copies each record into the caller's vector, so the list outlives the enumeration, and asks to
// continue so that no device is left out.
BOOL CollectCB(LPCDIDEVICEINSTANCEA inst, LPVOID ctx) {
    static_cast<std::vector<DIDEVICEINSTANCEA>*>(ctx)->push_back(*inst);
    return DIENUM_CONTINUE;
}

class DInputSdlControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DInputTestReset();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&di), nullptr),
                  DI_OK);
        DInputTestUseSdlControllers(true);
    }
    // Attach can stop at a failed assertion and a test may already have unplugged its device, so
    // the device, handle and index are each checked first. The DirectInput device is released
    // before SDL closes and detaches the joystick under it.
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
        std::memset(&desc, 0, sizeof(desc));
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        virtualIndex = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(virtualIndex, 0) << SDL_GetError();
        handle = SDL_JoystickOpen(virtualIndex);
        ASSERT_NE(handle, nullptr) << SDL_GetError();

        std::vector<DIDEVICEINSTANCEA> found;
        ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectCB, &found, DIEDFL_ATTACHEDONLY), DI_OK);
        const DIDEVICEINSTANCEA* mine = nullptr;
        // Other controllers on the machine may be listed too, so the product name picks out the
        // one just attached. The pointer leads into found, which must stay unchanged until
        // CreateDevice has read the GUID.
        for (const auto& d : found)
            if (std::strcmp(d.tszProductName, name) == 0) mine = &d;
        ASSERT_NE(mine, nullptr) << "the virtual device is enumerated";
        ASSERT_EQ(di->CreateDevice(mine->guidInstance, &device, nullptr), DI_OK);
        ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
        ASSERT_EQ(device->SetCooperativeLevel(TestWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        // Set before Acquire, while the device still takes property changes. With this range full
        // travel reads as exactly 1000 or -1000, the values the tests expect.
        DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
        ASSERT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
        ASSERT_EQ(device->Acquire(), DI_OK);
    }

    // Lets SDL turn the virtual state into events and hands them to the layer.
    static void Pump() {
        // The calls that set virtual axes, buttons and hats only store values. This update turns
        // the differences into queued events, which the loop then drains.
        SDL_JoystickUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            DInputHandleSdlEvent(&e);
    }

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
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, "Virtual Pad", SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(device->GetCapabilities(&caps), DI_OK);
    // SDL's six controller axes come out as five because both triggers share Z, and the direction
    // pad is reported as a hat instead of as buttons.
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
    // A hat gives hundredths of a degree clockwise from up, so left is 270 * 100 = 27000.
    EXPECT_EQ(js.rgdwPOV[0], 27000u) << "the direction pad is the hat";

    // The left trigger is still fully pressed from the first read, so its 1000 and the right
    // trigger's -1000 add up to 0.
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    js = Read();
    EXPECT_EQ(js.lZ, 0) << "both triggers cancel";

    // Unplugging makes the device lost; it stays unplugged until SDL sees it again.
    SDL_JoystickClose(handle);
    // Cleared, like the index below, so that TearDown does not close or detach the joystick a
    // second time.
    handle = nullptr;
    SDL_JoystickDetachVirtual(virtualIndex);
    virtualIndex = -1;
    Pump();
    EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
}

TEST_F(DInputSdlControllerTest, RawJoystickLayout) {
    // The unknown type keeps SDL from treating the device as a game controller, so axes map by
    // index. Seven axes are the fewest that include index 6.
    Attach(SDL_JOYSTICK_TYPE_UNKNOWN, "Virtual Stick", 7, 3, 1);
    SDL_JoystickSetVirtualAxis(handle, 2, 32767);
    SDL_JoystickSetVirtualAxis(handle, 6, -32768);
    SDL_JoystickSetVirtualButton(handle, 2, 1);
    SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHTUP);
    DIJOYSTATE js = Read();
    EXPECT_EQ(js.lZ, 1000) << "axis 2 is Z";
    EXPECT_EQ(js.rglSlider[0], -1000) << "axis 6 is the first slider";
    EXPECT_EQ(js.rgbButtons[2], 0x80);
    EXPECT_EQ(js.rgdwPOV[0], 4500u);
}

}  // namespace

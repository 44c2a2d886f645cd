/*
 * Checks the DirectInput 8 layer through its own interfaces: creation, enumeration, setup errors,
 * buffered and immediate reads, focus loss and controllers being unplugged. Input comes mostly
 * from the DInputTest hooks, which act on state shared by the whole layer, and in the last test
 * from hand-made SDL events. Because of that shared state each test starts and ends with a reset.
 * The fixture owns the interface and the devices made through it, and devices are set up in a
 * fixed order: data format, cooperative level, properties, then Acquire.
 */
#include "platform/dinput/dinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/dinput/dinput_testing.h"

namespace {

// A non-null number in place of a real window. Nothing here creates a window; focus is switched
// through a hook or an SDL event.
HWND DInputWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

class DInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        DInputTestReset();
        ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&di), nullptr),
                  DI_OK);
    }
    // Devices go first, then the interface that made them, and the reset comes last so that
    // nothing is still in use when the shared state is cleared.
    void TearDown() override {
        for (IDirectInputDevice8A* d : devices)
            d->Release();
        di->Release();
        DInputTestReset();
    }

    // Makes a device that is ready to be acquired but leaves Acquire to the caller, so properties
    // can still be set. The device joins the list at once and is released by TearDown even if a
    // later step fails. EXPECT is used because ASSERT cannot return from a function that has a
    // result.
    IDirectInputDevice8A* Create(const GUID& guid, const DIDATAFORMAT* format, DWORD coop) {
        IDirectInputDevice8A* d = nullptr;
        EXPECT_EQ(di->CreateDevice(guid, &d, nullptr), DI_OK);
        if (!d) return nullptr;
        devices.push_back(d);
        EXPECT_EQ(d->SetDataFormat(format), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(DInputWindow(), coop), DI_OK);
        return d;
    }

    // Returns an acquired keyboard. The buffer size has to be set before Acquire, and 0 leaves the
    // device unbuffered.
    IDirectInputDevice8A* Keyboard(DWORD bufferSize = 8) {
        IDirectInputDevice8A* k = Create(GUID_SysKeyboard, &c_dfDIKeyboard, 0x15);
        DIPROPDWORD p = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, bufferSize};
        EXPECT_EQ(k->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
        EXPECT_EQ(k->Acquire(), DI_OK);
        return k;
    }

    static BOOL CollectCB(LPCDIDEVICEINSTANCEA inst, LPVOID ctx) {
        static_cast<std::vector<DIDEVICEINSTANCEA>*>(ctx)->push_back(*inst);
        return DIENUM_CONTINUE;
    }

    IDirectInput8A* di = nullptr;
    // Holds one reference per device for TearDown to release. Tests that call CreateDevice
    // themselves must add the device here and not release it.
    std::vector<IDirectInputDevice8A*> devices;
};

TEST(DInputCreate, RejectsWrongVersionInterfaceAndAggregation) {
    DInputTestReset();
    // Starts as a non-null value so that the check below can tell a cleared pointer from an
    // untouched one.
    void* out = reinterpret_cast<void*>(1);
    // Only version 0x0800 is accepted: a lower number is reported as too old and a higher one as a
    // beta.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr) << "the out pointer is cleared on failure";
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, GUID_SysMouse, &out, nullptr), DIERR_NOINTERFACE);
    // The outer object is just a non-null address and not a real IUnknown, so the refusal has to
    // come without a call through it.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, reinterpret_cast<IUnknown*>(&out)),
              DIERR_NOAGGREGATION);
    // Makes an otherwise valid call fail with the given code. The reset at the end keeps the
    // forced failure from reaching later tests.
    DInputTestFailCreate(DIERR_GENERIC);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr), DIERR_GENERIC);
    DInputTestReset();
}

TEST_F(DInputTest, KeyboardBufferDeliversChangesInOrder) {
    IDirectInputDevice8A* k = Keyboard();
    DInputTestKeyDown(DIK_W);
    DInputTestKeyDown(DIK_W);  // a repeat of a held key is not a change
    DInputTestKeyDown(DIK_LSHIFT);
    DInputTestKeyUp(DIK_W);
    EXPECT_EQ(k->Poll(), DI_NOEFFECT) << "a keyboard needs no polling";
    DIDEVICEOBJECTDATA data[8];
    DWORD n = 8;
    ASSERT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
    // Four calls leave three records: W down, left shift down, W up.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(data[0].dwOfs, (DWORD)DIK_W);
    EXPECT_EQ(data[0].dwData, 0x80u);
    EXPECT_EQ(data[1].dwOfs, (DWORD)DIK_LSHIFT);
    EXPECT_EQ(data[2].dwOfs, (DWORD)DIK_W);
    EXPECT_EQ(data[2].dwData, 0u) << "release";
    EXPECT_LT(data[0].dwSequence, data[1].dwSequence);
    // The previous call overwrote n with its record count, so the capacity has to be set again
    // before each read.
    n = 8;
    EXPECT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
    EXPECT_EQ(n, 0u) << "the buffer was drained";
    BYTE keys[256];
    // Immediate state is kept apart from the buffer. Draining the records did not release left
    // shift, which still reads as held.
    ASSERT_EQ(k->GetDeviceState(256, keys), DI_OK);
    EXPECT_EQ(keys[DIK_LSHIFT], 0x80);
    EXPECT_EQ(keys[DIK_W], 0);
}

TEST_F(DInputTest, KeyboardBufferOverflowKeepsTheOldestRecords) {
    IDirectInputDevice8A* k = Keyboard(8);
    // The codes from DIK_1 to DIK_0 are consecutive, in keyboard order, so the loop presses 1 to 9
    // and then 0. With room for 8 records, the presses of 9 and 0 are dropped.
    for (BYTE code = DIK_1; code <= DIK_0; ++code)
        DInputTestKeyDown(code);  // ten changes
    DIDEVICEOBJECTDATA data[16];
    DWORD n = 16;
    // The overflow code still counts as success: the eight stored records are delivered along with
    // it.
    EXPECT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_BUFFEROVERFLOW);
    ASSERT_EQ(n, 8u);
    EXPECT_EQ(data[0].dwOfs, (DWORD)DIK_1);
    EXPECT_EQ(data[7].dwOfs, (DWORD)DIK_8) << "the two newest changes were lost";
    n = 16;
    EXPECT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK) << "overflow reported once";
    // A flush with no buffer and an unlimited count empties the buffer.
    DInputTestKeyUp(DIK_1);
    // With a null array nothing is copied, but n still returns how many records were removed, here
    // the one release of DIK_1.
    n = INFINITE;
    EXPECT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &n, 0), DI_OK);
    EXPECT_EQ(n, 1u);
    n = 16;
    k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0);
    EXPECT_EQ(n, 0u);
}

TEST_F(DInputTest, UnbufferedKeyboardReportsNotBuffered) {
    IDirectInputDevice8A* k = Keyboard(0);
    DWORD n = 8;
    DIDEVICEOBJECTDATA data[8];
    EXPECT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DIERR_NOTBUFFERED);
}

TEST_F(DInputTest, FocusLossGivesInputLostThenNotAcquiredUntilReacquired) {
    IDirectInputDevice8A* k = Keyboard();
    IDirectInputDevice8A* m = Create(GUID_SysMouse, &c_dfDIMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    // A second device on the same mouse, in background mode. It shows that losing focus acts on
    // each device by its cooperative level and not on the mouse as a whole.
    IDirectInputDevice8A* bg = Create(GUID_SysMouse, &c_dfDIMouse, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_EQ(m->Acquire(), DI_OK);
    ASSERT_EQ(bg->Acquire(), DI_OK);
    DInputTestSetFocus(false);
    DInputTestKeyDown(DIK_A);  // typed into another window
    // The first call after the loss reports DIERR_INPUTLOST and uses it up; later calls see a
    // device that is simply not acquired. The mouse below goes through the same two steps with
    // GetDeviceState.
    EXPECT_EQ(k->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(k->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(k->Acquire(), DIERR_OTHERAPPHASPRIO);
    DIMOUSESTATE ms;
    EXPECT_EQ(m->GetDeviceState(sizeof(ms), &ms), DIERR_INPUTLOST);
    EXPECT_EQ(m->GetDeviceState(sizeof(ms), &ms), DIERR_NOTACQUIRED);
    EXPECT_EQ(bg->GetDeviceState(sizeof(ms), &ms), DI_OK) << "background devices keep reading";
    DInputTestSetFocus(true);
    EXPECT_EQ(k->Poll(), DIERR_NOTACQUIRED) << "acquisition does not come back by itself";
    EXPECT_EQ(k->Acquire(), DI_OK);
    // Acquiring a device that is already acquired is harmless and says so with DI_NOEFFECT, which
    // is a success code.
    EXPECT_EQ(k->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(k->Poll(), DI_NOEFFECT);
    DWORD n = 8;
    DIDEVICEOBJECTDATA data[8];
    EXPECT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
    EXPECT_EQ(n, 0u) << "input typed elsewhere is not delivered";
}

TEST_F(DInputTest, MouseReportsMotionSinceLastReadAndButtons) {
    IDirectInputDevice8A* m = Create(GUID_SysMouse, &c_dfDIMouse, 5);
    DIMOUSESTATE ms;
    EXPECT_EQ(m->GetDeviceState(sizeof(ms), &ms), DIERR_NOTACQUIRED);
    DInputTestMouseMove(3, 4);  // before acquisition: not seen
    ASSERT_EQ(m->Acquire(), DI_OK);
    // Moves add up until the next read: -10 + -5 = -15 across and 2 + 0 = 2 down. Wheel units
    // arrive in lZ as they are.
    DInputTestMouseMove(-10, 2);
    DInputTestMouseMove(-5, 0);
    DInputTestMouseWheel(240);
    DInputTestMouseButton(1, true);
    ASSERT_EQ(m->GetDeviceState(sizeof(ms), &ms), DI_OK);
    EXPECT_EQ(ms.lX, -15);
    EXPECT_EQ(ms.lY, 2);
    EXPECT_EQ(ms.lZ, 240);
    EXPECT_EQ(ms.rgbButtons[0], 0);
    EXPECT_EQ(ms.rgbButtons[1], 0x80);
    ASSERT_EQ(m->GetDeviceState(sizeof(ms), &ms), DI_OK);
    EXPECT_EQ(ms.lX, 0) << "motion is relative to the last read";
    EXPECT_EQ(ms.rgbButtons[1], 0x80) << "buttons are state";
    // DIMOUSESTATE2 is larger than ms, so the call must refuse the size before it writes anything.
    EXPECT_EQ(m->GetDeviceState(sizeof(DIMOUSESTATE2), &ms), DIERR_INVALIDPARAM) << "size must match the format";
}

TEST_F(DInputTest, SetupErrorsFollowTheInterface) {
    IDirectInputDevice8A* d = nullptr;
    // This GUID names an axis, not a device, so there is nothing to create.
    EXPECT_EQ(di->CreateDevice(GUID_XAxis, &d, nullptr), DIERR_DEVICENOTREG);
    // One of the further keyboard GUIDs. It opens the keyboard like GUID_SysKeyboard does and has
    // to obey the same setup rules.
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboardEm2, &d, nullptr), DI_OK);
    devices.push_back(d);
    EXPECT_EQ(d->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    EXPECT_EQ(d->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM) << "a keyboard takes the keyboard format";
    EXPECT_EQ(d->SetCooperativeLevel(DInputWindow(), DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(d->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    ASSERT_EQ(d->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    // Both SetCooperativeLevel calls above were refused, yet Acquire succeeds: the data format is
    // the only setup it insists on.
    ASSERT_EQ(d->Acquire(), DI_OK);
    DIPROPDWORD p = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 8};
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DIERR_ACQUIRED);
    EXPECT_EQ(d->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);

    // The forced failure applies to new devices with this GUID. The device made earlier keeps
    // working until its Poll is made to fail separately, by device type.
    DInputTestFailCreateDevice(GUID_SysKeyboardEm2, DIERR_DEVICENOTREG);
    IDirectInputDevice8A* e = nullptr;
    EXPECT_EQ(di->CreateDevice(GUID_SysKeyboardEm2, &e, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(e, nullptr);
    DInputTestFailMethod(DI8DEVTYPE_KEYBOARD, DINPUT_TEST_POLL, DIERR_GENERIC);
    EXPECT_EQ(d->Poll(), DIERR_GENERIC);
}

TEST_F(DInputTest, EnumeratesAttachedControllersByName) {
    int a = DInputTestPlugController("Pad A", 2, 4);
    int b = DInputTestPlugController("Pad B", 2, 4);
    ASSERT_GE(b, 0);
    // From here on Pad A is known but not attached, which is what separates the two enumeration
    // flags below.
    DInputTestUnplugController(a);
    std::vector<DIDEVICEINSTANCEA> found;
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectCB, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].tszProductName, "Pad B");
    found.clear();
    di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectCB, &found, DIEDFL_ALLDEVICES);
    EXPECT_EQ(found.size(), 2u) << "an unplugged controller is still known";
    EXPECT_NE(found[0].guidInstance, found[1].guidInstance);
    found.clear();
    di->EnumDevices(DI8DEVCLASS_ALL, CollectCB, &found, DIEDFL_ATTACHEDONLY);
    // The keyboard and mouse come first and the attached controller last. The next test relies on
    // the same order.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].guidInstance, GUID_SysKeyboard);
    EXPECT_EQ(found[1].guidInstance, GUID_SysMouse);
}

// A device describes itself as enumeration described it; a keyboard or mouse made from
// another of its GUIDs names that GUID as instance and product.
TEST_F(DInputTest, DeviceInfoMatchesTheEnumeratedInstance) {
    ASSERT_GE(DInputTestPlugController("Pad B", 2, 4), 0);
    std::vector<DIDEVICEINSTANCEA> found;
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_ALL, CollectCB, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    ASSERT_EQ(found.size(), 3u);
    // Runs parallel to found, so it must follow the enumeration order: keyboard, mouse,
    // controller.
    const DWORD types[] = {DI8DEVTYPE_KEYBOARD, DI8DEVTYPE_MOUSE, DI8DEVTYPE_GAMEPAD};
    for (size_t i = 0; i < found.size(); ++i) {
        const DIDEVICEINSTANCEA& e = found[i];
        EXPECT_EQ(e.dwSize, sizeof(DIDEVICEINSTANCEA));
        EXPECT_EQ(e.dwDevType, types[i]);
        EXPECT_STREQ(e.tszInstanceName, e.tszProductName);
        IDirectInputDevice8A* d = nullptr;
        ASSERT_EQ(di->CreateDevice(e.guidInstance, &d, nullptr), DI_OK) << e.tszProductName;
        devices.push_back(d);
        DIDEVICEINSTANCEA info = {};
        // The caller has to fill in the size before GetDeviceInfo; a wrong one is refused, as the
        // end of this test shows.
        info.dwSize = sizeof(info);
        ASSERT_EQ(d->GetDeviceInfo(&info), DI_OK) << e.tszProductName;
        EXPECT_EQ(info.guidInstance, e.guidInstance) << e.tszProductName;
        EXPECT_EQ(info.guidProduct, e.guidProduct) << e.tszProductName;
        EXPECT_EQ(info.dwDevType, e.dwDevType) << e.tszProductName;
        EXPECT_STREQ(info.tszProductName, e.tszProductName);
        EXPECT_STREQ(info.tszInstanceName, e.tszInstanceName);
    }
    EXPECT_STREQ(found[2].tszProductName, "Pad B");
    EXPECT_NE(found[2].guidProduct, found[2].guidInstance) << "a controller has a product GUID of its own";

    IDirectInputDevice8A* em = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboardEm, &em, nullptr), DI_OK);
    devices.push_back(em);
    DIDEVICEINSTANCEA info = {};
    info.dwSize = sizeof(info);
    ASSERT_EQ(em->GetDeviceInfo(&info), DI_OK);
    EXPECT_EQ(info.guidInstance, GUID_SysKeyboardEm);
    EXPECT_EQ(info.guidProduct, GUID_SysKeyboardEm);
    EXPECT_STREQ(info.tszProductName, "Keyboard");
    info.dwSize = sizeof(info) - 4;
    EXPECT_EQ(em->GetDeviceInfo(&info), DIERR_INVALIDPARAM) << "the record size is checked";
}

TEST_F(DInputTest, JoystickAxesApplyDeadZoneAndRange) {
    // Forty buttons are more than the 32 that DIJOYSTATE can hold, while the capabilities still
    // report all of them.
    int id = DInputTestPlugController("Wheel", 8, 40);
    std::vector<DIDEVICEINSTANCEA> found;
    di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectCB, &found, DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(found.size(), 1u);
    IDirectInputDevice8A* j = Create(found[0].guidInstance, &c_dfDIJoystick, 5);
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(j->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwButtons, 40u);
    EXPECT_EQ(caps.dwAxes, 8u);
    // Steps through the eight LONG axes at the start of DIJOYSTATE: six stick axes at offsets 0 to
    // 20 and two sliders at 24 and 28. Dead zones count in units of 1/10000, so 250 is 2.5 % and
    // 500 is 5 %.
    for (DWORD ofs = 0; ofs < 32; ofs += 4) {
        DIPROPDWORD dz = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), ofs, DIPH_BYOFFSET}, ofs >= 24 ? 500u : 250u};
        DIPROPRANGE r = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), ofs, DIPH_BYOFFSET}, -1000, 1000};
        EXPECT_EQ(j->SetProperty(DIPROP_DEADZONE, &dz.diph), DI_OK);
        EXPECT_EQ(j->SetProperty(DIPROP_RANGE, &r.diph), DI_OK);
    }
    // Offset 2 falls in the middle of lX, so it does not name the start of an object.
    DIPROPRANGE bad = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 2, DIPH_BYOFFSET}, -1, 1};
    EXPECT_EQ(j->SetProperty(DIPROP_RANGE, &bad.diph), DIERR_OBJECTNOTFOUND) << "offset 2 is no axis";
    ASSERT_EQ(j->Acquire(), DI_OK);
    // Raw values run from -32768 to 32767. For example 800 / 32767 is about 0.0244, just inside a
    // dead zone of 0.025, and 1600 / 32767 is about 0.0488, just inside 0.05. Beyond the dead zone
    // the rest of the travel is stretched over the whole range, so 16384 gives 0.475 / 0.975 =
    // 0.487, or 487 of 1000.
    struct Case {
        int axis;
        LONG raw;
        LONG expected;
        const char* why;
    } cases[] = {
        {0, 0, 0, "rest is the centre"},
        {0, 800, 0, "inside the 2.5 % dead zone"},
        {0, 32767, 1000, "full travel right"},
        {0, -32768, -1000, "full travel left"},
        {1, 16384, 487, "half travel: (0.5 - 0.025) / 0.975 of the half range"},
        {6, 1600, 0, "inside the 5 % slider dead zone"},
        {6, -32768, -1000, "slider at its end"},
    };
    for (const Case& c : cases) {
        DInputTestControllerAxis(id, c.axis, c.raw);
        EXPECT_EQ(j->Poll(), DI_OK);
        DIJOYSTATE js;
        ASSERT_EQ(j->GetDeviceState(sizeof(js), &js), DI_OK);
        // Axes 0 to 5 are consecutive LONGs from lX on, so they can be indexed from there; axis 6
        // is read by name as the first slider.
        LONG got = c.axis == 6 ? js.rglSlider[0] : (&js.lX)[c.axis];
        EXPECT_EQ(got, c.expected) << c.why;
        DInputTestControllerAxis(id, c.axis, 0);
    }
    DInputTestControllerButton(id, 31, true);
    // Button 35 has no place in DIJOYSTATE. The read must still succeed and report button 31, the
    // last one that fits.
    DInputTestControllerButton(id, 35, true);
    DIJOYSTATE js;
    ASSERT_EQ(j->GetDeviceState(sizeof(js), &js), DI_OK);
    EXPECT_EQ(js.rgbButtons[31], 0x80);
    EXPECT_EQ(js.rgdwPOV[0], 0xFFFFFFFFu) << "a centred hat";
}

TEST_F(DInputTest, UnpluggedControllerFailsUntilPluggedBack) {
    int id = DInputTestPlugController("Pad", 2, 2);
    std::vector<DIDEVICEINSTANCEA> found;
    di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectCB, &found, DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(found.size(), 1u);
    IDirectInputDevice8A* j = Create(found[0].guidInstance, &c_dfDIJoystick, 5);
    ASSERT_EQ(j->Acquire(), DI_OK);
    // Held down on purpose, so that the state after plugging back in can show whether the press
    // was forgotten.
    DInputTestControllerButton(id, 0, true);
    DInputTestUnplugController(id);
    EXPECT_EQ(j->Poll(), DIERR_INPUTLOST);
    // Acquire tells the two kinds of loss apart: DIERR_UNPLUGGED here, DIERR_OTHERAPPHASPRIO when
    // the focus is elsewhere.
    EXPECT_EQ(j->Acquire(), DIERR_UNPLUGGED);
    EXPECT_EQ(j->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(di->GetDeviceStatus(found[0].guidInstance), DI_NOTATTACHED);
    // The same device object works again after this; only Acquire is needed, not a new
    // CreateDevice or setup.
    DInputTestReplugController(id);
    EXPECT_EQ(j->Acquire(), DI_OK);
    DIJOYSTATE js;
    ASSERT_EQ(j->GetDeviceState(sizeof(js), &js), DI_OK);
    EXPECT_EQ(js.rgbButtons[0], 0) << "a button held at the unplug is not held after it";
}

TEST_F(DInputTest, SdlEventsReachTheDevices) {
    IDirectInputDevice8A* k = Keyboard();
    IDirectInputDevice8A* m = Create(GUID_SysMouse, &c_dfDIMouse, 5);
    ASSERT_EQ(m->Acquire(), DI_OK);
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RALT;
    DInputHandleSdlEvent(&e);
    e.key.repeat = 1;  // auto-repeat is not a change
    DInputHandleSdlEvent(&e);
    // SDL_Event is a union, so it is cleared between events to keep the key's data from being read
    // as wheel or motion fields.
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // SDL counts wheel notches and DirectInput counts 120 per notch, so -1 becomes -120 in lZ.
    e.wheel.y = -1;
    DInputHandleSdlEvent(&e);
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 7;
    e.motion.yrel = -3;
    DInputHandleSdlEvent(&e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    // SDL numbers buttons from 1 and the mouse state from 0. The first side button is SDL's 4 and
    // lands in rgbButtons[3].
    e.button.button = SDL_BUTTON_X1;
    DInputHandleSdlEvent(&e);

    DIDEVICEOBJECTDATA data[8];
    DWORD n = 8;
    ASSERT_EQ(k->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(data[0].dwOfs, (DWORD)DIK_RMENU);
    DIMOUSESTATE ms;
    ASSERT_EQ(m->GetDeviceState(sizeof(ms), &ms), DI_OK);
    EXPECT_EQ(ms.lX, 7);
    EXPECT_EQ(ms.lY, -3);
    EXPECT_EQ(ms.lZ, -120) << "one notch towards the user";
    EXPECT_EQ(ms.rgbButtons[3], 0x80) << "the first side button";

    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    DInputHandleSdlEvent(&e);
    EXPECT_FALSE(DInputTestHasFocus());
    EXPECT_EQ(m->GetDeviceState(sizeof(ms), &ms), DIERR_INPUTLOST);
    // The event is still a window event from above, so only its kind has to change.
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    DInputHandleSdlEvent(&e);
    EXPECT_TRUE(DInputTestHasFocus());
}

}  // namespace

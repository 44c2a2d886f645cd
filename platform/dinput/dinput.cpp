// DirectInput 8 objects over the process-wide input state.
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dinput/dinput_local.h"
#include "platform/dinput/dinput_testing.h"
#include "platform/win32/win32_refcount.h"

// ---------------------------------------------------------------------------------------
// Identifiers and formats.

#define DI_GUID_TAIL \
    { 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00 }

const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID IID_IDirectInputDevice8A = {0x54D41080, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, DI_GUID_TAIL};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, DI_GUID_TAIL};
const GUID GUID_Joystick = {0x6F1D2B70, 0xD5A0, 0x11CF, DI_GUID_TAIL};
const GUID GUID_SysMouseEm = {0x6F1D2B80, 0xD5A0, 0x11CF, DI_GUID_TAIL};
const GUID GUID_SysMouseEm2 = {0x6F1D2B81, 0xD5A0, 0x11CF, DI_GUID_TAIL};
const GUID GUID_SysKeyboardEm = {0x6F1D2B82, 0xD5A0, 0x11CF, DI_GUID_TAIL};
const GUID GUID_SysKeyboardEm2 = {0x6F1D2B83, 0xD5A0, 0x11CF, DI_GUID_TAIL};
const GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_RxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_RyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_RzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_Slider = {0xA36D02E4, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_Button = {0xA36D02F0, 0xC9F3, 0x11CF, DI_GUID_TAIL};
const GUID GUID_Key = {0x55728220, 0xD33C, 0x11CF, DI_GUID_TAIL};
const GUID GUID_POV = {0xA36D02F2, 0xC9F3, 0x11CF, DI_GUID_TAIL};

// The standard formats are recognised by identity; their object lists are not needed.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 256, 0, nullptr};
// The object list is empty, so what matters here is dwDataSize: GetDeviceState accepts a buffer
// only if its size equals it exactly.
const DIDATAFORMAT c_dfDIMouse = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE2), 0, nullptr};

// ---------------------------------------------------------------------------------------
// Process-wide state.

DInputState& DInputGlobal() {
    // Allocated on first use and not destroyed at exit, so a device or interface released late in
    // shutdown can still unregister itself here.
    static DInputState* state = [] {
        DInputState* s = new DInputState();
        // Focus is assumed until a source reports otherwise; starting at false would make every
        // foreground-level Acquire fail with DIERR_OTHERAPPHASPRIO until the first focus change.
        s->focused = true;
        return s;
    }();
    return *state;
}

static bool GuidIsKeyboard(const GUID& g) {
    return g == GUID_SysKeyboard || g == GUID_SysKeyboardEm || g == GUID_SysKeyboardEm2;
}
static bool GuidIsMouse(const GUID& g) { return g == GUID_SysMouse || g == GUID_SysMouseEm || g == GUID_SysMouseEm2; }

// Instance records: the system keyboard and mouse carry one GUID as instance and product;
// both names are the device's name.
static void FillSystemInstance(DIDEVICEINSTANCEA& d, const GUID& guid, DWORD type, const char* name) {
    d = {};
    d.dwSize = sizeof(d);
    d.guidInstance = d.guidProduct = guid;
    d.dwDevType = type;
    // The copy is unbounded, so name must fit the record. The callers pass the short literals
    // "Keyboard" and "Mouse".
    std::strcpy(d.tszProductName, name);
    std::strcpy(d.tszInstanceName, name);
}
static void FillControllerInstance(const DInputController& pad, DIDEVICEINSTANCEA& d) {
    d = {};
    d.dwSize = sizeof(d);
    d.guidInstance = pad.instance;
    d.guidProduct = pad.product;
    d.dwDevType = DI8DEVTYPE_GAMEPAD;
    // Controller names come from outside, so the copy is bounded and a longer name is cut to
    // MAX_PATH - 1 characters.
    std::snprintf(d.tszProductName, MAX_PATH, "%s", pad.name);
    std::snprintf(d.tszInstanceName, MAX_PATH, "%s", pad.name);
}

// ---------------------------------------------------------------------------------------
// Devices.

class DInputDevice final : public RefCounted<IDirectInputDevice8A> {
public:
    // For a keyboard or mouse, controller is -1. The axis settings start at range 0 to 65535, no
    // dead zone and saturation only at full travel.
    DInputDevice(DInputKind kind, int controller, const GUID& guid) : kind(kind), controller(controller), guid(guid) {
        for (int i = 0; i < DINPUT_AXES; ++i) {
            rangeMin[i] = 0;
            rangeMax[i] = 0xFFFF;
            deadZone[i] = 0;
            saturation[i] = 10000;
        }
        // The list holds a plain pointer without taking a reference, so it does not keep the
        // device alive. The destructor has to take the entry out again.
        DInputGlobal().devices.push_back(this);
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IDirectInputDevice8A) {
            AddRef();
            *object = static_cast<IDirectInputDevice8A*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT GetCapabilities(LPDIDEVCAPS caps) override {
        // A non-zero result set by a test is returned before the arguments are looked at, so the
        // caller's buffer stays untouched. The other methods that call Injected do the same.
        if (HRESULT hr = Injected(DINPUT_TEST_GETCAPABILITIES)) return hr;
        // Accepts the shorter structure that ends before the force feedback fields as well as the
        // full one.
        if (!caps || caps->dwSize < offsetof(DIDEVCAPS, dwFFSamplePeriod)) return DIERR_INVALIDPARAM;
        // Limits the copy at the end to what both sides have: a short structure is not overrun,
        // and bytes past a full one are left as they were.
        DWORD size = std::min<DWORD>(caps->dwSize, sizeof(DIDEVCAPS));
        DIDEVCAPS c = {};
        c.dwSize = caps->dwSize;
        c.dwFlags = DIDC_ATTACHED;
        if (kind == DINPUT_KIND_KEYBOARD) {
            c.dwDevType = DI8DEVTYPE_KEYBOARD;
            c.dwButtons = 128;
        } else if (kind == DINPUT_KIND_MOUSE) {
            c.dwDevType = DI8DEVTYPE_MOUSE;
            c.dwAxes = 3;
            c.dwButtons = 5;
        } else {
            const DInputController& pad = Pad();
            // Read from the slot at each call, so the attached flag follows plugging and
            // unplugging during the life of the device.
            c.dwFlags = pad.plugged ? (DIDC_ATTACHED | DIDC_POLLEDDEVICE) : DIDC_POLLEDDEVICE;
            c.dwDevType = DI8DEVTYPE_GAMEPAD;
            c.dwAxes = pad.axisCount;
            c.dwButtons = pad.buttonCount;
            c.dwPOVs = pad.povCount;
        }
        std::memcpy(caps, &c, size);
        return DI_OK;
    }

    HRESULT GetProperty(DIPROPID property, LPDIPROPHEADER header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        // Property identifiers are small integers carried in a pointer type, so they are compared
        // as numbers and never dereferenced.
        uintptr_t id = (uintptr_t)property;
        if (id == 1 || id == 2 || id == 5 || id == 6 || id == 9 || id == 10) {
            if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
            DWORD& out = reinterpret_cast<DIPROPDWORD*>(header)->dwData;
            int axis = 0;
            // Dead zone and saturation are kept per axis, so the header must name one by offset. A
            // whole-device header makes AxisOf return -1 and ends in DIERR_OBJECTNOTFOUND,
            // although SetProperty accepts it.
            if ((id == 5 || id == 6) && (axis = AxisOf(header)) < 0) return DIERR_OBJECTNOTFOUND;
            switch (id) {
            case 1: out = bufferSize; break;
            case 2: out = axisMode; break;
            case 5: out = deadZone[axis]; break;
            case 6: out = saturation[axis]; break;
            case 9: out = autoCenter; break;
            default: out = calibration; break;
            }
            return DI_OK;
        }
        if (id == 4) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            int axis = AxisOf(header);
            if (axis < 0) return DIERR_OBJECTNOTFOUND;
            DIPROPRANGE* r = reinterpret_cast<DIPROPRANGE*>(header);
            r->lMin = rangeMin[axis];
            r->lMax = rangeMax[axis];
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT SetProperty(DIPROPID property, LPCDIPROPHEADER header) override {
        if (HRESULT hr = Injected(DINPUT_TEST_SETPROPERTY)) return hr;
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        uintptr_t id = (uintptr_t)property;
        if (id == 4) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            if (kind != DINPUT_KIND_JOYSTICK) return DIERR_UNSUPPORTED;
            // The range is fixed while the device is acquired, whereas the dead zone and
            // saturation below may change at any time.
            if (acquired) return DIERR_ACQUIRED;
            const DIPROPRANGE* r = reinterpret_cast<const DIPROPRANGE*>(header);
            // An empty or reversed range is refused, so MapAxis can count on the low end lying
            // below the high end.
            if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
            return ForAxes(header, [&](int a) {
                rangeMin[a] = r->lMin;
                rangeMax[a] = r->lMax;
            });
        }
        // Runs before the identifier is examined, so an unknown property with another structure
        // size yields DIERR_INVALIDPARAM, not DIERR_UNSUPPORTED.
        if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
        DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        switch (id) {
        case 1:
            if (header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            if (acquired) return DIERR_ACQUIRED;
            // Events already queued are not trimmed to the new size. They cannot be read before
            // the next Acquire, which clears them.
            bufferSize = value;
            return DI_OK;
        case 2:
            if (header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            if (acquired) return DIERR_ACQUIRED;
            if (value > DIPROPAXISMODE_REL) return DIERR_INVALIDPARAM;
            axisMode = value;
            return DI_OK;
        case 5:
        case 6:
            if (kind != DINPUT_KIND_JOYSTICK) return DIERR_UNSUPPORTED;
            // Both values are in ten-thousandths of the travel from the centre to one end: 2500 is
            // a quarter of the way, 10000 all of it.
            if (value > 10000) return DIERR_INVALIDPARAM;
            return ForAxes(header, [&](int a) { (id == 5 ? deadZone : saturation)[a] = value; });
        case 9:
            if (header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            if (value > DIPROPAUTOCENTER_ON) return DIERR_INVALIDPARAM;
            autoCenter = value;
            return DI_OK;
        case 10:
            if (header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            if (value > DIPROPCALIBRATIONMODE_RAW) return DIERR_INVALIDPARAM;
            calibration = value;
            return DI_OK;
        default: return DIERR_UNSUPPORTED;
        }
    }

    HRESULT Acquire() override {
        if (HRESULT hr = Injected(DINPUT_TEST_ACQUIRE)) return hr;
        // A data format has to be chosen first, since the read methods depend on it.
        if (!format) return DIERR_INVALIDPARAM;
        if ((coop & DISCL_FOREGROUND) && !DInputGlobal().focused) return DIERR_OTHERAPPHASPRIO;
        if (kind == DINPUT_KIND_JOYSTICK && !Pad().plugged) return DIERR_UNPLUGGED;
        // Comes after the checks above and before the reset below, so a second Acquire on an
        // acquired device keeps its queued events and motion.
        if (acquired) return DI_NOEFFECT;
        acquired = true;
        lost = false;
        // Drops events and motion left from an earlier acquisition. The shared key and button
        // tables are not touched, so a key already held shows in GetDeviceState without a buffered
        // event.
        ClearPending();
        // Relative mode is switched on only for an exclusive mouse. Unacquire and OnFocus switch
        // it off under the same test, so the three conditions must stay alike.
        if (kind == DINPUT_KIND_MOUSE && (coop & DISCL_EXCLUSIVE)) DInputSdlSetRelativeMouse(true);
        return DI_OK;
    }

    HRESULT Unacquire() override {
        // Giving up the device also forgets a loss not yet reported, so the next read returns
        // DIERR_NOTACQUIRED instead of DIERR_INPUTLOST.
        lost = false;
        if (!acquired) return DI_NOEFFECT;
        acquired = false;
        if (kind == DINPUT_KIND_MOUSE && (coop & DISCL_EXCLUSIVE)) DInputSdlSetRelativeMouse(false);
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        if (HRESULT hr = Injected(DINPUT_TEST_GETDEVICESTATE)) return hr;
        if (!data || !format || size != format->dwDataSize) return DIERR_INVALIDPARAM;
        // Checked after the arguments, because Readable uses up the single DIERR_INPUTLOST report
        // and a malformed call should not consume it.
        if (HRESULT hr = Readable()) return hr;
        DInputState& st = DInputGlobal();
        if (kind == DINPUT_KIND_KEYBOARD) {
            // The table is indexed by key code and holds 0x80 for a key that is down and 0 for one
            // that is up.
            std::memcpy(data, st.keys, 256);
        } else if (kind == DINPUT_KIND_MOUSE) {
            DIMOUSESTATE2 m = {};
            // Sums gathered by OnMouseMotion since the last read or Acquire: moves of 5 and then
            // -2 read as 3.
            m.lX = motion[0];
            m.lY = motion[1];
            m.lZ = motion[2];
            for (int i = 0; i < DINPUT_MOUSE_BUTTONS; ++i)
                m.rgbButtons[i] = st.mouseButtons[i];
            // Relative axes report the motion since the last read.
            motion[0] = motion[1] = motion[2] = 0;
            // DIMOUSESTATE is the leading part of DIMOUSESTATE2, so one filled structure serves
            // both formats; the smaller size just cuts off the extra buttons.
            std::memcpy(data, &m, size);
        } else {
            DIJOYSTATE2 j = {};
            const DInputController& pad = Pad();
            // Fixes which field each axis index feeds. The order follows the structure's layout,
            // on which AxisOf relies when it divides an offset by 4.
            LONG* axes[DINPUT_AXES] = {&j.lX, &j.lY, &j.lZ, &j.lRx, &j.lRy, &j.lRz, &j.rglSlider[0], &j.rglSlider[1]};
            // An axis the controller lacks reads 0 whatever its range; the others go through the
            // range, dead zone and saturation settings.
            for (int a = 0; a < DINPUT_AXES; ++a)
                *axes[a] = a < pad.axisCount ? MapAxis(a, pad.axes[a]) : 0;
            // 0xFFFFFFFF is the centred position, so a hat the controller lacks looks like one
            // that is not pressed.
            for (int p = 0; p < DINPUT_POVS; ++p)
                j.rgdwPOV[p] = p < pad.povCount ? pad.pov[p] : 0xFFFFFFFF;
            // DIJOYSTATE has room for 32 buttons. As with the mouse, the smaller structure is the
            // start of the larger one, so the copy below fits both.
            int buttons = size == sizeof(DIJOYSTATE) ? 32 : DINPUT_JOY_BUTTONS;
            for (int b = 0; b < buttons && b < pad.buttonCount; ++b)
                j.rgbButtons[b] = pad.buttons[b];
            std::memcpy(data, &j, size);
        }
        return DI_OK;
    }

    HRESULT GetDeviceData(DWORD objectSize, LPDIDEVICEOBJECTDATA data, LPDWORD inOut, DWORD flags) override {
        if (HRESULT hr = Injected(DINPUT_TEST_GETDEVICEDATA)) return hr;
        if (!inOut || objectSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
        if (!format) return DIERR_INVALIDPARAM;
        // Controller input is stored in the shared slot and not queued per device, so a joystick
        // has nothing to return here, whatever its buffer size.
        if (bufferSize == 0 || kind == DINPUT_KIND_JOYSTICK) return DIERR_NOTBUFFERED;
        if (HRESULT hr = Readable()) return hr;
        // On entry inOut holds the room in data, on return the number of events handled. With 5
        // queued and room for 3, the three oldest are taken and two stay.
        DWORD n = std::min<DWORD>(*inOut, (DWORD)buffer.size());
        if (data) std::copy(buffer.begin(), buffer.begin() + n, data);
        // Also runs when data is null, so such a call discards up to the given number of events
        // without copying them. DIGDD_PEEK leaves the queue as it is.
        if (!(flags & DIGDD_PEEK)) buffer.erase(buffer.begin(), buffer.begin() + n);
        *inOut = n;
        // DI_BUFFEROVERFLOW is a success code: the events returned are valid, but later ones were
        // dropped. It is reported until a read without DIGDD_PEEK clears it.
        HRESULT result = overflow ? DI_BUFFEROVERFLOW : DI_OK;
        if (!(flags & DIGDD_PEEK)) overflow = false;
        return result;
    }

    HRESULT SetDataFormat(LPCDIDATAFORMAT f) override {
        if (HRESULT hr = Injected(DINPUT_TEST_SETDATAFORMAT)) return hr;
        // Buffer sizes and the layout of reads follow from the format, so it cannot change under
        // an acquired device.
        if (acquired) return DIERR_ACQUIRED;
        bool ok = false;
        if (kind == DINPUT_KIND_KEYBOARD)
            ok = f == &c_dfDIKeyboard;
        else if (kind == DINPUT_KIND_MOUSE)
            ok = f == &c_dfDIMouse || f == &c_dfDIMouse2;
        else
            ok = f == &c_dfDIJoystick || f == &c_dfDIJoystick2;
        if (!ok) return DIERR_INVALIDPARAM;
        format = f;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        if (HRESULT hr = Injected(DINPUT_TEST_SETCOOPERATIVELEVEL)) return hr;
        bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
        bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
        // Exactly one flag of each pair must be given. Both set or both clear makes the two values
        // equal and is refused; DISCL_EXCLUSIVE with DISCL_FOREGROUND passes.
        if (exclusive == shared || fore == back) return DIERR_INVALIDPARAM;
        if ((flags & DISCL_NOWINKEY) && kind != DINPUT_KIND_KEYBOARD) return DIERR_INVALIDPARAM;
        // A foreground level needs the window whose focus it follows.
        if (fore && !window) return DIERR_INVALIDPARAM;
        // Unacquire and OnFocus look at coop to decide whether to end relative mouse mode, so the
        // level must not change between Acquire and release.
        if (acquired) return DIERR_ACQUIRED;
        coop = flags;
        this->window = window;
        if (window) DInputSdlSyncFocus(window);
        return DI_OK;
    }

    HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA info) override {
        if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
        DIDEVICEINSTANCEA d;
        if (kind == DINPUT_KIND_KEYBOARD) {
            FillSystemInstance(d, guid, DI8DEVTYPE_KEYBOARD, "Keyboard");
        } else if (kind == DINPUT_KIND_MOUSE) {
            FillSystemInstance(d, guid, DI8DEVTYPE_MOUSE, "Mouse");
        } else {
            FillControllerInstance(Pad(), d);
            d.guidInstance = guid;  // the GUID the device was created with
        }
        *info = d;
        return DI_OK;
    }

    HRESULT Poll() override {
        if (HRESULT hr = Injected(DINPUT_TEST_POLL)) return hr;
        if (!format) return DIERR_NOTINITIALIZED;
        // Shares the one-time loss report with the reads: if Poll returns DIERR_INPUTLOST, a
        // GetDeviceState right after it gets DIERR_NOTACQUIRED.
        if (HRESULT hr = Readable()) return hr;
        // Keyboards and mice deliver data without polling; controllers are polled devices.
        return kind == DINPUT_KIND_JOYSTICK ? DI_OK : DI_NOEFFECT;
    }

    // Input arriving from a source.
    void OnKey(BYTE dik, bool down) {
        if (kind == DINPUT_KIND_KEYBOARD && acquired) Record(dik, down ? 0x80 : 0);
    }
    void OnMouseMotion(int axis, LONG delta) {
        if (kind != DINPUT_KIND_MOUSE || !acquired) return;
        // Motion is kept twice, as a sum for GetDeviceState and as single events for
        // GetDeviceData. Reading one does not drain the other, and the sum grows even with no
        // buffer set.
        motion[axis] += delta;
        // The three axes are consecutive 4-byte fields, so axis 2, the wheel, gets the offset of
        // lZ. A negative delta keeps its bit pattern: -3 is stored as 0xFFFFFFFD.
        Record(DIMOFS_X + 4 * axis, (DWORD)delta);
    }
    void OnMouseButton(int button, bool down) {
        if (kind == DINPUT_KIND_MOUSE && acquired) Record(DIMOFS_BUTTON0 + button, down ? 0x80 : 0);
    }
    void OnFocus(bool focused) {
        // Only the loss of focus acts, and only on foreground devices. Regaining it does not
        // acquire the device again; the application has to call Acquire.
        if (focused || !(coop & DISCL_FOREGROUND) || !acquired) return;
        // The state is changed here directly because Unacquire would clear lost, and the
        // application would not see DIERR_INPUTLOST.
        acquired = false;
        lost = true;
        if (kind == DINPUT_KIND_MOUSE && (coop & DISCL_EXCLUSIVE)) DInputSdlSetRelativeMouse(false);
    }
    void OnUnplug(int index) {
        if (kind != DINPUT_KIND_JOYSTICK || controller != index || !acquired) return;
        acquired = false;
        lost = true;
    }
    void ClearPending() {
        buffer.clear();
        overflow = false;
        motion[0] = motion[1] = motion[2] = 0;
    }

private:
    ~DInputDevice() override {
        // Ends relative mouse mode if this device had turned it on.
        if (acquired) Unacquire();
        auto& list = DInputGlobal().devices;
        // The input sources walk this list and call through its pointers, so the entry must be
        // gone before the memory is.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    // Valid only for joystick devices. Keyboards and mice have index -1, so callers test kind
    // first.
    const DInputController& Pad() const { return DInputGlobal().controllers[controller]; }

    // Zero means no failure is set for this kind and method. The setting applies to every device
    // of the kind, not to one object.
    HRESULT Injected(DInputTestMethod method) const { return DInputGlobal().failMethod[kind][method]; }

    // The acquisition check shared by every read: a device that lost its acquisition
    // reports DIERR_INPUTLOST once and DIERR_NOTACQUIRED from then on.
    HRESULT Readable() {
        if (lost) {
            lost = false;
            return DIERR_INPUTLOST;
        }
        return acquired ? DI_OK : DIERR_NOTACQUIRED;
    }

    void Record(DWORD offset, DWORD value) {
        if (bufferSize == 0) return;
        DInputState& st = DInputGlobal();
        // When the queue is full the new event is dropped and the older ones stay. With a buffer
        // size of 2, a third event only sets overflow.
        if (buffer.size() >= bufferSize) {
            overflow = true;
            return;
        }
        DIDEVICEOBJECTDATA d = {};
        d.dwOfs = offset;
        d.dwData = value;
        d.dwTimeStamp = st.timeStamp;
        // The counter is shared by all devices, so events read from a keyboard and a mouse can be
        // put in order. A dropped event uses no number.
        d.dwSequence = ++st.sequence;
        buffer.push_back(d);
    }

    // Axis index for a by-offset header; -1 when the object is not an axis.
    int AxisOf(LPCDIPROPHEADER header) const {
        if (kind != DINPUT_KIND_JOYSTICK || header->dwHow != DIPH_BYOFFSET) return -1;
        // Each axis takes 4 bytes at the start of the joystick structure, so offset 12 is axis 3,
        // lRx. Offsets between fields or past the last axis are refused.
        if (header->dwObj % 4 != 0 || header->dwObj >= 4 * DINPUT_AXES) return -1;
        int axis = (int)(header->dwObj / 4);
        return axis < Pad().axisCount ? axis : -1;
    }

    template <class F>
    HRESULT ForAxes(LPCDIPROPHEADER header, F set) {
        // A whole-device header sets every axis slot, including those the controller lacks, and
        // must carry object 0.
        if (header->dwHow == DIPH_DEVICE) {
            if (header->dwObj != 0) return DIERR_INVALIDPARAM;
            for (int a = 0; a < DINPUT_AXES; ++a)
                set(a);
            return DI_OK;
        }
        int axis = AxisOf(header);
        if (axis < 0) return DIERR_OBJECTNOTFOUND;
        set(axis);
        return DI_OK;
    }

    // Raw -32768..32767 onto the axis range: inside the dead zone the axis reads its
    // centre; beyond it the remaining travel up to the saturation point spans the whole
    // half range, so the edge of the dead zone reads the centre and full travel the end.
    LONG MapAxis(int a, LONG raw) const {
        // The two halves have different divisors so that -32768 gives exactly -1 and 32767 exactly
        // 1. Example: raw -16384 gives -0.5; with dead zone 2500, saturation 7500 and range -1000
        // to 1000, t is 0.25 / 0.5 = 0.5 and the result is -500.
        double v = raw < 0 ? raw / 32768.0 : raw / 32767.0;
        double mag = v < 0 ? -v : v;
        double dz = deadZone[a] / 10000.0, sat = saturation[a] / 10000.0;
        double t;
        // Tested first, so the dead zone wins where it overlaps the saturation point, and an axis
        // at rest reads the centre even with a dead zone of 0.
        if (mag <= dz)
            t = 0.0;
        else if (mag >= sat || sat <= dz)
            t = 1.0;
        else
            t = (mag - dz) / (sat - dz);
        double lo = rangeMin[a], hi = rangeMax[a], centre = (lo + hi) / 2.0;
        double out = v < 0 ? centre - t * (centre - lo) : centre + t * (hi - centre);
        // Rounds to nearest with halves away from zero, as the cast alone would cut towards zero.
        // At rest the default range has its centre at 32767.5 and reads 32768.
        return (LONG)(out < 0 ? out - 0.5 : out + 0.5);
    }

public:
    const DInputKind kind;
    // Slot in the shared controller table, fixed for the life of the device; -1 for a keyboard or
    // mouse.
    const int controller;

private:
    GUID guid;
    // Null until SetDataFormat succeeds, then the address of one of the static formats above,
    // which the device does not own.
    const DIDATAFORMAT* format = nullptr;
    // The starting level needs neither focus nor a window, so a device can be acquired without a
    // call to SetCooperativeLevel.
    DWORD coop = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    HWND window = nullptr;
    bool acquired = false;
    // Set when focus or the controller goes away while acquired, and cleared by the first read,
    // Acquire or Unacquire. It is not true together with acquired.
    bool lost = false;
    // Greatest number of queued events; 0 turns recording off and makes GetDeviceData return
    // DIERR_NOTBUFFERED.
    DWORD bufferSize = 0;
    std::vector<DIDEVICEOBJECTDATA> buffer;
    bool overflow = false;
    LONG motion[3] = {0, 0, 0};
    DWORD axisMode = DIPROPAXISMODE_ABS;
    DWORD autoCenter = DIPROPAUTOCENTER_ON;
    DWORD calibration = DIPROPCALIBRATIONMODE_COOKED;
    LONG rangeMin[DINPUT_AXES];
    LONG rangeMax[DINPUT_AXES];
    DWORD deadZone[DINPUT_AXES];
    DWORD saturation[DINPUT_AXES];
};

// ---------------------------------------------------------------------------------------
// The DirectInput interface.

namespace {

class DInput final : public RefCounted<IDirectInput8A> {
public:
    DInput() {
        // The first interface starts the SDL source and the last one released stops it. Devices
        // are not counted, so they do not keep the source running by themselves.
        if (DInputGlobal().interfaces++ == 0) DInputSdlStart();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IDirectInput8A) {
            AddRef();
            *object = static_cast<IDirectInput8A*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) override {
        if (!device) return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (outer) return DIERR_NOAGGREGATION;
        DInputState& st = DInputGlobal();
        // Failures set by a test are looked up before the GUID is resolved, so they also work for
        // a GUID that matches no device.
        for (size_t i = 0; i < st.failDeviceGuids.size(); ++i)
            if (st.failDeviceGuids[i] == guid) return st.failDeviceResults[i];
        if (GuidIsKeyboard(guid)) {
            *device = new DInputDevice(DINPUT_KIND_KEYBOARD, -1, guid);
            return DI_OK;
        }
        if (GuidIsMouse(guid)) {
            *device = new DInputDevice(DINPUT_KIND_MOUSE, -1, guid);
            return DI_OK;
        }
        for (int i = 0; i < DINPUT_MAX_CONTROLLERS; ++i) {
            const DInputController& pad = st.controllers[i];
            // An unplugged controller keeps its slot and can still be opened; Acquire then returns
            // DIERR_UNPLUGGED until it is back.
            if (pad.used && pad.instance == guid) {
                *device = new DInputDevice(DINPUT_KIND_JOYSTICK, i, guid);
                return DI_OK;
            }
        }
        return DIERR_DEVICENOTREG;
    }

    HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD flags) override {
        if (!callback || devClass > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
        DIDEVICEINSTANCEA d;
        if (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_KEYBOARD) {
            FillSystemInstance(d, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard");
            // A stop requested by the callback is a normal end, not an error, and skips the
            // classes still to come.
            if (callback(&d, context) == DIENUM_STOP) return DI_OK;
        }
        if (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_POINTER) {
            FillSystemInstance(d, GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse");
            if (callback(&d, context) == DIENUM_STOP) return DI_OK;
        }
        if (devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_GAMECTRL) {
            // Has to come before the loop, so that controllers the scan adds are part of this
            // enumeration.
            DInputSdlScanControllers();
            for (int i = 0; i < DINPUT_MAX_CONTROLLERS; ++i) {
                // Copy first: the callback may plug or unplug controllers.
                DInputController pad = DInputGlobal().controllers[i];
                // Unplugged controllers are listed too unless the caller asks for attached ones
                // only.
                if (!pad.used || ((flags & DIEDFL_ATTACHEDONLY) && !pad.plugged)) continue;
                FillControllerInstance(pad, d);
                if (callback(&d, context) == DIENUM_STOP) break;
            }
        }
        return DI_OK;
    }

    HRESULT GetDeviceStatus(REFGUID guid) override {
        if (GuidIsKeyboard(guid) || GuidIsMouse(guid)) return DI_OK;
        for (const DInputController& pad : DInputGlobal().controllers)
            if (pad.used && pad.instance == guid) return pad.plugged ? DI_OK : DI_NOTATTACHED;
        return DIERR_DEVICENOTREG;
    }

private:
    ~DInput() override {
        if (--DInputGlobal().interfaces == 0) DInputSdlStop();
    }
};

}  // namespace

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // The caller's pointer is already null here, so this failure and those below leave no stale
    // value behind.
    if (HRESULT hr = DInputGlobal().failCreate) return hr;
    if (outer) return DIERR_NOAGGREGATION;
    // The version must match exactly: a lower one is reported as old, a higher one as beta.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (iid != IID_IDirectInput8A) return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8A*>(new DInput());
    return DI_OK;
}

// ---------------------------------------------------------------------------------------
// Sources.

void DInputKeyChange(BYTE dik, bool down) {
    DInputState& st = DInputGlobal();
    if (dik == 0) return;
    BYTE value = down ? 0x80 : 0;
    // A repeat of the same state is ignored, so keyboard auto-repeat adds no events.
    if (st.keys[dik] == value) return;
    // The shared table is updated whether or not a device is acquired; each device then decides
    // whether to record the event.
    st.keys[dik] = value;
    for (DInputDevice* d : st.devices)
        d->OnKey(dik, down);
}

void DInputMouseMotion(LONG dx, LONG dy) {
    for (DInputDevice* d : DInputGlobal().devices) {
        // A zero delta is skipped to avoid empty events. A diagonal move becomes two events, x
        // before y.
        if (dx) d->OnMouseMotion(0, dx);
        if (dy) d->OnMouseMotion(1, dy);
    }
}

void DInputMouseWheel(LONG dz) {
    if (!dz) return;
    for (DInputDevice* d : DInputGlobal().devices)
        d->OnMouseMotion(2, dz);
}

void DInputMouseButton(int button, bool down) {
    DInputState& st = DInputGlobal();
    if (button < 0 || button >= DINPUT_MOUSE_BUTTONS) return;
    BYTE value = down ? 0x80 : 0;
    if (st.mouseButtons[button] == value) return;
    st.mouseButtons[button] = value;
    for (DInputDevice* d : st.devices)
        d->OnMouseButton(button, down);
}

void DInputSetFocus(bool focused) {
    DInputState& st = DInputGlobal();
    // Devices hear of changes only, so repeated reports of the same focus state have no effect.
    if (st.focused == focused) return;
    st.focused = focused;
    for (DInputDevice* d : st.devices)
        d->OnFocus(focused);
}

int DInputAddController(const char* name, int axisCount, int buttonCount, int povCount) {
    DInputState& st = DInputGlobal();
    for (int i = 0; i < DINPUT_MAX_CONTROLLERS; ++i) {
        DInputController& pad = st.controllers[i];
        // Unplugging does not free a slot, so a controller that is away keeps its index and GUID,
        // and the devices opened on it stay tied to it.
        if (pad.used) continue;
        pad = {};
        pad.used = true;
        pad.plugged = true;
        std::snprintf(pad.name, MAX_PATH, "%s", name ? name : "");
        // The instance GUID depends on the slot alone: slot 2 gets 0x42570002 as its first field,
        // which keeps controllers of the same name apart.
        pad.instance = {0x42570000u + (DWORD)i, 0x1D2B, 0x11D0, {0x80, 0x00, 0x44, 0x49, 0x4E, 0x50, 0x55, 0x54}};
        // FNV-1a hash of the name, so controllers with equal names share a product GUID. The cast
        // to BYTE keeps characters above 127 from being sign-extended.
        DWORD hash = 2166136261u;
        for (const char* c = pad.name; *c; ++c)
            hash = (hash ^ (BYTE)*c) * 16777619u;
        pad.product = {hash, 0x0000, 0x0000, {0x00, 0x00, 0x50, 0x49, 0x44, 0x56, 0x49, 0x44}};
        // The counts are clamped because the read loops use them as limits on fixed arrays; a
        // negative count becomes 0.
        pad.axisCount = std::clamp(axisCount, 0, DINPUT_AXES);
        pad.buttonCount = std::clamp(buttonCount, 0, DINPUT_JOY_BUTTONS);
        pad.povCount = std::clamp(povCount, 0, DINPUT_POVS);
        for (DWORD& p : pad.pov)
            p = 0xFFFFFFFF;
        pad.sdlInstance = -1;
        return i;
    }
    // Every slot is in use, and no controller was added.
    return -1;
}

static DInputController* PadAt(int index) {
    if (index < 0 || index >= DINPUT_MAX_CONTROLLERS) return nullptr;
    DInputController& pad = DInputGlobal().controllers[index];
    return pad.used ? &pad : nullptr;
}

void DInputSetControllerPlugged(int index, bool plugged) {
    DInputController* pad = PadAt(index);
    // Acts on real changes only, so a second unplug report does not reach the devices.
    if (!pad || pad->plugged == plugged) return;
    pad->plugged = plugged;
    if (!plugged) {
        // An unplugged controller reads at rest once it comes back.
        std::memset(pad->axes, 0, sizeof(pad->axes));
        std::memset(pad->buttons, 0, sizeof(pad->buttons));
        for (DWORD& p : pad->pov)
            p = 0xFFFFFFFF;
        // Devices on this slot lose their acquisition. Plugging back in does not restore it; the
        // application must call Acquire again.
        for (DInputDevice* d : DInputGlobal().devices)
            d->OnUnplug(index);
    }
}

void DInputControllerAxis(int index, int axis, LONG raw) {
    DInputController* pad = PadAt(index);
    // Input for an unplugged controller is dropped, which preserves the rest state set when it was
    // unplugged.
    if (!pad || !pad->plugged || axis < 0 || axis >= DINPUT_AXES) return;
    // MapAxis divides by these limits, so the clamp keeps the position within -1 to 1.
    pad->axes[axis] = std::clamp<LONG>(raw, -32768, 32767);
}

void DInputControllerButton(int index, int button, bool down) {
    DInputController* pad = PadAt(index);
    if (!pad || !pad->plugged || button < 0 || button >= DINPUT_JOY_BUTTONS) return;
    pad->buttons[button] = down ? 0x80 : 0;
}

void DInputControllerPov(int index, int pov, DWORD value) {
    DInputController* pad = PadAt(index);
    if (!pad || !pad->plugged || pov < 0 || pov >= DINPUT_POVS) return;
    pad->pov[pov] = value;
}

// ---------------------------------------------------------------------------------------
// Scripted source.

void DInputTestReset() {
    DInputState& st = DInputGlobal();
    // Set directly, without OnFocus, so the devices are not told and keep their acquisition state.
    st.focused = true;
    std::memset(st.keys, 0, sizeof(st.keys));
    std::memset(st.mouseButtons, 0, sizeof(st.mouseButtons));
    for (DInputController& pad : st.controllers) {
        // Slots backed by an open SDL device are left alone; clearing them would lose the handles.
        if (pad.used && (pad.sdlController || pad.sdlJoystick)) continue;
        pad = {};
    }
    st.sequence = 0;
    st.timeStamp = 0;
    st.failCreate = 0;
    st.failDeviceGuids.clear();
    st.failDeviceResults.clear();
    std::memset(st.failMethod, 0, sizeof(st.failMethod));
    // Existing devices stay registered and keep their properties, format and acquisition; only
    // queued events, the overflow flag and motion are dropped.
    for (DInputDevice* d : st.devices)
        d->ClearPending();
}

void DInputTestKeyDown(BYTE dik) { DInputKeyChange(dik, true); }
void DInputTestKeyUp(BYTE dik) { DInputKeyChange(dik, false); }
void DInputTestMouseMove(LONG dx, LONG dy) { DInputMouseMotion(dx, dy); }
void DInputTestMouseWheel(LONG dz) { DInputMouseWheel(dz); }
void DInputTestMouseButton(int button, bool down) { DInputMouseButton(button, down); }

int DInputTestPlugController(const char* productName, int axisCount, int buttonCount) {
    // Scripted controllers get one hat. The result is the slot index that the other controller
    // functions take as id, or -1 when no slot is free.
    return DInputAddController(productName, axisCount, buttonCount, 1);
}
void DInputTestUnplugController(int id) { DInputSetControllerPlugged(id, false); }
void DInputTestReplugController(int id) { DInputSetControllerPlugged(id, true); }
void DInputTestControllerAxis(int id, int axis, LONG raw) { DInputControllerAxis(id, axis, raw); }
void DInputTestControllerButton(int id, int button, bool down) { DInputControllerButton(id, button, down); }
void DInputTestControllerPov(int id, int pov, DWORD value) { DInputControllerPov(id, pov, value); }

void DInputTestSetFocus(bool focused) { DInputSetFocus(focused); }
bool DInputTestHasFocus() { return DInputGlobal().focused; }

// Stays in force for every later DirectInput8Create until it is set to 0 or the state is reset.
void DInputTestFailCreate(HRESULT hr) { DInputGlobal().failCreate = hr; }

void DInputTestFailCreateDevice(const GUID& guid, HRESULT hr) {
    DInputState& st = DInputGlobal();
    for (size_t i = 0; i < st.failDeviceGuids.size(); ++i) {
        if (st.failDeviceGuids[i] == guid) {
            // Removes an earlier entry so that a GUID appears at most once. The two lists are
            // matched by position and must be changed together.
            st.failDeviceGuids.erase(st.failDeviceGuids.begin() + i);
            st.failDeviceResults.erase(st.failDeviceResults.begin() + i);
            break;
        }
    }
    // A result of 0 only removes the entry, which lets creation succeed again.
    if (hr == 0) return;
    st.failDeviceGuids.push_back(guid);
    st.failDeviceResults.push_back(hr);
}

void DInputTestFailMethod(DWORD devType, DInputTestMethod method, HRESULT hr) {
    // Any type other than keyboard or mouse counts as a joystick.
    int kind = devType == DI8DEVTYPE_KEYBOARD ? DINPUT_KIND_KEYBOARD
               : devType == DI8DEVTYPE_MOUSE  ? DINPUT_KIND_MOUSE
                                              : DINPUT_KIND_JOYSTICK;
    if (method < 0 || method >= DINPUT_TEST_METHOD_COUNT) return;
    DInputGlobal().failMethod[kind][method] = hr;
}

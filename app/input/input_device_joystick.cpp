/*
 * Sets up a DirectInput joystick and turns its immediate state into queued events. Connect expects
 * device to be created already, configures axes and sliders so that centre reads 0, then takes a
 * first reading. After that, PollDevice reads into current through ReadState, compares with
 * previous, queues axis and button events, and finally stores current as previous. A read that
 * fails leaves previous as it was, so the next good poll compares against the last state that was
 * handled.
 */
#include "app/input/input_device_joystick.h"

#include <cstring>

#include "app/input/input_event.h"
#include "app/log.h"

namespace {

const int kMaxButtons = 32;

}  // namespace

DEVICE_JOYSTICK::DEVICE_JOYSTICK() : buttonCount(0), repeat(0) {
    deviceType = INPUT_DEVICE_JOYSTICK;
    std::memset(&current, 0, sizeof(current));
    std::memset(&previous, 0, sizeof(previous));
    std::memset(&caps, 0, sizeof(caps));
    for (int i = 0; i < 3; ++i) {
        deadZones[i] = 250;
        ranges[i] = 1000;
        repeatCounters[i] = 0;
    }
    std::memset(pressed, 0, sizeof(pressed));
    std::memset(offsets, 0, sizeof(offsets));
}

DEVICE_JOYSTICK::~DEVICE_JOYSTICK() {
    if (connected) {
        // Disconnecting here still reaches this class's version and clears connected, so the base
        // destructor finds nothing left to release.
        Disconnect();
    }
}

int DEVICE_JOYSTICK::Connect(HWND window, const InputConnectParams* params) {
    // The base call stores the window and interface but creates no device, hence the null test
    // that follows.
    InputDevice::Connect(window, params);
    if (!device) {
        return INPUT_ERR_DEVICE;
    }
    HRESULT hr = device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(hr)) {
        Log("DEVICE_JOYSTICK: SetCooperativeLevel() failed :");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    hr = device->SetDataFormat(&c_dfDIJoystick);
    if (FAILED(hr)) {
        Log("DEVICE_JOYSTICK: SetDataFormat() failed:");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    std::memset(&caps, 0, sizeof(caps));
    // DirectInput requires dwSize to be filled in before GetCapabilities, as it identifies the
    // structure version.
    caps.dwSize = sizeof(caps);
    hr = device->GetCapabilities(&caps);
    if (FAILED(hr)) {
        Log("DEVICE_JOYSTICK: GetCapabilites() failed:");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    // The joystick state holds 32 buttons.
    buttonCount = caps.dwButtons > static_cast<DWORD>(kMaxButtons) ? kMaxButtons : static_cast<int32_t>(caps.dwButtons);

    std::memset(&current, 0, sizeof(current));
    std::memset(&previous, 0, sizeof(previous));
    for (int i = 0; i < 3; ++i) {
        deadZones[i] = 250;
        ranges[i] = 1000;
    }
    // Set before the first read, so when that read fails and INPUT_ERR_READ is returned,
    // PollDevice can still try the device later.
    connected = 1;

    DIPROPDWORD prop = {};
    prop.diph.dwSize = sizeof(DIPROPDWORD);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    prop.diph.dwObj = 0;
    prop.diph.dwHow = DIPH_DEVICE;
    prop.dwData = DIPROPCALIBRATIONMODE_COOKED;
    device->SetProperty(DIPROP_CALIBRATIONMODE, &prop.diph);
    prop.dwData = DIPROPAUTOCENTER_ON;
    device->SetProperty(DIPROP_AUTOCENTER, &prop.diph);
    prop.dwData = DIPROPAXISMODE_ABS;
    device->SetProperty(DIPROP_AXISMODE, &prop.diph);

    const DWORD axes[6] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
    for (int i = 0; i < 6; ++i) {
        // The remainder maps the rotations onto the entries of X, Y and Z: i = 4 (RY) uses index
        // 1, so it gets a dead zone of 250, which is 2.5 percent, and a range of -1000 to 1000.
        SetAxisDeadZone(axes[i], deadZones[i % 3]);
        SetAxisRange(axes[i], ranges[i % 3]);
    }
    for (int s = 0; s < 2; ++s) {
        // Sliders get a wider dead zone than the axes, 5 percent, but share the range of Z.
        SetAxisDeadZone(DIJOFS_SLIDER(s), 500);
        SetAxisRange(DIJOFS_SLIDER(s), ranges[2]);
    }

    device->Acquire();
    int read = ReadState();
    if (read == INPUT_ERR_READ) {
        return INPUT_ERR_READ;
    }
    // The device was lost again before a state could be read. Connecting still counts as done, but
    // the offsets keep their earlier values.
    if (read != INPUT_OK) {
        return INPUT_OK;
    }
    const LONG first[6] = {current.lX, current.lY, current.lZ, current.lRx, current.lRy, current.lRz};
    for (int i = 0; i < 6; ++i) {
        // A first reading of 12 is stored as -12. PollDevice does not add these offsets to its
        // readings.
        offsets[i] = -first[i];
    }
    Log("Joy X Offset %i", offsets[0]);
    Log("Joy Y Offset %i", offsets[1]);
    Log("Joy Z Offset %i", offsets[2]);
    Log("Joy rX Offset %i", offsets[3]);
    Log("Joy rY Offset %i", offsets[4]);
    Log("Joy rZ Offset %i", offsets[5]);
    Log("DEVICE_JOYSTICK: Connected to DirectInput.");
    return INPUT_OK;
}

int DEVICE_JOYSTICK::Disconnect() {
    InputDevice::Disconnect();
    Log("DEVICE_JOYSTICK: Disconnected from DirectInput.");
    return INPUT_OK;
}

void DEVICE_JOYSTICK::SetAxisDeadZone(DWORD offset, int32_t value) {
    if (!device) {
        return;
    }
    DIPROPDWORD prop = {};
    prop.diph.dwSize = sizeof(DIPROPDWORD);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    prop.diph.dwObj = offset;
    prop.diph.dwHow = DIPH_BYOFFSET;
    prop.dwData = static_cast<DWORD>(value);
    // DirectInput refuses to change this property on an acquired device, so the device is let go
    // around the call.
    device->Unacquire();
    device->SetProperty(DIPROP_DEADZONE, &prop.diph);
    device->Acquire();
}

void DEVICE_JOYSTICK::SetAxisRange(DWORD offset, int32_t value) {
    if (!device) {
        return;
    }
    DIPROPRANGE prop = {};
    prop.diph.dwSize = sizeof(DIPROPRANGE);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    prop.diph.dwObj = offset;
    prop.diph.dwHow = DIPH_BYOFFSET;
    // The range is symmetric so that a centred axis reads 0, the value PollDevice treats as at
    // rest.
    prop.lMin = -value;
    prop.lMax = value;
    device->Unacquire();
    device->SetProperty(DIPROP_RANGE, &prop.diph);
    device->Acquire();
}

int DEVICE_JOYSTICK::ReadState() {
    std::memset(&current, 0, sizeof(current));
    HRESULT hr = device->Poll();
    if (FAILED(hr)) {
        // Polling fails when the device is not acquired, for instance after the window lost the
        // foreground, so one acquire and one more poll are tried before giving up.
        hr = device->Acquire();
        if (FAILED(hr)) {
            Log("DEVICE_JOYSTICK: Poll() failed:");
            LogDIError(hr);
            return INPUT_ERR_READ;
        }
        hr = device->Poll();
        if (FAILED(hr)) {
            Log("DEVICE_JOYSTICK: Poll() failed:");
            LogDIError(hr);
            return INPUT_ERR_READ;
        }
    }
    hr = device->GetDeviceState(sizeof(DIJOYSTATE), &current);
    if (hr == DIERR_INPUTLOST) {
        if (FAILED(device->Acquire())) {
            // PollDevice answers this with INPUT_OK, queues nothing and leaves previous alone.
            return -1;
        }
        // Acquired again: go on with what was read.
        return INPUT_OK;
    }
    if (FAILED(hr)) {
        // Nothing trustworthy was read: keep the previous state rather than report every
        // axis centred and every button released.
        Log("DEVICE_JOYSTICK: GetDeviceState() failed:");
        LogDIError(hr);
        return INPUT_ERR_READ;
    }
    return INPUT_OK;
}

int DEVICE_JOYSTICK::PollDevice(float) {
    if (!connected || !device) {
        return INPUT_ERR_NO_DEVICE;
    }
    int read = ReadState();
    if (read == INPUT_ERR_READ) {
        return INPUT_ERR_READ;
    }
    if (read != INPUT_OK) {
        return INPUT_OK;
    }

    // The array order fixes the event codes: index i is sent as 34 + i, so X is 34, RX is 37 and
    // the two sliders are 40 and 41. Both arrays must keep the same order.
    const LONG now[8] = {current.lX,  current.lY,  current.lZ,           current.lRx,
                         current.lRy, current.lRz, current.rglSlider[0], current.rglSlider[1]};
    const LONG before[8] = {previous.lX,  previous.lY,  previous.lZ,           previous.lRx,
                            previous.lRy, previous.lRz, previous.rglSlider[0], previous.rglSlider[1]};
    // X, Y and Z: throttled by the repeat interval while off centre.
    for (int i = 0; i < 3; ++i) {
        uint8_t code = static_cast<uint8_t>(34 + i);
        if (now[i] == 0 && before[i] == 0) {
            repeatCounters[i] = 0;
        } else if (repeat <= 0) {
            QueueInputEvent(INPUT_DEVICE_JOYSTICK, code, 0, INPUT_STATE_MOVE, static_cast<float>(now[i]), 0.0f);
        } else {
            // The counter runs from 0 to repeat - 1 and an event goes out at 0. With repeat = 3
            // and the axis held off centre, polls 1, 4 and 7 queue an event.
            if (repeatCounters[i] == 0) {
                QueueInputEvent(INPUT_DEVICE_JOYSTICK, code, 0, INPUT_STATE_MOVE, static_cast<float>(now[i]), 0.0f);
            }
            if (++repeatCounters[i] >= repeat) {
                repeatCounters[i] = 0;
            }
        }
    }
    // Rotations and sliders: every poll while they or their previous value are off zero.
    for (int i = 3; i < 8; ++i) {
        // Testing the previous value too sends one last event with 0 when the axis returns:
        // readings of 300, 0, 0 queue 300 and 0, then nothing.
        if (now[i] != 0 || before[i] != 0) {
            QueueInputEvent(INPUT_DEVICE_JOYSTICK, static_cast<uint8_t>(34 + i), 0, INPUT_STATE_MOVE,
                            static_cast<float>(now[i]), 0.0f);
        }
    }
    for (int i = 0; i < buttonCount && i < kMaxButtons; ++i) {
        uint8_t code = static_cast<uint8_t>(i + 1);
        bool down = (current.rgbButtons[i] & 0x80) != 0;
        bool wasDown = (previous.rgbButtons[i] & 0x80) != 0;
        if (down) {
            // Queued on every poll while the button is held, not just on the first one.
            QueueInputEvent(INPUT_DEVICE_JOYSTICK, code, 0, INPUT_STATE_DOWN, 1.0f, 0.0f);
            if (!wasDown) {
                pressed[i] = 1;
            }
        } else if (wasDown && pressed[i]) {
            // A release needs a press seen since the last ResetState. The pressed flag is not
            // cleared here; wasDown is what limits the release to a single poll.
            QueueInputEvent(INPUT_DEVICE_JOYSTICK, code, 0, INPUT_STATE_RELEASED, 0.0f, 0.0f);
        }
    }
    // Must come after both the axis and the button loops, which compare against the old state.
    previous = current;
    return INPUT_OK;
}

// Leaves previous untouched, so a button held through the reset does not count as a new press and
// its release is not queued.
void DEVICE_JOYSTICK::ResetState() { std::memset(pressed, 0, sizeof(pressed)); }

int DEVICE_JOYSTICK::SetOption(int value) {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    // Zero or a negative value turns the throttling off, and X, Y and Z then report on each poll.
    repeat = value;
    return INPUT_OK;
}

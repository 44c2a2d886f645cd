/*
 * Turns relative mouse motion into a bounded pointer position and a wheel total, and button states
 * into down, held, double-click and release events. PollDevice scales and smooths the raw deltas
 * in current, moves the pointer, queues motion events, then works out the buttons by comparing
 * with previous. It ends by saving current, already scaled, as previous, which the smoothing and
 * the next button comparison rely on. The position, speed and smoothing calls refuse to work until
 * Connect has succeeded.
 */
#include "app/input/input_device_mouse.h"

#include <cstdint>
#include <cstring>

#include "app/input/input_event.h"
#include "app/log.h"

namespace {

// A press that comes within this many seconds of the button's release is a double click.
const float kDoubleClickTime = 0.25f;

// The raw delta times the speed, truncated toward zero. The speed comes from the
// settings file, so the product is kept within a range the pointer arithmetic can hold.
LONG ScaleDelta(LONG raw, float speed) {
    const float limit = 16777216.0f;
    float scaled = static_cast<float>(raw) * speed;
    // The negated test is also true for NaN, which becomes 0, since converting NaN to an integer
    // is undefined. Ordinary values just lose their fraction: 7 at speed 0.5 gives 3, and -7 gives
    // -3.
    if (!(scaled > -limit)) scaled = scaled != scaled ? 0.0f : -limit;
    if (scaled > limit) scaled = limit;
    return static_cast<LONG>(scaled);
}

int32_t SaturatingAdd(int32_t a, int32_t b) {
    // Adding in 64 bits avoids signed overflow, so a wheel total at the limit stays there instead
    // of wrapping.
    int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

bool ButtonDown(const DIMOUSESTATE& state, int button) { return (state.rgbButtons[button] & 0x80) != 0; }

}  // namespace

DEVICE_MOUSE::DEVICE_MOUSE() : x(0), y(0), wheel(0), speed(1.0f), smoothing(0), width(800), height(600) {
    deviceType = INPUT_DEVICE_MOUSE;
    std::memset(&current, 0, sizeof(current));
    std::memset(&previous, 0, sizeof(previous));
    for (int i = 0; i < 4; ++i) {
        // A negative timer means there is no earlier click that a press could pair with.
        clickTimer[i] = -1.0f;
        pressed[i] = 0;
    }
}

DEVICE_MOUSE::~DEVICE_MOUSE() {
    if (connected) {
        Disconnect();
    }
}

int DEVICE_MOUSE::Connect(HWND window, const InputConnectParams* params) {
    InputDevice::Connect(window, params);
    width = 800;
    height = 600;
    // Without a DirectInput interface the error code is supplied here, so both cases share the
    // failure path below.
    HRESULT hr = input ? input->CreateDevice(GUID_SysMouse, &device, nullptr) : DIERR_NOTINITIALIZED;
    if (FAILED(hr)) {
        device = nullptr;
        Log("DEVICE_MOUSE :CreateDevice() failed :");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    hr = device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(hr)) {
        Log("DEVICE_MOUSE: SetCooperativeLevel() failed :");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    hr = device->SetDataFormat(&c_dfDIMouse);
    if (FAILED(hr)) {
        Log("DEVICE_MOUSE: SetDataFormat() failed:");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    Log("DEVICE_MOUSE: Connected to DirectInput.");
    std::memset(&previous, 0, sizeof(previous));
    connected = 1;
    return INPUT_OK;
}

int DEVICE_MOUSE::Disconnect() {
    InputDevice::Disconnect();
    Log("DEVICE_MOUSE: Disconnected from DirectInput.");
    return INPUT_OK;
}

int DEVICE_MOUSE::PollDevice(float dt) {
    if (!connected || !device) {
        return INPUT_ERR_NO_DEVICE;
    }
    // Acquiring an already acquired device is harmless and counts as success, so doing it on every
    // poll regains the mouse after it was lost.
    HRESULT hr = device->Acquire();
    if (FAILED(hr)) {
        Log("DEVICE_MOUSE: PollDevice() failed:");
        LogDIError(hr);
        return INPUT_ERR_ACQUIRE;
    }
    std::memset(&current, 0, sizeof(current));
    hr = device->GetDeviceState(sizeof(DIMOUSESTATE), &current);
    // Leaves without queuing events or updating previous.
    if (hr == DI_POLLEDDEVICE) {
        return INPUT_OK;
    }
    if (FAILED(hr)) {
        Log("DEVICE_MOUSE: GetDeviceState() failed:");
        LogDIError(hr);
        return INPUT_ERR_READ;
    }

    // Scale the deltas; with smoothing, an axis that stopped keeps a fraction of its
    // last motion so that movement dies away over a few polls.
    LONG* deltas[3] = {&current.lX, &current.lY, &current.lZ};
    const LONG* before[3] = {&previous.lX, &previous.lY, &previous.lZ};
    for (int i = 0; i < 3; ++i) {
        *deltas[i] = ScaleDelta(*deltas[i], speed);
        // Since previous holds the already decayed value, motion shrinks step by step: with a
        // divisor of 4, a last delta of 20 is followed by 5, 1 and 0.
        if (smoothing != 0 && *deltas[i] == 0) {
            *deltas[i] = *before[i] / smoothing;
        }
    }

    if (current.lX != 0 || current.lY != 0 || current.lZ != 0) {
        x += current.lX;
        y += current.lY;
        wheel = SaturatingAdd(wheel, current.lZ);
        // The limits are inclusive, so x can equal width and y can equal height.
        if (x < 0) x = 0;
        if (x > width) x = width;
        if (y < 0) y = 0;
        if (y > height) y = height;
        QueueInputEvent(INPUT_DEVICE_MOUSE, 5, 0, INPUT_STATE_MOVE, static_cast<float>(x), static_cast<float>(y));
        const int32_t positions[3] = {x, y, wheel};
        for (int i = 0; i < 3; ++i) {
            uint8_t code = static_cast<uint8_t>(6 + i);
            if (*deltas[i] != 0) {
                // The first value is the delta with its sign turned, the second the new position:
                // moving 5 to the right to x = 105 sends -5 and 105.
                QueueInputEvent(INPUT_DEVICE_MOUSE, code, 0, INPUT_STATE_MOVE, -static_cast<float>(*deltas[i]),
                                static_cast<float>(positions[i]));
            } else if (*before[i] != 0) {
                QueueInputEvent(INPUT_DEVICE_MOUSE, code, 0, INPUT_STATE_RELEASED, 0.0f,
                                static_cast<float>(positions[i]));
            }
        }
    }

    for (int b = 0; b < 4; ++b) {
        uint8_t code = static_cast<uint8_t>(b + 1);
        bool down = ButtonDown(current, b);
        bool wasDown = ButtonDown(previous, b);
        if (down == wasDown) {
            // A button not pressed since the last reset sends no held events and its timer stands
            // still.
            if (!pressed[b]) {
                continue;
            }
            if (down) {
                QueueInputEvent(INPUT_DEVICE_MOUSE, code, 0, INPUT_STATE_HELD, 1.0f, 0.0f);
            } else if (clickTimer[b] >= 0.0f) {
                // Time is added only on polls where the button stays up. With dt = 0.1, two such
                // polls after the release give about 0.2, so the next press is a double click;
                // with three it is a plain press.
                clickTimer[b] += dt;
            }
        } else if (down) {
            pressed[b] = 1;
            // The timer runs from the release of the previous click; a press inside the
            // double-click time completes the pair, and the next press starts a new one.
            if (clickTimer[b] >= 0.0f && clickTimer[b] <= kDoubleClickTime) {
                QueueInputEvent(INPUT_DEVICE_MOUSE, code, 0, INPUT_STATE_DOUBLE_CLICK, 0.0f, 0.0f);
                // Stops the timer, so a third quick press is reported as an ordinary down event.
                clickTimer[b] = -1.0f;
            } else {
                QueueInputEvent(INPUT_DEVICE_MOUSE, code, 0, INPUT_STATE_DOWN, 1.0f, 0.0f);
                // Starts at 0 on the press, but does not advance while the button is held, so a
                // long hold does not use up the double-click time.
                clickTimer[b] = 0.0f;
            }
        } else if (pressed[b]) {
            QueueInputEvent(INPUT_DEVICE_MOUSE, code, 0, INPUT_STATE_RELEASED, 0.0f, 0.0f);
        }
    }

    // Saves the scaled deltas together with the buttons, after the last use of the old state.
    previous = current;
    return INPUT_OK;
}

void DEVICE_MOUSE::ResetState() {
    for (int i = 0; i < 4; ++i) {
        // As previous is kept, a button held through the reset sends neither held nor release
        // events until it is pressed anew.
        pressed[i] = 0;
    }
}

int DEVICE_MOUSE::SetOption(int value) {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    // Used as a divisor by PollDevice, where 0 switches the decay off.
    smoothing = value;
    return INPUT_OK;
}

int DEVICE_MOUSE::GetPosition(int32_t* outX, int32_t* outY) {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    if (outX) *outX = x;
    if (outY) *outY = y;
    return INPUT_OK;
}

int DEVICE_MOUSE::SetPosition(int32_t newX, int32_t newY) {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    // Stored without clamping and without an event; the next motion brings the pointer back inside
    // the bounds.
    x = newX;
    y = newY;
    return INPUT_OK;
}

int DEVICE_MOUSE::GetWheel(int32_t* outWheel) {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    if (outWheel) *outWheel = wheel;
    return INPUT_OK;
}

int DEVICE_MOUSE::Centre() {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    // Half of the default 800 by 600 bounds.
    x = 400;
    y = 300;
    wheel = 0;
    QueueInputEvent(INPUT_DEVICE_MOUSE, 5, 0, INPUT_STATE_MOVE, 400.0f, 300.0f);
    return INPUT_OK;
}

int DEVICE_MOUSE::SetMouseSpeed(float newSpeed) {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    // Any value is accepted, because ScaleDelta limits the product when it is used.
    speed = newSpeed;
    return INPUT_OK;
}

int DEVICE_MOUSE::GetMouseSpeed(float* outSpeed) {
    if (!connected) {
        return INPUT_ERR_NO_DEVICE;
    }
    if (outSpeed) *outSpeed = speed;
    return INPUT_OK;
}

void DEVICE_MOUSE::SetBounds(int32_t newWidth, int32_t newHeight) {
    // Takes effect on the pointer at its next motion. Connect puts the bounds back to 800 by 600,
    // so other bounds have to be set after it.
    width = newWidth;
    height = newHeight;
}

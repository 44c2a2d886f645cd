/*
 * Reads the keyboard as buffered key changes and rebuilds from them a table of which keys are
 * down. Connect creates the device, sets its buffer size and acquires it, in that order.
 * PollDevice applies the changes to current, queues events from current and previous, then copies
 * current over previous. Because only changes arrive, current has to survive from one poll to the
 * next; it is cleared when the device is lost or ResetState is called.
 */
#include "app/input/input_device_keyboard.h"

#include <cstring>

#include "app/input/input_event.h"
#include "app/log.h"

namespace {

// The keyboard hands over at most this many key changes per poll.
const DWORD kKeyboardBufferSize = 8;

}  // namespace

DEVICE_KEYBOARD::DEVICE_KEYBOARD() {
    deviceType = INPUT_DEVICE_KEYBOARD;
    std::memset(current, 0, sizeof(current));
    std::memset(previous, 0, sizeof(previous));
}

DEVICE_KEYBOARD::~DEVICE_KEYBOARD() {
    if (connected) {
        Disconnect();
    }
}

int DEVICE_KEYBOARD::Connect(HWND window, const InputConnectParams* params) {
    InputDevice::Connect(window, params);
    if (!input) {
        Log("DEVICE_KEYBOARD :CreateDevice() failed:");
        LogDIError(DIERR_NOTINITIALIZED);
        return INPUT_ERR_DEVICE;
    }
    // The two enhanced keyboard devices are tried first, and the standard one is used if neither
    // can be created.
    HRESULT hr = input->CreateDevice(GUID_SysKeyboardEm2, &device, nullptr);
    if (FAILED(hr)) {
        hr = input->CreateDevice(GUID_SysKeyboardEm, &device, nullptr);
    }
    if (FAILED(hr)) {
        hr = input->CreateDevice(GUID_SysKeyboard, &device, nullptr);
    }
    if (FAILED(hr)) {
        // Keeps the base destructor from releasing a device that was never created.
        device = nullptr;
        Log("DEVICE_KEYBOARD :CreateDevice() failed:");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    hr = device->SetDataFormat(&c_dfDIKeyboard);
    if (FAILED(hr)) {
        Log("DEVICE_KEYBOARD: SetDataFormat() failed:");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    hr = device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY);
    if (FAILED(hr)) {
        Log("DEVICE_KEYBOARD: SetCooperativeLevel() failed:");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    DIPROPDWORD buffer = {};
    buffer.diph.dwSize = sizeof(DIPROPDWORD);
    buffer.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    buffer.diph.dwObj = 0;
    buffer.diph.dwHow = DIPH_DEVICE;
    // DirectInput's default buffer size is 0, with which GetDeviceData fails, and the size cannot
    // be changed once the device is acquired.
    buffer.dwData = kKeyboardBufferSize;
    hr = device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    if (FAILED(hr)) {
        Log("DEVICE_KEYBOARD: Set Buffer size failed:");
        LogDIError(hr);
        return INPUT_ERR_DEVICE;
    }
    hr = device->Acquire();
    if (FAILED(hr)) {
        Log("DEVICE_KEYBOARD: PollDevice() failed:");
        LogDIError(hr);
        return INPUT_ERR_ACQUIRE;
    }
    Log("DEVICE_KEYB: Connected to DirectInput.");
    std::memset(previous, 0, sizeof(previous));
    connected = 1;
    return INPUT_OK;
}

int DEVICE_KEYBOARD::Disconnect() {
    InputDevice::Disconnect();
    Log("DEVICE_KEYBOARD: Disconnected from DirectInput.");
    return INPUT_OK;
}

int DEVICE_KEYBOARD::PollDevice(float) {
    if (!connected || !device) {
        return INPUT_ERR_NO_DEVICE;
    }
    HRESULT hr = device->Poll();
    if (FAILED(hr)) {
        hr = device->Acquire();
        if (hr == DIERR_INPUTLOST) {
            hr = device->Acquire();
        }
        Log("DEVICE_KEYBOARD: AcquireDevice() failed:\n");
        LogDIError(hr);
        // The releases of keys let go while the keyboard was lost never arrive, so
        // forget them now: the first poll that reads again reports them released
        // instead of leaving them down for good.
        std::memset(current, 0, sizeof(current));
        // Returned even if the keyboard was acquired again just now; reading resumes with the next
        // poll.
        return INPUT_ERR_ACQUIRE;
    }
    DIDEVICEOBJECTDATA data[kKeyboardBufferSize];
    // On input this is the room in data, on return the number of changes delivered.
    DWORD count = kKeyboardBufferSize;
    hr = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0);
    if (FAILED(hr)) {
        Log("DEVICE_KEYBOARD: PollDevice() failed:\n");
        LogDIError(hr);
        return INPUT_ERR_ACQUIRE;
    }
    if (count > kKeyboardBufferSize) {
        count = kKeyboardBufferSize;
    }
    for (DWORD i = 0; i < count; ++i) {
        DWORD offset = data[i].dwOfs;
        // Keeps the index inside the 256 entries of current. An offset out of range ends the
        // batch, and changes before it stay applied.
        if (offset == 0 || offset > 255) {
            break;
        }
        current[offset] = data[i].dwData ? 1 : 0;
    }
    for (int code = 0; code < 256; ++code) {
        // A key pressed in one poll, unchanged in the next and let go in the third queues down,
        // down, released.
        if (current[code]) {
            QueueInputEvent(INPUT_DEVICE_KEYBOARD, static_cast<uint8_t>(code), 0, INPUT_STATE_DOWN, 0.0f, 0.0f);
        } else if (previous[code]) {
            QueueInputEvent(INPUT_DEVICE_KEYBOARD, static_cast<uint8_t>(code), 0, INPUT_STATE_RELEASED, 0.0f, 0.0f);
        }
    }
    // Done after the loop, which needs the old table to find keys that came up.
    std::memcpy(previous, current, sizeof(previous));
    return INPUT_OK;
}

void DEVICE_KEYBOARD::ResetState() {
    std::memset(current, 0, sizeof(current));
    std::memset(previous, 0, sizeof(previous));
    if (device) {
        // A null buffer with a count of INFINITE makes DirectInput discard all buffered changes,
        // so presses made before the reset cannot show up in the next poll.
        DWORD count = INFINITE;
        device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0);
    }
}

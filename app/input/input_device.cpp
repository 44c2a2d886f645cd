/*
 * Supplies the shared part of the input devices: it keeps the window and the DirectInput
 * interface, and releases the DirectInput device on disconnect or destruction. Connect only stores
 * its arguments; subclasses fill in device and set connected. Both fields gate SetAcquired, while
 * the poll, reset and option methods here are neutral defaults for subclasses to override.
 * LogDIError turns a result code into a readable log line.
 */
#include "app/input/input_device.h"

#include "app/log.h"

InputDevice::InputDevice() : window(nullptr), deviceType(0), input(nullptr), device(nullptr), connected(0) {}

InputDevice::~InputDevice() {
    if (connected) {
        // During base destruction virtual calls no longer reach a subclass, so the name is spelled
        // out. Disconnect nulls device, which keeps the release below from running a second time.
        InputDevice::Disconnect();
    }
    // A device whose set-up failed half way still holds its DirectInput device.
    if (device) {
        device->Release();
        device = nullptr;
    }
}

int InputDevice::Connect(HWND window, const InputConnectParams* params) {
    this->window = window;
    input = params ? params->input : nullptr;
    return INPUT_OK;
}

int InputDevice::Disconnect() {
    input = nullptr;
    if (device) {
        device->Release();
    }
    device = nullptr;
    connected = 0;
    return INPUT_OK;
}

int InputDevice::PollDevice(float) { return INPUT_OK; }

void InputDevice::ResetState() {}

int InputDevice::SetOption(int) { return 1; }

int InputDevice::SetAcquired(bool acquired) {
    // Both are tested because a set-up that failed half way can leave device set while connected
    // is still 0.
    if (!connected || !device) {
        return INPUT_ERR_NO_DEVICE;
    }
    if (acquired) {
        device->Acquire();
    } else {
        device->Unacquire();
    }
    return INPUT_OK;
}

void LogDIError(HRESULT result) {
    const char* name;
    // HRESULT is signed and failure codes have the top bit set, so the cast lets them match the
    // unsigned hexadecimal labels.
    switch (static_cast<uint32_t>(result)) {
    case 1: name = "DI_NOEFFECT"; break;
    case 0x800700AA: name = "DIERR_ACQUIRED"; break;
    case 0x800704DF: name = "DIERR_ALREADYINITIALIZED"; break;
    case 0x80070077: name = "DIERR_BADDRIVERVER"; break;
    case 0x80070481: name = "DIERR_BETADIRECTINPUTVERSION"; break;
    case 0x80040154: name = "DIERR_DEVICENOTREG"; break;
    case 0x80004005: name = "DIERR_GENERIC"; break;
    case 0x80070005: name = "DIERR_HANDLEEXISTS"; break;
    case 0x8007001E: name = "DIERR_INPUTLOST"; break;
    case 0x80070057: name = "DIERR_INVALIDPARAM"; break;
    case 0x80040110: name = "DIERR_NOAGGREGATION"; break;
    case 0x80004002: name = "DIERR_NOINTERFACE"; break;
    case 0x8007000C: name = "DIERR_NOTACQUIRED"; break;
    case 0x80070015: name = "DIERR_NOTINITIALIZED"; break;
    case 0x80070002: name = "DIERR_OBJECTNOTFOUND"; break;
    case 0x8007047E: name = "DIERR_OLDDIRECTINPUTVERSION"; break;
    case 0x8007000E: name = "DIERR_OUTOFMEMORY"; break;
    case 0x80004001: name = "DIERR_UNSUPPORTED"; break;
    case 0x80040207: name = "DIERR_NOTBUFFERED"; break;
    case 0x8000000A: name = "E_PENDING"; break;
    case 0: name = "DI_OK"; break;
    default: name = "Unknown Error"; break;
    }
    Log("DI ERROR: %s", name);
}

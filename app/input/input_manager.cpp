/*
 * Connects the game to DirectInput, owns the keyboard, mouse and controllers, and hands their
 * queued events to the caller one at a time. Connect must come first, since CreateDevices and
 * AddDevice refuse to work without it; Poll then runs the devices, and PeekEvent or GetEvent reads
 * the shared queue g_InputEvents. The mouse and joystick calls look up a device by its type in the
 * same array. Disconnect takes it all down, devices before the interface. A separate part turns
 * device codes into names for display.
 */
#include "app/input/input_manager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/input/input_device_joystick.h"
#include "app/input/input_device_keyboard.h"
#include "app/input/input_device_mouse.h"
#include "app/log.h"
#include "platform/win32/win32.h"

int g_PsxControllerTaken = 0;

InputManager::InputManager() : window(nullptr), input(nullptr), connected(0), devices(6) {}

// Disconnect already flushes, removes the devices and releases the interface; the checks after it
// cover a manager that is not connected, and events in the global queue are deleted in that case
// too.
InputManager::~InputManager() {
    if (connected) {
        Disconnect();
    }
    if (devices.count > 0) {
        RemoveDevices();
    }
    if (g_InputEvents.count > 0) {
        Flush();
    }
    if (input) {
        input->Release();
        input = nullptr;
    }
}

int InputManager::Connect(HWND window) {
    this->window = window;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(GetWindowLongA(window, GWL_HINSTANCE)));
    void* created = nullptr;
    HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr);
    // A null interface counts as a failure even with a success code. connected is not set, so
    // CreateDevices and AddDevice go on refusing.
    if (FAILED(hr) || !created) {
        Log("MANAGER: DirectInputCreate() failed.");
        return INPUT_ERR_NO_DIRECTINPUT;
    }
    input = static_cast<IDirectInput8A*>(created);
    Log("MANAGER: Connected to DirectInput.");
    connected = 1;
    return INPUT_OK;
}

// The flush comes first, while the devices are still there to be reset, and the devices go before
// the DirectInput interface they were set up with. A second call finds nothing to release.
int InputManager::Disconnect() {
    Flush();
    RemoveDevices();
    if (input) {
        input->Release();
        input = nullptr;
    }
    connected = 0;
    Log("MANAGER: Disconnected from DirectInput.");
    return INPUT_OK;
}

namespace {

// Connects a newly allocated keyboard or mouse and adds it to the manager; a device that
// does not connect or is not taken is deleted. A null device failed its allocation.
int ConnectAndAdd(InputManager* manager, InputDevice* device, const char* name, const InputConnectParams* params) {
    if (!device) {
        LogError("ERROR::MANAGER:Could not allocate the %s device", name);
        return INPUT_ERR_DEVICE;
    }
    if (device->Connect(manager->window, params) != INPUT_OK) {
        delete device;
        return INPUT_ERR_DEVICE;
    }
    if (int r = manager->AddDevice(device)) {
        delete device;
        return r;
    }
    return INPUT_OK;
}

}  // namespace

// Keyboard and mouse are required: the first failure ends the call, and a keyboard added before a
// failing mouse stays until RemoveDevices. Controllers are optional, so the result of the search
// is not looked at.
int InputManager::CreateDevices() {
    if (!connected) {
        Log("MANAGER: AddDevice is called when MANAGER is not active .");
        return INPUT_ERR_NOT_CONNECTED;
    }
    InputConnectParams params = {input};
    if (int r = ConnectAndAdd(this, new (std::nothrow) DEVICE_KEYBOARD(), "keyboard", &params)) {
        return r;
    }
    if (int r = ConnectAndAdd(this, new (std::nothrow) DEVICE_MOUSE(), "mouse", &params)) {
        return r;
    }
    EnumControllers();
    return INPUT_OK;
}

// On success the array owns the device and RemoveDevices deletes it; on an error the caller still
// owns it and must delete it.
int InputManager::AddDevice(InputDevice* device) {
    if (!connected) {
        Log("MANAGER: AddDevice is called when MANAGER is not active .");
        return INPUT_ERR_NOT_CONNECTED;
    }
    if (!devices.Add(&device)) {
        return INPUT_ERR_DEVICE;
    }
    return INPUT_OK;
}

int InputManager::EnumControllers() {
    if (input) {
        // EnumDevices calls EnumControllerCB for the attached controllers one by one before it
        // returns; passing this as the context gives the static callback its manager.
        input->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumControllerCB, this, DIEDFL_ATTACHEDONLY);
    }
    return INPUT_OK;
}

// A controller that cannot be created, connected or added is deleted and the search goes on with
// the next; a failed allocation ends the search.
BOOL InputManager::EnumControllerCB(LPCDIDEVICEINSTANCEA instance, LPVOID context) {
    InputManager* manager = static_cast<InputManager*>(context);
    // The product name is a fixed array; read it only within its bounds.
    char name[MAX_PATH];
    // The precision caps the read at 259 characters, which with the terminator fits the 260 of
    // name exactly.
    std::snprintf(name, sizeof(name), "%.*s", MAX_PATH - 1, instance->tszProductName);
    if (std::strstr(name, "PSX")) {
        if (g_PsxControllerTaken) {
            return DIENUM_CONTINUE;
        }
        g_PsxControllerTaken = 1;
    }
    Log("Found Game Controller %s", name);
    DEVICE_JOYSTICK* joystick = new (std::nothrow) DEVICE_JOYSTICK();
    if (!joystick) {
        return DIENUM_STOP;
    }
    HRESULT hr = manager->input->CreateDevice(instance->guidInstance, &joystick->device, nullptr);
    if (FAILED(hr)) {
        joystick->device = nullptr;
        delete joystick;
        return DIENUM_CONTINUE;
    }
    InputConnectParams params = {manager->input};
    if (joystick->Connect(manager->window, &params) != INPUT_OK) {
        delete joystick;
        return DIENUM_CONTINUE;
    }
    if (manager->AddDevice(joystick) != INPUT_OK) {
        delete joystick;
    }
    return DIENUM_CONTINUE;
}

int InputManager::RemoveDevices() {
    while (devices.count > 0) {
        InputDevice* device = devices.TakeAt(0);
        if (device) {
            device->Disconnect();
            delete device;
        }
    }
    return INPUT_OK;
}

// Array order is polling order, so what the keyboard queues in a poll lies ahead of what the mouse
// queues.
int InputManager::Poll(float dt) {
    for (int i = 0; i < devices.count; ++i) {
        devices.data[i]->PollDevice(dt);
    }
    return INPUT_OK;
}

void InputManager::Flush() {
    // Devices are reset before the queue is emptied, so an event queued by a reset would be
    // deleted with the others.
    for (int i = 0; i < devices.count; ++i) {
        devices.data[i]->ResetState();
    }
    for (int i = 0; i < g_InputEvents.count; ++i) {
        delete g_InputEvents.data[i];
    }
    g_InputEvents.Free();
}

// out may be null, which only asks whether an event is waiting. Otherwise the event is copied by
// value and stays in the queue.
int InputManager::PeekEvent(InputEvent* out) {
    if (g_InputEvents.count <= 0) {
        return INPUT_ERR_EMPTY;
    }
    if (out) {
        *out = *g_InputEvents.data[0];
    }
    return INPUT_OK;
}

int InputManager::GetEvent(InputEvent* out) {
    int r = PeekEvent(out);
    if (r != INPUT_OK) {
        return r;
    }
    // PeekEvent has already copied the event, so the heap object can go and the caller has nothing
    // to delete. With a null out the oldest event is simply dropped.
    delete g_InputEvents.TakeAt(0);
    return INPUT_OK;
}

InputDevice* InputManager::FirstDevice(uint8_t type) {
    for (int i = 0; i < devices.count; ++i) {
        if (devices.data[i]->deviceType == type) {
            return devices.data[i];
        }
    }
    return nullptr;
}

DEVICE_MOUSE* InputManager::FirstMouse() { return static_cast<DEVICE_MOUSE*>(FirstDevice(INPUT_DEVICE_MOUSE)); }

int InputManager::SetMouseSpeed(float speed) {
    DEVICE_MOUSE* mouse = FirstMouse();
    if (!mouse) {
        return INPUT_ERR_NO_DEVICE;
    }
    int r = mouse->SetMouseSpeed(speed);
    if (r == INPUT_OK) {
        Log("SetMouseSpeed = %f", speed);
    }
    return r;
}

float InputManager::GetMouseSpeed() {
    for (int i = 0; i < devices.count; ++i) {
        InputDevice* device = devices.data[i];
        float speed;
        // The type test runs first, so the cast is made only on a mouse, and speed is read only
        // after a successful call. A mouse that fails is passed over for the next one; with none
        // left the answer is 1.0.
        if (device->deviceType == INPUT_DEVICE_MOUSE &&
            static_cast<DEVICE_MOUSE*>(device)->GetMouseSpeed(&speed) == INPUT_OK) {
            Log("GetMouseSpeed = %f", speed);
            return speed;
        }
    }
    return 1.0f;
}

int InputManager::SetMousePosition(int32_t x, int32_t y) {
    DEVICE_MOUSE* mouse = FirstMouse();
    return mouse ? mouse->SetPosition(x, y) : INPUT_ERR_NO_DEVICE;
}

int InputManager::GetMousePosition(int32_t* x, int32_t* y) {
    DEVICE_MOUSE* mouse = FirstMouse();
    return mouse ? mouse->GetPosition(x, y) : INPUT_ERR_NO_DEVICE;
}

int InputManager::GetMouseWheel(int32_t* wheel) {
    DEVICE_MOUSE* mouse = FirstMouse();
    return mouse ? mouse->GetWheel(wheel) : INPUT_ERR_NO_DEVICE;
}

void InputManager::SetMouseBounds(int32_t width, int32_t height) {
    for (int i = 0; i < devices.count; ++i) {
        if (devices.data[i]->deviceType == INPUT_DEVICE_MOUSE) {
            static_cast<DEVICE_MOUSE*>(devices.data[i])->SetBounds(width, height);
        }
    }
}

int InputManager::CentreMouse() {
    DEVICE_MOUSE* mouse = FirstMouse();
    return mouse ? mouse->Centre() : INPUT_ERR_NO_DEVICE;
}

int InputManager::SetMouseSmoothing(int32_t divisor) {
    InputDevice* mouse = FirstDevice(INPUT_DEVICE_MOUSE);
    return mouse ? mouse->SetOption(divisor) : INPUT_ERR_NO_DEVICE;
}

int InputManager::SetJoystickRepeat(int32_t polls) {
    InputDevice* joystick = FirstDevice(INPUT_DEVICE_JOYSTICK);
    return joystick ? joystick->SetOption(polls) : INPUT_ERR_NO_DEVICE;
}

// ---------------------------------------------------------------------------------------
// Names of the device codes.

namespace {

struct KeyName {
    uint8_t code;
    const char* name;
};

const KeyName kKeyNames[] = {
    {0x01, "Escape"},
    {0x02, "1"},
    {0x03, "2"},
    {0x04, "3"},
    {0x05, "4"},
    {0x06, "5"},
    {0x07, "6"},
    {0x08, "7"},
    {0x09, "8"},
    {0x0A, "9"},
    {0x0B, "0"},
    {0x0C, "-"},
    {0x0D, "="},
    {0x0E, "Backspace"},
    {0x0F, "Tab"},
    {0x10, "Q"},
    {0x11, "W"},
    {0x12, "E"},
    {0x13, "R"},
    {0x14, "T"},
    {0x15, "Y"},
    {0x16, "U"},
    {0x17, "I"},
    {0x18, "O"},
    {0x19, "P"},
    {0x1A, "Left Bracket"},
    {0x1B, "Right Bracket"},
    {0x1C, "Enter"},
    {0x1D, "Control"},
    {0x1E, "A"},
    {0x1F, "S"},
    {0x20, "D"},
    {0x21, "F"},
    {0x22, "G"},
    {0x23, "H"},
    {0x24, "J"},
    {0x25, "K"},
    {0x26, "L"},
    {0x27, ";"},
    {0x28, "'"},
    {0x29, "`"},
    {0x2A, "Shift"},
    {0x2B, "\\"},
    {0x2C, "Z"},
    {0x2D, "X"},
    {0x2E, "C"},
    {0x2F, "V"},
    {0x30, "B"},
    {0x31, "N"},
    {0x32, "M"},
    {0x33, ","},
    {0x34, "."},
    {0x35, "/"},
    {0x36, "Shift"},
    {0x37, "*"},
    {0x38, "Alt"},
    {0x39, "Space"},
    {0x3A, "Caps Lock"},
    {0x3B, "F1"},
    {0x3C, "F2"},
    {0x3D, "F3"},
    {0x3E, "F4"},
    {0x3F, "F5"},
    {0x40, "F6"},
    {0x41, "F7"},
    {0x42, "F8"},
    {0x43, "F9"},
    {0x44, "F10"},
    {0x45, "Num Lock"},
    {0x46, "Scroll lock"},
    {0x47, "Pad 7"},
    {0x48, "Pad 8"},
    {0x49, "Pad 9"},
    {0x4A, "Pad -"},
    {0x4B, "Pad 4"},
    {0x4C, "pad 5"},
    {0x4D, "Pad 6"},
    {0x4E, "Pad +"},
    {0x4F, "Pad 1"},
    {0x50, "Pad 2"},
    {0x51, "Pad 3"},
    {0x52, "Pad 0"},
    {0x53, "Pad ."},
    {0x57, "F11"},
    {0x58, "F12"},
    {0x64, "F13"},
    {0x65, "F14"},
    {0x66, "F15"},
    {0x70, "Kana"},
    {0x79, "Convert"},
    {0x7B, "No Convert"},
    {0x7D, "Yen"},
    {0x8D, "Pad ="},
    {0x90, "Circuflex"},
    {0x91, "At"},
    {0x92, ":"},
    {0x93, "_"},
    {0x94, "Kanji"},
    {0x95, "Stop"},
    {0x96, "Ax"},
    {0x97, "UNLABELED"},
    {0x9C, "Pad Enter"},
    {0x9D, "Control"},
    {0xB3, "Pad ,"},
    {0xB5, "Pad /"},
    {0xB7, "Print Screen"},
    {0xB8, "Alt"},
    {0xC7, "Home"},
    {0xC8, "Up"},
    {0xC9, "Page Up"},
    {0xCB, "Left"},
    {0xCD, "Right"},
    {0xCF, "End"},
    {0xD0, "Down"},
    {0xD1, "Page Down"},
    {0xD2, "Insert"},
    {0xD3, "Delete"},
    {0xDB, "Left Windows"},
    {0xDC, "Right Windows"},
    {0xDD, "Start Menu"},
};

// Indexed directly by mouse code; entry 0 is null and must not be printed, which the range check
// in GetInputName ensures.
const char* const kMouseNames[9] = {nullptr,      "M-Left", "M-Right", "M-Middle", "M-Side",
                                    "MOUSE_MOVE", "X Axis", "Y Axis",  "Scroll"};

// Thirteen names for codes 33 to 45, indexed by code - 33, so code 34 gives "X Axis". A new name
// at the end needs the range check in GetInputName widened too.
const char* const kJoystickNames[] = {
    "INPUT_VALUE_JOY_MOVE",
    "X Axis",
    "Y Axis",
    "Z Axis",
    "X Rotate",
    "Y Rotate",
    "Throttle",
    "Pedal",
    "Slider",
    "INPUT_VALUE_JOY_HAT_LEFT",
    "INPUT_VALUE_JOY_HAT_RIGHT",
    "INPUT_VALUE_JOY_HAT_UP",
    "INPUT_VALUE_JOY_HAT_DOWN",
};

}  // namespace

void GetInputName(uint8_t deviceType, uint8_t code, char* out) {
    if (!out) {
        return;
    }
    if (code == 0) {
        out[0] = '\0';
    }
    const char* name = "???";
    switch (deviceType) {
    case INPUT_DEVICE_KEYBOARD:
        for (const KeyName& k : kKeyNames) {
            if (k.code == code) {
                name = k.name;
                break;
            }
        }
        break;
    case INPUT_DEVICE_MOUSE:
        if (code >= 1 && code <= 8) {
            name = kMouseNames[code];
        }
        break;
    case INPUT_DEVICE_JOYSTICK:
        // Button codes start at 1 but the shown numbers at 0: code 1 is "Button 0" and code 32 is
        // "Button 31".
        if (code >= 1 && code <= 32) {
            std::snprintf(out, 32, "Button %d", code - 1);
            return;
        }
        if (code >= 33 && code <= 45) {
            name = kJoystickNames[code - 33];
        }
        break;
    default: return;
    }
    std::snprintf(out, 32, "%s", name);
}

// The input manager: the DirectInput interface, the keyboard, the mouse and the game
// controllers, polled once per frame into the event queue g_InputEvents.
#pragma once

#include <cstdint>

#include "app/input/input_device.h"
#include "app/input/input_event.h"
#include "app/pointer_array.h"

class DEVICE_MOUSE;
class DEVICE_JOYSTICK;

class InputManager {
public:
    HWND window;
    IDirectInput8A* input;  // null when not connected
    int32_t connected;
    PointerArray<InputDevice*> devices;  // keyboard, mouse, then the controllers

    InputManager();
    virtual ~InputManager();
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    // Creates the DirectInput interface for the window. 0, or 1 when it cannot be created.
    int Connect(HWND window);
    // Flushes, removes the devices and releases DirectInput. 0.
    int Disconnect();
    // The keyboard, the mouse, then the attached controllers. 0, 11 or 21.
    int CreateDevices();
    // Appends a device. 0, 21 when not connected, 11 when the array cannot grow.
    int AddDevice(InputDevice* device);
    int EnumControllers();
    int RemoveDevices();
    // Polls every device in order; their results are ignored. 0.
    int Poll(float dt);
    // Resets every device and deletes every queued event.
    void Flush();
    // Copies the oldest event. 0, or 23 when the queue is empty.
    int PeekEvent(InputEvent* out);
    // Copies, removes and deletes the oldest event. 0 or 23.
    int GetEvent(InputEvent* out);

    // The first mouse and joystick; 12 when there is none or it is not connected.
    int SetMouseSpeed(float speed);
    float GetMouseSpeed();
    int SetMousePosition(int32_t x, int32_t y);
    int GetMousePosition(int32_t* x, int32_t* y);
    int GetMouseWheel(int32_t* wheel);
    void SetMouseBounds(int32_t width, int32_t height);
    int CentreMouse();
    int SetMouseSmoothing(int32_t divisor);
    int SetJoystickRepeat(int32_t polls);

    static BOOL EnumControllerCB(LPCDIDEVICEINSTANCEA instance, LPVOID context);

private:
    InputDevice* FirstDevice(uint8_t type);
    DEVICE_MOUSE* FirstMouse();
};

// Set once a controller whose product name contains "PSX" was taken; later ones are
// skipped for the rest of the run.
extern int g_PsxControllerTaken;

// The display name of a device code (the controls screen lists bindings with it).
// Code 0 first writes ""; device types 1, 2 and 3 then write the name or "???"; other
// types leave `out` as it is. `out` must hold 32 characters.
void GetInputName(uint8_t deviceType, uint8_t code, char* out);

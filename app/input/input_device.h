// Base of the input devices: one DirectInput device read once per frame into events.
#pragma once

#include <cstdint>

#include "platform/dinput/dinput.h"

// Result codes of the input manager and the devices.
enum {
    INPUT_OK = 0,
    INPUT_ERR_NO_DIRECTINPUT = 1,  // DirectInput was not created
    INPUT_ERR_DEVICE = 11,         // a device was not created or set up
    INPUT_ERR_NO_DEVICE = 12,      // no such device, or it is not connected
    INPUT_ERR_ACQUIRE = 13,        // acquiring or polling failed (keyboard, mouse)
    INPUT_ERR_READ = 14,           // reading the state failed (mouse), polling failed (joystick)
    INPUT_ERR_NOT_CONNECTED = 21,  // the manager is not connected
    INPUT_ERR_EMPTY = 23,          // the event queue is empty
};

// What InputDevice::Connect is given besides the window.
struct InputConnectParams {
    IDirectInput8A* input;
};

class InputDevice {
public:
    HWND window;
    uint8_t deviceType;  // 1 keyboard, 2 mouse, 3 joystick
    IDirectInput8A* input;
    IDirectInputDevice8A* device;
    int32_t connected;

    InputDevice();
    // A device still holding its DirectInput device releases it; subclasses disconnect
    // first when connected.
    virtual ~InputDevice();
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    // Stores the window and the DirectInput interface; subclasses set the device up.
    virtual int Connect(HWND window, const InputConnectParams* params);
    // Releases the DirectInput device and clears the connected flag.
    virtual int Disconnect();
    // Reads the device and queues its events.
    virtual int PollDevice(float dt);
    // Forgets what was pressed so that no stale input follows a flush.
    virtual void ResetState();
    // Mouse: smoothing divisor; joystick: repeat interval; others: returns 1.
    virtual int SetOption(int value);

    // Acquire or Unacquire; 12 when not connected, else 0 whatever DirectInput says.
    int SetAcquired(bool acquired);
};

// Logs the name of a DirectInput result ("DI ERROR: ...") as a plain log line.
void LogDIError(HRESULT result);

// A game controller: axes, sliders and up to 32 buttons, read as immediate state.
#pragma once

#include "app/input/input_device.h"

class DEVICE_JOYSTICK : public InputDevice {
public:
    DIJOYSTATE current;
    DIJOYSTATE previous;
    int32_t buttonCount;  // from the capabilities, at most 32
    DIDEVCAPS caps;
    int32_t deadZones[3];  // hundredths of a percent, for X, Y and Z (reused for rotations)
    int32_t ranges[3];     // axes report -range..range
    int32_t repeat;        // X, Y and Z report every this many polls while off centre (0: every poll)
    int32_t repeatCounters[3];
    int32_t pressed[32];  // pressed since the last reset
    int32_t offsets[6];   // the negated first readings of the six axes (logged only)

    DEVICE_JOYSTICK();
    ~DEVICE_JOYSTICK() override;

    // Sets up the DirectInput device already created into `device`.
    int Connect(HWND window, const InputConnectParams* params) override;
    int Disconnect() override;
    int PollDevice(float dt) override;
    void ResetState() override;
    int SetOption(int value) override;

    // Per axis by its offset in the data format; each unacquires, sets the property and
    // acquires again, results ignored.
    void SetAxisDeadZone(DWORD offset, int32_t value);
    void SetAxisRange(DWORD offset, int32_t value);

private:
    // Poll, re-acquiring once on failure, and read the state into `current`.
    // Returns 0 with the state read, 14 when polling failed, -1 when the device was lost
    // and could not be acquired again.
    int ReadState();
};

// The system mouse: a pointer moved by relative motion inside the screen bounds, the
// wheel, and four buttons with held and double-click states.
#pragma once

#include "app/input/input_device.h"

class DEVICE_MOUSE : public InputDevice {
public:
    DIMOUSESTATE current;   // this poll's scaled deltas and buttons
    DIMOUSESTATE previous;  // the previous poll's
    int32_t x, y;           // pointer position
    int32_t wheel;          // accumulated wheel position
    float clickTimer[4];    // per button, for the double click
    int32_t pressed[4];     // per button: pressed since the last reset
    float speed;            // factor applied to every delta
    int32_t smoothing;      // divisor for the decay of motion (0 = off)
    int32_t width, height;  // bounds of the pointer

    DEVICE_MOUSE();
    ~DEVICE_MOUSE() override;

    int Connect(HWND window, const InputConnectParams* params) override;
    int Disconnect() override;
    int PollDevice(float dt) override;
    void ResetState() override;
    int SetOption(int value) override;

    int GetPosition(int32_t* x, int32_t* y);
    int SetPosition(int32_t x, int32_t y);
    int GetWheel(int32_t* wheel);
    // Pointer to (400, 300), wheel 0, and a pointer event there.
    int Centre();
    int SetMouseSpeed(float speed);
    int GetMouseSpeed(float* speed);
    void SetBounds(int32_t width, int32_t height);
};

// The system keyboard, read as buffered key changes.
#pragma once

#include "app/input/input_device.h"

class DEVICE_KEYBOARD : public InputDevice {
public:
    uint8_t current[256];   // key states by scan code, 1 = down
    uint8_t previous[256];  // the previous poll's

    DEVICE_KEYBOARD();
    ~DEVICE_KEYBOARD() override;

    int Connect(HWND window, const InputConnectParams* params) override;
    int Disconnect() override;
    // Queues a down event for every key down and a release for every key that came up.
    int PollDevice(float dt) override;
    void ResetState() override;
};

// A queued input event and the global first-in-first-out queue the devices fill.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"

// Device types of an event.
enum : uint8_t {
    INPUT_DEVICE_KEYBOARD = 1,
    INPUT_DEVICE_MOUSE = 2,
    INPUT_DEVICE_JOYSTICK = 3,
    INPUT_DEVICE_OTHER = 4,  // dispatched by the modes; no device produces it
};

// Event states.
enum : uint8_t {
    INPUT_STATE_MOVE = 0,
    INPUT_STATE_DOWN = 1,
    INPUT_STATE_RELEASED = 2,
    INPUT_STATE_HELD = 3,          // mouse buttons only
    INPUT_STATE_DOUBLE_CLICK = 4,  // mouse buttons only
};

// One event, created on the heap by a device and deleted by whoever takes it off the
// queue.
class InputEvent {
public:
    uint8_t deviceType;  // INPUT_DEVICE_*
    uint8_t code;        // the input within the device
    uint8_t spare;       // always 0
    uint8_t state;       // INPUT_STATE_*
    float value1;
    float value2;

    InputEvent();
    virtual ~InputEvent();

    void Set(uint8_t deviceType, uint8_t code, uint8_t spare, uint8_t state, float value1, float value2);
};

// The queue: the oldest event at index 0, new ones appended at the end.
extern PointerArray<InputEvent*> g_InputEvents;

// Creates an event, fills it and appends it to g_InputEvents. Returns 1, or 0 when the
// event could not be created or the queue cannot grow (the event is then dropped).
int QueueInputEvent(uint8_t deviceType, uint8_t code, uint8_t spare, uint8_t state, float value1, float value2);

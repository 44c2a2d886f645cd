/*
 * Creates input events on the heap and appends them to the global queue that the input manager
 * peeks at, takes from and flushes.
 */
#include "app/input/input_event.h"

#include <new>

PointerArray<InputEvent*> g_InputEvents(6);

InputEvent::InputEvent() : deviceType(0), code(0), spare(0), state(0), value1(0.0f), value2(0.0f) {}

InputEvent::~InputEvent() = default;

void InputEvent::Set(uint8_t deviceType, uint8_t code, uint8_t spare, uint8_t state, float value1, float value2) {
    this->deviceType = deviceType;
    this->code = code;
    this->spare = spare;
    this->state = state;
    this->value1 = value1;
    this->value2 = value2;
}

int QueueInputEvent(uint8_t deviceType, uint8_t code, uint8_t spare, uint8_t state, float value1, float value2) {
    InputEvent* event = new (std::nothrow) InputEvent();
    if (!event) {
        return 0;
    }
    event->Set(deviceType, code, spare, state, value1, value2);
    // A refused event still belongs to this function and is deleted here, or it would leak.
    if (!g_InputEvents.Add(&event)) {
        delete event;
        return 0;
    }
    return 1;
}

// The key bindings: per device type a table that turns a device code into a game action
// and a scale for the event's values, kept in three small binary files in the System
// folder.
#pragma once

#include <cstdint>

// One binding; action 0 means unbound.
struct KeyBinding {
    int32_t action;
    float scale;
};

// The result of a lookup.
struct MappedInput {
    int32_t action;
    float value1;
    float value2;
};

enum {
    KEYMAP_KEYBOARD_SIZE = 256,
    KEYMAP_MOUSE_SIZE = 9,
    KEYMAP_JOYSTICK_SIZE = 46,
};

class Keymapper {
public:
    KeyBinding keyboard[KEYMAP_KEYBOARD_SIZE];  // by DIK_ scan code
    KeyBinding mouse[KEYMAP_MOUSE_SIZE];        // by mouse code
    KeyBinding joystick[KEYMAP_JOYSTICK_SIZE];  // by controller code

    Keymapper();
    ~Keymapper();

    // LoadAll, and the defaults for every device when that fails. Returns 1.
    int LoadBindings();
    // Binds the code to the action; unless keepOthers is set, the action is first
    // unbound from every other code of the device. 1, or 0 for an unknown device or code.
    int Bind(int device, int code, int action, float scale, int keepOthers);
    // Every entry of the device bound to the action becomes {0, 1.0}. 1, or 0.
    int UnbindAction(int device, int action);
    // The lowest (second-lowest) code bound to the action, 0 when none.
    int FindFirstCode(int device, int action);
    int FindSecondCode(int device, int action);
    // out = {action, value1 x scale, value2 x scale}. 1, or 0 for an unknown device or code.
    int Map(MappedInput* out, int device, int code, float value1, float value2);
    int Save(int device);
    int SaveAll();
    int Load(int device);
    int LoadAll();
    int SetDefaults(int device);
    int SetAllDefaults();

private:
    // The device's table and its size; null for an unknown device.
    KeyBinding* Table(int device, int* size);
};

extern Keymapper* g_Keymapper;

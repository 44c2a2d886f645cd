// Test hooks of the DirectInput layer: resetting the input state, focus, failure
// injection and the SDL side. The scripted source itself is in dinput_script.h.
#pragma once

#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_script.h"

// Clears the whole input state: no keys or buttons down, no pending motion, no
// controllers, the window focused, no failures armed, the sequence counter at zero. Live
// devices keep their settings but lose their buffered data and pending motion.
void DInputTestReset();

// Focus of the game window. Losing it makes every acquired foreground device lost.
void DInputTestSetFocus(bool focused);
bool DInputTestHasFocus();

// Failure injection, cleared by DInputTestReset.
// The next DirectInput8Create calls fail with hr (0 disarms).
void DInputTestFailCreate(HRESULT hr);
// CreateDevice for this GUID fails with hr (0 disarms that GUID).
void DInputTestFailCreateDevice(const GUID& guid, HRESULT hr);

enum DInputTestMethod {
    DINPUT_TEST_SETDATAFORMAT,
    DINPUT_TEST_SETCOOPERATIVELEVEL,
    DINPUT_TEST_SETPROPERTY,
    DINPUT_TEST_GETCAPABILITIES,
    DINPUT_TEST_ACQUIRE,
    DINPUT_TEST_POLL,
    DINPUT_TEST_GETDEVICESTATE,
    DINPUT_TEST_GETDEVICEDATA,
    DINPUT_TEST_METHOD_COUNT
};
// Calls of the method on devices of the given class (DI8DEVTYPE_KEYBOARD, DI8DEVTYPE_MOUSE
// or DI8DEVTYPE_JOYSTICK, which covers every controller) fail with hr (0 disarms).
void DInputTestFailMethod(DWORD devType, DInputTestMethod method, HRESULT hr);

// The SDL scancode to DIK_ code table used for real keyboard input; 0 for keys that
// DirectInput has no code for.
BYTE DInputSdlScancodeToDik(int sdlScancode);

// Reads controllers through SDL in headless runs too (for tests with SDL's virtual
// joysticks); off again closes them and forgets their slots.
void DInputTestUseSdlControllers(bool on);

// Hands one SDL event (an SDL_Event*) to the layer, as the Win32 message pump does.
void DInputHandleSdlEvent(const void* sdlEvent);

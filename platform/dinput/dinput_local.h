// Private state of the DirectInput layer: the process-wide input state that SDL events and
// the scripted source feed, and the hooks between the device code and the SDL backend.
#pragma once

#include "platform/dinput/dinput.h"

#include <vector>

#define DINPUT_MAX_CONTROLLERS 16
#define DINPUT_AXES 8
#define DINPUT_POVS 4
#define DINPUT_JOY_BUTTONS 128
#define DINPUT_MOUSE_BUTTONS 8

enum DInputKind { DINPUT_KIND_KEYBOARD, DINPUT_KIND_MOUSE, DINPUT_KIND_JOYSTICK, DINPUT_KIND_COUNT };

// One attached (or once attached) game controller. Raw axis values are -32768..32767 with
// 0 at rest; devices map them onto their own ranges.
struct DInputController {
    bool used;
    bool plugged;
    char name[MAX_PATH];
    GUID instance;
    GUID product;
    int axisCount;
    int buttonCount;
    int povCount;
    LONG axes[DINPUT_AXES];
    DWORD pov[DINPUT_POVS];
    BYTE buttons[DINPUT_JOY_BUTTONS];
    // SDL source, or null for scripted controllers.
    void* sdlController;
    void* sdlJoystick;
    int sdlInstance;
};

class DInputDevice;

struct DInputState {
    bool focused;
    BYTE keys[256];
    BYTE mouseButtons[DINPUT_MOUSE_BUTTONS];
    DInputController controllers[DINPUT_MAX_CONTROLLERS];
    DWORD sequence;
    DWORD timeStamp;
    std::vector<DInputDevice*> devices;
    int interfaces;
    HRESULT failCreate;
    std::vector<GUID> failDeviceGuids;
    std::vector<HRESULT> failDeviceResults;
    HRESULT failMethod[DINPUT_KIND_COUNT][16];
};

DInputState& DInputGlobal();

// Input entry points shared by the SDL backend and the scripted source.
void DInputKeyChange(BYTE dik, bool down);
void DInputMouseMotion(LONG dx, LONG dy);
void DInputMouseWheel(LONG dz);
void DInputMouseButton(int button, bool down);
void DInputSetFocus(bool focused);
// Adds a controller (or plugs back an unplugged one with the same name and source
// identity when reuse is set); returns its index or -1.
int DInputAddController(const char* name, int axisCount, int buttonCount, int povCount);
void DInputSetControllerPlugged(int index, bool plugged);
void DInputControllerAxis(int index, int axis, LONG raw);
void DInputControllerButton(int index, int button, bool down);
void DInputControllerPov(int index, int pov, DWORD value);

// SDL backend hooks (dinput_sdl.cpp).
void DInputSdlStart();  // first DirectInput object: listen to events, open controllers
void DInputSdlStop();   // last DirectInput object gone: stop listening
void DInputSdlScanControllers();
void DInputSdlSetRelativeMouse(bool on);
void DInputSdlSyncFocus(HWND window);

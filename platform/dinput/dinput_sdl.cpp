// SDL backend of the DirectInput layer: keyboard scancodes to DIK_ codes, relative mouse
// motion, controllers through SDL's game-controller interface (or its joystick interface
// for devices SDL has no controller mapping for), and the window focus.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/dinput/dinput_local.h"
#include "platform/dinput/dinput_testing.h"

#include "platform/sdl/sdl_events.h"
#include "platform/win32/win32_events.h"

// ---------------------------------------------------------------------------------------
// Scancodes. DIK_ codes are set-1 scan codes (with 0x80 added for extended keys), so each
// physical key has exactly one code whatever the layout; the binding files store them.

static DWORD DInputHatToPov(Uint8 hat) {
    // The angle is in hundredths of a degree, clockwise from up. The whole mask is compared, not
    // its single bits: right plus down matches SDL_HAT_RIGHTDOWN and gives 13500.
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    // Centred, and also opposite directions held together, such as up plus down, which match no
    // case.
    default: return 0xFFFFFFFF;
    }
}

namespace {

struct ScanPair {
    SDL_Scancode sdl;
    BYTE dik;
};

// Order does not matter, since ScanMap spreads the entries into an array. Several SDL keys may
// share one DIK_ code, as the two mute entries do, so the table cannot be turned round into a
// unique DIK_ to SDL mapping. If one SDL code were listed twice, the later entry would win.
const ScanPair kScanTable[] = {
    {SDL_SCANCODE_A, DIK_A},
    {SDL_SCANCODE_B, DIK_B},
    {SDL_SCANCODE_C, DIK_C},
    {SDL_SCANCODE_D, DIK_D},
    {SDL_SCANCODE_E, DIK_E},
    {SDL_SCANCODE_F, DIK_F},
    {SDL_SCANCODE_G, DIK_G},
    {SDL_SCANCODE_H, DIK_H},
    {SDL_SCANCODE_I, DIK_I},
    {SDL_SCANCODE_J, DIK_J},
    {SDL_SCANCODE_K, DIK_K},
    {SDL_SCANCODE_L, DIK_L},
    {SDL_SCANCODE_M, DIK_M},
    {SDL_SCANCODE_N, DIK_N},
    {SDL_SCANCODE_O, DIK_O},
    {SDL_SCANCODE_P, DIK_P},
    {SDL_SCANCODE_Q, DIK_Q},
    {SDL_SCANCODE_R, DIK_R},
    {SDL_SCANCODE_S, DIK_S},
    {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_U, DIK_U},
    {SDL_SCANCODE_V, DIK_V},
    {SDL_SCANCODE_W, DIK_W},
    {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_Y, DIK_Y},
    {SDL_SCANCODE_Z, DIK_Z},
    {SDL_SCANCODE_1, DIK_1},
    {SDL_SCANCODE_2, DIK_2},
    {SDL_SCANCODE_3, DIK_3},
    {SDL_SCANCODE_4, DIK_4},
    {SDL_SCANCODE_5, DIK_5},
    {SDL_SCANCODE_6, DIK_6},
    {SDL_SCANCODE_7, DIK_7},
    {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9},
    {SDL_SCANCODE_0, DIK_0},
    {SDL_SCANCODE_RETURN, DIK_RETURN},
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB},
    {SDL_SCANCODE_SPACE, DIK_SPACE},
    {SDL_SCANCODE_MINUS, DIK_MINUS},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},
    // The ISO key left of Enter sends the same scan code as the ANSI backslash key.
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH},
    {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, DIK_GRAVE},
    {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD},
    {SDL_SCANCODE_SLASH, DIK_SLASH},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},
    {SDL_SCANCODE_F1, DIK_F1},
    {SDL_SCANCODE_F2, DIK_F2},
    {SDL_SCANCODE_F3, DIK_F3},
    {SDL_SCANCODE_F4, DIK_F4},
    {SDL_SCANCODE_F5, DIK_F5},
    {SDL_SCANCODE_F6, DIK_F6},
    {SDL_SCANCODE_F7, DIK_F7},
    {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9},
    {SDL_SCANCODE_F10, DIK_F10},
    {SDL_SCANCODE_F11, DIK_F11},
    {SDL_SCANCODE_F12, DIK_F12},
    {SDL_SCANCODE_F13, DIK_F13},
    {SDL_SCANCODE_F14, DIK_F14},
    {SDL_SCANCODE_F15, DIK_F15},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
    {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL},
    {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_INSERT, DIK_INSERT},
    {SDL_SCANCODE_HOME, DIK_HOME},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
    {SDL_SCANCODE_DELETE, DIK_DELETE},
    {SDL_SCANCODE_END, DIK_END},
    {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT},
    {SDL_SCANCODE_LEFT, DIK_LEFT},
    {SDL_SCANCODE_DOWN, DIK_DOWN},
    {SDL_SCANCODE_UP, DIK_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL},
    {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS},
    {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_APPLICATION, DIK_APPS},
    {SDL_SCANCODE_POWER, DIK_POWER},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP},
    {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1},
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
    {SDL_SCANCODE_LALT, DIK_LMENU},
    {SDL_SCANCODE_LGUI, DIK_LWIN},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
    {SDL_SCANCODE_RALT, DIK_RMENU},
    {SDL_SCANCODE_RGUI, DIK_RWIN},
    {SDL_SCANCODE_MUTE, DIK_MUTE},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN},
    {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE},
    {SDL_SCANCODE_AUDIOMUTE, DIK_MUTE},
    {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT},
    {SDL_SCANCODE_MAIL, DIK_MAIL},
    {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR},
    {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER},
    {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH},
    {SDL_SCANCODE_AC_HOME, DIK_WEBHOME},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK},
    {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP},
    {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES},
};

// Turns the pair list into an array indexed by SDL scancode, so a key event costs one read instead
// of a search.
struct ScanMap {
    BYTE dik[SDL_NUM_SCANCODES];
    ScanMap() {
        // Zero marks a scancode without an entry. It is free for that because the lowest DIK_ code
        // is DIK_ESCAPE, 1.
        std::memset(dik, 0, sizeof(dik));
        for (const ScanPair& p : kScanTable)
            dik[p.sdl] = p.dik;
    }
};

const ScanMap& Scan() {
    // Built on the first lookup and kept for the rest of the process.
    static const ScanMap map;
    return map;
}

// True while Listener is registered; it keeps repeated starts from adding the listener twice and
// repeated stops from removing it twice.
bool g_Listening = false;
// Set once SDL's game-controller subsystem is available to this layer. DInputSdlStop leaves it
// set, so a later start does not initialise the subsystem again; only
// DInputTestUseSdlControllers(false) clears it.
bool g_SdlControllers = false;
// Lets a test use SDL controllers although the run is headless.
bool g_ForceSdlControllers = false;
// The window whose focus flag was looked at last, so DInputSdlSyncFocus does not repeat the check
// for it.
HWND g_FocusWindow = nullptr;

bool Headless() {
    if (Win32IsHeadless()) return true;
    // Unset, empty and exactly "0" mean not headless; any other text, even "false", means
    // headless.
    const char* env = std::getenv("BRACKWELL_HEADLESS");
    return env && *env && std::strcmp(env, "0") != 0;
}

// Controllers opened through SDL, found by SDL instance id.
int PadBySdlInstance(int instance) {
    DInputState& st = DInputGlobal();
    for (int i = 0; i < DINPUT_MAX_CONTROLLERS; ++i) {
        const DInputController& pad = st.controllers[i];
        // A handle is required as well as the id: scripted controllers have none, and a closed
        // slot keeps only a marker id, so neither can be hit by an SDL event.
        if (pad.used && (pad.sdlController || pad.sdlJoystick) && pad.sdlInstance == instance) return i;
    }
    return -1;
}

// Opens the SDL joystick at a device index unless it is open already. A device SDL has a
// controller mapping for is read through the game-controller interface with a fixed
// layout; any other through the raw joystick interface, axis n to field n.
void OpenSdlDevice(int deviceIndex) {
    // A device index is only a position in SDL's current list and shifts as devices come and go.
    // The instance id stays with the device while it is connected, and later events carry it, so
    // that is what the slot stores.
    int instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // The same device can be reported by both a scan and an added event; the second report stops
    // here instead of opening it twice.
    if (instance < 0 || PadBySdlInstance(instance) >= 0) return;
    DInputState& st = DInputGlobal();
    SDL_GameController* gc = nullptr;
    SDL_Joystick* js = nullptr;
    const char* name = nullptr;
    int axes, buttons, povs;
    // If SDL knows a mapping but the open fails, gc stays null and the raw joystick is tried next.
    // After this chain exactly one of gc and js is set.
    if (SDL_IsGameController(deviceIndex) && (gc = SDL_GameControllerOpen(deviceIndex)) != nullptr) {
        name = SDL_GameControllerName(gc);
        // These counts must agree with the numbers DInputHandleSdlEvent uses for game controllers:
        // axes 0 to 4, buttons 0 to 10 and POV 0.
        axes = 5;      // X, Y, Z (triggers), Rx, Ry
        buttons = 11;  // A, B, X, Y, shoulders, back, start, stick presses, guide
        povs = 1;      // the direction pad
    } else if ((js = SDL_JoystickOpen(deviceIndex)) != nullptr) {
        name = SDL_JoystickName(js);
        axes = SDL_JoystickNumAxes(js);
        buttons = SDL_JoystickNumButtons(js);
        povs = SDL_JoystickNumHats(js);
    } else {
        return;
    }
    // SDL may return null for a device without a name, and the name is compared with strcmp below.
    if (!name) name = "Game Controller";
    // A controller that comes back after an unplug takes its old slot, so a device object
    // created for it works again.
    int index = -1;
    // Only unplugged slots that came from SDL qualify, recognised by the marker id CloseSdlDevice
    // leaves. The match is by name alone, so with two unplugged pads of the same model the lower
    // slot is filled first, whichever pad returns.
    for (int i = 0; i < DINPUT_MAX_CONTROLLERS; ++i) {
        DInputController& pad = st.controllers[i];
        if (pad.used && !pad.plugged && (pad.sdlInstance >= 0 || pad.sdlController || pad.sdlJoystick) &&
            std::strcmp(pad.name, name) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) index = DInputAddController(name, axes, buttons, povs);
    // No slot is left, so nothing will own the handle and it has to be closed here.
    if (index < 0) {
        if (gc) SDL_GameControllerClose(gc);
        if (js) SDL_JoystickClose(js);
        return;
    }
    DInputController& pad = st.controllers[index];
    // The slot now owns the handle until CloseSdlDevice. Both fields are written, including the
    // null one, because IsGameController picks the event path from sdlController.
    pad.sdlController = gc;
    pad.sdlJoystick = js;
    pad.sdlInstance = instance;
    DInputSetControllerPlugged(index, true);
}

// Takes an instance id, not a device index. An id that belongs to no open slot, such as that of a
// device refused because the list was full, is ignored.
void CloseSdlDevice(int instance) {
    int index = PadBySdlInstance(instance);
    if (index < 0) return;
    DInputController& pad = DInputGlobal().controllers[index];
    if (pad.sdlController) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad.sdlController));
    if (pad.sdlJoystick) SDL_JoystickClose(static_cast<SDL_Joystick*>(pad.sdlJoystick));
    // With both handles null the slot is no longer found by PadBySdlInstance, so a second removal
    // cannot close them again.
    pad.sdlController = nullptr;
    pad.sdlJoystick = nullptr;
    // Keep a marker that the slot came from SDL so a replug finds it again.
    pad.sdlInstance = 0x7FFFFFFF;
    DInputSetControllerPlugged(index, false);
}

// The index must be valid; callers check the result of PadBySdlInstance for -1 first.
bool IsGameController(int index) { return DInputGlobal().controllers[index].sdlController != nullptr; }

// The direction pad of a game controller as a point-of-view value.
void UpdateDpadPov(int index) {
    // The slot must be a game controller. All four directions are read afresh because a button
    // event names only one: with up held and right just pressed, the mask becomes SDL_HAT_RIGHTUP
    // and the POV 4500.
    auto* gc = static_cast<SDL_GameController*>(DInputGlobal().controllers[index].sdlController);
    bool up = SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_UP);
    bool down = SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    bool left = SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    bool right = SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    Uint8 hat =
        (up ? SDL_HAT_UP : 0) | (down ? SDL_HAT_DOWN : 0) | (left ? SDL_HAT_LEFT : 0) | (right ? SDL_HAT_RIGHT : 0);
    DInputControllerPov(index, 0, DInputHatToPov(hat));
}

// Adapts the event handler to the listener signature. Removal passes the same function and null
// context as registration.
void Listener(const void* sdlEvent, void*) { DInputHandleSdlEvent(sdlEvent); }

}  // namespace

BYTE DInputSdlScancodeToDik(int sdlScancode) {
    // An out-of-range scancode gives 0, the same answer as one without a table entry, and never
    // indexes the array.
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return Scan().dik[sdlScancode];
}

void DInputHandleSdlEvent(const void* sdlEvent) {
    if (!sdlEvent) return;
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Key repeat never reaches DirectInput.
        if (e.key.repeat) break;
        DInputKeyChange(DInputSdlScancodeToDik(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        // SDL also makes mouse events out of touches; those are left out here, as they are for the
        // wheel and the buttons, so that only a real mouse moves the device.
        if (e.motion.which != SDL_TOUCH_MOUSEID) DInputMouseMotion(e.motion.xrel, e.motion.yrel);
        break;
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        LONG y = e.wheel.y;
        // With a flipped (natural) scroll direction SDL reports the opposite sign. Negating
        // restores positive as away from the user: a flipped -1 becomes 1 and is passed on as 120.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        DInputMouseWheel(y * 120);  // wheel units per notch
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        int b = -1;
        // SDL numbers the middle button before the right one, DirectInput the other way round, so
        // the number cannot simply be reduced by one.
        switch (e.button.button) {
        case SDL_BUTTON_LEFT: b = 0; break;
        case SDL_BUTTON_RIGHT: b = 1; break;
        case SDL_BUTTON_MIDDLE: b = 2; break;
        case SDL_BUTTON_X1: b = 3; break;
        case SDL_BUTTON_X2: b = 4; break;
        }
        DInputMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            DInputSetFocus(false);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            DInputSetFocus(true);
        break;
    case SDL_JOYDEVICEADDED:
        // For this event, which is a device index, whereas for the removal event below it is an
        // instance id.
        if (g_SdlControllers) OpenSdlDevice(e.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED: CloseSdlDevice(e.jdevice.which); break;
    case SDL_CONTROLLERAXISMOTION: {
        int index = PadBySdlInstance(e.caxis.which);
        // SDL can send events for controllers that have no slot here; they end at this check.
        if (index < 0 || !IsGameController(index)) break;
        auto* gc = static_cast<SDL_GameController*>(DInputGlobal().controllers[index].sdlController);
        switch (e.caxis.axis) {
        // The sticks go to X, Y and Rx, Ry. Index 2, the Z axis, is left for the triggers.
        case SDL_CONTROLLER_AXIS_LEFTX: DInputControllerAxis(index, 0, e.caxis.value); break;
        case SDL_CONTROLLER_AXIS_LEFTY: DInputControllerAxis(index, 1, e.caxis.value); break;
        case SDL_CONTROLLER_AXIS_RIGHTX: DInputControllerAxis(index, 3, e.caxis.value); break;
        case SDL_CONTROLLER_AXIS_RIGHTY: DInputControllerAxis(index, 4, e.caxis.value); break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
            // Both triggers share the Z axis: the left one pushes it up, the right one down.
            LONG lt = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
            // The event carries only the trigger that moved, so both are read again for the
            // difference. Each runs from 0 to 32767, which keeps the result within the raw axis
            // range: left full and right at 8000 give 24767, and both full cancel to 0.
            LONG rt = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
            DInputControllerAxis(index, 2, lt - rt);
            break;
        }
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        int index = PadBySdlInstance(e.cbutton.which);
        if (index < 0 || !IsGameController(index)) break;
        bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: DInputControllerButton(index, 0, down); break;
        case SDL_CONTROLLER_BUTTON_B: DInputControllerButton(index, 1, down); break;
        case SDL_CONTROLLER_BUTTON_X: DInputControllerButton(index, 2, down); break;
        case SDL_CONTROLLER_BUTTON_Y: DInputControllerButton(index, 3, down); break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: DInputControllerButton(index, 4, down); break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: DInputControllerButton(index, 5, down); break;
        case SDL_CONTROLLER_BUTTON_BACK: DInputControllerButton(index, 6, down); break;
        case SDL_CONTROLLER_BUTTON_START: DInputControllerButton(index, 7, down); break;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: DInputControllerButton(index, 8, down); break;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: DInputControllerButton(index, 9, down); break;
        case SDL_CONTROLLER_BUTTON_GUIDE: DInputControllerButton(index, 10, down); break;
        // The direction pad is reported as a POV and not as buttons, which is why the button
        // numbers stop at 10.
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: UpdateDpadPov(index); break;
        }
        break;
    }
    case SDL_JOYAXISMOTION: {
        // Devices read through the game-controller interface get their input from the
        // controller events above; the raw joystick events are for the others.
        int index = PadBySdlInstance(e.jaxis.which);
        if (index >= 0 && !IsGameController(index)) DInputControllerAxis(index, e.jaxis.axis, e.jaxis.value);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        int index = PadBySdlInstance(e.jbutton.which);
        if (index >= 0 && !IsGameController(index))
            DInputControllerButton(index, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
        break;
    }
    case SDL_JOYHATMOTION: {
        int index = PadBySdlInstance(e.jhat.which);
        if (index >= 0 && !IsGameController(index))
            DInputControllerPov(index, e.jhat.hat, DInputHatToPov(e.jhat.value));
        break;
    }
    default: break;
    }
}

// May be called again at any time, as each part is skipped once done. It does not open controllers
// itself: that happens in DInputSdlScanControllers or when an added event arrives.
void DInputSdlStart() {
    if (!g_Listening) {
        Win32AddEventListener(Listener, nullptr);
        g_Listening = true;
    }
    // Real controllers only outside headless runs, so tests never see the machine's pads.
    if (!g_SdlControllers && (!Headless() || g_ForceSdlControllers)) {
        // A subsystem that is already running is used as it is. If initialisation fails, the flag
        // stays false, keyboard and mouse still work through the listener, and the next start
        // tries again.
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == SDL_INIT_GAMECONTROLLER ||
            SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
            g_SdlControllers = true;
    }
}

// Only the event feed is cut. Controllers stay open in their slots with their SDL handles, and a
// later DInputSdlStart picks up from there.
void DInputSdlStop() {
    if (g_Listening) {
        Win32RemoveEventListener(Listener, nullptr);
        g_Listening = false;
    }
}

void DInputSdlScanControllers() {
    if (!g_SdlControllers) return;
    // Lets SDL notice devices that were connected or removed since its last update, so that the
    // count below is current even if no events have been pumped.
    SDL_JoystickUpdate();
    int count = SDL_NumJoysticks();
    // Scanning repeatedly does no harm, because OpenSdlDevice returns at once for a device that is
    // already open.
    for (int i = 0; i < count; ++i)
        OpenSdlDevice(i);
}

void DInputSdlSetRelativeMouse(bool on) {
    // Mouse mode belongs to SDL's video subsystem, so without it there is nothing to switch.
    if (Headless() || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    // In relative mode SDL hides the cursor and keeps delivering xrel and yrel when the pointer
    // would have stopped at a screen edge.
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void DInputSdlSyncFocus(HWND window) {
    // Focus events that came before the first device was set up are not seen. Only a
    // window known to have the focus is taken from its flags: the focus-gained event of
    // a window that was just created may still be on its way, and assuming the focus
    // lost then would refuse the first acquisitions at start-up.
    if (window == g_FocusWindow || Headless()) return;
    // Remembered even when the window turns out not to have the focus: the flag is read once for a
    // newly given window, and from then on the focus events keep the state.
    g_FocusWindow = window;
    if (SDL_Window* w = static_cast<SDL_Window*>(Win32GetSdlWindow(window)))
        if (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) DInputSetFocus(true);
}

// Switching on takes effect at once if a DirectInput object exists, otherwise at the next
// DInputSdlStart. Switching off undoes the controller part completely, including the slots a
// normal unplug would keep for a replug.
void DInputTestUseSdlControllers(bool on) {
    g_ForceSdlControllers = on;
    if (on) {
        if (DInputGlobal().interfaces > 0) DInputSdlStart();
        return;
    }
    // SDL controllers were never started, so there are no handles or slots to give back.
    if (!g_SdlControllers) return;
    DInputState& st = DInputGlobal();
    // The handles must be closed before the slots are wiped, or they would be lost. Closing leaves
    // the marker id in each slot, and the second loop uses it to find and clear the slots that
    // came from SDL, including pads unplugged earlier.
    for (const DInputController& pad : st.controllers)
        if (pad.used && (pad.sdlController || pad.sdlJoystick)) CloseSdlDevice(pad.sdlInstance);
    for (DInputController& pad : st.controllers)
        if (pad.used && pad.sdlInstance >= 0) pad = {};
    // Comes after the closing loop because shutting down the subsystem ends the devices that open
    // handles refer to.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Lets a later DInputSdlStart initialise the subsystem again.
    g_SdlControllers = false;
}

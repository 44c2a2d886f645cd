// The Controls page of OPTIONS: the rows of bound inputs, read from the key mapper every
// frame, and the capture that binds the next key, mouse button or gamepad input to the
// chosen row's action.
#include <cmath>

#include "app/input/input_manager.h"
#include "app/input/keymapper.h"
#include "app/ui/t_button.h"
#include "game/menus/options.h"

namespace {

constexpr int32_t kDeviceKeyboard = 1;
constexpr int32_t kDeviceMouse = 2;
constexpr int32_t kDeviceGamepad = 3;

// Action ids of the game's input.
enum ControlAction : int32_t {
    ACTION_FORWARD = 1,
    ACTION_BACKWARD = 3,
    ACTION_TURN_LEFT = 4,
    ACTION_TURN_RIGHT = 5,
    ACTION_STRAFE_LEFT = 6,
    ACTION_STRAFE_RIGHT = 7,
    ACTION_RUN = 8,
    ACTION_TURN_AXIS = 14,
    ACTION_MOVE_AXIS = 17,
    ACTION_JUMP = 27,
    ACTION_FIRE = 29,
    ACTION_DRINK = 31,
    ACTION_USE = 112,
};

// A keyboard row: its label, the action of each column, and what the second column
// shows: the second key of its action, or (for the split rows) the first key, or the first
// mouse button.
enum SecondShows { SECOND_KEY, FIRST_KEY, FIRST_MOUSE_BUTTON };
struct KeyRow {
    const char* label;
    int32_t firstAction;
    int32_t secondAction;
    SecondShows second;
};

constexpr KeyRow kKeyRows[OPTIONS::kKeyRowCount] = {
    {"Forward", ACTION_FORWARD, ACTION_FORWARD, SECOND_KEY},
    {"Backward", ACTION_BACKWARD, ACTION_BACKWARD, SECOND_KEY},
    {"Turn/Strafe Left", ACTION_TURN_LEFT, ACTION_STRAFE_LEFT, FIRST_KEY},
    {"Turn/Strafe Right", ACTION_TURN_RIGHT, ACTION_STRAFE_RIGHT, FIRST_KEY},
    {"Run", ACTION_RUN, ACTION_RUN, SECOND_KEY},
    {"Jump", ACTION_JUMP, ACTION_JUMP, SECOND_KEY},
    {"Drink", ACTION_DRINK, ACTION_DRINK, SECOND_KEY},
    {"Use/Action", ACTION_USE, ACTION_USE, SECOND_KEY},
    {"Fire", ACTION_FIRE, ACTION_FIRE, FIRST_MOUSE_BUTTON},
};

struct PadRow {
    const char* label;
    int32_t action;
};

constexpr PadRow kPadRows[OPTIONS::kPadRowCount] = {
    {"Forward/Back", ACTION_MOVE_AXIS},
    {"Turn", ACTION_TURN_AXIS},
    {"Forward", ACTION_FORWARD},
    {"Backward", ACTION_BACKWARD},
    {"Turn/Strafe Left", ACTION_TURN_LEFT},
    {"Turn/Strafe Right", ACTION_TURN_RIGHT},
    {"Run", ACTION_RUN},
    {"Jump", ACTION_JUMP},
    {"Drink", ACTION_DRINK},
    {"Use/Action", ACTION_USE},
    {"Fire", ACTION_FIRE},
};

// Keys that never bind: F1..F10, F11 and F12.
constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 87, kF12 = 88;
bool FunctionKey(uint8_t code) { return (code >= kF1 && code <= kF10) || code == kF11 || code == kF12; }

// Mouse codes below this are buttons; the rest are movement and the wheel.
constexpr uint8_t kFirstMouseMovement = 5;
// Gamepad codes from this on are axes and the hat, which bind only when pushed past the
// dead zone.
constexpr uint8_t kFirstPadAxis = 33;
constexpr float kPadDeadZone = 150.0f;

void SetLabel(ButtonList& buttons, int32_t id, int32_t device, int32_t code) {
    TButton* button = static_cast<TButton*>(buttons.FindById(id));
    if (!button) return;
    // An empty column stays blank.
    char name[32] = "";
    if (code != 0) GetInputName(static_cast<uint8_t>(device), static_cast<uint8_t>(code), name);
    button->SetText(name);
}

}  // namespace

void OPTIONS::RefreshRows() {
    if (g_Keymapper) {
        for (int32_t row = 0; row < kKeyRowCount; ++row) {
            const KeyRow& r = kKeyRows[row];
            keyCodes[row][0] = g_Keymapper->FindFirstCode(kDeviceKeyboard, r.firstAction);
            int32_t device = kDeviceKeyboard;
            switch (r.second) {
            case SECOND_KEY: keyCodes[row][1] = g_Keymapper->FindSecondCode(kDeviceKeyboard, r.secondAction); break;
            case FIRST_KEY: keyCodes[row][1] = g_Keymapper->FindFirstCode(kDeviceKeyboard, r.secondAction); break;
            case FIRST_MOUSE_BUTTON:
                device = kDeviceMouse;
                keyCodes[row][1] = g_Keymapper->FindFirstCode(kDeviceMouse, r.secondAction);
                break;
            }
            SetLabel(buttons, ID_FIRST_KEY_ROW + row, kDeviceKeyboard, keyCodes[row][0]);
            SetLabel(buttons, ID_SECOND_KEY_ROW + row, device, keyCodes[row][1]);
        }
        for (int32_t row = 0; row < kPadRowCount; ++row) {
            gamepadCodes[row] = g_Keymapper->FindFirstCode(kDeviceGamepad, kPadRows[row].action);
            SetLabel(buttons, ID_FIRST_PAD_ROW + row, kDeviceGamepad, gamepadCodes[row]);
        }
    }
    if (page != PAGE_CONTROLS) return;
    buttons.HighlightButton(ID_GAMEPAD, gamepadMode != 0);
    buttons.HighlightButton(ID_KEYBOARD, gamepadMode == 0);
    if (!capturing) return;
    if (gamepadMode) {
        for (int32_t row = 0; row < kPadRowCount; ++row)
            buttons.HighlightButton(ID_FIRST_PAD_ROW + row, false);
        buttons.HighlightButton(ID_FIRST_PAD_ROW + selectedRow, true);
    } else {
        for (int32_t row = 0; row < kKeyRowCount; ++row) {
            buttons.HighlightButton(ID_FIRST_KEY_ROW + row, false);
            buttons.HighlightButton(ID_SECOND_KEY_ROW + row, false);
        }
        buttons.HighlightButton(ID_FIRST_KEY_ROW + selectedRow, true);
    }
}

void OPTIONS::StartCapture(int32_t id) {
    if (id >= ID_FIRST_KEY_ROW && id < ID_FIRST_KEY_ROW + kKeyRowCount) {
        selectedRow = id - ID_FIRST_KEY_ROW;
    } else if (id >= ID_SECOND_KEY_ROW && id < ID_SECOND_KEY_ROW + kKeyRowCount) {
        selectedRow = id - ID_FIRST_KEY_ROW;
    } else if (id >= ID_FIRST_PAD_ROW && id < ID_FIRST_PAD_ROW + kPadRowCount) {
        selectedRow = id - ID_FIRST_PAD_ROW;
    } else {
        return;
    }
    capturing = 1;
}

void OPTIONS::EndCapture() {
    capturing = 0;
    selectedRow = -1;
}

int OPTIONS::CaptureKey(uint8_t code, uint8_t state) {
    if (gamepadMode) {
        // Only the release of Esc ends a gamepad capture; keys bind nothing here.
        if (code == MENU_KEY_ESC && state == MENU_STATE_UP) EndCapture();
        return 1;
    }
    if (code == MENU_KEY_ESC) {
        if (state == MENU_STATE_UP) EndCapture();
        return 1;
    }
    if (FunctionKey(code)) return 1;
    const bool second = selectedRow >= kSecondColumn;
    const int32_t row = second ? selectedRow - kSecondColumn : selectedRow;
    if (row < 0 || row >= kKeyRowCount) {
        EndCapture();
        return 1;
    }
    const int32_t action = second ? kKeyRows[row].secondAction : kKeyRows[row].firstAction;
    if (g_Keymapper) {
        // A key for the second column replaces what that column shows: the action's keys
        // go first. A first-column key is added beside them.
        if (second && keyCodes[row][1] != 0) g_Keymapper->UnbindAction(kDeviceKeyboard, action);
        g_Keymapper->Bind(kDeviceKeyboard, code, action, 1.0f, 1);
    }
    EndCapture();
    return 1;
}

int OPTIONS::CaptureMouse(uint8_t code) {
    constexpr int32_t kFireMouseRow = kSecondColumn + kKeyRowCount - 1;
    if (gamepadMode || selectedRow != kFireMouseRow || code == 0 || code >= kFirstMouseMovement) return 0;
    if (g_Keymapper) {
        if (keyCodes[kKeyRowCount - 1][1] != 0) g_Keymapper->UnbindAction(kDeviceMouse, ACTION_FIRE);
        g_Keymapper->Bind(kDeviceMouse, code, ACTION_FIRE, 1.0f, 1);
    }
    EndCapture();
    return 1;
}

int OPTIONS::OnJoystick(uint8_t code, uint8_t, float value1, float) {
    if (!(flags & FLAG_ACTIVE) || !capturing) return 0;
    if (!gamepadMode) return 1;
    if (code >= kFirstPadAxis && std::fabs(value1) <= kPadDeadZone) return 1;
    if (selectedRow < 0 || selectedRow >= kPadRowCount) return 1;
    const int32_t action = kPadRows[selectedRow].action;
    if (g_Keymapper) {
        g_Keymapper->UnbindAction(kDeviceGamepad, action);
        g_Keymapper->Bind(kDeviceGamepad, code, action, 1.0f, 0);
    }
    EndCapture();
    return 1;
}

void OPTIONS::DrawRowLabels() {
    const bool pad = gamepadMode != 0;
    const int32_t rows = pad ? kPadRowCount : kKeyRowCount;
    for (int32_t row = 0; row < rows; ++row)
        DrawText(PixelX(60), PixelY(static_cast<float>(120 + 26 * row)),
                 pad ? kPadRows[row].label : kKeyRows[row].label, MENU_FONT_PLAIN, MENU_COLOUR_WHITE, MENU_ALIGN_LEFT,
                 MENU_NO_OUTLINE, 0.0f);
    if (!pad)
        DrawText(PixelX(250), PixelY(360), "Mouse Sensitivity", MENU_FONT_PLAIN, MENU_COLOUR_WHITE, MENU_ALIGN_CENTRE,
                 MENU_NO_OUTLINE, 0.0f);
}

// Named codes of the front end: the keyboard scan codes and states the menus read, the
// answers panels give their hosts, and the rows of the profile the menus edit.
#pragma once

#include <cstdint>

#include "app/player_profile.h"

// Keyboard scan codes (US layout).
enum MenuKey : uint8_t {
    MENU_KEY_ESC = 1,
    MENU_KEY_BACKSPACE = 14,
    MENU_KEY_ENTER = 28,
    MENU_KEY_LEFT_SHIFT = 42,
    MENU_KEY_RIGHT_SHIFT = 54,
    MENU_KEY_F1 = 59,
    MENU_KEY_F2 = 60,
    MENU_KEY_PAD_ENTER = 156,
    MENU_KEY_PRINT_SCREEN = 183,
    MENU_KEY_UP = 200,
    MENU_KEY_LEFT = 203,
    MENU_KEY_RIGHT = 205,
    MENU_KEY_DOWN = 208,
    MENU_KEY_DELETE = 211,
};

// Key and mouse-button states of the input events.
constexpr uint8_t MENU_STATE_DOWN = 1;
constexpr uint8_t MENU_STATE_UP = 2;

// Mouse buttons that end a splash stage when released.
constexpr uint8_t MENU_MOUSE_LEFT = 1;
constexpr uint8_t MENU_MOUSE_RIGHT = 2;

// What a panel's Execute answers its host, and what a host's ProcessCommand returns.
enum PanelResult : int {
    PANEL_RESULT_HANDLED = 1,        // host: nothing changed on the mode stack
    PANEL_RESULT_NONE = 2,           // nothing to report
    PANEL_RESULT_STACK_CHANGED = 3,  // host: the mode stack changed, end the frame
    PANEL_RESULT_OK = 4,             // confirmed
    PANEL_RESULT_CANCEL = 5,         // backed out
    PAUSE_RESULT_RESTART = 10,       // restart from the save point
    PAUSE_RESULT_NEXT_LEVEL = 11,    // the alternative Continue
    PAUSE_RESULT_MAPS = 12,
    PAUSE_RESULT_OPTIONS = 13,
    PAUSE_RESULT_LOAD = 14,
};

// Colour slots of the manager's brush table.
enum MenuColour : int {
    MENU_COLOUR_WHITE = 0,
    MENU_COLOUR_BLACK = 1,
    MENU_COLOUR_RED = 2,
    MENU_COLOUR_BLUE = 4,
    MENU_COLOUR_YELLOW = 5,
    MENU_COLOUR_GREY = 7,
    MENU_COLOUR_BROWN = 12,
};

// Text alignment flags of the text manager.
constexpr uint32_t MENU_ALIGN_LEFT = 0;
constexpr uint32_t MENU_ALIGN_CENTRE = 4;
constexpr uint32_t MENU_ALIGN_VCENTRE = 8;
constexpr uint32_t MENU_ALIGN_TITLE = 12;  // centred both ways
constexpr int MENU_NO_OUTLINE = -1;

// Fonts of the manager's text manager.
constexpr int MENU_FONT_PLAIN = 1;
constexpr int MENU_FONT_TITLE = 5;
constexpr int MENU_FONT_NAME = 7;

// Difficulty levels and the lives each gives.
constexpr int32_t DIFFICULTY_WIMP = 0;
constexpr int32_t DIFFICULTY_BUMPKIN = 1;
constexpr int32_t DIFFICULTY_BRACKWELL = 2;
constexpr int32_t DIFFICULTY_WRATHELL = 3;
constexpr int32_t kLivesOfDifficulty[4] = {10, 6, 3, 0};

// Blood settings.
constexpr int32_t BLOOD_OFF = 0;
constexpr int32_t BLOOD_HALF = 1;
constexpr int32_t BLOOD_FULL = 2;

// The profile rows the menus edit under their own names.
inline int32_t& ProfileBlood(PlayerProfile& p) { return p.blood; }
inline int32_t& ProfileReticle(PlayerProfile& p) { return p.reticle; }

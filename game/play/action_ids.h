// The game actions that key, mouse and controller bindings turn device codes into (the
// Keymapper holds the bindings; action 0 means unbound). The game mode dispatches on these.
#pragma once

#include <cstdint>

enum GameAction : int32_t {
    ACTION_NONE = 0,
    ACTION_FORWARD = 1,
    ACTION_BACK = 3,
    ACTION_LEFT = 4,
    ACTION_RIGHT = 5,
    ACTION_STRAFE_LEFT = 6,
    ACTION_STRAFE_RIGHT = 7,
    ACTION_RUN = 8,
    ACTION_STRAFE_MODIFIER = 9,
    ACTION_TURN_AXIS = 14,
    ACTION_MOVE_AXIS = 17,
    ACTION_LEVEL_LIGHTS = 19,
    ACTION_LOOK_UP = 20,
    ACTION_LOOK_DOWN = 21,
    ACTION_CENTRE_VIEW = 22,
    ACTION_LOOK_LEFT = 23,
    ACTION_LOOK_RIGHT = 24,
    ACTION_PITCH_AXIS = 25,
    ACTION_RUN_TOGGLE = 26,
    ACTION_JUMP = 27,
    ACTION_LIGHT = 28,
    ACTION_FIRE = 29,
    ACTION_ALT_FIRE = 30,
    ACTION_DRINK = 31,  // in a car: boost
    ACTION_MAP = 32,
    ACTION_WARP = 33,
    ACTION_SWITCH_CONTROL = 35,
    ACTION_CYCLE_VEHICLE = 36,
    ACTION_FLORA = 37,
    ACTION_ALT_VIEW = 42,
    ACTION_EDITOR_UP = 66,
    ACTION_EDITOR_DOWN = 67,
    ACTION_FISTS = 68,
    ACTION_WEAPON_FIRST = 69,  // 69..78 pick weapon slots 2..8 and 10..12
    ACTION_WEAPON_LAST = 78,
    ACTION_DAY_CLOCK_UP = 90,
    ACTION_DAY_CLOCK_DOWN = 91,
    ACTION_SHOW_FPS = 99,
    ACTION_DEV_PAGE_OFF = 100,
    ACTION_DEV_MENU = 101,
    ACTION_FAR_CLIP_UP = 105,
    ACTION_FAR_CLIP_DOWN = 106,
    ACTION_SCREENSHOT = 107,
    ACTION_RECOVER = 108,
    ACTION_NEXT_START = 109,
    ACTION_USE = 112,
    ACTION_PAUSE = 113,
    ACTION_RENDER_FLAG_A = 114,
    ACTION_RENDER_FLAG_B = 115,
    ACTION_JUMP_KEY = 121,  // fed back to the keyboard handler as the space key
};

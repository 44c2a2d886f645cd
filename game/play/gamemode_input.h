// The game mode's input side: the keys of the hidden key sequence and its progress, the
// sequence numbers and levels the actions test, and the calls into the layers above the
// game (the in-game panels and the talking characters) that the program's entry file fills.
#pragma once

#include <cstdint>

class InteractionMode;
class SCENE;

// Keyboard scan codes the keyboard handler knows by name.
constexpr uint8_t KEY_SPACE = 0x39;  // what the jump-key action feeds back
// The hidden key sequence: the modifier (either control key) held while the three keys are
// released in order.
constexpr uint8_t KEY_SEQUENCE_MODIFIER_LEFT = 0x1D;
constexpr uint8_t KEY_SEQUENCE_MODIFIER_RIGHT = 0x9D;
constexpr uint8_t KEY_SEQUENCE_FIRST = 0x25;   // K
constexpr uint8_t KEY_SEQUENCE_SECOND = 0x12;  // E
constexpr uint8_t KEY_SEQUENCE_THIRD = 0x15;   // Y

// The hidden key sequence's progress, kept across frames and levels.
extern int32_t g_KeySequenceModifier;  // the modifier is held
extern int32_t g_KeySequenceFirst;
extern int32_t g_KeySequenceSecond;
extern int32_t g_KeySequenceThird;

// Scripted sequences the actions end or skip.
constexpr int32_t SEQUENCE_NONE = -1;
constexpr int32_t SEQUENCE_DEATH = 0;
constexpr int32_t SEQUENCE_JEEP = 6;
constexpr int32_t SEQUENCE_TRIGGER_ZONE = 10;
constexpr int32_t SEQUENCE_LAB_BOSS = 14;

// The challenge kind in which the player walks among the ghosts.
constexpr int32_t CHALLENGE_GHOSTS = 4;

// The weapon slot of the passenger-seat gun: the player does not steer while holding it.
constexpr int32_t WEAPON_SLOT_SEAT_GUN = 16;

constexpr int32_t TALKING_NONE = 0;
constexpr int32_t TALKING_ZANNA = 1;
constexpr int32_t TALKING_BOONDER = 2;

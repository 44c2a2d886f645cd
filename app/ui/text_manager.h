// The one way text reaches the screen: ten font slots read from the font list
// "..\Data\Fonts.ini" (sections "Font0" to "Font9", keys "File" and "Space"), drawn
// through the 2D toolkit with the MANAGER's colour brushes at screen positions in pixels
// (y downwards). Slots 5 and 7 are drawn as two layers: the font one slot above in the
// asked colour, then the slot's own font in black on top.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class SCENE;
struct Rw2dFont;
struct RwRaster;

// The absolute path of the font list, computed by the TEXT_MANAGER constructor; empty
// when the Data folder cannot be found.
extern char g_FontListPath[260];

class FONT {
public:
    Rw2dFont* font;       // null when the font could not be read; lives until the toolkit closes
    char fileName[1024];  // the "File" value
    int index;            // the slot
    float space;          // the "Space" value: gap between characters in units of the height

    explicit FONT(int index);
    ~FONT();
    FONT(const FONT&) = delete;
    FONT& operator=(const FONT&) = delete;

    // Reads section "Font<index>" of the font list and the font it names. 1 when read.
    int Load(int index);
};

class TEXT_MANAGER {
public:
    static constexpr int FONT_COUNT = 10;

    SCENE* owner;     // kept for the creator
    RwRaster* caret;  // "<Textures>\Fonts\Carrot.bmp" masked by "CarrotA.bmp", or null
    FONT* fonts[FONT_COUNT];

    explicit TEXT_MANAGER(SCENE* owner);
    ~TEXT_MANAGER();
    TEXT_MANAGER(const TEXT_MANAGER&) = delete;
    TEXT_MANAGER& operator=(const TEXT_MANAGER&) = delete;

    // Draws a string with its vertical middle at screen row y and starting at x, or
    // ending at x (flags bit 0) or centred on x (bit 2). font: slot 0 to 9 (others mean
    // 0); colour, shadow: MANAGER brush indices (shadow -1: none; an index outside 0 to
    // 13 draws nothing for that layer). A shadow is four copies offset by 2 pixels
    // diagonally, drawn first. A non-zero angle (degrees) turns the text about (x, y) and
    // ignores the alignment.
    void DisplayText(int x, int y, const char* text, int font, int colour, uint32_t flags, int shadow, float angle);
    // Draws the value in decimal as DisplayText does, unturned.
    void DisplayNumber(int x, int y, int value, int font, int colour, uint32_t flags, int shadow);

    // The font of a slot (slots outside 0 to 9 mean 0), loading an empty slot now; null
    // when it cannot be read.
    Rw2dFont* SlotFont(int font);
    // Where DisplayText starts an unturned string: its drawing height in 2D units and the
    // anchor on its baseline in 2D space (y upwards). False when the slot has no font.
    bool Place(int x, int y, const char* text, int font, uint32_t flags, float* height, RwV2d* anchor);
};

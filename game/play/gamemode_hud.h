// Layout arithmetic of the game mode's status display, kept apart from the drawing so
// that the windows, the clock text and the objective pointer can be checked directly.
#pragma once

#include <cstddef>
#include <cstdint>

class GAMEMODE;
class OBJECT;
struct Image2D;

// The window of a gauge image for a fill fraction: the gauge empties from the top.
struct HudGauge {
    float filled;          // rows filled, fraction x rows
    int32_t windowY;       // first image row drawn
    int32_t windowHeight;  // rows drawn, kept inside the image
};
// fraction is clamped to 0..1; rows is the gauge's height at the reference resolution.
HudGauge HudGaugeWindow(float fraction, float rows, int32_t imageHeight);
// The compass strip's window x for a heading in degrees, kept inside the strip.
int32_t HudCompassWindowX(float heading, int32_t imageWidth);
// The challenge clock, "%i:%i" minutes and seconds without leading zeros.
void HudChallengeTimeText(float seconds, char* out, size_t size);

// The mission title's rows: the screen y of each of its three lines below the top row, with
// empty lines taking no room (false for a line that is not drawn).
struct HudTitleRows {
    bool drawn[3];
    int32_t y[3];
};
HudTitleRows HudTitleLayout(const char* const lines[3], float top);

// The objective pointer for c, the cosine between the heading and the objective.
struct HudPointer {
    int32_t halfWidth;  // at least 1
    int32_t red;
    int32_t green;
};
HudPointer HudPointerShape(float c, float scaleX);

// The catapult's cross-hair: while the game runs and the truck under control shows its arm,
// the icon centred on the mouse (the aim is the mouse's offset from the screen centre),
// unscaled. False, leaving x and y alone, when it is not drawn.
bool HudCatapultCrossHair(const GAMEMODE* mode, const OBJECT* controlled, const Image2D* icon, int32_t* x, int32_t* y);

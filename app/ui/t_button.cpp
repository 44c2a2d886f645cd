/*
 * Shows a button as one line of text whose colour and shadow follow its state. The constructor
 * fills in the base class fields and the hit quad, leaving input to Button; that input changes
 * flags and highlight, which Look turns into a colour and shadow each time Render runs. The text
 * anchor and the hit quad are set once, in the constructor.
 */
#include "app/ui/t_button.h"

#include <cstdio>

#include "app/log.h"
#include "app/manager.h"

BW_DEFINE_TYPE(TButton, "TButton", nullptr, Button::StaticType());

TButton::TButton(int32_t id_, int32_t /*reserved*/, int32_t enabled_, int32_t x_, int32_t y_, int32_t width,
                 int32_t height, const char* text_, int32_t font_, int32_t normalColour_, int32_t pressedColour_,
                 int32_t highlightColour_, int32_t highlightShadow_, SoundRecord* pressSound_,
                 SoundRecord* releaseSound_, SoundRecord* hoverSound_, float angle_, int32_t centred_) {
    // Runs before the assignments, as the base class asks, so that it cannot wipe them.
    Init();
    id = id_;
    enabled = enabled_;
    x = x_;
    y = y_;
    float scaleX = g_Manager ? g_Manager->screenScaleX : 1.0f;
    float scaleY = g_Manager ? g_Manager->screenScaleY : 1.0f;
    // Only the size is scaled, and the fraction is cut off: a width of 200 at a scale of 1.28
    // becomes 256.
    w = static_cast<int32_t>(static_cast<float>(width) * scaleX);
    h = static_cast<int32_t>(static_cast<float>(height) * scaleY);
    pressSound = pressSound_;
    releaseSound = releaseSound_;
    hoverSound = hoverSound_;
    text[0] = '\0';
    SetText(text_);
    font = font_;
    normalColour = normalColour_;
    pressedColour = pressedColour_;
    highlightColour = highlightColour_;
    highlightShadow = highlightShadow_;
    pressedShadow = highlightShadow != -1 ? pressedColour : -1;
    textY = y;
    angle = angle_;
    centred = centred_;
    showDisabled = 1;
    // x and y stay as the text anchor and only the quad shifts: x = 400 with w = 100 spans 350 to
    // 450.
    int32_t left = centred ? x - w / 2 : x;
    int32_t top = centred ? y - h / 2 : y;
    float fx = static_cast<float>(left);
    float fy = static_cast<float>(top);
    quad[0] = {fx, fy};
    quad[1] = {fx + static_cast<float>(w), fy};
    quad[2] = {fx + static_cast<float>(w), fy + static_cast<float>(h)};
    quad[3] = {fx, fy + static_cast<float>(h)};
    Log("TButton Create %s", text);
}

// Null becomes empty text and anything beyond 255 characters is cut. The hit quad keeps its size
// whatever the text.
void TButton::SetText(const char* newText) { std::snprintf(text, sizeof(text), "%s", newText ? newText : ""); }

// The first matching state wins: disabled, armed, hover or highlight, then normal. A disabled
// button borrows the pressed look, and the outputs are left untouched when the result is false.
bool TButton::Look(int32_t* colour, int32_t* shadow) const {
    if (!enabled) {
        if (!showDisabled) {
            return false;
        }
        *colour = pressedColour;
        *shadow = pressedShadow;
    } else if (flags & FLAG_ARMED) {
        *colour = pressedColour;
        *shadow = pressedShadow;
    } else if ((flags & FLAG_HOVER) || highlight) {
        *colour = highlightColour;
        *shadow = highlightShadow;
    } else {
        *colour = normalColour;
        *shadow = -1;
    }
    return true;
}

void TButton::Render() {
    int32_t colour = 0;
    int32_t shadow = -1;
    if (Look(&colour, &shadow)) {
        DrawWidgetText(x, textY, text, font, colour, centred ? kTextCentred : 0u, shadow, angle);
    }
}

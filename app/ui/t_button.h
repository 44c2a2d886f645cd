// A text button: a line of text in place of pictures, with the colours and shadow of its
// normal, hover or highlight, and pressed looks. Input works as for the picture button.
#pragma once

#include <cstdint>

#include "app/ui/button.h"

class TButton : public Button {
public:
    static constexpr uint32_t kTextCentred = 4;  // text manager flag

    char text[256];
    int32_t normalColour;  // brush indices of the MANAGER's colours
    int32_t pressedColour;
    int32_t pressedShadow;  // the pressed colour when there is a highlight shadow, else -1
    int32_t highlightColour;
    int32_t highlightShadow;  // -1: none
    int32_t textY;
    int32_t font;  // text manager slot
    float angle;   // degrees
    int32_t centred;

    // Sizes are in 800 x 600 units, scaled to the screen. Centred: text and hit quad are
    // centred on (x, y).
    TButton(int32_t id, int32_t reserved, int32_t enabled, int32_t x, int32_t y, int32_t width, int32_t height,
            const char* text, int32_t font, int32_t normalColour, int32_t pressedColour, int32_t highlightColour,
            int32_t highlightShadow, SoundRecord* pressSound, SoundRecord* releaseSound, SoundRecord* hoverSound,
            float angle, int32_t centred);

    BW_DECLARE_TYPE();

    void SetText(const char* newText);
    // The colour and shadow of the current look; false when nothing is drawn.
    bool Look(int32_t* colour, int32_t* shadow) const;
    void Render() override;
};

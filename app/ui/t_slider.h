// A slider: a knob on a 216-pixel track that edits a value between a minimum and a
// maximum, by mouse drag, arrow keys or joystick. Stepped sliders move in fifths of the
// maximum. The track and knob pictures are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/ui/button.h"

// The user value is the caller's own word, wide enough to carry a pointer (the panels
// pass their scene).
typedef void (*TSliderCallback)(uintptr_t userValue, float value);

class TSlider : public Button {
public:
    static constexpr int32_t kTrackWidth = 216;
    static constexpr int32_t kLabelFont = 1;
    static constexpr int32_t kLabelColourIdle = 0;    // white
    static constexpr int32_t kLabelColourActive = 5;  // yellow: armed, hovered or selected

    int32_t trackWidth;
    int32_t knobHeight;
    uintptr_t userValue;  // passed back to the callback
    int32_t knobX;        // top-left corner of the knob picture in screen pixels
    int32_t knobY;
    int32_t labelX;  // x + 10
    int32_t labelY;  // y - 15
    int32_t lastMouseX;
    int32_t lastMouseY;
    float value;
    float minimum;
    float maximum;
    float range;  // maximum - minimum
    int32_t knobHalfWidth;
    char label[256];
    Image2D* trackImage;  // not owned
    Image2D* knobImage;   // not owned
    int32_t noLabel;      // 1 when no label was given
    float stepped;        // non-zero: steps of 0.2 x maximum
    int32_t hover;        // 1 while the pointer is over the slider
    TSliderCallback callback;

    TSlider(int32_t id, uintptr_t userValue, int32_t enabled, TSliderCallback callback, int32_t x, int32_t y,
            float value, float minimum, float maximum, const char* label, Image2D* trackImage, Image2D* knobImage,
            SoundRecord* pressSound, SoundRecord* releaseSound, SoundRecord* hoverSound, float stepped);
    ~TSlider() override;

    BW_DECLARE_TYPE();

    void SetValue(float newValue);
    // Clears the keyboard or joystick selection and all flags. True when it was selected.
    virtual bool ClearSelection();

    bool OnMouseButton(int32_t code, int32_t state, int32_t mouseX, int32_t mouseY) override;
    bool OnMouseMove(int32_t mouseX, int32_t mouseY) override;
    bool OnKeyInput(int32_t code, int32_t state) override;
    bool OnJoystickInput(int32_t code, int32_t state, float value1, float value2) override;
    // Draws the track, the label and value (when there is a label) and the knob; nothing
    // while disabled.
    void Render() override;
    int32_t LabelColour() const;
    // "<label> <value with two decimals>".
    void FormatLabel(char* out, size_t size) const;

    bool Inside(int32_t mouseX, int32_t mouseY) const;

private:
    void PlaceKnob();
    void Changed();
    void ReadMouse();
};

/*
 * Lets the user pick a value between a minimum and a maximum by dragging, clicking or pressing the
 * arrow keys. With stepped at zero the value follows drags and held keys smoothly; otherwise it
 * jumps between the minimum and fifths of the maximum when the button or key is released. Mouse
 * and key changes end in Changed, which moves the knob and then calls the callback. Drags are
 * measured from lastMouseX, so ReadMouse has to run after each handled mouse event. Hits are
 * tested by Inside, not by the base class's quad.
 */
#include "app/ui/t_slider.h"

#include <algorithm>
#include <cstdio>

#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "app/ui/image_2d.h"
#include "app/win_main.h"

namespace {

constexpr int32_t kLeftButton = 1;
constexpr int32_t kPointerMoved = 5;
constexpr int32_t kStateDown = 1;
constexpr int32_t kStateReleased = 2;
constexpr int32_t kKeyLeft = 203;
constexpr int32_t kKeyRight = 205;
constexpr int32_t kFirstAxis = 34;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

BW_DEFINE_TYPE(TSlider, "TSlider", nullptr, Button::StaticType());

TSlider::TSlider(int32_t id_, uintptr_t userValue_, int32_t enabled_, TSliderCallback callback_, int32_t x_, int32_t y_,
                 float value_, float minimum_, float maximum_, const char* label_, Image2D* trackImage_,
                 Image2D* knobImage_, SoundRecord* pressSound_, SoundRecord* releaseSound_, SoundRecord* hoverSound_,
                 float stepped_) {
    Init();
    id = id_;
    enabled = enabled_;
    x = x_;
    y = y_;
    pressSound = pressSound_;
    releaseSound = releaseSound_;
    hoverSound = hoverSound_;
    trackWidth = kTrackWidth;
    trackImage = trackImage_;
    knobImage = knobImage_;
    // Without a knob picture both sizes are 0, which the placement below can use as they are.
    knobHeight = knobImage ? knobImage->height : 0;
    knobHalfWidth = knobImage ? knobImage->width / 2 : 0;
    userValue = userValue_;
    labelX = x + 10;
    labelY = y - 15;
    value = value_;
    minimum = minimum_;
    maximum = maximum_;
    range = maximum - minimum;
    stepped = stepped_;
    hover = 0;
    callback = callback_;
    // Only a null label hides the text; an empty one still shows the value.
    noLabel = label_ ? 0 : 1;
    std::snprintf(label, sizeof(label), "%s", label_ ? label_ : "");
    // Needs x, value, minimum, range and knobHalfWidth, so it comes after them. The callback is
    // not called for the starting value.
    PlaceKnob();
    // Lines up the bottom edges of knob and track: with y = 100, a track 20 high and a knob 30
    // high, the knob starts at 90.
    knobY = y + (trackImage ? trackImage->height : 0) - knobHeight;
    // These zeros remain if there is no input manager to ask.
    lastMouseX = lastMouseY = 0;
    ReadMouse();
}

TSlider::~TSlider() {
    // The pictures belong to the caller.
    trackImage = knobImage = nullptr;
}

// A slider without range keeps its knob at the track's start.
void TSlider::PlaceKnob() {
    // A value of 0.25 on a range from 0 to 1 lies a quarter of the way along. Taking off half the
    // knob's width puts its centre, not its left edge, at that point.
    float along = range != 0.0f ? (value - minimum) / range : 0.0f;
    knobX = x + static_cast<int32_t>(along * static_cast<float>(kTrackWidth)) - knobHalfWidth;
}

// The knob is placed before the callback runs, so the callback finds the slider up to date.
void TSlider::Changed() {
    PlaceKnob();
    if (callback) {
        callback(userValue, value);
    }
}

void TSlider::ReadMouse() {
    if (g_Manager && g_Manager->inputManager) {
        g_Manager->inputManager->GetMousePosition(&lastMouseX, &lastMouseY);
    }
}

// Does not call the callback. The value is stored without clamping, so the caller must keep it
// between minimum and maximum for the knob to stay on the track.
void TSlider::SetValue(float newValue) {
    value = newValue;
    PlaceKnob();
}

// True only if the slider was highlighted. Clearing all the flags also ends a press or drag in
// progress.
bool TSlider::ClearSelection() {
    if (!highlight) {
        return false;
    }
    highlight = 0;
    flags = 0;
    return true;
}

bool TSlider::Inside(int32_t mouseX, int32_t mouseY) const {
    // The area reaches 20 pixels above the slider's y and 20 below the knob's height, which makes
    // a thin track easier to grab. The left and top limits are inside, the right and bottom ones
    // outside.
    return mouseX >= x && mouseX < x + kTrackWidth && mouseY >= y - 20 && mouseY < y + knobHeight + 20;
}

bool TSlider::OnMouseButton(int32_t code, int32_t state, int32_t mouseX, int32_t mouseY) {
    bool inside = Inside(mouseX, mouseY);
    if (!enabled) {
        return false;
    }
    if (code == kLeftButton) {
        if (state == kStateDown && inside) {
            flags |= FLAG_ARMED | FLAG_HELD;
            PlayClickSound(pressSound);
        }
        if (state == kStateReleased) {
            // Kept because the next line clears the armed bit that decides whether this release is
            // a click.
            uint32_t was = flags;
            flags &= ~(FLAG_ARMED | FLAG_HELD);
            if ((was & FLAG_ARMED) && inside) {
                PlayClickSound(releaseSound);
                ReadMouse();
                if (stepped != 0.0f) {
                    // The limits lie halfway between steps, so the click goes to the nearest one.
                    // With a maximum of 1, a release 60 percent along fails the 0.9 and 0.7 tests,
                    // passes the 0.5 test and gives 0.6.
                    float px = static_cast<float>(lastMouseX);
                    float x0 = static_cast<float>(x);
                    float w = static_cast<float>(kTrackWidth);
                    if (px > x0 + 0.9f * w) {
                        value = maximum;
                    } else if (px > x0 + 0.7f * w) {
                        value = 0.8f * maximum;
                    } else if (px > x0 + 0.5f * w) {
                        value = 0.6f * maximum;
                    } else if (px > x0 + 0.3f * w) {
                        value = 0.4f * maximum;
                    } else if (px > x0 + 0.1f * w) {
                        value = 0.2f * maximum;
                    } else {
                        value = minimum;
                    }
                    Changed();
                }
                hover = inside ? 1 : 0;
                return true;
            }
        } else if (flags & FLAG_HELD) {
            // While the button is held, armed follows the pointer, so a release outside does not
            // count as a click.
            if (inside) {
                flags |= FLAG_ARMED;
            } else {
                flags &= ~FLAG_ARMED;
            }
        }
    } else if (code == kPointerMoved && (flags & FLAG_ARMED)) {
        // Stepped sliders ignore the drag itself and take their value at the release.
        if (stepped == 0.0f) {
            // The change is relative, so grabbing the slider away from the knob does not make it
            // jump. Moving a quarter of the track's width on a range of 2 adds 0.5.
            value += static_cast<float>(mouseX - lastMouseX) / static_cast<float>(kTrackWidth) * range;
            value = Clamp(value, minimum, maximum);
            Changed();
        }
        // Moves the reference point on; otherwise the next move would count this distance again.
        ReadMouse();
        hover = inside ? 1 : 0;
        return true;
    }
    // Every other event records where the pointer is, above all the press that starts a
    // drag: the drag measures its moves from here.
    ReadMouse();
    hover = inside ? 1 : 0;
    return false;
}

bool TSlider::OnMouseMove(int32_t mouseX, int32_t mouseY) {
    if (!enabled) {
        return false;
    }
    if (Inside(mouseX, mouseY)) {
        // Plays on entry only: once inside, the flag and hover are both set. A highlighted slider
        // whose hover flag is already set stays silent.
        if (!(flags & FLAG_HOVER) && !hover && hoverSound && g_SoundSystem) {
            g_SoundSystem->Restart(hoverSound, static_cast<int>(reinterpret_cast<uintptr_t>(this)));
        }
        flags |= FLAG_HOVER;
        hover = 1;
        return true;
    }
    // Leaving also clears armed and held, so a drag ends here; a highlighted slider keeps its
    // hover flag.
    flags = highlight ? FLAG_HOVER : 0;
    hover = 0;
    return false;
}

bool TSlider::OnKeyInput(int32_t code, int32_t state) {
    if (!enabled || (code != kKeyLeft && code != kKeyRight)) {
        return false;
    }
    if (stepped == 0.0f) {
        // Other states of an arrow key are reported as handled but change nothing.
        if (state != kStateDown) {
            return true;
        }
        // Scaled by the frame time: with g_FrameDelta at 0.02 and a range of 1, one event moves
        // the value by 0.01.
        float change = g_FrameDelta * range * 0.5f;
        value = code == kKeyLeft ? std::max(value - change, minimum) : std::min(value + change, maximum);
    } else {
        if (state != kStateReleased) {
            return true;
        }
        if (code == kKeyLeft) {
            // Comparing against midpoints rather than the steps themselves keeps rounding from
            // picking the wrong step. With a maximum of 1, a value of 0.6 passes the 0.5 test and
            // drops to 0.4.
            if (value > 0.9f * maximum) {
                value = 0.8f * maximum;
            } else if (value > 0.7f * maximum) {
                value = 0.6f * maximum;
            } else if (value > 0.5f * maximum) {
                value = 0.4f * maximum;
            } else if (value > 0.3f * maximum) {
                value = 0.2f * maximum;
            } else {
                value = minimum;
            }
        } else {
            // The same midpoints going up: 0.6 first falls below 0.7 and becomes 0.8, and from 0.8
            // the value goes to the maximum.
            if (value < 0.1f * maximum) {
                value = 0.2f * maximum;
            } else if (value < 0.3f * maximum) {
                value = 0.4f * maximum;
            } else if (value < 0.5f * maximum) {
                value = 0.6f * maximum;
            } else if (value < 0.7f * maximum) {
                value = 0.8f * maximum;
            } else {
                value = maximum;
            }
        }
    }
    Changed();
    return true;
}

bool TSlider::OnJoystickInput(int32_t code, int32_t, float value1, float) {
    if (!highlight || !enabled || code != kFirstAxis) {
        return false;
    }
    value = Clamp(value - value1 * 0.005f, 0.0f, 1.0f);
    if (callback) {
        callback(userValue, value);
    }
    return false;
}

int32_t TSlider::LabelColour() const {
    // The whole condition is evaluated before the choice, so armed, hover or highlight alone is
    // enough for the active colour.
    return (flags & FLAG_ARMED) || hover || highlight ? kLabelColourActive : kLabelColourIdle;
}

// The value has two decimals: a label of "Volume" at 0.5 reads "Volume 0.50".
void TSlider::FormatLabel(char* out, size_t size) const { std::snprintf(out, size, "%s %0.2f", label, value); }

// The track at the slider's corner, the label with the value above it, then the knob on
// top of the track.
void TSlider::Render() {
    // showDisabled is not consulted here, so a disabled slider is not drawn at all.
    if (!enabled) {
        return;
    }
    // DrawImage2D returns false for a null picture, so a slider without a track or knob image
    // still draws the rest.
    DrawImage2D(trackImage, x, y);
    if (!noLabel) {
        char text[300];
        FormatLabel(text, sizeof(text));
        DrawWidgetText(labelX, labelY, text, kLabelFont, LabelColour(), 0, -1, 0.0f);
    }
    DrawImage2D(knobImage, knobX, knobY);
}

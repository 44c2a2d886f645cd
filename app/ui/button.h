// The picture button and base class of every widget kept in a ButtonList: a hit quad in
// screen pixels, three pictures (pressed, highlight, normal) and three sounds, driven by
// the mouse (hover, press, drag out and back, release) or by keyboard and joystick
// navigation (highlight, Press).
#pragma once

#include <cstdint>

#include "app/type.h"
#include "engine/core/rw_math.h"

struct Image2D;
struct SoundRecord;

// Draws one line of widget text (screen pixels, y downwards) through the MANAGER's text
// manager, with its font slot and colour index; nothing while there is no text manager.
void DrawWidgetText(int32_t x, int32_t y, const char* text, int32_t font, int32_t colour, uint32_t flags,
                    int32_t shadow, float angle);

class Button : public Type {
public:
    static constexpr uint32_t FLAG_ARMED = 1;  // pressed
    static constexpr uint32_t FLAG_HELD = 2;   // the left mouse button went down inside and is held
    static constexpr uint32_t FLAG_HOVER = 4;  // hover or highlight

    uint32_t flags;
    int32_t id;  // the caller's identifier, used by every id-addressed operation
    int32_t x;   // top-left corner in screen pixels
    int32_t y;
    int32_t w;  // size in screen pixels
    int32_t h;
    Image2D* pressedImage;  // each may be null
    Image2D* highlightImage;
    Image2D* normalImage;
    SoundRecord* pressSound;  // null: none
    SoundRecord* releaseSound;
    SoundRecord* hoverSound;
    RwV2d quad[4];           // hit quad corners in screen pixels
    int32_t highlight;       // 1 while highlighted by keyboard or joystick
    int32_t lastInside;      // result of the last hit test
    int32_t enabled;         // 0: ignores input and draws only when shown disabled
    int32_t showDisabled;    // 1: drawn while disabled
    int32_t restartsSounds;  // 1: press and release sounds restart (picture buttons); 0: they play

    // Sizes are in units of an 800 x 600 screen and are scaled to the current screen;
    // positions are screen pixels. Image names may be null. When the start differs from
    // the position every picture slides in from it.
    Button(int32_t id, int32_t reserved, int32_t enabled, int32_t startX, int32_t startY, int32_t x, int32_t y,
           int32_t width, int32_t height, const char* pressedName, const char* highlightName, const char* normalName,
           SoundRecord* pressSound, SoundRecord* releaseSound, SoundRecord* hoverSound, float slideDuration,
           float slideDelay);
    ~Button() override;
    Button(const Button&) = delete;
    Button& operator=(const Button&) = delete;

    BW_DECLARE_TYPE();

    virtual bool SetEnabled(int32_t id, bool on);
    virtual bool SetShowDisabled(int32_t id, bool on);
    virtual bool SetHighlight(int32_t id, bool on);
    // Mouse codes and states of InputEvent. True for a click (left button released inside
    // after it went down inside).
    virtual bool OnMouseButton(int32_t code, int32_t state, int32_t mouseX, int32_t mouseY);
    // True while the pointer is inside.
    virtual bool OnMouseMove(int32_t mouseX, int32_t mouseY);
    virtual bool OnKeyInput(int32_t code, int32_t state);
    virtual bool OnJoystickInput(int32_t code, int32_t state, float value1, float value2);
    // Keyboard and joystick activation: state 1 arms, state 2 fires (true) and disarms.
    virtual bool Press(int32_t id, int32_t state);
    // Advances the slide of each moving picture.
    virtual void Update(float dt);
    virtual void Render();
    virtual bool SetQuad(int32_t id, RwV2d p0, RwV2d p1, RwV2d p2, RwV2d p3);

    // The picture Render draws for the current state, or null.
    Image2D* ImageToDraw() const;
    bool HitTest(int32_t mouseX, int32_t mouseY) const;

protected:
    // For derived widgets: clears every field but the hover sound; call it first.
    Button();
    void Init();
    // Plays a press or release sound (none for null) as restartsSounds says.
    void PlayClickSound(SoundRecord* sound) const;
};

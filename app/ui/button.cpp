/*
 * Runs a picture button: input handlers change a set of flag bits, and drawing picks one of three
 * images from them. The mouse is tested against a quad of four corners kept apart from the images,
 * so changing one leaves the other as it was. A mouse click is a press and a release that both
 * land inside, reported by the release returning true; Press reports the same by id, without a
 * pointer. Update must be called regularly for the images to slide into place.
 */
#include "app/ui/button.h"

#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "app/ui/hit_test.h"
#include "app/ui/image_2d.h"
#include "app/ui/text_manager.h"

namespace {

constexpr int32_t kLeftButton = 1;
constexpr int32_t kStateDown = 1;
constexpr int32_t kStateReleased = 2;

void PlaySound(SoundRecord* sound, int id) {
    if (sound && g_SoundSystem) {
        g_SoundSystem->Restart(sound, id);
    }
}

// The cast drops the fraction: 101 at scale 1.5 gives 151.5 and becomes 151. Without a manager the
// size stays as given.
int32_t Scaled(int32_t size, bool horizontal) {
    float scale = 1.0f;
    if (g_Manager) {
        scale = horizontal ? g_Manager->screenScaleX : g_Manager->screenScaleY;
    }
    return static_cast<int32_t>(static_cast<float>(size) * scale);
}

// A stable per-button id for the sound system's repeat guard.
int SoundId(const Button* button) { return static_cast<int>(reinterpret_cast<uintptr_t>(button)); }

}  // namespace

void DrawWidgetText(int32_t x, int32_t y, const char* text, int32_t font, int32_t colour, uint32_t flags,
                    int32_t shadow, float angle) {
    if (g_Manager && g_Manager->textManager) {
        g_Manager->textManager->DisplayText(x, y, text, font, colour, flags, shadow, angle);
    }
}

BW_DEFINE_TYPE(Button, "Button", nullptr, Type::StaticType());

Button::Button() : hoverSound(nullptr) { Init(); }

Button::Button(int32_t id_, int32_t /*reserved*/, int32_t enabled_, int32_t startX, int32_t startY, int32_t x_,
               int32_t y_, int32_t width, int32_t height, const char* pressedName, const char* highlightName,
               const char* normalName, SoundRecord* pressSound_, SoundRecord* releaseSound_, SoundRecord* hoverSound_,
               float slideDuration, float slideDelay) {
    Init();
    restartsSounds = 1;
    id = id_;
    enabled = enabled_;
    x = x_;
    y = y_;
    w = Scaled(width, true);
    h = Scaled(height, false);
    pressSound = pressSound_;
    releaseSound = releaseSound_;
    hoverSound = hoverSound_;
    pressedImage = CreateImage2D(pressedName);
    highlightImage = CreateImage2D(highlightName);
    normalImage = CreateImage2D(normalName);
    Image2D* images[3] = {pressedImage, highlightImage, normalImage};
    RwV2d start = {static_cast<float>(startX), static_cast<float>(startY)};
    RwV2d at = {static_cast<float>(x), static_cast<float>(y)};
    for (Image2D* image : images) {
        if (!image) {
            continue;
        }
        if (startX != x || startY != y) {
            StartImage2DMove(image, start, at, slideDuration, slideDelay);
        } else {
            image->current = at;
        }
    }
    // The quad takes the final position at once, so the button reacts there while its images are
    // still sliding. Only the size was scaled: x 40 with width 100 at scale 1.5 spans 40 to 190.
    float fx = static_cast<float>(x);
    float fy = static_cast<float>(y);
    float fw = static_cast<float>(w);
    float fh = static_cast<float>(h);
    quad[0] = {fx, fy};
    quad[1] = {fx + fw, fy};
    quad[2] = {fx + fw, fy + fh};
    quad[3] = {fx, fy + fh};
}

// The images belong to the button; the sounds do not and are left alone.
Button::~Button() {
    DestroyImage2D(pressedImage);
    DestroyImage2D(highlightImage);
    DestroyImage2D(normalImage);
    pressedImage = highlightImage = normalImage = nullptr;
}

// Leaves hoverSound to the constructors. Image pointers are overwritten without being destroyed,
// so this has to run before any image is created.
void Button::Init() {
    flags = 0;
    id = 0;
    x = y = w = h = 0;
    pressedImage = highlightImage = normalImage = nullptr;
    pressSound = releaseSound = nullptr;
    for (RwV2d& corner : quad) {
        corner = {0.0f, 0.0f};
    }
    highlight = 0;
    lastInside = 0;
    enabled = 0;
    showDisabled = 0;
    restartsSounds = 0;
}

void Button::PlayClickSound(SoundRecord* sound) const {
    if (!sound || !g_SoundSystem) {
        return;
    }
    if (restartsSounds) {
        g_SoundSystem->Restart(sound, 0);
    } else {
        g_SoundSystem->Play(sound, 0);
    }
}

bool Button::SetEnabled(int32_t id_, bool on) {
    if (id_ != id) {
        return false;
    }
    enabled = on ? 1 : 0;
    return true;
}

bool Button::SetShowDisabled(int32_t id_, bool on) {
    if (id_ != id) {
        return false;
    }
    showDisabled = on ? 1 : 0;
    return true;
}

// Passing one id to a group of buttons moves the highlight: the match gains it and the previous
// holder drops it. A hover bit that came from the mouse alone stays on a button that does not
// match.
bool Button::SetHighlight(int32_t id_, bool on) {
    if (id_ == id) {
        highlight = on ? 1 : 0;
        if (on) {
            flags |= FLAG_HOVER;
        } else {
            flags &= ~FLAG_HOVER;
        }
        return true;
    }
    if (highlight) {
        highlight = 0;
        flags &= ~FLAG_HOVER;
    }
    return false;
}

bool Button::HitTest(int32_t mouseX, int32_t mouseY) const {
    RwV2d p = {static_cast<float>(mouseX), static_cast<float>(mouseY)};
    return PointInQuad(p, quad[0], quad[1], quad[2], quad[3]);
}

bool Button::OnMouseButton(int32_t code, int32_t state, int32_t mouseX, int32_t mouseY) {
    int32_t inside = HitTest(mouseX, mouseY) ? 1 : 0;
    if (!enabled) {
        return false;
    }
    if (code == kLeftButton) {
        if (state == kStateDown) {
            if (inside) {
                flags |= FLAG_ARMED | FLAG_HELD;
                PlayClickSound(pressSound);
            }
        } else if (state == kStateReleased) {
            // The old bits are kept for the click test, because a release ends the hold wherever
            // it lands.
            uint32_t was = flags;
            flags &= ~(FLAG_ARMED | FLAG_HELD);
            if ((was & FLAG_ARMED) && inside) {
                PlayClickSound(releaseSound);
                lastInside = inside;
                return true;
            }
        }
        // A release has cleared the hold by now, so this serves other left-button events during a
        // hold, arming or disarming by pointer position.
        if (flags & FLAG_HELD) {
            if (inside) {
                flags |= FLAG_ARMED;
                lastInside = inside;
                return false;
            }
            flags &= ~FLAG_ARMED;
        }
    }
    lastInside = inside;
    return false;
}

bool Button::OnMouseMove(int32_t mouseX, int32_t mouseY) {
    if (!enabled) {
        return false;
    }
    if (HitTest(mouseX, mouseY)) {
        // Sounds only on entry: a button already hovered, or last seen with the pointer inside,
        // stays silent.
        if (!(flags & FLAG_HOVER) && hoverSound && !lastInside) {
            PlaySound(hoverSound, SoundId(this));
        }
        lastInside = 1;
        flags |= FLAG_HOVER;
        return true;
    }
    // Leaving clears the armed and held bits too, so a press dragged out and back in no longer
    // clicks.
    flags = 0;
    lastInside = 0;
    return false;
}

bool Button::OnKeyInput(int32_t, int32_t) { return false; }

bool Button::OnJoystickInput(int32_t, int32_t, float, float) { return false; }

bool Button::Press(int32_t id_, int32_t state) {
    if (id_ != id || !enabled) {
        return false;
    }
    if (state == kStateDown) {
        // Repeated down states play the press sound once, until a release disarms the button.
        if (!(flags & FLAG_ARMED)) {
            PlayClickSound(pressSound);
        }
        flags |= FLAG_ARMED;
        return false;
    }
    if (state == kStateReleased) {
        PlayClickSound(releaseSound);
        flags &= ~FLAG_ARMED;
        return true;
    }
    return false;
}

void Button::Update(float dt) {
    Image2D* images[3] = {pressedImage, highlightImage, normalImage};
    for (Image2D* image : images) {
        if (image && image->moving) {
            UpdateImage2D(image, dt);
        }
    }
}

// Armed wins over hover or highlight. A disabled button yields null unless showDisabled is set,
// then prefers the pressed image and falls back to the normal one.
Image2D* Button::ImageToDraw() const {
    if (enabled) {
        if (flags & FLAG_ARMED) {
            return pressedImage;
        }
        return (flags & FLAG_HOVER) || highlight ? highlightImage : normalImage;
    }
    if (!showDisabled) {
        return nullptr;
    }
    return pressedImage ? pressedImage : normalImage;
}

void Button::Render() { RenderImage2D(ImageToDraw()); }

// Replaces the hit area only; x, y, w, h and the images keep their values.
bool Button::SetQuad(int32_t id_, RwV2d p0, RwV2d p1, RwV2d p2, RwV2d p3) {
    if (id_ != id) {
        return false;
    }
    quad[0] = p0;
    quad[1] = p1;
    quad[2] = p2;
    quad[3] = p3;
    return true;
}

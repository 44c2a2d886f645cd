// A plain box drawn behind menu panels: a rectangle filled and outlined in two colours,
// or filled with a texture. Created hidden; the owner sets visible to show it and draws
// it itself.
#pragma once

#include <cstdint>

#include "app/type.h"
#include "engine/core/rw_rgba.h"

struct Rw2dBrush;
struct Rw2dPath;
struct RwTexture;

class POPUP : public Type {
public:
    Type* owner;      // the creating object
    int32_t visible;  // drawn only while non-zero
    float centreX;    // 2D toolkit space, y upwards
    float centreY;
    float w;
    float h;
    Rw2dPath* path;  // the rectangle (-w/2, -h/2, w, h) about the centre
    RwRGBA outlineColour;
    RwRGBA fillColour;
    RwTexture* texture;  // textured boxes only
    Rw2dBrush* brush;    // textured boxes only

    explicit POPUP(Type* owner);
    ~POPUP() override;
    POPUP(const POPUP&) = delete;
    POPUP& operator=(const POPUP&) = delete;

    BW_DECLARE_TYPE();

    // A box at screen pixels (x, y) (y downwards) of w x h, drawn with the colours through
    // the MANAGER's user brush. False when the path cannot be made.
    bool CreateBox(int32_t x, int32_t y, int32_t w, int32_t h, RwRGBA outline, RwRGBA fill);
    // The same rectangle filled with the named texture, upright. False, with nothing
    // kept, when the texture or the brush cannot be made.
    bool CreateImageBox(int32_t x, int32_t y, int32_t w, int32_t h, const char* textureName);
    // Draws the box when visible. True.
    bool Render();

private:
    void Release();
    bool Place(int32_t x, int32_t y, int32_t width, int32_t height);
};

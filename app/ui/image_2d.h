// A screen picture: a texture drawn with its top-left corner at a screen position,
// optionally sliding in from another position.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

struct RwRaster;
struct RwTexture;
struct Rw2dPath;
struct Rw2dBrush;

struct Image2D {
    RwRaster* raster;    // the texture's raster
    RwTexture* texture;  // one reference held
    Rw2dPath* path;      // rectangle (0, -H) to (W, 0): the picture hangs below its origin
    Rw2dBrush* brush;    // the texture with upright corner coordinates
    int32_t width;       // the raster's size in pixels, unscaled
    int32_t height;
    RwV2d uv[4];  // bottom-left, bottom-right, top-right, top-left
    // Slide.
    RwV2d start;
    RwV2d end;
    RwV2d delta;    // start - end
    RwV2d current;  // top-left corner in screen pixels
    float remaining;
    float duration;
    float delay;
    int32_t moving;
    int32_t arrived;  // set by the update that ends the slide, cleared by the next one
};

// Reads the texture by name along the current image path, clamps its addressing and
// makes the brush and path that draw it upright, scaled to the screen. Null when any step
// fails (what was made is released).
Image2D* CreateImage2D(const char* name);
// Frees the path, the brush, the texture reference and the picture; null does nothing.
void DestroyImage2D(Image2D* image);
// Starts a slide from start to end after the delay. False when a part is missing.
bool StartImage2DMove(Image2D* image, RwV2d start, RwV2d end, float duration, float delay);
// Advances the slide. False when a part is missing.
bool UpdateImage2D(Image2D* image, float dt);
// Draws the picture at its current position (truncated to whole pixels). False when a
// part is missing.
bool RenderImage2D(Image2D* image);
// Draws the picture with its top-left corner at screen pixel (x, y). The blend states are
// the caller's. False when a part is missing.
bool DrawImage2D(Image2D* image, int x, int y);

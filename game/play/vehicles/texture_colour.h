// The colour of a ground texture as the vehicles' dust takes it: the average of two
// pixels of the texture's locked level.
#pragma once

#include <cstdint>

#include "engine/core/rw_rgba.h"
#include "platform/d3d9/d3d9_types.h"

// Locked pixels of one level: rows of stride bytes (for DXT1, rows of 4 x 4 blocks).
struct TexturePixels {
    const uint8_t* bits;
    int32_t width;
    int32_t height;
    int32_t stride;
    D3DFORMAT format;
};

// The average of the pixels at (x0, y0) and (x1, y1): 32-bit formats in their byte order,
// R5G6B5 and DXT1 (each pixel decoded from its own 4 x 4 block) as 5-6-5 colours scaled
// to bytes, alpha 0. 1, or 0 for another format or a pixel outside the surface.
int32_t SampleTexturePixels(const TexturePixels& pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            RwRGBA* colour);

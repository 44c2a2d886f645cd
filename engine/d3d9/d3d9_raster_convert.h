// Conversion between engine colours and the device pixels of each raster format,
// and the texture size the device can hold.
#pragma once

#include "engine/core/rw_types.h"

// Standard functions: colour to pixel (out u32, in RwRGBA, n format word) and
// pixel to colour (out RwRGBA, in u32, n format word).
RwBool RwD3D9RGBToPixel(void* out, void* in, RwInt32 format);
RwBool RwD3D9PixelToRGB(void* out, void* in, RwInt32 format);

// Clamps a texture size in place to the device's maximum, its power-of-two and
// square rules, for a raster of the given type and format word.
void RwD3D9RasterClampSize(RwInt32* width, RwInt32* height, RwInt32 formatWord);

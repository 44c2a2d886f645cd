// The PNG image format through libpng: gray, RGB, palette, gray-alpha and RGBA
// files of any bit depth in, palettised 4 and 8-bit or 32-bit RGBA images out.
#pragma once

#include "engine/core/rw_types.h"

struct RwImage;

RwImage* RwImageReadPNG(const RwChar* fileName);
RwImage* RwImageWritePNG(RwImage* image, const RwChar* fileName);

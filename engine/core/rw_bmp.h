// The BMP image format: reading (uncompressed 1, 4, 8, 15/16, 24 and 32 bits, and
// run-length 8-bit) and writing (palettised 4 and 8 bits, or 24 bits).
#pragma once

#include "engine/core/rw_types.h"

struct RwImage;

RwImage* RwImageReadBMP(const RwChar* fileName);
RwImage* RwImageWriteBMP(RwImage* image, const RwChar* fileName);

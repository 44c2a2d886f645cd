// Reading one pixel of a 32-bit image (the flora samples its map pictures).
#pragma once

#include <cstdint>

struct RwImage;

// 1 and the pixel's four bytes in memory order (red, green, blue, alpha) for a 32-bit
// image with pixels and a position inside it; 0 otherwise, with out untouched.
int32_t GetImagePixel(const RwImage* image, int32_t x, int32_t y, uint8_t out[4]);

/*
 * Copies one pixel out of a 32-bit image after checking its format and bounds.
 */
#include "game/level/image_pixel.h"

#include <cstring>

#include "engine/core/rw_image.h"

namespace {

constexpr int32_t PIXEL_DEPTH = 32;
constexpr int32_t PIXEL_BYTES = 4;

}  // namespace

int32_t GetImagePixel(const RwImage* image, int32_t x, int32_t y, uint8_t out[4]) {
    if (!image || image->depth != PIXEL_DEPTH || !image->cpPixels || !out) return 0;
    if (x < 0 || x >= image->width || y < 0 || y >= image->height) return 0;
    // Rows are stride bytes apart, which may exceed width * 4: with stride 16, pixel (2, 1) starts
    // at byte 24.
    std::memcpy(out, image->cpPixels + static_cast<size_t>(y) * image->stride + static_cast<size_t>(x) * PIXEL_BYTES,
                PIXEL_BYTES);
    return 1;
}

/*
 * Checks that GetImagePixel copies four bytes out of a 32-bit image and answers 0 for coordinates
 * outside it, null arguments and an 8-bit image.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_image.h"
#include "game/level/image_pixel.h"
#include "support/test_device.h"

namespace {

TEST(ImagePixelTest, InsideOnlyAnd32BitOnly) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* image = RwImageCreate(3, 2, 32);
    ASSERT_NE(RwImageAllocatePixels(image), nullptr);
    for (int i = 0; i < image->stride * 2; ++i)
        image->cpPixels[i] = static_cast<uint8_t>(i);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(GetImagePixel(image, 2, 1, out), 1);
    // Every byte holds its own index, so pixel (2, 1) at 1 * stride + 2 * 4 reads stride + 8 up to
    // stride + 11 in its last byte.
    EXPECT_EQ(out[0], image->stride + 8);
    EXPECT_EQ(out[3], image->stride + 11);
    struct Case {
        int x, y;
    } outside[] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}};
    for (const Case& c : outside) {
        uint8_t kept[4] = {7, 7, 7, 7};
        EXPECT_EQ(GetImagePixel(image, c.x, c.y, kept), 0);
        EXPECT_EQ(kept[0], 7);
    }
    EXPECT_EQ(GetImagePixel(image, 0, 0, nullptr), 0);
    EXPECT_EQ(GetImagePixel(nullptr, 0, 0, out), 0);
    RwImageDestroy(image);
    RwImage* paletted = RwImageCreate(2, 2, 8);
    RwImageAllocatePixels(paletted);
    EXPECT_EQ(GetImagePixel(paletted, 0, 0, out), 0);
    RwImageDestroy(paletted);
}

}  // namespace

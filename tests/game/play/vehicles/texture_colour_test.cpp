/*
 * Checks how SampleTexturePixels blends two pixels of a raw surface into one colour, using small
 * byte arrays whose averages can be worked out by hand. One test covers block-compressed data, the
 * other the uncompressed layouts and the refusals, where the call returns 0 and leaves the output
 * colour alone.
 */
#include "game/play/vehicles/texture_colour.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An 8 x 8 DXT1 level: four blocks of 8 bytes. Block (1, 1) has colour 0 pure red and
// colour 1 pure blue, every pixel index 1 (blue); the others are black.
std::vector<uint8_t> Dxt1Level() {
    std::vector<uint8_t> bits(32, 0);
    // Block row 1 x pitch 16 + block column 1 x 8 bytes = offset 24.
    uint8_t* block = &bits[24];
    block[0] = 0x00;
    block[1] = 0xF8;  // red 31
    block[2] = 0x1F;
    block[3] = 0x00;  // blue 31
    // 0x55 is binary 01 four times, so each byte fills one row of four pixels.
    for (int i = 4; i < 8; ++i)
        block[i] = 0x55;  // index 1 everywhere
    return bits;
}

TEST(TextureColour, Dxt1PixelsAreReadFromTheirBlock) {
    const std::vector<uint8_t> bits = Dxt1Level();
    const TexturePixels t = {bits.data(), 8, 8, 16, D3DFMT_DXT1};
    // Starts non-zero, so the zeros expected below must have been written by the call.
    RwRGBA c = {1, 2, 3, 4};
    ASSERT_EQ(SampleTexturePixels(t, 5, 6, 7, 7, &c), 1);
    EXPECT_EQ(c.blue, 254) << "two blue pixels: 62 x 8.22 = 509, halved";
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.alpha, 0);
    ASSERT_EQ(SampleTexturePixels(t, 0, 0, 5, 6, &c), 1);
    EXPECT_EQ(c.blue, 127) << "one black pixel and one blue: 31 x 8.22 = 254, halved";
}

TEST(TextureColour, FormatsAndBounds) {
    const uint8_t bgra[8] = {10, 20, 30, 40, 30, 40, 50, 60};
    RwRGBA c = {};
    ASSERT_EQ(SampleTexturePixels({bgra, 2, 1, 8, D3DFMT_A8R8G8B8}, 0, 0, 1, 0, &c), 1);
    EXPECT_EQ(c.red, 40);
    EXPECT_EQ(c.green, 30);
    EXPECT_EQ(c.blue, 20);
    EXPECT_EQ(c.alpha, 50);
    // The same bytes with red first: (10 + 30) / 2 = 20.
    ASSERT_EQ(SampleTexturePixels({bgra, 2, 1, 8, D3DFMT_A8B8G8R8}, 0, 0, 1, 0, &c), 1);
    EXPECT_EQ(c.red, 20);
    const uint8_t rgb565[4] = {0x00, 0xF8, 0xE0, 0x07};  // pure red, pure green
    ASSERT_EQ(SampleTexturePixels({rgb565, 2, 1, 4, D3DFMT_R5G6B5}, 0, 0, 1, 0, &c), 1);
    EXPECT_EQ(c.red, 127);
    EXPECT_EQ(c.green, 127) << "63 x 4.04 = 254, halved";
    const RwRGBA kept = {9, 9, 9, 9};
    c = kept;
    // Only the first point is outside, x = 2 on a width of 2; one bad point refuses the whole
    // sample.
    EXPECT_EQ(SampleTexturePixels({bgra, 2, 1, 8, D3DFMT_A8R8G8B8}, 2, 0, 0, 0, &c), 0) << "outside the surface";
    EXPECT_EQ(SampleTexturePixels({bgra, 2, 1, 8, D3DFMT_L8}, 0, 0, 0, 0, &c), 0) << "a format it does not read";
    EXPECT_EQ(c.red, 9);
}

}  // namespace

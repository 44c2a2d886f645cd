/*
 * Converts single colours to raster pixels and back through a table of formats, then covers
 * palette entries and formats that have no conversion. The expected values pin down both the bit
 * layout and the precision lost on the way.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_raster_convert.h"

namespace {

TEST(RasterConvert, ColoursGoToPixelsAndBackWithinEachFormatsPrecision) {
    struct Case {
        RwInt32 format;
        RwRGBA colour;
        RwUInt32 pixel;
        RwRGBA back;
    };
    // Low bits are cut off, not rounded: in 565, 0x84, 0x42 and 0x21 become 16, 16 and 4, which
    // pack to 0x8204 and return as 0x80, 0x40 and 0x20. In 1555, alpha 0x80 sets the alpha bit and
    // 0x7F does not. Luminance is weighted and scaled by alpha, so alpha 0 gives 0.
    const Case cases[] = {
        {rwRASTERFORMAT8888, {0x12, 0x34, 0x56, 0x78}, 0x78123456u, {0x12, 0x34, 0x56, 0x78}},
        {rwRASTERFORMAT888, {0x12, 0x34, 0x56, 0x78}, 0xFF123456u, {0x12, 0x34, 0x56, 0xFF}},
        {rwRASTERFORMAT565, {0xFF, 0xFF, 0xFF, 0x00}, 0xFFFFu, {0xF8, 0xFC, 0xF8, 0xFF}},
        {rwRASTERFORMAT565, {0x84, 0x42, 0x21, 0xFF}, 0x8204u, {0x80, 0x40, 0x20, 0xFF}},
        {rwRASTERFORMAT1555, {0xFF, 0x00, 0x80, 0x80}, 0xFC10u, {0xF8, 0x00, 0x80, 0xFF}},
        {rwRASTERFORMAT1555, {0x08, 0x08, 0x08, 0x7F}, 0x0421u, {0x08, 0x08, 0x08, 0x00}},
        {rwRASTERFORMAT555, {0xFF, 0xFF, 0xFF, 0x00}, 0x7FFFu, {0xF8, 0xF8, 0xF8, 0xFF}},
        {rwRASTERFORMAT4444, {0x12, 0x34, 0x56, 0xFF}, 0xF135u, {0x10, 0x30, 0x50, 0xFF}},
        {rwRASTERFORMAT4444, {0xF0, 0xF0, 0xF0, 0x70}, 0x7FFFu, {0xF0, 0xF0, 0xF0, 0x70}},
        {rwRASTERFORMATLUM8, {200, 100, 50, 255}, 124u, {124, 124, 124, 255}},
        {rwRASTERFORMATLUM8, {200, 100, 50, 0}, 0u, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        RwRGBA colour = c.colour;
        RwUInt32 pixel = 0;
        ASSERT_TRUE(RwD3D9RGBToPixel(&pixel, &colour, c.format)) << std::hex << c.format;
        EXPECT_EQ(pixel, c.pixel) << "format 0x" << std::hex << c.format;
        RwRGBA back = {};
        ASSERT_TRUE(RwD3D9PixelToRGB(&back, &pixel, c.format));
        EXPECT_EQ(back.red, c.back.red) << std::hex << c.format;
        EXPECT_EQ(back.green, c.back.green) << std::hex << c.format;
        EXPECT_EQ(back.blue, c.back.blue) << std::hex << c.format;
        EXPECT_EQ(back.alpha, c.back.alpha) << std::hex << c.format;
    }
}

TEST(RasterConvert, PalettisedPixelsAreEntriesAndUnknownFormatsFail) {
    // A palette entry holds red in its lowest byte, so red is 0x10; an 8888 pixel would give 0x40.
    // Alpha survives even with the 888 format.
    RwUInt32 entry = 0x80402010u;
    RwRGBA c = {};
    ASSERT_TRUE(RwD3D9PixelToRGB(&c, &entry, rwRASTERFORMATPAL8 | rwRASTERFORMAT888));
    EXPECT_EQ(c.red, 0x10);
    EXPECT_EQ(c.alpha, 0x80);

    RwUInt32 pixel = 0;
    // A palette size or the default without a pixel format names no layout, so both directions
    // return false.
    EXPECT_FALSE(RwD3D9RGBToPixel(&pixel, &c, rwRASTERFORMAT16));
    EXPECT_FALSE(RwD3D9PixelToRGB(&c, &pixel, rwRASTERFORMATDEFAULT));
}

}  // namespace

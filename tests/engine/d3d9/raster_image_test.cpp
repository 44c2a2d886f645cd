/*
 * Moves images into rasters and back on an engine started without a window, and compares colours,
 * raw bytes, palettes and alpha flags. The helpers build images from fixed formulas, and
 * ThroughFormat works out what a lossy format should return. Rasters made through the fixture are
 * destroyed at tear-down, while images free themselves through a smart pointer. The last tests
 * call the pixel packers and the choice of format directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_convert.h"
#include "engine/d3d9/d3d9_raster_image.h"
#include "support/engine_error.h"

namespace {

// Lets unique_ptr free the image with its pixels and palette even when a failed ASSERT leaves the
// test early.
struct ImageDeleter {
    void operator()(RwImage* image) const { RwImageDestroy(image); }
};
using ImagePtr = std::unique_ptr<RwImage, ImageDeleter>;

// Creating an image makes just its header, so the pixels are allocated in a second step. For an
// 8-bit image that step also provides the palette which Indexed fills.
ImagePtr MakeImage(RwInt32 w, RwInt32 h, RwInt32 depth) {
    RwImage* image = RwImageCreate(w, h, depth);
    RwImageAllocatePixels(image);
    return ImagePtr(image);
}

// The row step is in bytes and the column step in whole colours, so this holds for 32-bit images
// alone. The reference is valid as long as the image lives.
RwRGBA& At(RwImage* image, RwInt32 x, RwInt32 y) {
    return reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x];
}

// A 32-bit image of distinct colours; alpha 255 unless alphas is set.
ImagePtr Colours(RwInt32 w, RwInt32 h, bool alphas) {
    // The casts wrap at 256, which spreads the values over the whole range. Pixel (1, 1), for
    // example, is (48, 60, 22) with alpha 100 when alphas is set.
    ImagePtr image = MakeImage(w, h, 32);
    for (RwInt32 y = 0; y < h; ++y)
        for (RwInt32 x = 0; x < w; ++x)
            At(image.get(), x, y) = {(RwUInt8)(x * 37 + y * 11), (RwUInt8)(y * 53 + 7), (RwUInt8)(x * y * 19 + 3),
                                     (RwUInt8)(alphas ? (x * 29 + y * 71) & 0xFF : 255)};
    return image;
}

// An 8-bit image whose palette holds n colours (alpha below 255 when translucent).
ImagePtr Indexed(RwInt32 w, RwInt32 h, bool translucent) {
    // All 256 entries are filled, whatever the image uses. Entry 100 is (44, 155, 188), as 300 and
    // 700 wrap, and its alpha is 100 when translucent; pixel (1, 1) holds index 44.
    ImagePtr image = MakeImage(w, h, 8);
    auto* palette = reinterpret_cast<RwRGBA*>(image->palette);
    for (int i = 0; i < 256; ++i)
        palette[i] = {(RwUInt8)(i * 3), (RwUInt8)(255 - i), (RwUInt8)(i * 7), (RwUInt8)(translucent ? i : 255)};
    for (RwInt32 y = 0; y < h; ++y)
        for (RwInt32 x = 0; x < w; ++x)
            image->cpPixels[y * image->stride + x] = (RwUInt8)(x * 13 + y * 31);
    return image;
}

// Needs no window, so these tests are not skipped on a machine without one.
class RasterImage : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(DriverEngineStart(nullptr));
        // Drops any error left by start-up, so a later TakeError reports the test's own.
        TakeError();
    }
    void TearDown() override {
        // Rasters go in the order they were made and before the base class shuts the engine down,
        // as destroying them needs the driver.
        for (RwRaster* r : rasters)
            RwRasterDestroy(r);
        rasters.clear();
        DriverTest::TearDown();
    }
    // Registers the raster for tear-down, so a test must not destroy it itself. A failed creation
    // returns null and registers nothing.
    RwRaster* Make(RwInt32 w, RwInt32 h, RwInt32 flags) {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        if (r) rasters.push_back(r);
        return r;
    }
    std::vector<RwRaster*> rasters;
};

// The colour a pixel of the engine format comes back as.
RwRGBA ThroughFormat(RwRGBA c, RwInt32 format) {
    // Uses the library's own converters in both directions, so it predicts the loss of the raster
    // path without checking the converters. In 565, (48, 60, 22) comes back as (48, 60, 16).
    RwUInt32 pixel = 0;
    RwD3D9RGBToPixel(&pixel, &c, format);
    RwRGBA back;
    RwD3D9PixelToRGB(&back, &pixel, format);
    return back;
}

}  // namespace

TEST_F(RasterImage, EveryEngineFormatGoesImageToRasterToImage) {
    // The alphas flag is off for formats that can't keep alpha, and exact is on where 8 bits per
    // channel or a palette preserve the source colours.
    struct Case {
        const char* name;
        RwInt32 format;
        bool indexedSource;  // an 8-bit source image, else 32-bit
        bool alphas;
        bool exact;  // else within the format's precision
    } cases[] = {
        {"8888", rwRASTERFORMAT8888, false, true, true},
        {"888", rwRASTERFORMAT888, false, false, true},
        {"1555", rwRASTERFORMAT1555, false, true, false},
        {"565", rwRASTERFORMAT565, false, false, false},
        {"4444", rwRASTERFORMAT4444, false, true, false},
        {"555", rwRASTERFORMAT555, false, false, false},
        {"LUM8", rwRASTERFORMATLUM8, false, true, false},
        {"PAL8 888", rwRASTERFORMATPAL8 | rwRASTERFORMAT888, true, false, true},
        {"PAL8 8888", rwRASTERFORMATPAL8 | rwRASTERFORMAT8888, true, true, true},
        {"8888 from indexed", rwRASTERFORMAT8888, true, true, true},
        {"565 from indexed", rwRASTERFORMAT565, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RwInt32 w = 8, h = 4;
        RwRaster* raster = Make(w, h, rwRASTERTYPETEXTURE | c.format);
        ASSERT_NE(raster, nullptr);
        // The device may substitute another format, which would make the expected precision below
        // meaningless, so the test stops here if it did.
        ASSERT_EQ(RwRasterGetFormat(raster) & 0x6F00, c.format) << "the device holds the format";
        ImagePtr source = c.indexedSource ? Indexed(w, h, c.alphas) : Colours(w, h, c.alphas);
        ASSERT_NE(RwRasterSetFromImage(raster, source.get()), nullptr);

        ImagePtr back = MakeImage(w, h, 32);
        ASSERT_NE(RwImageSetFromRaster(back.get(), raster), nullptr);
        // The copy widens an 8-bit source to 32 bits through its palette, so both kinds of source
        // can be compared colour by colour.
        ImagePtr wide = MakeImage(w, h, 32);
        RwImageCopy(wide.get(), source.get());
        for (RwInt32 y = 0; y < h; ++y)
            for (RwInt32 x = 0; x < w; ++x) {
                RwRGBA want = At(wide.get(), x, y);
                if (!c.exact) want = ThroughFormat(want, c.format);
                if ((c.format & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT888) want.alpha = 255;
                ASSERT_EQ(Str(At(back.get(), x, y)), Str(want)) << x << "," << y;
            }

        if (c.format & rwRASTERFORMATPAL8) {
            // Indices and palette come back unchanged into an 8-bit image.
            ImagePtr indexed = MakeImage(w, h, 8);
            ASSERT_NE(RwImageSetFromRaster(indexed.get(), raster), nullptr);
            // Rows are compared one by one over w bytes, since the stride may include padding
            // whose content means nothing.
            for (RwInt32 y = 0; y < h; ++y)
                EXPECT_EQ(
                    std::memcmp(indexed->cpPixels + y * indexed->stride, source->cpPixels + y * source->stride, w), 0);
            EXPECT_EQ(std::memcmp(indexed->palette, source->palette, 256 * 4), 0);
        }
    }
}

// A raster made from an image is written whole: not a byte of what its memory
// held before (a raster of the same size filled with 0xAB and destroyed) shows
// through, whatever the format.
TEST_F(RasterImage, RasterFromImageReplacesEveryByteOfReusedMemory) {
    const RwInt32 formats[] = {rwRASTERFORMAT888, rwRASTERFORMAT8888, rwRASTERFORMAT565, rwRASTERFORMAT4444};
    const RwInt32 w = 16, h = 8;
    for (const RwInt32 format : formats) {
        SCOPED_TRACE(format);
        // This raster is not made through Make, because it must be gone before the next one is
        // created for its memory to be used again.
        RwRaster* soiled = RwRasterCreate(w, h, 0, rwRASTERTYPETEXTURE | format);
        ASSERT_NE(soiled, nullptr);
        RwUInt8* bytes = RwRasterLock(soiled, 0, rwRASTERLOCKWRITE);
        ASSERT_NE(bytes, nullptr);
        // The fill covers whole strides, so padding at the end of a row is soiled too.
        std::memset(bytes, 0xAB, (size_t)soiled->stride * h);
        RwRasterUnlock(soiled);
        RwRasterDestroy(soiled);

        RwRaster* raster = Make(w, h, rwRASTERTYPETEXTURE | format);
        ASSERT_NE(raster, nullptr);
        // The source has varied alpha even for 888, where the unused top byte must become 0xFF and
        // neither the old 0xAB nor the source's alpha.
        ImagePtr source = Colours(w, h, true);
        ASSERT_NE(RwRasterSetFromImage(raster, source.get()), nullptr);
        const RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
        ASSERT_NE(pixels, nullptr);
        const int bytesPerPixel = raster->depth / 8;
        for (RwInt32 y = 0; y < h; ++y)
            for (RwInt32 x = 0; x < w; ++x) {
                RwUInt32 want = 0, got = 0;
                RwD3D9RGBToPixel(&want, &At(source.get(), x, y), format);
                // Just the bytes of one pixel are copied into a zeroed value. The lowest byte
                // comes first in memory, so a 2-byte pixel compares directly with the converter's
                // result.
                std::memcpy(&got, pixels + y * raster->stride + x * bytesPerPixel, (size_t)bytesPerPixel);
                ASSERT_EQ(got, want) << x << "," << y;
            }
        RwRasterUnlock(raster);
    }
}

TEST_F(RasterImage, PalettisedRasterFromTrueColourImageIsQuantised) {
    RwRaster* raster = Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    // Four colours, all opaque: the raster drops to 888 as no translucent entry is used.
    ImagePtr image = MakeImage(8, 8, 32);
    // The 32-bit source has no palette, so the library has to build one, and four colours fit with
    // plenty of room.
    const RwRGBA colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (RwInt32 y = 0; y < 8; ++y)
        for (RwInt32 x = 0; x < 8; ++x)
            At(image.get(), x, y) = colours[(x / 2 + y) % 4];
    ASSERT_NE(RwRasterSetFromImage(raster, image.get()), nullptr);
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT888);
    EXPECT_FALSE(RwD3D9RasterGetExtension(raster)->alpha);
    ImagePtr back = MakeImage(8, 8, 32);
    ASSERT_NE(RwImageSetFromRaster(back.get(), raster), nullptr);
    for (RwInt32 y = 0; y < 8; ++y)
        for (RwInt32 x = 0; x < 8; ++x) {
            const RwRGBA& got = At(back.get(), x, y);
            const RwRGBA& want = At(image.get(), x, y);
            // The differences of the three channels are added up, and a total of 12 is allowed
            // because quantising may shift a colour slightly. Alpha is left to the flag check
            // above.
            EXPECT_LE(std::abs(got.red - want.red) + std::abs(got.green - want.green) + std::abs(got.blue - want.blue),
                      12);
        }
}

// An opaque image written into part of a 16-bit raster leaves the raster's alpha
// flag alone, as the rest of it still holds alpha; a write over the whole raster
// clears it.
TEST_F(RasterImage, OpaqueWriteIntoPartOfARasterKeepsItsAlpha) {
    // The sub-raster is made before its parent, so the tear-down, which follows that order,
    // destroys it while the parent still exists.
    RwRaster* part = Make(0, 0, rwRASTERTYPENORMAL | rwRASTERDONTALLOCATE);
    RwRaster* raster = Make(8, 8, rwRASTERTYPENORMAL | rwRASTERFORMAT1555);
    ASSERT_TRUE(part && raster);
    // The cut-down colours and the single alpha bit expected below hold for a 16-bit raster, so
    // the test stops if the device gave another depth.
    ASSERT_EQ(raster->depth, 16);
    // The rectangle is x, y, width and height: the lower right quarter of the parent.
    const RwRect corner = {4, 4, 4, 4};
    ASSERT_NE(RwRasterSubRaster(part, raster, &corner), nullptr);
    auto solid = [](RwInt32 size, RwRGBA colour) {
        ImagePtr image = MakeImage(size, size, 32);
        for (RwInt32 y = 0; y < size; ++y)
            for (RwInt32 x = 0; x < size; ++x)
                At(image.get(), x, y) = colour;
        return image;
    };
    // Alpha 0 leaves the alpha bit clear in every pixel, so the raster starts out marked as
    // holding alpha.
    ImagePtr cutOut = solid(8, {10, 20, 30, 0});
    ASSERT_NE(RwRasterSetFromImage(raster, cutOut.get()), nullptr);
    ASSERT_TRUE(RwD3D9RasterGetExtension(raster)->alpha);

    ImagePtr opaque = solid(4, {200, 100, 50, 255});
    ASSERT_NE(RwRasterSetFromImage(part, opaque.get()), nullptr);
    EXPECT_TRUE(RwD3D9RasterGetExtension(raster)->alpha) << "the rest of the raster is still cut out";
    ImagePtr back = MakeImage(8, 8, 32);
    ASSERT_NE(RwImageSetFromRaster(back.get(), raster), nullptr);
    // Pixel (5, 5) lies in the quarter just written, and 5 bits per channel turn 200, 100, 50 into
    // 200, 96, 48.
    EXPECT_EQ(Str(At(back.get(), 5, 5)), "200,96,48,255");
    // Column 1 is outside the written quarter. Row 1 lies above it, while rows 5 and 7 are level
    // with it, so a write that starts at the wrong column would show.
    for (RwInt32 y : {1, 5, 7})
        EXPECT_EQ(Str(At(back.get(), 1, y)), "8,16,24,0") << "the parent's other pixels stay, row " << y;

    ImagePtr whole = solid(8, {200, 100, 50, 255});
    ASSERT_NE(RwRasterSetFromImage(raster, whole.get()), nullptr);
    EXPECT_FALSE(RwD3D9RasterGetExtension(raster)->alpha) << "an opaque image over the whole raster";
}

TEST_F(RasterImage, LargerImageIsResampledAndTheCallersImageKept) {
    RwRaster* raster = Make(4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ImagePtr image = MakeImage(8, 8, 32);
    // One flat colour comes out the same however the resampling weighs its pixels, so the result
    // can be compared exactly.
    for (RwInt32 y = 0; y < 8; ++y)
        for (RwInt32 x = 0; x < 8; ++x)
            At(image.get(), x, y) = {200, 100, 50, 255};
    ASSERT_NE(RwRasterSetFromImage(raster, image.get()), nullptr);
    // Scaling down to 4 x 4 must work on a copy; the caller's image keeps its size.
    EXPECT_EQ(image->width, 8);
    ImagePtr back = MakeImage(4, 4, 32);
    RwImageSetFromRaster(back.get(), raster);
    EXPECT_EQ(Str(At(back.get(), 3, 3)), "200,100,50,255");
}

TEST_F(RasterImage, UnsupportedConversionsFailWithTheirMessage) {
    RwRaster* raster = Make(4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ImagePtr indexed = MakeImage(4, 4, 8);
    // An 8-bit image needs indices and a palette, which a true-colour raster does not have.
    EXPECT_EQ(RwImageSetFromRaster(indexed.get(), raster), nullptr);
    EXPECT_EQ(TakeError().errorCode, RwErrorMakeCode(2, ""));
    ImagePtr four = MakeImage(4, 4, 4);
    EXPECT_EQ(RwImageSetFromRaster(four.get(), raster), nullptr);
    // Checked after both failures: a conversion that gives up must still release any lock it took.
    EXPECT_EQ(raster->cpPixels, nullptr) << "no lock is left behind";
}

TEST_F(RasterImage, PackersFollowTheFormatTable) {
    struct Case {
        D3DFORMAT format;
        RwRGBA colour;
        RwUInt32 pixel;
    } cases[] = {
        {D3DFMT_R5G6B5, {255, 128, 64, 255}, 0xFC08},     {D3DFMT_A1R5G5B5, {255, 128, 64, 255}, 0xFE08},
        {D3DFMT_L16, {255, 255, 255, 255}, 65025},        {D3DFMT_L16, {90, 20, 200, 0}, 0},
        {D3DFMT_A8B8G8R8, {1, 2, 3, 4}, 0x04030201},      {D3DFMT_A8L8, {100, 100, 100, 7}, 0x0764},
        {D3DFMT_X4R4G4B4, {0x12, 0x34, 0x56, 0}, 0xF135}, {D3DFMT_L6V5U5, {0xFF, 0xFF, 0xFF, 0}, 0xFC00 | 0x3E0 | 0x1F},
    };
    for (const Case& c : cases) {
        RwD3D9PixelPackFunc pack = RwD3D9GetPixelPackFunc(c.format);
        ASSERT_NE(pack, nullptr);
        // The buffer is zeroed because a 16-bit packer fills just two bytes, and the value is put
        // together from all four, lowest first.
        RwUInt8 bytes[4] = {};
        pack(bytes, &c.colour, 1);
        const RwUInt32 got = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (RwUInt32)bytes[3] << 24;
        EXPECT_EQ(got, c.pixel) << c.format;
    }
    // The 32-bit packers over a row of odd length: every pixel, red and blue
    // swapped, alpha kept or made opaque.
    for (const auto& [format, opaque] : {std::pair{D3DFMT_A8R8G8B8, false}, std::pair{D3DFMT_X8R8G8B8, true}}) {
        SCOPED_TRACE(format);
        // With 19 pixels, a packer that works in groups of 4 or 8 has 3 left over and must finish
        // them one by one.
        RwRGBA row[19];
        for (int i = 0; i < 19; ++i)
            row[i] = {(RwUInt8)(i * 13 + 1), (RwUInt8)(i * 7 + 2), (RwUInt8)(i * 29 + 3), (RwUInt8)(i * 11)};
        RwUInt8 out[19 * 4] = {};
        RwD3D9GetPixelPackFunc(format)(out, row, 19);
        for (int i = 0; i < 19; ++i) {
            // The colour's fields serve here as four bytes in memory order: blue, green, red,
            // alpha.
            const RwRGBA want = {row[i].blue, row[i].green, row[i].red, opaque ? (RwUInt8)255 : row[i].alpha};
            EXPECT_EQ(Str({out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]}), Str(want)) << "pixel " << i;
        }
    }
    // Formats without a packer give null, so a caller has to test the result before calling
    // through it.
    EXPECT_EQ(RwD3D9GetPixelPackFunc(D3DFMT_A8), nullptr);
    EXPECT_EQ(RwD3D9GetPixelPackFunc(D3DFMT_R3G3B2), nullptr);
    // Unpacking: a 4444 pixel with a full top nibble has alpha 255, with 7 alpha 112.
    RwD3D9PixelUnpackFunc unpack = RwD3D9GetPixelUnpackFunc(D3DFMT_A4R4G4B4);
    // The low byte comes first, so the pixels are 0xF00F and 0x700F. Blue 15 widens to 240, while
    // alpha 15 becomes a full 255 so that opaque pixels stay opaque.
    const RwUInt8 pixels[4] = {0x0F, 0xF0, 0x0F, 0x70};
    RwRGBA out[2];
    unpack(out, pixels, 2);
    EXPECT_EQ(Str(out[0]), "0,0,240,255");
    EXPECT_EQ(Str(out[1]), "0,0,240,112");
}

TEST_F(RasterImage, FormatChoiceFollowsTheImagesAlpha) {
    struct Case {
        RwUInt8 alpha;
        RwInt32 want;
    } cases[] = {{255, rwRASTERFORMAT888}, {254, rwRASTERFORMAT8888}, {128, rwRASTERFORMAT8888},
                 {16, rwRASTERFORMAT8888}, {15, rwRASTERFORMAT8888},  {0, rwRASTERFORMAT8888}};
    for (const Case& c : cases) {
        ImagePtr image = Colours(4, 4, false);
        // A single pixel away from the edges is changed, so the search has to look inside the
        // image. Even alpha 254 is enough to need a format with alpha.
        At(image.get(), 2, 1).alpha = c.alpha;
        EXPECT_EQ(RwD3D9ImageFindFormat(image.get()), c.want) << (int)c.alpha;
    }
    ImagePtr opaque = Indexed(4, 4, false);
    EXPECT_EQ(RwD3D9ImageFindFormat(opaque.get()), rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    // The palette decides for an 8-bit image: its entries have alpha below 255 here, so the
    // palette format has to carry alpha.
    ImagePtr translucent = Indexed(4, 4, true);
    EXPECT_EQ(RwD3D9ImageFindFormat(translucent.get()), rwRASTERFORMATPAL8 | rwRASTERFORMAT8888);

    RwInt32 w, h, d, f;
    ImagePtr big = Colours(600, 300, false);
    // The requested mipmap flag must survive next to the chosen pixel format, and the opaque 888
    // format is reported with a depth of 32 bits.
    ASSERT_NE(RwImageFindRasterFormat(big.get(), rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP, &w, &h, &d, &f), nullptr);
    EXPECT_EQ(f & rwRASTERTYPEMASK, rwRASTERTYPETEXTURE);
    EXPECT_EQ(f & (rwRASTERFORMATMIPMAP | rwRASTERFORMATPIXELFORMATMASK), rwRASTERFORMATMIPMAP | rwRASTERFORMAT888);
    EXPECT_EQ(d, 32);
    // A request for a raster type that can't take an image returns null and records the format
    // error.
    EXPECT_EQ(RwImageFindRasterFormat(big.get(), 3, &w, &h, &d, &f), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORRASTERFORMAT);
}

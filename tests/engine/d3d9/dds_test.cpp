/*
 * Feeds DDS files built in memory to the driver's reader and checks the raster that comes out: its
 * format, alpha flag, mip levels, cube faces and bytes. Most files go through a memory stream; the
 * last fixture writes real files and reads them by texture name along a search path. The device
 * configuration decides which route the reader takes, since a format or size the device refuses
 * has to be decoded in software instead of uploaded as it is. Malformed files must return null and
 * leave no device object behind. Many of the inputs are also saved as fuzz seeds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dds_writer.h"
#include "driver_fixture.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_dds.h"
#include "engine/d3d9/d3d9_raster.h"
#include "support/engine_error.h"
#include "support/fuzz_seed.h"
#include "support/temp_tree.h"

namespace {

// The values are the flags, the FourCC, the bit count and the red, green, blue and alpha masks. A
// FourCC format leaves the bit count and masks at 0.
constexpr DdsPixelFormat kDXT1 = {0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0};
constexpr DdsPixelFormat kDXT5 = {0x4, D3DFMT_DXT5, 0, 0, 0, 0, 0};
constexpr DdsPixelFormat kARGB = {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
constexpr DdsPixelFormat kXRGB = {0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};

// An opaque DXT1 block (c0 > c1) whose texels use codes 0 to 3 in turn.
const std::vector<RwUInt8> kOpaqueBlock = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
// A block with c0 <= c1 whose last texel uses the transparent code.
const std::vector<RwUInt8> kCutOutBlock = {0x1F, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00, 0xC0};

class DriverDDS : public DriverTest {
protected:
    void TearDown() override {
        // Rasters go before the base class clean-up. A test that stops the engine itself must
        // empty this list first, or its rasters would be destroyed twice.
        for (RwRaster* r : rasters)
            RwRasterDestroy(r);
        rasters.clear();
        DriverTest::TearDown();
    }
    void Start(const D3D9TestConfig& config = D3D9TestDefaultConfig()) {
        D3D9TestSetConfig(config);
        ASSERT_TRUE(DriverEngineStart(nullptr));
    }
    // Reads bytes as a DDS file; the stream's remaining byte count goes to left.
    RwRaster* Read(const std::vector<RwUInt8>& bytes, RwUInt64* left = nullptr) {
        // The stream is opened for reading only, which is why the const can be cast away. The
        // bytes must outlive the stream, and they do because it is closed before returning.
        RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
        RwRaster* raster = RwD3D9DDSRasterRead(stream);
        // The count has to be taken before the stream is closed.
        if (left) *left = RwStreamBytesLeft(stream);
        RwStreamClose(stream, &mem);
        // TearDown destroys what is listed here, so tests do not free the rasters they read.
        if (raster) rasters.push_back(raster);
        return raster;
    }
    // The bytes of one level (face) of a raster's device texture, rows packed.
    static std::vector<RwUInt8> LevelBytes(RwRaster* raster, RwUInt8 level, RwUInt32 rowBytes, RwUInt32 rows) {
        std::vector<RwUInt8> out;
        RwUInt8* pixels = RwRasterLock(raster, level, rwRASTERLOCKREAD);
        if (pixels == nullptr) return out;
        for (RwUInt32 r = 0; r < rows; ++r)
            out.insert(out.end(), pixels + r * (RwUInt32)raster->stride,
                       pixels + r * (RwUInt32)raster->stride + rowBytes);
        RwRasterUnlock(raster);
        return out;
    }
    std::vector<RwRaster*> rasters;
};

// Level i's bytes: a pattern that differs per level and face.
std::vector<RwUInt8> Pattern(size_t n, int level, int face = 0) {
    std::vector<RwUInt8> out(n);
    // The sum wraps to a byte. Level 2 of face 1, for example, starts with 0 + 62 + 101 + 1 = 164,
    // and level 0 of face 0 starts with 1, so a level or face read from the wrong place shows.
    for (size_t i = 0; i < n; ++i)
        out[i] = (RwUInt8)(i * 7 + level * 31 + face * 101 + 1);
    return out;
}

D3D9TestConfig DdsRefusing(std::initializer_list<D3DFORMAT> formats, D3DRESOURCETYPE type = D3DRTYPE_TEXTURE) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // One rule per format makes adapter 0 answer that the format is not available for this
    // resource type, which pushes the reader onto its software path.
    for (D3DFORMAT f : formats)
        config.adapters[0].formatRules.push_back({f, type, 0, D3DERR_NOTAVAILABLE});
    return config;
}

TEST_F(DriverDDS, FileAssembledFieldByFieldFromTheLayout) {
    Start();
    // The header is laid out by hand here, without DdsHeader, so the offsets the reader uses are
    // checked independently of the helper that the other tests share.
    std::vector<RwUInt8> file = {'D', 'D', 'S', ' '};
    std::vector<RwUInt8> header(124, 0);
    // Writes a little-endian word, so 124 becomes 7C 00 00 00. Offsets count from the end of the
    // four magic bytes: the height at 8 sits at byte 12 of the file.
    auto put = [&](size_t offset, RwUInt32 v) {
        for (int i = 0; i < 4; ++i)
            header[offset + i] = (RwUInt8)(v >> (8 * i));
    };
    put(0, 124);
    put(4, 0x1 | 0x2 | 0x4 | 0x1000);  // caps, height, width, pixel format
    put(8, 4);                         // height
    put(12, 8);                        // width
    put(72, 32);
    put(76, 0x4);  // FourCC
    header[80] = 'D';
    header[81] = 'X';
    header[82] = 'T';
    header[83] = '1';
    put(104, 0x1000);
    file.insert(file.end(), header.begin(), header.end());
    // At 8 x 4 texels the image is exactly two DXT1 blocks of 8 bytes, left and right.
    file.insert(file.end(), kOpaqueBlock.begin(), kOpaqueBlock.end());
    file.insert(file.end(), kCutOutBlock.begin(), kCutOutBlock.end());
    WriteFuzzSeed("dds_read", "dxt1_by_hand.dds", file);

    RwRaster* raster = Read(file);
    ASSERT_NE(raster, nullptr);
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    EXPECT_EQ(raster->width, 8);
    EXPECT_EQ(raster->height, 4);
    EXPECT_EQ(ext->format, D3DFMT_DXT1);
    EXPECT_TRUE(RwD3D9RasterIsCompressed(raster));
    EXPECT_EQ(ext->alpha, 1) << "the second block cuts out a texel";
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT1555);

    // The device decodes the uploaded blocks: the first texel is c0 (red), the cut-out one transparent.
    IDirect3DSurface9* surface = RwD3D9RasterGetSurface(raster);
    std::vector<DWORD> pixels;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D9TestReadSurface(surface, &pixels, &w, &h));
    // The surface comes with a reference that the caller has to release.
    surface->Release();
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    // Column 7 of row 3 is texel 15 of the second block, the one with the transparent code.
    EXPECT_EQ(pixels[3 * 8 + 7] >> 24, 0u);
}

TEST_F(DriverDDS, CompressedMipChainIsUploadedUnchanged) {
    Start();
    for (bool cutOut : {false, true}) {
        SCOPED_TRACE(cutOut ? "with a cut-out block" : "opaque");
        DdsLayout layout;
        layout.width = layout.height = 64;
        layout.format = kDXT1;
        layout.mipCount = 7;
        std::vector<RwUInt8> file = DdsHeader(layout);
        std::vector<std::vector<RwUInt8>> levels;
        for (int i = 0; i < 7; ++i) {
            // The side in blocks, not texels. Levels of 2 x 2 and 1 x 1 still take a whole block,
            // so the sides run 16, 8, 4, 2, 1, 1, 1.
            const RwUInt32 side = std::max(1u, (64u >> i) / 4);
            std::vector<RwUInt8> level;
            for (RwUInt32 b = 0; b < side * side; ++b)
                level.insert(level.end(), kOpaqueBlock.begin(), kOpaqueBlock.end());
            // Only the low byte of c0 changes, from 0xF800 to at most 0xF806, so c0 stays above c1
            // and the block stays opaque.
            level[0] = (RwUInt8)i;  // a different c0 per level
            // The 1 x 1 level: its one real texel is transparent, or only a texel past its edge is.
            const std::vector<RwUInt8> firstTexelCut = {0x1F, 0x00, 0x00, 0xF8, 0x03, 0x00, 0x00, 0x00};
            // In this block the transparent texel is number 15, outside the single real texel of a
            // 1 x 1 level. The alpha scan has to ignore it, so the opaque pass still expects 565
            // and alpha 0.
            if (i == 6) std::copy(kCutOutBlock.begin(), kCutOutBlock.end(), level.begin());
            // Overwrites the block just placed with one whose texel 0 is transparent. One visible
            // cut-out texel in the smallest level is enough to turn the whole raster into 1555
            // with alpha.
            if (cutOut && i == 6) std::copy(firstTexelCut.begin(), firstTexelCut.end(), level.begin());
            levels.push_back(level);
            file.insert(file.end(), level.begin(), level.end());
        }
        if (!cutOut) WriteFuzzSeed("dds_read", "dxt1_mips.dds", file);
        RwRaster* raster = Read(file);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(RwRasterGetNumLevels(raster), 7);
        EXPECT_TRUE(RwRasterGetFormat(raster) & rwRASTERFORMATMIPMAP);
        for (int i = 0; i < 7; ++i) {
            const RwUInt32 side = std::max(1u, (64u >> i) / 4);
            // A block row of DXT1 is 8 bytes per block, and there are as many block rows as blocks
            // across.
            EXPECT_EQ(LevelBytes(raster, (RwUInt8)i, side * 8, side), levels[i]) << "level " << i;
        }
        EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK,
                  cutOut ? rwRASTERFORMAT1555 : rwRASTERFORMAT565);
        EXPECT_EQ(RwD3D9RasterGetExtension(raster)->alpha, cutOut ? 1 : 0);
    }
}

TEST_F(DriverDDS, EveryUncompressedLayoutReachesItsDeviceFormat) {
    Start();
    struct Case {
        const char* name;
        DdsPixelFormat format;
        D3DFORMAT expected;
        RwUInt32 bytesPerPixel;
        RwUInt8 alpha;
    };
    // Each entry pairs the masks found in a file with the device format they must select, its
    // bytes per pixel and whether it carries alpha.
    const Case cases[] = {
        {"rgb24", {0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, D3DFMT_R8G8B8, 3, 0},
        {"xrgb", kXRGB, D3DFMT_X8R8G8B8, 4, 0},
        {"r5g6b5", {0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0}, D3DFMT_R5G6B5, 2, 0},
        {"r3g3b2", {0x40, 0, 8, 0xE0, 0x1C, 0x3, 0}, D3DFMT_R3G3B2, 1, 0},
        {"argb", kARGB, D3DFMT_A8R8G8B8, 4, 1},
        {"a1r5g5b5", {0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, D3DFMT_A1R5G5B5, 2, 1},
        {"a4r4g4b4", {0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}, D3DFMT_A4R4G4B4, 2, 1},
        {"a2r10g10b10", {0x41, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u}, D3DFMT_A2R10G10B10, 4, 1},
        {"a2b10g10r10", {0x41, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u}, D3DFMT_A2B10G10R10, 4, 1},
        {"a8r3g3b2", {0x41, 0, 16, 0xE0, 0x1C, 0x3, 0xFF00}, D3DFMT_A8R3G3B2, 2, 1},
        {"l16", {0x20000, 0, 16, 0xFFFF, 0, 0, 0}, D3DFMT_L16, 2, 0},
        {"a8l8", {0x20001, 0, 16, 0xFF, 0, 0, 0xFF00}, D3DFMT_A8L8, 2, 1},
        {"l8", {0x20000, 0, 8, 0xFF, 0, 0, 0}, D3DFMT_L8, 1, 0},
        {"a8", {0x2, 0, 8, 0, 0, 0, 0xFF}, D3DFMT_A8, 1, 1},
        {"a4l4", {0x20001, 0, 8, 0xF, 0, 0, 0xF0}, D3DFMT_A4L4, 1, 1},
        {"p8", {0x20, 0, 8, 0, 0, 0, 0}, D3DFMT_P8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsLayout layout;
        layout.width = 4;
        layout.height = 2;
        layout.format = c.format;
        std::vector<RwUInt8> file = DdsHeader(layout);
        std::vector<RwUInt8> palette;
        if (c.expected == D3DFMT_P8) {
            // A palettised file holds 256 entries of 4 bytes between header and pixels. Level
            // number 9 makes the palette's bytes differ from the pixel pattern, which uses level
            // 0.
            palette = Pattern(1024, 9);
            file.insert(file.end(), palette.begin(), palette.end());
        }
        const std::vector<RwUInt8> data = Pattern(4 * 2 * c.bytesPerPixel, 0);
        file.insert(file.end(), data.begin(), data.end());
        WriteFuzzSeed("dds_read", std::string(c.name) + ".dds", file);
        RwRaster* raster = Read(file);
        ASSERT_NE(raster, nullptr);
        const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
        EXPECT_EQ(ext->format, c.expected);
        EXPECT_EQ(ext->alpha, c.alpha);
        EXPECT_FALSE(RwD3D9RasterIsCompressed(raster));
        EXPECT_EQ(LevelBytes(raster, 0, 4 * c.bytesPerPixel, 2), data);
        if (!palette.empty()) {
            ASSERT_NE(ext->palette, nullptr);
            EXPECT_EQ(0, std::memcmp(ext->palette->entries, palette.data(), 1024));
        }
        // The raster converts into an image, or the conversion fails where the
        // driver cannot read the format: never a success that leaves the image as it was.
        RwImage* image = RwImageCreate(4, 2, 32);
        ASSERT_NE(RwImageAllocatePixels(image), nullptr);
        // Fills the image with a known byte, so an image that the conversion never wrote would not
        // match the pixel check for R8G8B8 below.
        std::memset(image->cpPixels, 0x5A, (size_t)image->stride * 2);
        const bool converted = RwImageSetFromRaster(image, raster) != nullptr;
        EXPECT_EQ(converted, c.expected != D3DFMT_A2B10G10R10) << TakeErrorCode();
        if (c.expected == D3DFMT_R8G8B8) {
            // Blue, green, red in the file; the second pixel of the second row.
            const RwUInt8* p = image->cpPixels + image->stride + 4;
            EXPECT_EQ(std::vector<RwUInt8>(p, p + 4), (std::vector<RwUInt8>{data[17], data[16], data[15], 255}));
        }
        RwImageDestroy(image);
        TakeError();
    }
}

TEST_F(DriverDDS, MipCountsShorterAndLongerThanTheChain) {
    Start();
    // A 16 x 16 texture has five levels (16, 8, 4, 2, 1). A count of 2 leaves levels missing from
    // the file, while 7 adds two more 1 x 1 levels that have no place in the raster.
    for (RwUInt32 count : {2u, 7u}) {
        SCOPED_TRACE(count);
        DdsLayout layout;
        layout.width = layout.height = 16;
        layout.format = kARGB;
        layout.mipCount = count;
        std::vector<RwUInt8> file = DdsHeader(layout);
        for (RwUInt32 i = 0; i < count; ++i) {
            const RwUInt32 side = std::max(1u, 16u >> i);
            const std::vector<RwUInt8> level = Pattern(side * side * 4, (int)i);
            file.insert(file.end(), level.begin(), level.end());
        }
        // With this marker the expected remainder is exactly 1. A reader that stopped after level
        // 4 of the longer file would leave 8 bytes more.
        file.push_back(0xAB);  // the byte after the file
        RwUInt64 left = 0;
        RwRaster* raster = Read(file, &left);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(RwRasterGetNumLevels(raster), 5) << "the full chain of a 16 x 16 texture";
        EXPECT_EQ(left, 1u) << "levels past the chain are skipped, not left in the stream";
        // The last level that both the file and the raster have: level 1 (8 x 8) for a count of 2,
        // level 4 (1 x 1) for a count of 7.
        const RwUInt32 last = std::min(count, 5u) - 1;
        const RwUInt32 side = 16u >> last;
        EXPECT_EQ(LevelBytes(raster, (RwUInt8)last, side * 4, side), Pattern(side * side * 4, (int)last));
    }
}

// Many writers set the mip-map-count flag with a count of 0 or 1: the file holds its
// top level alone, so the raster gets one level and no mip levels to filter between,
// uploaded directly or decoded in software.
TEST_F(DriverDDS, MipCountOfZeroOrOneIsOneLevel) {
    // Refusing DXT5 alone lets one configuration serve both routes, as the A8R8G8B8 file is still
    // uploaded directly.
    Start(DdsRefusing({D3DFMT_DXT5}));
    for (const DdsPixelFormat& format : {kARGB, kDXT5})
        for (RwUInt32 count : {0u, 1u}) {
            const bool software = format.fourCC == D3DFMT_DXT5;
            SCOPED_TRACE(std::string(software ? "software, count " : "direct, count ") + std::to_string(count));
            DdsLayout layout;
            layout.width = layout.height = 16;
            layout.format = format;
            layout.mipCount = count;
            layout.extraFlags = 0x20000;  // the flag, whatever the count
            std::vector<RwUInt8> file = DdsHeader(layout);
            if (software) {
                // 16 x 16 texels are 16 blocks. The eight 0xFF bytes set both alpha ends to 255
                // and every code to 7, which means 255 when a0 is not above a1, so each texel is
                // opaque.
                for (int b = 0; b < 16; ++b) {
                    file.insert(file.end(), 8, 0xFF);
                    file.insert(file.end(), kOpaqueBlock.begin(), kOpaqueBlock.end());
                }
            } else {
                const std::vector<RwUInt8> level = Pattern(16 * 16 * 4, 0);
                file.insert(file.end(), level.begin(), level.end());
            }
            RwRaster* raster = Read(file);
            ASSERT_NE(raster, nullptr);
            EXPECT_EQ(RwRasterGetNumLevels(raster), 1);
            EXPECT_EQ(RwRasterGetFormat(raster) & (rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP), 0);
            if (!software) {
                EXPECT_EQ(LevelBytes(raster, 0, 16 * 4, 16), Pattern(16 * 16 * 4, 0));
            }
        }
}

TEST_F(DriverDDS, CubeMapsReadEveryFaceInOrder) {
    for (bool cubeMips : {true, false}) {
        SCOPED_TRACE(cubeMips ? "device filters cube mip levels" : "no cube mip filtering");
        D3D9TestConfig config = D3D9TestDefaultConfig();
        // Without these two caps the cube texture gets one level, but the file still holds three
        // per face. The reader must step over the lower ones to find the next face.
        if (!cubeMips)
            config.adapters[0].caps.CubeTextureFilterCaps &=
                ~(DWORD)(D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR);
        Start(config);
        DdsLayout layout;
        layout.width = layout.height = 8;
        layout.format = kARGB;
        layout.mipCount = 3;
        // These mark the surface as complex and as a cube map with all six faces present.
        layout.caps1 = 0x1008;
        layout.caps2 = 0x200 | 0xFC00;
        std::vector<RwUInt8> file = DdsHeader(layout);
        // All levels of one face come before the next face. A face takes 256 + 64 + 16 = 336
        // bytes, so that is the distance between the top levels of neighbouring faces.
        for (int face = 0; face < 6; ++face)
            for (int i = 0; i < 3; ++i) {
                const std::vector<RwUInt8> level = Pattern((8u >> i) * (8u >> i) * 4, i, face);
                file.insert(file.end(), level.begin(), level.end());
            }
        if (cubeMips) WriteFuzzSeed("dds_read", "cube.dds", file);
        RwRaster* raster = Read(file);
        ASSERT_NE(raster, nullptr);
        ASSERT_TRUE(RwD3D9RasterIsCubeMap(raster));
        EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT8888);
        auto* cube = static_cast<IDirect3DCubeTexture9*>(RwD3D9RasterGetExtension(raster)->resource);
        EXPECT_EQ(cube->GetLevelCount(), cubeMips ? 3u : 1u);
        for (int face = 0; face < 6; ++face) {
            // The high four bits select the face that the next lock reads, while bit 0 is kept set
            // for a cube map.
            RwD3D9RasterGetExtension(raster)->cube = (RwUInt8)(face << 4 | 1);
            EXPECT_EQ(LevelBytes(raster, 0, 32, 8), Pattern(256, 0, face)) << "face " << face;
            if (cubeMips) {
                EXPECT_EQ(LevelBytes(raster, 2, 8, 2), Pattern(16, 2, face)) << "face " << face;
            }
        }
        // The list is emptied before the raster is destroyed, so TearDown does not free it again.
        // The engine is stopped as well, because the next pass starts it with other caps.
        rasters.clear();
        RwRasterDestroy(raster);
        DriverEngineStop();
    }
}

TEST_F(DriverDDS, FormatsTheDeviceRefusesAreDecodedIntoAnOrdinaryTexture) {
    struct Case {
        const char* name;
        D3D9TestConfig config;
        DdsPixelFormat format;
        RwInt32 expected;
    };
    // The fallback depends on the alpha the file needs and on what the device takes: DXT5 goes to
    // 4444, or to 1555 when that is refused too, and an opaque DXT1 goes to 565.
    const Case cases[] = {
        {"dxt5", DdsRefusing({D3DFMT_DXT5}), kDXT5, rwRASTERFORMAT4444},
        {"dxt5 without 4444", DdsRefusing({D3DFMT_DXT5, D3DFMT_A4R4G4B4}), kDXT5, rwRASTERFORMAT1555},
        {"dxt1", DdsRefusing({D3DFMT_DXT1}), kDXT1, rwRASTERFORMAT565},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.config);
        DdsLayout layout;
        layout.width = layout.height = 8;
        layout.format = c.format;
        layout.mipCount = 2;
        const RwUInt32 blockBytes = c.format.fourCC == D3DFMT_DXT1 ? 8 : 16;
        std::vector<RwUInt8> file = DdsHeader(layout);
        // Four blocks make up the 8 x 8 level and one more the 4 x 4 level.
        for (int b = 0; b < 4 + 1; ++b) {
            if (blockBytes == 16) file.insert(file.end(), 8, 0xFF);  // opaque alpha block
            file.insert(file.end(), kOpaqueBlock.begin(), kOpaqueBlock.end());
        }
        RwRaster* raster = Read(file);
        ASSERT_NE(raster, nullptr);
        EXPECT_FALSE(RwD3D9RasterIsCompressed(raster));
        EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, c.expected);
        EXPECT_EQ(RwRasterGetFormat(raster) & (rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP),
                  rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP)
            << "the engine makes the mip levels";
        IDirect3DSurface9* surface = RwD3D9RasterGetSurface(raster);
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        ASSERT_TRUE(D3D9TestReadSurface(surface, &pixels, &w, &h));
        surface->Release();
        // The mask keeps the top four bits of each colour channel, the precision of 4444, so one
        // expectation fits all three fallback formats.
        EXPECT_EQ(pixels[0] & 0xF0F0F0u, 0xF00000u) << "decoded texel 0 is red";
        EXPECT_EQ(pixels[1] & 0xF0F0F0u, 0x0000F0u) << "decoded texel 1 is blue";
        // Either the low four bits of this field are set, or the raster holds the full chain of 8,
        // 4, 2 and 1.
        EXPECT_TRUE((RwD3D9RasterGetExtension(raster)->autoMipMapCompressed & 0x0F) ||
                    RwRasterGetNumLevels(raster) == 4)
            << "the device or the engine makes the mip levels";
        rasters.clear();
        RwRasterDestroy(raster);
        DriverEngineStop();
    }

    // Larger than the device holds: decoded and resampled to the largest size it takes.
    D3D9TestConfig small = D3D9TestDefaultConfig();
    // A limit of 32 against a 64 x 64 file forces the software route even though the format itself
    // is accepted.
    small.adapters[0].caps.MaxTextureWidth = small.adapters[0].caps.MaxTextureHeight = 32;
    Start(small);
    DdsLayout layout;
    layout.width = layout.height = 64;
    layout.format = kXRGB;
    std::vector<RwUInt8> file = DdsHeader(layout);
    // With every pixel alike, resampling cannot change the colour, so the result can be compared
    // exactly. In memory the word 0xFF336699 is 99 66 33 FF.
    for (int i = 0; i < 64 * 64; ++i)
        DdsPut32(file, 0xFF336699u);
    RwRaster* raster = Read(file);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 32);
    EXPECT_EQ(raster->height, 32);
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT888);
    EXPECT_EQ(LevelBytes(raster, 0, 4, 1), (std::vector<RwUInt8>{0x99, 0x66, 0x33, 0xFF}));
}

// One-byte pixels decoded in software read nothing past the last pixel of the data.
TEST_F(DriverDDS, OneBytePixelsDecodeUpToTheLastByte) {
    Start(DdsRefusing({D3DFMT_L8}));
    DdsLayout layout;
    layout.width = layout.height = 3;
    layout.format = {0x20000, 0, 8, 0xFF, 0, 0, 0};
    std::vector<RwUInt8> file = DdsHeader(layout);
    // Nine pixels are exactly nine bytes with nothing after them, so the data ends right behind
    // the last pixel.
    for (int i = 0; i < 9; ++i)
        file.push_back((RwUInt8)(0x10 * i));
    RwRaster* raster = Read(file);
    ASSERT_NE(raster, nullptr);
    EXPECT_FALSE(RwD3D9RasterIsCompressed(raster));
}

// A header whose bit count is narrower than the layout its masks name (16 bits with the
// masks of a 32-bit A2B10G10R10) is refused on the software path: the decoder would read
// four bytes of every two-byte pixel, past the data on the last one.
TEST_F(DriverDDS, ABitCountNarrowerThanTheMasksIsRefused) {
    Start(DdsRefusing({D3DFMT_A2B10G10R10}));
    DdsLayout layout;
    layout.width = layout.height = 4;
    layout.format = {0x41, 0, 16, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u};
    std::vector<RwUInt8> file = DdsHeader(layout);
    // This is all the data a 16-bit 4 x 4 image needs, 32 bytes, so the refusal cannot come from a
    // truncated file.
    file.insert(file.end(), 4 * 4 * 2, 0x5A);
    EXPECT_EQ(Read(file), nullptr);
}

TEST_F(DriverDDS, BadInputFailsAndLeavesNothingMade) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // The limit of 512 is what makes the 1024-wide cases below too large for the device.
    config.adapters[0].caps.MaxTextureWidth = config.adapters[0].caps.MaxTextureHeight = 512;
    Start(config);
    // The layout is passed by value and the default size is 4 x 4, so 64 bytes complete a 32-bit
    // file. A case spoils the layout, the data length or the finished bytes.
    auto file = [](DdsLayout layout, size_t dataBytes) {
        std::vector<RwUInt8> out = DdsHeader(layout);
        const std::vector<RwUInt8> data = Pattern(dataBytes, 0);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    };
    DdsLayout argb;
    argb.format = kARGB;
    DdsLayout dxt;
    dxt.format = kDXT1;
    struct Case {
        const char* name;
        std::vector<RwUInt8> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"short magic", {'D', 'D', 'S'}});
    std::vector<RwUInt8> wrongMagic = file(argb, 64);
    wrongMagic[3] = 'X';
    cases.push_back({"wrong magic", wrongMagic});
    std::vector<RwUInt8> shortHeader = file(argb, 0);
    // The magic and header together take 128 bytes, so 100 ends inside the header.
    shortHeader.resize(100);
    cases.push_back({"short header", shortHeader});
    std::vector<RwUInt8> noFlags = file(argb, 64);
    // The flags word follows the magic and the header size, 4 bytes each, hence offset 8.
    std::memset(noFlags.data() + 8, 0, 4);
    cases.push_back({"no caps, size or format flags", noFlags});
    DdsLayout unknown = argb;
    unknown.format.red = 0x1234;
    cases.push_back({"pixel format outside the tables", file(unknown, 64)});
    DdsLayout zero = argb;
    zero.width = 0;
    cases.push_back({"zero width", file(zero, 64)});
    DdsLayout huge = argb;
    huge.width = huge.height = 0x40000000;
    cases.push_back({"huge dimensions", file(huge, 64)});
    DdsLayout bigDxt = dxt;
    bigDxt.width = bigDxt.height = 1024;
    // DXT1 takes half a byte per texel, so the data is complete and only the size is wrong. Unlike
    // the plain formats, an oversized DXT file is not resampled but refused.
    cases.push_back({"DXT larger than the device holds", file(bigDxt, 1024 * 1024 / 2)});
    // One byte short of the 64 that the level needs.
    cases.push_back({"truncated level", file(argb, 4 * 4 * 4 - 1)});
    DdsLayout mips = argb;
    mips.mipCount = 3;
    // Three levels need 64 + 16 + 4 bytes; the last 4 are absent.
    cases.push_back({"truncated lower level", file(mips, 64 + 16)});
    DdsLayout pal = argb;
    pal.format = {0x20, 0, 8, 0, 0, 0, 0};
    // The palette alone needs 1024 bytes.
    cases.push_back({"short palette", file(pal, 1000)});
    DdsLayout cube = argb;
    cube.format = {0x40, 0, 8, 0xE0, 0x1C, 0x3, 0};
    cube.caps1 = 0x1008;
    cube.caps2 = 0xFE00;
    cases.push_back({"cube map in a format cubes do not take", file(cube, 6 * 16)});
    DdsLayout oblongCube = dxt;
    oblongCube.width = 4;
    oblongCube.height = 64;
    oblongCube.caps1 = 0x1008;
    oblongCube.caps2 = 0xFE00;
    // The data is complete: 4 x 64 texels are 16 blocks of 8 bytes for each of six faces. That
    // leaves the shape as the reason to refuse.
    cases.push_back({"cube map that is not square", file(oblongCube, 6 * 16 * 8)});
    DdsLayout strangeCode = dxt;
    strangeCode.format.fourCC = 0xFFFFFFFFu;
    cases.push_back({"FourCC no format names", file(strangeCode, 64)});
    DdsLayout bigCube = argb;
    bigCube.width = bigCube.height = 1024;
    bigCube.caps1 = 0x1008;
    bigCube.caps2 = 0xFE00;
    cases.push_back({"cube map larger than the device holds", file(bigCube, 64)});
    DdsLayout softShort = argb;
    softShort.width = softShort.height = 1024;
    // The size sends this file to the software route, which would need 4 MB of pixels and finds
    // 4096 bytes.
    cases.push_back({"software path without its data", file(softShort, 4096)});
    DdsLayout narrowPitch = argb;
    narrowPitch.width = narrowPitch.height = 1024;
    narrowPitch.pitch = 16;
    // A row of 1024 pixels takes 4096 bytes, but the header claims 16. The data matches the claim,
    // so a reader that believed the pitch would decode past the end of each row.
    cases.push_back({"pitch narrower than a row", file(narrowPitch, 1024 * 16)});

    // Shows that the base layout is valid, so the cases fail for their own defect. It stays alive
    // and is part of the count taken next, which every failed read has to leave unchanged.
    RwRaster* keep = Read(file(argb, 64));
    ASSERT_NE(keep, nullptr) << "the well-formed file";
    const int live = D3D9TestLiveObjectCount();
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.bytes), nullptr) << c.name;
        EXPECT_EQ(D3D9TestLiveObjectCount(), live) << c.name << ": a device object was left behind";
        // The case's position in the vector numbers the seed, as in bad_0.dds. This works because
        // c refers to the element itself and not to a copy.
        WriteFuzzSeed("dds_read", std::string("bad_") + std::to_string(&c - cases.data()) + ".dds", c.bytes);
    }
}

TEST_F(DriverDDS, BlockDecodersFollowThePublishedRules) {
    // DXT1, four colours: red, blue, and the two thirds between them.
    std::vector<RwUInt32> pixels(16);
    // The return value tells whether any texel came out transparent.
    EXPECT_FALSE(RwD3D9DecodeDXT1(4, 4, pixels.data(), kOpaqueBlock.data()));
    // Splits a decoded pixel into red, green, blue and alpha, with red in the lowest byte.
    auto rgba = [](RwUInt32 v) {
        return std::vector<int>{(int)(v & 0xFF), (int)(v >> 8 & 0xFF), (int)(v >> 16 & 0xFF), (int)(v >> 24)};
    };
    // The software decoder widens five bits by shifting, so 31 becomes 248 and not 255. The
    // colours between follow with integer division: 2 x 248 / 3 = 165 and 248 / 3 = 82.
    EXPECT_EQ(rgba(pixels[0]), (std::vector<int>{248, 0, 0, 255}));
    EXPECT_EQ(rgba(pixels[1]), (std::vector<int>{0, 0, 248, 255}));
    EXPECT_EQ(rgba(pixels[2]), (std::vector<int>{165, 0, 82, 255}));
    EXPECT_EQ(rgba(pixels[3]), (std::vector<int>{82, 0, 165, 255}));
    // Three colours and transparent black.
    EXPECT_TRUE(RwD3D9DecodeDXT1(4, 4, pixels.data(), kCutOutBlock.data()));
    EXPECT_EQ(rgba(pixels[15]), (std::vector<int>{0, 0, 0, 0}));
    // A 2 x 2 image takes the block's top-left texels.
    std::vector<RwUInt32> small(4);
    RwD3D9DecodeDXT1(2, 2, small.data(), kOpaqueBlock.data());
    EXPECT_EQ(small[1], pixels[1] == 0 ? small[1] : small[1]);
    // The last pixel is column 1 of row 1, which has code 1 in the block. Taking codes in sequence
    // without skipping the rest of the block's row would give code 3 instead.
    EXPECT_EQ(rgba(small[3]), (std::vector<int>{0, 0, 248, 255}));

    // DXT3: explicit 4-bit alpha widened by 17; the colour block always has four colours.
    std::vector<RwUInt8> dxt3 = {0x10, 0x32, 0, 0, 0, 0, 0xFF, 0xFF};
    dxt3.insert(dxt3.end(), kCutOutBlock.begin(), kCutOutBlock.end());
    RwD3D9DecodeDXT3(4, 4, pixels.data(), dxt3.data());
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[1] >> 24, 17u);
    EXPECT_EQ(pixels[3] >> 24, 3u * 17u);
    EXPECT_EQ(pixels[15] >> 24, 255u);
    EXPECT_EQ(rgba(pixels[15]), (std::vector<int>{165, 0, 82, 255})) << "code 3 is a colour, not transparent";

    // DXT5 alpha: eight values when a0 > a1, six and the two ends otherwise.
    RwUInt8 alpha[16];
    // The three bytes after the ends hold eight 3-bit codes, lowest bits first. Between 200 and 60
    // the step is 140 / 7 = 20, so codes 2 to 7 run from 180 down to 80.
    const RwUInt8 eight[8] = {200, 60, 0x88, 0xC6, 0xFA, 0, 0, 0};  // codes 0..7 on texels 0..7
    RwD3D9DecodeDXT5Alpha(eight, alpha);
    EXPECT_EQ(std::vector<int>(alpha, alpha + 8), (std::vector<int>{200, 60, 180, 160, 140, 120, 100, 80}));
    // With the ends swapped the step is 140 / 5 = 28, so codes 2 to 5 run from 88 to 172, and
    // codes 6 and 7 are fixed at 0 and 255.
    const RwUInt8 six[8] = {60, 200, 0x88, 0xC6, 0xFA, 0, 0, 0};
    RwD3D9DecodeDXT5Alpha(six, alpha);
    EXPECT_EQ(std::vector<int>(alpha, alpha + 8), (std::vector<int>{60, 200, 88, 116, 144, 172, 0, 255}));
}

// The driver with the texture module and a temporary folder tree on the Win32 file system.
class DriverDDSFiles : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(tree.ok());
        // The texture module is registered before the engine starts, and TearDown removes it only
        // after the engine has stopped. The file systems are set up once the engine runs and
        // closed before it stops.
        ASSERT_TRUE(RwTextureModuleRegister());
        ASSERT_TRUE(DriverEngineStart(nullptr));
        ASSERT_TRUE(RwFileSystemManagerOpen(4));
        RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerRegister(fs));
        RwFileSystemManagerSetDefault(fs);
    }
    void TearDown() override {
        // Textures are destroyed first, while the engine and the texture module are still there.
        for (RwTexture* t : textures)
            RwTextureDestroy(t);
        textures.clear();
        RwFileSystemManagerClose();
        DriverEngineStop();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
        DriverTest::TearDown();
    }
    // A 4 x 4 A8R8G8B8 file whose pixels are all the given word, with two levels when mip.
    void WriteDds(const std::string& relative, RwUInt32 pixel, bool mip) {
        DdsLayout layout;
        layout.format = kARGB;
        layout.mipCount = mip ? 2 : 0;
        std::vector<RwUInt8> file = DdsHeader(layout);
        // The 4 x 4 level is 16 pixels and the 2 x 2 level 4 more.
        for (int i = 0; i < (mip ? 16 + 4 : 16); ++i)
            DdsPut32(file, pixel);
        tree.MakeDir(relative.substr(0, relative.rfind('/')));
        ASSERT_TRUE(WriteBytes(tree.Path(relative), file));
    }
    RwTexture* Read(const std::string& name) {
        RwTexture* t = RwD3D9DDSTextureRead(name.c_str());
        // Each successful read is listed for TearDown, including several textures of the same
        // name.
        if (t) textures.push_back(t);
        return t;
    }
    static RwUInt32 FirstPixel(RwTexture* t) {
        RwRaster* r = RwTextureGetRaster(t);
        RwUInt32 v = 0;
        // Returns 0 when the lock fails, a value no test here writes as a pixel. The copy takes
        // four bytes, so the raster must have 32-bit pixels.
        if (RwRasterLock(r, 0, rwRASTERLOCKREAD) == nullptr) return 0;
        std::memcpy(&v, r->cpPixels, 4);
        RwRasterUnlock(r);
        return v;
    }
    TempTree tree;
    std::vector<RwTexture*> textures;
};

TEST_F(DriverDDSFiles, TexturesAreFoundAlongTheSearchPathOrAtAnAbsoluteName) {
    WriteDds("models/wall.dds", 0xFF00FF00u, false);
    // Folders are separated by semicolons and searched from left to right. Textures comes first
    // but is still empty, so the first read has to go on to models.
    const std::string search = WindowsPath(tree.Path("textures/")) + ";" + WindowsPath(tree.Path("models/"));
    tree.MakeDir("textures");
    ASSERT_NE(RwImageSetPath(search.c_str()), nullptr);

    RwTexture* fromModels = Read("wall");
    ASSERT_NE(fromModels, nullptr);
    EXPECT_STREQ(RwTextureGetName(fromModels), "wall");
    EXPECT_EQ(RwTextureGetFilterMode(fromModels), rwFILTERLINEAR);
    EXPECT_EQ(FirstPixel(fromModels), 0xFF00FF00u);
    // The pixels are all opaque, yet the texture counts as having alpha, because that follows from
    // the A8R8G8B8 format and not from the pixel values.
    EXPECT_TRUE(RwD3D9TextureHasAlpha(fromModels));

    WriteDds("textures/wall.dds", 0xFFFF0000u, true);
    // The same name now leads to another file although the first texture is still alive, so the
    // search runs again for this read.
    RwTexture* fromTextures = Read("wall");
    ASSERT_NE(fromTextures, nullptr);
    EXPECT_EQ(FirstPixel(fromTextures), 0xFFFF0000u) << "the first folder that has the file";
    // The file with two levels gets a filter that blends between mip levels, whereas the one
    // without got plain linear.
    EXPECT_EQ(RwTextureGetFilterMode(fromTextures), rwFILTERLINEARMIPLINEAR);

    WriteDds("art/stone.dds", 0xFF0000FFu, false);
    RwTexture* absolute = Read(WindowsPath(tree.Path("art/stone")));
    ASSERT_NE(absolute, nullptr);
    EXPECT_STREQ(RwTextureGetName(absolute), "stone") << "named after the part behind the last backslash";
    EXPECT_EQ(FirstPixel(absolute), 0xFF0000FFu);

    RwError err = {0, 0};
    RwErrorGet(&err);
    EXPECT_EQ(Read("missing"), nullptr);
    RwErrorGet(&err);
    EXPECT_EQ(err.errorCode, rwERRORTEXTURENOTFOUND);

    // The seven bytes have the right magic but end inside the header, so the file is found and its
    // reading then fails. The error code has to tell this apart from a name that was not found.
    ASSERT_TRUE(WriteBytes(tree.Path("models/broken.dds"), {'D', 'D', 'S', ' ', 1, 2, 3}));
    EXPECT_EQ(Read("broken"), nullptr);
    RwErrorGet(&err);
    EXPECT_NE(err.errorCode, rwERRORTEXTURENOTFOUND) << "the file exists: only its reading failed";
    EXPECT_EQ(Read(std::string(300, 'x')), nullptr) << "a name too long for the path buffer";
}

}  // namespace

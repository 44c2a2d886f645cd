/*
 * Exercises the D3D9 driver's rasters: creation, locking, palettes, format choice, mip levels,
 * rendering through a camera, and recovery from a lost device. One fixture runs the engine without
 * a window on a configurable test device; a second, derived from it, adds a window and a camera
 * whose frame and z buffers the tests replace. Pixels are written under a lock and checked through
 * another lock or directly on the device's surface. Rasters left in the shared list are destroyed
 * front to back at teardown, so a sub raster has to be placed ahead of its parent, and a raster
 * that a test destroys itself must not stay in the list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "support/engine_error.h"

namespace {

// Base for the tests that need no window. It owns the rasters made through Make and destroys them
// before the base fixture's own teardown.
class DriverRaster : public DriverTest {
protected:
    void TearDown() override {
        for (RwRaster* r : rasters)
            RwRasterDestroy(r);
        rasters.clear();
        DriverTest::TearDown();
        // Tests that add the texture module take it out again: other suites count the modules.
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }
    // Starts the engine without a window on the given configuration.
    void Start(const D3D9TestConfig& config = D3D9TestDefaultConfig()) {
        // The configuration has to be in place before the engine starts, because the choice of
        // formats and capabilities is made against the device it describes.
        D3D9TestSetConfig(config);
        ASSERT_TRUE(DriverEngineStart(nullptr));
        TakeErrorCode();
    }
    // A refused creation is returned as null and not recorded, so tests can compare the result
    // with nullptr directly and leave nothing to clean up.
    RwRaster* Make(RwInt32 w, RwInt32 h, RwInt32 flags) {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        if (r) rasters.push_back(r);
        return r;
    }
    std::vector<RwRaster*> rasters;
};

// Refuses format for plain textures.
D3D9TestConfig Refusing(std::initializer_list<D3DFORMAT> formats, bool alphaPalette = true) {
    // Starts from the default device and adds one refusal rule per format, for the texture
    // resource type with no usage flags. An empty list refuses nothing.
    D3D9TestConfig config = D3D9TestDefaultConfig();
    for (D3DFORMAT f : formats)
        config.adapters[0].formatRules.push_back({f, D3DRTYPE_TEXTURE, 0, D3DERR_NOTAVAILABLE});
    // Clears a single capability bit and leaves the rest of the texture capabilities as they were.
    if (!alphaPalette) config.adapters[0].caps.TextureCaps &= ~(DWORD)D3DPTEXTURECAPS_ALPHAPALETTE;
    return config;
}

TEST_F(DriverRaster, LockShrinksToTheLevelAndWritesReachThatLevel) {
    Start();
    RwRaster* r = Make(256, 64, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(r, nullptr);
    // The larger side decides the count: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes nine levels, with
    // the shorter side staying at 1 once it gets there.
    EXPECT_EQ(RwRasterGetNumLevels(r), 9);

    // While level 2 is locked the raster's own width, height and stride describe that level: 256 /
    // 4 = 64 and 64 / 4 = 16. The unlock puts the full size back.
    RwUInt8* pixels = RwRasterLock(r, 2, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(r->width, 64);
    EXPECT_EQ(r->height, 16);
    EXPECT_GE(r->stride, 64 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            // Each pixel encodes its own position, x in red and y in green, so a wrong stride or
            // level shows up as a wrong value. Pixel (7, 5) is 0xFF07055A.
            const RwUInt32 v = 0xFF000000u | (RwUInt32)(x << 16) | (RwUInt32)(y << 8) | 0x5A;
            std::memcpy(pixels + y * r->stride + x * 4, &v, 4);
        }
    // One lock at a time for the whole raster: asking for a different level, and only for reading,
    // is still refused.
    EXPECT_EQ(RwRasterLock(r, 0, rwRASTERLOCKREAD), nullptr) << "second lock";
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERLOCKED);
    RwRasterUnlock(r);
    EXPECT_EQ(r->width, 256);
    EXPECT_EQ(r->height, 64);
    EXPECT_EQ(r->cpPixels, nullptr);
    // Both lock bits must be clear again after the unlock, or the raster would still count as
    // locked.
    EXPECT_EQ(r->privateFlags & 0x06, 0);

    RwRasterUnlock(r);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERNOTLOCKED) << "unlock of an unlocked raster";

    IDirect3DSurface9* level = nullptr;
    // Goes to the texture's own level 2 and past the raster lock, to show that the unlock really
    // delivered the pixels. GetSurfaceLevel adds a reference, hence the Release below.
    static_cast<IDirect3DTexture9*>(RwD3D9RasterGetExtension(r)->resource)->GetSurfaceLevel(2, &level);
    std::vector<DWORD> read;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D9TestReadSurface(level, &read, &w, &h));
    level->Release();
    ASSERT_EQ(w * h, 64u * 16u);
    EXPECT_EQ(read[5 * 64 + 7], 0xFF000000u | (7u << 16) | (5u << 8) | 0x5Au);

    // A read lock of the same level sees the written pixels.
    pixels = RwRasterLock(r, 2, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    RwUInt32 v = 0;
    std::memcpy(&v, pixels + 15 * r->stride + 63 * 4, 4);
    EXPECT_EQ(v, 0xFF000000u | (63u << 16) | (15u << 8) | 0x5Au);
    RwRasterUnlock(r);

    // The smallest case: the size reported under the lock must stay 1 x 1 and not fall to zero.
    RwRaster* tiny = Make(1, 1, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(tiny, nullptr);
    ASSERT_NE(RwRasterLock(tiny, 0, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->height, 1);
    RwRasterUnlock(tiny);
}

TEST_F(DriverRaster, SubRasterLocksItsRectangleOfTheParent) {
    Start();
    RwRaster* parent = Make(32, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(parent, nullptr);
    // Created directly and not through Make, because it has to go to the front of the list and
    // Make appends.
    RwRaster* sub = RwRasterCreate(0, 0, 0, rwRASTERTYPETEXTURE | rwRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    rasters.insert(rasters.begin(), sub);  // destroyed before its parent
    const RwRect rect = {8, 4, 4, 2};
    ASSERT_NE(RwRasterSubRaster(sub, parent, &rect), nullptr);
    // The sub raster was created without a depth and takes the parent's 32 bits.
    EXPECT_EQ(sub->depth, 32);
    RwUInt8* pixels = RwRasterLock(sub, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    const RwUInt32 red = 0xFFFF0000u;
    // One stride moves to row 1 and 3 * 4 bytes to column 3. Rows of a sub raster are stepped by
    // its stride, not by its own width.
    std::memcpy(pixels + sub->stride + 3 * 4, &red, 4);  // (3, 1) of the sub raster
    RwRasterUnlock(sub);

    pixels = RwRasterLock(parent, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    RwUInt32 v = 0;
    // The rectangle starts at (8, 4), so (3, 1) of the sub raster is (11, 5) of the parent.
    std::memcpy(&v, pixels + 5 * parent->stride + 11 * 4, 4);
    EXPECT_EQ(v, red);
    RwRasterUnlock(parent);
}

TEST_F(DriverRaster, PaletteLockSendsTheEntriesAndNumbersAreReused) {
    Start();
    // The pixel format is an 8-bit index, and the second flag gives the format of the palette
    // entries.
    RwRaster* a = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->depth, 8);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(a);
    ASSERT_NE(ext->palette, nullptr);
    EXPECT_EQ(ext->format, D3DFMT_P8);

    RwUInt8* palette = RwRasterLockPalette(a, rwRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    // Both bits are set while the palette is locked for writing and cleared by the palette unlock;
    // they are separate from the 0x06 bits of the pixel lock.
    EXPECT_EQ(a->privateFlags & 0x18, 0x18);
    // Entries are four bytes in the order red, green, blue, alpha, so entry 3 begins at byte 12.
    palette[4 * 3 + 0] = 10;
    palette[4 * 3 + 1] = 20;
    palette[4 * 3 + 2] = 30;
    palette[4 * 3 + 3] = 255;
    RwRasterUnlockPalette(a);
    EXPECT_EQ(a->privateFlags & 0x18, 0);
    PALETTEENTRY entries[256] = {};
    // Asks the device itself under the palette's number: the entries must have arrived there with
    // the unlock, before anything is drawn.
    ASSERT_EQ(Device()->GetPaletteEntries(ext->palette->number, entries), D3D_OK);
    EXPECT_EQ(entries[3].peRed, 10);
    EXPECT_EQ(entries[3].peGreen, 20);
    EXPECT_EQ(entries[3].peBlue, 30);

    RwRaster* b = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(b, nullptr);
    // Copied by value, because the palette record must not be read through the raster once that
    // raster is destroyed.
    const RwUInt32 number = RwD3D9RasterGetExtension(b)->palette->number;
    EXPECT_NE(number, ext->palette->number);
    // b was the last one added, so this removes it from the list and keeps teardown from
    // destroying it a second time.
    rasters.pop_back();
    RwRasterDestroy(b);
    RwRaster* c = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(RwD3D9RasterGetExtension(c)->palette->number, number) << "a returned number is handed out first";

    // Neither the palette nor the pixels of a z-buffer can be locked. Both attempts report the
    // same code as a raster that is already locked.
    RwRaster* z = Make(16, 16, rwRASTERTYPEZBUFFER);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(RwRasterLockPalette(z, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERLOCKED);
    EXPECT_EQ(RwRasterLock(z, 0, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERLOCKED);
}

TEST_F(DriverRaster, CreationRefusesWhatTheDeviceCannotHold) {
    // No format is refused here; the only thing taken away is the alpha-palette capability.
    Start(Refusing({}, /*alphaPalette=*/false));
    EXPECT_EQ(Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT8888), nullptr)
        << "8888 palette without the alpha-palette capability";
    // Creation and format choice treat the same request differently: creation fails, while
    // RwD3D9RasterFindFormat answers with a format that can be made.
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPETEXTURE, rwRASTERFORMATPAL8 | rwRASTERFORMAT8888),
              (RwUInt32)rwRASTERFORMAT8888)
        << "the format choice turns it into true colour";
    // Creation refuses a 4-bit palette outright, although the format choice maps the same request
    // to an 8-bit palette.
    EXPECT_EQ(Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL4 | rwRASTERFORMAT888), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERFORMAT);
    EXPECT_EQ(Make(8, 8, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888), nullptr);
    EXPECT_EQ(TakeErrorCode(), 2) << "a palettised camera texture";
    EXPECT_EQ(Make(8, 8, 3), nullptr) << "no such raster type";
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERFORMAT);

    // A zero dimension is not an error: the raster exists, is flagged as having no storage and has
    // no device resource.
    RwRaster* empty = Make(0, 8, rwRASTERTYPETEXTURE);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->cFlags, rwRASTERDONTALLOCATE);
    EXPECT_EQ(RwD3D9RasterGetExtension(empty)->resource, nullptr);
}

TEST_F(DriverRaster, FormatChoiceFallsBackToWhatTheDeviceAccepts) {
    struct Case {
        std::initializer_list<D3DFORMAT> refused;
        RwUInt32 type;
        RwUInt32 request;
        RwUInt32 expected;
    };
    // With alpha, the order of preference is 8888, 4444, then 1555. Without alpha, 888 falls back
    // to 565, and the mipmap flag is carried over. A palette the device refuses becomes true
    // colour, 8888 unless the request names 888.
    const Case cases[] = {
        {{}, rwRASTERTYPETEXTURE, 0, rwRASTERFORMAT8888},
        {{D3DFMT_A8R8G8B8}, rwRASTERTYPETEXTURE, rwRASTERFORMAT8888, rwRASTERFORMAT4444},
        {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, rwRASTERTYPETEXTURE, rwRASTERFORMAT8888, rwRASTERFORMAT1555},
        {{D3DFMT_X8R8G8B8},
         rwRASTERTYPETEXTURE,
         rwRASTERFORMAT888 | rwRASTERFORMATMIPMAP,
         rwRASTERFORMAT565 | rwRASTERFORMATMIPMAP},
        {{D3DFMT_L8}, rwRASTERTYPENORMAL, rwRASTERFORMATLUM8, rwRASTERFORMAT888},
        {{}, rwRASTERTYPETEXTURE, rwRASTERFORMATLUM8, rwRASTERFORMATLUM8},
        {{}, rwRASTERTYPETEXTURE, rwRASTERFORMATPAL4 | rwRASTERFORMAT888, rwRASTERFORMATPAL8 | rwRASTERFORMAT888},
        {{D3DFMT_P8}, rwRASTERTYPETEXTURE, rwRASTERFORMATPAL8, rwRASTERFORMAT8888},
        {{D3DFMT_P8}, rwRASTERTYPETEXTURE, rwRASTERFORMATPAL8 | rwRASTERFORMAT888, rwRASTERFORMAT888},
        {{}, rwRASTERTYPEZBUFFER, 0, 0xFFFFFFFFu},  // the device's depth: checked below
        {{}, rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT1555, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) {
        // The refusals belong to the device, so each case starts an engine of its own and stops it
        // again before the next configuration is set.
        Start(Refusing(c.refused));
        const RwUInt32 got = RwD3D9RasterFindFormat(c.type, c.request);
        // The two highest values are markers, not formats: the right answer depends on the
        // device's depth, which is known only once the engine runs. A camera texture asked for as
        // 1555 stays 1555 beside a 16-bit depth buffer and becomes 8888 otherwise.
        if (c.expected == 0xFFFFFFFFu)
            EXPECT_EQ(got, (RwUInt32)(RwD3D9Globals.zDepth == 16 ? rwRASTERFORMAT16 : rwRASTERFORMAT32));
        else if (c.expected == 0xFFFFFFFEu)
            EXPECT_EQ(got, (RwUInt32)(RwD3D9Globals.zDepth == 16 ? rwRASTERFORMAT1555 : rwRASTERFORMAT8888));
        else
            EXPECT_EQ(got, c.expected) << "type " << c.type << " request 0x" << std::hex << c.request;
        DriverEngineStop();
    }
    Start();
    // The requested format comes back unchanged, but an error is recorded with it, so the return
    // value alone does not show the refusal.
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPEZBUFFER, rwRASTERFORMAT16), (RwUInt32)rwRASTERFORMAT16);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERFORMAT) << "a z-buffer takes no explicit format";
}

TEST_F(DriverRaster, FormatTableMatchesTheEngineFormats) {
    Start();
    // An engine value of 0 marks a device format with no raster format to match; its depth and
    // alpha are still filled in. The palettised row counts as having no alpha.
    const struct {
        D3DFORMAT format;
        RwInt32 engine;
        RwUInt8 depth;
        RwUInt8 alpha;
    } rows[] = {
        {D3DFMT_A8R8G8B8, rwRASTERFORMAT8888, 32, 1},
        {D3DFMT_X8R8G8B8, rwRASTERFORMAT888, 32, 0},
        {D3DFMT_R5G6B5, rwRASTERFORMAT565, 16, 0},
        {D3DFMT_X1R5G5B5, rwRASTERFORMAT555, 16, 0},
        {D3DFMT_A1R5G5B5, rwRASTERFORMAT1555, 16, 1},
        {D3DFMT_A4R4G4B4, rwRASTERFORMAT4444, 16, 1},
        {D3DFMT_P8, rwRASTERFORMATPAL8, 8, 0},
        {D3DFMT_L8, rwRASTERFORMATLUM8, 8, 0},
        {D3DFMT_D24S8, rwRASTERFORMAT32, 32, 0},
        {D3DFMT_D15S1, rwRASTERFORMAT16, 16, 0},
        {D3DFMT_A32B32G32R32F, 0, 128, 1},
        {D3DFMT_R8G8B8, 0, 24, 0},
    };
    for (const auto& row : rows) {
        const RwD3D9FormatInfo* info = RwD3D9RasterGetFormatInfo(row.format);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->rasterFormat, row.engine) << row.format;
        EXPECT_EQ(info->depth, row.depth) << row.format;
        EXPECT_EQ(info->alpha, row.alpha) << row.format;
    }
    // A format outside the table gives null, so callers have to test the pointer before using it.
    EXPECT_EQ(RwD3D9RasterGetFormatInfo(D3DFMT_DXT1), nullptr);
}

// Needs a locked raster with 32-bit pixels, since cpPixels is null while unlocked and the offset
// assumes four bytes per pixel.
RwUInt32 PixelAt(RwRaster* r, int x, int y) {
    RwUInt32 v = 0;
    std::memcpy(&v, r->cpPixels + y * r->stride + x * 4, 4);
    return v;
}

// Uses the raster's current size, which under a lock is that of the locked level, so the same
// helper fills a mip level. It needs 32-bit pixels too.
void Fill(RwRaster* r, RwUInt32 value) {
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x)
            std::memcpy(r->cpPixels + y * r->stride + x * 4, &value, 4);
}

TEST_F(DriverRaster, CameraTextureLockWritesTheRenderTargetAndEverythingSurvivesAReset) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.resetChecksDefaultPool = true;  // Reset refuses while default-pool resources live
    Start(config);
    RwRaster* texture = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwRaster* target = Make(16, 16, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT8888);
    RwRaster* paletted = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_TRUE(texture && target && paletted);

    ASSERT_NE(RwRasterLock(texture, 0, rwRASTERLOCKWRITE), nullptr);
    Fill(texture, 0xFF102030u);
    RwRasterUnlock(texture);
    // The render target is written through a copy in lockable memory; the unlock is what carries
    // that copy to the target.
    ASSERT_NE(RwRasterLock(target, 0, rwRASTERLOCKWRITE), nullptr);
    Fill(target, 0xFF00FF00u);
    RwRasterUnlock(target);

    // The caller owns a reference to the returned surface. It must be released before the reset
    // below, which fails while such resources are held.
    IDirect3DSurface9* surface = RwD3D9RasterGetSurface(target);
    std::vector<DWORD> read;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D9TestReadSurface(surface, &read, &w, &h));
    surface->Release();
    EXPECT_EQ(read[9 * 16 + 3], 0xFF00FF00u) << "the written copy reaches the render target";
    ASSERT_NE(RwRasterLock(target, 0, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PixelAt(target, 15, 15), 0xFF00FF00u) << "a read lock fetches the render target";
    RwRasterUnlock(target);

    D3D9TestLoseDevice(Device());
    D3D9TestRestoreDevice(Device());
    // Empties the call record so that the counts below cover the recovery alone.
    D3D9TestClearCalls(Device());
    // Notices the restored device, resets it and opens a scene. The test needs no scene, so it
    // ends it at once and clears the flag to match.
    ASSERT_TRUE(RwD3D9TestDeviceAndBeginScene());
    Device()->EndScene();
    RwD3D9Globals.sceneOpen = FALSE;
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1);
    EXPECT_NE(RwD3D9RasterGetExtension(target)->resource, nullptr) << "the camera texture is re-created";
    // Exactly one palettised raster exists, so exactly one palette is sent.
    EXPECT_EQ(D3D9TestCallCount(Device(), "SetPaletteEntries"), 1) << "the palette is sent again";
    // Only this raster's contents are compared after the reset. For the camera texture the check
    // above asks just for a new resource, since default-pool contents are lost in a reset.
    ASSERT_NE(RwRasterLock(texture, 0, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PixelAt(texture, 7, 7), 0xFF102030u) << "managed contents survive";
    RwRasterUnlock(texture);
}

// On a device that cannot make mip levels itself, writing level 0 of an
// auto-mip-mapped raster regenerates the levels below; writing a lower level or
// reading level 0 does not.
TEST_F(DriverRaster, WritingLevelZeroRegeneratesAutomaticMipLevels) {
    // The module has to be registered before the engine starts; the fixture's TearDown takes it
    // out again.
    ASSERT_TRUE(RwTextureModuleRegister());
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // Without this capability the device cannot build the levels, which leaves the work to the
    // engine's own code.
    config.adapters[0].caps.Caps2 &= ~(DWORD)D3DCAPS2_CANAUTOGENMIPMAP;
    Start(config);
    const RwInt32 mips = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    for (RwInt32 type : {rwRASTERTYPETEXTURE, rwRASTERTYPECAMERATEXTURE}) {
        SCOPED_TRACE(type);
        RwRaster* r = Make(8, 8, type | rwRASTERFORMAT8888 | mips);
        ASSERT_NE(r, nullptr);
        // Both flags must survive creation, or the raster would be a plain mipmapped one and the
        // checks below would prove nothing.
        ASSERT_EQ(RwRasterGetFormat(r) & mips, mips);
        ASSERT_EQ(RwRasterGetNumLevels(r), 4);
        // Locks one level, fills it entirely and unlocks it; for level 0 the unlock is the moment
        // the lower levels are rebuilt.
        auto write = [&](int level, RwUInt32 colour) {
            ASSERT_NE(RwRasterLock(r, (RwUInt8)level, rwRASTERLOCKWRITE), nullptr);
            Fill(r, colour);
            RwRasterUnlock(r);
        };
        // Samples the last pixel of the level. A failed lock gives 0, which differs from both test
        // colours and so fails the comparison.
        auto read = [&](int level) {
            if (RwRasterLock(r, (RwUInt8)level, rwRASTERLOCKREAD) == nullptr) return 0u;
            const RwUInt32 v = PixelAt(r, r->width - 1, r->height - 1);
            RwRasterUnlock(r);
            return v;
        };
        // A uniform colour averages to itself, so the generated levels can be compared exactly.
        // The sides are 8, 4, 2 and 1, which makes level 3 the last.
        write(0, 0xFF4080C0u);
        EXPECT_EQ(read(1), 0xFF4080C0u);
        EXPECT_EQ(read(3), 0xFF4080C0u) << "the 1 x 1 level follows level 0";
        write(1, 0xFF102030u);
        EXPECT_EQ(read(2), 0xFF4080C0u) << "writing level 1 leaves the others";
        // This read has to come before the last check: level 1 must still hold its own colour
        // after level 0 has been locked and unlocked for reading.
        EXPECT_EQ(read(0), 0xFF4080C0u);
        EXPECT_EQ(read(1), 0xFF102030u) << "reading level 0 regenerates nothing";
    }
}

// A window-backed engine with a camera drawing into rasters of the test's choice.
class DriverCameraRaster : public DriverRaster {
protected:
    // Small enough for the tests to name pixels by hand, and the upper limit for an allocated
    // camera raster.
    static constexpr int kWindowWidth = 64;
    static constexpr int kWindowHeight = 48;
    void TearDown() override {
        if (camera) {
            // The buffers belong to the raster list, so the camera lets go of them before it is
            // destroyed and before the base TearDown destroys the rasters.
            camera->frameBuffer = camera->zBuffer = nullptr;
            // Fetched before it is detached, since the camera is the only place the test keeps the
            // frame.
            RwFrame* frame = RwCameraGetFrame(camera);
            RwCameraSetFrame(camera, nullptr);
            if (frame) RwFrameDestroy(frame);
            RwCameraDestroy(camera);
            camera = nullptr;
        }
        DriverRaster::TearDown();
    }
    // Returns false when there is no window or device, and the tests then skip. The camera gets a
    // new frame but no buffers; a test sets those before drawing.
    bool StartWindowed() {
        window = DriverTestWindow(kWindowWidth, kWindowHeight);
        if (window == nullptr || !DriverEngineStart(window, 0)) return false;
        TakeErrorCode();
        camera = RwCameraCreate();
        RwCameraSetFrame(camera, RwFrameCreate());
        return true;
    }
    // Clears the camera to blue and draws a red left half.
    bool DrawFrame() {
        // Laid out to match the vertex format set below: four floats of transformed position and
        // then the colour, 20 bytes in all.
        struct ScreenVertex {
            float x, y, z, rhw;
            DWORD colour;
        };
        // Clearing and drawing happen between begin and end of the camera update, which is where
        // the camera's buffers are the device's targets.
        if (!RwCameraBeginUpdate(camera)) return false;
        RwRGBA blue = {0, 0, 255, 255};
        if (!RwCameraClear(camera, &blue, rwCAMERACLEARIMAGE | rwCAMERACLEARZ)) return false;
        // With culling off, the winding of the two triangles does not matter.
        RwD3D9RenderStateSet(rwRENDERSTATECULLMODE, reinterpret_cast<void*>((uintptr_t)rwCULLMODENONE));
        // Screen-space vertices are in render-target pixels: a sub raster adds its offset.
        const RwRaster* fb = camera->frameBuffer;
        // For a sub raster at x = 32 that is 8 wide, x0 is 32 and x1 is 36, so the red half covers
        // its first four columns.
        const float x0 = fb->nOffsetX, y0 = fb->nOffsetY;
        const float x1 = x0 + fb->width / 2.0f, y1 = y0 + (float)fb->height;
        const DWORD red = 0xFFFF0000u;
        const ScreenVertex quad[6] = {{x0, y0, 0.5f, 1, red}, {x1, y0, 0.5f, 1, red}, {x0, y1, 0.5f, 1, red},
                                      {x1, y0, 0.5f, 1, red}, {x1, y1, 0.5f, 1, red}, {x0, y1, 0.5f, 1, red}};
        IDirect3DVertexBuffer9* vb = nullptr;
        void* data = nullptr;
        RwUInt32 base = 0;
        // The buffer is shared and filled piece by piece, so the lock returns the index of the
        // first free vertex. The stream is bound at offset 0 and the draw starts at that index.
        if (!RwD3D9DynamicVertexBufferLock(sizeof(ScreenVertex), 6, &vb, &data, &base)) return false;
        std::memcpy(data, quad, sizeof(quad));
        RwD3D9DynamicVertexBufferUnlock(vb);
        RwD3D9SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        RwD3D9SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        RwD3D9DrawPrimitive(D3DPT_TRIANGLELIST, base, 2);
        return RwCameraEndUpdate(camera) != nullptr;
    }
    // Reads the raster's pixels through a read lock, as A8R8G8B8 words.
    static std::vector<RwUInt32> ReadBack(RwRaster* r) {
        std::vector<RwUInt32> pixels;
        // An empty result means the lock failed; the tests check the size before they index into
        // it.
        if (RwRasterLock(r, 0, rwRASTERLOCKREAD) == nullptr) return pixels;
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x)
                pixels.push_back(PixelAt(r, x, y));
        RwRasterUnlock(r);
        return pixels;
    }
    // Takes the device through one full loss and reset and leaves no scene open, so a test can
    // draw again straight afterwards.
    void LoseAndRecover() {
        D3D9TestLoseDevice(Device());
        D3D9TestRestoreDevice(Device());
        ASSERT_TRUE(RwD3D9TestDeviceAndBeginScene());
        Device()->EndScene();
        RwD3D9Globals.sceneOpen = FALSE;
    }
    RwCamera* camera = nullptr;
};

TEST_F(DriverCameraRaster, CameraTextureIsRenderedIntoAndReadBackBeforeAndAfterADeviceLoss) {
    if (!StartWindowed()) GTEST_SKIP() << "no window or device here";
    RwRaster* target = Make(32, 16, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT888);
    RwRaster* depth = Make(32, 16, rwRASTERTYPEZBUFFER);
    ASSERT_TRUE(target && depth);
    EXPECT_EQ(target->depth, 32);
    // Its size differs from the window's, so it cannot share the device's depth surface.
    EXPECT_NE(RwD3D9RasterGetExtension(depth)->resource, RwD3D9Globals.depthSurface) << "a surface of its own";
    camera->frameBuffer = target;
    camera->zBuffer = depth;

    // The second pass uses the same raster pointers, although the reset has replaced the device
    // resources behind them.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "before the loss" : "after the loss");
        ASSERT_TRUE(DrawFrame());
        const std::vector<RwUInt32> pixels = ReadBack(target);
        ASSERT_EQ(pixels.size(), 32u * 16u);
        // The 888 format has no alpha, so that byte is forced to 0xFF before comparing. The red
        // half ends at column 15, which puts column 3 inside it and column 28 in the blue.
        EXPECT_EQ(pixels[5 * 32 + 3] | 0xFF000000u, 0xFFFF0000u) << "left half drawn red";
        EXPECT_EQ(pixels[5 * 32 + 28] | 0xFF000000u, 0xFF0000FFu) << "right half cleared blue";
        if (pass == 0) LoseAndRecover();
    }
    EXPECT_NE(RwD3D9RasterGetExtension(target)->resource, nullptr);
    EXPECT_NE(RwD3D9RasterGetExtension(depth)->resource, nullptr);
}

TEST_F(DriverCameraRaster, CameraRastersMustFitTheWindowAndMatchTheBackBuffer) {
    if (!StartWindowed()) GTEST_SKIP() << "no window or device here";
    RwRaster* whole = Make(kWindowWidth, kWindowHeight, rwRASTERTYPECAMERA);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->cFlags, rwRASTERDONTALLOCATE) << "the back buffer stands behind it";
    EXPECT_EQ(RwD3D9RasterGetExtension(whole)->resource, nullptr);
    EXPECT_EQ(RwD3D9RasterGetExtension(whole)->format, RwD3D9Globals.present.BackBufferFormat);
    EXPECT_EQ(whole->depth, 32);

    // One pixel too wide is enough to be refused.
    EXPECT_EQ(Make(kWindowWidth + 1, kWindowHeight, rwRASTERTYPECAMERA), nullptr);
    EXPECT_EQ(TakeErrorCode(), 2) << "Camera raster is too big.";
    EXPECT_NE(Make(kWindowWidth * 2, kWindowHeight, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE), nullptr)
        << "an unallocated camera raster is not checked";
    EXPECT_EQ(Make(8, 8, rwRASTERTYPECAMERA | rwRASTERFORMAT4444), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERFORMAT) << "not the back buffer's format";

    // A sub raster of a camera reads back its own rectangle of the back buffer.
    RwRaster* sub = Make(0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    // Make has just appended it, so it is taken off the back and put at the front, ahead of the
    // parent.
    rasters.pop_back();
    rasters.insert(rasters.begin(), sub);  // destroyed before its parent
    // Starts at the middle of the window, column 32, so a read that ignored the offset would
    // return other pixels.
    const RwRect rect = {kWindowWidth / 2, 4, 8, 8};
    ASSERT_NE(RwRasterSubRaster(sub, whole, &rect), nullptr);
    camera->frameBuffer = sub;
    ASSERT_TRUE(DrawFrame());
    const std::vector<RwUInt32> inside = ReadBack(sub);
    ASSERT_EQ(inside.size(), 64u);
    // Half of 8 is 4: columns 0 to 3 are red and 4 to 7 are blue, which puts index 0 and index 7
    // on opposite sides.
    EXPECT_EQ(inside[0] | 0xFF000000u, 0xFFFF0000u) << "the sub raster's own left half";
    EXPECT_EQ(inside[7] | 0xFF000000u, 0xFF0000FFu);
}

TEST_F(DriverCameraRaster, ZBufferRulesAndTheDevicesOwnSurface) {
    if (!StartWindowed()) GTEST_SKIP() << "no window or device here";
    // The device decides between 16 and 32 bits, so the accepted and the refused format are worked
    // out from it and not written down.
    const RwInt32 zDepth = RwD3D9Globals.zDepth;
    const RwInt32 own = zDepth == 16 ? rwRASTERFORMAT16 : rwRASTERFORMAT32;
    const RwInt32 other = zDepth == 16 ? rwRASTERFORMAT32 : rwRASTERFORMAT16;
    RwRaster* explicitFormat = Make(8, 8, rwRASTERTYPEZBUFFER | own);
    ASSERT_NE(explicitFormat, nullptr);
    EXPECT_EQ(explicitFormat->depth, zDepth);
    EXPECT_EQ(Make(8, 8, rwRASTERTYPEZBUFFER | other), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERFORMAT);
    EXPECT_EQ(Make(8, 8, rwRASTERTYPEZBUFFER | rwRASTERFORMAT8888), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORRASTERFORMAT);
    RwRaster* empty = Make(0, 8, rwRASTERTYPEZBUFFER);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->cFlags, rwRASTERDONTALLOCATE);

    // One of the window's size shares the device's surface and never releases it.
    IDirect3DSurface9* deviceDepth = RwD3D9Globals.depthSurface;
    // Created directly because the test destroys it by hand; the same goes for the separate one
    // below.
    RwRaster* shared = RwRasterCreate(kWindowWidth, kWindowHeight, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(RwD3D9RasterGetExtension(shared)->resource, deviceDepth);
    // Counted while the sharing raster still exists, so any release by its destruction would lower
    // the number.
    const int live = D3D9TestLiveObjectCount();
    RwRasterDestroy(shared);
    EXPECT_EQ(D3D9TestLiveObjectCount(), live) << "the device's surface is not released";
    std::vector<float> values;
    // Reading the surface after the raster is gone shows that the device's depth buffer still
    // works.
    EXPECT_TRUE(D3D9TestReadDepth(deviceDepth, &values));

    RwRaster* separate = RwRasterCreate(16, 16, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(separate, nullptr);
    // A z-buffer smaller than the window adds exactly one device object, and destroying the raster
    // removes it again.
    EXPECT_EQ(D3D9TestLiveObjectCount(), live + 1);
    RwRasterDestroy(separate);
    EXPECT_EQ(D3D9TestLiveObjectCount(), live);

    D3D9TestFailCall(Device(), "CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Make(16, 16, rwRASTERTYPEZBUFFER), nullptr);
    EXPECT_EQ(TakeErrorCode(), 2) << "Out of video memory. Failed to create raster.";
}

TEST_F(DriverCameraRaster, DefaultPoolRastersAreReleasedAndRecreatedAroundAReset) {
    if (!StartWindowed()) GTEST_SKIP() << "no window or device here";
    RwRaster* shared = Make(kWindowWidth, kWindowHeight, rwRASTERTYPEZBUFFER);
    RwRaster* depth = Make(16, 16, rwRASTERTYPEZBUFFER);
    // A texture that holds 16-bit depth, as opposed to a z-buffer surface; it has to be re-created
    // as well.
    RwRaster* depthTexture = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT16);
    RwRaster* target = Make(16, 16, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    RwRaster* gone = Make(16, 16, rwRASTERTYPECAMERATEXTURE);
    ASSERT_TRUE(shared && depth && depthTexture && target && gone);
    EXPECT_EQ(RwRasterGetNumLevels(target), 5);
    // The test destroys this raster itself, so it must leave the teardown list first.
    rasters.pop_back();
    // Bound to a stage before it is destroyed, to show that destruction also clears the driver's
    // record of the bound raster.
    ASSERT_TRUE(RwD3D9SetTextureRaster(gone, 3));
    RwRasterDestroy(gone);  // leaves the list before the reset
    EXPECT_EQ(RwD3D9GetCurrentRaster(3), nullptr) << "a destroyed raster is unbound first";

    // Reset refuses while default-pool resources live, so a successful one shows they all went.
    LoseAndRecover();
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1);
    // The reset replaces the device's depth surface, so a raster that shares it must be pointed at
    // the new one and not keep the old pointer.
    EXPECT_EQ(RwD3D9RasterGetExtension(shared)->resource, RwD3D9Globals.depthSurface)
        << "takes the device's new surface";
    for (RwRaster* r : {depth, depthTexture, target})
        EXPECT_NE(RwD3D9RasterGetExtension(r)->resource, nullptr) << "type " << (int)r->cType;
    EXPECT_EQ(RwRasterGetNumLevels(target), 5) << "the mip chain is re-created too";

    // A re-creation that fails leaves that raster without a resource; the walk still
    // restores the others.
    D3D9TestFailCall(Device(), "CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY);
    LoseAndRecover();
    // Only this raster fails. The depth texture and the camera texture are not made through
    // CreateDepthStencilSurface, and the window-sized z-buffer borrows the device's surface.
    EXPECT_EQ(RwD3D9RasterGetExtension(depth)->resource, nullptr);
    EXPECT_TRUE(RwD3D9RasterRestoreVideoMemory()) << "a later walk makes the missing one";
    EXPECT_NE(RwD3D9RasterGetExtension(depth)->resource, nullptr);
    EXPECT_NE(RwD3D9RasterGetExtension(target)->resource, nullptr);
    EXPECT_NE(RwD3D9RasterGetExtension(depthTexture)->resource, nullptr);
}

TEST_F(DriverRaster, PalettisedRasterBecomesTrueColourWithTheSamePixels) {
    Start();
    RwRaster* r = Make(4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(r, nullptr);
    RwUInt8* palette = RwRasterLockPalette(r, rwRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    // Two entries as red, green, blue, alpha; the rest of the palette is left alone because the
    // pixels use indices 0 and 1 only.
    const RwUInt8 colours[2][4] = {{200, 10, 20, 255}, {5, 150, 250, 255}};
    std::memcpy(palette, colours, sizeof(colours));
    RwRasterUnlockPalette(r);
    RwUInt8* pixels = RwRasterLock(r, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // One byte per pixel here, so the column is added to the row start without a factor of four.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels[y * r->stride + x] = (RwUInt8)(x == y ? 1 : 0);
    RwRasterUnlock(r);

    // Converts in place: the raster pointer stays valid while its format, palette and resource
    // change. The extension is therefore looked at only after the call.
    RwD3D9RasterConvertPalettized(r);
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(r);
    EXPECT_EQ(ext->palette, nullptr);
    EXPECT_EQ(ext->format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(RwRasterGetFormat(r) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT888);
    ASSERT_NE(RwRasterLock(r, 0, rwRASTERLOCKREAD), nullptr);
    // Red is in the high byte of the colour: {5, 150, 250} becomes 0x0596FA and {200, 10, 20}
    // becomes 0xC80A14. The mask drops the byte that this format leaves unused.
    EXPECT_EQ(PixelAt(r, 2, 2) & 0xFFFFFFu, 0x0596FAu) << "entry 1 on the diagonal";
    EXPECT_EQ(PixelAt(r, 3, 0) & 0xFFFFFFu, 0xC80A14u) << "entry 0 elsewhere";
    RwRasterUnlock(r);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_raster.h"

namespace {

RwInt32 TakeError() {
    RwError err = {0, 0};
    RwErrorGet(&err);
    return err.errorCode;
}

class DriverRaster : public DriverTest {
protected:
    void TearDown() override {
        for (RwRaster* r : rasters)
            RwRasterDestroy(r);
        rasters.clear();
        DriverTest::TearDown();
    }
    // Starts the engine without a window on the given configuration.
    void Start(const D3D9TestConfig& config = D3D9TestDefaultConfig()) {
        D3D9TestSetConfig(config);
        ASSERT_TRUE(DriverEngineStart(nullptr));
        TakeError();
    }
    RwRaster* Make(RwInt32 w, RwInt32 h, RwInt32 flags) {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        if (r) rasters.push_back(r);
        return r;
    }
    std::vector<RwRaster*> rasters;
};

// Refuses format for plain textures.
D3D9TestConfig Refusing(std::initializer_list<D3DFORMAT> formats, bool alphaPalette = true) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    for (D3DFORMAT f : formats)
        config.adapters[0].formatRules.push_back({f, D3DRTYPE_TEXTURE, 0, D3DERR_NOTAVAILABLE});
    if (!alphaPalette) config.adapters[0].caps.TextureCaps &= ~(DWORD)D3DPTEXTURECAPS_ALPHAPALETTE;
    return config;
}

TEST_F(DriverRaster, LockShrinksToTheLevelAndWritesReachThatLevel) {
    Start();
    RwRaster* r = Make(256, 64, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RwRasterGetNumLevels(r), 9);

    RwUInt8* pixels = RwRasterLock(r, 2, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(r->width, 64);
    EXPECT_EQ(r->height, 16);
    EXPECT_GE(r->stride, 64 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const RwUInt32 v = 0xFF000000u | (RwUInt32)(x << 16) | (RwUInt32)(y << 8) | 0x5A;
            std::memcpy(pixels + y * r->stride + x * 4, &v, 4);
        }
    EXPECT_EQ(RwRasterLock(r, 0, rwRASTERLOCKREAD), nullptr) << "second lock";
    EXPECT_EQ(TakeError(), rwERRORRASTERLOCKED);
    RwRasterUnlock(r);
    EXPECT_EQ(r->width, 256);
    EXPECT_EQ(r->height, 64);
    EXPECT_EQ(r->cpPixels, nullptr);
    EXPECT_EQ(r->privateFlags & 0x06, 0);

    RwRasterUnlock(r);
    EXPECT_EQ(TakeError(), rwERRORRASTERNOTLOCKED) << "unlock of an unlocked raster";

    IDirect3DSurface9* level = nullptr;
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
    RwRaster* sub = RwRasterCreate(0, 0, 0, rwRASTERTYPETEXTURE | rwRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    rasters.insert(rasters.begin(), sub);  // destroyed before its parent
    const RwRect rect = {8, 4, 4, 2};
    ASSERT_NE(RwRasterSubRaster(sub, parent, &rect), nullptr);
    EXPECT_EQ(sub->depth, 32);
    RwUInt8* pixels = RwRasterLock(sub, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    const RwUInt32 red = 0xFFFF0000u;
    std::memcpy(pixels + sub->stride + 3 * 4, &red, 4);  // (3, 1) of the sub raster
    RwRasterUnlock(sub);

    pixels = RwRasterLock(parent, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    RwUInt32 v = 0;
    std::memcpy(&v, pixels + 5 * parent->stride + 11 * 4, 4);
    EXPECT_EQ(v, red);
    RwRasterUnlock(parent);
}

TEST_F(DriverRaster, PaletteLockSendsTheEntriesAndNumbersAreReused) {
    Start();
    RwRaster* a = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->depth, 8);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(a);
    ASSERT_NE(ext->palette, nullptr);
    EXPECT_EQ(ext->format, D3DFMT_P8);

    RwUInt8* palette = RwRasterLockPalette(a, rwRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(a->privateFlags & 0x18, 0x18);
    palette[4 * 3 + 0] = 10;
    palette[4 * 3 + 1] = 20;
    palette[4 * 3 + 2] = 30;
    palette[4 * 3 + 3] = 255;
    RwRasterUnlockPalette(a);
    EXPECT_EQ(a->privateFlags & 0x18, 0);
    PALETTEENTRY entries[256] = {};
    ASSERT_EQ(Device()->GetPaletteEntries(ext->palette->number, entries), D3D_OK);
    EXPECT_EQ(entries[3].peRed, 10);
    EXPECT_EQ(entries[3].peGreen, 20);
    EXPECT_EQ(entries[3].peBlue, 30);

    RwRaster* b = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(b, nullptr);
    const RwUInt32 number = RwD3D9RasterGetExtension(b)->palette->number;
    EXPECT_NE(number, ext->palette->number);
    rasters.pop_back();
    RwRasterDestroy(b);
    RwRaster* c = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(RwD3D9RasterGetExtension(c)->palette->number, number) << "a returned number is handed out first";

    RwRaster* z = Make(16, 16, rwRASTERTYPEZBUFFER);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(RwRasterLockPalette(z, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(TakeError(), rwERRORRASTERLOCKED);
    EXPECT_EQ(RwRasterLock(z, 0, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(TakeError(), rwERRORRASTERLOCKED);
}

TEST_F(DriverRaster, CreationRefusesWhatTheDeviceCannotHold) {
    Start(Refusing({}, /*alphaPalette=*/false));
    EXPECT_EQ(Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT8888), nullptr)
        << "8888 palette without the alpha-palette capability";
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPETEXTURE, rwRASTERFORMATPAL8 | rwRASTERFORMAT8888),
              (RwUInt32)rwRASTERFORMAT8888)
        << "the format choice turns it into true colour";
    EXPECT_EQ(Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL4 | rwRASTERFORMAT888), nullptr);
    EXPECT_EQ(TakeError(), rwERRORRASTERFORMAT);
    EXPECT_EQ(Make(8, 8, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888), nullptr);
    EXPECT_EQ(TakeError(), 2) << "a palettised camera texture";
    EXPECT_EQ(Make(8, 8, 3), nullptr) << "no such raster type";
    EXPECT_EQ(TakeError(), rwERRORRASTERFORMAT);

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
        Start(Refusing(c.refused));
        const RwUInt32 got = RwD3D9RasterFindFormat(c.type, c.request);
        if (c.expected == 0xFFFFFFFFu)
            EXPECT_EQ(got, (RwUInt32)(RwD3D9Globals.zDepth == 16 ? rwRASTERFORMAT16 : rwRASTERFORMAT32));
        else if (c.expected == 0xFFFFFFFEu)
            EXPECT_EQ(got, (RwUInt32)(RwD3D9Globals.zDepth == 16 ? rwRASTERFORMAT1555 : rwRASTERFORMAT8888));
        else
            EXPECT_EQ(got, c.expected) << "type " << c.type << " request 0x" << std::hex << c.request;
        DriverEngineStop();
    }
    Start();
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPEZBUFFER, rwRASTERFORMAT16), (RwUInt32)rwRASTERFORMAT16);
    EXPECT_EQ(TakeError(), rwERRORRASTERFORMAT) << "a z-buffer takes no explicit format";
}

TEST_F(DriverRaster, FormatTableMatchesTheEngineFormats) {
    Start();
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
    EXPECT_EQ(RwD3D9RasterGetFormatInfo(D3DFMT_DXT1), nullptr);
}

RwUInt32 PixelAt(RwRaster* r, int x, int y) {
    RwUInt32 v = 0;
    std::memcpy(&v, r->cpPixels + y * r->stride + x * 4, 4);
    return v;
}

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
    ASSERT_NE(RwRasterLock(target, 0, rwRASTERLOCKWRITE), nullptr);
    Fill(target, 0xFF00FF00u);
    RwRasterUnlock(target);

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
    D3D9TestClearCalls(Device());
    ASSERT_TRUE(RwD3D9TestDeviceAndBeginScene());
    Device()->EndScene();
    RwD3D9Globals.sceneOpen = FALSE;
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1);
    EXPECT_NE(RwD3D9RasterGetExtension(target)->resource, nullptr) << "the camera texture is re-created";
    EXPECT_EQ(D3D9TestCallCount(Device(), "SetPaletteEntries"), 1) << "the palette is sent again";
    ASSERT_NE(RwRasterLock(texture, 0, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(PixelAt(texture, 7, 7), 0xFF102030u) << "managed contents survive";
    RwRasterUnlock(texture);
}

}  // namespace

/*
 * Draws, copies and fills rasters through the D3D9 driver and compares the resulting pixels with
 * known colours. The tests push a raster as the current context, call the public raster functions
 * or, through Std, the engine's standard function table, and then read back the window's back
 * buffer or the raster itself. The fixture owns the rasters in one list and also cleans up
 * contexts that a test leaves pushed. Reading the back buffer also ends the scene that drawing
 * opened, so a test calls it after its last draw even when it needs no back buffer pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_render.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "support/engine_error.h"

namespace {

constexpr int kRenderWidth = 64;
constexpr int kRenderHeight = 48;
// Opaque, with equal channels. Checks against it mask off the alpha byte and compare colour alone.
constexpr RwUInt32 kGrey = 0xFF404040u;

// The meaning of the arguments depends on the slot: the render slots take the source raster in out
// and an {x, y} pair in in, the rectangle clear takes the rectangle in out and the pixel in n, and
// the full clear uses n alone.
RwBool Std(RwInt32 slot, void* out, void* in, RwInt32 n) { return RwEngineInstance->stdFunc[slot](out, in, n); }

class DriverRasterRender : public DriverTest {
protected:
    // A test may end with a context still pushed, as the blending test does with the camera, so
    // the stack is emptied before the rasters on it are destroyed. The base TearDown runs last,
    // after the rasters are gone.
    void TearDown() override {
        while (RwRasterPopContext()) {
        }
        // Newest first: a sub raster is created after the raster it is cut from, so it is
        // destroyed before it.
        for (auto it = rasters.rbegin(); it != rasters.rend(); ++it)
            RwRasterDestroy(*it);
        rasters.clear();
        DriverTest::TearDown();
    }
    // Returns false when there is no window, the engine does not start or the camera raster cannot
    // be made; the tests turn that into a skip rather than a failure.
    bool Start() {
        window = DriverTestWindow(kRenderWidth, kRenderHeight);
        if (window == nullptr || !DriverEngineStart(window, 0)) return false;
        // The result is dropped here so that a code left from startup does not reach a test's own
        // error checks.
        TakeErrorCode();
        camera = Make(kRenderWidth, kRenderHeight, rwRASTERTYPECAMERA);
        return camera != nullptr;
    }
    // The list takes ownership, so tests do not destroy these rasters themselves. A failed
    // creation is returned as null and is not recorded.
    RwRaster* Make(RwInt32 w, RwInt32 h, RwInt32 flags) {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        if (r) rasters.push_back(r);
        return r;
    }
    // A 32-bit raster whose pixel (x, y) is colour(x, y).
    template <typename Colour>
    RwRaster* MakeFilled(RwInt32 w, RwInt32 h, RwInt32 flags, Colour colour) {
        RwRaster* r = Make(w, h, flags);
        // If the lock fails the caller gets null, but the raster is already in the list and is
        // still destroyed at teardown.
        if (r == nullptr || RwRasterLock(r, 0, rwRASTERLOCKWRITE) == nullptr) return nullptr;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const RwUInt32 v = colour(x, y);
                // Rows are stepped by the stride the lock reports, which may be larger than w * 4.
                std::memcpy(r->cpPixels + y * r->stride + x * 4, &v, 4);
            }
        RwRasterUnlock(r);
        return r;
    }
    // Fills the whole context through the standard function.
    static void Clear(RwUInt32 pixel) { Std(rwSTANDARDRASTERCLEAR, nullptr, nullptr, (RwInt32)pixel); }
    // Ends the scene the draws opened and reads the back buffer.
    std::vector<DWORD> BackBuffer() {
        if (RwD3D9Globals.sceneOpen) {
            Device()->EndScene();
            // The flag has to follow the direct EndScene call, or the engine would go on treating
            // the scene as open.
            RwD3D9Globals.sceneOpen = FALSE;
        }
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
        return pixels;
    }
    // Returns one word per pixel in row order, or an empty vector if the lock fails, which the
    // size checks in the tests catch.
    static std::vector<RwUInt32> ReadRaster(RwRaster* r) {
        std::vector<RwUInt32> pixels;
        if (RwRasterLock(r, 0, rwRASTERLOCKREAD) == nullptr) return pixels;
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x) {
                // Starts at zero because a narrow pixel fills only the low bytes: the 565 pixel
                // 0xF81F reads as 0x0000F81F.
                RwUInt32 v = 0;
                std::memcpy(&v, r->cpPixels + y * r->stride + x * (r->depth / 8), (size_t)r->depth / 8);
                pixels.push_back(v);
            }
        RwRasterUnlock(r);
        return pixels;
    }
    RwRaster* camera = nullptr;
    std::vector<RwRaster*> rasters;
};

// Left column opaque red, right column fully transparent green.
RwUInt32 HalfTransparent(int x, int) { return x == 0 ? 0xFFFF0000u : 0x0000FF00u; }

TEST_F(DriverRasterRender, BlendedRenderIntoTheCameraKeepsEveryStateAndFastRenderDoesNotBlend) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwRaster* sprite = MakeFilled(2, 2, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888, HalfTransparent);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(RwRasterPushContext(camera), camera);
    Clear(kGrey);

    // The before and after arrays and both loops use the length 7, so a state added here needs
    // those changed too.
    const RwRenderState saved[] = {rwRENDERSTATESRCBLEND,          rwRENDERSTATEDESTBLEND,
                                   rwRENDERSTATEVERTEXALPHAENABLE, rwRENDERSTATEFOGENABLE,
                                   rwRENDERSTATETEXTUREFILTER,     rwRENDERSTATETEXTUREADDRESSU,
                                   rwRENDERSTATETEXTUREADDRESSV};
    // Set before the draw so that the comparison covers values chosen by the test and not just
    // those left by startup.
    RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, reinterpret_cast<void*>((uintptr_t)2));
    RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, reinterpret_cast<void*>((uintptr_t)1));
    RwD3D9RenderStateSet(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void*>((uintptr_t)rwFILTERLINEARMIPLINEAR));
    RwUInt32 before[7] = {}, after[7] = {};
    for (int i = 0; i < 7; ++i)
        RwD3D9RenderStateGet(saved[i], &before[i]);
    RwUInt32 zBefore = 0, zAfter = 0;
    // The depth test is compared as a raw device state, because it is not among the engine states
    // listed above.
    RwD3D9GetRenderState(D3DRS_ZENABLE, &zBefore);

    // The 2 x 2 sprite covers columns 10 and 11 and rows 4 and 5.
    ASSERT_NE(RwRasterRender(sprite, 10, 4), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORNONE);
    for (int i = 0; i < 7; ++i) {
        RwD3D9RenderStateGet(saved[i], &after[i]);
        EXPECT_EQ(after[i], before[i]) << "state " << saved[i];
    }
    RwD3D9GetRenderState(D3DRS_ZENABLE, &zAfter);
    EXPECT_EQ(zAfter, zBefore);
    RwRaster* stage0 = nullptr;
    RwD3D9RenderStateGet(rwRENDERSTATETEXTURERASTER, &stage0);
    EXPECT_EQ(stage0, nullptr) << "the stage-0 raster is put back";

    RwInt32 fastAt[2] = {20, 4};
    EXPECT_TRUE(Std(rwSTANDARDRASTERRENDERFAST, sprite, fastAt, 0));
    const std::vector<DWORD> pixels = BackBuffer();
    ASSERT_EQ(pixels.size(), (size_t)kRenderWidth * kRenderHeight);
    EXPECT_EQ(pixels[4 * kRenderWidth + 10], 0xFFFF0000u) << "opaque texel";
    // Pixel (11, 5) is texel (1, 1), whose alpha is 0, so the grey beneath stays. The fast draw at
    // (20, 4) puts the same texel at (21, 5), where its green must appear.
    EXPECT_EQ(pixels[5 * kRenderWidth + 11] & 0xFFFFFFu, kGrey & 0xFFFFFFu) << "transparent texel blends away";
    EXPECT_EQ(pixels[4 * kRenderWidth + 12] & 0xFFFFFFu, kGrey & 0xFFFFFFu) << "outside the sprite";
    EXPECT_EQ(pixels[5 * kRenderWidth + 21] & 0xFFFFFFu, 0x00FF00u) << "no blending: the texel's colour lands";
}

TEST_F(DriverRasterRender, ScaledAndSubRasterSourcesIntoACameraTexture) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // Four quadrants of 4 x 4: red, green / blue, white.
    RwRaster* source = MakeFilled(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT888, [](int x, int y) {
        return y < 4 ? (x < 4 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 4 ? 0xFF0000FFu : 0xFFFFFFFFu);
    });
    RwRaster* target = Make(32, 32, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT888);
    // Has no size or storage of its own; RwRasterSubRaster below gives it a rectangle of source.
    RwRaster* blueQuarter = Make(0, 0, rwRASTERTYPETEXTURE | rwRASTERDONTALLOCATE);
    ASSERT_TRUE(source && target && blueQuarter);
    // Members are x, y, width and height: columns 0 to 3 and rows 4 to 7, the blue quadrant.
    const RwRect quarter = {0, 4, 4, 4};
    ASSERT_NE(RwRasterSubRaster(blueQuarter, source, &quarter), nullptr);

    ASSERT_EQ(RwRasterPushContext(target), target);
    Clear(0xFF000000u);
    // Doubles the 8 x 8 source, so the quadrant seams fall at 8. The samples at 1 and 14 stay well
    // clear of them, where filtering could mix colours.
    const RwRect stretched = {0, 0, 16, 16};
    RwRasterRenderScaled(source, &stretched);
    // Drawn unscaled it covers 20 to 23 in both directions, so (23, 23) is its last pixel and (24,
    // 24) is still black.
    RwRasterRender(blueQuarter, 20, 20);
    EXPECT_EQ(TakeErrorCode(), rwERRORNONE);
    RwRasterPopContext();
    // Called only to end the scene before the target is locked for reading; the returned pixels
    // are not used.
    BackBuffer();

    const std::vector<RwUInt32> pixels = ReadRaster(target);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    auto at = [&](int x, int y) { return pixels[(size_t)y * 32 + (size_t)x] & 0xFFFFFFu; };
    EXPECT_EQ(at(1, 1), 0xFF0000u) << "scaled: the red quadrant covers 8 x 8";
    EXPECT_EQ(at(14, 1), 0x00FF00u);
    EXPECT_EQ(at(1, 14), 0x0000FFu);
    EXPECT_EQ(at(14, 14), 0xFFFFFFu);
    EXPECT_EQ(at(18, 1), 0x000000u) << "outside the rectangle";
    EXPECT_EQ(at(20, 20), 0x0000FFu) << "the sub raster draws only its own rectangle";
    EXPECT_EQ(at(23, 23), 0x0000FFu);
    EXPECT_EQ(at(24, 24), 0x000000u);
}

TEST_F(DriverRasterRender, CopiesBetweenTexturesAndCameras) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwRaster* target = Make(16, 16, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT888);
    RwRaster* texture = Make(16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    ASSERT_TRUE(target && texture);
    ASSERT_EQ(RwRasterPushContext(target), target);
    Clear(0xFF123456u);
    RwRasterPopContext();

    // A camera texture into a texture: the render target's contents are fetched.
    ASSERT_EQ(RwRasterPushContext(texture), texture);
    // The temporary vector lives until the end of the full expression, so the pointer stays valid
    // during the call.
    EXPECT_TRUE(Std(rwSTANDARDRASTERRENDER, target, std::vector<RwInt32>{0, 0}.data(), 0));
    RwRasterPopContext();
    EXPECT_EQ(ReadRaster(texture)[5 * 16 + 9] & 0xFFFFFFu, 0x123456u);

    // The camera into a camera texture: a stretch of the back buffer.
    ASSERT_EQ(RwRasterPushContext(camera), camera);
    Clear(0xFF00FF00u);
    RwRasterPopContext();
    ASSERT_EQ(RwRasterPushContext(target), target);
    RwRaster* corner = Make(0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    const RwRect rect = {0, 0, 4, 4};
    ASSERT_NE(RwRasterSubRaster(corner, camera, &rect), nullptr);
    EXPECT_TRUE(Std(rwSTANDARDRASTERRENDER, corner, std::vector<RwInt32>{8, 8}.data(), 0));
    RwRasterPopContext();
    const std::vector<RwUInt32> pixels = ReadRaster(target);
    // The 4 x 4 corner lands on 8 to 11 in both directions, so (9, 9) turns green while (2, 2)
    // keeps the colour of the first clear.
    EXPECT_EQ(pixels[9 * 16 + 9] & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(pixels[2 * 16 + 2] & 0xFFFFFFu, 0x123456u);
}

TEST_F(DriverRasterRender, UnsupportedCombinationsFailWithTheMessage) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwRaster* texture = Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwRaster* depth = Make(8, 8, rwRASTERTYPEZBUFFER);
    ASSERT_TRUE(texture && depth);
    RwInt32 at[2] = {0, 0};
    struct Case {
        RwRaster* context;
        RwRaster* source;
    };
    // Pairs are context, then source: a z-buffer is refused as a source for a camera or a texture,
    // and as a destination for either of them.
    for (const Case& c : {Case{camera, depth}, Case{texture, depth}, Case{depth, texture}, Case{depth, camera}}) {
        ASSERT_EQ(RwRasterPushContext(c.context), c.context);
        EXPECT_FALSE(Std(rwSTANDARDRASTERRENDER, c.source, at, 0));
        EXPECT_EQ(TakeErrorCode(), 2) << "context type " << (int)c.context->cType << ", source "
                                      << (int)c.source->cType;
        RwRasterPopContext();
    }
    ASSERT_EQ(RwRasterPushContext(camera), camera);
    EXPECT_FALSE(Std(rwSTANDARDRASTERRENDER, nullptr, at, 0));
    EXPECT_EQ(TakeErrorCode(), rwERRORNONE) << "a null source records nothing";
}

TEST_F(DriverRasterRender, FillsReachEveryKindOfContext) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwRaster* wide = Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwRaster* narrow = Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT565);
    RwRaster* target = Make(8, 8, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT565);
    RwRaster* paletted = Make(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_TRUE(wide && narrow && target && paletted);
    RwUInt8* palette = RwRasterLockPalette(paletted, rwRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    // Entry i holds i in all four bytes, so entry 0 is all zero and the Clear(0) below gives index
    // 0 in the palettised raster.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            palette[i * 4 + c] = (RwUInt8)i;
    palette[77 * 4 + 0] = 10;  // entry 77 is {10, 20, 30, 255}
    palette[77 * 4 + 1] = 20;
    palette[77 * 4 + 2] = 30;
    palette[77 * 4 + 3] = 255;
    RwRasterUnlockPalette(paletted);

    // Covers columns 2 to 5 and rows 3 and 4. The checks take its first and last pixel, then one
    // just left of it and one just below.
    const RwRect rect = {2, 3, 4, 2};
    struct Case {
        RwRaster* context;
        RwUInt32 pixel;
        RwUInt32 expected;  // as the raster's own pixel
    };
    const Case cases[] = {
        {wide, 0x80112233u, 0x80112233u},
        {narrow, 0xF81Fu, 0xF81Fu},
        {target, 0x07E0u, 0x07E0u},
        {paletted, 0xFF1E140Au, 77u},  // bytes 10, 20, 30, 255: the nearest entry's index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << (int)c.context->cType << " depth " << c.context->depth);
        ASSERT_EQ(RwRasterPushContext(c.context), c.context);
        Clear(0);
        EXPECT_TRUE(Std(rwSTANDARDRASTERCLEARRECT, const_cast<RwRect*>(&rect), nullptr, (RwInt32)c.pixel));
        RwRasterPopContext();
        const std::vector<RwUInt32> pixels = ReadRaster(c.context);
        ASSERT_EQ(pixels.size(), 64u);
        // Depth 32 is handled apart because shifting a 32-bit value by 32 is undefined. Depth 16
        // gives 0xFFFF and depth 8 gives 0xFF.
        const RwUInt32 mask = c.context->depth == 32 ? 0xFFFFFFFFu : (1u << c.context->depth) - 1;
        EXPECT_EQ(pixels[3 * 8 + 2] & mask, c.expected) << "inside";
        EXPECT_EQ(pixels[4 * 8 + 5] & mask, c.expected) << "inside";
        EXPECT_EQ(pixels[3 * 8 + 1] & mask, 0u) << "left of the rectangle";
        EXPECT_EQ(pixels[5 * 8 + 2] & mask, 0u) << "below the rectangle";
    }

    // A rectangle reaching past a managed texture writes only what lies inside.
    ASSERT_EQ(RwRasterPushContext(wide), wide);
    // Only the 2 x 2 corner from (6, 6) to (7, 7) lies inside the 8 x 8 raster.
    const RwRect past = {6, 6, 100, 100};
    EXPECT_TRUE(Std(rwSTANDARDRASTERCLEARRECT, const_cast<RwRect*>(&past), nullptr, (RwInt32)0xFFFFFFFFu));
    RwRasterPopContext();
    EXPECT_EQ(ReadRaster(wide)[7 * 8 + 7], 0xFFFFFFFFu);

    // The camera clears through the device, in the back buffer's format.
    ASSERT_EQ(RwRasterPushContext(camera), camera);
    EXPECT_TRUE(Std(rwSTANDARDRASTERCLEARRECT, const_cast<RwRect*>(&rect), nullptr, (RwInt32)0xFF0000FFu));
    RwRasterPopContext();
    const std::vector<DWORD> back = BackBuffer();
    EXPECT_EQ(back[3 * kRenderWidth + 2], 0xFF0000FFu);
}

}  // namespace

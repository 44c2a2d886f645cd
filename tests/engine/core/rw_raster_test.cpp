// Rasters: creation through the driver, sub rasters, locks, mip levels and the
// context stack.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_raster.h"
#include "support/image_fixture.h"
#include "support/test_device.h"

namespace {

// Replaces entries of a running engine's driver table with small functions, then checks what the
// raster calls send them and what they do with the answers. Each test starts an engine before
// InstallRasterDriver fills the table, and the image test puts further entries on top. Requests
// and canned answers pass through globals, g_calls among them, so whatever one step leaves there
// is seen by the next until it is cleared.
std::vector<RwInt32> g_calls;
bool g_setContextOk = true;

// Splits the flag word as the raster stores it: type in the masked low bits, flags in bits 3 to 7,
// format in bits 8 to 15 moved down to fit a byte. No pixels are allocated, which is enough
// because Lock hands out g_pixels for whichever raster is asked.
RwBool CreateRaster(void*, void* in, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(in);
    raster->cType = (RwUInt8)(flags & rwRASTERTYPEMASK);
    raster->cFlags = (RwUInt8)(flags & 0xF8);
    raster->cFormat = (RwUInt8)(flags >> 8);
    g_calls.push_back(rwSTANDARDRASTERCREATE);
    return TRUE;
}
RwBool Ok(void*, void*, RwInt32) { return TRUE; }
// Logs the request even when it is about to refuse it, so a failed push or pop still leaves an
// entry in g_calls.
RwBool SetContext(void*, void*, RwInt32) {
    g_calls.push_back(rwSTANDARDSETRASTERCONTEXT);
    return g_setContextOk;
}
RwBool MipLevels(void* out, void*, RwInt32) {
    g_calls.push_back(rwSTANDARDRASTERGETMIPLEVELS);
    *static_cast<RwInt32*>(out) = 5;
    return TRUE;
}
RwUInt8 g_pixels[64];
// Logs the lock word itself instead of a request constant, which lets a test check how the mip
// level was packed into it.
RwBool Lock(void* out, void*, RwInt32 n) {
    g_calls.push_back(n);
    *static_cast<RwUInt8**>(out) = g_pixels;
    return TRUE;
}

// The raster functions of the stand-in driver, on a started engine.
void InstallRasterDriver() {
    // The globals outlive a test, so the log and the context answer are reset here, before new
    // calls arrive.
    g_calls.clear();
    g_setContextOk = true;
    RwStandardFunc* f = RwEngineInstance->stdFunc;
    f[rwSTANDARDRASTERCREATE] = CreateRaster;
    f[rwSTANDARDRASTERDESTROY] = Ok;
    f[rwSTANDARDRASTERSUBRASTER] = Ok;
    f[rwSTANDARDSETRASTERCONTEXT] = SetContext;
    f[rwSTANDARDRASTERGETMIPLEVELS] = MipLevels;
    f[rwSTANDARDRASTERLOCK] = Lock;
}

struct RasterEnv {
    TestEngine engine;
    // The engine member is constructed before this body runs, so the function table is already
    // there to be filled.
    RasterEnv() { InstallRasterDriver(); }
};

TEST(Raster, CreateHandsTheFlagWordToTheDriver) {
    RasterEnv env;
    ASSERT_TRUE(env.engine.started);
    RwRaster* r = RwRasterCreate(16, 8, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->parent, r);
    EXPECT_EQ(RwRasterGetType(r), rwRASTERTYPETEXTURE);
    EXPECT_EQ(RwRasterGetFormat(r), rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    EXPECT_EQ(RwRasterGetNumLevels(r), 5) << "a mipmapped raster asks the driver";
    EXPECT_EQ(RwRasterLock(r, 2, rwRASTERLOCKREAD), g_pixels);
    EXPECT_EQ(g_calls.back(), (2 << 8) | rwRASTERLOCKREAD) << "level in the second byte of the lock word";

    RwRaster* plain = RwRasterCreate(4, 4, 32, rwRASTERTYPENORMAL);
    // Creating the plain raster logged a request of its own; clearing it makes an empty log mean
    // that the level count was answered without the driver.
    g_calls.clear();
    EXPECT_EQ(RwRasterGetNumLevels(plain), 1);
    EXPECT_TRUE(g_calls.empty()) << "no mipmap flag: one level without asking";
    RwRasterDestroy(r);
    RwRasterDestroy(plain);
}

TEST(Raster, SubRastersNameTheTopLevelRaster) {
    RasterEnv env;
    ASSERT_TRUE(env.engine.started);
    RwRaster* top = RwRasterCreate(64, 64, 32, rwRASTERTYPECAMERA);
    // Both sub rasters start with no size and no pixels; RwRasterSubRaster gives them their place
    // and size from the rectangle.
    RwRaster* mid = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    RwRaster* leaf = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    RwRect r1 = {8, 4, 32, 32}, r2 = {2, 3, 10, 10};
    // Offsets add up along the chain: mid sits at (8, 4) in top and leaf at (2, 3) in mid, so leaf
    // ends at (10, 7) in top. Its parent is top, not mid.
    ASSERT_EQ(RwRasterSubRaster(mid, top, &r1), mid);
    ASSERT_EQ(RwRasterSubRaster(leaf, mid, &r2), leaf);
    EXPECT_EQ(leaf->parent, top);
    EXPECT_EQ(leaf->nOffsetX, 10);
    EXPECT_EQ(leaf->nOffsetY, 7);
    EXPECT_EQ(leaf->width, 10);
    EXPECT_EQ(RwRasterSubRaster(top, mid, &r2), nullptr) << "a raster with its own pixels cannot be a sub raster";
    RwRasterDestroy(leaf);
    RwRasterDestroy(mid);
    RwRasterDestroy(top);
}

TEST(Raster, ContextStack) {
    RasterEnv env;
    ASSERT_TRUE(env.engine.started);
    // With nothing pushed there is still a current context: an empty raster without pixels at the
    // bottom of the stack.
    RwRaster* base = RwRasterGetCurrentContext();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->width, 0);
    EXPECT_TRUE(base->cFlags & rwRASTERDONTALLOCATE);

    RwRaster* a = RwRasterCreate(8, 8, 32, rwRASTERTYPECAMERA);
    g_setContextOk = false;
    EXPECT_EQ(RwRasterPushContext(a), nullptr);
    EXPECT_EQ(RwRasterGetCurrentContext(), base) << "a failed push leaves the stack";
    g_setContextOk = true;
    ASSERT_EQ(RwRasterPushContext(a), a);
    EXPECT_EQ(RwRasterGetCurrentContext(), a);
    // A refused pop returns null, as a refused push does, but the two differ in effect: the push
    // changes nothing, while the pop has already dropped its entry.
    g_setContextOk = false;
    EXPECT_EQ(RwRasterPopContext(), nullptr);
    EXPECT_EQ(RwRasterGetCurrentContext(), base) << "a failed pop still removes the entry";
    g_setContextOk = true;
    EXPECT_EQ(RwRasterPopContext(), nullptr) << "the base raster is never popped";

    int pushed = 0;
    // The same raster may be pushed repeatedly; the loop ends when the stack is full and push
    // returns null. Nine pops then succeed, and the tenth meets the base and returns null,
    // bringing the count back to 0.
    while (RwRasterPushContext(a))
        ++pushed;
    EXPECT_EQ(pushed, 9) << "nine rasters above the base";
    while (RwRasterPopContext())
        --pushed;
    EXPECT_EQ(pushed, 0);
    RwRasterDestroy(a);
}

// Image files read into rasters: every file reads as a 4x2 gamma-corrected image; the
// driver names the raster size (the image is resampled to it) and records the size of
// each image it is asked to copy into a raster.
RwInt32 g_formatWidth = 4, g_formatHeight = 2;
std::vector<std::pair<RwInt32, RwInt32>> g_setImages;

// Ignores the path and the file's content, so the file only has to exist under the image path. The
// gamma flag is set so the test can look for it on the raster.
RwImage* ReadFourByTwo(const RwChar*) {
    RwImage* image = RwImageCreate(4, 2, 32);
    if (image == nullptr || !RwImageAllocatePixels(image)) return nullptr;
    image->flags |= rwIMAGEGAMMACORRECTED;
    return image;
}
// Answers through a raster record: size, depth, format byte and type are the driver's choice, and
// the read raster is expected to match them.
RwBool FindFormat(void* out, void*, RwInt32 type) {
    auto* raster = static_cast<RwRaster*>(out);
    raster->width = g_formatWidth;
    raster->height = g_formatHeight;
    raster->depth = 32;
    raster->cFormat = (RwUInt8)(rwRASTERFORMAT8888 >> 8);
    raster->cType = (RwUInt8)type;
    return TRUE;
}
RwBool SetImage(void*, void* in, RwInt32) {
    const auto* image = static_cast<const RwImage*>(in);
    g_setImages.emplace_back(image->width, image->height);
    return TRUE;
}
RwBool Refuse(void*, void*, RwInt32) { return FALSE; }

TEST(Raster, ReadTakesTheDriversFormatAndFreesTheImage) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    // ImageFixtureEnv starts the engine but not through RasterEnv, so the raster functions are
    // installed by hand.
    InstallRasterDriver();
    RwStandardFunc* f = RwEngineInstance->stdFunc;
    f[rwSTANDARDIMAGEFINDRASTERFORMAT] = FindFormat;
    f[rwSTANDARDRASTERSETIMAGE] = SetImage;
    ASSERT_TRUE(RwImageRegisterImageFormat("bmp", ReadFourByTwo, nullptr));
    env.WriteFile("pic.bmp", "x");
    RwImageSetPath(env.Folder().c_str());

    // The first size equals the image's own 4x2, so no resampling is needed; the second doubles it
    // and forces one.
    const struct { RwInt32 width, height; } sizes[] = {{4, 2}, {8, 4}};
    for (const auto& size : sizes) {
        g_formatWidth = size.width;
        g_formatHeight = size.height;
        g_setImages.clear();
        RwRaster* raster = RwRasterRead("pic.bmp");
        ASSERT_NE(raster, nullptr) << size.width;
        EXPECT_EQ(raster->width, size.width);
        EXPECT_EQ(raster->height, size.height);
        EXPECT_EQ(raster->depth, 32);
        EXPECT_EQ(RwRasterGetFormat(raster), rwRASTERFORMAT8888);
        EXPECT_EQ(RwRasterGetType(raster), rwRASTERTYPENORMAL);
        EXPECT_TRUE(raster->privateFlags & rwRASTERGAMMACORRECTED) << "the image's gamma flag carried over";
        EXPECT_EQ(g_setImages, (std::vector<std::pair<RwInt32, RwInt32>>{{size.width, size.height}}))
            << "the image is resampled to the raster size before the copy";
        RwRasterDestroy(raster);
    }

    g_setImages.clear();
    // FindFormat would still answer 8x4 from the last loop round, so a width of 4 shows that the
    // masked read does not take its size from there.
    RwRaster* masked = RwRasterReadMaskedImage("pic.bmp", nullptr);
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->width, 4) << "a masked read keeps the image's own size";
    EXPECT_EQ(masked->height, 2);
    EXPECT_EQ(masked->depth, 0);
    EXPECT_EQ(g_setImages.size(), 1u);
    RwRasterDestroy(masked);

    // A raster the driver refuses leaves nothing behind (the sanitizer build sees a
    // leaked image).
    f[rwSTANDARDRASTERCREATE] = Refuse;
    g_setImages.clear();
    EXPECT_EQ(RwRasterRead("pic.bmp"), nullptr);
    EXPECT_EQ(RwRasterReadMaskedImage("pic.bmp", nullptr), nullptr);
    // An empty list shows that neither read goes on to copy the image once creation has failed.
    EXPECT_TRUE(g_setImages.empty());
}

}  // namespace

// Rasters: creation through the driver, sub rasters, locks, mip levels and the
// context stack.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_raster.h"
#include "test_device.h"

namespace {

// Log of driver calls in order. Lock adds its flag word here instead of a function number, so that
// the packed level can be checked.
std::vector<RwInt32> g_calls;
bool g_setContextOk = true;

// Takes the flag word apart as a driver would: the type from the masked low bits, the flags from
// bits 3 to 7, the format from the second byte. A word of 0x1234 gives flags 0x30 and format 0x12.
RwBool CreateRaster(void*, void* in, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(in);
    raster->cType = (RwUInt8)(flags & rwRASTERTYPEMASK);
    raster->cFlags = (RwUInt8)(flags & 0xF8);
    raster->cFormat = (RwUInt8)(flags >> 8);
    g_calls.push_back(rwSTANDARDRASTERCREATE);
    return TRUE;
}
RwBool Ok(void*, void*, RwInt32) { return TRUE; }
// Logs before it answers, so a refused call is recorded too.
RwBool SetContext(void*, void*, RwInt32) {
    g_calls.push_back(rwSTANDARDSETRASTERCONTEXT);
    return g_setContextOk;
}
// Answers a fixed 5 without looking at the raster, so a 5 in a test can only have come from here.
RwBool MipLevels(void* out, void*, RwInt32) {
    g_calls.push_back(rwSTANDARDRASTERGETMIPLEVELS);
    *static_cast<RwInt32*>(out) = 5;
    return TRUE;
}
RwUInt8 g_pixels[64];
RwBool Lock(void* out, void*, RwInt32 n) {
    g_calls.push_back(n);
    *static_cast<RwUInt8**>(out) = g_pixels;
    return TRUE;
}

// The engine member is built before the constructor body runs, so the function table exists by the
// time its entries are replaced. Calls made during startup go to the test device, and the log
// starts out empty.
struct RasterEnv {
    TestEngine engine;
    RasterEnv() {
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
};

TEST(Raster, CreateHandsTheFlagWordToTheDriver) {
    RasterEnv env;
    ASSERT_TRUE(env.engine.started);
    RwRaster* r = RwRasterCreate(16, 8, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(r, nullptr);
    // A top-level raster is its own parent.
    EXPECT_EQ(r->parent, r);
    EXPECT_EQ(RwRasterGetType(r), rwRASTERTYPETEXTURE);
    // The format comes back in its place in the flag word, although the driver stored it shifted
    // down by 8.
    EXPECT_EQ(RwRasterGetFormat(r), rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    EXPECT_EQ(RwRasterGetNumLevels(r), 5) << "a mipmapped raster asks the driver";
    EXPECT_EQ(RwRasterLock(r, 2, rwRASTERLOCKREAD), g_pixels);
    EXPECT_EQ(g_calls.back(), (2 << 8) | rwRASTERLOCKREAD) << "level in the second byte of the lock word";

    RwRaster* plain = RwRasterCreate(4, 4, 32, rwRASTERTYPENORMAL);
    // Drops the creation calls, so the emptiness check covers the level query alone.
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
    // Created without pixels or a size; both come from the parent and the rectangle given to
    // RwRasterSubRaster.
    RwRaster* mid = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    RwRaster* leaf = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    RwRect r1 = {8, 4, 32, 32}, r2 = {2, 3, 10, 10};
    ASSERT_EQ(RwRasterSubRaster(mid, top, &r1), mid);
    ASSERT_EQ(RwRasterSubRaster(leaf, mid, &r2), leaf);
    EXPECT_EQ(leaf->parent, top);
    // Offsets add up along the chain, 8 + 2 = 10 and 4 + 3 = 7, since they count from the top
    // raster and not from the middle one.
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
    // Starting the engine already leaves one raster on the stack: an empty one without pixels.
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
    g_setContextOk = false;
    EXPECT_EQ(RwRasterPopContext(), nullptr);
    EXPECT_EQ(RwRasterGetCurrentContext(), base) << "a failed pop still removes the entry";
    g_setContextOk = true;
    EXPECT_EQ(RwRasterPopContext(), nullptr) << "the base raster is never popped";

    // The same raster may be pushed repeatedly. The loop ends when a push returns null because the
    // stack is full, and the pops then have to match the pushes one for one.
    int pushed = 0;
    while (RwRasterPushContext(a)) ++pushed;
    EXPECT_EQ(pushed, 9) << "nine rasters above the base";
    while (RwRasterPopContext()) --pushed;
    EXPECT_EQ(pushed, 0);
    RwRasterDestroy(a);
}

}  // namespace

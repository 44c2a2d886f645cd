// Particle tanks on the software device: flag rules, cluster layouts, locks, the quad
// batches past 16-bit indices and the pixels of a few billboards with their texture
// corners.
#include "engine/plugins/ptank/rw_ptank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_material_texture.h"
#include "tank_scene.h"

namespace {

class PTank : public TankScene {
protected:
    // The plugin is handed to Start because plugins attach before the engine starts. Tests call
    // this themselves rather than through SetUp, so that one can change the device's capabilities
    // first.
    bool StartTank() { return Start({RwPTankPluginAttach}); }
};

// Writes one record of a cluster.
template <class T>
void Write(RwAtomic* tank, RwUInt32 cluster, int index, const T& value) {
    // Steps by the stride of the lock and not by sizeof(T), which makes it work in both layouts:
    // in the structure layout a 4-byte colour can be 24 bytes from the next. T must have the exact
    // form of the cluster's record. The tank stays locked on return, and several writes can share
    // one unlock.
    RwPTankLockStruct l;
    ASSERT_TRUE(RwPTankAtomicLock(tank, &l, cluster, rwPTANKLOCKWRITE));
    std::memcpy(l.data + index * l.stride, &value, sizeof(T));
}

}  // namespace

TEST(PTankFlags, CreationRulesNormaliseTheRequest) {
    // A constant flag is its per-particle twin shifted left by 12 bits: 0x20 becomes 0x20000 and
    // 0x8 becomes 0x8000. Bit 0x10000000 asks for the array layout, which is added when the
    // structure layout 0x20000000 was not requested. With both matrices, 0x8 is dropped, 0x8000
    // stays and position 0x1 comes in.
    struct Case {
        RwUInt32 given, expected;
        const char* why;
    } cases[] = {
        {0x1 | 0x20 | 0x20000, 0x10020001, "the constant rotation wins over the per-particle one"},
        {0x2, 0x10000003, "position and the array layout are added"},
        {0x8 | 0x1 | 0x4 | 0x20 | 0x2, 0x1000000A, "a matrix replaces position, size and rotation"},
        {0x40 | 0x40000 | 0x80 | 0x80000 | 0x100 | 0x100000, 0x101C0001, "constants win over every per-particle twin"},
        {0x8 | 0x8000, 0x10008001, "both matrices: positions are drawn from instead"},
        {0x1 | 0x20000000, 0x20000001, "the structure layout is kept"},
        {0x4 | 0x1000000, 0x11000005, "size with the centre"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RwPTankNormaliseDataFlags(c.given), c.expected) << std::hex << c.given << ": " << c.why;
}

TEST_F(PTank, ClustersFollowTheirLayoutAndLocksReportWrites) {
    if (!StartTank()) GTEST_SKIP() << "no window or device here";
    // In the array layout the colours follow all ten positions and sizes, at 120 + 80 = 200 bytes,
    // and the common record stride is 0 because each cluster has its own. In the structure layout
    // one record holds everything: 12 + 8 + 4 = 24 bytes with the colour at 20, or 12 + 12 + 32 =
    // 56 bytes with the UVs at 24.
    struct Case {
        RwUInt32 flags;
        RwInt32 numClusters, recordStride;
        RwUInt32 cluster;
        RwInt32 stride;
        RwInt32 offset;  // bytes from the position cluster
    } cases[] = {
        {0x1 | 0x2 | 0x4, 3, 0, 0x2, 4, 10 * 12 + 10 * 8},        // array: position, size, colour
        {0x1 | 0x2 | 0x4 | 0x20000000, 3, 24, 0x2, 24, 12 + 8},   // structure: one record each
        {0x1 | 0x10 | 0x100 | 0x20000000, 3, 56, 0x100, 56, 24},  // position, normal, four UVs
    };
    for (const Case& c : cases) {
        RwAtomic* atomic = RwPTankAtomicCreate(10, c.flags, 0);
        ASSERT_NE(atomic, nullptr);
        const RwPTankFormatDescriptor* f = RwPTankAtomicGetDataFormat(atomic);
        EXPECT_EQ(f->numClusters, c.numClusters) << std::hex << c.flags;
        EXPECT_EQ(f->stride, c.recordStride) << std::hex << c.flags;
        RwPTankLockStruct pos, l;
        // Locked without the write flag, so it serves only as the base for the offset and leaves
        // no trace in lockFlags, which is checked below.
        ASSERT_TRUE(RwPTankAtomicLock(atomic, &pos, rwPTANKDFLAGPOSITION, 0));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pos.data) % 16, 0u) << "clusters start 16-byte aligned";
        ASSERT_TRUE(RwPTankAtomicLock(atomic, &l, c.cluster, rwPTANKLOCKWRITE));
        EXPECT_EQ(l.stride, c.stride) << std::hex << c.flags;
        EXPECT_EQ(l.data - pos.data, c.offset) << std::hex << c.flags;
        RwPTank* tank = RwPTankAtomicGetTank(atomic);
        EXPECT_EQ(tank->lockFlags, c.cluster | rwPTANKLOCKWRITE);
        // Cleared so that whatever stands here after the unlock came from this one lock and not
        // from the tank's creation.
        tank->instanceFlags = 0;
        RwPTankAtomicUnlock(atomic);
        EXPECT_EQ(tank->instanceFlags, c.cluster | rwPTANKLOCKWRITE) << "unlock moves the written clusters";
        EXPECT_EQ(tank->lockFlags, 0u);
        // None of the layouts has a matrix cluster. The same lock struct is reused, so the null
        // data and zero stride show that a failure overwrites the values of the earlier success.
        EXPECT_FALSE(RwPTankAtomicLock(atomic, &l, rwPTANKDFLAGMATRIX, rwPTANKLOCKWRITE));
        EXPECT_EQ(l.data, nullptr) << "a cluster the tank does not have";
        EXPECT_EQ(l.stride, 0);
        EXPECT_EQ(tank->instanceFlags, c.cluster | rwPTANKLOCKWRITE) << "a failed lock records nothing";
        RwAtomicDestroy(atomic);
    }
}

TEST_F(PTank, QuadsDrawInBatchesWithin16BitIndices) {
    if (!StartTank()) GTEST_SKIP() << "no window or device here";
    // A batch takes 16383 quads, which is 65532 vertices with 65531 as the highest index. Later
    // batches reuse the same indices from 0 and move the base vertex on by 65532. For 20000
    // particles the second batch has 20000 - 16383 = 3617 quads: 14468 vertices and 7234
    // triangles. The strings list base vertex, lowest index, vertex count, first index and
    // triangle count.
    struct Case {
        RwInt32 particles;
        std::vector<std::string> draws;
    } cases[] = {
        {0, {}},
        {1, {"0, 0, 4, 0, 2"}},
        {16383, {"0, 0, 65532, 0, 32766"}},
        {20000, {"0, 0, 65532, 0, 32766", "65532, 0, 14468, 0, 7234"}},
        {40000, {"0, 0, 65532, 0, 32766", "65532, 0, 65532, 0, 32766", "131064, 0, 28936, 0, 14468"}},
    };
    RwAtomic* atomic = RwPTankAtomicCreate(40000, rwPTANKDFLAGPOSITION, 0);
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(RwPTankD3D9SharedIndexCount(), 240000u) << "six indices per particle";
    RwPTankLockStruct l;
    ASSERT_TRUE(RwPTankAtomicLock(atomic, &l, rwPTANKDFLAGPOSITION, rwPTANKLOCKWRITE));
    for (int i = 0; i < 40000; ++i) {
        // All particles may share one point, because this test looks at the draw calls and not at
        // the pixels.
        const RwV3d p = {0.0f, 0.0f, 5.0f};
        std::memcpy(l.data + i * l.stride, &p, sizeof(p));
    }
    RwPTankAtomicUnlock(atomic);
    RwPTank* tank = RwPTankAtomicGetTank(atomic);
    for (const Case& c : cases) {
        tank->activeParticles = c.particles;
        ASSERT_TRUE(Begin());
        // Leaves the changed particle count as the only reason to instance, in each case anew,
        // since a render that instances clears the flags.
        tank->instanceFlags = rwPTANKIFLAGACTNUMCHG;
        D3D9TestEnableCallLog(Device(), true);
        // Drops what was logged so far, so that the list holds just the calls of this one render.
        D3D9TestClearCalls(Device());
        RwAtomicGetRenderCallBack(atomic)(atomic);
        std::vector<std::string> draws;
        bool locked = false;
        for (const std::string& call : D3D9TestCallLog(Device())) {
            // The prefix is 24 characters long, and its 4 is the Direct3D triangle list. Cutting
            // size - 25 characters from there also drops the closing bracket, which leaves the
            // five numbers to compare.
            if (call.rfind("DrawIndexedPrimitive(4, ", 0) == 0) draws.push_back(call.substr(24, call.size() - 25));
            // A lock of the vertex buffer is the visible sign that particles were instanced.
            if (call.rfind("Lock(vertex", 0) == 0) locked = true;
        }
        D3D9TestEnableCallLog(Device(), false);
        End();
        // The dynamic buffer's base vertex is 0 for the first lock of a frame.
        EXPECT_EQ(draws, c.draws) << c.particles << " particles";
        EXPECT_EQ(locked, c.particles > 0) << "no instancing without active particles";
        EXPECT_EQ(tank->instanceFlags, c.particles > 0 ? 0u : rwPTANKIFLAGACTNUMCHG)
            << "the render clears the instancing flags only when it instances";
    }
    RwAtomicDestroy(atomic);
}

TEST_F(PTank, BillboardsLandWhereTheCameraPutsThemWithTheirTextureCorners) {
    if (!StartTank()) GTEST_SKIP() << "no window or device here";
    // The texels run row by row: red at (0, 0), green at (1, 0), blue at (0, 1) and white at (1,
    // 1). With a different colour in each corner, a mirrored or turned quad shows up in the
    // probes.
    const DWORD texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    RwTexture* texture = MakeTexture(texels);
    RwAtomic* atomic = RwPTankAtomicCreate(
        4, rwPTANKDFLAGPOSITION | rwPTANKDFLAGCOLOR | rwPTANKDFLAGSIZE | rwPTANKDFLAGCNSVTX2TEXCOORDS, 0);
    ASSERT_NE(atomic, nullptr);
    RwMaterialSetTexture(RwAtomicGetGeometry(atomic)->matList.materials[0], texture);
    // The material holds its own reference, so ours can go at once and the texture then lives as
    // long as the tank's material.
    RwMaterialGetTextureFunctions()->destroy(texture);
    RwPTank* tank = RwPTankAtomicGetTank(atomic);
    // The full image: the first two constant pairs (0, 0) and (1, 1).
    tank->data.cUV[0] = {0.0f, 0.0f};
    tank->data.cUV[1] = {1.0f, 1.0f};
    // A white 1 x 1 billboard at the centre and a red 1.5 x 1 one up and to the left.
    Write(atomic, rwPTANKDFLAGPOSITION, 0, RwV3d{0.0f, 0.0f, 5.0f});
    // At depth 5 a unit is 12.8 pixels and +x points left, so this one is centred 19.2 pixels to
    // the left of the middle and 12.8 above it.
    Write(atomic, rwPTANKDFLAGPOSITION, 1, RwV3d{1.5f, 1.0f, 5.0f});
    Write(atomic, rwPTANKDFLAGSIZE, 0, RwV2d{1.0f, 1.0f});
    Write(atomic, rwPTANKDFLAGSIZE, 1, RwV2d{1.5f, 1.0f});
    Write(atomic, rwPTANKDFLAGCOLOR, 0, RwRGBA{255, 255, 255, 255});
    Write(atomic, rwPTANKDFLAGCOLOR, 1, RwRGBA{255, 0, 0, 255});
    // One unlock ends all six writes above and hands their clusters on for instancing.
    RwPTankAtomicUnlock(atomic);
    tank->activeParticles = 2;
    ASSERT_TRUE(Begin());
    RwAtomicGetRenderCallBack(atomic)(atomic);
    const std::vector<DWORD> p = End();
    ASSERT_FALSE(p.empty());
    // The second billboard covers 3.2 to 22.4 across and 12.8 to 25.6 down. Its red colour
    // multiplies the texels, so red and white texels come out red while the green one comes out
    // black. The outside probes lie within about two pixels of the edges, which also checks the
    // sizes.
    struct Probe {
        int x, y;
        DWORD colour;
        const char* why;
    } probes[] = {
        // The first billboard spans pixels 25.6 to 38.4 on both axes.
        {28, 28, 0xFFFF0000u, "top left of the screen: texel (0, 0)"},
        {36, 28, 0xFF00FF00u, "top right: texel (1, 0)"},
        {28, 36, 0xFF0000FFu, "bottom left: texel (0, 1)"},
        {36, 36, 0xFFFFFFFFu, "bottom right: texel (1, 1)"},
        {24, 32, 0xFF000000u, "left of the first billboard"},
        {40, 32, 0xFF000000u, "right of the first billboard"},
        // The second is centred on (12.8, 19.2), 19.2 pixels wide and 12.8 high.
        {5, 15, 0xFFFF0000u, "red times red at its top left"},
        {20, 15, 0xFF000000u, "red times green at its top right"},
        {20, 23, 0xFFFF0000u, "red times white at its bottom right"},
        {2, 19, 0xFF000000u, "left of the second billboard"},
        {12, 27, 0xFF000000u, "below the second billboard"},
    };
    for (const Probe& pr : probes)
        EXPECT_EQ(At(p, pr.x, pr.y), pr.colour) << pr.why << " at " << pr.x << ", " << pr.y;
    RwAtomicDestroy(atomic);
}

TEST_F(PTank, ConstantTwoPairsSpreadOverTheCorners) {
    if (!StartTank()) GTEST_SKIP() << "no window or device here";
    // Default pairs (0, 0) and (0, 1): corners (0, 1), (0, 1), (0, 0), (0, 0), so the
    // bottom of the billboard shows texel (0, 1) and the top texel (0, 0).
    const DWORD texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    RwTexture* texture = MakeTexture(texels);
    RwAtomic* atomic = RwPTankAtomicCreate(1, rwPTANKDFLAGPOSITION | rwPTANKDFLAGCNSVTX2TEXCOORDS, 0);
    ASSERT_NE(atomic, nullptr);
    RwMaterialSetTexture(RwAtomicGetGeometry(atomic)->matList.materials[0], texture);
    RwMaterialGetTextureFunctions()->destroy(texture);
    RwPTank* tank = RwPTankAtomicGetTank(atomic);
    // There is no colour cluster, so the constant colour applies to the particle. White leaves the
    // texels unchanged, and the probes can compare with them directly.
    tank->data.cColor = {255, 255, 255, 255};
    Write(atomic, rwPTANKDFLAGPOSITION, 0, RwV3d{0.0f, 0.0f, 5.0f});
    tank->activeParticles = 1;
    ASSERT_TRUE(Begin());
    RwAtomicGetRenderCallBack(atomic)(atomic);
    const std::vector<DWORD> p = End();
    ASSERT_FALSE(p.empty());
    // The pairs differ only in their second coordinate, so left and right must match while top and
    // bottom differ. Green and white, the texels of the right column, must not appear.
    EXPECT_EQ(At(p, 28, 28), 0xFFFF0000u) << "top left: (0, 0)";
    EXPECT_EQ(At(p, 36, 28), 0xFFFF0000u) << "top right: (0, 0)";
    EXPECT_EQ(At(p, 28, 36), 0xFF0000FFu) << "bottom left: (0, 1)";
    EXPECT_EQ(At(p, 36, 36), 0xFF0000FFu) << "bottom right: (0, 1)";
    RwAtomicDestroy(atomic);
}

TEST_F(PTank, PointSpritesNeedALargerMaximumSizeAndPlainData) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.adapters[0].caps.MaxPointSize = 64.0f;
    config.adapters[0].caps.FVFCaps |= D3DFVFCAPS_PSIZE;
    // Set before the engine starts, because the engine works from its own copy of the
    // capabilities, the one changed directly further down.
    D3D9TestSetConfig(config);
    if (!StartTank()) GTEST_SKIP() << "no window or device here";
    // 0x10000003 is the array layout with position and colour, 0x10000007 adds per-particle size,
    // and 0x10000021 is position with rotation. A point sprite always lies square to the screen,
    // so a rotated particle can't be drawn as one.
    EXPECT_TRUE(RwPTankD3D9PointSpritesAllowed(0x10000003, rwPTANKPFLAGPOINTSPRITE));
    EXPECT_TRUE(RwPTankD3D9PointSpritesAllowed(0x10000007, rwPTANKPFLAGPOINTSPRITE)) << "per-vertex size";
    EXPECT_FALSE(RwPTankD3D9PointSpritesAllowed(0x10000003, 0)) << "not asked for";
    EXPECT_FALSE(RwPTankD3D9PointSpritesAllowed(0x10000021, rwPTANKPFLAGPOINTSPRITE)) << "2D rotation";
    // The arguments of the next call are those of the first one, which was allowed, so the limit
    // alone decides. The maximum has to be above 1, and exactly 1 is refused.
    RwD3D9Globals.caps.MaxPointSize = 1.0f;
    EXPECT_FALSE(RwPTankD3D9PointSpritesAllowed(0x10000003, rwPTANKPFLAGPOINTSPRITE)) << "maximum size exactly 1";
}

TEST_F(PTank, RotatedAndMatrixQuadsSpanTheirOwnAxes) {
    if (!StartTank()) GTEST_SKIP() << "no window or device here";
    // Each case draws a 2 x 0.5 particle turned upright at (0, 0, 5): x within 28.8 to
    // 35.2, y within 19.2 to 44.8, where an unturned one would lie flat.
    struct Case {
        // All four cases must give the same upright shape, so one set of probes serves them. Only
        // the centre case is moved sideways.
        const char* what;
        RwUInt32 flags;
    } cases[] = {
        {"per-particle rotation", rwPTANKDFLAGPOSITION | rwPTANKDFLAGSIZE | rwPTANKDFLAG2DROTATE},
        {"constant rotation", rwPTANKDFLAGPOSITION | rwPTANKDFLAGSIZE | rwPTANKDFLAGCNS2DROTATE},
        {"particle matrix", rwPTANKDFLAGMATRIX},
        {"centre offset", rwPTANKDFLAGPOSITION | rwPTANKDFLAGSIZE | rwPTANKDFLAG2DROTATE | rwPTANKDFLAGUSECENTER},
    };
    for (const Case& c : cases) {
        RwAtomic* atomic = RwPTankAtomicCreate(1, c.flags, 0);
        ASSERT_NE(atomic, nullptr) << c.what;
        RwPTank* tank = RwPTankAtomicGetTank(atomic);
        tank->data.cColor = {255, 255, 255, 255};
        const RwReal quarter = 1.5707964f;
        // Set in every case, but it turns only the tank with the constant rotation flag. The
        // others take their turn from their own record or matrix.
        tank->data.cRotate = quarter;
        // The matrix replaces position, size and rotation, so its rows carry the finished shape:
        // right is 0.5 long for the width and up is 2 long for the height, with no further turn.
        if (c.flags & rwPTANKDFLAGMATRIX) {
            RwMatrix m = {};
            m.right = {0.5f, 0.0f, 0.0f};
            m.up = {0.0f, 2.0f, 0.0f};
            m.at = {0.0f, 0.0f, 1.0f};
            m.pos = {0.0f, 0.0f, 5.0f};
            Write(atomic, rwPTANKDFLAGMATRIX, 0, m);
        } else {
            Write(atomic, rwPTANKDFLAGPOSITION, 0, RwV3d{0.0f, 0.0f, 5.0f});
            Write(atomic, rwPTANKDFLAGSIZE, 0, RwV2d{2.0f, 0.5f});
            if (c.flags & rwPTANKDFLAG2DROTATE) Write(atomic, rwPTANKDFLAG2DROTATE, 0, quarter);
        }
        // The centre moves the quad by half its unscaled up axis: 0.5 to the right on
        // screen once turned, 6.4 pixels.
        const int shift = (c.flags & rwPTANKDFLAGUSECENTER) ? 6 : 0;
        tank->data.cCenter = {0.0f, 0.5f};
        RwPTankAtomicUnlock(atomic);
        tank->activeParticles = 1;
        ASSERT_TRUE(Begin());
        RwAtomicGetRenderCallBack(atomic)(atomic);
        const std::vector<DWORD> p = End();
        ASSERT_FALSE(p.empty());
        // An unturned quad would cover 19.2 to 44.8 across and 28.8 to 35.2 down. The rows 22 and
        // 42 lie outside that, and the columns 26 and 38 inside it, so without the shift a missing
        // turn fails all four probes.
        EXPECT_EQ(At(p, 32 + shift, 22), 0xFFFFFFFFu) << c.what << ": inside its height";
        EXPECT_EQ(At(p, 32 + shift, 42), 0xFFFFFFFFu) << c.what << ": inside its height";
        EXPECT_EQ(At(p, 26 + shift, 32), 0xFF000000u) << c.what << ": outside its width";
        EXPECT_EQ(At(p, 38 + shift, 32), 0xFF000000u) << c.what << ": outside its width";
        RwAtomicDestroy(atomic);
    }
}

/*
 * Checks that the Direct3D 9 driver's caches pass a setting to the device only when it changes.
 * The BindingCache cases run on a test device that counts calls by method name: they set a value,
 * repeat it and compare the count, which keeps adding up within a test. Others cover failed
 * allocations and the flush of queued render states before a draw. The frustum case needs no
 * device, as it works on a camera filled in by hand.
 */
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_memory.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"

namespace {

class BindingCache : public DriverTest {
protected:
    // The order matters: the immediate-mode modules let go of their declarations before the cache
    // is emptied, and the call counts are cleared last so that the set-up isn't counted.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(DriverEngineStart(nullptr));
        // The declaration cases start from an empty cache: the immediate-mode modules'
        // declarations are put away first.
        RwD3D9Im2DReleaseResources();
        RwD3D9Im3DReleaseResources();
        RwD3D9VertexDeclarationCacheEmpty();
        D3D9TestClearCalls(Device());
    }
    int Calls(const char* method) { return D3D9TestCallCount(Device(), method); }
};

TEST_F(BindingCache, SameTransformIsSentOnce) {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 2.0f;
    ASSERT_TRUE(RwD3D9SetTransform(D3DTS_VIEW, &m));
    ASSERT_TRUE(RwD3D9SetTransform(D3DTS_VIEW, &m));
    EXPECT_EQ(Calls("SetTransform"), 1);
    D3DMATRIX back = {};
    RwD3D9GetTransform(D3DTS_VIEW, &back);
    EXPECT_EQ(back._11, 2.0f);
    RwD3D9GetTransform(D3DTS_TEXTURE0, &back);
    EXPECT_EQ(back._11, 1.0f) << "a transform never set reads as the identity";
    EXPECT_EQ(back._12, 0.0f);
    RwD3D9GetTransform(D3DTS_VIEW, nullptr);
}

TEST_F(BindingCache, WorldIdentityIsSentOnceWhateverMatrixCarriesIt) {
    RwMatrix a = {}, b = {};
    a.flags = b.flags = rwMATRIXIDENTITY;
    b.pos.x = 5.0f;  // the flag is trusted
    ASSERT_TRUE(RwD3D9SetTransformWorld(&a));
    ASSERT_TRUE(RwD3D9SetTransformWorld(&b));
    ASSERT_TRUE(RwD3D9SetTransformWorld(nullptr));
    EXPECT_EQ(Calls("SetTransform"), 1);
    // Without the identity flag the contents are used. The position becomes the fourth row, which
    // puts y = 2 in _42, and _44 is filled in as 1.
    RwMatrix moved = {};
    moved.right.x = moved.up.y = moved.at.z = 1.0f;
    moved.pos = {1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(RwD3D9SetTransformWorld(&moved));
    ASSERT_TRUE(RwD3D9SetTransformWorld(&moved));
    EXPECT_EQ(Calls("SetTransform"), 2);
    D3DMATRIX w = {};
    Device()->GetTransform(D3DTS_WORLD, &w);
    EXPECT_EQ(w._42, 2.0f);
    EXPECT_EQ(w._44, 1.0f);
}

TEST_F(BindingCache, LightCacheGrowsAndSkipsEqualLights) {
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    // Index 5 needs records 0 to 5, hence a count of 6. Light 9 below has no record, and enabling
    // it succeeds without a device call.
    ASSERT_TRUE(RwD3D9SetLight(5, &light));
    EXPECT_EQ(RwD3D9LightCacheCount(), 6);
    EXPECT_EQ(Calls("SetLight"), 1);
    light.Specular = {0.5f, 0.5f, 0.5f, 1.0f};  // not compared
    ASSERT_TRUE(RwD3D9SetLight(5, &light));
    EXPECT_EQ(Calls("SetLight"), 1);
    light.Direction.z = -1.0f;
    ASSERT_TRUE(RwD3D9SetLight(5, &light));
    EXPECT_EQ(Calls("SetLight"), 2);
    EXPECT_TRUE(RwD3D9EnableLight(9, TRUE)) << "beyond the cache: nothing to send";
    EXPECT_TRUE(RwD3D9EnableLight(2, FALSE)) << "the new records start disabled";
    EXPECT_EQ(Calls("LightEnable"), 0);
    EXPECT_TRUE(RwD3D9EnableLight(5, TRUE));
    EXPECT_TRUE(RwD3D9EnableLight(5, TRUE));
    EXPECT_EQ(Calls("LightEnable"), 1);
}

TEST_F(BindingCache, CachesThatCannotGrowFailCleanly) {
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    {
        // The failure lasts until the closing brace. The count stays at 0, so light 3 is then
        // beyond the cache and enabling it has nothing to send.
        ScopedFailingAllocation fail(0x1030411);  // the light cache
        EXPECT_FALSE(RwD3D9SetLight(3, &light));
        EXPECT_EQ(RwD3D9LightCacheCount(), 0);
        EXPECT_TRUE(RwD3D9EnableLight(3, TRUE));
    }
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    // Starts as a non-null value that is never dereferenced, so the null after the failed call
    // proves that the output was written.
    IDirect3DVertexDeclaration9* decl = reinterpret_cast<IDirect3DVertexDeclaration9*>(1);
    {
        ScopedFailingAllocation fail(0x1040411);  // the declaration cache
        EXPECT_FALSE(RwD3D9CreateVertexDeclaration(elements, &decl));
        EXPECT_EQ(decl, nullptr);
    }
    EXPECT_TRUE(RwD3D9CreateVertexDeclaration(elements, &decl)) << "works once memory is back";
    RwD3D9DeleteVertexDeclaration(decl);
}

TEST_F(BindingCache, DeclarationsAreSharedAndRecreatedInTheirEntry) {
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9 *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_TRUE(RwD3D9CreateVertexDeclaration(elements, &a));
    ASSERT_TRUE(RwD3D9CreateVertexDeclaration(elements, &b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(Calls("CreateVertexDeclaration"), 1);
    // Taken while a and b are both users of the one declaration. Two creates need two deletes, and
    // after them the device object is gone, so c costs a second device call.
    const int live = D3D9TestLiveObjectCount();
    RwD3D9DeleteVertexDeclaration(a);
    RwD3D9DeleteVertexDeclaration(b);
    EXPECT_EQ(D3D9TestLiveObjectCount(), live - 1) << "the last user releases the declaration";
    ASSERT_TRUE(RwD3D9CreateVertexDeclaration(elements, &c));
    EXPECT_EQ(Calls("CreateVertexDeclaration"), 2) << "re-created from the kept element list";
    RwD3D9DeleteVertexDeclaration(c);
}

TEST_F(BindingCache, BindingsReachTheDeviceOnlyWhenTheyChange) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(Device()->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    RwD3D9SetStreamSource(0, vb, 0, 16);
    RwD3D9SetStreamSource(0, vb, 0, 16);
    RwD3D9SetStreamSource(0, vb, 32, 16);
    EXPECT_EQ(Calls("SetStreamSource"), 2);
    // With FALSE the offset of 64 is not used, so stream 0 moves from 32 to 0. Stream 1 was never
    // set, and unknown differs from null, so its unbinding is sent too: 2 + 2 = 4 calls.
    const RwD3D9VertexStream streams[2] = {{vb, 64, 16, 0, 0, 0}, {nullptr, 0, 0, 0, 0, 0}};
    RwD3D9SetStreams(streams, FALSE);
    EXPECT_EQ(Calls("SetStreamSource"), 4) << "stream 0 at offset 0, stream 1 unbound from unknown";
    RwD3D9SetStreams(streams, FALSE);
    EXPECT_EQ(Calls("SetStreamSource"), 4);

    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_TRUE(RwD3D9CreateIndexBuffer(6, &ib));
    D3DINDEXBUFFER_DESC desc = {};
    ib->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 12u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    RwD3D9SetIndices(ib);
    RwD3D9SetIndices(ib);
    EXPECT_EQ(Calls("SetIndices"), 1);

    RwD3D9SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    RwD3D9SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(Calls("SetFVF"), 1);
    // Null is sent the first time because the cache starts out as unknown, not as null.
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetPixelShader(nullptr);
    EXPECT_EQ(Calls("SetVertexShader"), 1);
    EXPECT_EQ(Calls("SetPixelShader"), 1);

    RwD3D9ResetBindingCaches();
    RwD3D9SetIndices(ib);
    EXPECT_EQ(Calls("SetIndices"), 2) << "unknown after a reset";
    // Unbinding comes before the releases so that the binding caches don't keep pointers to
    // buffers the test has given up.
    RwD3D9SetStreamSource(0, nullptr, 0, 0);
    RwD3D9SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

TEST_F(BindingCache, DrawWrappersFlushQueuedStatesFirst) {
    D3D9TestEnableCallLog(Device(), true);
    // Clearing here makes entry 0 of the log the first call caused by the lines below.
    D3D9TestClearCalls(Device());
    RwD3D9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RwD3D9DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0);
    const std::vector<std::string> log = D3D9TestCallLog(Device());
    ASSERT_GE(log.size(), 2u);
    // D3DRS_CULLMODE is 22 and D3DCULL_NONE is 1. The next check compares only the start of the
    // entry, so the arguments of the draw don't matter.
    EXPECT_EQ(log[0], "SetRenderState(22, 1)");
    EXPECT_EQ(log[1].rfind("DrawPrimitive(", 0), 0u);
}

TEST(DriverFrustum, SpheresAndBoxesFullyInsideAllSixPlanes) {
    RwCamera camera = {};
    // A unit cube frustum: planes x, y, z <= 1 and >= -1 with outward normals.
    const RwV3d normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i) {
        RwFrustumPlane& p = camera.frustumPlanes[i];
        p.plane.normal = normals[i];
        p.plane.distance = 1.0f;
        // The closest flags hold the sign of each normal component, with zero counted as positive.
        // They have to agree with the normal set above.
        p.closestX = normals[i].x >= 0;
        p.closestY = normals[i].y >= 0;
        p.closestZ = normals[i].z >= 0;
    }
    // The second sphere crosses the plane x = 1, since 0.6 + 0.5 = 1.1, although its centre is
    // inside.
    const RwSphere inside = {{0, 0, 0}, 0.5f}, touching = {{0.6f, 0, 0}, 0.5f};
    EXPECT_TRUE(RwD3D9CameraIsSphereFullyInsideFrustum(&camera, &inside));
    EXPECT_FALSE(RwD3D9CameraIsSphereFullyInsideFrustum(&camera, &touching));
    // A box lists its upper corner first. The first box stays within 0.9 on each axis, while the
    // second reaches x = 1.1 and fails although its other corner is inside.
    const RwBBox box = {{0.9f, 0.9f, 0.9f}, {-0.9f, -0.9f, -0.9f}}, out = {{1.1f, 0, 0}, {0, 0, 0}};
    EXPECT_TRUE(RwD3D9CameraIsBBoxFullyInsideFrustum(&camera, &box));
    EXPECT_FALSE(RwD3D9CameraIsBBoxFullyInsideFrustum(&camera, &out));
}

}  // namespace

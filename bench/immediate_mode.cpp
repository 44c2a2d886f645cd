// Cost of immediate-mode drawing at 800 x 600: a menu-like frame of 2,000 textured,
// blended 16 x 16 screen quads in 200 immediate-2D draws (10 quads, 40 vertices and
// 60 indices each) and 50,000 immediate-3D triangles in 100 batches (250 small quads,
// 1,000 vertices and 1,500 indices each) through the camera.
//  - BM_ImmediateFrame/<workers>: the frame through the engine (immediate-mode
//    modules, pipelines, caches, dynamic buffers) on the software device, with 0
//    rasterizer workers (one core) or 1 (two cores).
//  - BM_DeviceOnlyFrame/<workers>: the same device work made straight on the device
//    with vertices already in the device's formats: what the device itself costs.
// The engine's share of the frame is 1 - DeviceOnly / Immediate; it must stay under
// a quarter.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench/bench_screen.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

// Draws one fixed frame in two ways and times each, so that the difference is what the engine's
// drawing layer adds. Scene starts the engine and builds the quads and indices once, outside the
// timed loops; its `ok` must hold before anything is drawn. ImmediateFrame sends that data through
// the engine's immediate-mode calls, while DeviceOnly copies it into its own ring buffers and
// draws on the device the running engine holds. Both draw the 3D quads and then the 2D quads
// between the camera's begin and end, so a change to one must be mirrored in the other.
constexpr int kWidth = 800, kHeight = 600;
constexpr int k2DDraws = 200, kQuadsPer2DDraw = 10;
constexpr int k3DDraws = 100, kQuadsPer3DDraw = 250;
constexpr int kQuadSize = 16;

void* Value(RwUInt32 v) { return reinterpret_cast<void*>((uintptr_t)v); }

// The engine started full-screen at 800 x 600 x 32 with a camera and a texture.
struct Scene {
    RwCamera* camera = nullptr;
    RwRaster* texture = nullptr;
    std::vector<RwIm2DVertex> quads2D;  // k2DDraws x kQuadsPer2DDraw x 4
    std::vector<RwIm3DVertex> quads3D;  // k3DDraws x kQuadsPer3DDraw x 4
    std::vector<RwUInt16> indices2D, indices3D;
    bool ok = false;

    // The worker count and device config are set before the driver is installed and the engine
    // opened. A failed step returns early with `ok` still false, and the destructor still runs,
    // because the object itself was constructed.
    explicit Scene(int workers) {
        D3D9TestSetThreadCount(workers);
        D3D9TestSetConfig(D3D9TestDefaultConfig());
        // Static, so the address handed to RwEngineOpen outlives this constructor.
        static HWND none = nullptr;
        RwD3D9InstallDriver();
        if (!RwEngineInit(nullptr, 0, 0x10000) || !RwEngineOpen(&none)) return;
        RwInt32 mode = BenchExclusiveMode(kWidth, kHeight);
        if (mode < 0 || !RwEngineSetVideoMode(mode) || !RwEngineStart()) return;
        camera = BenchCamera(RwFrameCreate(), kWidth, kHeight, nullptr, 1.0f, 100.0f);
        texture = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        if (RwUInt8* bits = RwRasterLock(texture, 0, rwRASTERLOCKWRITE)) {
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // Checks of 4 x 4 texels, opaque or half transparent: x = 5, y = 1 gives 5 ^ 1
                    // = 4, opaque; x = 5, y = 6 gives 3, where the tested bit is clear, so alpha
                    // is 0x80.
                    const RwUInt32 texel = ((x ^ y) & 4) ? 0xFFFFFFFFu : 0x80FFFFFFu;
                    std::memcpy(bits + y * texture->stride + x * 4, &texel, 4);
                }
            RwRasterUnlock(texture);
        }
        BuildQuads();
        ok = camera->frameBuffer && camera->zBuffer && texture;
    }
    ~Scene() {
        if (texture) RwRasterDestroy(texture);
        DriverTestCameraDestroy(camera);
        BenchEngineStop(nullptr);
    }

    void BuildQuads() {
        // 2D: a grid of glyph-sized quads over the screen, 50 to a row.
        for (int q = 0; q < k2DDraws * kQuadsPer2DDraw; ++q) {
            // q = 73 is column 23 of row 1, so x = 368 and y = 16. The quads are 14 pixels wide on
            // a 16-pixel grid, so no two overlap.
            const float x = (float)(q % 50) * kQuadSize, y = (float)(q / 50) * kQuadSize;
            const float s = kQuadSize - 2.0f;
            // Seven shades of grey. The largest step takes 0x60 from each colour byte
            // (0xFF9F9F9F), so no byte borrows from the next and alpha stays 0xFF.
            const RwUInt32 c = 0xFFFFFFFFu - (RwUInt32)(q % 7) * 0x00101010u;
            quads2D.push_back({x, y, 0.0f, 1.0f, c, 0, 0});
            quads2D.push_back({x + s, y, 0.0f, 1.0f, c, 1, 0});
            quads2D.push_back({x, y + s, 0.0f, 1.0f, c, 0, 1});
            quads2D.push_back({x + s, y + s, 0.0f, 1.0f, c, 1, 1});
        }
        for (int q = 0; q < kQuadsPer2DDraw; ++q)
            for (RwUInt16 k : {0, 1, 2, 1, 3, 2})
                indices2D.push_back((RwUInt16)(q * 4 + k));
        // 3D: particle-sized quads at depth 20 to 60 spread over the view.
        for (int q = 0; q < k3DDraws * kQuadsPer3DDraw; ++q) {
            const float z = 20.0f + (float)(q % 41);
            // The offset grows with z, so the quads spread over the same part of the view at each
            // depth: q = 10 gives z = 30 and x = 0.7 * 30 * 0.9 = 18.9. The size `s` scales
            // likewise, which keeps the projected quads equally large.
            const float x = ((float)((q * 37) % 200) / 100.0f - 1.0f) * z * 0.9f;
            const float y = ((float)((q * 53) % 150) / 75.0f - 1.0f) * z * 0.9f;
            const float s = z * 0.012f;
            // The unsigned factor makes the product wrap modulo 2^32 instead of overflowing a
            // signed int. Its low 24 bits become the colour under a fixed alpha of 0xC0: q = 1
            // gives 0xC03779B1.
            const RwUInt32 c = 0xC0000000u | (RwUInt32)((q * 2654435761u) & 0x00FFFFFFu);
            quads3D.push_back({x, y, z, 0, 0, -1, c, 0, 0});
            quads3D.push_back({x + s, y, z, 0, 0, -1, c, 1, 0});
            quads3D.push_back({x, y + s, z, 0, 0, -1, c, 0, 1});
            quads3D.push_back({x + s, y + s, z, 0, 0, -1, c, 1, 1});
        }
        for (int q = 0; q < kQuadsPer3DDraw; ++q)
            for (RwUInt16 k : {0, 1, 2, 1, 3, 2})
                indices3D.push_back((RwUInt16)(q * 4 + k));
    }
};

// Sets the states once for each pass, then issues the draws. Depth writes are off, so blended 3D
// quads do not hide one another; the 2D pass then turns the depth test off to lie over everything.
void ImmediateFrame(Scene& s) {
    RwCameraBeginUpdate(s.camera);
    RwRGBA grey = {40, 40, 48, 255};
    RwCameraClear(s.camera, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    RwD3D9RenderStateSet(rwRENDERSTATEZTESTENABLE, Value(1));
    RwD3D9RenderStateSet(rwRENDERSTATEZWRITEENABLE, Value(0));
    RwD3D9RenderStateSet(rwRENDERSTATECULLMODE, Value(rwCULLMODENONE));
    RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, Value(rwBLENDSRCALPHA));
    RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, Value(rwBLENDINVSRCALPHA));
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    const int n3D = kQuadsPer3DDraw * 4, m3D = kQuadsPer3DDraw * 6;
    for (int d = 0; d < k3DDraws; ++d) {
        // Each batch takes its own 1,000 vertices but the same 1,500 indices. With no matrix
        // passed, the positions are taken as world space.
        if (RwIm3DTransform(&s.quads3D[(size_t)d * n3D], (RwUInt32)n3D, nullptr, 0))
            RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, s.indices3D.data(), m3D);
        RwIm3DEnd();
    }
    RwD3D9RenderStateSet(rwRENDERSTATEZTESTENABLE, Value(0));
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, s.texture);
    const int n2D = kQuadsPer2DDraw * 4, m2D = kQuadsPer2DDraw * 6;
    for (int d = 0; d < k2DDraws; ++d)
        RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, &s.quads2D[(size_t)d * n2D], n2D, s.indices2D.data(), m2D);
    RwCameraEndUpdate(s.camera);
    RwCameraShowRaster(s.camera, nullptr, 0);
}

// The device work of ImmediateFrame made straight on the device: the same states,
// the same buffer locks and draws, the vertices already narrowed.
struct DeviceOnly {
    // 16 bytes: position and colour only, without the normal and texture coordinates that the
    // untextured, unlit 3D pass does not use. The layout must match `e3`, and its size is the
    // stream stride.
    struct V3 {
        float x, y, z;
        DWORD colour;
    };
    IDirect3DDevice9* dev;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DVertexDeclaration9* decl2D = nullptr;
    IDirect3DVertexDeclaration9* decl3D = nullptr;
    std::vector<V3> narrowed;
    // Bytes already written in each ring. They carry over from frame to frame, so writing goes on
    // where the last frame stopped.
    UINT vbUsed = 0, ibUsed = 0;

    explicit DeviceOnly(Scene& s) : dev(RwD3D9GetCurrentD3DDevice()) {
        // The capacity must equal the one passed to Append. A frame writes 1,600,000 bytes of 3D
        // and 224,000 of 2D vertices, so this 1,048,576-byte ring wraps within a frame. The
        // discard and no-overwrite locks need the dynamic usage.
        dev->CreateVertexBuffer(0x100000, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr);
        dev->CreateIndexBuffer(0x1FFFE, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib,
                               nullptr);
        const D3DVERTEXELEMENT9 e2[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
        const D3DVERTEXELEMENT9 e3[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
        dev->CreateVertexDeclaration(e2, &decl2D);
        dev->CreateVertexDeclaration(e3, &decl3D);
        // Done once here, so the conversion stays out of the timed loop.
        for (const RwIm3DVertex& v : s.quads3D)
            narrowed.push_back({v.x, v.y, v.z, v.colour});
    }
    ~DeviceOnly() {
        for (IUnknown* u : std::initializer_list<IUnknown*>{vb, ib, decl2D, decl3D})
            if (u) u->Release();
    }
    // Appends bytes to the ring; the byte offset written to.
    template <class Buffer>
    UINT Append(Buffer* b, UINT* used, UINT capacity, const void* data, UINT bytes, UINT align) {
        // Rounds up by division, as the 28-byte vertex size is no power of two. The offset then
        // divides evenly into a base vertex: 16,000 with align 28 becomes 16,016, vertex 572.
        UINT at = (*used + align - 1) / align * align;
        void* p = nullptr;
        // No room left: start again at 0 and discard, which gives fresh memory while pending draws
        // keep the old. `bytes` must not exceed the capacity; the largest append here is 16,000.
        if (at + bytes > capacity) {
            at = 0;
            b->Lock(0, bytes, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
        } else {
            // Promises not to touch bytes that earlier draws may still read, which holds because
            // `at` is never below `*used`. The device then need not wait.
            b->Lock(at, bytes, &p, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
        }
        std::memcpy(p, data, bytes);
        b->Unlock();
        *used = at + bytes;
        return at;
    }
    void Frame(Scene& s) {
        RwCameraBeginUpdate(s.camera);  // the same camera set-up and clear
        RwRGBA grey = {40, 40, 48, 255};
        RwCameraClear(s.camera, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Vertex alpha as the engine makes it: blending with the alpha test that drops empty pixels.
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0);
        dev->SetRenderState(D3DRS_CLIPPING, TRUE);
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetVertexDeclaration(decl3D);
        dev->SetIndices(ib);
        const UINT n3D = kQuadsPer3DDraw * 4, m3D = kQuadsPer3DDraw * 6;
        for (int d = 0; d < k3DDraws; ++d) {
            const UINT at = Append(vb, &vbUsed, 0x100000, &narrowed[(size_t)d * n3D], n3D * sizeof(V3), sizeof(V3));
            const UINT start = Append(ib, &ibUsed, 0x1FFFE, s.indices3D.data(), m3D * 2, 2);
            // The stream stays at offset 0; the ring position goes in as base vertex and start
            // index. at = 16,000 and start = 3,000 mean vertex 1,000 and index 1,500.
            dev->SetStreamSource(0, vb, 0, sizeof(V3));
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (INT)(at / sizeof(V3)), 0, n3D, start / 2,
                                      kQuadsPer3DDraw * 2);
        }
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_CLIPPING, FALSE);
        dev->SetTexture(0, RwD3D9RasterGetTexture(s.texture));
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetVertexDeclaration(decl2D);
        const UINT n2D = kQuadsPer2DDraw * 4, m2D = kQuadsPer2DDraw * 6;
        for (int d = 0; d < k2DDraws; ++d) {
            const UINT at = Append(vb, &vbUsed, 0x100000, &s.quads2D[(size_t)d * n2D], n2D * 28, 28);
            const UINT start = Append(ib, &ibUsed, 0x1FFFE, s.indices2D.data(), m2D * 2, 2);
            dev->SetStreamSource(0, vb, 0, 28);
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (INT)(at / 28), 0, n2D, start / 2, kQuadsPer2DDraw * 2);
        }
        RwCameraEndUpdate(s.camera);
        RwCameraShowRaster(s.camera, nullptr, 0);
    }
};

void BM_ImmediateFrame(benchmark::State& state) {
    Scene s((int)state.range(0));
    if (!s.ok) {
        state.SkipWithError("the engine did not start at 800 x 600");
        return;
    }
    for (auto _ : state)
        ImmediateFrame(s);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DeviceOnlyFrame(benchmark::State& state) {
    Scene s((int)state.range(0));
    if (!s.ok) {
        state.SkipWithError("the engine did not start at 800 x 600");
        return;
    }
    // Built after the `ok` check because it needs the running device, and declared after `s` so
    // that its buffers are released before the engine stops.
    DeviceOnly d(s);
    for (auto _ : state)
        d.Frame(s);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// On a shared machine the fastest repetition is the steadiest figure of each.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The arguments are the worker counts. The `min` row appears only when the benchmark is repeated.
BENCHMARK(BM_ImmediateFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_DeviceOnlyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

}  // namespace

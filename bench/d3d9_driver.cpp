// Cost of the engine's Direct3D 9 driver layer over the software device: a frame of
// 2,000 small draws (a 6 x 6 pixel quad each) with a realistic mix of state changes
// (blend mode, depth write, cull mode, texture, world matrix, vertex stream), issued
// (a) through the driver's caches and draw wrappers, (b) straight to the device with
// the same calls, (c) through the driver with ten redundant state sets per draw, and
// (d) those redundant sets without any draw.
// The driver must stay within 15 % of (b), and (c) must match (a); (d) times the
// redundant sets of (c) alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

// The 2,000 quads fill 40 columns and 50 rows, but the row index wraps at 40, so draw 1,600 lands
// on draw 0's cell again. 40 cells of 6 pixels make 240, which stays inside the 320 x 240 target
// both ways.
constexpr int kDraws = 2000;
constexpr int kQuadsPerRow = 40;
constexpr int kCell = 6;

// The field order and sizes must match kFvf: position, then diffuse colour, then one pair of
// texture coordinates, 24 bytes in all. sizeof(Vertex) is also the stride of every stream set
// here.
struct Vertex {
    float x, y, z;
    DWORD colour;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Render state values travel as void*, so the 32-bit number is widened to pointer size before the
// cast.
void* Value(RwUInt32 v) { return reinterpret_cast<void*>((uintptr_t)v); }

// Owns the running engine and everything a frame draws. An early return from the constructor
// leaves ok false, and the destructor still runs then, so users test ok before drawing.
struct Frame {
    RwRaster* textures[2] = {};
    IDirect3DVertexBuffer9* buffers[2] = {};
    D3DMATRIX world[kDraws];
    bool ok = false;

    Frame() {
        // No worker threads: the device's work stays on the calling thread, so both paths are
        // timed on one core.
        D3D9TestSetThreadCount(0);
        D3D9TestConfig config = D3D9TestDefaultConfig();
        // The desktop size has to agree with the 320 and 240 in the projection below, or a world
        // unit would no longer be one pixel.
        config.adapters[0].desktop = {320, 240, 60, D3DFMT_X8R8G8B8};
        D3D9TestSetConfig(config);
        // Static, so the address given to RwEngineOpen stays valid after the constructor returns.
        static HWND none = nullptr;
        RwD3D9InstallDriver();
        if (!RwEngineInit(nullptr, 0, 0x10000) || !RwEngineOpen(&none) || !RwEngineSetVideoMode(0) || !RwEngineStart())
            return;
        IDirect3DDevice9* dev = RwD3D9GetCurrentD3DDevice();
        for (int t = 0; t < 2; ++t) {
            textures[t] = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
            auto* texture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(textures[t]));
            D3DLOCKED_RECT lr;
            texture->LockRect(0, &lr, nullptr, 0);
            // Fills the level as one run of 256 texels, which relies on rows of exactly 64 bytes
            // with no padding. Texture 0 has alpha 0x80 and texture 1 is opaque.
            for (int i = 0; i < 16 * 16; ++i)
                static_cast<DWORD*>(lr.pBits)[i] = t ? 0xFF4080C0u : 0x80C08040u;
            texture->UnlockRect(0);
        }
        // Two static buffers of one quad each, as two meshes would have.
        for (int b = 0; b < 2; ++b) {
            RwUInt32 offset = 0;
            RwD3D9CreateVertexBuffer(sizeof(Vertex), sizeof(Vertex) * 6, &buffers[b], &offset);
            void* data = nullptr;
            buffers[b]->Lock(offset, sizeof(Vertex) * 6, &data, 0);
            const float s = (float)kCell;
            const DWORD c = b ? 0xFFFF8040u : 0xC040FF80u;
            // Two triangles share the diagonal from (s, 0) to (0, s). The corners are in pixels
            // from the origin, and the world matrix alone moves the quad to its cell.
            const Vertex quad[6] = {{0, 0, 0.5f, c, 0, 0}, {s, 0, 0.5f, c, 1, 0}, {0, s, 0.5f, c, 0, 1},
                                    {s, 0, 0.5f, c, 1, 0}, {s, s, 0.5f, c, 1, 1}, {0, s, 0.5f, c, 0, 1}};
            std::memcpy(data, quad, sizeof(quad));
            buffers[b]->Unlock();
        }
        // The matrices are built once here, so the timed loops only pass pointers to them. Draw 85
        // is column 5 of row 2, which gives a translation of (30, 12).
        for (int i = 0; i < kDraws; ++i) {
            D3DMATRIX& m = world[i];
            std::memset(&m, 0, sizeof(m));
            m._11 = m._22 = m._33 = m._44 = 1.0f;
            m._41 = (float)(i % kQuadsPerRow) * kCell;
            m._42 = (float)((i / kQuadsPerRow) % 40) * kCell;
        }
        // Screen-space orthographic projection.
        D3DMATRIX proj = {};
        // Maps x from 0..320 to -1..1 and y from 0..240 to 1..-1, so y grows downwards as on the
        // screen; z passes through unchanged.
        proj._11 = 2.0f / 320;
        proj._22 = -2.0f / 240;
        proj._33 = 1.0f;
        proj._41 = -1.0f;
        proj._42 = 1.0f;
        proj._44 = 1.0f;
        RwD3D9SetTransform(D3DTS_PROJECTION, &proj);
        RwD3D9SetTransform(D3DTS_VIEW, nullptr);
        // Also set on the device itself, because DrawStraight goes round the driver and makes no
        // driver draw.
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        ok = true;
    }
    ~Frame() {
        // Rasters go before the engine that made them closes. The null test covers a constructor
        // that returned before creating them.
        for (RwRaster* r : textures)
            if (r) RwRasterDestroy(r);
        RwEngineClose();
        RwEngineTerm();
        D3D9TestResetConfig();
    }
};

// Draw i's state: meshes come in runs, so most changes repeat the previous value.
struct DrawState {
    int texture, buffer;
    RwUInt32 srcBlend, zWrite, cull;
};
// The runs are 8 draws for the texture, 16 for the buffer, 25 for culling, 50 for the blend and
// 100 for depth writes. Draw 130 gets texture 0, buffer 0, source alpha blending, no depth writes
// and no culling. DrawStraight hands these numbers to the device as they are, so the engine's
// constants must equal Direct3D's.
DrawState StateOf(int i) {
    return {(i / 8) & 1, (i / 16) & 1, (i / 50) & 1 ? (RwUInt32)rwBLENDONE : (RwUInt32)rwBLENDSRCALPHA,
            (i / 100) & 1 ? 0u : 1u, (i / 25) & 1 ? (RwUInt32)rwCULLMODENONE : (RwUInt32)rwCULLMODECW};
}

void DrawThroughDriver(Frame& f, bool redundant) {
    RwD3D9SetFVF(kFvf);
    for (int i = 0; i < kDraws; ++i) {
        const DrawState s = StateOf(i);
        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, f.textures[s.texture]);
        RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, Value(s.srcBlend));
        RwD3D9RenderStateSet(rwRENDERSTATEZWRITEENABLE, Value(s.zWrite));
        RwD3D9RenderStateSet(rwRENDERSTATECULLMODE, Value(s.cull));
        if (redundant) {
            // Two passes over five states make the ten extra sets.
            for (int k = 0; k < 2; ++k) {
                RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, Value(rwBLENDINVSRCALPHA));
                RwD3D9RenderStateSet(rwRENDERSTATEZTESTENABLE, Value(1));
                RwD3D9RenderStateSet(rwRENDERSTATESHADEMODE, Value(rwSHADEMODEGOURAUD));
                RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, Value(0));
                // Repeats the value set just above for this draw; a fixed value would become a
                // real change in the runs that use rwBLENDONE.
                RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, Value(s.srcBlend));
            }
        }
        RwD3D9SetTransform(D3DTS_WORLD, &f.world[i]);
        RwD3D9SetStreamSource(0, f.buffers[s.buffer], 0, sizeof(Vertex));
        RwD3D9DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
}

// The baseline: every state goes to the device on every draw, even when it repeats the last value.
void DrawStraight(Frame& f, IDirect3DDevice9* dev) {
    dev->SetFVF(kFvf);
    for (int i = 0; i < kDraws; ++i) {
        const DrawState s = StateOf(i);
        dev->SetTexture(0, RwD3D9RasterGetTexture(f.textures[s.texture]));
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, s.srcBlend);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, s.zWrite);
        dev->SetRenderState(D3DRS_CULLMODE, s.cull);
        dev->SetTransform(D3DTS_WORLD, &f.world[i]);
        dev->SetStreamSource(0, f.buffers[s.buffer], 0, sizeof(Vertex));
        dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
}

// Mode 0 draws through the driver, 1 straight to the device, and 2 through the driver with the
// redundant sets. Setup stays outside the timed loop, while Present is inside it.
void RunFrame(benchmark::State& state, int mode) {
    Frame f;
    if (!f.ok) {
        state.SkipWithError("the driver did not start");
        return;
    }
    IDirect3DDevice9* dev = RwD3D9GetCurrentD3DDevice();
    // Set on both sides, since the straight path does not use the driver's stage states.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    RwD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    for (auto _ : state) {
        dev->BeginScene();
        if (mode == 1)
            DrawStraight(f, dev);
        else
            DrawThroughDriver(f, mode == 2);
        dev->EndScene();
        dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Items are draws, so the reported rate is draws per second.
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_DriverFrame(benchmark::State& state) { RunFrame(state, 0); }
void BM_DeviceFrame(benchmark::State& state) { RunFrame(state, 1); }
void BM_DriverFrameRedundantStates(benchmark::State& state) { RunFrame(state, 2); }

// The ten redundant sets per draw of (c) alone, 20,000 a frame, without drawing.
void BM_RedundantStateSetsOfAFrame(benchmark::State& state) {
    // Nothing is drawn from it, but the driver must be running to take the state sets.
    Frame f;
    if (!f.ok) {
        state.SkipWithError("the driver did not start");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            for (int k = 0; k < 2; ++k) {
                RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, Value(rwBLENDINVSRCALPHA));
                RwD3D9RenderStateSet(rwRENDERSTATEZTESTENABLE, Value(1));
                RwD3D9RenderStateSet(rwRENDERSTATESHADEMODE, Value(rwSHADEMODEGOURAUD));
                RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, Value(0));
                // Constant here, unlike in DrawThroughDriver, so after the first pass no set
                // changes a value.
                RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, Value(rwBLENDSRCALPHA));
            }
        }
        // With no draw in the loop, the flush is called explicitly and its cost counts in each
        // iteration.
        RwD3D9FlushRenderStates();
    }
    state.SetItemsProcessed(state.iterations() * kDraws * 10);
}

// On a shared machine the fastest repetition is the steadiest figure of each.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The "min" figure is taken across repetitions, so it needs a run with --benchmark_repetitions
// above 1.
BENCHMARK(BM_DeviceFrame)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_DriverFrame)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_DriverFrameRedundantStates)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_RedundantStateSetsOfAFrame)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

}  // namespace

// Mip-mapped sampling throughput of the software device at 800 x 600, with
// the textures a game loads: 256 x 256 with a full mip chain. Scenes:
// full-screen layers (overdraw 3, 1.25 texels per pixel, so the level is the
// same over each triangle), the same with two stages, lighting, blending and
// fog, a floor in perspective seen at a grazing angle (the level changes
// across each triangle), and 100,000 small triangles of 8-pixel legs. Each
// runs with the nearest and the linear mip filter. The second argument is the
// number of worker threads besides the calling thread.
//
// Instruction counts per frame are steadier than times on a loaded machine:
// valgrind --tool=callgrind --toggle-collect='*MipScene::Frame*' with
// --benchmark_filter=BM_Layers/1/0 --benchmark_min_time=0.000001 runs one frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/d3d9_bench_states.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

constexpr UINT kWidth = 800, kHeight = 600;
constexpr UINT kTextureSize = 256;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color;
    float u0, v0, u1, v1;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;

enum class Layout { kLayers, kFloor, kSmall };

struct MipScene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DTexture9* tex[2] = {};
    std::vector<Vertex> vertices;
    double pixels = 0;  // pixels drawn per frame, overdraw included

    MipScene(int threads, Layout layout) {
        D3D9TestSetThreadCount(threads);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = D3D9TestWindowedParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
        for (int t = 0; t < 2; ++t) {
            dev->CreateTexture(kTextureSize, kTextureSize, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[t], nullptr);
            for (UINT l = 0; l < tex[t]->GetLevelCount(); ++l) {
                D3DSURFACE_DESC desc;
                D3DLOCKED_RECT lr;
                tex[t]->GetLevelDesc(l, &desc);
                tex[t]->LockRect(l, &lr, nullptr, 0);
                // A checker whose colour tells the level apart.
                for (UINT y = 0; y < desc.Height; ++y)
                    for (UINT x = 0; x < desc.Width; ++x)
                        static_cast<DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x] =
                            ((x ^ y) & 4) ? 0xC0FFFFFF - l * 0x00101010 : (t ? 0xFF4080C0 : 0x80C08040) + l * 0x0008;
                tex[t]->UnlockRect(l);
            }
        }
        switch (layout) {
        case Layout::kLayers: MakeLayers(); break;
        case Layout::kFloor: MakeFloor(); break;
        case Layout::kSmall: MakeSmall(); break;
        }
    }

    ~MipScene() {
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        tex[0]->Release();
        tex[1]->Release();
        dev->Release();
        d3d->Release();
    }

    // Orthographic view of the screen in pixels, z from 0 to 100.
    void ScreenProjection() {
        D3DMATRIX proj = {{{2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 0.01f, 0, -1, 1, 0, 1}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
    }

    void Quad(float x0, float y0, float x1, float y1, float z, DWORD c, float u0, float v0, float du, float dv) {
        Vertex a = {x0, y0, z, 0, 0, -1, c, u0, v0, u0, v0};
        Vertex b = {x1, y0, z, 0, 0, -1, c, u0 + du, v0, u0 + du, v0};
        Vertex d = {x0, y1, z, 0, 0, -1, c, u0, v0 + dv, u0, v0 + dv};
        Vertex e = {x1, y1, z, 0, 0, -1, c, u0 + du, v0 + dv, u0 + du, v0 + dv};
        for (const Vertex& v : {a, b, d, b, e, d})
            vertices.push_back(v);
    }

    // Three layers of 25 x 25 pixel quads over the whole target, back to front.
    void MakeLayers() {
        ScreenProjection();
        constexpr int kCell = 25;
        const float span = kCell * 1.25f / kTextureSize;
        for (int l = 0; l < 3; ++l) {
            float z = 80.0f - 30.0f * l, shift = 7.0f * l;
            for (int cy = -1; cy <= static_cast<int>(kHeight) / kCell; ++cy)
                for (int cx = -1; cx <= static_cast<int>(kWidth) / kCell; ++cx) {
                    float x0 = cx * kCell + shift, y0 = cy * kCell + shift;
                    DWORD c = 0x80000000u | static_cast<DWORD>((cx * 40) & 255) << 16 |
                              static_cast<DWORD>((cy * 50) & 255) << 8 | 0x80;
                    Quad(x0, y0, x0 + kCell, y0 + kCell, z, c, cx * span, cy * span, span, span);
                }
        }
        pixels = 3.0 * kWidth * kHeight;
    }

    // A 64 x 64 grid of quads on the ground, seen from eye height 2 with a
    // 90-degree field of view: near texels are magnified, far ones shrink
    // through every level.
    void MakeFloor() {
        D3DMATRIX proj = {{{0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.0f, 1, 0, 0, -0.1f, 0}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        D3DMATRIX view = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1}}};  // eye at height 2
        dev->SetTransform(D3DTS_VIEW, &view);
        constexpr int kGrid = 64;
        constexpr float kSize = 2.0f;
        for (int gz = 0; gz < kGrid; ++gz)
            for (int gx = -kGrid / 2; gx < kGrid / 2; ++gx) {
                float x0 = gx * kSize, z0 = 0.2f + gz * kSize, x1 = x0 + kSize, z1 = z0 + kSize;
                DWORD c = 0xFF808080u | static_cast<DWORD>((gx * 24) & 127) << 16;
                Vertex a = {x0, 0, z0, 0, 1, 0, c, 0, 0, 0, 0};
                Vertex b = {x1, 0, z0, 0, 1, 0, c, 4, 0, 4, 0};
                Vertex d = {x0, 0, z1, 0, 1, 0, c, 0, 4, 0, 4};
                Vertex e = {x1, 0, z1, 0, 1, 0, c, 4, 4, 4, 4};
                for (const Vertex& v : {a, b, d, b, e, d})
                    vertices.push_back(v);
            }
        pixels = 0.5 * kWidth * kHeight;  // the lower half of the screen
    }

    // 100,000 right triangles with 8-pixel legs scattered over the target.
    void MakeSmall() {
        ScreenProjection();
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int i = 0; i < 50000; ++i) {
            float x = static_cast<float>(next() % (kWidth - 8)), y = static_cast<float>(next() % (kHeight - 8));
            float z = static_cast<float>(next() % 90) + 5;
            DWORD c = 0xC0000000u | (next() & 0xFFFFFF);
            float u = static_cast<float>(next() % 256) / 256.0f;
            Quad(x, y, x + 8, y + 8, z, c, u, u, 10.0f / kTextureSize, 10.0f / kTextureSize);
        }
        pixels = 100000 * 32.0;
    }

    [[gnu::noinline]] void Frame() {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        dev->BeginScene();
        dev->SetFVF(kFvf);
        // Batches of 200 quads, as a game draws meshes.
        for (size_t i = 0; i < vertices.size(); i += 1200) {
            UINT tris = static_cast<UINT>(std::min<size_t>(1200, vertices.size() - i) / 3);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, tris, &vertices[i], sizeof(Vertex));
        }
        dev->EndScene();
    }

    // One bilinear-filtered mip-mapped stage modulating the diffuse colour.
    void OneStage(DWORD mipFilter) {
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetTexture(0, tex[0]);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, mipFilter);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }

    // Two mip-mapped stages, one directional light, alpha blending, linear fog.
    void TwoStagesLitBlendedFogged(DWORD mipFilter) {
        IDirect3DDevice9* d = dev;
        SetLitBlendedFoggedStates(d);
        SetTwoModulatedStages(d, tex, mipFilter);
    }
};

DWORD MipFilterOf(const benchmark::State& state) { return state.range(0) ? D3DTEXF_LINEAR : D3DTEXF_POINT; }

void Run(benchmark::State& state, MipScene& scene) {
    for (auto _ : state)
        scene.Frame();
    state.counters["pixels/s"] = benchmark::Counter(scene.pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(scene.vertices.size() / 3),
                                                       benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Layers(benchmark::State& state) {
    MipScene scene(static_cast<int>(state.range(1)), Layout::kLayers);
    scene.OneStage(MipFilterOf(state));
    Run(state, scene);
}

void BM_LayersTwoStagesLitBlendedFogged(benchmark::State& state) {
    MipScene scene(static_cast<int>(state.range(1)), Layout::kLayers);
    scene.TwoStagesLitBlendedFogged(MipFilterOf(state));
    Run(state, scene);
}

void BM_PerspectiveFloor(benchmark::State& state) {
    MipScene scene(static_cast<int>(state.range(1)), Layout::kFloor);
    scene.OneStage(MipFilterOf(state));
    Run(state, scene);
}

void BM_SmallTriangles(benchmark::State& state) {
    MipScene scene(static_cast<int>(state.range(1)), Layout::kSmall);
    scene.OneStage(MipFilterOf(state));
    Run(state, scene);
}

// Arguments: mip filter (0 nearest, 1 linear), worker threads.
void Args(benchmark::internal::Benchmark* b) {
    for (int mip : {0, 1})
        for (int threads : {0, 1, 3, 7})
            b->Args({mip, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_Layers)->Apply(Args);
BENCHMARK(BM_LayersTwoStagesLitBlendedFogged)->Apply(Args);
BENCHMARK(BM_PerspectiveFloor)->Apply(Args);
BENCHMARK(BM_SmallTriangles)->Apply(Args);

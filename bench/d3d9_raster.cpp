// Rasterizer throughput of the software device at 800 x 600, average overdraw
// 3 (three layers of 25 x 25 pixel quads over the whole target, drawn back to
// front): (a) flat-shaded, (b) bilinear-textured and depth-tested, (c) two
// textures, lit, alpha-blended and fogged. Then a perspective view of a
// ground plane and a wall seen at grazing angles with trilinear filtering of
// mip-mapped textures: (d) one stage, (e) two stages lit, blended and fogged.
// Last (f) particles as the effects draw them: 96 x 96 pixel quads facing the
// view, a soft round bilinear texture modulated by the diffuse colour,
// depth-tested without writes, alpha-tested and alpha-blended, twelve layers.
// The argument is the number of worker threads besides the calling thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/d3d9_bench_states.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

// Measures how fast the device fills pixels by drawing prepared triangle lists over and over. Each
// benchmark builds a Scene, which owns the device, two textures and the vertex lists, and may then
// swap the lists for other geometry. It sets its render, sampler and stage states once and times
// nothing but Frame, which clears the target and sends the lists in order. Report then turns the
// scene's per-frame pixel and triangle counts into rates. Geometry has to be swapped before
// textures are bound, because one swap also replaces a texture.
constexpr UINT kWidth = 800, kHeight = 600;
constexpr int kCell = 25, kLayers = 3;

// Field order and sizes must match kFvf, since the device reads the raw bytes: position, normal,
// diffuse colour, then two pairs of texture coordinates, 44 bytes in all.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color;
    float u0, v0, u1, v1;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;

// Holds raw COM pointers that the destructor releases, so pass it by reference: a copy would
// release them a second time.
struct Scene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DTexture9* tex[2] = {};
    // Frame draws these lists from index 0 up, so the index decides what is painted over what. A
    // list may be empty, and Frame then sends nothing for it.
    std::vector<Vertex> layers[kLayers];

    explicit Scene(int threads) {
        D3D9TestSetThreadCount(threads);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = D3D9TestWindowedParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
        for (int t = 0; t < 2; ++t) {
            // Zero levels with D3DUSAGE_AUTOGENMIPMAP gives a full chain below 64 x 64, so just
            // the top level is written here and the smaller ones are generated from it. The
            // trilinear runs depend on that chain.
            dev->CreateTexture(64, 64, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[t], nullptr);
            D3DLOCKED_RECT lr;
            tex[t]->LockRect(0, &lr, nullptr, 0);
            // Bit 3 of x ^ y flips every 8 texels along either axis, giving a checkerboard of 8 x
            // 8 squares. The index takes rows to be 64 texels, or 256 bytes, apart.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    static_cast<DWORD*>(lr.pBits)[y * 64 + x] =
                        ((x ^ y) & 8) ? 0xC0FFFFFF : (t ? 0xFF4080C0 : 0x80C08040);
            tex[t]->UnlockRect(0);
        }
        // Orthographic view of the screen in pixels, z from 0 to 100.
        D3DMATRIX proj = {{{2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 0.01f, 0, -1, 1, 0, 1}}};
        // With the world and view transforms left at identity, a vertex at (400, 300, 80) lands at
        // (0, 0, 0.8), the middle of the target.
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        for (int l = 0; l < kLayers; ++l) {
            // Depths are 80, 50 and 20, so each later layer is nearer and passes a less-or-equal
            // depth test over the one before. That keeps the overdraw at three even with depth
            // testing on.
            float z = 80.0f - 30.0f * l;
            float shift = 7.0f * l;
            // The extra cell at -1 fills the gap the shift opens at the left and top: with a shift
            // of 14 it spans -11 to 14. Columns run from -1 to 32 and rows from -1 to 24, which is
            // 884 quads a layer, some wholly outside the target.
            for (int cy = -1; cy <= static_cast<int>(kHeight) / kCell; ++cy)
                for (int cx = -1; cx <= static_cast<int>(kWidth) / kCell; ++cx) {
                    float x0 = cx * kCell + shift, y0 = cy * kCell + shift;
                    float x1 = x0 + kCell, y1 = y0 + kCell;
                    // The mask keeps each channel in a byte even for the cell at -1: -40 & 255 is
                    // 216. Alpha is 0x80, about half, for the blended run.
                    DWORD c = 0x80000000u | static_cast<DWORD>((cx * 40) & 255) << 16 |
                              static_cast<DWORD>((cy * 50) & 255) << 8 | 0x80;
                    Vertex a = {x0, y0, z, 0, 0, -1, c, 0, 0, 0, 0};
                    Vertex b = {x1, y0, z, 0, 0, -1, c, 1, 0, 2, 0};
                    Vertex d = {x0, y1, z, 0, 0, -1, c, 0, 1, 0, 2};
                    Vertex e = {x1, y1, z, 0, 0, -1, c, 1, 1, 2, 2};
                    // Two triangles sharing the edge b-d, both clockwise on the screen.
                    for (const Vertex& v : {a, b, d, b, e, d})
                        layers[l].push_back(v);
                }
        }
    }

    ~Scene() {
        // A bound texture is also referenced by the device, so both stages are emptied before the
        // scene gives up its own references. The device goes after its textures, and the Direct3D
        // object last.
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        tex[0]->Release();
        tex[1]->Release();
        dev->Release();
        d3d->Release();
    }

    // Pixels actually covered by the layers inside the target (not counted
    // for the perspective scene).
    double pixelsPerFrame = static_cast<double>(kWidth) * kHeight * kLayers;
    // Counts what is submitted, including quads outside the target: the default layers give 3 x
    // 884 x 2 = 5304.
    size_t Triangles() const {
        size_t n = 0;
        for (const auto& l : layers)
            n += l.size() / 3;
        return n;
    }

    // The layers replaced by a ground plane and a wall running away from a
    // camera at the origin looking down +z, under a 60-degree perspective:
    // most of their pixels are minified along one axis far more than along
    // the other, and the textures repeat every two units.
    void PerspectiveGroundAndWall() {
        D3DMATRIX proj = {};
        // ys is the cotangent of 30 degrees, half the vertical field of view, and xs scales it by
        // 600 / 800 to keep shapes undistorted.
        const float zn = 0.5f, zf = 300.0f, ys = 1.7320508f, xs = ys * kHeight / kWidth;
        proj.m[0][0] = xs;
        proj.m[1][1] = ys;
        // Together with m[3][2] this maps z = zn to depth 0 and z = zf to depth 1 after the
        // division by w, which m[2][3] sets to the view-space z.
        proj.m[2][2] = zf / (zf - zn);
        proj.m[2][3] = 1;
        proj.m[3][2] = -zn * zf / (zf - zn);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        for (auto& l : layers)
            l.clear();
        // Zero tells Report to leave out the pixel rate, as the covered area is not worked out for
        // this view.
        pixelsPerFrame = 0;
        auto quad = [&](std::vector<Vertex>* out, const float(&p)[4][3], const float(&n)[3], DWORD c,
                        const float(&uv)[4][2]) {
            Vertex v[4];
            // The second coordinate pair is the first with u and v exchanged, so a second stage
            // samples its texture turned against the first.
            for (int k = 0; k < 4; ++k)
                v[k] = {p[k][0], p[k][1], p[k][2], n[0], n[1], n[2], c, uv[k][0], uv[k][1], uv[k][1], uv[k][0]};
            for (int k : {0, 1, 2, 1, 3, 2})
                out->push_back(v[k]);
        };
        const float up[3] = {0, 1, 0}, left[3] = {-1, 0, 0};
        // Fifty rows of 4 units reach from z = 1 to z = 201, inside the far plane at 300. The
        // ground adds 800 quads to the first list and the wall 150 to the second, 1900 triangles
        // together; the third list stays empty.
        for (int row = 0; row < 50; ++row) {
            const float z0 = 1.0f + 4.0f * row, z1 = z0 + 4.0f;
            for (int col = 0; col < 16; ++col) {
                const float x0 = -40.0f + 5.0f * col, x1 = x0 + 5.0f;
                const float g[4][3] = {{x0, -1.5f, z1}, {x1, -1.5f, z1}, {x0, -1.5f, z0}, {x1, -1.5f, z0}};
                // Coordinates are world positions halved and run far outside 0 to 1, up to 100.5
                // along z, so they rely on the default wrap addressing.
                const float guv[4][2] = {{x0 / 2, z1 / 2}, {x1 / 2, z1 / 2}, {x0 / 2, z0 / 2}, {x1 / 2, z0 / 2}};
                quad(&layers[0], g, up, 0xFFFFFFFFu, guv);
            }
            for (int band = 0; band < 3; ++band) {
                const float y0 = -1.5f + 2.5f * band, y1 = y0 + 2.5f;
                const float w[4][3] = {{3, y1, z0}, {3, y1, z1}, {3, y0, z0}, {3, y0, z1}};
                const float wuv[4][2] = {{z0 / 2, y1 / 2}, {z1 / 2, y1 / 2}, {z0 / 2, y0 / 2}, {z1 / 2, y0 / 2}};
                quad(&layers[1], w, left, 0xFFFFFFFFu, wuv);
            }
        }
    }

    // The layers replaced by twelve layers of 96 x 96 quads facing the view,
    // each layer's shifted by a third of a quad, in a soft round texture's
    // coordinates: tex[0] becomes that texture, of one level as the
    // effects' are.
    void Particles() {
        constexpr int kSize = 96, kParticleLayers = 12;
        // The old texture is released here, so a benchmark must call this before it binds tex[0].
        // The destructor later releases the replacement through the same pointer.
        tex[0]->Release();
        dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[0], nullptr);
        D3DLOCKED_RECT lr;
        tex[0]->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
                // Alpha falls with the squared distance from the centre: 254 at the middle texels,
                // 7 halfway along an edge, and clamped to 0 in the corners, where the distance
                // passes 1.
                const float a = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
                static_cast<DWORD*>(lr.pBits)[y * 64 + x] =
                    static_cast<DWORD>(a * 255.0f) << 24 | 0xE0C0A0u | static_cast<DWORD>((x ^ y) & 7) << 2;
            }
        tex[0]->UnlockRect(0);
        for (auto& l : layers)
            l.clear();
        pixelsPerFrame = 0;
        for (int layer = 0; layer < kParticleLayers; ++layer) {
            // The shift cycles through 0, 32 and 64 pixels across, and half of that down, while
            // the depth steps from 60 to 16.
            const float z = 60.0f - 4.0f * layer, shift = static_cast<float>(layer * kSize / 3 % kSize);
            for (int cy = -1; cy <= static_cast<int>(kHeight) / kSize; ++cy)
                for (int cx = -1; cx <= static_cast<int>(kWidth) / kSize; ++cx) {
                    const float x0 = cx * kSize + shift, y0 = cy * kSize + shift * 0.5f;
                    const float x1 = x0 + kSize, y1 = y0 + kSize;
                    const DWORD c = 0xB0000000u | static_cast<DWORD>(128 + (cx * 40 & 127)) << 16 |
                                    static_cast<DWORD>(128 + (cy * 50 & 127)) << 8 | 0xA0;
                    const Vertex a = {x0, y0, z, 0, 0, -1, c, 0, 0, 0, 0};
                    const Vertex b = {x1, y0, z, 0, 0, -1, c, 1, 0, 0, 0};
                    const Vertex d = {x0, y1, z, 0, 0, -1, c, 0, 1, 0, 0};
                    const Vertex e = {x1, y1, z, 0, 0, -1, c, 1, 1, 0, 0};
                    // Twelve layers are dealt round the three lists, so Frame draws them in the
                    // order 0, 3, 6, 9, then 1, 4, 7, 10, then 2, 5, 8, 11.
                    for (const Vertex& v : {a, b, d, b, e, d})
                        layers[layer % kLayers].push_back(v);
                    const float w = std::min(x1, static_cast<float>(kWidth)) - std::max(x0, 0.0f);
                    const float h = std::min(y1, static_cast<float>(kHeight)) - std::max(y0, 0.0f);
                    // Both sides need the test, since two negative ones would multiply to a
                    // positive area: the last quad at shift 64 starts at (832, 608), giving -32
                    // and -8. The clipped areas add up to twelve full screens, 5,760,000 pixels.
                    if (w > 0 && h > 0) pixelsPerFrame += w * h;
                }
        }
    }

    // Sets no state besides the vertex format, so whatever the benchmark set before its loop holds
    // for each frame.
    void Frame() {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        dev->BeginScene();
        dev->SetFVF(kFvf);
        for (const auto& l : layers) {
            // Batches of 200 quads, as a game draws meshes.
            for (size_t i = 0; i < l.size(); i += 1200) {
                // 1200 vertices are 200 whole quads, so a batch never splits one. A default layer
                // of 5304 vertices goes out as four full batches and a last one of 168 triangles.
                UINT tris = static_cast<UINT>(std::min<size_t>(1200, l.size() - i) / 3);
                dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, tris, &l[i], sizeof(Vertex));
            }
        }
        dev->EndScene();
    }
};

// An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
// time, so per-frame amounts go in, and a plain 1 yields frames per second.
void Report(benchmark::State& state, const Scene& scene) {
    if (scene.pixelsPerFrame > 0)
        state.counters["pixels/s"] =
            benchmark::Counter(scene.pixelsPerFrame, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(scene.Triangles()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FlatShaded(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    IDirect3DDevice9* d = scene.dev;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Without a depth test the three layers simply overwrite one another in list order.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    // Selecting the diffuse argument for colour and alpha keeps texture reads out of this run.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (auto _ : state)
        scene.Frame();
    Report(state, scene);
}

void BM_BilinearDepthTested(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    IDirect3DDevice9* d = scene.dev;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetTexture(0, scene.tex[0]);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // 64 texels fall on 25 pixels, so the minification filter is the one at work; the mip filter
    // stays at its default of none, which samples the top level.
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (auto _ : state)
        scene.Frame();
    Report(state, scene);
}

void BM_TwoStageLitBlendedFogged(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    IDirect3DDevice9* d = scene.dev;
    SetLitBlendedFoggedStates(d);
    // The perspective counterpart passes D3DTEXF_LINEAR here instead.
    SetTwoModulatedStages(d, scene.tex, D3DTEXF_NONE);
    for (auto _ : state)
        scene.Frame();
    Report(state, scene);
}

// Trilinear filtering on the stages that read a texture.
void SetTrilinear(IDirect3DDevice9* d, DWORD stage) {
    d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Blends the two nearest mip levels, so the texture needs a chain like the one Scene's
    // constructor asks for.
    d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
}

void BM_PerspectiveTrilinear(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    scene.PerspectiveGroundAndWall();
    IDirect3DDevice9* d = scene.dev;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    // The wall's triangles run counter-clockwise on the screen, unlike the ground's, so the
    // default culling would drop the whole wall.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetTexture(0, scene.tex[0]);
    SetTrilinear(d, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (auto _ : state)
        scene.Frame();
    Report(state, scene);
}

void BM_PerspectiveTrilinearTwoStageLitBlendedFogged(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    scene.PerspectiveGroundAndWall();
    IDirect3DDevice9* d = scene.dev;
    SetLitBlendedFoggedStates(d);
    SetTwoModulatedStages(d, scene.tex, D3DTEXF_LINEAR);
    for (auto _ : state)
        scene.Frame();
    Report(state, scene);
}

void BM_BlendedParticles(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    scene.Particles();
    IDirect3DDevice9* d = scene.dev;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    // Depth stays at the cleared 1.0, so each layer passes the test whatever order the lists hold
    // them in, and the full overdraw is kept.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Greater than 0 rejects the fully transparent corners before blending, where they would leave
    // the target unchanged anyway.
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTexture(0, scene.tex[0]);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Clamping stops the bilinear filter from mixing in texels of the opposite edge at the quad's
    // borders.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Alpha is modulated as well as colour, so the round falloff is scaled by the vertex alpha of
    // 0xB0: 254 at the centre becomes about 175.
    for (D3DTEXTURESTAGESTATETYPE op : {D3DTSS_COLOROP, D3DTSS_ALPHAOP})
        d->SetTextureStageState(0, op, D3DTOP_MODULATE);
    for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG1, D3DTSS_ALPHAARG1})
        d->SetTextureStageState(0, arg, D3DTA_TEXTURE);
    for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG2, D3DTSS_ALPHAARG2})
        d->SetTextureStageState(0, arg, D3DTA_DIFFUSE);
    for (auto _ : state)
        scene.Frame();
    Report(state, scene);
}

}  // namespace

// The arguments 0 and 1 are the worker threads given to Scene. Rates use wall-clock time, because
// the calling thread's CPU time would not include work done on a worker.
BENCHMARK(BM_FlatShaded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilinearDepthTested)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoStageLitBlendedFogged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerspectiveTrilinear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerspectiveTrilinearTwoStageLitBlendedFogged)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlendedParticles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The device's waits for its rasterizer workers: reading or writing a surface
// waits only for what still writes (or copies from) that surface, and clears
// and copies queued after the draws give the pixels of the synchronous ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/platform/d3d9/d3d9_test_util.h"

namespace {

// A render-target texture of the device and its level surface (released by the caller).
struct QueueTarget {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    QueueTarget(const TestDevice& dev, UINT size) {
        EXPECT_EQ(dev->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                     nullptr),
                  D3D_OK);
        if (texture) texture->GetSurfaceLevel(0, &surface);
    }
    ~QueueTarget() {
        if (surface) surface->Release();
        if (texture) texture->Release();
    }
};

// Textured quads select the texture's colour, untextured ones the diffuse colour.
void QueueSelectTexture(const TestDevice& dev) {
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

}  // namespace

// Drawing into one texture and then reading another (sampling it, locking
// it) does not wait for the draws; sampling the texture drawn into queues its
// decoding after them, also when it is drawn into and sampled again, blurred
// into another texture as the shadows are. Every frame is the one drawn
// without workers.
TEST(D3D9DrawQueue, ReadingATextureWaitsOnlyForWhatWritesIt) {
    const bool beside = QueueRunsBeside();
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(32, 32);
        QueueSelectTexture(dev);
        QueueTarget drawn(dev, 32), blurred(dev, 32);
        IDirect3DTexture9* still = dev.SolidTexture(2, 2, {0xFF2040C0u, 0xFFC04020u, 0xFF808080u, 0xFF10F010u});
        IDirect3DSurface9* back = nullptr;
        dev->GetRenderTarget(0, &back);
        const int before = D3D9TestRasterWaits(dev.device);
        dev->SetRenderTarget(0, drawn.surface);
        dev->SetTexture(0, nullptr);
        dev.Quad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFF00FF00u);
        dev.Quad(3.5f, 5.5f, 20.5f, 12.5f, 0xFFFF00FFu);
        dev->SetRenderTarget(0, back);
        dev->SetTexture(0, still);
        dev.Quad(-0.5f, -0.5f, 15.5f, 31.5f, 0xFFFFFFFFu);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(still->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        still->UnlockRect(0);
        dev->SetTexture(0, drawn.texture);
        dev.Quad(15.5f, -0.5f, 31.5f, 15.5f, 0xFFFFFFFFu);
        // Drawn into again and copied, shifted, into a second texture and back.
        dev->SetRenderTarget(0, drawn.surface);
        dev->SetTexture(0, nullptr);
        dev.Quad(10.5f, 14.5f, 30.5f, 28.5f, 0xFF0000FFu);
        dev->SetRenderTarget(0, blurred.surface);
        dev->SetTexture(0, drawn.texture);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev.Quad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFFu, 0.5f, 0.5f / 32, 0.5f / 32, 1 + 0.5f / 32, 1 + 0.5f / 32);
        dev->SetRenderTarget(0, drawn.surface);
        dev->SetTexture(0, blurred.texture);
        dev.Quad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFFu);
        dev->SetRenderTarget(0, back);
        dev->SetTexture(0, drawn.texture);
        dev.Quad(15.5f, 15.5f, 31.5f, 31.5f, 0xFFFFFFFFu);
        dev->SetTexture(0, nullptr);
        if (threads == 1 && beside) {
            EXPECT_EQ(D3D9TestRasterWaits(dev.device), before) << "nothing waited for";
        }
        std::vector<DWORD> pixels = dev.Pixels();
        back->Release();
        still->Release();
        return pixels;
    };
    const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
    EXPECT_EQ(frame[5 * 32 + 2], 0xFF2040C0u) << "the still texture, stretched";
    EXPECT_EQ(frame[4 * 32 + 18], 0xFFFF00FFu) << "the texture drawn into, shrunk";
    EXPECT_EQ(frame[2 * 32 + 30], 0xFF00FF00u);
    EXPECT_EQ(frame[24 * 32 + 26], 0xFF0000FFu) << "drawn again and blurred";
    D3D9TestSetThreadCount(1);
}

// A present with draws queued waits for the frame presented before it, not
// for its own: those draws go on beside the next frame's work. Once the frame
// before is drawn, what its draws held bound is let go (a texture the
// application released during it is destroyed), without a full wait. Every
// frame is the one drawn without workers.
TEST(D3D9DrawQueue, PresentWaitsOnlyForTheFrameBefore) {
    const bool beside = QueueRunsBeside();
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(32, 24);
        QueueSelectTexture(dev);
        const int waits = D3D9TestRasterWaits(dev.device);
        IDirect3DTexture9* texture = dev.SolidTexture(2, 2, {0xFF2040C0u, 0xFFC04020u, 0xFF808080u, 0xFF10F010u});
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF400000u, 1.0f, 0);
        dev->SetTexture(0, texture);
        dev.Quad(-0.5f, -0.5f, 15.5f, 23.5f, 0xFFFFFFFFu);
        dev->SetTexture(0, nullptr);
        texture->Release();
        const int live = D3D9TestLiveObjectCount();
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040u, 1.0f, 0);
        dev.Quad(7.5f, 3.5f, 27.5f, 9.5f, 0xFF00FF00u);
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        if (threads == 1 && beside) {
            EXPECT_EQ(D3D9TestRasterWaits(dev.device), waits) << "neither present waited for everything queued";
            EXPECT_EQ(D3D9TestLiveObjectCount(), live - 1)
                << "the texture released in the first frame is let go at the second frame's present";
        }
        dev.Quad(19.5f, 11.5f, 31.5f, 23.5f, 0xFFFF0000u);
        return dev.Pixels();
    };
    const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
    EXPECT_EQ(frame[1 * 32 + 1], 0xFF000040u) << "the second frame's clear over the first frame";
    EXPECT_EQ(frame[5 * 32 + 10], 0xFF00FF00u);
    EXPECT_EQ(frame[20 * 32 + 25], 0xFFFF0000u) << "drawn after the second present";
    D3D9TestSetThreadCount(1);
}

// Clears queued after draws and before others, of the target alone, of the
// depth alone and of rectangles of both, give the pixels and depths of the
// clears made at once, without a wait for the workers.
TEST(D3D9DrawQueue, QueuedClearsGiveTheSynchronousPixels) {
    const bool beside = QueueRunsBeside();
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(40, 36);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010u, 1.0f, 0);
        const int before = D3D9TestRasterWaits(dev.device);
        dev.Quad(-0.5f, -0.5f, 39.5f, 35.5f, 0xFF808000u, 0.4f);
        dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.6f, 0);
        dev.Quad(4.5f, 2.5f, 30.5f, 20.5f, 0xFF0000FFu, 0.5f);
        const D3DRECT rects[2] = {{10, 10, 25, 30}, {0, 33, 40, 36}};
        dev->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFE0E0E0u, 0.45f, 0);
        dev.Quad(-0.5f, 7.5f, 39.5f, 15.5f, 0xFFFF0000u, 0.44f);
        dev.Quad(-0.5f, 16.5f, 39.5f, 24.5f, 0xFF00FF00u, 0.7f);
        D3DVIEWPORT9 vp = {20, 4, 12, 9, 0.0f, 1.0f};
        dev->SetViewport(&vp);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
        if (threads == 1 && beside) {
            EXPECT_EQ(D3D9TestRasterWaits(dev.device), before) << "the clears were queued";
        }
        std::vector<DWORD> pixels = dev.Pixels();
        IDirect3DSurface9* depth = nullptr;
        dev->GetDepthStencilSurface(&depth);
        std::vector<DWORD> z;
        D3D9TestReadSurface(depth, &z, nullptr, nullptr);
        depth->Release();
        pixels.insert(pixels.end(), z.begin(), z.end());
        return pixels;
    };
    const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
    EXPECT_EQ(frame[1 * 40 + 1], 0xFF808000u);
    EXPECT_EQ(frame[3 * 40 + 6], 0xFF0000FFu) << "drawn over the first quad after its depth was cleared";
    EXPECT_EQ(frame[12 * 40 + 12], 0xFFFF0000u) << "in front of the cleared rectangle";
    EXPECT_EQ(frame[20 * 40 + 12], 0xFFE0E0E0u) << "the cleared rectangle hides what lies behind";
    EXPECT_EQ(frame[34 * 40 + 5], 0xFFE0E0E0u);
    EXPECT_EQ(frame[5 * 40 + 25], 0xFF123456u) << "the viewport's clear";
    D3D9TestSetThreadCount(1);
}

// Copies of a texture just drawn into (same size, stretched with and without
// filtering, into a render-target texture and into system memory) and fills
// are queued after the draws that write their source, without a wait; a draw
// into the source after them waits for the copies; every frame is the one
// drawn without workers.
TEST(D3D9DrawQueue, QueuedCopiesGiveTheSynchronousPixels) {
    const bool beside = QueueRunsBeside();
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(48, 40);
        QueueSelectTexture(dev);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        QueueTarget source(dev, 32), same(dev, 32), small(dev, 16);
        IDirect3DSurface9* back = nullptr;
        dev->GetRenderTarget(0, &back);
        dev->SetRenderTarget(0, source.surface);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
        TestSequence next{5};
        for (int i = 0; i < 12; ++i) {
            const float x = static_cast<float>(next() % 28), y = static_cast<float>(next() % 28);
            dev.Quad(x - 0.5f, y - 0.5f, x + 3.5f + static_cast<float>(next() % 6), y + 4.5f,
                     0xFF000000u | (next() & 0xFFFFFF));
        }
        const int before = D3D9TestRasterWaits(dev.device);
        EXPECT_EQ(dev->StretchRect(source.surface, nullptr, same.surface, nullptr, D3DTEXF_NONE), D3D_OK);
        const RECT part = {3, 5, 29, 27}, into = {1, 2, 15, 13};
        EXPECT_EQ(dev->StretchRect(source.surface, &part, small.surface, &into, D3DTEXF_LINEAR), D3D_OK);
        const RECT corner = {0, 0, 8, 8};
        EXPECT_EQ(dev->StretchRect(source.surface, &part, small.surface, &corner, D3DTEXF_POINT), D3D_OK);
        const RECT fill = {20, 20, 30, 31};
        EXPECT_EQ(dev->ColorFill(same.surface, &fill, 0xFFABCDEFu), D3D_OK);
        if (threads == 1 && beside) {
            EXPECT_EQ(D3D9TestRasterWaits(dev.device), before) << "the copies were queued";
        }
        // The source drawn over once copied: the copies keep what it held.
        dev.Quad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFFu);
        IDirect3DSurface9* memory = nullptr;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
                  D3D_OK);
        EXPECT_EQ(dev->GetRenderTargetData(same.surface, memory), D3D_OK);
        // Both copies drawn side by side on the back buffer.
        dev->SetRenderTarget(0, back);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTexture(0, same.texture);
        dev.Quad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFFu);
        dev->SetTexture(0, small.texture);
        dev.Quad(31.5f, -0.5f, 47.5f, 15.5f, 0xFFFFFFFFu);
        dev->SetTexture(0, nullptr);
        std::vector<DWORD> pixels = dev.Pixels(), copied;
        D3D9TestReadSurface(memory, &copied, nullptr, nullptr);
        pixels.insert(pixels.end(), copied.begin(), copied.end());
        memory->Release();
        back->Release();
        return pixels;
    };
    const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
    EXPECT_EQ(frame[25 * 48 + 25], 0xFFABCDEFu) << "the fill over the copy";
    EXPECT_EQ(frame[48 * 40 + 25 * 32 + 25], 0xFFABCDEFu) << "read back into system memory";
    size_t white = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        white += frame[i] == 0xFFFFFFFFu;
    EXPECT_EQ(white, 0u) << "no copy shows the source drawn over after it";
    D3D9TestSetThreadCount(1);
}

namespace {

// Draws a grid of columns x rows squares over [0, w) x [0, h) as one list of
// triangles, each square in colours of the sequence, half of them see-through.
void QueueGrid(const TestDevice& dev, int columns, int rows, float w, float h, TestSequence* next) {
    std::vector<TLVertex> list;
    list.reserve(static_cast<size_t>(columns) * rows * 6);
    const float cw = w / static_cast<float>(columns), ch = h / static_cast<float>(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const float x0 = cw * static_cast<float>(c) - 0.5f, y0 = ch * static_cast<float>(r) - 0.5f;
            const float x1 = x0 + cw, y1 = y0 + ch;
            const DWORD a = (((*next)() & 1) ? 0xFF000000u : 0x80000000u) | ((*next)() & 0xFFFFFF);
            const DWORD b = (((*next)() & 1) ? 0xFF000000u : 0x80000000u) | ((*next)() & 0xFFFFFF);
            const TLVertex corner[4] = {{x0, y0, 0.5f, 1, a, 0, 0},
                                        {x1, y0, 0.5f, 1, a, 0, 0},
                                        {x0, y1, 0.5f, 1, b, 0, 0},
                                        {x1, y1, 0.5f, 1, b, 0, 0}};
            for (int i : {0, 1, 2, 1, 3, 2})
                list.push_back(corner[i]);
        }
    dev->SetFVF(kTLVertexFvf);
    EXPECT_EQ(
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.size() / 3), list.data(), sizeof(TLVertex)),
        D3D_OK);
}

// Blends the diffuse colour over the target by its alpha, so that the order
// of the draws shows in every pixel.
void QueueBlendDiffuse(const TestDevice& dev) {
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

}  // namespace

// Draws of many triangles and draws over the whole target go through the
// queue with the small ones, in order: a small draw after a large one, and a
// large one after small ones, waits for nothing, and every blended frame is
// the one drawn without workers. The first grid comes while nothing is
// queued (its vertices and triangles are made on every thread), the later
// ones while the workers still draw.
TEST(D3D9DrawQueue, LargeAndSmallDrawsShareOneQueue) {
    const bool beside = QueueRunsBeside();
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(192, 160);
        QueueBlendDiffuse(dev);
        TestSequence next{11};
        const int before = D3D9TestRasterWaits(dev.device);
        for (int round = 0; round < 3; ++round) {
            QueueGrid(dev, 48, 30, 192, 160, &next);  // 2,880 triangles
            for (int i = 0; i < 6; ++i) {
                const float x = static_cast<float>(next() % 170), y = static_cast<float>(next() % 140);
                dev.Quad(x - 0.5f, y - 0.5f, x + 20.5f, y + 18.5f, 0x90000000u | (next() & 0xFFFFFF));
            }
            dev.Quad(-0.5f, -0.5f, 191.5f, 159.5f, 0x60000000u | (next() & 0xFFFFFF));
            dev.Quad(10.5f, 20.5f, 30.5f, 40.5f, 0xC0000000u | (next() & 0xFFFFFF));
        }
        if (threads == 1 && beside) {
            EXPECT_EQ(D3D9TestRasterWaits(dev.device), before) << "no draw waited for the workers";
        }
        return dev.Pixels();
    };
    const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
    EXPECT_NE(frame[5 * 192 + 5], frame[100 * 192 + 150]);
    D3D9TestSetThreadCount(1);
}

// Triangle lists assembled sixteen triangles at a time give the frames of
// those assembled one by one, whatever the cull mode: random triangles under
// a perspective view, some behind the eye or past the guard band (their
// groups are clipped one by one), degenerate ones (a repeated corner, three
// corners in a row), slivers and specks between pixel centres; then a draw
// whose triangles all lie inside the view. All are blended, so that every
// lost, added or reordered triangle shows, with workers and without (where
// the grouped loop starts from the rows the assembly gave).
TEST(D3D9DrawQueue, TrianglesAssembledSixteenAtATimeAreThoseAssembledOneByOne) {
    struct Vertex {
        float x, y, z;
        DWORD color;
    };
    TestSequence next{5};
    auto coordinate = [&](float range) { return (static_cast<float>(next() % 20001) / 10000.0f - 1.0f) * range; };
    std::vector<Vertex> list;
    for (int i = 0; i < 3000; ++i) {
        const DWORD color = 0x50000000u | (next() & 0xFFFFFF);
        Vertex v[3];
        // The last draw's triangles all lie inside the view.
        const bool inside = i >= 2000;
        const int kind = static_cast<int>(inside ? 2 + next() % 8 : next() % 10);
        const float z = kind == 0 ? coordinate(3.0f) : 2.0f + static_cast<float>(next() % 100) / 10.0f;
        const float range = kind == 1 ? 2000.0f : inside ? 0.5f * z : 1.2f * z;
        for (Vertex& c : v)
            c = {coordinate(range), coordinate(range), z + coordinate(0.5f), color};
        if (kind == 2) v[2] = v[0];  // a repeated corner
        if (kind == 3) v[2] = {2 * v[1].x - v[0].x, 2 * v[1].y - v[0].y, 2 * v[1].z - v[0].z, color};  // in a row
        if (kind == 4 || kind == 5) {
            // A speck or sliver: corners within a few hundredths of a pixel
            // (a fifth of a unit is about 20 pixels at z 2..12).
            const float size = kind == 4 ? 0.0004f : 0.02f;
            v[1] = {v[0].x + size, v[0].y + size * 0.01f, v[0].z, color};
            v[2] = {v[0].x + size * 0.3f, v[0].y + size * (kind == 4 ? 0.9f : 0.02f), v[0].z, color};
        }
        for (const Vertex& c : v)
            list.push_back(c);
    }
    const bool beside = QueueRunsBeside();
    // The last case culls nothing but draws only the triangles facing the
    // eye, through a two-sided stencil test that fails the others: which
    // way a triangle faces shows there too.
    struct Case {
        DWORD cull;
        bool twoSided;
    };
    for (const Case& c :
         {Case{D3DCULL_NONE, false}, Case{D3DCULL_CW, false}, Case{D3DCULL_CCW, false}, Case{D3DCULL_NONE, true}}) {
        const DWORD cull = c.cull;
        auto render = [&](int threads) {
            D3D9TestSetThreadCount(threads);
            TestDevice dev(200, 150);
            QueueBlendDiffuse(dev);
            dev->SetRenderState(D3DRS_LIGHTING, FALSE);
            dev->SetRenderState(D3DRS_CULLMODE, cull);
            // A black specular colour: not a state the screen-art loop takes,
            // so that the triangles drawn without workers are grouped too.
            dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
            if (c.twoSided) {
                dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
                dev->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
                dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
                dev->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_NEVER);
            }
            // 90 degrees across, depth from 0.5 to 50.
            const float zn = 0.5f, zf = 50.0f, q = zf / (zf - zn);
            const D3DMATRIX proj = {{{0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0}}};
            dev->SetTransform(D3DTS_PROJECTION, &proj);
            dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            for (size_t at = 0; at < list.size(); at += 3 * 1000) {
                const UINT count = static_cast<UINT>(std::min<size_t>(1000, (list.size() - at) / 3));
                EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, &list[at], sizeof(Vertex)), D3D_OK);
            }
            return dev.Pixels();
        };
        const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
        D3D9TestSetWideAssembly(false);
        EXPECT_EQ(frame, render(0)) << "cull " << cull << (c.twoSided ? ", two-sided" : "") << ", no workers";
        if (beside) {
            EXPECT_EQ(frame, render(1)) << "cull " << cull << (c.twoSided ? ", two-sided" : "") << ", one by one";
        }
        D3D9TestSetWideAssembly(true);
        int drawn = 0;
        for (DWORD p : frame)
            drawn += p != frame[0];
        EXPECT_GT(drawn, 10000) << "cull " << cull;
    }
    D3D9TestSetThreadCount(1);
}

// Draws large enough to be written straight into their batches take over
// the room of batches drawn before, whatever their sizes: grids of 8,640,
// 15,360 and 4,800 vertices (the last one staged) between small draws, over
// more rounds than the queue has batches, each frame the one drawn without
// workers.
TEST(D3D9DrawQueue, LargeDrawsOfAnySizeTakeOverTheRoomOfDrawnOnes) {
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(192, 160);
        QueueBlendDiffuse(dev);
        TestSequence next{29};
        const int grids[3][2] = {{48, 30}, {64, 40}, {40, 20}};
        for (int round = 0; round < 30; ++round) {
            const int* g = grids[round % 3];
            QueueGrid(dev, g[0], g[1], 192, 160, &next);
            for (int i = 0; i < 1 + round % 3; ++i) {
                const float x = static_cast<float>(next() % 170), y = static_cast<float>(next() % 140);
                dev.Quad(x - 0.5f, y - 0.5f, x + 12.5f, y + 10.5f, 0x90000000u | (next() & 0xFFFFFF));
            }
        }
        return dev.Pixels();
    };
    const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
    EXPECT_NE(frame[5 * 192 + 5], frame[100 * 192 + 150]);
    D3D9TestSetThreadCount(1);
}

// Making buffers and textures, filling buffers with discard and no-overwrite
// locks between draws that read them, updating a texture from system memory
// and making its mips wait for nothing the workers draw; a buffer rewritten
// after a queued draw read it leaves that draw's pixels as they were.
TEST(D3D9DrawQueue, ResourcesMadeAndFilledBetweenDrawsWaitForNothing) {
    const bool beside = QueueRunsBeside();
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(64, 48);
        QueueBlendDiffuse(dev);
        IDirect3DTexture9* staged = nullptr;
        IDirect3DTexture9* shown = nullptr;
        EXPECT_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staged, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(staged->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(static_cast<void*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch))[x] =
                    ((x + y) & 1) ? 0xFFFF8000u : 0xFF0080FFu;
        staged->UnlockRect(0);
        dev.Quad(-0.5f, -0.5f, 63.5f, 47.5f, 0xFF204060u);
        const int before = D3D9TestRasterWaits(dev.device);
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(8 * sizeof(TLVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTLVertexFvf,
                                          D3DPOOL_DEFAULT, &vb, nullptr),
                  D3D_OK);
        EXPECT_EQ(
            dev->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
        EXPECT_EQ(
            dev->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shown, nullptr),
            D3D_OK);
        void* data = nullptr;
        EXPECT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        const WORD corners[6] = {0, 1, 2, 1, 3, 2};
        std::memcpy(data, corners, sizeof(corners));
        ib->Unlock();
        dev->SetFVF(kTLVertexFvf);
        dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
        dev->SetIndices(ib);
        // Quad k of the buffer at (x, y), filled by a discard lock (k = 0)
        // or a no-overwrite lock after what the buffer holds.
        auto fill = [&](UINT k, float x, float y, DWORD color) {
            const TLVertex q[4] = {{x - 0.5f, y - 0.5f, 0.5f, 1, color, 0, 0},
                                   {x + 23.5f, y - 0.5f, 0.5f, 1, color, 1, 0},
                                   {x - 0.5f, y + 19.5f, 0.5f, 1, color, 0, 1},
                                   {x + 23.5f, y + 19.5f, 0.5f, 1, color, 1, 1}};
            void* to = nullptr;
            EXPECT_EQ(vb->Lock(k * sizeof(q), sizeof(q), &to, k ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD), D3D_OK);
            std::memcpy(to, q, sizeof(q));
            vb->Unlock();
        };
        fill(0, 2, 3, 0xC0FF0000u);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        fill(1, 20, 12, 0x8000FF00u);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
        fill(0, 36, 24, 0xA00000FFu);  // rewritten while the workers may still draw the first two
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        EXPECT_EQ(dev->UpdateTexture(staged, shown), D3D_OK);
        shown->GenerateMipSubLevels();
        if (threads == 1 && beside) {
            EXPECT_EQ(D3D9TestRasterWaits(dev.device), before) << "nothing waited for the workers";
        }
        // The updated texture drawn: its colours reach the frame.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTexture(0, shown);
        fill(0, 40, 0, 0xFFFFFFFFu);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        dev->SetTexture(0, nullptr);
        dev->SetStreamSource(0, nullptr, 0, 0);
        dev->SetIndices(nullptr);
        std::vector<DWORD> pixels = dev.Pixels();
        vb->Release();
        ib->Release();
        shown->Release();
        staged->Release();
        return pixels;
    };
    const std::vector<DWORD> frame = ExpectSameFrameWhateverTheThreads(render);
    EXPECT_NE(frame[5 * 64 + 5], 0xFF204060u) << "the first quad, drawn before its vertices were rewritten";
    EXPECT_NE(frame[30 * 64 + 45], 0xFF204060u) << "the quad of the rewritten vertices";
    EXPECT_TRUE(frame[2 * 64 + 44] == 0xFFFF8000u || frame[2 * 64 + 44] == 0xFF0080FFu)
        << std::hex << frame[2 * 64 + 44];
    D3D9TestSetThreadCount(1);
}

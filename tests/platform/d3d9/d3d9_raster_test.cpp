// The rasterizer: reference renders into 16 x 16 targets whose expected
// pixels are worked out by hand (the arithmetic is in the comments) for fill
// rules, sampling, texture stages, fog, blending and the tests of a pixel;
// frames identical whatever the number of threads; the specialised loops
// against the general pipeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#if defined(__linux__)
#include <sched.h>
#endif

#include "d3d9_test_util.h"
#include "platform/d3d9/d3d9_raster_quad_testing.h"
#include "platform/d3d9/d3d9_raster_testing.h"

namespace {

struct TLVertex2 {
    float x, y, z, rhw;
    DWORD color, specular;
    float u, v;
};

DWORD F2D(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Triangles from under one pixel to about five across (some wider), starting on odd and
// even rows and columns, some past the target's edges, with colours, depths
// (every third at 0.5), 1/w and texture coordinates (times uvScale) that vary
// from vertex to vertex: the vector loops step over them in blocks of two rows.
std::vector<TLVertex2> RasterTestSmallTriangles(int width, int height, bool constantW, float uvScale) {
    std::vector<TLVertex2> v;
    for (int i = 0; i < 90; ++i) {
        float x = static_cast<float>((i * 29) % (width + 6)) - 3 + 0.13f * static_cast<float>(i % 5);
        float y = static_cast<float>((i * 31) % (height + 4)) - 2 + 0.21f * static_cast<float>(i % 4);
        float size = 0.7f + 0.5f * static_cast<float>(i % 9);
        // Odd ones lean right, even ones left; every fourth is three times as wide.
        float dx = (i % 4 == 3 ? 3.0f : 1.0f) * (i % 2 ? size : -size);
        float z = i % 3 == 0 ? 0.5f : 0.05f + 0.1f * static_cast<float>(i % 8);
        float rhw = constantW ? 1.0f : 0.3f + 0.1f * static_cast<float>(i % 6);
        float su = uvScale * (0.5f + static_cast<float>(i % 7));
        DWORD color = 0x60FFFFFFu - static_cast<DWORD>(i) * 0x01050309u;
        DWORD specular = 0x20000000u * static_cast<DWORD>(i % 8) | 0x00806040u;
        TLVertex2 tri[3] = {
            {x, y, z, 1.0f, color, specular, 0.1f * su, 0},
            {x + dx, y + 0.4f * size, z + 0.05f, rhw, color ^ 0x00FF00FFu, specular, 1.3f * su, 0.2f * su},
            {x + 0.3f * dx, y + size, z, rhw * 0.5f, color ^ 0x0000FF00u, 0xFF000000u, -0.4f * su, su}};
        if (dx < 0) std::swap(tri[1], tri[2]);  // the same winding, so that none is culled
        v.insert(v.end(), tri, tri + 3);
    }
    return v;
}

// A 16 x 16 texture with all its levels, texel i of level l texel(l, i).
template <class Texel>
IDirect3DTexture9* RasterTestMipTexture(TestDevice& dev, Texel texel) {
    IDirect3DTexture9* mipped = nullptr;
    dev->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mipped, nullptr);
    for (UINT l = 0; l < mipped->GetLevelCount(); ++l) {
        D3DLOCKED_RECT lr;
        D3DSURFACE_DESC desc;
        mipped->GetLevelDesc(l, &desc);
        mipped->LockRect(l, &lr, nullptr, 0);
        for (UINT i = 0; i < desc.Width * desc.Height; ++i)
            static_cast<DWORD*>(lr.pBits)[i] = texel(l, i);
        mipped->UnlockRect(l);
    }
    return mipped;
}

// Level l opaque in (l + 1) times `step`, every other texel with `odd` set too.
IDirect3DTexture9* RasterTestMipTexture(TestDevice& dev, DWORD step, DWORD odd) {
    return RasterTestMipTexture(dev,
                                [&](UINT l, UINT i) { return 0xFF000000u | (step * (l + 1)) | ((i & 1) ? odd : 0); });
}

// The eight-lane loop's AVX2 build where its build for AVX-512's registers
// would be taken, held to the general pipeline's frame.
template <typename Render>
void ExpectNarrowRegistersMatch(const std::vector<DWORD>& general, size_t index, Render render) {
    D3D9TestSetRasterLanes(8);
    D3D9TestSetRasterRegisters(16);
    EXPECT_EQ(general, render()) << "case " << index << ", 8 lanes in 16 registers";
    D3D9TestSetRasterRegisters(32);
}

// The fast paths' frame of one case at 0, 1 (two bands, which pass over
// each other's triangles) and 3 threads (four bands, each with its list) and
// 1, 4 and 8 lanes (and the eight-lane loop's AVX2 build, and the
// sixteen-lane loop drawing each small triangle alone or setting each up
// alone), each held to the general pipeline's frame.
template <typename Render>
void ExpectEveryFastPathMatches(const std::vector<DWORD>& general, size_t index, Render render) {
    for (int threads : {0, 1, 3})
        for (int lanes : {1, 4, 8}) {
            D3D9TestSetThreadCount(threads);
            D3D9TestSetRasterLanes(lanes);
            EXPECT_EQ(general, render()) << "case " << index << ", " << lanes << " lanes, " << threads << " threads";
        }
    D3D9TestSetRasterPackets(0);
    EXPECT_EQ(general, render()) << "case " << index << ", small triangles one at a time";
    D3D9TestSetRasterPackets(1);
    EXPECT_EQ(general, render()) << "case " << index << ", small triangles set up one at a time";
    D3D9TestSetRasterPackets(2);
    ExpectNarrowRegistersMatch(general, index, render);
}

// Renders one frame through the general pipeline (`render(false)`, no
// workers), which must draw over the target's `clear` colour, and holds every
// fast path's frame (`render(true)`) to it. Leaves the device's default
// settings behind.
template <typename Render>
void ExpectEveryFastPathMatchesTheGeneralFrame(Render render, DWORD clear) {
    D3D9TestSetThreadCount(0);
    const std::vector<DWORD> general = render(false);
    EXPECT_NE(general, std::vector<DWORD>(general.size(), clear)) << "the triangles are drawn";
    ExpectEveryFastPathMatches(general, 0, [&] { return render(true); });
    D3D9TestSetThreadCount(1);
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// The same for art the screen-art loop draws: the rectangles it takes are
// counted, and its eight-lane loop is held to the general frame as well.
template <typename Render>
void ExpectScreenArtMatches(const std::vector<DWORD>& general, size_t index, Render render) {
    const long rectangles = D3D9TestScreenRectangles();
    ExpectEveryFastPathMatches(general, index, render);
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_GT(D3D9TestScreenRectangles(), rectangles) << "case " << index << " takes the screen-art loop";
    }
    // One worker beside the caller (two bands, as the game draws on two
    // cores): each band's loops step their edges over the other band's
    // strips.
    D3D9TestSetThreadCount(1);
    EXPECT_EQ(general, render()) << "case " << index << ", two bands";
    D3D9TestSetThreadCount(0);
    D3D9TestSetScreenLanes(8);
    EXPECT_EQ(general, render()) << "case " << index << ", eight-lane screen loop";
    D3D9TestSetScreenLanes(16);
}

// Renders each of `cases` through the general pipeline (`render(false, c)`,
// no workers) and holds the screen-art loop to it (`render(true, c)`); with
// `pixels` the general frame's size is checked first, with `counter` each case
// must also raise that count of the screen-art loop (`what` it shows). Leaves
// the device's default settings behind.
template <typename Cases, typename Render>
void ExpectScreenArtMatchesEveryCase(const Cases& cases, Render render, size_t pixels = 0, long (*counter)() = nullptr,
                                     const char* what = "") {
    for (size_t i = 0; i < std::size(cases); ++i) {
        D3D9TestSetThreadCount(0);
        const std::vector<DWORD> general = render(false, cases[i]);
        if (pixels) {
            EXPECT_EQ(general.size(), pixels) << "case " << i;
            if (general.size() != pixels) continue;
        }
        const long before = counter ? counter() : 0;
        ExpectScreenArtMatches(general, i, [&] { return render(true, cases[i]); });
        if (counter && __builtin_cpu_supports("avx2")) {
            EXPECT_GT(counter(), before) << "case " << i << " " << what;
        }
    }
    D3D9TestSetThreadCount(1);
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// Writes `pixel(x, y)` (alpha bytes too) into every pixel of a 32-bit surface
// through a lock.
template <typename Pixel>
void WritePixelsThroughLock(IDirect3DSurface9* surface, UINT w, UINT h, Pixel pixel) {
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            static_cast<DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x] = pixel(x, y);
    surface->UnlockRect();
}

// A render target of the device's size whose pixels `pixel(x, y)` seeds (alpha
// bytes too), made the device's target with the depth cleared to `depth`;
// nullptr if it cannot be made.
template <typename Pixel>
IDirect3DSurface9* SeededTarget(TestDevice& dev, UINT w, UINT h, D3DFORMAT format, float depth, Pixel pixel) {
    IDirect3DSurface9* target = nullptr;
    EXPECT_EQ(dev->CreateRenderTarget(w, h, format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr), D3D_OK);
    if (!target) return nullptr;
    WritePixelsThroughLock(target, w, h, pixel);
    dev->SetRenderTarget(0, target);
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, depth, 0);
    return target;
}

// A target's raw pixels, alpha bytes and all.
std::vector<DWORD> RawTargetPixels(IDirect3DSurface9* target, UINT w, UINT h) {
    std::vector<DWORD> out;
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            out.push_back(static_cast<const DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x]);
    target->UnlockRect();
    return out;
}

// Screen-aligned quads as two triangles each, as 2D art sends them: at
// whole, half and odd fractions of a pixel, from under a pixel to wider than
// a row of sixteen, some past the target's edges, with mirrored texture
// coordinates, either diagonal and either winding, depths the same over a
// quad or different at each corner (`depths`), a colour the same over most.
// Among them lone triangles (the quads after one start on an odd triangle),
// a rotated quad and a quad with one corner moved, which are not rectangles.
std::vector<TLVertex2> RasterTestQuads(int width, int height, bool depths, float uvScale) {
    std::vector<TLVertex2> v;
    const float fractions[] = {0.0f, 0.5f, 0.25f, 0.8125f, 0.37f};
    const float sizes[] = {7.0f, 0.6f, 11.5f, 1.0f, 23.25f, 3.3f, 40.0f};
    for (int i = 0; i < 48; ++i) {
        const float x = static_cast<float>((i * 23) % (width + 10)) - 6 + fractions[i % 5];
        const float y = static_cast<float>((i * 17) % (height + 8)) - 5 + fractions[(i + 2) % 5];
        const float w = sizes[i % 7], h = sizes[(i + 3) % 7] * 0.5f + 0.5f;
        float u0 = uvScale * 0.03f * static_cast<float>(i % 11), u1 = u0 + uvScale * (0.37f + 0.1f * (i % 3));
        float v0 = uvScale * 0.07f * static_cast<float>(i % 5), v1 = v0 + uvScale * 0.71f;
        if (i % 3 == 1) std::swap(u0, u1);
        if (i % 4 == 2) std::swap(v0, v1);
        const float z = 0.1f + 0.015f * static_cast<float>(i);
        const float dz = depths && i % 2 ? 0.2f : 0.0f;
        const DWORD colour = 0x90FFFFFFu - static_cast<DWORD>(i) * 0x01030507u;
        const DWORD other = i % 9 == 8 ? colour ^ 0x00FF0000u : colour;
        TLVertex2 a = {x, y, z, 1, colour, 0, u0, v0}, b = {x + w, y, z + dz, 1, colour, 0, u1, v0};
        TLVertex2 d = {x, y + h, z + dz * 0.5f, 1, colour, 0, u0, v1}, e = {x + w, y + h, z, 1, other, 0, u1, v1};
        if (i % 10 == 4) {
            // Rotated by about 20 degrees about a: not a rectangle.
            auto turn = [&](TLVertex2* p) {
                const float px = p->x - x, py = p->y - y;
                p->x = x + px * 0.94f - py * 0.34f;
                p->y = y + px * 0.34f + py * 0.94f;
            };
            turn(&b), turn(&d), turn(&e);
        }
        if (i % 10 == 9) e.x += 1.5f;  // one corner off: a trapezoid
        if (i % 7 == 3) v.push_back({x + 2, y - 3, z, 1, colour, 0, u0, v1});
        if (i % 7 == 3)
            v.insert(v.end(), {{x + 9, y + 1, z, 1, colour, 0, u1, v0}, {x, y + 4, z, 1, colour, 0, u1, v1}});
        switch (i % 4) {
        case 0: v.insert(v.end(), {a, b, d, b, e, d}); break;
        case 1: v.insert(v.end(), {a, b, e, a, e, d}); break;
        case 2: v.insert(v.end(), {a, d, b, b, d, e}); break;
        default: v.insert(v.end(), {e, d, a, a, b, e}); break;
        }
    }
    return v;
}

// Additive blending of the diffuse colour and alpha: a pixel drawn twice shows it.
void RasterTestAddDiffuse(const TestDevice& dev) {
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

TEST(D3D9Render, SharedEdgesAreDrawnOnceAndNoneMissed) {
    TestDevice dev;
    RasterTestAddDiffuse(dev);
    // A fan of triangles around an inner point with odd slopes: every pixel of
    // [2, 14) x [3, 13) is covered exactly once by additive 0x10.
    TLVertex fan[6] = {{7.3f, 8.1f, 0.5f, 1, 0x10101010, 0, 0}, {2, 3, 0.5f, 1, 0x10101010, 0, 0},
                       {14, 3, 0.5f, 1, 0x10101010, 0, 0},      {14, 13, 0.5f, 1, 0x10101010, 0, 0},
                       {2, 13, 0.5f, 1, 0x10101010, 0, 0},      {2, 3, 0.5f, 1, 0x10101010, 0, 0}};
    dev->SetFVF(kTLVertexFvf);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(TLVertex)), D3D_OK);
    std::vector<DWORD> p = dev.Pixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x < 14 && y >= 3 && y < 13;
            EXPECT_EQ(p[y * 16 + x], inside ? 0x10101010u : 0u) << "pixel " << x << "," << y;
        }
}

// A mesh of triangles about a pixel and a half across whose inner corners sit
// on pixel centres and rows, or a hair (under or just over half a sub-pixel
// step) beside them, with edges along rows and columns among them: each pixel of the mesh's square is drawn exactly
// once by every loop width and thread count, so neither the top-left rule on shared edges nor the rows and columns a
// triangle is bounded to lose or repeat one. With a (black) specular colour the state is not screen art's, and the
// sixteen-lane loop sets the triangles up in groups.
TEST(D3D9Render, TinyTrianglesSharingEdgesCoverEachPixelOnce) {
    constexpr int kN = 18;         // cells per side
    constexpr float kStep = 1.5f;  // corners at 1.5, 3, 4.5 ... 28.5
    constexpr float kHair[] = {0, 0.0019f, -0.0019f, 0.0021f, -0.0021f, 0.25f, -0.5f};
    constexpr int kHairs = sizeof(kHair) / sizeof(kHair[0]);
    auto corner = [&](int i, int j) {
        float x = 1.5f + kStep * static_cast<float>(i), y = 1.5f + kStep * static_cast<float>(j);
        // The outline stays a square; inner lines of corners move, and every
        // third corner of a line moves along it too.
        if (i > 0 && i < kN) x += kHair[i % kHairs] + ((i + j) % 3 ? 0.0f : 0.0021f);
        if (j > 0 && j < kN) y += kHair[(j * 3) % kHairs] + ((i + 2 * j) % 3 ? 0.0f : -0.0019f);
        return TLVertex{x, y, 0.5f, 1, 0x10101010, 0, 0};
    };
    std::vector<TLVertex> v;
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i) {
            TLVertex a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
            // Diagonals alternate, so edges of every slope are shared.
            if ((i + j) % 2)
                v.insert(v.end(), {a, b, c, a, c, d});
            else
                v.insert(v.end(), {a, b, d, b, c, d});
        }
    for (int lanes : {1, 4, 8})
        for (int threads : {0, 1, 3})
            for (BOOL specular : {FALSE, TRUE}) {
                D3D9TestSetRasterLanes(lanes);
                D3D9TestSetThreadCount(threads);
                TestDevice dev(32, 32);
                dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                RasterTestAddDiffuse(dev);
                dev->SetRenderState(D3DRS_SPECULARENABLE, specular);
                dev->SetFVF(kTLVertexFvf);
                ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                               sizeof(TLVertex)),
                          D3D_OK);
                std::vector<DWORD> p = dev.Pixels();
                int wrong = 0;
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x) {
                        bool inside = x >= 2 && x <= 28 && y >= 2 && y <= 28;
                        if (p[y * 32 + x] != (inside ? 0x10101010u : 0u) && wrong++ < 4)
                            ADD_FAILURE()
                                << "pixel " << x << "," << y << " is " << std::hex << p[y * 32 + x] << " with " << lanes
                                << " lanes, " << threads << " workers, specular " << specular;
                    }
                EXPECT_EQ(wrong, 0) << lanes << " lanes, " << threads << " workers, specular " << specular;
            }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetThreadCount(1);
}

TEST(D3D9Render, PixelCentresAreAtIntegerCoordinates) {
    TestDevice dev;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Corners at x - 0.5 cover pixels 4..7 exactly; a quad at integer corners
    // covers the same count, shifted by the top-left rule to 10..12 from 10..13.
    dev.Quad(3.5f, 3.5f, 7.5f, 7.5f, 0xFFFF0000);
    dev.Quad(10, 10, 13, 13, 0xFF00FF00);
    std::vector<DWORD> p = dev.Pixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            DWORD want = 0;
            if (x >= 4 && x < 8 && y >= 4 && y < 8) want = 0xFFFF0000;
            if (x >= 10 && x < 13 && y >= 10 && y < 13) want = 0xFF00FF00;
            EXPECT_EQ(p[y * 16 + x], want) << "pixel " << x << "," << y;
        }
}

// 4 x 1 texture with distinct texels, drawn over 8 pixels with u from 0 to 2:
// pixel i samples u = (i + 0.5) / 4, texel floor(i + 0.5) = i before addressing.
TEST(D3D9Render, PointSamplingWithEachAddressingMode) {
    const DWORD texels[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    const DWORD border = 0xFF0000FF;
    struct Case {
        DWORD mode;
        int expect[8];  // texel index, -1 = border
    } cases[] = {
        {D3DTADDRESS_WRAP, {0, 1, 2, 3, 0, 1, 2, 3}},       {D3DTADDRESS_MIRROR, {0, 1, 2, 3, 3, 2, 1, 0}},
        {D3DTADDRESS_CLAMP, {0, 1, 2, 3, 3, 3, 3, 3}},      {D3DTADDRESS_BORDER, {0, 1, 2, 3, -1, -1, -1, -1}},
        {D3DTADDRESS_MIRRORONCE, {0, 1, 2, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        TestDevice dev;
        IDirect3DTexture9* t = dev.SolidTexture(4, 1, std::vector<DWORD>(texels, texels + 4));
        dev->SetTexture(0, t);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
        dev.Quad(-0.5f, -0.5f, 7.5f, 0.5f, 0xFFFFFFFF, 0.5f, 0, 0, 2, 1);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(dev.Pixel(i, 0) & 0xFFFFFF, (c.expect[i] < 0 ? border : texels[c.expect[i]]) & 0xFFFFFF)
                << "address mode " << c.mode << " pixel " << i;
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

// 2 x 1 texture black | white over 4 pixels with u 0..1: samples at texel
// positions u * 2 - 0.5 = -0.25, 0.25, 0.75, 1.25.
TEST(D3D9Render, BilinearSamplingClampAndWrap) {
    struct Case {
        DWORD mode;
        DWORD expect[4];
    } cases[] = {
        // clamp: 0, 0.25 * 255 = 63.75 -> 64, 0.75 * 255 = 191.25 -> 191, 255
        {D3DTADDRESS_CLAMP, {0x00, 0x40, 0xBF, 0xFF}},
        // wrap: texel -1 is white: 0.75 * 0 + 0.25 * 255 -> 64 ... 0.75 * 255 + 0.25 * 0 -> 191
        {D3DTADDRESS_WRAP, {0x40, 0x40, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        TestDevice dev;
        IDirect3DTexture9* t = dev.SolidTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
        dev->SetTexture(0, t);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.mode);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev.Quad(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dev.Pixel(i, 0) & 0xFF, c.expect[i]) << "mode " << c.mode << " pixel " << i;
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST(D3D9Render, MipLevelFollowsTheTexelToPixelRatio) {
    TestDevice dev;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 4u) << "8, 4, 2, 1";
    const DWORD colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (UINT l = 0; l < 4; ++l) {
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(l, &desc);
        EXPECT_EQ(desc.Width, 8u >> l);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
        EXPECT_EQ(lr.Pitch, static_cast<INT>((8u >> l) * 4)) << "tight rows";
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = colors[l];
        t->UnlockRect(l);
    }
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // 8 texels over 8, 4 and 2 pixels: lod 0, 1, 2.
    dev.Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    dev.Quad(7.5f, -0.5f, 11.5f, 3.5f, 0xFFFFFFFF);
    dev.Quad(11.5f, -0.5f, 13.5f, 1.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(3, 3), colors[0]);
    EXPECT_EQ(dev.Pixel(9, 1), colors[1]);
    EXPECT_EQ(dev.Pixel(12, 0), colors[2]);
    // Without a mip filter the base level is used whatever the ratio.
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev.Quad(11.5f, 7.5f, 13.5f, 9.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(12, 8), colors[0]);
    // MAXMIPLEVEL only limits mipmapping: without a mip filter it is ignored,
    // while the texture's own LOD still picks the level.
    dev->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 2);
    dev.Quad(-0.5f, 7.5f, 3.5f, 11.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(1, 9), colors[0]) << "maximum level without mipmapping";
    t->SetLOD(1);
    dev.Quad(-0.5f, 7.5f, 3.5f, 11.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(1, 9), colors[1]) << "texture LOD without mipmapping";
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev.Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(3, 3), colors[2]) << "maximum level with mipmapping";
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Texture T = 0x80C04020, diffuse D = 0xFF808080, factor F = 0x40404040.
TEST(D3D9Render, TextureStageOperations) {
    struct Case {
        const char* name;
        DWORD op, arg1, arg2, arg0;
        DWORD alphaOp, alphaArg1, alphaArg2;
        DWORD expect;
    } cases[] = {
        {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, 0x80C04020},
        {"select diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, 0xFF808080},
        // 192 * 128 / 255 = 96.4, 64 * 128 / 255 = 32.1, 32 * 128 / 255 = 16.1; alpha 128 * 255 / 255
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         0x80602010},
        // twice: 192.8, 64.3, 32.1
        {"modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, 0x80C14020},
        // 192 + 128 saturates, 64 + 128, 32 + 128
        {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         0xFFFFC0A0},
        // At = 128/255: 192 At + 128 (1 - At) = 160.1, 64 At + 128 (1 - At) = 95.9, 32 At + ... = 79.8
        {"blend texture alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80A06050},
        // D + T * F: 128 + 192 * 64 / 255 = 176.2, 128 + 16.1, 128 + 8.0
        {"multiply add", D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80B09088},
        {"texture factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
         D3DTA_DIFFUSE, 0x40404040},
        {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0,
         D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80808080},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1,
         D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0x7F3FBFDF},
        // 255 - 192 = 63 ... ; texture alpha 128 with 255 diffuse alpha: 128
        {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         0x80400000},
    };
    for (const Case& c : cases) {
        TestDevice dev;
        IDirect3DTexture9* t = dev.SolidTexture(1, 1, {0x80C04020});
        dev->SetTexture(0, t);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40404040);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
        dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFF808080);
        EXPECT_EQ(dev.Pixel(1, 1), c.expect) << c.name;
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

// With no texture bound, an operation that reads the texture passes its other
// argument; one that reads only the texture passes the current colour, as a
// disabled stage would. Diffuse 0x80402010, texture factor 0x40404040.
TEST(D3D9Render, StagesWithoutTextureSkipTheTextureArgument) {
    struct Case {
        const char* name;
        int stage;  // the stage under test; stage 0 selects the factor when it is 1
        DWORD op, arg1, arg2, arg0;
        DWORD alphaOp, alphaArg1, alphaArg2;
        DWORD expect;
    } cases[] = {
        // The default stage-0 state: modulate texture by current, select texture alpha.
        {"default state", 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_SELECTARG1,
         D3DTA_TEXTURE, D3DTA_CURRENT, 0x80402010},
        {"other argument", 0, D3DTOP_MODULATE2X, D3DTA_TFACTOR, D3DTA_TEXTURE, 0, D3DTOP_ADD, D3DTA_TEXTURE,
         D3DTA_TFACTOR | D3DTA_COMPLEMENT, 0xBF404040},
        {"both arguments", 0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, D3DTOP_SUBTRACT,
         D3DTA_TEXTURE, D3DTA_TEXTURE, 0x80402010},
        {"three arguments", 0, D3DTOP_LERP, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MULTIPLYADD,
         D3DTA_TEXTURE, D3DTA_TFACTOR, 0x80402010},
        {"texture not read", 0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
         D3DTA_TEXTURE, 0x40404040},
        {"second stage", 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
         D3DTA_CURRENT, 0x40404040},
    };
    for (bool fast : {true, false}) {
        D3D9TestSetFastPaths(fast);
        for (const Case& c : cases) {
            TestDevice dev;
            dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40404040);
            if (c.stage == 1) {
                dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
                dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
            }
            dev->SetTextureStageState(c.stage, D3DTSS_COLOROP, c.op);
            dev->SetTextureStageState(c.stage, D3DTSS_COLORARG1, c.arg1);
            dev->SetTextureStageState(c.stage, D3DTSS_COLORARG2, c.arg2);
            dev->SetTextureStageState(c.stage, D3DTSS_COLORARG0, c.arg0);
            dev->SetTextureStageState(c.stage, D3DTSS_ALPHAOP, c.alphaOp);
            dev->SetTextureStageState(c.stage, D3DTSS_ALPHAARG1, c.alphaArg1);
            dev->SetTextureStageState(c.stage, D3DTSS_ALPHAARG2, c.alphaArg2);
            dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0x80402010);
            EXPECT_EQ(dev.Pixel(1, 1), c.expect) << c.name << (fast ? " (specialised loops)" : "");
        }
    }
    D3D9TestSetFastPaths(true);
}

TEST(D3D9Render, SecondStageReadsCurrentAndTemp) {
    TestDevice dev;
    IDirect3DTexture9* t = dev.SolidTexture(1, 1, {0x80C04020});
    dev->SetTexture(0, t);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40404040);
    // Stage 0: modulate into TEMP; stage 1: temp + factor; current stays diffuse.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFF808080);
    // modulate 0x602010 + 0x404040 = 0xA06050; alpha from the diffuse (current)
    EXPECT_EQ(dev.Pixel(1, 1), 0xFFA06050u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Destination D = 0x80402010, source S = 0xC0FF8040 (alpha 192/255 = 0.753).
TEST(D3D9Render, BlendFactorsAndOperations) {
    struct Case {
        const char* name;
        DWORD src, dst, op;
        DWORD expect;
    } cases[] = {
        {"one zero", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xC0FF8040},
        {"zero one", D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x80402010},
        // 255 a + 64 (1 - a) = 207.8; 128 a + 32 (1 - a) = 104.3; 64 a + 16 (1 - a) = 52.1; 192 a + 128 (1 - a) = 176.2
        {"src alpha inv src alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xB0D06834},
        {"one one", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFFFA050},
        // S * D: 255 * 64 / 255, 128 * 32 / 255 = 16.1, 64 * 16 / 255 = 4.0, 192 * 128 / 255 = 96.4
        {"dest colour zero", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x60401004},
        // S * (1 - D): 255 * 191 / 255, 128 * 223 / 255 = 111.9, 64 * 239 / 255 = 60.0, 192 * 127 / 255 = 95.6
        {"inv dest colour zero", D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x60BF703C},
        // D * (1 - S): 0, 32 * 127 / 255 = 15.9, 16 * 191 / 255 = 12.0, 128 * 63 / 255 = 31.6
        {"zero inv src colour", D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0x2000100C},
        // S a + D: 256 -> 255, 96.4 + 32, 48.2 + 16, 144.6 + 128 -> 255
        {"src alpha one", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFFF8040},
        // S * Da (128/255): 128, 64.3, 32.1, 96.4
        {"dest alpha zero", D3DBLEND_DESTALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x60804020},
        {"reverse subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x00000000},
        {"subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x40BF6030},
        {"min", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x80402010},
        {"max", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xC0FF8040},
    };
    for (const Case& c : cases) {
        TestDevice dev;
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_BLENDOP, c.op);
        dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xC0FF8040);
        EXPECT_EQ(dev.Pixel(1, 1), c.expect) << c.name;
        EXPECT_EQ(dev.Pixel(5, 5), 0x80402010u) << c.name << ": outside the quad";
    }
}

TEST(D3D9Render, AlphaTestAgainstReference) {
    struct Case {
        DWORD func;
        bool drawn;
    } cases[] = {{D3DCMP_GREATER, false}, {D3DCMP_GREATEREQUAL, true}, {D3DCMP_LESS, false},
                 {D3DCMP_EQUAL, true},    {D3DCMP_NOTEQUAL, false},    {D3DCMP_NEVER, false},
                 {D3DCMP_ALWAYS, true},   {D3DCMP_LESSEQUAL, true}};
    for (const Case& c : cases) {
        TestDevice dev;
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
        dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0x80FFFFFF, 0.3f);
        EXPECT_EQ(dev.Pixel(1, 1), c.drawn ? 0x80FFFFFFu : 0u) << "alpha func " << c.func;
        // A rejected pixel leaves depth alone.
        std::vector<float> depth;
        IDirect3DSurface9* ds = nullptr;
        dev->GetDepthStencilSurface(&ds);
        D3D9TestReadDepth(ds, &depth);
        ds->Release();
        EXPECT_FLOAT_EQ(depth[16 + 1], c.drawn ? 0.3f : 1.0f) << "alpha func " << c.func;
    }
}

// White quad at eye depth 25 with an orthographic projection (z / 100), black
// fog. Linear 0..100: f = 0.75 -> 191.25; exp, density 0.02: e^-0.5 = 0.6065 ->
// 154.7; exp2: e^-0.25 = 0.7788 -> 198.6. Table fog reads the depth 0.25, so
// the same factors come from end 1 and density 2.
TEST(D3D9Render, VertexAndTableFog) {
    struct Case {
        bool table;
        DWORD mode;
        float start, end, density;
        DWORD expect;
    } cases[] = {
        {false, D3DFOG_LINEAR, 0, 100, 0, 0xBF}, {false, D3DFOG_EXP, 0, 0, 0.02f, 0x9B},
        {false, D3DFOG_EXP2, 0, 0, 0.02f, 0xC7}, {true, D3DFOG_LINEAR, 0, 1, 0, 0xBF},
        {true, D3DFOG_EXP, 0, 0, 2, 0x9B},       {true, D3DFOG_EXP2, 0, 0, 2, 0xC7},
    };
    for (const Case& c : cases) {
        TestDevice dev;
        D3DMATRIX proj = {{{0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
        dev->SetRenderState(c.table ? D3DRS_FOGTABLEMODE : D3DRS_FOGVERTEXMODE, c.mode);
        dev->SetRenderState(D3DRS_FOGSTART, F2D(c.start));
        dev->SetRenderState(D3DRS_FOGEND, F2D(c.end));
        dev->SetRenderState(D3DRS_FOGDENSITY, F2D(c.density));
        LVertex q[4] = {{-8, 8, 25, 0, 0, -1, 0xFFFFFFFF},
                        {8, 8, 25, 0, 0, -1, 0xFFFFFFFF},
                        {-8, -8, 25, 0, 0, -1, 0xFFFFFFFF},
                        {8, -8, 25, 0, 0, -1, 0xFFFFFFFF}};
        dev->SetFVF(kLVertexFvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LVertex)), D3D_OK);
        DWORD p = dev.Pixel(7, 7);
        EXPECT_EQ(p & 0xFF, c.expect) << (c.table ? "table" : "vertex") << " fog mode " << c.mode;
        EXPECT_EQ(p & 0xFFFFFF, c.expect * 0x010101u) << "grey";
    }
}

// Table fog reads the eye distance w when the device reports w-fog and the
// projection is a perspective one (its fourth column is not 0, 0, 0, 1), so
// FOGSTART and FOGEND are in world units; with an affine projection it reads
// the depth z. Pre-transformed vertices follow the same projection state, with
// w = 1 / rhw. White fogged to black at eye distance 25 (rhw 0.04), depth 0.25.
TEST(D3D9Render, TableFogReadsEyeDistanceUnderPerspective) {
    TestDevice caps;
    D3DCAPS9 c = {};
    caps->GetDeviceCaps(&c);
    EXPECT_TRUE(c.RasterCaps & D3DPRASTERCAPS_WFOG);

    // Near 1, far 101: _33 = 101 / 100, _43 = -101 / 100.
    const D3DMATRIX perspective = {{{0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}}};
    const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    struct Case {
        const char* name;
        bool transformed, perspectiveProjection;
        DWORD mode;
        float start, end, density;
        DWORD expect;
    } cases[] = {
        // (100 - 25) / 100 = 0.75; exp(-0.02 * 25) = 0.607; exp(-(0.02 * 25)^2) = 0.779
        {"linear in w", false, true, D3DFOG_LINEAR, 0, 100, 0, 0xBF},
        {"exp in w", false, true, D3DFOG_EXP, 0, 0, 0.02f, 0x9B},
        {"exp2 in w", false, true, D3DFOG_EXP2, 0, 0, 0.02f, 0xC7},
        {"pre-transformed, linear in w", true, true, D3DFOG_LINEAR, 0, 100, 0, 0xBF},
        // (1 - 0.25) / 1 = 0.75 from the depth when the projection is affine
        {"pre-transformed, linear in z", true, false, D3DFOG_LINEAR, 0, 1, 0, 0xBF},
        {"pre-transformed, exp in z", true, false, D3DFOG_EXP, 0, 0, 2, 0x9B},
    };
    for (const Case& k : cases) {
        TestDevice dev;
        dev->SetTransform(D3DTS_PROJECTION, k.perspectiveProjection ? &perspective : &identity);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, k.mode);
        dev->SetRenderState(D3DRS_FOGSTART, F2D(k.start));
        dev->SetRenderState(D3DRS_FOGEND, F2D(k.end));
        dev->SetRenderState(D3DRS_FOGDENSITY, F2D(k.density));
        if (k.transformed) {
            TLVertex q[4] = {{-0.5f, -0.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0},
                             {15.5f, -0.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0},
                             {-0.5f, 15.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0},
                             {15.5f, 15.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0}};
            dev->SetFVF(kTLVertexFvf);
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
        } else {
            // Corners at eye distance 25 project to x = y = +-1 through the 0.125 scale.
            LVertex q[4] = {{-200, 200, 25, 0, 0, -1, 0xFFFFFFFF},
                            {200, 200, 25, 0, 0, -1, 0xFFFFFFFF},
                            {-200, -200, 25, 0, 0, -1, 0xFFFFFFFF},
                            {200, -200, 25, 0, 0, -1, 0xFFFFFFFF}};
            dev->SetFVF(kLVertexFvf);
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LVertex)), D3D_OK);
        }
        EXPECT_EQ(dev.Pixel(7, 7) & 0xFFFFFF, k.expect * 0x010101u) << k.name;
    }
}

// Linear fog whose FOGSTART equals FOGEND: vertex fog fogs everything, nearer
// or not; table fog leaves the pixels in front of the end unfogged and fogs the
// ones at or beyond it, in z and in w alike. The general pipeline and the
// specialised loops at every width (one, four and eight pixels), smooth and flat
// shaded, agree. White at eye distance 25 (depth 0.25) fogged to black.
TEST(D3D9Render, LinearFogWithEqualStartAndEnd) {
    const D3DMATRIX affine = {{{0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1}}};
    const D3DMATRIX perspective = {{{0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}}};
    const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    struct Case {
        const char* name;
        bool table, inW;
        float at;  // FOGSTART and FOGEND
        DWORD expect;
    } cases[] = {
        {"vertex fog, vertex in front of the end", false, false, 50, 0x00},
        {"table fog in z, pixel in front of the end", true, false, 0.5f, 0xFF},
        {"table fog in z, pixel beyond the end", true, false, 0.2f, 0x00},
        {"table fog in z, pixel at the end", true, false, 0.25f, 0x00},
        {"table fog in w, pixel in front of the end", true, true, 50, 0xFF},
        {"table fog in w, pixel beyond the end", true, true, 10, 0x00},
    };
    for (const Case& c : cases)
        for (DWORD shade : {D3DSHADE_GOURAUD, D3DSHADE_FLAT})
            for (bool fast : {false, true})
                for (int lanes : {1, 4, 8}) {
                    if (!fast && lanes != 8) continue;
                    D3D9TestSetFastPaths(fast);
                    D3D9TestSetRasterLanes(lanes);
                    TestDevice dev;
                    dev->SetTransform(D3DTS_PROJECTION, c.table ? (c.inW ? &perspective : &identity) : &affine);
                    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                    dev->SetRenderState(D3DRS_SHADEMODE, shade);
                    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
                    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
                    dev->SetRenderState(c.table ? D3DRS_FOGTABLEMODE : D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
                    dev->SetRenderState(D3DRS_FOGSTART, F2D(c.at));
                    dev->SetRenderState(D3DRS_FOGEND, F2D(c.at));
                    if (c.table) {
                        TLVertex q[4] = {{-0.5f, -0.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0},
                                         {15.5f, -0.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0},
                                         {-0.5f, 15.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0},
                                         {15.5f, 15.5f, 0.25f, 0.04f, 0xFFFFFFFF, 0, 0}};
                        dev->SetFVF(kTLVertexFvf);
                        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
                    } else {
                        LVertex q[4] = {{-8, 8, 25, 0, 0, -1, 0xFFFFFFFF},
                                        {8, 8, 25, 0, 0, -1, 0xFFFFFFFF},
                                        {-8, -8, 25, 0, 0, -1, 0xFFFFFFFF},
                                        {8, -8, 25, 0, 0, -1, 0xFFFFFFFF}};
                        dev->SetFVF(kLVertexFvf);
                        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LVertex)), D3D_OK);
                    }
                    EXPECT_EQ(dev.Pixel(7, 7) & 0xFFFFFF, c.expect * 0x010101u)
                        << c.name << (shade == D3DSHADE_FLAT ? ", flat" : "")
                        << (fast ? ", specialised loops of " : ", general pipeline") << (fast ? lanes : 0);
                }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// Exponential table fog over a depth ramp (0 at the left edge to 1 at the right, read
// as z under an affine projection), smooth and flat shaded: the specialised loops at
// every width work the factor out with their own exp and agree with the general
// pipeline's to one step in every channel, and the ramp fades from the colour to the fog.
TEST(D3D9Render, ExponentialTableFogOfTheSpecialisedLoopsMatchesTheGeneralPipeline) {
    const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    constexpr UINT kSize = 64;
    const auto draw = [&](DWORD mode, DWORD shade, float density) {
        TestDevice dev(kSize, 4);
        dev->SetTransform(D3DTS_PROJECTION, &identity);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_SHADEMODE, shade);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF204080);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, mode);
        dev->SetRenderState(D3DRS_FOGDENSITY, F2D(density));
        const float right = static_cast<float>(kSize) - 0.5f;
        TLVertex q[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFE0C0, 0, 0},
                         {right, -0.5f, 1.0f, 1.0f, 0xFFFFE0C0, 0, 0},
                         {-0.5f, 3.5f, 0.0f, 1.0f, 0xFFFFE0C0, 0, 0},
                         {right, 3.5f, 1.0f, 1.0f, 0xFFFFE0C0, 0, 0}};
        dev->SetFVF(kTLVertexFvf);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
        return dev.Pixels();
    };
    for (DWORD mode : {D3DFOG_EXP, D3DFOG_EXP2})
        for (float density : {0.5f, 3.0f, 200.0f})
            for (DWORD shade : {D3DSHADE_GOURAUD, D3DSHADE_FLAT}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " density " + std::to_string(density) +
                             (shade == D3DSHADE_FLAT ? " flat" : ""));
                D3D9TestSetFastPaths(false);
                const std::vector<DWORD> general = draw(mode, shade, density);
                ASSERT_EQ(general.size(), kSize * 4u);
                // Nearly the colour at the left, nearer the fog at the right.
                EXPECT_GT(general[0] & 0xFF0000, general[kSize - 1] & 0xFF0000);
                D3D9TestSetFastPaths(true);
                for (int lanes : {1, 4, 8}) {
                    D3D9TestSetRasterLanes(lanes);
                    const std::vector<DWORD> fast = draw(mode, shade, density);
                    ASSERT_EQ(fast.size(), general.size());
                    int worst = 0;
                    for (size_t i = 0; i < fast.size(); ++i)
                        for (int shift : {0, 8, 16, 24})
                            worst = std::max(worst, std::abs(static_cast<int>(fast[i] >> shift & 0xFF) -
                                                             static_cast<int>(general[i] >> shift & 0xFF)));
                    EXPECT_LE(worst, 1) << lanes << " lanes";
                }
            }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

TEST(D3D9Render, DepthCompareFunctionsAndWrites) {
    struct Case {
        DWORD func;
        float z;
        bool drawn;
    } cases[] = {
        {D3DCMP_LESS, 0.25f, true},    {D3DCMP_LESS, 0.5f, false},        {D3DCMP_LESSEQUAL, 0.5f, true},
        {D3DCMP_EQUAL, 0.5f, true},    {D3DCMP_EQUAL, 0.25f, false},      {D3DCMP_GREATER, 0.75f, true},
        {D3DCMP_GREATER, 0.5f, false}, {D3DCMP_GREATEREQUAL, 0.5f, true}, {D3DCMP_NOTEQUAL, 0.5f, false},
        {D3DCMP_NEVER, 0.25f, false},  {D3DCMP_ALWAYS, 0.75f, true},
    };
    for (bool write : {true, false}) {
        for (const Case& c : cases) {
            TestDevice dev;
            dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            dev->SetRenderState(D3DRS_ZWRITEENABLE, write);
            dev->SetRenderState(D3DRS_ZFUNC, c.func);
            dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF, c.z);
            EXPECT_EQ(dev.Pixel(1, 1) & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u) << "func " << c.func << " z " << c.z;
            IDirect3DSurface9* ds = nullptr;
            dev->GetDepthStencilSurface(&ds);
            std::vector<float> depth;
            D3D9TestReadDepth(ds, &depth);
            ds->Release();
            EXPECT_FLOAT_EQ(depth[17], c.drawn && write ? c.z : 0.5f) << "func " << c.func << " write " << write;
        }
    }
}

TEST(D3D9Render, StencilMasksASecondPass) {
    TestDevice dev;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // Pass one marks the left half with 1 and writes no colour.
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    dev->SetRenderState(D3DRS_STENCILREF, 1);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    dev.Quad(-0.5f, -0.5f, 7.5f, 15.5f, 0xFFFF0000);
    // Pass two draws where the stencil equals 1 and increments it there.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    dev.Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00);
    EXPECT_EQ(dev.Pixel(3, 3), 0xFF00FF00u);
    EXPECT_EQ(dev.Pixel(12, 3), 0u) << "stencil 0 fails EQUAL 1";
    IDirect3DSurface9* ds = nullptr;
    dev->GetDepthStencilSurface(&ds);
    std::vector<DWORD> raw;
    D3D9TestReadSurface(ds, &raw, nullptr, nullptr);
    ds->Release();
    EXPECT_EQ(raw[3 * 16 + 3] >> 24, 2u) << "replaced then incremented";
    EXPECT_EQ(raw[3 * 16 + 12] >> 24, 0u);
}

TEST(D3D9Render, ColourWriteMaskKeepsMaskedChannels) {
    TestDevice dev;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(1, 1), 0xFFFF3344u);
}

TEST(D3D9Render, PointsAndLines) {
    TestDevice dev;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetFVF(kTLVertexFvf);
    TLVertex point = {3, 4, 0.5f, 1, 0xFFFF0000, 0, 0};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(TLVertex)), D3D_OK);
    TLVertex line[2] = {{1, 10, 0.5f, 1, 0xFF00FF00, 0, 0}, {5, 10, 0.5f, 1, 0xFF00FF00, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex)), D3D_OK);
    std::vector<DWORD> p = dev.Pixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            DWORD want = 0;
            if (x == 3 && y == 4) want = 0xFFFF0000;
            if (y == 10 && x >= 1 && x < 5) want = 0xFF00FF00;  // last pixel left out
            EXPECT_EQ(p[y * 16 + x], want) << "pixel " << x << "," << y;
        }
}

TEST(D3D9Render, FlatShadingTakesTheFirstVertex) {
    TestDevice dev;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    TLVertex tri[3] = {
        {0, 0, 0.5f, 1, 0xFF102030, 0, 0}, {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 16, 0.5f, 1, 0xFF000000, 0, 0}};
    dev->SetFVF(kTLVertexFvf);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex));
    EXPECT_EQ(dev.Pixel(1, 1), 0xFF102030u);
    EXPECT_EQ(dev.Pixel(10, 2), 0xFF102030u);
}

// Flat shading takes both colours of the first vertex, the specular colour
// added to the diffuse one, on every path.
TEST(D3D9Render, FlatShadingTakesTheFirstVertexsSpecularColourToo) {
    for (bool fast : {false, true})
        for (int lanes : {1, 4, 8}) {
            D3D9TestSetFastPaths(fast);
            D3D9TestSetRasterLanes(lanes);
            TestDevice dev;
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
            dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
            TLVertex2 tri[3] = {{0, 0, 0.5f, 1, 0xFF102030, 0x00203040, 0, 0},
                                {16, 0, 0.5f, 1, 0xFFFFFFFF, 0x00FFFFFF, 0, 0},
                                {0, 16, 0.5f, 1, 0xFF000000, 0x00800000, 0, 0}};
            dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex2));
            for (auto [x, y] : {std::pair{1, 1}, std::pair{10, 2}, std::pair{2, 11}})
                EXPECT_EQ(dev.Pixel(x, y), 0xFF305070u) << "pixel " << x << "," << y << ", " << lanes << " lanes";
        }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

TEST(D3D9Render, PerspectiveCorrectTextureCoordinates) {
    TestDevice dev(16, 1);
    // A quad whose right edge is four times further away: u is linear in 1/w,
    // not in x. Pixel centre 7 of 16 (x = 7.5 / 16 of the width when the quad
    // spans corners -0.5..15.5) sees t = 0.46875 of the way in screen space;
    // with rhw 1 and 0.25, u = t * 0.25 / ((1 - t) + t * 0.25) = 0.1807.
    IDirect3DTexture9* tex = dev.SolidTexture(100, 1, {0});
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (int i = 0; i < 100; ++i)
        static_cast<DWORD*>(lr.pBits)[i] = 0xFF000000u | static_cast<DWORD>(i);
    tex->UnlockRect(0);
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    TLVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                     {15.5f, -0.5f, 0.5f, 0.25f, 0xFFFFFFFF, 1, 0},
                     {-0.5f, 0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                     {15.5f, 0.5f, 0.5f, 0.25f, 0xFFFFFFFF, 1, 1}};
    dev->SetFVF(kTLVertexFvf);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
    // texel floor(0.1807 * 100) = 18
    EXPECT_EQ(dev.Pixel(7, 0) & 0xFF, 18u);
    dev->SetTexture(0, nullptr);
    tex->Release();
}

TEST(D3D9Render, FramesAreIdenticalWhateverTheThreadCount) {
    auto render = [](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(96, 80);
        IDirect3DTexture9* t = dev.SolidTexture(8, 8, {0xFF204080, 0x80FF0000, 0xFF00FF00, 0x40FFFFFF, 0xFF123456});
        dev->SetTexture(0, t);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        // Per-pixel fog from the depth.
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        dev->SetRenderState(D3DRS_FOGSTART, F2D(0.2f));
        dev->SetRenderState(D3DRS_FOGEND, F2D(0.9f));
        for (int i = 0; i < 40; ++i) {
            float x = static_cast<float>((i * 37) % 90), y = static_cast<float>((i * 53) % 70);
            TLVertex tri[3] = {{x, y, 0.1f * (i % 9), 1.0f, 0x80FFFFFFu + static_cast<DWORD>(i) * 0x010203, 0, 0},
                               {x + 40.3f, y + 7.7f, 0.5f, 0.5f, 0xFF00FFFF, 3, 0},
                               {x + 11.1f, y + 35.9f, 0.9f, 0.25f, 0xFFFF00FF, 0, 2}};
            dev->SetFVF(kTLVertexFvf);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex));
        }
        std::vector<TLVertex2> small = RasterTestSmallTriangles(96, 80, false, 1);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(small.size() / 3), small.data(), sizeof(TLVertex2));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        t->Release();
        return p;
    };
    std::vector<DWORD> single = render(0);
    std::vector<DWORD> again = render(0);
    std::vector<DWORD> threaded = render(3);
    D3D9TestSetThreadCount(1);
    EXPECT_EQ(single, again) << "same frame twice";
    EXPECT_EQ(single, threaded) << "same frame on worker threads";
    size_t drawn = 0;
    for (DWORD v : single)
        drawn += v != 0;
    EXPECT_GT(drawn, 2000u) << "the scene covers the target";
}

// Many small triangles in one draw go through the vertex stage and are set up
// by whichever band reaches them first: the frame is still the one the calling
// thread alone draws, for every thread count.
TEST(D3D9Render, SmallTrianglesAreIdenticalWhateverTheThreadCount) {
    struct Vertex {
        float x, y, z;
        DWORD color;
        float u, v;
    };
    constexpr UINT kW = 160, kH = 120;
    auto render = [](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(kW, kH);
        IDirect3DTexture9* t =
            dev.SolidTexture(32, 32, {0xFF204080, 0x80FF0000, 0xFF00FF00, 0x40FFFFFF}, D3DFMT_A8R8G8B8, 0);
        dev->SetTexture(0, t);
        for (DWORD type : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
            dev->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(type), D3DTEXF_LINEAR);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Pixels to clip space, z from 0 to 100.
        D3DMATRIX proj = {{{2.0f / kW, 0, 0, 0, 0, -2.0f / kH, 0, 0, 0, 0, 0.01f, 0, -1, 1, 0, 1}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        std::vector<Vertex> v;
        TestSequence next{7};
        // Some reach past the edges of the target; some have no area.
        for (int i = 0; i < 1500; ++i) {
            float x = static_cast<float>(next() % (kW + 8)) - 6.3f, y = static_cast<float>(next() % (kH + 8)) - 6.7f;
            float z = static_cast<float>(next() % 90) + 5, s = 1.0f + static_cast<float>(next() % 90) / 10.0f;
            DWORD c = 0x80000000u | (next() & 0x7FFFFFFF);
            float u = static_cast<float>(next() % 64) / 32.0f, k = static_cast<float>(next() % 4) / 8.0f;
            float flat = i % 97 == 0 ? 0.0f : 1.0f;
            v.push_back({x, y, z, c, u, u});
            v.push_back({x + s, y + s * k, z, c ^ 0x00FF00FFu, u + k, u});
            v.push_back({x + s * k * (1 - flat), y + s * flat, z + 3, c ^ 0x0000FF00u, u, u + k});
        }
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        for (size_t i = 0; i < v.size(); i += 900)
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 300, &v[i], sizeof(Vertex));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        t->Release();
        return p;
    };
    std::vector<DWORD> single = ExpectSameFrameWhateverTheThreads(render);
#if defined(__linux__)
    // Workers that would share the caller's only CPU are left idle.
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    std::vector<DWORD> pinned = render(3);
    sched_setaffinity(0, sizeof(saved), &saved);
    EXPECT_EQ(single, pinned) << "one CPU";
#endif
    D3D9TestSetThreadCount(1);
    size_t drawn = 0;
    for (DWORD c : single)
        drawn += c != 0;
    EXPECT_GT(drawn, kW * kH / 2) << "the triangles cover much of the target";
}

// Large clears are cut into bands of rows over the threads: rectangles,
// viewport, scissor, depth and stencil give the frame the calling thread alone
// clears.
TEST(D3D9Render, ClearsAreIdenticalWhateverTheThreadCount) {
    constexpr UINT kW = 400, kH = 300;
    struct Frame {
        std::vector<DWORD> pixels;
        std::vector<float> depth;
    };
    auto render = [](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(kW, kH);
        EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF101010, 1.0f, 0),
                  D3D_OK);
        const D3DRECT rects[2] = {{13, 37, 391, 263}, {-20, 101, 250, 400}};
        EXPECT_EQ(dev->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 0.25f, 0), D3D_OK);
        D3DVIEWPORT9 vp = {7, 11, 380, 280, 0, 1};
        dev->SetViewport(&vp);
        RECT scissor = {0, 50, 300, 290};
        dev->SetScissorRect(&scissor);
        dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER, 0, 0.75f, 5), D3D_OK);
        dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        D3DVIEWPORT9 full = {0, 0, kW, kH, 0, 1};
        dev->SetViewport(&full);
        // The stencil clear shows where a quad passes the stencil test.
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        dev->SetRenderState(D3DRS_STENCILREF, 5);
        dev.Quad(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, 0xFFFFFFFF);
        Frame f;
        f.pixels = dev.Pixels();
        IDirect3DSurface9* ds = nullptr;
        dev->GetDepthStencilSurface(&ds);
        EXPECT_TRUE(D3D9TestReadDepth(ds, &f.depth));
        ds->Release();
        return f;
    };
    Frame single = render(0);
    auto at = [&](int x, int y) { return single.pixels[static_cast<size_t>(y) * kW + x]; };
    auto depthAt = [&](int x, int y) { return single.depth[static_cast<size_t>(y) * kW + x]; };
    EXPECT_EQ(at(5, 5), 0xFF101010u);
    EXPECT_EQ(at(390, 40), 0xFF204060u) << "first rectangle";
    EXPECT_EQ(at(0, 299), 0xFF204060u) << "second rectangle, cut by the target";
    EXPECT_EQ(at(395, 299), 0xFF101010u);
    EXPECT_EQ(at(7, 50), 0xFFFFFFFFu) << "stencil cleared inside viewport and scissor";
    EXPECT_EQ(at(300, 100), 0xFF204060u) << "right of the scissor";
    EXPECT_EQ(at(100, 49), 0xFF204060u) << "above the scissor";
    EXPECT_EQ(depthAt(5, 5), 1.0f);
    EXPECT_EQ(depthAt(390, 40), 0.25f);
    EXPECT_EQ(depthAt(299, 289), 0.75f);
    EXPECT_EQ(depthAt(249, 290), 0.25f);
    EXPECT_EQ(depthAt(299, 290), 1.0f);
    for (int threads : {1, 2, 7}) {
        Frame f = render(threads);
        EXPECT_EQ(single.pixels, f.pixels) << threads << " workers";
        EXPECT_EQ(single.depth, f.depth) << threads << " workers";
    }
    D3D9TestSetThreadCount(1);
}

// A large draw is left to the workers while the application goes on. Whatever
// it does next (changing a texture, rendering into one and sampling it,
// letting go of one, clearing) the frame is the one the calling thread alone
// draws.
TEST(D3D9Render, DrawsLeftToTheWorkersSeeEveryLaterChangeInOrder) {
    auto render = [](int threads) -> std::vector<DWORD> {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(128, 96);
        IDirect3DTexture9* tex = dev.SolidTexture(8, 8, {0xFF204080, 0x80FF0000, 0xFF00FF00, 0x40FFFFFF});
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev.Quad(-0.5f, -0.5f, 127.5f, 95.5f, 0xC0FFFFFF, 0.5f, 0, 0, 3, 3);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (DWORD i = 0; i < 64; ++i)
            static_cast<DWORD*>(lr.pBits)[i] = 0x80FFFF00u ^ (i * 0x01030507u);
        tex->UnlockRect(0);
        dev.Quad(9.5f, 4.5f, 119.5f, 89.5f, 0xFFFFFFFF, 0.4f, 0, 0, 2, 2);
        // Rendered into a texture, then sampled from it.
        IDirect3DTexture9* target = nullptr;
        EXPECT_EQ(
            dev->CreateTexture(80, 80, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
        if (!target) return {};
        IDirect3DSurface9 *back = nullptr, *level = nullptr;
        dev->GetRenderTarget(0, &back);
        target->GetSurfaceLevel(0, &level);
        dev->SetRenderTarget(0, level);
        dev.Quad(-0.5f, -0.5f, 79.5f, 79.5f, 0xFF808080, 0.5f, 0, 0, 4, 4);
        dev->SetRenderTarget(0, back);
        dev->SetTexture(0, target);
        dev.Quad(19.5f, 19.5f, 109.5f, 79.5f, 0xFFFFFFFF, 0.3f);
        // The application lets go of its texture while a draw may still read it.
        dev->SetTexture(0, tex);
        dev.Quad(-0.5f, 39.5f, 127.5f, 95.5f, 0x80FFFFFF, 0.2f, 0, 0, 5, 1);
        dev->SetTexture(0, nullptr);
        tex->Release();
        D3DRECT rect = {30, 30, 60, 50};
        dev->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
        dev->SetTexture(0, target);
        dev.Quad(24.5f, 9.5f, 99.5f, 69.5f, 0x80FFFFFF, 0.1f, 0.5f, 0, 1.5f, 1);
        std::vector<DWORD> p = dev.Pixels();
        // A last draw still on the workers when the application releases the
        // texture it reads and then the device.
        dev.Quad(-0.5f, -0.5f, 127.5f, 95.5f, 0x80FFFFFF, 0.05f);
        level->Release();
        back->Release();
        target->Release();
        return p;
    };
    std::vector<DWORD> single = render(0);
    std::vector<DWORD> threaded = render(2);
    D3D9TestSetThreadCount(1);
    EXPECT_EQ(single, threaded);
    EXPECT_NE(single[40 * 128 + 45], single[10 * 128 + 5]) << "the draws leave different colours";
}

// The specialised loops and the general pipeline give the same pixels.
// Variant 4 draws the mip-mapped stages with 1/w constant over each triangle,
// magnified, minified and past the last level: one level of detail a
// triangle, and where it needs one level only, one or both stages are
// sampled as single levels.
TEST(D3D9Render, FastPathsMatchTheGeneralPipeline) {
    auto render = [](bool fast, int variant) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(64, 48, variant == 2 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80336699, 1.0f, 0);
        IDirect3DTexture9* t0 = dev.SolidTexture(8, 8, {0xFF204080, 0x80FF0000, 0xFF00FF00, 0x40FFFFFF, 0xFF123456});
        IDirect3DTexture9* t1 = dev.SolidTexture(4, 4, {0xC0808080, 0xFFFFFFFF, 0x20FF8000});
        dev->SetTexture(0, t0);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, variant != 1);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        IDirect3DTexture9* mipped = nullptr;
        if (variant >= 3) {
            // Mip-mapped: linear mip filter on stage 0, point mip and mixed filters on stage 1.
            mipped = RasterTestMipTexture(dev, 0x00403010u, 0x20);
            dev->SetTexture(0, mipped);
            dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            dev->SetTexture(1, mipped);
            dev->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
            dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        } else if (variant >= 1) {
            dev->SetTexture(1, t1);
            dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
            dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
            dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
            dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030);
            dev->SetRenderState(D3DRS_SHADEMODE, variant == 2 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        }
        for (int i = 0; i < 30; ++i) {
            float x = static_cast<float>((i * 37) % 60), y = static_cast<float>((i * 53) % 44);
            DWORD fogAlpha = static_cast<DWORD>((i * 40) & 255) << 24;
            const float scales[3] = {0.25f, 1.0f, 40.0f};
            const bool constantW = variant == 4;
            const float su = constantW ? scales[i % 3] : 1.0f;
            TLVertex tri[3] = {
                {x - 5, y - 3, 0.1f * (i % 9), 1.0f, 0x80FFFFFFu + static_cast<DWORD>(i) * 0x010203, 0, 0},
                {x + 30.3f, y + 7.7f, 0.5f, constantW ? 1.0f : 0.5f, 0xFF00FFFF, 3 * su, 0},
                {x + 11.1f, y + 25.9f, 0.9f, constantW ? 1.0f : 0.25f, 0xFFFF00FF, 0, 2 * su}};
            TLVertex2 tri2[3];
            for (int k = 0; k < 3; ++k)
                tri2[k] = {tri[k].x, tri[k].y, tri[k].z, tri[k].rhw, tri[k].color, fogAlpha, tri[k].u, tri[k].v};
            dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri2, sizeof(TLVertex2));
        }
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        t0->Release();
        t1->Release();
        if (mipped) mipped->Release();
        return p;
    };
    for (int variant = 0; variant < 5; ++variant) {
        std::vector<DWORD> general = render(false, variant);
        for (int lanes : {1, 4, 8}) {
            D3D9TestSetRasterLanes(lanes);
            std::vector<DWORD> fast = render(true, variant);
            EXPECT_EQ(general, fast) << "variant " << variant << ", " << lanes << " lanes";
        }
        ExpectNarrowRegistersMatch(general, static_cast<size_t>(variant), [&] { return render(true, variant); });
    }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// The same comparison over more states: depth functions with and without
// writes, point sampling and clamped or mirrored coordinates, flat colour,
// a target whose width leaves partial groups of pixels at the right edge, and
// mip-mapped textures with nearest and linear mip filters, a bias and a first
// level, where the level changes across a triangle in perspective or stays
// the same over a triangle with constant 1/w, and linear per-pixel fog from
// the depth or (under a perspective projection) the eye distance, with a
// fog start equal to its end among them, and the specular colour; each at one,
// four and eight pixels at a time, over large triangles and small ones.
TEST(D3D9Render, FastPathsMatchTheGeneralPipelineOverStates) {
    struct Case {
        D3DFORMAT format;
        DWORD zFunc;  // 0: no depth test
        bool zWrite;
        DWORD filter;
        DWORD address;
        bool texture, flat, blend, fog;
        DWORD mip = D3DTEXF_NONE;  // mip filter of a 16 x 16 mip-mapped texture
        bool constantW = false;
        float bias = 0;
        DWORD maxLevel = 0;
        DWORD fogTable = D3DFOG_NONE;  // per-pixel fog in place of the vertices' fog
        bool fogInW = false;           // a perspective projection: the fog reads w
        float fogStart = 0, fogEnd = 1;
        bool specular = false;  // the vertices' specular colour added
        // Opaque texels and diffuse colours under source-alpha blending: steps
        // whose every alpha is 1 write the source without reading the target.
        bool opaque = false;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, D3DCMP_LESS, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, false, false},
        {D3DFMT_X8R8G8B8, D3DCMP_GREATEREQUAL, true, D3DTEXF_POINT, D3DTADDRESS_CLAMP, true, false, true, true},
        {D3DFMT_A8R8G8B8, D3DCMP_NOTEQUAL, false, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, true, true, true, false},
        {D3DFMT_X8R8G8B8, D3DCMP_LESSEQUAL, true, D3DTEXF_POINT, D3DTADDRESS_WRAP, false, true, false, false},
        {D3DFMT_A8R8G8B8, 0, false, D3DTEXF_POINT, D3DTADDRESS_WRAP, false, true, true, true},
        {D3DFMT_A8R8G8B8, D3DCMP_EQUAL, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, true, true},
        {D3DFMT_A8R8G8B8, D3DCMP_LESS, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, false, false,
         D3DTEXF_POINT},
        {D3DFMT_X8R8G8B8, 0, false, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, true, true, D3DTEXF_LINEAR},
        {D3DFMT_A8R8G8B8, 0, false, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, false, false, D3DTEXF_LINEAR, true},
        {D3DFMT_A8R8G8B8, 0, false, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, false, false, D3DTEXF_POINT, true,
         0.7f},
        {D3DFMT_A8R8G8B8, D3DCMP_LESS, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, true, false, true, D3DTEXF_LINEAR,
         false, -0.6f, 1},
        {D3DFMT_A8R8G8B8, D3DCMP_LESS, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, false, true, D3DTEXF_NONE,
         false, 0, 0, D3DFOG_LINEAR, false, 0.1f, 0.8f},
        {D3DFMT_X8R8G8B8, 0, false, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, true, true, true, D3DTEXF_LINEAR, false, 0,
         0, D3DFOG_LINEAR, true, 0.5f, 4.5f},
        {D3DFMT_A8R8G8B8, D3DCMP_LESSEQUAL, true, D3DTEXF_POINT, D3DTADDRESS_CLAMP, true, false, true, true,
         D3DTEXF_NONE, false, 0, 0, D3DFOG_LINEAR, true, 2.0f, 2.0f},
        {D3DFMT_A8R8G8B8, 0, false, D3DTEXF_POINT, D3DTADDRESS_WRAP, false, true, false, true, D3DTEXF_NONE, false, 0,
         0, D3DFOG_LINEAR, false, 0.9f, 0.2f},
        {D3DFMT_A8R8G8B8, D3DCMP_LESS, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, true, false, D3DTEXF_NONE,
         false, 0, 0, D3DFOG_NONE, false, 0, 1, true},
        {D3DFMT_X8R8G8B8, 0, false, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, true, false, true, D3DTEXF_LINEAR, false, 0,
         0, D3DFOG_NONE, false, 0, 1, true},
        {D3DFMT_A8R8G8B8, 0, false, D3DTEXF_POINT, D3DTADDRESS_WRAP, false, true, false, false, D3DTEXF_NONE, false, 0,
         0, D3DFOG_NONE, false, 0, 1, true},
        {D3DFMT_A8R8G8B8, D3DCMP_LESSEQUAL, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, false, true,
         D3DTEXF_LINEAR, false, 0, 0, D3DFOG_LINEAR, true, 0.5f, 4.5f, true},
        // Flat and untextured: the colour before the fog is the triangle's.
        {D3DFMT_X8R8G8B8, D3DCMP_LESSEQUAL, true, D3DTEXF_POINT, D3DTADDRESS_WRAP, false, true, true, true,
         D3DTEXF_NONE, false, 0, 0, D3DFOG_LINEAR, true, 0.5f, 4.5f, true},
        {D3DFMT_A8R8G8B8, D3DCMP_LESS, true, D3DTEXF_POINT, D3DTADDRESS_WRAP, false, true, false, true, D3DTEXF_NONE,
         false, 0, 0, D3DFOG_LINEAR, false, 0.3f, 0.3f},
        {D3DFMT_A8R8G8B8, D3DCMP_LESS, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, true, true, D3DTEXF_NONE,
         false, 0, 0, D3DFOG_LINEAR, true, 0.5f, 4.5f, false, true},
        {D3DFMT_X8R8G8B8, D3DCMP_LESSEQUAL, true, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, true, false,
         D3DTEXF_NONE, true, 0, 0, D3DFOG_NONE, false, 0, 1, false, true},
        {D3DFMT_A8R8G8B8, 0, false, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, true, true, true, D3DTEXF_NONE, false, 0, 0,
         D3DFOG_NONE, false, 0, 1, true, true},
    };
    auto render = [](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(61, 47, c.format);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 0.5f, 0);
        IDirect3DTexture9* tex = nullptr;
        if (c.mip == D3DTEXF_NONE) {
            tex = c.opaque ? dev.SolidTexture(8, 4, {0xFF204080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF, 0xFF123456})
                           : dev.SolidTexture(8, 4, {0xFF204080, 0x80FF0000, 0xFF00FF00, 0x40FFFFFF, 0xFF123456});
        } else {
            // Each level its own colours, so that a wrong level or weight shows.
            tex = RasterTestMipTexture(
                dev, [](UINT l, UINT i) { return 0x80000000u | (0x00503010u * (l + 1)) | ((i * 7) & 0x3F); });
            DWORD bias;
            std::memcpy(&bias, &c.bias, 4);
            dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
            dev->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bias);
            dev->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxLevel);
        }
        dev->SetTexture(0, c.texture ? tex : nullptr);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ZENABLE, c.zFunc != 0);
        if (c.zFunc) dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        dev->SetRenderState(D3DRS_SHADEMODE, c.flat ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, c.fogTable);
        dev->SetRenderState(D3DRS_FOGSTART, F2D(c.fogStart));
        dev->SetRenderState(D3DRS_FOGEND, F2D(c.fogEnd));
        if (c.fogInW) {
            const D3DMATRIX perspective = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}}};
            dev->SetTransform(D3DTS_PROJECTION, &perspective);
        }
        dev->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        // Specular colours that push some channels past 1 once added.
        const DWORD specular[3] = {c.specular ? 0x00C05020u : 0u, c.specular ? 0x00104080u : 0u,
                                   c.specular ? 0x0030F008u : 0u};
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        for (int i = 0; i < 40; ++i) {
            // Triangles run past the left and right edges; under EQUAL and LESS every
            // third one lies in the cleared depth, where the two functions differ.
            float x = static_cast<float>((i * 37) % 70) - 8, y = static_cast<float>((i * 53) % 44) - 2;
            bool equal = c.zFunc == D3DCMP_EQUAL || c.zFunc == D3DCMP_LESS;
            float z = equal && i % 3 == 0 ? 0.5f : 0.1f * static_cast<float>(i % 7);
            DWORD fogAlpha = static_cast<DWORD>((i * 40) & 255) << 24;
            // Coordinates grow with i so that the minified triangles reach the last levels.
            float rhw1 = c.constantW ? 1.0f : 0.5f, rhw2 = c.constantW ? 1.0f : 0.25f;
            float su = c.mip == D3DTEXF_NONE ? 1.0f : 0.2f + 0.3f * static_cast<float>(i % 11);
            TLVertex2 tri[3] = {{x - 5, y - 3, z, 1.0f,
                                 c.opaque ? 0xFFFFFFFFu - static_cast<DWORD>(i) * 0x010203
                                          : 0x80FFFFFFu + static_cast<DWORD>(i) * 0x010203,
                                 fogAlpha | specular[0], 0, 0},
                                {x + 30.3f, y + 7.7f, equal ? z : z + 0.3f, rhw1, 0xFF00FFFF, fogAlpha | specular[1],
                                 3.3f * su, -0.4f * su},
                                {x + 11.1f, y + 25.9f, equal ? z : 0.6f, rhw2, 0xFFFF00FF, 0xFF000000u | specular[2],
                                 -0.7f * su, 2.2f * su}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex2));
        }
        std::vector<TLVertex2> small = RasterTestSmallTriangles(61, 47, c.constantW, c.mip == D3DTEXF_NONE ? 1 : 4);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(small.size() / 3), small.data(), sizeof(TLVertex2));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<DWORD> general = render(false, cases[i]);
        for (int lanes : {1, 4, 8}) {
            D3D9TestSetRasterLanes(lanes);
            std::vector<DWORD> fast = render(true, cases[i]);
            EXPECT_EQ(general, fast) << "case " << i << ", " << lanes << " lanes";
        }
        ExpectNarrowRegistersMatch(general, i, [&] { return render(true, cases[i]); });
        std::vector<DWORD> cleared(general.size(), cases[i].format == D3DFMT_X8R8G8B8 ? 0xFF336699u : 0x80336699u);
        EXPECT_NE(general, cleared) << "case " << i << " draws something";
    }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// One frame of draws that alternate between two states whose specialised
// loops read their planes at different places in a triangle's set-up (the
// texture coordinates after the specular colour's planes, or straight after
// the diffuse colour's), each draw's triangles set up where the last draw's
// were: every draw must find its own planes. Each frame, at every width of
// the loops and with and without workers, is the general pipeline's.
TEST(D3D9Render, DrawsWhosePlanesLieDifferentlyMatchTheGeneralPipeline) {
    auto render = [](bool fast) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(61, 47);
        IDirect3DTexture9* tex = nullptr;
        dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16; ++x)
                reinterpret_cast<DWORD*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                    ((x * 73856093u) ^ (y * 19349663u)) * 2654435761u | 0xC0000000u;
        tex->UnlockRect(0);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        const std::vector<TLVertex2> small = RasterTestSmallTriangles(61, 47, false, 1);
        const UINT perDraw = 15;
        for (UINT first = 0, draw = 0; first * 3 < small.size(); first += perDraw, ++draw) {
            const bool specular = draw % 2 == 0;
            dev->SetRenderState(D3DRS_SPECULARENABLE, specular ? TRUE : FALSE);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, specular ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            const UINT count = std::min<UINT>(perDraw, static_cast<UINT>(small.size() / 3) - first);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, small.data() + first * 3, sizeof(TLVertex2));
        }
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    ExpectEveryFastPathMatchesTheGeneralFrame(render, 0xFF336699u);
}

// One draw of the pre-transformed triangles `v` over a target of w x h
// pixels cleared to 0xFF336699, through a small texture sampled bilinearly,
// by the general pipeline or the fast paths; `states(dev)` sets the draw's
// further states.
template <typename States>
std::vector<DWORD> RasterTestDrawTriangles(bool fast, UINT w, UINT h, const std::vector<TLVertex2>& v, States states) {
    D3D9TestSetFastPaths(fast);
    TestDevice dev(w, h);
    IDirect3DTexture9* tex = dev.SolidTexture(4, 4, {0xFFFFFFFF, 0xFF80C0E0, 0xFFE0A060});
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    states(dev);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(TLVertex2));
    std::vector<DWORD> p = dev.Pixels();
    dev->SetTexture(0, nullptr);
    tex->Release();
    return p;
}

// Small triangles take their planes from groups of sixteen set up at once,
// two groups at a time: pixels still waiting from a group whose place a
// later group takes are drawn first. Here the first group leaves pixels
// waiting and the second covers no pixel centre at all (slivers between
// them, with triangles between two rows among them), so the third group is
// set up while the first one's pixels wait.
TEST(D3D9Render, SmallTrianglesKeepTheirPlanesAcrossGroupsThatDrawNothing) {
    std::vector<TLVertex2> v;
    {
        auto add = [&](float x0, float y0, float x1, float y1, float x2, float y2, DWORD color) {
            v.push_back({x0, y0, 0.5f, 1.0f, color, 0, 0.1f, 0.2f});
            v.push_back({x1, y1, 0.5f, 0.5f, color ^ 0x00FF00FFu, 0, 0.9f, 0.3f});
            v.push_back({x2, y2, 0.5f, 0.8f, color ^ 0x0000FF00u, 0, 0.4f, 0.8f});
        };
        for (int i = 0; i < 16; ++i) {  // a few pixels each, seventeen pixels waiting at the end at least
            const float x = static_cast<float>(2 * (i % 19)), y = static_cast<float>(i % 3 * 2);
            add(x - 0.4f, y - 0.4f, x + 1.6f + (i == 0 ? 1.0f : 0.0f), y - 0.2f, x - 0.2f, y + 1.5f,
                0xFF000000u | static_cast<DWORD>(i) * 0x0B1D07u);
        }
        for (int i = 0; i < 16; ++i) {  // rows and columns of centres in their bounds, none inside
            const float x = static_cast<float>(2 * i);
            add(x + 0.6f, 4.4f, x + 2.4f, 6.2f, x + 2.4f, 6.25f, 0xFFFFFFFFu);
            // Between two rows of centres: no row in the bounds at all.
            add(x + 0.2f, 7.2f, x + 1.7f, 7.3f, x + 0.4f, 7.8f, 0xFFFFFFFFu);
        }
        for (int i = 0; i < 16; ++i) {
            const float x = static_cast<float>(2 * i + 1), y = 6.0f;
            add(x - 0.4f, y - 0.4f, x + 1.6f, y - 0.2f, x - 0.2f, y + 1.5f,
                0xFF102030u + static_cast<DWORD>(i) * 0x070301u);
        }
    }
    ExpectEveryFastPathMatchesTheGeneralFrame(
        [&](bool fast) { return RasterTestDrawTriangles(fast, 40, 8, v, [](TestDevice&) {}); }, 0xFF336699u);
}

// A triangle wider than a vector among grouped ones joins the packet too,
// with its planes in a slot of the group before last: the pixels still
// waiting from that group are drawn first. Here the first group's first
// triangle leaves its one pixel waiting (the rest cover no pixel centre),
// and wide triangles beside it come first in the next run (in one run more
// of them than a group has slots), before the next group's small ones.
TEST(D3D9Render, WideTrianglesAmongGroupedOnesKeepTheWaitingPixelsPlanes) {
    std::vector<TLVertex2> v;
    {
        DWORD color = 0xFF102030u;
        auto add = [&](float x0, float y0, float x1, float y1, float x2, float y2) {
            color += 0x0B1D07u;
            v.push_back({x0, y0, 0.5f, 1.0f, color, 0, 0.1f, 0.2f});
            v.push_back({x1, y1, 0.5f, 0.5f, color ^ 0x00FF00FFu, 0, 0.9f, 0.3f});
            v.push_back({x2, y2, 0.5f, 0.8f, color ^ 0x0000FF00u, 0, 0.4f, 0.8f});
        };
        for (int run = 0; run < 3; ++run) {
            const float y = static_cast<float>(8 * run);
            // One pixel, then slivers with centres in their bounds, none inside.
            add(0.6f, y + 0.6f, 1.4f, y + 0.7f, 0.8f, y + 1.4f);
            for (int i = 1; i < 16; ++i) {
                const float x = static_cast<float>(2 * i);
                add(x + 0.6f, y + 0.4f, x + 2.4f, y + 2.2f, x + 2.4f, y + 2.25f);
            }
            // Wide ones beside the waiting pixel (twenty of them in the last run).
            for (int k = 0; k < (run == 2 ? 20 : 1); ++k) {
                const float o = 0.1f * static_cast<float>(k);
                add(3.3f + o, y - 0.2f, 30.5f - o, y + 1.3f + o, 5.2f, y + 3.7f - o);
            }
            for (int i = 0; i < 16; ++i) {
                const float x = static_cast<float>(3 * i);
                add(x - 0.4f, y + 3.6f, x + 1.6f, y + 3.8f, x - 0.2f, y + 5.5f);
            }
        }
    }
    auto render = [&](bool fast) {
        return RasterTestDrawTriangles(fast, 48, 24, v,
                                       [](TestDevice& dev) { dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); });
    };
    ExpectEveryFastPathMatchesTheGeneralFrame(render, 0xFF336699u);
}

// Small triangles' pixels are found sixteen triangles at a time within
// bounds of up to four by four or eight by two pixels. Here such triangles
// lie across the target's edges and a scissor rectangle's, where their
// bounds are cut short of what they cover, next to slivers of large
// triangles cut down to bounds as small (their corners far off, which the
// grouped edge values do not hold).
TEST(D3D9Render, SmallTrianglesCutByTheTargetOrTheScissorMatchTheGeneralPipeline) {
    constexpr int kW = 48, kH = 40;
    const RECT scissor = {13, 9, 35, 29};
    std::vector<TLVertex2> v;
    {
        auto add = [&](float x, float y, float w, float h, float lean, DWORD color) {
            v.push_back({x, y, 0.5f, 1.0f, color, 0, 0.1f, 0.2f});
            v.push_back({x + w, y + lean, 0.5f, 1.0f, color ^ 0x00FF00FFu, 0, 0.9f, 0.3f});
            v.push_back({x + lean, y + h, 0.5f, 1.0f, color ^ 0x0000FF00u, 0, 0.4f, 0.8f});
        };
        // Along each edge of the target and of the scissor rectangle,
        // wide flat ones, square ones and single pixels straddling it.
        const float across[] = {-0.7f, static_cast<float>(kW) - 2.3f, 12.4f, 33.6f};
        const float down[] = {-0.6f, static_cast<float>(kH) - 1.2f, 8.3f, 28.4f};
        DWORD color = 0xFF204060u;
        for (int k = 0; k < 24; ++k) {
            const float t = 1.3f + 1.7f * static_cast<float>(k);
            const float w = k % 3 == 0 ? 7.2f : k % 3 == 1 ? 3.4f : 1.1f;
            const float h = k % 3 == 0 ? 1.6f : k % 3 == 1 ? 3.5f : 1.2f;
            for (float x : across)
                add(x, std::fmod(t, static_cast<float>(kH)), w, h, 0.3f, color += 0x030507u);
            for (float y : down)
                add(std::fmod(t * 1.3f, static_cast<float>(kW)), y, w, h, -0.4f, color += 0x050703u);
        }
        // Large triangles that the target or the rectangle cut to a few
        // pixels, among them wedges whose tips reach past a corner from
        // far off (where their far edge's values need more than 32 bits).
        for (int k = 0; k < 6; ++k) {
            const float o = static_cast<float>(k);
            add(-300.0f, 11.2f + o, 312.5f + o, 0.9f, 0.6f, color += 0x070305u);
            add(34.3f + o, -200.0f, 0.8f, 208.9f + o, 0.5f, color += 0x070305u);
            const float tips[2][2] = {{1.5f, 1.7f}, {13.4f, 9.6f}};
            for (const auto& tip : tips) {
                const float x = tip[0] + 0.3f * o, y = tip[1] + 0.2f * o;
                v.push_back({x - 500.0f, y - 100.0f - 3.0f * o, 0.5f, 1.0f, color, 0, 0.1f, 0.2f});
                v.push_back({x - 100.0f - 3.0f * o, y - 500.0f, 0.5f, 1.0f, color ^ 0xFFu, 0, 0.9f, 0.3f});
                v.push_back({x, y, 0.5f, 1.0f, color ^ 0xFF00u, 0, 0.4f, 0.8f});
                color += 0x050307u;
            }
        }
    }
    for (BOOL cut : {FALSE, TRUE}) {
        auto render = [&](bool fast) {
            return RasterTestDrawTriangles(fast, kW, kH, v, [&](TestDevice& dev) {
                dev->SetScissorRect(&scissor);
                dev->SetRenderState(D3DRS_SCISSORTESTENABLE, cut);
                dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            });
        };
        ExpectEveryFastPathMatchesTheGeneralFrame(render, 0xFF336699u);
    }
}

// Grouped small triangles whose mip-mapped stage picks a level per
// triangle: with 1/w the same over a triangle its one level (point mip
// filter) joins the packet, the waiting pixels drawn first when they sample
// another level; with 1/w varying (or two levels mixed) the triangle picks
// its levels per pixel and is drawn alone. Neighbours differ in level, and
// triangles wider than a vector come between them.
TEST(D3D9Render, GroupedSmallTrianglesPickTheirOwnLevels) {
    for (DWORD mip : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        auto render = [mip](bool fast) {
            D3D9TestSetFastPaths(fast);
            TestDevice dev(40, 30);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
            IDirect3DTexture9* mipped = RasterTestMipTexture(dev, 0x00503010u, 0x40);
            dev->SetTexture(0, mipped);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
            dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
            dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
            std::vector<TLVertex2> v = RasterTestSmallTriangles(40, 30, true, 1);
            for (size_t k = 0; k < v.size(); ++k) {
                const size_t tri = k / 3;
                // Texture scales from magnified to past the last level; every fifth triangle in perspective.
                const float scale = 0.5f * static_cast<float>(1 << (tri % 6));
                v[k].u *= scale;
                v[k].v *= scale;
                v[k].rhw = tri % 5 == 4 ? 0.4f + 0.3f * static_cast<float>(k % 3) : 1.0f;
            }
            // Every seventh one followed by a triangle wider than a vector at its own level.
            std::vector<TLVertex2> mixed;
            for (size_t tri = 0; tri * 3 < v.size(); ++tri) {
                mixed.insert(mixed.end(), v.begin() + static_cast<std::ptrdiff_t>(tri * 3),
                             v.begin() + static_cast<std::ptrdiff_t>(tri * 3 + 3));
                if (tri % 7 != 3) continue;
                const float x = static_cast<float>(tri % 13), y = static_cast<float>(tri % 27);
                const float scale = 0.25f * static_cast<float>(1 << (tri % 5));
                mixed.push_back({x, y, 0.3f, 1.0f, 0xFF80FF40u, 0xFF000000u, 0, 0});
                mixed.push_back({x + 22.5f, y + 1.5f, 0.3f, 1.0f, 0xFF4080FFu, 0xFF000000u, 4 * scale, scale});
                mixed.push_back({x + 3.5f, y + 2.7f, 0.3f, 1.0f, 0xFFFF8040u, 0xFF000000u, scale, 2 * scale});
            }
            v.swap(mixed);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(TLVertex2));
            std::vector<DWORD> p = dev.Pixels();
            dev->SetTexture(0, nullptr);
            mipped->Release();
            return p;
        };
        ExpectEveryFastPathMatchesTheGeneralFrame(render, 0xFF336699u);
    }
}

// Floors in perspective whose texture coordinates run along each row of
// pixels from right to left or from left to right, under one bilinear stage
// or trilinear or nearest-level mip filtering, some rows crossing the
// texture's last column: the eight-pixel loop reads a vector's pairs of
// horizontal neighbours from one window of texels where they run left to
// right at up to two texels a pixel, and gathers them otherwise. Each frame,
// at every width of the loops, is the general pipeline's.
TEST(D3D9Render, RowsWhoseTexelsRunEitherWayMatchTheGeneralPipeline) {
    struct Case {
        float uLeft, uRight;  // along the floor's near and far edges
        float vFar;
        DWORD mip;
    };
    const Case cases[] = {
        {4.3f, 0.3f, 6, D3DTEXF_LINEAR},   {0.3f, 4.3f, 6, D3DTEXF_LINEAR},   {4.1f, 0.2f, 5, D3DTEXF_POINT},
        {0.61f, 0.3f, 0.4f, D3DTEXF_NONE}, {1.12f, 0.8f, 0.4f, D3DTEXF_NONE}, {0.3f, 0.61f, 0.4f, D3DTEXF_NONE},
    };
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
        float u, v;
    };
    auto render = [](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(64, 48);
        IDirect3DTexture9* tex = nullptr;
        dev->CreateTexture(64, 64, c.mip == D3DTEXF_NONE ? 1 : 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
            D3DSURFACE_DESC desc;
            tex->GetLevelDesc(l, &desc);
            D3DLOCKED_RECT lr;
            tex->LockRect(l, &lr, nullptr, 0);
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x) {
                    const unsigned h = ((x * 73856093u) ^ (y * 19349663u) ^ (l * 83492791u)) * 2654435761u;
                    reinterpret_cast<DWORD*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = h | 0x40000000u;
                }
            tex->UnlockRect(l);
        }
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // Near edge at the bottom (1/w 1), far edge near the top (1/w 0.08).
        const Vertex corner[4] = {{-8, 48, 0.2f, 1.0f, 0xFFFFFFFF, c.uLeft, 0},
                                  {72, 48, 0.2f, 1.0f, 0xFFE0C0A0, c.uRight, 0},
                                  {38, 6, 0.9f, 0.08f, 0xFFA0C0E0, c.uRight, c.vFar},
                                  {26, 6, 0.9f, 0.08f, 0xFFFFFFFF, c.uLeft, c.vFar}};
        const Vertex floor[6] = {corner[0], corner[1], corner[2], corner[0], corner[2], corner[3]};
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, floor, sizeof(Vertex));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        D3D9TestSetThreadCount(0);
        const std::vector<DWORD> general = render(false, cases[i]);
        EXPECT_NE(general, std::vector<DWORD>(general.size(), 0xFF336699u)) << "case " << i << " draws the floor";
        ExpectEveryFastPathMatches(general, i, [&] { return render(true, cases[i]); });
    }
    D3D9TestSetThreadCount(1);
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// Textures of one level that the vector loops sample in one step whatever
// their size: point or bilinear filtering, each axis clamped or (a
// power-of-two size) repeating, as the 2D layer's pictures and fonts and the
// stretched video frames are drawn. Every width of the loops gives the
// general pipeline's pixels, with coordinates far past the edges, under
// perspective and without, one or two stages, alpha test and blending, and
// with opaque texels (whose filtered alpha is 1 without filtering). Screen
// art (one colour and 1/w over each triangle, as the HUD's pictures and text
// are drawn) takes a loop of its own: glyph-sized quads in layers as shadowed
// text, untextured, under a depth test, on a target without alpha and drawn
// by worker threads. Screen-aligned quads among them are drawn as rectangles
// (RasterTestQuads), on one thread and on workers.
TEST(D3D9Render, FastPathsMatchTheGeneralPipelineOnOneLevelOfAnySize) {
    struct Case {
        UINT width, height;
        DWORD filter, addressU, addressV;
        bool perspective = false, blend = false, twoStages = false, opaque = false;
        float reach = 1.0f;      // coordinates times this
        bool clearLeft = false;  // the left half of every row clear (alpha 0), as glyphs on a font page
        bool screen = false;     // one colour per triangle and glyph-sized quads
        bool z = false;          // depth test and write, the depths varying over the triangles
        bool untextured = false;
        D3DFORMAT format = D3DFMT_A8R8G8B8;
        int threads = -1;    // rasterizer workers; -1 leaves the device's number
        bool rects = false;  // screen-aligned quads (RasterTestQuads) and a few that are not rectangles
    };
    const Case cases[] = {
        {7, 5, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
        {7, 5, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, true, true},
        {100, 30, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, true},
        {64, 63, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, true, true, true},
        {8, 3, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, true, false, true},
        {5, 8, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, false, true},
        {4, 8, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, true, true, false, false, 7.0f},
        {3, 3, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, false, true, true, 3.0e9f},
        {16, 2, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, true, true, false, true, 5.0f},
        {6, 4, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, false, 1.0f, true},
        {6, 4, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, true, true, false, false, 1.0f, true},
        {56, 22, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, true, 1.0f, false, true},
        {56, 22, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, false, 1.0f, true, true,
         true},
        {64, 63, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, false, 1.0f, true, true,
         false, false, D3DFMT_X8R8G8B8},
        {8, 4, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, false, false, false, false, 3.0f, false, true,
         true},
        {8, 4, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, false, true, false, false, 3.0f, false, true, false,
         false, D3DFMT_X8R8G8B8},
        {5, 3, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, false, 1.0f, false, true, true,
         true},
        {100, 30, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, false, 1.0f, true, true,
         true, false, D3DFMT_A8R8G8B8, 3},
        // Screen-aligned quads drawn as rectangles: blended glyph-like art with a
        // depth test, opaque pictures stretched and mirrored, untextured, on
        // three workers.
        {9, 13, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, false, 1.0f, true, true, true,
         false, D3DFMT_A8R8G8B8, 0, true},
        {48, 20, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, false, false, true, 1.0f, false, true,
         false, false, D3DFMT_X8R8G8B8, 0, true},
        {16, 4, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, false, true, false, false, 2.5f, false, true, false,
         true, D3DFMT_A8R8G8B8, 0, true},
        {9, 13, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, false, true, false, false, 1.0f, true, true, true,
         false, D3DFMT_A8R8G8B8, 3, true},
    };
    const int defaultThreads = D3D9TestGetThreadCount();
    auto render = [&](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        D3D9TestSetThreadCount(c.threads >= 0 ? c.threads : defaultThreads);
        TestDevice dev(61, 47, c.format);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 0.5f, 0);
        std::vector<DWORD> texels(c.width * c.height);
        for (size_t i = 0; i < texels.size(); ++i) {
            DWORD alpha = c.opaque ? 0xFFu : static_cast<DWORD>((i * 97) & 255);
            if (c.clearLeft && i % c.width < c.width / 2) alpha = 0;
            texels[i] = alpha << 24 | (static_cast<DWORD>(i * 0x9E3779B1u) & 0xFFFFFFu);
        }
        IDirect3DTexture9* tex = dev.SolidTexture(c.width, c.height, texels);
        IDirect3DTexture9* second = dev.SolidTexture(5, 3, {0xFFFFFFFF, 0xC0808080, 0xFF80FF40, 0x20FF0000});
        dev->SetTexture(0, c.untextured ? nullptr : tex);
        dev->SetTexture(1, c.twoStages ? second : nullptr);
        for (DWORD st = 0; st < 2; ++st) {
            dev->SetSamplerState(st, D3DSAMP_MINFILTER, c.filter);
            dev->SetSamplerState(st, D3DSAMP_MAGFILTER, c.filter);
            dev->SetSamplerState(st, D3DSAMP_ADDRESSU, st ? DWORD{D3DTADDRESS_CLAMP} : DWORD{c.addressU});
            dev->SetSamplerState(st, D3DSAMP_ADDRESSV, st ? DWORD{D3DTADDRESS_CLAMP} : DWORD{c.addressV});
        }
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, c.twoStages ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_ALPHAOP, c.twoStages ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.blend);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x10);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_ZENABLE, c.z);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.z);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        for (int i = 0; i < 30; ++i) {
            float x = static_cast<float>((i * 37) % 70) - 8, y = static_cast<float>((i * 53) % 44) - 2;
            float rhw1 = c.perspective ? 0.5f : 1.0f, rhw2 = c.perspective ? 0.25f : 1.0f;
            float r = c.reach * (0.5f + 0.25f * static_cast<float>(i % 5));
            DWORD d0 = c.opaque ? 0xFFFFFFFFu : 0x80FFFFFFu + static_cast<DWORD>(i) * 0x010203;
            DWORD d1 = c.screen ? d0 : 0xFF00FFFFu, d2 = c.screen ? d0 : 0xFFFF00FFu;
            float z0 = c.z ? 0.7f : 0, z1 = c.z ? 0.1f : 0, z2 = c.z ? 0.45f : 0;
            TLVertex2 tri[3] = {{x - 5, y - 3, z0, 1.0f, d0, 0, -0.3f * r, -0.2f * r},
                                {x + 30.3f, y + 7.7f, z1, rhw1, d1, 0, 1.4f * r, -0.4f * r},
                                {x + 11.1f, y + 25.9f, z2, rhw2, d2, 0, -0.7f * r, 1.3f * r}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex2));
        }
        if (c.screen) {
            // Lines of glyph quads (7 x 11 texels of the page at one texel a pixel,
            // some at half-pixel offsets, one line stretched), each line drawn four
            // times in black a little off its place and then in colour.
            // Under the depth test each line lies at one depth: the second at
            // exactly 0 and the last at -0 (whose sign the planes' steps decide).
            std::vector<TLVertex2> text;
            const float lineDepths[4] = {0.3f, 0.0f, 0.3f, -0.0f};
            float lineDepth = 0;
            auto quad = [&](float x0, float y0, float w, float h, float u0, float v0, float du, float dv,
                            DWORD colour) {
                const float z = c.z ? lineDepth : 0;
                const TLVertex2 a = {x0, y0, z, 1, colour, 0, u0, v0}, b = {x0 + w, y0, z, 1, colour, 0, u0 + du, v0};
                const TLVertex2 d = {x0, y0 + h, z, 1, colour, 0, u0, v0 + dv};
                const TLVertex2 e = {x0 + w, y0 + h, z, 1, colour, 0, u0 + du, v0 + dv};
                text.insert(text.end(), {a, b, d, b, e, d});
            };
            const float fw = static_cast<float>(c.width), fh = static_cast<float>(c.height);
            const float offsets[5][2] = {{2, 2}, {-2, -2}, {2, -2}, {-2, 2}, {0, 0}};
            for (int line = 0; line < 4; ++line) {
                const float scale = line == 3 ? 1.5f : 1.0f;
                lineDepth = lineDepths[line];
                for (int layer = 0; layer < 5; ++layer) {
                    const DWORD colour = layer < 4 ? 0xFF000000u : 0xE0FFC080u - static_cast<DWORD>(line) * 0x00102030;
                    for (int g = 0; g < 8; ++g) {
                        const float x = 3.0f + 7.35f * scale * static_cast<float>(g) + (line == 1 ? 0.5f : -0.5f);
                        const float y = 4.0f + 11.0f * static_cast<float>(line) + (line == 2 ? 0.5f : -0.5f);
                        const float u = static_cast<float>((g * 7) % 49), v = static_cast<float>((g % 2) * 11);
                        quad(x + offsets[layer][0], y + offsets[layer][1], 7 * scale, 11 * scale, u / fw, v / fh,
                             7 / fw, 11 / fh, colour);
                    }
                }
            }
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(text.size() / 3), text.data(),
                                 sizeof(TLVertex2));
        }
        if (c.rects) {
            dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            std::vector<TLVertex2> quads = RasterTestQuads(61, 47, c.z, c.reach);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads.size() / 3), quads.data(),
                                 sizeof(TLVertex2));
            // A picture as a fan of four corners (its diagonal from the first).
            const TLVertex2 fan[4] = {{20.25f, 30.5f, 0.2f, 1, 0xC0FFFFFF, 0, 1, 0},
                                      {47.75f, 30.5f, 0.2f, 1, 0xC0FFFFFF, 0, 0, 0},
                                      {47.75f, 44.0f, 0.2f, 1, 0xC0FFFFFF, 0, 0, c.reach},
                                      {20.25f, 44.0f, 0.2f, 1, 0xC0FFFFFF, 0, 1, c.reach}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(TLVertex2));
        }
        std::vector<TLVertex2> small = RasterTestSmallTriangles(61, 47, !c.perspective, c.reach);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(small.size() / 3), small.data(), sizeof(TLVertex2));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        tex->Release();
        second->Release();
        return p;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<DWORD> general = render(false, cases[i]);
        for (int lanes : {1, 4, 8}) {
            D3D9TestSetRasterLanes(lanes);
            const long rectangles = D3D9TestScreenRectangles();
            EXPECT_EQ(general, render(true, cases[i])) << "case " << i << ", " << lanes << " lanes";
            // Where the processor runs the eight-lane loop the quads are drawn as rectangles.
            if (cases[i].rects && lanes == 8 && __builtin_cpu_supports("avx2")) {
                EXPECT_GT(D3D9TestScreenRectangles(), rectangles) << "case " << i;
            }
        }
        // Screen art eight lanes at a time where sixteen would be taken.
        D3D9TestSetScreenLanes(8);
        EXPECT_EQ(general, render(true, cases[i])) << "case " << i << ", eight-lane screen loop";
        D3D9TestSetScreenLanes(16);
        ExpectNarrowRegistersMatch(general, i, [&] { return render(true, cases[i]); });
        EXPECT_NE(general, std::vector<DWORD>(general.size(), 0x80336699u)) << "case " << i << " draws something";
    }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
    D3D9TestSetThreadCount(defaultThreads);
}

// Only two triangles that split a screen-aligned rectangle along a diagonal
// are drawn as one rectangle: not a rotated quad, a trapezoid, two triangles
// that overlap, nor a pair that starts on an odd triangle of the draw; each
// of those is drawn as its triangles, and every quad gives the general
// pipeline's pixels.
TEST(D3D9Render, OnlyScreenAlignedRectanglesAreDrawnAsOne) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the screen-art loop needs AVX2";
    const TLVertex2 a = {10.5f, 6.25f, 0, 1, 0xFFFF8040u, 0, 0, 0}, b = {30.5f, 6.25f, 0, 1, 0xFFFF8040u, 0, 1, 0};
    const TLVertex2 d = {10.5f, 17.0f, 0, 1, 0xFFFF8040u, 0, 0, 1}, e = {30.5f, 17.0f, 0, 1, 0xFFFF8040u, 0, 1, 1};
    TLVertex2 turned[4] = {a, b, d, e};
    for (TLVertex2& p : turned) {
        const float px = p.x - a.x, py = p.y - a.y;
        p.x = a.x + px * 0.98f - py * 0.17f;
        p.y = a.y + px * 0.17f + py * 0.98f;
    }
    TLVertex2 moved = e;
    moved.x += 0.5f;
    const TLVertex2 lone[3] = {{40, 30, 0, 1, 0xFF00FF00u, 0, 0, 0},
                               {50, 31, 0, 1, 0xFF00FF00u, 0, 1, 0},
                               {41, 40, 0, 1, 0xFF00FF00u, 0, 0, 1}};
    struct Case {
        const char* what;
        std::vector<TLVertex2> triangles;
        long rectangles;
    };
    const Case cases[] = {
        {"a rectangle", {a, b, d, b, e, d}, 1},
        {"the other diagonal, the other winding", {a, d, e, a, e, b}, 1},
        {"a rotated quad", {turned[0], turned[1], turned[2], turned[1], turned[3], turned[2]}, 0},
        {"a trapezoid", {a, b, d, b, moved, d}, 0},
        {"two triangles that overlap", {a, b, e, a, e, b}, 0},
        {"after a lone triangle", {lone[0], lone[1], lone[2], a, b, d, b, e, d}, 0},
        {"after a lone triangle and a rectangle", {a, b, d, b, e, d, lone[0], lone[1], lone[2], a, b, d, b, e, d}, 1},
    };
    auto render = [](bool fast, const std::vector<TLVertex2>& triangles) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(48, 44);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80336699, 1.0f, 0);
        IDirect3DTexture9* tex = dev.SolidTexture(4, 4, {0xFFFFFFFF, 0x80C08040, 0x40FF00FF, 0xFF102030});
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3), triangles.data(),
                             sizeof(TLVertex2));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    D3D9TestSetThreadCount(0);
    D3D9TestSetRasterLanes(8);
    for (const Case& c : cases) {
        const std::vector<DWORD> general = render(false, c.triangles);
        const long before = D3D9TestScreenRectangles();
        EXPECT_EQ(general, render(true, c.triangles)) << c.what;
        EXPECT_EQ(D3D9TestScreenRectangles() - before, c.rectangles) << c.what;
    }
    D3D9TestSetFastPaths(true);
    D3D9TestSetThreadCount(1);
}

// The alpha test under every function and the blend modes of particles and
// menus: the specialised loops at each width (one, four and eight pixels) and
// with worker threads give the general pipeline's pixels. The texture's
// alphas sit at, just below and just above the reference, so that a rounding
// or comparison off by one shows; a second texture stage and fog, gouraud
// and flat colour, the texture factor, depth tests and both target formats
// are mixed in; small triangles follow the large ones.
TEST(D3D9Render, FastPathsMatchTheGeneralPipelineUnderAlphaTestAndBlending) {
    struct Case {
        DWORD alphaFunc;  // 0: no alpha test
        DWORD src, dst;   // 0: no blending
        D3DFORMAT format = D3DFMT_A8R8G8B8;
        bool flat = false, fog = false, z = false, filter = false;
        int factor = 0;  // 1: stage 0 selects the texture factor; 2: stage 1 modulates by it
    };
    const Case cases[] = {
        {D3DCMP_NEVER, 0, 0},
        {D3DCMP_LESS, 0, 0, D3DFMT_A8R8G8B8, false, false, true},
        {D3DCMP_EQUAL, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {D3DCMP_LESSEQUAL, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DFMT_X8R8G8B8, false, true},
        {D3DCMP_GREATER, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, false, false, true, true},
        {D3DCMP_NOTEQUAL, D3DBLEND_ONE, D3DBLEND_ONE, D3DFMT_A8R8G8B8, true},
        {D3DCMP_GREATEREQUAL, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, true, false, true},
        {D3DCMP_ALWAYS, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
        {D3DCMP_GREATER, D3DBLEND_ONE, D3DBLEND_ONE, D3DFMT_X8R8G8B8, true, true, true},
        {D3DCMP_GREATER, 0, 0, D3DFMT_A8R8G8B8, true},  // a flat colour fills without a test elsewhere
        {0, D3DBLEND_ONE, D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, false, true, true},
        {0, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DFMT_X8R8G8B8, true},
        {0, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
        {0, D3DBLEND_INVSRCCOLOR, D3DBLEND_INVDESTCOLOR},
        {0, D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTALPHA},
        {0, D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHA, D3DFMT_X8R8G8B8},
        {0, D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO},
        {0, D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, true},
        {D3DCMP_LESS, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR},
        {0, D3DBLEND_ONE, D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, false, true, false, 1},
        {D3DCMP_GREATER, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DFMT_X8R8G8B8, true, false, false, false, 1},
        {D3DCMP_GREATEREQUAL, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, false, true, false, true, 2},
    };
    auto render = [](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(61, 47, c.format);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 0.5f, 0);
        IDirect3DTexture9* tex = dev.SolidTexture(
            8, 4, {0x7FFF8040, 0x80204080, 0x81FFFFFF, 0x00FF0000, 0xFF00FF00, 0x80123456, 0x40C0C0C0});
        IDirect3DTexture9* second = dev.SolidTexture(4, 4, {0xFFFFFFFF, 0xC0808080, 0xFF80FF40});
        dev->SetTexture(0, tex);
        dev->SetTexture(1, second);
        for (DWORD st = 0; st < 2; ++st) {
            dev->SetSamplerState(st, D3DSAMP_MINFILTER, c.filter ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            dev->SetSamplerState(st, D3DSAMP_MAGFILTER, c.filter ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        }
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x90C08040);
        if (c.factor == 1) {
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        } else if (c.factor == 2) {
            dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
            dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        }
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaFunc != 0);
        dev->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.src != 0);
        dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_BLENDFACTOR, 0x40C08010);
        dev->SetRenderState(D3DRS_ZENABLE, c.z);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_SHADEMODE, c.flat ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        for (int i = 0; i < 40; ++i) {
            float x = static_cast<float>((i * 37) % 70) - 8, y = static_cast<float>((i * 53) % 44) - 2;
            float z = 0.1f * static_cast<float>(i % 7);
            DWORD fogAlpha = static_cast<DWORD>((i * 40) & 255) << 24;
            // Every other triangle keeps the texture's alphas exactly (opaque white
            // diffuse); the rest vary them by the diffuse alpha.
            DWORD d0 = i % 2 ? 0xFFFFFFFFu : 0x80FFFFFFu + static_cast<DWORD>(i) * 0x010203;
            DWORD d1 = i % 2 ? 0xFFFFFFFFu : 0xFF00FFFF, d2 = i % 2 ? 0xFFFFFFFFu : 0x20FF00FF;
            TLVertex2 tri[3] = {{x - 5, y - 3, z, 1.0f, d0, fogAlpha, 0, 0},
                                {x + 30.3f, y + 7.7f, z + 0.3f, 0.5f, d1, fogAlpha, 3.3f, -0.4f},
                                {x + 11.1f, y + 25.9f, 0.6f, 0.25f, d2, 0xFF000000, -0.7f, 2.2f}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex2));
        }
        std::vector<TLVertex2> small = RasterTestSmallTriangles(61, 47, false, 1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(small.size() / 3), small.data(), sizeof(TLVertex2));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        tex->Release();
        second->Release();
        return p;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        D3D9TestSetThreadCount(0);
        std::vector<DWORD> general = render(false, cases[i]);
        ExpectEveryFastPathMatches(general, i, [&] { return render(true, cases[i]); });
        std::vector<DWORD> cleared(general.size(), cases[i].format == D3DFMT_X8R8G8B8 ? 0xFF336699u : 0x80336699u);
        if (cases[i].alphaFunc != D3DCMP_NEVER) {
            EXPECT_NE(general, cleared) << "case " << i << " draws something";
        }
    }
    D3D9TestSetThreadCount(1);
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// Particles: one textured stage blended by its alpha without depth writes,
// over pictures whose clear texels cover whole runs of pixels. The fast paths
// leave the pixels under clear texels exactly as the general pipeline does,
// the alpha byte of a target without alpha included (seeded here with other
// values through a lockable target). A target without alpha cleared whole has
// that byte 255 everywhere, so the pixels under clear texels need no writing;
// a lock or a copy of raw rows after the clear can bring other values back.
TEST(D3D9Render, FastPathsKeepThePixelsUnderClearTexelsAsTheGeneralPipeline) {
    // How the target is filled before the draws.
    enum Fill {
        kSeeded,               // through a lock, every alpha byte other than 255
        kCleared,              // cleared whole after the seeding
        kClearedThenLocked,    // cleared whole, then seeded again through a lock
        kClearedThenCopied,    // cleared whole, then the seeded pixels copied in from a surface
        kClearedThenStretched  // cleared whole, then the seeded pixels stretched in from a target
    };
    struct Case {
        DWORD dst;
        D3DFORMAT format;
        bool zWrite, fog, filter;
        // Mip-mapped and trilinear in perspective: the levels picked per pixel.
        bool mip = false;
        Fill fill = kSeeded;
    };
    const Case cases[] = {
        {D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, false, false, true},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, true, false},
        {D3DBLEND_ONE, D3DFMT_X8R8G8B8, false, false, true},
        {D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, true, false},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, true, false, true},  // depth writes: every pixel written
        // Sampled at points without fog, the screen-art loop's own (filtered
        // repeating textures and fog take the general loops): under clear
        // texels its groups of pixels are left unwritten only where the bytes
        // are known, which they are not here.
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, false, false},
        {D3DBLEND_ONE, D3DFMT_X8R8G8B8, false, false, false},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, true, true, true},
        {D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, false, true, true},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, false, true, false, kCleared},
        {D3DBLEND_ONE, D3DFMT_X8R8G8B8, false, true, false, false, kCleared},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, true, true, true, kCleared},
        {D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, false, true, false, kCleared},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, false, true, false, kClearedThenLocked},
        {D3DBLEND_ONE, D3DFMT_X8R8G8B8, false, false, false, false, kClearedThenCopied},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, false, false, false, kClearedThenStretched},
    };
    constexpr UINT kW = 61, kH = 47;
    // Every pixel a colour of its own and an alpha byte other than 255.
    auto seed = [](UINT x, UINT y) -> DWORD { return 0x30000000u + (y * 977u + x * 131u) * 0x010305u; };
    auto render = [&](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(kW, kH, c.format);
        IDirect3DSurface9* target = SeededTarget(dev, kW, kH, c.format, 0.6f, seed);
        if (!target) return std::vector<DWORD>{};
        if (c.fill != kSeeded) {
            EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x30405060u, 0, 0), D3D_OK);
        }
        if (c.fill == kClearedThenLocked) WritePixelsThroughLock(target, kW, kH, seed);
        if (c.fill == kClearedThenCopied || c.fill == kClearedThenStretched) {
            // The same pixels in a surface of the target's format, copied in as they are.
            IDirect3DSurface9* source = nullptr;
            if (c.fill == kClearedThenCopied)
                dev->CreateOffscreenPlainSurface(kW, kH, c.format, D3DPOOL_SYSTEMMEM, &source, nullptr);
            else
                dev->CreateRenderTarget(kW, kH, c.format, D3DMULTISAMPLE_NONE, 0, TRUE, &source, nullptr);
            EXPECT_NE(source, nullptr);
            if (!source) return std::vector<DWORD>{};
            WritePixelsThroughLock(source, kW, kH, seed);
            if (c.fill == kClearedThenCopied)
                EXPECT_EQ(dev->UpdateSurface(source, nullptr, target, nullptr), D3D_OK);
            else
                EXPECT_EQ(dev->StretchRect(source, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
            source->Release();
        }
        // Rows of eight clear texels beside eight coloured ones, and a clear
        // bottom half (each mip level alike at its size).
        auto texel = [](UINT x, UINT y, UINT size) -> DWORD {
            return y >= size / 2 || x < size / 2 ? 0x00FF0000u + x : 0x80204080u + y;
        };
        IDirect3DTexture9* tex = nullptr;
        if (c.mip) {
            dev->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
            for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
                D3DLOCKED_RECT lr;
                D3DSURFACE_DESC desc;
                tex->GetLevelDesc(l, &desc);
                tex->LockRect(l, &lr, nullptr, 0);
                for (UINT y = 0; y < desc.Height; ++y)
                    for (UINT x = 0; x < desc.Width; ++x)
                        static_cast<DWORD*>(lr.pBits)[y * desc.Width + x] = texel(x, y, desc.Width);
                tex->UnlockRect(l);
            }
            dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        } else {
            std::vector<DWORD> texels;
            for (UINT y = 0; y < 16; ++y)
                for (UINT x = 0; x < 16; ++x)
                    texels.push_back(texel(x, y, 16));
            tex = dev.SolidTexture(16, 16, texels);
        }
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        // Quads of several sizes, with the diffuse colour varying over them
        // and depths on either side of the cleared one.
        for (int i = 0; i < 12; ++i) {
            const float x = static_cast<float>((i * 23) % 50) - 4, y = static_cast<float>((i * 17) % 40) - 3;
            const float size = 3.0f + static_cast<float>((i * 7) % 30), z = 0.1f * static_cast<float>(i % 9);
            const DWORD a = 0xFFFFFFFFu, b = 0xC0FF8040u + static_cast<DWORD>(i), fogAlpha = 0x80000000u;
            // In perspective (1/w differing at the corners) the mip-mapped
            // quads reach from magnified to the last levels.
            const float far = c.mip ? 0.3f : 1.0f;
            TLVertex2 q[4] = {{x, y, z, 1, a, fogAlpha, 0, 0},
                              {x + size, y, z, far, b, fogAlpha, 1, 0},
                              {x, y + size, z, 1, b, fogAlpha, 0, 1},
                              {x + size, y + size, z, far, a, fogAlpha, 1, 1}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex2));
        }
        const std::vector<DWORD> out = RawTargetPixels(target, kW, kH);
        dev->SetTexture(0, nullptr);
        tex->Release();
        target->Release();
        return out;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        D3D9TestSetThreadCount(0);
        const std::vector<DWORD> general = render(false, cases[i]);
        ASSERT_EQ(general.size(), size_t{kW} * kH);
        ExpectEveryFastPathMatches(general, i, [&] { return render(true, cases[i]); });
    }
    D3D9TestSetThreadCount(1);
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

// Text and bars as the HUD draws them: screen-aligned rectangles of one
// colour and depth at one texel a pixel, sampled at points or filtered, blended by the
// texel's alpha over a target whose alpha bytes are not 255, with whole
// groups of pixels under clear texels. The rectangle loop reads their texels
// by index and leaves such groups before reading the target; the raw pixels
// (alpha bytes too) are the general pipeline's at every width and thread
// count, and with the screen loop's eight and sixteen lanes.
TEST(D3D9Render, ScreenArtLeavesThePixelsUnderClearTexelsAsTheGeneralPipeline) {
    struct Case {
        DWORD dst;
        D3DFORMAT format;
        bool alphaTest, zWrite;
        DWORD address;
        DWORD diffuseArg;  // the stage's second argument: the current colour or, as the HUD's, the diffuse one
        DWORD filter = D3DTEXF_POINT;
    };
    const Case cases[] = {
        // Clear pixels of a target without alpha get alpha 255.
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, false, D3DTADDRESS_CLAMP, D3DTA_DIFFUSE},
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, false, D3DTADDRESS_CLAMP, D3DTA_CURRENT},
        {D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, false, false, D3DTADDRESS_WRAP, D3DTA_DIFFUSE},
        {D3DBLEND_ONE, D3DFMT_X8R8G8B8, false, false, D3DTADDRESS_WRAP, D3DTA_CURRENT},
        {D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, false, D3DTADDRESS_CLAMP, D3DTA_CURRENT},
        // The alpha test rejects them.
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, true, false, D3DTADDRESS_CLAMP, D3DTA_DIFFUSE},
        // Depth writes: every pixel is written.
        {D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, false, true, D3DTADDRESS_CLAMP, D3DTA_DIFFUSE},
        // Filtered, as the HUD's gauges.
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, false, false, D3DTADDRESS_CLAMP, D3DTA_DIFFUSE, D3DTEXF_LINEAR},
        {D3DBLEND_ONE, D3DFMT_A8R8G8B8, false, false, D3DTADDRESS_CLAMP, D3DTA_DIFFUSE, D3DTEXF_LINEAR},
        {D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, true, false, D3DTADDRESS_CLAMP, D3DTA_DIFFUSE, D3DTEXF_LINEAR},
    };
    constexpr UINT kW = 64, kH = 48;
    auto render = [&](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(kW, kH, c.format);
        IDirect3DSurface9* target = SeededTarget(dev, kW, kH, c.format, 0.5f, [](UINT x, UINT y) {
            return 0x50000000u + (y * 613u + x * 197u) * 0x010203u;
        });
        if (!target) return std::vector<DWORD>{};
        // A font page of 16 x 16: its top half clear but for one texel, its
        // bottom half coloured with alphas from 0 up.
        std::vector<DWORD> texels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                texels.push_back(y < 8 ? (x == 12 && y == 2 ? 0xFF80FF20u : 0x00FFFFFFu)
                                       : static_cast<DWORD>((x * 37 + y * 11) % 256) << 24 | 0x4080C0u);
        IDirect3DTexture9* tex = dev.SolidTexture(16, 16, texels);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.diffuseArg);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.diffuseArg);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        // Glyphs of 7 x 11 texels at whole and half pixels, some mirrored, at
        // depths on either side of the cleared one; then bars wider than
        // sixteen pixels reading the page over and over (or its clamped edge),
        // and one taller than it.
        std::vector<TLVertex2> quads;
        auto quad = [&](float x, float y, float w, float h, float u0, float v0, float u1, float v1, DWORD colour,
                        float z) {
            const TLVertex2 a = {x, y, z, 1, colour, 0, u0, v0}, b = {x + w, y, z, 1, colour, 0, u1, v0};
            const TLVertex2 d = {x, y + h, z, 1, colour, 0, u0, v1}, e = {x + w, y + h, z, 1, colour, 0, u1, v1};
            quads.insert(quads.end(), {a, b, d, b, e, d});
        };
        for (int g = 0; g < 24; ++g) {
            const float x = static_cast<float>((g * 9) % 60) - 3 + (g % 3 == 1 ? 0.5f : 0.0f);
            const float y = static_cast<float>((g * 7) % 44) - 4 + (g % 4 == 2 ? 0.5f : 0.0f);
            const float u = static_cast<float>(g % 10) / 16, v = static_cast<float>(g % 6) / 16;
            const bool mirrored = g % 5 == 4;
            quad(x, y, 7, 11, mirrored ? u + 7.0f / 16 : u, v, mirrored ? u : u + 7.0f / 16, v + 11.0f / 16,
                 0xE0FFFFFFu - static_cast<DWORD>(g) * 0x00050301u, 0.2f * static_cast<float>(g % 5));
        }
        quad(-2, 5, 50, 9, -0.5f, 0.125f, 2.625f, 0.6875f, 0xFFC0A080u, 0.3f);
        quad(9.5f, 30, 41, 6, 0, 0.25f, 2.5625f, 0.625f, 0xFF80FFFFu, 0.6f);
        quad(40, -3, 9, 60, 0.5f, -0.25f, 1.0625f, 3.5f, 0xFFFFFFFFu, 0.4f);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads.size() / 3), quads.data(), sizeof(TLVertex2));
        const std::vector<DWORD> out = RawTargetPixels(target, kW, kH);
        dev->SetTexture(0, nullptr);
        tex->Release();
        target->Release();
        return out;
    };
    ExpectScreenArtMatchesEveryCase(cases, render, size_t{kW} * kH);
}

// Particles as screen art: quads of one colour and eye distance (drawn as
// rectangles, and lone triangles) with one textured stage blended by its
// alpha, without depth writes, over a target whose channels hold every byte
// value and alpha bytes other than 255. The screen-art loop leaves the pixels
// under clear texels as the general pipeline does (the alpha byte of a target
// without alpha set), and reads the target's bytes as it does.
TEST(D3D9Render, ScreenArtBlendsOverEveryTargetByteAsTheGeneralPipeline) {
    struct Case {
        DWORD dst;
        D3DFORMAT format;
        bool filter;
    };
    const Case cases[] = {
        {D3DBLEND_INVSRCALPHA, D3DFMT_X8R8G8B8, true},
        {D3DBLEND_INVSRCALPHA, D3DFMT_A8R8G8B8, false},
        {D3DBLEND_ONE, D3DFMT_X8R8G8B8, false},
        {D3DBLEND_ONE, D3DFMT_A8R8G8B8, true},
    };
    constexpr UINT kW = 67, kH = 45;
    auto render = [&](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(kW, kH, c.format);
        // Each channel runs through all 256 values along the pixels.
        IDirect3DSurface9* target = SeededTarget(dev, kW, kH, c.format, 0.6f, [&](UINT x, UINT y) {
            const DWORD i = y * kW + x;
            return ((i * 29u) & 255u) << 24 | (i & 255u) << 16 | ((i * 7u) & 255u) << 8 | ((i * 13u) & 255u);
        });
        if (!target) return std::vector<DWORD>{};
        // Runs of clear texels beside half-clear and opaque ones, and a clear
        // bottom half.
        std::vector<DWORD> texels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                texels.push_back(y >= 8 || x < 6 ? 0x0000FF00u + static_cast<DWORD>(x)
                                                 : (x < 11 ? 0x80C04020u : 0xFF2080F0u) + static_cast<DWORD>(y));
        IDirect3DTexture9* tex = dev.SolidTexture(16, 16, texels);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        // Clamped, as particle pictures are (the screen-art loop's sampler).
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        // Quads of several sizes and colours, in front of and behind the
        // cleared depth, then lone triangles.
        for (int i = 0; i < 14; ++i) {
            const float x = static_cast<float>((i * 23) % 56) - 5, y = static_cast<float>((i * 17) % 38) - 4;
            const float size = 2.5f + static_cast<float>((i * 7) % 34), z = 0.1f * static_cast<float>(i % 9);
            const DWORD colour = 0xFFFFFFFFu - static_cast<DWORD>(i) * 0x0B050301u;
            TLVertex2 q[4] = {{x, y, z, 0.5f, colour, 0, 0, 0},
                              {x + size, y, z, 0.5f, colour, 0, 1, 0},
                              {x, y + size, z, 0.5f, colour, 0, 0, 1},
                              {x + size, y + size, z, 0.5f, colour, 0, 1, 1}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex2));
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, q + 1, sizeof(TLVertex2));
        }
        const std::vector<DWORD> out = RawTargetPixels(target, kW, kH);
        dev->SetTexture(0, nullptr);
        tex->Release();
        target->Release();
        return out;
    };
    ExpectScreenArtMatchesEveryCase(cases, render, size_t{kW} * kH);
}

// Screen art under every depth function (with the test off too) and alpha
// tests other than the HUD's: the screen loop fixes the functions it sees
// most per draw and reads any other from the state, and a depth test that
// always passes is drawn as none (the depths still written). Each case draws
// the quads twice, the second time at sloped depths of its own, so that the
// comparisons meet depths written before; the frame is the general pipeline's
// at each width and with the screen loop's eight and sixteen lanes.
TEST(D3D9Render, ScreenArtMatchesTheGeneralPipelineUnderEachDepthAndAlphaFunction) {
    struct Case {
        DWORD zFunc;      // 0: no depth test
        DWORD alphaFunc;  // 0: no alpha test
        DWORD filter;
    };
    const Case cases[] = {
        {D3DCMP_ALWAYS, D3DCMP_GREATER, D3DTEXF_POINT},
        {D3DCMP_ALWAYS, 0, D3DTEXF_LINEAR},
        {D3DCMP_LESSEQUAL, 0, D3DTEXF_POINT},
        {D3DCMP_LESSEQUAL, D3DCMP_GREATEREQUAL, D3DTEXF_POINT},
        {D3DCMP_LESS, D3DCMP_GREATER, D3DTEXF_LINEAR},
        {D3DCMP_GREATER, D3DCMP_LESS, D3DTEXF_POINT},
        {D3DCMP_EQUAL, D3DCMP_NOTEQUAL, D3DTEXF_POINT},
        {D3DCMP_NOTEQUAL, D3DCMP_EQUAL, D3DTEXF_LINEAR},
        {D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS, D3DTEXF_POINT},
        {D3DCMP_NEVER, D3DCMP_GREATER, D3DTEXF_POINT},
        {0, D3DCMP_GREATER, D3DTEXF_LINEAR},
        {0, D3DCMP_LESSEQUAL, D3DTEXF_POINT},
    };
    auto render = [](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(61, 47, D3DFMT_A8R8G8B8);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 0.5f, 0);
        // Alphas at, just below and just above the reference, clear and opaque.
        const DWORD alphas[] = {0x7F, 0x80, 0x81, 0x00, 0xFF};
        std::vector<DWORD> texels(16 * 16);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = alphas[(i + i / 16) % 5] << 24 | (static_cast<DWORD>(i * 0x9E3779B1u) & 0xFFFFFFu);
        IDirect3DTexture9* tex = dev.SolidTexture(16, 16, texels);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        // Clamped, as the HUD's art is (filtered, the screen-art loop's sampler).
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaFunc != 0);
        dev->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_ZENABLE, c.zFunc != 0);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<TLVertex2> quads = RasterTestQuads(61, 47, pass == 0, 1.0f);
            // The second pass opaque, so that the texels' alphas meet the test as they are.
            for (TLVertex2& v : quads)
                if (pass == 1) {
                    v.z = 0.25f + 0.125f * v.x / 61;
                    v.color |= 0xFF000000u;
                }
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads.size() / 3), quads.data(),
                                 sizeof(TLVertex2));
        }
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    ExpectScreenArtMatchesEveryCase(cases, render);
}

// The particles' states: the texture modulated by `arg2` in colour and alpha,
// clear texels tested away or not, blended with SRCALPHA and `dstBlend`, depth
// tested without writes, no culling.
void SetParticleStates(TestDevice& dev, IDirect3DTexture9* tex, DWORD filter, DWORD addressU, DWORD addressV,
                       DWORD arg2, BOOL alphaTest, DWORD dstBlend) {
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, addressU);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, addressV);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, arg2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, arg2);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, dstBlend);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// Particles facing the camera: corners at one eye distance and in one colour
// that the transform leaves a few bits apart, and quads whose corners' 1/w and
// colours differ on purpose (upright and rotated, split either way). The
// screen-art loop draws them working out the eye distance and the colour per
// pixel, each lane as the general pipeline does: blended over and onto the
// target, with and without the alpha test, depth tested without writes,
// smooth and flat, on targets with and without alpha.
TEST(D3D9Render, ScreenArtWithAVaryingEyeDistanceOrColourMatchesTheGeneralPipeline) {
    struct Case {
        DWORD filter;
        bool alphaTest;
        DWORD dstBlend;
        bool flat;
        D3DFORMAT format;
        DWORD arg2;  // the texture times the diffuse or the current colour (the same in the first stage)
    };
    const Case cases[] = {
        {D3DTEXF_LINEAR, true, D3DBLEND_INVSRCALPHA, false, D3DFMT_A8R8G8B8, D3DTA_DIFFUSE},
        {D3DTEXF_POINT, false, D3DBLEND_ONE, false, D3DFMT_X8R8G8B8, D3DTA_CURRENT},
        {D3DTEXF_LINEAR, false, D3DBLEND_INVSRCALPHA, true, D3DFMT_A8R8G8B8, D3DTA_DIFFUSE},
        {D3DTEXF_POINT, true, D3DBLEND_INVSRCALPHA, true, D3DFMT_X8R8G8B8, D3DTA_DIFFUSE},
        {D3DTEXF_LINEAR, false, D3DBLEND_ONE, false, D3DFMT_X8R8G8B8, D3DTA_CURRENT},
    };
    struct WorldVertex {
        float x, y, z;
        DWORD color;
        float u, v;
    };
    auto render = [&](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(61, 47, c.format);
        // Depths either side of the particles', so that the test passes some and not others.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 0.9f, 0);
        std::vector<DWORD> texels(16 * 16);
        for (size_t i = 0; i < texels.size(); ++i) {
            const DWORD alpha = i % 5 == 0 ? 0 : static_cast<DWORD>((i * 37) & 255);
            texels[i] = alpha << 24 | (static_cast<DWORD>(i * 0x9E3779B1u) & 0xFFFFFFu);
        }
        IDirect3DTexture9* tex = dev.SolidTexture(16, 16, texels);
        SetParticleStates(dev, tex, c.filter, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, c.arg2, c.alphaTest, c.dstBlend);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_SHADEMODE, c.flat ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        // Screen quads whose corners' 1/w differ in the last bits, or by a
        // third, or not at all while their colours differ.
        std::vector<TLVertex2> quads = RasterTestQuads(61, 47, true, 1.0f);
        for (size_t k = 0; k < quads.size(); ++k) {
            const size_t quad = k / 6;
            if (quad % 3 == 0) quads[k].rhw = 0.5f + 1.0e-7f * static_cast<float>(k % 4);
            if (quad % 3 == 1) quads[k].rhw = 1.0f - 0.3f * static_cast<float>(k % 2);
            if (quad % 3 == 2) quads[k].color ^= static_cast<DWORD>(k % 3) * 0x01010101u;
            quads[k].z = 0.2f + 0.6f * quads[k].x / 61;
        }
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads.size() / 3), quads.data(), sizeof(TLVertex2));
        // Billboards in the camera's plane through a world turned one way and a
        // view turned back, upright and rotated within that plane.
        const float cy = std::cos(0.7f), sy = std::sin(0.7f), cx = std::cos(0.3f), sx = std::sin(0.3f);
        const D3DMATRIX world = {
            {{cy, sy * sx, -sy * cx, 0, 0, cx, sx, 0, sy, -cy * sx, cy * cx, 0, 0.3f, -0.2f, 1, 1}}};
        const D3DMATRIX turn = {{{cy, sy * sx, -sy * cx, 0, 0, cx, sx, 0, sy, -cy * sx, cy * cx, 0, 0, 0, 0, 1}}};
        // The view undoes the world's turn (its transpose) and its offset.
        D3DMATRIX view = {};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                view.m[r][k] = turn.m[k][r];
        view.m[3][3] = 1;
        for (int k = 0; k < 3; ++k)
            view.m[3][k] = -(0.3f * view.m[0][k] - 0.2f * view.m[1][k] + 1.0f * view.m[2][k]);
        const float zn = 0.5f, zf = 60.0f;
        const D3DMATRIX proj = {
            {{1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0}}};
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        std::vector<WorldVertex> boards;
        for (int i = 0; i < 60; ++i) {
            const float z = 3.0f + 0.37f * static_cast<float>(i % 23);
            const float x = (static_cast<float>((i * 29) % 41) / 20.0f - 1.0f) * z * 0.9f;
            const float y = (static_cast<float>((i * 17) % 31) / 15.0f - 1.0f) * z * 0.7f;
            const float size = 0.1f + 0.09f * static_cast<float>(i % 13);
            const float angle = i % 3 == 0 ? 0.0f : 0.4f * static_cast<float>(i % 7);
            const float rx = std::cos(angle) * size, ry = std::sin(angle) * size;
            const DWORD colour = 0xC0FFFFFFu - static_cast<DWORD>(i) * 0x02030507u;
            const WorldVertex a = {x + rx - ry, y + ry + rx, z, colour, 1, 0};
            const WorldVertex b = {x + rx + ry, y + ry - rx, z, colour, 1, 1};
            const WorldVertex d = {x - rx + ry, y - ry - rx, z, colour, 0, 1};
            const WorldVertex e = {x - rx - ry, y - ry + rx, z, colour, 0, 0};
            boards.insert(boards.end(), {a, b, d, a, d, e});
        }
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(boards.size() / 3), boards.data(),
                             sizeof(WorldVertex));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    ExpectScreenArtMatchesEveryCase(cases, render, 0, D3D9TestScreenVaryingDraws, "works out w per pixel");
}

// Screen art taller than the glyphs and gauges (mist and glare over much of
// the screen): its texel rows are worked out once per rectangle as a glyph's
// are, and every pixel is the general pipeline's, filtered and at points,
// mirrored, with depths that differ per corner, up to the tallest the loop
// indexes and past it.
TEST(D3D9Render, TallScreenArtMatchesTheGeneralPipeline) {
    const DWORD filters[] = {D3DTEXF_LINEAR, D3DTEXF_POINT};
    constexpr UINT kWidth = 90, kHeight = 800;
    auto render = [&](bool fast, DWORD filter) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(kWidth, kHeight, D3DFMT_A8R8G8B8);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 0.5f, 0);
        std::vector<DWORD> texels(13 * 11);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<DWORD>((i * 53) & 255) << 24 | (static_cast<DWORD>(i * 0x9E3779B1u) & 0xFFFFFFu);
        IDirect3DTexture9* tex = dev.SolidTexture(13, 11, texels);
        SetParticleStates(dev, tex, filter, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTA_DIFFUSE, TRUE,
                          D3DBLEND_INVSRCALPHA);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        // Heights about the loop's limit (768 rows) and well under it.
        const float heights[] = {70.5f, 767.0f, 768.0f, 790.25f, 300.0f, 129.0f};
        std::vector<TLVertex2> v;
        for (int i = 0; i < 6; ++i) {
            const float x = -3.25f + 13.0f * static_cast<float>(i), y = 4.5f * static_cast<float>(i % 3) - 2.0f;
            const float w = 9.0f + 7.0f * static_cast<float>(i % 4), h = heights[i];
            float u0 = 0.1f, u1 = 0.9f, v0 = 0.05f, v1 = 1.1f;
            if (i % 2) std::swap(u0, u1);
            if (i % 3 == 1) std::swap(v0, v1);
            const float z = 0.2f + 0.05f * static_cast<float>(i), dz = i % 2 ? 0.4f : 0.0f;
            const DWORD colour = 0xD0FFFFFFu - static_cast<DWORD>(i) * 0x01050709u;
            const TLVertex2 a = {x, y, z, 1, colour, 0, u0, v0}, b = {x + w, y, z + dz, 1, colour, 0, u1, v0};
            const TLVertex2 d = {x, y + h, z + dz, 1, colour, 0, u0, v1}, e = {x + w, y + h, z, 1, colour, 0, u1, v1};
            if (i % 2)
                v.insert(v.end(), {a, b, d, b, e, d});
            else
                v.insert(v.end(), {a, b, e, a, e, d});
        }
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(TLVertex2));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    ExpectScreenArtMatchesEveryCase(filters, render);
}

// Screen art whose pictures are minified (up to several texels a pixel
// along a row), magnified, mirrored and repeated, the level's last rows
// included: sixteen lanes read a row's texels from windows of 16, 32, 64 or
// 128 texels of the level, or gather them, and every pixel is the general
// pipeline's, filtered and at points, with the eye distance the same over a
// quad (texels at indices worked out once per rectangle) and per pixel
// (sampled per group), rotated quads and lone triangles among them.
TEST(D3D9Render, MinifiedScreenArtMatchesTheGeneralPipeline) {
    struct Case {
        DWORD filter, addressU, addressV;
        float reach;   // texture coordinates times this: 3 to 6 times it in texels a pixel
        bool varying;  // corners' 1/w a few bits apart
    };
    // (A level repeated both ways and filtered has a sampler of its own.)
    const DWORD clamp = D3DTADDRESS_CLAMP, wrap = D3DTADDRESS_WRAP;
    const Case cases[] = {
        {D3DTEXF_LINEAR, clamp, clamp, 0.2f, false}, {D3DTEXF_LINEAR, wrap, clamp, 0.5f, false},
        {D3DTEXF_LINEAR, clamp, clamp, 1.0f, false}, {D3DTEXF_LINEAR, clamp, clamp, 2.0f, false},
        {D3DTEXF_POINT, wrap, wrap, 2.0f, false},    {D3DTEXF_POINT, clamp, clamp, 0.5f, false},
        {D3DTEXF_LINEAR, clamp, clamp, 5.0f, false}, {D3DTEXF_LINEAR, clamp, clamp, 0.5f, true},
        {D3DTEXF_LINEAR, wrap, clamp, 1.0f, true},   {D3DTEXF_LINEAR, clamp, clamp, 2.0f, true},
        {D3DTEXF_POINT, clamp, clamp, 1.0f, true},   {D3DTEXF_POINT, wrap, wrap, 5.0f, true},
    };
    constexpr UINT kTexWidth = 256, kTexHeight = 16;
    auto render = [&](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(120, 64, D3DFMT_A8R8G8B8);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 0.9f, 0);
        std::vector<DWORD> texels(kTexWidth * kTexHeight);
        for (size_t i = 0; i < texels.size(); ++i) {
            const DWORD alpha = i % 7 == 0 ? 0 : static_cast<DWORD>((i * 37) & 255);
            texels[i] = alpha << 24 | (static_cast<DWORD>(i * 0x9E3779B1u) & 0xFFFFFFu);
        }
        IDirect3DTexture9* tex = dev.SolidTexture(kTexWidth, kTexHeight, texels);
        SetParticleStates(dev, tex, c.filter, c.addressU, c.addressV, D3DTA_DIFFUSE, TRUE, D3DBLEND_INVSRCALPHA);
        std::vector<TLVertex2> quads = RasterTestQuads(120, 64, false, c.reach);
        if (c.varying)
            for (size_t k = 0; k < quads.size(); ++k)
                quads[k].rhw = 0.5f + 1.0e-7f * static_cast<float>(k % 4);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads.size() / 3), quads.data(), sizeof(TLVertex2));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        tex->Release();
        return p;
    };
    ExpectScreenArtMatchesEveryCase(cases, render);
}

}  // namespace

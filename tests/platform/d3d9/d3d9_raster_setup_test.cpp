// Triangle set-up and the row spans the walks take from its edges.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "d3d9_test_util.h"
#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_loop.h"
#include "platform/d3d9/d3d9_raster_testing.h"

namespace {

using swd3d::PrimSetup;

// Whether the set-up's edges accept the pixel centre (x, y): every edge
// function plus its bias above zero, worked out without rounding or overflow.
bool EdgesAccept(const PrimSetup& t, int x, int y) {
    for (int e = 0; e < 3; ++e) {
        const __int128 v =
            static_cast<__int128>(t.ea[e]) * x + static_cast<__int128>(t.eb[e]) * y + t.ec[e] + t.bias[e];
        if (v <= 0) return false;
    }
    return true;
}

struct Corners {
    float x[3], y[3];
};

// Sets the triangle up in a clip rectangle around `centre` and checks every
// row of its bounds: the span SpanOf gives holds exactly the pixel centres
// the edges accept (a triangle's rows are convex, so those are one run).
void ExpectSpansMatchEdges(const Corners& c, int clipX0, int clipY0, int clipSize, const char* what) {
    swd3d::RasterSetup s;
    s.clipX0 = clipX0;
    s.clipY0 = clipY0;
    s.clipX1 = clipX0 + clipSize;
    s.clipY1 = clipY0 + clipSize;
    swd3d::RasterVertices verts;
    for (int i = 0; i < 3; ++i) {
        float* v = verts.Append();
        v[0] = c.x[i];
        v[1] = c.y[i];
        v[2] = 0.5f;
        v[3] = 1.0f;
    }
    const swd3d::RasterPrim prim{{0, 1, 2}, 3, false, 1.0f};
    const swd3d::AttrUse use{};
    const swd3d::SetupPlan planes{};
    PrimSetup t{};
    // (Set-up rejects a triangle without pixels; it has no spans to check.)
    if (!swd3d::SetupTriangle(prim, verts, s, use, planes, &t)) return;
    for (int y = t.minY; y <= t.maxY; ++y) {
        int first = 0, last = -1;
        bool any = false;
        for (int x = t.minX; x <= t.maxX; ++x) {
            if (!EdgesAccept(t, x, y)) continue;
            if (!any) first = x;
            last = x;
            any = true;
        }
        int xs = 0, xe = 0;
        const bool has = swd3d::SpanOf(t, y, &xs, &xe);
        ASSERT_EQ(has, any) << what << ": row " << y;
        if (!any) continue;
        ASSERT_EQ(xs, first) << what << ": first pixel of row " << y;
        ASSERT_EQ(xe, last) << what << ": last pixel of row " << y;
    }
    // The walks' two rows at a time give SpanOf's spans, and none for a row
    // outside the bounds (a pair may start on the row above the first). This
    // file is built with SSE4.1 where the loops use it.
#if defined(__SSE4_1__)
    if (!__builtin_cpu_supports("sse4.1")) return;
#endif
    for (int y = t.minY - 1; y <= t.maxY; ++y) {
        bool has[2];
        int xs[2], xe[2];
        swd3d::SpanPairOf(t, y, has, xs, xe);
        for (int k = 0; k < 2; ++k) {
            int one = 0, other = 0;
            const bool expected = y + k >= t.minY && y + k <= t.maxY && swd3d::SpanOf(t, y + k, &one, &other);
            ASSERT_EQ(has[k], expected) << what << ": row " << y + k << " of the pair from row " << y;
            if (!expected) continue;
            ASSERT_EQ(xs[k], one) << what << ": first pixel of row " << y + k << " in a pair";
            ASSERT_EQ(xe[k], other) << what << ": last pixel of row " << y + k << " in a pair";
        }
    }
    // The lane loops' walk, its edges set up once from the row its first
    // pair starts on (either parity), gives SpanPairOf's pairs from there on.
    for (int start = t.minY - 1; start <= t.minY; ++start) {
        swd3d::LaneEdges edges;
        edges.Init(t, start);
        for (int y = start; y <= t.maxY; ++y) {
            bool want[2], has[2];
            int wantXs[2], wantXe[2], xs[2], xe[2];
            swd3d::SpanPairOf(t, y, want, wantXs, wantXe);
            edges.Pair(t, y, has, xs, xe);
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(has[k], want[k]) << what << ": row " << y + k << " of the walk from row " << start;
                if (!want[k]) continue;
                ASSERT_EQ(xs[k], wantXs[k]) << what << ": first pixel of row " << y + k << " in the walk";
                ASSERT_EQ(xe[k], wantXe[k]) << what << ": last pixel of row " << y + k << " in the walk";
            }
        }
    }
}

// Triangles of every size and place: small ones on and off pixel centres,
// slivers, ones with level edges, and ones reaching far off the screen,
// whose edge functions are too large for a double to hold exactly near the
// rows drawn.
TEST(D3D9RasterSetup, RowSpansHoldExactlyThePixelCentresTheEdgesAccept) {
    struct Case {
        const char* what;
        Corners c;
        int clipX0, clipY0, clipSize;
    };
    const Case cases[] = {
        {"right triangle of 8-pixel legs", {{8, 16, 16}, {8, 8, 16}}, 0, 0, 64},
        {"its other half", {{8, 16, 8}, {8, 16, 16}}, 0, 0, 64},
        {"level top edge off the centres", {{2.5f, 13.25f, 6.0f}, {3.5f, 3.5f, 9.75f}}, 0, 0, 64},
        {"level bottom edge on a row", {{4.0f, 9.5f, 14.0f}, {1.25f, 7.0f, 7.0f}}, 0, 0, 64},
        {"off the pixel centres", {{3.3f, 11.7f, 5.1f}, {2.6f, 7.2f, 12.9f}}, 0, 0, 64},
        {"one-pixel sliver", {{0.5f, 40.5f, 40.6f}, {10.0f, 10.2f, 11.1f}}, 0, 0, 64},
        {"negative corners", {{-20.25f, 30.5f, -5.75f}, {-8.5f, 2.25f, 45.125f}}, -32, -32, 96},
        {"corners far off the screen", {{-900000.0f, 900000.0f, 10.0f}, {-700000.0f, -650000.0f, 900000.0f}}, 0, 0, 64},
        {"long thin edge far away", {{-999000.0f, 999000.0f, 999000.0f}, {31.4f, 32.7f, 33.9f}}, 0, 0, 64},
        {"far corners, rows far from the origin",
         {{899000.5f, -899000.25f, 3.75f}, {-899000.5f, 3.5f, 899000.75f}},
         500000,
         500000,
         48},
    };
    for (const Case& k : cases)
        ExpectSpansMatchEdges(k.c, k.clipX0, k.clipY0, k.clipSize, k.what);
    // Many more from a fixed sequence: corners within a few pixels, within
    // the screen and up to the assembler's million pixels away.
    uint32_t seed = 12345;
    auto next = [&seed](float range) {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f) * range;
    };
    const float ranges[] = {6.0f, 300.0f, 999000.0f};
    for (float range : ranges)
        for (int n = 0; n < 300; ++n) {
            Corners c;
            for (int i = 0; i < 3; ++i) {
                c.x[i] = 16.0f + next(range);
                c.y[i] = 16.0f + next(range);
            }
            ExpectSpansMatchEdges(c, 0, 0, 32, "generated");
        }
}

}  // namespace

// Rows are dealt out to the bands in strips (StripRows: taller for two
// bands), strip k to band k mod bands; a band's walk starts on its first row
// at or below a triangle's top, and steps to its next row. Counts of bands
// that are powers of two take a mask, the others a division: both must deal
// the same rows.
TEST(D3D9RasterSetup, BandsTakeTheirStripsAndStartOnTheirFirstRow) {
    for (int bands = 1; bands <= 9; ++bands) {
        const int rows = swd3d::StripRows(bands);
        // A row's strip rounds as the division does, above row 0 too.
        for (int y = -3 * rows; y < 40 * rows; ++y)
            ASSERT_EQ(swd3d::StripOf(y, bands), y / rows) << "row " << y << " of " << bands;
        for (int band = 0; band < bands; ++band)
            for (int y = 0; y < 40 * rows; ++y) {
                ASSERT_EQ(swd3d::RowInBand(y, band, bands), (y / rows) % bands == band)
                    << "row " << y << ", band " << band << " of " << bands;
                int first = y;
                while ((first / rows) % bands != band)
                    ++first;
                ASSERT_EQ(swd3d::FirstBandRow(y, band, bands), first)
                    << "first row from " << y << ", band " << band << " of " << bands;
                if (swd3d::RowInBand(y, band, bands)) {
                    int next = y + 1;
                    while ((next / rows) % bands != band)
                        ++next;
                    ASSERT_EQ(swd3d::NextBandRow(y, bands), next) << "row after " << y << " of " << bands;
                }
            }
    }
}

namespace {

struct ColouredVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

}  // namespace

// The specialised loops' set-up leaves out the diffuse colour's planes where
// no stage reads the colour: stages that take the texture and the texture
// factor alone (and a second stage that reads the current colour), with and
// without the specular colour and the vertex fog, whose planes then lie
// elsewhere. A stage that reads the diffuse colour, in the first stage also
// as the current colour or as the alpha a disabled alpha operation keeps,
// must still find it. Each frame, under Gouraud shading of colours that
// differ at every corner, at every width of the loops and with and without
// workers, is the general pipeline's.
TEST(D3D9RasterSetup, StagesThatReadNoDiffuseColourMatchTheGeneralPipeline) {
    struct Stage {
        DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    };
    struct Case {
        Stage first;
        Stage second;  // colorOp D3DTOP_DISABLE: one stage
        bool specular, fog;
    };
    constexpr DWORD kTex = D3DTA_TEXTURE, kDiff = D3DTA_DIFFUSE, kCur = D3DTA_CURRENT, kFac = D3DTA_TFACTOR;
    constexpr Stage kOff = {D3DTOP_DISABLE, kTex, kCur, D3DTOP_DISABLE, kTex, kCur};
    const Case cases[] = {
        {{D3DTOP_SELECTARG1, kTex, kDiff, D3DTOP_SELECTARG1, kTex, kDiff}, kOff, false, false},
        {{D3DTOP_MODULATE, kTex, kFac, D3DTOP_SELECTARG2, kDiff, kTex}, kOff, true, true},
        {{D3DTOP_SELECTARG1, kTex, kDiff, D3DTOP_MODULATE, kFac, kTex},
         {D3DTOP_MODULATE, kCur, kTex, D3DTOP_SELECTARG1, kCur, kTex},
         false,
         true},
        // The diffuse colour read: by the second stage, as the first stage's
        // current colour, as the alpha kept by a disabled alpha operation.
        {{D3DTOP_SELECTARG1, kTex, kDiff, D3DTOP_SELECTARG1, kTex, kDiff},
         {D3DTOP_MODULATE, kCur, kDiff, D3DTOP_SELECTARG1, kCur, kTex},
         true,
         false},
        {{D3DTOP_MODULATE, kTex, kCur, D3DTOP_SELECTARG1, kTex, kDiff}, kOff, false, true},
        {{D3DTOP_SELECTARG1, kTex, kDiff, D3DTOP_DISABLE, kTex, kDiff}, kOff, false, false},
    };
    auto render = [](bool fast, const Case& c) {
        D3D9TestSetFastPaths(fast);
        TestDevice dev(61, 47);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80336699, 1.0f, 0);
        IDirect3DTexture9* tex = dev.SolidTexture(8, 4, {0xFF204080, 0x80FF0000, 0xFF00FF00, 0x40FFFFFF, 0xFF123456});
        const Stage* stages[2] = {&c.first, &c.second};
        for (DWORD st = 0; st < 2; ++st) {
            const Stage& g = *stages[st];
            dev->SetTexture(st, tex);
            dev->SetSamplerState(st, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(st, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetTextureStageState(st, D3DTSS_TEXCOORDINDEX, 0);
            dev->SetTextureStageState(st, D3DTSS_COLOROP, g.colorOp);
            dev->SetTextureStageState(st, D3DTSS_COLORARG1, g.colorArg1);
            dev->SetTextureStageState(st, D3DTSS_COLORARG2, g.colorArg2);
            dev->SetTextureStageState(st, D3DTSS_ALPHAOP, g.alphaOp);
            dev->SetTextureStageState(st, D3DTSS_ALPHAARG1, g.alphaArg1);
            dev->SetTextureStageState(st, D3DTSS_ALPHAARG2, g.alphaArg2);
        }
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xC080FF40u);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        // Large triangles and small ones (the loops' blocks of two rows),
        // each corner's colours, fog and 1/w their own.
        std::vector<ColouredVertex> v;
        for (int i = 0; i < 120; ++i) {
            const float size = i < 20 ? 25.0f : 1.0f + 0.6f * static_cast<float>(i % 8);
            const float x = static_cast<float>((i * 37) % 66) - 4 + 0.3f * static_cast<float>(i % 3);
            const float y = static_cast<float>((i * 53) % 50) - 3 + 0.2f * static_cast<float>(i % 5);
            const float z = 0.05f * static_cast<float>(i % 17);
            const DWORD colour = 0x80FFFFFFu - static_cast<DWORD>(i) * 0x01050309u;
            const DWORD fog = static_cast<DWORD>((i * 40) & 255) << 24;
            const float rhw = 0.3f + 0.1f * static_cast<float>(i % 6);
            v.push_back({x, y, z, 1.0f, colour, fog | 0x00C05020u, 0.1f, 0});
            v.push_back({x + size, y + 0.3f * size, z + 0.1f, rhw, colour ^ 0x60FF00FFu, 0xFF104080u, 1.3f, 0.2f});
            v.push_back({x + 0.4f * size, y + size, z, 0.5f * rhw, colour ^ 0xC000FF00u, 0x8030F008u, -0.4f, 1.1f});
        }
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(ColouredVertex));
        std::vector<DWORD> p = dev.Pixels();
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        tex->Release();
        return p;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        D3D9TestSetThreadCount(0);
        const std::vector<DWORD> general = render(false, cases[i]);
        EXPECT_NE(general, std::vector<DWORD>(general.size(), 0x80336699u)) << "case " << i << " draws something";
        for (int threads : {0, 3})
            for (int lanes : {1, 4, 8}) {
                D3D9TestSetThreadCount(threads);
                D3D9TestSetRasterLanes(lanes);
                EXPECT_EQ(general, render(true, cases[i]))
                    << "case " << i << ", " << lanes << " lanes, " << threads << " threads";
            }
        D3D9TestSetRasterLanes(8);
        D3D9TestSetRasterRegisters(16);
        EXPECT_EQ(general, render(true, cases[i])) << "case " << i << ", 8 lanes in 16 registers";
        D3D9TestSetRasterRegisters(32);
    }
    D3D9TestSetThreadCount(1);
    D3D9TestSetRasterLanes(8);
    D3D9TestSetFastPaths(true);
}

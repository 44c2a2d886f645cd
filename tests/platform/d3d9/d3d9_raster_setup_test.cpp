// Triangle set-up and the row spans the walks take from its edges.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/d3d9/d3d9_raster_local.h"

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

// Rows are dealt out to the bands in strips of kStripRows, strip k to band k
// mod bands; a band's walk starts on its first row at or below a triangle's
// top. Counts of bands that are powers of two take a mask, the others a
// division: both must deal the same rows.
TEST(D3D9RasterSetup, BandsTakeTheirStripsAndStartOnTheirFirstRow) {
    using swd3d::kStripRows;
    for (int bands = 1; bands <= 9; ++bands)
        for (int band = 0; band < bands; ++band)
            for (int y = 0; y < 40 * kStripRows; ++y) {
                ASSERT_EQ(swd3d::RowInBand(y, band, bands), (y / kStripRows) % bands == band)
                    << "row " << y << ", band " << band << " of " << bands;
                int first = y;
                while ((first / kStripRows) % bands != band)
                    ++first;
                ASSERT_EQ(swd3d::FirstBandRow(y, band, bands), first)
                    << "first row from " << y << ", band " << band << " of " << bands;
            }
}

// The rectangle path (d3d9_raster_rect.h): finding the pairs of triangles that
// split a screen-aligned rectangle, their set-up, and the hand-over to the
// screen-art loop.
//
// Coverage: the fill rule takes a pixel centre on an edge when a step right
// (and, along a horizontal edge, down) enters the triangle. Two triangles
// that split a rectangle along a diagonal therefore cover exactly the centres
// (px, py) with X0 <= px < X1 and Y0 <= py < Y1 on the fixed-point grid, each
// centre once; the diagonal's own edge function says which triangle's planes
// a pixel reads.

#include "platform/d3d9/d3d9_raster_rect.h"

#include <algorithm>
#include <atomic>

#include "platform/d3d9/d3d9_raster_quad.h"
#include "platform/d3d9/d3d9_raster_quad_testing.h"

#if defined(__SSE2__)

namespace swd3d {

namespace {

// The rectangles drawn, counted once a test has asked for them: a locked
// increment per rectangle costs the HUD as much as a glyph's set-up.
std::atomic<long> g_rectangles{0};
std::atomic<bool> g_countRectangles{false};

// The pair whose rectangle the calling thread drew last, on which band.
struct DrawnPair {
    const RasterPrim* first = nullptr;
    int band = 0, bands = 0;
};
thread_local DrawnPair t_drawn;
// The set-ups of the pair being drawn.
thread_local PrimSetup t_first, t_second;

// The corners of a and b when they split an axis-aligned rectangle along a
// diagonal (a's corners and b's are three of its four each, the two left out
// opposite each other); false otherwise.
bool SplitRectangle(const TriangleFixed& a, const TriangleFixed& b, int32_t* x0, int32_t* y0, int32_t* x1,
                    int32_t* y1) {
    const int32_t left = std::min({a.X[0], a.X[1], a.X[2]}), right = std::max({a.X[0], a.X[1], a.X[2]});
    const int32_t top = std::min({a.Y[0], a.Y[1], a.Y[2]}), bottom = std::max({a.Y[0], a.Y[1], a.Y[2]});
    if (left == right || top == bottom) return false;
    // Each corner as a bit: 1 right, 2 bottom.
    auto corners = [&](const TriangleFixed& t, unsigned* mask) {
        for (int k = 0; k < 3; ++k) {
            if ((t.X[k] != left && t.X[k] != right) || (t.Y[k] != top && t.Y[k] != bottom)) return false;
            *mask |= 1u << ((t.X[k] == right ? 1 : 0) | (t.Y[k] == bottom ? 2 : 0));
        }
        // Three corners of four: exactly one left out.
        const unsigned out = ~*mask & 0xFu;
        return out != 0 && (out & (out - 1)) == 0;
    };
    unsigned inA = 0, inB = 0;
    if (!corners(a, &inA) || !corners(b, &inB)) return false;
    // The corners left out: top-left and bottom-right, or top-right and bottom-left.
    const unsigned out = (~inA | ~inB) & 0xFu;
    if (out != 0x9u && out != 0x6u) return false;
    *x0 = left;
    *y0 = top;
    *x1 = right;
    *y1 = bottom;
    return true;
}

// The first pixel centre at or after the fixed-point coordinate v.
int FirstCentre(int32_t v) { return static_cast<int>((int64_t{v} + (1 << kSubBits) - 1) >> kSubBits); }

// Asks for the target's and the depth buffer's memory of the first row pair
// that the triangle with bounds f has on the band's rows, within the clip
// rectangle (a rejected triangle's bounds need not be its own).
void PrefetchFirstRows(const TriangleFixed& f, const RasterSetup& s, int band, int bands) {
    const int top = std::max<int>(f.minY, s.clipY0), bottom = std::min<int>(f.maxY, s.clipY1 - 1);
    const int x0 = std::max<int>(f.minX, s.clipX0), x1 = std::min<int>(f.maxX, s.clipX1 - 1);
    if (top > bottom || x0 > x1) return;
    const int y0 = bands == 1 ? top : FirstBandRow(top, band, bands);
    if (y0 > bottom) return;
    LoopTarget tg;
    LoopTargetInit(s, &tg);
    ScreenPrefetchRows(tg, y0, std::min(y0 + 1, bottom), x0, x1);
}

}  // namespace

bool DrawRectanglePairOf(const RectangleBatch& b, size_t i, int band, int bands, QuadContext* qc, bool* copied) {
    const RasterPrim* prims = b.prims.data();
    if (i & 1) {
        const bool drawn = *copied && t_drawn.first == prims + i - 1 && t_drawn.band == band && t_drawn.bands == bands;
        t_drawn.first = nullptr;
        return drawn;
    }
    t_drawn.first = nullptr;
#if defined(SWD3D_HAVE_AVX2)
    // The next pair's first rows are asked for a pair ahead of their drawing:
    // particles and glyphs are drawn in less time than their rows take to
    // come from memory.
    if (b.fixed && i + 2 < b.prims.size() && prims[i + 2].kind == 3)
        PrefetchFirstRows(b.fixed[i + 2], b.setup, band, bands);
    if (i + 1 >= b.prims.size() || prims[i + 1].kind != 3) return false;
    const RasterPrim &pa = prims[i], &pb = prims[i + 1];
    TriangleFixed fa, fb;
    if (b.fixed) {
        fa = b.fixed[i];
        fb = b.fixed[i + 1];
    } else if (!TriangleFixedBounds(pa, b.verts, b.setup, &fa) || !TriangleFixedBounds(pb, b.verts, b.setup, &fb)) {
        return false;
    }
    int32_t X0, Y0, X1, Y1;
    if (!SplitRectangle(fa, fb, &X0, &Y0, &X1, &Y1)) return false;
    const RasterSetup& s = b.setup;
    ScreenRect r;
    r.x0 = std::max(s.clipX0, FirstCentre(X0));
    r.x1 = std::min(s.clipX1 - 1, FirstCentre(X1) - 1);
    r.y0 = std::max(s.clipY0, FirstCentre(Y0));
    r.y1 = std::min(s.clipY1 - 1, FirstCentre(Y1) - 1);
    if (!*copied) {
        *qc = b.quad.qc;
        *copied = true;
    }
    // Nothing of the rectangle on the band's rows (or in the clip rectangle)
    // is nothing of either triangle.
    // The band's first row of the rectangle (one band has every row).
    const int first = bands == 1 ? r.y0 : FirstBandRow(r.y0, band, bands);
    if (r.x0 <= r.x1 && r.y0 <= r.y1 && first <= r.y1) {
        // The first rows' memory is asked for ahead of the set-up.
        LoopTarget tg;
        LoopTargetInit(s, &tg);
        ScreenPrefetchRows(tg, first, std::min(first + 1, r.y1), r.x0, r.x1);
        if (!SetupTriangle(pa, b.verts, s, b.use, b.planes, fa, &t_first) ||
            !SetupTriangle(pb, b.verts, s, b.use, b.planes, fb, &t_second))
            return false;
        // The diagonal: the first triangle's edge that is neither horizontal nor vertical.
        int e = 0;
        while (e < 3 && (t_first.ea[e] == 0 || t_first.eb[e] == 0))
            ++e;
        if (e == 3) return false;
        r.ea = t_first.ea[e];
        r.eb = t_first.eb[e];
        r.c = t_first.ec[e] + t_first.bias[e];
        r.second = &t_second;
        r.split = false;
        qc->t = &t_first;
        for (int k = 0; k < qc->count; ++k)
            qc->planes[k] = reinterpret_cast<const Plane*>(reinterpret_cast<const char*>(&t_first) + b.quad.planeAt[k]);
        RasterPacketSettle();
        if (!DrawScreenRectangle8(*qc, r, b.quad.key, band, bands)) return false;
        if (g_countRectangles.load(std::memory_order_relaxed)) g_rectangles.fetch_add(1, std::memory_order_relaxed);
    }
    t_drawn = {prims + i, band, bands};
    return true;
#else
    (void)band, (void)bands, (void)qc, (void)copied;
    return false;
#endif
}

}  // namespace swd3d

#endif

long D3D9TestScreenRectangles() {
#if defined(__SSE2__)
    swd3d::g_countRectangles.store(true);
    return swd3d::g_rectangles.load();
#else
    return 0;
#endif
}

// The edge functions of a triangle from its fixed-point corners, and whether
// a triangle with tiny pixel bounds covers one of their pixel centres on the
// rows of a band: most triangles of a dense mesh that cover none (or none on
// one of the two bands their rows reach) have bounds of one row or column of
// a few pixels, where a test pixel by pixel costs less than their planes and
// a pass of the loop.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

// The edges of the triangle with fixed-point corners f: E(px, py) =
// ea * px + eb * py + ec at pixel centres (px, py), drawn where E + bias > 0
// (the top-left rule), counter-clockwise whatever the corners' order.
SWD3D_INLINE void TriangleEdgesOf(const TriangleFixed& f, int64_t* ea, int64_t* eb, int64_t* ec, int64_t* bias) {
    const int64_t X[3] = {f.X[0], f.X[1], f.X[2]};
    const int64_t Y[3] = {f.Y[0], f.Y[1], f.Y[2]};
    int order[3] = {0, 1, 2};
    if (SetupArea(f) < 0) std::swap(order[1], order[2]);
    for (int e = 0; e < 3; ++e) {
        const int i = order[e], j = order[(e + 1) % 3];
        const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        // E(p) = dx * (py - Yi) - dy * (px - Xi), with p in fixed point at pixel centres.
        ea[e] = -dy << kSubBits;
        eb[e] = dx << kSubBits;
        ec[e] = -dx * Y[i] + dy * X[i];
        const bool top = dy == 0 && dx > 0;
        const bool left = dy < 0;
        bias[e] = (top || left) ? 1 : 0;
    }
}

// Bounds of at most this many pixels are tested pixel by pixel.
constexpr int kTinyBounds = 4;

// Whether bounds [minX, maxX] x [minY, maxY] hold a pixel centre inside the
// edges on a row of the band (of `bands`). Only tiny bounds (one row or
// column of up to four pixels, or two by two) are tested; larger ones are
// taken to hold one.
SWD3D_INLINE bool TinyBoundsCover(const int64_t* ea, const int64_t* eb, const int64_t* ec, const int64_t* bias,
                                  int minX, int minY, int maxX, int maxY, int band, int bands) {
    if ((maxX - minX + 1) * (maxY - minY + 1) > kTinyBounds) return true;
    for (int y = minY; y <= maxY; ++y) {
        if (bands > 1 && !RowInBand(y, band, bands)) continue;
        for (int x = minX; x <= maxX; ++x) {
            bool in = true;
            for (int e = 0; e < 3; ++e)
                in &= ea[e] * x + eb[e] * y + ec[e] + bias[e] > 0;
            if (in) return true;
        }
    }
    return false;
}

}  // namespace swd3d

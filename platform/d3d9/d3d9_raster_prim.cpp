// General rasterization: triangles row by row over their spans, lines along
// their major axis and points as squares, with perspective-correct attributes;
// every pixel goes through the pixel pipeline.

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

// Walks each row's span (found from the three edge functions) and evaluates
// the attribute planes at each pixel.
void DrawTriangle(const PrimSetup& t, const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, int band,
                  int bands, bool derivatives) {
    PixelInput in;
    std::memset(&in, 0, sizeof(in));
    float values[ATTR_COUNT], steps[ATTR_COUNT];
    for (int y = FirstBandRow(t.minY, band, bands); y <= t.maxY; y = NextBandRow(y, bands)) {
        int xs, xe;
        if (!SpanOf(t, y, &xs, &xe)) continue;
        float fy = static_cast<float>(y);
        float zRow = t.z.Row(fy), qRow = t.q.Row(fy);
        for (int i = 0; i < use.count; ++i) {
            int a = use.slots[i];
            values[i] = t.attr[a].Row(fy);
            steps[i] = t.attr[a].dx;
        }
        for (int ix = xs; ix <= xe; ++ix) {
            float fx = static_cast<float>(ix);
            float z = zRow + t.z.dx * fx;
            if (!pipe.EarlyReject(ix, y, z)) {
                in.z = z;
                float q = qRow + t.q.dx * fx;
                float w = q != 0 ? 1.0f / q : 0.0f;
                in.w = w;
                for (int i = 0; i < use.count; ++i)
                    in.attr[use.slots[i]] = (values[i] + steps[i] * fx) * w;
                if (s.flat)
                    for (int a = 0; a < ATTR_FOG; ++a)
                        in.attr[a] = t.flatColor[a];
                if (derivatives) {
                    for (int set = 0; set < 8; ++set) {
                        if (!(use.texSets & (1u << set))) continue;
                        for (int k = 0; k < 3; ++k) {
                            const Plane& p = t.attr[ATTR_TEX + set * 4 + k];
                            float val = in.attr[ATTR_TEX + set * 4 + k];
                            in.dtex[set][0][k] = (p.dx - val * t.q.dx) * w;
                            in.dtex[set][1][k] = (p.dy - val * t.q.dy) * w;
                        }
                    }
                }
                pipe.Shade(ix, y, in, t.backFacing);
            }
        }
    }
}

// Lines step along their major axis, one pixel per row or column, with the
// attributes interpolated perspective-correctly along the segment.
void DrawLine(const RasterPrim& p, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
              const PixelPipeline& pipe, int band, int bands) {
    // Position x, y, z, 1/w, then the used attributes in order.
    const float* a = verts[p.v[0]];
    const float* b = verts[p.v[1]];
    float dx = b[0] - a[0], dy = b[1] - a[1];
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    float start = xMajor ? a[0] : a[1], end = xMajor ? b[0] : b[1];
    int i0 = static_cast<int>(std::floor(std::min(start, end) + 0.5f));
    int i1 = static_cast<int>(std::floor(std::max(start, end) + 0.5f));
    float len = end - start;
    PixelInput in;
    std::memset(in.dtex, 0, sizeof(in.dtex));
    for (int i = i0; i <= i1; ++i) {
        float t = len != 0 ? (static_cast<float>(i) - start) / len : 0.0f;
        if (t < 0 || t > 1) continue;
        if (i == static_cast<int>(std::floor(end + 0.5f)) && len != 0) continue;  // last pixel left out
        float fx = a[0] + dx * t, fy = a[1] + dy * t;
        int x = xMajor ? i : static_cast<int>(std::floor(fx + 0.5f));
        int y = xMajor ? static_cast<int>(std::floor(fy + 0.5f)) : i;
        if (x < s.clipX0 || x >= s.clipX1 || y < s.clipY0 || y >= s.clipY1 || !RowInBand(y, band, bands)) continue;
        float qa = a[3] * (1 - t), qb = b[3] * t;
        float q = qa + qb;
        float w = q != 0 ? 1.0f / q : 0.0f;
        in.z = a[2] + (b[2] - a[2]) * t;
        in.w = w;
        for (int k = 0; k < use.count; ++k) {
            int slot = use.slots[k];
            in.attr[slot] = s.flat && slot < ATTR_FOG ? a[4 + k] : (a[4 + k] * qa + b[4 + k] * qb) * w;
        }
        if (pipe.EarlyReject(x, y, in.z)) continue;
        pipe.Shade(x, y, in, false);
    }
}

// Points cover the square of their size around the position, with the
// top-left rule on its edges.
void DrawPoint(const RasterPrim& p, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
               const PixelPipeline& pipe, int band, int bands) {
    const float* a = verts[p.v[0]];
    float half = p.pointSize * 0.5f;
    int x0 = std::max(s.clipX0, static_cast<int>(std::ceil(a[0] - half)));
    int x1 = std::min(s.clipX1, static_cast<int>(std::ceil(a[0] + half)));
    int y0 = std::max(s.clipY0, static_cast<int>(std::ceil(a[1] - half)));
    int y1 = std::min(s.clipY1, static_cast<int>(std::ceil(a[1] + half)));
    PixelInput in;
    std::memset(in.dtex, 0, sizeof(in.dtex));
    in.z = a[2];
    in.w = a[3] != 0 ? 1.0f / a[3] : 0.0f;
    for (int k = 0; k < use.count; ++k)
        in.attr[use.slots[k]] = a[4 + k];
    for (int y = y0; y < y1; ++y) {
        if (!RowInBand(y, band, bands)) continue;
        for (int x = x0; x < x1; ++x) {
            if (pipe.EarlyReject(x, y, in.z)) continue;
            pipe.Shade(x, y, in, false);
        }
    }
}

}  // namespace swd3d

// The set-up of one triangle from its fixed-point corners and bounds, inlined
// where the bands set their triangles up one after the other
// (d3d9_raster.cpp) and behind SetupTriangle (d3d9_raster_setup.cpp): the
// same operations wherever it is compiled, so the planes are the same.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

// The corners' offsets from the first one, shared by every plane of a triangle.
struct SetupCorners {
    float x0, y0, dx1, dy1, dx2, dy2;
};

SWD3D_INLINE Plane MakePlane(const SetupCorners& k, float a0, float a1, float a2, float invArea) {
    float x0 = k.x0, y0 = k.y0;
    float dx1 = k.dx1, dy1 = k.dy1, dx2 = k.dx2, dy2 = k.dy2;
    float d1 = a1 - a0, d2 = a2 - a0;
    Plane p;
    p.dx = (d1 * dy2 - d2 * dy1) * invArea;
    p.dy = (d2 * dx1 - d1 * dx2) * invArea;
    p.a0 = a0 - p.dx * x0 - p.dy * y0;
    return p;
}

#if defined(__SSE2__)
// Four consecutive planes from their values at (0, 0) and steps, lane by
// lane: (a0, dx, dy) four times, in three stores.
SWD3D_INLINE void SetupStore4(float* out, __m128 a0, __m128 dx, __m128 dy) {
    const __m128 ax01 = _mm_unpacklo_ps(a0, dx), ax23 = _mm_unpackhi_ps(a0, dx);
    const __m128 y0a1 = _mm_shuffle_ps(dy, a0, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 x1y1 = _mm_shuffle_ps(dx, dy, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 y23ax3 = _mm_shuffle_ps(dy, ax23, _MM_SHUFFLE(3, 2, 3, 2));
    _mm_storeu_ps(out, _mm_shuffle_ps(ax01, y0a1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(x1y1, ax23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(y23ax3, y23ax3, _MM_SHUFFLE(1, 3, 2, 0)));
}
#endif

// The edge functions of the fixed-point corners (with the top-left fill
// rule's bias). The edges run 0 -> 1 -> 2 -> 0, or 0 -> 2 -> 1 -> 0 when the
// corners turn the other way: the corners are swapped rather than indexed, so
// that the three edges are straight-line code.
SWD3D_INLINE void SetupEdges(const TriangleFixed& f, PrimSetup* t) {
    const int64_t X0 = f.X[0], Y0 = f.Y[0];
    int64_t X1 = f.X[1], Y1 = f.Y[1], X2 = f.X[2], Y2 = f.Y[2];
    if (SetupArea(f) < 0) {
        std::swap(X1, X2);
        std::swap(Y1, Y2);
    }
    auto edge = [t](int e, int64_t xi, int64_t yi, int64_t xj, int64_t yj) {
        const int64_t dx = xj - xi, dy = yj - yi;
        // E(p) = dx * (py - Yi) - dy * (px - Xi), with p in fixed point at
        // pixel centres; top and left edges keep their pixels.
        t->ea[e] = -dy << kSubBits;
        t->eb[e] = dx << kSubBits;
        t->ec[e] = -dx * yi + dy * xi;
        t->bias[e] = (dy < 0 || (dy == 0 && dx > 0)) ? 1 : 0;
    };
    edge(0, X0, Y0, X1, Y1);
    edge(1, X1, Y1, X2, Y2);
    edge(2, X2, Y2, X0, Y0);
}

// SetupTriangle from the fixed-point corners and bounds (TriangleFixedBounds
// accepted them).
SWD3D_INLINE bool SetupFromFixed(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s,
                                 const AttrUse& use, const SetupPlan& planes, const TriangleFixed& f, PrimSetup* t) {
    // Each vertex: x, y, z, 1/w, then the used attributes in order.
    const float *v0 = verts[prim.v[0]], *v1 = verts[prim.v[1]], *v2 = verts[prim.v[2]];
    t->kind = 3;
    t->prim = &prim;
    t->backFacing = prim.backFacing;
    t->minX = f.minX;
    t->maxX = f.maxX;
    t->minY = f.minY;
    t->maxY = f.maxY;
    SetupEdges(f, t);
    float farea = (v1[0] - v0[0]) * (v2[1] - v0[1]) - (v2[0] - v0[0]) * (v1[1] - v0[1]);
    if (farea == 0) return false;
    float inv = 1.0f / farea;
    const SetupCorners k = {v0[0], v0[1], v1[0] - v0[0], v1[1] - v0[1], v2[0] - v0[0], v2[1] - v0[1]};
    const float* a0 = v0 + 4;
    const float* a1 = v1 + 4;
    const float* a2 = v2 + 4;
#if defined(__SSE2__)
    {
        // Depth and 1/w, lanes 2 and 3 of the vertices, by MakePlane's
        // operations; the planes z and q lie together.
        static_assert(offsetof(PrimSetup, q) == offsetof(PrimSetup, z) + sizeof(Plane), "z and q lie together");
        const __m128 p0 = _mm_loadu_ps(v0);
        const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(v1), p0), d2 = _mm_sub_ps(_mm_loadu_ps(v2), p0);
        const __m128 pdx = _mm_mul_ps(
            _mm_sub_ps(_mm_mul_ps(d1, _mm_set1_ps(k.dy2)), _mm_mul_ps(d2, _mm_set1_ps(k.dy1))), _mm_set1_ps(inv));
        const __m128 pdy = _mm_mul_ps(
            _mm_sub_ps(_mm_mul_ps(d2, _mm_set1_ps(k.dx1)), _mm_mul_ps(d1, _mm_set1_ps(k.dx2))), _mm_set1_ps(inv));
        const __m128 pa0 =
            _mm_sub_ps(_mm_sub_ps(p0, _mm_mul_ps(pdx, _mm_set1_ps(k.x0))), _mm_mul_ps(pdy, _mm_set1_ps(k.y0)));
        // (z.a0, z.dx, z.dy, q.a0), then (q.dx, q.dy).
        const __m128 ax = _mm_unpackhi_ps(pa0, pdx);  // z.a0, z.dx, q.a0, q.dx
        const __m128 ya = _mm_shuffle_ps(pdy, pa0, _MM_SHUFFLE(3, 3, 2, 2));
        float* out = &t->z.a0;
        _mm_storeu_ps(out, _mm_shuffle_ps(ax, ya, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), _mm_movehl_ps(pdx, _mm_unpackhi_ps(pdx, pdy)));
    }
    // Flat colours four at a time (the diffuse colour's slots, then the
    // specular colour's, each four in a row).
    for (int i = 0; i < planes.flatCount; i += 4) {
        const __m128 c = _mm_loadu_ps(a0 + i);
        _mm_storeu_ps(t->flatColor + use.slots[i], c);
        SetupStore4(&t->attr[use.slots[i]].a0, _mm_mul_ps(c, _mm_set1_ps(1.0f)), _mm_setzero_ps(), _mm_setzero_ps());
    }
#else
    t->z = MakePlane(k, v0[2], v1[2], v2[2], inv);
    t->q = MakePlane(k, v0[3], v1[3], v2[3], inv);
    for (int i = 0; i < planes.flatCount; ++i) {
        const int a = use.slots[i];
        t->attr[a] = {a0[i] * 1.0f, 0, 0};
        t->flatColor[a] = a0[i];
    }
#endif
#if defined(__SSE2__)
    // Four attributes at a time, lane by lane the operations of MakePlane.
    if (planes.groupCount) {
        const __m128 q0 = _mm_set1_ps(v0[3]), q1 = _mm_set1_ps(v1[3]), q2 = _mm_set1_ps(v2[3]);
        const __m128 dx1 = _mm_set1_ps(k.dx1), dy1 = _mm_set1_ps(k.dy1), dx2 = _mm_set1_ps(k.dx2),
                     dy2 = _mm_set1_ps(k.dy2), x0 = _mm_set1_ps(k.x0), y0 = _mm_set1_ps(k.y0),
                     invArea = _mm_set1_ps(inv);
        for (int g = 0; g < planes.groupCount; ++g) {
            const int first = planes.group[g];
            const __m128 pa = _mm_mul_ps(_mm_loadu_ps(a0 + first), q0);
            const __m128 d1 = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(a1 + first), q1), pa);
            const __m128 d2 = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(a2 + first), q2), pa);
            const __m128 pdx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, dy2), _mm_mul_ps(d2, dy1)), invArea);
            const __m128 pdy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, dx1), _mm_mul_ps(d1, dx2)), invArea);
            const __m128 pa0 = _mm_sub_ps(_mm_sub_ps(pa, _mm_mul_ps(pdx, x0)), _mm_mul_ps(pdy, y0));
            if (planes.together[g]) {
                SetupStore4(&t->attr[use.slots[first]].a0, pa0, pdx, pdy);
                continue;
            }
            float values[3][4];
            _mm_storeu_ps(values[0], pa0);
            _mm_storeu_ps(values[1], pdx);
            _mm_storeu_ps(values[2], pdy);
            for (int j = 0; j < 4; ++j)
                t->attr[use.slots[first + j]] = {values[0][j], values[1][j], values[2][j]};
        }
    }
#endif
    for (int n = 0; n < planes.singleCount; ++n) {
        const int i = planes.single[n];
        t->attr[use.slots[i]] = MakePlane(k, a0[i] * v0[3], a1[i] * v1[3], a2[i] * v2[3], inv);
    }
    return true;
}

}  // namespace swd3d

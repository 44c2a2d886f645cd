// Triangle set-up: the edge functions with the top-left fill rule on a
// fixed-point grid (8 sub-pixel bits, pixel centres at integer coordinates),
// the pixel bounds, and the planes of depth, 1/w and the perspective-divided
// attributes.

#include <cstddef>

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

namespace {

// The corners' offsets from the first one, shared by every plane of a triangle.
struct SetupCorners {
    float x0, y0, dx1, dy1, dx2, dy2;
};

Plane MakePlane(const SetupCorners& k, float a0, float a1, float a2, float invArea) {
    float x0 = k.x0, y0 = k.y0;
    float dx1 = k.dx1, dy1 = k.dy1, dx2 = k.dx2, dy2 = k.dy2;
    float d1 = a1 - a0, d2 = a2 - a0;
    Plane p;
    p.dx = (d1 * dy2 - d2 * dy1) * invArea;
    p.dy = (d2 * dx1 - d1 * dx2) * invArea;
    p.a0 = a0 - p.dx * x0 - p.dy * y0;
    return p;
}

}  // namespace

AttrUse UsedAttributes(const RasterSetup& s) {
    AttrUse u;
    // The specular colour only when something reads it.
    bool specular = s.specular || s.ps;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        for (int k = 0; k < 3; ++k)
            specular |= (g.colorArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR ||
                        (g.alphaArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
    }
    for (int k = 0; k < (specular ? 8 : 4); ++k)
        u.slots[u.count++] = ATTR_DIFFUSE + k;
    if (s.fog && !s.tableFog) u.slots[u.count++] = ATTR_FOG;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        if (!g.hasTexture) continue;
        u.texSets |= 1u << g.texSet;
    }
    for (int set = 0; set < 8; ++set) {
        if (!(u.texSets & (1u << set))) continue;
        for (int k = 0; k < 4; ++k)
            u.slots[u.count++] = ATTR_TEX + set * 4 + k;
    }
    return u;
}

int RasterVertexSlots(const RasterSetup& s, int* slots) {
    AttrUse use = UsedAttributes(s);
    std::copy(use.slots, use.slots + use.count, slots);
    return use.count;
}

namespace {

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

// SetupTriangle from the fixed-point corners and bounds.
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
    // The edges run 0 -> 1 -> 2 -> 0, or 0 -> 2 -> 1 -> 0 when the corners
    // turn the other way: the corners are swapped rather than indexed, so
    // that the three edges are straight-line code.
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

}  // namespace

bool FastPlanReadsDiffuse(const FastPlan& plan) {
    // Operations that read neither the diffuse nor the current colour, and
    // those that read the current colour alone (the diffuse one in the first stage).
    auto neither = [](int kind) {
        return kind == kPickTexture || kind == kMulTextureTexture || kind == kPickFactor || kind == kMulTextureFactor ||
               kind == kMulFactorFactor;
    };
    auto current = [](int kind) {
        return kind == kPickCurrent || kind == kMulCurrentTexture || kind == kMulCurrentCurrent ||
               kind == kMulCurrentFactor || kind == kKeepCurrent;
    };
    if (plan.stageCount == 1 && (plan.stages[0].quadMode == 0 || plan.stages[0].quadMode == 4)) return true;
    for (int st = 0; st < plan.stageCount; ++st) {
        const FastStage& f = plan.stages[st];
        for (int kind : {f.colorKind, f.alphaKind})
            if (!neither(kind) && (st == 0 || !current(kind))) return true;
    }
    return false;
}

SetupPlan SetupPlanOf(const RasterSetup& s, const AttrUse& use, const FastPlan* plan) {
    SetupPlan p;
    // Flat shading takes the colours (the slots before the fog's, first in
    // the vertex) from the first vertex.
    if (s.flat)
        while (p.flatCount < use.count && use.slots[p.flatCount] < ATTR_FOG)
            ++p.flatCount;
    bool needed[ATTR_COUNT] = {};
    for (int i = p.flatCount; i < use.count; ++i)
        needed[i] = !plan;
    if (plan) {
        // What the specialised loops read: the colours (the diffuse colour
        // first, the specular colour's red, green and blue after it), the
        // vertex fog and each textured stage's two coordinates.
        const bool diffuse = FastPlanReadsDiffuse(*plan);
        for (int i = p.flatCount; i < use.count; ++i) {
            const int slot = use.slots[i];
            needed[i] = (diffuse && slot < ATTR_DIFFUSE + 4) ||
                        (plan->specular && slot >= ATTR_SPECULAR && slot < ATTR_SPECULAR + 3);
        }
        if (plan->fog && !plan->tableFog) needed[plan->fogIndex] = true;
        for (int st = 0; st < plan->stageCount; ++st)
            if (plan->stages[st].texture) needed[plan->stages[st].u] = needed[plan->stages[st].v] = true;
    }
    for (int i = p.flatCount; i < use.count; ++i) {
        if (!needed[i]) continue;
#if defined(__SSE2__)
        // Four at a time where the vertex holds four from here on, the
        // unneeded among them made too.
        if (i + 4 <= use.count) {
            p.together[p.groupCount] = use.slots[i + 3] == use.slots[i] + 3;
            p.group[p.groupCount++] = static_cast<uint8_t>(i);
            i += 3;
            continue;
        }
#endif
        p.single[p.singleCount++] = static_cast<uint8_t>(i);
    }
    return p;
}

bool SetupTriangle(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
                   const SetupPlan& planes, PrimSetup* t) {
    TriangleFixed f;
    return TriangleFixedBounds(prim, verts, s, &f) && SetupFromFixed(prim, verts, s, use, planes, f, t);
}

bool SetupTriangle(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
                   const SetupPlan& planes, const TriangleFixed& f, PrimSetup* t) {
    return SetupFromFixed(prim, verts, s, use, planes, f, t);
}

}  // namespace swd3d

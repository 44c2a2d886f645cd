// The eight-pixel loop for screen-aligned 2D art: triangles whose 1/w has no
// steps (so every pixel's eye distance is the same), with one stage that
// samples no texture or one level of any size (mode 4), a diffuse colour
// that is the same over the whole triangle, no fog and no specular colour.
// The HUD's pictures, gauges and text are such triangles, most of them small.
//
// Each pixel is worked out with the operations of the general eight-pixel
// loop (d3d9_raster_avx2.cpp), so the pixels are the same; what is saved is
// the work that is the same for every pixel of the triangle: the diffuse
// colour (and for untextured triangles the stage's result) is worked out
// once, only the depth and texture coordinate planes are evaluated per row,
// and the spans' edges are stepped from row to row without a division.
// Built for AVX2 (chosen at run time with the eight-pixel loop).

#include "platform/d3d9/d3d9_raster_quad.h"

#include "platform/d3d9/d3d9_raster_lanes.h"
#include "platform/d3d9/d3d9_raster_local.h"

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX2__)
#error "d3d9_raster_quad.cpp must be built with -mavx2"
#endif

#include <immintrin.h>

namespace swd3d {

namespace {

using L8 = Lanes8;

// One stage operation on the diffuse colour d (the current colour is the
// diffuse one in the first stage), the texel t and the texture factor f, for
// one channel: the combiner's operation, saturated.
SWD3D_INLINE __m256 ScreenStageOp(int kind, __m256 d, __m256 t, __m256 f) {
    switch (kind) {
    case kPickDiffuse:
    case kPickCurrent: return LaneSat<L8>(d);
    case kPickTexture: return LaneSat<L8>(t);
    case kMulDiffuseCurrent:
    case kMulDiffuseDiffuse:
    case kMulCurrentCurrent: return LaneSat<L8>(_mm256_mul_ps(d, d));
    case kMulDiffuseTexture:
    case kMulCurrentTexture: return LaneSat<L8>(_mm256_mul_ps(d, t));
    case kMulTextureTexture: return LaneSat<L8>(_mm256_mul_ps(t, t));
    case kPickFactor: return LaneSat<L8>(f);
    case kMulDiffuseFactor:
    case kMulCurrentFactor: return LaneSat<L8>(_mm256_mul_ps(d, f));
    case kMulTextureFactor: return LaneSat<L8>(_mm256_mul_ps(t, f));
    case kMulFactorFactor: return LaneSat<L8>(_mm256_mul_ps(f, f));
    default: return d;  // the alpha of a disabled alpha operation: the current one
    }
}

// One edge's bound on the columns of successive rows, stepped without a
// division: for an edge with a != 0 the bound is floor(n / A) with
// n = -(eb * y + ec + bias) and A = |a|, kept as quotient and remainder.
struct EdgeStep {
    int64_t a;     // the edge's x factor (0: the edge only accepts or rejects whole rows)
    int64_t A;     // |a|
    int64_t q, r;  // floor(n / A) and n - q * A (0 <= r < A) at the current row
    int64_t qs, rs;  // the same for eb (n falls by eb each row)
    int64_t c;       // eb * y + ec + bias at the current row, for a == 0
    int64_t eb;
};

SWD3D_INLINE void EdgeAt(const PrimSetup& t, int e, int y, EdgeStep* s) {
    const int64_t c = t.eb[e] * y + t.ec[e] + t.bias[e];
    s->c = c;
    s->q = s->r = 0;
    if (s->a == 0) return;
    s->q = FloorDiv(-c, s->A);
    s->r = -c - s->q * s->A;
}

// Without a branch: the remainder's borrow moves the quotient down by one.
// (An edge with a == 0 has q, r, qs and rs 0, which this keeps.)
SWD3D_INLINE void EdgeNextRow(EdgeStep* s) {
    s->c += s->eb;
    const int64_t r = s->r - s->rs;
    const int64_t borrow = r >> 63;  // -1 or 0
    s->r = r + (s->A & borrow);
    s->q += borrow - s->qs;
}

// SpanOf's bounds from the stepped edges.
SWD3D_INLINE bool EdgeSpan(const PrimSetup& t, const EdgeStep* e, int* x0, int* x1) {
    int64_t xs = t.minX, xe = t.maxX;
    for (int k = 0; k < 3; ++k) {
        if (e[k].a == 0) {
            if (e[k].c <= 0) xe = xs - 1;
        } else if (e[k].a > 0) {
            xs = std::max(xs, e[k].q + 1);
        } else {
            xe = std::min(xe, -e[k].q - 1);
        }
    }
    *x0 = static_cast<int>(xs);
    *x1 = static_cast<int>(xe);
    return xs <= xe;
}

struct ScreenLoop {
    __m256 zdx, udx, vdx;
    __m256 w;
    __m256 d[4];       // the diffuse colour
    __m256 color[4];   // the stage's result, when untextured
    __m256 factor[4];  // the texture factor
    __m256i opaque;
    bool textured;
    const Plane *z, *u, *v;
};

// Masked loads and stores of eight lanes: along one row (lanes 0-7 from lo),
// or over a 2 x 4 block (lanes 0-3 from lo, 4-7 from hi). Lanes off the mask
// are neither read nor written.
template <bool kBlock>
SWD3D_INLINE __m256 ScreenLoad(const float* lo, const float* hi, __m256i m) {
    if constexpr (kBlock)
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_maskload_ps(lo, _mm256_castsi256_si128(m))),
                                    _mm_maskload_ps(hi, _mm256_extracti128_si256(m, 1)), 1);
    else
        return _mm256_maskload_ps(lo, m);
}

template <bool kBlock>
SWD3D_INLINE void ScreenStore(float* lo, float* hi, __m256i m, __m256 v) {
    if constexpr (kBlock) {
        _mm_maskstore_ps(lo, _mm256_castsi256_si128(m), _mm256_castps256_ps128(v));
        _mm_maskstore_ps(hi, _mm256_extracti128_si256(m, 1), _mm256_extractf128_ps(v, 1));
    } else {
        _mm256_maskstore_ps(lo, m, v);
    }
}

// The row values of the planes the pixels read, in every lane (or rows y and
// y + 1 in lanes 0-3 and 4-7 of a block).
struct ScreenRowValues {
    __m256 z, u, v;
};

// Eight pixels: the lanes set in `lanes`, at columns fx, their colours at
// c0/c1 and depths at d0/d1 (ScreenLoad's layout).
template <bool kBlend, bool kZ, int kForm, bool kBlock>
SWD3D_INLINE void ScreenPixels(const QuadContext& qc, const ScreenLoop& l, const ScreenRowValues& rv, __m256 fx,
                               __m256i lanes, int* c0, int* c1, float* d0, float* d1) {
    const RasterSetup& s = *qc.s;
    const FastPlan& plan = *qc.plan;
    __m256 active = _mm256_castsi256_ps(lanes);
    const __m256 zc = LaneClampDepth<L8>(_mm256_add_ps(rv.z, _mm256_mul_ps(l.zdx, fx)));
    if constexpr (kZ) active = _mm256_and_ps(active, LaneCompare<L8>(s.zFunc, zc, ScreenLoad<kBlock>(d0, d1, lanes)));
    if (!_mm256_movemask_ps(active)) return;
    __m256 color[4];
    if (l.textured) {
        const QuadStage& q = qc.stages[0];
        const __m256 u = _mm256_mul_ps(_mm256_add_ps(rv.u, _mm256_mul_ps(l.udx, fx)), l.w);
        const __m256 v = _mm256_mul_ps(_mm256_add_ps(rv.v, _mm256_mul_ps(l.vdx, fx)), l.w);
        __m256 t[4];
        if constexpr (kForm == 0) {
            LaneSamplePlain<L8>(q.plain, u, v, t);
        } else {
            PlainView plain = q.plain;
            plain.linear = kForm == 2;
            LaneSamplePlain<L8>(plain, u, v, t);
        }
        // Every written lane's texel clear under an alpha test that rejects
        // alpha 0: nothing is drawn.
        if (qc.clearRejected &&
            !_mm256_movemask_ps(_mm256_andnot_ps(_mm256_cmp_ps(t[3], _mm256_setzero_ps(), _CMP_EQ_OQ), active)))
            return;
        if constexpr (kForm == 0) {
            for (int ch = 0; ch < 3; ++ch)
                color[ch] = ScreenStageOp(q.colorKind, l.d[ch], t[ch], l.factor[ch]);
            color[3] = ScreenStageOp(q.alphaKind, l.d[3], t[3], l.factor[3]);
        } else {
            for (int ch = 0; ch < 4; ++ch)
                color[ch] = ScreenStageOp(kMulDiffuseTexture, l.d[ch], t[ch], l.factor[ch]);
        }
    } else {
        for (int ch = 0; ch < 4; ++ch)
            color[ch] = l.color[ch];
    }
    if (plan.alphaTest) {
        active = _mm256_and_ps(active, LaneAlphaPass<L8>(plan, color[3]));
        if (!_mm256_movemask_ps(active)) return;
    }
    const __m256i m = _mm256_castps_si256(active);
    float* f0 = reinterpret_cast<float*>(c0);
    float* f1 = reinterpret_cast<float*>(c1);
    const __m256i c = LaneBlendPack<L8, kBlend>(qc, color, active, l.opaque,
                                                [&] { return _mm256_castps_si256(ScreenLoad<kBlock>(f0, f1, m)); });
    ScreenStore<kBlock>(f0, f1, m, _mm256_castsi256_ps(c));
    if (s.zWrite) ScreenStore<kBlock>(d0, d1, m, zc);
}

// The band's rows in pairs (y even) as the general loop takes them: a pair
// whose two spans lie within four columns is one 2 x 4 block (the narrow
// ends of small triangles, as glyphs are), any other row eight pixels at a
// time along its span.
template <bool kBlend, bool kZ, int kForm>
void ScreenRows(const QuadContext& qc, const ScreenLoop& l, int band, int bands) {
    const PrimSetup& t = *qc.t;
    LoopTarget tg;
    LoopTargetInit(*qc.s, &tg);
    EdgeStep edges[3];
    for (int e = 0; e < 3; ++e) {
        EdgeStep& s = edges[e];
        s.a = t.ea[e];
        s.A = s.a < 0 ? -s.a : s.a;
        s.eb = t.eb[e];
        s.qs = s.rs = 0;
        if (s.a != 0 && s.eb != 0) {
            s.qs = FloorDiv(s.eb, s.A);
            s.rs = s.eb - s.qs * s.A;
        }
    }
    int stepped = INT32_MIN;  // the row the edges were last worked out for
    auto spanOf = [&](int y, int* xs, int* xe) SWD3D_LAMBDA_INLINE {
        if (y == stepped + 1) {
            for (EdgeStep& e : edges)
                EdgeNextRow(&e);
        } else {
            for (int e = 0; e < 3; ++e)
                EdgeAt(t, e, y, &edges[e]);
        }
        stepped = y;
        return EdgeSpan(t, edges, xs, xe);
    };
    const __m256 laneX = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    auto rowValue = [&](const Plane* p, float fy) SWD3D_LAMBDA_INLINE {
        return p ? _mm256_set1_ps(p->Row(fy)) : _mm256_setzero_ps();
    };
    int y = (bands == 1 ? t.minY : FirstBandRow(t.minY, band, bands)) & ~1;
    for (int next; y <= t.maxY; y = next) {
        next = NextBandRow(y + 1, bands);
        int xs[2], xe[2];
        bool has[2];
        for (int r = 0; r < 2; ++r)
            has[r] = y + r >= t.minY && y + r <= t.maxY && spanOf(y + r, &xs[r], &xe[r]);
        if (has[0] && has[1]) {
            const int x0 = std::min(xs[0], xs[1]), x1 = std::max(xe[0], xe[1]);
            if (x1 - x0 < 4) {
                const float fy0 = static_cast<float>(y), fy1 = static_cast<float>(y + 1);
                auto pair = [&](const Plane* p) SWD3D_LAMBDA_INLINE {
                    if (!p) return _mm256_setzero_ps();
                    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(p->Row(fy0))),
                                                _mm_set1_ps(p->Row(fy1)), 1);
                };
                const ScreenRowValues rv{pair(l.z), pair(l.u), pair(l.v)};
                const __m256 fx =
                    _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0)), _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3));
                const __m256i px = _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
                const __m256i first = _mm256_setr_epi32(xs[0], xs[0], xs[0], xs[0], xs[1], xs[1], xs[1], xs[1]);
                const __m256i last = _mm256_setr_epi32(xe[0], xe[0], xe[0], xe[0], xe[1], xe[1], xe[1], xe[1]);
                const __m256i lanes = _mm256_andnot_si256(
                    _mm256_or_si256(_mm256_cmpgt_epi32(first, px), _mm256_cmpgt_epi32(px, last)),
                    _mm256_set1_epi32(-1));
                int* row0 = reinterpret_cast<int*>(tg.Row(y)) + x0;
                int* row1 = reinterpret_cast<int*>(tg.Row(y + 1)) + x0;
                float* depth0 = tg.depth ? tg.DepthRow(y) + x0 : nullptr;
                float* depth1 = tg.depth ? tg.DepthRow(y + 1) + x0 : nullptr;
                ScreenPixels<kBlend, kZ, kForm, true>(qc, l, rv, fx, lanes, row0, row1, depth0, depth1);
                continue;
            }
        }
        for (int r = 0; r < 2; ++r) {
            if (!has[r]) continue;
            const float fy = static_cast<float>(y + r);
            const ScreenRowValues rv{rowValue(l.z, fy), rowValue(l.u, fy), rowValue(l.v, fy)};
            int* row = reinterpret_cast<int*>(tg.Row(y + r));
            float* depthRow = tg.DepthRow(y + r);
            for (int x = xs[r]; x <= xe[r]; x += 8) {
                const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(xe[r] - x + 1), laneIndex);
                const __m256 fx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), laneX);
                ScreenPixels<kBlend, kZ, kForm, false>(qc, l, rv, fx, lanes, row + x, nullptr,
                                                depthRow ? depthRow + x : nullptr, nullptr);
            }
        }
    }
}

// The planes' value at any pixel when they have no steps: a0 + dy * y + dx * x
// is then a0 (or +0 for -0) at every pixel, as the general loop computes it.
SWD3D_INLINE bool StepFree(const Plane& p) { return p.dx == 0 && p.dy == 0; }

}  // namespace

bool DrawScreenTriangle8(const QuadContext& qc, int key, int band, int bands) {
    const FastPlan& plan = *qc.plan;
    const PrimSetup& t = *qc.t;
    if (plan.stageCount != 1 || plan.fog || plan.specular || qc.constant) return false;
    const QuadStage& q = qc.stages[0];
    if (q.mode != 0 && q.mode != 4) return false;
    if (t.q.dx != 0 || t.q.dy != 0) return false;
    ScreenLoop l;
    if (!plan.flat)
        for (int ch = 0; ch < 4; ++ch)
            if (!StepFree(*qc.planes[qc.diffuseAt + ch])) return false;
    const float w = t.q.a0 != 0 ? 1.0f / t.q.a0 : 0.0f;
    l.w = _mm256_set1_ps(w);
    l.z = qc.planes[0];
    l.zdx = _mm256_set1_ps(l.z->dx);
    l.textured = q.mode == 4;
    if (l.textured) {
        l.u = qc.planes[q.u];
        l.v = qc.planes[q.v];
        l.udx = _mm256_set1_ps(l.u->dx);
        l.vdx = _mm256_set1_ps(l.v->dx);
    } else {
        l.u = l.v = nullptr;
        l.udx = l.vdx = _mm256_setzero_ps();
    }
    // The diffuse colour: the flat colour, or the plane's value at a pixel
    // times the eye distance.
    const float fy = static_cast<float>(t.minY), fx = static_cast<float>(t.minX);
    for (int ch = 0; ch < 4; ++ch) {
        if (plan.flat) {
            l.d[ch] = _mm256_set1_ps(_mm_cvtss_f32(qc.diffuse.c[ch]));
        } else {
            const Plane& p = *qc.planes[qc.diffuseAt + ch];
            l.d[ch] = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(p.Row(fy)), _mm256_mul_ps(_mm256_set1_ps(p.dx),
                                                                                            _mm256_set1_ps(fx))),
                                    l.w);
        }
        l.factor[ch] = _mm256_set1_ps(qc.s->tfactor[ch]);
    }
    if (!l.textured) {
        const __m256 texel[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_set1_ps(1.0f)};
        for (int ch = 0; ch < 3; ++ch)
            l.color[ch] = ScreenStageOp(q.colorKind, l.d[ch], texel[ch], l.factor[ch]);
        l.color[3] = ScreenStageOp(q.alphaKind, l.d[3], texel[3], l.factor[3]);
    }
    l.opaque = _mm256_set1_epi32(qc.s->rt->format_ == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
    // The HUD's own form, a texture modulated by the diffuse colour, has
    // flavours of its own without the switches on the operations and filter.
    const int form = l.textured && q.colorKind == kMulDiffuseTexture && q.alphaKind == kMulDiffuseTexture
                         ? (q.plain.linear ? 2 : 1)
                         : 0;
    switch ((key & 3) * 3 + form) {
#define SWD3D_SCREEN(k) \
    case k: ScreenRows<(k / 3 & 2) != 0, (k / 3 & 1) != 0, k % 3>(qc, l, band, bands); break;
        SWD3D_SCREEN(0) SWD3D_SCREEN(1) SWD3D_SCREEN(2) SWD3D_SCREEN(3) SWD3D_SCREEN(4) SWD3D_SCREEN(5)
        SWD3D_SCREEN(6) SWD3D_SCREEN(7) SWD3D_SCREEN(8) SWD3D_SCREEN(9) SWD3D_SCREEN(10) SWD3D_SCREEN(11)
#undef SWD3D_SCREEN
    }
    return true;
}

}  // namespace swd3d

#endif

// The specialised loop eight pixels at a time, for processors with AVX2
// (chosen at run time; this file alone is built for AVX2). Every lane
// performs the operations of the four-pixel loop (d3d9_raster_sse2.cpp); no
// fused multiply-add is used, so the pixels are the same.

#include "platform/d3d9/d3d9_raster_lanes.h"
#include "platform/d3d9/d3d9_raster_local.h"

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX2__)
#error "d3d9_raster_avx2.cpp must be built with -mavx2"
#endif

#include <immintrin.h>

namespace swd3d {

namespace {

SWD3D_INLINE __m256 Sat8(__m256 v) { return LaneSat<Lanes8>(v); }

SWD3D_INLINE __m256 Join8(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }

// One stage's colour (channels 0-2) or alpha (channel 3) operation on the
// diffuse, current, texture and factor registers, saturated as the combiner
// does.
SWD3D_INLINE void StageOp8(int kind, const __m256* d, const __m256* c, const __m256* t, const float* factor, int first,
                           int end, __m256* r) {
    // The factor is broadcast where an operation reads it.
    auto f = [factor](int ch) { return _mm256_set1_ps(factor[ch]); };
#define SWD3D_OP(expr)                   \
    for (int ch = first; ch < end; ++ch) \
        r[ch] = Sat8(expr);              \
    break;
    switch (kind) {
    case kPickDiffuse: SWD3D_OP(d[ch])
    case kPickCurrent: SWD3D_OP(c[ch])
    case kPickTexture: SWD3D_OP(t[ch])
    case kMulDiffuseCurrent: SWD3D_OP(_mm256_mul_ps(d[ch], c[ch]))
    case kMulDiffuseTexture: SWD3D_OP(_mm256_mul_ps(d[ch], t[ch]))
    case kMulCurrentTexture: SWD3D_OP(_mm256_mul_ps(c[ch], t[ch]))
    case kMulDiffuseDiffuse: SWD3D_OP(_mm256_mul_ps(d[ch], d[ch]))
    case kMulCurrentCurrent: SWD3D_OP(_mm256_mul_ps(c[ch], c[ch]))
    case kMulTextureTexture: SWD3D_OP(_mm256_mul_ps(t[ch], t[ch]))
    case kPickFactor: SWD3D_OP(f(ch))
    case kMulDiffuseFactor: SWD3D_OP(_mm256_mul_ps(d[ch], f(ch)))
    case kMulCurrentFactor: SWD3D_OP(_mm256_mul_ps(c[ch], f(ch)))
    case kMulTextureFactor: SWD3D_OP(_mm256_mul_ps(t[ch], f(ch)))
    case kMulFactorFactor: SWD3D_OP(_mm256_mul_ps(f(ch), f(ch)))
    default:
        for (int ch = first; ch < end; ++ch)
            r[ch] = c[ch];
        break;
    }
#undef SWD3D_OP
}

// The planes at eight pixels: value = row[i] + dx[i] * fx, with row[i] the
// plane's value at each lane's row (the same row in every lane, or two rows
// for a 2 x 4 block) computed as the scalar loop computes it.
struct RowPlanes8 {
    const __m256* row;
    const __m256* dx;
    __m256 fx;
    SWD3D_INLINE __m256 At(int i) const { return _mm256_add_ps(row[i], _mm256_mul_ps(dx[i], fx)); }
};

// A flat untextured triangle's colour before the fog, the same at every pixel
// (Avx2ShadeInit), and whether the fog reads the eye distance.
struct Avx2Shade {
    bool flatUntextured;
    bool needW = false;
    __m256 unfogged[4];
};

// The stages and the specular colour (the fog is Avx2Fog's). With kStages
// (1 or 2) there are that many stages and each samples no texture, its
// base level bilinearly or one plain level (modes 0, 1 and 4): the loop then carries no code for
// the other modes and no loop over the stages, which keeps more of its
// values in registers. kStages 0 is any plan. False where the one stage's
// texels are clear at every written pixel and the alpha test rejects them
// (QuadContext::clearRejected): nothing is drawn.
template <bool kFlat, int kStages>
SWD3D_INLINE bool QuadShade8(const QuadContext& qc, const RowPlanes8& p, __m256 w, __m256 active, __m256* out) {
    const FastPlan& plan = *qc.plan;
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    __m256 d[4], c[4], t[4];  // diffuse, current, texture
    const float* factor = qc.s->tfactor;
    auto diffuse = [&]() __attribute__((always_inline)) {
        for (int ch = 0; ch < 4; ++ch)
            d[ch] = kFlat ? _mm256_set1_ps(_mm_cvtss_f32(qc.diffuse.c[ch])) : _mm256_mul_ps(p.At(qc.diffuseAt + ch), w);
        for (int ch = 0; ch < 4; ++ch)
            c[ch] = d[ch];
    };
    if constexpr (kStages == 0) diffuse();
    bool clear = false;
    auto stage = [&](int st) __attribute__((always_inline)) {
        const QuadStage& q = qc.stages[st];
        if (q.mode == 0) {
            t[0] = t[1] = t[2] = zero;
            t[3] = one;
        } else {
            __m256 u = _mm256_mul_ps(p.At(q.u), w), v = _mm256_mul_ps(p.At(q.v), w);
            if (q.mode == 4) {
                LaneSamplePlain<Lanes8>(q.plain, u, v, t);
            } else if (kStages || q.mode == 1) {
                LaneSampleBilinearWrap<Lanes8, true>(q.level, u, v, t);
            } else if (q.mode == 3) {
                LaneSampleMip<Lanes8>(q, u, v, w, active, t);
            } else {
                const FastStage& f = plan.stages[st];
                Quad4 lo, hi;
                SampleLanes(qc, f, _mm256_castps256_ps128(u), _mm256_castps256_ps128(v), _mm256_castps256_ps128(w),
                            _mm256_castps256_ps128(active), &lo);
                SampleLanes(qc, f, _mm256_extractf128_ps(u, 1), _mm256_extractf128_ps(v, 1),
                            _mm256_extractf128_ps(w, 1), _mm256_extractf128_ps(active, 1), &hi);
                for (int ch = 0; ch < 4; ++ch)
                    t[ch] = Join8(lo.c[ch], hi.c[ch]);
            }
            // Every written lane's texel clear: its alpha is 0 (a NaN product
            // saturates to 0 too), which the alpha test rejects.
            if (kStages == 1 && qc.clearRejected &&
                !_mm256_movemask_ps(_mm256_andnot_ps(_mm256_cmp_ps(t[3], zero, _CMP_EQ_OQ), active))) {
                clear = true;
                return;
            }
        }
        // The basic flavours read the diffuse colour once the first stage's
        // texels are known not to reject the pixels.
        if (kStages > 0 && st == 0) diffuse();
        __m256 r[4];
        StageOp8(q.colorKind, d, c, t, factor, 0, 3, r);
        StageOp8(q.alphaKind, d, c, t, factor, 3, 4, r);
        for (int ch = 0; ch < 4; ++ch)
            c[ch] = r[ch];
    };
    // The basic flavours' stages one after the other, without a loop.
    if constexpr (kStages > 0) {
        stage(0);
        if (clear) return false;
        if constexpr (kStages > 1) stage(1);
    } else {
        for (int st = 0; st < plan.stageCount; ++st)
            stage(st);
    }
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = c[ch];
    if (plan.specular) {
        for (int ch = 0; ch < 3; ++ch) {
            __m256 specular =
                kFlat ? _mm256_set1_ps(qc.t->flatColor[4 + ch]) : _mm256_mul_ps(p.At(qc.specularAt + ch), w);
            out[ch] = Sat8(_mm256_add_ps(out[ch], specular));
        }
    }
    return true;
}

// Mixes the fog colour into out's red, green and blue by the per-pixel fog
// factor, as QuadShade does.
SWD3D_INLINE void Avx2Fog(const QuadContext& qc, const RowPlanes8& p, __m256 w, __m256* out) {
    LaneFog<Lanes8>(
        qc, p.At(0), w, [&] { return p.At(qc.fogAt); }, out);
}

// Masked loads and stores of eight lanes: along one row (lanes 0-7 from lo),
// or over a 2 x 4 block (lanes 0-3 from lo, 4-7 from hi). Lanes off the mask
// are neither read nor written.
template <bool kBlock>
SWD3D_INLINE __m256 Avx2Load(const float* lo, const float* hi, __m256i m) {
    if constexpr (kBlock)
        return Join8(_mm_maskload_ps(lo, _mm256_castsi256_si128(m)),
                     _mm_maskload_ps(hi, _mm256_extracti128_si256(m, 1)));
    else
        return _mm256_maskload_ps(lo, m);
}

template <bool kBlock>
SWD3D_INLINE void Avx2Store(float* lo, float* hi, __m256i m, __m256 v) {
    if constexpr (kBlock) {
        _mm_maskstore_ps(lo, _mm256_castsi256_si128(m), _mm256_castps256_ps128(v));
        _mm_maskstore_ps(hi, _mm256_extracti128_si256(m, 1), _mm256_extractf128_ps(v, 1));
    } else {
        _mm256_maskstore_ps(lo, m, v);
    }
}

// What every step of one triangle's loop reads.
struct Avx2Loop {
    __m256 dx[QuadContext::kMaxPlanes];
    __m256 constant[4];
    __m256i opaque;
    bool zWrite;
    Avx2Shade shade;
    // The eye distance of every pixel where 1/w has no steps.
    bool constantW;
    __m256 w;
};

SWD3D_INLINE void Avx2LoopInit(const QuadContext& qc, Avx2Loop* l) {
    for (int i = 0; i < qc.count; ++i)
        l->dx[i] = _mm256_set1_ps(qc.planes[i]->dx);
    if (qc.constant)
        for (int ch = 0; ch < 4; ++ch)
            l->constant[ch] = _mm256_set1_ps(_mm_cvtss_f32(qc.color.c[ch]));
    l->opaque = _mm256_set1_epi32(qc.s->rt->format_ == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
    l->zWrite = qc.s->zWrite;
    float w = 0;
    l->constantW = ConstantEyeDistance(*qc.t, &w);
    l->w = _mm256_set1_ps(w);
}

// For a flat triangle whose stages read no texture, the colour before the fog
// (FlatUntexturedColor) in every lane.
template <bool kFlat>
SWD3D_INLINE void Avx2ShadeInit(const QuadContext& qc, Avx2Shade* l) {
    __m128 c = _mm_setzero_ps();
    l->flatUntextured = kFlat && FlatUntexturedColor(qc, &c);
    if (!l->flatUntextured) return;
    l->needW = !qc.plan->tableFog || qc.s->fogUseW;
    l->unfogged[0] = _mm256_broadcastss_ps(c);
    l->unfogged[1] = _mm256_broadcastss_ps(_mm_shuffle_ps(c, c, 1));
    l->unfogged[2] = _mm256_broadcastss_ps(_mm_shuffle_ps(c, c, 2));
    l->unfogged[3] = _mm256_broadcastss_ps(_mm_shuffle_ps(c, c, 3));
}

// The eye distance 1/q at eight pixels (0 where q is 0).
SWD3D_INLINE __m256 Avx2W(const Avx2Loop& l, const RowPlanes8& p) {
    if (l.constantW) return l.w;
    __m256 q = p.At(1);
    return _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), q), _mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_NEQ_UQ));
}

// Eight pixels: the lanes set in `lanes`, their colours at c0/c1 and depths at
// d0/d1 (Avx2Load's layout). Only the depth's row value need be in p: fill()
// puts the other planes' there once a pixel passes the depth test (rows whose
// pixels are all hidden cost no more).
template <bool kFlat, bool kFog, bool kBlend, bool kZ, int kStages, bool kBlock, typename Fill>
SWD3D_INLINE void Avx2Pixels(const QuadContext& qc, const Avx2Loop& l, const RowPlanes8& p, __m256i lanes, int* c0,
                             int* c1, float* d0, float* d1, Fill&& fill) {
    const RasterSetup& s = *qc.s;
    const __m256 zero = _mm256_setzero_ps();
    __m256 active = _mm256_castsi256_ps(lanes);
    __m256 zc = LaneClampDepth<Lanes8>(p.At(0));
    if constexpr (kZ) active = _mm256_and_ps(active, LaneCompare<Lanes8>(s.zFunc, zc, Avx2Load<kBlock>(d0, d1, lanes)));
    if (!_mm256_movemask_ps(active)) return;
    fill();
    __m256 color[4];
    if (qc.constant) {
        for (int ch = 0; ch < 4; ++ch)
            color[ch] = l.constant[ch];
    } else if (kFlat && l.shade.flatUntextured) {
        for (int ch = 0; ch < 4; ++ch)
            color[ch] = l.shade.unfogged[ch];
        if constexpr (kFog) Avx2Fog(qc, p, l.shade.needW ? Avx2W(l, p) : zero, color);
    } else {
        __m256 w = Avx2W(l, p);
        if (!QuadShade8<kFlat, kStages>(qc, p, w, active, color)) return;
        if constexpr (kFog) Avx2Fog(qc, p, w, color);
    }
    if (qc.plan->alphaTest) {
        active = _mm256_and_ps(active, LaneAlphaPass<Lanes8>(*qc.plan, color[3]));
        if (!_mm256_movemask_ps(active)) return;
    }
    const __m256i m = _mm256_castps_si256(active);
    float* f0 = reinterpret_cast<float*>(c0);
    float* f1 = reinterpret_cast<float*>(c1);
    const __m256i c = LaneBlendPack<Lanes8, kBlend>(qc, color, active, l.opaque,
                                                    [&] { return _mm256_castps_si256(Avx2Load<kBlock>(f0, f1, m)); });
    Avx2Store<kBlock>(f0, f1, m, _mm256_castsi256_ps(c));
    if (l.zWrite) Avx2Store<kBlock>(d0, d1, m, zc);
}

// One row's span [xs, xe] eight pixels at a time.
template <bool kFlat, bool kFog, bool kBlend, bool kZ, int kStages>
SWD3D_INLINE void Avx2Span(const QuadContext& qc, const Avx2Loop& l, const LoopTarget& tg, int y, int xs, int xe) {
    const float fy = static_cast<float>(y);
    __m256 rowValue[QuadContext::kMaxPlanes];
    rowValue[0] = _mm256_set1_ps(qc.planes[0]->Row(fy));
    bool filled = false;
    auto fill = [&] {
        if (filled) return;
        filled = true;
        for (int i = 1; i < qc.count; ++i)
            rowValue[i] = _mm256_set1_ps(qc.planes[i]->Row(fy));
    };
    RowPlanes8 p{rowValue, l.dx, _mm256_setzero_ps()};
    int* row = reinterpret_cast<int*>(tg.Row(y));
    float* depthRow = tg.DepthRow(y);
    const __m256 laneX = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int x = xs; x <= xe; x += 8) {
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(xe - x + 1), laneIndex);
        p.fx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), laneX);
        Avx2Pixels<kFlat, kFog, kBlend, kZ, kStages, false>(qc, l, p, lanes, row + x, nullptr,
                                                            depthRow ? depthRow + x : nullptr, nullptr, fill);
    }
}

// Rows y and y + 1 (spans [xs0, xe0] and [xs1, xe1], both with pixels and
// within four columns from x) as one 2 x 4 block.
template <bool kFlat, bool kFog, bool kBlend, bool kZ, int kStages>
SWD3D_INLINE void Avx2Block(const QuadContext& qc, const Avx2Loop& l, const LoopTarget& tg, int y, int x, const int* xs,
                            const int* xe) {
    const float fy0 = static_cast<float>(y), fy1 = static_cast<float>(y + 1);
    __m256 rowValue[QuadContext::kMaxPlanes];
    auto rowAt = [&](int i) { return Join8(_mm_set1_ps(qc.planes[i]->Row(fy0)), _mm_set1_ps(qc.planes[i]->Row(fy1))); };
    rowValue[0] = rowAt(0);
    auto fill = [&] {
        for (int i = 1; i < qc.count; ++i)
            rowValue[i] = rowAt(i);
    };
    RowPlanes8 p{rowValue, l.dx,
                 _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3))};
    const __m256i px = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
    const __m256i first = _mm256_setr_epi32(xs[0], xs[0], xs[0], xs[0], xs[1], xs[1], xs[1], xs[1]);
    const __m256i last = _mm256_setr_epi32(xe[0], xe[0], xe[0], xe[0], xe[1], xe[1], xe[1], xe[1]);
    const __m256i lanes = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpgt_epi32(first, px), _mm256_cmpgt_epi32(px, last)), _mm256_set1_epi32(-1));
    int* row0 = reinterpret_cast<int*>(tg.Row(y));
    int* row1 = reinterpret_cast<int*>(tg.Row(y + 1));
    float* depth0 = tg.depth ? tg.DepthRow(y) + x : nullptr;
    float* depth1 = tg.depth ? tg.DepthRow(y + 1) + x : nullptr;
    Avx2Pixels<kFlat, kFog, kBlend, kZ, kStages, true>(qc, l, p, lanes, row0 + x, row1 + x, depth0, depth1, fill);
}

// Asks for the cache lines where rows y and y + 1 of the triangle's bounds
// start in the target and the depth buffer, so that the first loads of a
// small triangle's rows do not wait for memory.
SWD3D_INLINE void Avx2Prefetch(const PrimSetup& t, const LoopTarget& tg, int y) {
    const char* c = reinterpret_cast<const char*>(tg.Row(y) + t.minX);
    _mm_prefetch(c, _MM_HINT_T0);
    _mm_prefetch(c + tg.pitch, _MM_HINT_T0);
    if (!tg.depth) return;
    const char* d = reinterpret_cast<const char*>(tg.DepthRow(y) + t.minX);
    _mm_prefetch(d, _MM_HINT_T0);
    _mm_prefetch(d + tg.depthPitch * 4, _MM_HINT_T0);
}

// The band's rows in pairs, a pair within four columns as one 2 x 4 block,
// otherwise each row eight pixels at a time; each pair's memory is asked for
// while the pair before it is drawn.
template <bool kFlat, bool kFog, bool kBlend, bool kZ, int kStages>
void Rows8(const QuadContext& qc, int band, int bands) {
    const PrimSetup& t = *qc.t;
    LoopTarget tg;
    LoopTargetInit(*qc.s, &tg);
    // The first pair's memory is asked for before the loop's set-up.
    const int first = (bands == 1 ? t.minY : FirstBandRow(t.minY, band, bands)) & ~1;
    if (first <= t.maxY) Avx2Prefetch(t, tg, first);
    Avx2Loop l;
    Avx2LoopInit(qc, &l);
    Avx2ShadeInit<kFlat>(qc, &l.shade);
    LaneRowPairs<4>(
        t, band, bands, [&](int y) SWD3D_LAMBDA_INLINE { Avx2Prefetch(t, tg, y); },
        [&](int y, int x, const int* xs, const int* xe)
            SWD3D_LAMBDA_INLINE { Avx2Block<kFlat, kFog, kBlend, kZ, kStages>(qc, l, tg, y, x, xs, xe); },
        [&](int y, int xs, int xe)
            SWD3D_LAMBDA_INLINE { Avx2Span<kFlat, kFog, kBlend, kZ, kStages>(qc, l, tg, y, xs, xe); });
}

}  // namespace

void QuadRows8(const QuadContext& qc, int key, int band, int bands) {
    // One or two stages that each sample no texture, their base level
    // bilinearly or one plain level take the loops' basic flavours.
    const int stages = qc.plan->stageCount;
    auto basic = [&](int st) { return qc.stages[st].mode <= 1 || qc.stages[st].mode == 4; };
    if (stages == 1 && basic(0)) {
        switch (key) {
#define SWD3D_QUAD(k) \
    case k: return Rows8<(k & 8) != 0, (k & 4) != 0, (k & 2) != 0, (k & 1) != 0, 1>(qc, band, bands);
            SWD3D_QUAD_CASES
#undef SWD3D_QUAD
        }
    }
    if (stages == 2 && basic(0) && basic(1)) {
        switch (key) {
#define SWD3D_QUAD(k) \
    case k: return Rows8<(k & 8) != 0, (k & 4) != 0, (k & 2) != 0, (k & 1) != 0, 2>(qc, band, bands);
            SWD3D_QUAD_CASES
#undef SWD3D_QUAD
        }
    }
    switch (key) {
#define SWD3D_QUAD(k) \
    case k: return Rows8<(k & 8) != 0, (k & 4) != 0, (k & 2) != 0, (k & 1) != 0, 0>(qc, band, bands);
        SWD3D_QUAD_CASES
#undef SWD3D_QUAD
    }
}

}  // namespace swd3d

#endif

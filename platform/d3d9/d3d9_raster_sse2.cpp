// The specialised loop four pixels at a time: each vector lane holds one
// pixel and performs exactly the scalar operations of DrawTriangleFast, so the
// pixels are the same. Each vector holds one attribute of four pixels, each
// lane evaluated from the row's value as the scalar loop does it. Where the
// processor has AVX2 the same loop runs eight pixels at a time
// (d3d9_raster_avx2.cpp).

#include <atomic>
#include <cstddef>
#include <iterator>

#include "platform/d3d9/d3d9_raster_lanes.h"
#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_quad.h"
#include "platform/d3d9/d3d9_raster_testing.h"

#if defined(__SSE2__)

namespace swd3d {

[[gnu::noinline]] void SampleLanes(const QuadContext& qc, const FastStage& f, __m128 u, __m128 v, __m128 w,
                                   __m128 active, Quad4* out) {
    alignas(16) float uu[4], vv[4], ww[4], texel[4][4] = {};
    _mm_store_ps(uu, u);
    _mm_store_ps(vv, v);
    _mm_store_ps(ww, w);
    int live = _mm_movemask_ps(active);
    for (int j = 0; j < 4; ++j) {
        if (!(live & (1 << j))) continue;
        if (f.lod)
            SampleWithLod(*qc.t, f, uu[j], vv[j], ww[j], texel[j]);
        else
            SampleLevel(*f.level, uu[j], vv[j], f.linear, *f.sampler, texel[j]);
    }
    __m128 r0 = _mm_load_ps(texel[0]), r1 = _mm_load_ps(texel[1]), r2 = _mm_load_ps(texel[2]),
           r3 = _mm_load_ps(texel[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out->c[0] = r0, out->c[1] = r1, out->c[2] = r2, out->c[3] = r3;
}

namespace {

// Mixes the fog colour into the red, green and blue of four pixels by their
// fog factors.
[[gnu::always_inline]] inline void Sse2Fog(const QuadContext& qc, const __m128* soa, __m128 w, Quad4* cur) {
    LaneFog<Lanes4>(
        qc, soa[0], w, [&] { return soa[qc.fogAt]; }, cur->c);
}

template <bool kFlat, bool kFog>
[[gnu::always_inline]] inline void QuadShade(const QuadContext& qc, const __m128* soa, __m128 w, __m128 active,
                                             Quad4* out) {
    const FastPlan& plan = *qc.plan;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    Quad4 regs[4];  // diffuse, current, texture, factor (by D3DTA value)
    for (int ch = 0; ch < 4; ++ch)
        regs[3].c[ch] = _mm_set1_ps(qc.s->tfactor[ch]);
    if constexpr (kFlat) {
        regs[0] = qc.diffuse;
    } else {
        for (int ch = 0; ch < 4; ++ch)
            regs[0].c[ch] = _mm_mul_ps(soa[qc.diffuseAt + ch], w);
    }
    regs[1] = regs[0];
    for (int st = 0; st < plan.stageCount; ++st) {
        const FastStage& f = plan.stages[st];
        const QuadStage& q = qc.stages[st];
        if (q.mode == 0) {
            regs[2].c[0] = regs[2].c[1] = regs[2].c[2] = zero;
            regs[2].c[3] = one;
        } else {
            __m128 u = _mm_mul_ps(soa[q.u], w), v = _mm_mul_ps(soa[q.v], w);
            if (q.mode == 1)
                LaneSampleBilinearWrap<Lanes4, true>(q.level, u, v, regs[2].c);
            else if (q.mode == 4)
                LaneSamplePlain<Lanes4>(q.plain, u, v, regs[2].c);
            else if (q.mode == 3)
                LaneSampleMip<Lanes4>(q, u, v, w, active, regs[2].c);
            else
                SampleLanes(qc, f, u, v, w, active, &regs[2]);
        }
        auto op = [&](int o, int a1, int a2, int ch) {
            __m128 x = regs[a1].c[ch], y = regs[a2].c[ch];
            return Sat4(o == D3DTOP_SELECTARG1 ? x : o == D3DTOP_SELECTARG2 ? y : _mm_mul_ps(x, y));
        };
        Quad4 result;
        for (int ch = 0; ch < 3; ++ch)
            result.c[ch] = op(f.colorOp, f.colorArg1, f.colorArg2, ch);
        result.c[3] = f.alphaOp == D3DTOP_DISABLE ? regs[1].c[3] : op(f.alphaOp, f.alphaArg1, f.alphaArg2, 3);
        regs[1] = result;
    }
    Quad4& cur = regs[1];
    if (plan.specular) {
        for (int ch = 0; ch < 3; ++ch) {
            __m128 specular = kFlat ? _mm_set1_ps(qc.t->flatColor[4 + ch]) : _mm_mul_ps(soa[qc.specularAt + ch], w);
            cur.c[ch] = Sat4(_mm_add_ps(cur.c[ch], specular));
        }
    }
    if constexpr (kFog) Sse2Fog(qc, soa, w, &cur);
    *out = cur;
}

// What every step of one triangle's loop reads.
struct Sse2Loop {
    __m128 dx[QuadContext::kMaxPlanes];
    __m128i opaque;
    bool zWrite;
    // A flat untextured triangle's colour before the fog, and whether the fog
    // reads the eye distance.
    bool flatUntextured;
    bool needW = false;
    Quad4 unfogged;
    // The eye distance of every pixel where 1/w has no steps.
    bool constantW;
    __m128 w;
};

void Sse2LoopInit(const QuadContext& qc, Sse2Loop* l) {
    for (int i = 0; i < qc.count; ++i)
        l->dx[i] = _mm_set1_ps(qc.planes[i]->dx);
    l->opaque =
        qc.s->rt->format_ == D3DFMT_X8R8G8B8 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    l->zWrite = qc.s->zWrite;
    float w = 0;
    l->constantW = ConstantEyeDistance(*qc.t, &w);
    l->w = _mm_set1_ps(w);
}

template <bool kFlat>
[[gnu::always_inline]] inline void Sse2ShadeInit(const QuadContext& qc, Sse2Loop* l) {
    __m128 c = _mm_setzero_ps();
    l->flatUntextured = kFlat && FlatUntexturedColor(qc, &c);
    if (l->flatUntextured) l->needW = !qc.plan->tableFog || qc.s->fogUseW;
    // (Set in any case, zero where unused, so that no path reads it unset.)
    l->unfogged.c[0] = _mm_shuffle_ps(c, c, 0x00);
    l->unfogged.c[1] = _mm_shuffle_ps(c, c, 0x55);
    l->unfogged.c[2] = _mm_shuffle_ps(c, c, 0xAA);
    l->unfogged.c[3] = _mm_shuffle_ps(c, c, 0xFF);
}

// Four pixels: the lanes set in `active`, at x positions fx, with the
// planes' values at their rows in rowValue; their colours at cp and depths at
// dp (four each, contiguous). Every lane of cp and dp is written back, the
// inactive ones unchanged. Only the depth's row value need be in rowValue:
// fill() puts the other planes' there once a pixel passes the depth test.
template <bool kFlat, bool kFog, bool kBlend, bool kZ, typename Fill>
[[gnu::always_inline]] inline void Sse2Pixels(const QuadContext& qc, const Sse2Loop& l, const __m128* rowValue,
                                              __m128 fx, __m128 active, uint32_t* cp, float* dp, Fill&& fill) {
    const RasterSetup& s = *qc.s;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    __m128 soa[QuadContext::kMaxPlanes];
    soa[0] = _mm_add_ps(rowValue[0], _mm_mul_ps(l.dx[0], fx));
    __m128 zc = LaneClampDepth<Lanes4>(soa[0]);
    if constexpr (kZ) active = _mm_and_ps(active, LaneCompare<Lanes4>(s.zFunc, zc, _mm_loadu_ps(dp)));
    if (!_mm_movemask_ps(active)) return;
    // The other planes only for pixels that passed the depth test.
    fill();
    for (int i = 1; i < qc.count; ++i)
        soa[i] = _mm_add_ps(rowValue[i], _mm_mul_ps(l.dx[i], fx));
    auto eyeDistance = [&] {
        return l.constantW ? l.w : _mm_and_ps(_mm_div_ps(one, soa[1]), _mm_cmpneq_ps(soa[1], zero));
    };
    Quad4 color;
    if (qc.constant) {
        color = qc.color;
    } else if (kFlat && l.flatUntextured) {
        color = l.unfogged;
        if constexpr (kFog) Sse2Fog(qc, soa, l.needW ? eyeDistance() : zero, &color);
    } else {
        QuadShade<kFlat, kFog>(qc, soa, eyeDistance(), active, &color);
    }
    if (qc.plan->alphaTest) {
        active = _mm_and_ps(active, LaneAlphaPass<Lanes4>(*qc.plan, color.c[3]));
        if (!_mm_movemask_ps(active)) return;
    }
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
    __m128i c = LaneBlendPack<Lanes4, kBlend>(qc, color.c, active, l.opaque, [&] { return old; });
    __m128i m = _mm_castps_si128(active);
    c = _mm_or_si128(_mm_and_si128(m, c), _mm_andnot_si128(m, old));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), c);
    if (l.zWrite) _mm_storeu_ps(dp, _mm_or_ps(_mm_and_ps(active, zc), _mm_andnot_ps(active, _mm_loadu_ps(dp))));
}

// One row's span [xs, xe] four pixels at a time.
template <bool kFlat, bool kFog, bool kBlend, bool kZ>
[[gnu::always_inline]] inline void Sse2Span(const QuadContext& qc, const Sse2Loop& l, const LoopTarget& tg, int y,
                                            int xs, int xe) {
    const __m128 laneX = _mm_setr_ps(0, 1, 2, 3);
    const __m128i laneIndex = _mm_setr_epi32(0, 1, 2, 3);
    const float fy = static_cast<float>(y);
    __m128 rowValue[QuadContext::kMaxPlanes];
    rowValue[0] = _mm_set1_ps(qc.planes[0]->Row(fy));
    bool filled = false;
    auto fill = [&] {
        if (filled) return;
        filled = true;
        for (int i = 1; i < qc.count; ++i)
            rowValue[i] = _mm_set1_ps(qc.planes[i]->Row(fy));
    };
    uint32_t* row = tg.Row(y);
    float* depthRow = tg.DepthRow(y);
    for (int x = xs; x <= xe; x += 4) {
        const int n = std::min(4, xe - x + 1);
        const __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x)), laneX);
        __m128 active = _mm_castsi128_ps(_mm_cmplt_epi32(laneIndex, _mm_set1_epi32(n)));
        if (n == 4) {
            Sse2Pixels<kFlat, kFog, kBlend, kZ>(qc, l, rowValue, fx, active, row + x, depthRow ? depthRow + x : nullptr,
                                                fill);
            continue;
        }
        // Tails go through a small copy so that nothing past the span is touched.
        alignas(16) uint32_t colorTail[4] = {};
        alignas(16) float depthTail[4] = {};
        for (int j = 0; j < n; ++j) {
            colorTail[j] = row[x + j];
            if (depthRow) depthTail[j] = depthRow[x + j];
        }
        Sse2Pixels<kFlat, kFog, kBlend, kZ>(qc, l, rowValue, fx, active, colorTail, depthTail, fill);
        for (int j = 0; j < n; ++j) {
            row[x + j] = colorTail[j];
            if (depthRow) depthRow[x + j] = depthTail[j];
        }
    }
}

// Rows y and y + 1 (spans [xs[r], xe[r]], both with pixels and within two
// columns from x) as one 2 x 2 block, through a small copy of its pixels.
template <bool kFlat, bool kFog, bool kBlend, bool kZ>
[[gnu::always_inline]] inline void Sse2Block(const QuadContext& qc, const Sse2Loop& l, const LoopTarget& tg, int y,
                                             int x, const int* xs, const int* xe) {
    __m128 rowValue[QuadContext::kMaxPlanes];
    auto rowAt = [&](int i) {
        const float r0 = qc.planes[i]->Row(static_cast<float>(y)), r1 = qc.planes[i]->Row(static_cast<float>(y + 1));
        return _mm_setr_ps(r0, r0, r1, r1);
    };
    rowValue[0] = rowAt(0);
    auto fill = [&] {
        for (int i = 1; i < qc.count; ++i)
            rowValue[i] = rowAt(i);
    };
    uint32_t* rows[2];
    float* depthRows[2];
    for (int r = 0; r < 2; ++r) {
        rows[r] = tg.Row(y + r);
        depthRows[r] = tg.DepthRow(y + r);
    }
    alignas(16) uint32_t colorBlock[4] = {};
    alignas(16) float depthBlock[4] = {};
    alignas(16) int32_t on[4] = {};
    for (int j = 0; j < 4; ++j) {
        const int r = j >> 1, px = x + (j & 1);
        if (px < xs[r] || px > xe[r]) continue;
        on[j] = -1;
        colorBlock[j] = rows[r][px];
        if (tg.depth) depthBlock[j] = depthRows[r][px];
    }
    const __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x)), _mm_setr_ps(0, 1, 0, 1));
    const __m128 active = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(on)));
    Sse2Pixels<kFlat, kFog, kBlend, kZ>(qc, l, rowValue, fx, active, colorBlock, depthBlock, fill);
    for (int j = 0; j < 4; ++j) {
        if (!on[j]) continue;
        const int r = j >> 1, px = x + (j & 1);
        rows[r][px] = colorBlock[j];
        if (tg.depth) depthRows[r][px] = depthBlock[j];
    }
}

// The band's rows in pairs, a pair within two columns as one 2 x 2 block,
// otherwise each row four pixels at a time.
template <bool kFlat, bool kFog, bool kBlend, bool kZ>
void QuadRows(const QuadContext& qc, int band, int bands) {
    Sse2Loop l;
    Sse2LoopInit(qc, &l);
    Sse2ShadeInit<kFlat>(qc, &l);
    LoopTarget tg;
    LoopTargetInit(*qc.s, &tg);
    LaneRowPairs<2>(
        *qc.t, band, bands, [](int) SWD3D_LAMBDA_INLINE {},
        [&](int y, int x, const int* xs, const int* xe)
            SWD3D_LAMBDA_INLINE { Sse2Block<kFlat, kFog, kBlend, kZ>(qc, l, tg, y, x, xs, xe); },
        [&](int y, int xs, int xe) SWD3D_LAMBDA_INLINE { Sse2Span<kFlat, kFog, kBlend, kZ>(qc, l, tg, y, xs, xe); });
}

std::atomic<int> g_rasterLanes{8};

#if defined(SWD3D_HAVE_AVX2)

bool UseEightLanes() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && g_rasterLanes.load(std::memory_order_relaxed) == 8;
}
#endif

// A constant colour with nothing to test or blend: the spans are filled.
void QuadFill(const QuadContext& qc, int band, int bands) {
    const PrimSetup& t = *qc.t;
    Surface* rt = qc.s->rt;
    const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    alignas(16) int32_t b[4][4];
    for (int ch = 0; ch < 4; ++ch)
        _mm_store_si128(reinterpret_cast<__m128i*>(b[ch]),
                        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Sat4(qc.color.c[ch]), k255), half)));
    uint32_t c = (static_cast<uint32_t>(b[3][0]) << 24) | (static_cast<uint32_t>(b[0][0]) << 16) |
                 (static_cast<uint32_t>(b[1][0]) << 8) | static_cast<uint32_t>(b[2][0]);
    if (rt->format_ == D3DFMT_X8R8G8B8) c |= 0xFF000000u;
    for (int y = FirstBandRow(t.minY, band, bands); y <= t.maxY; y = NextBandRow(y, bands)) {
        int xs, x1;
        if (!SpanOf(t, y, &xs, &x1)) continue;
        uint32_t* row = reinterpret_cast<uint32_t*>(rt->bits_.data() + static_cast<size_t>(y) * rt->pitch_);
        std::fill(row + xs, row + x1 + 1, c);
    }
}

// Mode 3's values for one triangle (the draw's are in the batch's context):
// the steps of its coordinates and, with 1/w constant, its level.
void SetUpMip(const PrimSetup& t, int set, QuadStage* q) {
    const Plane& pu = t.attr[ATTR_TEX + set * 4];
    const Plane& pv = t.attr[ATTR_TEX + set * 4 + 1];
    q->udx = pu.dx, q->udy = pu.dy, q->vdx = pv.dx, q->vdy = pv.dy;
    q->qdx = t.q.dx, q->qdy = t.q.dy;
    // With 1/w the same everywhere the coordinates' steps are too, and every
    // pixel's level of detail is the one SampleWithLod finds for any of them.
    q->constantLod = t.q.dx == 0 && t.q.dy == 0;
    q->lod = 0;
    if (q->constantLod) {
        float w = t.q.a0 != 0 ? 1.0f / t.q.a0 : 0.0f;
        float ax = pu.dx * w * q->W, ay = pv.dx * w * q->H, bx = pu.dy * w * q->W, by = pv.dy * w * q->H;
        q->lod = LevelOfDetail(std::max(ax * ax + ay * ay, bx * bx + by * by), q->bias);
        // The level and weight that LaneSampleMip would pick lane by lane, by the same operations.
        bool minified = q->lod > 0;
        int step = FloorInt(q->trilinear ? q->lod : q->lod + 0.5f);
        q->constantLevel = minified ? std::min(q->base + step, q->last) : q->base;
        q->constantWeight = minified ? q->lod - static_cast<float>(step) : 0.0f;
    }
}

}  // namespace

void QuadBatchOf(const RasterSetup& s, const AttrUse& use, const FastPlan& plan, QuadBatch* batch) {
    QuadContext& qc = batch->qc;
    qc = QuadContext{};
    qc.s = &s;
    qc.plan = &plan;
    batch->use = &use;
    // Planes are addressed in pairs: the entry after an odd count is read too.
    std::fill(std::begin(batch->planeAt), std::end(batch->planeAt), uint16_t{0});
    int count = 0;
    auto add = [&](size_t offset) {
        batch->planeAt[count] = static_cast<uint16_t>(offset);
        return count++;
    };
    auto attr = [](int slot) { return offsetof(PrimSetup, attr) + static_cast<size_t>(slot) * sizeof(Plane); };
    add(offsetof(PrimSetup, z));
    add(offsetof(PrimSetup, q));
    qc.diffuseAt = qc.specularAt = qc.fogAt = -1;
    if (!plan.flat) {
        qc.diffuseAt = count;
        for (int k = 0; k < 4; ++k)
            add(attr(use.slots[k]));
        if (plan.specular) {
            qc.specularAt = count;
            for (int k = 4; k < 7; ++k)
                add(attr(use.slots[k]));
        }
    }
    if (plan.fog && !plan.tableFog) qc.fogAt = add(attr(use.slots[plan.fogIndex]));
    qc.constant = plan.flat && !plan.fog;
    for (int st = 0; st < plan.stageCount; ++st) {
        const FastStage& f = plan.stages[st];
        QuadStage& q = qc.stages[st];
        q.colorKind = f.colorKind;
        q.alphaKind = f.alphaKind;
        q.mode = f.quadMode;
        batch->mipSet[st] = -1;
        if (!f.texture) continue;
        qc.constant = false;
        if (q.mode == 1) q.level = f.view;
        if (q.mode == 4) q.plain = f.plain;
        if (q.mode == 3) {
            batch->mipSet[st] = f.set;
            q.views = f.views;
            q.base = f.base;
            q.last = f.last;
            q.trilinear = f.trilinear;
            q.bias = f.bias;
            q.W = f.W;
            q.H = f.H;
        }
        q.u = add(attr(use.slots[f.u]));
        q.v = add(attr(use.slots[f.v]));
    }
    qc.count = count;
    auto readsTexture = [](int kind) {
        return kind == kPickTexture || kind == kMulDiffuseTexture || kind == kMulCurrentTexture ||
               kind == kMulTextureTexture || kind == kMulTextureFactor;
    };
    qc.clearRejected = plan.alphaTest && plan.stageCount == 1 && plan.stages[0].texture &&
                       readsTexture(plan.stages[0].alphaKind) && !Compare(plan.alphaFunc, 0.0f, plan.alphaRef);
    for (int ch = 0; ch < 4; ++ch)
        qc.diffuse.c[ch] = _mm_setzero_ps();
    batch->fill = qc.constant && !s.zEnable && !plan.blend && !plan.alphaTest;
    batch->key = (plan.flat ? 8 : 0) | (plan.fog ? 4 : 0) | (plan.blend ? 2 : 0) | (s.zEnable ? 1 : 0);
    batch->lanes = g_rasterLanes.load(std::memory_order_relaxed) == 1 ? 1 : 4;
#if defined(SWD3D_HAVE_AVX2)
    if (UseEightLanes()) batch->lanes = 8;
#endif
}

void DrawTriangleQuad(const PrimSetup& t, const QuadBatch& batch, QuadContext* context, int band, int bands) {
    QuadContext& qc = *context;
    const FastPlan& plan = *qc.plan;
    if (batch.lanes == 1) return DrawTriangleFast(t, *qc.s, *batch.use, plan, band, bands);
    // The bands are given triangles by rows rounded outwards; one that has no
    // row of its own in this band costs no context.
    if (FirstBandRow(t.minY, band, bands) > t.maxY) return;
    qc.t = &t;
    // The planes' addresses two at a time (an odd count writes one unused
    // entry more, within the array).
    static_assert(QuadContext::kMaxPlanes % 2 == 0 && sizeof(const Plane*) == 8, "planes are filled in pairs");
    const __m128i base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(&t)));
    for (int i = 0; i < qc.count; i += 2) {
        uint32_t pair;
        std::memcpy(&pair, batch.planeAt + i, 4);
        const __m128i at = _mm_unpacklo_epi32(
            _mm_unpacklo_epi16(_mm_cvtsi32_si128(static_cast<int>(pair)), _mm_setzero_si128()), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(qc.planes + i), _mm_add_epi64(base, at));
    }
    for (int st = 0; st < plan.stageCount; ++st)
        if (batch.mipSet[st] >= 0) SetUpMip(t, batch.mipSet[st], &qc.stages[st]);
    if (plan.flat) {
        for (int ch = 0; ch < 4; ++ch)
            qc.diffuse.c[ch] = _mm_set1_ps(t.flatColor[ch]);
        if (qc.constant) {
            QuadShade<true, false>(qc, nullptr, _mm_setzero_ps(), _mm_castsi128_ps(_mm_set1_epi32(-1)), &qc.color);
            if (batch.fill) return QuadFill(qc, band, bands);
        }
    }
#if defined(SWD3D_HAVE_AVX2)
    if (batch.lanes == 8 && DrawScreenTriangle8(qc, batch.key, band, bands)) return;
    if (batch.lanes == 8) return QuadRows8(qc, batch.key, band, bands);
#endif
    switch (batch.key) {
#define SWD3D_QUAD(k) \
    case k: return QuadRows<(k & 8) != 0, (k & 4) != 0, (k & 2) != 0, (k & 1) != 0>(qc, band, bands);
        SWD3D_QUAD_CASES
#undef SWD3D_QUAD
    }
}

}  // namespace swd3d

#endif

void D3D9TestSetRasterLanes(int lanes) {
#if defined(__SSE2__)
    swd3d::g_rasterLanes = lanes;
#else
    (void)lanes;
#endif
}

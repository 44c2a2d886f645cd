// The specialised loop four pixels at a time (d3d9_raster_loop.h over the
// four-lane type), the choice of its width and flavour for a batch, and the
// per-triangle set-up it reads: each vector lane holds one pixel and performs
// exactly the scalar operations of DrawTriangleFast, so the pixels are the
// same. Where the processor has AVX2 the same loop runs eight pixels at a
// time (d3d9_raster_avx2.cpp).

#include <atomic>
#include <cstddef>
#include <iterator>

#include "platform/d3d9/d3d9_raster_loop.h"
#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_quad.h"
#include "platform/d3d9/d3d9_raster_testing.h"

#if defined(__SSE2__)

namespace swd3d {

namespace {

std::atomic<int> g_rasterLanes{8};
std::atomic<int> g_rasterPackets{2};

#if defined(SWD3D_HAVE_AVX2)

std::atomic<int> g_rasterRegisters{32};

bool UseEightLanes() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && g_rasterLanes.load(std::memory_order_relaxed) == 8;
}

// The eight-lane loop's build for AVX-512 registers where the processor has them.
bool UseWideRegisters() {
#if defined(SWD3D_NO_WIDE_LOOPS)
    return false;
#else
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512cd");
    return avx512 && g_rasterRegisters.load(std::memory_order_relaxed) == 32;
#endif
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

}  // namespace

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
    // One level for the whole triangle (no second level mixed in: point mip
    // filter, the last level or a weight of 0, which leaves the first level's
    // colour as it is): it is sampled as a single bilinear level, which the
    // loops' lighter one- and two-stage flavours take.
    const bool oneLevel = q->constantLod && (!q->trilinear || q->constantLevel >= q->last || q->constantWeight == 0.0f);
    q->mode = oneLevel ? 1 : 3;
    if (oneLevel) q->level = q->views[q->constantLevel];
}

void QuadBatchOf(const RasterSetup& s, const AttrUse& use, const FastPlan& plan, QuadBatch* batch) {
    QuadContext& qc = batch->qc;
    qc = QuadContext{};
    qc.s = &s;
    qc.plan = &plan;
    batch->use = &use;
    // Planes are addressed in pairs: the entry after an odd count is read too.
    std::fill(std::begin(batch->planeAt), std::end(batch->planeAt), uint16_t{0});
    int count = 0;
    // Each plane's place in PrimSetup, and the vertex value it is made from.
    auto add = [&](size_t offset, int value) {
        batch->planeAt[count] = static_cast<uint16_t>(offset);
        batch->planeValue[count] = static_cast<int8_t>(value);
        return count++;
    };
    // The plane of the k-th used attribute, which follows x, y, z and 1/w in the vertex.
    auto attr = [&](int k) {
        return add(offsetof(PrimSetup, attr) + static_cast<size_t>(use.slots[k]) * sizeof(Plane), 4 + k);
    };
    add(offsetof(PrimSetup, z), 2);
    add(offsetof(PrimSetup, q), 3);
    qc.diffuseAt = qc.specularAt = qc.fogAt = -1;
    if (!plan.flat) {
        if (FastPlanReadsDiffuse(plan)) {
            qc.diffuseAt = count;
            for (int k = 0; k < 4; ++k)
                attr(k);
        }
        if (plan.specular) {
            qc.specularAt = count;
            for (int k = 4; k < 7; ++k)
                attr(k);
        }
    }
    if (plan.fog && !plan.tableFog) qc.fogAt = attr(plan.fogIndex);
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
        q.u = attr(f.u);
        q.v = attr(f.v);
    }
    qc.count = count;
    auto readsTexture = [](int kind) {
        return kind == kPickTexture || kind == kMulDiffuseTexture || kind == kMulCurrentTexture ||
               kind == kMulTextureTexture || kind == kMulTextureFactor;
    };
    const bool clearAlpha = plan.stageCount == 1 && plan.stages[0].texture && readsTexture(plan.stages[0].alphaKind);
    qc.clearRejected = plan.alphaTest && clearAlpha && !Compare(plan.alphaFunc, 0.0f, plan.alphaRef);
    qc.clearKept = !plan.alphaTest && clearAlpha && plan.blend && !s.zWrite && plan.srcBlend == D3DBLEND_SRCALPHA &&
                   (plan.dstBlend == D3DBLEND_INVSRCALPHA || plan.dstBlend == D3DBLEND_ONE);
    qc.clearSkipped = qc.clearKept && s.rt && (s.rt->format_ != D3DFMT_X8R8G8B8 || s.rt->xOpaque_);
    batch->fill = qc.constant && !s.zEnable && !plan.blend && !plan.alphaTest;
    batch->screenArt = ScreenArtState(qc);
    batch->key = (plan.flat ? 8 : 0) | (plan.fog ? 4 : 0) | (plan.blend ? 2 : 0) | (s.zEnable ? 1 : 0);
    batch->lanes = g_rasterLanes.load(std::memory_order_relaxed) == 1 ? 1 : 4;
    batch->wide = false;
#if defined(SWD3D_HAVE_AVX2)
    if (UseEightLanes()) batch->lanes = 8;
    batch->wide = batch->lanes == 8 && UseWideRegisters();
#endif
    // The flavours LaneBasicRows takes sixteen lanes at a time, smooth
    // shaded: stages sampling no texture, one level or (mode 3) the level
    // each triangle picks.
    bool basic = plan.stageCount == 1 || plan.stageCount == 2;
    for (int st = 0; st < plan.stageCount; ++st)
        basic &= qc.stages[st].mode != 2;
    const int packets = g_rasterPackets.load(std::memory_order_relaxed);
    // (A packet keeps a pixel's column and row in 16 bits each.)
    const bool placesFit = s.rt && s.rt->width_ <= 0xFFFF && s.rt->height_ <= 0xFFFF;
    batch->packs = batch->wide && basic && !plan.flat && packets && placesFit;
    // Triangles whose stages sample no texture, one level or (mode 3, one
    // level at a time) the level each triangle picks.
    bool basicStages = true;
    for (int st = 0; st < plan.stageCount; ++st) {
        const QuadStage& q = qc.stages[st];
        basicStages &= q.mode <= 1 || q.mode == 4 || (q.mode == 3 && !q.trilinear);
    }
    batch->grouped = batch->packs && basicStages && !batch->screenArt && packets == 2;
}

namespace {

// A flat triangle whose stages read no texture and no plane: its colour,
// worked out once, and with nothing to test or blend its spans filled (true
// when drawn). This path and the four-lane loop below are kept out of
// DrawTriangleQuad, so that its entry saves and sets up only what the
// common path needs.
[[gnu::noinline]] bool DrawConstantTriangle(const QuadBatch& batch, QuadContext& qc, int band, int bands) {
    const __m128 zero = _mm_setzero_ps();
    int noGuess[2] = {0, 0};
    LaneShade<Lanes4, true, 0>(qc, LaneRowPlanes<Lanes4>{nullptr, nullptr, zero}, zero, Lanes4::AllSet(), noGuess,
                               qc.color.c);
    if (!batch.fill) return false;
    QuadFill(qc, band, bands);
    return true;
}

// The four-lane loop (processors without AVX2, or as the tests choose).
[[gnu::noinline]] void DrawQuadRows4(const QuadContext& qc, int key, int band, int bands) {
    LaneQuadRows<Lanes4>(qc, key, band, bands);
}

}  // namespace

void DrawTriangleQuad(const PrimSetup& t, const QuadBatch& batch, QuadContext* context, int band, int bands) {
    QuadContext& qc = *context;
    const FastPlan& plan = *qc.plan;
    if (batch.lanes == 1) return DrawTriangleFast(t, *qc.s, *batch.use, plan, band, bands);
    // The bands are given triangles by rows rounded outwards; one that has no
    // row of its own in this band costs no context.
    if (FirstBandRow(t.minY, band, bands) > t.maxY) return;
    // The planes' addresses follow from the set-up's: a thread sets its
    // triangles up one after the other at the same place, so they are found
    // again only when it moves (qc.t is null in a fresh copy of the batch's
    // context, and whatever sets qc.t sets the planes of that set-up).
    if (qc.t != &t) {
        qc.t = &t;
        // Two at a time (an odd count writes one unused entry more, within the array).
        static_assert(QuadContext::kMaxPlanes % 2 == 0 && sizeof(const Plane*) == 8, "planes are filled in pairs");
        const __m128i base = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(&t)));
        for (int i = 0; i < qc.count; i += 2) {
            uint32_t pair;
            std::memcpy(&pair, batch.planeAt + i, 4);
            const __m128i at =
                _mm_unpacklo_epi32(_mm_unpacklo_epi16(_mm_cvtsi32_si128(static_cast<int>(pair)), _mm_setzero_si128()),
                                   _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(qc.planes + i), _mm_add_epi64(base, at));
        }
    }
    for (int st = 0; st < plan.stageCount; ++st)
        if (batch.mipSet[st] >= 0) SetUpMip(t, batch.mipSet[st], &qc.stages[st]);
    if (plan.flat && qc.constant && DrawConstantTriangle(batch, qc, band, bands)) return;
#if defined(SWD3D_HAVE_AVX2)
    if (batch.lanes == 8 && batch.screenArt && DrawScreenTriangle8(qc, batch.key, band, bands)) return;
    if (batch.wide) return QuadRows8Wide(qc, batch.key, band, bands);
    if (batch.lanes == 8) return QuadRows8(qc, batch.key, band, bands);
#endif
    DrawQuadRows4(qc, batch.key, band, bands);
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

void D3D9TestSetRasterPackets(int mode) {
#if defined(__SSE2__)
    swd3d::g_rasterPackets = mode;
#else
    (void)mode;
#endif
}

void D3D9TestSetRasterRegisters(int count) {
#if defined(SWD3D_HAVE_AVX2)
    swd3d::g_rasterRegisters = count;
#else
    (void)count;
#endif
}

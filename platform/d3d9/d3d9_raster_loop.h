#pragma once

// The specialised pixel loop written once for any lane width L (Lanes4,
// Lanes8, Lanes16 of d3d9_raster_lanes.h): the stages, the fog, the alpha
// test, the blend, the spans, the blocks of a row pair and the walk over the
// band's rows. d3d9_raster_sse2.cpp instantiates it four pixels at a time,
// d3d9_raster_avx2.cpp (built for AVX2) eight, d3d9_raster_avx512.cpp
// sixteen for the basic flavours and those that pick their levels per pixel,
// eight for the rest. Each lane performs the scalar loop's operations on one
// pixel, so every width gives the same pixels.

#include "platform/d3d9/d3d9_raster_lanes.h"

#if defined(__SSE2__)

namespace swd3d {
namespace {

// One stage's colour (channels 0-2) or alpha (channel 3) operation on the
// diffuse, current, texture and factor registers, saturated as the combiner
// does.
template <class L>
SWD3D_INLINE void LaneStageOp(int kind, const typename L::F* d, const typename L::F* c, const typename L::F* t,
                              const float* factor, int first, int end, typename L::F* r) {
    // The factor is broadcast where an operation reads it.
    auto f = [factor](int ch) SWD3D_LAMBDA_INLINE { return L::Set(factor[ch]); };
#define SWD3D_OP(expr)                   \
    for (int ch = first; ch < end; ++ch) \
        r[ch] = LaneSat<L>(expr);        \
    break;
    switch (kind) {
    case kPickDiffuse: SWD3D_OP(d[ch])
    case kPickCurrent: SWD3D_OP(c[ch])
    case kPickTexture: SWD3D_OP(t[ch])
    case kMulDiffuseCurrent: SWD3D_OP(L::Mul(d[ch], c[ch]))
    case kMulDiffuseTexture: SWD3D_OP(L::Mul(d[ch], t[ch]))
    case kMulCurrentTexture: SWD3D_OP(L::Mul(c[ch], t[ch]))
    case kMulDiffuseDiffuse: SWD3D_OP(L::Mul(d[ch], d[ch]))
    case kMulCurrentCurrent: SWD3D_OP(L::Mul(c[ch], c[ch]))
    case kMulTextureTexture: SWD3D_OP(L::Mul(t[ch], t[ch]))
    case kPickFactor: SWD3D_OP(f(ch))
    case kMulDiffuseFactor: SWD3D_OP(L::Mul(d[ch], f(ch)))
    case kMulCurrentFactor: SWD3D_OP(L::Mul(c[ch], f(ch)))
    case kMulTextureFactor: SWD3D_OP(L::Mul(t[ch], f(ch)))
    case kMulFactorFactor: SWD3D_OP(L::Mul(f(ch), f(ch)))
    default:
        for (int ch = first; ch < end; ++ch)
            r[ch] = c[ch];
        break;
    }
#undef SWD3D_OP
}

// Mode 2: the active lanes sampled one at a time by the general pipeline's
// samplers (levels of detail, other filters and addressing); inactive lanes
// read 0.
template <class L>
[[gnu::noinline]] void LaneSampleEach(const QuadContext& qc, const FastStage& f, typename L::F u, typename L::F v,
                                      typename L::F w, typename L::F active, typename L::F* out) {
    constexpr int kW = L::kWidth;
    alignas(32) float uu[kW], vv[kW], ww[kW], texel[4][kW] = {};
    L::Store(uu, u);
    L::Store(vv, v);
    L::Store(ww, w);
    const int live = L::Mask(active);
    for (int j = 0; j < kW; ++j) {
        if (!(live & (1 << j))) continue;
        float c[4];
        if (f.lod)
            SampleWithLod(*qc.t, f, uu[j], vv[j], ww[j], c);
        else
            SampleLevel(*f.level, uu[j], vv[j], f.linear, *f.sampler, c);
        for (int ch = 0; ch < 4; ++ch)
            texel[ch][j] = c[ch];
    }
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = L::Load(texel[ch]);
}

// The planes at the lanes' pixels: value = row[i] + dx[i] * fx, with row[i]
// the plane's value at each lane's row (the same row in every lane, or two
// rows for a block of a row pair) computed as the scalar loop computes it.
template <class L>
struct LaneRowPlanes {
    using F = typename L::F;
    const F* row;
    const F* dx;
    F fx;
    SWD3D_INLINE F At(int i) const { return L::Add(row[i], L::Mul(dx[i], fx)); }
};

// What every step of one triangle's loop reads.
template <class L>
struct LaneLoop {
    using F = typename L::F;
    // Each plane's value at (0, 0) and its steps, in every lane.
    F a0[QuadContext::kMaxPlanes];
    F dx[QuadContext::kMaxPlanes];
    F dy[QuadContext::kMaxPlanes];
    F constant[4];  // the colour when constant
    typename L::I opaque;
    // The depth test and the fog (the flavour key's bits 1 and 4), and the
    // depth write.
    bool depthTest;
    bool fog;
    bool zWrite;
    // A flat untextured triangle's colour before the fog, the same at every
    // pixel, and whether the fog reads the eye distance.
    bool flatUntextured;
    bool needW = false;
    F unfogged[4];
    // The eye distance of every pixel where 1/w has no steps.
    bool constantW;
    F w;
    // A packet's lanes (LanePacketDraw) come from several triangles: the
    // lanes set in constantLanes take w, the others 1/q.
    bool mixedW = false;
    F constantLanes;
    // Per stage, the level its last vector of pixels took (mode 3).
    mutable int mipGuess[2] = {0, 0};
    // Where every pixel is written with one colour (a constant one, or a flat
    // untextured one without fog) under no blend and no alpha test: that
    // colour packed once for the triangle, as each vector would pack it.
    // (Only flat flavours have such colours.)
    bool packed = false;
    typename L::I packedColor;
};

// Broadcasts lane k of c into out[k].
template <class L>
SWD3D_INLINE void LaneSpread(__m128 c, typename L::F* out) {
    alignas(16) float v[4];
    _mm_store_ps(v, c);
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = L::Set(v[ch]);
}

// (Without `planes`, the planes' values are left for the caller to set.)
template <class L, bool kFlat, bool kBlend>
SWD3D_INLINE void LaneLoopInit(const QuadContext& qc, int key, LaneLoop<L>* l, bool planes = true) {
    l->depthTest = (key & 1) != 0;
    l->fog = (key & 4) != 0;
    for (int i = 0; planes && i < qc.count; ++i) {
        const Plane& plane = *qc.planes[i];
        l->a0[i] = L::Set(plane.a0);
        l->dx[i] = L::Set(plane.dx);
        l->dy[i] = L::Set(plane.dy);
    }
    if (qc.constant)
        for (int ch = 0; ch < 4; ++ch)
            l->constant[ch] = L::Set(_mm_cvtss_f32(qc.color.c[ch]));
    l->opaque = L::SetI(qc.s->rt->format_ == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
    l->zWrite = qc.s->zWrite;
    float w = 0;
    l->constantW = ConstantEyeDistance(*qc.t, &w);
    l->w = L::Set(w);
    __m128 c = _mm_setzero_ps();
    l->flatUntextured = kFlat && FlatUntexturedColor(qc, &c);
    if (l->flatUntextured) {
        l->needW = !qc.plan->tableFog || qc.s->fogUseW;
        LaneSpread<L>(c, l->unfogged);
    }
    if constexpr (kFlat && !kBlend) {
        const bool one = qc.constant || (l->flatUntextured && !l->fog);
        if (one && !qc.plan->alphaTest) {
            typename L::F color[4];
            for (int ch = 0; ch < 4; ++ch)
                color[ch] = qc.constant ? l->constant[ch] : l->unfogged[ch];
            l->packedColor = LaneBlendPack<L, false>(qc, color, L::AllSet(), l->opaque, [] { return L::SetI(0); });
            l->packed = true;
        }
    }
}

// The eye distance 1/q at the lanes' pixels (0 where q is 0).
template <class L>
SWD3D_INLINE typename L::F LaneEyeDistance(const LaneLoop<L>& l, const LaneRowPlanes<L>& p) {
    if (l.constantW) return l.w;
    const typename L::F q = p.At(1);
    const typename L::F w = L::And(L::Div(L::Set(1.0f), q), L::Neq(q, L::Zero()));
    return l.mixedW ? L::Select(l.constantLanes, l.w, w) : w;
}

// The stages and the specular colour (the fog is LaneFog's). With kStages
// (1 or 2) there are that many stages and each samples no texture, its base
// level bilinearly or one plain level (modes 0, 1 and 4): the loop then
// carries no code for the other modes and no loop over the stages, which
// keeps more of its values in registers. kStages -1 or -2: that many stages,
// each picking its levels per pixel (mode 3), likewise without the other
// modes' code. kStages 0 is any plan. False where
// the one stage's texels are clear at every written pixel and the alpha test
// rejects them or the blend keeps the target's colour
// (QuadContext::clearRejected, clearKept): nothing is shaded.
template <class L, bool kFlat, int kStages>
SWD3D_INLINE bool LaneShade(const QuadContext& qc, const LaneRowPlanes<L>& p, typename L::F w, typename L::F active,
                            int* mipGuess, typename L::F* out) {
    using F = typename L::F;
    // The fixed flavours' count of stages, and whether they pick levels per pixel.
    constexpr int kCount = kStages < 0 ? -kStages : kStages;
    constexpr bool kMip = kStages < 0;
    const FastPlan& plan = *qc.plan;
    const F one = L::Set(1.0f), zero = L::Zero();
    F d[4], c[4], t[4];  // diffuse, current, texture
    const float* factor = qc.s->tfactor;
    auto diffuse = [&]() SWD3D_LAMBDA_INLINE {
        // A batch whose stages read no diffuse colour has no planes of it.
        if (!kFlat && qc.diffuseAt < 0) {
            for (int ch = 0; ch < 4; ++ch)
                d[ch] = zero;
        } else {
            for (int ch = 0; ch < 4; ++ch)
                d[ch] = kFlat ? L::Set(qc.t->flatColor[ch]) : L::Mul(p.At(qc.diffuseAt + ch), w);
        }
        for (int ch = 0; ch < 4; ++ch)
            c[ch] = d[ch];
    };
    if constexpr (kStages == 0) diffuse();
    bool clear = false;
    auto stage = [&](int st) SWD3D_LAMBDA_INLINE {
        const QuadStage& q = qc.stages[st];
        if (!kMip && q.mode == 0) {
            t[0] = t[1] = t[2] = zero;
            t[3] = one;
        } else {
            const F u = L::Mul(p.At(q.u), w), v = L::Mul(p.At(q.v), w);
            if (kMip)
                LaneSampleMip<L>(q, u, v, w, active, &mipGuess[st], t);
            else if (q.mode == 4)
                LaneSamplePlain<L>(q.plain, u, v, t);
            else if (kStages || q.mode == 1)
                LaneSampleBilinearWrap<L, true>(q.level, u, v, t);
            else if (q.mode == 3)
                LaneSampleMip<L>(q, u, v, w, active, &mipGuess[st], t);
            else
                LaneSampleEach<L>(qc, plan.stages[st], u, v, w, active, t);
            // Every written lane's texel clear: its alpha is 0 (a NaN product
            // saturates to 0 too), which the alpha test rejects or the blend
            // turns into the target's own colour.
            if (kCount == 1 && (qc.clearRejected || qc.clearKept) && !L::Mask(L::AndNot(L::Eq(t[3], zero), active))) {
                clear = true;
                return;
            }
        }
        // The basic flavours read the diffuse colour once the first stage's
        // texels are known not to reject the pixels.
        if (kCount > 0 && st == 0) diffuse();
        F r[4];
        LaneStageOp<L>(q.colorKind, d, c, t, factor, 0, 3, r);
        LaneStageOp<L>(q.alphaKind, d, c, t, factor, 3, 4, r);
        for (int ch = 0; ch < 4; ++ch)
            c[ch] = r[ch];
    };
    // The basic flavours' stages one after the other, without a loop.
    if constexpr (kCount > 0) {
        stage(0);
        if (clear) return false;
        if constexpr (kCount > 1) stage(1);
    } else {
        for (int st = 0; st < plan.stageCount; ++st)
            stage(st);
    }
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = c[ch];
    if (plan.specular) {
        for (int ch = 0; ch < 3; ++ch) {
            const F specular = kFlat ? L::Set(qc.t->flatColor[4 + ch]) : L::Mul(p.At(qc.specularAt + ch), w);
            out[ch] = LaneSat<L>(L::Add(out[ch], specular));
        }
    }
    return true;
}

// A vector's pixels in the target: from column x of the rows whose colours
// start at c0/c1 and depths at d0/d1, laid out as `memory` (LaneMemory) says
// (c1 and d1 are read by the two-row form only, d0 and d1 where the depth is).
// Scattered pixels are at byte offsets colourAt from c0 and depthAt from d0.
template <class L>
struct LaneSite {
    uint32_t* c0;
    uint32_t* c1;
    float* d0;
    float* d1;
    int x;
    int memory;
    typename L::I colourAt{};
    typename L::I depthAt{};
};

// The planes' values at the lanes' rows: row y in every lane, or with a pair
// row y in the first half of the lanes and y + 1 in the second, each lane
// computing Plane::Row at its own row (the same operations, so the same
// values). Only the depth's is set at first: Fill() sets the others' once a
// pixel passes the depth test (rows whose pixels are all hidden cost no more).
template <class L>
struct LaneRowValues {
    typename L::F value[QuadContext::kMaxPlanes];
    typename L::F fy;
    bool filled;
    SWD3D_INLINE typename L::F At(const LaneLoop<L>& l, int i) const { return L::Add(l.a0[i], L::Mul(l.dy[i], fy)); }
    SWD3D_INLINE void Start(const LaneLoop<L>& l, int y, bool pair) {
        const float fy0 = static_cast<float>(y);
        fy = pair ? L::Halves(fy0, static_cast<float>(y + 1)) : L::Set(fy0);
        filled = false;
        value[0] = At(l, 0);
    }
    SWD3D_INLINE void Fill(const QuadContext& qc, const LaneLoop<L>& l) {
        if (filled) return;
        filled = true;
        for (int i = 1; i < qc.count; ++i)
            value[i] = At(l, i);
    }
};

// The lanes' pixels: those set in `lanes`, at `at`, with the planes' values
// at the lanes' row(s) in `rows` and at columns fx.
template <class L, bool kFlat, bool kBlend, int kStages>
SWD3D_INLINE void LanePixels(const QuadContext& qc, const LaneLoop<L>& l, LaneRowValues<L>* rows, typename L::F fx,
                             typename L::I lanes, const LaneSite<L>& at) {
    using F = typename L::F;
    const RasterSetup& s = *qc.s;
    const int memory = at.memory;
    const LaneRowPlanes<L> p{rows->value, l.dx, fx};
    F active = L::AsF(lanes);
    const F zc = LaneClampDepth<L>(p.At(0));
    if (l.depthTest)
        active =
            L::And(active, LaneCompare<L>(s.zFunc, zc, LaneLoad<L>(memory, at.d0, at.d1, at.x, lanes, at.depthAt)));
    if (!L::Mask(active)) return;
    if constexpr (kFlat && !kBlend) {
        if (l.packed) {
            const typename L::I m = L::AsI(active);
            LaneStore<L>(memory, reinterpret_cast<float*>(at.c0), reinterpret_cast<float*>(at.c1), at.x, m,
                         L::AsF(l.packedColor), at.colourAt);
            if (l.zWrite) LaneStore<L>(memory, at.d0, at.d1, at.x, m, zc, at.depthAt);
            return;
        }
    }
    rows->Fill(qc, l);
    auto fog = [&](F w, F* color) SWD3D_LAMBDA_INLINE {
        LaneFog<L>(
            qc, p.At(0), w, [&] { return p.At(qc.fogAt); }, color);
    };
    float* f0 = reinterpret_cast<float*>(at.c0);
    float* f1 = reinterpret_cast<float*>(at.c1);
    F color[4];
    if (qc.constant) {
        for (int ch = 0; ch < 4; ++ch)
            color[ch] = l.constant[ch];
    } else if (kFlat && l.flatUntextured) {
        for (int ch = 0; ch < 4; ++ch)
            color[ch] = l.unfogged[ch];
        if (l.fog) fog(l.needW ? LaneEyeDistance<L>(l, p) : L::Zero(), color);
    } else {
        const F w = LaneEyeDistance<L>(l, p);
        if (!LaneShade<L, kFlat, kStages>(qc, p, w, active, l.mipGuess, color)) {
            // Clear texels under the blend: the pixels keep their colour, and
            // a target without alpha gets its alpha byte set as a write sets it
            // (unless every such byte is known to be set: clearSkipped).
            if (qc.clearKept && !qc.clearSkipped && L::Mask(L::AsF(l.opaque))) {
                const typename L::I m = L::AsI(active);
                const typename L::I c = L::OrI(L::AsI(LaneLoad<L>(memory, f0, f1, at.x, m, at.colourAt)), l.opaque);
                LaneStore<L>(memory, f0, f1, at.x, m, L::AsF(c), at.colourAt);
            }
            return;
        }
        if (l.fog) fog(w, color);
    }
    if (qc.plan->alphaTest) {
        active = L::And(active, LaneAlphaPass<L>(*qc.plan, color[3]));
        if (!L::Mask(active)) return;
    }
    const typename L::I m = L::AsI(active);
    const typename L::I c = LaneBlendPack<L, kBlend>(
        qc, color, active, l.opaque, [&] { return L::AsI(LaneLoad<L>(memory, f0, f1, at.x, m, at.colourAt)); });
    LaneStore<L>(memory, f0, f1, at.x, m, L::AsF(c), at.colourAt);
    if (l.zWrite) LaneStore<L>(memory, at.d0, at.d1, at.x, m, zc, at.depthAt);
}

// Asks for the cache lines where rows y and y + 1 of the triangle's bounds
// start in the target and the depth buffer, so that the first loads of a
// small triangle's rows do not wait for memory.
SWD3D_INLINE void LanePrefetch(const PrimSetup& t, const LoopTarget& tg, int y) {
    const char* c = reinterpret_cast<const char*>(tg.Row(y) + t.minX);
    _mm_prefetch(c, _MM_HINT_T0);
    _mm_prefetch(c + tg.pitch, _MM_HINT_T0);
    if (!tg.depth) return;
    const char* d = reinterpret_cast<const char*>(tg.DepthRow(y) + t.minX);
    _mm_prefetch(d, _MM_HINT_T0);
    _mm_prefetch(d + tg.depthPitch * 4, _MM_HINT_T0);
}

// Whether the first kStages of qc's stages sample what the packet's waiting
// pixels sample (a stage whose level each triangle picks may not).
template <int kStages>
SWD3D_INLINE bool PacketSamplesAlike(const RasterPacket& pk, const QuadContext& qc) {
    bool same = true;
    for (int st = 0; st < kStages; ++st)
        same &= qc.stages[st].mode == pk.stages[st].mode && qc.stages[st].level.texels == pk.stages[st].level.texels;
    return same;
}

// The packet's first sixteen pixels waiting (or all of them), drawn as one
// vector: each lane takes its triangle's planes from its slot, and computes
// them at its own column and row with the operations the loop's own vectors
// use, so the pixels are the same. Pixels at the same place are drawn in
// turns, each after the earlier ones. Pixels left waiting belong to the
// triangle being walked, which keeps slot 0.
template <class L, bool kBlend, int kStages>
void LanePacketDraw(RasterPacket* pk) {
    if constexpr (L::kScattered) {
        using F = typename L::F;
        using I = typename L::I;
        static_assert(L::kWidth == RasterPacket::kLanes, "a packet is one vector");
        // The batch's context, with the waiting pixels' stages where the
        // triangle walked since has others.
        const bool own = !PacketSamplesAlike<kStages>(*pk, *pk->qc);
        QuadContext copy;
        if (own) {
            copy = *pk->qc;
            for (int st = 0; st < kStages; ++st)
                copy.stages[st] = pk->stages[st];
        }
        const QuadContext& qc = own ? copy : *pk->qc;
        const int n = std::min(pk->count, RasterPacket::kLanes);
        LaneLoop<L> l;
        LaneLoopInit<L, false, kBlend>(qc, pk->key, &l, false);
        // Each lane's slot picks from both halves of the slots.
        const I slot = L::LoadIA(pk->slot);
        auto pick = [&](const float* v) SWD3D_LAMBDA_INLINE {
            return L::PermuteTwo(slot, L::LoadA(v), L::LoadA(v + RasterPacket::kLanes));
        };
        for (int i = 0; i < qc.count; ++i) {
            l.a0[i] = pick(pk->a0[i]);
            l.dx[i] = pick(pk->dx[i]);
            l.dy[i] = pick(pk->dy[i]);
        }
        l.constantW = false;
        l.mixedW = true;
        l.w = pick(pk->w);
        l.constantLanes = pick(reinterpret_cast<const float*>(pk->constantW));
        const I place = L::LoadIA(pk->place);
        const I px = L::PlaceColumn(place), py = L::PlaceRow(place);
        LoopTarget tg;
        LoopTargetInit(*qc.s, &tg);
        LaneSite<L> at{reinterpret_cast<uint32_t*>(tg.color), nullptr, tg.depth, nullptr, 0, kLaneScattered};
        at.colourAt = L::AddI(L::MulI(py, L::SetI(static_cast<int>(tg.pitch))), L::ShiftLeftI(px, 2));
        at.depthAt = L::ShiftLeftI(L::AddI(L::MulI(py, L::SetI(static_cast<int>(tg.depthPitch))), px), 2);
        LaneRowValues<L> rows;
        rows.fy = L::ToF(py);
        rows.filled = false;
        rows.value[0] = rows.At(l, 0);
        const F fx = L::ToF(px);
        // Each lane's earlier lanes at the same place (rare: triangles of one
        // packet drawn over each other).
        int before[RasterPacket::kLanes] = {};
        int overlap = 0;
        const int all = (1 << n) - 1;
#if defined(__AVX512CD__)
        // One instruction: each waiting lane's bits of the earlier lanes with
        // its place.
        const __m512i earlier = _mm512_maskz_conflict_epi32(static_cast<__mmask16>(all), at.colourAt);
        overlap = _mm512_test_epi32_mask(earlier, earlier);
        if (overlap) {
            alignas(64) int32_t bits[RasterPacket::kLanes];
            _mm512_store_si512(bits, earlier);
            for (int k = 0; k < n; ++k)
                before[k] = bits[k];
        }
#else
        static_assert(!L::kScattered, "packets are built for AVX-512 with conflict detection");
#endif
        if (!overlap) {
            LanePixels<L, false, kBlend, kStages>(qc, l, &rows, fx, L::LanesOf(all), at);
        } else {
            // In turns: the lanes none of whose earlier lanes at their place wait.
            for (int left = all; left;) {
                int turn = 0;
                for (int k = 0; k < n; ++k)
                    if ((left >> k & 1) && !(before[k] & left)) turn |= 1 << k;
                LanePixels<L, false, kBlend, kStages>(qc, l, &rows, fx, L::LanesOf(turn), at);
                left &= ~turn;
            }
        }
        const int rest = pk->count - n;
        pk->count = rest;
        // Grouped triangles keep their slots for as long as their group's half.
        if (pk->grouped) {
            for (int k = 0; k < rest; ++k) {
                pk->place[k] = pk->place[n + k];
                pk->slot[k] = pk->slot[n + k];
            }
            return;
        }
        if (rest == 0) {
            pk->slots = 0;
            pk->current = -1;
            return;
        }
        const int s = pk->current;
        for (int k = 0; k < rest; ++k) {
            pk->place[k] = pk->place[n + k];
            pk->slot[k] = 0;
        }
        for (int i = 0; i < qc.count; ++i) {
            pk->a0[i][0] = pk->a0[i][s];
            pk->dx[i][0] = pk->dx[i][s];
            pk->dy[i][0] = pk->dy[i][s];
        }
        pk->w[0] = pk->w[s];
        pk->constantW[0] = pk->constantW[s];
        pk->slots = 1;
        pk->current = 0;
    } else {
        (void)pk;
    }
}

// An empty packet takes the context, flavour and stages of the pixels about
// to join it.
template <class L, bool kBlend, int kStages>
SWD3D_INLINE void LanePacketStart(RasterPacket* pk, const QuadContext& qc, int key) {
    if (pk->count) return;
    pk->qc = &qc;
    pk->key = key;
    pk->draw = &LanePacketDraw<L, kBlend, kStages>;
    for (int st = 0; st < kStages; ++st)
        pk->stages[st] = qc.stages[st];
}

// The planes of the triangle being walked (qc's) into slot s.
SWD3D_INLINE void LanePacketSlotPlanes(RasterPacket* pk, const QuadContext& qc, int s) {
    for (int i = 0; i < qc.count; ++i) {
        const Plane& plane = *qc.planes[i];
        pk->a0[i][s] = plane.a0;
        pk->dx[i][s] = plane.dx;
        pk->dy[i][s] = plane.dy;
    }
    float w = 0;
    pk->constantW[s] = ConstantEyeDistance(*qc.t, &w) ? -1 : 0;
    pk->w[s] = w;
}

// Adds the lanes whose bits are set in `on` (at places `place`, as
// RasterPacket keeps them) of the triangle being walked to the packet,
// giving the triangle a slot first if it has none (or in `slot`, where its
// group set it up); draws a vector once sixteen pixels wait.
template <class L, bool kBlend, int kStages>
SWD3D_INLINE void LanePacketAdd(RasterPacket* pk, const QuadContext& qc, int key, int on, typename L::I place,
                                int slot) {
    if constexpr (L::kScattered) {
        // A triangle whose stages sample other levels than the waiting pixels'.
        if (slot < 0 && pk->current < 0 && pk->count && !PacketSamplesAlike<kStages>(*pk, qc)) RasterPacketSettle();
        LanePacketStart<L, kBlend, kStages>(pk, qc, key);
        if (slot < 0 && pk->current < 0) {
            pk->current = pk->slots++;
            LanePacketSlotPlanes(pk, qc, pk->current);
        }
        const int at = pk->count;
        L::CompressBits(pk->place + at, on, place);
        // Every lane of a triangle has its slot: a whole vector is stored (within the room).
        L::StoreIU(pk->slot + at, L::SetI(slot < 0 ? pk->current : slot));
        pk->count = at + __builtin_popcount(static_cast<unsigned>(on));
        if (pk->count >= RasterPacket::kLanes) pk->draw(pk);
    } else {
        (void)pk, (void)qc, (void)key, (void)on, (void)place, (void)slot;
    }
}

// Adds the pixels of a small triangle to the packet, in the triangle's
// `slot`: those whose bits are set in `cover`, bit (r << shift) + c the pixel
// c right of and r below the one at `place` (as RasterPacket keeps places).
// Draws a vector once sixteen pixels wait.
template <class L, bool kBlend, int kStages>
SWD3D_INLINE void LanePacketPlaces(RasterPacket* pk, const QuadContext& qc, int key, int cover, int place, int slot,
                                   int shift) {
    if constexpr (L::kScattered) {
        LanePacketStart<L, kBlend, kStages>(pk, qc, key);
        int at = pk->count;
        const int column = (1 << shift) - 1;
        for (; cover; cover &= cover - 1) {
            const int bit = __builtin_ctz(static_cast<unsigned>(cover));
            pk->place[at] = place + (bit & column) + ((bit >> shift) << 16);
            pk->slot[at] = slot;
            ++at;
        }
        pk->count = at;
        if (at >= RasterPacket::kLanes) pk->draw(pk);
    } else {
        (void)pk, (void)qc, (void)key, (void)cover, (void)place, (void)slot, (void)shift;
    }
}

// SpanPairOf for the row pairs of one triangle, with what stays the same
// from pair to pair worked out once: each edge's constant term, its step as a
// divisor, which side of it is inside, and whether every row's edge values
// divide exactly (they are linear in y, so the first and the last rows'
// values bound them all). The edges with a step come first, so that every
// pair runs the same steps whichever of its edges is flat. Rows whose values
// do not divide exactly take SpanPairOf itself. The same operations on the
// same values, so the same spans (the bounds' maximum and minimum over the
// edges do not depend on their order).
struct LaneEdges {
#if defined(__SSE4_1__)
    int64_t eb[3], k[3];
    __m128d divisor[3], up[3];
    __m128d xs, xe;
    int sloped;  // edges 0 to sloped - 1 have a step; the others have none
    bool exact;
    SWD3D_INLINE void Init(const PrimSetup& t, int first) {
        const int64_t last = int64_t{t.maxY} + 1;
        exact = true;
        int front = 0, back = 2;
        for (int e = 0; e < 3; ++e) {
            const int i = t.ea[e] != 0 ? front++ : back--;
            eb[i] = t.eb[e];
            k[i] = t.ec[e] + t.bias[e];
            exact = exact && SpanExact(eb[i] * first + k[i]) && SpanExact(eb[i] * last + k[i]);
            divisor[i] = _mm_set1_pd(static_cast<double>(t.ea[e]));
            up[i] = _mm_castsi128_pd(_mm_set1_epi64x(t.ea[e] > 0 ? -1 : 0));
        }
        sloped = front;
        xs = _mm_set1_pd(static_cast<double>(t.minX));
        xe = _mm_set1_pd(static_cast<double>(t.maxX));
    }
#else
    SWD3D_INLINE void Init(const PrimSetup&, int) {}
#endif
    SWD3D_INLINE void Pair(const PrimSetup& t, int y, bool* has, int* x0, int* x1) const {
#if defined(__SSE4_1__)
        if (exact) {
            const bool inside[2] = {y >= t.minY && y <= t.maxY, y + 1 >= t.minY && y + 1 <= t.maxY};
            __m128d lo = xs, hi = xe;
            bool empty[2] = {false, false};
            int e = 0;
            for (; e < sloped; ++e) {
                const int64_t c0 = eb[e] * y + k[e], c1 = c0 + eb[e];
                const __m128d r =
                    _mm_div_pd(_mm_set_pd(static_cast<double>(-c1), static_cast<double>(-c0)), divisor[e]);
                SpanPairNarrow(r, up[e], &lo, &hi);
            }
            // A step of 0: the row is all inside the edge or all outside.
            for (; e < 3; ++e) {
                const int64_t c0 = eb[e] * y + k[e], c1 = c0 + eb[e];
                empty[0] |= c0 <= 0;
                empty[1] |= c1 <= 0;
            }
            SpanPairFinish(lo, hi, inside, empty, has, x0, x1);
            return;
        }
#endif
        SpanPairOf(t, y, has, x0, x1);
    }
};

// A row pair's spans (LaneEdges::Pair: row y's in [0], y + 1's in [1]),
// and whether both have pixels within `half` columns from blockX, which
// makes the pair one block of two half vectors.
struct LanePairSpans {
    int xs[2], xe[2];
    bool has[2];
    bool block = false;
    int blockX = 0;
    SWD3D_INLINE void Of(const LaneEdges& edges, const PrimSetup& t, int y, int half) {
        edges.Pair(t, y, has, xs, xe);
        block = false;
        if (has[0] && has[1]) {
            blockX = std::min(xs[0], xs[1]);
            block = std::max(xe[0], xe[1]) - blockX < half;
        }
    }
};

// The pixels of a triangle at most a vector wide (t: its bounds and edges)
// joined to the packet, from the row pair at y on, in the triangle's slot:
// each row pair is one block at the first column (at most half a vector
// wide), or each row is one vector, and the lanes inside every edge
// (E + bias > 0, the test the spans are worked out from) join the packet.
template <class L, bool kBlend, int kStages>
SWD3D_INLINE void LanePacketRows(RasterPacket* packet, const QuadContext& qc, int key, const PrimSetup& t,
                                 const LoopTarget& tg, int y, int bands, int slot) {
    using I = typename L::I;
    constexpr int kW = L::kWidth, kHalf = kW / 2;
    const int width = t.maxX - t.minX + 1;
    const bool pairs = width <= kHalf;
    I steps[3];
    int64_t k[3], across[3];
    for (int e = 0; e < 3; ++e) {
        steps[e] = L::ColumnSteps(t.ea[e]);
        k[e] = t.ea[e] * t.minX + t.ec[e] + t.bias[e];
        // From a block's first half to its second: a row down, or half a vector along.
        across[e] = pairs ? t.eb[e] : t.ea[e] * kHalf;
    }
    const I columnOf = pairs ? L::AndI(L::Iota(), L::SetI(kHalf - 1)) : L::Iota();
    const I px = L::AddI(L::SetI(t.minX), columnOf);
    const int columns = (1 << width) - 1;
    auto add = [&](int row, int on, I rows) SWD3D_LAMBDA_INLINE {
        for (int e = 0; e < 3 && on; ++e) {
            const int64_t e0 = t.eb[e] * row + k[e];
            on &= L::EdgeInside(e0, e0 + across[e], steps[e]);
        }
        if (on) LanePacketAdd<L, kBlend, kStages>(packet, qc, key, on, L::OrI(px, rows), slot);
    };
    for (int next; y <= t.maxY; y = next) {
        next = NextBandRow(y + 1, bands);
        if (next <= t.maxY) LanePrefetch(t, tg, next);
        if (pairs) {
            add(y, (y >= t.minY ? columns : 0) | (y + 1 <= t.maxY ? columns << kHalf : 0),
                L::HalvesI(y << 16, (y + 1) << 16));
        } else {
            if (y >= t.minY) add(y, columns, L::SetI(y << 16));
            if (y + 1 <= t.maxY) add(y + 1, columns, L::SetI((y + 1) << 16));
        }
    }
}

// Whether a waiting pixel has its slot in half `half` of the slots.
SWD3D_INLINE bool RasterPacketWaitsIn(const RasterPacket& pk, int half) {
#if defined(__AVX512F__)
    const __m512i base = _mm512_set1_epi32(half * RasterPacket::kLanes);
    for (int at = 0; at < pk.count; at += RasterPacket::kLanes) {
        const int n = std::min(pk.count - at, RasterPacket::kLanes);
        const __m512i off = _mm512_sub_epi32(_mm512_loadu_si512(pk.slot + at), base);
        if (_mm512_mask_cmplt_epu32_mask(static_cast<__mmask16>((1u << n) - 1), off,
                                         _mm512_set1_epi32(RasterPacket::kLanes)))
            return true;
    }
    return false;
#else
    for (int k = 0; k < pk.count; ++k)
        if (pk.slot[k] / RasterPacket::kLanes == half) return true;
    return false;
#endif
}

// A slot for the triangle being walked while a band's small triangles are
// grouped (RasterPacket::grouped), whose halves hold the groups' planes: one
// of the other half's, whose group's triangles are all walked. The pixels
// still waiting there are drawn first (once per group, or once all sixteen
// are lent), as are those that sample other levels.
template <int kStages>
SWD3D_INLINE int LanePacketBorrow(RasterPacket* pk, const QuadContext& qc) {
    if (pk->count && !PacketSamplesAlike<kStages>(*pk, qc)) RasterPacketSettle();
    if (pk->borrowed == RasterPacket::kLanes) {
        RasterPacketSettle();
        pk->borrowed = 0;
    }
    const int half = pk->groupHalf ^ 1;
    if (pk->borrowed == 0 && RasterPacketWaitsIn(*pk, half)) RasterPacketSettle();
    const int s = half * RasterPacket::kLanes + pk->borrowed++;
    LanePacketSlotPlanes(pk, qc, s);
    return s;
}

// The pixels of a triangle wider than a vector (t: its bounds and edges)
// joined to the packet, from the row pair at y on: each row's span, or a row
// pair whose spans fit within half a vector's columns, as the rows below walk
// them. Its spans mostly fill a part of a vector: in the packet, the lanes
// are those of other triangles' pixels too.
template <class L, bool kBlend, int kStages>
SWD3D_INLINE void LanePacketSpans(RasterPacket* packet, const QuadContext& qc, int key, const PrimSetup& t,
                                  const LoopTarget& tg, int y, int bands) {
    using I = typename L::I;
    constexpr int kW = L::kWidth, kHalf = kW / 2;
    int slot = -1;
    if (packet->grouped)
        slot = LanePacketBorrow<kStages>(packet, qc);
    else
        packet->current = -1;  // no slot yet
    LaneEdges edges;
    edges.Init(t, y);
    const I laneIndex = L::Iota();
    const I halfColumn = L::AndI(laneIndex, L::SetI(kHalf - 1));
    auto run = [](int from, int to) { return static_cast<int>((2u << (to - from)) - 1); };
    for (int next; y <= t.maxY; y = next) {
        next = NextBandRow(y + 1, bands);
        if (next <= t.maxY) LanePrefetch(t, tg, next);
        LanePairSpans p;
        p.Of(edges, t, y, kHalf);
        if (p.block) {
            const int on = run(p.xs[0], p.xe[0]) << (p.xs[0] - p.blockX) | run(p.xs[1], p.xe[1])
                                                                               << (p.xs[1] - p.blockX + kHalf);
            const I place = L::OrI(L::AddI(L::SetI(p.blockX), halfColumn), L::HalvesI(y << 16, (y + 1) << 16));
            LanePacketAdd<L, kBlend, kStages>(packet, qc, key, on, place, slot);
            continue;
        }
        for (int r = 0; r < 2; ++r) {
            if (!p.has[r]) continue;
            const I row = L::SetI((y + r) << 16);
            for (int x = p.xs[r]; x <= p.xe[r]; x += kW)
                LanePacketAdd<L, kBlend, kStages>(packet, qc, key, run(x, std::min(p.xe[r], x + kW - 1)),
                                                  L::OrI(L::AddI(L::SetI(x), laneIndex), row), slot);
        }
    }
}

// The band's rows in pairs (y and y + 1, y even): where both rows' spans fit
// within half a vector's columns the pair is one block, one vector with the
// first half of the lanes on row y and the second on row y + 1 (small
// triangles); otherwise each row with pixels is drawn a vector at a time
// along its span. Each pair's memory is asked for while the pair before it is
// drawn. Blocks and spans share one copy of the pixel pipeline per flavour
// (the memory form is chosen per vector), and the flavour key's depth test
// and fog are read at run time: each costs a branch per vector, where a
// flavour of its own would be the whole pipeline once more. Widths without
// masked memory draw the vectors that are not whole vectors of a row through
// a small copy, so that nothing else is touched.
template <class L, bool kFlat, bool kBlend, int kStages>
void LaneRows(const QuadContext& qc, int key, int band, int bands) {
    using F = typename L::F;
    using I = typename L::I;
    constexpr int kW = L::kWidth, kHalf = kW / 2;
    static_assert(kStripRows % 2 == 0 && kStripRowsTwo % 2 == 0, "a pair's two rows must fall in one strip");
    const PrimSetup& t = *qc.t;
    LoopTarget tg;
    LoopTargetInit(*qc.s, &tg);
    // The first pair's memory is asked for before the loop's set-up. (One
    // band has every row: no division to find its first.)
    int y = (bands == 1 ? t.minY : FirstBandRow(t.minY, band, bands)) & ~1;
    if (y <= t.maxY) LanePrefetch(t, tg, y);
    // Where the band packs, a triangle at most a vector wide joins the
    // packet by blocks and rows of its bounds, one up to kSpansPacked
    // vectors wide by its spans. Any other is drawn after the pixels waiting
    // in it: its spans are mostly whole vectors, which cost less in place.
    constexpr int kSpansPacked = 2;
    constexpr bool kPacks = L::kScattered && !kFlat && kStages > 0;
    if constexpr (kPacks) {
        RasterPacket* const packet = t_rasterPacket;
        if (packet && t.maxX - t.minX < kW) {
            packet->current = -1;  // no slot yet
            LanePacketRows<L, kBlend, kStages>(packet, qc, key, t, tg, y, bands, -1);
            return;
        }
        if (packet && t.maxX - t.minX < kSpansPacked * kW)
            return LanePacketSpans<L, kBlend, kStages>(packet, qc, key, t, tg, y, bands);
    }
    RasterPacketSettle();
    LaneLoop<L> l;
    LaneLoopInit<L, kFlat, kBlend>(qc, key, &l);
    LaneEdges edges;
    edges.Init(t, y);
    const I laneIndex = L::Iota();
    const I halfColumn = L::AndI(laneIndex, L::SetI(kHalf - 1));
    for (int next; y <= t.maxY; y = next) {
        next = NextBandRow(y + 1, bands);
        if (next <= t.maxY) LanePrefetch(t, tg, next);
        // Each row's span; a row outside the triangle's bounds has none.
        LanePairSpans p;
        p.Of(edges, t, y, kHalf);
        const int *xs = p.xs, *xe = p.xe;
        const bool* has = p.has;
        const bool block = p.block;
        const int blockX = p.blockX;
        for (int r = 0; r < (block ? 1 : 2); ++r) {
            if (!block && !has[r]) continue;
            const int row = y + r;
            LaneRowValues<L> rows;
            rows.Start(l, row, block);
            uint32_t* row0 = tg.Row(row);
            uint32_t* row1 = block ? tg.Row(row + 1) : nullptr;
            float* depth0 = tg.DepthRow(row);
            float* depth1 = block ? tg.DepthRow(row + 1) : nullptr;
            // Each lane's column from x: along the row, or along its half's row.
            const I column = block ? halfColumn : laneIndex;
            const F columnF = L::ToF(column);
            const int end = block ? blockX : xe[r];
            for (int x = block ? blockX : xs[r]; x <= end; x += kW) {
                const F fx = L::Add(L::Set(static_cast<float>(x)), columnF);
                const int n = end - x + 1;
                I lanes;
                if (block) {
                    const I px = L::AddI(L::SetI(x), column);
                    const I outside =
                        L::OrI(L::GtI(L::HalvesI(xs[0], xs[1]), px), L::GtI(px, L::HalvesI(xe[0], xe[1])));
                    lanes = L::AsI(L::AndNot(L::AsF(outside), L::AllSet()));
                } else {
                    lanes = L::GtI(L::SetI(n), laneIndex);
                }
                // A whole vector of the span's pixels: plain loads and stores
                // (the band owns the row, and unwritten lanes get their own
                // pixels back), which cost less than masked ones. Vectors
                // that are not whole stay masked: small triangles, whose
                // pixels are mostly in the caches, pay more for reading and
                // selecting the lanes off the span than masked memory costs.
                const int memory = block ? kLaneMaskedHalves : n >= kW ? kLaneWhole : kLaneMaskedRow;
                if (!block) {
                    // Along a span, the pixels a few vectors ahead are asked for.
                    _mm_prefetch(reinterpret_cast<const char*>(row0 + x) + 256, _MM_HINT_T0);
                    if (depth0) _mm_prefetch(reinterpret_cast<const char*>(depth0 + x) + 256, _MM_HINT_T0);
                }
                LaneSite<L> at{row0, row1, depth0, depth1, x, memory};
                if constexpr (L::kMaskedMemory) {
                    LanePixels<L, kFlat, kBlend, kStages>(qc, l, &rows, fx, lanes, at);
                } else {
                    // Each lane's own pixel through the copy (a column past
                    // the span stays within it for the pointer's sake; its
                    // lane is off).
                    const bool copy = memory != kLaneWhole;
                    alignas(32) int32_t on[kW];
                    alignas(32) uint32_t colorCopy[kW] = {};
                    alignas(32) float depthCopy[kW] = {};
                    uint32_t* colour[kW];
                    float* depths[kW];
                    if (copy) {
                        L::StoreI(on, lanes);
                        for (int j = 0; j < kW; ++j) {
                            const int half = block ? j / kHalf : 0;
                            const int c = block ? (x + j % kHalf <= xe[half] ? j % kHalf : 0) : std::min(j, n - 1);
                            colour[j] = (half ? row1 : row0) + x + c;
                            float* d = half ? depth1 : depth0;
                            depths[j] = d && (block || j < n) ? d + x + c : nullptr;
                            if (!on[j]) continue;
                            colorCopy[j] = *colour[j];
                            if (depths[j]) depthCopy[j] = *depths[j];
                        }
                        at = LaneSite<L>{colorCopy, nullptr, depthCopy, nullptr, 0, kLaneWhole};
                    }
                    LanePixels<L, kFlat, kBlend, kStages>(qc, l, &rows, fx, lanes, at);
                    if (copy) {
                        for (int j = 0; j < kW; ++j) {
                            if (!on[j]) continue;
                            *colour[j] = colorCopy[j];
                            if (depths[j]) *depths[j] = depthCopy[j];
                        }
                    }
                }
            }
        }
    }
}

// The rows for the flavour key's flat shading (8) and blending (2) with
// kStages; the stages that pick their levels per pixel are shaded per vertex
// only.
template <class L, int kStages>
void LaneRowsOfKey(const QuadContext& qc, int key, int band, int bands) {
    const bool blend = (key & 2) != 0;
    if constexpr (kStages >= 0) {
        if (key & 8) {
            if (blend) return LaneRows<L, true, true, kStages>(qc, key, band, bands);
            return LaneRows<L, true, false, kStages>(qc, key, band, bands);
        }
    }
    if (blend) return LaneRows<L, false, true, kStages>(qc, key, band, bands);
    LaneRows<L, false, false, kStages>(qc, key, band, bands);
}

// The rows of the band for the flavours whose one or two stages pick their
// levels per pixel (perspective and trilinear filtering), shaded per vertex:
// false for any other flavour, which is left undrawn.
template <class L>
SWD3D_INLINE bool LaneMipRows(const QuadContext& qc, int key, int band, int bands) {
    if (key & 8) return false;
    const int stages = qc.plan->stageCount;
    auto mip = [&](int st) { return qc.stages[st].mode == 3; };
    if (stages == 1 && mip(0)) {
        LaneRowsOfKey<L, -1>(qc, key, band, bands);
        return true;
    }
    if (stages == 2 && mip(0) && mip(1)) {
        LaneRowsOfKey<L, -2>(qc, key, band, bands);
        return true;
    }
    return false;
}

// The rows of the band for the basic flavours (see LaneQuadRows): false for
// any other flavour, which is left undrawn.
template <class L>
SWD3D_INLINE bool LaneBasicRows(const QuadContext& qc, int key, int band, int bands) {
    const int stages = qc.plan->stageCount;
    auto basic = [&](int st) { return qc.stages[st].mode <= 1 || qc.stages[st].mode == 4; };
    if (stages == 1 && basic(0)) {
        LaneRowsOfKey<L, 1>(qc, key, band, bands);
        return true;
    }
    if (stages == 2 && basic(0) && basic(1)) {
        LaneRowsOfKey<L, 2>(qc, key, band, bands);
        return true;
    }
    return false;
}

// The rows of the band for the flavour `key` (QuadBatch::key). One or two
// stages that each sample no texture, their base level bilinearly or one
// plain level take the loops' basic flavours; stages that pick their levels
// per pixel take their own, eight lanes at a time.
template <class L>
void LaneQuadRows(const QuadContext& qc, int key, int band, int bands) {
    if (LaneBasicRows<L>(qc, key, band, bands)) return;
    if constexpr (L::kWidth == 8) {
        if (LaneMipRows<L>(qc, key, band, bands)) return;
    }
    LaneRowsOfKey<L, 0>(qc, key, band, bands);
}

}  // namespace
}  // namespace swd3d

#endif

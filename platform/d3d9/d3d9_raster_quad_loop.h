// The loop for screen-aligned 2D art (d3d9_raster_quad.cpp), written once
// for its lane widths: S names the lane type (S::L, the wrappers of
// d3d9_raster_lanes.h), how its lanes lie over the pixels (one row, or a
// block of two rows) and how they read texels (S::Sample, and S::Texels and
// S::TexelPair at indices the loop has worked out). d3d9_raster_quad.cpp instantiates it for eight lanes
// (AVX2), d3d9_raster_quad16.cpp for sixteen (AVX-512); each pixel gets the
// operations of the general eight-pixel loop (d3d9_raster_avx2.cpp), so the
// pixels are the same.
//
// What is saved against the general loop is the work that is the same for
// every pixel of the triangle: the diffuse colour (and for untextured
// triangles the stage's result) is worked out once, only the depth and
// texture coordinate planes are evaluated per row, and the spans' edges are
// stepped from row to row without a division. Two triangles that split a
// rectangle (d3d9_raster_rect.cpp) are walked as one: the rectangle's columns
// are known at once, and only the diagonal is stepped to tell which
// triangle's planes a pixel reads.
//
// Everything here has internal linkage: the files that include it are built
// for different instruction sets.
#pragma once

#include <climits>
#include <cstring>

#include "platform/d3d9/d3d9_raster_lanes.h"
#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_quad.h"

#if defined(SWD3D_HAVE_AVX2) && defined(__AVX2__)

namespace swd3d {
namespace {

// One stage operation on the diffuse colour d (the current colour is the
// diffuse one in the first stage), the texel t and the texture factor f, for
// one channel: the combiner's operation, saturated.
template <class L>
SWD3D_INLINE typename L::F ScreenStageOp(int kind, typename L::F d, typename L::F t, typename L::F f) {
    switch (kind) {
    case kPickDiffuse:
    case kPickCurrent: return LaneSat<L>(d);
    case kPickTexture: return LaneSat<L>(t);
    case kMulDiffuseCurrent:
    case kMulDiffuseDiffuse:
    case kMulCurrentCurrent: return LaneSat<L>(L::Mul(d, d));
    case kMulDiffuseTexture:
    case kMulCurrentTexture: return LaneSat<L>(L::Mul(d, t));
    case kMulTextureTexture: return LaneSat<L>(L::Mul(t, t));
    case kPickFactor: return LaneSat<L>(f);
    case kMulDiffuseFactor:
    case kMulCurrentFactor: return LaneSat<L>(L::Mul(d, f));
    case kMulTextureFactor: return LaneSat<L>(L::Mul(t, f));
    case kMulFactorFactor: return LaneSat<L>(L::Mul(f, f));
    default: return d;  // the alpha of a disabled alpha operation: the current one
    }
}

// One edge's bound on the columns of successive rows, stepped without a
// division: for an edge with a != 0 the bound is floor(n / A) with
// n = -(eb * y + ec + bias) and A = |a|, kept as quotient and remainder.
struct EdgeStep {
    int64_t a;       // the edge's x factor (0: the edge only accepts or rejects whole rows)
    int64_t A;       // |a|
    int64_t q, r;    // floor(n / A) and n - q * A (0 <= r < A) at the current row
    int64_t qs, rs;  // the same for eb (n falls by eb each row)
    int64_t c;       // eb * y + ec + bias at the current row, for a == 0
    int64_t eb;
};

// The edge's values at row y, where c = eb * y + ec + bias.
SWD3D_INLINE void EdgeAtValue(int64_t c, EdgeStep* s) {
    s->c = c;
    s->q = s->r = 0;
    if (s->a == 0) return;
    s->q = FloorDiv(-c, s->A);
    s->r = -c - s->q * s->A;
}

SWD3D_INLINE void EdgeAt(const PrimSetup& t, int e, int y, EdgeStep* s) {
    EdgeAtValue(t.eb[e] * y + t.ec[e] + t.bias[e], s);
}

// An edge's stepping state for its factors a (x) and eb (y).
SWD3D_INLINE void EdgeStart(int64_t a, int64_t eb, EdgeStep* s) {
    s->a = a;
    s->A = a < 0 ? -a : a;
    s->eb = eb;
    s->q = s->r = s->c = 0;
    s->qs = s->rs = 0;
    if (s->a != 0 && s->eb != 0) {
        s->qs = FloorDiv(s->eb, s->A);
        s->rs = s->eb - s->qs * s->A;
    }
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

// The planes of 1/w and of the diffuse colour (null when flat).
struct ScreenVaryingPlanes {
    const Plane* q;
    const Plane* d[4];
};

template <class S>
struct ScreenLoop {
    using F = typename S::L::F;
    F w;
    F d[4];       // the diffuse colour
    F color[4];   // the stage's result, when untextured
    F factor[4];  // the texture factor
    typename S::L::I opaque;
    bool textured;
    // The depth is one value over the whole draw (flatZ): its clamped value,
    // worked out once; the depth plane is then not evaluated per row.
    bool flatZ;
    F zFlat;
    const Plane *z, *u, *v;
    // 1/w has steps, or the diffuse colour has (a particle facing the camera
    // has both in its last bits): the eye distance and the colour are worked
    // out per pixel from their planes, as the general loop does, and w and d
    // above are not used.
    bool varying;
    ScreenVaryingPlanes vp;
};

// The row values and steps of 1/w and the diffuse colour's planes in every
// lane (or rows y and y + 1 in the two halves of a block), for a varying
// triangle (ScreenLoop::varying).
template <class S>
struct ScreenVaryingRow {
    typename S::L::F q, qdx;
    typename S::L::F d[4], ddx[4];
};

template <class S, bool kBlock>
SWD3D_INLINE ScreenVaryingRow<S> ScreenVaryingAt(const ScreenVaryingPlanes& planes, float fy0, float fy1) {
    using L = typename S::L;
    auto row = [&](const Plane* p) SWD3D_LAMBDA_INLINE {
        if constexpr (kBlock)
            return S::JoinRows(p->Row(fy0), p->Row(fy1));
        else
            return L::Set(p->Row(fy0));
    };
    ScreenVaryingRow<S> r;
    r.q = row(planes.q);
    r.qdx = L::Set(planes.q->dx);
    for (int ch = 0; ch < 4; ++ch) {
        r.d[ch] = planes.d[ch] ? row(planes.d[ch]) : L::Zero();
        r.ddx[ch] = planes.d[ch] ? L::Set(planes.d[ch]->dx) : L::Zero();
    }
    return r;
}

// a / b lane by lane.
SWD3D_INLINE __m256 ScreenDiv(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
#if defined(__AVX512F__)
SWD3D_INLINE __m512 ScreenDiv(__m512 a, __m512 b) { return _mm512_div_ps(a, b); }
#endif

// The row values of the planes the pixels read and their steps along the
// row, in every lane (or rows y and y + 1 in the two halves of a block).
template <class S>
struct ScreenRowValues {
    typename S::L::F z, u, v;
    typename S::L::F zdx, udx, vdx;
};

// The planes of depth and the texture coordinates (null when untextured).
struct ScreenPlanes {
    const Plane *z, *u, *v;
};

// The planes' values at row fy in every lane, or at rows fy0 and fy1 in the
// two halves of a block (kBlock).
template <class S, bool kBlock>
SWD3D_INLINE ScreenRowValues<S> ScreenValuesAt(const ScreenPlanes& p, float fy0, float fy1) {
    using L = typename S::L;
    auto row = [&](const Plane* q) SWD3D_LAMBDA_INLINE {
        if (!q) return L::Zero();
        if constexpr (kBlock)
            return S::JoinRows(q->Row(fy0), q->Row(fy1));
        else
            return L::Set(q->Row(fy0));
    };
    auto step = [](const Plane* q) SWD3D_LAMBDA_INLINE { return q ? L::Set(q->dx) : L::Zero(); };
    return {row(p.z), row(p.u), row(p.v), step(p.z), step(p.u), step(p.v)};
}

// Lane by lane a's values where `mask` is set, else b's.
template <class L>
SWD3D_INLINE typename L::F ScreenSelect(typename L::F mask, typename L::F a, typename L::F b) {
    return L::AsF(L::OrI(L::AsI(L::And(mask, a)), L::AsI(L::AndNot(mask, b))));
}

template <class S>
SWD3D_INLINE ScreenVaryingRow<S> ScreenSelectVarying(typename S::L::F mask, const ScreenVaryingRow<S>& a,
                                                     const ScreenVaryingRow<S>& b) {
    using L = typename S::L;
    ScreenVaryingRow<S> r;
    r.q = ScreenSelect<L>(mask, a.q, b.q);
    r.qdx = ScreenSelect<L>(mask, a.qdx, b.qdx);
    for (int ch = 0; ch < 4; ++ch) {
        r.d[ch] = ScreenSelect<L>(mask, a.d[ch], b.d[ch]);
        r.ddx[ch] = ScreenSelect<L>(mask, a.ddx[ch], b.ddx[ch]);
    }
    return r;
}

template <class S>
SWD3D_INLINE ScreenRowValues<S> ScreenSelectValues(typename S::L::F mask, const ScreenRowValues<S>& a,
                                                   const ScreenRowValues<S>& b) {
    using L = typename S::L;
    return {ScreenSelect<L>(mask, a.z, b.z),     ScreenSelect<L>(mask, a.u, b.u),
            ScreenSelect<L>(mask, a.v, b.v),     ScreenSelect<L>(mask, a.zdx, b.zdx),
            ScreenSelect<L>(mask, a.udx, b.udx), ScreenSelect<L>(mask, a.vdx, b.vdx)};
}

// The texel column or row that the sampler takes at points for each lane's
// coordinate: its own operations, eight lanes at a time.
SWD3D_INLINE __m256i ScreenTexelAxis(__m256 coord, float size, int last, bool repeat) {
    using L = Lanes8;
    return LaneAddress<L>(LaneFloor<L>(LaneTame<L>(L::Mul(coord, L::Set(size)))), last, repeat);
}
// Filtered: the texel columns (or rows) a and b the sampler filters between
// for each lane's coordinate and the weight of b.
SWD3D_INLINE void ScreenTexelAxis(__m256 coord, float size, int last, bool repeat, __m256i* a, __m256i* b,
                                  __m256* weight) {
    using L = Lanes8;
    const __m256 f = LaneTame<L>(L::Sub(L::Mul(coord, L::Set(size)), L::Set(0.5f)));
    const __m256i i = LaneFloor<L>(f);
    *weight = L::Sub(f, L::ToF(i));
    *a = LaneAddress<L>(i, last, repeat);
    *b = LaneAddress<L>(L::AddI(i, L::SetI(1)), last, repeat);
}
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
SWD3D_INLINE __m512i ScreenTexelAxis(__m512 coord, float size, int last, bool repeat) {
    return Lanes16::JoinI(ScreenTexelAxis(_mm512_castps512_ps256(coord), size, last, repeat),
                          ScreenTexelAxis(_mm512_extractf32x8_ps(coord, 1), size, last, repeat));
}
SWD3D_INLINE void ScreenTexelAxis(__m512 coord, float size, int last, bool repeat, __m512i* a, __m512i* b,
                                  __m512* weight) {
    __m256i a0, a1, b0, b1;
    __m256 w0, w1;
    ScreenTexelAxis(_mm512_castps512_ps256(coord), size, last, repeat, &a0, &b0, &w0);
    ScreenTexelAxis(_mm512_extractf32x8_ps(coord, 1), size, last, repeat, &a1, &b1, &w1);
    *a = Lanes16::JoinI(a0, a1);
    *b = Lanes16::JoinI(b0, b1);
    *weight = Lanes16::Join(w0, w1);
}
#endif

// The depth and alpha tests' comparison functions as ScreenPixels takes
// them: one of the D3DCMP values, chosen once per draw, or read from the
// state per group (kAnyFunc); kNoDepthTest for a draw without a depth test
// (or with one that always passes).
constexpr int kAnyFunc = -1;
constexpr int kNoDepthTest = 0;

// LaneCompare with the function kFunc, or func for kAnyFunc.
template <class L, int kFunc>
SWD3D_INLINE typename L::F ScreenCompare(int func, typename L::F a, typename L::F b) {
    return LaneCompare<L>(kFunc == kAnyFunc ? func : kFunc, a, b);
}

// LaneAlphaPass with the function kFunc, or the plan's for kAnyFunc.
template <class L, int kFunc>
SWD3D_INLINE typename L::F ScreenAlphaPass(const FastPlan& plan, typename L::F alpha) {
    if constexpr (kFunc == kAnyFunc) {
        return LaneAlphaPass<L>(plan, alpha);
    } else {
        const typename L::I a = L::Trunc(L::Add(L::Mul(LaneSat<L>(alpha), L::Set(255.0f)), L::Set(0.5f)));
        return LaneCompare<L>(kFunc, L::ToF(a), L::Set(plan.alphaRef));
    }
}

// Where a group's pixels read their texels when the rectangle loop has
// worked out their indices (row times pitch plus column, as LaneSamplePlain
// adds them): at[0] at points; filtered, the texels above left, above right,
// below left and below right, and the weights of the right and lower ones.
template <class S>
struct ScreenTexelIndex {
    typename S::L::I at[4];
    typename S::L::F ax, ay;
};

// One group of pixels: the lanes set in `lanes`, at columns fx, their colours
// at c0/c1 and depths at d0/d1, read and written as `memory` (LaneMemory)
// says: one row from c0, or with `block` a block with its first row from c0
// and its second from c1 (the layout is chosen per group, so that each
// flavour has the pipeline once).
// With kIndexable, a group given an index has its texels read at *index,
// the indices and weights the sampler would take for the lanes'
// coordinates, instead of sampling at rv's. kZFunc and kAlphaFunc: the
// tests' functions (kAnyFunc: the state's; kAlphaFunc kAnyFunc also reads
// whether the alpha test is on).
template <class S, bool kBlend, int kZFunc, int kAlphaFunc, int kForm, bool kIndexable, bool kVarying>
SWD3D_INLINE void ScreenPixels(const QuadContext& qc, const ScreenLoop<S>& l, const ScreenRowValues<S>& rv,
                               typename S::L::F fx, typename S::L::I lanes, bool block, int memory, int* c0, int* c1,
                               float* d0, float* d1, const ScreenTexelIndex<S>* index,
                               const ScreenVaryingRow<S>* varying) {
    using L = typename S::L;
    using F = typename L::F;
    using I = typename L::I;
    const RasterSetup& s = *qc.s;
    const FastPlan& plan = *qc.plan;
    auto load = [memory](const float* lo, const float* hi, I m)
                    SWD3D_LAMBDA_INLINE { return LaneLoad<L>(memory, lo, hi, 0, m); };
    auto store = [memory](float* lo, float* hi, I m, F v)
                     SWD3D_LAMBDA_INLINE { LaneStore<L>(memory, lo, hi, 0, m, v); };
    F active = L::AsF(lanes);
    const bool indexed = kIndexable && index != nullptr;
    I texels[4] = {L::SetI(0), L::SetI(0), L::SetI(0), L::SetI(0)};
    if (indexed) {
        // The texels first: where every lane's are clear (its filtered alpha
        // is then 0 too) under an alpha test that rejects them, or under a
        // blend that gives the target back where its bytes need no writing
        // (see QuadContext::clearSkipped), nothing is drawn, and the target
        // is not read.
        const PlainView& q = qc.stages[0].plain;
        typename L::I alphas;
        if constexpr (kForm == 2) {
            S::TexelPair(q, index->at[0], index->at[1], &texels[0], &texels[1], block);
            S::TexelPair(q, index->at[2], index->at[3], &texels[2], &texels[3], block);
            alphas = L::OrI(L::OrI(texels[0], texels[1]), L::OrI(texels[2], texels[3]));
        } else {
            texels[0] = alphas = S::Texels(q, index->at[0], block);
        }
        if ((qc.clearRejected || qc.clearSkipped) &&
            !L::Mask(L::And(L::AsF(L::GtI(L::template Shr<24>(alphas), L::SetI(0))), active)))
            return;
    }
    const F zc = l.flatZ ? l.zFlat : LaneClampDepth<L>(L::Add(rv.z, L::Mul(rv.zdx, fx)));
    if constexpr (kZFunc != kNoDepthTest)
        active = L::And(active, ScreenCompare<L, kZFunc>(s.zFunc, zc, load(d0, d1, lanes)));
    if (!L::Mask(active)) return;
    F color[4];
    // The eye distance and the diffuse colour, per pixel when they vary (the
    // general loop's operations: 1/q, 0 where q is 0; the plane times it).
    // (Varying triangles are textured: ScreenLoopOf.)
    F w = l.w;
    F d[4] = {l.d[0], l.d[1], l.d[2], l.d[3]};
    if constexpr (kVarying) {
        const F q = L::Add(varying->q, L::Mul(varying->qdx, fx));
        w = L::And(ScreenDiv(L::Set(1.0f), q), L::Neq(q, L::Zero()));
    }
    if (l.textured) {
        const QuadStage& q = qc.stages[0];
        F t[4];
        if (indexed) {
            // LaneSamplePlain's channels, at points or filtered.
            const typename L::I byte = L::SetI(255);
            const F scale = L::Set(1.0f / 255.0f);
            auto chan = [&](typename L::I c, int ch) SWD3D_LAMBDA_INLINE {
                switch (ch) {
                case 0: return L::ToF(L::AndI(L::template Shr<16>(c), byte));
                case 1: return L::ToF(L::AndI(L::template Shr<8>(c), byte));
                case 2: return L::ToF(L::AndI(c, byte));
                default: return L::ToF(L::template Shr<24>(c));
                }
            };
            if constexpr (kForm == 2) {
                for (int ch = 0; ch < 4; ++ch) {
                    const F top = LaneLerp<L>(chan(texels[0], ch), chan(texels[1], ch), index->ax);
                    const F bottom = LaneLerp<L>(chan(texels[2], ch), chan(texels[3], ch), index->ax);
                    t[ch] = L::Mul(LaneLerp<L>(top, bottom, index->ay), scale);
                }
                // (The sampler's alpha 1 where every texel is opaque is this
                // filtered alpha: each lerp of equal values gives the value,
                // and 255 times the scale is 1.)
            } else {
                for (int ch = 0; ch < 4; ++ch)
                    t[ch] = L::Mul(chan(texels[0], ch), scale);
            }
        } else {
            const F u = L::Mul(L::Add(rv.u, L::Mul(rv.udx, fx)), w);
            const F v = L::Mul(L::Add(rv.v, L::Mul(rv.vdx, fx)), w);
            PlainView plain = q.plain;
            if constexpr (kForm != 0) plain.linear = kForm == 2;
            S::Sample(plain, u, v, t, block);
        }
        // Every written lane's texel clear: the alpha test rejects it, or the
        // blend gives back the target's own colour (QuadContext::clearKept),
        // which only a target without alpha sees written, its alpha byte set
        // as every write sets it (the general loop's rule), unless that byte
        // is known to be set already (clearSkipped).
        if ((qc.clearRejected || qc.clearKept) && !L::Mask(L::AndNot(L::Eq(t[3], L::Zero()), active))) {
            if (qc.clearKept && !qc.clearSkipped && L::Mask(L::AsF(l.opaque))) {
                const typename L::I m = L::AsI(active);
                float* f0 = reinterpret_cast<float*>(c0);
                float* f1 = reinterpret_cast<float*>(c1);
                const typename L::I old = L::AsI(load(f0, f1, m));
                store(f0, f1, m, L::AsF(L::OrI(old, l.opaque)));
            }
            return;
        }
        if constexpr (kVarying) {
            if (!plan.flat)
                for (int ch = 0; ch < 4; ++ch)
                    d[ch] = L::Mul(L::Add(varying->d[ch], L::Mul(varying->ddx[ch], fx)), w);
        }
        if constexpr (kForm == 0) {
            for (int ch = 0; ch < 3; ++ch)
                color[ch] = ScreenStageOp<L>(q.colorKind, d[ch], t[ch], l.factor[ch]);
            color[3] = ScreenStageOp<L>(q.alphaKind, d[3], t[3], l.factor[3]);
        } else {
            for (int ch = 0; ch < 4; ++ch)
                color[ch] = ScreenStageOp<L>(kMulDiffuseTexture, d[ch], t[ch], l.factor[ch]);
        }
    } else {
        for (int ch = 0; ch < 4; ++ch)
            color[ch] = l.color[ch];
    }
    if (kAlphaFunc != kAnyFunc || plan.alphaTest) {
        active = L::And(active, ScreenAlphaPass<L, kAlphaFunc>(plan, color[3]));
        if (!L::Mask(active)) return;
    }
    const typename L::I m = L::AsI(active);
    float* f0 = reinterpret_cast<float*>(c0);
    float* f1 = reinterpret_cast<float*>(c1);
    const typename L::I c =
        LaneBlendPack<L, kBlend>(qc, color, active, l.opaque, [&] { return L::AsI(load(f0, f1, m)); });
    store(f0, f1, m, L::AsF(c));
    if (s.zWrite) store(d0, d1, m, zc);
}

// The band's rows in pairs (y even) as the general loop takes them: a pair
// whose two spans lie within S::kBlockColumns columns is one block (the narrow
// ends of small triangles, and with sixteen lanes whole glyphs), any other
// row S::L::kWidth pixels at a time along its span.
template <class S, bool kBlend, int kZFunc, int kAlphaFunc, int kForm, bool kVarying>
void ScreenRows(const QuadContext& qc, const ScreenLoop<S>& l, int band, int bands) {
    using L = typename S::L;
    using F = typename L::F;
    using I = typename L::I;
    constexpr int kWidth = L::kWidth;
    const PrimSetup& t = *qc.t;
    LoopTarget tg;
    LoopTargetInit(*qc.s, &tg);
    EdgeStep edges[3];
    for (int e = 0; e < 3; ++e)
        EdgeStart(t.ea[e], t.eb[e], &edges[e]);
    int stepped = INT_MIN;  // the row the edges were last worked out for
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
    const ScreenPlanes planes{l.flatZ ? nullptr : l.z, l.u, l.v};
    int y = (bands == 1 ? t.minY : FirstBandRow(t.minY, band, bands)) & ~1;
    for (int next; y <= t.maxY; y = next) {
        next = NextBandRow(y + 1, bands);
        // The pixels and depths of the pair after the next are asked for
        // while this pair is drawn (DrawScreenTriangle asks for the first two):
        // a small triangle's pair is drawn in less time than memory takes.
        const int after = NextBandRow(next + 1, bands);
        if (after <= t.maxY) ScreenPrefetchRows(tg, after, std::min(after + 1, t.maxY), t.minX, t.maxX);
        int xs[2], xe[2];
        bool has[2];
        for (int r = 0; r < 2; ++r)
            has[r] = y + r >= t.minY && y + r <= t.maxY && spanOf(y + r, &xs[r], &xe[r]);
        // A block is one group over both rows; any other row is walked
        // along its span. (One call of the pixels' pipeline for both, the
        // layout chosen per group: the flavours are built once.)
        bool block = false;
        int x0 = 0;
        if (has[0] && has[1]) {
            x0 = std::min(xs[0], xs[1]);
            block = std::max(xe[0], xe[1]) - x0 < S::kBlockColumns;
        }
        for (int r = 0; r < (block ? 1 : 2); ++r) {
            if (!has[r]) continue;
            const float fy0 = static_cast<float>(y + r), fy1 = static_cast<float>(block ? y + 1 : y + r);
            const ScreenRowValues<S> rv =
                block ? ScreenValuesAt<S, true>(planes, fy0, fy1) : ScreenValuesAt<S, false>(planes, fy0, fy1);
            ScreenVaryingRow<S> vr;
            if constexpr (kVarying)
                vr = block ? ScreenVaryingAt<S, true>(l.vp, fy0, fy1) : ScreenVaryingAt<S, false>(l.vp, fy0, fy1);
            int* row0 = reinterpret_cast<int*>(tg.Row(y + r));
            int* row1 = block ? reinterpret_cast<int*>(tg.Row(y + 1)) : nullptr;
            float* depth0 = tg.depth ? tg.DepthRow(y + r) : nullptr;
            float* depth1 = block && tg.depth ? tg.DepthRow(y + 1) : nullptr;
            const int first = block ? x0 : xs[r], last = block ? x0 : xe[r];
            for (int x = first; x <= last; x += kWidth) {
                I lanes;
                F fx;
                if (block) {
                    const I px = L::AddI(L::SetI(x0), S::BlockIndex());
                    const I outside =
                        L::OrI(L::GtI(S::JoinRowsI(xs[0], xs[1]), px), L::GtI(px, S::JoinRowsI(xe[0], xe[1])));
                    lanes = L::AsI(L::AndNot(L::AsF(outside), L::AllSet()));
                    fx = L::Add(L::Set(static_cast<float>(x0)), S::BlockX());
                } else {
                    lanes = L::GtI(L::SetI(xe[r] - x + 1), S::LaneIndex());
                    fx = L::Add(L::Set(static_cast<float>(x)), S::LaneX());
                }
                ScreenPixels<S, kBlend, kZFunc, kAlphaFunc, kForm, false, kVarying>(
                    qc, l, rv, fx, lanes, block, LaneMemoryAt<L>(block, x, tg.width), row0 + x,
                    row1 ? row1 + x : nullptr, depth0 ? depth0 + x : nullptr, depth1 ? depth1 + x : nullptr, nullptr,
                    &vr);
            }
        }
    }
}

// The planes' value at any pixel when they have no steps: a0 + dy * y + dx * x
// is then a0 (or +0 for -0) at every pixel, as the general loop computes it.
SWD3D_INLINE bool StepFree(const Plane& p) { return p.dx == 0 && p.dy == 0; }

// A depth plane without steps whose value at (0, 0) is not zero: a0 + dy * y
// + dx * x is a0 itself at every pixel (adding a zero of either sign to a
// value that is not zero leaves it), so the clamped depth is one value. A
// zero a0 is left to the rows: its sign there depends on the steps'.
SWD3D_INLINE bool FlatDepth(const Plane& p) { return StepFree(p) && p.a0 != 0; }

// The rows of a rectangle (ScreenRect) in pairs (y even) as ScreenRows takes
// a triangle's: a rectangle at most S::kBlockColumns wide two rows a step (a
// glyph), any other a row at a time. Where the two triangles' planes differ,
// each lane reads the planes of the triangle whose pixel it is, the diagonal
// deciding as it decides for the triangles.
template <class S, bool kBlend, int kZFunc, int kAlphaFunc, int kForm, bool kVarying>
void ScreenRectRows(const QuadContext& qc, const ScreenLoop<S>& l, const ScreenRect& r, int band, int bands) {
    using L = typename S::L;
    using F = typename L::F;
    using I = typename L::I;
    constexpr int kWidth = L::kWidth;
    LoopTarget tg;
    LoopTargetInit(*qc.s, &tg);
    const ScreenPlanes first{l.flatZ ? nullptr : l.z, l.u, l.v};
    // The second triangle's planes lie where the first's do in its own set-up.
    auto other = [&](const Plane* p) {
        if (!p) return p;
        const size_t at = static_cast<size_t>(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(qc.t));
        return reinterpret_cast<const Plane*>(reinterpret_cast<const char*>(r.second) + at);
    };
    const ScreenPlanes second{other(first.z), other(l.u), other(l.v)};
    const ScreenVaryingPlanes secondVarying{other(l.vp.q),
                                            {other(l.vp.d[0]), other(l.vp.d[1]), other(l.vp.d[2]), other(l.vp.d[3])}};
    EdgeStep diagonal;
    EdgeStart(r.ea, r.eb, &diagonal);
    int stepped = INT_MIN;
    // The columns [lo, hi] of row y that the first triangle owns.
    auto firstOwns = [&](int y, int* lo, int* hi) SWD3D_LAMBDA_INLINE {
        if (y == stepped + 1)
            EdgeNextRow(&diagonal);
        else
            EdgeAtValue(r.eb * y + r.c, &diagonal);
        stepped = y;
        const int64_t q = diagonal.q;
        *lo = r.ea > 0 ? static_cast<int>(std::max<int64_t>(q + 1, r.x0)) : r.x0;
        *hi = r.ea > 0 ? r.x1 : static_cast<int>(std::min<int64_t>(-q - 1, r.x1));
    };
    const bool block = r.x1 - r.x0 < S::kBlockColumns;
    constexpr int kPrefetchColumns = 128;  // narrower rectangles ask for a pair's rows at once
    // Art whose u has no step down a row and whose v has none along it (in
    // both triangles), sampled at points or filtered: then each column's u
    // and each row's v are the same all along it (but for the sign of a
    // zero, which the texels' indices and weights do not keep), so the
    // sampler's texel columns and rows and their weights are worked out once
    // for the rectangle, and each group reads its texels at their sums. A
    // glyph, a bar, a gauge.
    constexpr int kIndexGroups = 64;  // groups of columns indexed (wider art is sampled)
    constexpr int kIndexRows = 768;   // rows indexed (taller art is sampled)
    constexpr bool kLinear = kForm == 2;
    const int groups = block ? 1 : (r.x1 - r.x0) / kWidth + 1;
    bool indexed = false;
    // Per triangle: each lane's texel column (filtered: the left one, the
    // right one and the right one's weight), and from r.y0 on each row's
    // first texel (filtered: the upper row's, the lower row's, its weight).
    struct Columns {
        I left[kIndexGroups], right[kLinear ? kIndexGroups : 1];
        F weight[kLinear ? kIndexGroups : 1];
    };
    struct Rows {
        int upper[kIndexRows + 8], lower[kLinear ? kIndexRows + 8 : 1];
        float weight[kLinear ? kIndexRows + 8 : 1];
    };
    Columns columns[2];
    Rows rows[2];
    {
        const Plane* ends[2][2] = {{l.u, l.v}, {second.u, second.v}};
        indexed = !kVarying && l.textured && (kLinear || !qc.stages[0].plain.linear) && groups <= kIndexGroups &&
                  r.y1 - r.y0 < kIndexRows;
        for (int k = 0; k < (r.split ? 2 : 1); ++k)
            indexed = indexed && ends[k][0]->dy == 0 && ends[k][1]->dx == 0;
        if (indexed) {
            using L8 = Lanes8;
            const PlainView& q = qc.stages[0].plain;
            const float w = qc.t->q.a0 != 0 ? 1.0f / qc.t->q.a0 : 0.0f;
            const float fy = static_cast<float>(r.y0);
            for (int k = 0; k < (r.split ? 2 : 1); ++k) {
                const Plane &u = *ends[k][0], &v = *ends[k][1];
                Columns& c = columns[k];
                for (int g = 0; g < groups; ++g) {
                    const F fx = block ? L::Add(L::Set(static_cast<float>(r.x0)), S::BlockX())
                                       : L::Add(L::Set(static_cast<float>(r.x0 + g * kWidth)), S::LaneX());
                    const F cu = L::Mul(L::Add(L::Set(u.Row(fy)), L::Mul(L::Set(u.dx), fx)), l.w);
                    if constexpr (kLinear)
                        ScreenTexelAxis(cu, q.fw, q.wlast, q.repeatU, &c.left[g], &c.right[g], &c.weight[g]);
                    else
                        c.left[g] = ScreenTexelAxis(cu, q.fw, q.wlast, q.repeatU);
                }
                // Eight rows at a time, at column x0 (any column gives the same).
                Rows& rw = rows[k];
                const __m256 fx = L8::Set(static_cast<float>(r.x0));
                for (int j = 0; j <= r.y1 - r.y0; j += 8) {
                    const __m256 ys =
                        L8::Add(L8::Set(static_cast<float>(r.y0 + j)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
                    const __m256 row = L8::Add(L8::Set(v.a0), L8::Mul(L8::Set(v.dy), ys));
                    const __m256 cv = L8::Mul(L8::Add(row, L8::Mul(L8::Set(v.dx), fx)), L8::Set(w));
                    if constexpr (kLinear) {
                        __m256i upper, lower;
                        __m256 weight;
                        ScreenTexelAxis(cv, q.fh, q.hlast, q.repeatV, &upper, &lower, &weight);
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&rw.upper[j]), L8::MulI(upper, q.pitch));
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&rw.lower[j]), L8::MulI(lower, q.pitch));
                        _mm256_storeu_ps(&rw.weight[j], weight);
                    } else {
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&rw.upper[j]),
                                            L8::MulI(ScreenTexelAxis(cv, q.fh, q.hlast, q.repeatV), q.pitch));
                    }
                }
            }
        }
    }
    // Group g's indices for rows ya and yb (a block's two rows, or one row
    // twice) from triangle k's columns and rows.
    auto indexOf = [&](int k, int g, int ya, int yb) SWD3D_LAMBDA_INLINE {
        const Columns& c = columns[k];
        const Rows& rw = rows[k];
        const int a = ya - r.y0, b = yb - r.y0;
        ScreenTexelIndex<S> ix;
        const I upper = block ? S::JoinRowsI(rw.upper[a], rw.upper[b]) : L::SetI(rw.upper[a]);
        ix.at[0] = L::AddI(c.left[g], upper);
        if constexpr (kLinear) {
            const I lower = block ? S::JoinRowsI(rw.lower[a], rw.lower[b]) : L::SetI(rw.lower[a]);
            ix.at[1] = L::AddI(c.right[g], upper);
            ix.at[2] = L::AddI(c.left[g], lower);
            ix.at[3] = L::AddI(c.right[g], lower);
            ix.ax = c.weight[g];
            ix.ay = block ? S::JoinRows(rw.weight[a], rw.weight[b]) : L::Set(rw.weight[a]);
        }
        return ix;
    };
    // The group's indices, each lane from the triangle that owns it.
    auto groupIndex = [&](int g, int ya, int yb, F ownsFirst) SWD3D_LAMBDA_INLINE {
        ScreenTexelIndex<S> ix = indexOf(0, g, ya, yb);
        if (r.split) {
            const ScreenTexelIndex<S> theirs = indexOf(1, g, ya, yb);
            for (int n = 0; n < (kLinear ? 4 : 1); ++n)
                ix.at[n] = L::AsI(ScreenSelect<L>(ownsFirst, L::AsF(ix.at[n]), L::AsF(theirs.at[n])));
            if constexpr (kLinear) {
                ix.ax = ScreenSelect<L>(ownsFirst, ix.ax, theirs.ax);
                ix.ay = ScreenSelect<L>(ownsFirst, ix.ay, theirs.ay);
            }
        }
        return ix;
    };
    // Without texture coordinates to evaluate, only the depth's planes are.
    const ScreenPlanes firstZ{first.z, nullptr, nullptr}, secondZ{second.z, nullptr, nullptr};
    const ScreenPlanes& firstRows = indexed ? firstZ : first;
    const ScreenPlanes& secondRows = indexed ? secondZ : second;
    int y = (bands == 1 ? r.y0 : FirstBandRow(r.y0, band, bands)) & ~1;
    for (int next; y <= r.y1; y = next) {
        next = NextBandRow(y + 1, bands);
        // The next pair's pixels and depths are asked for while this pair is
        // drawn: the HUD's rows lie far apart in a target larger than the
        // caches. A wide rectangle asks for them group by group, as many
        // lines at a time as it draws.
        const bool wide = r.x1 - r.x0 >= kPrefetchColumns;
        if (next <= r.y1 && !wide) ScreenPrefetchRows(tg, next, std::min(next + 1, r.y1), r.x0, r.x1);
        const bool has[2] = {y >= r.y0, y + 1 <= r.y1};
        int lo[2] = {0, 0}, hi[2] = {-1, -1};
        if (r.split)
            for (int k = 0; k < 2; ++k)
                if (has[k]) firstOwns(y + k, &lo[k], &hi[k]);
        // A block (a narrow rectangle) is one group over both rows, its rows
        // ya and yb (a missing row's lanes are all outside); any other row is
        // walked group by group. (One call of the pixels' pipeline for both,
        // the layout chosen per group: the flavours are built once.)
        for (int k = 0; k < (block ? 1 : 2); ++k) {
            if (!block && !has[k]) continue;
            const int ya = block ? (has[0] ? y : y + 1) : y + k;
            const int yb = block ? (has[1] ? y + 1 : y) : y + k;
            const float fy0 = static_cast<float>(y + k), fy1 = static_cast<float>(block ? y + 1 : y + k);
            auto valuesAt = [&](const ScreenPlanes& p) SWD3D_LAMBDA_INLINE {
                return block ? ScreenValuesAt<S, true>(p, fy0, fy1) : ScreenValuesAt<S, false>(p, fy0, fy1);
            };
            const ScreenRowValues<S> a = valuesAt(firstRows);
            ScreenRowValues<S> b = a;
            if (r.split) b = valuesAt(secondRows);
            ScreenVaryingRow<S> va, vb;
            if constexpr (kVarying) {
                auto varyingAt = [&](const ScreenVaryingPlanes& p) SWD3D_LAMBDA_INLINE {
                    return block ? ScreenVaryingAt<S, true>(p, fy0, fy1) : ScreenVaryingAt<S, false>(p, fy0, fy1);
                };
                va = varyingAt(l.vp);
                vb = r.split ? varyingAt(secondVarying) : va;
            }
            int* row0 = reinterpret_cast<int*>(tg.Row(ya));
            int* row1 = block ? reinterpret_cast<int*>(tg.Row(yb)) : nullptr;
            float* depth0 = tg.depth ? tg.DepthRow(ya) : nullptr;
            float* depth1 = block && tg.depth ? tg.DepthRow(yb) : nullptr;
            const int ahead = next + k;  // the row of the next pair this row asks for
            uint32_t* aheadRow = wide && ahead <= r.y1 ? tg.Row(ahead) : nullptr;
            float* aheadDepth = aheadRow ? tg.DepthRow(ahead) : nullptr;
            const int last = block ? r.x0 : r.x1;
            for (int x = r.x0, g = 0; x <= last; x += kWidth, ++g) {
                if (aheadRow) {
                    __builtin_prefetch(aheadRow + x, 1, 3);
                    if (aheadDepth) __builtin_prefetch(aheadDepth + x, 0, 3);
                }
                I lanes, px;
                F fx;
                // (A block with one row has both halves on it: its masked
                // form leaves the missing row's lanes alone.)
                const int memory =
                    block && !(has[0] && has[1]) ? kLaneMaskedHalves : LaneMemoryAt<L>(block, x, tg.width);
                if (block) {
                    px = L::AddI(L::SetI(r.x0), S::BlockIndex());
                    const I outside = L::OrI(L::GtI(S::JoinRowsI(has[0] ? r.x0 : INT_MAX, has[1] ? r.x0 : INT_MAX), px),
                                             L::GtI(px, L::SetI(r.x1)));
                    lanes = L::AsI(L::AndNot(L::AsF(outside), L::AllSet()));
                    fx = L::Add(L::Set(static_cast<float>(r.x0)), S::BlockX());
                } else {
                    px = L::AddI(L::SetI(x), S::LaneIndex());
                    lanes = L::GtI(L::SetI(r.x1 - x + 1), S::LaneIndex());
                    fx = L::Add(L::Set(static_cast<float>(x)), S::LaneX());
                }
                ScreenRowValues<S> rv = a;
                ScreenVaryingRow<S> vr;
                if constexpr (kVarying) vr = va;
                F ownsFirst = L::AllSet();
                if (r.split) {
                    const I los = block ? S::JoinRowsI(lo[0], lo[1]) : L::SetI(lo[k]);
                    const I his = block ? S::JoinRowsI(hi[0], hi[1]) : L::SetI(hi[k]);
                    const I notFirst = L::OrI(L::GtI(los, px), L::GtI(px, his));
                    ownsFirst = L::AndNot(L::AsF(notFirst), L::AllSet());
                    rv = ScreenSelectValues<S>(ownsFirst, a, b);
                    if constexpr (kVarying) vr = ScreenSelectVarying<S>(ownsFirst, va, vb);
                }
                ScreenTexelIndex<S> ix;
                if (indexed) ix = groupIndex(g, ya, yb, ownsFirst);
                ScreenPixels<S, kBlend, kZFunc, kAlphaFunc, kForm, !kVarying, kVarying>(
                    qc, l, rv, fx, lanes, block, memory, row0 + x, row1 ? row1 + x : nullptr,
                    depth0 ? depth0 + x : nullptr, depth1 ? depth1 + x : nullptr, indexed ? &ix : nullptr, &vr);
            }
        }
    }
}

// The loop's values for qc's triangle when it is screen-aligned 2D art (see
// DrawScreenTriangle8), and its form (ScreenPixels' kForm); false for any
// other triangle.
template <class S>
bool ScreenLoopOf(const QuadContext& qc, ScreenLoop<S>* out, int* form) {
    using L = typename S::L;
    using F = typename L::F;
    const FastPlan& plan = *qc.plan;
    const PrimSetup& t = *qc.t;
    if (!ScreenArtState(qc)) return false;
    const QuadStage& q = qc.stages[0];
    ScreenLoop<S>& l = *out;
    l.varying = t.q.dx != 0 || t.q.dy != 0;
    l.vp.q = qc.planes[1];
    for (int ch = 0; ch < 4; ++ch) {
        l.vp.d[ch] = plan.flat ? nullptr : qc.planes[qc.diffuseAt + ch];
        if (!plan.flat && !StepFree(*l.vp.d[ch])) l.varying = true;
    }
    const float w = t.q.a0 != 0 ? 1.0f / t.q.a0 : 0.0f;
    l.w = L::Set(w);
    l.z = qc.planes[0];
    l.flatZ = FlatDepth(*l.z);
    l.zFlat = LaneClampDepth<L>(L::Set(l.z->a0));
    l.textured = q.mode == 4;
    l.u = l.textured ? qc.planes[q.u] : nullptr;
    l.v = l.textured ? qc.planes[q.v] : nullptr;
    // The diffuse colour: the flat colour, or the plane's value at a pixel
    // times the eye distance.
    const float fy = static_cast<float>(t.minY), fx = static_cast<float>(t.minX);
    for (int ch = 0; ch < 4; ++ch) {
        if (plan.flat) {
            l.d[ch] = L::Set(qc.t->flatColor[ch]);
        } else {
            const Plane& p = *qc.planes[qc.diffuseAt + ch];
            l.d[ch] = L::Mul(L::Add(L::Set(p.Row(fy)), L::Mul(L::Set(p.dx), L::Set(fx))), l.w);
        }
        l.factor[ch] = L::Set(qc.s->tfactor[ch]);
    }
    if (!l.textured) {
        const F texel[4] = {L::Zero(), L::Zero(), L::Zero(), L::Set(1.0f)};
        for (int ch = 0; ch < 3; ++ch)
            l.color[ch] = ScreenStageOp<L>(q.colorKind, l.d[ch], texel[ch], l.factor[ch]);
        l.color[3] = ScreenStageOp<L>(q.alphaKind, l.d[3], texel[3], l.factor[3]);
    }
    l.opaque = L::SetI(qc.s->rt->format_ == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
    // The HUD's own form, a texture modulated by the diffuse colour, has
    // flavours of its own without the switches on the operations and filter.
    // (In the one stage the current colour is the diffuse one.)
    auto modulates = [](int kind) { return kind == kMulDiffuseTexture || kind == kMulCurrentTexture; };
    *form = l.textured && modulates(q.colorKind) && modulates(q.alphaKind) ? (q.plain.linear ? 2 : 1) : 0;
    // Varying triangles have flavours only for the textured forms (particles).
    return !l.varying || *form != 0;
}

// Calls walk.template operator()<kBlend, kZFunc, kAlphaFunc, kForm>() for
// the flavour of `key` (its blending and depth-test bits), qc's test
// functions and `form`. A depth test that passes every pixel (ALWAYS) is
// none. With kFixed, the HUD's text and gauges (the textured forms 1 and 2
// under the alpha test GREATER, with the depth test LESSEQUAL or none) have
// their functions fixed; any other draw reads them per group.
template <bool kFixed, typename Walk>
SWD3D_INLINE void ScreenFlavour(const QuadContext& qc, int key, int form, Walk&& walk) {
    const int zFunc = (key & 1) == 0 || qc.s->zFunc == D3DCMP_ALWAYS ? kNoDepthTest
                      : qc.s->zFunc == D3DCMP_LESSEQUAL              ? D3DCMP_LESSEQUAL
                                                                     : kAnyFunc;
    const bool greater = qc.plan->alphaTest && qc.plan->alphaFunc == D3DCMP_GREATER;
    auto tests = [&]<bool kBlend, int kForm>() {
        constexpr bool kFix = kFixed && kForm != 0;
        constexpr int kGreater = kFix ? D3DCMP_GREATER : kAnyFunc;
        constexpr int kLessEqual = kFix ? D3DCMP_LESSEQUAL : kAnyFunc;
        if (kFix && greater && zFunc == kNoDepthTest)
            walk.template operator()<kBlend, kNoDepthTest, kGreater, kForm>();
        else if (kFix && greater && zFunc == D3DCMP_LESSEQUAL)
            walk.template operator()<kBlend, kLessEqual, kGreater, kForm>();
        else if (zFunc == kNoDepthTest)
            walk.template operator()<kBlend, kNoDepthTest, kAnyFunc, kForm>();
        else
            walk.template operator()<kBlend, kAnyFunc, kAnyFunc, kForm>();
    };
    const bool blend = (key & 2) != 0;
    switch (form) {
    case 0: blend ? tests.template operator()<true, 0>() : tests.template operator()<false, 0>(); break;
    case 1: blend ? tests.template operator()<true, 1>() : tests.template operator()<false, 1>(); break;
    default: blend ? tests.template operator()<true, 2>() : tests.template operator()<false, 2>(); break;
    }
}

// Draws qc's triangle with S's lanes when it is screen-aligned 2D art (see
// DrawScreenTriangle8); false, drawing nothing, for any other.
template <class S>
bool DrawScreenTriangle(const QuadContext& qc, int key, int band, int bands) {
    // The first pair's memory is asked for ahead of the loop's set-up.
    if (ScreenArtState(qc)) {
        const PrimSetup& t = *qc.t;
        const int first = (bands == 1 ? t.minY : FirstBandRow(t.minY, band, bands)) & ~1;
        const int second = NextBandRow(first + 1, bands);
        LoopTarget tg;
        LoopTargetInit(*qc.s, &tg);
        ScreenPrefetchRows(tg, std::max(first, t.minY), std::min(first + 1, t.maxY), t.minX, t.maxX);
        if (second <= t.maxY) ScreenPrefetchRows(tg, second, std::min(second + 1, t.maxY), t.minX, t.maxX);
    }
    ScreenLoop<S> l;
    int form;
    if (!ScreenLoopOf(qc, &l, &form)) return false;
    RasterPacketSettle();
    // (Lone triangles are rare in the HUD: their flavours read the functions.)
    if (l.varying) NoteScreenVarying();
    ScreenFlavour<false>(qc, key, form, [&]<bool kBlend, int kZFunc, int kAlphaFunc, int kForm>() {
        if constexpr (kForm != 0) {
            if (l.varying) return ScreenRows<S, kBlend, kZFunc, kAlphaFunc, kForm, true>(qc, l, band, bands);
        }
        ScreenRows<S, kBlend, kZFunc, kAlphaFunc, kForm, false>(qc, l, band, bands);
    });
    return true;
}

// The bits of a float, to compare two triangles' values exactly.
SWD3D_INLINE uint32_t ScreenBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

SWD3D_INLINE bool SamePlane(const Plane* a, const Plane* b) {
    return !a || (ScreenBits(a->a0) == ScreenBits(b->a0) && ScreenBits(a->dx) == ScreenBits(b->dx) &&
                  ScreenBits(a->dy) == ScreenBits(b->dy));
}

// Draws the rectangle r of qc's triangle and r.second with S's lanes when
// both are screen-aligned 2D art with the same eye distance and colour (see
// DrawScreenRectangle8); false, drawing nothing, otherwise.
template <class S>
bool DrawScreenRectangle(const QuadContext& qc, const ScreenRect& rect, int key, int band, int bands) {
    ScreenLoop<S> l;
    int form;
    if (!ScreenLoopOf(qc, &l, &form)) return false;
    const PrimSetup &a = *qc.t, &b = *rect.second;
    // Where either triangle's eye distance or colour varies, or the two
    // differ, each pixel works out its own from its triangle's planes.
    bool varying = l.varying || b.q.dx != 0 || b.q.dy != 0 || ScreenBits(b.q.a0) != ScreenBits(a.q.a0);
    const FastPlan& plan = *qc.plan;
    auto planeOf = [&](const PrimSetup& t, int k) -> const Plane& {
        const size_t at =
            static_cast<size_t>(reinterpret_cast<const char*>(qc.planes[k]) - reinterpret_cast<const char*>(qc.t));
        return *reinterpret_cast<const Plane*>(reinterpret_cast<const char*>(&t) + at);
    };
    // The colour each triangle's pixels take (ScreenLoopOf's for the first).
    const float w = a.q.a0 != 0 ? 1.0f / a.q.a0 : 0.0f;
    for (int ch = 0; ch < 4; ++ch) {
        if (plan.flat) {
            if (ScreenBits(a.flatColor[ch]) != ScreenBits(b.flatColor[ch])) return false;
            continue;
        }
        if (varying) continue;
        const Plane &pa = planeOf(a, qc.diffuseAt + ch), &pb = planeOf(b, qc.diffuseAt + ch);
        const float fya = static_cast<float>(a.minY), fxa = static_cast<float>(a.minX);
        const float fyb = static_cast<float>(b.minY), fxb = static_cast<float>(b.minX);
        if (!StepFree(pb) || ScreenBits((pa.Row(fya) + pa.dx * fxa) * w) != ScreenBits((pb.Row(fyb) + pb.dx * fxb) * w))
            varying = true;
    }
    // (Varying rectangles have flavours only for the textured forms.)
    if (varying && form == 0) return false;
    l.varying = varying;
    // One flat depth over the rectangle when both triangles have the same.
    const Plane& zb = planeOf(b, 0);
    l.flatZ = l.flatZ && FlatDepth(zb) && ScreenBits(zb.a0) == ScreenBits(l.z->a0);
    ScreenRect r = rect;
    r.split =
        (!l.flatZ && !SamePlane(l.z, &zb)) ||
        (l.textured && (!SamePlane(l.u, &planeOf(b, qc.stages[0].u)) || !SamePlane(l.v, &planeOf(b, qc.stages[0].v))));
    if (varying) {
        r.split = r.split || !SamePlane(l.vp.q, &b.q);
        for (int ch = 0; ch < 4; ++ch)
            r.split = r.split || (l.vp.d[ch] && !SamePlane(l.vp.d[ch], &planeOf(b, qc.diffuseAt + ch)));
    }
    if (l.varying) NoteScreenVarying();
    ScreenFlavour<true>(qc, key, form, [&]<bool kBlend, int kZFunc, int kAlphaFunc, int kForm>() {
        if constexpr (kForm != 0) {
            if (l.varying) return ScreenRectRows<S, kBlend, kZFunc, kAlphaFunc, kForm, true>(qc, l, r, band, bands);
        }
        ScreenRectRows<S, kBlend, kZFunc, kAlphaFunc, kForm, false>(qc, l, r, band, bands);
    });
    return true;
}

}  // namespace
}  // namespace swd3d

#endif

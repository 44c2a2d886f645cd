// The loop for screen-aligned 2D art (d3d9_raster_quad.cpp), written once
// for its lane widths: S names the lane type (S::L, the wrappers of
// d3d9_raster_lanes.h) and how its lanes lie over the pixels (one row, or a
// block of two rows). d3d9_raster_quad.cpp instantiates it for eight lanes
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
};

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
SWD3D_INLINE ScreenRowValues<S> ScreenSelectValues(typename S::L::F mask, const ScreenRowValues<S>& a,
                                                   const ScreenRowValues<S>& b) {
    using L = typename S::L;
    return {ScreenSelect<L>(mask, a.z, b.z),     ScreenSelect<L>(mask, a.u, b.u),
            ScreenSelect<L>(mask, a.v, b.v),     ScreenSelect<L>(mask, a.zdx, b.zdx),
            ScreenSelect<L>(mask, a.udx, b.udx), ScreenSelect<L>(mask, a.vdx, b.vdx)};
}

// One group of pixels: the lanes set in `lanes`, at columns fx, their colours
// at c0/c1 and depths at d0/d1 (S::Load's layout: one row from c0, or a block
// with its first row from c0 and its second from c1).
template <class S, bool kBlend, bool kZ, int kForm, bool kBlock>
SWD3D_INLINE void ScreenPixels(const QuadContext& qc, const ScreenLoop<S>& l, const ScreenRowValues<S>& rv,
                               typename S::L::F fx, typename S::L::I lanes, int* c0, int* c1, float* d0, float* d1) {
    using L = typename S::L;
    using F = typename L::F;
    const RasterSetup& s = *qc.s;
    const FastPlan& plan = *qc.plan;
    F active = L::AsF(lanes);
    const F zc = l.flatZ ? l.zFlat : LaneClampDepth<L>(L::Add(rv.z, L::Mul(rv.zdx, fx)));
    if constexpr (kZ) active = L::And(active, LaneCompare<L>(s.zFunc, zc, S::template Load<kBlock>(d0, d1, lanes)));
    if (!L::Mask(active)) return;
    F color[4];
    if (l.textured) {
        const QuadStage& q = qc.stages[0];
        const F u = L::Mul(L::Add(rv.u, L::Mul(rv.udx, fx)), l.w);
        const F v = L::Mul(L::Add(rv.v, L::Mul(rv.vdx, fx)), l.w);
        F t[4];
        if constexpr (kForm == 0) {
            S::Sample(q.plain, u, v, t);
        } else {
            PlainView plain = q.plain;
            plain.linear = kForm == 2;
            S::Sample(plain, u, v, t);
        }
        // Every written lane's texel clear: the alpha test rejects it, or the
        // blend gives back the target's own colour (QuadContext::clearKept),
        // which only a target without alpha sees written, its alpha byte set
        // as every write sets it (the general loop's rule).
        if ((qc.clearRejected || qc.clearKept) && !L::Mask(L::AndNot(L::Eq(t[3], L::Zero()), active))) {
            if (qc.clearKept && L::Mask(L::AsF(l.opaque))) {
                const typename L::I m = L::AsI(active);
                float* f0 = reinterpret_cast<float*>(c0);
                float* f1 = reinterpret_cast<float*>(c1);
                const typename L::I old = L::AsI(S::template Load<kBlock>(f0, f1, m));
                S::template Store<kBlock>(f0, f1, m, L::AsF(L::OrI(old, l.opaque)));
            }
            return;
        }
        if constexpr (kForm == 0) {
            for (int ch = 0; ch < 3; ++ch)
                color[ch] = ScreenStageOp<L>(q.colorKind, l.d[ch], t[ch], l.factor[ch]);
            color[3] = ScreenStageOp<L>(q.alphaKind, l.d[3], t[3], l.factor[3]);
        } else {
            for (int ch = 0; ch < 4; ++ch)
                color[ch] = ScreenStageOp<L>(kMulDiffuseTexture, l.d[ch], t[ch], l.factor[ch]);
        }
    } else {
        for (int ch = 0; ch < 4; ++ch)
            color[ch] = l.color[ch];
    }
    if (plan.alphaTest) {
        active = L::And(active, LaneAlphaPass<L>(plan, color[3]));
        if (!L::Mask(active)) return;
    }
    const typename L::I m = L::AsI(active);
    float* f0 = reinterpret_cast<float*>(c0);
    float* f1 = reinterpret_cast<float*>(c1);
    const typename L::I c = LaneBlendPack<L, kBlend>(qc, color, active, l.opaque,
                                                     [&] { return L::AsI(S::template Load<kBlock>(f0, f1, m)); });
    S::template Store<kBlock>(f0, f1, m, L::AsF(c));
    if (s.zWrite) S::template Store<kBlock>(d0, d1, m, zc);
}

// The band's rows in pairs (y even) as the general loop takes them: a pair
// whose two spans lie within S::kBlockColumns columns is one block (the narrow
// ends of small triangles, and with sixteen lanes whole glyphs), any other
// row S::L::kWidth pixels at a time along its span.
template <class S, bool kBlend, bool kZ, int kForm>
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
        int xs[2], xe[2];
        bool has[2];
        for (int r = 0; r < 2; ++r)
            has[r] = y + r >= t.minY && y + r <= t.maxY && spanOf(y + r, &xs[r], &xe[r]);
        if (has[0] && has[1]) {
            const int x0 = std::min(xs[0], xs[1]), x1 = std::max(xe[0], xe[1]);
            if (x1 - x0 < S::kBlockColumns) {
                const ScreenRowValues<S> rv =
                    ScreenValuesAt<S, true>(planes, static_cast<float>(y), static_cast<float>(y + 1));
                const F fx = L::Add(L::Set(static_cast<float>(x0)), S::BlockX());
                const I px = L::AddI(L::SetI(x0), S::BlockIndex());
                const I outside =
                    L::OrI(L::GtI(S::JoinRowsI(xs[0], xs[1]), px), L::GtI(px, S::JoinRowsI(xe[0], xe[1])));
                const I lanes = L::AsI(L::AndNot(L::AsF(outside), L::AllSet()));
                int* row0 = reinterpret_cast<int*>(tg.Row(y)) + x0;
                int* row1 = reinterpret_cast<int*>(tg.Row(y + 1)) + x0;
                float* depth0 = tg.depth ? tg.DepthRow(y) + x0 : nullptr;
                float* depth1 = tg.depth ? tg.DepthRow(y + 1) + x0 : nullptr;
                ScreenPixels<S, kBlend, kZ, kForm, true>(qc, l, rv, fx, lanes, row0, row1, depth0, depth1);
                continue;
            }
        }
        for (int r = 0; r < 2; ++r) {
            if (!has[r]) continue;
            const float fy = static_cast<float>(y + r);
            const ScreenRowValues<S> rv = ScreenValuesAt<S, false>(planes, fy, fy);
            int* row = reinterpret_cast<int*>(tg.Row(y + r));
            float* depthRow = tg.DepthRow(y + r);
            for (int x = xs[r]; x <= xe[r]; x += kWidth) {
                const I lanes = L::GtI(L::SetI(xe[r] - x + 1), S::LaneIndex());
                const F fx = L::Add(L::Set(static_cast<float>(x)), S::LaneX());
                ScreenPixels<S, kBlend, kZ, kForm, false>(qc, l, rv, fx, lanes, row + x, nullptr,
                                                          depthRow ? depthRow + x : nullptr, nullptr);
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
template <class S, bool kBlend, bool kZ, int kForm>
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
    int y = (bands == 1 ? r.y0 : FirstBandRow(r.y0, band, bands)) & ~1;
    for (int next; y <= r.y1; y = next) {
        next = NextBandRow(y + 1, bands);
        // The next pair's pixels and depths are asked for while this pair is
        // drawn: the HUD's rows lie far apart in a target larger than the caches.
        if (next <= r.y1) ScreenPrefetchRows(tg, next, std::min(next + 1, r.y1), r.x0, r.x1);
        const bool has[2] = {y >= r.y0, y + 1 <= r.y1};
        int lo[2] = {0, 0}, hi[2] = {-1, -1};
        if (r.split)
            for (int k = 0; k < 2; ++k)
                if (has[k]) firstOwns(y + k, &lo[k], &hi[k]);
        if (block) {
            const float fy0 = static_cast<float>(y), fy1 = static_cast<float>(y + 1);
            const I px = L::AddI(L::SetI(r.x0), S::BlockIndex());
            // A missing row's lanes are all outside.
            const I outside = L::OrI(L::GtI(S::JoinRowsI(has[0] ? r.x0 : INT_MAX, has[1] ? r.x0 : INT_MAX), px),
                                     L::GtI(px, L::SetI(r.x1)));
            const I lanes = L::AsI(L::AndNot(L::AsF(outside), L::AllSet()));
            ScreenRowValues<S> rv = ScreenValuesAt<S, true>(first, fy0, fy1);
            if (r.split) {
                const I notFirst =
                    L::OrI(L::GtI(S::JoinRowsI(lo[0], lo[1]), px), L::GtI(px, S::JoinRowsI(hi[0], hi[1])));
                rv = ScreenSelectValues<S>(L::AndNot(L::AsF(notFirst), L::AllSet()), rv,
                                           ScreenValuesAt<S, true>(second, fy0, fy1));
            }
            const F fx = L::Add(L::Set(static_cast<float>(r.x0)), S::BlockX());
            int* row0 = reinterpret_cast<int*>(tg.Row(has[0] ? y : y + 1)) + r.x0;
            int* row1 = reinterpret_cast<int*>(tg.Row(has[1] ? y + 1 : y)) + r.x0;
            float* depth0 = tg.depth ? tg.DepthRow(has[0] ? y : y + 1) + r.x0 : nullptr;
            float* depth1 = tg.depth ? tg.DepthRow(has[1] ? y + 1 : y) + r.x0 : nullptr;
            ScreenPixels<S, kBlend, kZ, kForm, true>(qc, l, rv, fx, lanes, row0, row1, depth0, depth1);
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            if (!has[k]) continue;
            const float fy = static_cast<float>(y + k);
            const ScreenRowValues<S> a = ScreenValuesAt<S, false>(first, fy, fy);
            ScreenRowValues<S> b = a;
            if (r.split) b = ScreenValuesAt<S, false>(second, fy, fy);
            int* row = reinterpret_cast<int*>(tg.Row(y + k));
            float* depthRow = tg.DepthRow(y + k);
            for (int x = r.x0; x <= r.x1; x += kWidth) {
                const I lanes = L::GtI(L::SetI(r.x1 - x + 1), S::LaneIndex());
                const F fx = L::Add(L::Set(static_cast<float>(x)), S::LaneX());
                ScreenRowValues<S> rv = a;
                if (r.split) {
                    const I px = L::AddI(L::SetI(x), S::LaneIndex());
                    const I notFirst = L::OrI(L::GtI(L::SetI(lo[k]), px), L::GtI(px, L::SetI(hi[k])));
                    rv = ScreenSelectValues<S>(L::AndNot(L::AsF(notFirst), L::AllSet()), a, b);
                }
                ScreenPixels<S, kBlend, kZ, kForm, false>(qc, l, rv, fx, lanes, row + x, nullptr,
                                                          depthRow ? depthRow + x : nullptr, nullptr);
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
    if (t.q.dx != 0 || t.q.dy != 0) return false;
    if (!plan.flat)
        for (int ch = 0; ch < 4; ++ch)
            if (!StepFree(*qc.planes[qc.diffuseAt + ch])) return false;
    ScreenLoop<S>& l = *out;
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
    *form = l.textured && q.colorKind == kMulDiffuseTexture && q.alphaKind == kMulDiffuseTexture
                ? (q.plain.linear ? 2 : 1)
                : 0;
    return true;
}

// Calls walk.template operator()<kBlend, kZ, kForm>() for the flavour of
// `key` (its blending and depth-test bits) and `form`.
template <typename Walk>
SWD3D_INLINE void ScreenFlavour(int key, int form, Walk&& walk) {
    switch ((key & 3) * 3 + form) {
        // clang-format off
#define SWD3D_SCREEN(k) \
    case k: walk.template operator()<(k / 3 & 2) != 0, (k / 3 & 1) != 0, k % 3>(); break;
        SWD3D_SCREEN(0) SWD3D_SCREEN(1) SWD3D_SCREEN(2) SWD3D_SCREEN(3) SWD3D_SCREEN(4) SWD3D_SCREEN(5)
        SWD3D_SCREEN(6) SWD3D_SCREEN(7) SWD3D_SCREEN(8) SWD3D_SCREEN(9) SWD3D_SCREEN(10) SWD3D_SCREEN(11)
#undef SWD3D_SCREEN
        // clang-format on
    }
}

// Draws qc's triangle with S's lanes when it is screen-aligned 2D art (see
// DrawScreenTriangle8); false, drawing nothing, for any other.
template <class S>
bool DrawScreenTriangle(const QuadContext& qc, int key, int band, int bands) {
    ScreenLoop<S> l;
    int form;
    if (!ScreenLoopOf(qc, &l, &form)) return false;
    ScreenFlavour(key, form,
                  [&]<bool kBlend, bool kZ, int kForm>() { ScreenRows<S, kBlend, kZ, kForm>(qc, l, band, bands); });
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
    if (b.q.dx != 0 || b.q.dy != 0 || ScreenBits(b.q.a0) != ScreenBits(a.q.a0)) return false;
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
        const Plane &pa = planeOf(a, qc.diffuseAt + ch), &pb = planeOf(b, qc.diffuseAt + ch);
        if (!StepFree(pb)) return false;
        const float fya = static_cast<float>(a.minY), fxa = static_cast<float>(a.minX);
        const float fyb = static_cast<float>(b.minY), fxb = static_cast<float>(b.minX);
        if (ScreenBits((pa.Row(fya) + pa.dx * fxa) * w) != ScreenBits((pb.Row(fyb) + pb.dx * fxb) * w)) return false;
    }
    // One flat depth over the rectangle when both triangles have the same.
    const Plane& zb = planeOf(b, 0);
    l.flatZ = l.flatZ && FlatDepth(zb) && ScreenBits(zb.a0) == ScreenBits(l.z->a0);
    ScreenRect r = rect;
    r.split =
        (!l.flatZ && !SamePlane(l.z, &zb)) ||
        (l.textured && (!SamePlane(l.u, &planeOf(b, qc.stages[0].u)) || !SamePlane(l.v, &planeOf(b, qc.stages[0].v))));
    ScreenFlavour(key, form, [&]<bool kBlend, bool kZ, int kForm>() {
        ScreenRectRows<S, kBlend, kZ, kForm>(qc, l, r, band, bands);
    });
    return true;
}

}  // namespace
}  // namespace swd3d

#endif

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
// stepped from row to row without a division.
//
// Everything here has internal linkage: the files that include it are built
// for different instruction sets.
#pragma once

#include <climits>

#include "platform/d3d9/d3d9_raster_lanes.h"
#include "platform/d3d9/d3d9_raster_local.h"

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

template <class S>
struct ScreenLoop {
    using F = typename S::L::F;
    F zdx, udx, vdx;
    F w;
    F d[4];       // the diffuse colour
    F color[4];   // the stage's result, when untextured
    F factor[4];  // the texture factor
    typename S::L::I opaque;
    bool textured;
    const Plane *z, *u, *v;
};

// The row values of the planes the pixels read, in every lane (or rows y and
// y + 1 in the two halves of a block).
template <class S>
struct ScreenRowValues {
    typename S::L::F z, u, v;
};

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
    const F zc = LaneClampDepth<L>(L::Add(rv.z, L::Mul(l.zdx, fx)));
    if constexpr (kZ) active = L::And(active, LaneCompare<L>(s.zFunc, zc, S::template Load<kBlock>(d0, d1, lanes)));
    if (!L::Mask(active)) return;
    F color[4];
    if (l.textured) {
        const QuadStage& q = qc.stages[0];
        const F u = L::Mul(L::Add(rv.u, L::Mul(l.udx, fx)), l.w);
        const F v = L::Mul(L::Add(rv.v, L::Mul(l.vdx, fx)), l.w);
        F t[4];
        if constexpr (kForm == 0) {
            S::Sample(q.plain, u, v, t);
        } else {
            PlainView plain = q.plain;
            plain.linear = kForm == 2;
            S::Sample(plain, u, v, t);
        }
        // Every written lane's texel clear under an alpha test that rejects
        // alpha 0: nothing is drawn.
        if (qc.clearRejected && !L::Mask(L::AndNot(L::Eq(t[3], L::Zero()), active))) return;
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
    auto rowValue = [&](const Plane* p, float fy) SWD3D_LAMBDA_INLINE { return p ? L::Set(p->Row(fy)) : L::Zero(); };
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
                const float fy0 = static_cast<float>(y), fy1 = static_cast<float>(y + 1);
                auto pair = [&](const Plane* p)
                                SWD3D_LAMBDA_INLINE { return p ? S::JoinRows(p->Row(fy0), p->Row(fy1)) : L::Zero(); };
                const ScreenRowValues<S> rv{pair(l.z), pair(l.u), pair(l.v)};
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
            const ScreenRowValues<S> rv{rowValue(l.z, fy), rowValue(l.u, fy), rowValue(l.v, fy)};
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

// Draws qc's triangle with S's lanes when it is screen-aligned 2D art (see
// DrawScreenTriangle8); false, drawing nothing, for any other.
template <class S>
bool DrawScreenTriangle(const QuadContext& qc, int key, int band, int bands) {
    using L = typename S::L;
    using F = typename L::F;
    const FastPlan& plan = *qc.plan;
    const PrimSetup& t = *qc.t;
    if (plan.stageCount != 1 || plan.fog || plan.specular || qc.constant) return false;
    const QuadStage& q = qc.stages[0];
    if (q.mode != 0 && q.mode != 4) return false;
    if (t.q.dx != 0 || t.q.dy != 0) return false;
    if (!plan.flat)
        for (int ch = 0; ch < 4; ++ch)
            if (!StepFree(*qc.planes[qc.diffuseAt + ch])) return false;
    ScreenLoop<S> l;
    const float w = t.q.a0 != 0 ? 1.0f / t.q.a0 : 0.0f;
    l.w = L::Set(w);
    l.z = qc.planes[0];
    l.zdx = L::Set(l.z->dx);
    l.textured = q.mode == 4;
    if (l.textured) {
        l.u = qc.planes[q.u];
        l.v = qc.planes[q.v];
        l.udx = L::Set(l.u->dx);
        l.vdx = L::Set(l.v->dx);
    } else {
        l.u = l.v = nullptr;
        l.udx = l.vdx = L::Zero();
    }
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
    const int form = l.textured && q.colorKind == kMulDiffuseTexture && q.alphaKind == kMulDiffuseTexture
                         ? (q.plain.linear ? 2 : 1)
                         : 0;
    switch ((key & 3) * 3 + form) {
        // clang-format off
#define SWD3D_SCREEN(k) \
    case k: ScreenRows<S, (k / 3 & 2) != 0, (k / 3 & 1) != 0, k % 3>(qc, l, band, bands); break;
        SWD3D_SCREEN(0) SWD3D_SCREEN(1) SWD3D_SCREEN(2) SWD3D_SCREEN(3) SWD3D_SCREEN(4) SWD3D_SCREEN(5)
        SWD3D_SCREEN(6) SWD3D_SCREEN(7) SWD3D_SCREEN(8) SWD3D_SCREEN(9) SWD3D_SCREEN(10) SWD3D_SCREEN(11)
#undef SWD3D_SCREEN
        // clang-format on
    }
    return true;
}

}  // namespace
}  // namespace swd3d

#endif

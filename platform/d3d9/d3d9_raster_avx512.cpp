// The eight-pixel loop (d3d9_raster_loop.h over the eight-lane type) built
// once more for processors with AVX-512 (F, BW, DQ, VL and CD; chosen at run
// time in place of d3d9_raster_avx2.cpp's build): the basic flavours and those
// that pick their levels per pixel over the sixteen-lane type, the rest with
// the same eight-lane operations in twice the vector registers. No fused
// multiply-add is used, so the pixels are the same.

// GCC 12 takes the values its own AVX-512 intrinsics start from (left
// undefined on purpose) for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_loop.h"
#include "platform/d3d9/d3d9_raster_setup_local.h"

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__) || \
    !defined(__AVX512CD__)
#error "d3d9_raster_avx512.cpp must be built with -mavx2 -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx512cd"
#endif

namespace swd3d {

#if defined(SWD3D_NO_WIDE_LOOPS)
// Builds made without this form never choose it (nor group a batch's
// triangles); it stands in for it with the AVX2 build all the same.
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands) { QuadRows8(qc, key, band, bands); }
void DrawGroupedBand(const GroupedBand&, void (*)(const void*, uint32_t), const void*) {}
#else
// The basic flavours and those that pick their texture levels per pixel
// sixteen lanes at a time: each of their operations takes sixteen pixels for
// about the cost of eight, and a small triangle's row pair of up to eight
// columns is one vector. The rest keep eight lanes.
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands) {
    if (LaneBasicRows<Lanes16>(qc, key, band, bands) || LaneMipRows<Lanes16>(qc, key, band, bands)) return;
    LaneRowsOfKey<Lanes8, 0>(qc, key, band, bands);
}

namespace {

// Stands in for the triangle of a fresh context copy, which the packet's
// loop set-up reads (and overrides for each lane).
const PrimSetup kNoTriangle{};

// A group's triangles, lane by lane: where their corners' vertices start
// in the batch's vertices, their fixed-point corners, first column and row,
// and width and height less one.
struct GroupLanes {
    int count = 0;
    alignas(64) int32_t corner[3][RasterPacket::kLanes] = {};
    alignas(64) int32_t fixedX[3][RasterPacket::kLanes] = {}, fixedY[3][RasterPacket::kLanes] = {};
    alignas(64) int32_t first[2][RasterPacket::kLanes] = {}, extent[2][RasterPacket::kLanes] = {};
    void Add(const RasterPrim& p, const TriangleFixed& f, int stride) {
        const int n = count++;
        for (int c = 0; c < 3; ++c) {
            corner[c][n] = static_cast<int32_t>(p.v[c]) * stride;
            fixedX[c][n] = f.X[c];
            fixedY[c][n] = f.Y[c];
        }
        first[0][n] = f.minX;
        first[1][n] = f.minY;
        extent[0][n] = f.maxX - f.minX;
        extent[1][n] = f.maxY - f.minY;
    }
};

// Which pixels of its bounds each of the group's triangles covers, for those
// whose bounds fit four columns by four rows (bit 4r + c: the pixel c right
// and r below (minX, minY)) or eight columns by two rows (bit 8r + c, and bit
// 16 set), by its edge functions with the fill rule's bias as SetupEdges
// makes them (E + bias > 0 at the pixel's centre), into pk->groupCover; -1
// for the others, whose rows are walked. The edge functions are worked out
// from the corners less the first pixel's centre: a triangle whose corners
// lie within kNear of it has every value within 32 bits (the same integers
// as SetupEdges's 64-bit ones); one further off (a large triangle clipped to
// a few pixels) is walked.
void GroupCover(RasterPacket* pk, __mmask16 live, const GroupLanes& lanes) {
    constexpr int kNear = 1 << 13;  // within 32 pixels
    const __m512i zero = _mm512_setzero_si512();
    const __m512i wide = _mm512_load_si512(lanes.extent[0]), high = _mm512_load_si512(lanes.extent[1]);
    const __mmask16 boxed = live & _mm512_cmpge_epi32_mask(wide, zero) & _mm512_cmpge_epi32_mask(high, zero);
    const __mmask16 square = boxed & _mm512_cmple_epi32_mask(wide, _mm512_set1_epi32(3)) &
                             _mm512_cmple_epi32_mask(high, _mm512_set1_epi32(3));
    const __mmask16 flat = boxed & ~square & _mm512_cmple_epi32_mask(wide, _mm512_set1_epi32(7)) &
                           _mm512_cmple_epi32_mask(high, _mm512_set1_epi32(1));
    __mmask16 small = square | flat;
    __m512i cover = _mm512_set1_epi32(-1);
    __m512i x[3], y[3];
    if (small) {
        const __m512i cx = _mm512_slli_epi32(_mm512_load_si512(lanes.first[0]), kSubBits);
        const __m512i cy = _mm512_slli_epi32(_mm512_load_si512(lanes.first[1]), kSubBits);
        const __m512i near = _mm512_set1_epi32(kNear);
        for (int c = 0; c < 3; ++c) {
            x[c] = _mm512_sub_epi32(_mm512_load_si512(lanes.fixedX[c]), cx);
            y[c] = _mm512_sub_epi32(_mm512_load_si512(lanes.fixedY[c]), cy);
            small &= _mm512_cmplt_epi32_mask(_mm512_abs_epi32(x[c]), near) &
                     _mm512_cmplt_epi32_mask(_mm512_abs_epi32(y[c]), near);
        }
    }
    if (small) {
        // Corners that turn the other way are swapped (SetupArea < 0).
        const __m512i area =
            _mm512_sub_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(x[1], x[0]), _mm512_sub_epi32(y[2], y[0])),
                             _mm512_mullo_epi32(_mm512_sub_epi32(x[2], x[0]), _mm512_sub_epi32(y[1], y[0])));
        const __mmask16 swap = _mm512_cmplt_epi32_mask(area, zero);
        const __m512i sx1 = _mm512_mask_blend_epi32(swap, x[1], x[2]), sy1 = _mm512_mask_blend_epi32(swap, y[1], y[2]);
        x[2] = _mm512_mask_blend_epi32(swap, x[2], x[1]);
        y[2] = _mm512_mask_blend_epi32(swap, y[2], y[1]);
        x[1] = sx1;
        y[1] = sy1;
        // Per edge: its value at the first pixel's centre (with the bias),
        // its step one pixel right, and the step from a row's last pixel of
        // the layout to the next row's first after the step right.
        __m512i e[3], right[3], wrapSquare[3], wrapFlat[3];
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            const __m512i dx = _mm512_sub_epi32(x[j], x[k]), dy = _mm512_sub_epi32(y[j], y[k]);
            // E = dx * (0 - Yi) - dy * (0 - Xi), plus the bias of top and left edges.
            const __mmask16 bias = _mm512_cmplt_epi32_mask(dy, zero) |
                                   (_mm512_cmpeq_epi32_mask(dy, zero) & _mm512_cmpgt_epi32_mask(dx, zero));
            e[k] = _mm512_sub_epi32(_mm512_mullo_epi32(dy, x[k]), _mm512_mullo_epi32(dx, y[k]));
            e[k] = _mm512_mask_add_epi32(e[k], bias, e[k], _mm512_set1_epi32(1));
            right[k] = _mm512_slli_epi32(dy, kSubBits);
            const __m512i down = _mm512_slli_epi32(dx, kSubBits);
            wrapSquare[k] = _mm512_add_epi32(down, _mm512_slli_epi32(right[k], 2));
            wrapFlat[k] = _mm512_add_epi32(down, _mm512_slli_epi32(right[k], 3));
        }
        __m512i bits = zero;
        for (int p = 0; p < 16; ++p) {
            __mmask16 in = _mm512_cmpgt_epi32_mask(e[0], zero);
            in = _mm512_mask_cmpgt_epi32_mask(in, e[1], zero);
            in = _mm512_mask_cmpgt_epi32_mask(in, e[2], zero);
            bits = _mm512_mask_or_epi32(bits, in, bits, _mm512_set1_epi32(1 << p));
            for (int k = 0; k < 3; ++k) {
                e[k] = _mm512_sub_epi32(e[k], right[k]);
                if ((p & 3) == 3) e[k] = _mm512_mask_add_epi32(e[k], square, e[k], wrapSquare[k]);
                if (p == 7) e[k] = _mm512_mask_add_epi32(e[k], flat, e[k], wrapFlat[k]);
            }
        }
        // Pixels past the bounds are not the triangle's: a row's columns
        // (2 << wide) - 1, repeated on the rows up to `high`.
        const __m512i one = _mm512_set1_epi32(1);
        const __m512i columns = _mm512_sub_epi32(_mm512_sllv_epi32(_mm512_set1_epi32(2), wide), one);
        const __m512i rowsSquare = _mm512_mullo_epi32(
            columns,
            _mm512_and_si512(
                _mm512_set1_epi32(0x1111),
                _mm512_sub_epi32(_mm512_sllv_epi32(one, _mm512_slli_epi32(_mm512_add_epi32(high, one), 2)), one)));
        const __m512i rowsFlat =
            _mm512_or_si512(columns, _mm512_maskz_slli_epi32(_mm512_cmpgt_epi32_mask(high, zero), columns, 8));
        const __m512i box = _mm512_mask_blend_epi32(flat, rowsSquare, rowsFlat);
        bits = _mm512_and_si512(bits, box);
        bits = _mm512_mask_or_epi32(bits, flat, bits, _mm512_set1_epi32(1 << 16));
        cover = _mm512_mask_mov_epi32(cover, small, bits);
    }
    _mm512_storeu_si512(pk->groupCover, cover);
}

// Sixteen rows of sixteen floats made sixteen columns: rows[v] lane k
// becomes rows[k] lane v.
SWD3D_INLINE void TransposeSixteen(__m512 rows[16]) {
    __m512 t[16];
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_ps(rows[2 * i], rows[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_ps(rows[2 * i], rows[2 * i + 1]);
    }
    // s[4i + j]: in each 128-bit part L, column 4L + j of rows 4i to 4i + 3.
    __m512 s[16];
    for (int i = 0; i < 4; ++i) {
        const __m512d a = _mm512_castps_pd(t[4 * i]), b = _mm512_castps_pd(t[4 * i + 1]);
        const __m512d c = _mm512_castps_pd(t[4 * i + 2]), d = _mm512_castps_pd(t[4 * i + 3]);
        s[4 * i] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
        s[4 * i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
        s[4 * i + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
        s[4 * i + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
    }
    for (int j = 0; j < 4; ++j) {
        const __m512 even0 = _mm512_shuffle_f32x4(s[j], s[4 + j], 0x88),
                     odd0 = _mm512_shuffle_f32x4(s[j], s[4 + j], 0xDD);
        const __m512 even1 = _mm512_shuffle_f32x4(s[8 + j], s[12 + j], 0x88);
        const __m512 odd1 = _mm512_shuffle_f32x4(s[8 + j], s[12 + j], 0xDD);
        rows[j] = _mm512_shuffle_f32x4(even0, even1, 0x88);
        rows[4 + j] = _mm512_shuffle_f32x4(odd0, odd1, 0x88);
        rows[8 + j] = _mm512_shuffle_f32x4(even0, even1, 0xDD);
        rows[12 + j] = _mm512_shuffle_f32x4(odd0, odd1, 0xDD);
    }
}

// Sets up the next group's triangles: their planes into the half of the
// packet's slots the group before last took. Each plane is made lane by lane
// with SetupFromFixed's operations in its order, so the planes are the same.
void SetUpGroup(RasterPacket* pk, const GroupedBand& g, const GroupLanes& lanes) {
    const int half = pk->groupHalf ^ 1;
    // Pixels still waiting in that half are drawn first.
    if (RasterPacketWaitsIn(*pk, half)) RasterPacketSettle();
    pk->groupHalf = half;
    pk->borrowed = 0;
    const int n = lanes.count;
    const auto& corner = lanes.corner;
    const __mmask16 live = static_cast<__mmask16>((1u << n) - 1);
    const float* data = g.verts->data.data();
    const __m512i at[3] = {_mm512_load_si512(corner[0]), _mm512_load_si512(corner[1]), _mm512_load_si512(corner[2])};
    // Vertices of up to sixteen values are read whole, a row a lane, and
    // turned into a row a value (sixteen loads and a transpose cost less
    // than a gather a value); longer ones are gathered value by value.
    const int stride = g.verts->stride;
    const bool whole = stride <= RasterPacket::kLanes;
    alignas(64) float columns[3][RasterPacket::kLanes][RasterPacket::kLanes];
    if (whole) {
        const __mmask16 values = static_cast<__mmask16>((1u << stride) - 1);
        for (int c = 0; c < 3; ++c) {
            __m512 rows[RasterPacket::kLanes];
            for (int k = 0; k < RasterPacket::kLanes; ++k)
                rows[k] = k < n ? _mm512_maskz_loadu_ps(values, data + corner[c][k]) : _mm512_setzero_ps();
            TransposeSixteen(rows);
            for (int v = 0; v < RasterPacket::kLanes; ++v)
                _mm512_store_ps(columns[c][v], rows[v]);
        }
    }
    // Vertex value `which` of each lane's corner c (0 in the lanes past the group's).
    auto value = [&](int c, int which) {
        if (whole) return _mm512_load_ps(columns[c][which]);
        return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), live, _mm512_add_epi32(at[c], _mm512_set1_epi32(which)),
                                        data, 4);
    };
    const __m512 x0 = value(0, 0), y0 = value(0, 1);
    const __m512 dx1 = _mm512_sub_ps(value(1, 0), x0), dy1 = _mm512_sub_ps(value(1, 1), y0);
    const __m512 dx2 = _mm512_sub_ps(value(2, 0), x0), dy2 = _mm512_sub_ps(value(2, 1), y0);
    const __m512 area = _mm512_sub_ps(_mm512_mul_ps(dx1, dy2), _mm512_mul_ps(dx2, dy1));
    // A triangle without area on the float grid is not drawn (nor divided by).
    const __mmask16 ok = _mm512_mask_cmp_ps_mask(live, area, _mm512_setzero_ps(), _CMP_NEQ_UQ);
    _mm512_storeu_si512(pk->groupOk, _mm512_movm_epi32(ok));
    GroupCover(pk, live, lanes);
    const __m512 inv = _mm512_maskz_div_ps(ok, _mm512_set1_ps(1.0f), area);
    const __m512 q[3] = {value(0, 3), value(1, 3), value(2, 3)};
    const QuadBatch& quad = *g.quad;
    const int slot0 = half * RasterPacket::kLanes;
    for (int i = 0; i < quad.qc.count; ++i) {
        const int v = quad.planeValue[i];
        __m512 a0, a1, a2;
        if (v == 3) {
            a0 = q[0], a1 = q[1], a2 = q[2];
        } else {
            a0 = value(0, v), a1 = value(1, v), a2 = value(2, v);
            // Attributes are interpolated divided by w.
            if (v > 3) a0 = _mm512_mul_ps(a0, q[0]), a1 = _mm512_mul_ps(a1, q[1]), a2 = _mm512_mul_ps(a2, q[2]);
        }
        const __m512 d1 = _mm512_sub_ps(a1, a0), d2 = _mm512_sub_ps(a2, a0);
        const __m512 pdx = _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(d1, dy2), _mm512_mul_ps(d2, dy1)), inv);
        const __m512 pdy = _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(d2, dx1), _mm512_mul_ps(d1, dx2)), inv);
        const __m512 pa0 = _mm512_sub_ps(_mm512_sub_ps(a0, _mm512_mul_ps(pdx, x0)), _mm512_mul_ps(pdy, y0));
        _mm512_store_ps(pk->a0[i] + slot0, pa0);
        _mm512_store_ps(pk->dx[i] + slot0, pdx);
        _mm512_store_ps(pk->dy[i] + slot0, pdy);
        // ConstantEyeDistance: 1/w without steps gives every pixel's eye distance at once.
        if (v == 3) {
            const __mmask16 flat = _mm512_cmp_ps_mask(pdx, _mm512_setzero_ps(), _CMP_EQ_OQ) &
                                   _mm512_cmp_ps_mask(pdy, _mm512_setzero_ps(), _CMP_EQ_OQ);
            const __mmask16 nonZero = _mm512_cmp_ps_mask(pa0, _mm512_setzero_ps(), _CMP_NEQ_UQ);
            _mm512_store_ps(pk->w + slot0, _mm512_maskz_div_ps(flat & nonZero, _mm512_set1_ps(1.0f), pa0));
            _mm512_store_si512(pk->constantW + slot0, _mm512_movm_epi32(flat));
        }
    }
}

// Draws triangle i, lane j of the group set up last; false when its stages
// pick their levels per pixel, which the packets do not (it is left undrawn).
template <bool kBlend, int kStages>
SWD3D_INLINE bool GroupedTriangle(RasterPacket* pk, const GroupedBand& g, uint32_t i, int j) {
    if (!pk->groupOk[j]) return true;
    const TriangleFixed& f = g.fixed[i];
    const int slot = pk->groupHalf * RasterPacket::kLanes + j;
    if (g.quad->mipSet[0] >= 0 || (kStages > 1 && g.quad->mipSet[1] >= 0)) {
        // A stage whose level the triangle picks: its level from its planes,
        // into the thread's context as the one-at-a-time loop does it. The
        // waiting pixels are drawn first where they sample other levels.
        PrimSetup m;
        auto plane = [&](int at) { return Plane{pk->a0[at][slot], pk->dx[at][slot], pk->dy[at][slot]}; };
        m.q = plane(1);
        for (int st = 0; st < kStages; ++st) {
            const int set = g.quad->mipSet[st];
            if (set < 0) continue;
            QuadStage& q = g.qc->stages[st];
            m.attr[ATTR_TEX + set * 4] = plane(q.u);
            m.attr[ATTR_TEX + set * 4 + 1] = plane(q.v);
            SetUpMip(m, set, &q);
            if (q.mode != 1) return false;
        }
        if (pk->count && !PacketSamplesAlike<kStages>(*pk, *g.qc)) RasterPacketSettle();
    }
    if (int cover = pk->groupCover[j]; cover >= 0) {
        // Bounds of four by four pixels or eight by two (GroupCover): the
        // pixels it covers on the band's rows join the packet. A triangle
        // that reaches the band has all its rows there unless they cross
        // into another strip.
        const int shift = cover >> 16 ? 3 : 2;  // a row's bits, log 2
        cover &= 0xFFFF;
        if (g.bands > 1 && StripOf(f.minY, g.bands) != StripOf(f.maxY, g.bands)) {
            const int row = (1 << (1 << shift)) - 1;
            for (int r = 0; r <= f.maxY - f.minY; ++r)
                if (!RowInBand(f.minY + r, g.band, g.bands)) cover &= ~(row << (r << shift));
        }
        if (!cover) return true;
        for (int y = f.minY; y <= f.maxY; ++y) {
            _mm_prefetch(reinterpret_cast<const char*>(g.tg.Row(y) + f.minX), _MM_HINT_T0);
            if (g.tg.depth) _mm_prefetch(reinterpret_cast<const char*>(g.tg.DepthRow(y) + f.minX), _MM_HINT_T0);
        }
        const int place = f.minX | f.minY << 16;
        LanePacketPlaces<Lanes16, kBlend, kStages>(pk, *g.qc, g.quad->key, cover, place, slot, shift);
        return true;
    }
    // The bounds and edges, as SetupFromFixed works them out.
    PrimSetup t;
    t.minX = f.minX;
    t.maxX = f.maxX;
    t.minY = f.minY;
    t.maxY = f.maxY;
    SetupEdges(f, &t);
    const int y = (g.bands == 1 ? t.minY : FirstBandRow(t.minY, g.band, g.bands)) & ~1;
    if (y <= t.maxY) LanePrefetch(t, g.tg, y);
    LanePacketRows<Lanes16, kBlend, kStages>(pk, *g.qc, g.quad->key, t, g.tg, y, g.bands, slot);
    return true;
}

// The band in runs: each takes the band's primitives in order until sixteen
// small triangles are among them (or a run's room is full), sets those up
// as one group and draws the run in order.
template <bool kBlend, int kStages>
void GroupedBandOf(RasterPacket* pk, const GroupedBand& g, void (*other)(const void*, uint32_t), const void* context) {
    constexpr int kRun = 64;
    uint32_t run[kRun];
    int8_t lane[kRun];  // the small triangle's lane in the group, or -1
    GroupLanes lanes;
    const int stride = g.verts->stride;
    // A triangle whose 1/w varies picks a stage's levels per pixel: it is not grouped.
    const bool mip = g.quad->mipSet[0] >= 0 || (kStages > 1 && g.quad->mipSet[1] >= 0);
    auto constantW = [&](const RasterPrim& p) {
        const float* v = g.verts->data.data();
        const float q0 = v[p.v[0] * static_cast<size_t>(stride) + 3];
        return q0 == v[p.v[1] * static_cast<size_t>(stride) + 3] && q0 == v[p.v[2] * static_cast<size_t>(stride) + 3];
    };
    for (uint32_t k = 0; k < g.count;) {
        int count = 0;
        lanes.count = 0;
        for (; k < g.count && lanes.count < RasterPacket::kLanes && count < kRun; ++k) {
            const uint32_t i = g.list ? g.list[k] : k;
            const RasterPrim& p = g.prims[i];
            if (p.kind == 3) {
                // (A grouped batch's state is not screen art's: it has no rectangles.)
                // (Rows minY > maxY: none, the triangle is not drawn.)
                const TriangleFixed& f = g.fixed[i];
                if (!g.list && (f.minY > f.maxY || !ReachesBand(f, g.band, g.bands))) continue;
                if (PacketSized(f) && (!mip || constantW(p))) {
                    run[count] = i;
                    lane[count++] = static_cast<int8_t>(lanes.count);
                    lanes.Add(p, f, stride);
                    continue;
                }
            }
            run[count] = i;
            lane[count++] = -1;
        }
        if (lanes.count) SetUpGroup(pk, g, lanes);
        for (int r = 0; r < count; ++r)
            if (lane[r] < 0 || !GroupedTriangle<kBlend, kStages>(pk, g, run[r], lane[r])) other(context, run[r]);
    }
}

}  // namespace

void DrawGroupedBand(const GroupedBand& g, void (*other)(const void*, uint32_t), const void* context) {
    RasterPacket* pk = t_rasterPacket;
    RasterPacketSettle();
    pk->grouped = true;
    pk->borrowed = 0;
    if (g.qc->t == nullptr) g.qc->t = &kNoTriangle;
    const bool blend = (g.quad->key & 2) != 0;
    if (g.quad->qc.plan->stageCount == 1) {
        if (blend)
            GroupedBandOf<true, 1>(pk, g, other, context);
        else
            GroupedBandOf<false, 1>(pk, g, other, context);
    } else if (blend) {
        GroupedBandOf<true, 2>(pk, g, other, context);
    } else {
        GroupedBandOf<false, 2>(pk, g, other, context);
    }
    RasterPacketSettle();
    pk->grouped = false;
    pk->slots = 0;
    pk->current = -1;
}
#endif

}  // namespace swd3d

#endif

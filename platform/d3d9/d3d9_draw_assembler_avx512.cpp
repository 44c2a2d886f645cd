// Triangle lists assembled sixteen triangles at a time where the processor
// has AVX-512 (Assembler::List chooses it at run time). Each lane does what
// Assembler::Emit and TriangleFixedBounds do for one triangle whose corners
// lie inside every plane: the area with the same operations in the same
// order, the fixed-point corners with operations that round alike, so the
// primitives and their rows are those of the one-at-a-time path. The
// straight paths' vertices are placed here sixteen at a time too
// (DrawPositionsSixteen), with the four-lane form's operations.
//
// Only intrinsics are used here: the file is built for another instruction
// set than the code that calls it.

// GCC 12 takes the values its own AVX-512 intrinsics start from (left
// undefined on purpose) for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9_draw_assembler.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && !defined(SWD3D_NO_WIDE_LOOPS)
#include <immintrin.h>
#define SWD3D_WIDE_ASSEMBLY 1
#endif

namespace swd3d {

namespace {

#if defined(SWD3D_WIDE_ASSEMBLY)

static_assert(sizeof(RasterPrim) == 20 && offsetof(RasterPrim, kind) == 12 && offsetof(RasterPrim, backFacing) == 13 &&
                  offsetof(RasterPrim, pointSize) == 16,
              "a primitive is five words");
static_assert(sizeof(TriangleFixed) == 32 && offsetof(TriangleFixed, minX) == 24 &&
                  offsetof(TriangleFixed, minY) == 26 && offsetof(TriangleFixed, maxX) == 28 &&
                  offsetof(TriangleFixed, maxY) == 30,
              "a triangle's rows are eight words, the last two its bounds' halves");

// llround(v * 256) in every lane, for |v| < 1e6 (the assembler's far code
// keeps larger values out), as SetupFixed rounds: v * 256 is exact, and so
// is its fraction, which moves the truncated value away from zero from a
// half on.
[[gnu::always_inline]] inline __m512i FixedOf(__m512 v) {
    const __m512 t = _mm512_mul_ps(v, _mm512_set1_ps(1 << kSubBits));
    const __m512i i = _mm512_cvttps_epi32(t);
    const __m512 f = _mm512_sub_ps(t, _mm512_cvtepi32_ps(i));
    const __mmask16 up = _mm512_cmp_ps_mask(f, _mm512_set1_ps(0.5f), _CMP_GE_OQ);
    const __mmask16 down = _mm512_cmp_ps_mask(f, _mm512_set1_ps(-0.5f), _CMP_LE_OQ);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i r = _mm512_mask_add_epi32(i, up, i, one);
    return _mm512_mask_sub_epi32(r, down, r, one);
}

// Lanes where a * d differs from b * c, the products taken in 64 bits.
[[gnu::always_inline]] inline __mmask16 CrossNonZero(__m512i a, __m512i d, __m512i b, __m512i c) {
    auto half = [&](int h) {
        auto wide = [h](__m512i v) {
            return _mm512_cvtepi32_epi64(h ? _mm512_extracti32x8_epi32(v, 1) : _mm512_castsi512_si256(v));
        };
        return _mm512_cmpneq_epi64_mask(_mm512_mul_epi32(wide(a), wide(d)), _mm512_mul_epi32(wide(b), wide(c)));
    };
    return static_cast<__mmask16>(half(0) | half(1) << 8);
}

// The sixteen vectors r[0..15] transposed in place: lane j of r[i] becomes
// lane i of r[j].
[[gnu::always_inline]] inline void Transpose16(__m512i* r) {
    __m512i t[16], u[16];
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    // u[4g + c], 128-bit lane k: rows 4g to 4g + 3 of column 4k + c.
    for (int i = 0; i < 16; i += 4) {
        u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int c = 0; c < 4; ++c) {
        const __m512i a = _mm512_shuffle_i32x4(u[c], u[4 + c], 0x88),
                      b = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0x88);
        const __m512i e = _mm512_shuffle_i32x4(u[c], u[4 + c], 0xDD),
                      f = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0xDD);
        r[c] = _mm512_shuffle_i32x4(a, b, 0x88);
        r[8 + c] = _mm512_shuffle_i32x4(a, b, 0xDD);
        r[4 + c] = _mm512_shuffle_i32x4(e, f, 0x88);
        r[12 + c] = _mm512_shuffle_i32x4(e, f, 0xDD);
    }
}

#endif

}  // namespace

bool DrawCodesClear(const uint8_t* codes, size_t count) {
#if defined(SWD3D_WIDE_ASSEMBLY)
    __m512i any = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 64 <= count; i += 64)
        any = _mm512_or_si512(any, _mm512_loadu_si512(codes + i));
    if (i < count) any = _mm512_or_si512(any, _mm512_maskz_loadu_epi8(~uint64_t{0} >> (64 - (count - i)), codes + i));
    return _mm512_test_epi64_mask(any, any) == 0;
#else
    (void)codes;
    (void)count;
    return false;
#endif
}

bool DrawListSixteenBuilt() {
#if defined(SWD3D_WIDE_ASSEMBLY)
    return true;
#else
    return false;
#endif
}

size_t DrawListSixteen(const DrawListWide& w, size_t k, size_t to, size_t* count, size_t room) {
#if defined(SWD3D_WIDE_ASSEMBLY)
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Corner o of each of sixteen triangles: slot 3j + o of the group's 48,
    // from its first two vectors or (from slot 32 on) its third.
    __m512i pick[3], pickHigh[3];
    __mmask16 high[3];
    for (int o = 0; o < 3; ++o) {
        pick[o] = _mm512_add_epi32(_mm512_mullo_epi32(iota, _mm512_set1_epi32(3)), _mm512_set1_epi32(o));
        pickHigh[o] = _mm512_sub_epi32(pick[o], _mm512_set1_epi32(32));
        high[o] = _mm512_cmpge_epi32_mask(pick[o], _mm512_set1_epi32(32));
    }
    const __m512i stride = _mm512_set1_epi32(static_cast<int>(w.stride));
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i clipLowX = _mm512_set1_epi32(w.clipX0), clipLowY = _mm512_set1_epi32(w.clipY0);
    const __m512i clipHighX = _mm512_set1_epi32(w.clipX1 - 1), clipHighY = _mm512_set1_epi32(w.clipY1 - 1);
    const __m512i subMask = _mm512_set1_epi32((1 << kSubBits) - 1);
    const __m512i triangle = _mm512_set1_epi32(3);
    const __m512i evens = _mm512_add_epi32(iota, iota), odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    size_t n = *count;
    for (; to - k >= 16 && room - n >= 16; k += 16) {
        const uint32_t* s = w.S + 3 * k;
        const __m512i s0 = _mm512_loadu_si512(s), s1 = _mm512_loadu_si512(s + 16), s2 = _mm512_loadu_si512(s + 32);
        __m512i slot[3];
        for (int o = 0; o < 3; ++o)
            slot[o] =
                _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(s0, pick[o], s1), high[o], pickHigh[o], s2);
        // A group with a corner outside a plane, or far out, is left to the
        // one-at-a-time path (whose clipping may add vertices).
        if (w.codes) {
            const __m512i codes = _mm512_or_si512(_mm512_or_si512(_mm512_i32gather_epi32(slot[0], w.codes, 1),
                                                                  _mm512_i32gather_epi32(slot[1], w.codes, 1)),
                                                  _mm512_i32gather_epi32(slot[2], w.codes, 1));
            if (_mm512_test_epi32_mask(codes, byte)) break;
        }
        // Each corner's x and y together, eight corners a gather.
        __m512 x[3], y[3];
        for (int o = 0; o < 3; ++o) {
            const __m512i at = _mm512_mullo_epi32(slot[o], stride);
            const __m512 first = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_castsi512_si256(at), w.data, 4));
            const __m512 second = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_extracti32x8_epi32(at, 1), w.data, 4));
            x[o] = _mm512_permutex2var_ps(first, evens, second);
            y[o] = _mm512_permutex2var_ps(first, odds, second);
        }
        // Emit: twice the signed area; none, or one that is not finite, drops
        // the triangle, and so does the cull mode.
        const __m512 area = _mm512_sub_ps(_mm512_mul_ps(_mm512_sub_ps(x[1], x[0]), _mm512_sub_ps(y[2], y[0])),
                                          _mm512_mul_ps(_mm512_sub_ps(x[2], x[0]), _mm512_sub_ps(y[1], y[0])));
        // (Quiet and signalling NaN, zeros of either sign, infinities.)
        __mmask16 kept = static_cast<__mmask16>(~_mm512_fpclass_ps_mask(area, 0x9F));
        const __mmask16 clockwise = _mm512_cmp_ps_mask(area, _mm512_setzero_ps(), _CMP_GT_OQ);
        if (w.cull == D3DCULL_CW) kept &= static_cast<__mmask16>(~clockwise);
        if (w.cull == D3DCULL_CCW) kept &= clockwise;
        // TriangleFixedBounds: the fixed-point corners, the pixel rows and
        // columns they reach within the clip rectangle, and an area on the grid.
        __m512i fields[16];
        for (int o = 0; o < 3; ++o) {
            fields[5 + o] = FixedOf(x[o]);
            fields[8 + o] = FixedOf(y[o]);
        }
        const __m512i *X = fields + 5, *Y = fields + 8;
        const __m512i minX = _mm512_min_epi32(_mm512_min_epi32(X[0], X[1]), X[2]);
        const __m512i maxX = _mm512_max_epi32(_mm512_max_epi32(X[0], X[1]), X[2]);
        const __m512i minY = _mm512_min_epi32(_mm512_min_epi32(Y[0], Y[1]), Y[2]);
        const __m512i maxY = _mm512_max_epi32(_mm512_max_epi32(Y[0], Y[1]), Y[2]);
        fields[11] = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(minX, subMask), kSubBits), clipLowX);
        fields[12] = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(minY, subMask), kSubBits), clipLowY);
        fields[13] = _mm512_min_epi32(_mm512_srai_epi32(maxX, kSubBits), clipHighX);
        fields[14] =
            _mm512_min_epi32(_mm512_srai_epi32(_mm512_sub_epi32(maxY, _mm512_set1_epi32(1)), kSubBits), clipHighY);
        kept &= _mm512_cmple_epi32_mask(fields[11], fields[13]) & _mm512_cmple_epi32_mask(fields[12], fields[14]);
        kept &= CrossNonZero(_mm512_sub_epi32(X[1], X[0]), _mm512_sub_epi32(Y[2], Y[0]), _mm512_sub_epi32(X[2], X[0]),
                             _mm512_sub_epi32(Y[1], Y[0]));
        // The kept ones' bounds lie within the clip rectangle: each pair as
        // two halves of a word.
        const __m512i halves = _mm512_set1_epi32(0xFFFF);
        fields[11] = _mm512_or_si512(_mm512_and_si512(fields[11], halves), _mm512_slli_epi32(fields[12], 16));
        fields[12] = _mm512_or_si512(_mm512_and_si512(fields[13], halves), _mm512_slli_epi32(fields[14], 16));
        fields[13] = _mm512_setzero_si512();
        fields[14] = _mm512_setzero_si512();
        // The records: a primitive's five words (its corners, kind 3 and
        // whether it faces away, point size 0), then its rows' eight.
        fields[0] = slot[0];
        fields[1] = slot[1];
        fields[2] = slot[2];
        fields[3] =
            _mm512_mask_or_epi32(triangle, static_cast<__mmask16>(~clockwise), triangle, _mm512_set1_epi32(1 << 8));
        fields[4] = _mm512_setzero_si512();
        fields[15] = _mm512_setzero_si512();
        Transpose16(fields);
        // Written in order, each at the next place, which only a kept one
        // takes (as Assembler::Push does).
        int32_t* prims = reinterpret_cast<int32_t*>(w.prims);
        int32_t* fixed = reinterpret_cast<int32_t*>(w.fixed);
        for (int j = 0; j < 16; ++j) {
            _mm512_mask_storeu_epi32(prims + 5 * n, 0x1F, fields[j]);
            _mm512_mask_storeu_epi32(fixed + 8 * n, 0xFF, _mm512_alignr_epi32(fields[j], fields[j], 5));
            n += (kept >> j) & 1;
        }
    }
    *count = n;
    return k;
#else
    (void)w;
    (void)to;
    (void)count;
    (void)room;
    return k;
#endif
}

size_t DrawIndexMarksSixteen(const uint8_t* done, size_t count, int64_t first, uint32_t* place, int64_t* distinct,
                             size_t* n) {
#if defined(SWD3D_WIDE_ASSEMBLY)
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i base = _mm512_set1_epi64(first);
    size_t s = 0, k = *n;
    for (; count - s >= 16; s += 16) {
        const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(done + s));
        const __mmask16 used = _mm_test_epi8_mask(marks, marks);
        if (!used) continue;
        // Each used mark's rank, and the used marks' indices in order.
        _mm512_storeu_si512(
            place + s, _mm512_maskz_expand_epi32(used, _mm512_add_epi32(iota, _mm512_set1_epi32(static_cast<int>(k)))));
        const __m512i at =
            _mm512_maskz_compress_epi32(used, _mm512_add_epi32(iota, _mm512_set1_epi32(static_cast<int>(s))));
        const unsigned c = static_cast<unsigned>(__builtin_popcount(used));
        _mm512_mask_storeu_epi64(distinct + k, static_cast<__mmask8>((1u << (c < 8 ? c : 8)) - 1),
                                 _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(at)), base));
        if (c > 8)
            _mm512_mask_storeu_epi64(distinct + k + 8, static_cast<__mmask8>((1u << (c - 8)) - 1),
                                     _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_extracti32x8_epi32(at, 1)), base));
        k += c;
    }
    *n = k;
    return s;
#else
    (void)done, (void)count, (void)first, (void)place, (void)distinct, (void)n;
    return 0;
#endif
}

size_t DrawIndexSlotsSixteen(const void* indices, bool wide, size_t count, uint32_t lowest, uint32_t* slots,
                             uint8_t* done) {
#if defined(SWD3D_WIDE_ASSEMBLY)
    const uint8_t* from = static_cast<const uint8_t*>(indices);
    const __m512i low = _mm512_set1_epi32(static_cast<int>(lowest));
    size_t i = 0;
    for (; count - i >= 16; i += 16) {
        const __m512i v =
            wide ? _mm512_loadu_si512(from + i * 4)
                 : _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i * 2)));
        const __m512i at = _mm512_sub_epi32(v, low);
        _mm512_storeu_si512(slots + i, at);
        for (size_t k = i; k < i + 16; ++k)
            done[slots[k]] = 1;
    }
    return i;
#else
    (void)indices, (void)wide, (void)count, (void)lowest, (void)slots, (void)done;
    return 0;
#endif
}

size_t DrawIndexPlacesSixteen(uint32_t* slots, const uint32_t* place, size_t count) {
#if defined(SWD3D_WIDE_ASSEMBLY)
    size_t i = 0;
    for (; count - i >= 16; i += 16) {
        const __m512i at = _mm512_loadu_si512(slots + i);
        _mm512_storeu_si512(slots + i, _mm512_i32gather_epi32(at, place, 4));
    }
    return i;
#else
    (void)slots, (void)place, (void)count;
    return 0;
#endif
}

uint64_t DrawPositionsSixteen(const DrawPositionsWide& w, size_t n) {
#if defined(SWD3D_WIDE_ASSEMBLY)
    // The same operations in the same order in each lane as the four-lane form.
    __m512 col[4][4];
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 4; ++j)
            col[r][j] = _mm512_set1_ps(w.m[r * 4 + j]);
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
    const __m512 guardX = _mm512_set1_ps(w.guardX), guardY = _mm512_set1_ps(w.guardY), near = _mm512_set1_ps(1e-6f);
    const __m512 vx = _mm512_set1_ps(w.vx), vy = _mm512_set1_ps(w.vy), vw = _mm512_set1_ps(w.vw);
    const __m512 vh = _mm512_set1_ps(w.vh), vz0 = _mm512_set1_ps(w.vz0), vzRange = _mm512_set1_ps(w.vzRange);
    const __m512 far = _mm512_set1_ps(1e6f);
    uint64_t rest = 0;
    for (size_t i = 0; i < n; i += 16) {
        const size_t lanes = n - i < 16 ? n - i : 16;
        const __mmask16 live = static_cast<__mmask16>((1u << lanes) - 1);
        const __m512 x = _mm512_loadu_ps(w.px + i), y = _mm512_loadu_ps(w.py + i), z = _mm512_loadu_ps(w.pz + i);
        __m512 pos[4];
        for (int j = 0; j < 4; ++j)
            pos[j] =
                _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, col[0][j]), _mm512_mul_ps(y, col[1][j])),
                                            _mm512_mul_ps(z, col[2][j])),
                              _mm512_mul_ps(one, col[3][j]));
        const __m512 cx = pos[0], cy = pos[1], cz = pos[2], cw = pos[3];
        const __m512 gx = _mm512_mul_ps(guardX, cw), gy = _mm512_mul_ps(guardY, cw);
        __m512i code = _mm512_setzero_si512();
        auto bit = [&](__mmask16 outside, int b) {
            code = _mm512_mask_or_epi32(code, outside, code, _mm512_set1_epi32(1 << b));
        };
        bit(_mm512_cmp_ps_mask(cz, zero, _CMP_LT_OS), 0);
        bit(_mm512_cmp_ps_mask(_mm512_sub_ps(cw, cz), zero, _CMP_LT_OS), 1);
        bit(_mm512_cmp_ps_mask(_mm512_sub_ps(near, cw), zero, _CMP_NLT_US), 2);
        bit(_mm512_cmp_ps_mask(_mm512_add_ps(cx, gx), zero, _CMP_LT_OS), 3);
        bit(_mm512_cmp_ps_mask(_mm512_sub_ps(gx, cx), zero, _CMP_LT_OS), 4);
        bit(_mm512_cmp_ps_mask(_mm512_add_ps(cy, gy), zero, _CMP_LT_OS), 5);
        bit(_mm512_cmp_ps_mask(_mm512_sub_ps(gy, cy), zero, _CMP_LT_OS), 6);
        const __mmask16 finite = _mm512_cmp_ps_mask(_mm512_sub_ps(cx, cx), zero, _CMP_EQ_OQ) &
                                 _mm512_cmp_ps_mask(_mm512_sub_ps(cy, cy), zero, _CMP_EQ_OQ) &
                                 _mm512_cmp_ps_mask(_mm512_sub_ps(cz, cz), zero, _CMP_EQ_OQ) &
                                 _mm512_cmp_ps_mask(_mm512_sub_ps(cw, cw), zero, _CMP_EQ_OQ);
        // ScreenPosition and FarCode (used where the code is 0).
        const __m512 iw = _mm512_div_ps(one, cw);
        const __m512 sx =
            _mm512_add_ps(vx, _mm512_mul_ps(_mm512_mul_ps(_mm512_add_ps(one, _mm512_mul_ps(cx, iw)), vw), half));
        const __m512 sy =
            _mm512_add_ps(vy, _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(one, _mm512_mul_ps(cy, iw)), vh), half));
        const __m512 sz = _mm512_add_ps(vz0, _mm512_mul_ps(_mm512_mul_ps(cz, iw), vzRange));
        const __mmask16 nearBoth = _mm512_cmp_ps_mask(_mm512_abs_ps(sx), far, _CMP_LT_OS) &
                                   _mm512_cmp_ps_mask(_mm512_abs_ps(sy), far, _CMP_LT_OS);
        const __mmask16 inside = _mm512_cmpeq_epi32_mask(code, _mm512_setzero_si512()) & finite & live;
        // Inside every plane: 0 near the viewport, Assembler::kFar beyond it.
        code = _mm512_mask_mov_epi32(code, inside & static_cast<__mmask16>(~nearBoth), _mm512_set1_epi32(0x80));
        alignas(16) uint8_t codes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(codes), _mm512_cvtepi32_epi8(code));
        for (size_t j = 0; j < lanes; ++j)
            w.codes[i + j] = codes[j];
        rest |= static_cast<uint64_t>(static_cast<__mmask16>(live & ~finite)) << i;
        // The screen positions vertex by vertex: lane 4L + k of the rows is
        // part L of quads[k].
        const __m512 t0 = _mm512_unpacklo_ps(sx, sy), t1 = _mm512_unpackhi_ps(sx, sy);
        const __m512 t2 = _mm512_unpacklo_ps(sz, iw), t3 = _mm512_unpackhi_ps(sz, iw);
        alignas(64) float quads[4][16];
        _mm512_store_ps(quads[0], _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2))));
        _mm512_store_ps(quads[1], _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2))));
        _mm512_store_ps(quads[2], _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3))));
        _mm512_store_ps(quads[3], _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3))));
        for (unsigned on = inside; on; on &= on - 1) {
            const int j = __builtin_ctz(on);
            _mm_storeu_ps(w.out[i + static_cast<size_t>(j)], _mm_load_ps(quads[j & 3] + 4 * (j >> 2)));
        }
    }
    return rest;
#else
    (void)w;
    (void)n;
    return 0;
#endif
}

}  // namespace swd3d

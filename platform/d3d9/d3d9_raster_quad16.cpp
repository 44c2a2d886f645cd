// The loop for screen-aligned 2D art (d3d9_raster_quad_loop.h) sixteen
// pixels at a time: a row, or two rows of eight (a glyph's whole width), per
// step. Only for processors with AVX-512 (F, BW, DQ and VL; chosen at run time
// by DrawScreenTriangle8); this file alone is built for them. Every lane
// performs the eight-pixel loop's operations, and the texels are fetched by
// its sampler eight lanes at a time, so the pixels are the same.

// GCC 12 takes the values its own AVX-512 intrinsics start from (left
// undefined on purpose) for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "platform/d3d9/d3d9_raster_quad.h"
#include "platform/d3d9/d3d9_raster_quad_loop.h"

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__)
#error "d3d9_raster_quad16.cpp must be built with -mavx512f -mavx512bw -mavx512dq -mavx512vl"
#endif

#include <immintrin.h>

namespace swd3d {

namespace {

// The wrappers d3d9_raster_lanes.h's steps call, sixteen lanes wide. A
// comparison gives a lane mask as the narrower wrappers do (every bit of a
// lane set where it holds).
struct Lanes16 {
    using F = __m512;
    using I = __m512i;
    static constexpr int kWidth = 16;
    SWD3D_INLINE static F FromMask(__mmask16 k) { return _mm512_castsi512_ps(_mm512_movm_epi32(k)); }
    SWD3D_INLINE static F Set(float v) { return _mm512_set1_ps(v); }
    SWD3D_INLINE static F Zero() { return _mm512_setzero_ps(); }
    SWD3D_INLINE static I SetI(int v) { return _mm512_set1_epi32(v); }
    SWD3D_INLINE static F Add(F a, F b) { return _mm512_add_ps(a, b); }
    SWD3D_INLINE static F Sub(F a, F b) { return _mm512_sub_ps(a, b); }
    SWD3D_INLINE static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
    SWD3D_INLINE static F Min(F a, F b) { return _mm512_min_ps(a, b); }
    SWD3D_INLINE static F Max(F a, F b) { return _mm512_max_ps(a, b); }
    SWD3D_INLINE static F And(F a, F b) { return _mm512_and_ps(a, b); }
    SWD3D_INLINE static F AndNot(F a, F b) { return _mm512_andnot_ps(a, b); }
    SWD3D_INLINE static F Lt(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ)); }
    SWD3D_INLINE static F Le(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_LE_OQ)); }
    SWD3D_INLINE static F Eq(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ)); }
    SWD3D_INLINE static F Neq(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_NEQ_UQ)); }
    SWD3D_INLINE static F Gt(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ)); }
    SWD3D_INLINE static F Ge(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_GE_OQ)); }
    SWD3D_INLINE static F AllSet() { return _mm512_castsi512_ps(_mm512_set1_epi32(-1)); }
    SWD3D_INLINE static int Mask(F m) { return _mm512_movepi32_mask(_mm512_castps_si512(m)); }
    SWD3D_INLINE static I Trunc(F v) { return _mm512_cvttps_epi32(v); }
    SWD3D_INLINE static F ToF(I v) { return _mm512_cvtepi32_ps(v); }
    SWD3D_INLINE static I AsI(F v) { return _mm512_castps_si512(v); }
    SWD3D_INLINE static F AsF(I v) { return _mm512_castsi512_ps(v); }
    SWD3D_INLINE static I AndI(I a, I b) { return _mm512_and_si512(a, b); }
    SWD3D_INLINE static I OrI(I a, I b) { return _mm512_or_si512(a, b); }
    SWD3D_INLINE static I AddI(I a, I b) { return _mm512_add_epi32(a, b); }
    SWD3D_INLINE static I GtI(I a, I b) { return _mm512_movm_epi32(_mm512_cmpgt_epi32_mask(a, b)); }
    template <int kShift>
    SWD3D_INLINE static I Shl(I v) {
        return _mm512_slli_epi32(v, kShift);
    }
    template <int kShift>
    SWD3D_INLINE static I Shr(I v) {
        return _mm512_srli_epi32(v, kShift);
    }
    // Each half as the eight-lane wrapper divides it by 255.
    SWD3D_INLINE static F Unit255(I v) {
        return Join(Lanes8::Unit255(_mm512_castsi512_si256(v)), Lanes8::Unit255(_mm512_extracti32x8_epi32(v, 1)));
    }
    SWD3D_INLINE static F Join(__m256 lo, __m256 hi) { return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1); }
    SWD3D_INLINE static I JoinI(__m256i lo, __m256i hi) {
        return _mm512_inserti32x8(_mm512_castsi256_si512(lo), hi, 1);
    }
};

// Sixteen lanes along one row, or over a block of two rows of eight pixels.
struct ScreenLanes16 {
    using L = Lanes16;
    static constexpr int kBlockColumns = 8;
    // Masked loads and stores: one row from lo, or lanes 0-7 from lo and 8-15
    // from hi. Lanes off the mask are neither read nor written.
    template <bool kBlock>
    SWD3D_INLINE static __m512 Load(const float* lo, const float* hi, __m512i m) {
        const __mmask16 k = _mm512_movepi32_mask(m);
        if constexpr (kBlock)
            return L::Join(_mm256_maskz_loadu_ps(static_cast<__mmask8>(k), lo),
                           _mm256_maskz_loadu_ps(static_cast<__mmask8>(k >> 8), hi));
        else
            return _mm512_maskz_loadu_ps(k, lo);
    }
    template <bool kBlock>
    SWD3D_INLINE static void Store(float* lo, float* hi, __m512i m, __m512 v) {
        const __mmask16 k = _mm512_movepi32_mask(m);
        if constexpr (kBlock) {
            _mm256_mask_storeu_ps(lo, static_cast<__mmask8>(k), _mm512_castps512_ps256(v));
            _mm256_mask_storeu_ps(hi, static_cast<__mmask8>(k >> 8), _mm512_extractf32x8_ps(v, 1));
        } else {
            _mm512_mask_storeu_ps(lo, k, v);
        }
    }
    SWD3D_INLINE static __m512 LaneX() { return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    SWD3D_INLINE static __m512i LaneIndex() {
        return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    SWD3D_INLINE static __m512 BlockX() { return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7); }
    SWD3D_INLINE static __m512i BlockIndex() {
        return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    SWD3D_INLINE static __m512 JoinRows(float a, float b) { return L::Join(_mm256_set1_ps(a), _mm256_set1_ps(b)); }
    SWD3D_INLINE static __m512i JoinRowsI(int a, int b) { return L::JoinI(_mm256_set1_epi32(a), _mm256_set1_epi32(b)); }
    // The texels of each half of the lanes as the eight-lane sampler fetches
    // them (a block's two rows each from their own window of the level).
    SWD3D_INLINE static void Sample(const PlainView& q, __m512 u, __m512 v, __m512* t) {
        __m256 lo[4], hi[4];
        LaneSamplePlain<Lanes8>(q, _mm512_castps512_ps256(u), _mm512_castps512_ps256(v), lo);
        LaneSamplePlain<Lanes8>(q, _mm512_extractf32x8_ps(u, 1), _mm512_extractf32x8_ps(v, 1), hi);
        for (int ch = 0; ch < 4; ++ch)
            t[ch] = L::Join(lo[ch], hi[ch]);
    }
};

}  // namespace

bool DrawScreenTriangle16(const QuadContext& qc, int key, int band, int bands) {
    return DrawScreenTriangle<ScreenLanes16>(qc, key, band, bands);
}

}  // namespace swd3d

#endif

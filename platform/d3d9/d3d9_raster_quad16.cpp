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

#if !defined(SWD3D_NO_WIDE_LOOPS)
namespace {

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
#endif

#if defined(SWD3D_NO_WIDE_LOOPS)
// Builds made without this form never choose it; asked all the same, it
// leaves the triangle to the other loops.
bool DrawScreenTriangle16(const QuadContext&, int, int, int) { return false; }

bool DrawScreenRectangle16(const QuadContext&, const ScreenRect&, int, int, int) { return false; }
#else
bool DrawScreenTriangle16(const QuadContext& qc, int key, int band, int bands) {
    return DrawScreenTriangle<ScreenLanes16>(qc, key, band, bands);
}

bool DrawScreenRectangle16(const QuadContext& qc, const ScreenRect& r, int key, int band, int bands) {
    return DrawScreenRectangle<ScreenLanes16>(qc, r, key, band, bands);
}
#endif

}  // namespace swd3d

#endif

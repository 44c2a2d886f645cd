// The loop for screen-aligned 2D art (d3d9_raster_quad_loop.h) sixteen
// pixels at a time: a row, or two rows of eight (a glyph's whole width), per
// step. Only for processors with AVX-512 (F, BW, DQ and VL; chosen at run time
// by DrawScreenTriangle8); this file alone is built for them. Every lane
// performs the eight-pixel loop's operations and reads the texels its
// sampler reads, so the pixels are the same.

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

#include <algorithm>

namespace swd3d {

#if !defined(SWD3D_NO_WIDE_LOOPS)
namespace {

// The texels of a level at sixteen indices. Where every index lies within a
// window of 16, 32, 64 or 128 texels from lane 0's or lane 15's, whichever is
// lower (a row of pixels along a row of texels, mirrored or not, at up to
// eight texels a pixel: a particle's picture minified, at one texel a pixel
// or magnified), they come from one to eight loads of that window, picked
// lane by lane; else from one gather. The same texels either way.
template <int kWindow>
SWD3D_INLINE bool TexelsWithin(__m512i spread, int first, int count) {
    // (A negative offset has every high bit set.)
    return first + kWindow <= count && _mm512_test_epi32_mask(spread, _mm512_set1_epi32(~(kWindow - 1))) == 0;
}

template <int kWindow>
struct TexelWindow {
    __m512i w[kWindow / 16];
    SWD3D_INLINE explicit TexelWindow(const uint32_t* p) {
        for (int k = 0; k < kWindow / 16; ++k)
            w[k] = _mm512_loadu_si512(p + 16 * k);
    }
    // The texels at offsets o (within the window) from its first.
    SWD3D_INLINE __m512i Pick(__m512i o) const {
        if constexpr (kWindow == 16) {
            return _mm512_permutexvar_epi32(o, w[0]);
        } else if constexpr (kWindow == 32) {
            return _mm512_permutex2var_epi32(w[0], o, w[1]);
        } else {
            // Pairs of loads picked from, then the lanes' picks by the bits
            // above: bit 5 chooses between pairs, bit 6 between their halves.
            __m512i pick[kWindow / 32];
            for (int k = 0; k < kWindow / 32; ++k)
                pick[k] = _mm512_permutex2var_epi32(w[2 * k], o, w[2 * k + 1]);
            const __mmask16 bit5 = _mm512_test_epi32_mask(o, _mm512_set1_epi32(32));
            const __m512i low = _mm512_mask_blend_epi32(bit5, pick[0], pick[1]);
            if constexpr (kWindow == 64) {
                return low;
            } else {
                const __m512i high = _mm512_mask_blend_epi32(bit5, pick[2], pick[3]);
                return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(o, _mm512_set1_epi32(64)), low, high);
            }
        }
    }
};

// The lower of lane 0's and lane 15's index: the window's first texel.
SWD3D_INLINE int TexelFirst(__m512i index) {
    const int a = _mm_cvtsi128_si32(_mm512_castsi512_si128(index));
    const int b = _mm_extract_epi32(_mm512_extracti32x4_epi32(index, 3), 3);
    return std::min(a, b);
}

SWD3D_INLINE __m512i TexelsGather(const PlainView& q, __m512i index) {
    return _mm512_i32gather_epi32(index, reinterpret_cast<const int*>(q.texels), 4);
}

SWD3D_INLINE int TexelCount(const PlainView& q) { return q.pitch * (q.hlast + 1); }

SWD3D_INLINE __m512i Texels16(const PlainView& q, __m512i index) {
    const int count = TexelCount(q);
    const int first = TexelFirst(index);
    const __m512i o = _mm512_sub_epi32(index, _mm512_set1_epi32(first));
    if (TexelsWithin<16>(o, first, count)) return TexelWindow<16>(q.texels + first).Pick(o);
    if (TexelsWithin<32>(o, first, count)) return TexelWindow<32>(q.texels + first).Pick(o);
    if (TexelsWithin<64>(o, first, count)) return TexelWindow<64>(q.texels + first).Pick(o);
    if (TexelsWithin<128>(o, first, count)) return TexelWindow<128>(q.texels + first).Pick(o);
    return TexelsGather(q, index);
}

// Two sets (a filtered sample's left and right neighbours on one texel row)
// from one window where both fit in it.
SWD3D_INLINE void TexelPair16(const PlainView& q, __m512i a, __m512i b, __m512i* outA, __m512i* outB) {
    const int count = TexelCount(q);
    const int first = TexelFirst(a);
    const __m512i f = _mm512_set1_epi32(first);
    const __m512i oa = _mm512_sub_epi32(a, f), ob = _mm512_sub_epi32(b, f);
    const __m512i spread = _mm512_or_si512(oa, ob);
    auto from = [&](const auto& window) SWD3D_LAMBDA_INLINE {
        *outA = window.Pick(oa);
        *outB = window.Pick(ob);
    };
    if (TexelsWithin<16>(spread, first, count)) {
        from(TexelWindow<16>(q.texels + first));
    } else if (TexelsWithin<32>(spread, first, count)) {
        from(TexelWindow<32>(q.texels + first));
    } else if (TexelsWithin<64>(spread, first, count)) {
        from(TexelWindow<64>(q.texels + first));
    } else if (TexelsWithin<128>(spread, first, count)) {
        from(TexelWindow<128>(q.texels + first));
    } else {
        *outA = TexelsGather(q, a);
        *outB = TexelsGather(q, b);
    }
}

// LaneTame, LaneFloor and LaneAddress sixteen lanes at a time: the same
// operations.
SWD3D_INLINE __m512 Tame16(__m512 f) {
    const __m512 t = _mm512_min_ps(_mm512_set1_ps(1.0e8f), _mm512_max_ps(_mm512_set1_ps(-1.0e8f), f));
    return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(f, f, _CMP_ORD_Q), t);
}

SWD3D_INLINE __m512i Floor16(__m512 f) {
    const __m512i i = _mm512_cvttps_epi32(f);
    return _mm512_mask_sub_epi32(i, _mm512_cmp_ps_mask(f, _mm512_cvtepi32_ps(i), _CMP_LT_OQ), i, _mm512_set1_epi32(1));
}

SWD3D_INLINE __m512i Address16(__m512i i, int last, bool repeat) {
    return repeat ? _mm512_and_si512(i, _mm512_set1_epi32(last))
                  : _mm512_min_epi32(_mm512_max_epi32(i, _mm512_setzero_si512()), _mm512_set1_epi32(last));
}

// LaneSamplePlain sixteen lanes at a time along one row: the same texels,
// weights and order of operations, so the same colours.
SWD3D_INLINE void SamplePlain16(const PlainView& q, __m512 u, __m512 v, __m512* out) {
    const __m512 scale = _mm512_set1_ps(1.0f / 255.0f);
    const __m512i byte = _mm512_set1_epi32(255);
    auto chan = [&](__m512i texels, int ch) SWD3D_LAMBDA_INLINE {
        switch (ch) {
        case 0: return _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(texels, 16), byte));
        case 1: return _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(texels, 8), byte));
        case 2: return _mm512_cvtepi32_ps(_mm512_and_si512(texels, byte));
        default: return _mm512_cvtepi32_ps(_mm512_srli_epi32(texels, 24));
        }
    };
    const __m512i pitch = _mm512_set1_epi32(q.pitch);
    if (!q.linear) {
        const __m512i x = Address16(Floor16(Tame16(_mm512_mul_ps(u, _mm512_set1_ps(q.fw)))), q.wlast, q.repeatU);
        const __m512i y = Address16(Floor16(Tame16(_mm512_mul_ps(v, _mm512_set1_ps(q.fh)))), q.hlast, q.repeatV);
        const __m512i c = Texels16(q, _mm512_add_epi32(_mm512_mullo_epi32(y, pitch), x));
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = _mm512_mul_ps(chan(c, ch), scale);
        return;
    }
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 fx = Tame16(_mm512_sub_ps(_mm512_mul_ps(u, _mm512_set1_ps(q.fw)), half));
    const __m512 fy = Tame16(_mm512_sub_ps(_mm512_mul_ps(v, _mm512_set1_ps(q.fh)), half));
    const __m512i x0 = Floor16(fx), y0 = Floor16(fy);
    const __m512 ax = _mm512_sub_ps(fx, _mm512_cvtepi32_ps(x0)), ay = _mm512_sub_ps(fy, _mm512_cvtepi32_ps(y0));
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i xa = Address16(x0, q.wlast, q.repeatU);
    const __m512i xb = Address16(_mm512_add_epi32(x0, one), q.wlast, q.repeatU);
    const __m512i ya = _mm512_mullo_epi32(Address16(y0, q.hlast, q.repeatV), pitch);
    const __m512i yb = _mm512_mullo_epi32(Address16(_mm512_add_epi32(y0, one), q.hlast, q.repeatV), pitch);
    __m512i c00, c10, c01, c11;
    TexelPair16(q, _mm512_add_epi32(ya, xa), _mm512_add_epi32(ya, xb), &c00, &c10);
    TexelPair16(q, _mm512_add_epi32(yb, xa), _mm512_add_epi32(yb, xb), &c01, &c11);
    auto lerp = [](__m512 a, __m512 b, __m512 t)
                    SWD3D_LAMBDA_INLINE { return _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), t)); };
    auto bilerp = [&](int ch) SWD3D_LAMBDA_INLINE {
        const __m512 top = lerp(chan(c00, ch), chan(c10, ch), ax);
        const __m512 bottom = lerp(chan(c01, ch), chan(c11, ch), ax);
        return _mm512_mul_ps(lerp(top, bottom, ay), scale);
    };
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = bilerp(ch);
    // Where every texel is opaque the filtered alpha is 255 / 255 = 1 exactly
    // (each lerp of equal values gives the value), as the sampler takes it.
    const __m512i all = _mm512_and_si512(_mm512_and_si512(c00, c10), _mm512_and_si512(c01, c11));
    if (_mm512_cmpeq_epi32_mask(_mm512_srli_epi32(all, 24), byte) == 0xFFFF)
        out[3] = _mm512_set1_ps(1.0f);
    else
        out[3] = bilerp(3);
}

// Sixteen lanes along one row, or over a block of two rows of eight pixels.
struct ScreenLanes16 {
    using L = Lanes16;
    static constexpr int kBlockColumns = 8;
    SWD3D_INLINE static __m512 LaneX() { return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    SWD3D_INLINE static __m512i LaneIndex() { return L::Iota(); }
    SWD3D_INLINE static __m512 BlockX() { return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7); }
    SWD3D_INLINE static __m512i BlockIndex() {
        return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    SWD3D_INLINE static __m512 JoinRows(float a, float b) { return L::Halves(a, b); }
    SWD3D_INLINE static __m512i JoinRowsI(int a, int b) { return L::HalvesI(a, b); }
    // Along a row all sixteen lanes sample at once; a block's two rows are
    // sampled as the eight-lane sampler samples them, each from its own
    // window of the level.
    SWD3D_INLINE static void Sample(const PlainView& q, __m512 u, __m512 v, __m512* t, bool block) {
        if (block) {
            __m256 lo[4], hi[4];
            LaneSamplePlain<Lanes8>(q, _mm512_castps512_ps256(u), _mm512_castps512_ps256(v), lo);
            LaneSamplePlain<Lanes8>(q, _mm512_extractf32x8_ps(u, 1), _mm512_extractf32x8_ps(v, 1), hi);
            for (int ch = 0; ch < 4; ++ch)
                t[ch] = L::Join(lo[ch], hi[ch]);
        } else {
            SamplePlain16(q, u, v, t);
        }
    }
    // The texels at the lanes' indices, and at two sets of them (a filtered
    // sample's left and right neighbours): a block's halves as the eight-lane
    // loop reads them.
    SWD3D_INLINE static __m512i Texels(const PlainView& q, __m512i index, bool block) {
        if (block) {
            const int count = TexelCount(q);
            return L::JoinI(LaneTexels<Lanes8>(q.texels, count, _mm512_castsi512_si256(index)),
                            LaneTexels<Lanes8>(q.texels, count, _mm512_extracti32x8_epi32(index, 1)));
        } else {
            return Texels16(q, index);
        }
    }
    SWD3D_INLINE static void TexelPair(const PlainView& q, __m512i a, __m512i b, __m512i* outA, __m512i* outB,
                                       bool block) {
        if (block) {
            const int count = TexelCount(q);
            __m256i a0, a1, b0, b1;
            LaneTexelPair<Lanes8>(q.texels, count, _mm512_castsi512_si256(a), _mm512_castsi512_si256(b), &a0, &b0);
            LaneTexelPair<Lanes8>(q.texels, count, _mm512_extracti32x8_epi32(a, 1), _mm512_extracti32x8_epi32(b, 1),
                                  &a1, &b1);
            *outA = L::JoinI(a0, a1);
            *outB = L::JoinI(b0, b1);
        } else {
            TexelPair16(q, a, b, outA, outB);
        }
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

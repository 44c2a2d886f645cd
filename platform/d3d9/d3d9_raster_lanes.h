#pragma once

// The pixel loops' steps written once for any lane width: Lanes4 wraps the
// four-lane intrinsics (d3d9_raster_sse2.cpp), Lanes8 the eight-lane ones
// (d3d9_raster_avx2.cpp, built for AVX2), Lanes16 the sixteen-lane ones
// (d3d9_raster_avx512.cpp and the screen-art loop, built for AVX-512). Each
// wrapper is the one intrinsic its loop used before, so every width still
// performs the scalar loop's operations lane by lane and the pixels stay the
// same.
//
// Everything here has internal linkage: the two files are built with
// different instruction sets, and no copy compiled for one may be picked by
// the linker for the other.

#include "platform/d3d9/d3d9_raster_local.h"

#if defined(__SSE2__)

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// A lambda handed to the shared steps is inlined as the code it stands for.
#define SWD3D_LAMBDA_INLINE __attribute__((always_inline))

namespace swd3d {
namespace {

struct Lanes4 {
    using F = __m128;
    using I = __m128i;
    static constexpr int kWidth = 4;
    SWD3D_INLINE static F Set(float v) { return _mm_set1_ps(v); }
    SWD3D_INLINE static F Zero() { return _mm_setzero_ps(); }
    SWD3D_INLINE static I SetI(int v) { return _mm_set1_epi32(v); }
    SWD3D_INLINE static F Add(F a, F b) { return _mm_add_ps(a, b); }
    SWD3D_INLINE static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
    SWD3D_INLINE static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    SWD3D_INLINE static F Div(F a, F b) { return _mm_div_ps(a, b); }
    SWD3D_INLINE static F Min(F a, F b) { return _mm_min_ps(a, b); }
    SWD3D_INLINE static F Max(F a, F b) { return _mm_max_ps(a, b); }
    SWD3D_INLINE static F And(F a, F b) { return _mm_and_ps(a, b); }
    SWD3D_INLINE static F AndNot(F a, F b) { return _mm_andnot_ps(a, b); }
    SWD3D_INLINE static F Lt(F a, F b) { return _mm_cmplt_ps(a, b); }
    SWD3D_INLINE static F Le(F a, F b) { return _mm_cmple_ps(a, b); }
    SWD3D_INLINE static F Eq(F a, F b) { return _mm_cmpeq_ps(a, b); }
    SWD3D_INLINE static F Neq(F a, F b) { return _mm_cmpneq_ps(a, b); }
    SWD3D_INLINE static F Gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
    SWD3D_INLINE static F Ge(F a, F b) { return _mm_cmpge_ps(a, b); }
    SWD3D_INLINE static F Ngt(F a, F b) { return _mm_cmpngt_ps(a, b); }
    SWD3D_INLINE static F Nle(F a, F b) { return _mm_cmpnle_ps(a, b); }
    SWD3D_INLINE static F Sqrt(F v) { return _mm_sqrt_ps(v); }
    SWD3D_INLINE static F AllSet() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
    SWD3D_INLINE static int Mask(F m) { return _mm_movemask_ps(m); }
    SWD3D_INLINE static I Trunc(F v) { return _mm_cvttps_epi32(v); }
    SWD3D_INLINE static F ToF(I v) { return _mm_cvtepi32_ps(v); }
    SWD3D_INLINE static I AsI(F v) { return _mm_castps_si128(v); }
    SWD3D_INLINE static I AndI(I a, I b) { return _mm_and_si128(a, b); }
    SWD3D_INLINE static I OrI(I a, I b) { return _mm_or_si128(a, b); }
    SWD3D_INLINE static F AsF(I v) { return _mm_castsi128_ps(v); }
    SWD3D_INLINE static F Ord(F a) { return _mm_cmpord_ps(a, a); }
    SWD3D_INLINE static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
    SWD3D_INLINE static I EqI(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    // The lanes' minimum and maximum by a compare (SSE2 has no such instruction).
    SWD3D_INLINE static I MinI(I a, I b) {
        const I m = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, a));
    }
    SWD3D_INLINE static I MaxI(I a, I b) {
        const I m = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }
    // a * b lane by lane for products that fit in 32 bits (low halves of the
    // even and odd lanes' 64-bit products).
    SWD3D_INLINE static I MulI(I a, int b) {
        const I k = _mm_set1_epi32(b);
        const I even = _mm_mul_epu32(a, k), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), k);
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    SWD3D_INLINE static F Select(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    SWD3D_INLINE static I SelectI(I mask, I a, I b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    SWD3D_INLINE static I GtI(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    SWD3D_INLINE static I ShlBy(I v, int count) { return _mm_sll_epi32(v, _mm_cvtsi32_si128(count)); }
    SWD3D_INLINE static void StoreI(int32_t* out, I v) { _mm_store_si128(reinterpret_cast<I*>(out), v); }
    // Channel byte kShift / 8 of each lane, as a float.
    template <int kShift>
    SWD3D_INLINE static F ByteF(I v) {
        if constexpr (kShift == 24) return _mm_cvtepi32_ps(_mm_srli_epi32(v, 24));
        return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, kShift), _mm_set1_epi32(255)));
    }
    // The texels at base[index] and base[index + 1] of each lane (left and
    // right neighbours adjacent in memory).
    SWD3D_INLINE static void GatherPairs(const uint32_t* base, I index, I* left, I* right) {
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<I*>(at), index);
        const I p0 = _mm_loadl_epi64(reinterpret_cast<const I*>(base + at[0]));
        const I p1 = _mm_loadl_epi64(reinterpret_cast<const I*>(base + at[1]));
        const I p2 = _mm_loadl_epi64(reinterpret_cast<const I*>(base + at[2]));
        const I p3 = _mm_loadl_epi64(reinterpret_cast<const I*>(base + at[3]));
        const I lo = _mm_unpacklo_epi32(p0, p1), hi = _mm_unpacklo_epi32(p2, p3);
        *left = _mm_unpacklo_epi64(lo, hi);
        *right = _mm_unpackhi_epi64(lo, hi);
    }
    // Integers 0-255 divided by 255 as the float division rounds them: the
    // product with 1/255 in double precision, rounded to float, is that
    // quotient for every such integer (checked for all 256), and costs less
    // than a division.
    SWD3D_INLINE static F Unit255(I v) {
        const __m128d k = _mm_set1_pd(1.0 / 255.0);
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(v), k));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)), k));
        return _mm_movelh_ps(lo, hi);
    }
    // The 32-bit values at base[index] of each lane.
    SWD3D_INLINE static I Gather(const uint32_t* base, I index) {
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<I*>(at), index);
        return _mm_setr_epi32(static_cast<int>(base[at[0]]), static_cast<int>(base[at[1]]),
                              static_cast<int>(base[at[2]]), static_cast<int>(base[at[3]]));
    }
    SWD3D_INLINE static I Iota() { return _mm_setr_epi32(0, 1, 2, 3); }
    SWD3D_INLINE static F Load(const float* p) { return _mm_load_ps(p); }
    SWD3D_INLINE static void Store(float* p, F v) { _mm_store_ps(p, v); }
    // Lane 0 to the first half's lanes, b to the second's.
    SWD3D_INLINE static F Halves(float a, float b) { return _mm_setr_ps(a, a, b, b); }
    SWD3D_INLINE static I HalvesI(int a, int b) { return _mm_setr_epi32(a, a, b, b); }
    // No masked loads and stores: the loops read and write whole vectors of
    // pixels, through a small copy where fewer are covered.
    static constexpr bool kMaskedMemory = false;
    static constexpr bool kScattered = false;
    // No lane-wise shuffle: neighbour pairs are always gathered.
    static constexpr int kPairWindow = 0;
    SWD3D_INLINE static bool InPairWindow(I) { return false; }
    SWD3D_INLINE static void FromPairWindow(const uint32_t*, I, I*, I*) {}
    SWD3D_INLINE static F LoadU(const float* p) { return _mm_loadu_ps(p); }
    SWD3D_INLINE static void StoreU(float* p, F v) { _mm_storeu_ps(p, v); }
    SWD3D_INLINE static int FirstI(I v) { return _mm_cvtsi128_si32(v); }
    // Offsets from lane 0's texel that one load serves: here (no lane-wise
    // shuffle in SSE2) only consecutive texels.
    SWD3D_INLINE static bool InWindow(I offset) { return _mm_movemask_epi8(_mm_cmpeq_epi32(offset, Iota())) == 0xFFFF; }
    SWD3D_INLINE static I FromWindow(const uint32_t* p, I) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
    template <int kShift>
    SWD3D_INLINE static I Shl(I v) {
        return _mm_slli_epi32(v, kShift);
    }
    template <int kShift>
    SWD3D_INLINE static I Shr(I v) {
        return _mm_srli_epi32(v, kShift);
    }
};

#if defined(__AVX2__)
struct Lanes8 {
    using F = __m256;
    using I = __m256i;
    static constexpr int kWidth = 8;
    SWD3D_INLINE static F Set(float v) { return _mm256_set1_ps(v); }
    SWD3D_INLINE static F Zero() { return _mm256_setzero_ps(); }
    SWD3D_INLINE static I SetI(int v) { return _mm256_set1_epi32(v); }
    SWD3D_INLINE static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    SWD3D_INLINE static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    SWD3D_INLINE static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    SWD3D_INLINE static F Div(F a, F b) { return _mm256_div_ps(a, b); }
    SWD3D_INLINE static F Min(F a, F b) { return _mm256_min_ps(a, b); }
    SWD3D_INLINE static F Max(F a, F b) { return _mm256_max_ps(a, b); }
    SWD3D_INLINE static F And(F a, F b) { return _mm256_and_ps(a, b); }
    SWD3D_INLINE static F AndNot(F a, F b) { return _mm256_andnot_ps(a, b); }
    SWD3D_INLINE static F Lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    SWD3D_INLINE static F Le(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    SWD3D_INLINE static F Eq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    SWD3D_INLINE static F Neq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
    SWD3D_INLINE static F Gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    SWD3D_INLINE static F Ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    SWD3D_INLINE static F Ngt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGT_UQ); }
    SWD3D_INLINE static F Nle(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
    SWD3D_INLINE static F Sqrt(F v) { return _mm256_sqrt_ps(v); }
    SWD3D_INLINE static F AllSet() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
    SWD3D_INLINE static int Mask(F m) { return _mm256_movemask_ps(m); }
    SWD3D_INLINE static I Trunc(F v) { return _mm256_cvttps_epi32(v); }
    SWD3D_INLINE static F ToF(I v) { return _mm256_cvtepi32_ps(v); }
    SWD3D_INLINE static I AsI(F v) { return _mm256_castps_si256(v); }
    SWD3D_INLINE static I AndI(I a, I b) { return _mm256_and_si256(a, b); }
    SWD3D_INLINE static I OrI(I a, I b) { return _mm256_or_si256(a, b); }
    SWD3D_INLINE static F AsF(I v) { return _mm256_castsi256_ps(v); }
    SWD3D_INLINE static F Ord(F a) { return _mm256_cmp_ps(a, a, _CMP_ORD_Q); }
    SWD3D_INLINE static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
    SWD3D_INLINE static I EqI(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    SWD3D_INLINE static I MinI(I a, I b) { return _mm256_min_epi32(a, b); }
    SWD3D_INLINE static I MaxI(I a, I b) { return _mm256_max_epi32(a, b); }
    SWD3D_INLINE static I MulI(I a, int b) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(b)); }
    SWD3D_INLINE static F Select(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
    SWD3D_INLINE static I SelectI(I mask, I a, I b) { return _mm256_blendv_epi8(b, a, mask); }
    SWD3D_INLINE static I GtI(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    SWD3D_INLINE static I ShlBy(I v, int count) { return _mm256_sll_epi32(v, _mm_cvtsi32_si128(count)); }
    SWD3D_INLINE static void StoreI(int32_t* out, I v) { _mm256_store_si256(reinterpret_cast<I*>(out), v); }
    // Red and green move to the low byte of each lane in one shuffle.
    template <int kShift>
    SWD3D_INLINE static F ByteF(I v) {
        if constexpr (kShift == 24) {
            return _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24));
        } else if constexpr (kShift == 0) {
            return _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(255)));
        } else {
            constexpr char b = kShift / 8, z = -1;
            const I pick = _mm256_setr_epi8(b, z, z, z, b + 4, z, z, z, b + 8, z, z, z, b + 12, z, z, z, b, z, z, z,
                                            b + 4, z, z, z, b + 8, z, z, z, b + 12, z, z, z);
            return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, pick));
        }
    }
    // Each pair of neighbours by one 64-bit load (even dwords the left
    // texels, odd ones the right), which measured faster than gathers:
    // pairs 0, 1, 4, 5 in one register and 2, 3, 6, 7 in the other, so that
    // one shuffle within each half gives the lanes in order. The indices are
    // read back from memory one by one: those loads take the load ports,
    // where taking each index out of its lane took two operations on the
    // ports that the filtering around it needs.
    SWD3D_INLINE static void GatherPairs(const uint32_t* base, I index, I* left, I* right) {
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<I*>(at), index);
        auto two = [&](int a, int b) SWD3D_LAMBDA_INLINE {
            const __m128d pair = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[a])));
            return _mm_castpd_ps(_mm_loadh_pd(pair, reinterpret_cast<const double*>(base + at[b])));
        };
        const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0, 1)), two(4, 5), 1);
        const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2, 3)), two(6, 7), 1);
        *left = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        *right = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    SWD3D_INLINE static F Unit255(I v) {
        const __m256d k = _mm256_set1_pd(1.0 / 255.0);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), k));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), k));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    }
    SWD3D_INLINE static I Gather(const uint32_t* base, I index) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
    }
    // Rounded towards minus infinity, as a float.
    SWD3D_INLINE static F Floor(F v) { return _mm256_floor_ps(v); }
    SWD3D_INLINE static int FirstI(I v) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(v)); }
    SWD3D_INLINE static I Iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    SWD3D_INLINE static F Load(const float* p) { return _mm256_load_ps(p); }
    SWD3D_INLINE static void Store(float* p, F v) { _mm256_store_ps(p, v); }
    SWD3D_INLINE static F Halves(float a, float b) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(a)), _mm_set1_ps(b), 1);
    }
    SWD3D_INLINE static I HalvesI(int a, int b) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(a)), _mm_set1_epi32(b), 1);
    }
    // Masked loads and stores: lanes off the mask are neither read nor
    // written, along one row (Masked) or over two rows' halves (lanes 0-3 at
    // lo, 4-7 at hi).
    static constexpr bool kMaskedMemory = true;
    static constexpr bool kScattered = false;
    SWD3D_INLINE static F LoadU(const float* p) { return _mm256_loadu_ps(p); }
    SWD3D_INLINE static void StoreU(float* p, F v) { _mm256_storeu_ps(p, v); }
    SWD3D_INLINE static F LoadMasked(const float* p, I m) { return _mm256_maskload_ps(p, m); }
    SWD3D_INLINE static void StoreMasked(float* p, I m, F v) { _mm256_maskstore_ps(p, m, v); }
    SWD3D_INLINE static F LoadHalves(const float* lo, const float* hi, I m) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_maskload_ps(lo, _mm256_castsi256_si128(m))),
                                    _mm_maskload_ps(hi, _mm256_extracti128_si256(m, 1)), 1);
    }
    SWD3D_INLINE static void StoreHalves(float* lo, float* hi, I m, F v) {
        _mm_maskstore_ps(lo, _mm256_castsi256_si128(m), _mm256_castps256_ps128(v));
        _mm_maskstore_ps(hi, _mm256_extracti128_si256(m, 1), _mm256_extractf128_ps(v, 1));
    }
    // Every lane over two rows' halves.
    SWD3D_INLINE static F LoadHalvesU(const float* lo, const float* hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
    }
    SWD3D_INLINE static void StoreHalvesU(float* lo, float* hi, F v) {
        _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
        _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
    }
    // Offsets 0-7 from lane 0's texel: one load and a lane-wise shuffle.
    SWD3D_INLINE static bool InWindow(I offset) { return _mm256_testz_si256(offset, _mm256_set1_epi32(~(kWidth - 1))); }
    SWD3D_INLINE static I FromWindow(const uint32_t* p, I offset) {
        return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const I*>(p)), offset);
    }
    // Pairs of neighbours at offsets 0-14 (left) and 1-15 (right) from lane
    // 0's left texel: two loads, each lane picking from either by its offset.
    static constexpr int kPairWindow = 16;
    SWD3D_INLINE static bool InPairWindow(I offset) {
        return _mm256_testz_si256(_mm256_or_si256(offset, _mm256_add_epi32(offset, _mm256_set1_epi32(1))),
                                  _mm256_set1_epi32(~(kPairWindow - 1)));
    }
    SWD3D_INLINE static void FromPairWindow(const uint32_t* p, I offset, I* left, I* right) {
        const __m256 lo = _mm256_loadu_ps(reinterpret_cast<const float*>(p));
        const __m256 hi = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 8));
        // Offsets 8-15 (bit 3, moved to the sign bit) pick from the second load.
        auto pick = [&](I o) SWD3D_LAMBDA_INLINE {
            return _mm256_castps_si256(_mm256_blendv_ps(_mm256_permutevar8x32_ps(lo, o),
                                                        _mm256_permutevar8x32_ps(hi, o),
                                                        _mm256_castsi256_ps(_mm256_slli_epi32(o, 28))));
        };
        *left = pick(offset);
        *right = pick(_mm256_add_epi32(offset, _mm256_set1_epi32(1)));
    }
    template <int kShift>
    SWD3D_INLINE static I Shl(I v) {
        return _mm256_slli_epi32(v, kShift);
    }
    template <int kShift>
    SWD3D_INLINE static I Shr(I v) {
        return _mm256_srli_epi32(v, kShift);
    }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
// The wrappers the shared steps call, sixteen lanes wide. A
// comparison gives a lane mask as the narrower wrappers do (every bit of a
// lane set where it holds), and a selection or a masked access reads a lane's
// mask by its sign bit, as the narrower wrappers' blends do.
struct Lanes16 {
    using F = __m512;
    using I = __m512i;
    static constexpr int kWidth = 16;
    SWD3D_INLINE static F FromMask(__mmask16 k) { return _mm512_castsi512_ps(_mm512_movm_epi32(k)); }
    SWD3D_INLINE static __mmask16 ToMask(I m) { return _mm512_movepi32_mask(m); }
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
    SWD3D_INLINE static F Ngt(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_NGT_UQ)); }
    SWD3D_INLINE static F Nle(F a, F b) { return FromMask(_mm512_cmp_ps_mask(a, b, _CMP_NLE_UQ)); }
    SWD3D_INLINE static F Sqrt(F v) { return _mm512_sqrt_ps(v); }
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
    SWD3D_INLINE static F Div(F a, F b) { return _mm512_div_ps(a, b); }
    SWD3D_INLINE static F Ord(F a) { return FromMask(_mm512_cmp_ps_mask(a, a, _CMP_ORD_Q)); }
    SWD3D_INLINE static I EqI(I a, I b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
    SWD3D_INLINE static I MinI(I a, I b) { return _mm512_min_epi32(a, b); }
    SWD3D_INLINE static I MaxI(I a, I b) { return _mm512_max_epi32(a, b); }
    SWD3D_INLINE static I MulI(I a, int b) { return _mm512_mullo_epi32(a, _mm512_set1_epi32(b)); }
    SWD3D_INLINE static F Select(F mask, F a, F b) { return _mm512_mask_blend_ps(ToMask(AsI(mask)), b, a); }
    SWD3D_INLINE static I SelectI(I mask, I a, I b) { return _mm512_mask_blend_epi32(ToMask(mask), b, a); }
    SWD3D_INLINE static I ShlBy(I v, int count) { return _mm512_sll_epi32(v, _mm_cvtsi32_si128(count)); }
    // (Arrays of the shared steps are aligned for the eight-lane wrapper only.)
    SWD3D_INLINE static void StoreI(int32_t* out, I v) { _mm512_storeu_si512(out, v); }
    SWD3D_INLINE static F Load(const float* p) { return _mm512_loadu_ps(p); }
    SWD3D_INLINE static void Store(float* p, F v) { _mm512_storeu_ps(p, v); }
    // Red and green move to the low byte of each lane in one shuffle.
    template <int kShift>
    SWD3D_INLINE static F ByteF(I v) {
        if constexpr (kShift == 24) {
            return _mm512_cvtepi32_ps(_mm512_srli_epi32(v, 24));
        } else if constexpr (kShift == 0) {
            return _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(255)));
        } else {
            constexpr char b = kShift / 8, z = -1;
            const I pick =
                _mm512_broadcast_i32x4(_mm_setr_epi8(b, z, z, z, b + 4, z, z, z, b + 8, z, z, z, b + 12, z, z, z));
            return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(v, pick));
        }
    }
    // Each pair of neighbours by one 64-bit element of two gathers (lanes
    // 0-7, then 8-15), the left texels from their even dwords and the right
    // ones from their odd dwords.
    SWD3D_INLINE static void GatherPairs(const uint32_t* base, I index, I* left, I* right) {
        const __m512i lo = _mm512_i32gather_epi64(_mm512_castsi512_si256(index), base, 4);
        const __m512i hi = _mm512_i32gather_epi64(_mm512_extracti32x8_epi32(index, 1), base, 4);
        const I even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        *left = _mm512_permutex2var_epi32(lo, even, hi);
        *right = _mm512_permutex2var_epi32(lo, _mm512_add_epi32(even, _mm512_set1_epi32(1)), hi);
    }
    SWD3D_INLINE static I Gather(const uint32_t* base, I index) { return _mm512_i32gather_epi32(index, base, 4); }
    // Rounded towards minus infinity, as a float.
    SWD3D_INLINE static F Floor(F v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    SWD3D_INLINE static int FirstI(I v) { return _mm_cvtsi128_si32(_mm512_castsi512_si128(v)); }
    SWD3D_INLINE static I Iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    SWD3D_INLINE static F Halves(float a, float b) { return Join(_mm256_set1_ps(a), _mm256_set1_ps(b)); }
    SWD3D_INLINE static I HalvesI(int a, int b) { return JoinI(_mm256_set1_epi32(a), _mm256_set1_epi32(b)); }
    // Masked loads and stores: lanes off the mask are neither read nor
    // written, along one row (Masked) or over two rows' halves (lanes 0-7 at
    // lo, 8-15 at hi).
    static constexpr bool kMaskedMemory = true;
    SWD3D_INLINE static F LoadU(const float* p) { return _mm512_loadu_ps(p); }
    SWD3D_INLINE static void StoreU(float* p, F v) { _mm512_storeu_ps(p, v); }
    SWD3D_INLINE static F LoadMasked(const float* p, I m) { return _mm512_maskz_loadu_ps(ToMask(m), p); }
    SWD3D_INLINE static void StoreMasked(float* p, I m, F v) { _mm512_mask_storeu_ps(p, ToMask(m), v); }
    // Scattered pixels: lane k's at byte offset at[k] from p.
    static constexpr bool kScattered = true;
    SWD3D_INLINE static F GatherMasked(const float* p, I at, I m) {
        return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), ToMask(m), at, p, 1);
    }
    SWD3D_INLINE static void ScatterMasked(float* p, I at, I m, F v) {
        _mm512_mask_i32scatter_ps(p, ToMask(m), at, v, 1);
    }
    // What a packet of scattered pixels (LanePacketDraw) needs: aligned
    // loads, lanes picked by index, products of integers, stores and the
    // lanes of a bit mask.
    SWD3D_INLINE static F LoadA(const float* p) { return _mm512_load_ps(p); }
    SWD3D_INLINE static I LoadIA(const int32_t* p) { return _mm512_load_si512(p); }
    SWD3D_INLINE static F Permute(I index, F v) { return _mm512_permutexvar_ps(index, v); }
    // Lane k taking lane index[k] of lo's and hi's thirty-two.
    SWD3D_INLINE static F PermuteTwo(I index, F lo, F hi) { return _mm512_permutex2var_ps(lo, index, hi); }
    SWD3D_INLINE static I MulI(I a, I b) { return _mm512_mullo_epi32(a, b); }
    SWD3D_INLINE static I ShiftLeftI(I v, int n) { return _mm512_sll_epi32(v, _mm_cvtsi32_si128(n)); }
    // The lanes whose bits are set in `on` stored one after the other from p;
    // all sixteen lanes stored from p. (Packed in a register and stored
    // whole: the compressing store to memory is far slower on some
    // processors.)
    SWD3D_INLINE static void CompressBits(int32_t* p, int on, I v) {
        _mm512_storeu_si512(p, _mm512_maskz_compress_epi32(static_cast<__mmask16>(on), v));
    }
    SWD3D_INLINE static void StoreIU(int32_t* p, I v) { _mm512_storeu_si512(p, v); }
    // A packet's place: the column in the low 16 bits, the row in the high.
    SWD3D_INLINE static I PlaceColumn(I v) { return _mm512_and_si512(v, _mm512_set1_epi32(0xFFFF)); }
    SWD3D_INLINE static I PlaceRow(I v) { return _mm512_srli_epi32(v, 16); }
    // A narrow triangle's edge over a vector of pixels whose two halves
    // each cover eight columns (a row pair's block, or a row sixteen columns
    // wide): ColumnSteps(a) holds a * j for the columns j, and
    // EdgeInside(e0, e1, steps) has the bits of the lanes where the edge
    // function, e0 at the first half's first pixel and e1 at the second's,
    // is above 0 (in 64 bits, exact for any edge).
    SWD3D_INLINE static I ColumnSteps(int64_t a) {
        return _mm512_mullo_epi64(_mm512_set1_epi64(a), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    }
    SWD3D_INLINE static int EdgeInside(int64_t e0, int64_t e1, I steps) {
        const __m512i zero = _mm512_setzero_si512();
        const int lo = _mm512_cmpgt_epi64_mask(_mm512_add_epi64(_mm512_set1_epi64(e0), steps), zero);
        const int hi = _mm512_cmpgt_epi64_mask(_mm512_add_epi64(_mm512_set1_epi64(e1), steps), zero);
        return lo | hi << 8;
    }
    SWD3D_INLINE static I LanesOf(int on) { return _mm512_movm_epi32(static_cast<__mmask16>(on)); }
    SWD3D_INLINE static F LoadHalves(const float* lo, const float* hi, I m) {
        const __mmask16 k = ToMask(m);
        return Join(_mm256_maskz_loadu_ps(static_cast<__mmask8>(k), lo),
                    _mm256_maskz_loadu_ps(static_cast<__mmask8>(k >> 8), hi));
    }
    SWD3D_INLINE static void StoreHalves(float* lo, float* hi, I m, F v) {
        const __mmask16 k = ToMask(m);
        _mm256_mask_storeu_ps(lo, static_cast<__mmask8>(k), _mm512_castps512_ps256(v));
        _mm256_mask_storeu_ps(hi, static_cast<__mmask8>(k >> 8), _mm512_extractf32x8_ps(v, 1));
    }
    // Every lane over two rows' halves.
    SWD3D_INLINE static F LoadHalvesU(const float* lo, const float* hi) {
        return Join(_mm256_loadu_ps(lo), _mm256_loadu_ps(hi));
    }
    SWD3D_INLINE static void StoreHalvesU(float* lo, float* hi, F v) {
        _mm256_storeu_ps(lo, _mm512_castps512_ps256(v));
        _mm256_storeu_ps(hi, _mm512_extractf32x8_ps(v, 1));
    }
    // Offsets 0-15 from lane 0's texel: one load and a lane-wise shuffle.
    SWD3D_INLINE static bool InWindow(I offset) {
        return _mm512_test_epi32_mask(offset, _mm512_set1_epi32(~(kWidth - 1))) == 0;
    }
    SWD3D_INLINE static I FromWindow(const uint32_t* p, I offset) {
        return _mm512_permutexvar_epi32(offset, _mm512_loadu_si512(p));
    }
    // Pairs of neighbours at offsets 0-30 (left) and 1-31 (right) from lane
    // 0's left texel: two loads, each lane picking from both by its offset.
    static constexpr int kPairWindow = 32;
    SWD3D_INLINE static bool InPairWindow(I offset) {
        return _mm512_test_epi32_mask(_mm512_or_si512(offset, _mm512_add_epi32(offset, _mm512_set1_epi32(1))),
                                      _mm512_set1_epi32(~(kPairWindow - 1))) == 0;
    }
    SWD3D_INLINE static void FromPairWindow(const uint32_t* p, I offset, I* left, I* right) {
        const I lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 16);
        *left = _mm512_permutex2var_epi32(lo, offset, hi);
        *right = _mm512_permutex2var_epi32(lo, _mm512_add_epi32(offset, _mm512_set1_epi32(1)), hi);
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
#endif

// How the lanes' pixels are read and written: a whole vector along a row,
// the lanes of a mask along a row, the lanes of a mask over two rows' halves
// (lanes of the first half at lo, the rest at hi), or every lane over two
// rows' halves. Lanes off the mask keep their pixels: the whole forms read
// and write every lane, the pixels of lanes off the mask written back as
// they were read, so a loop takes them only where every lane's column lies
// within rows its band owns. The form is chosen per vector at run time, so
// that each flavour carries one copy of the pixel pipeline for all of them
// (widths without masked memory read and write whole rows only).
// The sixteen-lane loop has one form more: pixels scattered anywhere in the
// rows, lane k's at byte offset at[k] from lo (a packet of small triangles'
// pixels, RasterPacket).
enum LaneMemory { kLaneWhole, kLaneMaskedRow, kLaneMaskedHalves, kLaneWholeHalves, kLaneScattered };

template <class L>
SWD3D_INLINE typename L::F LaneLoad(int memory, const float* lo, const float* hi, int x, typename L::I m,
                                    typename L::I at = typename L::I()) {
    if constexpr (L::kScattered) {
        if (memory == kLaneScattered) return L::GatherMasked(lo, at, m);
    }
    if constexpr (L::kMaskedMemory) {
        if (memory == kLaneWhole) return L::LoadU(lo + x);
        if (memory == kLaneMaskedRow) return L::LoadMasked(lo + x, m);
        if (memory == kLaneWholeHalves) return L::LoadHalvesU(lo + x, hi + x);
        return L::LoadHalves(lo + x, hi + x, m);
    } else {
        return L::LoadU(lo + x);
    }
}

template <class L>
SWD3D_INLINE void LaneStore(int memory, float* lo, float* hi, int x, typename L::I m, typename L::F v,
                            typename L::I at = typename L::I()) {
    if constexpr (L::kScattered) {
        if (memory == kLaneScattered) return L::ScatterMasked(lo, at, m, v);
    }
    if constexpr (L::kMaskedMemory) {
        if (memory == kLaneWhole) return L::StoreU(lo + x, L::Select(L::AsF(m), v, L::LoadU(lo + x)));
        if (memory == kLaneMaskedRow) return L::StoreMasked(lo + x, m, v);
        if (memory == kLaneWholeHalves)
            return L::StoreHalvesU(lo + x, hi + x, L::Select(L::AsF(m), v, L::LoadHalvesU(lo + x, hi + x)));
        return L::StoreHalves(lo + x, hi + x, m, v);
    }
    L::StoreU(lo + x, L::Select(L::AsF(m), v, L::LoadU(lo + x)));
}

// The form of a vector's memory at column x, over two rows' halves (`block`)
// or along a row, in rows of `width` pixels: whole wherever the rows hold
// every lane's column. The screen-art loops take it for every vector: their
// art and particles lie scattered over the target, mostly outside the
// caches, where on some processors masked loads and stores cost far more
// than plain ones (particles 24 pixels wide scattered over an 800 x 600
// target took up to twice as long a pixel masked).
template <class L>
SWD3D_INLINE int LaneMemoryAt(bool block, int x, int width) {
    constexpr int kW = L::kWidth;
    if (block) return L::kMaskedMemory && x + kW / 2 <= width ? kLaneWholeHalves : kLaneMaskedHalves;
    return x + kW <= width ? kLaneWhole : kLaneMaskedRow;
}

// Sat() lane by lane: clamps to [0, 1], a NaN becomes 0.
template <class L>
SWD3D_INLINE typename L::F LaneSat(typename L::F v) {
    return L::Min(L::Max(v, L::Zero()), L::Set(1.0f));
}

// std::clamp(v, 0, 1) lane by lane (a NaN stays NaN).
template <class L>
SWD3D_INLINE typename L::F LaneClampDepth(typename L::F v) {
    return L::Min(L::Set(1.0f), L::Max(L::Zero(), v));
}

template <class L>
SWD3D_INLINE typename L::F LaneLerp(typename L::F a, typename L::F b, typename L::F t) {
    return L::Add(a, L::Mul(L::Sub(b, a), t));
}

// Tame() lane by lane: within +-1e8, a NaN becomes 0.
template <class L>
SWD3D_INLINE typename L::F LaneTame(typename L::F f) {
    return L::And(L::Min(L::Set(1.0e8f), L::Max(L::Set(-1.0e8f), f)), L::Ord(f));
}

// FloorInt() lane by lane.
template <class L>
SWD3D_INLINE typename L::I LaneFloor(typename L::F f) {
    const typename L::I i = L::Trunc(f);
    return L::AddI(i, L::AsI(L::Lt(f, L::ToF(i))));
}

// FloorInt() lane by lane for values within int range, and the same floor
// as a float in *floored: one rounding and one conversion where the lanes
// can round (the floor of such a float is an integer the float holds
// exactly), else LaneFloor and its conversion back.
template <class L>
SWD3D_INLINE typename L::I LaneFloorBoth(typename L::F f, typename L::F* floored) {
    if constexpr (requires { L::Floor(f); }) {
        *floored = L::Floor(f);
        return L::Trunc(*floored);
    } else {
        const typename L::I i = LaneFloor<L>(f);
        *floored = L::ToF(i);
        return i;
    }
}

// A texel coordinate kept on the level as Wrap() keeps it: repeated (the
// size a power of two, last = size - 1) or clamped to [0, last].
template <class L>
SWD3D_INLINE typename L::I LaneAddress(typename L::I i, int last, bool repeat) {
    return repeat ? L::AndI(i, L::SetI(last)) : L::MinI(L::MaxI(i, L::SetI(0)), L::SetI(last));
}

// The texels at base[index] of each lane, base holding `count` texels. Where
// every lane's index lies within the kWidth texels from lane 0's (a picture
// drawn along a row at one texel a pixel or magnified, as 2D art, text and
// stretched video are) they come from one load of that window, picked lane by
// lane, instead of a gather: the same texels.
template <class L>
SWD3D_INLINE typename L::I LaneTexels(const uint32_t* base, int count, typename L::I index) {
    const int first = L::FirstI(index);
    const typename L::I offset = L::AddI(index, L::SetI(-first));
    if (first + L::kWidth <= count && L::InWindow(offset)) return L::FromWindow(base + first, offset);
    return L::Gather(base, index);
}

// Two such sets of texels (a bilinear sample's left and right neighbours on
// one row) from one window where both fit in it.
template <class L>
SWD3D_INLINE void LaneTexelPair(const uint32_t* base, int count, typename L::I left, typename L::I right,
                                typename L::I* outLeft, typename L::I* outRight) {
    const int first = L::FirstI(left);
    const typename L::I a = L::AddI(left, L::SetI(-first)), b = L::AddI(right, L::SetI(-first));
    if (first + L::kWidth <= count && L::InWindow(a) && L::InWindow(b)) {
        *outLeft = L::FromWindow(base + first, a);
        *outRight = L::FromWindow(base + first, b);
        return;
    }
    *outLeft = LaneTexels<L>(base, count, left);
    *outRight = LaneTexels<L>(base, count, right);
}

// The texels at base[index] and base[index + 1] of each lane, base holding
// `count` texels and no index at the last column of its row. Where every
// lane's pair lies within L::kPairWindow texels from lane 0's left one (a row
// of pixels along a row of texels at up to two texels a pixel, as the
// levels of a floor or a wall seen at a grazing angle are read) they come
// from the loads of that window, picked lane by lane, instead of gathers: the
// same texels.
template <class L>
SWD3D_INLINE void LaneNeighbours(const uint32_t* base, int count, typename L::I index, typename L::I* left,
                                 typename L::I* right) {
    if constexpr (L::kPairWindow > 0) {
        const int first = L::FirstI(index);
        const typename L::I offset = L::AddI(index, L::SetI(-first));
        if (first + L::kPairWindow <= count && L::InPairWindow(offset)) {
            L::FromPairWindow(base + first, offset, left, right);
            return;
        }
    }
    L::GatherPairs(base, index, left, right);
}

// Mode 4: SampleLevel on one level of any size, at points or bilinearly,
// each axis clamped or repeating, lane by lane with its operations: the
// same texels, weights and order of operations, so the same colours.
template <class L>
SWD3D_INLINE void LaneSamplePlain(const PlainView& q, typename L::F u, typename L::F v, typename L::F* out) {
    using F = typename L::F;
    using I = typename L::I;
    const F scale = L::Set(1.0f / 255.0f);
    const I byte = L::SetI(255);
    auto chan = [&](I texels, int ch) SWD3D_LAMBDA_INLINE {
        switch (ch) {
        case 0: return L::ToF(L::AndI(L::template Shr<16>(texels), byte));
        case 1: return L::ToF(L::AndI(L::template Shr<8>(texels), byte));
        case 2: return L::ToF(L::AndI(texels, byte));
        default: return L::ToF(L::template Shr<24>(texels));
        }
    };
    if (!q.linear) {
        const I x = LaneAddress<L>(LaneFloor<L>(LaneTame<L>(L::Mul(u, L::Set(q.fw)))), q.wlast, q.repeatU);
        const I y = LaneAddress<L>(LaneFloor<L>(LaneTame<L>(L::Mul(v, L::Set(q.fh)))), q.hlast, q.repeatV);
        const I c = LaneTexels<L>(q.texels, q.pitch * (q.hlast + 1), L::AddI(L::MulI(y, q.pitch), x));
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = L::Mul(chan(c, ch), scale);
        return;
    }
    const F fx = LaneTame<L>(L::Sub(L::Mul(u, L::Set(q.fw)), L::Set(0.5f)));
    const F fy = LaneTame<L>(L::Sub(L::Mul(v, L::Set(q.fh)), L::Set(0.5f)));
    const I x0 = LaneFloor<L>(fx), y0 = LaneFloor<L>(fy);
    const F ax = L::Sub(fx, L::ToF(x0)), ay = L::Sub(fy, L::ToF(y0));
    const I one = L::SetI(1);
    const I xa = LaneAddress<L>(x0, q.wlast, q.repeatU), xb = LaneAddress<L>(L::AddI(x0, one), q.wlast, q.repeatU);
    const I ya = L::MulI(LaneAddress<L>(y0, q.hlast, q.repeatV), q.pitch);
    const I yb = L::MulI(LaneAddress<L>(L::AddI(y0, one), q.hlast, q.repeatV), q.pitch);
    const int count = q.pitch * (q.hlast + 1);
    I c00, c10, c01, c11;
    LaneTexelPair<L>(q.texels, count, L::AddI(ya, xa), L::AddI(ya, xb), &c00, &c10);
    LaneTexelPair<L>(q.texels, count, L::AddI(yb, xa), L::AddI(yb, xb), &c01, &c11);
    auto bilerp = [&](int ch) SWD3D_LAMBDA_INLINE {
        const F top = LaneLerp<L>(chan(c00, ch), chan(c10, ch), ax);
        const F bottom = LaneLerp<L>(chan(c01, ch), chan(c11, ch), ax);
        return L::Mul(LaneLerp<L>(top, bottom, ay), scale);
    };
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = bilerp(ch);
    // Where every texel is opaque the filtered alpha is 255 / 255 = 1 exactly
    // (each lerp of equal values gives the value).
    const I all = L::AndI(L::AndI(c00, c10), L::AndI(c01, c11));
    if (L::Mask(L::AsF(L::EqI(L::template Shr<24>(all), byte))) == (1 << L::kWidth) - 1)
        out[3] = L::Set(1.0f);
    else
        out[3] = bilerp(3);
}

// The four texels' channel ch filtered with the weights ax and ay, as
// SampleLevel filters them (in 0..255 units, scaled once at the end).
template <class L, int kShift>
SWD3D_INLINE typename L::F LaneBilerp(typename L::I c00, typename L::I c10, typename L::I c01, typename L::I c11,
                                      typename L::F ax, typename L::F ay) {
    const typename L::F top = LaneLerp<L>(L::template ByteF<kShift>(c00), L::template ByteF<kShift>(c10), ax);
    const typename L::F bottom = LaneLerp<L>(L::template ByteF<kShift>(c01), L::template ByteF<kShift>(c11), ax);
    return L::Mul(LaneLerp<L>(top, bottom, ay), L::Set(1.0f / 255.0f));
}

// Modes 1 and 3: a bilinear sample of a repeating power-of-two level, as
// SampleLevel takes it. kOpaque: alpha 1 without filtering where every texel
// is opaque (each lerp of equal values gives the value, and 255 / 255 is 1);
// worth its test on base levels, seldom on the smaller ones.
template <class L, bool kOpaque>
SWD3D_INLINE void LaneSampleBilinearWrap(const LevelView& q, typename L::F u, typename L::F v, typename L::F* out) {
    using F = typename L::F;
    using I = typename L::I;
    const F fx = LaneTame<L>(L::Sub(L::Mul(u, L::Set(q.fw)), L::Set(0.5f)));
    const F fy = LaneTame<L>(L::Sub(L::Mul(v, L::Set(q.fh)), L::Set(0.5f)));
    F floorX, floorY;
    const I x0 = LaneFloorBoth<L>(fx, &floorX), y0 = LaneFloorBoth<L>(fy, &floorY);
    const F ax = L::Sub(fx, floorX), ay = L::Sub(fy, floorY);
    const I one = L::SetI(1), wm = L::SetI(q.wmask), hm = L::SetI(q.hmask);
    const I xa = L::AndI(x0, wm);
    const I ya = L::ShlBy(L::AndI(y0, hm), q.shift), yb = L::ShlBy(L::AndI(L::AddI(y0, one), hm), q.shift);
    const I ia = L::AddI(ya, xa), ib = L::AddI(yb, xa);
    I c00, c10, c01, c11;
    if (!L::Mask(L::AsF(L::EqI(xa, wm)))) {
        // No pixel is at the last column, so each pair of horizontal
        // neighbours is adjacent in memory.
        const int count = (q.hmask + 1) << q.shift;
        LaneNeighbours<L>(q.texels, count, ia, &c00, &c10);
        LaneNeighbours<L>(q.texels, count, ib, &c01, &c11);
    } else {
        const I xb = L::AndI(L::AddI(x0, one), wm);
        c00 = L::Gather(q.texels, ia);
        c10 = L::Gather(q.texels, L::AddI(ya, xb));
        c01 = L::Gather(q.texels, ib);
        c11 = L::Gather(q.texels, L::AddI(yb, xb));
    }
    out[0] = LaneBilerp<L, 16>(c00, c10, c01, c11, ax, ay);
    out[1] = LaneBilerp<L, 8>(c00, c10, c01, c11, ax, ay);
    out[2] = LaneBilerp<L, 0>(c00, c10, c01, c11, ax, ay);
    if constexpr (kOpaque) {
        const I all = L::AndI(L::AndI(c00, c10), L::AndI(c01, c11));
        if (L::Mask(L::AsF(L::EqI(L::template Shr<24>(all), L::SetI(255)))) == (1 << L::kWidth) - 1) {
            out[3] = L::Set(1.0f);
            return;
        }
    }
    out[3] = LaneBilerp<L, 24>(c00, c10, c01, c11, ax, ay);
}

// LevelOfDetail() lane by lane, with its operations.
template <class L>
SWD3D_INLINE typename L::F LaneLevelOfDetail(typename L::F rho2, typename L::F bias) {
    using F = typename L::F;
    const typename L::I bits = L::AsI(rho2);
    const F log2 = L::Add(L::ToF(L::AddI(L::template Shr<23>(bits), L::SetI(-127))),
                          L::Mul(L::ToF(L::AndI(bits, L::SetI(0x7FFFFF))), L::Set(1.0f / 8388608.0f)));
    const F lod = L::Select(L::Gt(rho2, L::Zero()), L::Mul(L::Set(0.5f), log2), L::Set(-100.0f));
    return L::Min(L::Max(L::Add(lod, bias), L::Set(-100.0f)), L::Set(100.0f));
}

// Mode 3: the level of detail of each pixel as SampleWithLod computes it, the
// level (or the two levels and the weight between them) as SampleFace picks
// them, then one bilinear sample of the lanes for each level in use.
// *guess is the level the stage's previous vector took: nearly every vector
// lies on one level, most often its neighbour's, and then its texels are read
// from that level straight away. Which level to read then depends on no
// value of this vector, so the reads need not wait for its level of detail
// (only the branch and the weights do).
template <class L>
SWD3D_INLINE void LaneSampleMip(const QuadStage& q, typename L::F u, typename L::F v, typename L::F w,
                                typename L::F active, int* guess, typename L::F* out) {
    using F = typename L::F;
    using I = typename L::I;
    // out + (next - out) * weight, as SampleFace mixes them. Where the
    // weight of every lane in `lanes` is 0 (magnified pixels, whose second
    // level SampleFace does not read) the mix would give back out: the next
    // level is not read.
    auto mix = [](F* r, const LevelView& next, F nu, F nv, F weight, F lanes) SWD3D_LAMBDA_INLINE {
        if (!L::Mask(L::And(L::Neq(weight, L::Zero()), lanes))) return;
        F n[4];
        LaneSampleBilinearWrap<L, false>(next, nu, nv, n);
        for (int ch = 0; ch < 4; ++ch)
            r[ch] = L::Add(r[ch], L::Mul(L::Sub(n[ch], r[ch]), weight));
    };
    if (q.constantLod) {
        // Every pixel takes the same level (and weight): no lane needs another.
        LaneSampleBilinearWrap<L, false>(q.views[q.constantLevel], u, v, out);
        if (q.trilinear && q.constantLevel < q.last)
            mix(out, q.views[q.constantLevel + 1], u, v, L::Set(q.constantWeight), active);
        return;
    }
    const F qdx = L::Set(q.qdx), qdy = L::Set(q.qdy);
    const F dudx = L::Mul(L::Sub(L::Set(q.udx), L::Mul(u, qdx)), w);
    const F dvdx = L::Mul(L::Sub(L::Set(q.vdx), L::Mul(v, qdx)), w);
    const F dudy = L::Mul(L::Sub(L::Set(q.udy), L::Mul(u, qdy)), w);
    const F dvdy = L::Mul(L::Sub(L::Set(q.vdy), L::Mul(v, qdy)), w);
    const F W = L::Set(q.W), H = L::Set(q.H);
    const F ax = L::Mul(dudx, W), ay = L::Mul(dvdx, H), bx = L::Mul(dudy, W), by = L::Mul(dvdy, H);
    const F a = L::Add(L::Mul(ax, ax), L::Mul(ay, ay));
    const F b = L::Add(L::Mul(bx, bx), L::Mul(by, by));
    const F lod = LaneLevelOfDetail<L>(L::Max(b, a), L::Set(q.bias));  // std::max(a, b), NaN included
    // Magnified pixels (lod <= 0) take the first level.
    const I minified = L::AsI(L::Gt(lod, L::Zero()));
    const I base = L::SetI(q.base), last = L::SetI(q.last);
    F floorStep;
    const I step = LaneFloorBoth<L>(q.trilinear ? lod : L::Add(lod, L::Set(0.5f)), &floorStep);
    I level = L::AddI(base, step);
    level = L::SelectI(minified, L::SelectI(L::GtI(level, last), last, level), base);
    const F weight = L::And(L::AsF(minified), L::Sub(lod, floorStep));
    const int guessed = *guess;
    if (!L::Mask(L::AndNot(L::AsF(L::EqI(level, L::SetI(guessed))), active))) {
        // Every written lane on the guessed level (a weight of 0 keeps the
        // first level's colour).
        LaneSampleBilinearWrap<L, false>(q.views[guessed], u, v, out);
        if (q.trilinear && guessed < q.last) mix(out, q.views[guessed + 1], u, v, weight, active);
        return;
    }
    alignas(32) int32_t levels[L::kWidth];
    L::StoreI(levels, level);
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = L::Zero();
    int live = L::Mask(active);
    *guess = levels[__builtin_ctz(static_cast<unsigned>(live))];
    while (live) {
        const int l = levels[__builtin_ctz(static_cast<unsigned>(live))];
        const F lanes = L::And(active, L::AsF(L::EqI(level, L::SetI(l))));
        live &= ~L::Mask(lanes);
        F r[4];
        LaneSampleBilinearWrap<L, false>(q.views[l], u, v, r);
        if (q.trilinear && l < q.last) mix(r, q.views[l + 1], u, v, weight, lanes);
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = L::Select(lanes, r[ch], out[ch]);
    }
}

// Compare() lane by lane: the lanes where `a func b` holds.
template <class L>
SWD3D_INLINE typename L::F LaneCompare(int func, typename L::F a, typename L::F b) {
    switch (func) {
    case D3DCMP_NEVER: return L::Zero();
    case D3DCMP_LESS: return L::Lt(a, b);
    case D3DCMP_EQUAL: return L::Eq(a, b);
    case D3DCMP_LESSEQUAL: return L::Le(a, b);
    case D3DCMP_GREATER: return L::Gt(a, b);
    case D3DCMP_NOTEQUAL: return L::Neq(a, b);
    case D3DCMP_GREATEREQUAL: return L::Ge(a, b);
    default: return L::AllSet();
    }
}

// A blend factor's channel ch, as the general pipeline computes it from the
// saturated source and the destination.
template <class L>
SWD3D_INLINE typename L::F LaneFactor(int factor, const typename L::F* src, const typename L::F* dst,
                                      const float* constant, int ch) {
    const typename L::F one = L::Set(1.0f);
    switch (factor) {
    case D3DBLEND_ZERO: return L::Zero();
    case D3DBLEND_SRCCOLOR: return src[ch];
    case D3DBLEND_INVSRCCOLOR: return L::Sub(one, src[ch]);
    case D3DBLEND_SRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA: return L::Sub(one, src[3]);
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return L::Sub(one, dst[3]);
    case D3DBLEND_DESTCOLOR: return dst[ch];
    case D3DBLEND_INVDESTCOLOR: return L::Sub(one, dst[ch]);
    case D3DBLEND_BLENDFACTOR: return L::Set(constant[ch]);
    case D3DBLEND_INVBLENDFACTOR: return L::Set(1 - constant[ch]);
    default: return one;
    }
}

// The lanes whose alpha, rounded to a byte, passes the alpha test.
template <class L>
SWD3D_INLINE typename L::F LaneAlphaPass(const FastPlan& plan, typename L::F alpha) {
    typename L::I a = L::Trunc(L::Add(L::Mul(LaneSat<L>(alpha), L::Set(255.0f)), L::Set(0.5f)));
    return LaneCompare<L>(plan.alphaFunc, L::ToF(a), L::Set(plan.alphaRef));
}

// e^x of lanes with x <= 0, to within a few units in the last place: x = n ln 2 + r
// with |r| <= ln 2 / 2, e^r by its degree-7 series fit, 2^n put into the exponent.
// Below -87 (where e^x leaves the normal floats) the lanes give e^-87, which a
// fog factor rounds to 0 like the exact value; x above 0 is taken as 0.
template <class L>
SWD3D_INLINE typename L::F LaneExpNonPositive(typename L::F x) {
    using F = typename L::F;
    x = L::Max(L::Min(x, L::Zero()), L::Set(-87.0f));
    const typename L::I n = L::Trunc(L::Sub(L::Mul(x, L::Set(1.44269504088896341f)), L::Set(0.5f)));
    const F fn = L::ToF(n);
    const F r = L::Sub(L::Sub(x, L::Mul(fn, L::Set(0.693359375f))), L::Mul(fn, L::Set(-2.12194440e-4f)));
    F p = L::Set(1.9875691500e-4f);
    p = L::Add(L::Mul(p, r), L::Set(1.3981999507e-3f));
    p = L::Add(L::Mul(p, r), L::Set(8.3334519073e-3f));
    p = L::Add(L::Mul(p, r), L::Set(4.1665795894e-2f));
    p = L::Add(L::Mul(p, r), L::Set(1.6666665459e-1f));
    p = L::Add(L::Mul(p, r), L::Set(5.0000001201e-1f));
    p = L::Add(L::Add(L::Mul(L::Mul(p, r), r), r), L::Set(1.0f));
    const F scale = L::AsF(L::ShlBy(L::AddI(n, L::SetI(127)), 23));
    return L::Mul(p, scale);
}

// Mixes the fog colour into the red, green and blue of the lanes by their fog
// factors: the table fog's from the depth z or the eye distance w (linear, or
// exponential in the distance or its square), the vertex fog's from vertexFog()
// (its plane's value, read only there) times w.
template <class L, typename VertexFog>
SWD3D_INLINE void LaneFog(const QuadContext& qc, typename L::F z, typename L::F w, VertexFog&& vertexFog,
                          typename L::F* out) {
    using F = typename L::F;
    const RasterSetup& s = *qc.s;
    F fog;
    if (!qc.plan->tableFog) {
        fog = LaneSat<L>(L::Mul(vertexFog(), w));
    } else if (s.fogMode == D3DFOG_EXP || s.fogMode == D3DFOG_EXP2) {
        F d = L::Mul(L::Set(s.fogDensity), s.fogUseW ? w : z);
        if (s.fogMode == D3DFOG_EXP2) d = L::Mul(d, d);
        fog = LaneSat<L>(LaneExpNonPositive<L>(L::Sub(L::Zero(), d)));
    } else if (s.fogEnd == s.fogStart)
        fog = L::And(L::Lt(s.fogUseW ? w : z, L::Set(s.fogEnd)), L::Set(1.0f));
    else
        fog = LaneSat<L>(L::Div(L::Sub(L::Set(s.fogEnd), s.fogUseW ? w : z), L::Set(s.fogEnd - s.fogStart)));
    F inv = L::Sub(L::Set(1.0f), fog);
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = L::Add(L::Mul(out[ch], fog), L::Mul(L::Set(s.fogColor[ch]), inv));
}

// One channel's byte of packed pixels.
template <class L, int kShift>
SWD3D_INLINE typename L::I LaneByte(typename L::I v) {
    if constexpr (kShift == 24)
        return L::template Shr<24>(v);
    else if constexpr (kShift == 0)
        return L::AndI(v, L::SetI(255));
    else
        return L::AndI(L::template Shr<kShift>(v), L::SetI(255));
}

// The target's bytes (v, one in each lane) as the general pipeline reads
// them, each divided by 255: the byte times the two parts of 1/255, the first
// with 9 significant bits so that its product is exact. The sum rounds to the
// correctly rounded quotient for every byte (checked for all 256), with a
// conversion and three operations instead of a widening to double precision.
template <class L>
SWD3D_INLINE typename L::F LaneUnitByteSplit(typename L::I v) {
    const typename L::F b = L::ToF(v);
    return L::Add(L::Mul(b, L::Set(0x1.01p-8f)), L::Mul(b, L::Set(0x1.010102p-24f)));
}

// The same quotients, the split form sixteen lanes at a time (the screen-art
// loop's and the general loop's widest form); the narrower loops keep the
// widening, which measured faster in the eight-lane general loop where its
// two constants cost more registers.
template <class L>
SWD3D_INLINE typename L::F LaneUnitByte(typename L::I v) {
    if constexpr (L::kWidth == 16)
        return LaneUnitByteSplit<L>(v);
    else
        return L::Unit255(v);
}

// The colour of the written lanes (`active`) blended with the target (kBlend)
// and packed to bytes, with `opaque` (the alpha byte of a target without
// alpha) set. loadOld() gives the target's pixels; it is only called where
// they are read.
template <class L, bool kBlend, typename LoadOld>
SWD3D_INLINE typename L::I LaneBlendPack(const QuadContext& qc, typename L::F* color, typename L::F active,
                                         typename L::I opaque, LoadOld&& loadOld) {
    using F = typename L::F;
    using I = typename L::I;
    const F one = L::Set(1.0f);
    if constexpr (kBlend) {
        const FastPlan& plan = *qc.plan;
        F src[4];
        for (int ch = 0; ch < 4; ++ch)
            src[ch] = LaneSat<L>(color[ch]);
        const bool alphaBlend = plan.srcBlend == D3DBLEND_SRCALPHA && plan.dstBlend == D3DBLEND_INVSRCALPHA;
        // Where every written lane's alpha is 1, source-alpha blending gives
        // the source itself (src * 1 + dst * 0, the old pixel finite): the
        // target is not read.
        const bool opaqueSource = alphaBlend && !L::Mask(L::AndNot(L::Eq(src[3], one), active));
        if (!opaqueSource) {
            const I o = L::OrI(loadOld(), opaque);
            // Each byte divided by 255, as the general pipeline reads the target.
            F dst[4] = {LaneUnitByte<L>(LaneByte<L, 16>(o)), LaneUnitByte<L>(LaneByte<L, 8>(o)),
                        LaneUnitByte<L>(LaneByte<L, 0>(o)), LaneUnitByte<L>(LaneByte<L, 24>(o))};
            if (alphaBlend) {
                // The common case without the factors' switch; the same operations.
                F df = L::Sub(one, src[3]);
                for (int ch = 0; ch < 4; ++ch)
                    color[ch] = L::Add(L::Mul(src[ch], src[3]), L::Mul(dst[ch], df));
            } else {
                const float* k = qc.s->blendFactor;
                for (int ch = 0; ch < 4; ++ch)
                    color[ch] = L::Add(L::Mul(src[ch], LaneFactor<L>(plan.srcBlend, src, dst, k, ch)),
                                       L::Mul(dst[ch], LaneFactor<L>(plan.dstBlend, src, dst, k, ch)));
            }
        }
    }
    const F k255 = L::Set(255.0f), half = L::Set(0.5f);
    I bytes[4];
    for (int ch = 0; ch < 4; ++ch)
        bytes[ch] = L::Trunc(L::Add(L::Mul(LaneSat<L>(color[ch]), k255), half));
    I c = L::OrI(L::OrI(L::template Shl<24>(bytes[3]), L::template Shl<16>(bytes[0])),
                 L::OrI(L::template Shl<8>(bytes[1]), bytes[2]));
    return L::OrI(c, opaque);
}

}  // namespace
}  // namespace swd3d

#endif

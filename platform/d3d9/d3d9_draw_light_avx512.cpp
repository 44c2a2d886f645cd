// Lit vertices sixteen at a time where the processor has AVX-512: the
// straight lit path's elements, eye normals, lights and linear fog. The eye
// normals and lights are the four-lane run's steps (d3d9_draw_light_lanes.h)
// over sixteen lanes, so the colours are the same to the bit.
//
// Only intrinsics and the lane steps (internal to this file) are used here:
// the file is built for another instruction set than the code that calls it.

// GCC 12 takes the values its own AVX-512 intrinsics start from (left
// undefined on purpose) for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9_draw_light_lanes.h"
#include "platform/d3d9/d3d9_draw_straight.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && !defined(SWD3D_NO_WIDE_LOOPS)
#include <immintrin.h>
#define SWD3D_WIDE_LIGHT 1
#endif

namespace swd3d {

bool DrawLightSixteenBuilt() {
#if defined(SWD3D_WIDE_LIGHT)
    return true;
#else
    return false;
#endif
}

bool DrawFetchThreeSixteen(const uint8_t* base, uint32_t stride, int type, const int64_t* ids, size_t n, float* x,
                           float* y, float* z) {
#if defined(SWD3D_WIDE_LIGHT)
    if (type != D3DDECLTYPE_FLOAT3 && type != D3DDECLTYPE_DEC3N) return false;
    const __m512i strides = _mm512_set1_epi64(stride);
    const __m512i field = _mm512_set1_epi32(1023);
    const float* fractions = kDec3nFractions.of;
    for (size_t i = 0; i < n; i += 16) {
        const size_t lanes = n - i < 16 ? n - i : 16;
        const __mmask16 live = static_cast<__mmask16>((1u << lanes) - 1);
        // Each half's byte offsets, 64 bits wide: index times stride.
        const __mmask8 lo = static_cast<__mmask8>(live), hi = static_cast<__mmask8>(live >> 8);
        const __m512i at0 = _mm512_mullo_epi64(_mm512_maskz_loadu_epi64(lo, ids + i), strides);
        const __m512i at1 = _mm512_mullo_epi64(_mm512_maskz_loadu_epi64(hi, ids + i + 8), strides);
        if (type == D3DDECLTYPE_FLOAT3) {
            float* to[3] = {x, y, z};
            for (int k = 0; k < 3; ++k) {
                const __m256 v0 = _mm512_mask_i64gather_ps(_mm256_setzero_ps(), lo, at0, base + 4 * k, 1);
                const __m256 v1 = _mm512_mask_i64gather_ps(_mm256_setzero_ps(), hi, at1, base + 4 * k, 1);
                _mm512_storeu_ps(to[k] + i, _mm512_insertf32x8(_mm512_castps256_ps512(v0), v1, 1));
            }
            continue;
        }
        // Three signed 10-bit fields, the lowest first, each over 511.
        const __m256i u0 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), lo, at0, base, 1);
        const __m256i u1 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), hi, at1, base, 1);
        const __m512i u = _mm512_inserti32x8(_mm512_castsi256_si512(u0), u1, 1);
        const __m512 zero = _mm512_setzero_ps();
        _mm512_storeu_ps(x + i, _mm512_mask_i32gather_ps(zero, live, _mm512_and_si512(u, field), fractions, 4));
        _mm512_storeu_ps(y + i, _mm512_mask_i32gather_ps(zero, live, _mm512_and_si512(_mm512_srli_epi32(u, 10), field),
                                                         fractions, 4));
        _mm512_storeu_ps(z + i, _mm512_mask_i32gather_ps(zero, live, _mm512_and_si512(_mm512_srli_epi32(u, 20), field),
                                                         fractions, 4));
    }
    return true;
#else
    (void)base, (void)stride, (void)type, (void)ids, (void)n, (void)x, (void)y, (void)z;
    return false;
#endif
}

void DrawLightSixteen(const DrawLightWide& w, size_t n) {
#if defined(SWD3D_WIDE_LIGHT)
    const __m512 zero = _mm512_setzero_ps();
    const __m512 fogEnd = _mm512_set1_ps(w.fogEnd), fogSpan = _mm512_set1_ps(w.fogEnd - w.fogStart);
    for (size_t i = 0; i < n; i += 16) {
        const size_t lanes = n - i < 16 ? n - i : 16;
        DrawEyeNormalLanes<Lanes16>(w.run, i);
        __m512 lit[8];
        DrawLightLanes<Lanes16>(w.run, i, lit);
        float* const* out = w.out + i;
        if (w.diffuseOnly) {
            // The diffuse colour's four channels into four consecutive
            // attributes of each vertex: lane 4L + k of the rows is part L
            // of quads[k].
            const __m512 t0 = _mm512_unpacklo_ps(lit[0], lit[1]), t1 = _mm512_unpackhi_ps(lit[0], lit[1]);
            const __m512 t2 = _mm512_unpacklo_ps(lit[2], lit[3]), t3 = _mm512_unpackhi_ps(lit[2], lit[3]);
            alignas(64) float quads[4][16];
            _mm512_store_ps(quads[0], _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2))));
            _mm512_store_ps(quads[1], _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2))));
            _mm512_store_ps(quads[2], _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3))));
            _mm512_store_ps(quads[3], _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3))));
            for (size_t j = 0; j < lanes; ++j)
                _mm_storeu_ps(out[j] + w.litSlots[0], _mm_load_ps(quads[j & 3] + 4 * (j >> 2)));
        } else {
            DrawLitScatterLanes<Lanes16>(lit, out, lanes, w.litSlots, w.litOf, w.litCount);
        }
        if (w.fogSlot >= 0) {
            // FogFactor's linear fog by the range or the depth, clamped as std::clamp does.
            const __m512 px = _mm512_loadu_ps(w.run.eye[0] + i), py = _mm512_loadu_ps(w.run.eye[1] + i),
                         pz = _mm512_loadu_ps(w.run.eye[2] + i);
            const __m512 dist =
                w.rangeFog ? _mm512_sqrt_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(px, px), _mm512_mul_ps(py, py)),
                                                          _mm512_mul_ps(pz, pz)))
                           : _mm512_abs_ps(pz);
            const __m512 fog = w.fogEnd != w.fogStart
                                   ? LaneClampDepth<Lanes16>(_mm512_div_ps(_mm512_sub_ps(fogEnd, dist), fogSpan))
                                   : zero;
            alignas(64) float fogs[16];
            _mm512_store_ps(fogs, fog);
            for (size_t j = 0; j < lanes; ++j)
                out[j][w.fogSlot] = fogs[j];
        }
    }
#else
    (void)w;
    (void)n;
#endif
}

}  // namespace swd3d

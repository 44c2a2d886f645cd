// The loop for screen-aligned 2D art (d3d9_raster_quad_loop.h) eight pixels
// at a time, and the choice between it and the sixteen-pixel form
// (d3d9_raster_quad16.cpp). Built for AVX2 (chosen at run time with the
// eight-pixel loop).

#include "platform/d3d9/d3d9_raster_quad.h"

#include <atomic>

#include "platform/d3d9/d3d9_raster_quad_loop.h"
#include "platform/d3d9/d3d9_raster_quad_testing.h"

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX2__)
#error "d3d9_raster_quad.cpp must be built with -mavx2"
#endif

namespace swd3d {

std::atomic<bool> g_countScreenVarying{false};
std::atomic<long> g_screenVarying{0};

namespace {

std::atomic<int> g_screenLanes{16};

// Eight lanes along one row, or over a block of two rows of four pixels.
struct ScreenLanes8 {
    using L = Lanes8;
    static constexpr int kBlockColumns = 4;
    SWD3D_INLINE static __m256 LaneX() { return _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7); }
    SWD3D_INLINE static __m256i LaneIndex() { return L::Iota(); }
    SWD3D_INLINE static __m256 BlockX() { return _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3); }
    SWD3D_INLINE static __m256i BlockIndex() { return _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3); }
    SWD3D_INLINE static __m256 JoinRows(float a, float b) { return L::Halves(a, b); }
    SWD3D_INLINE static __m256i JoinRowsI(int a, int b) { return L::HalvesI(a, b); }
    // (Rows and blocks sample and read texels alike: `block` is not read.)
    SWD3D_INLINE static void Sample(const PlainView& q, __m256 u, __m256 v, __m256* t, bool /*block*/) {
        LaneSamplePlain<Lanes8>(q, u, v, t);
    }
    // The texels at the lanes' indices (row times pitch plus column, as
    // LaneSamplePlain adds them), and at two sets of them (a filtered
    // sample's left and right neighbours).
    SWD3D_INLINE static __m256i Texels(const PlainView& q, __m256i index, bool /*block*/) {
        return LaneTexels<Lanes8>(q.texels, q.pitch * (q.hlast + 1), index);
    }
    SWD3D_INLINE static void TexelPair(const PlainView& q, __m256i a, __m256i b, __m256i* outA, __m256i* outB,
                                       bool /*block*/) {
        LaneTexelPair<Lanes8>(q.texels, q.pitch * (q.hlast + 1), a, b, outA, outB);
    }
};

// The sixteen-pixel form where the processor has what it needs.
bool UseSixteenLanes() {
#if defined(SWD3D_NO_WIDE_LOOPS)
    return false;
#else
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    return avx512 && g_screenLanes.load(std::memory_order_relaxed) == 16;
#endif
}

}  // namespace

bool DrawScreenTriangle8(const QuadContext& qc, int key, int band, int bands) {
    if (UseSixteenLanes()) return DrawScreenTriangle16(qc, key, band, bands);
    return DrawScreenTriangle<ScreenLanes8>(qc, key, band, bands);
}

bool DrawScreenRectangle8(const QuadContext& qc, const ScreenRect& r, int key, int band, int bands) {
    if (UseSixteenLanes()) return DrawScreenRectangle16(qc, r, key, band, bands);
    return DrawScreenRectangle<ScreenLanes8>(qc, r, key, band, bands);
}

}  // namespace swd3d

#endif

void D3D9TestSetScreenLanes(int lanes) {
#if defined(SWD3D_HAVE_AVX2)
    swd3d::g_screenLanes = lanes;
#else
    (void)lanes;
#endif
}

long D3D9TestScreenVaryingDraws() {
#if defined(SWD3D_HAVE_AVX2)
    swd3d::g_countScreenVarying.store(true);
    return swd3d::g_screenVarying.load();
#else
    return 0;
#endif
}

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

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__) || \
    !defined(__AVX512CD__)
#error "d3d9_raster_avx512.cpp must be built with -mavx2 -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx512cd"
#endif

namespace swd3d {

#if defined(SWD3D_NO_WIDE_LOOPS)
// Builds made without this form never choose it; it stands in for it with
// the AVX2 build all the same.
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands) { QuadRows8(qc, key, band, bands); }
#else
// The basic flavours and those that pick their texture levels per pixel
// sixteen lanes at a time: each of their operations takes sixteen pixels for
// about the cost of eight, and a small triangle's row pair of up to eight
// columns is one vector. The rest keep eight lanes.
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands) {
    if (LaneBasicRows<Lanes16>(qc, key, band, bands) || LaneMipRows<Lanes16>(qc, key, band, bands)) return;
    LaneRowsOfKey<Lanes8, 0>(qc, key, band, bands);
}
#endif

}  // namespace swd3d

#endif

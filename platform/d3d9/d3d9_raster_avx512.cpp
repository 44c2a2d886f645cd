// The eight-pixel loop (d3d9_raster_loop.h over the eight-lane type) built
// once more for processors with AVX-512 (F, BW, DQ and VL; chosen at run time
// in place of d3d9_raster_avx2.cpp's build): the same eight-lane operations,
// with twice the vector registers to keep the trilinear samplers' values in,
// which the AVX2 build spills to the stack. No fused multiply-add is used, so
// the pixels are the same.

// GCC 12 takes the values its own AVX-512 intrinsics start from (left
// undefined on purpose) for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_loop.h"

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__)
#error "d3d9_raster_avx512.cpp must be built with -mavx2 -mavx512f -mavx512bw -mavx512dq -mavx512vl"
#endif

namespace swd3d {

#if defined(SWD3D_NO_WIDE_LOOPS)
// Builds made without this form never choose it; it stands in for it with
// the AVX2 build all the same.
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands) { QuadRows8(qc, key, band, bands); }
#else
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands) { LaneQuadRows<Lanes8>(qc, key, band, bands); }
#endif

}  // namespace swd3d

#endif

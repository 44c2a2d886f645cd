// The specialised loop eight pixels at a time (d3d9_raster_loop.h over the
// eight-lane type), for processors with AVX2 (chosen at run time; this file
// alone is built for AVX2). Every lane performs the operations of the
// four-pixel loop; no fused multiply-add is used, so the pixels are the same.

#include "platform/d3d9/d3d9_raster_loop.h"
#include "platform/d3d9/d3d9_raster_local.h"

#if defined(SWD3D_HAVE_AVX2)

#if !defined(__AVX2__)
#error "d3d9_raster_avx2.cpp must be built with -mavx2"
#endif

#include <immintrin.h>

namespace swd3d {

void QuadRows8(const QuadContext& qc, int key, int band, int bands) { LaneQuadRows<Lanes8>(qc, key, band, bands); }

}  // namespace swd3d

#endif

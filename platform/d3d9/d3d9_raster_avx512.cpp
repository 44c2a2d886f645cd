// The eight-pixel loop (d3d9_raster_loop.h over the eight-lane type) built
// once more for processors with AVX-512 (F, BW, DQ and VL; chosen at run time
// in place of d3d9_raster_avx2.cpp's build): the same eight-lane operations,
// with twice the vector registers, and the flavours that pick their levels
// per pixel over the sixteen-lane type. No fused multiply-add is used, so the
// pixels are the same.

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
// The flavours that pick their texture levels per pixel sixteen lanes at a
// time: their filtering is most of their work, and here each of its
// operations takes sixteen pixels for about the cost of eight.
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands) {
    if (LaneMipRows<Lanes16>(qc, key, band, bands)) return;
    // The basic flavours too where a triangle is wide enough for its rows to
    // fill such vectors; narrower ones keep eight lanes, whose blocks of a
    // row pair fit small triangles.
    if (qc.t->maxX - qc.t->minX >= 32 && LaneBasicRows<Lanes16>(qc, key, band, bands)) return;
    LaneQuadRows<Lanes8>(qc, key, band, bands);
}
#endif

}  // namespace swd3d

#endif

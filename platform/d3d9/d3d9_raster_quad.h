// The loop for screen-aligned 2D art (d3d9_raster_quad.cpp, d3d9_raster_quad16.cpp).
#pragma once

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

#if defined(SWD3D_HAVE_AVX2)
// Draws the band's rows of qc's triangle (its planes in qc, as
// DrawTriangleQuad fills them) when it is screen-aligned 2D art: 1/w without
// steps (every pixel's eye distance the same), one stage that samples no
// texture or one level of any size (mode 4), a diffuse colour the same over
// the whole triangle, no fog and no specular colour; the HUD's pictures,
// gauges and text are such triangles. False, drawing nothing, for any other
// triangle. Only where the eight-pixel loop is in use (AVX2); sixteen pixels
// at a time where the processor has AVX-512.
bool DrawScreenTriangle8(const QuadContext& qc, int key, int band, int bands);
// The same sixteen pixels at a time; only for processors with AVX-512 (F, BW,
// DQ and VL).
bool DrawScreenTriangle16(const QuadContext& qc, int key, int band, int bands);
#endif

}  // namespace swd3d

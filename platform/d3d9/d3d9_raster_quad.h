// The eight-pixel loop for screen-aligned 2D art (d3d9_raster_quad.cpp).
#pragma once

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

#if defined(SWD3D_HAVE_AVX2)
// Draws the band's rows of qc's triangle (its planes in qc, as
// DrawTriangleQuad fills them) when it is screen-aligned 2D art: one stage
// without a texture or sampling one level (mode 4), 1/w and the diffuse colour
// without steps, no fog and no specular colour. False, drawing nothing, for
// any other triangle. Only where the eight-pixel loop is in use (AVX2).
bool DrawScreenTriangle8(const QuadContext& qc, int key, int band, int bands);
#endif

}  // namespace swd3d

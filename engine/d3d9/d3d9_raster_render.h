// Drawing one raster into another and filling rasters on the Direct3D 9 device.
// The destination is always the current context raster that the core sets when a
// raster is pushed on its context stack: textures and cameras are drawn into a
// camera or camera texture as a screen-space quad, copied surface to surface
// where no quad can be drawn, and filled with Clear, ColorFill or locked pixels.
#pragma once

#include "engine/core/rw_types.h"

struct RwRaster;

// The raster the standard functions below draw into; null before the first context is set.
RwRaster* RwD3D9RasterGetContext(void);

// Standard functions.
// Context: in = the raster.
RwBool RwD3D9RasterSetContext(void* out, void* in, RwInt32 n);
// out = the source raster, in = the position {i32 x, y}; blended where the source has alpha.
RwBool RwD3D9RasterRender(void* out, void* in, RwInt32 n);
// out = the source raster, in = the rectangle {x, y, w, h} it is stretched over.
RwBool RwD3D9RasterRenderScaled(void* out, void* in, RwInt32 n);
// As RwD3D9RasterRender without blending.
RwBool RwD3D9RasterRenderFast(void* out, void* in, RwInt32 n);
// out = the rectangle of the context to fill, n = the pixel value in the context's format.
RwBool RwD3D9RasterClearRect(void* out, void* in, RwInt32 pixel);
// Fills the whole context with the pixel value n.
RwBool RwD3D9RasterClear(void* out, void* in, RwInt32 pixel);

// The draw behind the three render functions.
RwBool RwD3D9RasterRenderDispatch(RwRaster* source, const RwInt32* where, RwBool scaled, RwBool blend);

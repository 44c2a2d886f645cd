// Texture render states set by the 2D toolkit's fill, stroke and text.
#include <cstdint>

#include "engine/d3d9/d3d9_2d_local.h"
#include "engine/d3d9/d3d9_render_state.h"

void Rw2dSetTextureStates(RwRaster* raster, RwInt32 filter, RwInt32 address) {
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, raster);
    if (raster == nullptr) return;
    RwD3D9RenderStateSet(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void*>((uintptr_t)filter));
    if (address >= 0) RwD3D9RenderStateSet(rwRENDERSTATETEXTUREADDRESS, reinterpret_cast<void*>((uintptr_t)address));
}

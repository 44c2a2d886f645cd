// Per-object vertex-shader constants at the registers a generated shader's
// record names: material colour, fog and the UV transform.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"

// (r, g, b, a) / 255 to the material-colour register.
void RwD3D9VSSetMaterialColor(const RwRGBA* color, const RwD3D9VSConstantRecord* record);
// The fog constants of the descriptor's fog mode to the fog register; nothing
// without fog or on a device that fogs per pixel.
void RwD3D9VSSetFogConstant(RwD3D9VSDesc desc, const RwD3D9VSConstantRecord* record);
// The x and y rows of a UV transform to the effect register and the next.
void RwD3D9VSSetUVMatrixConstant(const RwMatrix* matrix, const RwD3D9VSConstantRecord* record);

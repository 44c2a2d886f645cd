// Per-object vertex-shader constants at the registers a generated shader's
// record names: material colour, fog, the UV transform and the environment-
// and bump-map matrices.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"

struct RwFrame;

// (r, g, b, a) / 255 to the material-colour register.
void RwD3D9VSSetMaterialColor(const RwRGBA* color, const RwD3D9VSConstantRecord* record);
// The fog constants of the descriptor's fog mode to the fog register; nothing
// without fog or on a device that fogs per pixel.
void RwD3D9VSSetFogConstant(RwD3D9VSDesc desc, const RwD3D9VSConstantRecord* record);
// The x and y rows of a UV transform to the effect register and the next.
void RwD3D9VSSetUVMatrixConstant(const RwMatrix* matrix, const RwD3D9VSConstantRecord* record);
// The environment-map rows of the descriptor's effect: for sphere maps (2, 3)
// the normal-to-UV rows, through the frame's inverse (null: the view); for
// reflection maps (10, 11) the camera position in object space and the world's
// rotation rows.
void RwD3D9VSSetEnvMapConstants(RwFrame* frame, RwD3D9VSDesc desc, const RwD3D9VSConstantRecord* record);
// The bump-map rows: the world through the inverse of the frame (null: the
// current camera's frame), x and y rows scaled by the coefficient.
void RwD3D9VSSetBumpMapConstants(RwFrame* frame, RwReal coefficient, const RwD3D9VSConstantRecord* record);

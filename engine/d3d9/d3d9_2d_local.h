// State shared by the 2D toolkit's files: the device block with its transformation
// stack, caches, the shared vertex buffer and strip index table, and the pools.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_im3d.h"

struct RwFreeList;

constexpr RwUInt32 rw2dVERTEXBUFFERSIZE = 256;
constexpr RwUInt32 rw2dMEMORYHINT = 0x00030000u;

struct Rw2dDeviceState {
    RwMatrix* ctm[rw2dCTMSTACKSIZE];
    RwInt32 top;
    RwMatrix deviceMatrix;
    RwCamera* camera;
    RwReal viewWindowX2, viewWindowY2;  // twice the camera's view window
    RwReal rasterWidth, rasterHeight;
    RwReal layerDepth;
    RwReal tolerance;  // flatness in pixels
    RwInt32 subdivisionDepth;
    RwMatrix toCamera, fromCamera;  // 2D to camera space and its inverse
    RwBool matrixValid;
    RwReal toleranceSquared;  // in 2D units
    RwBool toleranceValid;
    RwMatrix combined;
    RwIm3DVertex* vertices;  // rw2dVERTEXBUFFERSIZE, owned by the brush module
    RwUInt16 stripIndices[rw2dVERTEXBUFFERSIZE];
    Rw2dPath* scratch;  // owned by the path module
    RwFreeList* pathPool;
    RwFreeList* brushPool;
};

extern Rw2dDeviceState rw2dDevice;

void Rw2dDeviceInvalidate(void);
// Brings the 2D-to-camera matrix and its inverse up to date.
void Rw2dDeviceUpdateMatrix(void);
// Squared flatness tolerance in 2D units under the current transformation.
RwReal Rw2dDeviceGetToleranceSquared(void);

RwBool Rw2dPathModuleOpen(void);
void Rw2dPathModuleClose(void);
RwBool Rw2dBrushModuleOpen(void);
void Rw2dBrushModuleClose(void);
RwBool Rw2dDeviceOpen(void);
void Rw2dDeviceClose(void);

// Sets the texture render states of a brush before its first batch.
void Rw2dBrushSetRenderStates(const Rw2dBrush* brush);
// The device's texture states: raster (null: untextured), filter mode and, when
// address is not negative, the addressing mode. Kept in a file of its own because
// the render-state and texture headers name the same filter constants.
struct RwRaster;
void Rw2dSetTextureStates(RwRaster* raster, RwInt32 filter, RwInt32 address);
// Packs a colour as a vertex colour (channels truncated and masked to 8 bits).
RwUInt32 Rw2dPackColour(RwReal r, RwReal g, RwReal b, RwReal a);
// The flattened copy of a sub-path (the scratch path's first record) or the
// sub-path itself when it holds no curves.
const Rw2dPath* Rw2dPathFlatten(const Rw2dPath* subPath);

// The 2D toolkit's device: the camera, the transformation stack, the mapping of
// 2D space onto the camera and the toolkit's open and close.
#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_font.h"
#include "engine/d3d9/d3d9_2d_local.h"

// Keeps the state shared by the toolkit and maps 2D space onto the camera. A 2D point passes
// through the top of the transformation stack, the viewport's device matrix, the scaling to the
// view window and finally the camera frame's world matrix. The product up to camera space and its
// inverse are cached, as is the curve tolerance; changes to the stack, viewport, camera or depth
// clear the valid flags and the next query rebuilds. Rw2dOpen must succeed in creating the first
// stack matrix before the stack or viewport functions are used.
Rw2dDeviceState rw2dDevice;

void Rw2dDeviceInvalidate(void) {
    rw2dDevice.matrixValid = FALSE;
    rw2dDevice.toleranceValid = FALSE;
}

// Depth at which the mapping is built: the layer depth, or 1 for a parallel camera.
static RwReal MappingDepth(void) {
    const RwCamera* camera = rw2dDevice.camera;
    if (camera && camera->projectionType == rwPARALLEL) return 1.0f;
    return rw2dDevice.layerDepth;
}

// Rebuilds toCamera and its inverse if stale. With view window sizes 1.0 by 0.75 and depth 1, m is
// 0.75: 2D (0, 0) lands on (0.5, -0.375), the bottom-left corner, and (1, 1) on (-0.25, 0.375), on
// the top edge.
void Rw2dDeviceUpdateMatrix(void) {
    if (rw2dDevice.matrixValid) return;
    Rw2dDeviceState& d = rw2dDevice;
    const RwReal depth = MappingDepth();
    const RwReal m = d.viewWindowX2 < d.viewWindowY2 ? d.viewWindowX2 : d.viewWindowY2;
    RwMatrixMultiply(&d.toCamera, d.ctm[d.top], &d.deviceMatrix);
    RwMatrixUpdate(&d.toCamera);
    // The visible area of a perspective view grows with distance, so x and y are scaled by the
    // depth. z keeps the scale 1 because vertices already carry the layer depth.
    const RwV3d scaleDepth = {depth, depth, 1.0f};
    // Camera space has x growing to the left while 2D x grows to the right, hence the negative
    // sign.
    const RwV3d scaleView = {-m, m, 1.0f};
    const RwV3d corner = {d.viewWindowX2 * 0.5f * depth, -d.viewWindowY2 * 0.5f * depth, 0.0f};
    RwMatrixScale(&d.toCamera, &scaleDepth, rwCOMBINEPOST);
    RwMatrixScale(&d.toCamera, &scaleView, rwCOMBINEPOST);
    RwMatrixTranslate(&d.toCamera, &corner, rwCOMBINEPOST);
    // A transformation scaled to zero has no inverse; identity stands in so that later queries
    // still read defined numbers.
    if (RwMatrixInvert(&d.fromCamera, &d.toCamera) == nullptr) RwMatrixSetIdentity(&d.fromCamera);
    d.matrixValid = TRUE;
}

// Gives the squared length, in current 2D units, of tolerance pixels measured along the raster's x
// axis. With one unit per pixel and the default tolerance of 0.5 the result is 0.25.
RwReal Rw2dDeviceGetToleranceSquared(void) {
    Rw2dDeviceState& d = rw2dDevice;
    if (d.toleranceValid) return d.toleranceSquared;
    Rw2dDeviceUpdateMatrix();
    RwReal step = d.rasterWidth > 0.0f ? d.viewWindowX2 / d.rasterWidth : 0.0f;
    const RwV3d pixel = {d.tolerance * step * MappingDepth(), 0.0f, 0.0f};
    RwV3d v;
    RwV3dTransformVector(&v, &pixel, &d.fromCamera);
    d.toleranceSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    d.toleranceValid = TRUE;
    return d.toleranceSquared;
}

RwBool Rw2dDeviceOpen(void) {
    Rw2dDeviceState& d = rw2dDevice;
    // Only the bottom matrix is made here. Rw2dCTMPush creates the others when first needed, and
    // they stay for reuse until Rw2dDeviceClose.
    for (RwMatrix*& m : d.ctm)
        m = nullptr;
    d.ctm[0] = RwMatrixCreate();
    if (d.ctm[0] == nullptr) return FALSE;
    RwMatrixSetIdentity(d.ctm[0]);
    d.top = 0;
    RwMatrixSetIdentity(&d.deviceMatrix);
    d.camera = nullptr;
    d.layerDepth = 1.0f;
    d.tolerance = 0.5f;
    d.subdivisionDepth = 7;
    Rw2dDeviceInvalidate();
    // Strips use their vertices in plain order, so index i is simply i.
    for (RwUInt32 i = 0; i < rw2dVERTEXBUFFERSIZE; ++i)
        d.stripIndices[i] = (RwUInt16)i;
    return TRUE;
}

void Rw2dDeviceClose(void) {
    for (RwMatrix*& m : rw2dDevice.ctm) {
        if (m) RwMatrixDestroy(m);
        m = nullptr;
    }
    rw2dDevice.top = 0;
    rw2dDevice.camera = nullptr;
}

RwBool Rw2dOpen(RwCamera* camera) {
    if (!Rw2dPathModuleOpen()) return FALSE;
    if (!Rw2dBrushModuleOpen()) {
        Rw2dPathModuleClose();
        return FALSE;
    }
    // Closing runs in the reverse order of opening, because the fonts still have to destroy their
    // outline paths while the path module is up.
    if (!Rw2dFontModuleOpen() || !Rw2dDeviceOpen()) {
        Rw2dFontModuleClose();
        Rw2dBrushModuleClose();
        Rw2dPathModuleClose();
        return FALSE;
    }
    return Rw2dDeviceSetCamera(camera);
}

void Rw2dClose(void) {
    Rw2dDeviceClose();
    Rw2dFontModuleClose();
    Rw2dBrushModuleClose();
    Rw2dPathModuleClose();
}

RwBool Rw2dDeviceSetCamera(RwCamera* camera) {
    if (camera == nullptr) {
        rw2dDevice.camera = nullptr;
        return FALSE;
    }
    // A camera without a frame buffer is refused before anything is changed, so the previous
    // camera stays in use.
    const RwRaster* raster = camera->frameBuffer;
    if (raster == nullptr) return FALSE;
    rw2dDevice.rasterWidth = (RwReal)raster->width;
    rw2dDevice.rasterHeight = (RwReal)raster->height;
    // The sizes are copied, so a later change to the camera's view window does not reach the
    // mapping by itself.
    rw2dDevice.viewWindowX2 = 2.0f * camera->viewWindow.x;
    rw2dDevice.viewWindowY2 = 2.0f * camera->viewWindow.y;
    Rw2dDeviceInvalidate();
    rw2dDevice.camera = camera;
    return TRUE;
}

RwCamera* Rw2dDeviceGetCamera(void) { return rw2dDevice.camera; }

RwBool Rw2dDeviceSetViewport(RwReal x, RwReal y, RwReal w, RwReal h) {
    Rw2dDeviceState& d = rw2dDevice;
    // Measured with an identity transformation; the caller's top matrix comes back
    // afterwards, also when the stack is full.
    const RwMatrix saved = *d.ctm[d.top];
    RwMatrixSetIdentity(&d.deviceMatrix);
    RwMatrixSetIdentity(d.ctm[d.top]);
    Rw2dDeviceInvalidate();
    Rw2dDeviceUpdateMatrix();
    const RwReal depth = MappingDepth();
    const RwReal rw = d.rasterWidth, rh = d.rasterHeight;
    const RwV3d right = {rw > 0.0f ? -(d.viewWindowX2 / rw) * depth : 0.0f, 0.0f, 0.0f};
    const RwV3d up = {0.0f, rh > 0.0f ? (d.viewWindowY2 / rh) * depth : 0.0f, 0.0f};
    const RwV3d corner = {d.viewWindowX2 * 0.5f * depth, -d.viewWindowY2 * 0.5f * depth, 0.0f};
    RwV3d px, py, origin;
    RwV3dTransformVector(&px, &right, &d.fromCamera);
    RwV3dTransformVector(&py, &up, &d.fromCamera);
    RwV3dTransformPoint(&origin, &corner, &d.fromCamera);
    // Pixels per requested unit: a raster 640 wide with w = 320 gives 2, so each unit covers two
    // pixels.
    const RwReal fx = w != 0.0f ? rw / w : 0.0f;
    const RwReal fy = h != 0.0f ? rh / h : 0.0f;
    // The root of the squares gives a length, so the sign of w or h has no effect and cannot
    // mirror the view.
    const RwReal sx = RwSqrt((px.x * px.x + px.y * px.y + px.z * px.z) * fx * fx);
    const RwReal sy = RwSqrt((py.x * py.x + py.y * py.y + py.z * py.z) * fy * fy);
    const RwV3d toOrigin = {origin.x, origin.y, 0.0f};
    const RwV3d scale = {sx, sy, 1.0f};
    const RwV3d toCorner = {-x, -y, 0.0f};
    // Each pre-combined step acts before those already there, so a point is first moved by (-x,
    // -y), then scaled, then moved to the view's corner.
    RwMatrixTranslate(&d.deviceMatrix, &toOrigin, rwCOMBINEPRE);
    RwMatrixScale(&d.deviceMatrix, &scale, rwCOMBINEPRE);
    RwMatrixTranslate(&d.deviceMatrix, &toCorner, rwCOMBINEPRE);
    *d.ctm[d.top] = saved;
    Rw2dDeviceInvalidate();
    return TRUE;
}

RwBool Rw2dSetLayerDepth(RwReal depth) {
    if (!(depth > 0.0f)) return FALSE;
    rw2dDevice.layerDepth = depth;
    // The tolerance stays valid: its pixel length grows with the depth, and the inverse mapping
    // divides by that same depth.
    rw2dDevice.matrixValid = FALSE;
    return TRUE;
}

RwReal Rw2dGetLayerDepth(void) { return rw2dDevice.layerDepth; }

RwBool Rw2dCTMPush(void) {
    Rw2dDeviceState& d = rw2dDevice;
    if (d.top >= rw2dCTMSTACKSIZE - 1) return FALSE;
    RwMatrix*& next = d.ctm[d.top + 1];
    if (next == nullptr) {
        next = RwMatrixCreate();
        if (next == nullptr) return FALSE;
    }
    *next = *d.ctm[d.top];
    ++d.top;
    return TRUE;
}

RwBool Rw2dCTMPop(void) {
    if (rw2dDevice.top <= 0) return FALSE;
    --rw2dDevice.top;
    Rw2dDeviceInvalidate();
    return TRUE;
}

RwBool Rw2dCTMSetIdentity(void) {
    RwMatrixSetIdentity(rw2dDevice.ctm[rw2dDevice.top]);
    Rw2dDeviceInvalidate();
    return TRUE;
}

RwBool Rw2dCTMTranslate(RwReal x, RwReal y) {
    const RwV3d v = {x, y, 0.0f};
    RwMatrixTranslate(rw2dDevice.ctm[rw2dDevice.top], &v, rwCOMBINEPRE);
    Rw2dDeviceInvalidate();
    return TRUE;
}

RwBool Rw2dCTMScale(RwReal x, RwReal y) {
    // z keeps the scale 1, otherwise the shape would leave its layer depth.
    const RwV3d v = {x, y, 1.0f};
    RwMatrixScale(rw2dDevice.ctm[rw2dDevice.top], &v, rwCOMBINEPRE);
    Rw2dDeviceInvalidate();
    return TRUE;
}

RwBool Rw2dCTMRotate(RwReal degrees) {
    const RwV3d axis = {0.0f, 0.0f, 1.0f};
    RwMatrixRotate(rw2dDevice.ctm[rw2dDevice.top], &axis, degrees, rwCOMBINEPRE);
    Rw2dDeviceInvalidate();
    return TRUE;
}

const RwMatrix* Rw2dCTMGetTop(void) { return rw2dDevice.ctm[rw2dDevice.top]; }

RwMatrix* Rw2dCTMGetCombinedMatrix(void) {
    Rw2dDeviceState& d = rw2dDevice;
    if (d.camera == nullptr) return nullptr;
    Rw2dDeviceUpdateMatrix();
    RwFrame* frame = RwCameraGetFrame(d.camera);
    if (frame == nullptr) {
        // Without a frame, camera space itself serves as world space.
        d.combined = d.toCamera;
        return &d.combined;
    }
    // The frame's matrix is read on each call and not cached, so a moved camera needs no
    // invalidation.
    RwMatrixMultiply(&d.combined, &d.toCamera, RwFrameGetWorldMatrix(frame));
    RwMatrixUpdate(&d.combined);
    return &d.combined;
}

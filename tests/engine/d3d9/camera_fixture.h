// A camera on the driver's back buffer for the drawing tests, and read-back of that
// buffer: the set-up the immediate-mode, toolkit and widget fixtures share.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "platform/d3d9/d3d9_testing.h"

// A camera with its own frame and a width x height frame buffer and depth buffer,
// clipping from nearClip to 100 units. The caller checks both buffers.
inline RwCamera* DriverTestCamera(int width, int height, RwReal nearClip) {
    RwCamera* camera = RwCameraCreate();
    if (camera == nullptr) return nullptr;
    RwCameraSetFrame(camera, RwFrameCreate());
    camera->frameBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA);
    camera->zBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPEZBUFFER);
    RwCameraSetNearClipPlane(camera, nearClip);
    RwCameraSetFarClipPlane(camera, 100.0f);
    return camera;
}

// Destroys a camera made by DriverTestCamera with its buffers and frame.
inline void DriverTestCameraDestroy(RwCamera* camera) {
    if (camera == nullptr) return;
    RwRasterDestroy(camera->frameBuffer);
    RwRasterDestroy(camera->zBuffer);
    camera->frameBuffer = camera->zBuffer = nullptr;
    RwFrame* frame = RwCameraGetFrame(camera);
    RwCameraSetFrame(camera, nullptr);
    if (frame) RwFrameDestroy(frame);
    RwCameraDestroy(camera);
}

// The back buffer's pixels row by row from the top; empty unless it is width x height.
inline std::vector<DWORD> DriverTestBackBuffer(int width, int height) {
    std::vector<DWORD> pixels;
    UINT w = 0, h = 0;
    D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
    if (w != (UINT)width || h != (UINT)height) pixels.clear();
    return pixels;
}

inline RwBool DriverTestSetState(RwRenderState state, RwUInt32 value) {
    return RwD3D9RenderStateSet(state, reinterpret_cast<void*>((uintptr_t)value));
}

// Opens the camera update cleared to black, with no culling, depth test, vertex alpha
// or texture.
inline bool DriverTestBeginPlain(RwCamera* camera) {
    if (!RwCameraBeginUpdate(camera)) return false;
    RwRGBA black = {0, 0, 0, 255};
    RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    DriverTestSetState(rwRENDERSTATECULLMODE, rwCULLMODENONE);
    DriverTestSetState(rwRENDERSTATEZTESTENABLE, 0);
    DriverTestSetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    return true;
}

// Camera halves of rendering on the Direct3D 9 device: begin update, clear, end
// update and show raster, cameras with windows of their own (additional swap
// chains), and the device's survival of window resizes and lost devices through
// one release step and one restore sequence, followed by one chainable callback.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_device.h"

struct RwCamera;
struct RwSphere;
struct RwBBox;

#define rwSHOWRASTERVSYNC 0x1

RwBool RwD3D9CameraBeginUpdate(void* out, void* camera, RwInt32 n);
RwBool RwD3D9CameraClear(void* camera, void* colour, RwInt32 mode);
RwBool RwD3D9CameraEndUpdate(void* out, void* camera, RwInt32 n);
RwBool RwD3D9RasterShowRaster(void* raster, void* window, RwInt32 flags);

void RwD3D9SetDeviceRestoreCallback(RwD3D9DeviceRestoreCallBack callback);
RwD3D9DeviceRestoreCallBack RwD3D9GetDeviceRestoreCallback(void);

RwBool RwD3D9TestDeviceAndBeginScene(void);
RwBool RwD3D9CameraAttachWindow(RwCamera* camera, HWND window);
RwBool RwD3D9ReleaseDeviceResources(void);

RwBool RwD3D9CameraIsSphereFullyInsideFrustum(const RwCamera* camera, const RwSphere* sphere);
RwBool RwD3D9CameraIsBBoxFullyInsideFrustum(const RwCamera* camera, const RwBBox* box);

// Set when the combined view-projection matrix that shader constants use must be rebuilt.
extern RwBool RwD3D9ViewProjectionStale;

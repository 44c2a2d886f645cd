// Cameras: view window, clip planes, projection, the view matrix and frustum, and the
// driver calls that begin and end an update, clear and show the frame.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"

struct RwRGBA;

enum : uint32_t {
    rwCHUNKCAMERA = 0x5,
};

enum : uint8_t {
    rwCAMERA = 4,  // object type
};

enum RwCameraProjection : int32_t {
    rwNACAMERAPROJECTION = 0,
    rwPERSPECTIVE = 1,
    rwPARALLEL = 2,
};

enum RwCameraClearMode : int32_t {
    rwCAMERACLEARIMAGE = 1,
    rwCAMERACLEARZ = 2,
    rwCAMERACLEARSTENCIL = 4,
};

enum RwFrustumTestResult : int32_t {
    rwSPHEREOUTSIDE = 0,
    rwSPHEREBOUNDARY = 1,
    rwSPHEREINSIDE = 2,
};

struct RwPlane {
    RwV3d normal;
    float distance;
};

// A frustum plane; the index bytes are 1 where the normal's component is not negative.
struct RwFrustumPlane {
    RwPlane plane;
    uint8_t closestX;
    uint8_t closestY;
    uint8_t closestZ;
    uint8_t pad;
};

struct RwCamera;
typedef RwCamera* (*RwCameraCallBack)(RwCamera* camera);

struct RwCamera {
    RwObjectHasFrame object;  // type rwCAMERA; sync rebuilds the view matrix and frustum
    int32_t projectionType;   // RwCameraProjection
    RwCameraCallBack beginUpdate;
    RwCameraCallBack endUpdate;
    RwMatrix viewMatrix;
    RwRaster* frameBuffer;
    RwRaster* zBuffer;
    RwV2d viewWindow;  // half-widths at distance 1
    RwV2d recipViewWindow;
    RwV2d viewOffset;
    float nearPlane;
    float farPlane;
    float fogPlane;
    float zScale;
    float zShift;
    RwFrustumPlane frustumPlanes[6];  // far, near, then the four sides
    RwBBox frustumBoundBox;
    RwV3d frustumCorners[8];  // near 0-3, far 4-7
};

// The camera registry (extensions of every camera).
extern RwPluginRegistry cameraTKList;

RwCamera* RwCameraCreate();
RwBool RwCameraDestroy(RwCamera* camera);

RwCamera* RwCameraBeginUpdate(RwCamera* camera);
RwCamera* RwCameraEndUpdate(RwCamera* camera);
// The default callbacks: synchronise dirty frames and call the driver.
RwCamera* RwCameraBeginUpdateDefault(RwCamera* camera);
RwCamera* RwCameraEndUpdateDefault(RwCamera* camera);

RwCamera* RwCameraSetViewWindow(RwCamera* camera, const RwV2d* viewWindow);
RwCamera* RwCameraSetViewOffset(RwCamera* camera, const RwV2d* offset);
RwCamera* RwCameraSetNearClipPlane(RwCamera* camera, float nearClip);
RwCamera* RwCameraSetFarClipPlane(RwCamera* camera, float farClip);
// Only rwPERSPECTIVE and rwPARALLEL; anything else gives null and leaves the camera.
RwCamera* RwCameraSetProjection(RwCamera* camera, int32_t projection);

inline RwFrame* RwCameraGetFrame(const RwCamera* camera) { return static_cast<RwFrame*>(camera->object.object.parent); }
inline RwCamera* RwCameraSetFrame(RwCamera* camera, RwFrame* frame) {
    RwObjectHasFrameSetFrame(camera, frame);
    return camera;
}

RwCamera* RwCameraClear(RwCamera* camera, RwRGBA* colour, int32_t clearMode);
RwCamera* RwCameraShowRaster(RwCamera* camera, void* window, uint32_t flags);

// Rebuilds the view matrix, frustum corners, planes and box from the camera frame's world
// matrix (the camera's sync callback).
RwCamera* RwCameraUpdateFrustum(RwCamera* camera);
RwFrustumTestResult RwCameraFrustumTestSphere(const RwCamera* camera, const RwSphere* sphere);

RwInt32 RwCameraRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwCameraRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwCameraGetPluginOffset(RwUInt32 pluginID);

// The camera chunk: the reader expects the stream after the camera chunk's header; the
// writer writes the whole chunk.
RwCamera* RwCameraStreamRead(RwStream* stream);
RwUInt32 RwCameraStreamGetSize(const RwCamera* camera);
const RwCamera* RwCameraStreamWrite(const RwCamera* camera, RwStream* stream);

void* RwCameraModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwCameraModuleClose(void* instance, RwInt32 offset, RwInt32 size);

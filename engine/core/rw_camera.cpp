/*
 * Creates, updates, streams and destroys cameras, and derives their view matrix, frustum and depth
 * scale. The setters store a value and mark the camera's frame dirty; the frustum is rebuilt
 * later, when the frame system synchronises and calls the camera's sync function. Beginning an
 * update makes the camera current, runs that synchronisation and then calls the device. Cameras
 * come from a pool that RwCameraModuleOpen creates, so the module must be open before a camera is
 * made.
 */
#include "engine/core/rw_camera.h"

#include <cstring>

#include "engine/core/rw_bbox.h"
#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_math_local.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_v3d.h"

// Starts at the size of RwCamera; the module sizes its pool entries from sizeOfStruct, which
// covers plugin data too.
RwPluginRegistry cameraTKList = rwPLUGINREGISTRYINIT(sizeof(RwCamera));

namespace {

struct CameraGlobals {
    RwFreeList* pool;
};

int32_t g_cameraModuleOffset = -1;
int32_t g_cameraModuleOpenCount = 0;

constexpr uint32_t kCameraHint = 0x30005;
// Eight four-byte fields: view window, view offset, near, far and fog distances, and projection.
constexpr uint32_t kCameraRecordSize = 32;

// Valid only after RwCameraModuleOpen has stored the offset.
inline CameraGlobals* Globals() { return static_cast<CameraGlobals*>(rwEngineGetModuleGlobals(g_cameraModuleOffset)); }

// s1 * a + s2 * b + s3 * c
inline RwV3d Combine(float s1, const RwV3d& a, float s2, const RwV3d& b, float s3, const RwV3d& c) {
    return RwV3d{s1 * a.x + s2 * b.x + s3 * c.x, s1 * a.y + s2 * b.y + s3 * c.y, s1 * a.z + s2 * b.z + s3 * c.z};
}

// Maps the near plane to just above the device's z-buffer near value and the far plane to
// just below its far value.
void UpdateZScaleShift(RwCamera* c) {
    // Solves depth = zScale * q + zShift, where q is the distance for a parallel camera and its
    // reciprocal for a perspective one. With a device range of 0 to 1 and a parallel camera from 0
    // to 10, zScale is 0.09998 and zShift 0.0001, so the planes map to 0.0001 and 0.9999. Near and
    // far must differ, and a perspective camera needs both non-zero.
    const float zn = RwEngineInstance->dOpenDevice.zBufferNear;
    const float zf = RwEngineInstance->dOpenDevice.zBufferFar;
    const float d = (zf - zn) * 0.0001f;
    const float n2 = zn + d, f2 = zf - d;
    float a, b;
    if (c->projectionType == rwPARALLEL) {
        a = c->farPlane;
        b = c->nearPlane;
    } else {
        a = 1.0f / c->farPlane;
        b = 1.0f / c->nearPlane;
    }
    c->zScale = (f2 - n2) / (a - b);
    c->zShift = ((f2 + n2) - (a + b) * c->zScale) * 0.5f;
}

// Defers the frustum rebuild to the next synchronisation, so several setters in a row cost one
// rebuild.
void MarkFrame(RwCamera* c) {
    if (RwFrame* f = RwCameraGetFrame(c)) RwFrameMarkDirty(f);
}

// The cast relies on the RwObjectHasFrame being the first member of RwCamera.
RwObjectHasFrame* CameraSync(RwObjectHasFrame* object) {
    RwCameraUpdateFrustum(reinterpret_cast<RwCamera*>(object));
    return object;
}

void SetPlane(RwFrustumPlane* p, const RwV3d& n, float distance) {
    p->plane.normal = n;
    p->plane.distance = distance;
    // Records the sign of each component, with zero counted as positive: normal (0.6, 0, -0.8)
    // gives 1, 1, 0.
    p->closestX = n.x < 0.0f ? 0 : 1;
    p->closestY = n.y < 0.0f ? 0 : 1;
    p->closestZ = n.z < 0.0f ? 0 : 1;
    p->pad = 0;
}

inline RwStandardFunc StandardFunction(int32_t slot) { return RwEngineInstance->stdFunc[slot]; }

}  // namespace

RwCamera* RwCameraCreate() {
    RwCamera* c = static_cast<RwCamera*>(rwFreeListAlloc(Globals()->pool, kCameraHint));
    if (!c) return nullptr;
    // Clears the camera's own fields only; plugin data behind them is left to the plugin
    // constructors.
    std::memset(c, 0, sizeof(RwCamera));
    rwObjectInitialize(&c->object.object, rwCAMERA, 0);
    rwLLLinkInitialize(&c->object.lFrame);
    c->object.sync = CameraSync;
    c->projectionType = rwPERSPECTIVE;
    c->beginUpdate = RwCameraBeginUpdateDefault;
    c->endUpdate = RwCameraEndUpdateDefault;
    c->viewMatrix.flags = 0;
    c->viewWindow = RwV2d{1.0f, 1.0f};
    c->recipViewWindow = RwV2d{1.0f, 1.0f};
    c->viewOffset = RwV2d{0.0f, 0.0f};
    c->nearPlane = 0.05f;
    c->farPlane = 10.0f;
    c->fogPlane = 5.0f;
    // The planes were stored directly rather than through their setters, so the depth scale has to
    // be computed here.
    UpdateZScaleShift(c);
    // Runs last so that plugin constructors find a complete camera and can replace its defaults,
    // such as the update functions.
    if (!RwPluginRegistryInitObject(&cameraTKList, c)) {
        rwFreeListFree(Globals()->pool, c);
        return nullptr;
    }
    return c;
}

RwBool RwCameraDestroy(RwCamera* camera) {
    // Plugin destructors run first, while the camera still has its frame. The frame is only
    // detached, and remains the caller's to destroy.
    RwPluginRegistryDeInitObject(&cameraTKList, camera);
    if (RwCameraGetFrame(camera)) RwObjectHasFrameReleaseFrame(camera);
    // A destroyed camera must not stay the current one.
    if (RwEngineInstance->curCamera == camera) RwEngineInstance->curCamera = nullptr;
    rwFreeListFree(Globals()->pool, camera);
    return TRUE;
}

// Goes through the camera's own pointer, so a replaced function takes effect for that camera
// alone.
RwCamera* RwCameraBeginUpdate(RwCamera* camera) { return camera->beginUpdate(camera); }

RwCamera* RwCameraEndUpdate(RwCamera* camera) { return camera->endUpdate(camera); }

RwCamera* RwCameraBeginUpdateDefault(RwCamera* camera) {
    RwEngineInstance->curCamera = camera;
    // Brings the view matrix and frustum up to date before the device function receives the
    // camera.
    RwFrameSyncDirty();
    RwStandardFunc fn = StandardFunction(rwSTANDARDCAMERABEGINUPDATE);
    if (!fn || !fn(nullptr, camera, 0)) return nullptr;
    return camera;
}

RwCamera* RwCameraEndUpdateDefault(RwCamera* camera) {
    RwStandardFunc fn = StandardFunction(rwSTANDARDCAMERAENDUPDATE);
    if (!fn || !fn(nullptr, camera, 0)) return nullptr;
    // Reached only when the device accepted the end of the update; otherwise the camera stays
    // current.
    RwEngineInstance->curCamera = nullptr;
    return camera;
}

RwCamera* RwCameraSetViewWindow(RwCamera* camera, const RwV2d* w) {
    camera->viewWindow = *w;
    // The frustum code uses both the window and its reciprocal, so they must change together.
    // Neither component may be zero.
    camera->recipViewWindow = RwV2d{1.0f / w->x, 1.0f / w->y};
    MarkFrame(camera);
    return camera;
}

RwCamera* RwCameraSetViewOffset(RwCamera* camera, const RwV2d* offset) {
    camera->viewOffset = *offset;
    MarkFrame(camera);
    return camera;
}

RwCamera* RwCameraSetNearClipPlane(RwCamera* camera, float nearClip) {
    camera->nearPlane = nearClip;
    UpdateZScaleShift(camera);
    MarkFrame(camera);
    return camera;
}

RwCamera* RwCameraSetFarClipPlane(RwCamera* camera, float farClip) {
    camera->farPlane = farClip;
    UpdateZScaleShift(camera);
    MarkFrame(camera);
    return camera;
}

RwCamera* RwCameraSetProjection(RwCamera* camera, int32_t projection) {
    // A bad value is refused before anything is stored, so the camera keeps its old projection.
    if (projection != rwPERSPECTIVE && projection != rwPARALLEL) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORBADENUM);
        return nullptr;
    }
    camera->projectionType = projection;
    UpdateZScaleShift(camera);
    MarkFrame(camera);
    return camera;
}

RwCamera* RwCameraClear(RwCamera* camera, RwRGBA* colour, int32_t clearMode) {
    RwStandardFunc fn = StandardFunction(rwSTANDARDCAMERACLEAR);
    if (!fn || !fn(camera, colour, clearMode)) return nullptr;
    return camera;
}

RwCamera* RwCameraShowRaster(RwCamera* camera, void* window, uint32_t flags) {
    // A camera without a frame buffer has nothing to show.
    if (!camera->frameBuffer || !RwRasterShowRaster(camera->frameBuffer, window, flags)) return nullptr;
    return camera;
}

RwCamera* RwCameraUpdateFrustum(RwCamera* camera) {
    RwFrame* frame = RwCameraGetFrame(camera);
    // Without a frame there is no position to work from; the derived values keep their old
    // contents.
    if (!frame) return camera;
    // Called while the frame's hierarchy is synchronised, so the world matrix is current.
    const RwMatrix& w = frame->ltm;
    const RwV3d r = w.right, u = w.up, a = w.at, p = w.pos;
    const float wx = camera->viewWindow.x, wy = camera->viewWindow.y;
    const float rwx = camera->recipViewWindow.x, rwy = camera->recipViewWindow.y;
    const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const float n = camera->nearPlane, f = camera->farPlane;
    const bool parallel = camera->projectionType == rwPARALLEL;

    // View matrix: each output is cX * X + cY * Y + cZ * Z + c0 with X, Y, Z the world point's
    // offsets from the camera along right, up and at.
    float cX[3], cY[3], cZ[3], c0[3];
    if (!parallel) {
        // Dividing the first two outputs by the third gives screen positions from 0 to 1. With a
        // window of 1 and no offset, a point at X = 2, Z = 4 gives -1 + 2 = 1, and 1 / 4 = 0.25. X
        // = Z, the edge on the right-vector side, gives 0. The offset terms cancel at Z = 1.
        cX[0] = -0.5f * rwx, cY[0] = 0.0f, cZ[0] = 0.5f + 0.5f * ox * rwx, c0[0] = -0.5f * ox * rwx;
        cX[1] = 0.0f, cY[1] = -0.5f * rwy, cZ[1] = 0.5f - 0.5f * oy * rwy, c0[1] = 0.5f * oy * rwy;
    } else {
        // No division follows here: the outputs are already 0 to 1, so X = 0.5 with a window of 1
        // and no offset gives 0.25 at any depth.
        cX[0] = -0.5f * rwx, cY[0] = 0.0f, cZ[0] = 0.5f * ox * rwx, c0[0] = 0.5f - 0.5f * ox * rwx;
        cX[1] = 0.0f, cY[1] = -0.5f * rwy, cZ[1] = -0.5f * oy * rwy, c0[1] = 0.5f + 0.5f * oy * rwy;
    }
    // The third output is the distance along at, which the perspective case divides by.
    cX[2] = 0.0f, cY[2] = 0.0f, cZ[2] = 1.0f, c0[2] = 0.0f;
    const float pr = RwV3dDotProduct(&p, &r), pu = RwV3dDotProduct(&p, &u), pa = RwV3dDotProduct(&p, &a);
    RwV3d col[3];
    float pos[3];
    for (int k = 0; k < 3; ++k) {
        col[k] = Combine(cX[k], r, cY[k], u, cZ[k], a);
        // Subtracts the camera position's own contribution, so the matrix takes world points
        // directly.
        pos[k] = c0[k] - (cX[k] * pr + cY[k] * pu + cZ[k] * pa);
    }
    RwMatrix& v = camera->viewMatrix;
    // col[k] holds what world x, y and z add to output k, while the matrix stores one row for each
    // input, hence the transposition.
    v.right = RwV3d{col[0].x, col[1].x, col[2].x};
    v.up = RwV3d{col[0].y, col[1].y, col[2].y};
    v.at = RwV3d{col[0].z, col[1].z, col[2].z};
    v.pos = RwV3d{pos[0], pos[1], pos[2]};
    RwMatrixOptimize(&v, nullptr);

    // Corners 0-3 on the near plane, 4-7 on the far plane.
    const RwV3d offset = Combine(oy, u, -ox, r, 0.0f, a);
    // Signs along right and up, going round the rectangle. Corners i and i + 4 share signs and lie
    // on one side edge, which kSides below depends on.
    static const float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 8; ++i) {
        // Distance of the corner along at.
        const float t = i < 4 ? n : f;
        const float sx = kSigns[i & 3][0], sy = kSigns[i & 3][1];
        RwV3d c;
        if (!parallel) {
            // The half size grows with distance: window 1 at t = 10 reaches 10 units to each side.
            // The offset moves the apex and has faded to nothing at t = 1.
            const RwV3d dir = Combine(1.0f, a, sx * wx, r, sy * wy, u);
            c = RwV3d{p.x + (1.0f - t) * offset.x + t * dir.x, p.y + (1.0f - t) * offset.y + t * dir.y,
                      p.z + (1.0f - t) * offset.z + t * dir.z};
        } else {
            // Only at is scaled by t, so the near and far rectangles have the same size.
            const RwV3d side = Combine(t, a, sx * wx, r, sy * wy, u);
            c = RwV3d{p.x + (1.0f - t) * offset.x + side.x, p.y + (1.0f - t) * offset.y + side.y,
                      p.z + (1.0f - t) * offset.z + side.z};
        }
        camera->frustumCorners[i] = c;
    }
    const RwV3d* k = camera->frustumCorners;

    // Plane 0 is the far plane and plane 1 the near one, both with normals pointing out of the
    // frustum; the sides follow as 2 to 5.
    SetPlane(&camera->frustumPlanes[0], a, RwV3dDotProduct(&a, &k[4]));
    const RwV3d na{-a.x, -a.y, -a.z};
    SetPlane(&camera->frustumPlanes[1], na, RwV3dDotProduct(&na, &k[0]));
    // Side planes from a far corner and two edges leaving it; the normal is turned to point
    // away from the frustum's centre.
    RwV3d centre{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        centre = RwV3d{centre.x + k[i].x * 0.125f, centre.y + k[i].y * 0.125f, centre.z + k[i].z * 0.125f};
    // Far corner, the near corner on the same edge, then a neighbouring far corner. The sides come
    // out as -right, +up, +right and -up.
    static const int kSides[4][3] = {{5, 1, 6}, {5, 1, 4}, {7, 3, 4}, {7, 3, 6}};
    for (int s = 0; s < 4; ++s) {
        const RwV3d& apex = k[kSides[s][0]];
        RwV3d e1, e2, nrm;
        RwV3dSub(&e1, &k[kSides[s][1]], &apex);
        RwV3dSub(&e2, &k[kSides[s][2]], &apex);
        RwV3dCrossProduct(&nrm, &e1, &e2);
        const float inv = RwInvSqrt(RwV3dDotProduct(&nrm, &nrm));
        nrm = RwV3d{nrm.x * inv, nrm.y * inv, nrm.z * inv};
        float d = RwV3dDotProduct(&nrm, &apex);
        // A positive distance means the normal points inward. Negating normal and distance
        // together keeps the same plane: (1, 0, 0) at -5 becomes (-1, 0, 0) at 5.
        if (RwV3dDotProduct(&nrm, &centre) - d > 0.0f) {
            nrm = RwV3d{-nrm.x, -nrm.y, -nrm.z};
            d = -d;
        }
        SetPlane(&camera->frustumPlanes[2 + s], nrm, d);
    }
    RwBBoxCalculate(&camera->frustumBoundBox, camera->frustumCorners, 8);
    return camera;
}

// Positive distances lie outside a plane. For radius 2, a distance of 3 is outside, 1 and -1 are
// boundary, and -2 is inside that plane. A boundary result does not end the loop, because a later
// plane may still reject the sphere. A sphere just beyond an edge or corner can pass each plane
// and be reported as boundary.
RwFrustumTestResult RwCameraFrustumTestSphere(const RwCamera* camera, const RwSphere* sphere) {
    RwFrustumTestResult result = rwSPHEREINSIDE;
    for (const RwFrustumPlane& p : camera->frustumPlanes) {
        const float d = RwV3dDotProduct(&p.plane.normal, &sphere->center) - p.plane.distance;
        if (d > sphere->radius) return rwSPHEREOUTSIDE;
        if (d > -sphere->radius) result = rwSPHEREBOUNDARY;
    }
    return result;
}

// Register before RwCameraModuleOpen, which fixes the pool's entry size from the registry.
RwInt32 RwCameraRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&cameraTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwCameraRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&cameraTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwCameraGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&cameraTKList, pluginID); }

// Reads from the struct chunk onward, so the camera chunk's own header should already have been
// consumed.
RwCamera* RwCameraStreamRead(RwStream* stream) {
    uint32_t length = 0;
    if (!rwMathFindStruct(stream, &length)) return nullptr;
    uint8_t rec[kCameraRecordSize];
    std::memset(rec, 0, sizeof(rec));
    // A shorter record leaves its missing fields zero; the excess of a longer one is skipped so
    // that the plugin chunks are read from their start.
    const uint32_t wanted = length < kCameraRecordSize ? length : kCameraRecordSize;
    if (RwStreamRead(stream, rec, wanted) != wanted || (length > wanted && !RwStreamSkip(stream, length - wanted))) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return nullptr;
    }
    RwCamera* camera = RwCameraCreate();
    if (!camera) return nullptr;
    // Plugin data is read before the record is applied, so the record's values win over camera
    // fields a plugin reader sets.
    if (!RwPluginRegistryReadDataChunks(&cameraTKList, stream, camera)) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        RwCameraDestroy(camera);
        return nullptr;
    }
    const RwV2d window{ReadF32(rec + 0), ReadF32(rec + 4)};
    const RwV2d offset{ReadF32(rec + 8), ReadF32(rec + 12)};
    // The setters also derive the reciprocal window and the depth scale. The scale from the near
    // call still uses the default far plane, and the far call corrects it.
    RwCameraSetViewWindow(camera, &window);
    RwCameraSetViewOffset(camera, &offset);
    RwCameraSetNearClipPlane(camera, ReadF32(rec + 16));
    RwCameraSetFarClipPlane(camera, ReadF32(rec + 20));
    camera->fogPlane = ReadF32(rec + 24);
    // A bad projection leaves its error pending and the camera perspective.
    RwCameraSetProjection(camera, static_cast<int32_t>(ReadU32(rec + 28)));
    return camera;
}

RwUInt32 RwCameraStreamGetSize(const RwCamera* camera) {
    // The struct's header, the record and the header of the plugin data, 56 bytes in all, plus the
    // plugin data. The camera chunk's own 12-byte header is not counted.
    return 12 + kCameraRecordSize + 12 + static_cast<uint32_t>(RwPluginRegistryGetSize(&cameraTKList, camera));
}

const RwCamera* RwCameraStreamWrite(const RwCamera* camera, RwStream* stream) {
    uint8_t rec[kCameraRecordSize];
    // Offsets must match those in RwCameraStreamRead.
    WriteF32(rec + 0, camera->viewWindow.x);
    WriteF32(rec + 4, camera->viewWindow.y);
    WriteF32(rec + 8, camera->viewOffset.x);
    WriteF32(rec + 12, camera->viewOffset.y);
    WriteF32(rec + 16, camera->nearPlane);
    WriteF32(rec + 20, camera->farPlane);
    WriteF32(rec + 24, camera->fogPlane);
    WriteU32(rec + 28, static_cast<uint32_t>(camera->projectionType));
    // The chain stops at the first failed write, which leaves the stream with a partial chunk.
    if (!RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKCAMERA, RwCameraStreamGetSize(camera)) ||
        !RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKSTRUCT, kCameraRecordSize) ||
        !RwStreamWrite(stream, rec, kCameraRecordSize) ||
        !RwPluginRegistryWriteDataChunks(&cameraTKList, stream, camera)) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORWRITE);
        return nullptr;
    }
    return camera;
}

void* RwCameraModuleOpen(void* instance, RwInt32 offset, RwInt32 size) {
    g_cameraModuleOffset = offset;
    CameraGlobals* g = reinterpret_cast<CameraGlobals*>(static_cast<uint8_t*>(instance) + offset);
    // Entries include the plugin data registered so far.
    g->pool = RwFreeListCreate(cameraTKList.sizeOfStruct, 4, 16, 0x40005);
    if (!g->pool) return nullptr;
    // Counts successful opens only; RwCameraModuleClose hands this count to the shared pool
    // cleanup.
    ++g_cameraModuleOpenCount;
    return instance;
}

void* RwCameraModuleClose(void* instance, RwInt32 offset, RwInt32 size) {
    return rwMathModuleClosePool<CameraGlobals>(instance, offset, &g_cameraModuleOpenCount);
}

// The size given here is the per-engine storage for CameraGlobals, whose offset arrives in
// RwCameraModuleOpen.
const RwEngineModule rwCameraModule = {rwID_CAMERAMODULE, static_cast<RwInt32>(sizeof(CameraGlobals)),
                                       RwCameraModuleOpen, RwCameraModuleClose};

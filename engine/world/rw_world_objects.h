// World membership: atomics and local lights tied to the world sectors their bounds
// reach, cameras with the list of sectors inside their view, clumps carrying their
// atomics, lights and cameras in and out of a world, and world rendering.
//
// Membership is lazy: joining a world flags frames dirty, and the frame synchronisation
// that a camera's begin-update runs re-ties atomics and lights and rebuilds each moved
// camera's visible sectors. All of it is carried by extensions (plugin 0x509) on cameras,
// atomics, clumps, lights, worlds and world sectors.
#pragma once

#include "engine/core/rw_engine.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_world.h"

struct RwAtomic;
struct RwCamera;
struct RwClump;
struct RwLight;

enum : RwUInt32 {
    rwID_WORLDOBJECTSMODULE = 0x509,
    rwPLUGINWORLDOBJECTS = 0x509,
};

// A tie of one atomic or light to one world sector; it sits in the sector's list and in
// the object's list at once.
struct RwSectorTie {
    RwLLLink inSector;
    void* object;  // RwAtomic* or RwLight*; null for a walker's cursor
    RwLLLink inObject;
    RwWorldSector* sector;
};

// Registers module 0x509 and the extensions of cameras, atomics, clumps, lights, worlds
// and world sectors. RwWorldPluginAttach calls it.
RwBool RwWorldObjectsPluginAttach(void);

// Membership; each answers the world, or null on failure.
RwWorld* RwWorldAddClump(RwWorld* world, RwClump* clump);
RwWorld* RwWorldRemoveClump(RwWorld* world, RwClump* clump);
RwWorld* RwClumpGetWorld(const RwClump* clump);
RwWorld* RwWorldAddAtomic(RwWorld* world, RwAtomic* atomic);
RwWorld* RwWorldRemoveAtomic(RwWorld* world, RwAtomic* atomic);
RwWorld* RwAtomicGetWorld(const RwAtomic* atomic);
RwWorld* RwWorldAddLight(RwWorld* world, RwLight* light);
RwWorld* RwWorldRemoveLight(RwWorld* world, RwLight* light);
RwWorld* RwLightGetWorld(const RwLight* light);
RwWorld* RwWorldAddCamera(RwWorld* world, RwCamera* camera);
RwWorld* RwWorldRemoveCamera(RwWorld* world, RwCamera* camera);
RwWorld* RwCameraGetWorld(const RwCamera* camera);

typedef RwAtomic* (*RwWorldSectorAtomicCallBack)(RwAtomic* atomic, void* data);
typedef RwLight* (*RwWorldSectorLightCallBack)(RwLight* light, void* data);
// Walks the atomics tied to a sector (most recently tied first); the callback may take the
// atomic it gets out of the world. A null answer ends the walk.
RwWorldSector* RwWorldSectorForAllAtomics(RwWorldSector* sector, RwWorldSectorAtomicCallBack callBack, void* data);
RwWorldSector* RwWorldSectorForAllLights(RwWorldSector* sector, RwWorldSectorLightCallBack callBack, void* data);
// Walks the camera's visible sectors in render order; a null answer ends the walk.
RwCamera* RwCameraForAllSectorsInFrustum(RwCamera* camera, RwWorldSectorCallBack callBack, void* data);
RwInt32 RwCameraGetNumSectorsInFrustum(const RwCamera* camera);

// Renders the visible sectors of the current camera and the atomics tied to them, each
// atomic at most once per engine render frame. Call between the camera's begin and end
// update.
RwWorld* RwWorldRender(RwWorld* world);
// Renders one sector through the current world's sector render callback.
RwWorldSector* RwWorldSectorRender(RwWorldSector* sector);
// The per-sector step of RwWorldRender: the sector, then its tied atomics.
RwWorldSector* RwWorldRenderSectorCallBack(RwWorldSector* sector, RwWorld* world);

// The callbacks the extensions install (exposed for callers that chain them).
RwObjectHasFrame* RwWorldAtomicSyncCallBack(RwObjectHasFrame* object);
RwObjectHasFrame* RwWorldLightSyncCallBack(RwObjectHasFrame* object);
RwObjectHasFrame* RwWorldCameraSyncCallBack(RwObjectHasFrame* object);
RwCamera* RwWorldCameraBeginUpdate(RwCamera* camera);
RwCamera* RwWorldCameraEndUpdate(RwCamera* camera);

extern const RwEngineModule rwWorldObjectsModule;  // 0x509

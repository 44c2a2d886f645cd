// Clumps: a model. A frame hierarchy with the atomics, lights and cameras that hang on its
// frames; read from ".dff" model files (one clump chunk each).
#pragma once

#include "engine/core/rw_engine.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_atomic.h"

struct RwLight;

enum : RwUInt32 {
    rwID_CLUMPMODULE = 0x504,
    rwID_CLUMPLINKPLUGIN = 0x10,
    rwCHUNKCLUMP = 0x10,
    rwCHUNKGEOMETRYLIST = 0x1A,
};

enum : RwUInt8 {
    rwOBJTYPECLUMP = 2,
};

struct RwClump;
typedef RwClump* (*RwClumpCallBack)(RwClump* clump, void* data);
typedef RwLight* (*RwLightCallBack)(RwLight* light, void* data);
typedef RwCamera* (*RwClumpCameraCallBack)(RwCamera* camera, void* data);

struct RwClump {
    RwObject object;  // parent = the root frame
    RwLinkList atomicList;
    RwLinkList lightList;
    RwLinkList cameraList;
    RwLLLink inWorldLink;
    RwClumpCallBack callback;
};

// The extension (plugin 0x10) on lights and cameras: the owning clump and the link in its
// light or camera list.
struct RwClumpLink {
    RwClump* clump;
    RwLLLink link;
};

// The clump registry (extensions of every clump).
extern RwPluginRegistry clumpTKList;

RwClump* RwClumpCreate(void);
RwBool RwClumpDestroy(RwClump* clump);
RwClump* RwClumpClone(RwClump* clump);
inline RwFrame* RwClumpGetFrame(const RwClump* clump) { return static_cast<RwFrame*>(clump->object.parent); }
inline RwClump* RwClumpSetFrame(RwClump* clump, RwFrame* frame) {
    clump->object.parent = frame;
    return clump;
}
RwClump* RwClumpAddAtomic(RwClump* clump, RwAtomic* atomic);
RwClump* RwClumpRemoveAtomic(RwClump* clump, RwAtomic* atomic);
RwClump* RwClumpAddLight(RwClump* clump, RwLight* light);
RwClump* RwClumpRemoveLight(RwClump* clump, RwLight* light);
RwClump* RwClumpAddCamera(RwClump* clump, RwCamera* camera);
RwClump* RwClumpRemoveCamera(RwClump* clump, RwCamera* camera);
RwClump* RwLightGetClump(const RwLight* light);
RwClump* RwCameraGetClump(const RwCamera* camera);
RwInt32 RwClumpGetNumAtomics(RwClump* clump);
// Walks from the front (members in reverse order of addition); the next member is fetched
// before each call, so the callback may unlink or destroy the one it gets; a null answer
// ends the walk.
RwClump* RwClumpForAllAtomics(RwClump* clump, RwAtomicCallBack callBack, void* data);
RwClump* RwClumpForAllLights(RwClump* clump, RwLightCallBack callBack, void* data);
RwClump* RwClumpForAllCameras(RwClump* clump, RwClumpCameraCallBack callBack, void* data);
// Draws every atomic with the render flag; null when any render callback failed.
RwClump* RwClumpRender(RwClump* clump);
inline void RwClumpSetCallBack(RwClump* clump, RwClumpCallBack callback) { clump->callback = callback; }
RwClump* RwClumpDefaultCallBack(RwClump* clump, void* data);

RwInt32 RwClumpRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwClumpRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
// The body of a clump chunk (its header already found). A failed read leaves nothing behind.
RwClump* RwClumpStreamRead(RwStream* stream);

extern const RwEngineModule rwClumpModule;  // 0x504

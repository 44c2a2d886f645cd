// Atomics: one renderable instance of a geometry, placed by a frame, with a bounding
// sphere, a render callback and an optional pipeline of its own.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"

struct RwClump;
struct RwFrameList;
struct RwGeometry;
struct RwPipeline;
struct RwResEntry;

enum : RwUInt32 {
    rwCHUNKATOMIC = 0x14,
};

enum : RwUInt8 {
    rwOBJTYPEATOMIC = 1,
    rwATOMICFLAGCOLLIDE = 0x01,
    rwATOMICFLAGRENDER = 0x04,
    rwATOMICPRIVATEWORLDBOUNDDIRTY = 0x01,  // private flag: the world sphere must be recomputed
};

// Interpolator flags.
enum : RwUInt32 {
    rwINTERPOLATORDIRTYINSTANCE = 0x01,
    rwINTERPOLATORDIRTYSPHERE = 0x02,
    rwINTERPOLATORNOFRAMEDIRTY = 0x04,
};

struct RwInterpolator {
    RwUInt32 flags;
    RwInt16 startMorphTarget;
    RwInt16 endMorphTarget;
    RwReal time;
    RwReal recipTime;
    RwReal position;
};

struct RwAtomic;
typedef RwAtomic* (*RwAtomicCallBackRender)(RwAtomic* atomic);
typedef RwAtomic* (*RwAtomicCallBack)(RwAtomic* atomic, void* data);

struct RwAtomic {
    RwObjectHasFrame object;
    RwResEntry* repEntry;
    RwGeometry* geometry;  // one reference held
    RwSphere boundingSphere;
    RwSphere worldBoundingSphere;
    RwClump* clump;
    RwLLLink inClumpLink;
    RwAtomicCallBackRender renderCallBack;
    RwInterpolator interpolator;
    RwUInt16 renderFrame;
    RwLinkList llWorldSectorsInAtomic;
    RwPipeline* pipeline;
};

// The atomic registry (extensions of every atomic).
extern RwPluginRegistry atomicTKList;

RwAtomic* RwAtomicCreate(void);
RwBool RwAtomicDestroy(RwAtomic* atomic);
RwAtomic* RwAtomicClone(RwAtomic* atomic);
// Flags bit 0 keeps the atomic's bounding sphere; otherwise it becomes morph target 0's.
RwAtomic* RwAtomicSetGeometry(RwAtomic* atomic, RwGeometry* geometry, RwUInt32 flags);
inline RwGeometry* RwAtomicGetGeometry(const RwAtomic* atomic) { return atomic->geometry; }
RwAtomic* RwAtomicSetFrame(RwAtomic* atomic, RwFrame* frame);
inline RwFrame* RwAtomicGetFrame(const RwAtomic* atomic) { return static_cast<RwFrame*>(atomic->object.object.parent); }
inline RwClump* RwAtomicGetClump(const RwAtomic* atomic) { return atomic->clump; }
inline RwUInt8 RwAtomicGetFlags(const RwAtomic* atomic) { return atomic->object.object.flags; }
inline void RwAtomicSetFlags(RwAtomic* atomic, RwUInt8 flags) { atomic->object.object.flags = flags; }
inline void RwAtomicSetRenderCallBack(RwAtomic* atomic, RwAtomicCallBackRender callBack) {
    atomic->renderCallBack = callBack;
}
inline RwAtomicCallBackRender RwAtomicGetRenderCallBack(const RwAtomic* atomic) { return atomic->renderCallBack; }
RwSphere* RwAtomicGetWorldBoundingSphere(RwAtomic* atomic);
void RwAtomicInterpolateBoundingSphere(RwAtomic* atomic);
RwAtomic* RwAtomicDefaultRenderCallBack(RwAtomic* atomic);
RwObjectHasFrame* RwAtomicFrameSyncCallBack(RwObjectHasFrame* object);

// What the default render callback runs: the render pipelines install the execution of
// an atomic's pipeline (null: the default atomic pipeline). Until one is installed atomics
// draw nothing and the default callback answers the atomic.
typedef RwBool (*RwAtomicPipelineExecuteFunc)(RwPipeline* pipeline, RwAtomic* atomic);
void RwAtomicSetPipelineExecute(RwAtomicPipelineExecuteFunc execute);

RwInt32 RwAtomicRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwAtomicRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwAtomicSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RwAtomicSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB);
RwInt32 RwAtomicGetPluginOffset(RwUInt32 pluginID);

// The geometries of a clump stream's geometry list, as the clump reader hands them on.
struct RwClumpGeometryList {
    RwGeometry** geometries;
    RwInt32 numGeometries;
};
void RwClumpGeometryListDestroy(RwClumpGeometryList* list);

// The body of an atomic chunk (its header already found); frames and geometries are taken
// from the lists by the indices the atomic's struct holds.
RwAtomic* RwAtomicStreamRead(RwStream* stream, const RwFrameList* frameList, const RwClumpGeometryList* geometryList);

/*
 * Creates, clones, reads and destroys atomics, the objects that tie a geometry to a frame, and
 * keeps their bounding spheres up to date. Two flags drive the spheres: one says that the
 * object-space sphere must be worked out again from the morph targets, the other that the cached
 * world sphere is stale, and refreshing the first sets the second. Changes of geometry or frame
 * only set flags; the work is done when the world sphere is asked for, or partly when the frame is
 * synchronised. An atomic holds one reference on its geometry. Rendering goes through an execute
 * function installed from outside.
 */
#include "engine/world/rw_atomic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_resources.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world_stream_local.h"

// Starts from the size of the bare struct; plugin data is added to it, so an atomic is larger than
// sizeof(RwAtomic) once plugins are registered.
RwPluginRegistry atomicTKList = rwPLUGINREGISTRYINIT(sizeof(RwAtomic));

namespace {

constexpr RwUInt32 kEntryHint = 0x30014u;
constexpr RwUInt32 kStructSize = 16;

// While this is null, the default render callback draws nothing and still reports success.
RwAtomicPipelineExecuteFunc g_execute = nullptr;
// Carries the rights record from RightsRead, which runs among the plugin chunks, to the end of
// RwAtomicStreamRead, where it is acted on. It is shared by all reads, so it describes only the
// atomic being read now.
RwRightsRecord g_pendingRights = {0, 0};

void MarkWorldBoundDirty(RwAtomic* atomic) { atomic->object.object.privateFlags |= rwATOMICPRIVATEWORLDBOUNDDIRTY; }

RwStream* RightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32) {
    return rwRightsRecordRead(stream, length, &g_pendingRights);
}
// Written from the atomic's own pipeline, so that the plugin that made it chooses it again
// when the atomic is read.
RwStream* RightsWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    return rwRightsRecordWrite(stream, static_cast<const RwAtomic*>(object)->pipeline);
}
RwInt32 RightsSize(const void* object, RwInt32, RwInt32) {
    return rwRightsRecordSize(static_cast<const RwAtomic*>(object)->pipeline);
}

}  // namespace

// Registers a plugin of size 0 with no constructor: it needs no room in the atomic, only a place
// among the stream callbacks.
RwBool rwAtomicRightsAttach(void) {
    return RwAtomicRegisterPlugin(0, rwCHUNKRIGHTS, nullptr, nullptr, nullptr) >= 0 &&
           RwAtomicRegisterPluginStream(rwCHUNKRIGHTS, RightsRead, RightsWrite, RightsSize) >= 0;
}

RwAtomic* RwAtomicCreate(void) {
    auto* atomic = static_cast<RwAtomic*>(rwFreeListAlloc(rwClumpModuleAtomicPool(), kEntryHint));
    if (atomic == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    rwObjectInitialize(&atomic->object.object, rwOBJTYPEATOMIC, 0);
    atomic->object.object.flags = rwATOMICFLAGCOLLIDE | rwATOMICFLAGRENDER;
    rwLLLinkInitialize(&atomic->object.lFrame);
    atomic->object.sync = RwAtomicFrameSyncCallBack;
    atomic->repEntry = nullptr;
    atomic->geometry = nullptr;
    atomic->boundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
    atomic->worldBoundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
    atomic->clump = nullptr;
    rwLLLinkInitialize(&atomic->inClumpLink);
    atomic->renderCallBack = RwAtomicDefaultRenderCallBack;
    // The sphere starts out dirty, so the first query or frame synchronisation after a geometry is
    // set takes the sphere from its morph targets.
    atomic->interpolator = {rwINTERPOLATORDIRTYINSTANCE | rwINTERPOLATORDIRTYSPHERE, 0, 0, 1.0f, 1.0f, 0.0f};
    atomic->renderFrame = 0;
    rwLinkListInitialize(&atomic->llWorldSectorsInAtomic);
    atomic->pipeline = nullptr;
    // The plugin constructors run last and so see an atomic whose own fields are all set. If they
    // fail, the block goes straight back to the pool: RwAtomicDestroy would run the plugin
    // destructors on it.
    if (!RwPluginRegistryInitObject(&atomicTKList, atomic)) {
        rwFreeListFree(rwClumpModuleAtomicPool(), atomic);
        return nullptr;
    }
    return atomic;
}

RwBool RwAtomicDestroy(RwAtomic* atomic) {
    // The plugin destructors run first, while geometry and frame are still attached for them to
    // use.
    RwPluginRegistryDeInitObject(&atomicTKList, atomic);
    if (atomic->repEntry != nullptr) RwResourcesFreeResEntry(atomic->repEntry);
    if (atomic->geometry != nullptr) RwGeometryDestroy(atomic->geometry);
    atomic->geometry = nullptr;
    // The frame must let go of the atomic before its memory returns to the pool, or it would keep
    // a link to a freed block.
    RwObjectHasFrameSetFrame(atomic, nullptr);
    rwFreeListFree(rwClumpModuleAtomicPool(), atomic);
    return TRUE;
}

// The clone shares the geometry and takes its own reference on it. It gets no frame, clump or
// resource entry: those stay as RwAtomicCreate set them. Setting a frame later marks its world
// sphere stale, so the source's cached one is not needed.
RwAtomic* RwAtomicClone(RwAtomic* source) {
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return nullptr;
    atomic->object.object.flags = source->object.object.flags;
    atomic->object.object.privateFlags = source->object.object.privateFlags;
    // Flag 1 leaves the sphere alone, as the source's own sphere, which may be an interpolated
    // one, is copied next.
    RwAtomicSetGeometry(atomic, source->geometry, 1);
    atomic->boundingSphere = source->boundingSphere;
    atomic->renderCallBack = source->renderCallBack;
    atomic->pipeline = source->pipeline;
    atomic->interpolator = source->interpolator;
    // Plugin data is copied last, so that the copy callbacks find the clone's own fields filled
    // in.
    RwPluginRegistryCopyObject(&atomicTKList, atomic, source);
    return atomic;
}

// Takes a reference on the new geometry and drops the one on the old, so the caller keeps its own
// and must still release it. Bit 0 of flags keeps the present bounding sphere; without it the
// sphere of morph target 0 is used. A null geometry leaves the sphere as it was.
RwAtomic* RwAtomicSetGeometry(RwAtomic* atomic, RwGeometry* geometry, RwUInt32 flags) {
    if (atomic->geometry == geometry) return atomic;
    if (geometry != nullptr) RwGeometryAddRef(geometry);
    if (atomic->geometry != nullptr) RwGeometryDestroy(atomic->geometry);
    atomic->geometry = geometry;
    if (!(flags & 1)) {
        if (geometry != nullptr) {
            atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
            // The cached world sphere came from the old sphere.
            MarkWorldBoundDirty(atomic);
        }
        // In a world the atomic's sector ties follow its bounds: the next frame
        // synchronisation ties it again for the new sphere.
        RwFrame* frame = RwAtomicGetFrame(atomic);
        if (frame != nullptr && rwAtomicIsInWorld(atomic)) RwFrameMarkDirty(frame);
    }
    return atomic;
}

RwAtomic* RwAtomicSetFrame(RwAtomic* atomic, RwFrame* frame) {
    RwObjectHasFrameSetFrame(atomic, frame);
    MarkWorldBoundDirty(atomic);
    return atomic;
}

// The result points into the atomic and is overwritten by a later call. Without a frame there is
// no matrix to apply, and the cached sphere is returned as it stands.
RwSphere* RwAtomicGetWorldBoundingSphere(RwAtomic* atomic) {
    if (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE) RwAtomicInterpolateBoundingSphere(atomic);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    // Read after the interpolation above, which sets this very flag; reading it earlier would miss
    // a sphere that has just changed.
    const bool dirty = (atomic->object.object.privateFlags & rwATOMICPRIVATEWORLDBOUNDDIRTY) != 0;
    if (frame == nullptr || (!RwFrameIsDirty(frame) && !dirty)) return &atomic->worldBoundingSphere;
    const RwMatrix* m = RwFrameGetWorldMatrix(frame);
    RwV3dTransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, m);
    // The axes of an orthonormal matrix have length 1, so the radius carries over without a square
    // root.
    if ((m->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL) {
        atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius;
    } else {
        auto sq = [](const RwV3d& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
        // The longest axis gives the largest scale, so the sphere still encloses the shape when
        // the scaling is uneven. With scales 1, 2 and 3 the squares are 1, 4 and 9, the root of
        // the largest is 3, and a radius of 2 becomes 6.
        const RwReal largest = std::max({sq(m->right), sq(m->up), sq(m->at)});
        atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius * std::sqrt(largest);
    }
    atomic->object.object.privateFlags &= (RwUInt8)~rwATOMICPRIVATEWORLDBOUNDDIRTY;
    return &atomic->worldBoundingSphere;
}

void RwAtomicInterpolateBoundingSphere(RwAtomic* atomic) {
    const RwGeometry* g = atomic->geometry;
    // The dirty flag stays set, so the sphere is worked out once there is a geometry.
    if (g == nullptr) return;
    const RwInterpolator& in = atomic->interpolator;
    const RwInt32 n = g->numMorphTargets;
    if (in.startMorphTarget != in.endMorphTarget && in.startMorphTarget < n && in.endMorphTarget < n &&
        in.startMorphTarget >= 0 && in.endMorphTarget >= 0) {
        const RwSphere& a = g->morphTarget[in.startMorphTarget].boundingSphere;
        const RwSphere& b = g->morphTarget[in.endMorphTarget].boundingSphere;
        // Position times the reciprocal of the time gives the share of the way from start to end.
        // With radii 2 and 4, position 0.5 and a reciprocal of 1, the radius is 2 + (4 - 2) * 0.5
        // = 3.
        const RwReal f = in.position * in.recipTime;
        atomic->boundingSphere = {
            {a.center.x + (b.center.x - a.center.x) * f, a.center.y + (b.center.y - a.center.y) * f,
             a.center.z + (b.center.z - a.center.z) * f},
            a.radius + (b.radius - a.radius) * f};
    } else if (in.startMorphTarget == in.endMorphTarget && in.startMorphTarget >= 0 && in.startMorphTarget < n) {
        atomic->boundingSphere = g->morphTarget[in.startMorphTarget].boundingSphere;
    } else {
        // An index lies outside the geometry's morph targets, so the first target stands in for
        // it.
        atomic->boundingSphere = g->morphTarget[0].boundingSphere;
    }
    atomic->interpolator.flags &= ~(RwUInt32)rwINTERPOLATORDIRTYSPHERE;
    MarkWorldBoundDirty(atomic);
}

void RwAtomicSetPipelineExecute(RwAtomicPipelineExecuteFunc execute) { g_execute = execute; }

RwAtomic* RwAtomicDefaultRenderCallBack(RwAtomic* atomic) {
    if (g_execute == nullptr) return atomic;
    return g_execute(atomic->pipeline, atomic) ? atomic : nullptr;
}

// Once a frame is synchronised it no longer counts as dirty, so the atomic's own flag has to
// record that the cached world sphere is out of date. The cast relies on the frame-holding part
// being the first member of RwAtomic.
RwObjectHasFrame* RwAtomicFrameSyncCallBack(RwObjectHasFrame* object) {
    auto* atomic = reinterpret_cast<RwAtomic*>(object);
    if (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE) RwAtomicInterpolateBoundingSphere(atomic);
    MarkWorldBoundDirty(atomic);
    return object;
}

// Register before the first atomic is created: plugin data lies inside the atomic, and its
// constructor runs only in RwAtomicCreate.
RwInt32 RwAtomicRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&atomicTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwAtomicRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&atomicTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwAtomicSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB) {
    return RwPluginRegistryAddPluginStreamAlwaysCB(&atomicTKList, pluginID, alwaysCB);
}

RwInt32 RwAtomicSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB) {
    return RwPluginRegistryAddPluginStreamRightsCB(&atomicTKList, pluginID, rightsCB);
}

RwInt32 RwAtomicGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&atomicTKList, pluginID); }

// Drops only the list's own references. Atomics that were given a geometry from the list hold
// theirs and keep it alive. Null entries are allowed.
void RwClumpGeometryListDestroy(RwClumpGeometryList* list) {
    for (RwInt32 i = 0; i < list->numGeometries; ++i)
        if (list->geometries[i] != nullptr) RwGeometryDestroy(list->geometries[i]);
    if (list->geometries != nullptr) RwFree(list->geometries);
    list->geometries = nullptr;
    list->numGeometries = 0;
}

RwAtomic* RwAtomicStreamRead(RwStream* stream, const RwFrameList* frameList, const RwClumpGeometryList* geometryList) {
    // The frame index is at byte 0, the geometry index at byte 4 and the object flags in byte 8.
    // An index of 0xFFFFFFFF becomes -1 and is refused when its list has entries; with an empty
    // list the index is ignored.
    RwUInt8 rec[kStructSize];
    if (!rwWorldReadStructChunk(stream, rec, kStructSize)) return nullptr;
    const RwInt32 frameIndex = (RwInt32)ReadU32(rec), geometryIndex = (RwInt32)ReadU32(rec + 4);
    // Indices must name entries of the lists they index.
    if ((frameList->numFrames > 0 && (frameIndex < 0 || frameIndex >= frameList->numFrames)) ||
        (geometryList->numGeometries > 0 && (geometryIndex < 0 || geometryIndex >= geometryList->numGeometries))) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return nullptr;
    // Replaces the collide and render flags that RwAtomicCreate sets by default.
    atomic->object.object.flags = rec[8];
    if (frameList->numFrames > 0) RwAtomicSetFrame(atomic, frameList->frames[frameIndex]);
    bool ok = true;
    if (geometryList->numGeometries > 0) {
        RwAtomicSetGeometry(atomic, geometryList->geometries[geometryIndex], 0);
    } else {
        // With no geometry list, the geometry follows in the stream as a chunk of its own.
        RwUInt32 length = 0;
        RwGeometry* geometry = nullptr;
        ok = rwWorldFindChunk(stream, rwCHUNKGEOMETRY, &length) && (geometry = RwGeometryStreamRead(stream)) != nullptr;
        if (ok) {
            RwAtomicSetGeometry(atomic, geometry, 0);
            RwGeometryDestroy(geometry);  // the atomic holds the only reference
        }
    }
    // Clears what an earlier atomic may have left, so that its rights are not applied to this one
    // if it has no record.
    g_pendingRights = {0, 0};
    ok = ok && RwPluginRegistryReadDataChunks(&atomicTKList, stream, atomic) != nullptr;
    if (!ok) {
        rwWorldRaise(rwERRORREAD);
        // Also gives up the geometry reference, the frame and any plugin data read so far.
        RwAtomicDestroy(atomic);
        return nullptr;
    }
    // Waits until all plugin chunks are read, so the plugin chosen by the record finds its data
    // complete, whatever the order of the chunks.
    if (g_pendingRights.pluginID != 0)
        RwPluginRegistryInvokeRights(&atomicTKList, g_pendingRights.pluginID, atomic, g_pendingRights.extraData);
    return atomic;
}

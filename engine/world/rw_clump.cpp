/*
 * Allocates clumps from a pool, links atomics, lights and cameras into their lists, and walks,
 * renders, clones, destroys and stream-reads them. Atomics carry their own list link, while lights
 * and cameras get theirs through a plugin extension, so rwClumpLinksAttach has to succeed before
 * the light and camera functions are used. ClumpModuleOpen must have made the two pools before a
 * clump is created. A stream read hands the root frame and each finished member to the clump at
 * once, so a failure is undone by destroying the clump. Destruction takes the members first and
 * the frame hierarchy last.
 */
#include "engine/world/rw_clump.h"

#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world_stream_local.h"

// Starts at the bare struct size; ClumpModuleOpen sizes the pool entries from this registry, so
// extensions have to be registered before the module opens.
RwPluginRegistry clumpTKList = rwPLUGINREGISTRYINIT(sizeof(RwClump));

namespace {

constexpr RwUInt32 kClumpPoolHint = 0x40010u;
constexpr RwUInt32 kAtomicPoolHint = 0x40014u;
constexpr RwUInt32 kClumpEntryHint = 0x30010u;
constexpr RwUInt32 kGeometryListHint = 0x3000Fu;

struct ClumpGlobals {
    RwFreeList* atomicPool;
    RwFreeList* clumpPool;
};

// The offsets stay at -1 until set: the first by ClumpModuleOpen, the other two by
// rwClumpLinksAttach, where a negative value after registration means failure.
RwInt32 g_moduleOffset = -1;
RwInt32 g_lightLinkOffset = -1;
RwInt32 g_cameraLinkOffset = -1;

ClumpGlobals* Globals() { return static_cast<ClumpGlobals*>(rwEngineGetModuleGlobals(g_moduleOffset)); }

// Turns an object pointer into its extension by adding the plugin offset in bytes; the offset must
// be the one registered for that object's type, as lights and cameras have separate ones.
RwClumpLink* LinkOf(void* object, RwInt32 offset) {
    return reinterpret_cast<RwClumpLink*>(static_cast<RwUInt8*>(object) + offset);
}
RwClumpLink* LightLink(const RwLight* light) { return LinkOf(const_cast<RwLight*>(light), g_lightLinkOffset); }
RwClumpLink* CameraLink(const RwCamera* camera) { return LinkOf(const_cast<RwCamera*>(camera), g_cameraLinkOffset); }

void* LinkConstruct(void* object, RwInt32 offset, RwInt32) {
    *LinkOf(object, offset) = {nullptr, {nullptr, nullptr}};
    return object;
}
// An object destroyed while still in a clump leaves the clump's list intact.
void* LinkDestruct(void* object, RwInt32 offset, RwInt32) {
    // The destructor runs for lights and cameras whether or not they were taken out first, so both
    // the owner and the link are tested before the list is touched.
    RwClumpLink* link = LinkOf(object, offset);
    if (link->clump != nullptr && rwLLLinkAttached(&link->link)) rwLinkListRemoveLLLink(&link->link);
    *link = {nullptr, {nullptr, nullptr}};
    return object;
}
// A copied light or camera keeps the empty link from LinkConstruct. Copying the source's link
// would make two objects claim one place in the list.
void* LinkCopy(void* destination, const void*, RwInt32, RwInt32) { return destination; }

// Clearing the link after removal makes a second call harmless to the list, and tells LinkDestruct
// that nothing is left to undo.
void Unlink(RwClumpLink* link) {
    if (link->clump != nullptr) rwLinkListRemoveLLLink(&link->link);
    *link = {nullptr, {nullptr, nullptr}};
}

void DestroyLeftClump(void* entry, void*) { RwClumpDestroy(static_cast<RwClump*>(entry)); }
void DestroyLeftAtomic(void* entry, void*) { RwAtomicDestroy(static_cast<RwAtomic*>(entry)); }

void* ClumpModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_moduleOffset = offset;
    auto* g = reinterpret_cast<ClumpGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    // Entry sizes are taken from the registries at this moment, so a plugin added later would not
    // fit in the entries handed out here.
    g->atomicPool = RwFreeListCreateAndPreallocate(atomicTKList.sizeOfStruct, 128, 4, 1, nullptr, kAtomicPoolHint);
    g->clumpPool = RwFreeListCreateAndPreallocate(clumpTKList.sizeOfStruct, 128, 4, 1, nullptr, kClumpPoolHint);
    // Either both pools exist or the open fails; the one that did succeed is released before null
    // is returned.
    if (g->atomicPool == nullptr || g->clumpPool == nullptr) {
        if (g->atomicPool != nullptr) RwFreeListDestroy(g->atomicPool);
        if (g->clumpPool != nullptr) RwFreeListDestroy(g->clumpPool);
        return nullptr;
    }
    return instance;
}

void* ClumpModuleClose(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<ClumpGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    // Clumps go before atomics because destroying a clump destroys its atomics too, which needs
    // the atomic pool still in place. What the second walk finds are atomics that belonged to no
    // clump.
    if (g->clumpPool != nullptr) {
        RwFreeListForAllUsed(g->clumpPool, DestroyLeftClump, nullptr);
        RwFreeListDestroy(g->clumpPool);
    }
    if (g->atomicPool != nullptr) {
        RwFreeListForAllUsed(g->atomicPool, DestroyLeftAtomic, nullptr);
        RwFreeListDestroy(g->atomicPool);
    }
    g->clumpPool = g->atomicPool = nullptr;
    return instance;
}

// Walks a light or camera list and recovers each object from its embedded link. With 8-byte
// pointers the link lies 8 bytes into the extension, so for an extension at offset 200 a link at
// address 5208 gives the object at 5208 - 8 - 200 = 5000. The walk ends early when fn returns
// false.
template <class T, class Fn>
void ForAllLinks(RwLinkList* list, RwInt32 linkOffset, Fn fn) {
    RwLLLink* link = rwLinkListGetFirstLLLink(list);
    while (link != rwLinkListGetTerminator(list)) {
        // Read before fn runs, since fn may unlink or free the object that holds this link.
        RwLLLink* next = link->next;
        // The link sits inside the object's extension at linkOffset, after the clump pointer.
        auto* object =
            reinterpret_cast<T*>(reinterpret_cast<RwUInt8*>(link) - offsetof(RwClumpLink, link) - linkOffset);
        if (!fn(object)) return;
        link = next;
    }
}

}  // namespace

RwFreeList* rwClumpModuleAtomicPool(void) { return Globals()->atomicPool; }

// Adds the same extension to both lights and cameras under one plugin ID. Both registrations are
// tried even if the first fails, and the result is true when both offsets are valid.
RwBool rwClumpLinksAttach(void) {
    g_lightLinkOffset =
        RwLightRegisterPlugin(sizeof(RwClumpLink), rwID_CLUMPLINKPLUGIN, LinkConstruct, LinkDestruct, LinkCopy);
    g_cameraLinkOffset =
        RwCameraRegisterPlugin(sizeof(RwClumpLink), rwID_CLUMPLINKPLUGIN, LinkConstruct, LinkDestruct, LinkCopy);
    return g_lightLinkOffset >= 0 && g_cameraLinkOffset >= 0;
}

RwClump* RwClumpDefaultCallBack(RwClump* clump, void*) { return clump; }

RwClump* RwClumpCreate(void) {
    auto* clump = static_cast<RwClump*>(rwFreeListAlloc(Globals()->clumpPool, kClumpEntryHint));
    if (clump == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    // The lists and links are set up before the plugin constructors run, so a constructor receives
    // a clump that can already be walked.
    rwObjectInitialize(&clump->object, rwOBJTYPECLUMP, 0);
    rwLinkListInitialize(&clump->atomicList);
    rwLinkListInitialize(&clump->lightList);
    rwLinkListInitialize(&clump->cameraList);
    rwLLLinkInitialize(&clump->inWorldLink);
    clump->callback = RwClumpDefaultCallBack;
    if (!RwPluginRegistryInitObject(&clumpTKList, clump)) {
        // No members or frame exist yet, so returning the entry to the pool is all the cleanup
        // needed here.
        rwFreeListFree(Globals()->clumpPool, clump);
        return nullptr;
    }
    return clump;
}

// Destroys the clump with all it owns: atomics, lights, cameras and the frames under its root. A
// caller who wants to keep a member must remove it first.
RwBool RwClumpDestroy(RwClump* clump) {
    // Plugin destructors run while the members and frames are still attached, so they can still
    // reach them.
    RwPluginRegistryDeInitObject(&clumpTKList, clump);
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) {
            // Each member is unlinked before it is destroyed, so the list stays whole for the rest
            // of the walk. The pointer returned afterwards serves just as a non-null answer that
            // keeps the walk going.
            RwClumpRemoveAtomic(static_cast<RwClump*>(data), atomic);
            RwAtomicDestroy(atomic);
            return atomic;
        },
        clump);
    RwClumpForAllLights(
        clump,
        [](RwLight* light, void*) {
            Unlink(LightLink(light));
            RwLightDestroy(light);
            return light;
        },
        nullptr);
    RwClumpForAllCameras(
        clump,
        [](RwCamera* camera, void*) {
            Unlink(CameraLink(camera));
            RwCameraDestroy(camera);
            return camera;
        },
        nullptr);
    // Comes after the members because they were attached to these frames. A clump without a root,
    // such as one whose stream read failed early, skips this.
    if (RwFrame* root = RwClumpGetFrame(clump)) RwFrameDestroyHierarchy(root);
    rwFreeListFree(Globals()->clumpPool, clump);
    return TRUE;
}

// Takes over the atomic, which must not be in a clump already: its single link would be
// overwritten while the old list still pointed to it. Its frame is not touched here.
RwClump* RwClumpAddAtomic(RwClump* clump, RwAtomic* atomic) {
    rwLinkListAddLLLink(&clump->atomicList, &atomic->inClumpLink);
    atomic->clump = clump;
    return clump;
}

// The atomic must be in a clump, as its link is removed without a test. The atomic and its frame
// live on and belong to the caller.
RwClump* RwClumpRemoveAtomic(RwClump* clump, RwAtomic* atomic) {
    rwLinkListRemoveLLLink(&atomic->inClumpLink);
    rwLLLinkInitialize(&atomic->inClumpLink);
    atomic->clump = nullptr;
    return clump;
}

RwClump* RwClumpAddLight(RwClump* clump, RwLight* light) {
    RwClumpLink* link = LightLink(light);
    rwLinkListAddLLLink(&clump->lightList, &link->link);
    link->clump = clump;
    return clump;
}

// The list is found through the light's own link, so the clump argument is just handed back; a
// light that is in no clump is left as it is.
RwClump* RwClumpRemoveLight(RwClump* clump, RwLight* light) {
    Unlink(LightLink(light));
    return clump;
}

RwClump* RwClumpAddCamera(RwClump* clump, RwCamera* camera) {
    RwClumpLink* link = CameraLink(camera);
    rwLinkListAddLLLink(&clump->cameraList, &link->link);
    link->clump = clump;
    return clump;
}

RwClump* RwClumpRemoveCamera(RwClump* clump, RwCamera* camera) {
    Unlink(CameraLink(camera));
    return clump;
}

RwClump* RwLightGetClump(const RwLight* light) { return LightLink(light)->clump; }
RwClump* RwCameraGetClump(const RwCamera* camera) { return CameraLink(camera)->clump; }

// Counts by walking the whole list, so the cost grows with the number of atomics; an empty list
// gives 0.
RwInt32 RwClumpGetNumAtomics(RwClump* clump) {
    RwInt32 n = 0;
    for (RwLLLink* l = rwLinkListGetFirstLLLink(&clump->atomicList); l != rwLinkListGetTerminator(&clump->atomicList);
         l = l->next)
        ++n;
    return n;
}

// The clump is returned even when the callback ended the walk early, so a caller who needs to know
// must record it through data.
RwClump* RwClumpForAllAtomics(RwClump* clump, RwAtomicCallBack callBack, void* data) {
    RwLLLink* link = rwLinkListGetFirstLLLink(&clump->atomicList);
    while (link != rwLinkListGetTerminator(&clump->atomicList)) {
        RwLLLink* next = link->next;
        if (callBack(rwLLLinkGetData(link, RwAtomic, inClumpLink), data) == nullptr) break;
        link = next;
    }
    return clump;
}

RwClump* RwClumpForAllLights(RwClump* clump, RwLightCallBack callBack, void* data) {
    ForAllLinks<RwLight>(&clump->lightList, g_lightLinkOffset,
                         [&](RwLight* light) { return callBack(light, data) != nullptr; });
    return clump;
}

RwClump* RwClumpForAllCameras(RwClump* clump, RwClumpCameraCallBack callBack, void* data) {
    ForAllLinks<RwCamera>(&clump->cameraList, g_cameraLinkOffset,
                          [&](RwCamera* camera) { return callBack(camera, data) != nullptr; });
    return clump;
}

// One failed callback does not stop the others: with three atomics of which the second fails, the
// third is still drawn and the answer is null. A clump with nothing to draw counts as success.
RwClump* RwClumpRender(RwClump* clump) {
    bool ok = true;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) {
            if (RwAtomicGetFlags(atomic) & rwATOMICFLAGRENDER) {
                // The matrix itself is dropped; the call is made for its effect on the frame,
                // ahead of the render callback.
                if (RwFrame* frame = RwAtomicGetFrame(atomic)) RwFrameGetWorldMatrix(frame);
                if (atomic->renderCallBack(atomic) == nullptr) *static_cast<bool*>(data) = false;
            }
            return atomic;
        },
        &ok);
    return ok ? clump : nullptr;
}

// Copies the frame hierarchy, then each atomic onto the matching copied frame, then the clump
// callback and plugin data. The light and camera lists are not walked. As members are added at the
// front, a source walked as A, B, C gives a copy walked as C, B, A.
RwClump* RwClumpClone(RwClump* source) {
    RwClump* clone = RwClumpCreate();
    if (clone == nullptr) return nullptr;
    RwFrame* sourceRoot = RwClumpGetFrame(source);
    if (sourceRoot != nullptr) {
        RwFrame* root = RwFrameCloneHierarchy(sourceRoot);
        if (root == nullptr) {
            // The source's root references were being used for the cloning, so they are restored
            // even when it fails.
            RwFrameSetRootFromParent(sourceRoot);
            RwClumpDestroy(clone);
            return nullptr;
        }
        RwClumpSetFrame(clone, root);
    }
    // While cloned, each source frame's root reference names its copy.
    bool ok = true;
    RwLLLink* link = rwLinkListGetFirstLLLink(&source->atomicList);
    for (; ok && link != rwLinkListGetTerminator(&source->atomicList); link = link->next) {
        RwAtomic* atomic = rwLLLinkGetData(link, RwAtomic, inClumpLink);
        RwFrame* frame = RwAtomicGetFrame(atomic);
        if (frame == nullptr) {
            rwWorldRaise(rwERRORATOMICNOFRAME);
            ok = false;
            break;
        }
        RwAtomic* copy = RwAtomicClone(atomic);
        if (copy == nullptr) {
            ok = false;
            break;
        }
        // The root reference of the source frame gives its copy at this point, so no separate
        // lookup table is needed. This holds just until RwFrameSetRootFromParent runs below.
        RwAtomicSetFrame(copy, RwFrameGetRoot(frame));
        RwClumpAddAtomic(clone, copy);
    }
    // Must come after the last atomic is placed and before either way out, or the source frames
    // would keep pointing into the copy.
    if (sourceRoot != nullptr) RwFrameSetRootFromParent(sourceRoot);
    if (!ok) {
        // Frees the copied frames and the atomics added so far, because they already belong to the
        // clone.
        RwClumpDestroy(clone);
        return nullptr;
    }
    clone->callback = source->callback;
    RwPluginRegistryCopyObject(&clumpTKList, clone, source);
    return clone;
}

RwInt32 RwClumpRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&clumpTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwClumpRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB,
                                    RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&clumpTKList, pluginID, readCB, writeCB, getSizeCB);
}

namespace {

// Reads the frame list; its first frame must be the only root (the clump owns one hierarchy).
bool ReadFrameList(RwStream* stream, RwFrameList* frames) {
    RwUInt32 length = 0;
    if (!rwWorldFindChunk(stream, rwCHUNKFRAMELIST, &length) || RwFrameListStreamRead(stream, frames) == nullptr) {
        // The list is emptied so that the caller does not try to release an array after a failed
        // read.
        frames->frames = nullptr;
        frames->numFrames = 0;
        return false;
    }
    // Frame 0 is taken as the root, so the check starts at 1; an empty list passes and leaves the
    // clump without a frame.
    bool oneRoot = true;
    for (RwInt32 i = 1; i < frames->numFrames; ++i)
        oneRoot = oneRoot && RwFrameGetParent(frames->frames[i]) != nullptr;
    if (!oneRoot) {
        // Roots are found before any is destroyed: destroying one frees the frames below it.
        RwInt32 roots = 0;
        // Roots are packed into the front of the same array. With roots at 0 and 3, entry 1 is
        // overwritten by frame 3, which does no harm as roots never outruns i.
        for (RwInt32 i = 0; i < frames->numFrames; ++i)
            if (RwFrameGetParent(frames->frames[i]) == nullptr) frames->frames[roots++] = frames->frames[i];
        for (RwInt32 i = 0; i < roots; ++i)
            RwFrameDestroyHierarchy(frames->frames[i]);
        RwFrameListDeinitialize(frames);
        frames->numFrames = 0;
        rwWorldRaise(rwERRORREAD);
        return false;
    }
    return true;
}

bool ReadGeometryList(RwStream* stream, RwClumpGeometryList* list) {
    RwUInt32 length = 0, structLength = 0;
    RwUInt8 word[4];
    if (!rwWorldFindChunk(stream, rwCHUNKGEOMETRYLIST, &length) ||
        !rwWorldFindChunk(stream, rwCHUNKSTRUCT, &structLength) || structLength < 4 || !rwWorldRead(stream, word, 4) ||
        (structLength > 4 && RwStreamSkip(stream, structLength - 4) == nullptr)) {
        rwWorldRaise(rwERRORREAD);
        return false;
    }
    // The 64-bit product below matters: a count of 0x40000000 times 12 would wrap to 0 in 32 bits
    // and pass. With a list length of 100, a count of 8 needs 96 bytes and passes, while 9 needs
    // 108 and fails.
    const RwInt32 count = (RwInt32)ReadU32(word);
    // Every geometry takes at least a chunk header: a count past the list's length is corrupt.
    if (count < 0 || (RwUInt64)count * 12 > length || (RwUInt64)count * 12 > rwWorldStreamBytesLeft(stream)) {
        rwWorldRaise(rwERRORREAD);
        return false;
    }
    if (count == 0) return true;
    // Zeroed memory leaves the entries not yet read as null if a later geometry fails; the caller
    // releases the list in either case.
    list->geometries = static_cast<RwGeometry**>(RwCalloc((size_t)count, sizeof(RwGeometry*), kGeometryListHint));
    if (list->geometries == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return false;
    }
    list->numGeometries = count;
    for (RwInt32 i = 0; i < count; ++i) {
        RwUInt32 geometryLength = 0;
        if (!rwWorldFindChunk(stream, rwCHUNKGEOMETRY, &geometryLength) ||
            (list->geometries[i] = RwGeometryStreamRead(stream)) == nullptr)
            return false;
    }
    return true;
}

// The frame index struct that comes before each light and camera of a clump.
bool ReadFrameIndex(RwStream* stream, const RwFrameList* frames, RwFrame** frame) {
    RwUInt8 word[4];
    if (!rwWorldReadStructChunk(stream, word, 4)) return false;
    const RwInt32 index = (RwInt32)ReadU32(word);
    *frame = nullptr;
    // Without frames the index is read to move the stream on but not checked, and the member gets
    // a null frame.
    if (frames->numFrames == 0) return true;
    if (index < 0 || index >= frames->numFrames) {
        rwWorldRaise(rwERRORREAD);
        return false;
    }
    *frame = frames->frames[index];
    return true;
}

// Reads frames, geometries, atomics, lights and cameras in that order, as atomics refer to the
// first two by index. counts holds the numbers of atomics, lights and cameras. On false the partly
// filled clump and both lists are left to the caller.
bool ReadClumpBody(RwStream* stream, RwClump* clump, const RwInt32 counts[3], RwFrameList* frames,
                   RwClumpGeometryList* geometries) {
    if (!ReadFrameList(stream, frames)) return false;
    // Given to the clump at once, so that destroying it after a later failure also frees the
    // frames.
    if (frames->numFrames > 0) RwClumpSetFrame(clump, frames->frames[0]);
    if (!ReadGeometryList(stream, geometries)) return false;
    for (RwInt32 i = 0; i < counts[0]; ++i) {
        RwUInt32 length = 0;
        RwAtomic* atomic = nullptr;
        if (!rwWorldFindChunk(stream, rwCHUNKATOMIC, &length) ||
            (atomic = RwAtomicStreamRead(stream, frames, geometries)) == nullptr)
            return false;
        RwClumpAddAtomic(clump, atomic);
    }
    for (RwInt32 i = 0; i < counts[1]; ++i) {
        RwUInt32 length = 0;
        RwFrame* frame = nullptr;
        RwLight* light = nullptr;
        if (!ReadFrameIndex(stream, frames, &frame) || !rwWorldFindChunk(stream, rwCHUNKLIGHT, &length) ||
            (light = RwLightStreamRead(stream)) == nullptr)
            return false;
        RwLightSetFrame(light, frame);
        RwClumpAddLight(clump, light);
    }
    for (RwInt32 i = 0; i < counts[2]; ++i) {
        RwUInt32 length = 0;
        RwFrame* frame = nullptr;
        RwCamera* camera = nullptr;
        if (!ReadFrameIndex(stream, frames, &frame) || !rwWorldFindChunk(stream, rwCHUNKCAMERA, &length) ||
            (camera = RwCameraStreamRead(stream)) == nullptr)
            return false;
        RwObjectHasFrameSetFrame(camera, frame);
        RwClumpAddCamera(clump, camera);
    }
    return true;
}

}  // namespace

RwClump* RwClumpStreamRead(RwStream* stream) {
    RwUInt32 length = 0;
    RwUInt8 rec[12];
    if (!rwWorldFindChunk(stream, rwCHUNKSTRUCT, &length)) return nullptr;
    if (length < 12 || !rwWorldReadStruct(stream, length, rec, 12)) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    // The three words are read as signed, so a value such as 0xFFFFFFFF becomes -1 and is refused
    // below.
    const RwInt32 counts[3] = {(RwInt32)ReadU32(rec), (RwInt32)ReadU32(rec + 4), (RwInt32)ReadU32(rec + 8)};
    if (counts[0] < 0 || counts[1] < 0 || counts[2] < 0) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    RwClump* clump = RwClumpCreate();
    if (clump == nullptr) return nullptr;
    RwFrameList frames = {nullptr, 0};
    RwClumpGeometryList geometries = {nullptr, 0};
    bool ok = ReadClumpBody(stream, clump, counts, &frames, &geometries);
    // The atomics hold their own geometry references.
    RwClumpGeometryListDestroy(&geometries);
    // Releases the index array; the frames themselves live on under the clump's root.
    if (frames.frames != nullptr) RwFrameListDeinitialize(&frames);
    // Extension data is read last, when the plugins can see a clump with its frames and members in
    // place.
    ok = ok && RwPluginRegistryReadDataChunks(&clumpTKList, stream, clump) != nullptr;
    if (!ok) {
        rwWorldRaise(rwERRORREAD);
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

// The size given here reserves room for ClumpGlobals in the engine instance, at the offset that
// ClumpModuleOpen receives.
const RwEngineModule rwClumpModule = {rwID_CLUMPMODULE, (RwInt32)sizeof(ClumpGlobals), ClumpModuleOpen,
                                      ClumpModuleClose};

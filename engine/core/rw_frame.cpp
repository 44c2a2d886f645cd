#include "engine/core/rw_frame.h"

#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_math_local.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

RwPluginRegistry frameTKList = rwPLUGINREGISTRYINIT(sizeof(RwFrame));

namespace {

struct FrameGlobals {
    RwFreeList* pool;
};

int32_t g_frameModuleOffset = -1;
int32_t g_frameModuleOpenCount = 0;

constexpr uint32_t kFrameHint = 0x3000E;
constexpr uint32_t kFrameListHint = 0x3000E;
constexpr uint32_t kFrameRecordSize = 56;

// A private bit used while walking a hierarchy: the frame's world matrix was recomputed,
// so its children's must be too. Never left set outside a walk.
constexpr uint8_t kWalkMatrixChanged = 0x80;

inline FrameGlobals* Globals() { return static_cast<FrameGlobals*>(rwEngineGetModuleGlobals(g_frameModuleOffset)); }

inline RwLinkList* DirtyList() { return &RwEngineInstance->dirtyFrameList; }

inline RwFrame* Parent(const RwFrame* f) { return static_cast<RwFrame*>(f->object.parent); }

inline bool Queued(const RwFrame* f) { return (f->object.privateFlags & rwFRAMEHIERARCHYSYNC) != 0; }

inline void Unqueue(RwFrame* f) {
    if (Queued(f)) {
        rwLinkListRemoveLLLink(&f->inDirtyListLink);
        rwLLLinkInitialize(&f->inDirtyListLink);
        f->object.privateFlags &= static_cast<uint8_t>(~rwFRAMEHIERARCHYSYNC);
    }
}

// Depth-first walk of the frames below top (top itself excluded), parents before their
// children, in child-list order. pre runs on the way down, post once a frame's subtree is
// done; post may free the frame. No recursion, so deep hierarchies cannot exhaust the stack.
template <class Pre, class Post>
void WalkBelow(RwFrame* top, Pre pre, Post post) {
    RwFrame* f = top->child;
    while (f) {
        pre(f);
        if (f->child) {
            f = f->child;
            continue;
        }
        for (;;) {
            RwFrame* next = f->next;
            RwFrame* parent = Parent(f);
            post(f);
            if (next) {
                f = next;
                break;
            }
            if (parent == top || !parent) {
                f = nullptr;
                break;
            }
            f = parent;
        }
    }
}

void SetRootBelow(RwFrame* frame, RwFrame* root) {
    frame->root = root;
    WalkBelow(
        frame, [root](RwFrame* f) { f->root = root; }, [](RwFrame*) {});
}

void SyncObjects(RwFrame* f) {
    RwLLLink* end = rwLinkListGetTerminator(&f->objectList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&f->objectList); link != end;) {
        RwLLLink* next = link->next;
        RwObjectHasFrame* object = rwLLLinkGetData(link, RwObjectHasFrame, lFrame);
        if (object->sync) object->sync(object);
        link = next;
    }
}

// Recomputes the world matrices of a hierarchy below a root whose bit 4 is known. With
// syncObjects each frame's objects are synchronised right after its own world matrix.
void UpdateHierarchy(RwFrame* root, bool syncObjects) {
    if (root->object.privateFlags & rwFRAMESUBTREESYNCMATRIX) {
        root->ltm = root->modelling;
        root->object.privateFlags |= kWalkMatrixChanged;
    }
    if (syncObjects) SyncObjects(root);
    const uint8_t clearBits = syncObjects ? rwFRAMESUBTREESYNC : rwFRAMESUBTREESYNCMATRIX;
    WalkBelow(
        root,
        [syncObjects, clearBits](RwFrame* f) {
            RwFrame* parent = Parent(f);
            if ((f->object.privateFlags & rwFRAMESUBTREESYNCMATRIX) ||
                (parent->object.privateFlags & kWalkMatrixChanged)) {
                RwMatrixMultiply(&f->ltm, &f->modelling, &parent->ltm);
                f->object.privateFlags |= kWalkMatrixChanged;
            }
            if (syncObjects) SyncObjects(f);
            f->object.privateFlags &= static_cast<uint8_t>(~clearBits);
        },
        [](RwFrame* f) { f->object.privateFlags &= static_cast<uint8_t>(~kWalkMatrixChanged); });
    root->object.privateFlags &= static_cast<uint8_t>(~kWalkMatrixChanged);
}

void SyncObjectsOnly(RwFrame* root) {
    SyncObjects(root);
    WalkBelow(
        root,
        [](RwFrame* f) {
            SyncObjects(f);
            f->object.privateFlags &= static_cast<uint8_t>(~rwFRAMESUBTREESYNCOBJECTS);
        },
        [](RwFrame*) {});
}

// Unlinks a child from its parent's list and makes it the root of its own subtree.
void DetachFromParent(RwFrame* child) {
    RwFrame* parent = Parent(child);
    if (parent->child == child) {
        parent->child = child->next;
    } else {
        RwFrame* prev = parent->child;
        while (prev && prev->next != child)
            prev = prev->next;
        if (prev) prev->next = child->next;
    }
    child->object.parent = nullptr;
    child->next = nullptr;
    SetRootBelow(child, child);
}

// Destructs the extensions, takes the frame off the dirty list and frees it.
void FreeFrame(RwFrame* f) {
    RwPluginRegistryDeInitObject(&frameTKList, f);
    Unqueue(f);
    rwFreeListFree(Globals()->pool, f);
}

RwFrame* NewFrame() {
    RwFrame* f = static_cast<RwFrame*>(rwFreeListAlloc(Globals()->pool, kFrameHint));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof(RwFrame));
    rwObjectInitialize(&f->object, rwFRAME, 0);
    rwLLLinkInitialize(&f->inDirtyListLink);
    rwLinkListInitialize(&f->objectList);
    f->root = f;
    return f;
}

// Destroys every hierarchy whose root is among the first count frames of a list.
void DestroyListFrames(RwFrame** frames, int32_t count) {
    // Children go with their roots, so they are dropped from the list before any frame is
    // freed; only then are the roots destroyed.
    for (int32_t i = 0; i < count; ++i) {
        if (frames[i] && Parent(frames[i])) frames[i] = nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (frames[i]) RwFrameDestroyHierarchy(frames[i]);
    }
}

}  // namespace

RwFrame* RwFrameMarkDirty(RwFrame* frame) {
    RwFrame* root = frame->root;
    if (!Queued(root)) rwLinkListAddLLLink(DirtyList(), &root->inDirtyListLink);
    root->object.privateFlags |= rwFRAMEHIERARCHYSYNC;
    frame->object.privateFlags |= rwFRAMESUBTREESYNC;
    return frame;
}

RwFrame* RwFrameCreate() {
    RwFrame* f = NewFrame();
    if (!f) return nullptr;
    RwMatrixSetIdentity(&f->modelling);
    RwMatrixSetIdentity(&f->ltm);
    if (!RwPluginRegistryInitObject(&frameTKList, f)) {
        rwFreeListFree(Globals()->pool, f);
        return nullptr;
    }
    return f;
}

RwBool RwFrameDestroy(RwFrame* frame) {
    RwPluginRegistryDeInitObject(&frameTKList, frame);
    if (Parent(frame)) RwFrameRemoveChild(frame);
    Unqueue(frame);
    // Each child becomes the root of its own subtree. Its world matrix no longer includes
    // this frame, so it is flagged for recomputation.
    for (RwFrame* c = frame->child; c;) {
        RwFrame* next = c->next;
        c->object.parent = nullptr;
        c->next = nullptr;
        SetRootBelow(c, c);
        RwFrameMarkDirty(c);
        c = next;
    }
    rwFreeListFree(Globals()->pool, frame);
    return TRUE;
}

RwBool RwFrameDestroyHierarchy(RwFrame* frame) {
    if (!frame) return TRUE;
    // Only a root can go; a frame still hanging on a parent is taken off it first.
    if (Parent(frame)) RwFrameRemoveChild(frame);
    WalkBelow(
        frame, [](RwFrame*) {}, [](RwFrame* f) { FreeFrame(f); });
    FreeFrame(frame);
    return TRUE;
}

RwFrame* RwFrameAddChild(RwFrame* parent, RwFrame* child) {
    if (Parent(child)) {
        DetachFromParent(child);
        RwFrameMarkDirty(child);
    }
    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    SetRootBelow(child, parent->root);
    Unqueue(child);
    RwFrame* root = parent->root;
    if (!Queued(root)) rwLinkListAddLLLink(DirtyList(), &root->inDirtyListLink);
    root->object.privateFlags |= rwFRAMEHIERARCHYSYNC;
    child->object.privateFlags |= rwFRAMESUBTREESYNC;
    return parent;
}

RwFrame* RwFrameRemoveChild(RwFrame* child) {
    if (!Parent(child)) return child;
    DetachFromParent(child);
    RwFrameMarkDirty(child);
    return child;
}

RwFrame* RwFrameForAllChildren(RwFrame* frame, RwFrameCallBack callBack, void* data) {
    for (RwFrame* c = frame->child; c;) {
        RwFrame* next = c->next;
        if (!callBack(c, data)) break;
        c = next;
    }
    return frame;
}

RwFrame* RwFrameForAllObjects(RwFrame* frame, RwObjectHasFrame* (*callBack)(RwObjectHasFrame*, void*), void* data) {
    RwLLLink* end = rwLinkListGetTerminator(&frame->objectList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&frame->objectList); link != end;) {
        RwLLLink* next = link->next;
        if (!callBack(rwLLLinkGetData(link, RwObjectHasFrame, lFrame), data)) break;
        link = next;
    }
    return frame;
}

RwFrame* RwFrameTransform(RwFrame* frame, const RwMatrix* m, RwOpCombineType combine) {
    RwMatrixTransform(&frame->modelling, m, combine);
    return RwFrameMarkDirty(frame);
}

RwFrame* RwFrameSetIdentity(RwFrame* frame) {
    RwMatrixSetIdentity(&frame->modelling);
    return RwFrameMarkDirty(frame);
}

RwMatrix* RwFrameGetWorldMatrix(RwFrame* frame) {
    RwFrame* root = frame->root;
    if (root->object.privateFlags & rwFRAMEHIERARCHYSYNCMATRIX) {
        UpdateHierarchy(root, false);
        root->object.privateFlags &= static_cast<uint8_t>(~(rwFRAMEHIERARCHYSYNCMATRIX | rwFRAMESUBTREESYNCMATRIX));
    }
    return &frame->ltm;
}

RwBool RwFrameSyncDirty() {
    // The queued roots move to a local list first: a sync callback that marks a root dirty
    // again (one already synchronised in this pass, or a new one) puts it on the emptied
    // engine list, where it waits for the next synchronisation instead of being dropped.
    RwLinkList* list = DirtyList();
    RwLinkList pending;
    rwLinkListInitialize(&pending);
    if (!rwLinkListEmpty(list)) {
        pending.link.next = list->link.next;
        pending.link.prev = list->link.prev;
        pending.link.next->prev = &pending.link;
        pending.link.prev->next = &pending.link;
        rwLinkListInitialize(list);
    }
    while (!rwLinkListEmpty(&pending)) {
        RwLLLink* link = rwLinkListGetFirstLLLink(&pending);
        RwFrame* root = rwLLLinkGetData(link, RwFrame, inDirtyListLink);
        rwLinkListRemoveLLLink(link);
        rwLLLinkInitialize(link);
        const uint8_t flags = root->object.privateFlags;
        // The root's matrix bit goes first, so that a sync callback asking for a world matrix
        // gets the one just computed instead of starting a second walk.
        root->object.privateFlags &= static_cast<uint8_t>(~rwFRAMEHIERARCHYSYNCMATRIX);
        if (flags & rwFRAMEHIERARCHYSYNCMATRIX)
            UpdateHierarchy(root, true);
        else if (flags & rwFRAMEHIERARCHYSYNCOBJECTS)
            SyncObjectsOnly(root);
        root->object.privateFlags &= static_cast<uint8_t>(~0x0F);
    }
    return TRUE;
}

RwFrame* RwFrameSetRootFromParent(RwFrame* frame) {
    RwFrame* parent = Parent(frame);
    SetRootBelow(frame, parent ? parent->root : frame);
    return frame;
}

RwFrame* RwFrameCloneHierarchy(RwFrame* root) {
    // Copies are made parents first; while cloning, each source frame's root pointer leads
    // to its copy, which is how a child finds the copy of its parent.
    RwFrame* newRoot = nullptr;
    bool failed = false;
    auto copyFrame = [&](RwFrame* src) {
        if (failed) return;
        RwFrame* copy = NewFrame();
        if (!copy) {
            failed = true;
            return;
        }
        copy->object.type = src->object.type;
        copy->object.subType = src->object.subType;
        copy->object.flags = src->object.flags;
        copy->object.privateFlags = src->object.privateFlags & static_cast<uint8_t>(~kWalkMatrixChanged);
        copy->modelling = src->modelling;
        copy->ltm = src->ltm;
        copy->root = newRoot ? newRoot : copy;
        if (!RwPluginRegistryInitObject(&frameTKList, copy)) {
            rwFreeListFree(Globals()->pool, copy);
            failed = true;
            return;
        }
        RwPluginRegistryCopyObject(&frameTKList, copy, src);
        if (newRoot) {
            RwFrame* parentCopy = Parent(src)->root;
            copy->object.parent = parentCopy;
            copy->next = parentCopy->child;
            parentCopy->child = copy;
        } else {
            newRoot = copy;
            copy->object.privateFlags &= static_cast<uint8_t>(~rwFRAMEHIERARCHYSYNC);
        }
        src->root = copy;
    };
    copyFrame(root);
    WalkBelow(root, copyFrame, [](RwFrame*) {});
    if (failed) {
        // Leave nothing half made, and give the source its root pointers back.
        if (newRoot) RwFrameDestroyHierarchy(newRoot);
        RwFrameSetRootFromParent(root);
        return nullptr;
    }
    RwFrameMarkDirty(newRoot);
    return newRoot;
}

RwInt32 RwFrameRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&frameTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwFrameRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB,
                                    RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&frameTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwFrameGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&frameTKList, pluginID); }

RwFrameList* RwFrameListStreamRead(RwStream* stream, RwFrameList* list) {
    uint32_t length = 0;
    if (!rwMathFindStruct(stream, &length)) return nullptr;
    uint8_t word[4];
    if (length < 4 || RwStreamRead(stream, word, 4) != 4) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return nullptr;
    }
    const uint32_t count = ReadU32(word);
    // The records must fit in the struct chunk and in what the stream still holds; a count
    // that does not is refused before anything is allocated for it.
    if (count > (length - 4) / kFrameRecordSize ||
        static_cast<RwUInt64>(count) * kFrameRecordSize > RwStreamBytesLeft(stream)) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return nullptr;
    }
    list->numFrames = static_cast<int32_t>(count);
    list->frames = nullptr;
    if (count > 0) {
        list->frames = static_cast<RwFrame**>(RwMalloc(sizeof(RwFrame*) * count, kFrameListHint));
        if (!list->frames) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
            return nullptr;
        }
    }
    auto fail = [list](int32_t made) -> RwFrameList* {
        DestroyListFrames(list->frames, made);
        if (list->frames) RwFree(list->frames);
        list->frames = nullptr;
        list->numFrames = 0;
        return nullptr;
    };

    for (uint32_t i = 0; i < count; ++i) {
        uint8_t rec[kFrameRecordSize];
        if (RwStreamRead(stream, rec, kFrameRecordSize) != kFrameRecordSize) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
            return fail(static_cast<int32_t>(i));
        }
        const int32_t parentIndex = static_cast<int32_t>(ReadU32(rec + 48));
        // A parent must be an earlier frame of the list; any other index is refused.
        if (parentIndex >= static_cast<int32_t>(i)) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
            return fail(static_cast<int32_t>(i));
        }
        RwFrame* f = RwFrameCreate();
        if (!f) return fail(static_cast<int32_t>(i));
        RwMatrix* m = &f->modelling;
        m->right = RwV3d{ReadF32(rec + 0), ReadF32(rec + 4), ReadF32(rec + 8)};
        m->up = RwV3d{ReadF32(rec + 12), ReadF32(rec + 16), ReadF32(rec + 20)};
        m->at = RwV3d{ReadF32(rec + 24), ReadF32(rec + 28), ReadF32(rec + 32)};
        m->pos = RwV3d{ReadF32(rec + 36), ReadF32(rec + 40), ReadF32(rec + 44)};
        const bool orthonormal =
            RwMatrixNormalError(m) <= 0.01f && RwMatrixOrthogonalError(m) <= 0.01f && RwMatrixDeterminant(m) >= 0.99f;
        m->flags = orthonormal ? static_cast<uint32_t>(rwMATRIXTYPEORTHONORMAL) : 0u;
        list->frames[i] = f;
        if (parentIndex >= 0) RwFrameAddChild(list->frames[parentIndex], f);
    }
    // Bytes of the struct chunk beyond the records are not ours.
    const uint32_t used = 4 + count * kFrameRecordSize;
    if (length > used && !RwStreamSkip(stream, length - used)) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return fail(static_cast<int32_t>(count));
    }
    for (uint32_t i = 0; i < count; ++i) {
        RwFrame* f = list->frames[i];
        if (!RwPluginRegistryReadDataChunks(&frameTKList, stream, f)) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
            return fail(static_cast<int32_t>(count));
        }
        if (!Parent(f)) RwFrameMarkDirty(f);
    }
    return list;
}

RwFrameList* RwFrameListInitialize(RwFrameList* list, RwFrame* root) {
    int32_t count = 1;
    WalkBelow(
        root, [&count](RwFrame*) { ++count; }, [](RwFrame*) {});
    list->numFrames = 0;
    list->frames = static_cast<RwFrame**>(RwMalloc(sizeof(RwFrame*) * count, kFrameListHint));
    if (!list->frames) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    // Depth first with each frame's children taken last to first: the reader inserts every
    // child at the head of its parent's list, so the list reads back in its present order.
    // The tail of the array serves as the stack of frames still to visit.
    RwFrame** out = list->frames;
    int32_t written = 0, stackTop = count;
    out[--stackTop] = root;
    while (stackTop < count) {
        RwFrame* f = out[stackTop++];
        out[written++] = f;
        for (RwFrame* c = f->child; c; c = c->next)
            out[--stackTop] = c;
    }
    list->numFrames = count;
    return list;
}

RwUInt32 RwFrameListStreamGetSize(const RwFrameList* list) {
    uint32_t size = 12 + 4 + kFrameRecordSize * static_cast<uint32_t>(list->numFrames);
    for (int32_t i = 0; i < list->numFrames; ++i)
        size += 12 + static_cast<uint32_t>(RwPluginRegistryGetSize(&frameTKList, list->frames[i]));
    return size;
}

const RwFrameList* RwFrameListStreamWrite(const RwFrameList* list, RwStream* stream) {
    const uint32_t count = static_cast<uint32_t>(list->numFrames);
    const uint32_t structSize = 4 + kFrameRecordSize * count;
    uint8_t word[4];
    WriteU32(word, count);
    if (!RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKFRAMELIST, RwFrameListStreamGetSize(list)) ||
        !RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKSTRUCT, structSize) || !RwStreamWrite(stream, word, 4)) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORWRITE);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const RwFrame* f = list->frames[i];
        int32_t parentIndex = -1;
        for (uint32_t j = 0; j < i; ++j) {
            if (list->frames[j] == Parent(f)) {
                parentIndex = static_cast<int32_t>(j);
                break;
            }
        }
        const RwMatrix& m = f->modelling;
        const float v[12] = {m.right.x, m.right.y, m.right.z, m.up.x,  m.up.y,  m.up.z,
                             m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
        uint8_t rec[kFrameRecordSize];
        for (int k = 0; k < 12; ++k)
            WriteF32(rec + 4 * k, v[k]);
        WriteU32(rec + 48, static_cast<uint32_t>(parentIndex));
        WriteU32(rec + 52, 0);
        if (!RwStreamWrite(stream, rec, kFrameRecordSize)) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORWRITE);
            return nullptr;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!RwPluginRegistryWriteDataChunks(&frameTKList, stream, list->frames[i])) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORWRITE);
            return nullptr;
        }
    }
    return list;
}

RwFrameList* RwFrameListDeinitialize(RwFrameList* list) {
    if (list->numFrames != 0 && list->frames) RwFree(list->frames);
    list->frames = nullptr;
    list->numFrames = 0;
    return list;
}

void* RwFrameModuleOpen(void* instance, RwInt32 offset, RwInt32 size) {
    g_frameModuleOffset = offset;
    FrameGlobals* g = reinterpret_cast<FrameGlobals*>(static_cast<uint8_t*>(instance) + offset);
    g->pool = RwFreeListCreate(frameTKList.sizeOfStruct, 50, 16, 0x4000E);
    if (!g->pool) return nullptr;
    rwLinkListInitialize(&static_cast<RwGlobals*>(instance)->dirtyFrameList);
    ++g_frameModuleOpenCount;
    return instance;
}

void* RwFrameModuleClose(void* instance, RwInt32 offset, RwInt32 size) {
    return rwMathModuleClosePool<FrameGlobals>(instance, offset, &g_frameModuleOpenCount);
}

const RwEngineModule rwFrameModule = {rwID_FRAMEMODULE, static_cast<RwInt32>(sizeof(FrameGlobals)), RwFrameModuleOpen,
                                      RwFrameModuleClose};

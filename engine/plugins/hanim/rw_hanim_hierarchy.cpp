// Hierarchies: creation, binding nodes to frames, and the update from the interpolator's
// pose to node matrices and frame matrices.
#include <cstdint>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/plugins/hanim/rw_hanim_local.h"

namespace {

// Room of the parent-matrix stack; deeper pushes are not taken (valid skeletons nest far
// less deeply).
constexpr int kStackRoom = 32;

void IdentityMatrix(RwMatrix* m) {
    std::memset(m, 0, sizeof(*m));
    RwMatrixSetIdentity(m);
}

// The world matrix above a frame: that of its parent, or the identity for a root. When the
// parent's hierarchy is waiting for synchronisation it is worked out here from the
// modelling matrices, leaving the hierarchy's queued state alone.
void WorldAbove(const RwFrame* frame, RwMatrix* out) {
    RwFrame* p = frame != nullptr ? RwFrameGetParent(frame) : nullptr;
    if (p == nullptr) {
        IdentityMatrix(out);
        return;
    }
    if (!RwFrameIsDirty(p)) {
        *out = *RwFrameGetWorldMatrix(p);
        return;
    }
    *out = p->modelling;
    for (RwFrame* a = RwFrameGetParent(p); a != nullptr; a = RwFrameGetParent(a)) {
        const RwMatrix m = *out;
        RwMatrixMultiply(out, &m, &a->modelling);
    }
}

// Queues the root for the synchronisation of the attached objects alone: the world
// matrices written by the update must not be recomputed. A root already queued stays as
// it is.
void QueueObjectSync(RwFrame* root) {
    if (root->object.privateFlags & rwFRAMEHIERARCHYSYNC) return;
    rwLinkListAddLLLink(&RwEngineInstance->dirtyFrameList, &root->inDirtyListLink);
    root->object.privateFlags |= rwFRAMEHIERARCHYSYNCOBJECTS;
}

void UpdateNodeFrame(RwFrame* frame, RwUInt32 flags, const RwMatrix* local, const RwMatrix* m, const RwMatrix* world) {
    if (flags & rwHANIMHIERARCHYUPDATEMODELLINGMATRICES) {
        frame->modelling = *local;
        if (!(flags & rwHANIMHIERARCHYUPDATELTMS)) RwFrameMarkDirty(frame);
    }
    if (flags & rwHANIMHIERARCHYUPDATELTMS) {
        if (world != nullptr)
            RwMatrixMultiply(&frame->ltm, m, world);
        else
            frame->ltm = *m;
        frame->object.privateFlags =
            (RwUInt8)((frame->object.privateFlags & ~rwFRAMESUBTREESYNCMATRIX) | rwFRAMESUBTREESYNCOBJECTS);
    }
}

void LocalMatrix(RwMatrix* out, const RwAnimInterpolator* in, RwInt32 i) {
    void* f = rwAnimInterpolatorGetInterpFrame(in, i);
    if (in->keyFrameToMatrixCB == RwHAnimKeyFrameToMatrix || in->keyFrameToMatrixCB == nullptr)
        rwHAnimQuatToMatrix(out, static_cast<const RwHAnimInterpFrame*>(f));
    else
        in->keyFrameToMatrixCB(out, f);
}

// The parents of a hierarchy with a matrix array: pointers into the array (the first one
// at the matrix the first node is relative to).
struct ArrayParents {
    ArrayParents(RwHAnimHierarchy* hierarchy, const RwMatrix* start) : h(hierarchy), base(start), parent(start) {}
    RwMatrix* Out(RwInt32 i) { return &h->pMatrixArray[i]; }
    const RwMatrix* Current() const { return parent; }
    void Take(const RwMatrix* m) { parent = m; }
    void Push() {
        if (depth < kStackRoom) stack[depth++] = parent;
    }
    void Pop() { parent = depth > 0 ? stack[--depth] : base; }
    RwHAnimHierarchy* h;
    const RwMatrix* base;
    const RwMatrix* parent;
    const RwMatrix* stack[kStackRoom];
    int depth = 0;
};

// The parents of a hierarchy without matrices: copies, with one matrix for the node's own.
struct CopiedParents {
    explicit CopiedParents(const RwMatrix* start) : base(*start), parent(*start) {}
    RwMatrix* Out(RwInt32) { return &out; }
    const RwMatrix* Current() const { return &parent; }
    void Take(const RwMatrix* m) { parent = *m; }
    void Push() {
        if (depth < kStackRoom) stack[depth++] = parent;
    }
    void Pop() { parent = depth > 0 ? stack[--depth] : base; }
    RwMatrix base, parent, out;
    RwMatrix stack[kStackRoom];
    int depth = 0;
};

// Node i's matrix is its local matrix times its parent's; the node's flags then say whose
// matrix the next node is relative to.
template <class Parents>
void UpdateNodes(RwHAnimHierarchy* h, Parents& parents, const RwMatrix* toWorld) {
    const RwAnimInterpolator* in = h->interpolator;
    RwMatrix local;
    for (RwInt32 i = 0; i < h->numNodes; ++i) {
        LocalMatrix(&local, in, i);
        RwMatrix* m = parents.Out(i);
        RwMatrixMultiply(m, &local, parents.Current());
        const RwHAnimNodeInfo& node = h->pNodeInfo[i];
        if (node.pFrame != nullptr) UpdateNodeFrame(node.pFrame, h->flags, &local, m, toWorld);
        switch (node.flags & (rwHANIMPOPPARENTMATRIX | rwHANIMPUSHPARENTMATRIX)) {
        case 0: parents.Take(m); break;
        case rwHANIMPOPPARENTMATRIX: parents.Pop(); break;
        case rwHANIMPUSHPARENTMATRIX:
            parents.Push();
            parents.Take(m);
            break;
        default: break;  // push and pop: the parent stays
        }
    }
}

}  // namespace

bool rwHAnimHierarchyAllocArrays(RwHAnimHierarchy* h, RwInt32 maxInterpFrameSize) {
    const size_t n = (size_t)h->numNodes;
    if (!(h->flags & rwHANIMHIERARCHYNOMATRICES)) {
        h->pMatrixArrayUnaligned = RwMalloc(n * sizeof(RwMatrix) + 15, rwHANIMEVENTHINT);
        if (h->pMatrixArrayUnaligned == nullptr) {
            RwErrorRaise(0, rwERRORNOMEMORY);
            return false;
        }
        const uintptr_t aligned = ((uintptr_t)h->pMatrixArrayUnaligned + 15) & ~uintptr_t{15};
        h->pMatrixArray = reinterpret_cast<RwMatrix*>(aligned);
        std::memset(h->pMatrixArray, 0, n * sizeof(RwMatrix));
    }
    h->pNodeInfo = static_cast<RwHAnimNodeInfo*>(RwMalloc(n * sizeof(RwHAnimNodeInfo), rwHANIMEVENTHINT));
    h->interpolator = RwAnimInterpolatorCreate(h->numNodes, maxInterpFrameSize);
    if (h->pNodeInfo == nullptr || h->interpolator == nullptr) {
        if (h->pNodeInfo == nullptr) RwErrorRaise(0, rwERRORNOMEMORY);
        RwFree(h->pMatrixArrayUnaligned);
        RwFree(h->pNodeInfo);
        RwFree(h->interpolator);
        h->pMatrixArray = nullptr;
        h->pMatrixArrayUnaligned = nullptr;
        h->pNodeInfo = nullptr;
        h->interpolator = nullptr;
        return false;
    }
    std::memset(h->pNodeInfo, 0, n * sizeof(RwHAnimNodeInfo));
    return true;
}

RwHAnimHierarchy* RwHAnimHierarchyCreate(RwInt32 numNodes, const RwUInt32* nodeFlags, const RwInt32* nodeIDs,
                                         RwUInt32 flags, RwInt32 maxInterpFrameSize) {
    if (numNodes < 0) return nullptr;
    RwHAnimHierarchy* h = rwHAnimHierarchyAlloc();
    if (h == nullptr) return nullptr;
    h->flags = flags;
    h->numNodes = numNodes;
    h->parentHierarchy = h;
    h->rootParentOffset = -1;
    h->maxInterpFrameStreamSize = rwHAnimInterpFrameSizeToStream(maxInterpFrameSize);
    if (!rwHAnimHierarchyAllocArrays(h, maxInterpFrameSize)) {
        rwHAnimHierarchyFree(h);
        return nullptr;
    }
    for (RwInt32 i = 0; i < numNodes; ++i) {
        RwHAnimNodeInfo& node = h->pNodeInfo[i];
        if (nodeIDs != nullptr) node.nodeID = nodeIDs[i];
        node.nodeIndex = i;
        if (nodeFlags != nullptr) node.flags = nodeFlags[i];
        node.pFrame = nullptr;
    }
    return h;
}

RwHAnimHierarchy* RwHAnimHierarchyAttach(RwHAnimHierarchy* h) {
    RwFrame* start = h->parentFrame;
    // Depth first through the parent frame and everything below it, without recursion.
    for (RwFrame* f = start; f != nullptr;) {
        const RwInt32 id = RwHAnimFrameGetID(f);
        for (RwInt32 i = 0; i < h->numNodes; ++i)
            if (h->pNodeInfo[i].nodeID == id) h->pNodeInfo[i].pFrame = f;
        RwFrameMarkDirty(f);
        if (f->child != nullptr) {
            f = f->child;
            continue;
        }
        while (f != start && f->next == nullptr)
            f = RwFrameGetParent(f);
        f = f == start ? nullptr : f->next;
    }
    return h;
}

RwHAnimHierarchy* RwHAnimHierarchyClearNodeFrame(RwHAnimHierarchy* h, RwInt32 index) {
    if (index >= 0 && index < h->numNodes) h->pNodeInfo[index].pFrame = nullptr;
    return h;
}

RwMatrix* RwHAnimHierarchyGetMatrixArray(RwHAnimHierarchy* h) { return h->pMatrixArray; }

RwBool RwHAnimHierarchyUpdateMatrices(RwHAnimHierarchy* h) {
    const RwUInt32 flags = h->flags;
    const bool noMatrices = (flags & rwHANIMHIERARCHYNOMATRICES) != 0;
    const bool updateLTMs = (flags & rwHANIMHIERARCHYUPDATELTMS) != 0;
    const bool localSpace = (flags & rwHANIMHIERARCHYLOCALSPACEMATRICES) != 0;

    // The matrix the first node is relative to, and W, the world matrix above the
    // hierarchy that local-space matrices are taken into world space with.
    RwMatrix identity, world, base;
    IdentityMatrix(&identity);
    const RwMatrix* start = &identity;
    const RwMatrix* toWorld = nullptr;
    if (noMatrices) {
        WorldAbove(h->parentFrame, &world);
        start = &world;
    } else if (!(flags & rwHANIMHIERARCHYSUBHIERARCHY) || h->rootParentOffset == -1) {
        if (!localSpace) {
            WorldAbove(h->parentFrame, &world);
            start = &world;
        } else if (updateLTMs) {
            WorldAbove(h->parentFrame, &world);
            toWorld = &world;
        }
    } else {
        // A copy: the node matrices written below may include the one the base came from.
        const RwHAnimHierarchy* ph = h->parentHierarchy;
        if (ph != nullptr && ph->pMatrixArray != nullptr && h->rootParentOffset >= 0 &&
            h->rootParentOffset < ph->numNodes) {
            base = ph->pMatrixArray[h->rootParentOffset];
            start = &base;
        }
        if (updateLTMs && localSpace) {
            WorldAbove(ph != nullptr ? ph->parentFrame : nullptr, &world);
            toWorld = &world;
        }
    }

    if (updateLTMs && h->parentFrame != nullptr) QueueObjectSync(RwFrameGetRoot(h->parentFrame));

    if (noMatrices) {
        CopiedParents parents(start);
        UpdateNodes(h, parents, nullptr);
    } else {
        ArrayParents parents(h, start);
        UpdateNodes(h, parents, toWorld);
    }
    return TRUE;
}

// The plugin's registrations, the hierarchy pool and the frame extension with its stream
// data inside frame lists.
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/hanim/rw_hanim_local.h"

namespace {

// Gives frames an id and an optional hierarchy, and moves both through frame lists. Attach
// registers the callbacks, and engine open then creates the pool from which rwHAnimHierarchyAlloc
// takes records. A hierarchy reaches a frame through a stream read, a frame copy or
// RwHAnimFrameSetHierarchy. Its parentFrame names the frame whose destruction frees it. The size
// and write callbacks must choose the same layout, and the read callback must accept it.
constexpr RwInt32 kHierarchiesPerBlock = 128;
// Payload bytes of the frame extension: the fixed words, and those of a hierarchy.
constexpr RwInt32 kNodeOnlyBytes = 12;
// Five words: version, id and node count, then hierarchy flags and the stated interpolated-frame
// size.
constexpr RwInt32 kHierarchyHeaderBytes = 20;
// Three words per node: id, index and flags.
constexpr RwInt32 kNodeBytes = 12;

// Byte offset of the extension inside a frame. It stays negative until attach succeeds, which the
// getters test and the setters take for granted.
RwInt32 g_frameOffset = -1;
// Exists between engine open and close; null makes rwHAnimHierarchyAlloc refuse.
RwFreeList* g_hierarchyPool = nullptr;

// The offset is counted in bytes, hence the step through RwUInt8 before the cast.
RwHAnimFrameExtension* Extension(void* frame, RwInt32 offset) {
    return reinterpret_cast<RwHAnimFrameExtension*>(static_cast<RwUInt8*>(frame) + offset);
}
const RwHAnimFrameExtension* Extension(const void* frame, RwInt32 offset) {
    return reinterpret_cast<const RwHAnimFrameExtension*>(static_cast<const RwUInt8*>(frame) + offset);
}

RwAnimKeyFrameScheme SchemeOne() {
    RwAnimKeyFrameScheme s = {};
    s.typeID = rwHANIMKEYFRAMETYPEID;
    s.interpFrameSize = sizeof(RwHAnimInterpFrame);
    s.keyFrameSize = sizeof(RwHAnimKeyFrame);
    s.keyFrameToMatrixCB = RwHAnimKeyFrameToMatrix;
    s.keyFrameBlendCB = RwHAnimKeyFrameBlend;
    s.keyFrameInterpolateCB = RwHAnimKeyFrameInterpolate;
    s.keyFrameAddCB = RwHAnimKeyFrameAdd;
    s.keyFrameMakeDeltaCB = RwHAnimKeyFrameMakeDelta;
    s.keyFrameStreamReadCB = RwHAnimKeyFrameStreamRead;
    s.keyFrameStreamWriteCB = RwHAnimKeyFrameStreamWrite;
    s.keyFrameStreamGetSizeCB = RwHAnimKeyFrameStreamGetSize;
    s.customDataSize = 0;
    return s;
}

// Null reports failure. The scheme is registered only once the pool exists, so a failed open
// registers nothing.
void* HAnimOpen(void* instance, RwInt32, RwInt32) {
    g_hierarchyPool = RwFreeListCreateAndPreallocate(sizeof(RwHAnimHierarchy), kHierarchiesPerBlock,
                                                     alignof(RwHAnimHierarchy), 1, nullptr, rwHANIMGLOBALHINT);
    if (g_hierarchyPool == nullptr) return nullptr;
    const RwAnimKeyFrameScheme scheme = SchemeOne();
    // A second registration (the toolkit kept its registry) changes nothing.
    RwAnimRegisterKeyFrameScheme(&scheme);
    return instance;
}

void* HAnimClose(void* instance, RwInt32, RwInt32) {
    if (g_hierarchyPool != nullptr) RwFreeListDestroy(g_hierarchyPool);
    // Cleared so that a later allocation returns null instead of using the destroyed pool.
    g_hierarchyPool = nullptr;
    return instance;
}

void* FrameConstruct(void* frame, RwInt32 offset, RwInt32) {
    RwHAnimFrameExtension* ext = Extension(frame, offset);
    // -1 stands for no id; with no hierarchy either, such a frame stores nothing in a frame list.
    ext->id = -1;
    ext->hierarchy = nullptr;
    return frame;
}

// Frees the hierarchy only when this frame is its parentFrame. In either case the nodes first drop
// their frame pointers, which has to come before the free because that may release the node array.
void* FrameDestruct(void* frame, RwInt32 offset, RwInt32) {
    RwHAnimFrameExtension* ext = Extension(frame, offset);
    RwHAnimHierarchy* h = ext->hierarchy;
    if (h != nullptr) {
        if (h->pNodeInfo != nullptr)
            for (RwInt32 i = 0; i < h->numNodes; ++i)
                h->pNodeInfo[i].pFrame = nullptr;
        if (h->parentFrame == frame) rwHAnimHierarchyFree(h);
    }
    ext->hierarchy = nullptr;
    ext->id = -1;
    return frame;
}

// The copy gets its own arrays and interpolator. Node frame pointers are not carried over, since
// they refer to frames of the source. A sub-hierarchy is not copied: the new frame then has just
// the id.
void* FrameCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    const RwHAnimFrameExtension* from = Extension(src, offset);
    RwHAnimFrameExtension* to = Extension(dst, offset);
    to->id = from->id;
    // Set before the early return, so that two frames never end up pointing at the source's
    // hierarchy.
    to->hierarchy = nullptr;
    const RwHAnimHierarchy* h = from->hierarchy;
    if (h == nullptr || (h->flags & rwHANIMHIERARCHYSUBHIERARCHY)) return dst;
    RwHAnimHierarchy* copy =
        RwHAnimHierarchyCreate(h->numNodes, nullptr, nullptr, h->flags, h->interpolator->maxInterpKeyFrameSize);
    if (copy == nullptr) return nullptr;
    for (RwInt32 i = 0; i < h->numNodes; ++i) {
        copy->pNodeInfo[i].nodeID = h->pNodeInfo[i].nodeID;
        copy->pNodeInfo[i].nodeIndex = h->pNodeInfo[i].nodeIndex;
        copy->pNodeInfo[i].flags = h->pNodeInfo[i].flags;
    }
    copy->maxInterpFrameStreamSize = h->maxInterpFrameStreamSize;
    // Makes the new frame the one whose destruction frees the copy.
    copy->parentFrame = static_cast<RwFrame*>(dst);
    to->hierarchy = copy;
    return dst;
}

// The frame-list data states interpolated-frame sizes as laid out with 4-byte pointers;
// in memory the two keyframe pointers that begin a frame take 8 bytes each. No frame of a
// registered scheme needs more room than the largest of them, so a larger stated size
// (damaged data) gets that.
RwInt32 InterpFrameSizeFromStream(RwUInt32 stated) {
    // Adds 4 bytes for each of the two pointers and rounds up to a multiple of 8: a stated 36
    // gives 36 + 15 = 51, cut down to 48. The 64-bit sum keeps a huge stated size from wrapping.
    const RwInt64 grown = ((RwInt64)stated + 8 + 7) & ~RwInt64{7};
    // The upper bound is itself kept at or above the plugin's own frame size, so the two limits
    // below cannot cross. A stated 0 grows to 8 and is raised to that size.
    RwInt64 largest = RwAnimGetMaxInterpFrameSize();
    if (largest < (RwInt64)sizeof(RwHAnimInterpFrame)) largest = sizeof(RwHAnimInterpFrame);
    if (grown < (RwInt64)sizeof(RwHAnimInterpFrame)) return sizeof(RwHAnimInterpFrame);
    return (RwInt32)(grown < largest ? grown : largest);
}

// The hierarchy is built aside and attached to the frame only after its last node is read, so a
// failure there leaves the frame without a partial one. The id is already stored by then.
RwStream* FrameStreamRead(RwStream* stream, RwInt32 length, void* frame, RwInt32 offset, RwInt32) {
    RwHAnimFrameExtension* ext = Extension(frame, offset);
    RwUInt32 version = 0;
    RwInt32 id = -1, numNodes = 0;
    if (length < kNodeOnlyBytes || !RwStreamReadInt32(stream, &version, 4) || version != rwHANIMSTREAMCURRENTVERSION ||
        !RwStreamReadInt32(stream, &id, 4) || !RwStreamReadInt32(stream, &numNodes, 4))
        return nullptr;
    ext->id = id;
    RwInt32 used = kNodeOnlyBytes;
    // A count below 1 means an id alone. Otherwise the length limits the count by division, which
    // cannot overflow: 44 bytes allow (44 - 20) / 12 = 2 nodes, and 12 bytes allow none.
    if (numNodes >= 1) {
        // The nodes must fit in the sub-chunk, and a frame holds one hierarchy.
        if (ext->hierarchy != nullptr || numNodes > (length - kHierarchyHeaderBytes) / kNodeBytes ||
            (RwUInt64)numNodes * kNodeBytes > RwStreamBytesLeft(stream))
            return nullptr;
        RwUInt32 words[2];
        if (!RwStreamReadInt32(stream, words, sizeof(words))) return nullptr;
        RwHAnimHierarchy* h = rwHAnimHierarchyAlloc();
        if (h == nullptr) return nullptr;
        // Flags and node count go in before the arrays are allocated, because that call takes them
        // from the record.
        h->flags = words[0];
        h->maxInterpFrameStreamSize = words[1];
        h->numNodes = numNodes;
        h->parentFrame = static_cast<RwFrame*>(frame);
        // Being its own parent marks the hierarchy as owner of its arrays, which
        // rwHAnimHierarchyFree relies on when the stored flags carry the sub-hierarchy bit.
        h->parentHierarchy = h;
        if (!rwHAnimHierarchyAllocArrays(h, InterpFrameSizeFromStream(words[1]))) {
            rwHAnimHierarchyFree(h);
            return nullptr;
        }
        for (RwInt32 i = 0; i < numNodes; ++i) {
            RwInt32 node[3];
            if (!RwStreamReadInt32(stream, node, sizeof(node))) {
                rwHAnimHierarchyFree(h);
                return nullptr;
            }
            h->pNodeInfo[i].nodeID = node[0];
            h->pNodeInfo[i].nodeIndex = node[1];
            h->pNodeInfo[i].flags = (RwUInt32)node[2];
        }
        ext->hierarchy = h;
        // Two nodes give 20 + 24 = 44 bytes; whatever the length holds beyond that is skipped.
        used = kHierarchyHeaderBytes + numNodes * kNodeBytes;
    }
    // Bytes beyond the data belong to no field; pass over them.
    if (length > used && RwStreamSkip(stream, (RwUInt32)(length - used)) == nullptr) return nullptr;
    return stream;
}

// Must agree with FrameStreamWrite. Two owned nodes take 44 bytes, an id alone or a sub-hierarchy
// takes 12, and a frame with neither id nor hierarchy takes 0.
RwInt32 FrameStreamGetSize(const void* frame, RwInt32 offset, RwInt32) {
    const RwHAnimFrameExtension* ext = Extension(frame, offset);
    const RwHAnimHierarchy* h = ext->hierarchy;
    if (h != nullptr && !(h->flags & rwHANIMHIERARCHYSUBHIERARCHY) && h->numNodes > 0)
        return kHierarchyHeaderBytes + h->numNodes * kNodeBytes;
    if (ext->id == -1 && h == nullptr) return 0;
    return kNodeOnlyBytes;
}

RwStream* FrameStreamWrite(RwStream* stream, RwInt32, const void* frame, RwInt32 offset, RwInt32) {
    const RwHAnimFrameExtension* ext = Extension(frame, offset);
    const RwHAnimHierarchy* h = ext->hierarchy;
    const bool full = h != nullptr && !(h->flags & rwHANIMHIERARCHYSUBHIERARCHY) && h->numNodes > 0;
    // A sub-hierarchy writes a node count of 0, so reading it back restores the id and no
    // hierarchy.
    const RwInt32 head[3] = {rwHANIMSTREAMCURRENTVERSION, ext->id, full ? h->numNodes : 0};
    if (!RwStreamWriteInt32(stream, head, sizeof(head))) return nullptr;
    if (!full) return stream;
    // A hierarchy that states no size writes the one its interpolator holds.
    const RwUInt32 stated = h->maxInterpFrameStreamSize != 0
                                ? h->maxInterpFrameStreamSize
                                : rwHAnimInterpFrameSizeToStream(h->interpolator->maxInterpKeyFrameSize);
    const RwUInt32 words[2] = {h->flags, stated};
    if (!RwStreamWriteInt32(stream, words, sizeof(words))) return nullptr;
    for (RwInt32 i = 0; i < h->numNodes; ++i) {
        const RwHAnimNodeInfo& n = h->pNodeInfo[i];
        const RwInt32 node[3] = {n.nodeID, n.nodeIndex, (RwInt32)n.flags};
        if (!RwStreamWriteInt32(stream, node, sizeof(node))) return nullptr;
    }
    return stream;
}

}  // namespace

// Reverses InterpFrameSizeFromStream by taking 4 bytes off each of the two pointers. A size of 64
// is stated as 56, and reading 56 gives 71 cut down to 64. Sizes up to the plugin's own frame
// share one constant.
RwUInt32 rwHAnimInterpFrameSizeToStream(RwInt32 size) {
    if (size <= (RwInt32)sizeof(RwHAnimInterpFrame)) return rwHANIMINTERPFRAMESTREAMSIZE;
    return (RwUInt32)(size - 8);
}

// A closed pool gives null without raising an error; a failed allocation raises one.
RwHAnimHierarchy* rwHAnimHierarchyAlloc() {
    if (g_hierarchyPool == nullptr) return nullptr;
    auto* h = static_cast<RwHAnimHierarchy*>(rwFreeListAlloc(g_hierarchyPool, rwHANIMEVENTHINT));
    if (h == nullptr) {
        RwErrorRaise(0, rwERRORNOMEMORY);
        return nullptr;
    }
    // Pool records are reused, so the fields of an earlier hierarchy have to be wiped.
    std::memset(h, 0, sizeof(*h));
    return h;
}

void rwHAnimHierarchyFree(RwHAnimHierarchy* h) {
    // A hierarchy owns its arrays unless it shares those of another one; one read from a
    // file always owns them, whatever its flags say.
    if (!(h->flags & rwHANIMHIERARCHYSUBHIERARCHY) || h->parentHierarchy == h) {
        RwFree(h->pMatrixArrayUnaligned);
        RwFree(h->pNodeInfo);
    }
    h->pMatrixArray = nullptr;
    h->pMatrixArrayUnaligned = nullptr;
    h->pNodeInfo = nullptr;
    // Freed even for a sub-hierarchy, since the interpolator is not among the shared arrays.
    RwFree(h->interpolator);
    h->interpolator = nullptr;
    rwFreeListFree(g_hierarchyPool, h);
}

// A negative result from a registration stops the attach at once; the steps already done stay
// registered.
RwBool RwHAnimPluginAttach(void) {
    if (RwEngineRegisterPlugin(0, rwID_HANIMPLUGIN, HAnimOpen, HAnimClose) < 0) return FALSE;
    g_frameOffset = RwFrameRegisterPlugin(sizeof(RwHAnimFrameExtension), rwID_HANIMPLUGIN, FrameConstruct,
                                          FrameDestruct, FrameCopy);
    if (g_frameOffset < 0) return FALSE;
    return RwFrameRegisterPluginStream(rwID_HANIMPLUGIN, FrameStreamRead, FrameStreamWrite, FrameStreamGetSize) >= 0;
}

RwHAnimHierarchy* RwHAnimFrameGetHierarchy(RwFrame* frame) {
    return g_frameOffset < 0 ? nullptr : Extension(frame, g_frameOffset)->hierarchy;
}

// Also makes the frame the hierarchy's parent, so destroying the frame frees the hierarchy. Null
// just detaches: the previous hierarchy is not freed and keeps its parentFrame.
RwFrame* RwHAnimFrameSetHierarchy(RwFrame* frame, RwHAnimHierarchy* hierarchy) {
    Extension(frame, g_frameOffset)->hierarchy = hierarchy;
    if (hierarchy != nullptr) hierarchy->parentFrame = frame;
    return frame;
}

// Without the plugin the answer is -1, the same as for a frame that has no id.
RwInt32 RwHAnimFrameGetID(RwFrame* frame) { return g_frameOffset < 0 ? -1 : Extension(frame, g_frameOffset)->id; }

RwFrame* RwHAnimFrameSetID(RwFrame* frame, RwInt32 id) {
    Extension(frame, g_frameOffset)->id = id;
    return frame;
}

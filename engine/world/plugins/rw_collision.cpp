#include "engine/world/plugins/rw_collision.h"

#include <cstddef>
#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"

namespace {

// Trees live as long as their owners; payload copies only while a read or write runs.
constexpr RwUInt32 kTreeHint = rwCHUNKCOLLTREE | rwMEMHINTDUREVENT;
// The sectors' slot-ordered triangle copies live as long as their trees.
constexpr RwUInt32 kSlotsHint = rwPLUGINCOLLISION | rwMEMHINTDUREVENT;
constexpr RwUInt32 kScratchHint = rwPLUGINCOLLISION | rwMEMHINTDURFUNCTION;
// Layout words from this version on select the current layout.
constexpr RwUInt32 kCurrentLayoutVersion = 0x36001;
// The struct fields before the entries: flags, box, slot and entry counts.
constexpr RwUInt32 kStructFieldsSize = 36;
// Older-layout leaves hold at most this many triangles.
constexpr RwUInt32 kOlderLeafMax = 239;
// A tree without entries is one leaf, whose count must not read as an inner branch.
constexpr RwUInt32 kLeafMax = 254;

RwInt32 g_engineOffset = -1;
RwInt32 g_atomicOffset = -1;
RwInt32 g_sectorOffset = -1;
RwInt32 g_geometryOffset = -1;

void RaiseEngine(RwInt32 code) { RwErrorRaise(0, code); }

RwCollTree** TreeSlot(const void* object, RwInt32 offset) {
    if (object == nullptr || offset < 0) return nullptr;
    return reinterpret_cast<RwCollTree**>(const_cast<RwUInt8*>(static_cast<const RwUInt8*>(object)) + offset);
}

inline float Axis(const RwV3d& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
inline float& Axis(RwV3d& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
inline float Abs(float f) { return f < 0.0f ? -f : f; }
inline float Max(float a, float b) { return a > b ? a : b; }

// ---------------------------------------------------------------------------------------
// Tree memory, validation and streams

size_t HeaderBytes() { return (sizeof(RwCollTree) + 15) & ~static_cast<size_t>(15); }

// A world sector's extension: its tree and, for line queries, its triangles copied in the
// tree's slot order as a first vertex and two edges, so that a leaf reads one run of
// memory instead of a slot, a triangle and three vertices scattered apart. Sector
// triangles do not change after reading; the copy is remade whenever the tree is set.
struct SlotTriangle {
    RwV3d a, e1, e2;  // A, B - A, C - A
};

struct SectorCollision {
    RwCollTree* tree;  // first, so that TreeSlot serves sectors too
    SlotTriangle* slots;
};

SectorCollision* SectorExt(const RwWorldSector* sector) {
    if (sector == nullptr || g_sectorOffset < 0) return nullptr;
    return reinterpret_cast<SectorCollision*>(const_cast<RwUInt8*>(reinterpret_cast<const RwUInt8*>(sector)) +
                                              g_sectorOffset);
}

void* SectorCtor(void* object, RwInt32 offset, RwInt32) {
    *reinterpret_cast<SectorCollision*>(static_cast<RwUInt8*>(object) + offset) = {nullptr, nullptr};
    return object;
}

void* SectorDtor(void* object, RwInt32 offset, RwInt32) {
    SectorCollision* ext = reinterpret_cast<SectorCollision*>(static_cast<RwUInt8*>(object) + offset);
    RwCollTreeDestroy(ext->tree);
    if (ext->slots != nullptr) RwFree(ext->slots);
    *ext = {nullptr, nullptr};
    return object;
}

void* TreeCtor(void* object, RwInt32 offset, RwInt32) {
    *TreeSlot(object, offset) = nullptr;
    return object;
}

void* TreeDtor(void* object, RwInt32 offset, RwInt32) {
    RwCollTree** slot = TreeSlot(object, offset);
    RwCollTreeDestroy(*slot);
    *slot = nullptr;
    return object;
}

void* EngineOpen(void* instance, RwInt32 offset, RwInt32) {
    g_engineOffset = offset;
    *static_cast<RwUInt32*>(rwEngineGetModuleGlobals(offset)) = 0;
    return instance;
}

void* EngineClose(void* instance, RwInt32, RwInt32) { return instance; }

void* StampCtor(void* object, RwInt32 offset, RwInt32) {
    *reinterpret_cast<RwUInt32*>(static_cast<RwUInt8*>(object) + offset) = 0;
    return object;
}

// A little-endian reader over a block held in memory.
struct Bytes {
    const RwUInt8* p;
    RwUInt32 left;

    bool Take(RwUInt32 n, const RwUInt8** out) {
        if (n > left) return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
    bool U32(RwUInt32* v) {
        const RwUInt8* at = nullptr;
        if (!Take(4, &at)) return false;
        *v = ReadU32(at);
        return true;
    }
    bool F32(float* v) {
        const RwUInt8* at = nullptr;
        if (!Take(4, &at)) return false;
        *v = ReadF32(at);
        return true;
    }
    bool V3d(RwV3d* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }
    // A chunk header of the given type whose version lies in the accepted window and whose
    // payload fits in what is left; its length in *length.
    bool Chunk(RwUInt32 type, RwUInt32* length) {
        RwUInt32 t = 0, id = 0;
        if (!U32(&t) || !U32(length) || !U32(&id) || t != type) return false;
        RwUInt32 version = 0, build = 0;
        RwChunkLibraryIdUnpack(id, &version, &build);
        return RwChunkVersionAccepted(version) && *length <= left;
    }
};

void ReadChild(const RwUInt8* p, RwCollTreeChild* c) {
    c->type = p[0];
    c->leafCount = p[1];
    c->index = ReadU16(p + 2);
    c->bound = ReadF32(p + 4);
}

void WriteChild(RwUInt8* p, const RwCollTreeChild& c) {
    p[0] = c.type;
    p[1] = c.leafCount;
    WriteU16(p + 2, c.index);
    WriteF32(p + 4, c.bound);
}

// The struct chunk of a tree (its header included), from the current layout.
RwCollTree* ParseTreeStruct(Bytes& in, RwInt32 ownerTriangles) {
    RwUInt32 length = 0;
    if (!in.Chunk(rwCHUNKSTRUCT, &length) || length < kStructFieldsSize) return nullptr;
    Bytes body = {in.p, length};
    in.p += length;
    in.left -= length;
    RwUInt32 flags = 0, numTriangles = 0, numEntries = 0;
    RwBBox box;
    body.U32(&flags);
    body.V3d(&box.inf);
    body.V3d(&box.sup);
    body.U32(&numTriangles);
    body.U32(&numEntries);
    const RwUInt64 needed = 16ull * numEntries + ((flags & rwCOLLTREEFLAGMAP) ? 2ull * numTriangles : 0ull);
    if (numTriangles > 0xFFFF || numEntries > 0xFFFF || needed > body.left) return nullptr;
    RwCollTree* tree = RwCollTreeCreate((RwInt32)numTriangles, (RwInt32)numEntries, &box, flags);
    if (tree == nullptr) return nullptr;
    for (RwUInt32 i = 0; i < numEntries; ++i) {
        const RwUInt8* at = nullptr;
        body.Take(16, &at);
        ReadChild(at, &tree->nodes[i].left);
        ReadChild(at + 8, &tree->nodes[i].right);
    }
    if (tree->entryMap != nullptr)
        for (RwUInt32 i = 0; i < numTriangles; ++i) {
            const RwUInt8* at = nullptr;
            body.Take(2, &at);
            tree->entryMap[i] = ReadU16(at);
        }
    if (!RwCollTreeIsValid(tree, ownerTriangles)) {
        RwCollTreeDestroy(tree);
        return nullptr;
    }
    return tree;
}

enum class OlderResult { kTree, kDiscarded, kFailed };

// The older layout: counts, packed entries, leaf words in depth-first order and a map of
// 32-bit words. Such trees carry no box; the owner supplies it.
OlderResult ParseOlderTree(Bytes& in, RwUInt32 numLeaves, const RwBBox* box, RwInt32 ownerTriangles, RwCollTree** out) {
    *out = nullptr;
    RwUInt32 numTriangles = 0;
    if (numLeaves == 0 || !in.U32(&numTriangles)) return OlderResult::kFailed;
    const RwUInt32 numEntries = numLeaves - 1;
    if (numEntries > 0xFFFF || numTriangles > 0xFFFF ||
        16ull * numEntries + 4ull * numLeaves + 4ull * numTriangles > in.left)
        return OlderResult::kFailed;
    RwCollTree* tree = RwCollTreeCreate((RwInt32)numTriangles, (RwInt32)numEntries, box, rwCOLLTREEFLAGMAP);
    if (tree == nullptr) return OlderResult::kFailed;
    for (RwUInt32 i = 0; i < numEntries; ++i) {
        RwUInt32 a = 0, b = 0;
        RwCollTreeNode& node = tree->nodes[i];
        in.U32(&a);
        in.U32(&b);
        in.F32(&node.left.bound);
        in.F32(&node.right.bound);
        const RwUInt8 axis = static_cast<RwUInt8>(a >> 16);
        node.left.type = static_cast<RwUInt8>(axis | 1);
        node.right.type = axis;
        node.left.leafCount = ((a >> 8) & 0xFF) == 2 ? rwCOLLTREEBRANCH : 0;
        node.right.leafCount = (a & 0xFF) == 2 ? rwCOLLTREEBRANCH : 0;
        node.left.index = static_cast<RwUInt16>(b >> 16);
        node.right.index = static_cast<RwUInt16>(b);
    }
    // Fill the leaves in depth-first order, first branches first. Each entry is entered
    // once at most, which ends cycles; a walk deeper than the query stacks is refused.
    RwUInt32 leavesRead = 0;
    bool discard = false;
    bool ok = true;
    if (numEntries == 0) {
        RwUInt32 skipped = 0;
        in.U32(&skipped);
        leavesRead = 1;
    } else {
        RwUInt8* entered = static_cast<RwUInt8*>(RwCalloc(numEntries, 1, kScratchHint));
        if (entered == nullptr) {
            RaiseEngine(rwERRORNOMEMORY);
            RwCollTreeDestroy(tree);
            return OlderResult::kFailed;
        }
        struct Pending {
            RwCollTreeChild* child;
            RwUInt32 depth;
        };
        Pending stack[rwCOLLTREEMAXDEPTH + 1];
        RwUInt32 top = 0;
        RwCollTreeChild root = {0, rwCOLLTREEBRANCH, 0, 0.0f};
        Pending cur = {&root, 0};
        while (ok) {
            RwCollTreeChild* c = cur.child;
            if (c->leafCount == rwCOLLTREEBRANCH) {
                if (c->index >= numEntries || entered[c->index] || cur.depth >= rwCOLLTREEMAXDEPTH) {
                    ok = false;
                    break;
                }
                entered[c->index] = 1;
                RwCollTreeNode& node = tree->nodes[c->index];
                stack[top++] = {&node.right, cur.depth + 1};
                cur = {&node.left, cur.depth + 1};
                continue;
            }
            RwUInt32 word = 0;
            if (leavesRead == numLeaves || !in.U32(&word)) {
                ok = false;
                break;
            }
            ++leavesRead;
            const RwUInt32 count = word >> 16;
            if (count > kOlderLeafMax) discard = true;
            c->leafCount = static_cast<RwUInt8>(count > kOlderLeafMax ? 0 : count);
            c->index = static_cast<RwUInt16>(word);
            if (top == 0) break;
            cur = stack[--top];
        }
        RwFree(entered);
    }
    // Leaf words the walk did not reach still belong to the payload.
    for (; ok && leavesRead < numLeaves; ++leavesRead) {
        RwUInt32 word = 0;
        in.U32(&word);
    }
    if (ok) {
        if (numEntries == 0 && numTriangles > kLeafMax) ok = false;
        for (RwUInt32 i = 0; ok && i < numTriangles; ++i) {
            RwUInt32 word = 0;
            in.U32(&word);
            tree->entryMap[i] = static_cast<RwUInt16>(word);
        }
    }
    if (ok && discard) {
        RwErrorRaise(rwPLUGINCOLLISION, rwERRORCOLLTREELEAF);
        RwCollTreeDestroy(tree);
        return OlderResult::kDiscarded;
    }
    if (!ok || !RwCollTreeIsValid(tree, ownerTriangles)) {
        RwCollTreeDestroy(tree);
        return OlderResult::kFailed;
    }
    *out = tree;
    return OlderResult::kTree;
}

// Reads a whole payload of length bytes into a new block, refusing lengths the stream
// cannot hold.
RwUInt8* ReadPayload(RwStream* stream, RwUInt32 length) {
    if (length > RwStreamBytesLeft(stream)) {
        RaiseEngine(rwERRORREAD);
        return nullptr;
    }
    RwUInt8* block = static_cast<RwUInt8*>(RwMalloc(length == 0 ? 1 : length, kScratchHint));
    if (block == nullptr) {
        RaiseEngine(rwERRORNOMEMORY);
        return nullptr;
    }
    if (RwStreamRead(stream, block, length) != length) {
        RwFree(block);
        RaiseEngine(rwERRORREAD);
        return nullptr;
    }
    return block;
}

// What an owner gives the reader: its triangle count and the box of an older-layout tree.
struct Owner {
    RwInt32 numTriangles;
    RwBBox olderBox;
};

Owner GeometryOwner(const RwGeometry* g) {
    Owner owner;
    owner.numTriangles = g->numTriangles;
    RwSphere s = {{0.0f, 0.0f, 0.0f}, 0.0f};
    if (g->numMorphTargets > 0 && g->morphTarget != nullptr) s = g->morphTarget[0].boundingSphere;
    owner.olderBox.inf = {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius};
    owner.olderBox.sup = {s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius};
    return owner;
}

Owner SectorOwner(const RwWorldSector* sector) { return Owner{sector->numPolygons, sector->tightBoundingBox}; }

// Reads a collision payload of either layout into the tree slot of its owner.
RwStream* ReadOwnedTree(RwStream* stream, RwInt32 length, const Owner& owner, RwCollTree** slot) {
    if (length < 4) {
        RaiseEngine(rwERRORREAD);
        return nullptr;
    }
    RwUInt8* payload = ReadPayload(stream, static_cast<RwUInt32>(length));
    if (payload == nullptr) return nullptr;
    Bytes in = {payload, static_cast<RwUInt32>(length)};
    RwUInt32 layout = 0;
    in.U32(&layout);
    RwCollTree* tree = nullptr;
    bool ok = false;
    if (layout >= kCurrentLayoutVersion) {
        RwUInt32 chunkLength = 0;
        if (in.Chunk(rwCHUNKCOLLTREE, &chunkLength)) {
            Bytes chunk = {in.p, chunkLength};
            tree = ParseTreeStruct(chunk, owner.numTriangles);
            ok = tree != nullptr;
        }
    } else {
        ok = ParseOlderTree(in, layout, &owner.olderBox, owner.numTriangles, &tree) != OlderResult::kFailed;
    }
    RwFree(payload);
    if (!ok) {
        RaiseEngine(rwERRORREAD);
        return nullptr;
    }
    RwCollTreeDestroy(*slot);
    *slot = tree;
    return stream;
}

inline RwUInt32 SlotTriangleIndex(const RwCollTree* tree, RwUInt32 slot) {
    return tree->entryMap != nullptr ? tree->entryMap[slot] : slot;
}

// Copies the sector's triangles in slot order for the line queries; without the copy (no
// tree, or no memory for it) they read the sector's own arrays.
void RemakeSlotTriangles(RwWorldSector* sector) {
    SectorCollision* ext = SectorExt(sector);
    if (ext->slots != nullptr) RwFree(ext->slots);
    ext->slots = nullptr;
    const RwCollTree* tree = ext->tree;
    if (tree == nullptr || tree->numEntries == 0 || sector->polygons == nullptr || sector->vertices == nullptr) return;
    SlotTriangle* slots =
        static_cast<SlotTriangle*>(RwMalloc(sizeof(SlotTriangle) * static_cast<size_t>(tree->numEntries), kSlotsHint));
    if (slots == nullptr) return;
    for (RwUInt32 i = 0; i < tree->numEntries; ++i) {
        const RwPolygon& t = sector->polygons[SlotTriangleIndex(tree, i)];
        const RwV3d& a = sector->vertices[t.vertIndex[0]];
        slots[i].a = a;
        RwV3dSub(&slots[i].e1, &sector->vertices[t.vertIndex[1]], &a);
        RwV3dSub(&slots[i].e2, &sector->vertices[t.vertIndex[2]], &a);
    }
    ext->slots = slots;
}

}  // namespace

RwCollTree* RwCollTreeCreate(RwInt32 numTriangles, RwInt32 numEntries, const RwBBox* bbox, RwUInt32 flags) {
    if (numTriangles < 0 || numTriangles > 0xFFFF || numEntries < 0 || numEntries > 0xFFFF) {
        RaiseEngine(rwERRORNULLARG);
        return nullptr;
    }
    const bool map = (flags & rwCOLLTREEFLAGMAP) != 0;
    const size_t bytes =
        HeaderBytes() + 16 + 16 * static_cast<size_t>(numEntries) + (map ? 2 * static_cast<size_t>(numTriangles) : 0);
    RwUInt8* block = static_cast<RwUInt8*>(RwMalloc(bytes, kTreeHint));
    if (block == nullptr) {
        RaiseEngine(rwERRORNOMEMORY);
        return nullptr;
    }
    RwCollTree* tree = reinterpret_cast<RwCollTree*>(block);
    tree->flags = flags;
    tree->bbox = *bbox;
    tree->numEntries = static_cast<uint16_t>(numTriangles);
    tree->numNodes = static_cast<uint16_t>(numEntries);
    // Entries start on the first 16-byte boundary after the header.
    const uintptr_t after = reinterpret_cast<uintptr_t>(block) + sizeof(RwCollTree);
    const uintptr_t aligned = (after + 15) & ~static_cast<uintptr_t>(15);
    tree->nodes = reinterpret_cast<RwCollTreeNode*>(aligned);
    tree->entryMap = map ? reinterpret_cast<uint16_t*>(tree->nodes + numEntries) : nullptr;
    return tree;
}

void RwCollTreeDestroy(RwCollTree* tree) {
    if (tree != nullptr) RwFree(tree);
}

RwUInt32 RwCollTreeGetSize(const RwCollTree* tree) {
    return (tree->numNodes + 3u) * 16u + (tree->entryMap != nullptr ? 2u * tree->numEntries : 0u);
}

RwBool RwCollTreeIsValid(const RwCollTree* tree, RwInt32 ownerTriangles) {
    const RwUInt32 slots = tree->numEntries;
    if (tree->entryMap != nullptr) {
        for (RwUInt32 i = 0; i < slots; ++i)
            if ((RwInt32)tree->entryMap[i] >= ownerTriangles) return FALSE;
    } else if ((RwInt32)slots > ownerTriangles) {
        return FALSE;
    }
    if (tree->numNodes == 0) return slots <= kLeafMax;
    // Depth-first, first branches first: every entry entered once, within the depth the
    // query stacks hold, and the leaves met in slot order without gaps.
    RwUInt8 entered[0x10000 / 8] = {};
    struct Pending {
        const RwCollTreeChild* child;
        RwUInt32 depth;
    };
    Pending stack[rwCOLLTREEMAXDEPTH + 1];
    RwUInt32 top = 0;
    const RwCollTreeChild root = {0, rwCOLLTREEBRANCH, 0, 0.0f};
    Pending cur = {&root, 0};
    RwUInt32 next = 0;
    for (;;) {
        const RwCollTreeChild* c = cur.child;
        if (c->leafCount == rwCOLLTREEBRANCH) {
            const RwUInt32 i = c->index;
            if (i >= tree->numNodes || (entered[i >> 3] & (1u << (i & 7))) || cur.depth >= rwCOLLTREEMAXDEPTH)
                return FALSE;
            entered[i >> 3] |= static_cast<RwUInt8>(1u << (i & 7));
            const RwCollTreeNode& node = tree->nodes[i];
            if (((node.left.type >> 2) & 3) > 2) return FALSE;
            stack[top++] = {&node.right, cur.depth + 1};
            cur = {&node.left, cur.depth + 1};
            continue;
        }
        if (c->index != next) return FALSE;
        next += c->leafCount;
        if (next > slots) return FALSE;
        if (top == 0) return TRUE;
        cur = stack[--top];
    }
}

const RwCollTree* RwCollTreeStreamWrite(const RwCollTree* tree, RwStream* stream) {
    const RwUInt32 size = RwCollTreeGetSize(tree);
    const RwUInt32 structSize = size - rwCHUNKHEADERSIZE;
    const size_t bytes = kStructFieldsSize + 16 * static_cast<size_t>(tree->numNodes) +
                         (tree->entryMap != nullptr ? 2 * static_cast<size_t>(tree->numEntries) : 0);
    RwUInt8* block = static_cast<RwUInt8*>(RwMalloc(bytes, kScratchHint));
    if (block == nullptr) {
        RaiseEngine(rwERRORNOMEMORY);
        return nullptr;
    }
    RwUInt8* p = block;
    WriteU32(p, tree->flags & rwCOLLTREEFLAGMAP);
    const RwReal box[6] = {tree->bbox.inf.x, tree->bbox.inf.y, tree->bbox.inf.z,
                           tree->bbox.sup.x, tree->bbox.sup.y, tree->bbox.sup.z};
    for (int i = 0; i < 6; ++i)
        WriteF32(p + 4 + 4 * i, box[i]);
    WriteU32(p + 28, tree->numEntries);
    WriteU32(p + 32, tree->numNodes);
    p += kStructFieldsSize;
    for (RwUInt32 i = 0; i < tree->numNodes; ++i, p += 16) {
        WriteChild(p, tree->nodes[i].left);
        WriteChild(p + 8, tree->nodes[i].right);
    }
    if (tree->entryMap != nullptr)
        for (RwUInt32 i = 0; i < tree->numEntries; ++i, p += 2)
            WriteU16(p, tree->entryMap[i]);
    const bool ok =
        RwStreamWriteChunkHeader(stream, rwCHUNKCOLLTREE, size, rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) &&
        RwStreamWriteChunkHeader(stream, rwCHUNKSTRUCT, structSize, rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) &&
        RwStreamWrite(stream, block, static_cast<RwUInt32>(bytes));
    RwFree(block);
    return ok ? tree : nullptr;
}

RwCollTree* RwCollTreeStreamRead(RwStream* stream, RwInt32 ownerTriangles) {
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKCOLLTREE, &length, &version) || !RwChunkVersionAccepted(version)) {
        RaiseEngine(rwERRORREAD);
        return nullptr;
    }
    RwUInt8* payload = ReadPayload(stream, length);
    if (payload == nullptr) return nullptr;
    Bytes in = {payload, length};
    RwCollTree* tree = ParseTreeStruct(in, ownerTriangles);
    RwFree(payload);
    if (tree == nullptr) RaiseEngine(rwERRORREAD);
    return tree;
}

RwStream* RwCollisionGeometryStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32) {
    return ReadOwnedTree(stream, length, GeometryOwner(static_cast<const RwGeometry*>(object)),
                         TreeSlot(object, offset));
}

RwStream* RwCollisionWorldSectorStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32) {
    RwWorldSector* sector = static_cast<RwWorldSector*>(object);
    if (ReadOwnedTree(stream, length, SectorOwner(sector), TreeSlot(object, offset)) == nullptr) return nullptr;
    RemakeSlotTriangles(sector);
    return stream;
}

RwStream* RwCollisionStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32) {
    const RwCollTree* tree = *TreeSlot(object, offset);
    if (tree == nullptr) return stream;
    const RwUInt32 layout = rwLIBRARYCURRENTVERSION;
    if (!RwStreamWriteInt32(stream, &layout, 4) || RwCollTreeStreamWrite(tree, stream) == nullptr) return nullptr;
    return stream;
}

RwInt32 RwCollisionStreamGetSize(const void* object, RwInt32 offset, RwInt32) {
    const RwCollTree* tree = *TreeSlot(object, offset);
    return tree == nullptr ? 0 : static_cast<RwInt32>(RwCollTreeGetSize(tree) + 16);
}

RwBool RwCollisionPluginAttach(void) {
    if (RwEngineRegisterPlugin(sizeof(RwUInt32), rwPLUGINCOLLISION, EngineOpen, EngineClose) < 0) return FALSE;
    if ((g_atomicOffset = RwAtomicRegisterPlugin(sizeof(RwUInt32), rwPLUGINCOLLISION, StampCtor, nullptr, nullptr)) < 0)
        return FALSE;
    g_sectorOffset =
        RwWorldSectorRegisterPlugin(sizeof(SectorCollision), rwPLUGINCOLLISION, SectorCtor, SectorDtor, nullptr);
    if (g_sectorOffset < 0 || RwWorldSectorRegisterPluginStream(rwPLUGINCOLLISION, RwCollisionWorldSectorStreamRead,
                                                                RwCollisionStreamWrite, RwCollisionStreamGetSize) < 0)
        return FALSE;
    g_geometryOffset = RwGeometryRegisterPlugin(sizeof(RwCollTree*), rwPLUGINCOLLISION, TreeCtor, TreeDtor, nullptr);
    return g_geometryOffset >= 0 &&
           RwGeometryRegisterPluginStream(rwPLUGINCOLLISION, RwCollisionGeometryStreamRead, RwCollisionStreamWrite,
                                          RwCollisionStreamGetSize) >= 0;
}

RwCollTree* RwGeometryGetCollTree(const RwGeometry* geometry) {
    RwCollTree** slot = TreeSlot(geometry, g_geometryOffset);
    return slot ? *slot : nullptr;
}

RwGeometry* RwGeometrySetCollTree(RwGeometry* geometry, RwCollTree* tree) {
    RwCollTree** slot = TreeSlot(geometry, g_geometryOffset);
    if (slot == nullptr || (tree != nullptr && !RwCollTreeIsValid(tree, geometry->numTriangles))) {
        RaiseEngine(rwERRORNULLARG);
        return nullptr;
    }
    if (*slot != tree) RwCollTreeDestroy(*slot);
    *slot = tree;
    return geometry;
}

RwCollTree* RwWorldSectorGetCollTree(const RwWorldSector* sector) {
    RwCollTree** slot = TreeSlot(sector, g_sectorOffset);
    return slot ? *slot : nullptr;
}

RwWorldSector* RwWorldSectorSetCollTree(RwWorldSector* sector, RwCollTree* tree) {
    RwCollTree** slot = TreeSlot(sector, g_sectorOffset);
    if (slot == nullptr || (tree != nullptr && !RwCollTreeIsValid(tree, sector->numPolygons))) {
        RaiseEngine(rwERRORNULLARG);
        return nullptr;
    }
    if (*slot != tree) RwCollTreeDestroy(*slot);
    *slot = tree;
    RemakeSlotTriangles(sector);
    return sector;
}

// ---------------------------------------------------------------------------------------
// Queries

namespace {

// The segment of a line query and the per-axis values its descents use.
struct LineShape {
    RwV3d start;
    RwV3d delta;
    // Per axis, for the descents: start, delta, 1 / delta (0 where delta is 0) and a
    // relative widening of split planes and boxes, side by side as a split reads them.
    struct PerAxis {
        float s, d, inv, eps;
    } axis[3];
};

LineShape MakeLine(const RwV3d& start, const RwV3d& end) {
    LineShape l;
    l.start = start;
    RwV3dSub(&l.delta, &end, &start);
    for (int a = 0; a < 3; ++a) {
        LineShape::PerAxis& x = l.axis[a];
        x.s = Axis(start, a);
        x.d = Axis(l.delta, a);
        x.inv = x.d != 0.0f ? 1.0f / x.d : 0.0f;
        x.eps = 1e-6f * Max(Abs(Axis(start, a)), Abs(Axis(end, a)));
    }
    return l;
}

// The segment start + t delta against the front face of the triangle A, A + e1, A + e2.
// Inlined into every leaf loop: the call costs as much as a rejected test.
[[gnu::always_inline]] inline bool LineHitsEdges(const RwV3d& start, const RwV3d& delta, const RwV3d& a,
                                                 const RwV3d& e1, const RwV3d& e2, float* distance) {
    RwV3d p, s, q;
    RwV3dCrossProduct(&p, &delta, &e2);
    const float det = RwV3dDotProduct(&p, &e1);
    if (!(det > 1e-8f)) return false;
    const float lo = -1e-5f * det, hi = det - lo;
    RwV3dSub(&s, &start, &a);
    const float u = RwV3dDotProduct(&s, &p);
    if (u < lo || u > hi) return false;
    RwV3dCrossProduct(&q, &s, &e1);
    const float v = RwV3dDotProduct(&q, &delta);
    if (v < lo || u + v > hi) return false;
    const float t = RwV3dDotProduct(&q, &e2);
    if (t < lo || t > hi) return false;
    *distance = t / det;
    return true;
}

// The segment start + t delta against the front face of triangle A B C.
inline bool LineHitsTriangle(const RwV3d& start, const RwV3d& delta, const RwV3d& a, const RwV3d& b, const RwV3d& c,
                             float* distance) {
    RwV3d e1, e2;
    RwV3dSub(&e1, &b, &a);
    RwV3dSub(&e2, &c, &a);
    return LineHitsEdges(start, delta, a, e1, e2, distance);
}

enum : int { kFirst = 1, kSecond = 2, kSecondFirst = 4 };

// Which children of a split a segment's part [t0, t1] reaches, with each child's own part.
// When both are reached the one holding the segment's start comes first.
inline int SplitLine(const LineShape& l, int a, float leftValue, float rightValue, float t0, float t1, float* ft0,
                     float* ft1, float* st0, float* st1) {
    const LineShape::PerAxis& x = l.axis[a];
    const float s = x.s, d = x.d, inv = x.inv, eps = x.eps;
    const float c0 = s + d * t0, c1 = s + d * t1;
    const float lo = leftValue + eps, hi = rightValue - eps;
    *ft0 = *st0 = t0;
    *ft1 = *st1 = t1;
    if (d <= 0.0f) {
        if (c1 > lo) return kSecond;
        if (c0 < hi) return kFirst;
        if (c1 < hi) *st1 = t1 + (hi - c1) * inv;
        if (lo < c0) *ft0 = t0 + (lo - c0) * inv;
        return kFirst | kSecond | kSecondFirst;
    }
    if (c1 < hi) return kFirst;
    if (c0 > lo) return kSecond;
    if (lo < c1) *ft1 = t1 + (lo - c1) * inv;
    if (c0 < hi) *st0 = t0 + (hi - c0) * inv;
    return kFirst | kSecond;
}

// The triangles a query reads: one array of vertices and one of triangles.
struct Mesh {
    const RwV3d* vertices;
    const RwTriangle* triangles;
};

void FillTriangle(RwCollTriangle* out, RwInt32 index, const RwV3d* a, const RwV3d* b, const RwV3d* c) {
    RwV3d e1, e2, n;
    RwV3dSub(&e1, b, a);
    RwV3dSub(&e2, c, a);
    RwV3dCrossProduct(&n, &e1, &e2);
    const float nn = RwV3dDotProduct(&n, &n);
    if (nn > 0.0f) {
        const float inv = RwInvSqrt(nn);
        n = {n.x * inv, n.y * inv, n.z * inv};
    }
    out->normal = n;
    out->point = *a;
    out->index = index;
    out->vertices[0] = const_cast<RwV3d*>(a);
    out->vertices[1] = const_cast<RwV3d*>(b);
    out->vertices[2] = const_cast<RwV3d*>(c);
}

// Hands a triangle on to the caller's callback (world or geometry form); false to stop.
struct Reporter {
    RwIntersection* intersection;
    RwWorldSector* sector;
    RwIntersectionCallBackWorldTriangle world;
    RwIntersectionCallBackGeometryTriangle geometry;
    void* data;

    bool operator()(RwCollTriangle* triangle, float distance) const {
        if (world != nullptr) return world(intersection, sector, triangle, distance, data) != nullptr;
        return geometry(intersection, triangle, distance, data) != nullptr;
    }
};

bool LineTriangle(const LineShape& l, const Mesh& mesh, RwUInt32 index, const Reporter& report) {
    const RwTriangle& t = mesh.triangles[index];
    const RwV3d* a = &mesh.vertices[t.vertIndex[0]];
    const RwV3d* b = &mesh.vertices[t.vertIndex[1]];
    const RwV3d* c = &mesh.vertices[t.vertIndex[2]];
    float distance = 0.0f;
    if (!LineHitsTriangle(l.start, l.delta, *a, *b, *c, &distance)) return true;
    RwCollTriangle triangle;
    FillTriangle(&triangle, (RwInt32)index, a, b, c);
    return report(&triangle, distance);
}

// Narrows the segment's part [t0, t1] to the tree's box widened by eps on each axis; false
// when nothing of it is left. An axis along which the segment does not move only rejects.
bool ClipToTree(const LineShape& line, const RwCollTree* tree, float* t0, float* t1) {
    for (int a = 0; a < 3; ++a) {
        const LineShape::PerAxis& x = line.axis[a];
        const float lo = Axis(tree->bbox.inf, a) - x.eps;
        const float hi = Axis(tree->bbox.sup, a) + x.eps;
        const float s = x.s;
        if (x.d == 0.0f) {
            if (s < lo || s > hi) return false;
            continue;
        }
        float ta = (lo - s) * x.inv, tb = (hi - s) * x.inv;
        if (ta > tb) {
            const float swap = ta;
            ta = tb;
            tb = swap;
        }
        if (ta > *t0) *t0 = ta;
        if (tb < *t1) *t1 = tb;
        if (*t0 > *t1) return false;
    }
    return true;
}

// The line descent of a collision tree over the segment's part [t0, t1]: leaf(first,
// count) for each leaf reached, the one holding the segment's start first; false when it
// answered false (the callback stopped the query). Each child taken is handed to fetch
// as soon as it is known, so that its memory is on its way while the walk goes on.
template <typename Leaf, typename Fetch>
bool TreeLine(const RwCollTree* tree, const LineShape& l, float t0, float t1, Leaf leaf, Fetch fetch) {
    struct Pending {
        const RwCollTreeChild* child;
        float t0, t1;
    };
    Pending stack[rwCOLLTREEMAXDEPTH + 1];
    RwUInt32 top = 0;
    const RwCollTreeChild root = {
        0, tree->numNodes > 0 ? static_cast<RwUInt8>(rwCOLLTREEBRANCH) : static_cast<RwUInt8>(tree->numEntries), 0,
        0.0f};
    Pending cur = {&root, t0, t1};
    for (;;) {
        const RwCollTreeChild* c = cur.child;
        if (c->leafCount != rwCOLLTREEBRANCH) {
            if (!leaf(c->index, c->leafCount)) return false;
            if (top == 0) return true;
            cur = stack[--top];
            continue;
        }
        const RwCollTreeNode& node = tree->nodes[c->index];
        const int a = (node.left.type >> 2) & 3;
        float ft0, ft1, st0, st1;
        const int which = SplitLine(l, a, node.left.bound, node.right.bound, cur.t0, cur.t1, &ft0, &ft1, &st0, &st1);
        if (which == kFirst) {
            cur = {&node.left, ft0, ft1};
        } else if (which == kSecond) {
            cur = {&node.right, st0, st1};
        } else {
            fetch(node.left);
            fetch(node.right);
            if (which & kSecondFirst) {
                stack[top++] = {&node.left, ft0, ft1};
                cur = {&node.right, st0, st1};
            } else {
                stack[top++] = {&node.right, st0, st1};
                cur = {&node.left, ft0, ft1};
            }
        }
    }
}

// The line descent over the owner's own triangle and vertex arrays.
bool TreeLine(const RwCollTree* tree, const Mesh& mesh, const LineShape& l, float t0, float t1,
              const Reporter& report) {
    return TreeLine(
        tree, l, t0, t1,
        [&](RwUInt32 first, RwUInt32 count) {
            for (RwUInt32 slot = first; slot < first + count; ++slot)
                if (!LineTriangle(l, mesh, SlotTriangleIndex(tree, slot), report)) return false;
            return true;
        },
        [](const RwCollTreeChild&) {});
}

// The line descent over a sector's triangles copied in slot order; a hit is reported with
// the sector's own vertices, as the other walk does.
bool TreeLineSlots(const RwCollTree* tree, const SlotTriangle* slots, const Mesh& mesh, const LineShape& l, float t0,
                   float t1, const Reporter& report) {
    return TreeLine(
        tree, l, t0, t1,
        [&](RwUInt32 first, RwUInt32 count) {
            for (RwUInt32 slot = first; slot < first + count; ++slot) {
                const SlotTriangle& st = slots[slot];
                float distance = 0.0f;
                if (!LineHitsEdges(l.start, l.delta, st.a, st.e1, st.e2, &distance)) continue;
                const RwUInt32 index = SlotTriangleIndex(tree, slot);
                const RwTriangle& t = mesh.triangles[index];
                RwCollTriangle triangle;
                FillTriangle(&triangle, (RwInt32)index, &mesh.vertices[t.vertIndex[0]], &mesh.vertices[t.vertIndex[1]],
                             &mesh.vertices[t.vertIndex[2]]);
                if (!report(&triangle, distance)) return false;
            }
            return true;
        },
        [&](const RwCollTreeChild& c) {
            if (c.leafCount == rwCOLLTREEBRANCH) {
                __builtin_prefetch(&tree->nodes[c.index]);
            } else if (c.leafCount != 0) {
                __builtin_prefetch(&slots[c.index]);
                __builtin_prefetch(reinterpret_cast<const RwUInt8*>(&slots[c.index + c.leafCount]) - 1);
            }
        });
}

// The squared distance from a point to a box (0 inside it).
float DistanceSquaredToBox(const RwV3d& p, const RwBBox& box) {
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float c = Axis(p, a), lo = Axis(box.inf, a), hi = Axis(box.sup, a);
        const float d = c < lo ? lo - c : (c > hi ? c - hi : 0.0f);
        d2 += d * d;
    }
    return d2;
}

// A sphere or box query over a tree, by the masked walk: runs wholly inside the box (or
// the sphere's inner cube) are reported without a test.
bool TreeVolume(const RwCollTree* tree, const Mesh& mesh, const RwIntersection& shape, const Reporter& report) {
    RwBBox outer, inner;
    const bool sphere = shape.type == rwINTERSECTSPHERE;
    float r = 0.0f;
    RwV3d centre = {0.0f, 0.0f, 0.0f};
    if (sphere) {
        centre = shape.t.sphere.center;
        r = shape.t.sphere.radius;
        const float k = 0.57f * r;
        outer = {{centre.x + r, centre.y + r, centre.z + r}, {centre.x - r, centre.y - r, centre.z - r}};
        inner = {{centre.x + k, centre.y + k, centre.z + k}, {centre.x - k, centre.y - k, centre.z - k}};
        // The sphere must reach the tree's box.
        if (DistanceSquaredToBox(centre, tree->bbox) > r * r) return true;
    } else {
        outer = inner = shape.t.box;
    }
    RwCollTreeBoxQuery q;
    RwCollTreeBoxQueryStart(&q, tree, &outer, &inner);
    RwUInt16 first = 0, count = 0;
    RwUInt32 clip = 0;
    while (RwCollTreeBoxQueryNext(&q, &first, &count, &clip)) {
        const RwUInt32 end = static_cast<RwUInt32>(first) + count;
        for (RwUInt32 slot = first; slot < end; ++slot) {
            const RwUInt32 index = SlotTriangleIndex(tree, slot);
            const RwTriangle& t = mesh.triangles[index];
            const RwV3d* a = &mesh.vertices[t.vertIndex[0]];
            const RwV3d* b = &mesh.vertices[t.vertIndex[1]];
            const RwV3d* c = &mesh.vertices[t.vertIndex[2]];
            RwCollTriangle triangle;
            float distance = 0.0f;
            if (!sphere) {
                if (clip != 0 && !RwCollisionTestBBoxTriangle(&shape.t.box, a, b, c)) continue;
                FillTriangle(&triangle, (RwInt32)index, a, b, c);
            } else if (clip == 0) {
                FillTriangle(&triangle, (RwInt32)index, a, b, c);
                RwV3d rel;
                RwV3dSub(&rel, &centre, a);
                distance = RwV3dDotProduct(&rel, &triangle.normal) / r;
            } else {
                RwV3d normal;
                if (!RwCollisionTestSphereTriangle(&shape.t.sphere, a, b, c, &normal, &distance)) continue;
                FillTriangle(&triangle, (RwInt32)index, a, b, c);
                triangle.normal = normal;
                distance /= r;
            }
            if (!report(&triangle, distance)) return false;
        }
    }
    return true;
}

// One triangle against a line, sphere or box (no tree), reported when it is met; false
// when the callback stopped the query.
bool TestAndReport(const RwIntersection& shape, const LineShape& line, RwInt32 index, const RwV3d* a, const RwV3d* b,
                   const RwV3d* c, const Reporter& report) {
    RwCollTriangle triangle;
    float distance = 0.0f;
    if (shape.type == rwINTERSECTLINE) {
        if (!LineHitsTriangle(line.start, line.delta, *a, *b, *c, &distance)) return true;
        FillTriangle(&triangle, index, a, b, c);
    } else if (shape.type == rwINTERSECTBOX) {
        if (!RwCollisionTestBBoxTriangle(&shape.t.box, a, b, c)) return true;
        FillTriangle(&triangle, index, a, b, c);
    } else {
        RwV3d normal;
        if (!RwCollisionTestSphereTriangle(&shape.t.sphere, a, b, c, &normal, &distance)) return true;
        FillTriangle(&triangle, index, a, b, c);
        triangle.normal = normal;
        distance /= shape.t.sphere.radius;
    }
    return report(&triangle, distance);
}

// Every triangle of a mesh in array order; false when the callback stopped the query.
bool AllTriangles(const Mesh& mesh, RwInt32 numTriangles, const RwIntersection& shape, const LineShape& line,
                  const Reporter& report) {
    for (RwInt32 i = 0; i < numTriangles; ++i) {
        const RwTriangle& t = mesh.triangles[i];
        if (!TestAndReport(shape, line, i, &mesh.vertices[t.vertIndex[0]], &mesh.vertices[t.vertIndex[1]],
                           &mesh.vertices[t.vertIndex[2]], report))
            return false;
    }
    return true;
}

// The shape a query tests: lines, spheres and boxes as given, atomics as their world
// bounding spheres. False for a type the query does not answer.
bool ShapeOf(const RwIntersection* intersection, RwIntersection* shape) {
    switch (intersection->type) {
    case rwINTERSECTLINE:
    case rwINTERSECTSPHERE:
    case rwINTERSECTBOX: *shape = *intersection; return true;
    case rwINTERSECTATOMIC:
        if (intersection->t.object == nullptr) return false;
        shape->type = rwINTERSECTSPHERE;
        shape->t.sphere = *RwAtomicGetWorldBoundingSphere(intersection->t.object);
        return true;
    default: return false;
    }
}

// A geometry's triangles against an already resolved shape (line, sphere or box).
bool GeometryQuery(const RwGeometry* geometry, const RwIntersection& shape, const Reporter& report) {
    if (geometry->numTriangles <= 0 || geometry->triangles == nullptr || geometry->numMorphTargets <= 0 ||
        geometry->morphTarget == nullptr || geometry->morphTarget[0].verts == nullptr)
        return true;
    const Mesh mesh = {geometry->morphTarget[0].verts, geometry->triangles};
    const RwCollTree* tree = RwGeometryGetCollTree(geometry);
    LineShape line = {};
    if (shape.type == rwINTERSECTLINE) line = MakeLine(shape.t.line.start, shape.t.line.end);
    if (tree == nullptr) return AllTriangles(mesh, geometry->numTriangles, shape, line, report);
    if (shape.type != rwINTERSECTLINE) return TreeVolume(tree, mesh, shape, report);
    float t0 = 0.0f, t1 = 1.0f;
    if (!ClipToTree(line, tree, &t0, &t1)) return true;
    return TreeLine(tree, mesh, line, t0, t1, report);
}

RwWorldSector* AsWorldSector(RwSector* s) { return reinterpret_cast<RwWorldSector*>(s); }
RwPlaneSector* AsPlane(RwSector* s) { return reinterpret_cast<RwPlaneSector*>(s); }

Mesh SectorMesh(const RwWorldSector* sector) { return Mesh{sector->vertices, sector->polygons}; }

bool SectorUsable(const RwWorldSector* sector, const RwCollTree* tree) {
    return tree != nullptr && sector->polygons != nullptr && sector->vertices != nullptr;
}

// The line descent of the sector tree: visit(sector, t0, t1) for each world sector the
// segment's widened part [t0, t1] reaches, the one holding the start first, until visit
// answers false.
template <typename Visit>
void DescendByLine(RwWorld* world, const LineShape& l, Visit visit) {
    struct Pending {
        RwSector* sector;
        float t0, t1;
    };
    Pending stack[rwMAXSECTORDEPTH + 1];
    RwUInt32 top = 0;
    Pending cur = {world->rootSector, 0.0f, 1.0f};
    while (cur.sector != nullptr) {
        if (cur.sector->type < 0) {
            if (!visit(AsWorldSector(cur.sector), cur.t0, cur.t1) || top == 0) return;
            cur = stack[--top];
            continue;
        }
        RwPlaneSector* plane = AsPlane(cur.sector);
        float ft0, ft1, st0, st1;
        const int which =
            SplitLine(l, plane->type >> 2, plane->leftValue, plane->rightValue, cur.t0, cur.t1, &ft0, &ft1, &st0, &st1);
        if (which == kFirst) {
            cur = {plane->leftSubTree, ft0, ft1};
        } else if (which == kSecond) {
            cur = {plane->rightSubTree, st0, st1};
        } else if (which & kSecondFirst) {
            stack[top++] = {plane->leftSubTree, ft0, ft1};
            cur = {plane->rightSubTree, st0, st1};
        } else {
            stack[top++] = {plane->rightSubTree, st0, st1};
            cur = {plane->leftSubTree, ft0, ft1};
        }
    }
}

// The box descent of the sector tree: visit(sector) for each world sector the box may
// reach, until visit answers false.
template <typename Visit>
void DescendByBox(RwWorld* world, const RwBBox& box, Visit visit) {
    RwSector* stack[rwMAXSECTORDEPTH + 1];
    RwUInt32 top = 0;
    RwSector* cur = world->rootSector;
    while (cur != nullptr) {
        if (cur->type < 0) {
            if (!visit(AsWorldSector(cur))) return;
            cur = top == 0 ? nullptr : stack[--top];
            continue;
        }
        RwPlaneSector* plane = AsPlane(cur);
        const int a = plane->type >> 2;
        if (plane->rightValue > Axis(box.sup, a)) {
            cur = plane->leftSubTree;
        } else if (Axis(box.inf, a) <= plane->leftValue) {
            stack[top++] = plane->rightSubTree;
            cur = plane->leftSubTree;
        } else {
            cur = plane->rightSubTree;
        }
    }
}

// The line descent, then the walk of each reached sector's collision tree.
void WorldLine(RwWorld* world, const LineShape& l, Reporter report) {
    DescendByLine(world, l, [&](RwWorldSector* sector, float t0, float t1) {
        const RwCollTree* tree = RwWorldSectorGetCollTree(sector);
        if (!SectorUsable(sector, tree)) return true;
        report.sector = sector;
        // The tree's box rejects most segments that only pass the sector's cell.
        if (!ClipToTree(l, tree, &t0, &t1)) return true;
        const SlotTriangle* slots = SectorExt(sector)->slots;
        return slots != nullptr ? TreeLineSlots(tree, slots, SectorMesh(sector), l, t0, t1, report)
                                : TreeLine(tree, SectorMesh(sector), l, t0, t1, report);
    });
}

// The box descent (a sphere by its enclosing box), then the masked walk of each reached
// sector's tree.
void WorldVolume(RwWorld* world, const RwIntersection& shape, Reporter report) {
    RwBBox box;
    if (shape.type == rwINTERSECTSPHERE) {
        const RwV3d& c = shape.t.sphere.center;
        const float r = shape.t.sphere.radius;
        box = {{c.x + r, c.y + r, c.z + r}, {c.x - r, c.y - r, c.z - r}};
    } else {
        box = shape.t.box;
    }
    DescendByBox(world, box, [&](RwWorldSector* sector) {
        const RwCollTree* tree = RwWorldSectorGetCollTree(sector);
        if (!SectorUsable(sector, tree)) return true;
        report.sector = sector;
        return TreeVolume(tree, SectorMesh(sector), shape, report);
    });
}

// What a world atomic query tests each atomic's world bounding sphere against.
struct AtomicQuery {
    RwIntersection* intersection;
    RwIntersectionCallBackWorldAtomic callBack;
    void* data;
    RwUInt32 stamp;
    RwAtomic* self;  // an atomic-type query's own atomic, never reported
    RwWorldSector* sector;
    bool stopped;
    RwIntersectionType kind;  // line, sphere (points and atomics too) or box
    LineShape line;
    RwSphere sphere;
    RwBBox box;
};

RwUInt32* AtomicStamp(RwAtomic* atomic) {
    return reinterpret_cast<RwUInt32*>(reinterpret_cast<RwUInt8*>(atomic) + g_atomicOffset);
}

// Whether the query's shape meets the sphere, with the distance the callback receives.
bool AtomicHit(const AtomicQuery& q, const RwSphere& s, float* distance) {
    const float ra = s.radius;
    if (q.kind == rwINTERSECTBOX) {
        *distance = 0.0f;
        return DistanceSquaredToBox(s.center, q.box) <= ra * ra;
    }
    if (q.kind == rwINTERSECTLINE) {
        RwV3d d;
        RwV3dSub(&d, &s.center, &q.line.start);
        const float dd = RwV3dDotProduct(&d, &d);
        const float l2 = RwV3dDotProduct(&q.line.delta, &q.line.delta);
        if (l2 == 0.0f) {
            // A segment of no length is its start point.
            *distance = 0.0f;
            return dd <= ra * ra;
        }
        const float k = RwV3dDotProduct(&d, &q.line.delta);
        const float m = ra * ra * l2 - (l2 * dd - k * k);
        if (m < 0.0f) return false;
        const bool hit = (k >= 0.0f && k <= l2) || (k > l2 && (k - l2) * (k - l2) <= m) || (k < 0.0f && k * k <= m);
        *distance = k / l2;
        return hit;
    }
    RwV3d d;
    RwV3dSub(&d, &s.center, &q.sphere.center);
    const float dd = RwV3dDotProduct(&d, &d);
    const float reach = ra + q.sphere.radius;
    if (dd > reach * reach) return false;
    *distance = reach > 0.0f ? RwSqrt(dd / (reach * reach)) : 0.0f;
    return true;
}

RwAtomic* TestTiedAtomic(RwAtomic* atomic, void* data) {
    AtomicQuery& q = *static_cast<AtomicQuery*>(data);
    if (atomic == nullptr) return atomic;
    RwUInt32* stamp = AtomicStamp(atomic);
    if (*stamp == q.stamp || (RwAtomicGetFlags(atomic) & rwATOMICFLAGCOLLIDE) == 0) return atomic;
    *stamp = q.stamp;
    if (atomic == q.self) return atomic;
    float distance = 0.0f;
    if (!AtomicHit(q, *RwAtomicGetWorldBoundingSphere(atomic), &distance)) return atomic;
    if (q.callBack(q.intersection, q.sector, atomic, distance, q.data) != nullptr) return atomic;
    q.stopped = true;
    return nullptr;
}

// The atomics tied to one sector; false once the callback stopped the query.
bool TestSectorAtomics(AtomicQuery& q, RwWorldSector* sector) {
    q.sector = sector;
    RwWorldSectorForAllAtomics(sector, TestTiedAtomic, &q);
    return !q.stopped;
}

// A new query stamp; 0 is skipped, being the stamp of atomics never tested.
RwUInt32 NextQueryStamp() {
    RwUInt32* counter = static_cast<RwUInt32*>(rwEngineGetModuleGlobals(g_engineOffset));
    if (++*counter == 0) ++*counter;
    return *counter;
}

}  // namespace

RwBool RwCollisionTestLineTriangle(const RwV3d* start, const RwV3d* delta, const RwV3d* a, const RwV3d* b,
                                   const RwV3d* c, RwReal* distance) {
    return LineHitsTriangle(*start, *delta, *a, *b, *c, distance) ? TRUE : FALSE;
}

RwWorld* RwCollisionWorldForAllIntersections(RwWorld* world, RwIntersection* intersection,
                                             RwIntersectionCallBackWorldTriangle callBack, void* data) {
    RwIntersection shape;
    if (world == nullptr || intersection == nullptr || callBack == nullptr || !ShapeOf(intersection, &shape))
        return world;
    const Reporter report = {intersection, nullptr, callBack, nullptr, data};
    if (shape.type == rwINTERSECTLINE)
        WorldLine(world, MakeLine(shape.t.line.start, shape.t.line.end), report);
    else
        WorldVolume(world, shape, report);
    return world;
}

RwGeometry* RwCollisionGeometryForAllIntersections(RwGeometry* geometry, RwIntersection* intersection,
                                                   RwIntersectionCallBackGeometryTriangle callBack, void* data) {
    RwIntersection shape;
    if (geometry == nullptr || intersection == nullptr || callBack == nullptr || !ShapeOf(intersection, &shape))
        return geometry;
    GeometryQuery(geometry, shape, Reporter{intersection, nullptr, nullptr, callBack, data});
    return geometry;
}

RwAtomic* RwAtomicForAllIntersections(RwAtomic* atomic, RwIntersection* intersection,
                                      RwIntersectionCallBackGeometryTriangle callBack, void* data) {
    if (atomic == nullptr || intersection == nullptr || callBack == nullptr) return atomic;
    const RwIntersectionType type = intersection->type;
    if (type != rwINTERSECTLINE && type != rwINTERSECTSPHERE && type != rwINTERSECTATOMIC) return atomic;
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry == nullptr) return atomic;
    RwIntersection shape;
    if (!ShapeOf(intersection, &shape)) return atomic;
    // Carry the shape into the atomic's model space.
    if (RwFrame* frame = RwAtomicGetFrame(atomic)) {
        RwMatrix inverse;
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
        if (shape.type == rwINTERSECTLINE) {
            RwV3dTransformPoints(&shape.t.line.start, &shape.t.line.start, 1, &inverse);
            RwV3dTransformPoints(&shape.t.line.end, &shape.t.line.end, 1, &inverse);
        } else {
            RwV3dTransformPoints(&shape.t.sphere.center, &shape.t.sphere.center, 1, &inverse);
            shape.t.sphere.radius *= RwV3dLength(&inverse.at);
        }
    }
    const Reporter report = {intersection, nullptr, nullptr, callBack, data};
    if (geometry->numMorphTargets <= 1) {
        GeometryQuery(geometry, shape, report);
        return atomic;
    }
    // A morphing geometry: every triangle on positions blended between the interpolator's
    // targets, without the tree.
    const RwInterpolator& in = atomic->interpolator;
    if (in.startMorphTarget < 0 || in.startMorphTarget >= geometry->numMorphTargets || in.endMorphTarget < 0 ||
        in.endMorphTarget >= geometry->numMorphTargets || geometry->triangles == nullptr)
        return atomic;
    const RwV3d* from = geometry->morphTarget[in.startMorphTarget].verts;
    const RwV3d* to = geometry->morphTarget[in.endMorphTarget].verts;
    if (from == nullptr || to == nullptr) return atomic;
    const float factor = in.position * in.recipTime;
    LineShape line = {};
    if (shape.type == rwINTERSECTLINE) line = MakeLine(shape.t.line.start, shape.t.line.end);
    for (RwInt32 i = 0; i < geometry->numTriangles; ++i) {
        const RwTriangle& t = geometry->triangles[i];
        RwV3d blended[3];
        for (int k = 0; k < 3; ++k) {
            const RwV3d& va = from[t.vertIndex[k]];
            const RwV3d& vb = to[t.vertIndex[k]];
            blended[k] = in.startMorphTarget == in.endMorphTarget
                             ? va
                             : RwV3d{va.x + (vb.x - va.x) * factor, va.y + (vb.y - va.y) * factor,
                                     va.z + (vb.z - va.z) * factor};
        }
        if (!TestAndReport(shape, line, i, &blended[0], &blended[1], &blended[2], report)) break;
    }
    return atomic;
}

RwWorld* RwWorldForAllAtomicIntersections(RwWorld* world, RwIntersection* intersection,
                                          RwIntersectionCallBackWorldAtomic callBack, void* data) {
    if (world == nullptr || intersection == nullptr || callBack == nullptr || g_engineOffset < 0) return world;
    // World bounding spheres and sector ties must be current.
    RwFrameSyncDirty();
    AtomicQuery q = {};
    q.intersection = intersection;
    q.callBack = callBack;
    q.data = data;
    q.stamp = NextQueryStamp();
    switch (intersection->type) {
    case rwINTERSECTLINE:
        q.kind = rwINTERSECTLINE;
        q.line = MakeLine(intersection->t.line.start, intersection->t.line.end);
        DescendByLine(world, q.line, [&](RwWorldSector* sector, float, float) { return TestSectorAtomics(q, sector); });
        return world;
    case rwINTERSECTBOX:
        q.kind = rwINTERSECTBOX;
        q.box = intersection->t.box;
        DescendByBox(world, q.box, [&](RwWorldSector* sector) { return TestSectorAtomics(q, sector); });
        return world;
    case rwINTERSECTPOINT: q.sphere = {intersection->t.point, 0.0f}; break;
    case rwINTERSECTSPHERE: q.sphere = intersection->t.sphere; break;
    case rwINTERSECTATOMIC:
        if (intersection->t.object == nullptr) return world;
        q.self = intersection->t.object;
        q.sphere = *RwAtomicGetWorldBoundingSphere(q.self);
        break;
    default: return world;
    }
    q.kind = rwINTERSECTSPHERE;
    const RwV3d& c = q.sphere.center;
    const float r = q.sphere.radius;
    const RwBBox box = {{c.x + r, c.y + r, c.z + r}, {c.x - r, c.y - r, c.z - r}};
    DescendByBox(world, box, [&](RwWorldSector* sector) {
        return DistanceSquaredToBox(c, sector->boundingBox) > r * r || TestSectorAtomics(q, sector);
    });
    return world;
}

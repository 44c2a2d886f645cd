// The skin plugin: skin records on geometries, the hierarchy on atomics, their streams
// (the geometry chunk and the older atomic chunk) and the bone-matrix palette.
#include "engine/plugins/skin/rw_skin.h"

#include <cstdint>
#include <utility>
#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_cpu_routines.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin_d3d9.h"
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"

namespace {

// Keeps a skin record on each geometry and a hierarchy pointer on each atomic, and turns the
// hierarchy's pose into bone matrices for drawing. RwSkinPluginAttach registers the hooks and
// stores the two slot offsets that the accessors add to an object's address, so it has to succeed
// before they are used. Both stream readers fill a record from RwSkinCreate and hand it over
// through RwSkinGeometrySetSkin, which sorts it. Both palette builders share PaletteMatrix and the
// cache key in g_palette, whose memory exists from the first engine open to the last close.
constexpr RwUInt32 kSkinHint = rwMEMHINTDUREVENT | rwID_SKINPLUGIN;
constexpr RwUInt32 kGlobalHint = rwMEMHINTDURGLOBAL | rwID_SKINPLUGIN;
constexpr RwUInt32 kPreInstancedPlatform = 9;
// Sixteen 4-byte values, the size of the arrays that ReadMatrix and GeometryStreamWrite move per
// bone.
constexpr RwUInt32 kMatrixStreamBytes = 64;
// Bytes that stand before each bone's matrix in the older atomic chunk; they are stepped over but
// count in its size check.
constexpr RwUInt32 kOldBoneSkipBytes = 12;
constexpr RwUInt32 kMatFXPluginId = 0x120;
constexpr RwUInt32 kToonPluginId = 0x12E;

// Negative until RwSkinPluginAttach has registered the plugin; afterwards the byte offset of the
// skin pointer inside a geometry.
RwInt32 g_geometryOffset = -1;
RwInt32 g_atomicOffset = -1;

// One palette serves all skinned atomics in turn, so it carries the key (hierarchy, stamp, frame)
// of the pose it was last built for.
struct Palette {
    // The address the allocator gave. This is the pointer to free, since matrices may start up to
    // 15 bytes later.
    void* block = nullptr;
    RwMatrix* matrices = nullptr;  // rwSKINMAXPALETTEBONES entries, 16-byte aligned
    const RwHAnimHierarchy* hierarchy = nullptr;
    // The render frame for a processor build, or its 16-bit complement for a shader build.
    RwUInt32 stamp = 0;
    const RwFrame* frame = nullptr;
    // Says that the key has been set at all. Without it a fresh, zeroed key would match a null
    // hierarchy and frame at stamp 0.
    bool valid = false;
};
Palette g_palette;
// Opens not yet matched by a close; the palette and pipelines are made on the first and released
// on the last.
RwInt32 g_openCount = 0;

// Returns the slot itself by reference, so callers can assign through it; the const overload
// returns the pointer by value.
RwSkin*& GeometrySkin(void* g, RwInt32 offset) {
    return *reinterpret_cast<RwSkin**>(static_cast<RwUInt8*>(g) + offset);
}
RwSkin* GeometrySkin(const void* g, RwInt32 offset) {
    return *reinterpret_cast<RwSkin* const*>(static_cast<const RwUInt8*>(g) + offset);
}
RwHAnimHierarchy*& AtomicHierarchy(void* a, RwInt32 offset) {
    return *reinterpret_cast<RwHAnimHierarchy**>(static_cast<RwUInt8*>(a) + offset);
}
RwHAnimHierarchy* AtomicHierarchy(const void* a, RwInt32 offset) {
    return *reinterpret_cast<RwHAnimHierarchy* const*>(static_cast<const RwUInt8*>(a) + offset);
}

// Null reports failure to the engine. Each failing path lowers the count again, so a later open
// starts from the beginning instead of taking the early return.
void* EngineOpen(void* instance, RwInt32, RwInt32) {
    if (g_openCount++ > 0) return instance;
    g_palette = Palette{};
    // The 15 spare bytes pay for the alignment below: 256 matrices of 64 bytes need 16384, so
    // 16399 are requested.
    g_palette.block = RwCalloc(rwSKINMAXPALETTEBONES * sizeof(RwMatrix) + 15, 1, kGlobalHint);
    if (g_palette.block == nullptr) {
        --g_openCount;
        return nullptr;
    }
    auto address = reinterpret_cast<std::uintptr_t>(g_palette.block);
    // Rounds up to a multiple of 16: 0x1009 + 15 is 0x1018, which masks to 0x1010, while 0x1010
    // stays where it is.
    g_palette.matrices = reinterpret_cast<RwMatrix*>((address + 15) & ~std::uintptr_t{15});
    // One bit per pipeline type. The plain bit is set unconditionally because SelectPipeline falls
    // back to that pipeline and its creation reads the device limits.
    RwUInt32 pipelines = 1u << rwSKINPIPELINEPLAIN;
    if (RwAtomicGetPluginOffset(kMatFXPluginId) >= 0) pipelines |= 1u << rwSKINPIPELINEMATFX;
    if (!RwSkinPipelinesCreate(pipelines)) {
        // The plain pipeline may already exist when the effects one fails, so whatever was made is
        // destroyed.
        RwSkinPipelinesDestroy();
        RwFree(g_palette.block);
        g_palette = Palette{};
        --g_openCount;
        return nullptr;
    }
    return instance;
}

void* EngineClose(void* instance, RwInt32, RwInt32) {
    // The count is tested before it is lowered, so a close without a matching open changes
    // nothing.
    if (g_openCount > 0 && --g_openCount == 0) {
        RwSkinPipelinesDestroy();
        RwFree(g_palette.block);
        g_palette = Palette{};
    }
    return instance;
}

// Registered as both constructor and destructor: the atomic does not own the hierarchy, so
// clearing the pointer is enough.
void* AtomicClear(void* atomic, RwInt32 offset, RwInt32) {
    AtomicHierarchy(atomic, offset) = nullptr;
    return atomic;
}
void* AtomicCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    // The copy points at the same hierarchy and therefore follows the same pose.
    AtomicHierarchy(dst, offset) = AtomicHierarchy(src, offset);
    return dst;
}

void* GeometryConstruct(void* g, RwInt32 offset, RwInt32) {
    GeometrySkin(g, offset) = nullptr;
    return g;
}
void* GeometryDestruct(void* g, RwInt32 offset, RwInt32) {
    // The geometry owns its record, so the record goes with it; a geometry without a skin passes
    // null, which RwSkinDestroy accepts.
    RwSkinDestroy(GeometrySkin(g, offset));
    GeometrySkin(g, offset) = nullptr;
    return g;
}
// A copied geometry has no skin.
void* GeometryCopy(void* dst, const void*, RwInt32 offset, RwInt32) {
    // Sharing the pointer would make GeometryDestruct free one record twice.
    GeometrySkin(dst, offset) = nullptr;
    return dst;
}

RwUInt32 VertexCount(const RwGeometry* g) { return g->numVertices > 0 ? (RwUInt32)g->numVertices : 0u; }

// Bytes of the arrays before the partition data.
uint64_t ArrayStreamBytes(const RwSkin* skin, RwUInt32 vertices) {
    // Counts word, one byte per used bone, 20 bytes per vertex (4 of indices, 16 of weights) and
    // 64 per bone. With 3 bones, 2 used and 10 vertices: 4 + 2 + 200 + 192 = 398. The 64-bit
    // product keeps a huge vertex count from wrapping past the size check.
    return 4 + skin->numUsedBones + 20 * (uint64_t)vertices + kMatrixStreamBytes * skin->numBones;
}
// One slot byte per bone and a byte pair per mesh and per run: 3 bones, 2 meshes and 4 runs take 3
// + 2 * 6 = 15.
RwUInt32 PartitionBytes(RwUInt32 bones, RwUInt32 meshes, RwUInt32 runs) { return bones + 2 * (meshes + runs); }

// Reads into a local array first, so a failed read leaves the matrix untouched.
RwBool ReadMatrix(RwStream* stream, RwMatrix* m) {
    RwReal values[16];
    if (RwStreamReadReal(stream, values, sizeof(values)) == nullptr) return FALSE;
    std::memcpy(m, values, sizeof(values));  // the flags and pad words come as stored
    return TRUE;
}

// Reads the pre-instanced form: a struct chunk with a platform word and a bone count. The record
// is attached after both are accepted, and a null return fails the read.
RwStream* ReadPreInstanced(RwStream* stream, RwGeometry* g) {
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKSTRUCT, &length, &version)) return nullptr;
    if (!RwChunkVersionAccepted(version)) {
        RwErrorRaise(rwID_SKINPLUGIN, rwERRORBADVERSION);
        return nullptr;
    }
    RwUInt32 words[2];
    if (length < sizeof(words) || RwStreamReadInt32(stream, words, sizeof(words)) == nullptr) return nullptr;
    if (words[0] != kPreInstancedPlatform || words[1] > rwSKINMAXPALETTEBONES) return nullptr;
    // Created with zero counts, so the block has no room for matrices; numBones is then set on its
    // own from the chunk.
    RwSkin* skin = RwSkinCreate(0, 0, 0);
    if (skin == nullptr) return nullptr;
    skin->numBones = words[1];
    // The vertex data lives in the instanced form: the record has no per-vertex arrays.
    skin->vertexBoneIndices = nullptr;
    // RwSkinCreate leaves these pointers non-null even for zero vertices. Nulling them makes
    // RwSkinNormalise skip its weight sort, which would otherwise run over the geometry's vertex
    // count.
    skin->vertexBoneWeights = nullptr;
    // Leaves the stream at the end of the struct chunk whatever else it holds.
    if (length > sizeof(words)) RwStreamSkip(stream, length - (RwUInt32)sizeof(words));
    RwSkinGeometrySetSkin(g, skin);
    return stream;
}

// Reads the bone limit, mesh count and run count, then the data they size. The available argument
// is what the chunk has left after the arrays, and it bounds both reads.
RwBool ReadPartition(RwStream* stream, RwSkin* skin, RwUInt32 available) {
    RwUInt32 header[3];
    if (available < sizeof(header) || RwStreamReadInt32(stream, header, sizeof(header)) == nullptr) return FALSE;
    available -= sizeof(header);
    // Without meshes there is no partition data, which is a valid skin; the record keeps its
    // zeroed partition fields.
    if (header[1] == 0) return TRUE;
    // Each count is a byte in the run and range pairs: larger counts come from a damaged file.
    if (header[1] > 0xFFFF || header[2] > 0xFFFF) return FALSE;
    // With both counts at most 65535 and at most 256 bones this reaches 262396, so the 32-bit sum
    // cannot wrap before it is compared.
    RwUInt32 bytes = PartitionBytes(skin->numBones, header[1], header[2]);
    if (bytes > available) return FALSE;
    auto* block = static_cast<RwUInt8*>(RwMalloc(bytes, kSkinHint));
    if (block == nullptr) return FALSE;
    if (RwStreamRead(stream, block, bytes) != bytes) {
        RwFree(block);
        return FALSE;
    }
    // Done after the new block has been read completely, so a failure above leaves the record as
    // it was.
    RwFree(skin->partitionBlock);
    skin->partitionBlock = block;
    skin->partitionBoneLimit = header[0];
    skin->partitionMeshCount = header[1];
    skin->partitionRunCount = header[2];
    // Three arrays share the block. With 3 bones and 2 meshes the slot map starts at byte 0, the
    // mesh ranges at 3 and the runs at 7.
    skin->boneSlotMap = block;
    skin->meshRunRanges = block + skin->numBones;
    skin->boneRuns = skin->meshRunRanges + 2 * header[1];
    return TRUE;
}

// Reads the parts in the order GeometryStreamWrite puts them out. The record reaches the geometry
// after the last part has been read; until then the fail lambda frees it on error.
RwStream* GeometryStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    auto* g = static_cast<RwGeometry*>(object);
    if (g->flags & rwGEOMFLAGPREINSTANCED) return ReadPreInstanced(stream, g);

    RwUInt32 packed = 0;
    if (RwStreamReadInt32(stream, &packed, sizeof(packed)) == nullptr) return nullptr;
    // Bytes from the low end are bones, used bones and weights per vertex: 0x00040305 means 5
    // bones, 3 of them used, and up to 4 weights.
    RwUInt32 numBones = packed & 0xFF;
    RwUInt32 numUsed = (packed >> 8) & 0xFF;
    RwUInt32 vertices = VertexCount(g);
    RwSkin* skin = RwSkinCreate(numBones, numUsed, (RwInt32)vertices);
    if (skin == nullptr) return nullptr;  // also a used-bone list longer than the bones
    skin->maxWeightsPerVertex = (packed >> 16) & 0xFF;

    auto fail = [skin]() -> RwStream* {
        RwSkinDestroy(skin);
        return nullptr;
    };
    RwUInt32 available = length > 0 ? (RwUInt32)length : 0u;
    // Compared in 64 bits before the narrowing below; once the arrays are known to fit, the cast
    // and the subtraction cannot wrap.
    if (ArrayStreamBytes(skin, vertices) > available) return fail();
    available -= (RwUInt32)ArrayStreamBytes(skin, vertices);
    if (numUsed > 0 && RwStreamRead(stream, skin->usedBones, numUsed) != numUsed) return fail();
    // These entries later index the bone matrices, so one that is not below numBones rejects the
    // whole skin.
    for (RwUInt32 i = 0; i < numUsed; ++i) {
        if (skin->usedBones[i] >= numBones) return fail();
    }
    // Per vertex, one word with four bone indices and then four floats.
    if (vertices > 0 && (RwStreamReadInt32(stream, skin->vertexBoneIndices, 4 * vertices) == nullptr ||
                         RwStreamReadReal(stream, skin->vertexBoneWeights, 16 * vertices) == nullptr)) {
        return fail();
    }
    for (RwUInt32 i = 0; i < numBones; ++i) {
        if (!ReadMatrix(stream, &skin->inverseBoneMatrices[i])) return fail();
    }
    if (!ReadPartition(stream, skin, available)) return fail();

    RwSkinGeometrySetSkin(g, skin);
    return stream;
}

// Writes nothing for a geometry without a skin or with pre-instanced data, matching the size of 0
// that GeometryStreamGetSize gives for both.
RwStream* GeometryStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32) {
    const auto* g = static_cast<const RwGeometry*>(object);
    const RwSkin* skin = GeometrySkin(object, offset);
    if (skin == nullptr || (g->flags & rwGEOMFLAGPREINSTANCED)) return stream;
    RwUInt32 vertices = VertexCount(g);
    RwUInt32 packed = (skin->maxWeightsPerVertex << 16) | ((skin->numUsedBones & 0xFF) << 8) | (skin->numBones & 0xFF);
    if (RwStreamWriteInt32(stream, &packed, sizeof(packed)) == nullptr) return nullptr;
    if (skin->numUsedBones > 0 && RwStreamWrite(stream, skin->usedBones, skin->numUsedBones) == nullptr) return nullptr;
    if (vertices > 0 && (RwStreamWriteInt32(stream, skin->vertexBoneIndices, 4 * vertices) == nullptr ||
                         RwStreamWriteReal(stream, skin->vertexBoneWeights, 16 * vertices) == nullptr)) {
        return nullptr;
    }
    for (RwUInt32 i = 0; i < skin->numBones; ++i) {
        RwReal values[16];
        std::memcpy(values, &skin->inverseBoneMatrices[i], sizeof(values));
        if (RwStreamWriteReal(stream, values, sizeof(values)) == nullptr) return nullptr;
    }
    RwUInt32 header[3] = {skin->partitionBoneLimit, skin->partitionMeshCount, skin->partitionRunCount};
    if (RwStreamWriteInt32(stream, header, sizeof(header)) == nullptr) return nullptr;
    // The three-word header is written even when its counts are 0; the data follows under the same
    // condition that ReadPartition tests.
    if (skin->partitionMeshCount != 0 &&
        RwStreamWrite(stream, skin->partitionBlock,
                      PartitionBytes(skin->numBones, skin->partitionMeshCount, skin->partitionRunCount)) == nullptr) {
        return nullptr;
    }
    return stream;
}

// Has to equal what GeometryStreamWrite puts out. The 398-byte example with a 15-byte partition
// gives 398 + 12 + 15 = 425.
RwInt32 GeometryStreamGetSize(const void* object, RwInt32 offset, RwInt32) {
    const auto* g = static_cast<const RwGeometry*>(object);
    const RwSkin* skin = GeometrySkin(object, offset);
    if (skin == nullptr || (g->flags & rwGEOMFLAGPREINSTANCED)) return 0;
    auto size = (RwUInt32)ArrayStreamBytes(skin, VertexCount(g)) + 12;
    if (skin->partitionMeshCount != 0) {
        size += PartitionBytes(skin->numBones, skin->partitionMeshCount, skin->partitionRunCount);
    }
    return (RwInt32)size;
}

// Weights count as used when any bit is set, so -0.0 counts like the stored files expect.
bool WeightSet(RwReal w) {
    RwUInt32 bits;
    std::memcpy(&bits, &w, sizeof(bits));
    return bits != 0;
}

// The older chunk states neither the weight count nor the used bones, so both are worked out from
// the vertices.
void DeriveOldSkinCounts(RwSkin* skin, RwUInt32 vertices) {
    RwUInt32 maxWeights = 1;
    // The scan resumes at the current maximum, so a vertex can only raise it: {0.5, 0.5, 0, 0}
    // gives 2 and a later {0.4, 0.3, 0.3, 0} gives 3. Weights are taken as packed to the front;
    // {0.5, 0, 0.5, 0} alone stops at 1.
    for (RwUInt32 v = 0; v < vertices && maxWeights < 4; ++v) {
        while (maxWeights < 4 && WeightSet(skin->vertexBoneWeights[4 * v + maxWeights]))
            ++maxWeights;
    }
    skin->maxWeightsPerVertex = maxWeights;
    // The list has room for numBones entries: bones past that are not listed.
    RwUInt32 used = 0;
    for (RwUInt32 v = 0; v < vertices; ++v) {
        for (RwUInt32 k = 0; k < maxWeights; ++k) {
            if (!WeightSet(skin->vertexBoneWeights[4 * v + k])) continue;
            // Weight k has its bone in byte k: from 0x00020705, k = 1 gives bone 7.
            auto bone = (RwUInt8)(skin->vertexBoneIndices[v] >> (8 * k));
            bool listed = false;
            for (RwUInt32 i = 0; i < used && !listed; ++i)
                listed = skin->usedBones[i] == bone;
            if (!listed && used < skin->numBones) skin->usedBones[used++] = bone;
        }
    }
    skin->numUsedBones = used;
}

// Reads the older form, where the skin came with the atomic. If the geometry already has a skin,
// that one stays and the chunk is skipped.
RwStream* AtomicStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    auto* atomic = static_cast<RwAtomic*>(object);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    RwUInt32 available = length > 0 ? (RwUInt32)length : 0u;
    if (g == nullptr || RwSkinGeometryGetSkin(g) != nullptr) return RwStreamSkip(stream, available);

    RwUInt32 numBones = 0;
    if (RwStreamReadInt32(stream, &numBones, sizeof(numBones)) == nullptr) return nullptr;
    RwUInt32 vertices = VertexCount(g);
    // The 8 bytes are the bone count and the word skipped below; each bone takes 12 + 64. With 10
    // vertices and 3 bones: 8 + 200 + 228 = 436.
    if (numBones > rwSKINMAXPALETTEBONES ||
        8 + 20 * (uint64_t)vertices + (kOldBoneSkipBytes + kMatrixStreamBytes) * (uint64_t)numBones > available) {
        return nullptr;
    }
    // Every bone is declared used to reserve a list of full length; DeriveOldSkinCounts then fills
    // it and lowers the count.
    RwSkin* skin = RwSkinCreate(numBones, numBones, (RwInt32)vertices);
    if (skin == nullptr) return nullptr;
    bool ok = RwStreamSkip(stream, 4) != nullptr;
    if (ok && vertices > 0) {
        ok = RwStreamReadInt32(stream, skin->vertexBoneIndices, 4 * vertices) != nullptr &&
             RwStreamReadReal(stream, skin->vertexBoneWeights, 16 * vertices) != nullptr;
    }
    // The ok test ends the loop at the first failed read, and the record is freed below.
    for (RwUInt32 i = 0; ok && i < numBones; ++i) {
        ok = RwStreamSkip(stream, kOldBoneSkipBytes) != nullptr && ReadMatrix(stream, &skin->inverseBoneMatrices[i]);
    }
    if (!ok) {
        RwSkinDestroy(skin);
        return nullptr;
    }
    // Must precede the attach, which sorts exactly numUsedBones entries of the list filled here.
    DeriveOldSkinCounts(skin, vertices);
    RwSkinGeometrySetSkin(g, skin);
    return stream;
}

// Sets the pipeline of a skinned atomic for a pipeline type; types whose plugin is
// missing fall back to the plain pipeline.
void SelectPipeline(RwAtomic* atomic, RwUInt32 type) {
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    if (g == nullptr || RwSkinGeometryGetSkin(g) == nullptr) return;
    if ((type == rwSKINPIPELINEMATFX && RwAtomicGetPluginOffset(kMatFXPluginId) < 0) ||
        (type == rwSKINPIPELINETOON && RwAtomicGetPluginOffset(kToonPluginId) < 0))
        type = rwSKINPIPELINEPLAIN;
    // There are two pipelines, so each type other than the material effects one, toon included,
    // draws through the plain one.
    RwPipeline* pipeline = RwSkinGetPipeline(type == rwSKINPIPELINEMATFX ? rwSKINPIPELINEMATFX : rwSKINPIPELINEPLAIN);
    if (pipeline != nullptr) atomic->pipeline = pipeline;
}

RwBool AtomicAlwaysCallBack(void* object, RwInt32, RwInt32) {
    auto* atomic = static_cast<RwAtomic*>(object);
    RwUInt32 type = rwSKINPIPELINEPLAIN;
    const RwInt32 effects = RwAtomicGetPluginOffset(kMatFXPluginId);
    // A non-zero first byte in the atomic's effects slot selects the effects pipeline.
    if (effects >= 0 && reinterpret_cast<const RwUInt8*>(atomic)[effects] != 0) type = rwSKINPIPELINEMATFX;
    SelectPipeline(atomic, type);
    return TRUE;
}

// Here the stream's extra word is itself the pipeline type.
RwBool AtomicRightsCallBack(void* object, RwInt32, RwInt32, RwUInt32 extraData) {
    SelectPipeline(static_cast<RwAtomic*>(object), extraData);
    return TRUE;
}

// The older atomic form is never written.
RwStream* AtomicStreamWrite(RwStream* stream, RwInt32, const void*, RwInt32, RwInt32) { return stream; }
RwInt32 AtomicStreamGetSize(const void*, RwInt32, RwInt32) { return 0; }

// Compares floats by their bits as signed integers. Non-negative weights keep their order (0.25 is
// 0x3E800000, 0.5 is 0x3F000000) and a set sign bit sorts below them. Integers are totally
// ordered, so the sort ends for whatever bits a file holds.
RwInt32 WeightOrder(RwReal w) {
    RwInt32 bits;
    std::memcpy(&bits, &w, sizeof(bits));
    return bits;
}

// Each axis becomes a column, so the translation lands in floats 3, 7 and 11. Floats 12 to 15 are
// not written, and PaletteBone copies back just the first 12.
void StoreTransposed(RwMatrix* entry, const RwMatrix& p) {
    auto* rows = reinterpret_cast<RwReal*>(entry);
    const RwV3d* axes[4] = {&p.right, &p.up, &p.at, &p.pos};
    for (int c = 0; c < 4; ++c) {
        rows[0 + c] = axes[c]->x;
        rows[4 + c] = axes[c]->y;
        rows[8 + c] = axes[c]->z;
    }
}

}  // namespace

// Stops at the first registration that fails; those made before it stay in place.
RwBool RwSkinPluginAttach(void) {
    if (RwEngineRegisterPlugin(0, rwID_SKINPLUGIN, EngineOpen, EngineClose) < 0) return FALSE;
    g_atomicOffset =
        RwAtomicRegisterPlugin(sizeof(RwHAnimHierarchy*), rwID_SKINPLUGIN, AtomicClear, AtomicClear, AtomicCopy);
    if (g_atomicOffset < 0) return FALSE;
    if (RwAtomicRegisterPluginStream(rwID_SKINPLUGIN, AtomicStreamRead, AtomicStreamWrite, AtomicStreamGetSize) < 0 ||
        RwAtomicSetStreamAlwaysCallBack(rwID_SKINPLUGIN, AtomicAlwaysCallBack) < 0 ||
        RwAtomicSetStreamRightsCallBack(rwID_SKINPLUGIN, AtomicRightsCallBack) < 0) {
        return FALSE;
    }
    g_geometryOffset =
        RwGeometryRegisterPlugin(sizeof(RwSkin*), rwID_SKINPLUGIN, GeometryConstruct, GeometryDestruct, GeometryCopy);
    if (g_geometryOffset < 0) return FALSE;
    return RwGeometryRegisterPluginStream(rwID_SKINPLUGIN, GeometryStreamRead, GeometryStreamWrite,
                                          GeometryStreamGetSize) >= 0;
}

RwSkin* RwSkinCreate(RwUInt32 numBones, RwUInt32 numUsedBones, RwInt32 numVertices) {
    if (numBones > rwSKINMAXPALETTEBONES || numUsedBones > numBones || numVertices < 0) return nullptr;
    auto* skin = static_cast<RwSkin*>(RwCalloc(1, sizeof(RwSkin), kSkinHint));
    if (skin == nullptr) return nullptr;
    auto vertices = (size_t)numVertices;
    // With 3 bones, 2 used and 10 vertices the matrices start at 16, the indices at 16 + 192 = 208
    // and the weights at 208 + 40 = 248, for 408 bytes. Rounding the first offset keeps the
    // matrices aligned because the base is aligned too.
    size_t matricesAt = (numUsedBones + 15) & ~size_t{15};
    size_t indicesAt = matricesAt + sizeof(RwMatrix) * numBones;
    size_t weightsAt = indicesAt + 4 * vertices;
    size_t bytes = weightsAt + 16 * vertices;
    // 15 spare bytes let the matrices start on a 16-byte boundary whatever the allocator gives.
    auto* block = static_cast<RwUInt8*>(RwCalloc(bytes + 15, 1, kSkinHint));
    if (block == nullptr) {
        RwFree(skin);
        return nullptr;
    }
    auto* base = reinterpret_cast<RwUInt8*>((reinterpret_cast<std::uintptr_t>(block) + 15) & ~std::uintptr_t{15});
    // The unaligned address is kept because RwSkinDestroy has to free that one.
    skin->arrayBlock = block;
    skin->numBones = numBones;
    skin->numUsedBones = numUsedBones;
    skin->usedBones = base;
    skin->inverseBoneMatrices = reinterpret_cast<RwMatrix*>(base + matricesAt);
    skin->vertexBoneIndices = reinterpret_cast<RwUInt32*>(base + indicesAt);
    skin->vertexBoneWeights = reinterpret_cast<RwReal*>(base + weightsAt);
    return skin;
}

void RwSkinDestroy(RwSkin* skin) {
    if (skin == nullptr) return;
    RwFree(skin->partitionBlock);
    // Covers the used bones, matrices, indices and weights, which are all parts of this block.
    RwFree(skin->arrayBlock);
    RwFree(skin);
}

RwAtomic* RwSkinAtomicSetHierarchy(RwAtomic* atomic, RwHAnimHierarchy* hierarchy) {
    AtomicHierarchy(atomic, g_atomicOffset) = hierarchy;
    return atomic;
}

RwHAnimHierarchy* RwSkinAtomicGetHierarchy(const RwAtomic* atomic) { return AtomicHierarchy(atomic, g_atomicOffset); }

RwSkin* RwSkinGeometryGetSkin(const RwGeometry* geometry) { return GeometrySkin(geometry, g_geometryOffset); }

RwGeometry* RwSkinGeometrySetSkin(RwGeometry* geometry, RwSkin* skin) {
    RwSkin*& slot = GeometrySkin(geometry, g_geometryOffset);
    // Setting the same record again does not sort it again.
    if (slot == skin) return geometry;
    slot = skin;
    // Blend finds a vertex's last weight by testing for zeros from the back, which works because
    // this sort moves them there.
    if (skin != nullptr) RwSkinNormalise(skin, geometry->numVertices);
    return geometry;
}

void RwSkinNormalise(RwSkin* skin, RwInt32 numVertices) {
    if (skin->vertexBoneWeights != nullptr && skin->vertexBoneIndices != nullptr) {
        for (RwInt32 v = 0; v < numVertices; ++v) {
            RwReal* w = &skin->vertexBoneWeights[4 * v];
            // Such a vertex follows its first bone alone, so the order of the rest does not
            // matter.
            if (w[0] >= 1.0f) continue;
            RwUInt32& indices = skin->vertexBoneIndices[v];
            // Bubble sort of four weights, moving the index bytes along. Weights {0.2, 0.5, 0.3,
            // 0} with indices 0x00030201 become {0.5, 0.3, 0.2, 0} with 0x00010302.
            for (bool swapped = true; swapped;) {
                swapped = false;
                for (int k = 0; k < 3; ++k) {
                    if (WeightOrder(w[k]) >= WeightOrder(w[k + 1])) continue;
                    std::swap(w[k], w[k + 1]);
                    RwUInt32 lo = (indices >> (8 * k)) & 0xFF;
                    RwUInt32 hi = (indices >> (8 * (k + 1))) & 0xFF;
                    indices &= ~((0xFFu << (8 * k)) | (0xFFu << (8 * (k + 1))));
                    indices |= (hi << (8 * k)) | (lo << (8 * (k + 1)));
                    swapped = true;
                }
            }
        }
    }
    // Insertion sort: the list holds at most 256 bytes.
    for (RwUInt32 i = 1; i < skin->numUsedBones; ++i) {
        // Ascending order lets ShaderPath upload neighbouring bones in one call. A position in
        // this list can also be a register slot, so the list must not be reordered after
        // instancing.
        RwUInt8 bone = skin->usedBones[i];
        RwUInt32 j = i;
        for (; j > 0 && skin->usedBones[j - 1] > bone; --j)
            skin->usedBones[j] = skin->usedBones[j - 1];
        skin->usedBones[j] = bone;
    }
}

RwBool RwSkinPaletteIsPlain(void) { return RwCpuHasSSE() != 0; }

namespace {

// Bone i's palette matrix P = inverse bone x bone pose (x inverse atomic world unless the
// pose is already in the atomic's space); false when the hierarchy gives no pose for it.
bool PaletteMatrix(const RwHAnimHierarchy* hierarchy, const RwSkin* skin, RwUInt32 i, const RwMatrix& inverseAtomic,
                   RwMatrix* p) {
    // Receives inverse bone times pose, not the pose alone, and so leads from skin space to world
    // space.
    RwMatrix boneToWorld;
    const RwMatrix& inverseBone = skin->inverseBoneMatrices[i];
    if (hierarchy->flags & rwHANIMHIERARCHYNOMATRICES) {
        RwFrame* nodeFrame = hierarchy->pNodeInfo != nullptr ? hierarchy->pNodeInfo[i].pFrame : nullptr;
        // The caller skips a bone without a pose, and its palette entry keeps what it held.
        if (nodeFrame == nullptr) return false;
        RwMatrixMultiply(&boneToWorld, &inverseBone, RwFrameGetWorldMatrix(nodeFrame));
        RwMatrixMultiply(p, &boneToWorld, &inverseAtomic);
    } else if (hierarchy->pMatrixArray == nullptr) {
        return false;
    } else if (hierarchy->flags & rwHANIMHIERARCHYLOCALSPACEMATRICES) {
        RwMatrixMultiply(p, &inverseBone, &hierarchy->pMatrixArray[i]);
    } else {
        RwMatrixMultiply(&boneToWorld, &inverseBone, &hierarchy->pMatrixArray[i]);
        RwMatrixMultiply(p, &boneToWorld, &inverseAtomic);
    }
    return true;
}

// True when the palette already holds this key's build; else the key is taken.
bool PaletteCached(const RwHAnimHierarchy* hierarchy, RwUInt32 stamp, const RwFrame* frame) {
    // The key is taken before anything is built, so a caller that gets false has to build now: the
    // next call with this key returns true.
    if (g_palette.valid && g_palette.hierarchy == hierarchy && g_palette.stamp == stamp && g_palette.frame == frame)
        return true;
    g_palette.hierarchy = hierarchy;
    g_palette.stamp = stamp;
    g_palette.frame = frame;
    g_palette.valid = true;
    return false;
}

// Bones with a palette entry: the hierarchy's nodes, within the skin's matrices and the palette.
RwUInt32 PaletteBoneCount(const RwHAnimHierarchy* hierarchy, const RwSkin* skin) {
    // A hierarchy of 40 nodes on a skin of 32 bones gives 32 entries.
    RwUInt32 count = hierarchy->numNodes > 0 ? (RwUInt32)hierarchy->numNodes : 0u;
    if (count > skin->numBones) count = skin->numBones;
    if (count > rwSKINMAXPALETTEBONES) count = rwSKINMAXPALETTEBONES;
    return count;
}

}  // namespace

RwMatrix* RwSkinBuildBonePalette(RwAtomic* atomic, RwSkin* skin, RwHAnimHierarchy* hierarchy) {
    if (g_palette.matrices == nullptr) return nullptr;
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (PaletteCached(hierarchy, RwEngineInstance->renderFrame, frame)) return g_palette.matrices;
    if (hierarchy == nullptr || skin == nullptr) return g_palette.matrices;

    RwMatrix inverseAtomic;
    // Stays in force for an atomic without a frame, whose space is then the world itself.
    RwMatrixSetIdentity(&inverseAtomic);
    if (frame != nullptr) RwMatrixInvert(&inverseAtomic, RwFrameGetWorldMatrix(frame));
    // Bones past the skin's matrices or the palette keep their previous entries.
    const RwUInt32 count = PaletteBoneCount(hierarchy, skin);
    const bool plain = RwSkinPaletteIsPlain();
    for (RwUInt32 i = 0; i < count; ++i) {
        RwMatrix p;
        if (!PaletteMatrix(hierarchy, skin, i, inverseAtomic, &p)) continue;
        RwMatrix* entry = &g_palette.matrices[i];
        if (plain) {
            *entry = p;
            // Clears the words outside the four axes, so each word of a plain entry has a defined
            // value.
            entry->flags = entry->pad1 = entry->pad2 = entry->pad3 = 0;
        } else {
            StoreTransposed(entry, p);
        }
    }
    return g_palette.matrices;
}

void* RwSkinGetBonePaletteMemory(void) { return g_palette.matrices; }

void RwSkinBuildShaderBonePalette(RwReal* palette, RwAtomic* atomic, RwSkin* skin) {
    RwHAnimHierarchy* hierarchy = RwSkinAtomicGetHierarchy(atomic);
    if (palette == nullptr || hierarchy == nullptr || skin == nullptr) return;
    // The complemented stamp keeps a processor-layout build from being taken for this one.
    const RwUInt32 stamp = (RwUInt32)(~RwEngineInstance->renderFrame) & 0xFFFFu;
    // The key describes the shared memory, so a caller's own buffer skips the check and is filled
    // on each call.
    if (palette == static_cast<RwReal*>(RwSkinGetBonePaletteMemory()) &&
        PaletteCached(hierarchy, stamp, RwAtomicGetFrame(atomic)))
        return;
    D3DMATRIX inverse;
    RwD3D9VSGetInverseWorldMatrix(&inverse);
    RwMatrix inverseAtomic;
    RwMatrixSetIdentity(&inverseAtomic);
    // The first three columns become the axes; the fourth is left out, as the transform is affine.
    inverseAtomic.right = {inverse._11, inverse._12, inverse._13};
    inverseAtomic.up = {inverse._21, inverse._22, inverse._23};
    inverseAtomic.at = {inverse._31, inverse._32, inverse._33};
    inverseAtomic.pos = {inverse._41, inverse._42, inverse._43};
    inverseAtomic.flags = 0;
    const RwUInt32 count = PaletteBoneCount(hierarchy, skin);
    for (RwUInt32 i = 0; i < count; ++i) {
        RwMatrix p;
        if (!PaletteMatrix(hierarchy, skin, i, inverseAtomic, &p)) continue;
        // Entries lie 12 floats apart, closer than the 64-byte entries of the processor build even
        // in the same memory: bone 5 starts at float 60.
        RwReal* rows = palette + 12 * i;
        const RwV3d* axes[4] = {&p.right, &p.up, &p.at, &p.pos};
        for (int c = 0; c < 4; ++c) {
            rows[0 + c] = axes[c]->x;
            rows[4 + c] = axes[c]->y;
            rows[8 + c] = axes[c]->z;
        }
    }
}

/*
 * Turns triangles collected one at a time into a mesh header: a single memory block with the
 * header, a mesh for each run of triangles sharing a material, and the 16-bit indices. Triangles
 * gather in an RwMeshBuild, then RwMeshHeaderBuild sends them to the strip builder or to
 * RwMeshBuildTriLists, which sorts, groups and reorders them. Headers also travel through streams,
 * where a material is stored as its index in the owner's list. The build pool, serial counter and
 * primitive tables live in the module's globals, so the mesh module must be open first.
 */
#include "engine/world/rw_mesh.h"

#include <algorithm>
#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world_stream_local.h"

namespace {

constexpr RwUInt32 kBuildPoolHint = 0x40502u;
constexpr RwUInt32 kTrianglesHint = 0x1030502u;
constexpr RwUInt32 kHeaderHint = 0x30502u;
constexpr RwUInt32 kBatch = 256;  // indices streamed per batch

struct MeshGlobals {
    RwFreeList* buildPool;
    RwUInt16 nextSerialNum;
    RwUInt8 flagsToPrim[32];
    RwUInt8 primToFlags[6];
};

RwInt32 g_moduleOffset = -1;
// Returned for builds without triangles and streams without meshes. Its users share it, so it must
// be neither modified nor freed.
RwMeshHeader g_emptyHeader = {0, 0, 0, 0, 0};

// Usable only after MeshModuleOpen has stored the offset; until then it is -1.
MeshGlobals* Globals() { return static_cast<MeshGlobals*>(rwEngineGetModuleGlobals(g_moduleOffset)); }

void* MeshModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_moduleOffset = offset;
    auto* g = reinterpret_cast<MeshGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    g->buildPool = RwFreeListCreateAndPreallocate(sizeof(RwMeshBuild), 50, 4, 1, nullptr, kBuildPoolHint);
    // The pool pointer stays null here, which MeshModuleClose checks before destroying it.
    if (g->buildPool == nullptr) return nullptr;
    // Starts at 1 because 0 is the serial number in the shared empty header.
    g->nextSerialNum = 1;
    // Flag combinations that get no entry below map to 0.
    std::memset(g->flagsToPrim, 0, sizeof(g->flagsToPrim));
    g->flagsToPrim[rwMESHHEADERTRILIST] = rwPRIMTYPETRILIST;
    g->flagsToPrim[rwMESHHEADERTRISTRIP] = rwPRIMTYPETRISTRIP;
    g->flagsToPrim[rwMESHHEADERTRIFAN] = rwPRIMTYPETRIFAN;
    g->flagsToPrim[rwMESHHEADERLINELIST] = rwPRIMTYPELINELIST;
    g->flagsToPrim[rwMESHHEADERPOLYLINE] = rwPRIMTYPEPOLYLINE;
    g->flagsToPrim[rwMESHHEADERPOINTLIST] = rwPRIMTYPEPOINTLIST;
    const RwUInt8 primToFlags[6] = {4, 8, 0, 1, 2, 16};
    std::memcpy(g->primToFlags, primToFlags, sizeof(primToFlags));
    return instance;
}

void* MeshModuleClose(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<MeshGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    if (g->buildPool != nullptr) RwFreeListDestroy(g->buildPool);
    g->buildPool = nullptr;
    return instance;
}

// Translucent materials sort after opaque ones: colour alpha below 255, or a texture whose
// raster has an alpha format (1555, 4444 or 8888).
RwUInt64 AlphaBit(const RwMaterial* material) {
    // A triangle without a material counts as opaque.
    if (material == nullptr) return 0;
    if (material->color.alpha < 255) return 1;
    if (material->texture != nullptr) {
        const RwRaster* raster = RwMaterialGetTextureFunctions()->getRaster(material->texture);
        if (raster != nullptr) {
            const RwUInt8 format = raster->cFormat & 0x0F;
            if (format == 1 || format == 3 || format == 5) return 1;
        }
    }
    return 0;
}

}  // namespace

RwUInt16 rwMeshNextSerialNum(void) {
    MeshGlobals* g = Globals();
    return g->nextSerialNum++;
}

// Header, meshes and indices share one allocation, so one RwFree releases them all. The mesh and
// index areas are left unfilled for the caller. The mesh count is stored in 16 bits, so callers
// must keep it at or below 0xFFFF.
RwMeshHeader* rwMeshHeaderAllocate(RwUInt32 flags, RwUInt32 numMeshes, RwUInt32 numIndices) {
    const size_t size = sizeof(RwMeshHeader) + sizeof(RwMesh) * numMeshes + sizeof(RwUInt16) * (size_t)numIndices;
    auto* header = static_cast<RwMeshHeader*>(RwMalloc(size, kHeaderHint));
    if (header == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    header->flags = flags;
    header->numMeshes = (RwUInt16)numMeshes;
    header->serialNum = rwMeshNextSerialNum();
    header->totalIndicesInMesh = numIndices;
    header->firstMeshOffset = 0;
    return header;
}

// Fills order with triangle numbers in sorted order and returns how many runs of one material they
// form. The array needs room for numTriangles entries. A result of 0 means no triangles or no
// memory; only the latter raises an error.
RwUInt32 rwMeshBuildSort(RwMeshBuild* build, RwUInt32* order) {
    // One 64-bit key per triangle in the comparison's order; equal materials give equal keys.
    struct Keyed {
        RwUInt64 key;
        RwUInt32 index;
    };
    // The extra record keeps the request above zero bytes for an empty build.
    auto* keyed = static_cast<Keyed*>(RwMalloc(sizeof(Keyed) * (build->numTriangles + 1), 0x10502u));
    if (keyed == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return 0;
    }
    for (RwUInt32 i = 0; i < build->numTriangles; ++i) {
        const RwMeshBuildTriangle& t = build->triangles[i];
        // Earlier fields weigh more, so sorting by the key groups by raster, then pipeline, then
        // texture, then material index. An opaque triangle with rasterKey 2, pipelineKey 0,
        // textureKey 1 and matIndex 3 gets 0x0002000000010003.
        keyed[i].key = AlphaBit(t.material) << 63 | (RwUInt64)t.rasterKey << 48 | (RwUInt64)t.pipelineKey << 32 |
                       (RwUInt64)t.textureKey << 16 | t.matIndex;
        keyed[i].index = i;
    }
    // Equal materials keep the order their triangles were added in.
    std::sort(keyed, keyed + build->numTriangles,
              [](const Keyed& a, const Keyed& b) { return a.key < b.key || (a.key == b.key && a.index < b.index); });
    RwUInt32 runs = 0;
    for (RwUInt32 i = 0; i < build->numTriangles; ++i) {
        order[i] = keyed[i].index;
        // Runs are counted by material pointer, not by key. RwMeshBuildTriLists starts its meshes
        // by the same test, so this count must match the number of meshes it fills.
        if (i == 0 || build->triangles[order[i]].material != build->triangles[order[i - 1]].material) ++runs;
    }
    RwFree(keyed);
    return runs;
}

// The count is only a starting capacity; the build begins with no triangles. With 0 no array is
// allocated.
RwMeshBuild* RwMeshBuildCreate(RwUInt32 numTriangles) {
    auto* build = static_cast<RwMeshBuild*>(rwFreeListAlloc(Globals()->buildPool, kBuildPoolHint));
    if (build == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    build->capacity = numTriangles;
    build->numTriangles = 0;
    build->triangles = nullptr;
    if (numTriangles > 0) {
        build->triangles =
            static_cast<RwMeshBuildTriangle*>(RwMalloc(sizeof(RwMeshBuildTriangle) * numTriangles, kTrianglesHint));
        if (build->triangles == nullptr) {
            // The record goes back to the pool, so a failed call leaves nothing behind.
            rwFreeListFree(Globals()->buildPool, build);
            rwWorldRaise(rwERRORNOMEMORY);
            return nullptr;
        }
    }
    return build;
}

// Stores the material pointer without taking a reference, so the material must stay alive while
// the build or the meshes made from it use it.
RwMeshBuild* RwMeshBuildAddTriangle(RwMeshBuild* build, RwMaterial* material, RwUInt16 vert0, RwUInt16 vert1,
                                    RwUInt16 vert2, RwUInt16 matIndex, RwUInt16 textureKey, RwUInt16 rasterKey,
                                    RwUInt16 pipelineKey) {
    if (build->numTriangles >= build->capacity) {
        // Grows by one record: callers announce the count they add.
        auto* grown = static_cast<RwMeshBuildTriangle*>(
            RwRealloc(build->triangles, sizeof(RwMeshBuildTriangle) * (build->capacity + 1), kTrianglesHint));
        // The old array and its triangles stay in the build, so the caller can still use or
        // destroy it.
        if (grown == nullptr) {
            rwWorldRaise(rwERRORNOMEMORY);
            return nullptr;
        }
        build->triangles = grown;
        ++build->capacity;
    }
    RwMeshBuildTriangle& t = build->triangles[build->numTriangles++];
    t.vertIndex[0] = vert0;
    t.vertIndex[1] = vert1;
    t.vertIndex[2] = vert2;
    t.material = material;
    t.matIndex = matIndex;
    t.textureKey = textureKey;
    t.rasterKey = rasterKey;
    t.pipelineKey = pipelineKey;
    return build;
}

void RwMeshBuildDestroy(RwMeshBuild* build) {
    if (build == nullptr) return;
    if (build->triangles != nullptr) RwFree(build->triangles);
    rwFreeListFree(Globals()->buildPool, build);
}

// Rearranges the triangles of one list mesh in passes: each pass takes, in order, every
// remaining triangle none of whose vertices an earlier triangle of the pass used, so that
// neighbouring triangles in the output share as few vertices as possible. Without memory
// for the temporaries the mesh keeps the sorted order.
static void ReorderTriangles(RwUInt16* indices, RwUInt32 numIndices) {
    // Or-ing the indices gives a value no smaller than the largest, enough to size the bit set: 5
    // and 34 give 39, hence two 32-bit words.
    RwUInt32 maxIndex = 0;
    for (RwUInt32 i = 0; i < numIndices; ++i)
        maxIndex |= indices[i];
    const RwUInt32 words = maxIndex / 32 + 1;
    auto* bits = static_cast<RwUInt32*>(RwMalloc(words * 4, 0x10502u));
    auto* copy = static_cast<RwUInt16*>(RwMalloc(numIndices * 2 + 2, 0x10502u));
    if (bits == nullptr || copy == nullptr) {
        if (bits != nullptr) RwFree(bits);
        if (copy != nullptr) RwFree(copy);
        return;
    }
    std::memcpy(copy, indices, numIndices * 2);
    const RwUInt32 numTriangles = numIndices / 3;
    RwUInt32 taken = 0, first = 0;
    auto flagged = [bits](RwUInt16 v) { return (bits[v >> 5] >> (v & 31)) & 1; };
    // For (0,1,2), (2,1,3), (4,5,6), (5,6,7) the first pass takes the first and third triangles
    // and the second pass takes the other two. A pass starts with no vertex flagged, so it can
    // take the first triangle left.
    while (taken < numTriangles) {
        std::memset(bits, 0, words * 4);
        // Moves the start past leading triangles already taken, so later passes do not scan them
        // again.
        while (copy[first * 3] == 0xFFFF && copy[first * 3 + 1] == 0xFFFF && copy[first * 3 + 2] == 0xFFFF)
            ++first;
        for (RwUInt32 t = first; t < numTriangles; ++t) {
            RwUInt16* tri = copy + t * 3;
            if (tri[0] == 0xFFFF && tri[1] == 0xFFFF && tri[2] == 0xFFFF) continue;
            if (flagged(tri[0]) || flagged(tri[1]) || flagged(tri[2])) continue;
            for (int k = 0; k < 3; ++k) {
                bits[tri[k] >> 5] |= 1u << (tri[k] & 31);
                indices[taken * 3 + k] = tri[k];
                // Three 0xFFFF values mark the triangle in the copy as taken; the output already
                // holds its real indices.
                tri[k] = 0xFFFF;
            }
            ++taken;
        }
    }
    RwFree(bits);
    RwFree(copy);
}

// Builds one list mesh per material run and leaves the build itself untouched; RwMeshHeaderBuild
// destroys it after success.
RwMeshHeader* RwMeshBuildTriLists(RwMeshBuild* build) {
    auto* order = static_cast<RwUInt32*>(RwMalloc(sizeof(RwUInt32) * (build->numTriangles + 1), 0x10502u));
    if (order == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    const RwUInt32 runs = rwMeshBuildSort(build, order);
    // Zero runs means an empty build or a failed sort, which has already raised its error. More
    // than 0xFFFF would not fit the header's 16-bit mesh count.
    if (runs == 0 || runs > 0xFFFF) {
        if (runs > 0xFFFF) rwWorldRaise(rwERRORNOMEMORY);
        RwFree(order);
        return nullptr;
    }
    RwMeshHeader* header = rwMeshHeaderAllocate(rwMESHHEADERTRILIST, runs, build->numTriangles * 3);
    if (header == nullptr) {
        RwFree(order);
        return nullptr;
    }
    RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    // Index data begins right after the last mesh, and the meshes take consecutive parts of it.
    // Two runs of two triangles each give the second mesh an offset of 6 indices.
    RwUInt16* next = reinterpret_cast<RwUInt16*>(meshes + runs);
    // Starts one before the array because the first triangle steps it forward. The i == 0 test
    // comes first below, so this position is not read.
    RwMesh* mesh = meshes - 1;
    for (RwUInt32 i = 0; i < build->numTriangles; ++i) {
        const RwMeshBuildTriangle& t = build->triangles[order[i]];
        if (i == 0 || t.material != mesh->material) {
            ++mesh;
            mesh->indices = next;
            mesh->numIndices = 0;
            mesh->material = t.material;
        }
        for (int k = 0; k < 3; ++k)
            *next++ = t.vertIndex[k];
        mesh->numIndices += 3;
    }
    RwFree(order);
    // Reordering stays within each mesh, so the material grouping and the index ranges remain
    // valid.
    for (RwUInt32 m = 0; m < runs; ++m)
        ReorderTriangles(meshes[m].indices, meshes[m].numIndices);
    return header;
}

// Bit 0 of strips selects strips over lists. On success the build is consumed and must not be used
// again; when null is returned it still belongs to the caller.
RwMeshHeader* RwMeshHeaderBuild(RwMeshBuild* build, RwUInt8 strips) {
    if (build == nullptr) return nullptr;
    RwMeshHeader* header;
    if (build->numTriangles == 0)
        header = &g_emptyHeader;
    else
        header = (strips & 1) ? RwMeshBuildStrips(build) : RwMeshBuildTriLists(build);
    if (header != nullptr) RwMeshBuildDestroy(build);
    return header;
}

// Compares the contents, not the address, so a header with all five fields zero counts as the
// empty one.
RwBool RwMeshHeaderIsEmptyHeader(const RwMeshHeader* h) {
    return h->flags == 0 && h->numMeshes == 0 && h->serialNum == 0 && h->totalIndicesInMesh == 0 &&
           h->firstMeshOffset == 0;
}

RwBool RwMeshHeaderDestroy(RwMeshHeader* header) {
    if (header != nullptr && !RwMeshHeaderIsEmptyHeader(header)) RwFree(header);
    return TRUE;
}

// A null result from the callback stops the walk early, but the header is returned either way.
RwMeshHeader* RwMeshHeaderForAllMeshes(RwMeshHeader* header, RwMeshCallBack callBack, void* data) {
    RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    for (RwUInt32 i = 0; i < header->numMeshes; ++i)
        if (callBack(&meshes[i], header, data) == nullptr) break;
    return header;
}

RwPrimitiveType RwMeshHeaderGetPrimType(const RwMeshHeader* header) {
    // The mask keeps the lookup inside the 32-entry table whatever higher flags are set.
    return (RwPrimitiveType)Globals()->flagsToPrim[header->flags & 0x1F];
}

RwUInt32 RwMeshGetFlagsFromPrimType(RwPrimitiveType primType) {
    // The table has no entry for types outside this range, so they answer 0.
    if (primType < rwPRIMTYPELINELIST || primType > rwPRIMTYPEPOINTLIST) return 0;
    return Globals()->primToFlags[primType - 1];
}

// Counts 12 bytes of totals, 8 per mesh and 4 per index, as indices are widened to 32 bits in the
// stream. Two meshes with 30 indices together take 12 + 16 + 120 = 148 bytes. Pre-instanced owners
// store no indices.
RwUInt32 RwBinMeshStreamGetSize(const RwMeshHeader* header, const RwBinMeshOwner* owner) {
    RwUInt32 size = 12 + 8 * (RwUInt32)header->numMeshes;
    if (!owner->preInstanced) size += 4 * header->totalIndicesInMesh;
    return size;
}

RwStream* RwBinMeshStreamWrite(const RwMeshHeader* header, const RwBinMeshOwner* owner, RwStream* stream) {
    RwUInt8 buffer[kBatch * 4];
    WriteU32(buffer, header->flags);
    WriteU32(buffer + 4, header->numMeshes);
    WriteU32(buffer + 8, header->totalIndicesInMesh);
    if (RwStreamWrite(stream, buffer, 12) == nullptr) return nullptr;
    const RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    for (RwUInt32 m = 0; m < header->numMeshes; ++m) {
        const RwInt32 index = RwMaterialListFindMaterialIndex(owner->matList, meshes[m].material);
        WriteU32(buffer, meshes[m].numIndices);
        // A material absent from the owner's list is written as index 0.
        WriteU32(buffer + 4, (RwUInt32)(index < 0 ? 0 : index));
        if (RwStreamWrite(stream, buffer, 8) == nullptr) return nullptr;
        if (owner->preInstanced) continue;
        // The buffer holds 256 indices, so a mesh of 600 goes out as 256, 256 and 88.
        for (RwUInt32 done = 0; done < meshes[m].numIndices;) {
            const RwUInt32 n = std::min(kBatch, meshes[m].numIndices - done);
            for (RwUInt32 i = 0; i < n; ++i)
                WriteU32(buffer + 4 * i, meshes[m].indices[done + i]);
            if (RwStreamWrite(stream, buffer, 4 * n) == nullptr) return nullptr;
            done += n;
        }
    }
    return stream;
}

// Rebuilds a header from the layout RwBinMeshStreamWrite produces. The owner's material list must
// already be loaded, since meshes take their pointers from it without adding references.
RwMeshHeader* RwBinMeshStreamRead(RwStream* stream, RwInt32 length, const RwBinMeshOwner* owner) {
    RwUInt8 buffer[kBatch * 4];
    if (length < 12 || !rwWorldRead(stream, buffer, 12)) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    const RwUInt32 flags = ReadU32(buffer), numMeshes = ReadU32(buffer + 4), total = ReadU32(buffer + 8);
    // The counts must describe exactly the data that follows.
    const RwUInt64 expected = 12 + 8 * (RwUInt64)numMeshes + (owner->preInstanced ? 0 : 4 * (RwUInt64)total);
    // The sum is 64-bit so that large counts cannot wrap around to match length. This check comes
    // before the allocation sized by those counts.
    if (numMeshes > 0xFFFF || expected != (RwUInt64)length) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    if (numMeshes == 0 && total == 0) return &g_emptyHeader;
    RwMeshHeader* header = rwMeshHeaderAllocate(flags, numMeshes, owner->preInstanced ? 0 : total);
    if (header == nullptr) return nullptr;
    // Restores the real total, since a pre-instanced header was allocated with room for 0 indices.
    header->totalIndicesInMesh = total;
    RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    RwUInt16* next = reinterpret_cast<RwUInt16*>(meshes + numMeshes);
    RwUInt64 seen = 0;
    RwBool ok = TRUE;
    for (RwUInt32 m = 0; ok && m < numMeshes; ++m) {
        if (!rwWorldRead(stream, buffer, 8)) {
            ok = FALSE;
            break;
        }
        const RwUInt32 count = ReadU32(buffer);
        const RwInt32 matIndex = (RwInt32)ReadU32(buffer + 4);
        seen += count;
        // The running sum is checked before the indices are read, so a mesh's count cannot push
        // writes beyond the index area. With a total of 30, counts of 18 and 15 fail at the second
        // mesh.
        if (seen > total || matIndex < 0 || matIndex >= owner->matList->numMaterials) {
            ok = FALSE;
            break;
        }
        meshes[m].indices = next;
        meshes[m].numIndices = count;
        meshes[m].material = RwMaterialListGetMaterial(owner->matList, matIndex);
        if (owner->preInstanced) continue;
        for (RwUInt32 done = 0; ok && done < count;) {
            const RwUInt32 n = std::min(kBatch, count - done);
            if (!rwWorldRead(stream, buffer, 4 * n)) {
                ok = FALSE;
                break;
            }
            for (RwUInt32 i = 0; i < n; ++i) {
                const RwUInt32 index = ReadU32(buffer + 4 * i);
                // The rest of the batch is still copied, but the cleared flag ends both loops and
                // the header is discarded below.
                if (index >= (RwUInt32)owner->numVertices) ok = FALSE;  // past the owner's vertices
                next[i] = (RwUInt16)index;
            }
            next += n;
            done += n;
        }
    }
    // Mesh counts that add up to less than the total are rejected too, as they would leave part of
    // the index area unfilled.
    if (!ok || seen != total) {
        rwWorldRaise(rwERRORREAD);
        RwMeshHeaderDestroy(header);
        return nullptr;
    }
    return header;
}

const RwEngineModule rwMeshModule = {rwID_MESHMODULE, (RwInt32)sizeof(MeshGlobals), MeshModuleOpen, MeshModuleClose};

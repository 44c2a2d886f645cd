/*
 * Creates, edits, shares, destroys and streams geometries, and derives their meshes from their
 * triangles. One memory block holds the struct, its extensions, vertex colours, texture
 * coordinates and triangles; a second holds the morph targets followed by their vertices and
 * normals. Editing triangles goes through RwGeometryLock, which drops the mesh, and
 * RwGeometryUnlock, which rebuilds it through rwMeshHeaderFromTriangles. A stream read checks the
 * counts against the data available, creates the geometry, fills it, reads the materials and
 * extensions, and ends with the same unlock. Pre-instanced geometries have counts but none of the
 * plain arrays.
 */
#include "engine/world/rw_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/rw_bbox.h"
#include "engine/core/rw_bytes.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_resources.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world_stream_local.h"

// RwGeometryCreate places its arrays right after sizeOfStruct bytes, so extensions must be
// registered before the first geometry is made.
RwPluginRegistry geometryTKList = rwPLUGINREGISTRYINIT(sizeof(RwGeometry));

namespace {

constexpr RwUInt32 kGeometryHint = 0x3000Fu;
constexpr RwUInt32 kKeysHint = 0x10006u;

// An explicit count in the format wins; without one the multi-set flag means 2 sets, and otherwise
// bit 2 decides between 1 and 0. A count field of 3 gives 3 whatever the flags say.
RwInt32 TexCoordSetsOf(RwUInt32 format) {
    const RwUInt32 counted = (format & rwGEOMFLAGTEXSETMASK) >> rwGEOMFLAGTEXSETSHIFT;
    if (counted == 0 && (format & rwGEOMFLAGMULTITEXSET)) return 2;
    return counted != 0 ? (RwInt32)counted : (RwInt32)((format >> 2) & 1);
}

bool PreInstanced(const RwGeometry* g) { return (g->flags & rwGEOMFLAGPREINSTANCED) != 0; }

// Bytes of vertex data per morph target.
size_t MorphDataSize(const RwGeometry* g) {
    if (PreInstanced(g)) return 0;
    return (size_t)g->numVertices * sizeof(RwV3d) * ((g->flags & rwGEOMFLAGNORMALS) ? 2 : 1);
}

// Points every morph target's arrays into the data area after the records.
void LayOutMorphTargets(RwGeometry* g) {
    const bool arrays = !PreInstanced(g) && g->numVertices > 0;
    RwUInt8* data = reinterpret_cast<RwUInt8*>(g->morphTarget + g->numMorphTargets);
    for (RwInt32 i = 0; i < g->numMorphTargets; ++i) {
        RwMorphTarget& mt = g->morphTarget[i];
        mt.verts = arrays ? reinterpret_cast<RwV3d*>(data) : nullptr;
        if (arrays) data += (size_t)g->numVertices * sizeof(RwV3d);
        mt.normals = arrays && (g->flags & rwGEOMFLAGNORMALS) ? reinterpret_cast<RwV3d*>(data) : nullptr;
        if (mt.normals != nullptr) data += (size_t)g->numVertices * sizeof(RwV3d);
    }
}

// Releases everything a geometry holds and the geometry itself.
void FreeGeometry(RwGeometry* g, bool constructed) {
    if (g->repEntry != nullptr) RwResourcesFreeResEntry(g->repEntry);
    g->lockedSinceLastInst = rwGEOMLOCKALL;
    if (g->mesh != nullptr) RwMeshHeaderDestroy(g->mesh);
    // Cleared before the plugin destructors run, so they do not meet a pointer to the freed
    // header.
    g->mesh = nullptr;
    if (constructed) RwPluginRegistryDeInitObject(&geometryTKList, g);
    if (g->morphTarget != nullptr) RwFree(g->morphTarget);
    RwMaterialListDeinitialize(&g->matList);
    g->refCount = 0;
    // Colours, texture coordinates and triangles lie in this same block and go with it.
    RwFree(g);
}

// The bin-mesh data of a geometry: its mesh header against its own material list.
RwBinMeshOwner OwnerOf(const RwGeometry* g) { return {&g->matList, PreInstanced(g), g->numVertices}; }

// Needs the material list already filled, because the meshes are resolved against it. The new
// header is read before the old one is released, so a failed read keeps the old mesh.
RwStream* BinMeshRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    auto* g = static_cast<RwGeometry*>(object);
    const RwBinMeshOwner owner = OwnerOf(g);
    RwMeshHeader* header = RwBinMeshStreamRead(stream, length, &owner);
    if (header == nullptr) return nullptr;
    if (g->mesh != nullptr) RwMeshHeaderDestroy(g->mesh);
    g->mesh = header;
    return stream;
}

RwStream* BinMeshWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const auto* g = static_cast<const RwGeometry*>(object);
    const RwBinMeshOwner owner = OwnerOf(g);
    return RwBinMeshStreamWrite(g->mesh, &owner, stream);
}

RwInt32 BinMeshSize(const void* object, RwInt32, RwInt32) {
    const auto* g = static_cast<const RwGeometry*>(object);
    // A geometry that is still locked for triangles has no mesh, and so no bin-mesh data to count.
    if (g->mesh == nullptr) return 0;
    const RwBinMeshOwner owner = OwnerOf(g);
    return (RwInt32)RwBinMeshStreamGetSize(g->mesh, &owner);
}

// The module keeps no globals, so opening and closing succeed by handing the instance back.
void* GeometryModuleOpen(void* instance, RwInt32, RwInt32) { return instance; }
void* GeometryModuleClose(void* instance, RwInt32, RwInt32) { return instance; }

}  // namespace

// Registers with a size of 0: the mesh pointer already lives in RwGeometry, and just the stream
// callbacks are wanted. The plugin is added first so that the callbacks have an entry to attach
// to.
RwBool rwGeometryBinMeshAttach(void) {
    return RwGeometryRegisterPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr) >= 0 &&
           RwGeometryRegisterPluginStream(rwID_BINMESHPLUGIN, BinMeshRead, BinMeshWrite, BinMeshSize) >= 0;
}

// Returns a geometry with one morph target, no materials and one reference owned by the caller. It
// has no mesh until RwGeometryUnlock. Negative counts give null without raising an error.
RwGeometry* RwGeometryCreate(RwInt32 numVertices, RwInt32 numTriangles, RwUInt32 format) {
    if (numVertices < 0 || numTriangles < 0) return nullptr;
    // Triangles store vertex indices in 16 bits, which bounds the vertex count.
    if (numVertices >= 65536) {
        rwWorldRaise(rwERRORTOOMANYVERTICES);
        return nullptr;
    }
    const RwInt32 sets = TexCoordSetsOf(format);
    // The sets index the fixed texCoords array, so a larger count must stop here.
    if (sets > rwMAXTEXTURECOORDS) {
        rwWorldRaise(rwERRORBADENUM);
        return nullptr;
    }
    // The mask 0x7B leaves out bits 2 and 7, and the texture flags are set again from the number
    // of sets, so flags and numTexCoordSets agree. The number of sets itself is kept in its own
    // field and not in flags.
    const RwUInt32 flags = (format & 0x7B) |
                           (sets == 1  ? (RwUInt32)rwGEOMFLAGONETEXSET
                            : sets > 1 ? (RwUInt32)rwGEOMFLAGMULTITEXSET
                                       : 0u) |
                           (format & 0x0F000000);
    const bool arrays = !(flags & rwGEOMFLAGPREINSTANCED);
    // For 100 vertices, 50 triangles, 2 sets and colours this adds 400 + 1600 + 400 = 2400 bytes
    // to the struct and its extensions.
    size_t size = (size_t)geometryTKList.sizeOfStruct;
    if (arrays) {
        if (flags & rwGEOMFLAGPRELIT) size += (size_t)numVertices * sizeof(RwRGBA);
        size += (size_t)sets * numVertices * sizeof(RwTexCoords) + (size_t)numTriangles * sizeof(RwTriangle);
    }
    auto* g = static_cast<RwGeometry*>(RwMalloc(size, kGeometryHint));
    if (g == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    rwObjectInitialize(&g->object, rwOBJTYPEGEOMETRY, 0);
    g->flags = flags;
    g->lockedSinceLastInst = 0;
    g->refCount = 1;
    g->numTriangles = numTriangles;
    g->numVertices = numVertices;
    g->numMorphTargets = 0;
    g->numTexCoordSets = sets;
    RwMaterialListInitialize(&g->matList);
    g->triangles = nullptr;
    g->preLitLum = nullptr;
    for (RwTexCoords*& uv : g->texCoords)
        uv = nullptr;
    g->mesh = nullptr;
    g->repEntry = nullptr;
    // Must be null before RwGeometryAddMorphTargets, which takes a non-null pointer for an old
    // block to copy and free.
    g->morphTarget = nullptr;
    if (arrays) {
        // The order here has to match the sum above: colours, then each texture set, then
        // triangles. Colours and coordinates are left for the caller to fill.
        RwUInt8* p = reinterpret_cast<RwUInt8*>(g) + geometryTKList.sizeOfStruct;
        if ((flags & rwGEOMFLAGPRELIT) && numVertices > 0) {
            g->preLitLum = reinterpret_cast<RwRGBA*>(p);
            p += (size_t)numVertices * sizeof(RwRGBA);
        }
        for (RwInt32 i = 0; i < sets && numVertices > 0; ++i) {
            g->texCoords[i] = reinterpret_cast<RwTexCoords*>(p);
            p += (size_t)numVertices * sizeof(RwTexCoords);
        }
        if (numTriangles > 0) {
            g->triangles = reinterpret_cast<RwTriangle*>(p);
            for (RwInt32 i = 0; i < numTriangles; ++i) {
                // 0xFFFF marks a triangle without a material; such triangles are left out of the
                // mesh.
                g->triangles[i] = {{0, 0, 0}, 0xFFFF};
            }
        }
    }
    // The extensions are not constructed yet at this point, so the material list and the block are
    // released by hand.
    if (RwGeometryAddMorphTargets(g, 1) < 0) {
        RwMaterialListDeinitialize(&g->matList);
        RwFree(g);
        return nullptr;
    }
    if (!RwPluginRegistryInitObject(&geometryTKList, g)) {
        FreeGeometry(g, false);
        return nullptr;
    }
    return g;
}

// Makes a geometry with no vertices but a sphere of the given radius at the origin, so it has
// bounds though there is nothing to draw. The unlock gives it an empty mesh.
RwGeometry* RwGeometryCreateEmpty(RwReal radius) {
    RwGeometry* g = RwGeometryCreate(0, 0, 0);
    if (g == nullptr) return nullptr;
    g->morphTarget[0].boundingSphere = {{0.0f, 0.0f, 0.0f}, radius};
    if (RwGeometryUnlock(g) == nullptr) {
        RwGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

// Returns the index of the first new target, so adding 2 to a geometry with 1 gives 1, and -1
// reports failure with the old targets intact. Success moves the block: pointers to targets,
// vertices or normals taken earlier are no longer valid.
RwInt32 RwGeometryAddMorphTargets(RwGeometry* g, RwInt32 count) {
    if (count <= 0) return -1;
    const RwInt32 oldCount = g->numMorphTargets, newCount = oldCount + count;
    const size_t data = MorphDataSize(g);
    auto* block = static_cast<RwMorphTarget*>(RwMalloc((sizeof(RwMorphTarget) + data) * newCount, kGeometryHint));
    if (block == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return -1;
    }
    if (g->morphTarget != nullptr) {
        // Records, then the old vertex data moved up past the new records.
        std::memcpy(block, g->morphTarget, sizeof(RwMorphTarget) * oldCount);
        // Going from 1 target to 3, the old data started after record 1 and now starts after
        // record 3, so records and data need separate copies.
        std::memcpy(block + newCount, g->morphTarget + oldCount, data * oldCount);
        RwFree(g->morphTarget);
    }
    // New vertices and normals start at zero, so an array that a stream leaves out reads as zeros.
    std::memset(reinterpret_cast<RwUInt8*>(block + newCount) + data * oldCount, 0, data * count);
    for (RwInt32 i = oldCount; i < newCount; ++i)
        block[i] = {g, {{0.0f, 0.0f, 0.0f}, 0.0f}, nullptr, nullptr};
    g->morphTarget = block;
    g->numMorphTargets = newCount;
    // The copied records still point into the freed block until this call sets them again.
    LayOutMorphTargets(g);
    return oldCount;
}

// Writes to out and leaves the target's own sphere alone. The centre is the middle of the bounding
// box and the radius reaches the farthest vertex, enlarged by a thousandth against rounding.
// Vertices (0,0,0) and (2,0,0) give centre (1,0,0) and radius 1.001; a single vertex gives radius
// 0.
RwMorphTarget* RwMorphTargetCalcBoundingSphere(RwMorphTarget* mt, RwSphere* out) {
    const RwGeometry* g = mt->parentGeom;
    if (mt->verts == nullptr || g->numVertices <= 0) {
        *out = {{0.0f, 0.0f, 0.0f}, 0.0f};
        return mt;
    }
    RwBBox box;
    RwBBoxCalculate(&box, mt->verts, g->numVertices);
    const RwV3d c = {(box.sup.x + box.inf.x) * 0.5f, (box.sup.y + box.inf.y) * 0.5f, (box.sup.z + box.inf.z) * 0.5f};
    RwReal largest = 0.0f;
    // Squared distances are enough to find the farthest vertex, which leaves one square root for
    // the end.
    for (RwInt32 i = 0; i < g->numVertices; ++i) {
        const RwReal dx = mt->verts[i].x - c.x, dy = mt->verts[i].y - c.y, dz = mt->verts[i].z - c.z;
        largest = std::max(largest, dx * dx + dy * dy + dz * dz);
    }
    out->center = c;
    out->radius = largest > 0.0f ? std::sqrt(largest) * 1.001f : 0.0f;
    return mt;
}

// Changes the triangle record alone and does not check the indices. A mesh built earlier keeps the
// old ones until a lock with rwGEOMLOCKTRIANGLES and an unlock replace it.
RwGeometry* RwGeometryTriangleSetVertices(RwGeometry* g, RwTriangle* triangle, RwUInt16 vert0, RwUInt16 vert1,
                                          RwUInt16 vert2) {
    triangle->vertIndex[0] = vert0;
    triangle->vertIndex[1] = vert1;
    triangle->vertIndex[2] = vert2;
    return g;
}

RwGeometry* RwGeometryTriangleSetMaterial(RwGeometry* g, RwTriangle* triangle, RwMaterial* material) {
    if (material == nullptr) {
        triangle->matIndex = 0xFFFF;
        return g;
    }
    // The material is looked up first so that triangles sharing it share one list entry. If
    // appending fails, the triangle keeps its old material.
    RwInt32 index = RwMaterialListFindMaterialIndex(&g->matList, material);
    if (index < 0) index = RwMaterialListAppendMaterial(&g->matList, material);
    if (index < 0) return nullptr;
    triangle->matIndex = (RwUInt16)index;
    return g;
}

RwGeometry* RwGeometryForAllMaterials(RwGeometry* g, RwMaterialCallBack callBack, void* data) {
    for (RwInt32 i = 0; i < g->matList.numMaterials; ++i)
        if (callBack(g->matList.materials[i], data) == nullptr) break;
    return g;
}

// Flags add up over several locks. Just the triangle flag drops the mesh; after any other lock the
// mesh stays and RwGeometryUnlock has nothing to rebuild.
RwGeometry* RwGeometryLock(RwGeometry* g, RwUInt16 lockFlags) {
    g->lockedSinceLastInst |= lockFlags;
    if ((lockFlags & rwGEOMLOCKTRIANGLES) && g->mesh != nullptr) {
        RwMeshHeaderDestroy(g->mesh);
        g->mesh = nullptr;
    }
    return g;
}

// First-seen rank of value among the first *count entries of seen, appending it when new.
static RwUInt16 Rank(const void** seen, RwUInt16* count, const void* value) {
    for (RwUInt16 i = 0; i < *count; ++i)
        if (seen[i] == value) return i;
    seen[*count] = value;
    return (*count)++;
}

// Builds a mesh header from triangles whose material indices count from windowBase in the list;
// with a base of 10, matIndex 2 means material 12. Returns null on failure and leaves the
// triangles and materials unchanged.
RwMeshHeader* rwMeshHeaderFromTriangles(const RwMaterialList* matList, RwInt32 windowBase, const RwTriangle* triangles,
                                        RwInt32 numTriangles, RwUInt8 strips) {
    RwMeshBuild* build = RwMeshBuildCreate(triangles != nullptr && numTriangles > 0 ? (RwUInt32)numTriangles : 0);
    if (build == nullptr) return nullptr;
    const RwInt32 numMaterials = matList->numMaterials;
    if (numMaterials > 0 && triangles != nullptr) {
        // Sort keys: first-seen ranks of textures, rasters and pipelines in triangle order,
        // worked out once per material (a material's ranks are fixed when it is first met).
        const void** seen = static_cast<const void**>(RwMalloc(sizeof(void*) * 3 * numMaterials, kKeysHint));
        // Four values per material: the three ranks and a mark that they have been worked out.
        auto* keys = static_cast<RwUInt16*>(RwMalloc(sizeof(RwUInt16) * 4 * numMaterials, 0x10503u));
        if (seen == nullptr || keys == nullptr) {
            if (seen != nullptr) RwFree(seen);
            if (keys != nullptr) RwFree(keys);
            RwMeshBuildDestroy(build);
            rwWorldRaise(rwERRORNOMEMORY);
            return nullptr;
        }
        RwUInt16 counts[3] = {0, 0, 0};
        for (RwInt32 m = 0; m < numMaterials; ++m)
            keys[4 * m + 3] = 0;  // not ranked yet
        bool ok = true;
        // Ranks follow the order of triangles and not of the list. If material 1 comes first and
        // material 0 has the same texture but another pipeline, material 1 gets 0, 0, 0 and
        // material 0 gets 0, 0, 1.
        for (RwInt32 t = 0; t < numTriangles && ok; ++t) {
            const RwTriangle& tri = triangles[t];
            // Triangles without a material (or naming none of the list) are not drawn.
            if (tri.matIndex == 0xFFFF) continue;
            const RwInt32 index = windowBase + tri.matIndex;
            if (index >= numMaterials) continue;
            RwMaterial* material = matList->materials[index];
            RwUInt16* k = keys + 4 * index;
            if (!k[3]) {
                RwTexture* texture = material->texture;
                // A missing texture or raster is ranked as null like any other value, so all
                // materials without one share a rank.
                RwRaster* raster = texture != nullptr ? RwMaterialGetTextureFunctions()->getRaster(texture) : nullptr;
                k[0] = Rank(seen, &counts[0], texture);
                k[1] = Rank(seen + numMaterials, &counts[1], raster);
                k[2] = Rank(seen + 2 * numMaterials, &counts[2], material->pipeline);
                k[3] = 1;
            }
            ok = RwMeshBuildAddTriangle(build, material, tri.vertIndex[0], tri.vertIndex[1], tri.vertIndex[2],
                                        (RwUInt16)index, k[0], k[1], k[2]) != nullptr;
        }
        RwFree(seen);
        RwFree(keys);
        if (!ok) {
            RwMeshBuildDestroy(build);
            return nullptr;
        }
    }
    RwMeshHeader* header = RwMeshHeaderBuild(build, strips);
    // The build is destroyed here just on failure; once a header has been made it is no longer
    // this function's to release.
    if (header == nullptr) RwMeshBuildDestroy(build);
    return header;
}

// An existing mesh is kept, which is how one read from a stream survives. lockedSinceLastInst is
// not cleared here.
RwGeometry* RwGeometryUnlock(RwGeometry* g) {
    if (g->mesh != nullptr) return g;
    RwMeshHeader* header =
        rwMeshHeaderFromTriangles(&g->matList, 0, g->triangles, g->numTriangles, (g->flags & rwGEOMFLAGSTRIPS) ? 1 : 0);
    if (header == nullptr) return nullptr;
    g->mesh = header;
    return g;
}

// Drops one reference: at 2 the count becomes 1 and the geometry lives on, and at 1 everything is
// freed. Both cases answer TRUE.
RwBool RwGeometryDestroy(RwGeometry* g) {
    if (g->refCount > 1) {
        --g->refCount;
        return TRUE;
    }
    FreeGeometry(g, true);
    return TRUE;
}

RwInt32 RwGeometryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&geometryTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwGeometryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&geometryTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwGeometryGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&geometryTKList, pluginID);
}

// Bytes of the arrays stored before the morph targets.
static RwUInt64 ArraysStreamSize(RwUInt32 flags, RwInt32 sets, RwInt64 numVertices, RwInt64 numTriangles) {
    if ((flags & rwGEOMFLAGPREINSTANCED) || numVertices == 0) return 0;
    RwUInt64 size = (RwUInt64)sets * numVertices * 8 + (RwUInt64)numTriangles * 8;
    if (flags & rwGEOMFLAGPRELIT) size += (RwUInt64)numVertices * 4;
    return size;
}

// Has to match byte for byte what RwGeometryStreamWrite puts out, since the size is written first.
// The example above with one morph target and normals gives 16 + 1600 + 24 + 2400 = 4040.
static RwUInt32 StructSize(const RwGeometry* g) {
    RwUInt64 size = 16 + ArraysStreamSize(g->flags, g->numTexCoordSets, g->numVertices, g->numTriangles);
    for (RwInt32 i = 0; i < g->numMorphTargets; ++i) {
        size += 24;
        if (PreInstanced(g)) continue;
        if (g->morphTarget[i].verts != nullptr) size += (RwUInt64)g->numVertices * 12;
        if (g->morphTarget[i].normals != nullptr) size += (RwUInt64)g->numVertices * 12;
    }
    return (RwUInt32)size;
}

RwUInt32 RwGeometryStreamGetSize(const RwGeometry* g) {
    // Each 12 is the header of a chunk inside the geometry: the struct, the material list and the
    // extension. The geometry's own header is not counted.
    return 12 + StructSize(g) + 12 + RwMaterialListStreamGetSize(&g->matList) + 12 +
           (RwUInt32)RwPluginRegistryGetSize(&geometryTKList, g);
}

static bool WriteVectors(RwStream* stream, const RwV3d* v, RwInt32 count) {
    return RwStreamWriteReal(stream, reinterpret_cast<const RwReal*>(v), (RwUInt32)count * 12) != nullptr;
}

const RwGeometry* RwGeometryStreamWrite(const RwGeometry* g, RwStream* stream) {
    if (!rwWorldWriteHeader(stream, rwCHUNKGEOMETRY, RwGeometryStreamGetSize(g)) ||
        !rwWorldWriteHeader(stream, rwCHUNKSTRUCT, StructSize(g)))
        return nullptr;
    RwUInt8 head[16];
    // The number of sets is put back into the format word, where TexCoordSetsOf finds it when
    // reading.
    WriteU32(head, g->flags | (RwUInt32)g->numTexCoordSets << rwGEOMFLAGTEXSETSHIFT);
    WriteU32(head + 4, (RwUInt32)g->numTriangles);
    WriteU32(head + 8, (RwUInt32)g->numVertices);
    WriteU32(head + 12, (RwUInt32)g->numMorphTargets);
    if (RwStreamWrite(stream, head, 16) == nullptr) return nullptr;
    if (!PreInstanced(g) && g->numVertices > 0) {
        if ((g->flags & rwGEOMFLAGPRELIT) &&
            RwStreamWrite(stream, g->preLitLum, (RwUInt32)g->numVertices * 4) == nullptr)
            return nullptr;
        for (RwInt32 i = 0; i < g->numTexCoordSets; ++i)
            if (RwStreamWriteReal(stream, &g->texCoords[i][0].u, (RwUInt32)g->numVertices * 8) == nullptr)
                return nullptr;
        for (RwInt32 i = 0; i < g->numTriangles; ++i) {
            const RwTriangle& t = g->triangles[i];
            RwUInt8 rec[8];
            // The stream order is vertex 1, vertex 0, material, vertex 2: a triangle 10, 11, 12
            // with material 3 is written as 11, 10, 3, 12. ReadGeometryData undoes this.
            WriteU16(rec, t.vertIndex[1]);
            WriteU16(rec + 2, t.vertIndex[0]);
            WriteU16(rec + 4, t.matIndex);
            WriteU16(rec + 6, t.vertIndex[2]);
            if (RwStreamWrite(stream, rec, 8) == nullptr) return nullptr;
        }
    }
    for (RwInt32 i = 0; i < g->numMorphTargets; ++i) {
        const RwMorphTarget& mt = g->morphTarget[i];
        const bool verts = !PreInstanced(g) && mt.verts != nullptr;
        const bool normals = !PreInstanced(g) && mt.normals != nullptr;
        RwUInt8 rec[24];
        WriteF32(rec, mt.boundingSphere.center.x);
        WriteF32(rec + 4, mt.boundingSphere.center.y);
        WriteF32(rec + 8, mt.boundingSphere.center.z);
        WriteF32(rec + 12, mt.boundingSphere.radius);
        // These two words tell the reader which arrays follow the record; pre-instanced data
        // writes 0 for both.
        WriteU32(rec + 16, verts ? 1 : 0);
        WriteU32(rec + 20, normals ? 1 : 0);
        if (RwStreamWrite(stream, rec, 24) == nullptr) return nullptr;
        if (verts && !WriteVectors(stream, mt.verts, g->numVertices)) return nullptr;
        if (normals && !WriteVectors(stream, mt.normals, g->numVertices)) return nullptr;
    }
    if (RwMaterialListStreamWrite(&g->matList, stream) == nullptr) return nullptr;
    if (!RwPluginRegistryWriteDataChunks(&geometryTKList, stream, g)) return nullptr;
    return g;
}

// Reads the struct's arrays and morph targets into g; left is what remains of the struct.
static bool ReadGeometryData(RwStream* stream, RwGeometry* g, RwUInt32* left) {
    // Claims bytes of the struct before they are read. It refuses a claim larger than the rest, so
    // left cannot wrap below zero.
    auto take = [left](RwUInt64 n) {
        if (n > *left) return false;
        *left -= (RwUInt32)n;
        return true;
    };
    const RwInt32 nv = g->numVertices;
    if (!PreInstanced(g) && nv > 0) {
        if (!take(ArraysStreamSize(g->flags, g->numTexCoordSets, nv, g->numTriangles))) return false;
        if ((g->flags & rwGEOMFLAGPRELIT) && !rwWorldRead(stream, g->preLitLum, (RwUInt32)nv * 4)) return false;
        for (RwInt32 i = 0; i < g->numTexCoordSets; ++i)
            if (RwStreamReadInt32(stream, g->texCoords[i], (RwUInt32)nv * 8) == nullptr) return false;
        for (RwInt32 i = 0; i < g->numTriangles; ++i) {
            RwUInt8 rec[8];
            if (!rwWorldRead(stream, rec, 8)) return false;
            RwTriangle& t = g->triangles[i];
            t = {{ReadU16(rec + 2), ReadU16(rec), ReadU16(rec + 6)}, ReadU16(rec + 4)};
            // Mesh building does not check vertex indices, so they are checked against the vertex
            // count here.
            if (t.vertIndex[0] >= nv || t.vertIndex[1] >= nv || t.vertIndex[2] >= nv) return false;
        }
    }
    for (RwInt32 i = 0; i < g->numMorphTargets; ++i) {
        RwMorphTarget& mt = g->morphTarget[i];
        RwUInt8 rec[24];
        if (!take(24) || !rwWorldRead(stream, rec, 24)) return false;
        mt.boundingSphere = {{ReadF32(rec), ReadF32(rec + 4), ReadF32(rec + 8)}, ReadF32(rec + 12)};
        const bool verts = ReadU32(rec + 16) != 0, normals = ReadU32(rec + 20) != 0;
        // Flags must name arrays the geometry has: no normals without the normals flag,
        // no arrays at all for pre-instanced data.
        if ((verts || normals) && nv > 0 && mt.verts == nullptr) return false;
        if (normals && nv > 0 && mt.normals == nullptr) return false;
        // With no vertices the flags may be set, but no arrays follow.
        if (nv == 0) continue;
        if (verts &&
            (!take((RwUInt64)nv * 12) || RwStreamReadReal(stream, &mt.verts[0].x, (RwUInt32)nv * 12) == nullptr))
            return false;
        if (normals &&
            (!take((RwUInt64)nv * 12) || RwStreamReadReal(stream, &mt.normals[0].x, (RwUInt32)nv * 12) == nullptr))
            return false;
    }
    return true;
}

// Reads the body of a geometry chunk and returns it with one reference held by the caller, or null
// with everything released.
RwGeometry* RwGeometryStreamRead(RwStream* stream) {
    RwUInt32 length = 0;
    if (!rwWorldFindChunk(stream, rwCHUNKSTRUCT, &length)) return nullptr;
    RwUInt8 head[16];
    if (length < 16 || !rwWorldRead(stream, head, 16)) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    const RwUInt32 format = ReadU32(head);
    const RwInt32 numTriangles = (RwInt32)ReadU32(head + 4), numVertices = (RwInt32)ReadU32(head + 8);
    const RwInt32 numMorphTargets = (RwInt32)ReadU32(head + 12);
    RwUInt32 left = length - 16;
    // Counts must fit inside the struct (and the stream) before anything is allocated for them.
    const RwInt32 sets = TexCoordSetsOf(format);
    // The vertex count and sets are bounded before ArraysStreamSize uses them. Each morph target
    // needs at least its 24-byte record, so 100 bytes left after the arrays allow at most 4
    // targets.
    if (numTriangles < 0 || numVertices < 0 || numVertices >= 65536 || numMorphTargets < 1 ||
        sets > rwMAXTEXTURECOORDS || left > rwWorldStreamBytesLeft(stream) ||
        ArraysStreamSize(format, sets, numVertices, numTriangles) + 24 * (RwUInt64)numMorphTargets > left ||
        // Without vertices the triangles are made but not stored; their count is held to what
        // the stream could carry.
        (numVertices == 0 && (RwUInt64)numTriangles * 8 > rwWorldStreamBytesLeft(stream))) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    RwGeometry* g = RwGeometryCreate(numVertices, numTriangles, format);
    if (g == nullptr) return nullptr;
    // RwGeometryCreate already made the first target, so the remaining ones are added in one step
    // to move the block just once.
    bool ok = numMorphTargets <= 1 || RwGeometryAddMorphTargets(g, numMorphTargets - 1) >= 0;
    // Whatever the struct holds beyond the known data is skipped, so the stream stands at the
    // material list.
    ok = ok && ReadGeometryData(stream, g, &left) && (left == 0 || RwStreamSkip(stream, left) != nullptr);
    if (ok) {
        RwUInt32 listLength = 0;
        ok = rwWorldFindChunk(stream, rwCHUNKMATLIST, &listLength) &&
             RwMaterialListStreamRead(stream, &g->matList) != nullptr;
    }
    // Triangle materials name an entry of the list, or none.
    for (RwInt32 i = 0; ok && g->triangles != nullptr && i < g->numTriangles; ++i)
        ok = g->triangles[i].matIndex == 0xFFFF || g->triangles[i].matIndex < g->matList.numMaterials;
    // Runs after the materials are read and checked, because the bin-mesh reader needs the list.
    ok = ok && RwPluginRegistryReadDataChunks(&geometryTKList, stream, g) != nullptr;
    // Builds a mesh from the triangles if the extension data brought none.
    ok = ok && RwGeometryUnlock(g) != nullptr;
    if (!ok) {
        rwWorldRaise(rwERRORREAD);
        FreeGeometry(g, true);
        return nullptr;
    }
    return g;
}

// The size of 0 reserves no room in the engine instance.
const RwEngineModule rwGeometryModule = {rwID_GEOMETRYMODULE, 0, GeometryModuleOpen, GeometryModuleClose};

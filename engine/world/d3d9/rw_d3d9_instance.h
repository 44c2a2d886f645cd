// Instance data of atomics and world sectors on the Direct3D 9 device: the record
// kept in the resource arena (index buffer, up to two vertex streams, declaration and
// per-mesh draw parameters), how it is built from a mesh header (strips turned into
// sorted lists where that is shorter), how an atomic's or a sector's vertex elements
// are laid out and written, the usage-flags extension through which plugins ask for
// dynamic elements and tangents, and the list of geometries whose dynamic buffers a
// device reset empties.
#pragma once

#include "engine/core/rw_resources.h"
#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/world/rw_geometry.h"
#include "platform/d3d9/d3d9.h"

struct RwAtomic;
struct RwGeometry;
struct RwMaterial;
struct RwMeshHeader;
struct RwWorldSector;

enum : RwUInt32 {
    rwPLUGINUSAGEFLAGS = 0x50F,
};

// Format flag of objects instanced outside the arena and never drawn.
#define rwGEOMFLAGNATIVEINSTANCE 0x02000000u
// Mesh header flag: the meshes have no indices (vertices in mesh order).
#define rwMESHHEADERUNINDEXED 0x100u

// Usage-flag bits beyond the dynamic lock bits 0x002 to 0x800.
#define rwD3D9USAGEDYNAMICMASK 0xFFFu
#define rwD3D9USAGETANGENTS 0x10000u

// Object type codes the instancing and render callbacks receive.
#define rwD3D9OBJECTATOMIC 1
#define rwD3D9OBJECTSECTOR 0xFF

struct RwD3D9InstancedMesh {
    RwUInt32 numIndices;
    RwUInt32 minVertex;
    RwMaterial* material;
    RwUInt32 vertexAlpha;
    IDirect3DVertexShader9* vertexShader;
    RwUInt32 baseVertex;
    RwUInt32 numVertices;
    RwUInt32 startIndex;
    RwUInt32 primitiveCount;
};

// The payload of an instance record's RwResEntry; numMeshes mesh records follow it.
struct RwD3D9ResEntry {
    RwUInt32 serialNumber;
    RwUInt32 numMeshes;
    IDirect3DIndexBuffer9* indexBuffer;
    RwUInt32 primType;
    RwD3D9VertexStream vertexStream[2];
    RwUInt32 useOffsets;
    IDirect3DVertexDeclaration9* vertexDeclaration;
    RwUInt32 totalNumIndex;
    RwUInt32 totalNumVertex;
};

inline RwD3D9InstancedMesh* RwD3D9ResEntryGetMeshes(RwD3D9ResEntry* data) {
    return reinterpret_cast<RwD3D9InstancedMesh*>(data + 1);
}
inline RwD3D9ResEntry* RwD3D9ResEntryGetData(RwResEntry* entry) {
    return static_cast<RwD3D9ResEntry*>(rwResEntryGetData(entry));
}
inline RwUInt32 RwD3D9ResEntrySize(RwUInt32 numMeshes) {
    return (RwUInt32)(sizeof(RwD3D9ResEntry) + numMeshes * sizeof(RwD3D9InstancedMesh));
}

typedef RwBool (*RwD3D9AllInOneInstanceCallBack)(void* object, RwD3D9ResEntry* data, RwBool refill);
typedef RwBool (*RwD3D9AllInOneReinstanceCallBack)(void* object, RwResEntry* entry,
                                                   RwD3D9AllInOneInstanceCallBack instance);

// Usage flags of geometries and sectors (never streamed); the setters replace the word.
RwBool RwD3D9UsageFlagsPluginAttach(void);
void RwD3D9GeometrySetUsageFlags(RwGeometry* geometry, RwUInt32 flags);
RwUInt32 RwD3D9GeometryGetUsageFlags(const RwGeometry* geometry);
void RwD3D9WorldSectorSetUsageFlags(RwWorldSector* sector, RwUInt32 flags);
RwUInt32 RwD3D9WorldSectorGetUsageFlags(const RwWorldSector* sector);

// Geometries with dynamic vertex buffers, refilled completely after a device reset.
void RwD3D9DynamicListAdd(RwGeometry* geometry);
void RwD3D9DynamicListRemove(RwGeometry* geometry);
RwBool RwD3D9DynamicListContains(const RwGeometry* geometry);
// Frees every entry (atomic-pipeline destruction).
void RwD3D9DynamicListEmpty(void);
void RwD3D9WorldRestoreCallBack(void);

// Index preparation.
RwUInt32 RwD3D9ConvertStripToList(RwUInt16* out, const RwUInt16* strip, RwUInt32 count, RwUInt32 base);
void RwD3D9SortTriangles(RwUInt16* indices, RwUInt32 count);
void RwD3D9GetIndexRange(const RwUInt16* indices, RwUInt32 count, RwUInt32* span, RwUInt32* minimum);

// Builds an instance record for object (of objectType) in the owner's slot from the mesh
// header and fills it with the instance callback; native records live outside the
// arena. Null when anything fails.
RwResEntry* RwD3D9InstanceObject(void* object, void* owner, RwUInt8 objectType, RwResEntry** slot, RwMeshHeader* mesh,
                                 RwD3D9AllInOneInstanceCallBack instance, RwBool native);
void RwD3D9ResEntryDestroyCallBack(RwResEntry* entry);

// Vertex element layout and writing.
RwBool RwD3D9AtomicInstanceCallBack(void* atomic, RwD3D9ResEntry* data, RwBool refill);
RwBool RwD3D9AtomicReinstanceCallBack(void* atomic, RwResEntry* entry, RwD3D9AllInOneInstanceCallBack instance);
RwBool RwD3D9WorldSectorInstanceCallBack(void* sector, RwD3D9ResEntry* data, RwBool refill);
// Tangents from positions and one UV set over the record's triangles.
RwUInt32 RwD3D9InstanceTangents(RwUInt32 type, void* destination, const RwV3d* positions, const RwTexCoords* uvs,
                                RwD3D9ResEntry* data, RwUInt32 stride);

// Base vertices of every mesh from the streams: one stream folds its offset in,
// two use the stream offsets when the device can.
void RwD3D9ResEntrySetBaseVertices(RwD3D9ResEntry* data, RwUInt32 numStreams);
// Releases the index buffer, the declaration and the vertex buffers of a record.
void RwD3D9ResEntryReleaseBuffers(RwD3D9ResEntry* data);

// Installs RwD3D9WorldRestoreCallBack after keeping the restore callback installed before it.
void rwD3D9InstallWorldRestoreCallBack(void);

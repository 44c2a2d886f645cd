// Links between the material, mesh, geometry, atomic, clump and light sources.
#pragma once

#include "engine/core/rw_types.h"

struct RwMeshBuild;
struct RwMeshHeader;

// Mesh module: the next serial number, a header with room for numMeshes meshes and
// numIndices indices, and the material sort (order receives the triangle indices in
// sorted order; the number of runs of one material is answered, 0 on failure).
RwUInt16 rwMeshNextSerialNum(void);
RwMeshHeader* rwMeshHeaderAllocate(RwUInt32 flags, RwUInt32 numMeshes, RwUInt32 numIndices);
RwUInt32 rwMeshBuildSort(RwMeshBuild* build, RwUInt32* order);

// Builds the mesh header of triangles whose material indices are relative to windowBase in
// matList, as a geometry's unlock does (strips when bit 0 of strips is set).
struct RwMaterialList;
struct RwTriangle;
RwMeshHeader* rwMeshHeaderFromTriangles(const RwMaterialList* matList, RwInt32 windowBase, const RwTriangle* triangles,
                                        RwInt32 numTriangles, RwUInt8 strips);

// Registrations each module makes on its registries, run by RwModelPluginAttach.
RwBool rwMaterialRightsAttach(void);
RwBool rwGeometryBinMeshAttach(void);
RwBool rwClumpLinksAttach(void);

struct RwFreeList;
// The atomic pool of the clump module, and the atomic's render-plugin record.
RwFreeList* rwClumpModuleAtomicPool(void);
RwBool rwAtomicRightsAttach(void);

// Whether the atomic is in a world (false while the world objects are not attached, as
// with the model modules alone).
struct RwAtomic;
RwBool rwAtomicIsInWorld(const RwAtomic* atomic);

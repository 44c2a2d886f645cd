// Geometries: the shareable shape of a model. Morph targets (vertices, normals, bounding
// sphere), triangles naming materials of the geometry's material list, prelit colours, up
// to eight UV sets and the mesh header that groups the triangles for rendering.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_material.h"

struct RwMeshHeader;
struct RwResEntry;

enum : RwUInt32 {
    rwID_GEOMETRYMODULE = 0x503,
    rwCHUNKGEOMETRY = 0xF,
};

enum : RwUInt8 {
    rwOBJTYPEGEOMETRY = 8,
};

enum RwGeometryFlag : RwUInt32 {
    rwGEOMFLAGSTRIPS = 0x01,
    rwGEOMFLAGONETEXSET = 0x04,
    rwGEOMFLAGPRELIT = 0x08,
    rwGEOMFLAGNORMALS = 0x10,
    rwGEOMFLAGLIGHTING = 0x20,
    rwGEOMFLAGMATCOLOR = 0x40,
    rwGEOMFLAGMULTITEXSET = 0x80,
    rwGEOMFLAGPREINSTANCED = 0x01000000,
};
// The number of UV sets in a creation format or a stream's format word.
#define rwGEOMFLAGTEXSETSHIFT 16
// The count sits in bits 16 to 23: a format of 0x00020000, masked and shifted down by 16, gives 2.
// The field can hold up to 255, while a geometry has room for rwMAXTEXTURECOORDS sets.
#define rwGEOMFLAGTEXSETMASK 0x00FF0000u
#define rwMAXTEXTURECOORDS 8

// One bit for each kind of data, so modes combine with OR: triangles and normals together are
// 0x005. rwGEOMLOCKALL also sets bits 5 to 11, which have no name here.
enum RwGeometryLockMode : RwUInt16 {
    rwGEOMLOCKTRIANGLES = 0x001,
    rwGEOMLOCKVERTICES = 0x002,
    rwGEOMLOCKNORMALS = 0x004,
    rwGEOMLOCKPRELIT = 0x008,
    rwGEOMLOCKTEXCOORDS = 0x010,
    rwGEOMLOCKALL = 0xFFF,
};

// Indices are 16 bits wide, so a triangle can reach vertices 0 to 65535 at most.
struct RwTriangle {
    RwUInt16 vertIndex[3];
    RwUInt16 matIndex;  // 0xFFFF: no material
};

struct RwTexCoords {
    RwReal u;
    RwReal v;
};

struct RwGeometry;

// Holds no vertex count of its own; parentGeom leads back to the geometry that has numVertices.
struct RwMorphTarget {
    RwGeometry* parentGeom;
    RwSphere boundingSphere;
    RwV3d* verts;
    RwV3d* normals;
};

struct RwGeometry {
    RwObject object;
    RwUInt32 flags;
    RwUInt16 lockedSinceLastInst;
    // Signed 16 bits, so the count can go no higher than 32767.
    RwInt16 refCount;
    RwInt32 numTriangles;
    RwInt32 numVertices;
    RwInt32 numMorphTargets;
    RwInt32 numTexCoordSets;
    // Held by value, not by pointer. It must pass through RwMaterialListInitialize before its
    // first append or stream read, since both look at the fields already there.
    RwMaterialList matList;
    RwTriangle* triangles;
    RwRGBA* preLitLum;
    // A fixed table of eight pointers, one for each possible UV set; numTexCoordSets goes with it
    // as the count.
    RwTexCoords* texCoords[rwMAXTEXTURECOORDS];
    RwMeshHeader* mesh;
    RwResEntry* repEntry;
    RwMorphTarget* morphTarget;
};

typedef RwGeometry* (*RwGeometryCallBack)(RwGeometry* geometry, void* data);

// The geometry registry (extensions of every geometry).
extern RwPluginRegistry geometryTKList;

RwGeometry* RwGeometryCreate(RwInt32 numVertices, RwInt32 numTriangles, RwUInt32 format);
RwGeometry* RwGeometryCreateEmpty(RwReal radius);
RwBool RwGeometryDestroy(RwGeometry* geometry);
// Makes no null test, so geometry must point to a live object.
inline void RwGeometryAddRef(RwGeometry* geometry) { ++geometry->refCount; }
RwInt32 RwGeometryAddMorphTargets(RwGeometry* geometry, RwInt32 count);
RwMorphTarget* RwMorphTargetCalcBoundingSphere(RwMorphTarget* morphTarget, RwSphere* out);
RwGeometry* RwGeometryTriangleSetVertices(RwGeometry* geometry, RwTriangle* triangle, RwUInt16 vert0, RwUInt16 vert1,
                                          RwUInt16 vert2);
RwGeometry* RwGeometryTriangleSetMaterial(RwGeometry* geometry, RwTriangle* triangle, RwMaterial* material);
RwGeometry* RwGeometryForAllMaterials(RwGeometry* geometry, RwMaterialCallBack callBack, void* data);
RwGeometry* RwGeometryLock(RwGeometry* geometry, RwUInt16 lockFlags);
RwGeometry* RwGeometryUnlock(RwGeometry* geometry);
// Makes no range check: index must lie from 0 to numMorphTargets - 1. The result points into the
// geometry's own array and is good only while that array stays in place.
inline RwMorphTarget* RwGeometryGetMorphTarget(const RwGeometry* geometry, RwInt32 index) {
    return &geometry->morphTarget[index];
}

RwInt32 RwGeometryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwGeometryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwGeometryGetPluginOffset(RwUInt32 pluginID);

RwUInt32 RwGeometryStreamGetSize(const RwGeometry* geometry);
const RwGeometry* RwGeometryStreamWrite(const RwGeometry* geometry, RwStream* stream);
// The body of a geometry chunk (its header already found).
RwGeometry* RwGeometryStreamRead(RwStream* stream);

extern const RwEngineModule rwGeometryModule;  // 0x503

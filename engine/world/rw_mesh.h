// Mesh headers: the triangles of a geometry or world sector grouped into one index array
// per material, as triangle lists or strips; the builders that make them (material sort,
// list rearrangement, strip generation and joining) and the bin-mesh stream data (0x50E).
#pragma once

#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_types.h"

struct RwMaterial;
struct RwMaterialList;

enum : RwUInt32 {
    rwID_MESHMODULE = 0x502,
    rwID_BINMESHPLUGIN = 0x50E,
};

// Mesh header flags.
enum : RwUInt32 {
    rwMESHHEADERTRILIST = 0x00,
    rwMESHHEADERTRISTRIP = 0x01,
    rwMESHHEADERTRIFAN = 0x02,
    rwMESHHEADERLINELIST = 0x04,
    rwMESHHEADERPOLYLINE = 0x08,
    rwMESHHEADERPOINTLIST = 0x10,
};

struct RwMesh {
    RwUInt16* indices;
    RwUInt32 numIndices;
    RwMaterial* material;
};

// One allocation: this record, numMeshes RwMesh records, then the index data.
struct RwMeshHeader {
    RwUInt32 flags;
    RwUInt16 numMeshes;
    RwUInt16 serialNum;
    RwUInt32 totalIndicesInMesh;
    RwUInt32 firstMeshOffset;  // always 0
};

inline RwMesh* RwMeshHeaderGetMeshes(RwMeshHeader* header) { return reinterpret_cast<RwMesh*>(header + 1); }
inline const RwMesh* RwMeshHeaderGetMeshes(const RwMeshHeader* header) {
    return reinterpret_cast<const RwMesh*>(header + 1);
}

struct RwMeshBuildTriangle {
    RwUInt16 vertIndex[3];
    RwMaterial* material;
    RwUInt16 matIndex;
    RwUInt16 textureKey;
    RwUInt16 rasterKey;
    RwUInt16 pipelineKey;
};

struct RwMeshBuild {
    RwUInt32 capacity;
    RwUInt32 numTriangles;
    RwMeshBuildTriangle* triangles;
};

typedef RwMesh* (*RwMeshCallBack)(RwMesh* mesh, RwMeshHeader* header, void* data);

RwMeshBuild* RwMeshBuildCreate(RwUInt32 numTriangles);
RwMeshBuild* RwMeshBuildAddTriangle(RwMeshBuild* build, RwMaterial* material, RwUInt16 vert0, RwUInt16 vert1,
                                    RwUInt16 vert2, RwUInt16 matIndex, RwUInt16 textureKey, RwUInt16 rasterKey,
                                    RwUInt16 pipelineKey);
void RwMeshBuildDestroy(RwMeshBuild* build);

// Builds strips when bit 0 of strips is set, else material-sorted triangle lists. A build
// without triangles answers the shared empty header. The build is destroyed when a header
// is answered and left to the caller when building fails.
RwMeshHeader* RwMeshHeaderBuild(RwMeshBuild* build, RwUInt8 strips);
RwBool RwMeshHeaderDestroy(RwMeshHeader* header);
RwMeshHeader* RwMeshHeaderForAllMeshes(RwMeshHeader* header, RwMeshCallBack callBack, void* data);
RwBool RwMeshHeaderIsEmptyHeader(const RwMeshHeader* header);

// The builders themselves; each sorts the build's triangles and answers a new header (the
// build is not destroyed).
RwMeshHeader* RwMeshBuildTriLists(RwMeshBuild* build);
RwMeshHeader* RwMeshBuildStrips(RwMeshBuild* build);

// Primitive of a header's flags, and the flags of a primitive.
RwPrimitiveType RwMeshHeaderGetPrimType(const RwMeshHeader* header);
RwUInt32 RwMeshGetFlagsFromPrimType(RwPrimitiveType primType);

// What the bin-mesh data refers to: the owner's material list, whether the owner is
// pre-instanced (no indices stored) and its vertex count (indices must lie below it).
struct RwBinMeshOwner {
    const RwMaterialList* matList;
    RwBool preInstanced;
    RwInt32 numVertices;
};

RwUInt32 RwBinMeshStreamGetSize(const RwMeshHeader* header, const RwBinMeshOwner* owner);
RwStream* RwBinMeshStreamWrite(const RwMeshHeader* header, const RwBinMeshOwner* owner, RwStream* stream);
// Reads length bytes of bin-mesh data; fails unless they hold exactly one valid header.
RwMeshHeader* RwBinMeshStreamRead(RwStream* stream, RwInt32 length, const RwBinMeshOwner* owner);

extern const RwEngineModule rwMeshModule;  // 0x502

// Worlds: the static level geometry, split by a tree of axis-aligned plane sectors into
// world sectors that hold their own vertices, polygons and mesh header. Worlds are made
// empty or read from a world chunk, and several may live at once.
#pragma once

#include "engine/core/rw_engine.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"

struct RwClump;
struct RwMesh;
struct RwMeshHeader;
struct RwPipeline;
struct RwResEntry;
struct RwStream;

enum : RwUInt32 {
    rwID_WORLDMODULE = 0x507,
    rwCHUNKWORLDSECTOR = 0x09,
    rwCHUNKPLANESECTOR = 0x0A,
    rwCHUNKWORLD = 0x0B,
};

enum : RwUInt8 {
    rwOBJTYPEWORLD = 7,
    rwWORLDPRIVATEONEBLOCK = 0x01,  // private flag: the world was read from a stream
};

// Plane sectors carry their children's extents (left and right values).
#define rwWORLDFLAGSECTOREXTENTS 0x40000000u

enum RwRenderOrder : RwUInt32 {
    rwRENDERORDERFRONTTOBACK = 1,
    rwRENDERORDERBACKTOFRONT = 2,
};

// Sector types: -1 for a world sector, else the split axis as the byte offset of x, y or z
// in an RwV3d.
#define rwSECTORATOMIC (-1)
#define rwMAXSECTORDEPTH 64

struct RwSector {
    RwInt32 type;
};

struct RwPlaneSector {
    RwInt32 type;  // 0, 4 or 8
    RwReal value;
    RwSector* leftSubTree;
    RwSector* rightSubTree;
    RwReal leftValue;   // the largest coordinate of the left subtree along the axis
    RwReal rightValue;  // the smallest coordinate of the right subtree
};

// One polygon of a world sector; the material is the world's list entry at the sector's
// material-list window base plus matIndex.
using RwPolygon = RwTriangle;

struct RwWorldSector {
    RwInt32 type;  // rwSECTORATOMIC
    RwPolygon* polygons;
    RwV3d* vertices;
    RwUInt8* normals;  // packed, 4 bytes a vertex
    RwTexCoords* texCoords[8];
    RwRGBA* preLitLum;
    RwResEntry* repEntry;
    RwLinkList collAtomicsInWorldSector;
    RwLinkList lightsInWorldSector;
    RwBBox boundingBox;       // cell box: the part of the world's box the tree assigns here
    RwBBox tightBoundingBox;  // stream box
    RwMeshHeader* mesh;
    RwPipeline* pipeline;
    RwUInt16 matListWindowBase;
    RwUInt16 numVertices;
    RwUInt16 numPolygons;
};

struct RwWorld;
typedef RwWorldSector* (*RwWorldSectorCallBackRender)(RwWorldSector* sector);
typedef RwWorldSector* (*RwWorldSectorCallBack)(RwWorldSector* sector, void* data);
typedef RwClump* (*RwWorldClumpCallBack)(RwClump* clump, void* data);

struct RwWorld {
    RwObject object;
    RwUInt32 flags;
    RwRenderOrder renderOrder;
    RwMaterialList matList;
    RwSector* rootSector;
    RwInt32 numTexCoordSets;
    RwInt32 numClumpsInWorld;
    RwLLLink* currentClumpLink;
    RwLinkList clumpList;
    RwLinkList lightList;             // local lights
    RwLinkList directionalLightList;  // directional and ambient lights
    RwV3d worldOrigin;
    RwBBox boundingBox;
    RwWorldSectorCallBackRender renderCallBack;
    RwPipeline* pipeline;
    RwLLLink inWorldList;  // the world module's list of live worlds
};

extern RwPluginRegistry worldTKList;
extern RwPluginRegistry sectorTKList;

// Registers the modules of models, then the world modules (0x50A, 0x507, 0x50B). Call
// between RwEngineInit and RwEngineOpen.
RwBool RwWorldPluginAttach(void);

RwWorld* RwWorldCreate(const RwBBox* box);
// The body of a world chunk (its header already found).
RwWorld* RwWorldStreamRead(RwStream* stream);
RwBool RwWorldDestroy(RwWorld* world);
// The whole world chunk (header included) as RwWorldStreamRead reads it back; the size is
// that of the chunk's payload.
RwUInt32 RwWorldStreamGetSize(const RwWorld* world);
const RwWorld* RwWorldStreamWrite(const RwWorld* world, RwStream* stream);

// Draws a sector with polygons through its pipeline, else the current world's, else the
// default sector pipeline; a sector without polygons is skipped.
RwWorldSector* RwWorldSectorDefaultRenderCallBack(RwWorldSector* sector);
// What the default sector render callback runs: the render pipelines install the execution
// of a sector's pipeline (null: the default world-sector pipeline). Until one is installed
// sectors draw nothing and the default callback answers the sector.
typedef RwBool (*RwWorldSectorPipelineExecuteFunc)(RwPipeline* pipeline, RwWorldSector* sector);
void RwWorldSectorSetPipelineExecute(RwWorldSectorPipelineExecuteFunc execute);
RwWorld* RwWorldSetSectorRenderCallBack(RwWorld* world, RwWorldSectorCallBackRender callBack);
inline RwWorldSectorCallBackRender RwWorldGetSectorRenderCallBack(const RwWorld* world) {
    return world->renderCallBack;
}

// Walks stop at the first null answer. Clumps in list order, sectors depth first, left
// before right.
RwWorld* RwWorldForAllClumps(RwWorld* world, RwWorldClumpCallBack callBack, void* data);
RwWorld* RwWorldForAllMaterials(RwWorld* world, RwMaterialCallBack callBack, void* data);
RwWorld* RwWorldForAllWorldSectors(RwWorld* world, RwWorldSectorCallBack callBack, void* data);
RwWorldSector* RwWorldSectorForAllMeshes(RwWorldSector* sector, RwMesh* (*callBack)(RwMesh*, RwMeshHeader*, void*),
                                         void* data);
RwWorld* RwWorldSectorGetWorld(const RwWorldSector* sector);

RwInt32 RwWorldRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwWorldRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwWorldSectorRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                    RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwWorldSectorRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                          RwPluginDataChunkWriteCallBack writeCB,
                                          RwPluginDataChunkGetSizeCallBack getSizeCB);

extern const RwEngineModule rwWorldModule;  // 0x507

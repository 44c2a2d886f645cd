// Materials (colour, lighting coefficients, texture, optional pipeline) and the material
// lists that geometries and worlds own, with their chunks in streams. Materials are
// reference counted; each list entry holds one reference.
#pragma once

#include "engine/core/rw_engine.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_render_state.h"  // RwSurfaceProperties

struct RwPipeline;

enum : RwUInt32 {
    rwID_MATERIALMODULE = 0x501,
    rwCHUNKMATERIAL = 0x7,
    rwCHUNKMATLIST = 0x8,
    rwCHUNKRIGHTS = 0x1F,  // render-plugin record
};

struct RwMaterial {
    RwTexture* texture;  // one reference held
    RwRGBA color;
    RwPipeline* pipeline;
    RwSurfaceProperties surfaceProps;
    RwInt16 refCount;
};

struct RwMaterialList {
    RwMaterial** materials;
    RwInt32 numMaterials;
    RwInt32 space;
};

typedef RwMaterial* (*RwMaterialCallBack)(RwMaterial* material, void* data);

// The material registry (extensions of every material).
extern RwPluginRegistry materialTKList;

RwMaterial* RwMaterialCreate(void);
RwBool RwMaterialDestroy(RwMaterial* material);
inline void RwMaterialAddRef(RwMaterial* material) { ++material->refCount; }
RwMaterial* RwMaterialSetTexture(RwMaterial* material, RwTexture* texture);
inline RwTexture* RwMaterialGetTexture(const RwMaterial* material) { return material->texture; }
RwInt32 RwMaterialRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwMaterialRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwMaterialSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB);
RwUInt32 RwMaterialStreamGetSize(const RwMaterial* material);
const RwMaterial* RwMaterialStreamWrite(const RwMaterial* material, RwStream* stream);
// The body of a material chunk (its header already found).
RwMaterial* RwMaterialStreamRead(RwStream* stream);

RwMaterialList* RwMaterialListInitialize(RwMaterialList* list);
RwMaterialList* RwMaterialListDeinitialize(RwMaterialList* list);
inline RwMaterial* RwMaterialListGetMaterial(const RwMaterialList* list, RwInt32 index) {
    return list->materials[index];
}
inline RwInt32 RwMaterialListGetNumMaterials(const RwMaterialList* list) { return list->numMaterials; }
RwInt32 RwMaterialListAppendMaterial(RwMaterialList* list, RwMaterial* material);
// Searched from the last entry, so the highest matching index is answered; -1 when absent.
RwInt32 RwMaterialListFindMaterialIndex(const RwMaterialList* list, const RwMaterial* material);
RwUInt32 RwMaterialListStreamGetSize(const RwMaterialList* list);
const RwMaterialList* RwMaterialListStreamWrite(const RwMaterialList* list, RwStream* stream);
// The body of a material-list chunk into list, which is cleared first.
RwMaterialList* RwMaterialListStreamRead(RwStream* stream, RwMaterialList* list);

// The render-plugin record read with an object's extension: the reader clears it before
// the extension and acts on it after.
struct RwRightsRecord {
    RwUInt32 pluginID;
    RwUInt32 extraData;
};
// The shared 0x1F stream callback: stores the record into the RwRightsRecord at data.
RwStream* rwRightsRecordRead(RwStream* stream, RwInt32 length, RwRightsRecord* record);
// The record an object with this pipeline writes: 8 bytes {creator plugin id, the
// pipeline's plugin data} when the pipeline names its creator, nothing (size 0) otherwise.
struct RwPipeline;
RwInt32 rwRightsRecordSize(const RwPipeline* pipeline);
RwStream* rwRightsRecordWrite(RwStream* stream, const RwPipeline* pipeline);

extern const RwEngineModule rwMaterialModule;  // 0x501

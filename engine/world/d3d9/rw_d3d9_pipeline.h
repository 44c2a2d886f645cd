// The default Direct3D 9 atomic and world-sector pipelines: one all-in-one node each
// that finds or builds an object's instance data, lights the object, sets its world
// transform and draws it through four replaceable callbacks kept in the node's private
// data; the default render callback with its texture-stage set-ups, the clipping test,
// the fixed-function lighting callbacks, and the pipelines' life with the world module.
#pragma once

#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_types.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"

struct RwAtomic;
struct RwWorldSector;

typedef void (*RwD3D9AllInOneLightingCallBack)(void* object);
typedef void (*RwD3D9AllInOneRenderCallBack)(RwResEntry* entry, void* object, RwUInt8 type, RwUInt32 flags);

struct RwD3D9AllInOneNodeData {
    RwD3D9AllInOneInstanceCallBack instance;
    RwD3D9AllInOneReinstanceCallBack reinstance;
    RwD3D9AllInOneLightingCallBack lighting;
    RwD3D9AllInOneRenderCallBack render;
};

// Pipeline plugin id of the two default pipelines.
#define rwD3D9PIPELINEPLUGINID 2

RwNodeDefinition* RwD3D9AtomicAllInOneNodeGet(void);
RwNodeDefinition* RwD3D9WorldSectorAllInOneNodeGet(void);
void RwD3D9AllInOneSetInstanceCallBack(RwPipelineNode* node, RwD3D9AllInOneInstanceCallBack callBack);
RwD3D9AllInOneInstanceCallBack RwD3D9AllInOneGetInstanceCallBack(RwPipelineNode* node);
RwD3D9AllInOneLightingCallBack RwD3D9AllInOneGetLightingCallBack(RwPipelineNode* node);
void RwD3D9AllInOneSetRenderCallBack(RwPipelineNode* node, RwD3D9AllInOneRenderCallBack callBack);

RwBool RwD3D9AtomicAllInOneNodeBody(RwPipelineNode* node, const RwPipelineParams* params);
RwBool RwD3D9WorldSectorAllInOneNodeBody(RwPipelineNode* node, const RwPipelineParams* params);

void RwD3D9SetObjectClipping(void* object, RwUInt8 type);
void RwD3D9DefaultRenderCallBack(RwResEntry* entry, void* object, RwUInt8 type, RwUInt32 flags);
void RwD3D9AtomicLightingCallBack(void* atomic);
void RwD3D9WorldSectorLightingCallBack(void* sector);

RwBool RwD3D9CreateAtomicPipeline(void);
RwBool RwD3D9CreateWorldSectorPipeline(void);
void RwD3D9DestroyAtomicPipeline(void);
void RwD3D9DestroyWorldSectorPipeline(void);
void RwD3D9AtomicSetDefaultPipeline(RwPipeline* pipeline);
void RwD3D9WorldSectorSetDefaultPipeline(RwPipeline* pipeline);
RwPipeline* RwD3D9AtomicGetDefaultPipeline(void);
RwPipeline* RwD3D9WorldSectorGetDefaultPipeline(void);

RwBool RwD3D9WorldModuleOpen(void);
void RwD3D9WorldModuleClose(void);

// Attaches the Direct3D 9 world extensions (usage flags, pre-instanced data, the module
// that holds the pipelines) and the device-restore callback; call after
// RwWorldPluginAttach, before the engine opens.
RwBool RwD3D9WorldAttach(void);

// Draws an atomic or a sector through its own pipeline or the default one.
RwBool RwD3D9AtomicRender(RwAtomic* atomic);
RwBool RwD3D9WorldSectorRender(RwWorldSector* sector);

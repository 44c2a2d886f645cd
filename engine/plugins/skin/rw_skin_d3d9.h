// Skinned rendering on the Direct3D 9 device: the plain and the material-effects skin
// pipelines, each one all-in-one node that instances a skinned geometry and then either
// blends its vertices on the processor every frame and draws them through fixed
// function, or uploads the bone palette to vertex-shader constants and lets a generated
// shader blend them. The device's limits decide which path a skin takes.
#pragma once

#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_types.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"
#include "platform/d3d9/d3d9.h"

struct RwAtomic;
struct RwHAnimHierarchy;
struct RwMaterial;
struct RwSkin;

// Pipeline types (the pipelines' plugin data, and the extra word of an atomic's
// render-plugin record).
#define rwSKINPIPELINEPLAIN 1
#define rwSKINPIPELINEMATFX 2
#define rwSKINPIPELINETOON 3

// What the device can do for skins, recorded when the plain skin pipeline is made.
struct RwSkinD3D9Limits {
    RwBool hardwareTransform;
    RwBool shadersUsable;      // hardware transform, vertex and pixel shaders 1.1 or later
    RwUInt32 constants;        // vertex-shader constant registers, 0 without shaders
    RwUInt32 shaderBoneLimit;  // bones the shader palette can hold, 0 without shaders
};
RwSkinD3D9Limits RwSkinD3D9LimitsFromCaps(const D3DCAPS9* caps);
const RwSkinD3D9Limits* RwSkinD3D9GetLimits(void);

// Whether a material's effect reads the blended positions back from the geometry's own
// vertex buffer (bump maps do), so that the processor path writes them there; the
// material-effects plugin installs it (null: no material asks).
typedef RwBool (*RwSkinD3D9InPlaceMaterialCallBack)(const RwMaterial* material);
void RwSkinD3D9SetInPlaceMaterialCallBack(RwSkinD3D9InPlaceMaterialCallBack callBack);

// Callbacks of the vertex-shader path. The material-effects pipeline replaces the
// per-mesh shader and render callbacks (RwSkinGetPipelineNodeData) to set up each
// material's effect.
typedef void (*RwSkinVSDescCallBackFn)(void* object, RwUInt32 type, RwD3D9VSDesc* desc);
typedef float* (*RwSkinVSLightingCallBackFn)(void* object, RwUInt32 type, float* constants, RwD3D9VSDesc* desc);
// Per mesh: the shader for the material and descriptor, filling the register record.
// Effect plugins pick their shader variant here.
typedef IDirect3DVertexShader9* (*RwSkinVSMeshShaderCallBack)(void* material, RwD3D9VSDesc desc,
                                                              RwD3D9VSConstantRecord* record);
// Per mesh: texture stages, per-material constants and the draw. Effect plugins set
// up their effect here.
typedef void (*RwSkinVSMeshRenderCallBack)(RwD3D9ResEntry* data, RwD3D9InstancedMesh* mesh, RwD3D9VSDesc desc,
                                           const RwD3D9VSConstantRecord* record);
typedef void (*RwSkinVSEndCallBack)(void* object, RwUInt32 type, RwD3D9VSDesc desc);

// The node's private data: seven callback words; words 2 to 6 are null without shaders.
struct RwSkinD3D9NodeData {
    RwD3D9AllInOneRenderCallBack render;
    RwD3D9AllInOneLightingCallBack lighting;
    RwSkinVSDescCallBackFn vsDesc;
    RwSkinVSLightingCallBackFn vsLighting;
    RwSkinVSMeshShaderCallBack vsMeshShader;
    RwSkinVSMeshRenderCallBack vsMeshRender;
    RwSkinVSEndCallBack vsEnd;
};

RwNodeDefinition* RwSkinAtomicAllInOneNodeGet(void);
RwBool RwSkinAtomicAllInOneNode(RwPipelineNode* node, const RwPipelineParams* params);

// Bit 1 makes the plain pipeline (and records the device limits), bit 2 the
// material-effects pipeline; 0 when a pipeline cannot be made.
RwBool RwSkinPipelinesCreate(RwUInt32 flags);
void RwSkinPipelinesDestroy(void);
// The pipeline of a type (rwSKINPIPELINEPLAIN or rwSKINPIPELINEMATFX); null when not made.
RwPipeline* RwSkinGetPipeline(RwUInt32 type);
// The node data of a pipeline type, for plugins that replace its callbacks.
RwSkinD3D9NodeData* RwSkinGetPipelineNodeData(RwUInt32 type);

// Instancing: the record for the atomic in the owner's slot; the vertex buffers and
// declaration of either path; refilling of the elements named by lock flags.
RwResEntry* RwSkinInstance(RwAtomic* atomic, void* owner, RwResEntry** slot, RwMeshHeader* mesh);
RwBool RwSkinCreateVertexBuffers(RwAtomic* atomic, RwD3D9ResEntry* data, RwBool hierarchy);
RwBool RwSkinReinstance(RwAtomic* atomic, RwD3D9ResEntry* data, RwHAnimHierarchy* hierarchy, RwUInt32 lockFlags);

// The default callbacks of the vertex-shader path; the mesh render is the plain
// textured draw of a mesh through its shader.
void RwSkinVSDescCallBack(void* atomic, RwUInt32 type, RwD3D9VSDesc* desc);
void RwSkinVSMeshRender(RwD3D9ResEntry* data, RwD3D9InstancedMesh* mesh, RwD3D9VSDesc desc,
                        const RwD3D9VSConstantRecord* record);

// The blend-element types for a weight count on a device with the given declaration
// types (D3DDTCAPS_*): weights type, or -1 for no weight element; the index type.
RwInt32 RwSkinBlendWeightType(RwUInt32 maxWeights, RwUInt32 declTypes);
RwUInt32 RwSkinBlendIndexType(RwUInt32 maxWeights, RwUInt32 declTypes);

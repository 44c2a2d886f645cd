// Immediate-mode 3D: vertex arrays in object or world space drawn under a matrix
// through the camera being updated. A batch is opened with RwIm3DTransform, drawn
// as primitives (indexed or not) and closed with RwIm3DEnd. The work goes through
// two kinds of pipeline: a transform pipeline that records the batch and one render
// pipeline per primitive type that submits it to the device. The caller's vertices
// and matrix must stay valid until the batch's last render call.
#pragma once

#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

struct RwMatrix;
struct RwPipeline;
struct RwPipelineNode;
struct RwPipelineParams;
struct RwNodeDefinition;

// A vertex of a batch (36 bytes). The normal is carried but only the fallback
// draws send it; lighting is always off.
struct RwIm3DVertex {
    RwReal x, y, z;
    RwReal nx, ny, nz;
    RwUInt32 colour;  // A in bits 24-31, R 16-23, G 8-15, B 0-7
    RwReal u, v;
};
static_assert(sizeof(RwIm3DVertex) == 36, "the fallback draws read 36-byte vertices");

inline void RwIm3DVertexSetPos(RwIm3DVertex* vertex, RwReal x, RwReal y, RwReal z) {
    vertex->x = x;
    vertex->y = y;
    vertex->z = z;
}
inline void RwIm3DVertexSetNormal(RwIm3DVertex* vertex, RwReal x, RwReal y, RwReal z) {
    vertex->nx = x;
    vertex->ny = y;
    vertex->nz = z;
}
inline void RwIm3DVertexSetRGBA(RwIm3DVertex* vertex, RwUInt8 r, RwUInt8 g, RwUInt8 b, RwUInt8 a) {
    vertex->colour = (RwUInt32)a << 24 | (RwUInt32)r << 16 | (RwUInt32)g << 8 | b;
}
inline void RwIm3DVertexSetU(RwIm3DVertex* vertex, RwReal u) { vertex->u = u; }
inline void RwIm3DVertexSetV(RwIm3DVertex* vertex, RwReal v) { vertex->v = v; }

// Batch flags (the fourth argument of RwIm3DTransform).
enum : RwUInt32 {
    rwIM3DVERTEXUV = 0x01,    // textured: u and v are sent
    rwIM3DALLOPAQUE = 0x02,   // vertex alpha off for the batch
    rwIM3DNOCLIP = 0x04,      // the batch lies inside the view: no device clipping
    rwIM3DVERTEXXYZ = 0x08,   // always added to the stored flags
    rwIM3DVERTEXRGBA = 0x10,  // always added to the stored flags
};

// The most vertices one batch takes.
constexpr RwUInt32 rwIM3DMAXVERTICES = 65536;

// What a render call hands to its render pipeline.
struct RwIm3DRenderPacket {
    RwPipeline* pipeline;
    RwPrimitiveType primType;
    RwUInt16* indices;    // null for a non-indexed draw
    RwUInt32 numIndices;  // for a non-indexed draw: the batch's vertex count
};

// The open batch; vertices null while none is open. The count is wider than 16
// bits so that a batch of exactly 65536 vertices is held.
struct RwIm3DTransformPacket {
    RwUInt32 numVertices;
    RwIm3DVertex* vertices;
    RwUInt32 stride;         // always 36
    RwUInt32 flags;          // the caller's flags with 0x18 added
    const RwMatrix* matrix;  // object to world; null for identity
    RwIm3DRenderPacket render;
};

// Render-pipeline slots, in this order.
enum : RwInt32 {
    rwIM3DSLOTTRILIST = 0,
    rwIM3DSLOTTRIFAN = 1,
    rwIM3DSLOTTRISTRIP = 2,
    rwIM3DSLOTLINELIST = 3,
    rwIM3DSLOTPOLYLINE = 4,
    rwIM3DSLOTPOINTLIST = 5,
    rwIM3DNUMSLOTS = 6,
};

// The module's globals inside RwGlobals.
struct RwIm3DGlobals {
    RwPipeline* currentTransform;
    RwPipeline* currentRender[rwIM3DNUMSLOTS];
    RwPipeline* defaultTransform;
    RwPipeline* defaultRender[rwIM3DNUMSLOTS];  // the point-list default stays null
    RwIm3DTransformPacket packet;
};

// Opens a batch of numVertices vertices under matrix (null: identity); the
// vertices pointer, or null (more than 65536 vertices, or a failed transform).
void* RwIm3DTransform(RwIm3DVertex* vertices, RwUInt32 numVertices, RwMatrix* matrix, RwUInt32 flags);
RwBool RwIm3DRenderPrimitive(RwPrimitiveType primType);
RwBool RwIm3DRenderIndexedPrimitive(RwPrimitiveType primType, RwUInt16* indices, RwInt32 numIndices);
// Closes the batch; false when none is open.
RwBool RwIm3DEnd(void);

// Install a pipeline (null restores the default); each returns the pipeline now in force.
RwPipeline* RwIm3DSetTransformPipeline(RwPipeline* pipeline);
RwPipeline* RwIm3DSetRenderPipeline(RwPipeline* pipeline, RwPrimitiveType primType);
RwPipeline* RwIm3DGetTransformPipeline(void);
RwPipeline* RwIm3DGetRenderPipeline(RwPrimitiveType primType);

// Module open and close (module 0x40A) and the steps they take.
void* RwIm3DOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwIm3DClose(void* instance, RwInt32 offset, RwInt32 size);
RwBool RwIm3DCreateTransformPipeline(void);
void RwIm3DDestroyTransformPipeline(void);
RwBool RwIm3DCreateRenderPipeline(void);
void RwIm3DDestroyRenderPipeline(void);
extern const RwEngineModule rwIm3DModule;

// The standard nodes: "ImmInstance.csl" records the batch for the submit node;
// "nodeD3D9SubmitNoLight.csl" draws it.
RwNodeDefinition* RwImmInstanceNodeGet(void);
RwNodeDefinition* RwD3D9SubmitNoLightNodeGet(void);
RwBool RwIm3DInstanceBody(RwPipelineNode* node, const RwPipelineParams* params);
RwBool RwD3D9Im3DSubmitNoLightBody(RwPipelineNode* node, const RwPipelineParams* params);

// Device resources: created by the module open and after a reset, released by the
// module close and before a reset.
RwBool RwD3D9Im3DCreateResources(void);
void RwD3D9Im3DReleaseResources(void);

// The index buffer holds this many 16-bit indices.
constexpr RwUInt32 rwD3D9IM3DINDEXBUFFERINDICES = 65535;
// Indexed draws of at most this many indices (and no more than vertices) are expanded.
constexpr RwUInt32 rwD3D9IM3DEXPANDINDICES = 8;

// The module's buffers as they are now (for tests and diagnostics).
struct RwD3D9Im3DInfo {
    IDirect3DIndexBuffer9* indexBuffer;
    RwUInt32 nextFreeIndex;
};
void RwD3D9Im3DGetInfo(RwD3D9Im3DInfo* info);

// Immediate-mode 2D of the Direct3D 9 driver: screen-space vertex arrays that the
// caller fills and owns, already transformed and in pixels, drawn as lines,
// triangles and primitives (indexed or not). Vertices are copied into a dynamic
// vertex buffer (the module's own, or the vertex-buffer manager's shared ones) at
// each draw; the engine reaches the four renderers through the device record.
#pragma once

#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

// A screen-space vertex, exactly as the device receives it (28 bytes).
struct RwIm2DVertex {
    RwReal x;         // screen x in pixels
    RwReal y;         // screen y in pixels
    RwReal z;         // depth-buffer value
    RwReal recipW;    // reciprocal of the homogeneous w
    RwUInt32 colour;  // A in bits 24-31, R 16-23, G 8-15, B 0-7
    RwReal u;
    RwReal v;
};
static_assert(sizeof(RwIm2DVertex) == 28, "the device reads 28-byte screen vertices");

// The own vertex buffer's size and the vertices it holds.
constexpr RwUInt32 rwD3D9IM2DOWNBUFFERSIZE = 0x40000;
constexpr RwUInt32 rwD3D9IM2DOWNBUFFERVERTICES = rwD3D9IM2DOWNBUFFERSIZE / sizeof(RwIm2DVertex);
// The index buffer holds this many 16-bit indices.
constexpr RwUInt32 rwD3D9IM2DINDEXBUFFERINDICES = 10000;

// Each returns true when the device's draw call succeeded; none records an engine error.
RwBool RwIm2DRenderLine(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2);
RwBool RwIm2DRenderTriangle(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2, RwInt32 vert3);
RwBool RwIm2DRenderPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices, RwInt32 numVertices);
RwBool RwIm2DRenderIndexedPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices, RwInt32 numVertices,
                                    RwUInt16* indices, RwInt32 numIndices);

// Module open and close (module 0x40D, no globals).
void* RwIm2DOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwIm2DClose(void* instance, RwInt32 offset, RwInt32 size);
extern const RwEngineModule rwIm2DModule;

// Device resources: created when the device starts and after a reset, released
// before a reset and when the device stops.
RwBool RwD3D9Im2DCreateResources(void);
void RwD3D9Im2DReleaseResources(void);
// The device state every 2D draw is made with.
void RwD3D9Im2DSetStates(void);
// Texture stage 0 of immediate draws: the texture modulated by the vertex colour
// when a raster is bound to stage 0, else the vertex colour alone.
void RwD3D9ImmediateSetTextureStage(void);

// The module's buffers as they are now (for tests and diagnostics).
struct RwD3D9Im2DInfo {
    RwBool ownBuffer;
    IDirect3DVertexBuffer9* vertexBuffer;
    RwUInt32 nextFreeVertex;
    IDirect3DIndexBuffer9* indexBuffer;
    RwUInt32 nextFreeIndex;
};
void RwD3D9Im2DGetInfo(RwD3D9Im2DInfo* info);

// Primitives drawn from count vertices (or indices) of a type; 0 for a type not drawn.
RwUInt32 RwD3D9PrimitiveCount(RwPrimitiveType type, RwUInt32 count);

// Vertex-buffer manager of the Direct3D 9 driver. Static geometry gets byte ranges
// of shared 128 KB managed buffers, one free-range list per stride. Per-frame
// geometry is appended to four shared 256 KB dynamic buffers used in rotation.
// Default-pool dynamic buffers are released before a device reset and re-created
// for their owners afterwards.
#pragma once

#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

constexpr RwUInt32 rwD3D9STATICVERTEXBUFFERSIZE = 0x20000;
constexpr RwUInt32 rwD3D9SHAREDDYNAMICBUFFERSIZE = 0x40000;
constexpr RwInt32 rwD3D9SHAREDDYNAMICBUFFERS = 4;

RwBool RwD3D9CreateVertexBuffer(RwUInt32 stride, RwUInt32 size, IDirect3DVertexBuffer9** buffer, RwUInt32* offset);
void RwD3D9DestroyVertexBuffer(RwUInt32 stride, RwUInt32 size, IDirect3DVertexBuffer9* buffer, RwUInt32 offset);

RwBool RwD3D9CreateDynamicVertexBuffer(RwUInt32 size, IDirect3DVertexBuffer9** slot);
void RwD3D9DestroyDynamicVertexBuffer(IDirect3DVertexBuffer9* buffer);
RwBool RwD3D9DynamicVertexBufferLock(RwUInt32 stride, RwUInt32 count, IDirect3DVertexBuffer9** buffer, void** data,
                                     RwUInt32* baseIndex);
RwBool RwD3D9DynamicVertexBufferUnlock(IDirect3DVertexBuffer9* buffer);

RwBool RwD3D9VertexBufferManagerOpen(void);
void RwD3D9VertexBufferManagerClose(void);
RwBool RwD3D9CreateSharedDynamicVertexBuffers(void);
void RwD3D9DynamicVertexBufferNewFrame(void);
void RwD3D9DynamicVertexBufferRelease(void);
RwBool RwD3D9DynamicVertexBufferRestore(void);

// What the shared dynamic buffers hold now (for tests and diagnostics).
struct RwD3D9SharedDynamicBufferInfo {
    RwInt32 current;
    RwUInt32 used[rwD3D9SHAREDDYNAMICBUFFERS];
    RwUInt32 size[rwD3D9SHAREDDYNAMICBUFFERS];
    IDirect3DVertexBuffer9* buffer[rwD3D9SHAREDDYNAMICBUFFERS];
};
void RwD3D9GetSharedDynamicBufferInfo(RwD3D9SharedDynamicBufferInfo* info);
// Number of free ranges of a stride (0 for an unknown stride).
RwInt32 RwD3D9VertexBufferFreeRangeCount(RwUInt32 stride);

// Binding caches of the Direct3D 9 driver: render targets, the depth-stencil
// surface, the vertex declaration and shaders, the vertex streams and the index
// buffer are set only when they differ from the last value handed to the device.
// The two draw wrappers flush the queued render states first.
#pragma once

#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

struct RwRaster;

// A vertex stream as instanced geometry keeps it; the binding uses the first three fields.
struct RwD3D9VertexStream {
    IDirect3DVertexBuffer9* vertexBuffer;
    RwUInt32 offset;
    RwUInt32 stride;
    RwUInt16 elementFlags;  // geometry lock bits of the elements the stream carries
    RwUInt8 managed;        // 1: space in the shared managed buffers; 0: a dynamic buffer
    RwUInt8 sharedDynamic;  // 1: space taken from the shared dynamic buffers at each fill
};

// The cached bindings; pipeline code reads them and updates them with the same rule.
struct RwD3D9BindingCache {
    IDirect3DSurface9* renderTarget[4];
    IDirect3DSurface9* depthStencil;
    IDirect3DVertexDeclaration9* vertexDeclaration;
    RwUInt32 fvf;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    IDirect3DIndexBuffer9* indexBuffer;
    RwD3D9VertexStream stream[4];
};
extern RwD3D9BindingCache RwD3D9Bindings;

RwBool RwD3D9SetRenderTargetSurface(RwUInt32 index, IDirect3DSurface9* surface);
RwBool RwD3D9SetRenderTarget(RwUInt32 index, RwRaster* raster);
void RwD3D9SetDepthStencilSurface(IDirect3DSurface9* surface);
void RwD3D9SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
void RwD3D9SetFVF(RwUInt32 fvf);
void RwD3D9SetVertexShader(IDirect3DVertexShader9* shader);
void RwD3D9SetPixelShader(IDirect3DPixelShader9* shader);
void RwD3D9SetStreamSource(RwUInt32 stream, IDirect3DVertexBuffer9* vertexBuffer, RwUInt32 offset, RwUInt32 stride);
void RwD3D9SetStreams(const RwD3D9VertexStream streams[2], RwBool useOffsets);
void RwD3D9SetIndices(IDirect3DIndexBuffer9* indexBuffer);

void RwD3D9DrawIndexedPrimitive(D3DPRIMITIVETYPE type, RwInt32 baseVertexIndex, RwUInt32 minIndex, RwUInt32 numVertices,
                                RwUInt32 startIndex, RwUInt32 primitiveCount);
void RwD3D9DrawPrimitive(D3DPRIMITIVETYPE type, RwUInt32 startVertex, RwUInt32 primitiveCount);

RwBool RwD3D9CreateIndexBuffer(RwUInt32 indexCount, IDirect3DIndexBuffer9** out);
RwBool RwD3D9CreateVertexShader(const RwUInt32* tokens, IDirect3DVertexShader9** out);
RwBool RwD3D9CreatePixelShader(const RwUInt32* tokens, IDirect3DPixelShader9** out);
void RwD3D9DeleteShader(IUnknown* shader);

// The declaration, FVF, shader, index-buffer and stream caches become unknown.
void RwD3D9ResetBindingCaches(void);
// Render targets and the depth-stencil surface become null (device start).
void RwD3D9ResetRenderTargetCaches(void);

/*
 * Filters binding calls to the Direct3D 9 device through one shared record, RwD3D9Bindings. A set
 * call that matches the record returns at once; otherwise it goes to the device and updates the
 * record. Render targets and depth are recorded after success, while declaration, FVF and shaders
 * are marked unknown first, so a failed call is tried again next time. Streams and indices are
 * recorded before the device call. The reset functions bring the record back in line when the
 * device loses its bindings.
 */
#include "engine/d3d9/d3d9_binding.h"

#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"

// Zero-initialised, so null pointers and FVF 0 count as already bound until
// RwD3D9ResetBindingCaches marks them unknown.
RwD3D9BindingCache RwD3D9Bindings = {};

namespace {

// All ones: never the address of a real object.
template <class T>
T* Unknown() {
    // A field holding this value differs from null as well, so even unbinding reaches the device
    // after a reset.
    return reinterpret_cast<T*>(~(uintptr_t)0);
}

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

}  // namespace

// index must be below 4, the size of the renderTarget array; it is not checked here. The record
// adds no reference to the surface.
RwBool RwD3D9SetRenderTargetSurface(RwUInt32 index, IDirect3DSurface9* surface) {
    if (RwD3D9Bindings.renderTarget[index] == surface) return TRUE;
    if (Device() == nullptr || FAILED(Device()->SetRenderTarget(index, surface))) return FALSE;
    RwD3D9Bindings.renderTarget[index] = surface;
    return TRUE;
}

RwBool RwD3D9SetRenderTarget(RwUInt32 index, RwRaster* raster) {
    if (raster == nullptr) return RwD3D9SetRenderTargetSurface(index, nullptr);
    IDirect3DSurface9* surface = RwD3D9RasterGetSurface(RwD3D9RasterTopLevel(raster));
    const RwBool ok = RwD3D9SetRenderTargetSurface(index, surface);
    // RwD3D9RasterGetSurface hands over a reference, which is dropped here; a bound surface is
    // kept alive by the device's own reference.
    if (surface) surface->Release();
    return ok;
}

void RwD3D9SetDepthStencilSurface(IDirect3DSurface9* surface) {
    if (RwD3D9Bindings.depthStencil == surface) return;
    if (Device() && SUCCEEDED(Device()->SetDepthStencilSurface(surface))) RwD3D9Bindings.depthStencil = surface;
}

void RwD3D9SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    if (RwD3D9Bindings.vertexDeclaration == declaration) return;
    RwD3D9Bindings.vertexDeclaration = Unknown<IDirect3DVertexDeclaration9>();
    // A declaration replaces the FVF on the device. Without this, setting FVF A, then a
    // declaration, then A again would skip the last call and draw with the declaration.
    RwD3D9Bindings.fvf = ~0u;
    if (Device() && SUCCEEDED(Device()->SetVertexDeclaration(declaration)))
        RwD3D9Bindings.vertexDeclaration = declaration;
}

// The value ~0u is reserved as the unknown mark, so it can't be used as a real FVF.
void RwD3D9SetFVF(RwUInt32 fvf) {
    if (RwD3D9Bindings.fvf == fvf) return;
    RwD3D9Bindings.fvf = ~0u;
    // Setting an FVF replaces the device's declaration.
    RwD3D9Bindings.vertexDeclaration = Unknown<IDirect3DVertexDeclaration9>();
    if (Device() && SUCCEEDED(Device()->SetFVF(fvf))) RwD3D9Bindings.fvf = fvf;
}

void RwD3D9SetVertexShader(IDirect3DVertexShader9* shader) {
    if (RwD3D9Bindings.vertexShader == shader) return;
    RwD3D9Bindings.vertexShader = Unknown<IDirect3DVertexShader9>();
    if (Device() && SUCCEEDED(Device()->SetVertexShader(shader))) RwD3D9Bindings.vertexShader = shader;
}

void RwD3D9SetPixelShader(IDirect3DPixelShader9* shader) {
    if (RwD3D9Bindings.pixelShader == shader) return;
    RwD3D9Bindings.pixelShader = Unknown<IDirect3DPixelShader9>();
    if (Device() && SUCCEEDED(Device()->SetPixelShader(shader))) RwD3D9Bindings.pixelShader = shader;
}

void RwD3D9SetStreamSource(RwUInt32 stream, IDirect3DVertexBuffer9* vertexBuffer, RwUInt32 offset, RwUInt32 stride) {
    RwD3D9VertexStream& s = RwD3D9Bindings.stream[stream];
    if (s.vertexBuffer == vertexBuffer && s.offset == offset && s.stride == stride) return;
    // The last three fields play no part in the comparison above and are cleared here.
    s = {vertexBuffer, offset, stride, 0, 0, 0};
    if (Device()) Device()->SetStreamSource(stream, vertexBuffer, offset, stride);
}

void RwD3D9SetStreams(const RwD3D9VertexStream streams[2], RwBool useOffsets) {
    for (RwUInt32 i = 0; i < 2; ++i) {
        const RwD3D9VertexStream& s = streams[i];
        if (s.vertexBuffer)
            RwD3D9SetStreamSource(i, s.vertexBuffer, useOffsets ? s.offset : 0, s.stride);
        else if (RwD3D9Bindings.stream[i].vertexBuffer != nullptr)
            RwD3D9SetStreamSource(i, nullptr, 0, 0);
    }
}

void RwD3D9SetIndices(IDirect3DIndexBuffer9* indexBuffer) {
    if (RwD3D9Bindings.indexBuffer == indexBuffer) return;
    RwD3D9Bindings.indexBuffer = indexBuffer;
    if (Device()) Device()->SetIndices(indexBuffer);
}

void RwD3D9DrawIndexedPrimitive(D3DPRIMITIVETYPE type, RwInt32 baseVertexIndex, RwUInt32 minIndex, RwUInt32 numVertices,
                                RwUInt32 startIndex, RwUInt32 primitiveCount) {
    RwD3D9FlushRenderStates();
    if (Device())
        Device()->DrawIndexedPrimitive(type, baseVertexIndex, minIndex, numVertices, startIndex, primitiveCount);
}

void RwD3D9DrawPrimitive(D3DPRIMITIVETYPE type, RwUInt32 startVertex, RwUInt32 primitiveCount) {
    RwD3D9FlushRenderStates();
    if (Device()) Device()->DrawPrimitive(type, startVertex, primitiveCount);
}

RwBool RwD3D9CreateIndexBuffer(RwUInt32 indexCount, IDirect3DIndexBuffer9** out) {
    if (Device() == nullptr) return FALSE;
    // Indices are 16-bit, two bytes each: 36 indices take 72 bytes. Managed buffers survive a
    // device Reset, so they need no restore step. The caller owns the reference in out.
    return SUCCEEDED(Device()->CreateIndexBuffer(indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                                 out, nullptr))
               ? TRUE
               : FALSE;
}

RwBool RwD3D9CreateVertexShader(const RwUInt32* tokens, IDirect3DVertexShader9** out) {
    if (Device() == nullptr || FAILED(Device()->CreateVertexShader(reinterpret_cast<const DWORD*>(tokens), out)))
        return FALSE;
    // Forces the next RwD3D9SetVertexShader to reach the device, even if the new object has the
    // address that was recorded.
    RwD3D9Bindings.vertexShader = Unknown<IDirect3DVertexShader9>();
    return TRUE;
}

RwBool RwD3D9CreatePixelShader(const RwUInt32* tokens, IDirect3DPixelShader9** out) {
    if (Device() == nullptr) return FALSE;
    return SUCCEEDED(Device()->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens), out)) ? TRUE : FALSE;
}

void RwD3D9DeleteShader(IUnknown* shader) {
    if (shader) shader->Release();
}

// Render targets and depth are left out: RwD3D9ReleaseDeviceResources calls this first and then
// still rebinds them through their records.
void RwD3D9ResetBindingCaches(void) {
    RwD3D9BindingCache& c = RwD3D9Bindings;
    c.fvf = ~0u;
    c.vertexDeclaration = Unknown<IDirect3DVertexDeclaration9>();
    c.vertexShader = Unknown<IDirect3DVertexShader9>();
    c.pixelShader = Unknown<IDirect3DPixelShader9>();
    c.indexBuffer = Unknown<IDirect3DIndexBuffer9>();
    for (RwD3D9VertexStream& s : c.stream)
        s = {Unknown<IDirect3DVertexBuffer9>(), 0, 0, 0, 0, 0};
}

void RwD3D9ResetRenderTargetCaches(void) {
    for (IDirect3DSurface9*& rt : RwD3D9Bindings.renderTarget)
        rt = nullptr;
    RwD3D9Bindings.depthStencil = nullptr;
}

/*
 * Draws immediate-mode 2D lines, triangles and primitives from vertices the caller already has in
 * screen space. A draw copies its vertices into a dynamic vertex buffer, shifted by the target
 * raster's offset, then sets the fixed-function states and issues the Direct3D call. The position
 * of the upload is kept in g_im2d, which links the lock, the state set-up and the draw, so these
 * steps must stay in that order. Buffers and declaration are created when the device starts and
 * released when it stops.
 */
#include "engine/d3d9/d3d9_im2d.h"

#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"

const RwEngineModule rwIm2DModule = {rwID_IM2DMODULE, 0, RwIm2DOpen, RwIm2DClose};

namespace {

// Dynamic usage is what permits the discard and no-overwrite locks below. The buffers are
// write-only, so code must fill locked memory and not read it back.
constexpr DWORD kBufferUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP | D3DUSAGE_WRITEONLY;
// Discarding hands out fresh storage while the device may still be reading the old contents, so
// wrapping round does not wait for it.
constexpr DWORD kDiscardLock = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
// A promise not to touch data already handed to the device. It holds because the next-free
// positions move past each draw's data.
constexpr DWORD kAppendLock = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
// An own vertex buffer is worth it only on a device with this much texture memory.
constexpr UINT kOwnBufferTextureMemory = 0x800000;
constexpr RwUInt32 kStride = sizeof(RwIm2DVertex);

// Engine primitive types 0 to 6 as device types.
constexpr D3DPRIMITIVETYPE kPrimitiveTypes[7] = {
    (D3DPRIMITIVETYPE)0, D3DPT_LINELIST,    D3DPT_LINESTRIP, D3DPT_TRIANGLELIST,
    D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN, D3DPT_POINTLIST,
};

// The position is already transformed, so the device applies no matrices to it. Offsets follow the
// sizes: 16 bytes of position, 4 of colour at 16, 8 of texture coordinates at 20. They must match
// RwIm2DVertex, whose size is the stride.
constexpr D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

struct Im2DState {
    RwBool ownBuffer;
    IDirect3DVertexBuffer9* vertexBuffer;  // the own buffer, or the shared one of the last lock
    // Between a lock and the end of its draw this is the first vertex of that upload; the draw
    // then adds its count.
    RwUInt32 nextFreeVertex;
    IDirect3DIndexBuffer9* indexBuffer;
    RwUInt32 nextFreeIndex;
    IDirect3DVertexDeclaration9* declaration;
};
Im2DState g_im2d = {};

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

// The range test protects the table read. A type outside it gives 0, and RwD3D9PrimitiveCount
// gives 0 primitives for it too.
D3DPRIMITIVETYPE DeviceType(RwPrimitiveType type) {
    return (type >= 0 && type <= rwPRIMTYPEPOINTLIST) ? kPrimitiveTypes[type] : (D3DPRIMITIVETYPE)0;
}

// The raster being drawn into: the open camera's frame buffer, else the current context.
const RwRaster* TargetRaster() {
    if (const RwCamera* camera = RwD3D9Globals.currentCamera) return camera->frameBuffer;
    return RwRasterGetCurrentContext();
}

// Room for n vertices in a vertex buffer: the own one as a ring, else the shared ones.
void* LockVertices(RwUInt32 n) {
    void* data = nullptr;
    if (g_im2d.ownBuffer) {
        HRESULT hr;
        // If the buffer held 1000 vertices and 990 were used, a request for 20 would start again
        // at 0 with a discard, while one for 10 would still be appended.
        if (g_im2d.nextFreeVertex + n > rwD3D9IM2DOWNBUFFERVERTICES) {
            g_im2d.nextFreeVertex = 0;
            hr = g_im2d.vertexBuffer->Lock(0, n * kStride, &data, kDiscardLock);
        } else {
            hr = g_im2d.vertexBuffer->Lock(g_im2d.nextFreeVertex * kStride, n * kStride, &data, kAppendLock);
        }
        return SUCCEEDED(hr) ? data : nullptr;
    }
    // The manager fills in the buffer, the address and the first vertex through these pointers, so
    // the shared buffer may change from one draw to the next.
    if (!RwD3D9DynamicVertexBufferLock(kStride, n, &g_im2d.vertexBuffer, &data, &g_im2d.nextFreeVertex)) {
        // A failed lock leaves nothing locked.
        return nullptr;
    }
    return data;
}

// Copies vertex source[i] (or source[indices[i]] when indices are given) for i < n,
// moved by the target raster's offset in its parent.
void CopyVertices(RwIm2DVertex* out, const RwIm2DVertex* source, const RwUInt16* indices, RwUInt32 n) {
    const RwRaster* raster = TargetRaster();
    const RwInt16 dx = raster ? raster->nOffsetX : 0;
    const RwInt16 dy = raster ? raster->nOffsetY : 0;
    // With no offset and no indices the vertices go over in one block copy. Otherwise they are
    // copied singly.
    if (dx == 0 && dy == 0 && indices == nullptr) {
        std::memcpy(out, source, n * kStride);
        return;
    }
    const RwReal fx = (RwReal)dx, fy = (RwReal)dy;
    for (RwUInt32 i = 0; i < n; ++i) {
        // The whole vertex is copied first and the offset added to the copy, leaving the caller's
        // array unchanged. With an offset of 16,8 a vertex at 10,10 is drawn at 26,18.
        out[i] = source[indices ? indices[i] : i];
        out[i].x += fx;
        out[i].y += fy;
    }
}

// Uploads n vertices and leaves the vertex buffer unlocked; false when the lock failed.
bool Upload(const RwIm2DVertex* source, const RwUInt16* indices, RwUInt32 n) {
    if (Device() == nullptr) return false;
    auto* out = static_cast<RwIm2DVertex*>(LockVertices(n));
    if (out == nullptr) return false;
    CopyVertices(out, source, indices, n);
    // Direct3D cannot draw from a buffer that is still locked, so it is unlocked before the states
    // and the draw.
    g_im2d.vertexBuffer->Unlock();
    return true;
}

// Uploads n vertices and draws them as count primitives of a device type.
RwBool Draw(D3DPRIMITIVETYPE type, const RwIm2DVertex* source, const RwUInt16* indices, RwUInt32 n, RwUInt32 count) {
    if (!Upload(source, indices, n)) return FALSE;
    // Must follow the upload, because it binds g_im2d.vertexBuffer, which the lock may just have
    // replaced.
    RwD3D9Im2DSetStates();
    const HRESULT hr = Device()->DrawPrimitive(type, g_im2d.nextFreeVertex, count);
    // Advanced even if the draw call failed: the vertices were written, and the space counts as
    // used.
    g_im2d.nextFreeVertex += n;
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

void ReleaseIndexBuffer() {
    if (g_im2d.indexBuffer) g_im2d.indexBuffer->Release();
    g_im2d.indexBuffer = nullptr;
}

}  // namespace

// Seven vertices make 2 separate triangles, with one vertex left over, or 5 in a strip or fan. The
// comparisons keep the unsigned subtraction from wrapping when there are too few vertices.
RwUInt32 RwD3D9PrimitiveCount(RwPrimitiveType type, RwUInt32 count) {
    switch (type) {
    case rwPRIMTYPELINELIST: return count / 2;
    case rwPRIMTYPEPOLYLINE: return count > 1 ? count - 1 : 0;
    case rwPRIMTYPETRILIST: return count / 3;
    case rwPRIMTYPETRISTRIP:
    case rwPRIMTYPETRIFAN: return count > 2 ? count - 2 : 0;
    default: return 0;
    }
}

// The two numbers act as indices for the copy, so just two vertices are uploaded however long the
// array is; numVertices serves the bounds check.
RwBool RwIm2DRenderLine(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2) {
    if (vertices == nullptr || vert1 < 0 || vert2 < 0 || vert1 >= numVertices || vert2 >= numVertices) return FALSE;
    const RwUInt16 indices[2] = {(RwUInt16)vert1, (RwUInt16)vert2};
    return Draw(D3DPT_LINELIST, vertices, indices, 2, 1);
}

// Works like the line: the three chosen vertices are gathered into the buffer and drawn as a list
// of one triangle.
RwBool RwIm2DRenderTriangle(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2, RwInt32 vert3) {
    if (vertices == nullptr || vert1 < 0 || vert2 < 0 || vert3 < 0 || vert1 >= numVertices || vert2 >= numVertices ||
        vert3 >= numVertices)
        return FALSE;
    const RwUInt16 indices[3] = {(RwUInt16)vert1, (RwUInt16)vert2, (RwUInt16)vert3};
    return Draw(D3DPT_TRIANGLELIST, vertices, indices, 3, 1);
}

RwBool RwIm2DRenderPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices, RwInt32 numVertices) {
    if (vertices == nullptr || numVertices <= 0) return FALSE;
    const RwUInt32 n = (RwUInt32)numVertices;
    return Draw(DeviceType(primType), vertices, nullptr, n, RwD3D9PrimitiveCount(primType, n));
}

// Chooses between two ways. Short index lists are expanded into plain vertices; longer ones upload
// the vertices once and use the index buffer.
RwBool RwIm2DRenderIndexedPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices, RwInt32 numVertices,
                                    RwUInt16* indices, RwInt32 numIndices) {
    if (vertices == nullptr || indices == nullptr || numVertices <= 0 || numIndices <= 0) return FALSE;
    const RwUInt32 n = (RwUInt32)numVertices, m = (RwUInt32)numIndices;
    const D3DPRIMITIVETYPE type = DeviceType(primType);
    const RwUInt32 count = RwD3D9PrimitiveCount(primType, m);
    // No more indices than vertices: drawing the indexed vertices as a list spares an index lock.
    if (m <= n) {
        for (RwUInt32 i = 0; i < m; ++i)
            if (indices[i] >= n) return FALSE;  // the copy would read past the caller's array
        return Draw(type, vertices, indices, m, count);
    }

    if (!Upload(vertices, nullptr, n)) return FALSE;
    if (g_im2d.indexBuffer == nullptr || m > rwD3D9IM2DINDEXBUFFERINDICES) return FALSE;
    void* data = nullptr;
    HRESULT hr;
    // The same ring scheme as for the vertices: append while there is room, else discard and start
    // at 0. Requests larger than the whole buffer were turned away above.
    if (g_im2d.nextFreeIndex + m > rwD3D9IM2DINDEXBUFFERINDICES) {
        g_im2d.nextFreeIndex = 0;
        hr = g_im2d.indexBuffer->Lock(0, m * sizeof(RwUInt16), &data, kDiscardLock);
    } else {
        hr =
            g_im2d.indexBuffer->Lock(g_im2d.nextFreeIndex * sizeof(RwUInt16), m * sizeof(RwUInt16), &data, kAppendLock);
    }
    if (FAILED(hr) || data == nullptr) return FALSE;
    std::memcpy(data, indices, m * sizeof(RwUInt16));
    g_im2d.indexBuffer->Unlock();
    RwD3D9Im2DSetStates();
    RwD3D9SetIndices(g_im2d.indexBuffer);
    // The indices stay as the caller numbered them, from 0. The base vertex moves them to the
    // upload: with nextFreeVertex at 100, index 3 reads vertex 103.
    hr = Device()->DrawIndexedPrimitive(type, (INT)g_im2d.nextFreeVertex, 0, n, g_im2d.nextFreeIndex, count);
    g_im2d.nextFreeIndex += m;
    g_im2d.nextFreeVertex += n;
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

// Selects the fixed-function path with clipping and lighting off. Other drawing code may have
// changed these states in between, so they are set again for each draw. The stream is bound at
// offset 0 because the draw calls pass the first vertex themselves. The flush comes last so that
// it covers the settings above it.
void RwD3D9Im2DSetStates(void) {
    RwD3D9SetVertexDeclaration(g_im2d.declaration);
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetRenderState(D3DRS_CLIPPING, FALSE);
    RwD3D9SetRenderState(D3DRS_LIGHTING, FALSE);
    RwD3D9ImmediateSetTextureStage();
    RwD3D9SetStreamSource(0, g_im2d.vertexBuffer, 0, kStride);
    RwD3D9FlushRenderStates();
}

// With a raster on stage 0, texture and vertex colour are multiplied; without one, the vertex
// colour passes through alone. In the second case the first arguments can stay as they were,
// because the operation ignores them.
void RwD3D9ImmediateSetTextureStage(void) {
    if (RwD3D9GetCurrentRaster(0) != nullptr) {
        RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        RwD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
        RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Needs the device and its capabilities, which Start reads beforehand. An own vertex buffer is
// tried only without hardware transform and lighting; if it cannot be created, drawing falls back
// to the shared buffers and this is no failure.
RwBool RwD3D9Im2DCreateResources(void) {
    IDirect3DDevice9* device = Device();
    g_im2d.ownBuffer = FALSE;
    if (device == nullptr) return FALSE;
    if (!(RwD3D9Globals.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
        device->GetAvailableTextureMem() > kOwnBufferTextureMemory) {
        IDirect3DVertexBuffer9* vb = nullptr;
        if (SUCCEEDED(
                device->CreateVertexBuffer(rwD3D9IM2DOWNBUFFERSIZE, kBufferUsage, 0, D3DPOOL_DEFAULT, &vb, nullptr))) {
            g_im2d.vertexBuffer = vb;
            g_im2d.ownBuffer = TRUE;
            g_im2d.nextFreeVertex = 0;
        }
    }
    g_im2d.nextFreeIndex = 0;
    if (FAILED(device->CreateIndexBuffer(rwD3D9IM2DINDEXBUFFERINDICES * sizeof(RwUInt16), kBufferUsage, D3DFMT_INDEX16,
                                         D3DPOOL_DEFAULT, &g_im2d.indexBuffer, nullptr))) {
        // Nulled so that the clean-up does not release a pointer the failed call may have left.
        // The clean-up also frees the own vertex buffer made above.
        g_im2d.indexBuffer = nullptr;
        RwD3D9Im2DReleaseResources();
        return FALSE;
    }
    RwD3D9CreateVertexDeclaration(kElements, &g_im2d.declaration);
    return TRUE;
}

// Fields are tested before release and cleared after it, so a repeated call does nothing. It has
// to run while the device still exists, as RwD3D9DeviceStop arranges.
void RwD3D9Im2DReleaseResources(void) {
    if (g_im2d.declaration) RwD3D9DeleteVertexDeclaration(g_im2d.declaration);
    g_im2d.declaration = nullptr;
    // Tested before the flag is cleared below, since ownBuffer alone tells whether this reference
    // is ours to drop.
    if (g_im2d.ownBuffer && g_im2d.vertexBuffer) g_im2d.vertexBuffer->Release();
    g_im2d.ownBuffer = FALSE;
    // A shared buffer belongs to the vertex-buffer manager: only forget it.
    g_im2d.vertexBuffer = nullptr;
    g_im2d.nextFreeVertex = 0;
    ReleaseIndexBuffer();
    g_im2d.nextFreeIndex = 0;
}

// The buffer pointers are handed out without an added reference, so the caller must not release
// them or keep them past a device stop.
void RwD3D9Im2DGetInfo(RwD3D9Im2DInfo* info) {
    *info = {g_im2d.ownBuffer, g_im2d.vertexBuffer, g_im2d.nextFreeVertex, g_im2d.indexBuffer, g_im2d.nextFreeIndex};
}

// Opening and closing the module pass the instance through untouched, because the resources follow
// the device's start and stop instead.
void* RwIm2DOpen(void* instance, RwInt32, RwInt32) { return instance; }

void* RwIm2DClose(void* instance, RwInt32, RwInt32) { return instance; }

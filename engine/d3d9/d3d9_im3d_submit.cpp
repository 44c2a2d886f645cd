// The Direct3D 9 submit node of immediate-mode 3D and the device resources it
// draws with: batches are narrowed to 16- or 24-byte vertices in the shared
// dynamic vertex buffers, indices go to a dynamic index buffer filled as a ring,
// and anything the buffers cannot take goes to the user-pointer draws.
#include <cstring>
#include <initializer_list>

#include "engine/core/rw_pipeline.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_im3d_local.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"

namespace {

// Dynamic usage is what permits the discard and no-overwrite locks below; write-only fits because
// the indices are never read back.
constexpr DWORD kIndexUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
// Discarding gives up the old contents, so the device can supply fresh memory instead of waiting
// for draws that still read the earlier indices.
constexpr DWORD kDiscardLock = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
// No-overwrite promises that indices handed to earlier draws stay untouched. UploadIndices keeps
// the promise by appending from nextFreeIndex.
constexpr DWORD kAppendLock = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;

// Engine primitive types 0 to 5 as device types.
constexpr D3DPRIMITIVETYPE kPrimitiveTypes[6] = {
    (D3DPRIMITIVETYPE)0, D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN,
};

// Mirrors RwIm3DVertex, with the colour at byte 24 and the texture coordinates at 28, because the
// user-pointer draws read the caller's array directly.
constexpr D3DVERTEXELEMENT9 kFullElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
// Mirrors TexturedVertex: without the 12-byte normal the colour moves up to byte 12 and the
// coordinates to 16. The offsets and the struct must change together.
constexpr D3DVERTEXELEMENT9 kTexturedElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
constexpr D3DVERTEXELEMENT9 kUntexturedElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

struct TexturedVertex {
    RwReal x, y, z;
    RwUInt32 colour;
    RwReal u, v;
};
struct UntexturedVertex {
    RwReal x, y, z;
    RwUInt32 colour;
};
static_assert(sizeof(TexturedVertex) == 24 && sizeof(UntexturedVertex) == 16, "device vertex formats");

// The index buffer and the three declarations are created and released here. The vertex buffer is
// only remembered from the last upload, so it is never released through this record.
struct Im3DDeviceState {
    IDirect3DIndexBuffer9* indexBuffer;
    RwUInt32 nextFreeIndex;
    IDirect3DVertexDeclaration9* full;
    IDirect3DVertexDeclaration9* textured;
    IDirect3DVertexDeclaration9* untextured;
    IDirect3DVertexBuffer9* vertexBuffer;  // the shared buffer of the last upload
    // Counted in vertices of the uploaded stride, not in bytes.
    RwUInt32 startVertex;
};
Im3DDeviceState g_im3d = {};

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

// The overloads differ by output type, so Convert serves both formats with one body. The normal is
// dropped in each.
void Narrow(TexturedVertex* out, const RwIm3DVertex& v) { *out = {v.x, v.y, v.z, v.colour, v.u, v.v}; }
void Narrow(UntexturedVertex* out, const RwIm3DVertex& v) { *out = {v.x, v.y, v.z, v.colour}; }

// Writes vertex source[i] (or source[indices[i]]) for i < n in the device format.
template <class Out>
void Convert(void* data, const RwIm3DVertex* source, const RwUInt16* indices, RwUInt32 n) {
    auto* out = static_cast<Out*>(data);
    // The indices are not range-checked here; DrawIndexed does that before it asks for an
    // expansion.
    if (indices) {
        for (RwUInt32 i = 0; i < n; ++i)
            Narrow(&out[i], source[indices[i]]);
    } else {
        for (RwUInt32 i = 0; i < n; ++i)
            Narrow(&out[i], source[i]);
    }
}

// Uploads n device vertices into the shared dynamic buffers and binds stream 0.
bool Upload(const RwIm3DVertex* source, const RwUInt16* indices, RwUInt32 n, bool textured) {
    // n is the number of vertices written: the batch's count for a plain copy, the index count for
    // an expansion. The stride must match the declaration that the submit body has set.
    const RwUInt32 stride = textured ? sizeof(TexturedVertex) : sizeof(UntexturedVertex);
    void* data = nullptr;
    if (!RwD3D9DynamicVertexBufferLock(stride, n, &g_im3d.vertexBuffer, &data, &g_im3d.startVertex) || data == nullptr)
        return false;
    if (textured)
        Convert<TexturedVertex>(data, source, indices, n);
    else
        Convert<UntexturedVertex>(data, source, indices, n);
    RwD3D9DynamicVertexBufferUnlock(g_im3d.vertexBuffer);
    // The stream is bound at offset 0, and the draw calls get the position inside the shared
    // buffer as startVertex.
    RwD3D9SetStreamSource(0, g_im3d.vertexBuffer, 0, stride);
    return true;
}

// Room for m indices in the index buffer as a ring; the start index, or -1.
RwInt32 UploadIndices(const RwUInt16* indices, RwUInt32 m) {
    void* data = nullptr;
    HRESULT hr;
    // With 65000 indices used, 535 more end exactly at 65535 and are appended; 600 would pass the
    // end, so writing restarts at 0 with a discard. The caller makes sure that m alone fits the
    // buffer.
    if (g_im3d.nextFreeIndex + m > rwD3D9IM3DINDEXBUFFERINDICES) {
        g_im3d.nextFreeIndex = 0;
        hr = g_im3d.indexBuffer->Lock(0, m * sizeof(RwUInt16), &data, kDiscardLock);
    } else {
        hr =
            g_im3d.indexBuffer->Lock(g_im3d.nextFreeIndex * sizeof(RwUInt16), m * sizeof(RwUInt16), &data, kAppendLock);
    }
    if (FAILED(hr) || data == nullptr) return -1;
    std::memcpy(data, indices, m * sizeof(RwUInt16));
    g_im3d.indexBuffer->Unlock();
    // The ring position is not advanced here; DrawIndexed adds m once it has issued the draw.
    return (RwInt32)g_im3d.nextFreeIndex;
}

// The user-pointer draws with the full 36-byte vertices, for whatever the buffers could not take.
void FallbackState() {
    // Replaces the narrow declaration set by the submit body. Stream 0 is unbound through the
    // driver's setter because a user-pointer draw leaves it unset on the device, and the driver's
    // bindings have to agree.
    RwD3D9SetVertexDeclaration(g_im3d.full);
    RwD3D9SetStreamSource(0, nullptr, 0, 0);
    RwD3D9FlushRenderStates();
}

void DrawIndexed(const RwIm3DTransformPacket& p, D3DPRIMITIVETYPE type, const RwIm3DRenderPacket& r, bool textured) {
    const RwUInt32 n = p.numVertices, m = r.numIndices;
    const RwUInt32 count = RwD3D9PrimitiveCount(r.primType, m);
    // Small draws skip the index buffer by writing one vertex per index: 3 indices into 10
    // vertices upload 3 vertices instead of 10. A quad with 4 vertices and 6 indices stays
    // indexed, since expanding it would write more vertices. If an expansion cannot be uploaded or
    // drawn, the user-pointer draw follows directly.
    if (m <= n && m <= rwD3D9IM3DEXPANDINDICES) {
        for (RwUInt32 i = 0; i < m; ++i)
            if (r.indices[i] >= n) return;  // the expansion would read past the batch
        if (Upload(p.vertices, r.indices, m, textured)) {
            RwD3D9FlushRenderStates();
            if (SUCCEEDED(Device()->DrawPrimitive(type, g_im3d.startVertex, count))) return;
        }
    } else if (g_im3d.indexBuffer != nullptr && m <= rwD3D9IM3DINDEXBUFFERINDICES &&
               Upload(p.vertices, nullptr, n, textured)) {
        const RwInt32 start = UploadIndices(r.indices, m);
        if (start >= 0) {
            RwD3D9SetIndices(g_im3d.indexBuffer);
            RwD3D9FlushRenderStates();
            // startVertex is the base added to each index, so the caller's indices stay relative
            // to the batch: with a start of 100, index 3 reads vertex 103.
            const HRESULT hr = Device()->DrawIndexedPrimitive(type, (INT)g_im3d.startVertex, 0, n, (UINT)start, count);
            // Advanced even when the draw fails, because the range has already been written.
            g_im3d.nextFreeIndex += m;
            if (SUCCEEDED(hr)) return;
        }
    }
    FallbackState();
    // The indexed user-pointer draw also leaves the device without an index buffer, so the
    // driver's binding is cleared to match.
    if (RwD3D9Bindings.indexBuffer != nullptr) RwD3D9SetIndices(nullptr);
    Device()->DrawIndexedPrimitiveUP(type, 0, n, count, r.indices, D3DFMT_INDEX16, p.vertices, sizeof(RwIm3DVertex));
}

void Draw(const RwIm3DTransformPacket& p, D3DPRIMITIVETYPE type, const RwIm3DRenderPacket& r, bool textured) {
    const RwUInt32 n = p.numVertices;
    const RwUInt32 count = RwD3D9PrimitiveCount(r.primType, n);
    // A failed upload and a failed draw both end in the user-pointer draw below.
    if (Upload(p.vertices, nullptr, n, textured)) {
        RwD3D9FlushRenderStates();
        if (SUCCEEDED(Device()->DrawPrimitive(type, g_im3d.startVertex, count))) return;
    }
    FallbackState();
    Device()->DrawPrimitiveUP(type, count, p.vertices, sizeof(RwIm3DVertex));
}

RwNodeDefinition g_submitNode = {"nodeD3D9SubmitNoLight.csl",
                                 RwD3D9Im3DSubmitNoLightBody,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 0,
                                 0,
                                 nullptr,
                                 nullptr,
                                 0,
                                 nullptr,
                                 0,
                                 0,
                                 0};

}  // namespace

RwNodeDefinition* RwD3D9SubmitNoLightNodeGet(void) { return &g_submitNode; }

RwBool RwD3D9Im3DSubmitNoLightBody(RwPipelineNode*, const RwPipelineParams* params) {
    const RwIm3DTransformPacket* p = RwD3D9Im3DRecordedPacket;
    const auto* r = static_cast<const RwIm3DRenderPacket*>(params->data);
    // Having nothing to draw counts as success, so the pipeline does not report failure. Null
    // vertices mean that the batch was closed after it was recorded.
    if (p == nullptr || p->vertices == nullptr || r == nullptr || Device() == nullptr) return TRUE;
    if (r->primType < rwPRIMTYPELINELIST || r->primType > rwPRIMTYPETRIFAN) return TRUE;
    const bool textured = (p->flags & rwIM3DVERTEXUV) != 0;

    RwD3D9SetVertexAlphaEnable((p->flags & rwIM3DALLOPAQUE) ? FALSE : TRUE);
    RwD3D9SetTransformWorld(p->matrix);
    // The narrowed vertices carry no normals, so lighting is off and the vertex colour is used as
    // given.
    RwD3D9SetRenderState(D3DRS_LIGHTING, FALSE);
    RwD3D9SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    RwD3D9SetRenderState(D3DRS_CLIPPING, (p->flags & rwIM3DNOCLIP) ? FALSE : TRUE);
    RwD3D9ImmediateSetTextureStage();
    RwD3D9SetVertexDeclaration(textured ? g_im3d.textured : g_im3d.untextured);
    // Null shaders select the fixed-function path, where the world matrix and texture stage set
    // above take effect.
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetPixelShader(nullptr);

    // The range test above keeps this lookup inside the table and away from entry 0, which is no
    // device type.
    const D3DPRIMITIVETYPE type = kPrimitiveTypes[r->primType];
    if (p->numVertices == 0) return TRUE;
    if (r->indices != nullptr && r->numIndices > 0)
        DrawIndexed(*p, type, *r, textured);
    else
        Draw(*p, type, *r, textured);
    return TRUE;
}

RwBool RwD3D9Im3DCreateResources(void) {
    IDirect3DDevice9* device = Device();
    g_im3d.nextFreeIndex = 0;
    // With hardware transform the indices live in the default pool, whose resources must be
    // released before a device reset. Otherwise they stay in system memory, where software vertex
    // processing reads them.
    const D3DPOOL pool =
        (RwD3D9Globals.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    if (device == nullptr ||
        FAILED(device->CreateIndexBuffer(rwD3D9IM3DINDEXBUFFERINDICES * sizeof(RwUInt16), kIndexUsage, D3DFMT_INDEX16,
                                         pool, &g_im3d.indexBuffer, nullptr))) {
        // Cleared first so that the release call does not touch a buffer that was never made.
        g_im3d.indexBuffer = nullptr;
        RwD3D9Im3DReleaseResources();
        return FALSE;
    }
    RwD3D9CreateVertexDeclaration(kFullElements, &g_im3d.full);
    RwD3D9CreateVertexDeclaration(kTexturedElements, &g_im3d.textured);
    RwD3D9CreateVertexDeclaration(kUntexturedElements, &g_im3d.untextured);
    return TRUE;
}

// Each pointer is tested and then cleared, so this may run twice or before anything was created,
// as when RwIm3DOpen unwinds a failure.
void RwD3D9Im3DReleaseResources(void) {
    if (g_im3d.indexBuffer) g_im3d.indexBuffer->Release();
    g_im3d.indexBuffer = nullptr;
    g_im3d.nextFreeIndex = 0;
    for (IDirect3DVertexDeclaration9** d : {&g_im3d.untextured, &g_im3d.textured, &g_im3d.full}) {
        if (*d) RwD3D9DeleteVertexDeclaration(*d);
        *d = nullptr;
    }
    // Forgotten rather than released, as it belongs to the shared dynamic buffers.
    g_im3d.vertexBuffer = nullptr;
    g_im3d.startVertex = 0;
}

// The buffer pointer is copied without adding a reference, so the caller must not release it.
void RwD3D9Im3DGetInfo(RwD3D9Im3DInfo* info) { *info = {g_im3d.indexBuffer, g_im3d.nextFreeIndex}; }

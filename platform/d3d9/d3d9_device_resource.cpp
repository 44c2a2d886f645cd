// Creation of textures, cube textures, buffers and surfaces, with the size,
// format and pool checks of Direct3D 9. Nothing on the rasterizer workers
// can use a resource that is only being made: creation never waits for them.

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

namespace {

// Creates resources along one common path: the output pointer is tested and set to null, the
// arguments are checked, the resource is registered with ResourceCreated, and a new object is
// handed back. Because the output is cleared before the other checks, a refused request leaves
// null there and not a stale pointer. Textures are checked against caps_ and adapterConfig_, while
// buffers need only size, pool and format rules. Standalone surfaces share NewCountedSurface,
// which does their registration.
bool IsPow2(UINT v) { return v && !(v & (v - 1)); }

}  // namespace

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
    TRACE_STATE("CreateTexture", "%u, %u, %u, %u, %u, %u", width, height, levels, usage, static_cast<UINT>(format),
                static_cast<UINT>(pool));
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if ((caps_.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height) return D3DERR_INVALIDCALL;
    // With the conditional capability, sizes that are not powers of two pass only with a single
    // level: 100 by 64 is accepted with levels 1, but refused with levels 0, which asks for a full
    // mip chain.
    if ((caps_.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPow2(width) || !IsPow2(height)) &&
        !((caps_.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && levels == 1))
        return D3DERR_INVALIDCALL;
    // Render targets and depth textures may live only in the default pool.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    // FAILED is used on purpose in place of a comparison with D3D_OK: D3DOK_NOAUTOGEN is a success
    // code, so a format that merely lacks automatic mipmaps gets past this check.
    if (FAILED(AdapterCheckFormat(adapterConfig_,
                                  usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP),
                                  D3DRTYPE_TEXTURE, format)))
        return D3DERR_INVALIDCALL;
    // Automatic mipmaps are a request and not a requirement. If the adapter answers anything but
    // D3D_OK, the flag is removed and the texture is still created, without them.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) &&
        AdapterCheckFormat(adapterConfig_, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, format) != D3D_OK)
        usage &= ~D3DUSAGE_AUTOGENMIPMAP;
    // Registration follows the last check that can refuse, so a rejected request is never counted.
    ResourceCreated(pool, 1);
    *texture = new Texture(this, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** cubeTexture, HANDLE*) {
    TRACE_STATE("CreateCubeTexture", "%u, %u, %u, %u, %u", edgeLength, levels, usage, static_cast<UINT>(format),
                static_cast<UINT>(pool));
    if (!cubeTexture) return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    if (!(caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_INVALIDCALL;
    // The faces are square, so the width limit alone is enough.
    if (edgeLength == 0 || edgeLength > caps_.MaxTextureWidth) return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    // The depth usage bit is left out of the query, and depth formats are turned down separately,
    // whatever the adapter would say about them.
    if (FAILED(AdapterCheckFormat(adapterConfig_, usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP),
                                  D3DRTYPE_CUBETEXTURE, format)) ||
        FormatIsDepth(format))
        return D3DERR_INVALIDCALL;
    // Same fallback as in CreateTexture: the flag is dropped and creation goes on.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) &&
        AdapterCheckFormat(adapterConfig_, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_CUBETEXTURE, format) != D3D_OK)
        usage &= ~D3DUSAGE_AUTOGENMIPMAP;
    ResourceCreated(pool, 1);
    *cubeTexture = new CubeTexture(this, edgeLength, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                                   HANDLE*) {
    TRACE_STATE("CreateVertexBuffer", "%u, %u, %u, %u", length, usage, fvf, static_cast<UINT>(pool));
    if (!vb) return D3DERR_INVALIDCALL;
    *vb = nullptr;
    // The length is in bytes, and the limit of 0x10000000, which is 256 MiB, is itself still
    // allowed.
    if (length == 0 || length > 0x10000000u) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    ResourceCreated(pool, 1);
    *vb = new VertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                                  HANDLE*) {
    TRACE_STATE("CreateIndexBuffer", "%u, %u, %u, %u", length, usage, static_cast<UINT>(format),
                static_cast<UINT>(pool));
    if (!ib) return D3DERR_INVALIDCALL;
    *ib = nullptr;
    if (length == 0 || length > 0x10000000u) return D3DERR_INVALIDCALL;
    // Indices are either 16 or 32 bits wide; no other format can describe an index buffer.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    ResourceCreated(pool, 1);
    *ib = new IndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

namespace {

// Builds a surface that belongs to no texture or swap chain. It sets counted_, calls Bind on the
// device and registers the pool, three steps that CreateImplicitResources does not take for the
// automatic depth surface. A new kind of standalone surface should be made through here as well.
Surface* NewCountedSurface(Device* device, UINT w, UINT h, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable) {
    Surface* s = new Surface(device, w, h, format, usage, pool, lockable);
    s->counted_ = true;
    device->Bind();
    device->ResourceCreated(pool, 1);
    return s;
}

}  // namespace

// The multisample type and quality are accepted but ignored, so the surface is made the same way
// whatever is asked for.
HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL lockable,
                                   IDirect3DSurface9** surface, HANDLE*) {
    TRACE_STATE("CreateRenderTarget", "%u, %u, %u, %d", width, height, static_cast<UINT>(format), lockable);
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Standalone surfaces are held to a fixed 16384 per side, the same bound as back buffers, and
    // not to the texture limits in caps_.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    if (FAILED(AdapterCheckFormat(adapterConfig_, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format)))
        return D3DERR_INVALIDCALL;
    *surface = NewCountedSurface(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != 0);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                          IDirect3DSurface9** surface, HANDLE*) {
    TRACE_STATE("CreateDepthStencilSurface", "%u, %u, %u", width, height, static_cast<UINT>(format));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    // Stricter than the render target check: any answer other than D3D_OK refuses the format,
    // success codes included.
    if (AdapterCheckFormat(adapterConfig_, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    // The caller has no say in locking here; it follows from the format, and only these two depth
    // formats allow it.
    bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    *surface = NewCountedSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, lockable);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE*) {
    TRACE_STATE("CreateOffscreenPlainSurface", "%u, %u, %u, %u", width, height, static_cast<UINT>(format),
                static_cast<UINT>(pool));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Plain surfaces may go in any pool but the managed one.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    // The adapter is not asked: a format that FormatDescribe knows and that holds no depth is
    // enough. The surface is then made lockable with no usage flags.
    if (!FormatDescribe(format, nullptr) || FormatIsDepth(format)) return D3DERR_INVALIDCALL;
    *surface = NewCountedSurface(this, width, height, format, 0, pool, true);
    return D3D_OK;
}

}  // namespace swd3d

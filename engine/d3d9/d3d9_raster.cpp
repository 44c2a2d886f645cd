// The raster extension as far as cameras, depth buffers and textures need it:
// the device resource behind a raster and the list of rasters whose resources
// live in the default pool.
#include "engine/d3d9/d3d9_raster.h"

#include <cstring>

#include "engine/core/rw_freelist.h"
#include "engine/d3d9/d3d9_device.h"
#include "platform/win32/win32.h"

namespace {

constexpr RwUInt32 kListHint = 0x30411;

struct VideoRasterEntry {
    RwRaster* raster;
    VideoRasterEntry* next;
};

RwInt32 g_extOffset = -1;
RwFreeList* g_listPool = nullptr;
VideoRasterEntry* g_videoRasters = nullptr;

struct FormatEntry {
    D3DFORMAT format;
    RwInt32 depth;
    RwUInt8 alpha;
};
// Indexed by bits 8-11 of the engine format word.
constexpr FormatEntry kRasterFormats[11] = {
    {D3DFMT_UNKNOWN, 0, 0}, {D3DFMT_A1R5G5B5, 16, 1}, {D3DFMT_R5G6B5, 16, 0},   {D3DFMT_A4R4G4B4, 16, 1},
    {D3DFMT_L8, 8, 0},      {D3DFMT_A8R8G8B8, 32, 1}, {D3DFMT_X8R8G8B8, 32, 0}, {D3DFMT_D16, 16, 0},
    {D3DFMT_D24X8, 32, 0},  {D3DFMT_D32, 32, 0},      {D3DFMT_X1R5G5B5, 16, 0},
};

void* Ext(void* object, RwInt32 offset) { return static_cast<RwUInt8*>(object) + offset; }

void* ExtConstructor(void* object, RwInt32 offset, RwInt32) {
    auto* ext = static_cast<RwD3D9Raster*>(Ext(object, offset));
    ext->swapChain = nullptr;
    return object;
}

void* ExtDestructor(void* object, RwInt32 offset, RwInt32) {
    auto* ext = static_cast<RwD3D9Raster*>(Ext(object, offset));
    if (ext->swapChain) ext->swapChain->Release();
    ext->swapChain = nullptr;
    return object;
}

void ListAdd(RwRaster* raster) {
    if (g_listPool == nullptr) g_listPool = RwFreeListCreate(sizeof(VideoRasterEntry), 127, 0, kListHint);
    if (g_listPool == nullptr) return;
    auto* e = static_cast<VideoRasterEntry*>(RwFreeListAlloc(g_listPool, kListHint));
    if (e == nullptr) return;
    *e = {raster, g_videoRasters};
    g_videoRasters = e;
}

void ListRemove(RwRaster* raster) {
    for (VideoRasterEntry** p = &g_videoRasters; *p; p = &(*p)->next) {
        if ((*p)->raster != raster) continue;
        VideoRasterEntry* e = *p;
        *p = e->next;
        RwFreeListFree(g_listPool, e);
        return;
    }
}

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

// Creates the default-pool resource of a z-buffer or camera-texture raster.
bool CreateVideoResource(RwRaster* raster, RwD3D9Raster* ext) {
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return false;
    if (raster->cType == rwRASTERTYPEZBUFFER) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(device->CreateDepthStencilSurface((UINT)raster->width, (UINT)raster->height, ext->format,
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr)))
            return false;
        ext->resource = surface;
        return true;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture((UINT)raster->width, (UINT)raster->height, 1, D3DUSAGE_RENDERTARGET, ext->format,
                                     D3DPOOL_DEFAULT, &texture, nullptr)))
        return false;
    ext->resource = texture;
    return true;
}

void ReleaseResource(RwRaster* raster, RwD3D9Raster* ext) {
    if (ext->resource == nullptr) return;
    if (raster->cType == rwRASTERTYPEZBUFFER)
        static_cast<IDirect3DSurface9*>(ext->resource)->Release();
    else if (raster->cType != rwRASTERTYPECAMERA)
        static_cast<IDirect3DTexture9*>(ext->resource)->Release();
    ext->resource = nullptr;
}

// Rebuilds a camera window's swap chain after a reset.
bool RestoreSwapChain(RwD3D9Raster* ext) {
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return false;
    RECT client = {};
    GetClientRect(ext->window, &client);
    D3DPRESENT_PARAMETERS pp = RwD3D9Globals.present;
    pp.BackBufferWidth = client.right - client.left == 0 ? 1 : 0;
    pp.BackBufferHeight = client.bottom - client.top == 0 ? 1 : 0;
    pp.hDeviceWindow = ext->window;
    pp.EnableAutoDepthStencil = FALSE;
    if (FAILED(device->CreateAdditionalSwapChain(&pp, &ext->swapChain))) {
        ext->swapChain = nullptr;
        return false;
    }
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(ext->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) back->Release();
    ext->resource = back;  // held without a reference, like the device's back buffer
    ext->format = pp.BackBufferFormat;
    return true;
}

}  // namespace

RwBool RwD3D9RasterPluginAttach(void) {
    g_extOffset =
        RwRasterRegisterPlugin(sizeof(RwD3D9Raster), rwID_D3D9RASTEREXT, ExtConstructor, ExtDestructor, nullptr);
    return g_extOffset >= 0 ? TRUE : FALSE;
}

RwD3D9Raster* RwD3D9RasterGetExtension(const RwRaster* raster) {
    if (g_extOffset < 0 || raster == nullptr) return nullptr;
    return static_cast<RwD3D9Raster*>(Ext(const_cast<RwRaster*>(raster), g_extOffset));
}

IDirect3DBaseTexture9* RwD3D9RasterGetTexture(const RwRaster* raster) {
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr || raster->cType == rwRASTERTYPEZBUFFER || raster->cType == rwRASTERTYPECAMERA) return nullptr;
    if (ext->cube & 0x0F) return static_cast<IDirect3DCubeTexture9*>(ext->resource);
    return static_cast<IDirect3DTexture9*>(ext->resource);
}

IDirect3DSurface9* RwD3D9RasterGetSurface(const RwRaster* raster) {
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr || ext->resource == nullptr) return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (raster->cType == rwRASTERTYPEZBUFFER || raster->cType == rwRASTERTYPECAMERA) {
        surface = static_cast<IDirect3DSurface9*>(ext->resource);
        surface->AddRef();
    } else if (ext->cube & 0x0F) {
        static_cast<IDirect3DCubeTexture9*>(ext->resource)
            ->GetCubeMapSurface((D3DCUBEMAP_FACES)(ext->cube >> 4), 0, &surface);
    } else {
        static_cast<IDirect3DTexture9*>(ext->resource)->GetSurfaceLevel(0, &surface);
    }
    return surface;
}

void RwD3D9RasterGetCreationSize(const RwRaster* raster, RwInt32* width, RwInt32* height) {
    *width = raster->originalWidth;
    *height = raster->originalHeight;
}

void RwD3D9RasterOpen(void) {
    if (g_listPool == nullptr) g_listPool = RwFreeListCreate(sizeof(VideoRasterEntry), 127, 0, kListHint);
}

void RwD3D9RasterClose(void) {
    while (g_videoRasters) {
        VideoRasterEntry* e = g_videoRasters;
        g_videoRasters = e->next;
        RwFreeListFree(g_listPool, e);
    }
    if (g_listPool) RwFreeListDestroy(g_listPool);
    g_listPool = nullptr;
}

void RwD3D9RasterReleaseVideoMemory(void) {
    for (VideoRasterEntry* e = g_videoRasters; e; e = e->next) {
        RwRaster* raster = e->raster;
        RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
        if (raster->cType != rwRASTERTYPECAMERA) {
            ReleaseResource(raster, ext);
        } else if (ext->swapChain) {
            // The window handle stays as the sign that the chain must be rebuilt.
            ext->swapChain->Release();
            ext->swapChain = nullptr;
            ext->resource = nullptr;
        }
    }
}

RwBool RwD3D9RasterRestoreVideoMemory(void) {
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    D3DSURFACE_DESC back = {};
    if (g.backBuffer) g.backBuffer->GetDesc(&back);
    RwBool ok = TRUE;
    for (VideoRasterEntry* e = g_videoRasters; e; e = e->next) {
        RwRaster* raster = e->raster;
        RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
        if (raster->cType == rwRASTERTYPECAMERA) {
            if (ext->window) {
                if (!RestoreSwapChain(ext)) ok = FALSE;
                continue;
            }
            // A main-window camera follows the new back buffer in proportion to the old mode.
            if (g.mode.width != 0 && g.mode.height != 0 && back.Width != 0) {
                if ((UINT)raster->width != back.Width)
                    raster->width = (RwInt32)((RwUInt32)raster->width * back.Width / g.mode.width);
                if ((UINT)raster->height != back.Height)
                    raster->height = (RwInt32)((RwUInt32)raster->height * back.Height / g.mode.height);
            }
            ext->format = back.Format;
            raster->depth = RwD3D9FormatDepth(back.Format);
            ext->alpha = back.Format == D3DFMT_A8R8G8B8 ? 1 : 0;
            continue;
        }
        if (raster->cFlags & rwRASTERDONTALLOCATE) continue;
        if (ext->resource == nullptr && !CreateVideoResource(raster, ext)) ok = FALSE;
    }
    return ok;
}

RwBool RwD3D9RasterCreate(void*, void* in, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr) return FALSE;
    std::memset(ext, 0, sizeof(*ext));
    ext->lockedMipLevel = 0xFF;
    raster->cType = (RwUInt8)(flags & rwRASTERTYPEMASK);
    raster->cFlags = (RwUInt8)(flags & 0xF8);
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    const bool allocate = !(flags & rwRASTERDONTALLOCATE);

    switch (raster->cType) {
    case rwRASTERTYPECAMERA: {
        if (raster->width == 0 || raster->height == 0) {
            raster->width = (RwInt32)g.mode.width;
            raster->height = (RwInt32)g.mode.height;
        }
        raster->originalWidth = raster->width;
        raster->originalHeight = raster->height;
        ext->format = g.present.BackBufferFormat;
        raster->depth = RwD3D9FormatDepth(ext->format);
        ext->alpha = ext->format == D3DFMT_A8R8G8B8 ? 1 : 0;
        raster->cFormat = (RwUInt8)((ext->format == D3DFMT_R5G6B5 ? rwRASTERFORMAT565 : rwRASTERFORMAT888) >> 8);
        ListAdd(raster);
        return TRUE;
    }
    case rwRASTERTYPEZBUFFER: {
        ext->format = g.present.AutoDepthStencilFormat;
        raster->depth = g.zDepth;
        raster->cFormat = (RwUInt8)((g.zDepth == 16 ? rwRASTERFORMAT16 : rwRASTERFORMAT32) >> 8);
        if (!allocate) return TRUE;
        if (raster->width == 0 || raster->height == 0) {
            raster->width = (RwInt32)g.mode.width;
            raster->height = (RwInt32)g.mode.height;
        }
        if (!CreateVideoResource(raster, ext)) return FALSE;
        ListAdd(raster);
        return TRUE;
    }
    default: {
        const RwInt32 index = (flags & rwRASTERFORMATPIXELFORMATMASK) >> 8;
        const FormatEntry& f = kRasterFormats[index <= 10 && index != 0 ? index : 5];
        if (f.depth == 0 || f.format == D3DFMT_D16 || f.format == D3DFMT_D24X8 || f.format == D3DFMT_D32) return FALSE;
        ext->format = f.format;
        ext->alpha = f.alpha;
        raster->depth = f.depth;
        raster->cFormat = (RwUInt8)(((index <= 10 && index != 0 ? index : 5) << 8 | (flags & 0xF000)) >> 8);
        if (!allocate) return TRUE;
        if (Device() == nullptr || raster->width <= 0 || raster->height <= 0) return FALSE;
        if (raster->cType == rwRASTERTYPECAMERATEXTURE) {
            if (!CreateVideoResource(raster, ext)) return FALSE;
            ListAdd(raster);
            return TRUE;
        }
        IDirect3DTexture9* texture = nullptr;
        const UINT levels = (flags & rwRASTERFORMATMIPMAP) ? 0 : 1;
        if (FAILED(Device()->CreateTexture((UINT)raster->width, (UINT)raster->height, levels, 0, ext->format,
                                           D3DPOOL_MANAGED, &texture, nullptr)))
            return FALSE;
        ext->resource = texture;
        return TRUE;
    }
    }
}

RwBool RwD3D9RasterDestroy(void*, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr) return FALSE;
    ListRemove(raster);
    // A sub raster shares its parent's resource.
    if (raster->parent == raster || raster->parent == nullptr) ReleaseResource(raster, ext);
    return TRUE;
}

RwBool RwD3D9RasterSubRaster(void* out, void* in, RwInt32) {
    auto* sub = static_cast<RwRaster*>(out);
    auto* parent = static_cast<RwRaster*>(in);
    RwRaster* top = RwD3D9RasterTopLevel(parent);
    sub->cType = top->cType;
    sub->depth = top->depth;
    sub->cFormat = top->cFormat;
    return TRUE;
}

RwBool RwD3D9RasterGetMipLevels(void* out, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(in);
    IDirect3DBaseTexture9* texture = RwD3D9RasterGetTexture(RwD3D9RasterTopLevel(raster));
    *static_cast<RwInt32*>(out) = texture ? (RwInt32)texture->GetLevelCount() : 1;
    return TRUE;
}

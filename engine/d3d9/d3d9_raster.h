// The Direct3D 9 extension of every raster: the device resource behind it, and the
// list of rasters whose resources live in the default pool and so must be released
// before a device reset and re-created after it.
#pragma once

#include "engine/core/rw_raster.h"
#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

struct RwTexture;

constexpr RwUInt32 rwID_D3D9RASTEREXT = 0x40C;

struct RwD3D9Palette {
    PALETTEENTRY entries[256];
    RwUInt32 number;
};

struct RwD3D9Raster {
    // IDirect3DTexture9 or IDirect3DCubeTexture9 for normal, texture and camera-texture
    // rasters; IDirect3DSurface9 for z-buffer rasters and camera-window cameras (the
    // latter held without a reference); null for main-window cameras.
    void* resource;
    RwD3D9Palette* palette;
    RwUInt8 alpha;
    RwUInt8 cube;  // bits 0-3 cube texture, bits 4-7 the face addressed
    RwUInt8 autoMipMapCompressed;
    RwUInt8 lockedMipLevel;
    IDirect3DSurface9* lockSurface;
    D3DLOCKED_RECT lockedRect;
    D3DFORMAT format;
    IDirect3DSwapChain9* swapChain;
    HWND window;
};

// A row of the D3DFORMAT table: alpha, bits per pixel and the engine raster format (0: none).
struct RwD3D9FormatInfo {
    RwUInt8 alpha;
    RwUInt8 depth;
    RwInt32 rasterFormat;
};

RwBool RwD3D9RasterPluginAttach(void);
// The D3DFORMAT table row of format; null for formats past the table (FOURCC codes).
const RwD3D9FormatInfo* RwD3D9RasterGetFormatInfo(D3DFORMAT format);
// The extension of raster; null when the extension is not attached.
RwD3D9Raster* RwD3D9RasterGetExtension(const RwRaster* raster);
// The device texture behind a texture or camera-texture raster, else null.
IDirect3DBaseTexture9* RwD3D9RasterGetTexture(const RwRaster* raster);
// Level-0 surface of a texture raster (the recorded face of a cube), AddRef'ed; null when none.
IDirect3DSurface9* RwD3D9RasterGetSurface(const RwRaster* raster);
inline RwRaster* RwD3D9RasterTopLevel(RwRaster* raster) { return raster->parent ? raster->parent : raster; }

void RwD3D9RasterOpen(void);
void RwD3D9RasterClose(void);
void RwD3D9RasterReleaseVideoMemory(void);
RwBool RwD3D9RasterRestoreVideoMemory(void);

// Size a camera raster had when it was created (camera windows compare the client area with it).
void RwD3D9RasterGetCreationSize(const RwRaster* raster, RwInt32* width, RwInt32* height);

// Whether the device accepts format for each use (display format of the current mode).
RwBool RwD3D9CheckTextureFormat(D3DFORMAT format);
RwBool RwD3D9CheckRenderTargetFormat(D3DFORMAT format);
RwBool RwD3D9CheckDepthTextureFormat(D3DFORMAT format);
RwBool RwD3D9CheckCubeTextureFormat(D3DFORMAT format);
RwBool RwD3D9CheckRenderTargetCubeFormat(D3DFORMAT format);
RwBool RwD3D9CheckAutoMipmapFormat(D3DFORMAT format);
RwBool RwD3D9CheckAutoMipmapRenderTargetFormat(D3DFORMAT format);
RwBool RwD3D9CheckAutoMipmapCubeFormat(D3DFORMAT format);

RwBool RwD3D9RasterIsCubeMap(const RwRaster* raster);
// The has-alpha flag of the texture's raster; false without one.
RwBool RwD3D9TextureHasAlpha(const RwTexture* texture);
RwBool RwD3D9FormatIsDXT(D3DFORMAT format);
// Whether the format is a depth(-stencil) format (D3DFORMAT 70 to 80).
RwBool RwD3D9FormatIsDepth(D3DFORMAT format);
// Whether the raster holds block-compressed (DXT) data.
RwBool RwD3D9RasterIsCompressed(const RwRaster* raster);
// A texture raster (or, by type in request, a camera-texture or depth raster) holding a
// device texture in format; mip flags in request ask for the full chain. Null when the
// device refuses the format or the texture.
// Re-creates a palettised raster as a true-colour one holding the same pixels, with the
// engine making its mip levels; nothing happens when its pixels cannot be read.
void RwD3D9RasterConvertPalettized(RwRaster* raster);
RwRaster* RwD3D9RasterCreateFromFormat(RwInt32 width, RwInt32 height, D3DFORMAT format, RwUInt32 request);
// The format word the device can hold for a raster of type asked with request.
RwUInt32 RwD3D9RasterFindFormat(RwUInt32 type, RwUInt32 request);
RwBool RwD3D9RasterSetFormat(RwRaster* raster, RwUInt32 request);

// Lock mode bit of the driver's own readers: the caller writes every byte of the
// locked level before anything reads it, so the device need neither keep nor
// clear the old contents. Whole levels of normal and texture rasters only.
constexpr RwInt32 rwD3D9RASTERLOCKOVERWRITE = 0x80;

// Standard functions.
RwBool RwD3D9RasterCreate(void* out, void* in, RwInt32 flags);
RwBool RwD3D9RasterDestroy(void* out, void* in, RwInt32 n);
RwBool RwD3D9RasterSubRaster(void* out, void* in, RwInt32 n);
RwBool RwD3D9RasterGetMipLevels(void* out, void* in, RwInt32 n);
RwBool RwD3D9RasterLock(void* out, void* in, RwInt32 flags);
RwBool RwD3D9RasterUnlock(void* out, void* in, RwInt32 n);
RwBool RwD3D9RasterLockPalette(void* out, void* in, RwInt32 flags);
RwBool RwD3D9RasterUnlockPalette(void* out, void* in, RwInt32 n);

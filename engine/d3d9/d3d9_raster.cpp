// The raster extension as far as cameras, depth buffers and textures need it:
// the device resource behind a raster and the list of rasters whose resources
// live in the default pool.
#include "engine/d3d9/d3d9_raster.h"

#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster_convert.h"
#include "engine/d3d9/d3d9_raster_render.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "platform/win32/win32.h"

namespace {

// Tag passed with the free-list calls for the raster list. The palette pool uses the same value,
// and the palette number stack has a different one.
constexpr RwUInt32 kListHint = 0x30411;

// One link of the singly linked list walked around a device reset. Besides default-pool rasters it
// holds camera rasters, which own no texture, and palettised textures, which are managed but need
// their palette sent again. The link does not own the raster, so a listed raster must be taken out
// with ListRemove before it goes away, or the next walk would read a dead pointer.
struct VideoRasterEntry {
    RwRaster* raster;
    VideoRasterEntry* next;
};

// Byte offset of the extension inside a raster. It stays at -1 until the plugin is attached, and
// RwD3D9RasterGetExtension answers null for as long as it is negative.
RwInt32 g_extOffset = -1;
RwFreeList* g_listPool = nullptr;
// Head of the list. New rasters are put in front, so walks meet the youngest raster first.
VideoRasterEntry* g_videoRasters = nullptr;

// Row of the table that turns a pixel-format number into what the device needs. A request of
// 0x0200, for instance, is shifted down by 8 to index 2 and gives R5G6B5 with 16 bits and no
// alpha.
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

// Lookup in the other direction, from a device format to alpha, depth and engine format. It is
// indexed directly by the D3DFORMAT value, so a format needs a value below 128 to have a slot.
// Four-character formats such as DXT1 are far above that and are handled apart.
RwD3D9FormatInfo g_formatInfo[128] = {};

// Palette records and the device palette numbers they hold.
constexpr RwUInt32 kPaletteHint = 0x30411;
constexpr RwUInt32 kPaletteStackHint = 0x1030411;
RwFreeList* g_palettePool = nullptr;
RwUInt32 g_paletteCounter = 0;
// Stack of palette numbers given back by destroyed palettes. PaletteCreate takes from its top
// before it asks the counter for a new number, which keeps the numbers in use dense.
RwUInt16* g_paletteStack = nullptr;
RwUInt32 g_paletteStackCount = 0;
RwUInt32 g_paletteStackCapacity = 0;

// Clears the table, then writes one slot for each row. Formats without an engine counterpart have
// a raster format of 0, and formats without a row keep an all-zero slot, so a depth of 0 in the
// table means that nothing is known about the format.
void FillFormatInfo() {
    struct Row {
        D3DFORMAT format;
        RwUInt8 alpha;
        RwUInt8 depth;
        RwInt32 rasterFormat;
    };
    const Row rows[] = {
        {D3DFMT_R8G8B8, 0, 24, 0},
        {D3DFMT_A8R8G8B8, 1, 32, rwRASTERFORMAT8888},
        {D3DFMT_X8R8G8B8, 0, 32, rwRASTERFORMAT888},
        {D3DFMT_R5G6B5, 0, 16, rwRASTERFORMAT565},
        {D3DFMT_X1R5G5B5, 0, 16, rwRASTERFORMAT555},
        {D3DFMT_A1R5G5B5, 1, 16, rwRASTERFORMAT1555},
        {D3DFMT_A4R4G4B4, 1, 16, rwRASTERFORMAT4444},
        {D3DFMT_R3G3B2, 0, 8, 0},
        {D3DFMT_A8, 1, 8, 0},
        {D3DFMT_A8R3G3B2, 1, 16, 0},
        {D3DFMT_X4R4G4B4, 0, 16, 0},
        {D3DFMT_A2B10G10R10, 1, 32, 0},
        {D3DFMT_A8B8G8R8, 1, 32, 0},
        {D3DFMT_A2R10G10B10, 1, 32, 0},
        {D3DFMT_X8B8G8R8, 0, 32, 0},
        {D3DFMT_G16R16, 0, 32, 0},
        {D3DFMT_A16B16G16R16, 1, 64, 0},
        {D3DFMT_A8P8, 1, 16, 0},
        {D3DFMT_P8, 0, 8, rwRASTERFORMATPAL8},
        {D3DFMT_L8, 0, 8, rwRASTERFORMATLUM8},
        {D3DFMT_A8L8, 1, 16, 0},
        {D3DFMT_A4L4, 1, 8, 0},
        {D3DFMT_V8U8, 0, 16, 0},
        {D3DFMT_L6V5U5, 0, 16, 0},
        {D3DFMT_X8L8V8U8, 0, 32, 0},
        {D3DFMT_Q8W8V8U8, 0, 32, 0},
        {D3DFMT_V16U16, 0, 32, 0},
        {D3DFMT_A2W10V10U10, 1, 32, 0},
        {D3DFMT_D16_LOCKABLE, 0, 16, rwRASTERFORMAT16},
        {D3DFMT_D15S1, 0, 16, rwRASTERFORMAT16},
        {D3DFMT_D16, 0, 16, rwRASTERFORMAT16},
        {D3DFMT_D32, 0, 32, rwRASTERFORMAT32},
        {D3DFMT_D24S8, 0, 32, rwRASTERFORMAT32},
        {D3DFMT_D24X8, 0, 32, rwRASTERFORMAT32},
        {D3DFMT_D24X4S4, 0, 32, rwRASTERFORMAT32},
        {D3DFMT_D32F_LOCKABLE, 0, 32, rwRASTERFORMAT32},
        {D3DFMT_D24FS8, 0, 32, rwRASTERFORMAT32},
        {D3DFMT_L16, 0, 16, 0},
        {D3DFMT_R16F, 0, 16, 0},
        {D3DFMT_CxV8U8, 0, 16, 0},
        {D3DFMT_Q16W16V16U16, 0, 64, 0},
        {D3DFMT_G32R32F, 0, 64, 0},
        {D3DFMT_G16R16F, 0, 32, 0},
        {D3DFMT_R32F, 0, 32, 0},
        {D3DFMT_A16B16G16R16F, 1, 64, 0},
        {D3DFMT_A32B32G32R32F, 1, 128, 0},
    };
    std::memset(g_formatInfo, 0, sizeof(g_formatInfo));
    // The format value itself is the index, which needs every row to stay below 128. The highest
    // one here is CxV8U8 with 117. A row for a four-character format would write far outside the
    // table.
    for (const Row& r : rows)
        g_formatInfo[r.format] = {r.alpha, r.depth, r.rasterFormat};
}

bool IsDepthFormat(D3DFORMAT format) { return RwD3D9FormatIsDepth(format) != FALSE; }

// Bits per pixel of the display mode. The format choices below compare it with 16 to decide
// between 16-bit and 32-bit textures.
RwUInt32 DisplayDepth() { return (RwUInt32)RwD3D9FormatDepth(RwD3D9Globals.mode.format); }

// Tells whether the device honours the alpha of palette entries. Without it a palettised raster
// can only be 888, and a request for palettised 8888 is refused by CreateTextureRaster or expanded
// to a plain format by FindTextureFormat.
bool HasAlphaPalette() { return (RwD3D9Globals.caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0; }

void SetError(RwInt32 code) {
    RwError err = {1, code};
    RwErrorSet(&err);
}

void SetMessage(const char* text) {
    RwError err = {1, RwErrorMakeCode(2, text)};
    RwErrorSet(&err);
}

// Takes a cleared palette record from the pool, which is made on first use, and gives it a device
// palette number. With numbers 0, 1 and 2 handed out and 1 returned, the next palette gets 1 again
// and the one after it gets 3. Returns null when the pool or the record cannot be had, and then no
// number is consumed.
RwD3D9Palette* PaletteCreate() {
    if (g_palettePool == nullptr) g_palettePool = RwFreeListCreate(sizeof(RwD3D9Palette), 64, 0, kPaletteHint);
    if (g_palettePool == nullptr) return nullptr;
    auto* palette = static_cast<RwD3D9Palette*>(RwFreeListAlloc(g_palettePool, kPaletteHint));
    if (palette == nullptr) return nullptr;
    std::memset(palette->entries, 0, sizeof(palette->entries));
    palette->number = g_paletteStackCount > 0 ? g_paletteStack[--g_paletteStackCount] : g_paletteCounter++;
    return palette;
}

// Gives the number back before the record is freed, because the number is read from the record.
// Null is accepted, so callers can pass the palette of a raster that has none.
void PaletteDestroy(RwD3D9Palette* palette) {
    if (palette == nullptr) return;
    if (g_paletteStackCount == g_paletteStackCapacity) {
        // Room grows in steps of 512 numbers, from 0 to 512 to 1024. The new pointer and capacity
        // are stored only when the allocation worked, so a failed one leaves the old stack in use.
        const RwUInt32 capacity = g_paletteStackCapacity + 512;
        void* grown = g_paletteStack ? RwRealloc(g_paletteStack, capacity * sizeof(RwUInt16), kPaletteStackHint)
                                     : RwMalloc(capacity * sizeof(RwUInt16), kPaletteStackHint);
        if (grown != nullptr) {
            g_paletteStack = static_cast<RwUInt16*>(grown);
            g_paletteStackCapacity = capacity;
        }
    }
    // Without room the number is not reused; the counter still hands out fresh ones.
    if (g_paletteStackCount < g_paletteStackCapacity) g_paletteStack[g_paletteStackCount++] = (RwUInt16)palette->number;
    RwFreeListFree(g_palettePool, palette);
}

void* Ext(void* object, RwInt32 offset) { return static_cast<RwUInt8*>(object) + offset; }

// Only the swap chain is cleared here, because ExtDestructor tests it even on a raster that
// RwD3D9RasterCreate never filled in. The remaining fields are zeroed by RwD3D9RasterCreate.
void* ExtConstructor(void* object, RwInt32 offset, RwInt32) {
    auto* ext = static_cast<RwD3D9Raster*>(Ext(object, offset));
    ext->swapChain = nullptr;
    return object;
}

// The swap chain of a window camera is released here and not in RwD3D9RasterDestroy, which only
// takes such a raster off the list. The back-buffer pointer in the resource field carries no
// reference and needs no release.
void* ExtDestructor(void* object, RwInt32 offset, RwInt32) {
    auto* ext = static_cast<RwD3D9Raster*>(Ext(object, offset));
    if (ext->swapChain) ext->swapChain->Release();
    ext->swapChain = nullptr;
    return object;
}

// Puts the raster at the head of the list. There is no test for duplicates, and ListRemove drops a
// single entry, so a raster must be added once only.
void ListAdd(RwRaster* raster) {
    if (g_listPool == nullptr) g_listPool = RwFreeListCreate(sizeof(VideoRasterEntry), 127, 0, kListHint);
    if (g_listPool == nullptr) return;
    auto* e = static_cast<VideoRasterEntry*>(RwFreeListAlloc(g_listPool, kListHint));
    if (e == nullptr) return;
    *e = {raster, g_videoRasters};
    g_videoRasters = e;
}

void ListRemove(RwRaster* raster) {
    // The walk keeps the address of the link that points at the current entry. The head and an
    // inner entry are thereby unlinked by the same assignment. A raster that is not listed leaves
    // the list as it is.
    for (VideoRasterEntry** p = &g_videoRasters; *p; p = &(*p)->next) {
        if ((*p)->raster != raster) continue;
        VideoRasterEntry* e = *p;
        *p = e->next;
        RwFreeListFree(g_listPool, e);
        return;
    }
}

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

// Bits per pixel, alpha and engine format of a back-buffer format.
void DescribeBackBuffer(D3DFORMAT format, RwInt32* depth, RwUInt8* alpha, RwUInt32* rasterFormat) {
    // The info is null for formats of 128 and above. Alpha and engine format then become 0, which
    // callers read as no alpha and no known pixel format.
    const RwD3D9FormatInfo* info = RwD3D9RasterGetFormatInfo(format);
    *depth = RwD3D9FormatDepth(format);
    *alpha = info ? info->alpha : 0;
    *rasterFormat = info ? (RwUInt32)info->rasterFormat : 0;
}

// The client size of the device window; a device without a window has its back buffer's size.
void DeviceClientSize(RwInt32* width, RwInt32* height) {
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    RECT client = {};
    if (g.window && GetClientRect(g.window, &client)) {
        *width = client.right - client.left;
        *height = client.bottom - client.top;
        return;
    }
    // Reached without a window or when its client rectangle cannot be read. The description starts
    // zeroed, so the size is 0 by 0 if there is no back buffer either.
    D3DSURFACE_DESC back = {};
    if (g.backBuffer) g.backBuffer->GetDesc(&back);
    *width = (RwInt32)back.Width;
    *height = (RwInt32)back.Height;
}

// A depth format has to pass two tests: the adapter must offer it as a depth-stencil surface in
// the current mode, and it must work together with a render target of the mode's format. The first
// can succeed where the second fails.
bool DepthSurfaceUsable(D3DFORMAT format) {
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.d3d == nullptr) return false;
    return SUCCEEDED(g.d3d->CheckDeviceFormat(g.adapter, g.deviceType, g.mode.format, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, format)) &&
           SUCCEEDED(g.d3d->CheckDepthStencilMatch(g.adapter, g.deviceType, g.mode.format, g.mode.format, format));
}

// The depth-stencil format of a z-buffer raster: stencil bits where the device has them.
D3DFORMAT ChooseDepthStencilFormat() {
    // A 16-bit depth buffer gets D15S1 if it is usable, which trades one depth bit for a stencil
    // bit, and otherwise D16. Other depths try D24S8, D24X4S4 and D32 in that order. The last
    // choice of either branch is returned without a test, so a failure shows up when the surface
    // is created.
    if (RwD3D9Globals.zDepth == 16) return DepthSurfaceUsable(D3DFMT_D15S1) ? D3DFMT_D15S1 : D3DFMT_D16;
    for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32})
        if (DepthSurfaceUsable(f)) return f;
    return D3DFMT_D24X8;
}

// Ownership is decided by comparing pointers with the device globals. Those must still hold the
// old depth surface while resources are being released, or a shared surface would be taken for the
// raster's own and released once too often.
bool IsDeviceDepthSurface(const RwD3D9Raster* ext) {
    return ext->resource != nullptr && ext->resource == RwD3D9Globals.depthSurface;
}

// The surface of a z-buffer raster: the device's own when the raster has the window's
// size, else a surface of its own.
bool CreateZBufferSurface(RwRaster* raster, RwD3D9Raster* ext) {
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return false;
    ext->format = ChooseDepthStencilFormat();
    ext->alpha = 0;
    RwInt32 clientW = 0, clientH = 0;
    DeviceClientSize(&clientW, &clientH);
    if (raster->width == clientW && raster->height == clientH && RwD3D9Globals.depthSurface) {
        ext->resource = RwD3D9Globals.depthSurface;  // shared, never released here
        return true;
    }
    // Default-pool memory cannot be won back from managed textures by itself, so these are thrown
    // out of video memory first. Their system-memory copies let the runtime load them again when
    // they are next used.
    device->EvictManagedResources();
    const D3DPRESENT_PARAMETERS& pp = RwD3D9Globals.present;
    IDirect3DSurface9* surface = nullptr;
    // The multisample settings are those of the back buffer, because Direct3D 9 wants a depth
    // surface and its render target to agree on them. A side of 0 or less is raised to 1, as a
    // surface cannot be empty.
    const HRESULT hr = device->CreateDepthStencilSurface(
        (UINT)(raster->width > 0 ? raster->width : 1), (UINT)(raster->height > 0 ? raster->height : 1), ext->format,
        pp.MultiSampleType, pp.MultiSampleQuality, FALSE, &surface, nullptr);
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        SetMessage("Out of video memory. Failed to create raster.");
        return false;
    }
    if (FAILED(hr)) {
        SetMessage("Failed to create raster.");
        return false;
    }
    ext->resource = surface;
    return true;
}

// The render-target texture of a camera-texture raster. A device that refuses the
// format as a render target gets a plain default-pool texture in the back-buffer
// format, which the camera fills by copying the back buffer.
bool CreateCameraTextureResource(RwRaster* raster, RwD3D9Raster* ext, bool reportOutOfMemory) {
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return false;
    // cFormat keeps bits 8 to 15 of the format word, so it is shifted back up before it is
    // compared with a format flag. A level count of 0 asks the device for the whole chain down to
    // 1 by 1.
    const bool mip = ((RwInt32)raster->cFormat << 8 & rwRASTERFORMATMIPMAP) != 0;
    const UINT levels = mip ? 0 : 1;
    const DWORD autoMip = (ext->autoMipMapCompressed & 0x0F) ? D3DUSAGE_AUTOGENMIPMAP : 0;
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr =
        device->CreateTexture((UINT)raster->width, (UINT)raster->height, levels, D3DUSAGE_RENDERTARGET | autoMip,
                              ext->format, D3DPOOL_DEFAULT, &texture, nullptr);
    // Lack of memory ends the attempt at once, since the fallback texture below would need room in
    // the same pool. RwD3D9RasterRestoreVideoMemory asks for silence here and reports the failure
    // through its return value only.
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        if (reportOutOfMemory) SetMessage("Out of video memory. Failed to create raster.");
        return false;
    }
    if (FAILED(hr)) {
        const D3DFORMAT back = RwD3D9Globals.present.BackBufferFormat;
        hr = device->CreateTexture((UINT)raster->width, (UINT)raster->height, levels, autoMip, back, D3DPOOL_DEFAULT,
                                   &texture, nullptr);
        if (FAILED(hr)) {
            SetMessage("Failed to create raster.");
            return false;
        }
        RwUInt32 rasterFormat = 0;
        DescribeBackBuffer(back, &raster->depth, &ext->alpha, &rasterFormat);
        // The high four bits hold flags and are kept, the low four hold the pixel format and are
        // replaced. A cFormat of 0x85 with an R5G6B5 back buffer, whose engine format is 0x0200,
        // becomes 0x82. Format, depth and alpha must change together so that later locks read the
        // pixels correctly.
        raster->cFormat = (RwUInt8)(((RwUInt32)raster->cFormat & 0xF0) | (rasterFormat >> 8));
        ext->format = back;
    }
    ext->resource = texture;
    return true;
}

// Depth-format textures live in the default pool.
bool CreateDepthTexture(RwRaster* raster, RwD3D9Raster* ext) {
    IDirect3DTexture9* texture = nullptr;
    if (Device() == nullptr ||
        FAILED(Device()->CreateTexture((UINT)raster->width, (UINT)raster->height, 1, D3DUSAGE_DEPTHSTENCIL, ext->format,
                                       D3DPOOL_DEFAULT, &texture, nullptr)))
        return false;
    ext->resource = texture;
    return true;
}

// Drops the device object according to the raster type and clears the pointer, so a second call
// does nothing. The device's own depth surface and a camera's back buffer are held without a
// reference, and for them only the pointer is dropped. The low four bits of the cube field tell a
// cube texture from a flat one.
void ReleaseResource(RwRaster* raster, RwD3D9Raster* ext) {
    if (ext->resource == nullptr) return;
    if (raster->cType == rwRASTERTYPEZBUFFER) {
        if (!IsDeviceDepthSurface(ext)) static_cast<IDirect3DSurface9*>(ext->resource)->Release();
    } else if (raster->cType != rwRASTERTYPECAMERA) {
        if (ext->cube & 0x0F)
            static_cast<IDirect3DCubeTexture9*>(ext->resource)->Release();
        else
            static_cast<IDirect3DTexture9*>(ext->resource)->Release();
    }
    ext->resource = nullptr;
}

// Rebuilds a camera window's swap chain after a reset.
bool RestoreSwapChain(RwD3D9Raster* ext) {
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return false;
    RECT client = {};
    GetClientRect(ext->window, &client);
    D3DPRESENT_PARAMETERS pp = RwD3D9Globals.present;
    // A size of 0 makes Direct3D take the client size of the window. For a window with an empty
    // client area, such as a minimised one, that would be 0 again, so 1 is passed instead. The two
    // directions are decided separately.
    pp.BackBufferWidth = client.right - client.left == 0 ? 1 : 0;
    pp.BackBufferHeight = client.bottom - client.top == 0 ? 1 : 0;
    pp.hDeviceWindow = ext->window;
    // The chain gets no depth buffer through its parameters; depth comes from a z-buffer raster.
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

// Chooses the format of a normal or texture raster and creates its managed texture.
RwBool CreateTextureRaster(RwRaster* raster, RwD3D9Raster* ext, RwInt32 flags) {
    RwInt32 format = flags & rwRASTERFORMATMASK;
    // Four-bit pixel-format number, the index into kRasterFormats. 0 means that the caller leaves
    // the choice open.
    const RwInt32 pf = (format & rwRASTERFORMATPIXELFORMATMASK) >> 8;
    if (format & rwRASTERFORMATPAL4) {
        SetError(rwERRORRASTERFORMAT);
        return FALSE;
    }
    const bool palettised = (format & rwRASTERFORMATPAL8) != 0;
    if (palettised) {
        if (!RwD3D9CheckTextureFormat(D3DFMT_P8)) return FALSE;
        // Indices are 8 bits wide whatever the palette holds, so the pixel format describes the
        // palette entries here. It is 8888 where the device uses palette alpha, else 888.
        if (pf == 0)
            format |= HasAlphaPalette() ? rwRASTERFORMAT8888 : rwRASTERFORMAT888;
        else if (pf != (rwRASTERFORMAT888 >> 8) && !(pf == (rwRASTERFORMAT8888 >> 8) && HasAlphaPalette()))
            return FALSE;
        raster->depth = 8;
    } else if (pf == 0) {
        // On a display deeper than 16 bits the choice is 8888, then 4444, then 1555. On a 16-bit
        // display 8888 is passed over, so the depth stays 16 there.
        if (DisplayDepth() > 16 && RwD3D9CheckTextureFormat(D3DFMT_A8R8G8B8))
            format |= rwRASTERFORMAT8888;
        else if (RwD3D9CheckTextureFormat(D3DFMT_A4R4G4B4))
            format |= rwRASTERFORMAT4444;
        else
            format |= rwRASTERFORMAT1555;
        raster->depth = 16;
        if ((format & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT8888) raster->depth = 32;
    } else {
        // The table has 11 entries, and a four-bit number can reach 15. This test keeps 11 to 15
        // from reading past its end.
        if (pf > 10) {
            SetError(rwERRORRASTERFORMAT);
            return FALSE;
        }
        const D3DFORMAT d3dFormat = kRasterFormats[pf].format;
        if (!(IsDepthFormat(d3dFormat) ? RwD3D9CheckDepthTextureFormat(d3dFormat)
                                       : RwD3D9CheckTextureFormat(d3dFormat)))
            return FALSE;
        raster->depth = kRasterFormats[pf].depth;
    }
    const FormatEntry& entry = kRasterFormats[(format & rwRASTERFORMATPIXELFORMATMASK) >> 8];
    // The device can make the lower levels itself only if both bits of 0x9000 are requested, no
    // palette is used and the format supports it. When the low bit stays clear, RwD3D9RasterUnlock
    // generates the levels after a write of level 0.
    if (!palettised && (format & 0x9000) == 0x9000 && RwD3D9CheckAutoMipmapFormat(entry.format))
        ext->autoMipMapCompressed |= 0x01;
    raster->cFormat = (RwUInt8)(format >> 8);

    // A raster without a size is valid and gets no texture. Setting the flag makes
    // RwD3D9RasterDestroy and RwD3D9RasterRestoreVideoMemory pass it by later.
    if (raster->width == 0 || raster->height == 0) {
        raster->cFlags = rwRASTERDONTALLOCATE;
        raster->stride = 0;
        if (raster->depth == 0) raster->depth = 16;
        return TRUE;
    }
    if (raster->cFlags & rwRASTERDONTALLOCATE) return TRUE;
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return FALSE;

    ext->format = palettised ? D3DFMT_P8 : entry.format;
    // The clamp may change width and height, so it has to come before the texture is created from
    // them. The final format is passed along with the type.
    RwD3D9RasterClampSize(&raster->width, &raster->height, raster->cType | format);
    ext->alpha = entry.alpha;
    if (palettised) {
        // Made before the texture, and so undone below if the texture fails. Otherwise its palette
        // number would stay taken with no raster using it.
        ext->palette = PaletteCreate();
        if (ext->palette == nullptr) return FALSE;
    }
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr;
    // Depth textures are put in the default pool with a single level and are lost on a reset.
    // Colour textures are managed, so the runtime restores them by itself.
    if (IsDepthFormat(ext->format)) {
        hr = device->CreateTexture((UINT)raster->width, (UINT)raster->height, 1, D3DUSAGE_DEPTHSTENCIL, ext->format,
                                   D3DPOOL_DEFAULT, &texture, nullptr);
    } else {
        const UINT levels = (format & rwRASTERFORMATMIPMAP) ? 0 : 1;
        const DWORD usage = (ext->autoMipMapCompressed & 0x0F) ? D3DUSAGE_AUTOGENMIPMAP : 0;
        hr = device->CreateTexture((UINT)raster->width, (UINT)raster->height, levels, usage, ext->format,
                                   D3DPOOL_MANAGED, &texture, nullptr);
    }
    if (FAILED(hr)) {
        PaletteDestroy(ext->palette);
        ext->palette = nullptr;
        SetMessage("Failed to create texture.");
        return FALSE;
    }
    ext->resource = texture;
    // Two kinds need work after a reset: palettised textures must send their palette again, and
    // depth textures must be created again. A plain managed texture stays off the list, and
    // RwD3D9RasterDestroy uses the same test before it removes an entry.
    if (palettised || IsDepthFormat(ext->format)) ListAdd(raster);
    return TRUE;
}

}  // namespace

// Reserves room for the extension in rasters and fills the format table. It has to run before a
// raster is created, as the other functions find their data through the offset set here. A
// negative offset is reported as failure.
RwBool RwD3D9RasterPluginAttach(void) {
    g_extOffset =
        RwRasterRegisterPlugin(sizeof(RwD3D9Raster), rwID_D3D9RASTEREXT, ExtConstructor, ExtDestructor, nullptr);
    FillFormatInfo();
    return g_extOffset >= 0 ? TRUE : FALSE;
}

// Turns a raster into its device data by adding the registered offset. Null comes back for a null
// raster or before the plugin is attached. The const is cast away so that one accessor serves both
// readers and writers.
RwD3D9Raster* RwD3D9RasterGetExtension(const RwRaster* raster) {
    if (g_extOffset < 0 || raster == nullptr) return nullptr;
    return static_cast<RwD3D9Raster*>(Ext(const_cast<RwRaster*>(raster), g_extOffset));
}

// The pointer is handed out without a new reference, so it is valid only as long as the raster
// keeps its texture. Z-buffers and cameras give null because their resource is a surface, and a
// texture raster without a resource gives null as well.
IDirect3DBaseTexture9* RwD3D9RasterGetTexture(const RwRaster* raster) {
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr || raster->cType == rwRASTERTYPEZBUFFER || raster->cType == rwRASTERTYPECAMERA) return nullptr;
    if (ext->cube & 0x0F) return static_cast<IDirect3DCubeTexture9*>(ext->resource);
    return static_cast<IDirect3DTexture9*>(ext->resource);
}

// Hands out the top-level surface with a reference that the caller must release. The Get calls of
// textures add one themselves, while the plain surface of a z-buffer or camera needs the explicit
// AddRef. A main-window camera has no resource of its own and gives null.
IDirect3DSurface9* RwD3D9RasterGetSurface(const RwRaster* raster) {
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr || ext->resource == nullptr) return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (raster->cType == rwRASTERTYPEZBUFFER || raster->cType == rwRASTERTYPECAMERA) {
        surface = static_cast<IDirect3DSurface9*>(ext->resource);
        surface->AddRef();
    } else if (ext->cube & 0x0F) {
        // The high four bits of the cube field are the current face, the low four the cube flag. A
        // value of 0x31 thus selects face 3.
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

// Gives up the list, both pools and the stack of palette numbers, and sets the state back so that
// it can be built up again. Only the list entries are freed, not the rasters or their resources.
// Palette records live in the pool destroyed here, so no raster may use its palette afterwards.
void RwD3D9RasterClose(void) {
    while (g_videoRasters) {
        VideoRasterEntry* e = g_videoRasters;
        g_videoRasters = e->next;
        RwFreeListFree(g_listPool, e);
    }
    if (g_listPool) RwFreeListDestroy(g_listPool);
    g_listPool = nullptr;
    g_paletteCounter = 0;
    g_paletteStackCount = 0;
    g_paletteStackCapacity = 0;
    RwFree(g_paletteStack);
    g_paletteStack = nullptr;
    if (g_palettePool) RwFreeListDestroy(g_palettePool);
    g_palettePool = nullptr;
}

// First half of a device reset, which Direct3D 9 refuses while default-pool resources exist. It
// releases what must go and leaves marks in the extension that tell RwD3D9RasterRestoreVideoMemory
// what to rebuild. The list itself is not changed, so the second half meets the same rasters.
void RwD3D9RasterReleaseVideoMemory(void) {
    for (VideoRasterEntry* e = g_videoRasters; e; e = e->next) {
        RwRaster* raster = e->raster;
        // Sub rasters borrow the resource of their top-level raster, which is handled through an
        // entry of its own.
        if (RwD3D9RasterTopLevel(raster) != raster) continue;
        RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
        switch (raster->cType) {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            // Palettised textures are managed; only their device palette is re-sent.
            if (ext->palette == nullptr && IsDepthFormat(ext->format)) ReleaseResource(raster, ext);
            break;
        case rwRASTERTYPEZBUFFER:
            // The device's own surface stays as the sign that the new one is to be taken.
            if (!IsDeviceDepthSurface(ext)) ReleaseResource(raster, ext);
            break;
        case rwRASTERTYPECAMERA:
            if (ext->swapChain) {
                // The window handle stays as the sign that the chain must be rebuilt.
                ext->swapChain->Release();
                ext->swapChain = nullptr;
                ext->resource = nullptr;
            }
            break;
        case rwRASTERTYPECAMERATEXTURE: ReleaseResource(raster, ext); break;
        default: break;
        }
    }
}

// Second half of a device reset. It walks the same list, creates the lost resources again and
// sends palettes to the new device state. A failure turns the result to FALSE but does not stop
// the walk, so the remaining rasters still get their turn.
RwBool RwD3D9RasterRestoreVideoMemory(void) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    D3DSURFACE_DESC back = {};
    if (g.backBuffer) g.backBuffer->GetDesc(&back);
    RwBool ok = TRUE;
    for (VideoRasterEntry* e = g_videoRasters; e; e = e->next) {
        RwRaster* raster = e->raster;
        if (RwD3D9RasterTopLevel(raster) != raster) continue;
        RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
        switch (raster->cType) {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            if (raster->cFlags & rwRASTERDONTALLOCATE) break;
            if (ext->palette) {
                if (g.device == nullptr ||
                    FAILED(g.device->SetPaletteEntries(ext->palette->number, ext->palette->entries)))
                    ok = FALSE;
            } else if (IsDepthFormat(ext->format) && ext->resource == nullptr && !CreateDepthTexture(raster, ext)) {
                ok = FALSE;
            }
            break;
        case rwRASTERTYPEZBUFFER:
            // RwD3D9RasterReleaseVideoMemory cleared the pointer of surfaces the raster owned. One
            // that is still set is the shared device surface, and it is outdated by now. It must
            // be replaced before use and must not be read through.
            if (ext->resource != nullptr) {
                // The device's own surface: take the one the reset made.
                DeviceClientSize(&raster->width, &raster->height);
                ext->resource = g.depthSurface;
                ext->format = g.present.AutoDepthStencilFormat;
            } else if (!CreateZBufferSurface(raster, ext)) {
                ok = FALSE;
            }
            break;
        case rwRASTERTYPECAMERA: {
            if (ext->window) {
                if (!RestoreSwapChain(ext)) ok = FALSE;
                break;
            }
            // A main-window camera follows the new back buffer in proportion to the old mode.
            if (g.mode.width != 0 && g.mode.height != 0 && back.Width != 0) {
                // A raster of 640 in an old mode of 1280 becomes 640 * 1920 / 1280 = 960 with a
                // new width of 1920. The product comes first because dividing first would lose the
                // fraction. The mode must still hold the old size at this point. A raster that
                // already has the new width is left alone.
                if ((UINT)raster->width != back.Width)
                    raster->width = (RwInt32)((RwUInt32)raster->width * back.Width / g.mode.width);
                if ((UINT)raster->height != back.Height)
                    raster->height = (RwInt32)((RwUInt32)raster->height * back.Height / g.mode.height);
            }
            RwUInt32 rasterFormat = 0;
            DescribeBackBuffer(back.Format, &raster->depth, &ext->alpha, &rasterFormat);
            raster->cFormat = (RwUInt8)(((RwUInt32)raster->cFormat & 0xF0) | (rasterFormat >> 8));
            ext->format = back.Format;
            break;
        }
        case rwRASTERTYPECAMERATEXTURE:
            if (raster->cFlags & rwRASTERDONTALLOCATE) break;
            // Out of video memory leaves the raster without a texture.
            if (ext->resource == nullptr && !CreateCameraTextureResource(raster, ext, false)) ok = FALSE;
            break;
        default: break;
        }
    }
    return ok;
}

namespace {

// Format, depth and auto-mip-map flag of a z-buffer raster; false for a format the
// device's depth buffer does not have.
bool ChooseZBufferFormat(RwRaster* raster, RwInt32 format) {
    // Without a pixel format the raster follows the device's depth buffer and takes 16 or 32 bits.
    // An explicit format is accepted only if it names the very depth the device has, since the
    // raster may end up sharing that surface.
    const RwInt32 pf = format & rwRASTERFORMATPIXELFORMATMASK;
    const RwInt32 zDepth = RwD3D9Globals.zDepth;
    if (pf == 0) {
        raster->depth = zDepth == 16 ? 16 : 32;
        raster->cFormat = (RwUInt8)((format | (zDepth == 16 ? rwRASTERFORMAT16 : rwRASTERFORMAT32)) >> 8);
        return true;
    }
    if ((pf == rwRASTERFORMAT16 && zDepth == 16) || (pf == rwRASTERFORMAT32 && zDepth == 32)) {
        raster->depth = zDepth;
        raster->cFormat = (RwUInt8)(format >> 8);
        return true;
    }
    SetError(rwERRORRASTERFORMAT);
    return false;
}

// The raster is listed only once it has a surface. Rasters without a size or with the
// don't-allocate flag return earlier, which is why RwD3D9RasterDestroy tests that flag before it
// calls ListRemove.
RwBool CreateZBufferRaster(RwRaster* raster, RwD3D9Raster* ext, RwInt32 flags) {
    if (!ChooseZBufferFormat(raster, flags & rwRASTERFORMATMASK)) return FALSE;
    if (raster->width == 0 || raster->height == 0) {
        raster->cFlags = rwRASTERDONTALLOCATE;
        raster->stride = 0;
        return TRUE;
    }
    if (raster->cFlags & rwRASTERDONTALLOCATE) return TRUE;
    if (!CreateZBufferSurface(raster, ext)) return FALSE;
    ListAdd(raster);
    return TRUE;
}

// Camera rasters stand for the back buffer: they own nothing and must fit the window.
RwBool CreateCameraRaster(RwRaster* raster, RwD3D9Raster* ext, RwInt32 flags) {
    const D3DFORMAT backFormat = RwD3D9Globals.present.BackBufferFormat;
    RwInt32 depth = 0;
    RwUInt32 backRasterFormat = 0;
    DescribeBackBuffer(backFormat, &depth, &ext->alpha, &backRasterFormat);
    const RwInt32 format = flags & rwRASTERFORMATMASK;
    const RwUInt32 pf = (RwUInt32)(format & rwRASTERFORMATPIXELFORMATMASK);
    // A camera draws straight into the back buffer, so its pixel format cannot differ from it.
    // After this test the requested format is 0 or equal, and combining the two below cannot mix
    // different formats.
    if (pf != 0 && pf != backRasterFormat) {
        SetError(rwERRORRASTERFORMAT);
        return FALSE;
    }
    raster->cFormat = (RwUInt8)((format | backRasterFormat) >> 8);
    raster->depth = (RwInt32)DisplayDepth();
    if (raster->width == 0 || raster->height == 0) {
        raster->cFlags = rwRASTERDONTALLOCATE;
        raster->stride = 0;
        if (raster->depth == 0) raster->depth = 16;
        // Listed even without a size. Such a raster may be turned into a sub raster later, which
        // is why the destroy path removes camera sub rasters from the list and the reset walks
        // skip rasters that are not top-level.
        ListAdd(raster);
        return TRUE;
    }
    // The size is compared with the window only if the caller did not set the don't-allocate flag.
    // A raster as large as the client area passes, and one more pixel in either direction fails.
    if (!(raster->cFlags & rwRASTERDONTALLOCATE)) {
        RwInt32 clientW = 0, clientH = 0;
        DeviceClientSize(&clientW, &clientH);
        if (raster->width > clientW || raster->height > clientH) {
            SetMessage("Camera raster is too big.");
            return FALSE;
        }
    }
    raster->depth = depth;
    raster->stride = 0;
    raster->cpPixels = nullptr;
    // Marks the raster as owning no pixels. Camera rasters still go on the list, because their
    // size and format follow the back buffer after a reset.
    raster->cFlags = rwRASTERDONTALLOCATE;
    raster->originalWidth = raster->width;
    raster->originalHeight = raster->height;
    ext->format = backFormat;
    ListAdd(raster);
    return TRUE;
}

RwBool CreateCameraTextureRaster(RwRaster* raster, RwD3D9Raster* ext, RwInt32 flags) {
    RwInt32 format = flags & rwRASTERFORMATMASK;
    if (format & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) {
        SetMessage("rwRASTERTYPECAMERATEXTURE can not be palletized.");
        return FALSE;
    }
    const RwInt32 pf = (format & rwRASTERFORMATPIXELFORMATMASK) >> 8;
    if (pf == 0) {
        // Without a pixel format the choice is 888 on a display that is not 16 bits deep, if it
        // can be rendered to, else 565. The 565 choice is not tested here;
        // CreateCameraTextureResource turns to the back-buffer format if the device refuses it.
        const bool wide = DisplayDepth() != 16 && RwD3D9CheckRenderTargetFormat(D3DFMT_X8R8G8B8);
        format |= wide ? rwRASTERFORMAT888 : rwRASTERFORMAT565;
    } else if (pf > 10 || !RwD3D9CheckRenderTargetFormat(kRasterFormats[pf].format)) {
        SetError(rwERRORRASTERFORMAT);
        return FALSE;
    }
    const FormatEntry& entry = kRasterFormats[(format & rwRASTERFORMATPIXELFORMATMASK) >> 8];
    raster->depth = entry.depth;
    if ((format & 0x9000) == 0x9000 && RwD3D9CheckAutoMipmapRenderTargetFormat(entry.format))
        ext->autoMipMapCompressed |= 0x01;
    raster->cFormat = (RwUInt8)(format >> 8);
    if (raster->width == 0 || raster->height == 0) {
        raster->cFlags = rwRASTERDONTALLOCATE;
        raster->stride = 0;
        return TRUE;
    }
    if (raster->cFlags & rwRASTERDONTALLOCATE) return TRUE;
    ext->format = entry.format;
    ext->alpha = entry.alpha;
    RwD3D9RasterClampSize(&raster->width, &raster->height, raster->cType | format);
    // The render target goes to the default pool, so managed textures make room for it first.
    if (Device()) Device()->EvictManagedResources();
    if (!CreateCameraTextureResource(raster, ext, true)) return FALSE;
    ListAdd(raster);
    return TRUE;
}

}  // namespace

// Starts a raster from scratch and hands over to the function for its type. The low bits of the
// flags are the type, bits 3 to 7 the raster flags and the bits above them the format.
RwBool RwD3D9RasterCreate(void*, void* in, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr) return FALSE;
    // Wipes old pointers without releasing them. A raster that is created again in place, as
    // RwD3D9RasterConvertPalettized does, has to go through RwD3D9RasterDestroy first, or its
    // texture would leak.
    std::memset(ext, 0, sizeof(*ext));
    // 0xFF means that no level is locked. Zero would not do, as it is the number of the top level.
    ext->lockedMipLevel = 0xFF;
    raster->cType = (RwUInt8)(flags & rwRASTERTYPEMASK);
    raster->cFlags = (RwUInt8)(flags & 0xF8);
    raster->cpPixels = nullptr;
    raster->palette = nullptr;
    switch (raster->cType) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: return CreateTextureRaster(raster, ext, flags);
    case rwRASTERTYPEZBUFFER: return CreateZBufferRaster(raster, ext, flags);
    case rwRASTERTYPECAMERA: return CreateCameraRaster(raster, ext, flags);
    case rwRASTERTYPECAMERATEXTURE: return CreateCameraTextureRaster(raster, ext, flags);
    default: SetError(rwERRORRASTERFORMAT); return FALSE;
    }
}

// Cuts the ties first and frees second: texture stages and the render context let go of the raster
// before its resource is released, so neither keeps pointing at it. What follows depends on the
// type and on whether the raster was ever given a resource.
RwBool RwD3D9RasterDestroy(void*, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr) return FALSE;
    for (RwUInt32 stage = 0; stage < 8; ++stage)
        if (RwD3D9GetCurrentRaster(stage) == raster) RwD3D9SetTextureRaster(nullptr, stage);
    // Nothing draws into a raster that is gone.
    if (RwD3D9RasterGetContext() == raster) RwD3D9RasterSetContext(nullptr, nullptr, 0);
    if (RwD3D9RasterTopLevel(raster) != raster) {
        // A sub raster owns nothing.
        if (raster->cType == rwRASTERTYPECAMERA) ListRemove(raster);
        return TRUE;
    }
    switch (raster->cType) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE:
        if (raster->cFlags & rwRASTERDONTALLOCATE) break;
        if (ext->palette || IsDepthFormat(ext->format)) ListRemove(raster);
        PaletteDestroy(ext->palette);
        ext->palette = nullptr;
        ReleaseResource(raster, ext);
        break;
    case rwRASTERTYPEZBUFFER:
    case rwRASTERTYPECAMERATEXTURE:
        if (raster->cFlags & rwRASTERDONTALLOCATE) break;
        ListRemove(raster);
        ReleaseResource(raster, ext);
        break;
    case rwRASTERTYPECAMERA: ListRemove(raster); break;
    default: SetError(rwERRORRASTERFORMAT); return FALSE;
    }
    return TRUE;
}

// Copies type, depth and format from the top-level raster, not from the direct parent, so nested
// sub rasters agree with the surface they share. No resource is stored here; locking finds it
// through the top-level raster.
RwBool RwD3D9RasterSubRaster(void* out, void* in, RwInt32) {
    auto* sub = static_cast<RwRaster*>(out);
    auto* parent = static_cast<RwRaster*>(in);
    RwRaster* top = RwD3D9RasterTopLevel(parent);
    sub->cType = top->cType;
    sub->depth = top->depth;
    sub->cFormat = top->cFormat;
    return TRUE;
}

// A raster with a texture reports the levels the device really made. Without one, the count for a
// full chain is worked out: 256 by 64 has a larger side of 256, which is 9 bits long, so the
// answer is 9 for the sides 256 down to 1. Z-buffers and cameras report 1.
RwBool RwD3D9RasterGetMipLevels(void* out, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(in);
    RwRaster* top = RwD3D9RasterTopLevel(raster);
    RwInt32 levels = 1;
    if (top->cType == rwRASTERTYPENORMAL || top->cType == rwRASTERTYPETEXTURE ||
        top->cType == rwRASTERTYPECAMERATEXTURE) {
        if (IDirect3DBaseTexture9* texture = RwD3D9RasterGetTexture(top)) {
            levels = (RwInt32)texture->GetLevelCount();
        } else {
            // Bits of the larger side: the length of a full chain.
            RwUInt32 side = (RwUInt32)(top->width > top->height ? top->width : top->height);
            for (levels = 0; side; side >>= 1)
                ++levels;
        }
    }
    *static_cast<RwInt32*>(out) = levels;
    return TRUE;
}

// Null for values of 128 and above, such as the DXT formats. A lower value without a row gives a
// pointer to a zeroed slot, so callers must not take a non-null answer as proof that the format is
// known.
const RwD3D9FormatInfo* RwD3D9RasterGetFormatInfo(D3DFORMAT format) {
    if ((RwUInt32)format >= 128) return nullptr;
    return &g_formatInfo[format];
}

namespace {

bool Check(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.d3d == nullptr) return false;
    return SUCCEEDED(g.d3d->CheckDeviceFormat(g.adapter, g.deviceType, g.mode.format, usage, type, format));
}

// Uses the Direct3D object without testing it. Callers put it behind Check with &&, which has
// already returned false if the object is missing.
bool DepthMatch(D3DFORMAT renderTarget, D3DFORMAT depth) {
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    return SUCCEEDED(g.d3d->CheckDepthStencilMatch(g.adapter, g.deviceType, g.mode.format, renderTarget, depth));
}

bool CheckAutoMipmap(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.d3d == nullptr || !(g.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP)) return false;
    // Compared with D3D_OK on purpose. CheckDeviceFormat can answer D3DOK_NOAUTOGEN, which is a
    // success code but means that the levels will not be generated, and SUCCEEDED would let it
    // through.
    return g.d3d->CheckDeviceFormat(g.adapter, g.deviceType, g.mode.format, usage, type, format) == D3D_OK;
}

}  // namespace

RwBool RwD3D9CheckTextureFormat(D3DFORMAT format) { return Check(0, D3DRTYPE_TEXTURE, format); }
RwBool RwD3D9CheckCubeTextureFormat(D3DFORMAT format) { return Check(0, D3DRTYPE_CUBETEXTURE, format); }
// Being a render target is not enough: the format must also work with the depth buffer in use,
// since both are bound together while drawing.
RwBool RwD3D9CheckRenderTargetFormat(D3DFORMAT format) {
    return Check(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format) &&
           DepthMatch(format, RwD3D9Globals.present.AutoDepthStencilFormat);
}
RwBool RwD3D9CheckRenderTargetCubeFormat(D3DFORMAT format) {
    return Check(D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, format) &&
           DepthMatch(format, RwD3D9Globals.present.AutoDepthStencilFormat);
}
// Here the depth format is the candidate, so it is matched against the display mode's colour
// format.
RwBool RwD3D9CheckDepthTextureFormat(D3DFORMAT format) {
    return Check(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, format) && DepthMatch(RwD3D9Globals.mode.format, format);
}
RwBool RwD3D9CheckAutoMipmapFormat(D3DFORMAT format) {
    return CheckAutoMipmap(D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, format);
}
RwBool RwD3D9CheckAutoMipmapRenderTargetFormat(D3DFORMAT format) {
    return CheckAutoMipmap(D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format);
}
RwBool RwD3D9CheckAutoMipmapCubeFormat(D3DFORMAT format) {
    return CheckAutoMipmap(D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_CUBETEXTURE, format);
}

RwBool RwD3D9RasterIsCubeMap(const RwRaster* raster) {
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    return ext && (ext->cube & 0x0F) ? TRUE : FALSE;
}

namespace {

// 8888 when A8R8G8B8 is accepted, else 4444, else 1555.
RwUInt32 BestAlphaFormat() {
    if (RwD3D9CheckTextureFormat(D3DFMT_A8R8G8B8)) return rwRASTERFORMAT8888;
    if (RwD3D9CheckTextureFormat(D3DFMT_A4R4G4B4)) return rwRASTERFORMAT4444;
    return rwRASTERFORMAT1555;
}

// Adjusts a requested texture format to the nearest one the device takes, while flags outside the
// pixel format are kept. Palettes are kept where possible and otherwise replaced by a plain format
// of suitable depth and alpha. No texture is created; the result is meant to be passed on when one
// is.
RwUInt32 FindTextureFormat(RwUInt32 format) {
    const RwUInt32 pf = format & rwRASTERFORMATPIXELFORMATMASK;
    const RwUInt32 flags = format & ~(RwUInt32)rwRASTERFORMATPIXELFORMATMASK;
    if (pf == 0) {
        if (format & rwRASTERFORMATPAL8) {
            if (RwD3D9CheckTextureFormat(D3DFMT_P8))
                return format | (HasAlphaPalette() ? rwRASTERFORMAT8888 : rwRASTERFORMAT888);
            // The device has no palettised textures, so the request goes on as one for a plain
            // texture with alpha.
            format &= ~(RwUInt32)rwRASTERFORMATPAL8;
        }
        return format | BestAlphaFormat();
    }
    // CreateTextureRaster refuses 4-bit palettes, so a request with a pixel format is moved up to
    // an 8-bit palette. From here on only the PAL8 flag has to be looked at.
    if (format & rwRASTERFORMATPAL4) format = (format & ~(RwUInt32)rwRASTERFORMATPAL4) | rwRASTERFORMATPAL8;
    if (!(format & rwRASTERFORMATPAL8)) {
        // Formats with alpha fall back to formats with alpha and those without to 888 or 565. The
        // last fallback is not tested, and neither are formats that reach the default, such as 565
        // and 1555.
        switch (pf) {
        case rwRASTERFORMAT8888: return flags | BestAlphaFormat();
        case rwRASTERFORMAT888:
            return flags | (RwD3D9CheckTextureFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565);
        case rwRASTERFORMAT4444:
            return flags | (RwD3D9CheckTextureFormat(D3DFMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
        case rwRASTERFORMATLUM8:
            if (RwD3D9CheckTextureFormat(D3DFMT_L8)) return format;
            return flags | (RwD3D9CheckTextureFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565);
        default: return format;
        }
    }
    // The palettised format stays if the device has P8, except that 8888 entries also need palette
    // alpha. What follows expands the palette into direct colours.
    if (RwD3D9CheckTextureFormat(D3DFMT_P8) && (pf != rwRASTERFORMAT8888 || HasAlphaPalette())) return format;
    // Palette flag and pixel format are cleared, the other flags such as mip-mapping survive.
    const RwUInt32 plain = format & ~(RwUInt32)(rwRASTERFORMATPAL8 | rwRASTERFORMATPIXELFORMATMASK);
    if (pf == rwRASTERFORMAT888) {
        if (DisplayDepth() > 16 && RwD3D9CheckTextureFormat(D3DFMT_X8R8G8B8)) return plain | rwRASTERFORMAT888;
        return plain | rwRASTERFORMAT565;
    }
    if (DisplayDepth() <= 16)
        return plain | (RwD3D9CheckTextureFormat(D3DFMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
    return plain | BestAlphaFormat();
}

// Chooses a render-target format with the same bit depth as the depth buffer. A request from the
// other group is moved to its nearest relative: 8888 becomes 4444 beside a 16-bit depth buffer,
// and 1555 becomes 8888 beside a deeper one. Formats with no relative end up as 565 or 888.
RwUInt32 FindCameraTextureFormat(RwUInt32 format) {
    RwUInt32 pf = format & rwRASTERFORMATPIXELFORMATMASK;
    const RwUInt32 flags = format & ~(RwUInt32)rwRASTERFORMATPIXELFORMATMASK;
    const bool depth16 = RwD3D9Globals.zDepth == 16;
    if (pf == 0) {
        if (depth16) return flags | rwRASTERFORMAT565;
        return flags | (RwD3D9CheckRenderTargetFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565);
    }
    if (depth16) {
        if (pf == rwRASTERFORMAT8888)
            pf = rwRASTERFORMAT4444;
        else if (pf != rwRASTERFORMAT4444 && pf != rwRASTERFORMAT1555 && pf != rwRASTERFORMAT565)
            pf = rwRASTERFORMAT565;
        // The two tests form a chain, so their order matters. A refused 4444 becomes 1555, which
        // is then tested itself and may end as 565. The reverse order would let an untested 1555
        // through.
        if (pf == rwRASTERFORMAT4444 && !RwD3D9CheckRenderTargetFormat(D3DFMT_A4R4G4B4)) pf = rwRASTERFORMAT1555;
        if (pf == rwRASTERFORMAT1555 && !RwD3D9CheckRenderTargetFormat(D3DFMT_A1R5G5B5)) pf = rwRASTERFORMAT565;
    } else {
        if (pf == rwRASTERFORMAT4444 || pf == rwRASTERFORMAT1555)
            pf = rwRASTERFORMAT8888;
        else if (pf != rwRASTERFORMAT8888 && pf != rwRASTERFORMAT888)
            pf = rwRASTERFORMAT888;
        if (pf == rwRASTERFORMAT8888 && !RwD3D9CheckRenderTargetFormat(D3DFMT_A8R8G8B8)) pf = rwRASTERFORMAT888;
    }
    return flags | pf;
}

}  // namespace

// Works out the format a raster of the given type would get. Textures and camera textures are
// fitted to the device. Z-buffers and cameras follow the device's buffers and take no explicit
// pixel format: one that is given sets an error, and the format comes back as requested.
RwUInt32 RwD3D9RasterFindFormat(RwUInt32 type, RwUInt32 request) {
    const RwUInt32 format = request & rwRASTERFORMATMASK;
    const RwUInt32 pf = format & rwRASTERFORMATPIXELFORMATMASK;
    switch (type & rwRASTERTYPEMASK) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: return FindTextureFormat(format);
    case rwRASTERTYPEZBUFFER:
        if (pf != 0) break;
        return format | (RwD3D9Globals.zDepth == 16 ? rwRASTERFORMAT16 : rwRASTERFORMAT32);
    case rwRASTERTYPECAMERA: {
        if (pf != 0) break;
        const RwD3D9FormatInfo* info = RwD3D9RasterGetFormatInfo(RwD3D9Globals.present.BackBufferFormat);
        return format | (info ? (RwUInt32)info->rasterFormat : 0);
    }
    case rwRASTERTYPECAMERATEXTURE: return FindCameraTextureFormat(format);
    default: break;
    }
    SetError(rwERRORRASTERFORMAT);
    return format;
}

RwBool RwD3D9RasterSetFormat(RwRaster* raster, RwUInt32 request) {
    raster->cType = (RwUInt8)(request & rwRASTERTYPEMASK);
    raster->cFlags = (RwUInt8)(request & 0xF8);
    const RwUInt32 format = RwD3D9RasterFindFormat(raster->cType, request);
    raster->cFormat = (RwUInt8)(format >> 8);
    const RwUInt32 index = (format & rwRASTERFORMATPIXELFORMATMASK) >> 8;
    // Guards the 11-entry table; a number above 10 gives a depth of 0.
    raster->depth = index <= 10 ? kRasterFormats[index].depth : 0;
    return TRUE;
}

namespace {

// The render target behind a camera or camera-texture raster, AddRef'ed.
IDirect3DSurface9* RenderTargetSurface(RwRaster* top, RwD3D9Raster* topExt, UINT level) {
    IDirect3DSurface9* target = nullptr;
    if (top->cType == rwRASTERTYPECAMERATEXTURE) {
        if (topExt->resource == nullptr) return nullptr;
        if (topExt->cube & 0x0F)
            static_cast<IDirect3DCubeTexture9*>(topExt->resource)
                ->GetCubeMapSurface((D3DCUBEMAP_FACES)(topExt->cube >> 4), level, &target);
        else
            static_cast<IDirect3DTexture9*>(topExt->resource)->GetSurfaceLevel(level, &target);
    } else if (topExt->swapChain) {
        topExt->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
    } else if (Device()) {
        Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target);
    }
    return target;
}

// The rectangle a sub raster covers in its top-level surface; null for a top-level raster.
const RECT* SubRect(const RwRaster* raster, const RwRaster* top, RECT* rect) {
    // Direct3D reads a null rectangle as the whole surface. A sub raster at offset 16, 8 with a
    // size of 32 by 32 gives left 16, top 8, right 48 and bottom 40. Width and height must be
    // those of the unlocked raster, because locking a lower level changes them.
    if (raster == top) return nullptr;
    *rect = {raster->nOffsetX, raster->nOffsetY, raster->nOffsetX + raster->width, raster->nOffsetY + raster->height};
    return rect;
}

}  // namespace

// Gives the caller a pointer to the pixels of one level. Textures are locked directly, while
// render targets are reached through a system-memory copy that RwD3D9RasterUnlock sends back.
// Until then the raster's width, height and stride describe the locked level. On failure the
// raster's own fields are left as they were.
RwBool RwD3D9RasterLock(void* out, void* in, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    // A set pixel pointer means that a lock is open. A second one is refused, because the
    // extension has room for a single lock surface and a single saved size.
    if (ext == nullptr || raster->cpPixels != nullptr) {
        SetError(rwERRORRASTERLOCKED);
        return FALSE;
    }
    RwRaster* top = RwD3D9RasterTopLevel(raster);
    RwD3D9Raster* topExt = RwD3D9RasterGetExtension(top);
    // Bits 8 to 15 of the flags carry the mip level, so flags of 0x0201 mean level 2.
    const UINT level = (UINT)((flags >> 8) & 0xFF);
    DWORD lockFlags = D3DLOCK_NOSYSLOCK;
    // A pure read does not mark the texture as changed, which spares a managed texture a needless
    // upload to video memory.
    if (!(flags & rwRASTERLOCKWRITE)) lockFlags |= D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE;
    RECT rect;
    const RECT* area = SubRect(raster, top, &rect);
    ext->lockSurface = nullptr;
    switch (raster->cType) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: {
        if (topExt->resource == nullptr) break;
        if (topExt->cube & 0x0F)
            static_cast<IDirect3DCubeTexture9*>(topExt->resource)
                ->GetCubeMapSurface((D3DCUBEMAP_FACES)(topExt->cube >> 4), level, &ext->lockSurface);
        else
            static_cast<IDirect3DTexture9*>(topExt->resource)->GetSurfaceLevel(level, &ext->lockSurface);
        if (ext->lockSurface == nullptr) break;
        // Discarding gives up the old contents, so it is limited to a write over the whole level.
        // With a sub raster the pixels outside its rectangle have to stay.
        const bool overwrite = (flags & rwD3D9RASTERLOCKOVERWRITE) && (flags & rwRASTERLOCKWRITE) && area == nullptr;
        if (FAILED(ext->lockSurface->LockRect(&ext->lockedRect, area,
                                              overwrite ? lockFlags | D3DLOCK_DISCARD : lockFlags))) {
            ext->lockSurface->Release();
            ext->lockSurface = nullptr;
        }
        break;
    }
    case rwRASTERTYPECAMERA:
    case rwRASTERTYPECAMERATEXTURE: {
        IDirect3DSurface9* target = RenderTargetSurface(top, topExt, level);
        if (target == nullptr) break;
        D3DSURFACE_DESC desc = {};
        target->GetDesc(&desc);
        // The copy has the size and format of the target, as GetRenderTargetData requires, and
        // lies in system memory where it can be locked.
        if (SUCCEEDED(Device()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                            &ext->lockSurface, nullptr))) {
            // The pixels are fetched only for a read. After a write-only lock the copy does not
            // hold the old picture, yet the whole area goes back to the target on unlock, so the
            // caller has to fill all of it.
            if (flags & rwRASTERLOCKREAD) Device()->GetRenderTargetData(target, ext->lockSurface);
            if (FAILED(ext->lockSurface->LockRect(&ext->lockedRect, area, lockFlags))) {
                ext->lockSurface->Release();
                ext->lockSurface = nullptr;
            }
        }
        target->Release();
        break;
    }
    default: SetError(rwERRORRASTERLOCKED); return FALSE;
    }
    // The failures inside the switch meet here, as they all leave the lock surface null.
    if (ext->lockSurface == nullptr) return FALSE;
    if (flags & rwRASTERLOCKREAD) raster->privateFlags |= 0x02;
    if (flags & rwRASTERLOCKWRITE) raster->privateFlags |= 0x04;
    raster->cpPixels = static_cast<RwUInt8*>(ext->lockedRect.pBits);
    raster->originalWidth = raster->width;
    raster->originalHeight = raster->height;
    // The raster takes the size of the locked level: 256 by 4 at level 3 becomes 32 by 1, because
    // 4 >> 3 is 0 and a level is never smaller than 1. The full size was saved just above, and
    // RwD3D9RasterUnlock puts it back.
    raster->width = raster->width >> level > 0 ? raster->width >> level : 1;
    raster->height = raster->height >> level > 0 ? raster->height >> level : 1;
    raster->stride = ext->lockedRect.Pitch;
    ext->lockedMipLevel = (RwUInt8)level;
    *static_cast<RwUInt8**>(out) = raster->cpPixels;
    return TRUE;
}

// Closes the lock in a fixed order: restore the size, unlock the surface, copy a render target
// back, clear the lock state, and generate lower levels last. That last step locks the raster
// again, so the pixel pointer, the lock flags and the lock surface must all be cleared by then.
RwBool RwD3D9RasterUnlock(void*, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr || raster->cpPixels == nullptr || ext->lockSurface == nullptr ||
        raster->cType == rwRASTERTYPEZBUFFER) {
        SetError(rwERRORRASTERNOTLOCKED);
        return FALSE;
    }
    RwRaster* top = RwD3D9RasterTopLevel(raster);
    RwD3D9Raster* topExt = RwD3D9RasterGetExtension(top);
    // Comes before the copy back, since SubRect needs the full size to produce the same rectangle
    // as at lock time.
    raster->width = raster->originalWidth;
    raster->height = raster->originalHeight;
    raster->stride = 0;
    raster->cpPixels = nullptr;
    // UpdateSurface does not work on a locked surface, so the copy is unlocked before it is sent.
    ext->lockSurface->UnlockRect();
    if ((raster->cType == rwRASTERTYPECAMERA || raster->cType == rwRASTERTYPECAMERATEXTURE) &&
        (raster->privateFlags & 0x04)) {
        // Send the written copy back to the render target.
        IDirect3DSurface9* target = RenderTargetSurface(top, topExt, ext->lockedMipLevel);
        if (target) {
            RECT rect;
            const RECT* area = SubRect(raster, top, &rect);
            const POINT point = {raster->nOffsetX, raster->nOffsetY};
            // A top-level raster is copied whole. A sub raster passes its rectangle as the source
            // and its offset as the destination, which puts the pixels back where they came from
            // and leaves the rest of the target untouched.
            Device()->UpdateSurface(ext->lockSurface, area, target, area ? &point : nullptr);
            target->Release();
        }
    }
    ext->lockSurface->Release();
    ext->lockSurface = nullptr;
    // Must be read before the next two lines clear the write flag and the level.
    const bool wroteLevel0 = (raster->privateFlags & 0x04) && ext->lockedMipLevel == 0;
    raster->privateFlags &= (RwUInt8)~0x06;
    ext->lockedMipLevel = 0xFF;
    // Lower levels the device does not make itself follow a write of level 0, in
    // textures and camera textures alike. Only a write: the generation reads level
    // 0 through a lock of its own.
    const RwInt32 mips = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    if (wroteLevel0 && raster == top && (RwRasterGetFormat(raster) & mips) == mips &&
        !(topExt->autoMipMapCompressed & 0x0F) &&
        (raster->cType == rwRASTERTYPENORMAL || raster->cType == rwRASTERTYPETEXTURE ||
         raster->cType == rwRASTERTYPECAMERATEXTURE))
        RwTextureRasterGenerateMipmaps(raster, nullptr);
    return TRUE;
}

// Exposes the palette record of the top-level raster, so a sub raster edits the palette it shares.
// The caller writes straight into the record, and the device sees the change only on unlock. A
// raster without a palette succeeds and yields a null pointer.
RwBool RwD3D9RasterLockPalette(void* out, void* in, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr || raster->cType == rwRASTERTYPEZBUFFER || raster->cType == rwRASTERTYPECAMERA ||
        raster->cType > rwRASTERTYPECAMERATEXTURE || raster->cType == 3) {
        SetError(rwERRORRASTERLOCKED);
        return FALSE;
    }
    RwD3D9Raster* topExt = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(raster));
    raster->palette = topExt->palette ? reinterpret_cast<RwUInt8*>(topExt->palette->entries) : nullptr;
    // 0x08 records the lock and 0x10 a write. A write lock sets both as 0x18, and
    // RwD3D9RasterUnlockPalette looks at 0x10 to decide whether the entries must be sent.
    raster->privateFlags |= (flags & rwRASTERLOCKWRITE) ? 0x18 : 0x08;
    *static_cast<RwUInt8**>(out) = raster->palette;
    return TRUE;
}

RwBool RwD3D9RasterUnlockPalette(void*, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (ext == nullptr || raster->cType == rwRASTERTYPEZBUFFER || raster->cType == rwRASTERTYPECAMERA ||
        raster->cType > rwRASTERTYPECAMERATEXTURE || raster->cType == 3) {
        SetError(rwERRORRASTERNOTLOCKED);
        return FALSE;
    }
    RwD3D9Raster* topExt = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(raster));
    // Sends the entries to the device under the palette's number, and only after a write. The
    // record keeps its copy, which RwD3D9RasterRestoreVideoMemory sends again after a reset.
    if ((raster->privateFlags & 0x10) && topExt->palette && Device())
        Device()->SetPaletteEntries(topExt->palette->number, topExt->palette->entries);
    raster->palette = nullptr;
    raster->privateFlags &= (RwUInt8)~0x18;
    return TRUE;
}

RwBool RwD3D9FormatIsDepth(D3DFORMAT format) {
    // A range test over the enumeration, where D16_LOCKABLE is 70 and D16 is 80, with D32, D15S1,
    // D24S8, D24X8 and D24X4S4 between them. The floating-point depth formats lie above the range
    // and count as no depth format here.
    return format >= D3DFMT_D16_LOCKABLE && format <= D3DFMT_D16 ? TRUE : FALSE;
}

RwBool RwD3D9FormatIsDXT(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Reads the flag stored when the raster was created. A null texture, or one without a raster,
// gives FALSE.
RwBool RwD3D9TextureHasAlpha(const RwTexture* texture) {
    const RwD3D9Raster* ext = texture ? RwD3D9RasterGetExtension(RwTextureGetRaster(texture)) : nullptr;
    return ext && ext->alpha ? TRUE : FALSE;
}

// The field is shared: the high four bits mark a compressed texture and the low four mark mip
// levels made by the device.
RwBool RwD3D9RasterIsCompressed(const RwRaster* raster) {
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    return ext && (ext->autoMipMapCompressed & 0xF0) ? TRUE : FALSE;
}

// Creates a raster for an exact device format, including DXT formats that the engine format word
// cannot express. An empty raster is made first with the don't-allocate flag, then the texture is
// created and attached, and finally the engine's format, depth and alpha are derived from the
// device format. Returns null if the device refuses, with the empty raster destroyed again.
RwRaster* RwD3D9RasterCreateFromFormat(RwInt32 width, RwInt32 height, D3DFORMAT format, RwUInt32 request) {
    const RwD3D9DeviceGlobals& g = RwD3D9Globals;
    constexpr RwUInt32 kMipFlags = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    const RwUInt32 type = request & rwRASTERTYPEMASK;
    if (type == rwRASTERTYPENORMAL || type == rwRASTERTYPEZBUFFER) request &= ~kMipFlags;
    // The flag keeps the normal creation path from choosing a format and making a texture of its
    // own.
    RwRaster* raster = RwRasterCreate(width, height, 0, (RwInt32)(request | rwRASTERDONTALLOCATE));
    if (raster == nullptr) return nullptr;
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    ext->autoMipMapCompressed = 0;
    // Tested against D3D_OK because D3DOK_NOAUTOGEN is also a success code and means that no
    // levels would be generated.
    if ((request & kMipFlags) == kMipFlags && g.d3d && (g.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) &&
        g.d3d->CheckDeviceFormat(g.adapter, g.deviceType, g.mode.format, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE,
                                 format) == D3D_OK)
        ext->autoMipMapCompressed |= 0x01;

    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool accepted;
    // Render targets and depth textures must be in the default pool, which makes them subject to
    // the reset handling. Everything else is managed.
    if ((type & rwRASTERTYPECAMERATEXTURE) == rwRASTERTYPECAMERATEXTURE) {
        accepted = RwD3D9CheckRenderTargetFormat(format);
        usage = D3DUSAGE_RENDERTARGET;
        pool = D3DPOOL_DEFAULT;
    } else if (IsDepthFormat(format)) {
        accepted = RwD3D9CheckDepthTextureFormat(format);
        usage = D3DUSAGE_DEPTHSTENCIL;
        pool = D3DPOOL_DEFAULT;
    } else {
        accepted = RwD3D9CheckTextureFormat(format);
    }
    if (ext->autoMipMapCompressed & 0x0F) usage |= D3DUSAGE_AUTOGENMIPMAP;
    IDirect3DTexture9* texture = nullptr;
    if (!accepted || Device() == nullptr ||
        FAILED(Device()->CreateTexture((UINT)raster->width, (UINT)raster->height,
                                       (request & rwRASTERFORMATMIPMAP) ? 0 : 1, usage, format, pool, &texture,
                                       nullptr))) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    ext->resource = texture;
    // From now on the raster owns a texture. With the flag still set, RwD3D9RasterDestroy would
    // skip the release and a reset would not create the texture again.
    raster->cFlags &= (RwUInt8)~rwRASTERDONTALLOCATE;
    // Keeps the flags in the high four bits and empties the pixel format, which is filled in below
    // from the device format.
    raster->cFormat &= 0xF0;
    ext->format = format;
    if (pool == D3DPOOL_DEFAULT) ListAdd(raster);
    if (RwD3D9FormatIsDXT(format)) {
        // Marks the raster as compressed. The engine format is only the nearest description, 565
        // for DXT1 and 4444 for the others, and the depth of 16 belongs to that description and
        // not to the stored size, which is 4 or 8 bits per pixel.
        ext->autoMipMapCompressed |= 0x10;
        ext->alpha = format == D3DFMT_DXT1 ? 0 : 1;
        raster->cFormat |= (RwUInt8)((format == D3DFMT_DXT1 ? rwRASTERFORMAT565 : rwRASTERFORMAT4444) >> 8);
        raster->depth = 16;
    } else if ((RwUInt32)format < 128) {
        const RwD3D9FormatInfo& info = g_formatInfo[format];
        ext->alpha = info.alpha;
        raster->depth = info.depth;
        raster->cFormat |= (RwUInt8)((info.rasterFormat & rwRASTERFORMATPIXELFORMATMASK) >> 8);
        if (format == D3DFMT_P8) {
            // Without a record the raster has no palette; with one it is re-sent after a reset.
            ext->palette = PaletteCreate();
            // A default-pool raster was already listed above, and a second entry would outlive the
            // single ListRemove on destruction.
            if (ext->palette && pool != D3DPOOL_DEFAULT) ListAdd(raster);
        }
    }
    return raster;
}

// Replaces a palettised raster by one with direct colours, in place, so pointers to the raster
// stay valid. The pixels are first expanded into a 32-bit image, and if that fails the raster is
// left as it was. After that the old texture is destroyed, a new one is created and the image is
// written into it.
void RwD3D9RasterConvertPalettized(RwRaster* raster) {
    RwImage* image = RwImageCreate(raster->width, raster->height, 32);
    if (image == nullptr) return;
    if (RwImageAllocatePixels(image) == nullptr || RwImageSetFromRaster(image, raster) == nullptr) {
        RwImageDestroy(image);
        return;
    }
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    const bool cube = (ext->cube & 0x0F) != 0;
    const bool target = raster->cType == rwRASTERTYPECAMERATEXTURE;
    // Asks the test that fits the raster, as a format may be fine for a flat texture and yet be
    // refused for a cube or a render target.
    auto accepted = [cube, target](D3DFORMAT format) {
        if (target) return cube ? RwD3D9CheckRenderTargetCubeFormat(format) : RwD3D9CheckRenderTargetFormat(format);
        return cube ? RwD3D9CheckCubeTextureFormat(format) : RwD3D9CheckTextureFormat(format);
    };
    const bool wide = DisplayDepth() > 16;
    RwInt32 pf;
    // The alpha flag must be read before the raster is destroyed and created again, since creation
    // wipes the extension. Without alpha the choice is 888 or 565, with alpha 8888, 4444 or 1555,
    // and the 32-bit formats are taken only on a display deeper than 16 bits.
    if (!ext->alpha)
        pf = wide && accepted(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565;
    else if (wide && accepted(D3DFMT_A8R8G8B8))
        pf = rwRASTERFORMAT8888;
    else
        pf = accepted(D3DFMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555;
    // Releases the texture, the palette and the list entry and unbinds the raster from the texture
    // stages. It has to precede the creation, which clears the extension without releasing
    // anything.
    RwD3D9RasterDestroy(nullptr, raster, 0);
    if (RwD3D9RasterCreate(nullptr, raster, raster->cType | pf | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP))
        RwRasterSetFromImage(raster, image);
    RwImageDestroy(image);
}

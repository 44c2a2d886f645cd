/*
 * Answers the engine's device requests on Direct3D 9: RwD3D9DeviceSystem switches on the request
 * and passes the work to helpers that share their state through RwD3D9Globals. An open picks an
 * adapter and records the desktop mode; mode and adapter requests may change that choice, and a
 * start turns it into present parameters, creates the device and readies the driver's modules. A
 * stop undoes the start and a close releases the Direct3D object, so the expected order is open,
 * choose, start, stop, close. The mode table is built on first need and dropped by stop and close.
 */
#include "engine/d3d9/d3d9_device.h"

#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_native_texture.h"
#include "engine/d3d9/d3d9_raster_convert.h"
#include "engine/d3d9/d3d9_raster_image.h"
#include "engine/d3d9/d3d9_raster_render.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"
#include "platform/win32/win32.h"

// Zero-filled at load, and the functions below rely on it: a null d3d means not opened, a null
// device means not started, and a null modeTable means the modes must still be enumerated.
RwD3D9DeviceGlobals RwD3D9Globals = {};

namespace {

constexpr RwUInt32 kModeTableHint = 0x1040411;
// Handed to Direct3DCreate9, which returns null when the runtime does not accept the version; Open
// then answers FALSE.
constexpr UINT kSdkVersion = 31;
// The three formats whose full-screen modes the table offers, in table order.
constexpr D3DFORMAT kModeFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10};
// An adapter whose stream offsets the pipelines must not use.
constexpr DWORD kNoStreamOffsetVendor = 0x1002;
constexpr DWORD kNoStreamOffsetDevice = 0x5157;

// Filled by position, so the order must follow RwDevice. The register request copies this record
// out, while RwD3D9GetDevice returns its address.
RwDevice g_deviceRecord = {
    1.0f,
    RwD3D9DeviceSystem,
    0.0f,
    1.0f,
    RwD3D9RenderStateSet,
    RwD3D9RenderStateGet,
    RwIm2DRenderLine,
    RwIm2DRenderTriangle,
    RwIm2DRenderPrimitive,
    RwIm2DRenderIndexedPrimitive,
    {nullptr, nullptr, nullptr, nullptr},
};

// The ten-bit format has no raster format of its own here and reports 8888, so a mode's raster
// format alone cannot tell it from D3DFMT_A8R8G8B8. An unlisted format gives 0.
RwInt32 RasterFormatOfDisplay(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8: return rwRASTERFORMAT8888;
    case D3DFMT_X8R8G8B8: return rwRASTERFORMAT888;
    case D3DFMT_R5G6B5: return rwRASTERFORMAT565;
    case D3DFMT_X1R5G5B5: return rwRASTERFORMAT555;
    case D3DFMT_A1R5G5B5: return rwRASTERFORMAT1555;
    case D3DFMT_A2R10G10B10: return rwRASTERFORMAT8888;
    default: return 0;
    }
}

// Counts modes as the adapter lists them, with one size repeated for its several refresh rates.
// The sum is therefore an upper bound for the merged table, which is what
// RwD3D9EnumerateVideoModes needs for its allocation.
RwInt32 CountAdapterModes(RwUInt32 adapter) {
    RwInt32 total = 0;
    for (D3DFORMAT f : kModeFormats)
        total += (RwInt32)RwD3D9Globals.d3d->GetAdapterModeCount(adapter, f);
    return total;
}

RwBool NoStandard(void*, void*, RwInt32) { return FALSE; }

RwBool TextureSetRasterStandard(void* out, void* in, RwInt32) {
    // The texture's first word is its raster.
    *static_cast<void**>(out) = in;
    return TRUE;
}

// Pointer and count are cleared together, so the next EnsureModeTable call sees no table and
// enumerates again.
void FreeModeTable() {
    RwFree(RwD3D9Globals.modeTable);
    RwD3D9Globals.modeTable = nullptr;
    RwD3D9Globals.modeCount = 0;
}

// An existing table is accepted as it is, without checking which adapter it describes. Code that
// changes the adapter must therefore rebuild the table itself, as SetSubSystem does.
RwBool EnsureModeTable() { return RwD3D9Globals.modeTable != nullptr || RwD3D9EnumerateVideoModes(); }

// Takes a pointer to the window handle, or null for no window. No device is created yet; Start
// does that once the mode is settled.
RwBool Open(void* in) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    g.window = in ? *static_cast<HWND*>(in) : nullptr;
    g.d3d = Direct3DCreate9(kSdkVersion);
    if (g.d3d == nullptr) return FALSE;

    g.deviceType = D3DDEVTYPE_HAL;
    const UINT adapters = g.d3d->GetAdapterCount();
    UINT adapter = 0;
    // The first adapter that reports hardware (HAL) capabilities wins. With none, or with no
    // adapters, the loop ends at adapter == adapters and the Direct3D object is given back before
    // failing.
    for (; adapter < adapters; ++adapter) {
        D3DCAPS9 caps;
        if (SUCCEEDED(g.d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps))) break;
    }
    if (adapter == adapters) {
        g.d3d->Release();
        g.d3d = nullptr;
        return FALSE;
    }
    g.adapter = adapter;
    g.totalModeCount = CountAdapterModes(adapter);

    D3DDISPLAYMODE desktop = {};
    g.d3d->GetAdapterDisplayMode(adapter, &desktop);
    // The trailing 0 is the flags word, so without a later UseMode the device starts windowed at
    // the desktop's format.
    g.mode = {desktop.Width, desktop.Height, desktop.RefreshRate, desktop.Format, RwD3D9FormatDepth(desktop.Format), 0};
    g.modeIndex = 0;
    RwCpuFeaturesDetect(&g.cpu);
    return TRUE;
}

// Releases the mode table and the Direct3D object but not the device, which is RwD3D9DeviceStop's
// job. Clearing d3d makes a second close harmless.
RwBool Close() {
    FreeModeTable();
    if (RwD3D9Globals.d3d) {
        RwD3D9Globals.d3d->Release();
        RwD3D9Globals.d3d = nullptr;
    }
    return TRUE;
}

void ReleaseSurfaceReference(IDirect3DSurface9* surface) {
    if (surface) surface->Release();
}

RwBool Start() {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    // A second start is refused until a stop clears the flag; otherwise the running device's
    // pointer would be overwritten and its reference lost.
    if (g.d3d == nullptr || g.started) return FALSE;

    // The desktop mode is read again because a windowed device takes its format from the desktop,
    // which may have changed since Open.
    D3DDISPLAYMODE desktop = {};
    g.d3d->GetAdapterDisplayMode(g.adapter, &desktop);
    const D3DDISPLAYMODE mode = {g.mode.width, g.mode.height, g.mode.refreshRate, g.mode.format};
    // Cleared first because RwD3D9SetPresentParameters does not fill the whole structure; the
    // window and the flags are added after it.
    std::memset(&g.present, 0, sizeof(g.present));
    RwD3D9SetPresentParameters(&mode, g.mode.flags, desktop.Format);
    g.present.hDeviceWindow = g.window;
    g.present.Flags = 0;

    g.d3d->GetDeviceCaps(g.adapter, g.deviceType, &g.caps);
    D3DADAPTER_IDENTIFIER9 id = {};
    // Clearing the bit in the stored capabilities is enough: code that asks RwD3D9GetCaps sees a
    // device without stream offsets and needs no vendor test of its own.
    if (SUCCEEDED(g.d3d->GetAdapterIdentifier(g.adapter, 0, &id)) && id.VendorId == kNoStreamOffsetVendor &&
        id.DeviceId == kNoStreamOffsetDevice)
        g.caps.DevCaps2 &= ~(DWORD)D3DDEVCAPS2_STREAMOFFSET;

    // Picks the fastest vertex processing the capabilities allow. A pure device is considered only
    // together with hardware transform and lighting, so an adapter without the latter gets
    // software processing whatever its other bits say.
    DWORD behaviour;
    if (g.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
        behaviour = (g.caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
                        ? (DWORD)(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE)
                        : (DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else
        behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    // On failure device and started are reset, so a later start can try again with another mode.
    if (FAILED(g.d3d->CreateDevice(g.adapter, g.deviceType, g.window, behaviour, &g.present, &g.device))) {
        g.device = nullptr;
        g.started = FALSE;
        return FALSE;
    }
    // A client rectangle starts at 0,0, so right and bottom are its width and height. From here on
    // g.mode holds the real drawing size instead of the requested one.
    if (g.window) {
        RECT client = {};
        GetClientRect(g.window, &client);
        g.mode.width = (RwUInt32)client.right;
        g.mode.height = (RwUInt32)client.bottom;
    }
    // Set to null first so that a failed query leaves null instead of a surface of an earlier
    // device.
    g.backBuffer = nullptr;
    g.depthSurface = nullptr;
    g.device->GetRenderTarget(0, &g.backBuffer);
    // The getter added a reference. Dropping it at once keeps these pointers from holding the
    // surfaces alive; the device still owns them, so the pointers are good for as long as the
    // device is.
    ReleaseSurfaceReference(g.backBuffer);
    g.device->GetDepthStencilSurface(&g.depthSurface);
    ReleaseSurfaceReference(g.depthSurface);

    // Values remembered from an earlier device do not describe the new one, so the caches are
    // emptied before the modules below create or set anything on it.
    RwD3D9ResetRenderTargetCaches();
    RwD3D9ResetBindingCaches();
    RwD3D9ResetTransformCache();
    RwD3D9LightCacheEmpty();

    g.sceneOpen = FALSE;
    g.currentCamera = nullptr;
    g.cameraTextureCopyPending = FALSE;

    RwD3D9RasterOpen();
    RwD3D9Im2DCreateResources();
    RwD3D9RenderStateOpen();
    RwD3D9VertexBufferManagerOpen();
    // Set last, once the modules have been opened on the new device. UseMode is refused from this
    // point on, and the texture size request begins to answer.
    g.started = TRUE;
    return TRUE;
}

// A windowed device needs nothing and still answers TRUE. A full-screen window is hidden when
// focus is lost and restored when it comes back.
RwBool Focus(RwInt32 gained) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.device == nullptr) return FALSE;
    if (!g.present.Windowed) ShowWindow(g.window, gained ? SW_RESTORE : SW_HIDE);
    return TRUE;
}

RwBool ModeInfo(RwVideoMode* out, RwInt32 n) {
    if (!EnsureModeTable() || n < 0 || n >= RwD3D9Globals.modeCount) return FALSE;
    const RwD3D9ModeEntry& e = RwD3D9Globals.modeTable[n];
    out->width = (RwInt32)e.mode.Width;
    out->height = (RwInt32)e.mode.Height;
    out->depth = RwD3D9FormatDepth(e.mode.Format);
    out->flags = e.flags;
    out->refRate = (RwInt32)e.mode.RefreshRate;
    out->format = RasterFormatOfDisplay(e.mode.Format);
    return TRUE;
}

// Refused while started, because Start reads g.mode once to build the device. The entry's flags
// travel along and later decide between full-screen and windowed in RwD3D9SetPresentParameters.
RwBool UseMode(RwInt32 n) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.started || !EnsureModeTable() || n < 0 || n >= g.modeCount) return FALSE;
    const RwD3D9ModeEntry& e = g.modeTable[n];
    g.mode = {e.mode.Width, e.mode.Height, e.mode.RefreshRate, e.mode.Format, RwD3D9FormatDepth(e.mode.Format),
              e.flags};
    g.modeIndex = n;
    return TRUE;
}

RwBool SetSubSystem(RwInt32 n) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.d3d == nullptr || n < 0 || (UINT)n >= g.d3d->GetAdapterCount()) return FALSE;
    g.adapter = (RwUInt32)n;
    // Must come before the enumeration below, which sizes its table from totalModeCount; the old
    // adapter's count could cut the new list short.
    g.totalModeCount = CountAdapterModes(g.adapter);
    D3DDISPLAYMODE desktop = {};
    g.d3d->GetAdapterDisplayMode(g.adapter, &desktop);
    g.mode.width = desktop.Width;
    g.mode.height = desktop.Height;
    g.mode.refreshRate = desktop.RefreshRate;
    g.mode.format = desktop.Format;
    return RwD3D9EnumerateVideoModes();
}

}  // namespace

// The 15-bit formats count as 16 because this is storage size, not colour precision. Callers also
// use 0 as a test for an unsupported format, so a format added here becomes acceptable to the mode
// table as well.
RwInt32 RwD3D9FormatDepth(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2R10G10B10: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 16;
    default: return 0;
    }
}

// Builds the table in one pass: the desktop mode in front, then the full-screen modes of the three
// formats, merged so that a size and format appears once with its highest refresh rate.
RwBool RwD3D9EnumerateVideoModes(void) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.d3d == nullptr) return FALSE;
    // One more than the raw count, for the desktop entry. With 10, 20 and 0 modes over the three
    // formats the capacity is 31.
    const RwInt32 capacity = g.totalModeCount + 1;
    auto* table = static_cast<RwD3D9ModeEntry*>(
        g.modeTable ? RwRealloc(g.modeTable, sizeof(RwD3D9ModeEntry) * (size_t)capacity, kModeTableHint)
                    : RwMalloc(sizeof(RwD3D9ModeEntry) * (size_t)capacity, kModeTableHint));
    if (table == nullptr) {
        // The old table (if any) is no longer the adapter's: drop it so nobody reads it.
        FreeModeTable();
        return FALSE;
    }
    g.modeTable = table;

    RwInt32 count = 0;
    g.d3d->GetAdapterDisplayMode(g.adapter, &table[0].mode);
    table[0].flags = 0;
    // A desktop format of unknown depth is not offered: count stays 0 and the first enumerated
    // mode takes over the slot.
    if (RwD3D9FormatDepth(table[0].mode.Format) != 0) count = 1;

    for (D3DFORMAT format : kModeFormats) {
        const UINT modes = g.d3d->GetAdapterModeCount(g.adapter, format);
        // The modes are counted again here, so the capacity test guards the table should the
        // adapter now report more than totalModeCount allowed for.
        for (UINT i = 0; i < modes && count < capacity; ++i) {
            // The adapter writes into the next free slot. The entry is kept only if count moves
            // past it; a failed or duplicate mode is simply overwritten by the next one.
            RwD3D9ModeEntry& entry = table[count];
            if (FAILED(g.d3d->EnumAdapterModes(g.adapter, format, i, &entry.mode))) continue;
            RwD3D9ModeEntry* same = nullptr;
            // Starts at 1 so that a full-screen mode is not merged into the windowed desktop
            // entry, even when size and format agree.
            for (RwInt32 k = 1; k < count; ++k) {
                const D3DDISPLAYMODE& m = table[k].mode;
                if (m.Width == entry.mode.Width && m.Height == entry.mode.Height && m.Format == entry.mode.Format) {
                    same = &table[k];
                    break;
                }
            }
            if (same == nullptr) {
                entry.flags = rwVIDEOMODEEXCLUSIVE;
                // For example, 1024x768 in one format at 60, 85 and 75 Hz adds one entry at 60,
                // raises it to 85 and ignores the 75.
                ++count;
            } else if (entry.mode.RefreshRate > same->mode.RefreshRate) {
                same->mode.RefreshRate = entry.mode.RefreshRate;
            }
        }
    }
    // Gives back the space the merged modes did not need. If the reallocation returns null, the
    // larger table stays in use, which is just as valid.
    if (count < capacity && count > 0) {
        auto* shrunk = static_cast<RwD3D9ModeEntry*>(
            RwRealloc(g.modeTable, sizeof(RwD3D9ModeEntry) * (size_t)count, kModeTableHint));
        if (shrunk) g.modeTable = shrunk;
    }
    g.modeCount = count;
    return TRUE;
}

// Reads d3d, adapter, deviceType and window from the globals, so these must be set first. Besides
// present it records zDepth and depthHasStencil for the depth format it picks. The device window
// and the presentation flags are left to the caller.
void RwD3D9SetPresentParameters(const D3DDISPLAYMODE* mode, RwUInt32 flags, D3DFORMAT desktopFormat) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    D3DPRESENT_PARAMETERS& pp = g.present;
    D3DFORMAT candidate;
    if (flags & rwVIDEOMODEEXCLUSIVE) {
        pp.Windowed = FALSE;
        pp.BackBufferCount = 1;
        pp.FullScreen_RefreshRateInHz = mode->RefreshRate;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        pp.BackBufferWidth = mode->Width;
        pp.BackBufferHeight = mode->Height;
        pp.SwapEffect = D3DSWAPEFFECT_FLIP;
        candidate = mode->Format;
    } else {
        pp.Windowed = TRUE;
        pp.BackBufferCount = 1;
        pp.FullScreen_RefreshRateInHz = 0;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // The copy swap effect works with exactly one back buffer, so BackBufferCount above cannot
        // be raised for this branch on its own.
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        // 0 lets the device take the client area; an empty window still needs one pixel.
        RECT rect = {};
        if (g.window) GetWindowRect(g.window, &rect);
        // A window 640 wide and 0 high gives width 0 and height 1. Without a window the rectangle
        // stays empty and both become 1.
        pp.BackBufferWidth = (rect.right - rect.left) == 0 ? 1 : 0;
        pp.BackBufferHeight = (rect.bottom - rect.top) == 0 ? 1 : 0;
        candidate = desktopFormat;
    }

    // The display format itself has no alpha. If the adapter can pair it with an alpha back
    // buffer, that one is taken, while candidate keeps naming the display format for the depth
    // queries below.
    pp.BackBufferFormat = candidate;
    if (candidate == D3DFMT_X8R8G8B8 &&
        SUCCEEDED(g.d3d->CheckDeviceType(g.adapter, g.deviceType, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, pp.Windowed)))
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;

    // A depth format must exist for the display format and also work with the chosen back buffer.
    // The lambda reads pp.BackBufferFormat by reference, so that field must be final before the
    // first call.
    auto depthUsable = [&](D3DFORMAT depth) {
        return g.d3d->CheckDeviceFormat(g.adapter, g.deviceType, candidate, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                        depth) == D3D_OK &&
               g.d3d->CheckDepthStencilMatch(g.adapter, g.deviceType, candidate, pp.BackBufferFormat, depth) == D3D_OK;
    };

    pp.EnableAutoDepthStencil = TRUE;
    bool chosen = false;
    // The order is the preference: formats with stencil come first, then those with depth alone. A
    // 16-bit back buffer skips this list and goes to the 16-bit formats.
    if (RwD3D9FormatDepth(pp.BackBufferFormat) == 32) {
        constexpr D3DFORMAT kDepth32[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D24X8};
        for (D3DFORMAT f : kDepth32) {
            if (!depthUsable(f)) continue;
            pp.AutoDepthStencilFormat = f;
            g.zDepth = 32;
            g.depthHasStencil = (f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4) ? TRUE : FALSE;
            chosen = true;
            break;
        }
    }
    // Reached for 16-bit back buffers and when no 32-bit depth format fits. Stencil is again
    // preferred, here with a single bit, before plain 16-bit depth.
    if (!chosen) {
        if (depthUsable(D3DFMT_D15S1)) {
            pp.AutoDepthStencilFormat = D3DFMT_D15S1;
            g.depthHasStencil = TRUE;
        } else {
            pp.AutoDepthStencilFormat = D3DFMT_D16;
            g.depthHasStencil = FALSE;
        }
        g.zDepth = 16;
    }
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
}

// Tears down in reverse dependency: bindings first, then the modules' resources, then the device
// that created them. The Direct3D object and the chosen mode survive, so a new start can follow
// without another open.
RwBool RwD3D9DeviceStop(void) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    g.started = FALSE;
    FreeModeTable();
    RwCpuDeviceStop(&g.cpu);
    RwD3D9TransformCacheDestroy();
    RwD3D9LightCacheEmpty();

    if (g.device) {
        // The device holds a reference on what is bound to it. Unbinding textures, buffers,
        // shaders and declaration lets the module releases below actually free them.
        for (DWORD stage = 0; stage < 8; ++stage)
            g.device->SetTexture(stage, nullptr);
        g.device->SetIndices(nullptr);
        for (UINT stream = 0; stream < 4; ++stream)
            g.device->SetStreamSource(stream, nullptr, 0, 0);
        g.device->SetPixelShader(nullptr);
        g.device->SetVertexDeclaration(nullptr);
        g.device->SetVertexShader(nullptr);
    }
    RwD3D9VertexDeclarationCacheEmpty();

    RwD3D9RasterClose();
    RwD3D9VertexBufferManagerClose();
    RwD3D9Im2DReleaseResources();
    // The immediate-mode 3D module releases its resources when it closes; a
    // device stopped without that close must not keep them.
    RwD3D9Im3DReleaseResources();

    if (g.device) {
        g.device->Release();
        g.device = nullptr;
    }
    // These two pointers hold no reference, so they are only forgotten and must not be released.
    g.backBuffer = nullptr;
    g.depthSurface = nullptr;
    g.sceneOpen = FALSE;
    g.currentCamera = nullptr;
    return TRUE;
}

// Fills the caller's slots in two steps: first NoStandard everywhere, so that an unsupported
// function answers FALSE instead of being a null call, then the driver's own functions over it.
RwBool RwD3D9SetStandardFunctions(RwStandardFunc* slots, void*, RwInt32 count) {
    for (RwInt32 i = 0; i < count; ++i)
        slots[i] = NoStandard;
    if (count <= 1) return TRUE;
    struct Slot {
        RwInt32 index;
        RwStandardFunc fn;
    };
    // The raster conversion, native texture and raster rendering functions are
    // installed by their own modules; slots without one answer false.
    const Slot table[] = {
        {rwSTANDARDCAMERABEGINUPDATE, RwD3D9CameraBeginUpdate},
        {rwSTANDARDRASTERCREATE, RwD3D9RasterCreate},
        {rwSTANDARDRASTERDESTROY, RwD3D9RasterDestroy},
        {rwSTANDARDTEXTURESETRASTER, TextureSetRasterStandard},
        {rwSTANDARDCAMERAENDUPDATE, RwD3D9CameraEndUpdate},
        {rwSTANDARDRASTERSUBRASTER, RwD3D9RasterSubRaster},
        {rwSTANDARDRASTERSHOWRASTER, RwD3D9RasterShowRaster},
        {rwSTANDARDCAMERACLEAR, RwD3D9CameraClear},
        {rwSTANDARDRASTERGETMIPLEVELS, RwD3D9RasterGetMipLevels},
        {rwSTANDARDRGBTOPIXEL, RwD3D9RGBToPixel},
        {rwSTANDARDPIXELTORGB, RwD3D9PixelToRGB},
        {rwSTANDARDIMAGEGETRASTER, RwD3D9ImageSetFromRaster},
        {rwSTANDARDRASTERSETIMAGE, RwD3D9RasterSetFromImage},
        {rwSTANDARDIMAGEFINDRASTERFORMAT, RwD3D9ImageFindRasterFormat},
        {rwSTANDARDNATIVETEXTUREGETSIZE, RwD3D9NativeTextureGetSize},
        {rwSTANDARDNATIVETEXTUREREAD, RwD3D9NativeTextureRead},
        {rwSTANDARDNATIVETEXTUREWRITE, RwD3D9NativeTextureWrite},
        {rwSTANDARDRASTERLOCK, RwD3D9RasterLock},
        {rwSTANDARDRASTERUNLOCK, RwD3D9RasterUnlock},
        {rwSTANDARDRASTERLOCKPALETTE, RwD3D9RasterLockPalette},
        {rwSTANDARDRASTERUNLOCKPALETTE, RwD3D9RasterUnlockPalette},
        {rwSTANDARDSETRASTERCONTEXT, RwD3D9RasterSetContext},
        {rwSTANDARDRASTERRENDER, RwD3D9RasterRender},
        {rwSTANDARDRASTERRENDERSCALED, RwD3D9RasterRenderScaled},
        {rwSTANDARDRASTERRENDERFAST, RwD3D9RasterRenderFast},
        {rwSTANDARDRASTERCLEARRECT, RwD3D9RasterClearRect},
        {rwSTANDARDRASTERCLEAR, RwD3D9RasterClear},
    };
    // Skipping indices at or past count keeps a shorter caller array from being overrun.
    for (const Slot& s : table)
        if (s.index < count) slots[s.index] = s.fn;
    return TRUE;
}

// The meaning of out, in and n depends on the request: out is cast to the type that request writes
// and is not tested for null, while n is a mode, an adapter, a slot count or the focus flag. FALSE
// means an unknown request or one that cannot be answered in the present state.
RwBool RwD3D9DeviceSystem(RwInt32 request, void* out, void* in, RwInt32 n) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    switch (request) {
    case rwDEVICESYSTEMOPEN: return Open(in);
    case rwDEVICESYSTEMCLOSE: return Close();
    case rwDEVICESYSTEMSTART: return Start();
    case rwDEVICESYSTEMSTOP: return RwD3D9DeviceStop();
    case rwDEVICESYSTEMREGISTER: std::memcpy(out, &g_deviceRecord, sizeof(RwDevice)); return TRUE;
    case rwDEVICESYSTEMGETNUMMODES:
        if (!EnsureModeTable()) return FALSE;
        *static_cast<RwInt32*>(out) = g.modeCount;
        return TRUE;
    case rwDEVICESYSTEMGETMODEINFO: return ModeInfo(static_cast<RwVideoMode*>(out), n);
    case rwDEVICESYSTEMUSEMODE: return UseMode(n);
    case rwDEVICESYSTEMFOCUS: return Focus(n);
    case rwDEVICESYSTEMGETMODE: *static_cast<RwInt32*>(out) = g.modeIndex; return TRUE;
    case rwDEVICESYSTEMSTANDARDS: return RwD3D9SetStandardFunctions(static_cast<RwStandardFunc*>(out), in, n);
    case rwDEVICESYSTEMGETTEXMEMSIZE:
        if (g.device == nullptr) return FALSE;
        *static_cast<RwUInt32*>(out) = g.device->GetAvailableTextureMem();
        return TRUE;
    case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
        if (g.d3d == nullptr) return FALSE;
        *static_cast<RwUInt32*>(out) = g.d3d->GetAdapterCount();
        return TRUE;
    case rwDEVICESYSTEMGETSUBSYSTEMINFO: {
        if (g.d3d == nullptr) return FALSE;
        D3DADAPTER_IDENTIFIER9 id = {};
        // The adapter number is not tested beforehand; Direct3D rejects one out of range, and a
        // negative n turns into a huge unsigned value that is rejected likewise.
        if (FAILED(g.d3d->GetAdapterIdentifier((UINT)n, 0, &id))) return FALSE;
        auto* info = static_cast<RwSubSystemInfo*>(out);
        // strncpy writes no terminator when the description fills the space, hence the explicit
        // zero in the last byte.
        std::strncpy(info->name, id.Description, sizeof(info->name) - 1);
        info->name[sizeof(info->name) - 1] = 0;
        return TRUE;
    }
    case rwDEVICESYSTEMGETCURRENTSUBSYSTEM: *static_cast<RwUInt32*>(out) = g.adapter; return TRUE;
    case rwDEVICESYSTEMSETSUBSYSTEM: return SetSubSystem(n);
    case rwDEVICESYSTEMFINALIZESTART: RwCpuFinalizeStart(&g.cpu); return TRUE;
    case rwDEVICESYSTEMGETMAXTEXTURESIZE:
        // The capabilities are read during Start, so before that there is no size to report. The
        // answer is the larger of the two limits; a device with 4096 by 2048 reports 4096.
        if (!g.started) return FALSE;
        *static_cast<RwUInt32*>(out) =
            g.caps.MaxTextureWidth > g.caps.MaxTextureHeight ? g.caps.MaxTextureWidth : g.caps.MaxTextureHeight;
        return TRUE;
    case rwDEVICESYSTEMGETID: *static_cast<RwUInt16*>(out) = 2; return TRUE;
    default: return FALSE;
    }
}

// Zero-filled until the first Start. The stream offset bit may be cleared in this copy even though
// the adapter reports it.
const D3DCAPS9* RwD3D9GetCaps(void) { return &RwD3D9Globals.caps; }

RwDevice* RwD3D9GetDevice(void) { return &g_deviceRecord; }

// TRUE means that at least one of the five formats can be used for textures with the current
// display format, not that all can. It asks the Direct3D object, so it works after Open and before
// a device exists.
RwBool RwD3D9SupportsDXT(void) {
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    if (g.d3d == nullptr) return FALSE;
    constexpr D3DFORMAT kDxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (D3DFORMAT f : kDxt)
        if (SUCCEEDED(g.d3d->CheckDeviceFormat(g.adapter, g.deviceType, g.mode.format, 0, D3DRTYPE_TEXTURE, f)))
            return TRUE;
    return FALSE;
}

RwBool RwD3D9DeviceAttachPlugins(void) { return RwD3D9RasterPluginAttach(); }

// Gives the engine two entry points, one for the device record that leads to RwD3D9DeviceSystem
// and one for attaching plugins, then registers the immediate-mode modules.
void RwD3D9InstallDriver(void) {
    const RwEngineDriver driver = {RwD3D9GetDevice, RwD3D9DeviceAttachPlugins};
    RwEngineSetDriver(&driver);
    RwEngineRegisterModule(&rwIm2DModule);
    RwEngineRegisterModule(&rwIm3DModule);
}

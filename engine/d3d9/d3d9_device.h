// The engine's Direct3D 9 driver at the level of the device: the device requests
// the engine sends (open, start, stop, close, video modes, adapters, focus), the
// adapter choice, the present parameters, the video-mode table, the standard
// function slots and the processor set-up. The driver's single module state
// lives here; the other driver files read and update it.
#pragma once

#include "engine/core/rw_cpu_routines.h"
#include "engine/core/rw_device.h"
#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

struct RwCamera;

// One entry of the video-mode table. The first four words are a D3DDISPLAYMODE so
// that the adapter queries write straight into an entry.
struct RwD3D9ModeEntry {
    D3DDISPLAYMODE mode;
    RwUInt32 flags;  // rwVIDEOMODEEXCLUSIVE, or 0 for the windowed desktop entry
};
static_assert(sizeof(RwD3D9ModeEntry) == 20, "mode entries are five words");

typedef void (*RwD3D9DeviceRestoreCallBack)(void);

struct RwD3D9CurrentMode {
    RwUInt32 width;
    RwUInt32 height;
    RwUInt32 refreshRate;
    D3DFORMAT format;
    RwInt32 depth;  // 32, 16 or 0
    RwUInt32 flags;
};

struct RwD3D9DeviceGlobals {
    IDirect3D9* d3d;
    RwUInt32 adapter;
    D3DDEVTYPE deviceType;
    HWND window;
    IDirect3DDevice9* device;

    // Kept for binding and comparison only; their references are released at once.
    IDirect3DSurface9* backBuffer;
    IDirect3DSurface9* depthSurface;

    D3DPRESENT_PARAMETERS present;
    D3DCAPS9 caps;

    RwD3D9CurrentMode mode;
    RwInt32 modeIndex;
    RwInt32 totalModeCount;  // the adapter's modes over the three enumerated formats

    RwD3D9ModeEntry* modeTable;
    RwInt32 modeCount;

    RwBool started;
    RwBool depthHasStencil;
    RwInt32 zDepth;  // 32 or 16, of the chosen depth-stencil format

    RwCpuFeatures cpu;

    // Frame state.
    RwBool sceneOpen;
    RwCamera* currentCamera;
    RwBool cameraTextureCopyPending;
    RwD3D9DeviceRestoreCallBack restoreCallBack;
    RwUInt32 stencilClear;
    // Counts the device's restores after a reset: what was drawn into camera textures
    // before a restore is gone, so their users redraw when it changes.
    RwUInt32 restoreCount;
};

extern RwD3D9DeviceGlobals RwD3D9Globals;

// The engine's device system function (the device record's system word).
RwBool RwD3D9DeviceSystem(RwInt32 request, void* out, void* in, RwInt32 n);
RwBool RwD3D9SetStandardFunctions(RwStandardFunc* slots, void* in, RwInt32 count);
// Builds or rebuilds the mode table of the current adapter; false when it cannot be allocated.
RwBool RwD3D9EnumerateVideoModes(void);
// Fills present with the parameters of a device in mode (flags bit 0: full-screen).
void RwD3D9SetPresentParameters(const D3DDISPLAYMODE* mode, RwUInt32 flags, D3DFORMAT desktopFormat);
RwBool RwD3D9DeviceStop(void);

const D3DCAPS9* RwD3D9GetCaps(void);
RwDevice* RwD3D9GetDevice(void);
RwBool RwD3D9SupportsDXT(void);
RwBool RwD3D9DeviceAttachPlugins(void);
// Makes this driver the engine's device driver; the program calls it before RwEngineInit.
void RwD3D9InstallDriver(void);

// The Direct3D device while the driver is started, else null.
inline IDirect3DDevice9* RwD3D9GetCurrentD3DDevice(void) { return RwD3D9Globals.device; }

// Bits per pixel of a display or back-buffer format: 32, 16 or 0.
RwInt32 RwD3D9FormatDepth(D3DFORMAT format);

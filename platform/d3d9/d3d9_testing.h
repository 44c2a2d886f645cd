// Test hooks of the software Direct3D 9 device: adapter, mode and caps
// configuration, format answers, forced failures and device loss, per-method
// call counts with an optional call log, and read-back of any surface.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

// One answer of CheckDeviceFormat that overrides the built-in table. A rule
// matches when the format and resource type are equal and the asked usage
// contains every bit of `usage` (usage 0 matches any usage).
struct D3D9TestFormatRule {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE resourceType = D3DRTYPE_TEXTURE;
    DWORD usage = 0;
    HRESULT result = D3DERR_NOTAVAILABLE;
};

struct D3D9TestAdapter {
    std::string description = "Software Rasterizer";
    std::string driver = "swd3d9";
    DWORD vendorId = 0x1414;
    DWORD deviceId = 0x0001;
    D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    // Full-screen modes, in enumeration order (duplicates allowed).
    std::vector<D3DDISPLAYMODE> modes;
    D3DCAPS9 caps = {};
    bool capsFail = false;                // GetDeviceCaps fails for this adapter
    std::vector<D3DFORMAT> depthFormats;  // depth-stencil formats this adapter supports
    std::vector<D3D9TestFormatRule> formatRules;
    bool backBufferAlpha = true;  // CheckDeviceType accepts an A8R8G8B8 back buffer
};

struct D3D9TestConfig {
    std::vector<D3D9TestAdapter> adapters;
    HRESULT createDeviceResult = D3D_OK;  // a failure code makes CreateDevice fail
    UINT availableTextureMem = 256u * 1024u * 1024u;
    // Reset refuses (D3DERR_INVALIDCALL) while default-pool resources are alive,
    // as Direct3D 9 does; only tests that need the old leniency switch it off.
    bool resetChecksDefaultPool = true;
};

// The default configuration: one adapter with a 32-bit desktop, 16- and 32-bit
// modes from 640 x 480 to 2048 x 1536 and vs_2_0 / ps_1_1 class caps.
D3D9TestConfig D3D9TestDefaultConfig();
D3D9TestAdapter D3D9TestDefaultAdapter();
// Caps of the default adapter; tests change fields and store them back.
D3DCAPS9 D3D9TestDefaultCaps();

// Replaces the configuration that later Direct3DCreate9 objects (and the
// devices they create) use. D3D9TestResetConfig restores the default (and
// draws that write pixels).
void D3D9TestSetConfig(const D3D9TestConfig& config);
void D3D9TestResetConfig();

// Number of rasterizer worker threads (0 = render on the calling thread only).
// Frames are identical whatever the count.
void D3D9TestSetThreadCount(int count);
int D3D9TestGetThreadCount();

// Whether devices check every draw and clear but write no pixel, as a lost
// device does (off by default; BRACKWELL_D3D9_DRAW=0 in the environment turns
// it on for a whole run: scripted runs that look at no frame need no pixels).
void D3D9TestSetDrawsDiscarded(bool discard);

// Device loss: Lose makes the device answer D3DERR_DEVICELOST (Present,
// TestCooperativeLevel, Reset) and draw nothing; Restore makes it answer
// D3DERR_DEVICENOTRESET until a successful Reset.
void D3D9TestLoseDevice(IDirect3DDevice9* device);
void D3D9TestRestoreDevice(IDirect3DDevice9* device);

// The next `count` calls of the named device method (e.g. "CreateTexture",
// "Reset", "DrawPrimitiveUP", "LockRect") return `result` without effect.
void D3D9TestFailCall(IDirect3DDevice9* device, const char* method, HRESULT result, int count = 1);

// Calls made on the device (and its resources, by method name) since creation
// or the last D3D9TestClearCalls.
int D3D9TestCallCount(IDirect3DDevice9* device, const char* method);
void D3D9TestClearCalls(IDirect3DDevice9* device);
// When enabled, every device call is recorded as "Method(arg, arg...)" with
// integers in decimal, e.g. "SetRenderState(7, 1)". Buffer locks name the buffer
// kind, the byte offset and size and the flags: "Lock(vertex, 0, 112, 10240)".
void D3D9TestEnableCallLog(IDirect3DDevice9* device, bool enable);
std::vector<std::string> D3D9TestCallLog(IDirect3DDevice9* device);

// Read-back of any surface (back buffer, render target, texture level, depth):
// colour surfaces as A8R8G8B8 values row by row (formats without alpha read
// 0xFF alpha), depth surfaces as depth scaled to 0..0xFFFFFF in the low 24 bits
// with the stencil value in the high 8 bits. False for a null surface.
bool D3D9TestReadSurface(IDirect3DSurface9* surface, std::vector<DWORD>* pixels, UINT* width, UINT* height);
// Depth values as floats 0..1.
bool D3D9TestReadDepth(IDirect3DSurface9* surface, std::vector<float>* depth);

// Specialised rasterizer loops for common states (on by default). They give
// the same pixels as the general pipeline; tests switch them off to compare.
void D3D9TestSetFastPaths(bool enable);

// Whether triangle lists are assembled sixteen triangles at a time where the
// processor allows (on by default). Both give the same primitives; tests
// switch it off to compare.
void D3D9TestSetWideAssembly(bool enable);

// Whether the workers draw the queue of draws (on by default). Off, the
// caller draws it alone, band by band, when the queue is full and when it
// finishes drawing: tests switch it off to follow that path.
void D3D9TestSetQueueWorkers(bool enable);

// Full waits for the rasterizer workers with something in flight since the
// device was made: a read or write of a surface that nothing on the workers
// touches counts none.
int D3D9TestRasterWaits(IDirect3DDevice9* device);

// Draws dropped before their vertices were processed because every vertex
// lay beyond one edge of the viewport, since the device was made.
int D3D9TestDrawsBeyondViewport(IDirect3DDevice9* device);

// Present parameters of a windowed device with one back buffer, copy swap effect and
// an automatic depth-stencil buffer: the set-up the tests and benchmarks draw on.
inline D3DPRESENT_PARAMETERS D3D9TestWindowedParameters(UINT width, UINT height, D3DFORMAT backBuffer,
                                                        D3DFORMAT depthStencil) {
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = backBuffer;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = depthStencil;
    return pp;
}

// Number of live objects of the layer (all types), to find leaks in tests.
int D3D9TestLiveObjectCount();

// What the device could not do so far (e.g. pixel-shader instructions it does
// not execute), one line each, without repeats.
std::vector<std::string> D3D9TestUnsupported(IDirect3DDevice9* device);

// Screen set-up the rendering benchmarks share: the window the device presents to, an
// exclusive video mode, a camera on the back buffer and the engine's shut-down.
#pragma once

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32.h"
#include "tests/engine/d3d9/camera_fixture.h"

inline LRESULT CALLBACK BenchWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, msg, wp, lp);
}

// A window of class `name` whose client area, the back buffer, is width x height; null
// when there is none of that size.
inline HWND BenchWindow(const char* name, int width, int height) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window = CreateWindowExA(0, name, name, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    RECT client = {};
    if (window != nullptr && (!GetClientRect(window, &client) || client.right != width || client.bottom != height)) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

// The first exclusive 32-bit width x height video mode of the opened engine; -1 if none.
inline RwInt32 BenchExclusiveMode(int width, int height) {
    for (RwInt32 i = 0; i < RwEngineGetNumVideoModes(); ++i) {
        RwVideoMode m;
        if (RwEngineGetVideoModeInfo(&m, i) && m.width == width && m.height == height && m.depth == 32 &&
            (m.flags & rwVIDEOMODEEXCLUSIVE))
            return i;
    }
    return -1;
}

// Starts the engine full-screen, with no window, in the first exclusive 32-bit width x
// height mode of the software device's default adapters, with `workers` rasterizer
// workers; `attach` (if any) attaches the plugins between the engine's init and its open.
// False when a step fails; BenchEngineStop undoes whatever was done.
inline bool BenchFullScreenStart(int workers, int width, int height, RwUInt32 arena, RwBool (*attach)() = nullptr,
                                 const RwMemoryFunctions* memory = nullptr) {
    D3D9TestSetThreadCount(workers);
    D3D9TestSetConfig(D3D9TestDefaultConfig());
    static HWND none = nullptr;
    RwD3D9InstallDriver();
    if (!RwEngineInit(memory, 0, arena) || (attach != nullptr && !attach()) || !RwEngineOpen(&none)) return false;
    const RwInt32 mode = BenchExclusiveMode(width, height);
    return mode >= 0 && RwEngineSetVideoMode(mode) && RwEngineStart();
}

// A camera at `eye` with a width x height frame buffer and depth buffer and the given
// view window (null: the default one) and clip planes. The caller checks the buffers;
// DriverTestCameraDestroy destroys it.
inline RwCamera* BenchCamera(RwFrame* eye, int width, int height, const RwV2d* view, RwReal nearClip, RwReal farClip) {
    RwCamera* camera = RwCameraCreate();
    RwCameraSetFrame(camera, eye);
    camera->frameBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA);
    camera->zBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPEZBUFFER);
    if (view != nullptr) RwCameraSetViewWindow(camera, view);
    RwCameraSetNearClipPlane(camera, nearClip);
    RwCameraSetFarClipPlane(camera, farClip);
    return camera;
}

// Closes and terminates the engine from whatever state it reached, puts the software
// device back to its defaults and destroys the window (if any).
inline void BenchEngineStop(HWND window) {
    if (RwEngineInstance != nullptr && RwEngineInstance->engineStatus >= rwENGINESTATUSOPENED) RwEngineClose();
    if (RwEngineInstance != nullptr && RwEngineInstance->engineStatus == rwENGINESTATUSINITED) RwEngineTerm();
    D3D9TestSetThreadCount(0);
    D3D9TestResetConfig();
    if (window != nullptr) DestroyWindow(window);
}

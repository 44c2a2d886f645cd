/*
 * Runs a camera's frame on the device: begin update binds the targets, sends view, projection,
 * viewport and fog, and opens the scene; end update finishes camera textures; show raster closes
 * the scene and presents. Begin update, clear and show raster can each find the device in need of
 * a Reset, because of a loss, a window resize or a changed vsync flag. Each path then releases
 * resources, calls Reset and runs RestoreSequence, in that order. The state they share, such as
 * present parameters, mode, surfaces and the scene flag, lives in RwD3D9Globals.
 */
#include "engine/d3d9/d3d9_camera.h"

#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_cpu_routines.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "platform/win32/win32.h"

RwBool RwD3D9ViewProjectionStale = TRUE;

namespace {

D3DMATRIX g_projection;

RwD3D9DeviceGlobals& G() { return RwD3D9Globals; }
IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

// Both pointers are kept without a reference, as a held reference to these surfaces would make
// Reset fail. They go stale with a Reset, so RestoreSequence reads them again before anything else
// uses them.
void ReadDeviceSurfaces() {
    RwD3D9DeviceGlobals& g = G();
    g.backBuffer = nullptr;
    g.depthSurface = nullptr;
    if (SUCCEEDED(g.device->GetRenderTarget(0, &g.backBuffer)) && g.backBuffer) g.backBuffer->Release();
    if (SUCCEEDED(g.device->GetDepthStencilSurface(&g.depthSurface)) && g.depthSurface) g.depthSurface->Release();
}

// After every successful Reset. True when every step succeeded; the callback runs in any case.
bool RestoreSequence() {
    ++G().restoreCount;
    ReadDeviceSurfaces();
    // The steps are chained: once one fails, the later ones are skipped.
    bool ok = RwD3D9RasterRestoreVideoMemory() && RwD3D9DynamicVertexBufferRestore();
    if (ok) {
        RwD3D9RenderStateReset();
        ok = RwD3D9LightCacheRestore() != FALSE;
    }
    if (ok) ok = RwD3D9Im2DCreateResources() && RwD3D9Im3DCreateResources();
    // Comes last, so on success the callback finds the engine's own resources rebuilt.
    if (G().restoreCallBack) G().restoreCallBack();
    return ok;
}

// Direct3D refuses a Reset while default-pool resources or additional swap chains are alive, so
// RwD3D9ReleaseDeviceResources has to run before this.
HRESULT ResetDevice() { return Device()->Reset(&G().present); }

// Releases, resets and restores after D3DERR_DEVICENOTRESET; the final result.
HRESULT RecoverDevice(bool retryWithDesktopFormat) {
    RwD3D9DeviceGlobals& g = G();
    RwD3D9ReleaseDeviceResources();
    HRESULT hr = ResetDevice();
    // A windowed back buffer format can stop being valid when the desktop changes its display
    // mode. The desktop's current format is then adopted, in g.mode as well, and the reset tried
    // once more.
    if (hr == D3DERR_INVALIDCALL && retryWithDesktopFormat && g.present.Windowed) {
        D3DDISPLAYMODE desktop = {};
        g.d3d->GetAdapterDisplayMode(g.adapter, &desktop);
        g.mode.format = desktop.Format;
        g.mode.depth = RwD3D9FormatDepth(desktop.Format);
        g.present.BackBufferFormat = desktop.Format;
        hr = ResetDevice();
    }
    if (SUCCEEDED(hr)) RestoreSequence();
    return hr;
}

// Resizes the device to the main window's new client area; falls back to the old
// size (windowed) when the device cannot take the new one.
bool HandleResize(const RECT& client) {
    RwD3D9DeviceGlobals& g = G();
    const UINT width = (UINT)(client.right - client.left);
    const UINT height = (UINT)(client.bottom - client.top);
    RwD3D9ReleaseDeviceResources();
    // g.present takes the new size here, but g.mode keeps the old one until the restore has
    // succeeded; the fallback below reads the old size from it.
    if (SUCCEEDED(Device()->TestCooperativeLevel()) && g.present.Windowed) {
        g.present.BackBufferWidth = width;
        g.present.BackBufferHeight = height;
    }
    const HRESULT hr = ResetDevice();
    if (SUCCEEDED(hr)) {
        if (RestoreSequence()) {
            g.mode.width = width;
            g.mode.height = height;
            return true;
        }
        // A restore that stopped halfway may have created some resources, which must go again
        // before the second Reset.
        RwD3D9ReleaseDeviceResources();
    }
    if (!g.present.Windowed) return false;

    g.present.BackBufferWidth = g.mode.width;
    g.present.BackBufferHeight = g.mode.height;
    if (FAILED(ResetDevice())) return false;
    // The window is about to shrink back to the old size, which doesn't fit the maximised style.
    LONG style = GetWindowLongA(g.window, GWL_STYLE);
    if (style & WS_MAXIMIZE) {
        style &= ~(LONG)WS_MAXIMIZE;
        SetWindowLongA(g.window, GWL_STYLE, style);
    }
    // Starts from the wanted client area and lets AdjustWindowRectEx add borders, caption and
    // menu. For a 640x480 mode the window becomes larger than 640x480 by just those parts, so its
    // client area matches g.mode and BindTargets sees no new resize. The position is ignored
    // because of SWP_NOMOVE.
    RECT rect = {client.left, client.top, client.left + (LONG)g.mode.width, client.top + (LONG)g.mode.height};
    AdjustWindowRectEx(&rect, (DWORD)style, GetMenu(g.window) != nullptr, (DWORD)GetWindowLongA(g.window, GWL_EXSTYLE));
    SetWindowPos(g.window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
    RestoreSequence();
    return true;
}

// CopyBackBufferToTexture uses equal source and target rectangles, so nothing is scaled and point
// filtering is enough; D3DTEXF_NONE is the choice when the device reports neither point
// capability.
D3DTEXTUREFILTERTYPE CopyFilter() {
    const DWORD caps = G().caps.StretchRectFilterCaps;
    return (caps & (D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT)) ? D3DTEXF_POINT : D3DTEXF_NONE;
}

// Place of a raster inside its top-level raster, with right and bottom exclusive: offset (64, 32)
// and size 256x128 give {64, 32, 320, 160}.
RECT RasterRect(const RwRaster* fb) {
    return {fb->nOffsetX, fb->nOffsetY, fb->nOffsetX + fb->width, fb->nOffsetY + fb->height};
}

void SetViewport(DWORD x, DWORD y, DWORD w, DWORD h) {
    const D3DVIEWPORT9 vp = {x, y, w, h, 0.0f, 1.0f};
    Device()->SetViewport(&vp);
}

// Where a camera's pixels go: kCamera is the device's back buffer, kWindow the back buffer of the
// camera's own swap chain, kTexture a texture that can be a render target, and kTextureCopy a
// texture filled by copying from the back buffer.
enum class Target { kCamera, kWindow, kTexture, kTextureCopy };

IDirect3DSurface9* TopSurface(RwRaster* raster) {
    if (raster == nullptr) return nullptr;
    IDirect3DSurface9* s = RwD3D9RasterGetSurface(RwD3D9RasterTopLevel(raster));
    if (s) s->Release();  // the raster keeps its resource; the pointer is for binding only
    return s;
}

// Binds the render target and depth-stencil surface a camera draws into.
bool BindTargets(RwCamera* camera, bool forClear, Target* kind) {
    RwD3D9DeviceGlobals& g = G();
    RwRaster* fb = camera->frameBuffer;
    if (fb == nullptr) return false;
    RwRaster* top = RwD3D9RasterTopLevel(fb);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(top);
    if (ext == nullptr) return false;

    if (ext->window && ext->swapChain == nullptr) {
        // A camera window whose chain went with a device reset: recover the device first.
        if (!RwD3D9TestDeviceAndBeginScene() || ext->swapChain == nullptr) return false;
    }
    if (ext->swapChain) {
        RECT client = {};
        GetClientRect(ext->window, &client);
        // An empty client area, as in a minimised window, has nothing to draw into, so the camera
        // is skipped.
        if (client.right - client.left == 0 || client.bottom - client.top == 0) return false;
        const RwInt32 w = client.right - client.left, h = client.bottom - client.top;
        RwInt32 createdW, createdH;
        RwD3D9RasterGetCreationSize(top, &createdW, &createdH);
        if (w == createdW && h == createdH) {
            RwRaster* z = camera->zBuffer;
            // The window still fits its chain, so at most the depth raster is replaced. One that
            // is a sub-raster of another is left alone.
            if (z && RwD3D9RasterTopLevel(z) == z && (z->width != w || z->height != h)) {
                RwRasterDestroy(z);
                camera->zBuffer = RwRasterCreate(w, h, 0, rwRASTERTYPEZBUFFER);
            }
        } else if (top == fb) {
            // The window changed size: attaching it again destroys both rasters and builds a new
            // chain, so fb, top and ext must be read again. A sub-raster camera doesn't get here
            // and keeps drawing into the existing chain.
            if (!RwD3D9CameraAttachWindow(camera, ext->window)) return false;
            fb = top = camera->frameBuffer;
            ext = RwD3D9RasterGetExtension(top);
        }
        RwD3D9SetRenderTargetSurface(0, static_cast<IDirect3DSurface9*>(ext->resource));
        RwD3D9SetDepthStencilSurface(TopSurface(camera->zBuffer));
        *kind = Target::kWindow;
        return true;
    }

    if (g.window) {
        RECT client = {};
        GetClientRect(g.window, &client);
        // While the main window is minimised or empty no reset is attempted; the camera is skipped
        // until the window has a size again.
        if (client.right - client.left == 0 || client.bottom - client.top == 0 || IsIconic(g.window)) return false;
        if ((UINT)(client.right - client.left) != g.mode.width || (UINT)(client.bottom - client.top) != g.mode.height)
            if (!HandleResize(client)) return false;
    }

    if (top->cType == rwRASTERTYPECAMERATEXTURE) {
        IDirect3DSurface9* surface = RwD3D9RasterGetSurface(top);
        D3DSURFACE_DESC desc = {};
        if (surface) surface->GetDesc(&desc);
        // A texture created without render-target usage can't be bound, so its camera draws into
        // the back buffer instead, and the pending flag makes RwD3D9CameraEndUpdate copy the
        // result. For a clear, bindings and flag stay as they are, as RwD3D9CameraClear does its
        // own copy.
        if (surface && (desc.Usage & D3DUSAGE_RENDERTARGET)) {
            RwD3D9SetRenderTargetSurface(0, surface);
            RwRaster* z = camera->zBuffer;
            IDirect3DSurface9* depth = nullptr;
            if (z) depth = TopSurface(z);
            RwD3D9SetDepthStencilSurface(depth);
            *kind = Target::kTexture;
        } else {
            if (!forClear) {
                RwD3D9SetRenderTargetSurface(0, g.backBuffer);
                RwD3D9SetDepthStencilSurface(g.depthSurface);
                g.cameraTextureCopyPending = TRUE;
            }
            *kind = Target::kTextureCopy;
        }
        if (surface) surface->Release();
        return true;
    }
    RwD3D9SetRenderTargetSurface(0, g.backBuffer);
    RwD3D9SetDepthStencilSurface(g.depthSurface);
    *kind = Target::kCamera;
    return true;
}

// The same rectangle serves both sides: a 256x256 camera texture at offset (0, 0) receives the top
// left 256x256 pixels of the back buffer.
void CopyBackBufferToTexture(RwRaster* fb) {
    IDirect3DSurface9* surface = RwD3D9RasterGetSurface(RwD3D9RasterTopLevel(fb));
    if (surface == nullptr) return;
    const RECT r = RasterRect(fb);
    Device()->StretchRect(G().backBuffer, &r, surface, &r, CopyFilter());
    surface->Release();
}

// d is the signed distance from the plane, positive on the outer side. With limit -radius, a
// centre 3 units inside (d = -3) passes for radius 2, since -3 > -2 is false, and fails for radius
// 4, since -3 > -4 is true.
bool FrustumPlaneFails(const RwFrustumPlane& p, const RwV3d& v, float limit) {
    const float d = p.plane.normal.x * v.x + p.plane.normal.y * v.y + p.plane.normal.z * v.z - p.plane.distance;
    return d > limit;
}

}  // namespace

// Prepares for a Reset. Unbinding comes first, because a bound resource is still referenced by the
// device and would outlive its release below.
RwBool RwD3D9ReleaseDeviceResources(void) {
    RwD3D9DeviceGlobals& g = G();
    RwD3D9ResetBindingCaches();
    RwD3D9ResetTransformCache();
    if (IDirect3DDevice9* device = Device()) {
        // These calls go straight to the device. The binding records were marked unknown above, so
        // the next set call for a shader, declaration, stream or index buffer is sent again.
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        device->SetIndices(nullptr);
        for (UINT stream = 0; stream < 4; ++stream)
            device->SetStreamSource(stream, nullptr, 0, 0);
        device->SetPixelShader(nullptr);
        device->SetVertexDeclaration(nullptr);
        device->SetVertexShader(nullptr);
        // Target 0 can't be null in Direct3D 9, so the back buffer goes there to free any texture
        // or window surface; the other slots are emptied where the record shows a surface.
        RwD3D9SetRenderTargetSurface(0, g.backBuffer);
        for (RwUInt32 i = 1; i < 4; ++i)
            if (RwD3D9Bindings.renderTarget[i]) RwD3D9SetRenderTargetSurface(i, nullptr);
        RwD3D9SetDepthStencilSurface(g.depthSurface);
    }
    RwD3D9Im2DReleaseResources();
    RwD3D9Im3DReleaseResources();
    RwD3D9DynamicVertexBufferRelease();
    RwD3D9RasterReleaseVideoMemory();
    RwFreeListPurgeAllFreeLists();
    return TRUE;
}

RwBool RwD3D9TestDeviceAndBeginScene(void) {
    RwD3D9DeviceGlobals& g = G();
    if (Device() == nullptr) return FALSE;
    HRESULT hr = Device()->TestCooperativeLevel();
    // D3DERR_DEVICENOTRESET means the device can be reset now. D3DERR_DEVICELOST means it can't
    // yet, so that case falls through to the failure below and is tested again on a later call.
    if (hr == D3DERR_DEVICENOTRESET) hr = RecoverDevice(true);
    if (FAILED(hr)) {
        g.sceneOpen = FALSE;
        return FALSE;
    }
    // Direct3D allows no nested scenes, so the flag makes repeated calls harmless.
    // RwD3D9CameraEndUpdate leaves the scene open, so several cameras can share one until
    // RwD3D9RasterShowRaster ends it.
    if (!g.sceneOpen && SUCCEEDED(Device()->BeginScene())) g.sceneOpen = TRUE;
    return g.sceneOpen;
}

RwBool RwD3D9CameraBeginUpdate(void*, void* in, RwInt32) {
    auto* camera = static_cast<RwCamera*>(in);
    RwD3D9DeviceGlobals& g = G();
    if (camera == nullptr || Device() == nullptr) return FALSE;
    RwFpuForceSinglePrecision();
    // A reset forgets transforms, viewport and states: a device waiting for one is
    // reset before this camera's are set, so that the first frame after a loss is right.
    if (Device()->TestCooperativeLevel() == D3DERR_DEVICENOTRESET && FAILED(RecoverDevice(true))) {
        g.sceneOpen = FALSE;
        return FALSE;
    }
    g.currentCamera = camera;
    // The targets are bound before the transforms are sent: a resized window resets the
    // device there, and a reset forgets the device's transforms and the transform cache.
    Target kind;
    if (!BindTargets(camera, false, &kind)) return FALSE;

    // The view matrix is the inverse of the camera's world matrix; a camera without a frame looks
    // from the origin with the identity. Negating the first column below mirrors x alone: a point
    // at x = 2 in the engine's view space lands at x = -2 on the device.
    RwMatrix inverse;
    RwMatrixSetIdentity(&inverse);
    if (RwFrame* frame = RwCameraGetFrame(camera)) RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
    // The engine's view space is right-handed; the device's is left-handed.
    const D3DMATRIX view = {
        {{-inverse.right.x, inverse.right.y, inverse.right.z, 0.0f, -inverse.up.x, inverse.up.y, inverse.up.z, 0.0f,
          -inverse.at.x, inverse.at.y, inverse.at.z, 0.0f, -inverse.pos.x, inverse.pos.y, inverse.pos.z, 1.0f}}};
    RwD3D9SetTransform(D3DTS_VIEW, &view);

    const float rx = camera->recipViewWindow.x, ry = camera->recipViewWindow.y;
    const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const float n = camera->nearPlane, f = camera->farPlane;
    // Clip x is rx * (x + ox * (z - 1)), and y works likewise, so the view offset shears the
    // volume around the plane z = 1, where it has no effect.
    D3DMATRIX& p = g_projection;
    std::memset(&p, 0, sizeof(p));
    p._11 = rx;
    p._22 = ry;
    p._31 = ox * rx;
    p._32 = oy * ry;
    p._41 = -(ox * rx);
    p._42 = -(oy * ry);
    // Both forms map the near plane to depth 0 and the far plane to 1, so the planes must differ.
    // With n = 1 and f = 101, perspective gives _33 = 1.01 and _43 = -1.01: z = 101 yields (102.01
    // - 1.01) / 101 = 1. Parallel gives 0.01 and -0.01, without a divide by z.
    if (camera->projectionType == rwPARALLEL) {
        p._33 = 1.0f / (f - n);
        p._34 = 0.0f;
        p._44 = 1.0f;
    } else {
        p._33 = f / (f - n);
        p._34 = 1.0f;
        p._44 = 0.0f;
    }
    p._43 = -(p._33 * n);
    RwD3D9SetTransform(D3DTS_PROJECTION, &p);
    RwD3D9ViewProjectionStale = TRUE;

    // Read after BindTargets, which may have replaced the frame buffer of a resized camera window.
    const RwRaster* fb = camera->frameBuffer;
    SetViewport((DWORD)fb->nOffsetX, (DWORD)fb->nOffsetY, (DWORD)fb->width, (DWORD)fb->height);

    // Direct3D takes fog distances as the bits of a float inside an integer state, so they are
    // copied rather than converted: 1.0f is sent as 0x3F800000.
    RwUInt32 fogStart, fogEnd;
    std::memcpy(&fogStart, &camera->fogPlane, sizeof(fogStart));
    std::memcpy(&fogEnd, &camera->farPlane, sizeof(fogEnd));
    RwD3D9SetRenderState(D3DRS_FOGSTART, fogStart);
    RwD3D9SetRenderState(D3DRS_FOGEND, fogEnd);
    return RwD3D9TestDeviceAndBeginScene();
}

// out carries the camera and in the colour. The viewport is set before each Clear, because a Clear
// without rectangles covers just the viewport; a sub-raster thus leaves its neighbours untouched.
RwBool RwD3D9CameraClear(void* out, void* in, RwInt32 mode) {
    auto* camera = static_cast<RwCamera*>(out);
    const auto* colour = static_cast<const RwRGBA*>(in);
    RwD3D9DeviceGlobals& g = G();
    if (camera == nullptr || Device() == nullptr) return FALSE;
    // Packed as ARGB: red 255, green 128, blue 0 and alpha 255 give 0xFFFF8000. Without a colour
    // or the image bit the value is 0.
    const D3DCOLOR packed =
        (mode & rwCAMERACLEARIMAGE) && colour
            ? (D3DCOLOR)colour->alpha << 24 | (D3DCOLOR)colour->red << 16 | (D3DCOLOR)colour->green << 8 | colour->blue
            : 0;
    Target kind;
    if (!BindTargets(camera, true, &kind)) return FALSE;
    RwRaster* fb = camera->frameBuffer;

    switch (kind) {
    case Target::kWindow:
        SetViewport(0, 0, (DWORD)fb->width, (DWORD)fb->height);
        // The mode bits are handed on as D3DCLEAR bits, which relies on the rwCAMERACLEAR values
        // being equal to them.
        Device()->Clear(0, nullptr, (DWORD)mode & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL), packed, 1.0f,
                        0);
        return TRUE;
    case Target::kTexture:
    case Target::kTextureCopy: {
        SetViewport((DWORD)fb->nOffsetX, (DWORD)fb->nOffsetY, (DWORD)fb->width, (DWORD)fb->height);
        DWORD flags = (DWORD)mode & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        // Direct3D rejects the whole Clear, colour included, if depth or stencil is asked for with
        // no depth surface bound.
        if (camera->zBuffer == nullptr) flags &= ~(DWORD)(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        Device()->Clear(0, nullptr, flags, packed, 1.0f, g.stencilClear);
        if (kind == Target::kTextureCopy) CopyBackBufferToTexture(fb);
        return TRUE;
    }
    case Target::kCamera: {
        SetViewport((DWORD)fb->nOffsetX, (DWORD)fb->nOffsetY, (DWORD)fb->width, (DWORD)fb->height);
        DWORD flags = 0;
        if (mode & rwCAMERACLEARIMAGE) flags |= D3DCLEAR_TARGET;
        // A depth clear takes the stencil along when the surface has one; a stencil request is
        // dropped when it has none, as it would make the Clear fail.
        if (mode & rwCAMERACLEARZ) flags |= D3DCLEAR_ZBUFFER | (g.depthHasStencil ? D3DCLEAR_STENCIL : 0);
        if ((mode & rwCAMERACLEARSTENCIL) && g.depthHasStencil) flags |= D3DCLEAR_STENCIL;
        Device()->Clear(0, nullptr, flags, packed, 1.0f, g.stencilClear);
        return TRUE;
    }
    }
    return FALSE;
}

RwBool RwD3D9CameraEndUpdate(void*, void*, RwInt32) {
    RwD3D9DeviceGlobals& g = G();
    RwCamera* camera = g.currentCamera;
    // The pending flag was set by BindTargets when the camera texture couldn't be a render target.
    // The copy has to happen before the next camera draws over the back buffer.
    if (camera && camera->frameBuffer && g.cameraTextureCopyPending && Device()) {
        RwRaster* top = RwD3D9RasterTopLevel(camera->frameBuffer);
        const RwD3D9Raster* ext = RwD3D9RasterGetExtension(top);
        if (ext && ext->swapChain == nullptr && top->cType == rwRASTERTYPECAMERATEXTURE) {
            CopyBackBufferToTexture(camera->frameBuffer);
            g.cameraTextureCopyPending = FALSE;
        }
    }
    g.currentCamera = nullptr;
    return TRUE;
}

RwBool RwD3D9RasterShowRaster(void* out, void*, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(out);
    RwD3D9DeviceGlobals& g = G();
    if (Device() == nullptr) return FALSE;
    // Present must be called outside a scene; the next begin update opens a new one.
    if (g.sceneOpen) {
        Device()->EndScene();
        g.sceneOpen = FALSE;
    }

    const UINT interval = g.present.PresentationInterval;
    UINT wanted = interval;
    // The flag switches between the immediate and one-interval settings; other intervals are kept.
    // The interval is a present parameter, so a change costs a full release, Reset and restore.
    // With the interval at one, a call without the flag resets once, and further calls without it
    // don't.
    if ((flags & rwSHOWRASTERVSYNC) && interval == D3DPRESENT_INTERVAL_IMMEDIATE) wanted = D3DPRESENT_INTERVAL_ONE;
    if (!(flags & rwSHOWRASTERVSYNC) && interval == D3DPRESENT_INTERVAL_ONE) wanted = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (wanted != interval) {
        g.present.PresentationInterval = wanted;
        RwD3D9ReleaseDeviceResources();
        if (SUCCEEDED(ResetDevice())) RestoreSequence();
    }

    // A raster with its own swap chain is presented in its window; a null raster or one without a
    // chain presents the device's back buffer.
    const RwD3D9Raster* ext = raster ? RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(raster)) : nullptr;
    HRESULT hr = ext && ext->swapChain ? ext->swapChain->Present(nullptr, nullptr, nullptr, nullptr, 0)
                                       : Device()->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST) {
        hr = Device()->TestCooperativeLevel();
        // A successful recovery counts as success here. The retry with the desktop format isn't
        // made at this point; RwD3D9TestDeviceAndBeginScene and RwD3D9CameraBeginUpdate ask for
        // it.
        if (hr == D3DERR_DEVICENOTRESET) hr = RecoverDevice(false);
    }
    RwD3D9DynamicVertexBufferNewFrame();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

RwBool RwD3D9CameraAttachWindow(RwCamera* camera, HWND window) {
    RwD3D9DeviceGlobals& g = G();
    // Additional swap chains need a windowed device, and the main window already belongs to the
    // device's own chain.
    if (Device() == nullptr || !g.present.Windowed || window == g.window || camera == nullptr) return FALSE;
    RECT rect = {};
    GetWindowRect(window, &rect);
    // The old rasters go before the new chain is created, so after a failure below the camera has
    // neither.
    if (camera->frameBuffer) RwRasterDestroy(camera->frameBuffer);
    camera->frameBuffer = nullptr;
    if (camera->zBuffer) RwRasterDestroy(camera->zBuffer);
    camera->zBuffer = nullptr;

    D3DPRESENT_PARAMETERS pp = g.present;
    // A size of 0 lets Direct3D take the window's client size; a window with no extent gets 1
    // instead. The real size is read back from the surface description below.
    pp.BackBufferWidth = (rect.right - rect.left) == 0 ? 1 : 0;
    pp.BackBufferHeight = (rect.bottom - rect.top) == 0 ? 1 : 0;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = FALSE;
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(Device()->CreateAdditionalSwapChain(&pp, &chain))) return FALSE;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        chain->Release();
        return FALSE;
    }
    D3DSURFACE_DESC desc = {};
    back->GetDesc(&desc);

    RwRaster* fb =
        RwRasterCreate((RwInt32)desc.Width, (RwInt32)desc.Height, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    if (fb) {
        RwD3D9Raster* ext = RwD3D9RasterGetExtension(fb);
        fb->width = fb->originalWidth = (RwInt32)desc.Width;
        fb->height = fb->originalHeight = (RwInt32)desc.Height;
        fb->depth = RwD3D9FormatDepth(desc.Format);
        // The raster takes over the chain's reference but holds none on the back buffer, which is
        // released at the end and lives as long as the chain does.
        ext->resource = back;
        ext->alpha = desc.Format == D3DFMT_A8R8G8B8 ? 1 : 0;
        ext->format = desc.Format;
        ext->swapChain = chain;
        ext->window = window;
        camera->frameBuffer = fb;
    } else {
        chain->Release();
    }
    camera->zBuffer = RwRasterCreate((RwInt32)desc.Width, (RwInt32)desc.Height, 0, rwRASTERTYPEZBUFFER);
    back->Release();
    return TRUE;
}

// There is a single slot: code that adds a callback should fetch the current one first and call it
// from its own. Null switches the callback off.
void RwD3D9SetDeviceRestoreCallback(RwD3D9DeviceRestoreCallBack callback) { G().restoreCallBack = callback; }

RwD3D9DeviceRestoreCallBack RwD3D9GetDeviceRestoreCallback(void) { return G().restoreCallBack; }

// A sphere that just touches a plane from inside still counts as inside.
RwBool RwD3D9CameraIsSphereFullyInsideFrustum(const RwCamera* camera, const RwSphere* sphere) {
    for (const RwFrustumPlane& p : camera->frustumPlanes)
        if (FrustumPlaneFails(p, sphere->center, -sphere->radius)) return FALSE;
    return TRUE;
}

RwBool RwD3D9CameraIsBBoxFullyInsideFrustum(const RwCamera* camera, const RwBBox* box) {
    for (const RwFrustumPlane& p : camera->frustumPlanes) {
        // One corner per plane is enough, provided the closest flags select the corner furthest
        // along the outward normal. For normal (1, 0, 0), distance 10 and a box from x = 4 to 9,
        // the corner at 9 gives -1, so the whole box lies inside that plane.
        const RwV3d corner = {p.closestX ? box->sup.x : box->inf.x, p.closestY ? box->sup.y : box->inf.y,
                              p.closestZ ? box->sup.z : box->inf.z};
        if (FrustumPlaneFails(p, corner, 0.0f)) return FALSE;
    }
    return TRUE;
}

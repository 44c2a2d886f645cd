// Loss and reset: the cooperative level, Reset and the implicit swap chain
// and depth buffer it creates anew, additional swap chains and Present.

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

// Tracks the device through loss and recovery in loss_ and rebuilds the objects that come with the
// device. The test hooks at the end move loss_ to Lost and then to NotReset, and a successful
// Reset brings it back to None. Reset checks a copy of the caller's parameters, lets ReleaseState
// drop the old bindings and then calls CreateImplicitResources, which works from pp_. Present
// refuses to run in any state but None.
HRESULT Device::TestCooperativeLevel() {
    TRACE_STATE("TestCooperativeLevel", "");
    switch (loss_) {
    case Loss::Lost: return D3DERR_DEVICELOST;
    case Loss::NotReset: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
    }
}

// Expects pp_ to be filled in and ReleaseState to have run, because swapChain_ and autoDepth_ are
// overwritten here without being released.
bool Device::CreateImplicitResources() {
    HWND window = pp_.hDeviceWindow;
    if (pp_.Windowed) {
        UINT w = 0, h = 0;
        bool known = WindowClientSize(window, &w, &h);
        // Each missing dimension falls back on its own: a client area of 800 by 0 gives an 800 by
        // 480 back buffer.
        if (pp_.BackBufferWidth == 0) pp_.BackBufferWidth = known && w ? w : 640;
        if (pp_.BackBufferHeight == 0) pp_.BackBufferHeight = known && h ? h : 480;
        WindowSetFullscreen(window, false, 0, 0);
    } else {
        WindowSetFullscreen(window, true, pp_.BackBufferWidth, pp_.BackBufferHeight);
    }
    if (pp_.BackBufferCount == 0) pp_.BackBufferCount = 1;
    // Tested only after zero sizes are filled in, so a size taken from the window is covered too.
    if (pp_.BackBufferWidth > 16384 || pp_.BackBufferHeight > 16384) return false;
    swapChain_ = new SwapChain(this, pp_, true);
    BindSwap(rt_[0], swapChain_->backBuffer_);
    // The depth surface copies the back buffer size, so it has to come after the sizes are
    // settled.
    if (pp_.EnableAutoDepthStencil) {
        autoDepth_ = new Surface(this, pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.AutoDepthStencilFormat,
                                 D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false);
        BindSwap(ds_, autoDepth_);
    }
    // Comes last because the default viewport, scissor rectangle and depth test are derived from
    // the final pp_.
    SetDefaultState();
    return true;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    TRACE("Reset", "");
    if (!pp) return D3DERR_INVALIDCALL;
    if (loss_ == Loss::Lost) return D3DERR_DEVICELOST;
    D3D9TestAdapter adapter;
    bool checkPool;
    {
        // The configuration is copied under the lock, so the checks below work on one consistent
        // snapshot without holding it.
        std::lock_guard<std::mutex> lock(ConfigMutex());
        adapter = Config().adapters.size() > adapter_ ? Config().adapters[adapter_] : adapterConfig_;
        checkPool = Config().resetChecksDefaultPool;
    }
    // Whatever fails from here leaves the device waiting for another Reset.
    loss_ = Loss::NotReset;
    if (checkPool && defaultPoolCount_ > 0) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *pp;
    if (p.Windowed) {
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = adapter.desktop.Format;
        if (d3d_->CheckDeviceType(adapter_, D3DDEVTYPE_HAL, adapter.desktop.Format, p.BackBufferFormat, TRUE) != D3D_OK)
            return D3DERR_INVALIDCALL;
    } else {
        bool found = false;
        // The size must match a listed mode exactly, and that mode's format must suit the back
        // buffer; the refresh rate is not compared.
        for (const D3DDISPLAYMODE& m : adapter.modes) {
            if (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
                d3d_->CheckDeviceType(adapter_, D3DDEVTYPE_HAL, m.Format, p.BackBufferFormat, FALSE) == D3D_OK)
                found = true;
        }
        if (!found) return D3DERR_INVALIDCALL;
    }
    if (p.EnableAutoDepthStencil &&
        AdapterCheckFormat(adapter, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, p.AutoDepthStencilFormat) != D3D_OK)
        return D3DERR_INVALIDCALL;
    // Without a window in the request, the previous device window is kept, and the focus window is
    // the last resort.
    if (!p.hDeviceWindow) p.hDeviceWindow = pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_;
    ReleaseState();
    pp_ = p;
    if (!CreateImplicitResources()) return D3DERR_OUTOFVIDEOMEMORY;
    *pp = pp_;
    // A scene left open before the reset must not carry over, or Present would refuse every frame
    // until it was ended.
    inScene_ = false;
    loss_ = Loss::None;
    return D3D_OK;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** swapChain) {
    TRACE("CreateAdditionalSwapChain", "");
    if (!pp || !swapChain) return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (!pp->Windowed) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *pp;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = pp_.BackBufferFormat;
    UINT w = 0, h = 0;
    WindowClientSize(p.hDeviceWindow, &w, &h);
    // A missing dimension becomes at least 1 here, not 640 or 480 as for the implicit chain.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = w ? w : 1;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = h ? h : 1;
    if (!FormatDescribe(p.BackBufferFormat, nullptr) || p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    ResourceCreated(D3DPOOL_DEFAULT, 1);
    SwapChain* chain = new SwapChain(this, p, false);
    *pp = p;
    *swapChain = chain;
    return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** result) {
    TRACE("GetSwapChain", "%u", index);
    // Index 0 is the implicit chain; those from CreateAdditionalSwapChain cannot be reached by
    // index.
    if (!result || index != 0 || !swapChain_) return D3DERR_INVALIDCALL;
    *result = swapChain_;
    swapChain_->AddRef();
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND destWindowOverride, const void*) {
    // Present waits only for the frame before this one (DevicePresent).
    TRACE_STATE("Present", "");
    // NotReset is reported as lost too; TestCooperativeLevel tells the two apart.
    if (loss_ != Loss::None) return D3DERR_DEVICELOST;
    if (inScene_) return D3DERR_INVALIDCALL;
    DevicePresent(this, destWindowOverride ? destWindowOverride : pp_.hDeviceWindow);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
    TRACE("GetBackBuffer", "%u, %u, %d", swapChain, backBuffer, static_cast<int>(type));
    if (!out || swapChain != 0 || !swapChain_) return D3DERR_INVALIDCALL;
    return swapChain_->GetBackBuffer(backBuffer, type, out);
}

}  // namespace swd3d

// ---------------------------------------------------------------------------
// Test hooks

using namespace swd3d;

void D3D9TestLoseDevice(IDirect3DDevice9* device) {
    if (!device) return;
    DeviceFrom(device)->FinishRaster();
    DeviceFrom(device)->loss_ = Device::Loss::Lost;
}

void D3D9TestRestoreDevice(IDirect3DDevice9* device) {
    // A device that was not lost keeps its state, so a stray call does not force a Reset.
    if (device && DeviceFrom(device)->loss_ == Device::Loss::Lost) DeviceFrom(device)->loss_ = Device::Loss::NotReset;
}

// The device: creation, loss and reset, resource creation, copies, clears,
// state setting and the test hooks that look into it.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_vshader.h"

namespace swd3d {

// Counts the call (and answers an injected failure). Methods that may read
// or write surfaces, textures or the targets first wait for the draw the
// workers may still be drawing; those that only set or get state use
// TRACE_STATE and let it run on.
#define TRACE_STATE(name, ...)                              \
    do {                                                    \
        HRESULT fail_;                                      \
        if (Trace(name, &fail_, __VA_ARGS__)) return fail_; \
    } while (0)
#define TRACE(name, ...)                \
    do {                                \
        FinishRaster();                 \
        TRACE_STATE(name, __VA_ARGS__); \
    } while (0)

namespace {

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

inline DWORD F2D(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

bool IsPow2(UINT v) { return v && !(v & (v - 1)); }

}  // namespace

Device* DeviceFrom(IDirect3DDevice9* device) { return static_cast<Device*>(device); }

Device::Device(Direct3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DPRESENT_PARAMETERS& pp)
    : d3d_(d3d), adapter_(adapter), focus_(focus), behavior_(behavior), pp_(pp) {
    d3d_->AddRef();
    {
        std::lock_guard<std::mutex> lock(ConfigMutex());
        adapterConfig_ = Config().adapters[adapter];
    }
    caps_ = adapterConfig_.caps;
    caps_.AdapterOrdinal = adapter;
    SetDefaultState();
    DeviceWatchWindow(this, true);
}

Device::~Device() {
    FinishRaster();
    ReleaseState();
    for (auto& it : fvfDecls_)
        it.second->Unbind();
    fvfDecls_.clear();
    d3d_->Release();
}

ULONG Device::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        FinishRaster();
        DeviceWatchWindow(this, false);
        Bind();
        ReleaseState();
        for (auto& it : fvfDecls_)
            it.second->Unbind();
        fvfDecls_.clear();
        Unbind();
    }
    return left;
}

HRESULT Device::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DDevice9*>(this);
    AddRef();
    return S_OK;
}

bool Device::Trace(const char* method, HRESULT* fail, const char* format, ...) {
    std::lock_guard<std::mutex> lock(traceMutex_);
    ++calls_[method];
    if (logCalls_) {
        std::string line = method;
        line += "(";
        if (format) {
            char buffer[256];
            va_list args;
            va_start(args, format);
            std::vsnprintf(buffer, sizeof(buffer), format, args);
            va_end(args);
            line += buffer;
        }
        line += ")";
        log_.push_back(std::move(line));
    }
    if (anyFailure_) {
        auto it = failures_.find(method);
        if (it != failures_.end() && it->second.count > 0) {
            --it->second.count;
            *fail = it->second.result;
            return true;
        }
    }
    return false;
}

void Device::NoteUnsupported(const std::string& what) {
    std::lock_guard<std::mutex> lock(traceMutex_);
    if (std::find(unsupported_.begin(), unsupported_.end(), what) == unsupported_.end()) unsupported_.push_back(what);
}

void Device::ResourceCreated(D3DPOOL pool, int delta) {
    if (pool == D3DPOOL_DEFAULT) defaultPoolCount_ += delta;
}

void Device::SetDefaultState() {
    std::memset(rs_, 0, sizeof(rs_));
    rs_[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs_[D3DRS_ZWRITEENABLE] = TRUE;
    rs_[D3DRS_LASTPIXEL] = TRUE;
    rs_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs_[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_FOGEND] = F2D(1.0f);
    rs_[D3DRS_FOGDENSITY] = F2D(1.0f);
    rs_[D3DRS_STENCILFAIL] = rs_[D3DRS_STENCILZFAIL] = rs_[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs_[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_STENCILMASK] = rs_[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs_[D3DRS_CLIPPING] = TRUE;
    rs_[D3DRS_LIGHTING] = TRUE;
    rs_[D3DRS_COLORVERTEX] = TRUE;
    rs_[D3DRS_LOCALVIEWER] = TRUE;
    rs_[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs_[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs_[D3DRS_POINTSIZE] = F2D(1.0f);
    rs_[D3DRS_POINTSIZE_MIN] = F2D(1.0f);
    rs_[D3DRS_POINTSCALE_A] = F2D(1.0f);
    rs_[D3DRS_POINTSIZE_MAX] = F2D(64.0f);
    rs_[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs_[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs_[D3DRS_PATCHEDGESTYLE] = 0;
    rs_[D3DRS_COLORWRITEENABLE] = rs_[D3DRS_COLORWRITEENABLE1] = rs_[D3DRS_COLORWRITEENABLE2] =
        rs_[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs_[D3DRS_TWEENFACTOR] = 0;
    rs_[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs_[D3DRS_POSITIONDEGREE] = 3;
    rs_[D3DRS_NORMALDEGREE] = 1;
    rs_[D3DRS_MINTESSELLATIONLEVEL] = rs_[D3DRS_MAXTESSELLATIONLEVEL] = F2D(1.0f);
    rs_[D3DRS_ADAPTIVETESS_W] = F2D(1.0f);
    rs_[D3DRS_CCW_STENCILFAIL] = rs_[D3DRS_CCW_STENCILZFAIL] = rs_[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs_[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs_[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs_[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs_[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs_[D3DRS_DEBUGMONITORTOKEN] = 0;
    std::memset(tss_, 0, sizeof(tss_));
    for (int s = 0; s < 8; ++s) {
        tss_[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss_[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss_[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss_[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss_[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss_[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        tss_[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        tss_[s][D3DTSS_COLORARG0] = tss_[s][D3DTSS_ALPHAARG0] = tss_[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
        tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    }
    for (int s = 0; s < 16; ++s) {
        std::memset(ss_[s], 0, sizeof(ss_[s]));
        ss_[s][D3DSAMP_ADDRESSU] = ss_[s][D3DSAMP_ADDRESSV] = ss_[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss_[s][D3DSAMP_MAGFILTER] = ss_[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss_[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss_[s][D3DSAMP_MAXANISOTROPY] = 1;
    }
    world_ = view_ = proj_ = kIdentity;
    for (auto& m : texm_)
        m = kIdentity;
    std::memset(&material_, 0, sizeof(material_));
    lights_.clear();
    std::memset(vsF_, 0, sizeof(vsF_));
    std::memset(vsI_, 0, sizeof(vsI_));
    std::memset(vsB_, 0, sizeof(vsB_));
    std::memset(psF_, 0, sizeof(psF_));
    viewport_ = {0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
    scissor_ = {0, 0, static_cast<LONG>(pp_.BackBufferWidth), static_cast<LONG>(pp_.BackBufferHeight)};
    currentPalette_ = 0xFFFF;
}

// Drops every binding the state holds (textures, buffers, shaders, targets).
void Device::ReleaseState() {
    for (auto& t : textures_)
        BindSwap(t, static_cast<TextureBase*>(nullptr));
    for (auto& s : streams_) {
        BindSwap(s.buffer, static_cast<VertexBuffer*>(nullptr));
        s.offset = s.stride = 0;
    }
    BindSwap(indices_, static_cast<IndexBuffer*>(nullptr));
    BindSwap(decl_, static_cast<VertexDeclaration*>(nullptr));
    BindSwap(vs_, static_cast<VertexShader*>(nullptr));
    BindSwap(ps_, static_cast<PixelShader*>(nullptr));
    for (auto& r : rt_)
        BindSwap(r, static_cast<Surface*>(nullptr));
    BindSwap(ds_, static_cast<Surface*>(nullptr));
    if (swapChain_) {
        swapChain_->DoRelease();
        swapChain_ = nullptr;
    }
    if (autoDepth_) {
        autoDepth_->DoRelease();
        autoDepth_ = nullptr;
    }
}

bool Device::CreateImplicitResources() {
    HWND window = pp_.hDeviceWindow;
    if (pp_.Windowed) {
        UINT w = 0, h = 0;
        bool known = WindowClientSize(window, &w, &h);
        if (pp_.BackBufferWidth == 0) pp_.BackBufferWidth = known && w ? w : 640;
        if (pp_.BackBufferHeight == 0) pp_.BackBufferHeight = known && h ? h : 480;
        WindowSetFullscreen(window, false, 0, 0);
    } else {
        WindowSetFullscreen(window, true, pp_.BackBufferWidth, pp_.BackBufferHeight);
    }
    if (pp_.BackBufferCount == 0) pp_.BackBufferCount = 1;
    if (pp_.BackBufferWidth > 16384 || pp_.BackBufferHeight > 16384) return false;
    swapChain_ = new SwapChain(this, pp_, true);
    BindSwap(rt_[0], swapChain_->backBuffer_);
    if (pp_.EnableAutoDepthStencil) {
        autoDepth_ = new Surface(this, pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.AutoDepthStencilFormat,
                                 D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false);
        BindSwap(ds_, autoDepth_);
    }
    SetDefaultState();
    return true;
}

// ---------------------------------------------------------------------------
// Device-level calls

HRESULT Device::TestCooperativeLevel() {
    TRACE_STATE("TestCooperativeLevel", "");
    switch (loss_) {
    case Loss::Lost: return D3DERR_DEVICELOST;
    case Loss::NotReset: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
    }
}

UINT Device::GetAvailableTextureMem() {
    HRESULT fail;
    Trace("GetAvailableTextureMem", &fail, "");
    std::lock_guard<std::mutex> lock(ConfigMutex());
    return Config().availableTextureMem & ~0xFFFFFu;
}

HRESULT Device::EvictManagedResources() {
    TRACE("EvictManagedResources", "");
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d9) {
    TRACE("GetDirect3D", "");
    if (!d3d9) return D3DERR_INVALIDCALL;
    *d3d9 = d3d_;
    d3d_->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    TRACE_STATE("GetDeviceCaps", "");
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    TRACE_STATE("GetDisplayMode", "%u", swapChain);
    if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
    if (pp_.Windowed) {
        std::lock_guard<std::mutex> lock(ConfigMutex());
        *mode = Config().adapters.size() > adapter_ ? Config().adapters[adapter_].desktop : adapterConfig_.desktop;
    } else {
        *mode = {pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.FullScreen_RefreshRateInHz, pp_.BackBufferFormat};
        if (mode->Format == D3DFMT_A8R8G8B8) mode->Format = D3DFMT_X8R8G8B8;
        if (mode->Format == D3DFMT_A1R5G5B5) mode->Format = D3DFMT_X1R5G5B5;
    }
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    TRACE_STATE("GetCreationParameters", "");
    if (!parameters) return D3DERR_INVALIDCALL;
    *parameters = {adapter_, D3DDEVTYPE_HAL, focus_, behavior_};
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
    if (!result || index != 0 || !swapChain_) return D3DERR_INVALIDCALL;
    *result = swapChain_;
    swapChain_->AddRef();
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    TRACE("Reset", "");
    if (!pp) return D3DERR_INVALIDCALL;
    if (loss_ == Loss::Lost) return D3DERR_DEVICELOST;
    D3D9TestAdapter adapter;
    bool checkPool;
    {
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
    if (!p.hDeviceWindow) p.hDeviceWindow = pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_;
    ReleaseState();
    pp_ = p;
    if (!CreateImplicitResources()) return D3DERR_OUTOFVIDEOMEMORY;
    *pp = pp_;
    inScene_ = false;
    loss_ = Loss::None;
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND destWindowOverride, const void*) {
    TRACE("Present", "");
    if (loss_ != Loss::None) return D3DERR_DEVICELOST;
    if (inScene_) return D3DERR_INVALIDCALL;
    if (swapChain_)
        PresentToWindow(destWindowOverride ? destWindowOverride : pp_.hDeviceWindow, swapChain_->backBuffer_);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
    TRACE("GetBackBuffer", "%u, %u, %d", swapChain, backBuffer, static_cast<int>(type));
    if (!out || swapChain != 0 || !swapChain_) return D3DERR_INVALIDCALL;
    return swapChain_->GetBackBuffer(backBuffer, type, out);
}

// ---------------------------------------------------------------------------
// Resource creation

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
    TRACE("CreateTexture", "%u, %u, %u, %u, %u, %u", width, height, levels, usage, static_cast<UINT>(format),
          static_cast<UINT>(pool));
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if ((caps_.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height) return D3DERR_INVALIDCALL;
    if ((caps_.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPow2(width) || !IsPow2(height)) &&
        !((caps_.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && levels == 1))
        return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (FAILED(AdapterCheckFormat(adapterConfig_,
                                  usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP),
                                  D3DRTYPE_TEXTURE, format)))
        return D3DERR_INVALIDCALL;
    if (AdapterCheckFormat(adapterConfig_, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, format) != D3D_OK)
        usage &= ~D3DUSAGE_AUTOGENMIPMAP;
    ResourceCreated(pool, 1);
    *texture = new Texture(this, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** cubeTexture, HANDLE*) {
    TRACE("CreateCubeTexture", "%u, %u, %u, %u, %u", edgeLength, levels, usage, static_cast<UINT>(format),
          static_cast<UINT>(pool));
    if (!cubeTexture) return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    if (!(caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_INVALIDCALL;
    if (edgeLength == 0 || edgeLength > caps_.MaxTextureWidth) return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (FAILED(AdapterCheckFormat(adapterConfig_, usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP),
                                  D3DRTYPE_CUBETEXTURE, format)) ||
        FormatIsDepth(format))
        return D3DERR_INVALIDCALL;
    if (AdapterCheckFormat(adapterConfig_, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_CUBETEXTURE, format) != D3D_OK)
        usage &= ~D3DUSAGE_AUTOGENMIPMAP;
    ResourceCreated(pool, 1);
    *cubeTexture = new CubeTexture(this, edgeLength, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                                   HANDLE*) {
    TRACE("CreateVertexBuffer", "%u, %u, %u, %u", length, usage, fvf, static_cast<UINT>(pool));
    if (!vb) return D3DERR_INVALIDCALL;
    *vb = nullptr;
    if (length == 0 || length > 0x10000000u) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    ResourceCreated(pool, 1);
    *vb = new VertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                                  HANDLE*) {
    TRACE("CreateIndexBuffer", "%u, %u, %u, %u", length, usage, static_cast<UINT>(format), static_cast<UINT>(pool));
    if (!ib) return D3DERR_INVALIDCALL;
    *ib = nullptr;
    if (length == 0 || length > 0x10000000u) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    ResourceCreated(pool, 1);
    *ib = new IndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

namespace {

Surface* NewCountedSurface(Device* device, UINT w, UINT h, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable) {
    Surface* s = new Surface(device, w, h, format, usage, pool, lockable);
    s->counted_ = true;
    device->Bind();
    device->ResourceCreated(pool, 1);
    return s;
}

}  // namespace

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL lockable,
                                   IDirect3DSurface9** surface, HANDLE*) {
    TRACE("CreateRenderTarget", "%u, %u, %u, %d", width, height, static_cast<UINT>(format), lockable);
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    if (FAILED(AdapterCheckFormat(adapterConfig_, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format)))
        return D3DERR_INVALIDCALL;
    *surface = NewCountedSurface(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != 0);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                          IDirect3DSurface9** surface, HANDLE*) {
    TRACE("CreateDepthStencilSurface", "%u, %u, %u", width, height, static_cast<UINT>(format));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    if (AdapterCheckFormat(adapterConfig_, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    *surface = NewCountedSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, lockable);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE*) {
    TRACE("CreateOffscreenPlainSurface", "%u, %u, %u, %u", width, height, static_cast<UINT>(format),
          static_cast<UINT>(pool));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if (!FormatDescribe(format, nullptr) || FormatIsDepth(format)) return D3DERR_INVALIDCALL;
    *surface = NewCountedSurface(this, width, height, format, 0, pool, true);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Copies. The pool and usage rules are Direct3D 9's: callers that break them
// get D3DERR_INVALIDCALL as they would on a real device.

namespace {

bool IsTextureLevel(const Surface* s) { return dynamic_cast<TextureBase*>(s->container_) != nullptr; }

void CopyRect(Surface* src, const RECT& r, Surface* dst, LONG dx, LONG dy) {
    if (FormatIsBlock(src->format_)) {
        int bytes = src->format_ == D3DFMT_DXT1 ? 8 : 16;
        LONG bw = (r.right - r.left + 3) / 4, bh = (r.bottom - r.top + 3) / 4;
        for (LONG y = 0; y < bh; ++y)
            std::memcpy(&dst->bits_[static_cast<size_t>(dy / 4 + y) * dst->pitch_ + (dx / 4) * bytes],
                        &src->bits_[static_cast<size_t>(r.top / 4 + y) * src->pitch_ + (r.left / 4) * bytes],
                        static_cast<size_t>(bw) * bytes);
    } else {
        int bpp = FormatBytes(src->format_);
        for (LONG y = r.top; y < r.bottom; ++y)
            std::memcpy(&dst->bits_[static_cast<size_t>(dy + y - r.top) * dst->pitch_ + static_cast<size_t>(dx) * bpp],
                        &src->bits_[static_cast<size_t>(y) * src->pitch_ + static_cast<size_t>(r.left) * bpp],
                        static_cast<size_t>(r.right - r.left) * bpp);
    }
    ++dst->version_;
}

bool RectInside(const RECT& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(s->width_) && r.bottom <= static_cast<LONG>(s->height_);
}

}  // namespace

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationSurface, const POINT* destPoint) {
    TRACE("UpdateSurface", "");
    Surface* src = SurfaceFrom(sourceSurface);
    Surface* dst = SurfaceFrom(destinationSurface);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (src->pool_ != D3DPOOL_SYSTEMMEM || dst->pool_ != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (src->format_ != dst->format_ || FormatIsDepth(src->format_) || src->locked_ || dst->locked_)
        return D3DERR_INVALIDCALL;
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(src->width_), static_cast<LONG>(src->height_)};
    POINT p = destPoint ? *destPoint : POINT{0, 0};
    if (!RectInside(r, src)) return D3DERR_INVALIDCALL;
    RECT d = {p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
    if (!RectInside(d, dst)) return D3DERR_INVALIDCALL;
    if (FormatIsBlock(src->format_) && ((r.left | r.top | p.x | p.y) & 3)) return D3DERR_INVALIDCALL;
    CopyRect(src, r, dst, p.x, p.y);
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) {
    TRACE("UpdateTexture", "");
    TextureBase* src = TextureFromInterface(sourceTexture);
    TextureBase* dst = TextureFromInterface(destinationTexture);
    if (!src || !dst || src->cube_ != dst->cube_ || src->format_ != dst->format_) return D3DERR_INVALIDCALL;
    if (src->pool_ != D3DPOOL_SYSTEMMEM || dst->pool_ != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    UINT faces = src->cube_ ? 6 : 1;
    UINT srcMips = static_cast<UINT>(src->surfaces_.size()) / faces;
    UINT dstMips = static_cast<UINT>(dst->surfaces_.size()) / faces;
    // Source levels are matched to destination levels by size.
    UINT skip = 0;
    while (skip < srcMips && src->surfaces_[skip]->width_ > dst->surfaces_[0]->width_)
        ++skip;
    if (skip >= srcMips || src->surfaces_[skip]->width_ != dst->surfaces_[0]->width_ ||
        src->surfaces_[skip]->height_ != dst->surfaces_[0]->height_ || srcMips - skip < dstMips)
        return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < dstMips; ++l) {
            Surface* s = src->surfaces_[f * srcMips + l + skip];
            CopyRect(s, RECT{0, 0, static_cast<LONG>(s->width_), static_cast<LONG>(s->height_)},
                     dst->surfaces_[f * dstMips + l], 0, 0);
        }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
    TRACE("GetRenderTargetData", "");
    Surface* src = SurfaceFrom(renderTarget);
    Surface* dst = SurfaceFrom(destSurface);
    if (!src || !dst) return D3DERR_INVALIDCALL;
    if (!(src->usage_ & D3DUSAGE_RENDERTARGET) || src->pool_ != D3DPOOL_DEFAULT || dst->pool_ != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (src->width_ != dst->width_ || src->height_ != dst->height_ || src->format_ != dst->format_ || dst->locked_)
        return D3DERR_INVALIDCALL;
    CopyRect(src, RECT{0, 0, static_cast<LONG>(src->width_), static_cast<LONG>(src->height_)}, dst, 0, 0);
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    TRACE("StretchRect", "%d", static_cast<int>(filter));
    Surface* src = SurfaceFrom(sourceSurface);
    Surface* dst = SurfaceFrom(destSurface);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (src->pool_ != D3DPOOL_DEFAULT || dst->pool_ != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (FormatIsDepth(src->format_) || FormatIsDepth(dst->format_)) return D3DERR_INVALIDCALL;
    if (FormatIsBlock(src->format_) || FormatIsBlock(dst->format_)) return D3DERR_INVALIDCALL;
    // The destination is a render target (surface or texture) or an off-screen plain surface.
    if (IsTextureLevel(dst) && !(dst->usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    if (IsTextureLevel(src) && !(src->usage_ & D3DUSAGE_RENDERTARGET) &&
        !(caps_.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
        return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(src->width_), static_cast<LONG>(src->height_)};
    RECT d = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dst->width_), static_cast<LONG>(dst->height_)};
    if (!RectInside(s, src) || !RectInside(d, dst)) return D3DERR_INVALIDCALL;
    LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    if (sw == dw && sh == dh && src->format_ == dst->format_) {
        CopyRect(src, s, dst, d.left, d.top);
        return D3D_OK;
    }
    for (LONG y = 0; y < dh; ++y) {
        for (LONG x = 0; x < dw; ++x) {
            float fx = (x + 0.5f) * sw / dw - 0.5f, fy = (y + 0.5f) * sh / dh - 0.5f;
            uint32_t c;
            if (filter == D3DTEXF_LINEAR && (sw != dw || sh != dh)) {
                int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
                float ax = fx - x0, ay = fy - y0;
                auto at = [&](int px, int py) {
                    px = std::clamp(px, 0, static_cast<int>(sw) - 1);
                    py = std::clamp(py, 0, static_cast<int>(sh) - 1);
                    return src->ReadArgb(s.left + px, s.top + py);
                };
                uint32_t c00 = at(x0, y0), c10 = at(x0 + 1, y0), c01 = at(x0, y0 + 1), c11 = at(x0 + 1, y0 + 1);
                c = 0;
                for (int k = 0; k < 32; k += 8) {
                    float v = ((c00 >> k) & 255) * (1 - ax) * (1 - ay) + ((c10 >> k) & 255) * ax * (1 - ay) +
                              ((c01 >> k) & 255) * (1 - ax) * ay + ((c11 >> k) & 255) * ax * ay;
                    c |= static_cast<uint32_t>(std::min(255.0f, v + 0.5f)) << k;
                }
            } else {
                int px = std::clamp(static_cast<int>(std::floor(fx + 0.5f)), 0, static_cast<int>(sw) - 1);
                int py = std::clamp(static_cast<int>(std::floor(fy + 0.5f)), 0, static_cast<int>(sh) - 1);
                c = src->ReadArgb(s.left + px, s.top + py);
            }
            dst->WriteArgb(d.left + x, d.top + y, c);
        }
    }
    ++dst->version_;
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    TRACE("ColorFill", "%u", color);
    Surface* s = SurfaceFrom(surface);
    if (!s || s->pool_ != D3DPOOL_DEFAULT || FormatIsDepth(s->format_) || FormatIsBlock(s->format_))
        return D3DERR_INVALIDCALL;
    if (IsTextureLevel(s) && !(s->usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(s->width_), static_cast<LONG>(s->height_)};
    if (!RectInside(r, s)) return D3DERR_INVALIDCALL;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            s->WriteArgb(x, y, color);
    ++s->version_;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) {
    TRACE("SetRenderTarget", "%u, %p", index, static_cast<void*>(renderTarget));
    if (index >= 4) return D3DERR_INVALIDCALL;
    Surface* s = SurfaceFrom(renderTarget);
    if (!s) {
        if (index == 0) return D3DERR_INVALIDCALL;
        BindSwap(rt_[index], static_cast<Surface*>(nullptr));
        return D3D_OK;
    }
    if (index >= caps_.NumSimultaneousRTs || !(s->usage_ & D3DUSAGE_RENDERTARGET) || s->pool_ != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    BindSwap(rt_[index], s);
    if (index == 0) {
        viewport_ = {0, 0, s->width_, s->height_, 0.0f, 1.0f};
        scissor_ = {0, 0, static_cast<LONG>(s->width_), static_cast<LONG>(s->height_)};
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) {
    TRACE("GetRenderTarget", "%u", index);
    if (!renderTarget || index >= 4) return D3DERR_INVALIDCALL;
    *renderTarget = rt_[index];
    if (!rt_[index]) return D3DERR_NOTFOUND;
    rt_[index]->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
    TRACE("SetDepthStencilSurface", "%p", static_cast<void*>(newZStencil));
    Surface* s = SurfaceFrom(newZStencil);
    if (s && !FormatIsDepth(s->format_)) return D3DERR_INVALIDCALL;
    BindSwap(ds_, s);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
    TRACE("GetDepthStencilSurface", "");
    if (!zStencilSurface) return D3DERR_INVALIDCALL;
    *zStencilSurface = ds_;
    if (!ds_) return D3DERR_NOTFOUND;
    ds_->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    TRACE_STATE("BeginScene", "");
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    TRACE_STATE("EndScene", "");
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    TRACE("Clear", "%u, %u, %u, %g, %u", count, flags, color, static_cast<double>(z), stencil);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds_) return D3DERR_INVALIDCALL;
    FormatInfo dsInfo;
    if ((flags & D3DCLEAR_STENCIL) && (!FormatDescribe(ds_->format_, &dsInfo) || !dsInfo.stencil))
        return D3DERR_INVALIDCALL;
    if (count && !rects) return D3DERR_INVALIDCALL;
    if (loss_ != Loss::None) return D3D_OK;
    // The cleared area: the viewport, cut by the scissor rectangle when enabled
    // and by each given rectangle.
    LONG vx0 = viewport_.X, vy0 = viewport_.Y;
    LONG vx1 = static_cast<LONG>(viewport_.X + viewport_.Width),
         vy1 = static_cast<LONG>(viewport_.Y + viewport_.Height);
    if (rs_[D3DRS_SCISSORTESTENABLE]) {
        vx0 = std::max(vx0, scissor_.left);
        vy0 = std::max(vy0, scissor_.top);
        vx1 = std::min(vx1, scissor_.right);
        vy1 = std::min(vy1, scissor_.bottom);
    }
    std::vector<D3DRECT> areas;
    if (count == 0) {
        areas.push_back({vx0, vy0, vx1, vy1});
    } else {
        for (DWORD i = 0; i < count; ++i)
            areas.push_back({std::max(vx0, rects[i].x1), std::max(vy0, rects[i].y1), std::min(vx1, rects[i].x2),
                             std::min(vy1, rects[i].y2)});
    }
    Surface* rt = rt_[0];
    float zc = std::clamp(z, 0.0f, 1.0f);
    for (const D3DRECT& a : areas) {
        if ((flags & D3DCLEAR_TARGET) && rt) {
            LONG x1 = std::min<LONG>(a.x2, rt->width_), y1 = std::min<LONG>(a.y2, rt->height_);
            int bpp = FormatBytes(rt->format_);
            uint8_t pixel[16] = {};
            FormatWritePixel(rt->format_, pixel, color);
            LONG x0 = std::max(0, a.x1);
            for (LONG y = std::max(0, a.y1); y < y1 && x0 < x1; ++y) {
                uint8_t* row = &rt->bits_[static_cast<size_t>(y) * rt->pitch_ + static_cast<size_t>(x0) * bpp];
                if (bpp == 4) {
                    uint32_t value;
                    std::memcpy(&value, pixel, 4);
                    std::fill_n(reinterpret_cast<uint32_t*>(row), x1 - x0, value);
                } else {
                    for (LONG x = x0; x < x1; ++x)
                        std::memcpy(row + static_cast<size_t>(x - x0) * bpp, pixel, bpp);
                }
            }
            ++rt->version_;
        }
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && ds_) {
            LONG x1 = std::min<LONG>(a.x2, ds_->width_), y1 = std::min<LONG>(a.y2, ds_->height_);
            LONG x0 = std::max(0, a.x1);
            for (LONG y = std::max(0, a.y1); y < y1 && x0 < x1; ++y) {
                size_t i = static_cast<size_t>(y) * ds_->width_ + x0;
                if (flags & D3DCLEAR_ZBUFFER) std::fill_n(ds_->depth_.begin() + i, x1 - x0, zc);
                if (flags & D3DCLEAR_STENCIL)
                    std::fill_n(ds_->stencil_.begin() + i, x1 - x0, static_cast<uint8_t>(stencil));
            }
        }
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// State

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    TRACE_STATE("SetTransform", "%d", static_cast<int>(state));
    if (!matrix) return D3DERR_INVALIDCALL;
    int s = static_cast<int>(state);
    if (s == D3DTS_VIEW)
        view_ = *matrix;
    else if (s == D3DTS_PROJECTION)
        proj_ = *matrix;
    else if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        texm_[s - D3DTS_TEXTURE0] = *matrix;
    else if (s == 256)
        world_ = *matrix;
    else if (s > 256 && s < 512)
        NoteUnsupported("vertex blending world matrices");
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    TRACE_STATE("GetTransform", "%d", static_cast<int>(state));
    if (!matrix) return D3DERR_INVALIDCALL;
    int s = static_cast<int>(state);
    if (s == D3DTS_VIEW)
        *matrix = view_;
    else if (s == D3DTS_PROJECTION)
        *matrix = proj_;
    else if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        *matrix = texm_[s - D3DTS_TEXTURE0];
    else if (s == 256)
        *matrix = world_;
    else if (s > 256 && s < 512)
        *matrix = kIdentity;
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    TRACE_STATE("SetViewport", "%u, %u, %u, %u", viewport ? viewport->X : 0, viewport ? viewport->Y : 0,
                viewport ? viewport->Width : 0, viewport ? viewport->Height : 0);
    if (!viewport || !rt_[0]) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& v = *viewport;
    if (v.Width == 0 || v.Height == 0 || static_cast<uint64_t>(v.X) + v.Width > rt_[0]->width_ ||
        static_cast<uint64_t>(v.Y) + v.Height > rt_[0]->height_ || !(v.MinZ >= 0.0f && v.MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    viewport_ = v;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    TRACE_STATE("GetViewport", "");
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    TRACE_STATE("SetMaterial", "");
    if (!material) return D3DERR_INVALIDCALL;
    material_ = *material;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    TRACE_STATE("GetMaterial", "");
    if (!material) return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    TRACE_STATE("SetLight", "%u, %d", index, light ? static_cast<int>(light->Type) : 0);
    if (!light || index > 0xFFFFF) return D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    if (index >= lights_.size()) lights_.resize(index + 1);
    lights_[index].light = *light;
    lights_[index].set = true;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    TRACE_STATE("GetLight", "%u", index);
    if (!light || index >= lights_.size() || !lights_[index].set) return D3DERR_INVALIDCALL;
    *light = lights_[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    TRACE_STATE("LightEnable", "%u, %d", index, enable);
    if (index > 0xFFFFF) return D3DERR_INVALIDCALL;
    if (index >= lights_.size()) lights_.resize(index + 1);
    LightSlot& slot = lights_[index];
    if (!slot.set) {
        // Enabling a light never set gives Direct3D's default light.
        slot.light = {};
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    slot.enabled = enable != 0;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    TRACE_STATE("GetLightEnable", "%u", index);
    if (!enable || index >= lights_.size() || !lights_[index].set) return D3DERR_INVALIDCALL;
    *enable = lights_[index].enabled ? 128 : 0;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    TRACE_STATE("SetRenderState", "%u, %u", static_cast<UINT>(state), value);
    if (static_cast<UINT>(state) > 255) return D3DERR_INVALIDCALL;
    rs_[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    TRACE_STATE("GetRenderState", "%u", static_cast<UINT>(state));
    if (!value || static_cast<UINT>(state) > 255) return D3DERR_INVALIDCALL;
    *value = rs_[state];
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    TRACE_STATE("SetScissorRect", "");
    if (!rect) return D3DERR_INVALIDCALL;
    scissor_ = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    TRACE_STATE("GetScissorRect", "");
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = scissor_;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    TRACE_STATE("GetTexture", "%u", stage);
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (stage >= 16) return D3D_OK;
    *texture = TextureInterface(textures_[stage]);
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    TRACE_STATE("SetTexture", "%u, %p", stage, static_cast<void*>(texture));
    if (stage >= 16) return stage >= 256 && stage <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
    TextureBase* t = TextureFromInterface(texture);
    if (texture && !t) return D3DERR_INVALIDCALL;
    BindSwap(textures_[stage], t);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    TRACE_STATE("GetTextureStageState", "%u, %u", stage, static_cast<UINT>(type));
    if (!value || stage >= 8 || static_cast<UINT>(type) > 32) return D3DERR_INVALIDCALL;
    *value = tss_[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    TRACE_STATE("SetTextureStageState", "%u, %u, %u", stage, static_cast<UINT>(type), value);
    if (stage >= 8 || static_cast<UINT>(type) > 32) return D3DERR_INVALIDCALL;
    tss_[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    TRACE_STATE("GetSamplerState", "%u, %u", sampler, static_cast<UINT>(type));
    if (!value || sampler >= 16 || static_cast<UINT>(type) > 13) return D3DERR_INVALIDCALL;
    *value = ss_[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    TRACE_STATE("SetSamplerState", "%u, %u, %u", sampler, static_cast<UINT>(type), value);
    if (sampler >= 16) return sampler >= 256 && sampler <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
    if (static_cast<UINT>(type) > 13) return D3DERR_INVALIDCALL;
    ss_[sampler][type] = value;
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* numPasses) {
    TRACE_STATE("ValidateDevice", "");
    if (!numPasses) return D3DERR_INVALIDCALL;
    *numPasses = 1;
    for (int s = 0; s < 8; ++s) {
        DWORD op = tss_[s][D3DTSS_COLOROP];
        if (op == D3DTOP_DISABLE) break;
        if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE || op > D3DTOP_LERP)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        if (static_cast<DWORD>(s) >= caps_.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
    }
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) {
    TRACE_STATE("SetPaletteEntries", "%u", paletteNumber);
    if (!entries || paletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
    std::copy(entries, entries + 256, palettes_[paletteNumber].begin());
    paletteVersions_[paletteNumber] = ++paletteCounter_;
    return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) {
    TRACE_STATE("GetPaletteEntries", "%u", paletteNumber);
    auto it = palettes_.find(paletteNumber);
    if (!entries || it == palettes_.end()) return D3DERR_INVALIDCALL;
    std::copy(it->second.begin(), it->second.end(), entries);
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT paletteNumber) {
    TRACE_STATE("SetCurrentTexturePalette", "%u", paletteNumber);
    if (palettes_.find(paletteNumber) == palettes_.end()) return D3DERR_INVALIDCALL;
    currentPalette_ = paletteNumber;
    return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* paletteNumber) {
    TRACE_STATE("GetCurrentTexturePalette", "");
    if (!paletteNumber) return D3DERR_INVALIDCALL;
    *paletteNumber = currentPalette_;
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) {
    TRACE_STATE("CreateVertexDeclaration", "");
    if (!elements || !decl) return D3DERR_INVALIDCALL;
    *decl = nullptr;
    UINT n = 0;
    while (elements[n].Stream != 0xFF || elements[n].Type != D3DDECLTYPE_UNUSED) {
        const D3DVERTEXELEMENT9& e = elements[n];
        if (e.Stream >= 16 || e.Type > D3DDECLTYPE_FLOAT16_4 || e.Usage > D3DDECLUSAGE_SAMPLE || e.UsageIndex > 15)
            return D3DERR_INVALIDCALL;
        if (++n >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
    }
    *decl = new VertexDeclaration(this, elements, n + 1);
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
    TRACE_STATE("SetVertexDeclaration", "%p", static_cast<void*>(decl));
    BindSwap(decl_, static_cast<VertexDeclaration*>(decl));
    fvf_ = 0;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
    TRACE_STATE("GetVertexDeclaration", "");
    if (!decl) return D3DERR_INVALIDCALL;
    *decl = decl_;
    if (decl_) decl_->AddRef();
    return D3D_OK;
}

namespace {

// The declaration equivalent to a flexible vertex format.
std::vector<D3DVERTEXELEMENT9> FvfElements(DWORD fvf) {
    std::vector<D3DVERTEXELEMENT9> out;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        out.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = static_cast<WORD>(offset + size);
    };
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
    } else if (pos == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
    } else if (pos) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        if (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5) {
            int betas = static_cast<int>((pos - D3DFVF_XYZB1) / 2 + 1);
            bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            int weights = lastIndices ? betas - 1 : betas;
            if (weights > 0)
                add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + std::min(weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0,
                    static_cast<WORD>(weights * 4));
            if (lastIndices)
                add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                    D3DDECLUSAGE_BLENDINDICES, 0, 4);
        }
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    int texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (int i = 0; i < texCount && i < 8; ++i) {
        DWORD f = (fvf >> (i * 2 + 16)) & 3;
        int comps = f == D3DFVF_TEXTUREFORMAT1   ? 1
                    : f == D3DFVF_TEXTUREFORMAT3 ? 3
                    : f == D3DFVF_TEXTUREFORMAT4 ? 4
                                                 : 2;
        add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + comps - 1), D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i),
            static_cast<WORD>(comps * 4));
    }
    out.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    return out;
}

}  // namespace

HRESULT Device::SetFVF(DWORD fvf) {
    TRACE_STATE("SetFVF", "%u", fvf);
    if (fvf == 0) return D3D_OK;
    VertexDeclaration*& d = fvfDecls_[fvf];
    if (!d) {
        std::vector<D3DVERTEXELEMENT9> e = FvfElements(fvf);
        d = new VertexDeclaration(this, e.data(), static_cast<UINT>(e.size()));
        d->Bind();
        d->DoRelease();
    }
    BindSwap(decl_, d);
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    TRACE_STATE("GetFVF", "");
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

namespace {

// Token count of a shader function up to and including its end token, or 0.
size_t ShaderLength(const DWORD* tokens) {
    for (size_t i = 1; i < 65536; ++i) {
        DWORD t = tokens[i];
        if (t == 0x0000FFFF) return i + 1;
        if ((t & 0xFFFF) == 0xFFFE) i += (t >> 16) & 0x7FFF;  // comment block
    }
    return 0;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    TRACE_STATE("CreateVertexShader", "");
    if (!function || !shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if ((function[0] & 0xFFFF0000u) != 0xFFFE0000u) return D3DERR_INVALIDCALL;
    if ((caps_.VertexShaderVersion & 0xFFFF0000u) != 0xFFFE0000u ||
        (function[0] & 0xFFFF) > (caps_.VertexShaderVersion & 0xFFFF))
        return D3DERR_INVALIDCALL;
    size_t length = ShaderLength(function);
    if (!length) return D3DERR_INVALIDCALL;
    std::string error;
    VsProgram* program = VsProgramCreateSized(function, length, &error);
    if (!program) return D3DERR_INVALIDCALL;
    *shader = new VertexShader(this, program, std::vector<DWORD>(function, function + length));
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    TRACE_STATE("SetVertexShader", "%p", static_cast<void*>(shader));
    BindSwap(vs_, static_cast<VertexShader*>(shader));
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    TRACE_STATE("GetVertexShader", "");
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = vs_;
    if (vs_) vs_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    TRACE_STATE("SetVertexShaderConstantF", "%u, %u", start, count);
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    std::memcpy(vsF_[start], data, count * 16);
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    TRACE_STATE("GetVertexShaderConstantF", "%u, %u", start, count);
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, vsF_[start], count * 16);
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
    TRACE_STATE("SetVertexShaderConstantI", "%u, %u", start, count);
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    std::memcpy(vsI_[start], data, count * 16);
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
    TRACE_STATE("GetVertexShaderConstantI", "%u, %u", start, count);
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, vsI_[start], count * 16);
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
    TRACE_STATE("SetVertexShaderConstantB", "%u, %u", start, count);
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    std::memcpy(&vsB_[start], data, count * sizeof(BOOL));
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
    TRACE_STATE("GetVertexShaderConstantB", "%u, %u", start, count);
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, &vsB_[start], count * sizeof(BOOL));
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride) {
    TRACE_STATE("SetStreamSource", "%u, %p, %u, %u", stream, static_cast<void*>(data), offset, stride);
    if (stream >= 16) return D3DERR_INVALIDCALL;
    if (offset && !(caps_.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) return D3DERR_INVALIDCALL;
    BindSwap(streams_[stream].buffer, static_cast<VertexBuffer*>(data));
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride) {
    TRACE_STATE("GetStreamSource", "%u", stream);
    if (stream >= 16 || !data || !offset || !stride) return D3DERR_INVALIDCALL;
    *data = streams_[stream].buffer;
    if (*data) (*data)->AddRef();
    *offset = streams_[stream].offset;
    *stride = streams_[stream].stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
    TRACE_STATE("SetIndices", "%p", static_cast<void*>(indexData));
    BindSwap(indices_, static_cast<IndexBuffer*>(indexData));
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
    TRACE_STATE("GetIndices", "");
    if (!indexData) return D3DERR_INVALIDCALL;
    *indexData = indices_;
    if (indices_) indices_->AddRef();
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    TRACE_STATE("CreatePixelShader", "");
    if (!function || !shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if ((function[0] & 0xFFFF0000u) != 0xFFFF0000u) return D3DERR_INVALIDCALL;
    if ((caps_.PixelShaderVersion & 0xFFFF0000u) != 0xFFFF0000u ||
        (function[0] & 0xFFFF) > (caps_.PixelShaderVersion & 0xFFFF))
        return D3DERR_INVALIDCALL;
    size_t length = ShaderLength(function);
    if (!length) return D3DERR_INVALIDCALL;
    std::string error;
    PsProgram* program = PsProgramCreate(function, &error);
    if (!program) {
        if (!error.empty()) NoteUnsupported("pixel shader: " + error);
        return D3DERR_INVALIDCALL;
    }
    *shader = new PixelShader(this, program, std::vector<DWORD>(function, function + length));
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    TRACE_STATE("SetPixelShader", "%p", static_cast<void*>(shader));
    BindSwap(ps_, static_cast<PixelShader*>(shader));
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    TRACE_STATE("GetPixelShader", "");
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = ps_;
    if (ps_) ps_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    TRACE_STATE("SetPixelShaderConstantF", "%u, %u", start, count);
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(psF_[start], data, count * 16);
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    TRACE_STATE("GetPixelShaderConstantF", "%u, %u", start, count);
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, psF_[start], count * 16);
    return D3D_OK;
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
    if (device && DeviceFrom(device)->loss_ == Device::Loss::Lost) DeviceFrom(device)->loss_ = Device::Loss::NotReset;
}

void D3D9TestFailCall(IDirect3DDevice9* device, const char* method, HRESULT result, int count) {
    if (!device || !method) return;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    d->failures_[method] = {result, count};
    d->anyFailure_ = true;
}

int D3D9TestCallCount(IDirect3DDevice9* device, const char* method) {
    if (!device || !method) return 0;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    int n = 0;
    for (const auto& it : d->calls_)
        if (std::strcmp(it.first, method) == 0) n += it.second;
    return n;
}

void D3D9TestClearCalls(IDirect3DDevice9* device) {
    if (!device) return;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    d->calls_.clear();
    d->log_.clear();
}

void D3D9TestEnableCallLog(IDirect3DDevice9* device, bool enable) {
    if (!device) return;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    d->logCalls_ = enable;
}

std::vector<std::string> D3D9TestCallLog(IDirect3DDevice9* device) {
    if (!device) return {};
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    return d->log_;
}

std::vector<std::string> D3D9TestUnsupported(IDirect3DDevice9* device) {
    if (!device) return {};
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    return d->unsupported_;
}

bool D3D9TestReadSurface(IDirect3DSurface9* surface, std::vector<DWORD>* pixels, UINT* width, UINT* height) {
    Surface* s = SurfaceFrom(surface);
    if (!s || !pixels) return false;
    if (s->device_) s->device_->FinishRaster();
    if (width) *width = s->width_;
    if (height) *height = s->height_;
    pixels->assign(static_cast<size_t>(s->width_) * s->height_, 0);
    for (UINT y = 0; y < s->height_; ++y)
        for (UINT x = 0; x < s->width_; ++x) {
            size_t i = static_cast<size_t>(y) * s->width_ + x;
            if (!s->depth_.empty()) {
                DWORD d = static_cast<DWORD>(std::lround(std::clamp(s->depth_[i], 0.0f, 1.0f) * 16777215.0f));
                (*pixels)[i] = d | (static_cast<DWORD>(s->stencil_[i]) << 24);
            } else {
                (*pixels)[i] = s->ReadArgb(static_cast<int>(x), static_cast<int>(y));
            }
        }
    return true;
}

bool D3D9TestReadDepth(IDirect3DSurface9* surface, std::vector<float>* depth) {
    Surface* s = SurfaceFrom(surface);
    if (!s || !depth || s->depth_.empty()) return false;
    if (s->device_) s->device_->FinishRaster();
    *depth = s->depth_;
    return true;
}

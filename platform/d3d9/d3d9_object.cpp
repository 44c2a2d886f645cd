// The Direct3D object: adapters, display modes, caps and format answers, all
// taken from the configuration that tests may replace.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

// Raised by the default RefCounted constructor and lowered by its destructor. Texture levels are
// built as Part and stay out of it, so a texture with ten levels adds one, not eleven.
std::atomic<int> g_liveObjects{0};

namespace {

// Negative means not settled yet. ThreadCount and D3D9TestSetThreadCount both touch it only under
// ConfigMutex, which is why it needs no atomic.
int g_threadCount = -1;
std::atomic<int> g_drawsDiscarded{-1};  // -1: not read yet

bool IsDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A2R10G10B10;
}

// Back-buffer formats that go with a display format.
bool BackBufferMatches(D3DFORMAT display, D3DFORMAT back, bool alphaAllowed) {
    // Equal formats pass whatever they are; whether the format can be displayed at all is for the
    // caller to establish, as CheckDeviceType does with IsDisplayFormat.
    if (display == back) return true;
    // An alpha back buffer differs from its display format only in using the spare bits, so it
    // depends on the adapter's setting. The reverse pair, an A8R8G8B8 display with an X8R8G8B8
    // back buffer, falls through to false.
    if (display == D3DFMT_X8R8G8B8 && back == D3DFMT_A8R8G8B8) return alphaAllowed;
    if (display == D3DFMT_X1R5G5B5 && back == D3DFMT_A1R5G5B5) return alphaAllowed;
    return false;
}

bool IsRenderTargetFormat(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2: return true;
    default: return false;
    }
}

}  // namespace

D3D9TestConfig& Config() {
    // Built on the first call, which C++ makes safe against concurrent first calls. Callers get a
    // reference to the one live object, so a replaced configuration shows at their next call.
    static D3D9TestConfig config = D3D9TestDefaultConfig();
    return config;
}

std::mutex& ConfigMutex() {
    static std::mutex m;
    return m;
}

int ThreadCount() {
    // The lock spans both the test and the store, so the count is settled once. The mutex is not
    // recursive: a caller that already holds ConfigMutex must not call this.
    std::lock_guard<std::mutex> lock(ConfigMutex());
    if (g_threadCount < 0) {
        const char* env = std::getenv("BRACKWELL_D3D9_THREADS");
        if (env) {
            // Clamped to 0 to 64. Text that does not start with a number reads as 0, and "100"
            // gives 64.
            g_threadCount = std::max(0, std::min(64, std::atoi(env)));
        } else {
            // hardware_concurrency may return 0 when the count is unknown; that is treated like a
            // single processor and gives 0. Otherwise the count is capped at 8 and one is left
            // out: 4 gives 3, 16 gives 7.
            unsigned hw = std::thread::hardware_concurrency();
            g_threadCount = hw > 1 ? static_cast<int>(std::min(hw, 8u)) - 1 : 0;
        }
    }
    return g_threadCount;
}

bool DrawsDiscarded() {
    // Relaxed order is enough because the flag publishes no other data.
    int discarded = g_drawsDiscarded.load(std::memory_order_relaxed);
    if (discarded < 0) {
        const char* env = std::getenv("BRACKWELL_D3D9_DRAW");
        // Only the exact text "0" discards draws; an unset variable, an empty one or "00" leaves
        // them on. The answer is cached, so later changes to the environment have no effect.
        discarded = env && std::strcmp(env, "0") == 0 ? 1 : 0;
        g_drawsDiscarded.store(discarded, std::memory_order_relaxed);
    }
    return discarded == 1;
}

// Decides in a fixed order: configured rules first, then buffers, unknown formats, depth requests
// and finally colour requests. Each step relies on the earlier ones having returned, so reordering
// them changes answers.
HRESULT AdapterCheckFormat(const D3D9TestAdapter& adapter, DWORD usage, D3DRESOURCETYPE rType, D3DFORMAT format) {
    for (const D3D9TestFormatRule& rule : adapter.formatRules) {
        // A rule applies when the request contains all of its usage bits, possibly among others. A
        // rule with usage 0 therefore matches any usage, and the first match in the list wins, so
        // narrower rules must precede broader ones.
        if (rule.format == format && rule.resourceType == rType && (usage & rule.usage) == rule.usage)
            return rule.result;
    }
    FormatInfo info;
    bool known = FormatDescribe(format, &info);
    // Buffers are accepted before the test for known formats, so an unknown format does not refuse
    // them; only a rule above can.
    if (rType == D3DRTYPE_VERTEXBUFFER || rType == D3DRTYPE_INDEXBUFFER) return D3D_OK;
    if (!known) return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        if (!info.depth) return D3DERR_NOTAVAILABLE;
        // Depth is offered for plain surfaces and 2D textures only, so a cube texture with depth
        // usage is refused here.
        if (rType != D3DRTYPE_SURFACE && rType != D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
        // Being a depth format is not enough: the adapter must also list it, which lets a
        // configuration withhold single depth formats.
        if (std::find(adapter.depthFormats.begin(), adapter.depthFormats.end(), format) == adapter.depthFormats.end())
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    // From here on the request has no depth usage, so a depth format asked for without
    // D3DUSAGE_DEPTHSTENCIL is refused.
    if (info.depth) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !IsRenderTargetFormat(format)) return D3DERR_NOTAVAILABLE;
    if (rType == D3DRTYPE_VOLUME || rType == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        if (!(adapter.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP)) return D3DERR_NOTAVAILABLE;
        // D3DOK_NOAUTOGEN is a success code: the texture can be made but gets no generated mip
        // levels. SUCCEEDED accepts it, while a comparison with D3D_OK does not.
        if (info.blockBytes || info.palette) return D3DOK_NOAUTOGEN;
    }
    return D3D_OK;
}

// Adapters are read from the live configuration, so a test can change the
// desktop mode under an existing object (as a user changing the display does).
Direct3D::Direct3D() = default;

Direct3D::~Direct3D() = default;

HRESULT Direct3D::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3D9*>(this);
    // The returned pointer carries its own reference, which the caller must Release.
    AddRef();
    return S_OK;
}

UINT Direct3D::GetAdapterCount() { return static_cast<UINT>(Config().adapters.size()); }

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
    if (adapter >= Config().adapters.size() || !id) return D3DERR_INVALIDCALL;
    const D3D9TestAdapter& a = Config().adapters[adapter];
    // Clearing the whole structure first leaves every field not set below at zero. The snprintf
    // calls then cut long names to the field size and keep the terminator.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "%s", a.driver.c_str());
    std::snprintf(id->Description, sizeof(id->Description), "%s", a.description.c_str());
    // Adapters count from 0 but display names from 1, so adapter 0 becomes \\.\DISPLAY1.
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY%u", adapter + 1);
    id->VendorId = a.vendorId;
    id->DeviceId = a.deviceId;
    id->DriverVersion.QuadPart = 0x0009000000000001ll;
    // Adding the index gives each adapter a distinct identifier.
    id->DeviceIdentifier.Data1 = 0x53570000u + adapter;
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter >= Config().adapters.size()) return 0;
    UINT n = 0;
    for (const D3DDISPLAYMODE& m : Config().adapters[adapter].modes)
        if (m.Format == format) ++n;
    return n;
}

// The mode index counts only entries of the requested format, matching the range
// GetAdapterModeCount reports. In the default list eight R5G6B5 modes come first, so X8R8G8B8 mode
// 2 is the entry at position 10, 1024x768; mode 8 is past the end and fails.
HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    if (adapter >= Config().adapters.size() || !out) return D3DERR_INVALIDCALL;
    UINT n = 0;
    for (const D3DDISPLAYMODE& m : Config().adapters[adapter].modes) {
        if (m.Format != format) continue;
        if (n++ == mode) {
            *out = m;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter >= Config().adapters.size() || !mode) return D3DERR_INVALIDCALL;
    *mode = Config().adapters[adapter].desktop;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                  BOOL windowed) {
    if (adapter >= Config().adapters.size()) return D3DERR_INVALIDCALL;
    const D3D9TestAdapter& a = Config().adapters[adapter];
    if (devType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // A window shares the desktop, so its display format must be the current desktop format.
    // Full-screen requests skip this test.
    if (windowed && adapterFormat != a.desktop.Format) return D3DERR_NOTAVAILABLE;
    if (!BackBufferMatches(adapterFormat, backBufferFormat, a.backBufferAlpha)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE rType, D3DFORMAT checkFormat) {
    if (adapter >= Config().adapters.size()) return D3DERR_INVALIDCALL;
    if (devType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    return AdapterCheckFormat(Config().adapters[adapter], usage, rType, checkFormat);
}

// The two formats are judged separately, and their bit depths are not compared with each other.
HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
    if (adapter >= Config().adapters.size()) return D3DERR_INVALIDCALL;
    const D3D9TestAdapter& a = Config().adapters[adapter];
    if (devType != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    if (!IsRenderTargetFormat(renderTargetFormat)) return D3DERR_NOTAVAILABLE;
    if (AdapterCheckFormat(a, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthStencilFormat) != D3D_OK)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE devType, D3DCAPS9* caps) {
    if (adapter >= Config().adapters.size() || !caps) return D3DERR_INVALIDCALL;
    const D3D9TestAdapter& a = Config().adapters[adapter];
    if (devType != D3DDEVTYPE_HAL || a.capsFail) return D3DERR_NOTAVAILABLE;
    *caps = a.caps;
    // The ordinals are written over the copied caps, so adapters configured with the same caps
    // still report their own index.
    caps->AdapterOrdinal = adapter;
    caps->MasterAdapterOrdinal = adapter;
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE devType, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device) {
    // Both pointers are checked before the output is cleared; every later failure then leaves the
    // caller with a null device.
    if (!device || !pp) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter >= Config().adapters.size()) return D3DERR_INVALIDCALL;
    const D3D9TestAdapter& a = Config().adapters[adapter];
    if (devType != D3DDEVTYPE_HAL || a.capsFail) return D3DERR_NOTAVAILABLE;
    // A configured failure takes effect only after the adapter, device type and caps checks have
    // passed, so those errors come first.
    if (FAILED(Config().createDeviceResult)) return Config().createDeviceResult;
    if (!(behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                           D3DCREATE_MIXED_VERTEXPROCESSING)))
        return D3DERR_INVALIDCALL;
    // Only the hardware flag depends on this capability; mixed and software processing are
    // accepted without it.
    if ((behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && !(a.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_INVALIDCALL;
    // All adjustments go into a copy, so a failed call leaves the caller's parameters unchanged.
    // On success they are overwritten with those the device holds.
    D3DPRESENT_PARAMETERS p = *pp;
    HWND window = p.hDeviceWindow ? p.hDeviceWindow : focusWindow;
    if (p.Windowed) {
        // Only a windowed device may leave the format unknown and inherit the desktop's; the
        // full-screen branch makes no such substitution.
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = a.desktop.Format;
        if (CheckDeviceType(adapter, devType, a.desktop.Format, p.BackBufferFormat, TRUE) != D3D_OK)
            return D3DERR_INVALIDCALL;
    } else {
        // Full screen needs a listed mode with exactly this size and a compatible format; the
        // refresh rate plays no part. With back-buffer alpha allowed, 1024x768 in A8R8G8B8 matches
        // the X8R8G8B8 mode of that size.
        bool found = false;
        for (const D3DDISPLAYMODE& m : a.modes) {
            if (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
                BackBufferMatches(m.Format, p.BackBufferFormat, a.backBufferAlpha))
                found = true;
        }
        if (!found) return D3DERR_INVALIDCALL;
    }
    // The automatic depth format is checked before the device exists, so a bad one is reported as
    // an invalid call and not as lack of memory.
    if (p.EnableAutoDepthStencil &&
        AdapterCheckFormat(a, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, p.AutoDepthStencilFormat) != D3D_OK)
        return D3DERR_INVALIDCALL;
    p.hDeviceWindow = window;
    Device* dev = new Device(this, adapter, focusWindow, behaviorFlags, p);
    // Creation has two steps because a constructor cannot return failure. If the second fails, the
    // device is given up through Release and the output stays null.
    if (!dev->CreateImplicitResources()) {
        dev->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *pp = dev->pp_;
    *device = dev;
    return D3D_OK;
}

}  // namespace swd3d

using namespace swd3d;

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // Other header versions get null, so callers must test the result. On success the new object's
    // first reference belongs to the caller.
    if (sdkVersion != 31 && sdkVersion != 32) return nullptr;
    return new Direct3D();
}

D3DCAPS9 D3D9TestDefaultCaps() {
    // Everything starts at zero, so a capability not set below is reported as absent.
    D3DCAPS9 c = {};
    c.DeviceType = D3DDEVTYPE_HAL;
    // AdapterCheckFormat tests D3DCAPS2_CANAUTOGENMIPMAP: a test that clears it gets
    // D3DERR_NOTAVAILABLE for mip generation requests.
    c.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANMANAGERESOURCE;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // D3DDEVCAPS_HWTRANSFORMANDLIGHT is what lets CreateDevice accept hardware vertex processing.
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                          D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_COLORPERSPECTIVE |
                   D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_WFOG;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                  D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_ALPHAPALETTE |
                    D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = c.CubeTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                                    D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                                                    D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = c.GuardBandTop = -8192.0f;
    c.GuardBandRight = c.GuardBandBottom = 8192.0f;
    c.StencilCaps = 0x1FF;
    c.FVFCaps = 8;
    // The two bump environment operations are masked out, so callers that query the caps do not
    // pick them.
    c.TextureOpCaps = 0x03FFFFFF & ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    c.MaxTextureBlendStages = 3;
    c.MaxSimultaneousTextures = 3;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN_SPHEREMAP;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    c.VertexShaderVersion = D3DVS_VERSION(2, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(1, 1);
    c.PixelShader1xMaxValue = 8.0f;
    c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
    c.NumberOfAdaptersInGroup = 1;
    c.DeclTypes = 0x3FF;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    c.VS20Caps.NumTemps = 12;
    c.VS20Caps.StaticFlowControlDepth = 0;
    c.MaxVShaderInstructionsExecuted = 65535;
    return c;
}

D3D9TestAdapter D3D9TestDefaultAdapter() {
    D3D9TestAdapter a;
    a.caps = D3D9TestDefaultCaps();
    static const UINT sizes[][2] = {{640, 480},  {800, 600},   {1024, 768},  {1152, 864},
                                    {1280, 960}, {1280, 1024}, {1600, 1200}, {2048, 1536}};
    // Two formats times eight sizes give 16 modes, all at 60 Hz. They are grouped by format, in
    // rising size, which is the order EnumAdapterModes hands out.
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (const auto& s : sizes)
            a.modes.push_back({s[0], s[1], 60, f});
    // The list AdapterCheckFormat searches for depth requests; removing an entry makes that format
    // unavailable.
    a.depthFormats = {D3DFMT_D16_LOCKABLE, D3DFMT_D32, D3DFMT_D15S1,         D3DFMT_D24S8, D3DFMT_D24X8,
                      D3DFMT_D24X4S4,      D3DFMT_D16, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8};
    return a;
}

D3D9TestConfig D3D9TestDefaultConfig() {
    D3D9TestConfig c;
    c.adapters.push_back(D3D9TestDefaultAdapter());
    return c;
}

// Existing Direct3D objects answer from the new configuration at their next call, since they keep
// no copy. References into the old adapter list must not be used across this call.
void D3D9TestSetConfig(const D3D9TestConfig& config) {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    Config() = config;
}

void D3D9TestResetConfig() {
    // D3D9TestSetConfig takes ConfigMutex itself, so it must not be held here. The thread count is
    // left as it was.
    D3D9TestSetConfig(D3D9TestDefaultConfig());
    // Stores 0 and not -1, so draws are on and the environment variable is not consulted again.
    g_drawsDiscarded = 0;
}

void D3D9TestSetThreadCount(int count) {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    // Clamping at 0 also keeps the value from meaning unsettled: -5 becomes 0, and ThreadCount
    // then returns it without reading the environment.
    g_threadCount = std::max(0, std::min(64, count));
}

int D3D9TestGetThreadCount() { return ThreadCount(); }

// Either value settles the question, so DrawsDiscarded no longer looks at the environment.
void D3D9TestSetDrawsDiscarded(bool discard) { g_drawsDiscarded = discard ? 1 : 0; }

int D3D9TestLiveObjectCount() { return g_liveObjects.load(); }

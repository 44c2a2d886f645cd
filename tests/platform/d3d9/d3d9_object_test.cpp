// Adapters, modes, caps and format answers from the configuration; device
// creation, reference counts, loss and reset, and the call hooks.

#include <gtest/gtest.h>

#include <cstring>

#include "d3d9_test_util.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"

namespace {

class D3D9Config : public ::testing::Test {
protected:
    void TearDown() override { D3D9TestResetConfig(); }
};

D3DPRESENT_PARAMETERS Windowed(UINT w, UINT h, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    return D3D9TestWindowedParameters(w, h, format, D3DFMT_D16);
}

TEST_F(D3D9Config, DefaultAdapterModesAndCaps) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(Direct3DCreate9(12345), nullptr) << "unknown SDK version";
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STRNE(id.Description, "");
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 8u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 8u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A2R10G10B10), 0u) << "10-bit modes would win mode selection";
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 8, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.VertexShaderVersion, static_cast<DWORD>(D3DVS_VERSION(1, 1)));
    EXPECT_GE(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(1, 1)));
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE);
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(D3D9Config, FormatAnswers) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    const D3DFORMAT display = D3DFMT_X8R8G8B8;
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expect;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DOK_NOAUTOGEN},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_R5G6B5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, static_cast<D3DFORMAT>(MAKEFOURCC('A', 'T', 'I', '2')), D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, c.usage, c.type, c.format), c.expect)
            << "format " << c.format << " usage " << c.usage;
    EXPECT_EQ(D3DOK_NOAUTOGEN, static_cast<HRESULT>(0x0876086F));
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, display, D3DFMT_A8R8G8B8, D3DFMT_D24S8), S_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, display, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    EXPECT_NE(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3D_OK)
        << "windowed needs the desktop format";
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    d3d->Release();
}

TEST_F(D3D9Config, TestsConfigureAdaptersCapsAndFormats) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    D3D9TestAdapter second = D3D9TestDefaultAdapter();
    second.description = "Second Adapter";
    second.vendorId = 0x1002;
    second.deviceId = 0x5157;
    second.desktop.Format = D3DFMT_R8G8B8;  // unusual desktop
    second.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 85, D3DFMT_X8R8G8B8}, {1366, 768, 60, D3DFMT_R5G6B5}};
    second.depthFormats = {D3DFMT_D16};
    second.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    second.caps.MaxTextureWidth = second.caps.MaxTextureHeight = 256;
    second.formatRules.push_back({D3DFMT_DXT5, D3DRTYPE_TEXTURE, 0, D3DERR_NOTAVAILABLE});
    D3D9TestAdapter broken = D3D9TestDefaultAdapter();
    broken.capsFail = true;
    config.adapters.push_back(second);
    config.adapters.push_back(broken);
    config.availableTextureMem = 6u * 1024 * 1024;
    D3D9TestSetConfig(config);

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_EQ(d3d->GetAdapterCount(), 3u);
    D3DADAPTER_IDENTIFIER9 id;
    d3d->GetAdapterIdentifier(1, 0, &id);
    EXPECT_STREQ(id.Description, "Second Adapter");
    EXPECT_EQ(id.VendorId, 0x1002u);
    EXPECT_EQ(id.DeviceId, 0x5157u);
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 2u) << "duplicates at two refresh rates";
    D3DDISPLAYMODE desktop;
    d3d->GetAdapterDisplayMode(1, &desktop);
    EXPECT_EQ(desktop.Format, D3DFMT_R8G8B8);
    D3DCAPS9 caps;
    EXPECT_NE(d3d->GetDeviceCaps(2, D3DDEVTYPE_HAL, &caps), D3D_OK) << "adapter without caps";
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                     D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE)
        << "missing depth format";

    // A device on the second adapter, full screen in one of its modes.
    D3DPRESENT_PARAMETERS pp = Windowed(1024, 768);
    pp.Windowed = FALSE;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.FullScreen_RefreshRateInHz = 85;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    EXPECT_EQ(dev->GetAvailableTextureMem(), 6u * 1024 * 1024);
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL)
        << "larger than the reported maximum";
    EXPECT_EQ(dev->CreateTexture(256, 256, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL)
        << "unsupported format";
    // vs_1_1 only: a vs_2_0 program is refused.
    const DWORD vs20[] = {0xFFFE0200, 0x0000FFFF};
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(dev->CreateVertexShader(vs20, &vs), D3DERR_INVALIDCALL);
    dev->Release();
    pp.BackBufferWidth = 2048;
    pp.BackBufferHeight = 1536;
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_INVALIDCALL)
        << "mode not in the list";
    D3DPRESENT_PARAMETERS windowed = Windowed(64, 64);
    EXPECT_NE(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &windowed, &dev),
              D3D_OK)
        << "a windowed device needs a usable desktop format";
    d3d->Release();
}

TEST_F(D3D9Config, CreateDeviceFailure) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.createDeviceResult = D3DERR_NOTAVAILABLE;
    D3D9TestSetConfig(config);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = Windowed(32, 32);
    IDirect3DDevice9* dev = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(dev, nullptr);
    d3d->Release();
}

TEST(D3D9Objects, ReleaseReturnsCountsAndGetsAddRef) {
    int baseline = D3D9TestLiveObjectCount();
    {
        TestDevice dev;
        IDirect3DSurface9* rt = nullptr;
        ASSERT_EQ(dev->GetRenderTarget(0, &rt), D3D_OK);
        EXPECT_EQ(rt->Release(), 1u) << "the device keeps its own reference";
        IDirect3DSurface9* ds = nullptr;
        ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
        EXPECT_EQ(ds->Release(), 1u);

        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        IDirect3DSurface9* level = nullptr;
        t->GetSurfaceLevel(1, &level);
        EXPECT_EQ(t->AddRef(), 3u) << "a level holds its texture";
        EXPECT_EQ(level->Release(), 2u);
        // Binding keeps the texture alive without showing in the count.
        dev->SetTexture(0, t);
        EXPECT_EQ(t->Release(), 1u);
        EXPECT_EQ(t->Release(), 0u);
        IDirect3DBaseTexture9* bound = nullptr;
        dev->GetTexture(0, &bound);
        EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(t)) << "still bound and alive";
        EXPECT_EQ(bound->Release(), 0u);
        dev->SetTexture(0, nullptr);

        D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
        D3DVERTEXELEMENT9 back[MAXD3DDECLLENGTH];
        UINT n = 0;
        ASSERT_EQ(decl->GetDeclaration(nullptr, &n), D3D_OK);
        EXPECT_EQ(n, 3u) << "with the end element";
        decl->GetDeclaration(back, &n);
        EXPECT_EQ(memcmp(back, elements, sizeof(elements)), 0);
        decl->AddRef();
        decl->AddRef();
        // Released until the count reaches 0, as the declaration cache does.
        ULONG left;
        int releases = 0;
        do {
            left = decl->Release();
            ++releases;
        } while (left > 0);
        EXPECT_EQ(releases, 3);
    }
    EXPECT_EQ(D3D9TestLiveObjectCount(), baseline) << "everything freed";
}

TEST_F(D3D9Config, DeviceLossUntilReset) {
    TestDevice dev;
    D3D9TestLoseDevice(dev.device);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = Windowed(16, 16, D3DFMT_A8R8G8B8);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST) << "not while still lost";
    // Draws are accepted and do nothing.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(1, 1), 0u);
    D3D9TestRestoreDevice(dev.device);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    DWORD lighting = 0;
    dev->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 1u) << "Reset restores the default states";
}

TEST_F(D3D9Config, ResetRefusesLiveDefaultPoolResourcesAndDesktopChanges) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.resetChecksDefaultPool = true;
    D3D9TestSetConfig(config);
    TestDevice dev(16, 16, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS pp = Windowed(32, 32);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL) << "a default-pool texture is alive";
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    rt->Release();
    ASSERT_EQ(dev->Reset(&pp), D3D_OK) << "managed textures may stay";
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC desc;
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    bb->Release();
    managed->Release();

    // The desktop changes to 16 bits: a windowed Reset with the old format fails.
    config.adapters[0].desktop.Format = D3DFMT_R5G6B5;
    D3D9TestSetConfig(config);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_EQ(dev->Reset(&pp), D3D_OK) << "retry with the new desktop format";
}

LRESULT CALLBACK PlainProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, msg, wp, lp); }

TEST_F(D3D9Config, FullScreenDeviceIsLostWhenItsWindowLosesFocus) {
    Win32TestReset();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "D3D9Test";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowExA(0, "D3D9Test", "D3D9Test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    if (!Win32GetSdlWindow(window)) {
        Win32TestReset();
        GTEST_SKIP() << "no SDL video here";
    }
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = Windowed(800, 600);
    pp.Windowed = FALSE;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.hDeviceWindow = window;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 800) << "the window takes the mode's size";
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_LOST);
    Win32PumpEvents();
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_GAINED);
    Win32PumpEvents();
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    dev->Release();
    d3d->Release();
    Win32TestReset();
}

TEST(D3D9Objects, CallCountsLogAndInjectedFailures) {
    TestDevice dev;
    D3D9TestClearCalls(dev.device);
    D3D9TestEnableCallLog(dev.device, true);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    EXPECT_EQ(D3D9TestCallCount(dev.device, "SetRenderState"), 2);
    EXPECT_EQ(D3D9TestCallCount(dev.device, "SetTexture"), 0);
    std::vector<std::string> log = D3D9TestCallLog(dev.device);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "SetRenderState(7, 1)");
    EXPECT_EQ(log[1], "SetRenderState(139, 4294967295)");
    EXPECT_EQ(log[2], "SetTextureStageState(1, 1, 1)");

    D3D9TestFailCall(dev.device, "CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK)
        << "only the next call fails";
    t->Release();
    D3D9TestFailCall(dev.device, "DrawPrimitiveUP", E_FAIL);
    TLVertex v[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), E_FAIL);
}

TEST(D3D9Objects, SceneAndStateValidation) {
    TestDevice dev;
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    D3DVIEWPORT9 vp = {8, 8, 16, 16, 0, 1};
    EXPECT_EQ(dev->SetViewport(&vp), D3DERR_INVALIDCALL) << "outside the render target";
    EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetRenderTarget(1, nullptr), D3D_OK);
    D3DLIGHT9 light;
    EXPECT_EQ(dev->GetLight(40, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->LightEnable(40, TRUE), D3D_OK) << "indices may grow";
    EXPECT_EQ(dev->GetLight(40, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL) << "default light";
    float c[24] = {};
    EXPECT_EQ(dev->SetVertexShaderConstantF(250, c, 6), D3D_OK);
    EXPECT_EQ(dev->SetVertexShaderConstantF(252, c, 6), D3DERR_INVALIDCALL);
    DWORD passes = 0;
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
}

}  // namespace

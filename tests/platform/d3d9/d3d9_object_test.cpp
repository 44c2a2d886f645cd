// The Direct3D object: adapters, modes, caps and format answers from the
// configuration, and device creation.

#include <gtest/gtest.h>

#include "d3d9_test_util.h"

namespace {

// Checks what the Direct3D object answers about adapters, display modes, caps and formats, and
// which devices it agrees to create. The first two tests query the object with no configuration of
// their own; the others fill in a D3D9TestConfig, hand it to D3D9TestSetConfig and only then call
// Direct3DCreate9, so the answers can be traced to the values set. A device made on a configured
// adapter is then held to the same limits the queries report.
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
    // Mode indices run from 0 to count - 1: with eight modes the last is 7, so 8 is the first one
    // refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 8, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Versions of one shader kind compare as plain numbers, major above minor, so a higher version
    // than 1.1 passes too.
    EXPECT_GE(caps.VertexShaderVersion, static_cast<DWORD>(D3DVS_VERSION(1, 1)));
    EXPECT_GE(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(1, 1)));
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE);
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    // Release returns the references left; 0 shows that none of the queries above kept one.
    EXPECT_EQ(d3d->Release(), 0u);
}

// Each table row is one CheckDeviceFormat question with its exact answer. The same format can
// differ by usage: DXT1 is accepted as a plain texture, refused as a render target, and gets
// D3DOK_NOAUTOGEN for generated mipmaps.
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
    // D3DOK_NOAUTOGEN is a success code without the sign bit, so SUCCEEDED accepts it just like
    // D3D_OK. That is why the table compares exact values.
    EXPECT_EQ(D3DOK_NOAUTOGEN, static_cast<HRESULT>(0x0876086F));
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, display, D3DFMT_A8R8G8B8, D3DFMT_D24S8), S_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, display, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    // The display here is X8R8G8B8, so a 16-bit pair fails in a window. The next check asks for
    // the same pair full screen, where the display can switch mode, and it passes.
    EXPECT_NE(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3D_OK)
        << "windowed needs the desktop format";
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    d3d->Release();
}

// Adapters are numbered by their place in the list: the default one is 0, the second 1 and the one
// whose caps fail 2. The second is given tight limits, each of which is checked below by a query,
// a device call or both.
TEST_F(D3D9Config, TestsConfigureAdaptersCapsAndFormats) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    D3D9TestAdapter second = D3D9TestDefaultAdapter();
    second.description = "Second Adapter";
    second.vendorId = 0x1002;
    second.deviceId = 0x5157;
    second.desktop.Format = D3DFMT_R8G8B8;  // unusual desktop
    // Two of these entries are X8R8G8B8 and differ only in refresh rate. Both count, giving 2 for
    // that format; the R5G6B5 entry is left out.
    second.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 85, D3DFMT_X8R8G8B8}, {1366, 768, 60, D3DFMT_R5G6B5}};
    // Replaces the default list, so D24S8 is refused on this adapter although the default adapter
    // accepts it.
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
    // Full screen, the size and refresh rate have to name a listed mode; 1024x768 at 85 Hz is the
    // second entry.
    pp.Windowed = FALSE;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.FullScreen_RefreshRateInHz = 85;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    EXPECT_EQ(dev->GetAvailableTextureMem(), 6u * 1024 * 1024);
    IDirect3DTexture9* tex = nullptr;
    // The caps above allow 256 texels a side, so 512 is refused even though the format is fine.
    EXPECT_EQ(dev->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL)
        << "larger than the reported maximum";
    // At 256x256 the size is within the limit, which leaves the DXT5 rule as the reason. The query
    // reported D3DERR_NOTAVAILABLE for it, whereas creation fails with D3DERR_INVALIDCALL.
    EXPECT_EQ(dev->CreateTexture(256, 256, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL)
        << "unsupported format";
    // vs_1_1 only: a vs_2_0 program is refused.
    const DWORD vs20[] = {0xFFFE0200, 0x0000FFFF};
    IDirect3DVertexShader9* vs = nullptr;
    // The program is only a version token and an end token, so there is no instruction to object
    // to and the version alone decides.
    EXPECT_EQ(dev->CreateVertexShader(vs20, &vs), D3DERR_INVALIDCALL);
    dev->Release();
    // Only the size changes: pp is still full screen at 85 Hz, and no entry is 2048x1536.
    pp.BackBufferWidth = 2048;
    pp.BackBufferHeight = 1536;
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_INVALIDCALL)
        << "mode not in the list";
    D3DPRESENT_PARAMETERS windowed = Windowed(64, 64);
    // This adapter's desktop is R8G8B8, and a window has to live with the desktop's format, so
    // even a 64x64 device fails.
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
    // A non-null marker that is never dereferenced. Starting from nullptr, the last check could
    // not tell whether the failed CreateDevice had cleared the pointer.
    IDirect3DDevice9* dev = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(dev, nullptr);
    d3d->Release();
}

}  // namespace

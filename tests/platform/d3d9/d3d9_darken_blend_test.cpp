// A textured draw that darkens the target by its texture (source factor ZERO,
// destination factor INVSRCCOLOR), as projected shadows draw: the texture is a
// render target the device drew first, modulated by a translucent white, with
// the alpha test on; the pixels are worked out by hand and must be the same
// through the general pipeline and the specialised loops at every width.

#include <gtest/gtest.h>

#include "d3d9_test_util.h"
#include "platform/d3d9/d3d9_raster_testing.h"

namespace {

constexpr DWORD kDarkenTarget = 0xFF806040u;
constexpr DWORD kRgb = 0x00FFFFFFu;

// A 4 x 4 X8R8G8B8 render target drawn by the device: its left half white, its top
// right quarter black and its bottom right quarter grey 0x80.
IDirect3DTexture9* DrawnShadowTexture(const TestDevice& dev) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    if (!t) return nullptr;
    IDirect3DSurface9 *surface = nullptr, *back = nullptr;
    t->GetSurfaceLevel(0, &surface);
    dev->GetRenderTarget(0, &back);
    dev->SetRenderTarget(0, surface);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    const D3DRECT black = {2, 0, 4, 2}, grey = {2, 2, 4, 4};
    dev->Clear(1, &black, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev->Clear(1, &grey, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    dev->SetRenderTarget(0, back);
    surface->Release();
    back->Release();
    return t;
}

TEST(D3D9Render, ZeroInvSrcColourDarkensTheTargetByTheTexture) {
    struct Path {
        const char* name;
        bool fast;
        int lanes;
    };
    const Path paths[] = {
        {"general", false, 8}, {"one pixel", true, 1}, {"four lanes", true, 4}, {"eight lanes", true, 8}};
    for (const Path& path : paths) {
        D3D9TestSetFastPaths(path.fast);
        D3D9TestSetRasterLanes(path.lanes);
        TestDevice dev(16, 16);
        IDirect3DTexture9* t = DrawnShadowTexture(dev);
        ASSERT_NE(t, nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, kDarkenTarget, 1.0f, 0);
        dev->SetTexture(0, t);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        ModulateTextureByDiffuse(dev.device);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
        // Each texel covers 2 x 2 pixels of the quad over [0, 8) x [0, 8).
        dev.Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xC0FFFFFFu);
        // White darkens to black; black leaves the target; grey 128 keeps 127 / 255 of
        // it: 128 -> 63.75, 96 -> 47.8, 64 -> 31.9.
        EXPECT_EQ(dev.Pixel(1, 1) & kRgb, 0x000000u) << path.name << ": under white";
        EXPECT_EQ(dev.Pixel(1, 6) & kRgb, 0x000000u) << path.name << ": under white";
        EXPECT_EQ(dev.Pixel(5, 1) & kRgb, kDarkenTarget & kRgb) << path.name << ": under black";
        EXPECT_EQ(dev.Pixel(5, 5) & kRgb, 0x403020u) << path.name << ": under grey";
        EXPECT_EQ(dev.Pixel(10, 10), kDarkenTarget) << path.name << ": outside the quad";
        dev->SetTexture(0, nullptr);
        t->Release();
    }
    D3D9TestSetFastPaths(true);
    D3D9TestSetRasterLanes(8);
}

}  // namespace

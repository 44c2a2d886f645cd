// Source-alpha blending of draws whose vertices are all opaque (alpha 255), as
// the world draws its terrain: the alpha reaching the blend is the diffuse
// alpha divided by 1/w and multiplied back, which rounds one step below 1 at
// many pixels, and the blend then moves a colour that sits on a rounding edge
// by one step towards the target. The specialised loops must give the general
// pipeline's pixels at every width, and the blend must not be dropped for such
// draws: a draw without it differs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d9_test_util.h"
#include "platform/d3d9/d3d9_raster_testing.h"

namespace {

// The first 1/w from 0.5 up whose product with its own reciprocal rounds
// below 1: a triangle with this 1/w at every corner gets that product as the
// alpha of every pixel.
float RhwBelowOne() {
    float rhw = 0.5f;
    while (rhw * (1.0f / rhw) >= 1.0f)
        rhw += 1.0f / 1024.0f;
    return rhw;
}

struct OpaqueVertexScene {
    bool varyingW;     // 1/w differs from corner to corner, as in a perspective view
    D3DFORMAT target;  // the back buffer's format
    DWORD clear;       // the target's colour under the draw
    DWORD writeMask;   // D3DRS_COLORWRITEENABLE
    bool textured;     // an X8R8G8B8 texture modulated by the diffuse colour (colour and alpha)
};

// The frame of a 64 x 64 quad over the target, its corners opaque with
// different colours, drawn with or without source-alpha blending.
std::vector<DWORD> DrawOpaqueVertices(const OpaqueVertexScene& sc, bool blend) {
    TestDevice dev(64, 64, sc.target);
    const float rhw = RhwBelowOne();
    const float rhws[4] = {rhw, sc.varyingW ? rhw * 3.0f : rhw, sc.varyingW ? rhw * 0.37f : rhw,
                           sc.varyingW ? rhw * 1.9f : rhw};
    const DWORD colors[4] = {0xFF13A7F1u, 0xFFE0305Bu, 0xFF7C0BD2u, 0xFF41F96Eu};
    TLVertex v[4];
    for (int i = 0; i < 4; ++i) {
        const float x = (i & 1) ? 63.5f : -0.5f, y = (i & 2) ? 63.5f : -0.5f;
        v[i] = {x, y, 0.5f, rhws[i], colors[i], (i & 1) ? 3.0f : 0.0f, (i & 2) ? 3.0f : 0.0f};
    }
    IDirect3DTexture9* t = nullptr;
    if (sc.textured) {
        t = dev.SolidTexture(2, 2, {0xFF808080u, 0xFFFFFFFFu, 0xFF20C0E0u, 0xFFF0F010u}, D3DFMT_X8R8G8B8);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        ModulateTextureByDiffuse(dev.device);
    }
    dev->SetTexture(0, t);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, sc.clear, 1.0f, 0);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, sc.writeMask);
    dev->SetFVF(kTLVertexFvf);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
    dev->EndScene();
    std::vector<DWORD> pixels = dev.Pixels();
    dev->SetTexture(0, nullptr);
    if (t) t->Release();
    return pixels;
}

TEST(D3D9Render, SourceAlphaBlendOfOpaqueVerticesKeepsTheGeneralPipelinesPixels) {
    const DWORD kRgb = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
    const DWORD kRgba = kRgb | D3DCOLORWRITEENABLE_ALPHA;
    std::vector<OpaqueVertexScene> scenes;
    for (bool varyingW : {false, true})
        for (D3DFORMAT target : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
            for (DWORD clear : {0x00000000u, 0xFFFFFFFFu, 0x80C02040u})
                for (DWORD writeMask : {kRgba, kRgb})
                    for (bool textured : {false, true})
                        scenes.push_back({varyingW, target, clear, writeMask, textured});
    struct Path {
        const char* name;
        int lanes;
        int registers;
    };
    const Path paths[] = {{"one pixel", 1, 32}, {"four lanes", 4, 32}, {"eight lanes", 8, 32}, {"AVX2", 8, 16}};
    int droppedBlendDiffers = 0;
    for (const OpaqueVertexScene& sc : scenes) {
        const std::string name = std::string(sc.varyingW ? "varying" : "constant") + " 1/w, " +
                                 (sc.target == D3DFMT_A8R8G8B8 ? "A8R8G8B8" : "X8R8G8B8") + ", clear " +
                                 std::to_string(sc.clear) + ", mask " + std::to_string(sc.writeMask) +
                                 (sc.textured ? ", textured" : "");
        D3D9TestSetFastPaths(false);
        const std::vector<DWORD> general = DrawOpaqueVertices(sc, true);
        if (!sc.varyingW && general != DrawOpaqueVertices(sc, false)) ++droppedBlendDiffers;
        D3D9TestSetFastPaths(true);
        for (const Path& path : paths) {
            D3D9TestSetRasterLanes(path.lanes);
            D3D9TestSetRasterRegisters(path.registers);
            EXPECT_EQ(DrawOpaqueVertices(sc, true), general) << name << ": " << path.name;
        }
    }
    D3D9TestSetRasterLanes(8);
    D3D9TestSetRasterRegisters(32);
    // The alpha one step below 1 moves some colours by one step: a draw that
    // left the blend out would change those pixels.
    EXPECT_GT(droppedBlendDiffers, 0) << "frames where leaving the blend out changes pixels";
}

}  // namespace

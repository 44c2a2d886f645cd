// The pixel-shader interpreter running on the device: texture, colour and
// constant inputs combined into the pixels drawn.

#include <gtest/gtest.h>

#include <cstring>

#include "d3d9_test_util.h"

namespace {

// ps_1_1: tex t0; mul r0, t0, v0; add r0.rgb, r0, c0 (scaled by _x2).
TEST(D3D9Render, PixelShaderCombinesTextureDiffuseAndConstant) {
    TestDevice dev;
    const DWORD tokens[] = {0xFFFF0101, 0x00000042, 0xB00F0000,              // tex t0
                            0x00000005, 0x800F0000, 0xB0E40000, 0x90E40000,  // mul r0, t0, v0
                            0x00000002, 0x80070000, 0x80E40000, 0xA0E40000,  // add r0.rgb, r0, c0
                            0x0000FFFF};
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(tokens, &ps), D3D_OK);
    UINT size = 0;
    ASSERT_EQ(ps->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, sizeof(tokens)) << "the size alone without a buffer";
    DWORD copy[sizeof(tokens) / 4] = {};
    UINT small = size - 4;
    EXPECT_EQ(ps->GetFunction(copy, &small), D3DERR_INVALIDCALL) << "a buffer one token short";
    ASSERT_EQ(ps->GetFunction(copy, &size), D3D_OK);
    EXPECT_EQ(std::memcmp(copy, tokens, sizeof(tokens)), 0);
    IDirect3DTexture9* t = dev.SolidTexture(1, 1, {0xFF804020});
    dev->SetTexture(0, t);
    dev->SetPixelShader(ps);
    const float c0[4] = {0.25f, 0.25f, 0.25f, 0};
    dev->SetPixelShaderConstantF(0, c0, 1);
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0x80808080);
    // r = 128 / 255 * 128 / 255 + 0.25 = 0.5020 -> 128; g = 64 * 128 / 255^2 + 0.25 = 0.376 -> 96;
    // b = 32 * 128 / 255^2 + 0.25 = 0.313 -> 80; a = 255 * 128 / 255^2 -> 128
    EXPECT_EQ(dev.Pixel(1, 1), 0x80806050u);
    const DWORD texcoord[] = {0xFFFF0101, 0x00000040, 0xB00F0000, 0x0000FFFF};
    IDirect3DPixelShader9* refused = nullptr;
    EXPECT_EQ(dev->CreatePixelShader(texcoord, &refused), D3DERR_INVALIDCALL);
    EXPECT_FALSE(D3D9TestUnsupported(dev.device).empty()) << "the refusal names the instruction";
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    ps->Release();
    t->Release();
}

}  // namespace

// Pixel formats: what each colour format stores reads back as A8R8G8B8.

#include <gtest/gtest.h>

#include <cstring>

#include "d3d9_test_util.h"

namespace {

// Writes one texel of raw bytes per colour format into a 1x1 managed texture through LockRect,
// then reads the texture's level surface back with D3D9TestReadSurface and compares the first
// pixel with the expected A8R8G8B8 value. All cases share one device.
TEST(D3D9Resources, PixelFormatsReadBack) {
    TestDevice dev;
    struct Case {
        D3DFORMAT format;
        // The texel in memory order, low byte first. {0x1F, 0xF8} is the word 0xF81F: red 31,
        // green 0, blue 31, which widen to 0xFF00FF.
        BYTE bytes[4];
        // Formats without alpha expect 0xFF there. Narrow channels fill the whole byte: A4L4 0x84
        // gives alpha 0x88 and luminance 0x44.
        DWORD argb;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x56, 0x34, 0x12, 0x80}, 0x80123456},
        {D3DFMT_X8R8G8B8, {0x56, 0x34, 0x12, 0x00}, 0xFF123456},
        {D3DFMT_A8B8G8R8, {0x12, 0x34, 0x56, 0x80}, 0x80123456},
        {D3DFMT_R8G8B8, {0x56, 0x34, 0x12}, 0xFF123456},
        {D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF},
        {D3DFMT_X1R5G5B5, {0x00, 0x7C}, 0xFFFF0000},
        {D3DFMT_A1R5G5B5, {0x00, 0x7C}, 0x00FF0000},
        {D3DFMT_A4R4G4B4, {0x00, 0x8F}, 0x88FF0000},
        {D3DFMT_A8, {0x80}, 0x80000000},
        {D3DFMT_L8, {0x40}, 0xFF404040},
        {D3DFMT_A8L8, {0x40, 0x80}, 0x80404040},
        {D3DFMT_A4L4, {0x84}, 0x88444444},
        {D3DFMT_R3G3B2, {0xE0}, 0xFFFF0000},
        {D3DFMT_A2R10G10B10, {0x00, 0x00, 0xF0, 0xFF}, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        std::memcpy(lr.pBits, c.bytes, static_cast<size_t>(lr.Pitch));
        t->UnlockRect(0);
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        std::vector<DWORD> px;
        D3D9TestReadSurface(s, &px, nullptr, nullptr);
        EXPECT_EQ(px[0], c.argb) << "format " << c.format;
        s->Release();
        t->Release();
    }
}

}  // namespace

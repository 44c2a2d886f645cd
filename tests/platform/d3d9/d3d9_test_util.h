// Small helpers shared by the device tests: a device on a small windowless
// back buffer, pre-transformed quads and read-back of pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_testing.h"

struct TLVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD kTLVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct LVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color;
};
constexpr DWORD kLVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

// A linear congruential sequence (its top 24 bits), the same on every machine: the
// random geometry of the device tests.
struct TestSequence {
    uint32_t seed;
    uint32_t operator()() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
};

// Whether the process may run on more than one CPU: only then do the workers
// run beside the caller, draws waiting in their queue (alone on one CPU the
// device draws everything at once).
bool QueueRunsBeside();

// The stage's colour and alpha: the texture's modulated by the diffuse colour's.
void ModulateTextureByDiffuse(IDirect3DDevice9* dev, DWORD stage = 0);

// Tests that change the adapters' configuration; it is restored after each.
class D3D9Config : public ::testing::Test {
protected:
    void TearDown() override { D3D9TestResetConfig(); }
};

// Windowed presentation parameters with a D16 depth buffer.
inline D3DPRESENT_PARAMETERS Windowed(UINT w, UINT h, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    return D3D9TestWindowedParameters(w, h, format, D3DFMT_D16);
}

// A device with an A8R8G8B8 back buffer of the given size and a D24S8 depth
// buffer; releases everything on destruction.
class TestDevice {
public:
    explicit TestDevice(UINT width = 16, UINT height = 16, D3DFORMAT backBuffer = D3DFMT_A8R8G8B8);
    ~TestDevice();
    IDirect3DDevice9* operator->() const { return device; }
    // The back buffer pixel as A8R8G8B8.
    DWORD Pixel(int x, int y) const;
    std::vector<DWORD> Pixels() const;
    // Draws a screen-space quad covering [x0, x1) x [y0, y1) pixel centres
    // when given pixel-corner coordinates (x - 0.5).
    void Quad(float x0, float y0, float x1, float y1, DWORD color, float z = 0.5f, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1) const;
    IDirect3DTexture9* SolidTexture(UINT width, UINT height, const std::vector<DWORD>& argb,
                                    D3DFORMAT format = D3DFMT_A8R8G8B8, UINT levels = 1) const;
    // A 2 x 2 A8R8G8B8 cube texture, each face one colour (in D3DCUBEMAP_FACES order).
    IDirect3DCubeTexture9* SolidCubeTexture(const DWORD (&faceColors)[6]) const;

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    UINT width, height;
};

// The frame render(threads) draws with no workers, checked to be the one it
// draws with 1, 3 and 7 workers and with one worker whose queue of
// draws the caller draws alone (D3D9TestSetQueueWorkers).
template <class Render>
std::vector<DWORD> ExpectSameFrameWhateverTheThreads(Render render) {
    const std::vector<DWORD> single = render(0);
    for (int threads : {1, 3, 7})
        EXPECT_EQ(single, render(threads)) << threads << " workers";
    D3D9TestSetQueueWorkers(false);
    EXPECT_EQ(single, render(1)) << "queue drawn by the caller";
    D3D9TestSetQueueWorkers(true);
    return single;
}

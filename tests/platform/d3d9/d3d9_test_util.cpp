/*
 * Sets up a small windowed Direct3D 9 device for a test and supplies the drawing, texture and
 * readback helpers used with it. The constructor leaves the device cleared with lighting and
 * culling off, so that quads show their plain colours; a test then draws and compares pixels read
 * from the back buffer. Texture helpers return objects the caller must release before the device
 * goes away.
 */
#include "d3d9_test_util.h"

#include <sched.h>

#include <gtest/gtest.h>

void ModulateTextureByDiffuse(IDirect3DDevice9* dev, DWORD stage) {
    dev->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Counts the CPUs the calling thread may run on, not those in the machine, so a process pinned to
// one core gets false. A failed query also gives false.
bool QueueRunsBeside() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 1;
}

TestDevice::TestDevice(UINT w, UINT h, D3DFORMAT backBuffer) : width(w), height(h) {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = D3D9TestWindowedParameters(w, h, backBuffer, D3DFMT_D24S8);
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_EQ(hr, D3D_OK) << "device creation";
    if (device) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    }
}

TestDevice::~TestDevice() {
    // The device goes first, then the interface that created it.
    if (device) device->Release();
    if (d3d) d3d->Release();
}

std::vector<DWORD> TestDevice::Pixels() const {
    IDirect3DSurface9* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    std::vector<DWORD> pixels;
    D3D9TestReadSurface(bb, &pixels, nullptr, nullptr);
    if (bb) bb->Release();
    return pixels;
}

// Reads back the whole back buffer on each call, so use Pixels() for many points. The coordinates
// must lie inside the buffer.
DWORD TestDevice::Pixel(int x, int y) const { return Pixels()[static_cast<size_t>(y) * width + x]; }

void TestDevice::Quad(float x0, float y0, float x1, float y1, DWORD color, float z, float u0, float v0, float u1,
                      float v1) const {
    TLVertex q[4] = {{x0, y0, z, 1, color, u0, v0},
                     {x1, y0, z, 1, color, u1, v0},
                     {x0, y1, z, 1, color, u0, v1},
                     {x1, y1, z, 1, color, u1, v1}};
    device->SetFVF(kTLVertexFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
}

// Fills level 0 only, repeating argb across the texels: with two colours and w = 2, texel (1, 1)
// takes entry 3 % 2 = 1. The list must not be empty, and the format must have 32 bits per pixel.
IDirect3DTexture9* TestDevice::SolidTexture(UINT w, UINT h, const std::vector<DWORD>& argb, D3DFORMAT format,
                                            UINT levels) const {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            static_cast<DWORD*>(static_cast<void*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch))[x] =
                argb[(y * w + x) % argb.size()];
    t->UnlockRect(0);
    return t;
}

IDirect3DCubeTexture9* TestDevice::SolidCubeTexture(const DWORD (&faceColors)[6]) const {
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    if (!cube) return nullptr;
    for (int f = 0; f < 6; ++f) {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0), D3D_OK);
        // A 2 x 2 face has an 8-byte pitch, so its four texels form one unbroken run.
        for (int i = 0; i < 4; ++i)
            static_cast<DWORD*>(lr.pBits)[i] = faceColors[f];
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
    }
    return cube;
}

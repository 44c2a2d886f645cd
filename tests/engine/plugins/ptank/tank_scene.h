// Engine started through the Direct3D 9 driver on a 64 x 64 software-device window
// with the world modules and the given plugins attached, a world and a camera at the
// origin looking along +z with a 0.5 view window: a point (x, y, 5) lands on pixel
// (32 - 12.8 x, 32 - 12.8 y).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/rw_world.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32.h"

class TankScene : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    typedef RwBool (*Attach)(void);

    void SetUp() override;
    void TearDown() override;
    // False where no window or device can be had.
    bool Start(std::initializer_list<Attach> attach);
    // Begins a camera update cleared to the colour.
    bool Begin(RwRGBA clear = {0, 0, 0, 255});
    // Ends the update and reads the back buffer (empty on failure).
    std::vector<DWORD> End();
    static DWORD At(const std::vector<DWORD>& p, int x, int y) { return p.empty() ? 0 : p[y * kSize + x]; }
    IDirect3DDevice9* Device() const { return RwD3D9Globals.device; }
    // A 2 x 2 texture with point filtering: texels top-left, top-right, bottom-left,
    // bottom-right as given (ARGB); the caller releases it with the material functions.
    RwTexture* MakeTexture(const DWORD texels[4]);

    HWND window = nullptr;
    RwCamera* camera = nullptr;
    RwWorld* world = nullptr;
    std::vector<RwRaster*> rasters;
};

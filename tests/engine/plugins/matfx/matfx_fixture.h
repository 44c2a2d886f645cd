// Material-effects tests: an engine started on the software device through the driver,
// with the texture module, the world plugins, the Direct3D 9 world extensions and the
// material-effects plugin attached, a current texture dictionary, and textures made
// from pixel lists.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32.h"

struct RwTexDictionary;

class MatFXTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the engine on a width x height window with the device configuration;
    // false where no window can be made.
    bool Start(int width = 16, int height = 16, const D3D9TestConfig& config = D3D9TestDefaultConfig());
    // Stops the engine and closes the window, so that a test can start again.
    void Stop();
    // A 32-bit texture in the current dictionary, pixel (x, y) = colour(x, y); the
    // dictionary holds it until the test ends.
    RwTexture* MakeTexture(const char* name, int width, int height, const std::function<RwRGBA(int, int)>& colour,
                           RwInt32 format = rwRASTERFORMAT8888);
    // Pixel (x, y) of the texture's top level as red, green, blue, alpha.
    static RwRGBA TexturePixel(RwTexture* texture, int x, int y);
    IDirect3DDevice9* Device() const { return RwD3D9Globals.device; }

    HWND window = nullptr;
    RwTexDictionary* dictionary = nullptr;
};

// A configuration whose only adapter has the given blend stages, texture-op caps and
// pixel-shader version.
D3D9TestConfig MatFXDeviceConfig(DWORD stages, DWORD textureOpCaps, DWORD pixelShaderVersion);

/*
 * Starts and stops an engine on the Direct3D 9 test driver for the material-effects tests, and
 * lets them build textures and read pixels back. Start must succeed before MakeTexture, which puts
 * textures into the dictionary that Start creates.
 */
#include "matfx_fixture.h"

#include "engine/core/rw_engine.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_world.h"
#include "platform/win32/win32_testing.h"
#include "tests/engine/d3d9/driver_fixture.h"

void MatFXTest::SetUp() {
    Win32TestReset();
    D3D9TestResetConfig();
}

void MatFXTest::TearDown() { Stop(); }

// Works in reverse order of Start: the dictionary goes while the engine still runs, and the window
// only after the engine has stopped. Both pointers are cleared, so TearDown may call this again
// after a test has done so.
void MatFXTest::Stop() {
    if (dictionary != nullptr) {
        RwTexDictionarySetCurrent(nullptr);
        RwTexDictionaryDestroy(dictionary);
    }
    dictionary = nullptr;
    DriverEngineStop();
    D3D9TestResetConfig();
    Win32TestReset();
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
}

bool MatFXTest::Start(int width, int height, const D3D9TestConfig& config) {
    D3D9TestSetConfig(config);
    window = DriverTestWindow(width, height);
    if (window == nullptr) return false;
    RwD3D9InstallDriver();
    if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, 0x40000)) return false;
    // Plugins attach between engine init and open. From here on, a failure must undo the init; the
    // window stays for Stop to destroy.
    if (!RwWorldPluginAttach() || !RwD3D9WorldAttach() || !RwMatFXPluginAttach()) {
        RwEngineTerm();
        return false;
    }
    // Static, so the address handed to RwEngineOpen stays valid after Start returns.
    static HWND openWindow;
    openWindow = window;
    if (!RwEngineOpen(&openWindow)) {
        RwEngineTerm();
        return false;
    }
    if (!RwEngineSetVideoMode(0) || !RwEngineStart()) {
        DriverEngineStop();
        return false;
    }
    dictionary = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dictionary);
    return dictionary != nullptr;
}

RwTexture* MatFXTest::MakeTexture(const char* name, int width, int height,
                                  const std::function<RwRGBA(int, int)>& colour, RwInt32 format) {
    RwImage* image = RwImageCreate(width, height, 32);
    RwImageAllocatePixels(image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            RwRGBA c = colour(x, y);
            // Rows are stride bytes apart, which need not equal 4 * width.
            RwUInt8* p = image->cpPixels + y * image->stride + 4 * x;
            p[0] = c.red;
            p[1] = c.green;
            p[2] = c.blue;
            p[3] = c.alpha;
        }
    RwRaster* raster = RwRasterCreate(width, height, 32, rwRASTERTYPETEXTURE | format);
    EXPECT_NE(raster, nullptr);
    RwRasterSetFromImage(raster, image);
    RwImageDestroy(image);
    RwTexture* texture = RwTextureCreate(raster);
    RwTextureSetName(texture, name);
    // Point filtering keeps neighbouring texels from blending into sampled colours.
    RwTextureSetFilterMode(texture, rwFILTERPOINT);
    RwTexDictionaryAddTexture(dictionary, texture);
    return texture;
}

// Converts the entire raster to a 32-bit image on each call; x and y must lie inside it, as
// nothing checks them.
RwRGBA MatFXTest::TexturePixel(RwTexture* texture, int x, int y) {
    RwRaster* raster = RwTextureGetRaster(texture);
    RwImage* image = RwImageCreate(raster->width, raster->height, 32);
    RwImageAllocatePixels(image);
    RwImageSetFromRaster(image, raster);
    const RwUInt8* p = image->cpPixels + y * image->stride + 4 * x;
    RwRGBA c = {p[0], p[1], p[2], p[3]};
    RwImageDestroy(image);
    return c;
}

D3D9TestConfig MatFXDeviceConfig(DWORD stages, DWORD textureOpCaps, DWORD pixelShaderVersion) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // A reference, so the edits below change the returned config, for the first adapter only.
    D3DCAPS9& caps = config.adapters[0].caps;
    caps.MaxTextureBlendStages = stages;
    caps.MaxSimultaneousTextures = stages;
    caps.TextureOpCaps = textureOpCaps;
    caps.PixelShaderVersion = pixelShaderVersion;
    return config;
}

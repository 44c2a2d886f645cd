/*
 * Runs a small Direct3D 9 scene for tests and hands back its pixels. Start brings the engine up on
 * a test window and builds the camera and world; drawing then goes between Begin and End, and End
 * returns the back buffer as one DWORD per pixel. The window, camera, world and rasters are
 * members, so TearDown can release whatever a partly completed Start left behind.
 */
#include "tank_scene.h"

#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_world_objects.h"
#include "platform/win32/win32_testing.h"
#include "tests/engine/d3d9/driver_fixture.h"

void TankScene::SetUp() {
    Win32TestReset();
    D3D9TestResetConfig();
}

void TankScene::TearDown() {
    // Scene objects are destroyed only while the engine is still started, since a failed Start may
    // have left it at an earlier stage.
    if (RwEngineInstance != nullptr && RwEngineInstance->engineStatus >= rwENGINESTATUSSTARTED) {
        RwEngineInstance->curWorld = nullptr;
        if (world != nullptr) RwWorldDestroy(world);
        if (camera != nullptr) {
            RwRasterDestroy(camera->frameBuffer);
            RwRasterDestroy(camera->zBuffer);
            // Fetched before the camera lets go of it, as the pointer is needed to destroy the
            // frame.
            RwFrame* frame = RwCameraGetFrame(camera);
            RwCameraSetFrame(camera, nullptr);
            RwFrameDestroy(frame);
            RwCameraDestroy(camera);
        }
        for (RwRaster* r : rasters)
            RwRasterDestroy(r);
    }
    rasters.clear();
    world = nullptr;
    camera = nullptr;
    DriverEngineStop();
    D3D9TestResetConfig();
    Win32TestReset();
    // Goes last, after the engine opened on this window has been stopped.
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
}

bool TankScene::Start(std::initializer_list<Attach> attach) {
    window = DriverTestWindow(kSize, kSize);
    if (window == nullptr) return false;
    RwD3D9InstallDriver();
    if (!RwEngineInit(nullptr, 0, 0x40000)) return false;
    bool attached = RwWorldPluginAttach() && RwD3D9WorldAttach();
    for (Attach a : attach)
        attached = attached && a();
    // Static, so the address given to RwEngineOpen stays valid after Start returns.
    static HWND openWindow;
    openWindow = window;
    if (!attached || !RwEngineOpen(&openWindow)) {
        RwEngineTerm();
        return false;
    }
    if (!RwEngineSetVideoMode(0) || !RwEngineStart()) return false;
    camera = RwCameraCreate();
    RwCameraSetFrame(camera, RwFrameCreate());
    camera->frameBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPECAMERA);
    camera->zBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPEZBUFFER);
    // At depth 5 the half width is 0.5 * 5 = 2.5 units over 32 pixels, hence 12.8 pixels per unit.
    const RwV2d viewWindow = {0.5f, 0.5f};
    RwCameraSetViewWindow(camera, &viewWindow);
    RwCameraSetNearClipPlane(camera, 0.1f);
    RwCameraSetFarClipPlane(camera, 100.0f);
    const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    world = RwWorldCreate(&box);
    if (world == nullptr) return false;
    RwEngineInstance->curWorld = world;
    RwWorldAddCamera(world, camera);
    return camera->frameBuffer != nullptr && camera->zBuffer != nullptr;
}

bool TankScene::Begin(RwRGBA clear) {
    if (RwCameraBeginUpdate(camera) == nullptr) return false;
    RwCameraClear(camera, &clear, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    RwD3D9SetCullMode(rwCULLMODENONE);
    return true;
}

std::vector<DWORD> TankScene::End() {
    RwCameraEndUpdate(camera);
    std::vector<DWORD> pixels;
    UINT w = 0, h = 0;
    D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
    // At indexes rows by kSize, so a surface of another size is reported as empty.
    if (w != (UINT)kSize || h != (UINT)kSize) pixels.clear();
    return pixels;
}

RwTexture* TankScene::MakeTexture(const DWORD texels[4]) {
    RwRaster* raster = RwRasterCreate(2, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    // TearDown destroys the raster; the caller releases only the texture.
    rasters.push_back(raster);
    auto* texture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster));
    D3DLOCKED_RECT lr;
    // Pitch counts bytes and may exceed the 8 a row needs, so rows are stepped by Pitch / 4
    // DWORDs.
    texture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = texels[y * 2 + x];
    texture->UnlockRect(0);
    RwTexture* t = rwNamedTextureCreate("tank", "", raster);
    rwNamedTextureSetFilterAddressing(
        t, (RwUInt32)rwFILTERPOINT | (RwUInt32)rwTEXTUREADDRESSCLAMP << 8 | (RwUInt32)rwTEXTUREADDRESSCLAMP << 12);
    return t;
}

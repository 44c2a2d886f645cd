// A scene for pixel tests of the world pipelines: the engine on the software device at
// 64 x 64 with the world plugins and the Direct3D 9 world extensions, an empty world made
// current and a camera in it, with helpers to place quads, draw and read pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "d3d9_world_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "platform/d3d9/d3d9_testing.h"

inline constexpr int kSize = 64;
inline constexpr DWORD kBlue = 0xFF0000FFu;
inline constexpr DWORD kBlack = 0xFF000000u;

// A camera at the origin looking along +z with a 0.5 view window: a unit quad centred
// on the z axis at z = 5 covers pixels 26 to 38 of the 64 x 64 target.
class D3D9Scene : public D3D9WorldTest {
protected:
    // makeWorld, when given, makes the world in place of one empty sector over [-10, 10].
    bool StartScene(RwWorld* (*makeWorld)() = nullptr) {
        if (!Start(kSize, kSize)) return false;
        camera = RwCameraCreate();
        RwCameraSetFrame(camera, RwFrameCreate());
        camera->frameBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPECAMERA);
        camera->zBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPEZBUFFER);
        const RwV2d window = {0.5f, 0.5f};
        RwCameraSetViewWindow(camera, &window);
        RwCameraSetNearClipPlane(camera, 0.1f);
        RwCameraSetFarClipPlane(camera, 100.0f);
        const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
        world = makeWorld != nullptr ? makeWorld() : RwWorldCreate(&box);
        RwEngineInstance->curWorld = world;
        // The camera's begin-update makes its world the current one.
        if (world != nullptr) RwWorldAddCamera(world, camera);
        return camera->frameBuffer != nullptr && camera->zBuffer != nullptr && world != nullptr;
    }
    void TearDown() override {
        for (RwLight* light : lights) {
            TakeLightOut(light);
            RwFrame* frame = RwLightGetFrame(light);
            RwLightSetFrame(light, nullptr);
            RwLightDestroy(light);
            RwFrameDestroy(frame);
        }
        lights.clear();
        if (RwEngineInstance != nullptr) RwEngineInstance->curWorld = nullptr;
        if (world != nullptr) RwWorldDestroy(world);
        world = nullptr;
        if (camera != nullptr) {
            RwRasterDestroy(camera->frameBuffer);
            RwRasterDestroy(camera->zBuffer);
            camera->frameBuffer = camera->zBuffer = nullptr;
            RwFrame* frame = RwCameraGetFrame(camera);
            RwCameraSetFrame(camera, nullptr);
            RwFrameDestroy(frame);
            RwCameraDestroy(camera);
            camera = nullptr;
        }
        D3D9WorldTest::TearDown();
        if (textureModule) RwEngineUnregisterModule(rwID_TEXTUREMODULE);
        textureModule = false;
    }
    // A directional light shining along +z (towards the quads) into the world.
    void AddLight(RwUInt8 type, RwRGBAReal colour) {
        RwLight* light = RwLightCreate(type);
        RwLightSetColor(light, &colour);
        RwLightSetFrame(light, RwFrameCreate());
        rwLinkListAddLLLink(&world->directionalLightList, &light->inWorld);
        lights.push_back(light);
    }
    // Takes a light out of the world, whether it was put in by hand or as a member.
    void TakeLightOut(RwLight* light) {
        if (RwWorld* in = RwLightGetWorld(light)) {
            RwWorldRemoveLight(in, light);
        } else if (rwLLLinkAttached(&light->inWorld)) {
            rwLinkListRemoveLLLink(&light->inWorld);
            rwLLLinkInitialize(&light->inWorld);
        }
    }
    // A point light of the given colour and radius at position, added to the world: its
    // sector ties are made when the next camera begin-update synchronises its frame.
    RwLight* AddPointLight(RwRGBAReal colour, RwReal radius, RwV3d position) {
        RwLight* light = RwLightCreate(rwLIGHTPOINT);
        RwLightSetColor(light, &colour);
        RwLightSetRadius(light, radius);
        RwLightSetFrame(light, RwFrameCreate());
        MoveLight(light, position);
        RwWorldAddLight(world, light);
        lights.push_back(light);
        return light;
    }
    static void MoveLight(RwLight* light, RwV3d position) {
        RwFrameGetMatrix(RwLightGetFrame(light))->pos = position;
        RwFrameMarkDirty(RwLightGetFrame(light));
    }
    // Places the quad atomic centred at (x, y, 5), scaled by s.
    static void Place(RwAtomic* atomic, RwReal x, RwReal y, RwReal s = 1.0f) {
        RwMatrix* m = RwFrameGetMatrix(RwAtomicGetFrame(atomic));
        const RwV3d scale = {s, s, s}, offset = {x - 0.5f * s, y - 0.5f * s, 5.0f};
        RwMatrixScale(m, &scale, rwCOMBINEREPLACE);
        RwMatrixTranslate(m, &offset, rwCOMBINEPOST);
        RwFrameMarkDirty(RwAtomicGetFrame(atomic));
    }
    bool Begin(RwRGBA clear = {0, 0, 255, 255}) {
        if (RwCameraBeginUpdate(camera) == nullptr) return false;
        RwCameraClear(camera, &clear, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwD3D9SetCullMode(rwCULLMODENONE);
        return true;
    }
    std::vector<DWORD> End() {
        RwCameraEndUpdate(camera);
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
        if (w != (UINT)kSize || h != (UINT)kSize) pixels.clear();
        return pixels;
    }
    std::vector<DWORD> Draw(RwAtomic* atomic) {
        if (!Begin()) return {};
        EXPECT_TRUE(RwD3D9AtomicRender(atomic));
        return End();
    }
    static DWORD At(const std::vector<DWORD>& p, int x, int y) { return p.empty() ? 0 : p[y * kSize + x]; }
    DWORD StageState(RwUInt32 stage, D3DTEXTURESTAGESTATETYPE type) {
        DWORD value = 0;
        Device()->GetTextureStageState(stage, type, &value);
        return value;
    }
    DWORD State(D3DRENDERSTATETYPE type) {
        DWORD value = 0;
        Device()->GetRenderState(type, &value);
        return value;
    }

    RwCamera* camera = nullptr;
    RwWorld* world = nullptr;
    bool textureModule = false;  // registered by the test, taken out after the engine stops
    std::vector<RwLight*> lights;
};

// Colour channels within tolerance; alpha is not compared (blending writes it too).
inline bool Near(DWORD a, DWORD b, int tolerance = 1) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

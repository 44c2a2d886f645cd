// Material effects through the whole engine and the software device at 800 x 600 with two
// rasterizer workers: 100 atomics of 800 triangles each (a 20 x 20 grid of quads, prelit,
// textured), drawn by the material-effects pipeline with a bump map plus environment map,
// an environment map or a dual texture, on a device with pixel shaders and on one whose
// three fixed-function stages take the multi-pass forms. The bump forms rebuild their
// shifted vertices every frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_screen.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_resources.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32.h"

namespace {

// Builds a textured grid scene once per benchmark run and times drawing it with one material
// effect. MakeTexture and MakeGrid produce the shared inputs, and Scene's constructor starts the
// engine, fills the effect's slots and places the atomics, which all share one geometry. Frame
// then draws them in a single camera update and shows the result. Setup can stop early, so ok must
// be checked before Frame is called. The destructor runs either way and releases the objects
// before it stops the engine.
constexpr int kWidth = 800, kHeight = 600;
constexpr int kAtomics = 100, kGrid = 20;

// A 16 x 16 texture of two colours in checks; alpha from the second colour's top byte.
RwTexture* MakeTexture(RwUInt32 a, RwUInt32 b, RwInt32 format) {
    RwImage* image = RwImageCreate(16, 16, 32);
    RwImageAllocatePixels(image);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Shifting by 2 makes the checks 4 x 4 texels. Texel (5, 2) gives 1 + 0, which is odd,
            // so it takes b.
            const RwUInt32 c = ((x >> 2) + (y >> 2)) & 1 ? b : a;
            RwUInt8* p = image->cpPixels + y * image->stride + 4 * x;
            // Colours arrive as 0xAARRGGBB but the image stores bytes in R, G, B, A order, so
            // 0x40806040 becomes 80 60 40 40 in hex.
            p[0] = (RwUInt8)(c >> 16);
            p[1] = (RwUInt8)(c >> 8);
            p[2] = (RwUInt8)c;
            p[3] = (RwUInt8)(c >> 24);
        }
    // The format decides whether the image's alpha has a place in the raster: callers pass 8888
    // where the top byte matters and 888 where it is FF.
    RwRaster* raster = RwRasterCreate(16, 16, 32, rwRASTERTYPETEXTURE | format);
    RwRasterSetFromImage(raster, image);
    RwImageDestroy(image);
    RwTexture* texture = RwTextureCreate(raster);
    RwTextureSetFilterMode(texture, rwFILTERLINEAR);
    return texture;
}

// Makes a unit square in the xy plane with 21 x 21 = 441 vertices and 800 triangles. Vertex
// indices run row by row, so they stay far below the 16-bit limit.
RwGeometry* MakeGrid(RwMaterial* material) {
    const int side = kGrid + 1;
    RwGeometry* g =
        RwGeometryCreate(side * side, 2 * kGrid * kGrid, rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS | rwGEOMFLAGONETEXSET);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int v = y * side + x;
            g->morphTarget[0].verts[v] = {(RwReal)x / kGrid, (RwReal)y / kGrid, 0.0f};
            g->morphTarget[0].normals[v] = {0.0f, 0.0f, -1.0f};
            g->preLitLum[v] = {200, 200, 200, 255};
            g->texCoords[0][v] = {(RwReal)x / kGrid, (RwReal)y / kGrid};
        }
    int t = 0;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            // With x = 0 and y = 1 the corners are a = 21, b = 22, c = 42 and d = 43. The
            // triangles (21, 22, 42) and (42, 22, 43) share the edge b-c and wind the same way.
            const RwUInt16 a = (RwUInt16)(y * side + x), b = (RwUInt16)(a + 1), c = (RwUInt16)(a + side),
                           d = (RwUInt16)(c + 1);
            RwGeometryTriangleSetVertices(g, &g->triangles[t], a, b, c);
            // Only the material call advances t, so both calls work on the same triangle.
            RwGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
            RwGeometryTriangleSetVertices(g, &g->triangles[t], c, b, d);
            RwGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
        }
    // The sphere is computed from the vertices, so it has to follow the loop that fills them.
    // Unlocking comes last because it ends the editing and groups the triangles into meshes by
    // material.
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    RwGeometryUnlock(g);
    return g;
}

struct Scene {
    HWND window = nullptr;
    RwCamera* camera = nullptr;
    RwWorld* world = nullptr;
    RwGeometry* geometry = nullptr;
    std::vector<RwAtomic*> atomics;
    std::vector<RwTexture*> textures;
    bool ok = false;

    Scene(bool pixelShaders, RwUInt32 effect) {
        D3D9TestSetThreadCount(2);
        D3D9TestConfig config = D3D9TestDefaultConfig();
        // The test configuration must be in place before the engine opens the device, since the
        // capabilities seen there select the shader or the fixed-function path.
        config.adapters[0].desktop = {kWidth, kHeight, 60, D3DFMT_X8R8G8B8};
        if (!pixelShaders) config.adapters[0].caps.PixelShaderVersion = 0;
        D3D9TestSetConfig(config);
        window = BenchWindow("MatFXScene", kWidth, kHeight);
        if (window == nullptr) return;
        // The engine is given the address of this handle, so it is static to outlive the
        // constructor. The assignment stands apart because a static initialiser would run only for
        // the first Scene, and each run opens a new window.
        static HWND openWindow;
        openWindow = window;
        RwD3D9InstallDriver();
        // The order matters: plugins attach after the engine is initialised and before it is
        // opened, and the video mode is chosen before the start. The first failure ends the chain
        // with ok still false.
        if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, 4u << 20) || !RwWorldPluginAttach() ||
            !RwD3D9WorldAttach() || !RwMatFXPluginAttach() || !RwEngineOpen(&openWindow) || !RwEngineSetVideoMode(0) ||
            !RwEngineStart())
            return;
        // 0.6 to 0.45 is the same 4:3 ratio as 800 to 600, so shapes are not stretched.
        const RwV2d view = {0.6f, 0.45f};
        camera = BenchCamera(RwFrameCreate(), kWidth, kHeight, &view, 0.5f, 100.0f);
        const RwBBox box = {{50, 50, 50}, {-50, -50, -50}};
        world = RwWorldCreate(&box);
        // The atomics are rendered directly, without a world update around them, so the current
        // world is set by hand.
        RwEngineInstance->curWorld = world;

        RwTexture* base = MakeTexture(0xFF806040u, 0xFFC0A080u, rwRASTERFORMAT888);
        RwTexture* bumped = MakeTexture(0x40806040u, 0xC0C0A080u, rwRASTERFORMAT8888);
        RwTexture* env = MakeTexture(0xFF4080C0u, 0xFF204060u, rwRASTERFORMAT888);
        RwTexture* dual = MakeTexture(0x80FFFFFFu, 0x80202020u, rwRASTERFORMAT8888);
        textures = {base, bumped, env, dual};
        RwMaterial* material = RwMaterialCreate();
        RwMaterialSetTexture(material, base);
        RwMatFXMaterialSetEffects(material, effect);
        RwMatFXMaterialData* data = RwMatFXMaterialGetData(material);
        // Slots are matched by kind and not by effect, so the same loop serves an effect with one
        // slot and one that combines bump and environment maps. Each slot takes its own texture
        // reference, apart from the one the scene releases in its destructor.
        for (RwMatFXEffectSlot& slot : data->slots) {
            if (slot.kind == rwMATFXSLOTBUMP) {
                slot.bumpedTexture = RwTextureAddRef(bumped);
                // One texel of the 16-texel-wide bump texture, in texture coordinates.
                slot.bumpTexelScale = 1.0f / 16;
                slot.bumpCoefficient = 1.0f;
            } else if (slot.kind == rwMATFXSLOTENV) {
                slot.envTexture = RwTextureAddRef(env);
                slot.envCoefficient = 0.5f;
            } else if (slot.kind == rwMATFXSLOTDUAL) {
                slot.dualTexture = RwTextureAddRef(dual);
            }
        }
        geometry = MakeGrid(material);
        // The grid's triangles keep the material in use; this gives up only the reference made
        // here.
        RwMaterialDestroy(material);
        // Ten rows of ten tilted panels across the view.
        for (int i = 0; i < kAtomics; ++i) {
            RwAtomic* atomic = RwAtomicCreate();
            RwFrame* frame = RwFrameCreate();
            const RwV3d scale = {1.6f, 1.6f, 1.6f}, yAxis = {0, 1, 0};
            const RwV3d at = {-6.5f + 1.3f * (i % 10), -4.8f + 1.0f * (i / 10), 12.0f};
            // Scale, then turn, then move: translating earlier would swing each panel around the
            // world's origin. For i = 37 the column is 7 and the row 3, so the panel is turned by
            // -8 degrees and placed at x = 2.6, y = -1.8.
            RwMatrixScale(RwFrameGetMatrix(frame), &scale, rwCOMBINEREPLACE);
            RwMatrixRotate(RwFrameGetMatrix(frame), &yAxis, (RwReal)(i % 7) * 8.0f - 24.0f, rwCOMBINEPOST);
            RwMatrixTranslate(RwFrameGetMatrix(frame), &at, rwCOMBINEPOST);
            RwFrameMarkDirty(frame);
            RwAtomicSetFrame(atomic, frame);
            RwAtomicSetGeometry(atomic, geometry, 0);
            RwMatFXAtomicSetPipeline(atomic);
            atomics.push_back(atomic);
        }
        ok = camera->frameBuffer != nullptr && camera->zBuffer != nullptr && RwMatFXGetAtomicPipeline() != nullptr;
    }

    ~Scene() {
        for (RwAtomic* a : atomics) {
            // The frame is read before the atomic goes, because it is reachable only through the
            // atomic and has to be destroyed separately.
            RwFrame* frame = RwAtomicGetFrame(a);
            RwAtomicDestroy(a);
            RwFrameDestroy(frame);
        }
        if (geometry != nullptr) RwGeometryDestroy(geometry);
        for (RwTexture* t : textures)
            RwTextureDestroy(t);
        if (world != nullptr) {
            // Cleared first so that the engine does not keep a pointer to a destroyed world.
            RwEngineInstance->curWorld = nullptr;
            RwWorldDestroy(world);
        }
        DriverTestCameraDestroy(camera);
        BenchEngineStop(window);
    }

    void Frame() {
        if (RwCameraBeginUpdate(camera) == nullptr) return;
        RwRGBA sky = {120, 150, 190, 255};
        RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        for (RwAtomic* a : atomics)
            RwD3D9AtomicRender(a);
        RwCameraEndUpdate(camera);
        RwCameraShowRaster(camera, nullptr, 0);
        // Closes the frame for the resource system, after the last draw that uses this frame's
        // instanced data.
        RwResourcesEndFrame();
    }
};

// Arguments: the effect type, and 1 for a device with pixel shaders.
void BM_MatFXScene(benchmark::State& state) {
    Scene scene(state.range(1) != 0, (RwUInt32)state.range(0));
    if (!scene.ok) {
        state.SkipWithError("the engine did not start");
        return;
    }
    scene.Frame();  // instances everything once
    for (auto _ : state)
        scene.Frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// Real time is used because rasterizer workers share the load, which the calling thread's CPU time
// would not show; the fps rate follows it too. The null effect gives a baseline, and the bump and
// environment pair runs on both kinds of device for comparison.
BENCHMARK(BM_MatFXScene)
    ->ArgNames({"effect", "shaders"})
    ->Args({rwMATFXEFFECTNULL, 0})
    ->Args({rwMATFXEFFECTBUMPENVMAP, 1})
    ->Args({rwMATFXEFFECTBUMPENVMAP, 0})
    ->Args({rwMATFXEFFECTENVMAP, 0})
    ->Args({rwMATFXEFFECTDUAL, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

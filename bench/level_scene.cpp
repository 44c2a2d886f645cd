// A level-sized frame through the whole engine and the software device at 800 x 600 with
// two rasterizer workers: a world of 200 sectors and 100,000 triangles (prelit, textured,
// tinted by their materials: two texture stages) and 300 atomics of 500 triangles (lit by
// an ambient, two directional and one point light, textured; the point light reaches the
// atomics within its radius through the world's sector ties), with linear fog (or, in
// BM_LevelSceneFog, none or the exponential ones). Each
// frame instances what the arena lost, runs the atomic and sector pipelines and presents.
// The target is 60 frames per second on 2 cores; the goal is 120.
//
// BM_LevelScene is the whole frame. BM_LevelSceneEngineOnly runs the same pipelines with a
// render callback that sets every state and binding but draws nothing, so the difference
// is the device's share.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/bench_screen.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_resources.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32.h"

namespace {

// Builds a synthetic level, draws it over and over and reports frame rate, CPU time and worker
// waits. Scene starts the engine, then makes the world's materials, sectors, atomics and lights in
// that order, and its destructor takes them down again; its `ok` must hold before a frame is
// drawn. RunScene sets the fog and, when asked, swaps the pipelines' render callback through
// SetRenderCallBacks before the first Scene::Frame, which runs untimed to instance the data. The
// benchmarks at the end differ in the arguments they give RunScene.
constexpr int kWidth = 800, kHeight = 600;
constexpr int kSectorsX = 20, kSectorsZ = 10;
constexpr int kQuadsX = 25, kQuadsZ = 10;  // 500 triangles a sector
constexpr int kAtomics = 300, kGeometries = 10;
constexpr int kPanelQuadsX = 25, kPanelQuadsY = 10;  // 500 triangles an atomic

void* Value(RwUInt32 v) { return reinterpret_cast<void*>((uintptr_t)v); }

struct Scene {
    bool ok = false;
    RwCamera* camera = nullptr;
    RwWorld* world = nullptr;
    // Drawn by Frame straight from this list. MakeSector does not link them to the world, so the
    // destructor must free each by hand.
    std::vector<RwWorldSector*> sectors;
    std::vector<RwGeometry*> geometries;
    std::vector<RwAtomic*> atomics;
    std::vector<RwLight*> lights;
    std::vector<RwTexture*> textures;
    std::vector<RwRaster*> rasters;
    HWND window = nullptr;
    // The fog of the frame: linear by default, 0 for none; the exponential ones (the levels'
    // own) thin out with this density.
    RwUInt32 fogType = rwFOGTYPELINEAR;
    RwReal fogDensity = 0.02f;

    // Fills the device texture directly with 8 x 8 checks: x = 9, y = 3 gives 1 + 0, odd, so
    // colour `a`. Rows step by the locked pitch, which may exceed 64 texels. The name counts the
    // textures made so far, so it is unique within the scene.
    RwTexture* MakeTexture(DWORD a, DWORD b) {
        RwRaster* raster = RwRasterCreate(64, 64, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        auto* texture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster));
        D3DLOCKED_RECT lr;
        texture->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = ((x / 8 + y / 8) & 1) ? a : b;
        texture->UnlockRect(0);
        rasters.push_back(raster);
        char name[16];
        std::snprintf(name, sizeof(name), "t%zu", textures.size());
        RwTexture* t = rwNamedTextureCreate(name, "", raster);
        // One word holds the filter in its low byte and the two address modes at bits 8 and 12.
        // Wrapping is needed, as the sectors' coordinates run up to 6.25.
        rwNamedTextureSetFilterAddressing(t,
                                          rwFILTERLINEAR | (rwTEXTUREADDRESSWRAP << 8) | (rwTEXTUREADDRESSWRAP << 12));
        textures.push_back(t);
        return t;
    }

    // Returns a reference that the caller must drop with RwMaterialDestroy once a list or geometry
    // holds its own. A null texture makes an untextured material.
    RwMaterial* MakeMaterial(RwTexture* texture, RwRGBA colour) {
        RwMaterial* m = RwMaterialCreate();
        RwMaterialSetTexture(m, texture);
        m->color = colour;
        return m;
    }

    void MakeSector(int sx, int sz) {
        // The registry's size includes the data plugins add, so sizeof would be too small. Zeroing
        // comes before the plugin constructors, leaves unused pointers null and lets the
        // destructor test `repEntry`.
        auto* s = static_cast<RwWorldSector*>(RwMalloc((size_t)sectorTKList.sizeOfStruct, 0));
        std::memset(s, 0, (size_t)sectorTKList.sizeOfStruct);
        s->type = rwSECTORATOMIC;
        // A zeroed list is not an empty one: its links must point to its own terminator before
        // anything is added or walked.
        rwLinkListInitialize(&s->collAtomicsInWorldSector);
        rwLinkListInitialize(&s->lightsInWorldSector);
        RwPluginRegistryInitObject(&sectorTKList, s);
        const int nv = (kQuadsX + 1) * (kQuadsZ + 1), np = 2 * kQuadsX * kQuadsZ;
        s->vertices = static_cast<RwV3d*>(RwMalloc(sizeof(RwV3d) * nv, 0));
        s->normals = static_cast<RwUInt8*>(RwMalloc(4 * nv, 0));
        s->preLitLum = static_cast<RwRGBA*>(RwMalloc(sizeof(RwRGBA) * nv, 0));
        s->texCoords[0] = static_cast<RwTexCoords*>(RwMalloc(sizeof(RwTexCoords) * nv, 0));
        s->polygons = static_cast<RwPolygon*>(RwMalloc(sizeof(RwPolygon) * np, 0));
        // A sector covers 5 units in x and 10 in z, so the grid spans x -50 to 50 and z 0 to 100
        // with no gaps.
        const float x0 = sx * 5.0f - 50.0f, z0 = sz * 10.0f;
        for (int z = 0; z <= kQuadsZ; ++z)
            for (int x = 0; x <= kQuadsX; ++x) {
                const int v = z * (kQuadsX + 1) + x;
                // The ripple reaches 4 * 0.02 = 0.08, below the 0.1 top of the bounding box set
                // later; a higher one must raise the box too.
                s->vertices[v] = {x0 + x * 0.2f, ((x * 7 + z * 3) % 5) * 0.02f, z0 + z * 1.0f};
                const RwUInt8 n[4] = {0, 127, 0, 0};
                std::memcpy(s->normals + 4 * v, n, 4);
                s->preLitLum[v] = {(RwUInt8)(150 + x * 4), (RwUInt8)(150 + z * 8), 160, 255};
                s->texCoords[0][v] = {x * 0.25f, z * 0.25f};
            }
        int p = 0;
        for (int z = 0; z < kQuadsZ; ++z)
            for (int x = 0; x < kQuadsX; ++x) {
                const auto a = (RwUInt16)(z * (kQuadsX + 1) + x), b = (RwUInt16)(a + 1),
                           c = (RwUInt16)(a + kQuadsX + 1), d = (RwUInt16)(c + 1);
                // Blocks of 5 x 5 quads share a material, shifted from sector to sector: x = 12, z
                // = 7, sx = 3 gives 2 + 1 + 3 = 6, material 2 of 4. The world's materials must
                // already exist, or this divides by zero.
                const auto m = (RwUInt16)((x / 5 + z / 5 + sx) % world->matList.numMaterials);
                // Both triangles wind so that their faces point up, as the normals do.
                s->polygons[p++] = {{a, c, b}, m};
                s->polygons[p++] = {{b, c, d}, m};
            }
        s->numVertices = (RwUInt16)nv;
        s->numPolygons = (RwUInt16)np;
        // The upper corner comes first, then the lower, as in the world's box.
        s->tightBoundingBox = {{x0 + 5.0f, 0.1f, z0 + 10.0f}, {x0, 0.0f, z0}};
        s->boundingBox = s->tightBoundingBox;
        // Groups the polygons by material, so it must follow the loop that sets their indices.
        s->mesh = rwMeshHeaderFromTriangles(&world->matList, 0, s->polygons, np, 0);
        sectors.push_back(s);
    }

    RwGeometry* MakePanel(int index, RwMaterial* a, RwMaterial* b) {
        const int nv = (kPanelQuadsX + 1) * (kPanelQuadsY + 1), nt = 2 * kPanelQuadsX * kPanelQuadsY;
        RwGeometry* g =
            RwGeometryCreate(nv, nt, rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING | rwGEOMFLAGONETEXSET | rwGEOMFLAGMATCOLOR);
        for (int y = 0; y <= kPanelQuadsY; ++y)
            for (int x = 0; x <= kPanelQuadsX; ++x) {
                const int v = y * (kPanelQuadsX + 1) + x;
                // Shifts the folds by `index`, so neighbouring geometries differ; the pattern
                // repeats after four. The normals stay flat and ignore the folds.
                const float bend = 0.1f * (float)((x + index) % 4);
                g->morphTarget[0].verts[v] = {x * 0.08f, y * 0.2f, bend};
                g->morphTarget[0].normals[v] = {0.0f, 0.0f, -1.0f};
                g->texCoords[0][v] = {x / (float)kPanelQuadsX, y / (float)kPanelQuadsY};
            }
        int t = 0;
        for (int y = 0; y < kPanelQuadsY; ++y)
            for (int x = 0; x < kPanelQuadsX; ++x) {
                const auto p = (RwUInt16)(y * (kPanelQuadsX + 1) + x), q = (RwUInt16)(p + 1),
                           r = (RwUInt16)(p + kPanelQuadsX + 1), s = (RwUInt16)(r + 1);
                // Columns 0 to 11 take `a` and 12 to 24 take `b`, 240 and 260 triangles, so each
                // panel has a textured and an untextured part.
                RwMaterial* m = (x < kPanelQuadsX / 2) ? a : b;
                RwGeometryTriangleSetVertices(g, &g->triangles[t], p, r, q);
                RwGeometryTriangleSetMaterial(g, &g->triangles[t++], m);
                RwGeometryTriangleSetVertices(g, &g->triangles[t], q, r, s);
                RwGeometryTriangleSetMaterial(g, &g->triangles[t++], m);
            }
        // The sphere needs the finished vertices, and the unlock ends the edit, so both come after
        // the loops.
        RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
        RwGeometryUnlock(g);
        return g;
    }

    // A global light linked into the world's list, or (list null) a local light at
    // position put into the world, which ties it to the sectors it reaches.
    void AddLight(RwUInt8 type, RwRGBAReal colour, RwV3d axis, float degrees, RwLinkList* list,
                  RwV3d position = {0, 0, 0}) {
        RwLight* light = RwLightCreate(type);
        RwLightSetColor(light, &colour);
        RwLightSetRadius(light, 30.0f);
        RwFrame* frame = RwFrameCreate();
        // Rotation replaces the matrix and translation is applied after it, so `position` is not
        // rotated. The matrix is written through a pointer, so the frame must be marked dirty for
        // the change to take effect.
        RwMatrixRotate(RwFrameGetMatrix(frame), &axis, degrees, rwCOMBINEREPLACE);
        RwMatrixTranslate(RwFrameGetMatrix(frame), &position, rwCOMBINEPOST);
        RwFrameMarkDirty(frame);
        RwLightSetFrame(light, frame);
        if (list != nullptr)
            rwLinkListAddLLLink(list, &light->inWorld);
        else
            RwWorldAddLight(world, light);
        lights.push_back(light);
    }

    // Each early return leaves `ok` false. The thread count and desktop size are set before the
    // window and driver exist, and the world's materials are made before the sectors that index
    // them.
    Scene() {
        D3D9TestSetThreadCount(2);
        D3D9TestConfig config = D3D9TestDefaultConfig();
        config.adapters[0].desktop = {kWidth, kHeight, 60, D3DFMT_X8R8G8B8};
        D3D9TestSetConfig(config);
        window = BenchWindow("LevelScene", kWidth, kHeight);
        if (window == nullptr) return;
        static HWND openWindow;
        openWindow = window;
        RwD3D9InstallDriver();
        // Plugins attach between init and open, because the engine fixes the sizes of its
        // structures when it opens.
        if (!RwEngineInit(nullptr, 0, 4u << 20) || !RwWorldPluginAttach() || !RwD3D9WorldAttach() ||
            !RwEngineOpen(&openWindow) || !RwEngineSetVideoMode(0) || !RwEngineStart())
            return;
        RwFrame* eye = RwFrameCreate();
        const RwV3d right = {1, 0, 0}, up = {0, 6, -8};
        RwMatrixRotate(RwFrameGetMatrix(eye), &right, 12.0f, rwCOMBINEREPLACE);
        RwMatrixTranslate(RwFrameGetMatrix(eye), &up, rwCOMBINEPOST);
        RwFrameMarkDirty(eye);
        // Hides the member `window` for the rest of the constructor. 0.6 : 0.45 is the 4 : 3 of
        // 800 x 600, so pixels stay square.
        const RwV2d window = {0.6f, 0.45f};
        camera = BenchCamera(eye, kWidth, kHeight, &window, 0.5f, 120.0f);
        // Linear fog starts here and is full at the far plane, 120.
        camera->fogPlane = 40.0f;

        const RwBBox box = {{60, 20, 110}, {-60, -5, -10}};
        world = RwWorldCreate(&box);
        // Names the arrays MakeSector fills. The lighting flag is left out, so the sectors show
        // their prelit colours, unlike the panels.
        world->flags = rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS | rwGEOMFLAGONETEXSET | rwGEOMFLAGMATCOLOR;
        // The camera's updates light and texture by the world it is in: without it every
        // triangle would be drawn black and untextured.
        RwWorldAddCamera(world, camera);
        const RwRGBA tints[4] = {
            {255, 230, 200, 255}, {200, 255, 220, 255}, {220, 220, 255, 255}, {255, 255, 255, 255}};
        for (int m = 0; m < 4; ++m) {
            RwMaterial* material = MakeMaterial(MakeTexture(0xFF806040u + 0x10u * m, 0xFFC0A080u), tints[m]);
            RwMaterialListAppendMaterial(&world->matList, material);
            RwMaterialDestroy(material);
        }
        for (int z = 0; z < kSectorsZ; ++z)
            for (int x = 0; x < kSectorsX; ++x)
                MakeSector(x, z);

        for (int i = 0; i < kGeometries; ++i) {
            RwMaterial* a = MakeMaterial(MakeTexture(0xFF2040A0u, 0xFFE0E0E0u), {255, 200, 160, 255});
            RwMaterial* b = MakeMaterial(nullptr, {90, 140, 220, 255});
            geometries.push_back(MakePanel(i, a, b));
            RwMaterialDestroy(a);
            RwMaterialDestroy(b);
        }
        for (int i = 0; i < kAtomics; ++i) {
            RwAtomic* atomic = RwAtomicCreate();
            RwFrame* frame = RwFrameCreate();
            const RwV3d yAxis = {0, 1, 0};
            // The steps 37 and 53 scatter the atomics over x -40 to 39 and z 4 to 93, within the
            // ground and alike in each run: i = 2 lands at x = 34, z = 20.
            const RwV3d at = {-40.0f + (float)((i * 37) % 80), 0.0f, 4.0f + (float)((i * 53) % 90)};
            RwMatrixRotate(RwFrameGetMatrix(frame), &yAxis, (float)((i * 29) % 360), rwCOMBINEREPLACE);
            RwMatrixTranslate(RwFrameGetMatrix(frame), &at, rwCOMBINEPOST);
            RwFrameMarkDirty(frame);
            RwAtomicSetFrame(atomic, frame);
            RwAtomicSetGeometry(atomic, geometries[i % kGeometries], 0);
            RwWorldAddAtomic(world, atomic);
            atomics.push_back(atomic);
        }
        AddLight(rwLIGHTAMBIENT, {0.3f, 0.3f, 0.3f, 1}, {1, 0, 0}, 0, &world->directionalLightList);
        AddLight(rwLIGHTDIRECTIONAL, {0.7f, 0.65f, 0.6f, 1}, {1, 1, 0}, 140, &world->directionalLightList);
        AddLight(rwLIGHTDIRECTIONAL, {0.2f, 0.25f, 0.4f, 1}, {0, 1, 0}, 60, &world->directionalLightList);
        AddLight(rwLIGHTPOINT, {1.0f, 0.8f, 0.5f, 1}, {0, 1, 0}, 0, nullptr, {0, 2, 30});
        ok = camera->frameBuffer != nullptr && camera->zBuffer != nullptr;
    }

    // Takes users down before what they use: atomics before geometries, the world and its
    // materials before textures, textures before rasters, and the engine last.
    ~Scene() {
        for (RwAtomic* atomic : atomics) {
            if (RwWorld* in = RwAtomicGetWorld(atomic)) RwWorldRemoveAtomic(in, atomic);
            RwFrame* frame = RwAtomicGetFrame(atomic);
            RwAtomicDestroy(atomic);
            RwFrameDestroy(frame);
        }
        for (RwGeometry* g : geometries)
            RwGeometryDestroy(g);
        for (RwWorldSector* s : sectors) {
            // The instanced data has its own entry apart from the sector's arrays; it is null if
            // the sector has none at the moment.
            if (s->repEntry != nullptr) RwResourcesFreeResEntry(s->repEntry);
            RwPluginRegistryDeInitObject(&sectorTKList, s);
            RwMeshHeaderDestroy(s->mesh);
            for (void* p : {(void*)s->vertices, (void*)s->normals, (void*)s->preLitLum, (void*)s->texCoords[0],
                            (void*)s->polygons})
                RwFree(p);
            RwFree(s);
        }
        for (RwLight* light : lights) {
            // Only a light added through RwWorldAddLight reports a world; the global ones are
            // unlinked from their list directly.
            if (RwWorld* in = RwLightGetWorld(light))
                RwWorldRemoveLight(in, light);
            else
                rwLinkListRemoveLLLink(&light->inWorld);
            RwFrame* frame = RwLightGetFrame(light);
            RwLightSetFrame(light, nullptr);
            RwLightDestroy(light);
            RwFrameDestroy(frame);
        }
        if (RwEngineInstance != nullptr && world != nullptr) {
            if (camera != nullptr) RwWorldRemoveCamera(world, camera);
            RwWorldDestroy(world);
        }
        for (RwTexture* t : textures)
            RwMaterialGetTextureFunctions()->destroy(t);
        for (RwRaster* r : rasters)
            RwRasterDestroy(r);
        DriverTestCameraDestroy(camera);
        BenchEngineStop(window);
    }

    // Whether the ground in front of the camera came out lit and textured: neither the
    // sky nor black.
    bool GroundDrawn() {
        RwRaster* fb = camera->frameBuffer;
        const RwUInt8* pixels = RwRasterLock(fb, 0, rwRASTERLOCKREAD);
        if (pixels == nullptr) return false;
        RwUInt32 argb;
        std::memcpy(&argb, pixels + (size_t)(kHeight - 20) * fb->stride + 4 * (kWidth / 2), 4);
        RwRasterUnlock(fb);
        const RwUInt32 r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
        // 0x7896BE is the sky colour 120, 150, 190 that Frame clears to. The sum test rejects
        // black and nearly black: 20, 20, 20 adds up to 60 and fails.
        return (argb & 0xFFFFFF) != 0x7896BEu && r + g + b > 60;
    }

    // Submits every sector and atomic in the lists without culling of its own, so the load is the
    // same each frame. If the camera cannot begin its update, the frame is skipped.
    void Frame() {
        if (RwCameraBeginUpdate(camera) == nullptr) return;
        RwRGBA sky = {120, 150, 190, 255};
        RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, Value(fogType != 0 ? 1 : 0));
        if (fogType != 0) {
            RwD3D9RenderStateSet(rwRENDERSTATEFOGTYPE, Value(fogType));
            // Equal to the clear colour, so distant ground fades into the sky.
            RwD3D9RenderStateSet(rwRENDERSTATEFOGCOLOR, Value(0xFF7896BEu));
            // Passed by address because it is a float, unlike the other values, which travel in
            // the pointer itself.
            RwD3D9RenderStateSet(rwRENDERSTATEFOGDENSITY, &fogDensity);
        }
        for (RwWorldSector* s : sectors)
            RwD3D9WorldSectorRender(s);
        for (RwAtomic* a : atomics)
            RwD3D9AtomicRender(a);
        RwCameraEndUpdate(camera);
        RwCameraShowRaster(camera, nullptr, 0);
        RwResourcesEndFrame();
    }
};

// Everything the default render callback does before its draws: states and bindings.
void StatesOnlyRenderCallBack(RwResEntry* entry, void* object, RwUInt8 type, RwUInt32 flags) {
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetObjectClipping(object, type);
    if (data->indexBuffer != nullptr) RwD3D9SetIndices(data->indexBuffer);
    RwD3D9SetStreams(data->vertexStream, data->useOffsets);
    RwD3D9SetVertexDeclaration(data->vertexDeclaration);
    RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        const RwMaterial* m = mesh[i].material;
        // Blending is needed when either the material or the mesh's own vertices are translucent.
        RwD3D9SetVertexAlphaEnable(m->color.alpha < 255 || mesh[i].vertexAlpha);
        RwD3D9SetSurfaceProperties(&m->surfaceProps, &m->color, flags);
        RwD3D9SetVertexShader(mesh[i].vertexShader);
        // Forces the cached states out to the device for each mesh, where the draw would come;
        // otherwise their cost would slip out of the measurement.
        RwD3D9FlushRenderStates();
    }
}

// Changes the nodes of the engine's default pipelines, so atomics and sectors drawn through them
// afterwards use `render`. The engine must be running and the node names must match.
void SetRenderCallBacks(RwD3D9AllInOneRenderCallBack render) {
    RwPipelineNode* a =
        RwPipelineFindNodeByName(RwD3D9AtomicGetDefaultPipeline(), "nodeD3D9AtomicAllInOne.csl", nullptr, nullptr);
    RwPipelineNode* s = RwPipelineFindNodeByName(RwD3D9WorldSectorGetDefaultPipeline(),
                                                 "nodeD3D9WorldSectorAllInOne.csl", nullptr, nullptr);
    RwD3D9AllInOneSetRenderCallBack(a, render);
    RwD3D9AllInOneSetRenderCallBack(s, render);
}

// The process's CPU time so far, every thread's, in milliseconds.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

// Builds a fresh scene for each call. The fog can be set after construction, as Frame reads it
// each time.
void RunScene(benchmark::State& state, bool engineOnly, RwUInt32 fogType = rwFOGTYPELINEAR) {
    Scene scene;
    scene.fogType = fogType;
    if (!scene.ok) {
        state.SkipWithError("the engine did not start");
        return;
    }
    if (engineOnly) SetRenderCallBacks(StatesOnlyRenderCallBack);
    scene.Frame();  // instances everything once
    // Checked only when triangles are drawn: the engine-only callback leaves the ground as sky.
    if (!engineOnly && !scene.GroundDrawn()) {
        state.SkipWithError("the ground was not drawn lit and textured");
        return;
    }
    // Baselines are taken after the untimed first frame, so instancing and start-up are not
    // counted.
    const int waitsBefore = D3D9TestRasterWaits(RwD3D9GetCurrentD3DDevice());
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state)
        scene.Frame();
    // The CPU time of every thread a frame: steadier than the real time when
    // other processes share the CPUs.
    state.counters["cpu_all_ms"] =
        (ProcessCpuMs() - cpuBefore) / (double)std::max<benchmark::IterationCount>(1, state.iterations());
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    // The main thread's full waits for the rasterizer workers a frame.
    state.counters["waits"] = (double)(D3D9TestRasterWaits(RwD3D9GetCurrentD3DDevice()) - waitsBefore) /
                              (double)std::max<benchmark::IterationCount>(1, state.iterations());
    state.counters["triangles"] =
        (double)(kSectorsX * kSectorsZ * 2 * kQuadsX * kQuadsZ + kAtomics * 2 * kPanelQuadsX * kPanelQuadsY);
}

void BM_LevelScene(benchmark::State& state) { RunScene(state, false); }
void BM_LevelSceneEngineOnly(benchmark::State& state) { RunScene(state, true); }

// The whole frame by its fog: none (0), linear (1), exponential (2, the levels' fog) and
// squared exponential (3). A fogged frame should cost at most a fifth more than an
// unfogged one.
void BM_LevelSceneFog(benchmark::State& state) { RunScene(state, false, static_cast<RwUInt32>(state.range(0))); }

BENCHMARK(BM_LevelScene)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Passes the fog types 0 to 3 in turn. Real time is used because the rasterizer's work on other
// threads does not show in the main thread's CPU time.
BENCHMARK(BM_LevelSceneFog)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LevelSceneEngineOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

// Skinned characters through the skin pipelines and the software device at 800 x 600 with
// two rasterizer workers: 30 characters of 3,000 vertices and 40 bones each (lit by an
// ambient and a directional light, three weights a vertex), every skeleton posed
// afresh each frame. BM_SkinProcessor runs on a device without usable pixel shaders, so
// the vertices are blended on the processor and drawn through fixed function;
// BM_SkinShader runs on the default device, where a generated vertex shader blends them
// with the bone palette in constants. The "fps" counter is frames per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_screen.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_resources.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/plugins/skin/rw_skin_d3d9.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32.h"

namespace {

// At these sizes one frame skins 90,000 vertices and composes 1,200 bone matrices. Vertex indices
// are cast to RwUInt16 in MakeCharacter, so kRings * kSides must stay at or below 65,536.
constexpr int kWidth = 800, kHeight = 600;
constexpr int kCharacters = 30;
constexpr int kBones = 40;
constexpr int kRings = 60, kSides = 50;  // 3,000 vertices a character
constexpr float kHeightUnits = 2.0f, kRadius = 0.25f;

// A closed tube along y from 0 to kHeightUnits; bone b sits at height b / kBones of it and
// each ring blends the two or three bones nearest to it.
RwGeometry* MakeCharacter(RwMaterial* material) {
    // Each of the 59 gaps between rings holds 50 quads of two triangles, which gives 5,900.
    const int nv = kRings * kSides, nt = 2 * (kRings - 1) * kSides;
    RwGeometry* g = RwGeometryCreate(nv, nt, rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING);
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSides; ++s) {
            const float a = 6.2831853f * s / kSides;
            // Dividing by kRings - 1 puts the last ring exactly at kHeightUnits.
            const float y = kHeightUnits * r / (kRings - 1);
            const int v = r * kSides + s;
            const float bulge = kRadius * (1.0f + 0.3f * std::sin(3.0f * y));
            g->morphTarget[0].verts[v] = {bulge * std::cos(a), y, bulge * std::sin(a)};
            g->morphTarget[0].normals[v] = {std::cos(a), 0.0f, std::sin(a)};
        }
    int t = 0;
    for (int r = 0; r + 1 < kRings; ++r)
        for (int s = 0; s < kSides; ++s) {
            // The modulo joins the last side to the first: at s = 49, q is vertex 0 of the same
            // ring, where p + 1 would already lie on the ring above.
            const auto p = (RwUInt16)(r * kSides + s), q = (RwUInt16)(r * kSides + (s + 1) % kSides);
            const auto u = (RwUInt16)(p + kSides), w = (RwUInt16)(q + kSides);
            // Both halves of the quad share the edge u-q and wind the same way, so they face the
            // same side. The first quad gives (0, 50, 1) and (1, 50, 51).
            RwGeometryTriangleSetVertices(g, &g->triangles[t], p, u, q);
            RwGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
            RwGeometryTriangleSetVertices(g, &g->triangles[t], q, u, w);
            RwGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
        }
    // The sphere is computed from the vertices, so this has to follow the loop that fills them. It
    // encloses the unposed tube.
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    RwGeometryUnlock(g);

    RwSkin* skin = RwSkinCreate(kBones, kBones, nv);
    for (int b = 0; b < kBones; ++b) {
        skin->usedBones[b] = (RwUInt8)b;
        RwMatrix& inverse = skin->inverseBoneMatrices[b];
        RwMatrixSetIdentity(&inverse);
        // Takes a vertex from model space into the bone's own space: bone 10 rests at y = 0.5, so
        // its inverse moves by -0.5.
        inverse.pos = {0.0f, -kHeightUnits * b / kBones, 0.0f};
        // Replaces the flags left by the identity call, since the matrix now carries a
        // translation.
        inverse.flags = rwMATRIXTYPEORTHONORMAL;
    }
    skin->maxWeightsPerVertex = 3;
    for (int r = 0; r < kRings; ++r) {
        // Maps the ring to a fractional bone number. Ring 10 gives 6.67: bone 6 gets 0.8 * 0.33 =
        // 0.27, bone 7 gets 0.53 and bone 5 the fixed 0.2, which add up to 1.
        const float at = (float)kBones * r / kRings;
        const int b0 = (int)at;
        const float f = at - (float)b0;
        // At the ends the missing neighbour is replaced by b0 itself. The bone is then listed
        // twice and its weights add up, so the sum stays 1.
        const int b1 = b0 + 1 < kBones ? b0 + 1 : b0;
        const int b2 = b0 > 0 ? b0 - 1 : b0;
        for (int s = 0; s < kSides; ++s) {
            const int v = r * kSides + s;
            RwReal* w = &skin->vertexBoneWeights[4 * v];
            w[0] = 0.8f * (1.0f - f);
            w[1] = 0.8f * f;
            w[2] = 0.2f;
            w[3] = 0.0f;
            // One byte per index, lowest byte first, in the order of the weights; ring 10 packs to
            // 0x050706. The top byte stays 0 and belongs to the zero weight.
            skin->vertexBoneIndices[v] = (RwUInt32)b0 | (RwUInt32)b1 << 8 | (RwUInt32)b2 << 16;
        }
    }
    RwSkinGeometrySetSkin(g, skin);
    return g;
}

// Owns the engine, the window and everything drawn. An early return in the constructor leaves ok
// false with some members still null, so Run must test ok before it poses or draws.
struct Scene {
    bool ok = false;
    HWND window = nullptr;
    RwCamera* camera = nullptr;
    RwWorld* world = nullptr;
    std::vector<RwAtomic*> atomics;
    std::vector<RwHAnimHierarchy*> skeletons;
    std::vector<RwLight*> lights;
    float time = 0.0f;
    double coverage = 0.0;  // share of the first frame the characters cover

    explicit Scene(bool shaders) {
        // The worker count and the caps are set before the driver is installed and the engine
        // starts, because the skin path is chosen from the caps.
        D3D9TestSetThreadCount(2);
        D3D9TestConfig config = D3D9TestDefaultConfig();
        config.adapters[0].desktop = {kWidth, kHeight, 60, D3DFMT_X8R8G8B8};
        if (!shaders) config.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
        D3D9TestSetConfig(config);
        window = BenchWindow("SkinScene", kWidth, kHeight);
        if (window == nullptr) return;
        // Static, so that the address handed to RwEngineOpen stays valid after the constructor
        // returns.
        static HWND openWindow;
        openWindow = window;
        RwD3D9InstallDriver();
        // The order matters: RenderWare accepts plugins only between initialising and opening the
        // engine. The first failure skips the remaining steps.
        if (!RwEngineInit(nullptr, 0, 4u << 20) || !RwWorldPluginAttach() || !RwD3D9WorldAttach() ||
            !RwHAnimPluginAttach() || !RwSkinPluginAttach() || !RwEngineOpen(&openWindow) || !RwEngineSetVideoMode(0) ||
            !RwEngineStart())
            return;
        RwFrame* eye = RwFrameCreate();
        const RwV3d back = {0.0f, 1.6f, -7.0f};
        RwMatrixTranslate(RwFrameGetMatrix(eye), &back, rwCOMBINEREPLACE);
        // The matrix was changed in place, so the frame has to be marked for its world matrix to
        // be rebuilt.
        RwFrameMarkDirty(eye);
        const RwV2d view = {0.6f, 0.45f};
        camera = BenchCamera(eye, kWidth, kHeight, &view, 0.5f, 50.0f);

        const RwBBox box = {{20, 20, 20}, {-20, -20, -20}};
        world = RwWorldCreate(&box);
        // The camera's begin-update makes its world the current one.
        RwWorldAddCamera(world, camera);
        AddLight(rwLIGHTAMBIENT, {0.3f, 0.3f, 0.3f, 1}, 0);
        AddLight(rwLIGHTDIRECTIONAL, {0.7f, 0.65f, 0.6f, 1}, 140);

        RwMaterial* material = RwMaterialCreate();
        material->color = {200, 170, 140, 255};
        RwGeometry* g = MakeCharacter(material);
        RwMaterialDestroy(material);
        for (int i = 0; i < kCharacters; ++i) {
            RwFrame* frame = RwFrameCreate();
            // Five rows of six, 1 unit apart in x and 0.6 in z, all at y = -0.2; character 7
            // stands at (-1.5, -0.2, 0.6).
            const RwV3d at = {-2.5f + 1.0f * (i % 6), -0.2f + 0.0f * (i / 6), 0.6f * (i / 6)};
            RwMatrixTranslate(RwFrameGetMatrix(frame), &at, rwCOMBINEREPLACE);
            RwFrameMarkDirty(frame);
            // No animation is played on the hierarchy: Pose writes its matrix array directly.
            RwHAnimHierarchy* h = RwHAnimHierarchyCreate(kBones, nullptr, nullptr, 0, 36);
            RwHAnimFrameSetHierarchy(frame, h);
            RwAtomic* atomic = RwAtomicCreate();
            RwAtomicSetFrame(atomic, frame);
            RwAtomicSetGeometry(atomic, g, 0);
            RwSkinAtomicSetHierarchy(atomic, h);
            atomic->pipeline = RwSkinGetPipeline(rwSKINPIPELINEPLAIN);
            atomics.push_back(atomic);
            skeletons.push_back(h);
        }
        // Gives up only the constructor's own reference. The atomics keep the geometry alive, and
        // the check below still reads its skin.
        RwGeometryDestroy(g);
        ok = camera->frameBuffer != nullptr && camera->zBuffer != nullptr;
        Pose();
        // The first frame instances everything before the timing starts; the characters
        // must cover a good part of it on the path the caps choose.
        Frame(false);
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
        size_t covered = 0;
        for (DWORD p : pixels)
            covered += (p & 0xFFFFFF) != 0x7896BE;
        coverage = (double)covered / (double)(kWidth * kHeight);
        // Rejects a run that would time the wrong path, or one where fewer than 24,000 of the
        // 480,000 pixels show a character.
        if (RwSkinGeometryGetSkin(g)->useVertexShader != (RwUInt32)(shaders ? 1 : 0) || coverage < 0.05) ok = false;
        RwCameraShowRaster(camera, nullptr, 0);
    }

    // Links the light straight into the world's list, so the world must exist first and the
    // destructor has to unlink the light before the world goes.
    void AddLight(RwUInt8 type, RwRGBAReal colour, float degrees) {
        RwLight* light = RwLightCreate(type);
        RwLightSetColor(light, &colour);
        RwFrame* frame = RwFrameCreate();
        const RwV3d axis = {1, 1, 0};
        RwMatrixRotate(RwFrameGetMatrix(frame), &axis, degrees, rwCOMBINEREPLACE);
        RwFrameMarkDirty(frame);
        RwLightSetFrame(light, frame);
        rwLinkListAddLLLink(&world->directionalLightList, &light->inWorld);
        lights.push_back(light);
    }

    ~Scene() {
        for (RwAtomic* atomic : atomics) {
            RwFrame* frame = RwAtomicGetFrame(atomic);
            RwAtomicDestroy(atomic);
            RwFrameDestroy(frame);  // frees its skeleton
        }
        for (RwLight* light : lights) {
            rwLinkListRemoveLLLink(&light->inWorld);
            RwFrame* frame = RwLightGetFrame(light);
            RwLightSetFrame(light, nullptr);
            RwLightDestroy(light);
            RwFrameDestroy(frame);
        }
        if (RwEngineInstance != nullptr && world != nullptr) {
            if (camera != nullptr) RwWorldRemoveCamera(world, camera);
            // The engine must not keep a pointer to the world about to be destroyed.
            RwEngineInstance->curWorld = nullptr;
            RwWorldDestroy(world);
        }
        DriverTestCameraDestroy(camera);
        BenchEngineStop(window);
    }

    // Every skeleton bends to its own phase: bone b turns about z by a small angle and
    // sits at its height in the character's world place.
    void Pose() {
        // A fixed step per call, so the sequence of poses does not depend on how fast the machine
        // runs.
        time += 1.0f / 30.0f;
        for (size_t i = 0; i < atomics.size(); ++i) {
            const RwMatrix* place = RwFrameGetLTM(RwAtomicGetFrame(atomics[i]));
            RwMatrix* m = skeletons[i]->pMatrixArray;
            RwReal x = 0.0f;
            for (int b = 0; b < kBones; ++b) {
                const float angle = 0.3f * std::sin(time * 2.0f + 0.4f * (float)i + 0.15f * (float)b);
                const float c = std::cos(angle), s = std::sin(angle);
                RwMatrix local = {};
                local.right = {c, s, 0};
                local.up = {-s, c, 0};
                local.at = {0, 0, 1};
                // The sideways shift adds up along the spine, so upper bones lean further. Each
                // adds at most 0.02 * sin(0.3), about 0.006.
                x += 0.02f * s;
                local.pos = {x, kHeightUnits * b / kBones, 0};
                local.flags = rwMATRIXTYPEORTHONORMAL;
                // The bone's own transform applies first, then the character's place, so the array
                // holds bone-to-world matrices.
                RwMatrixMultiply(&m[b], &local, place);
            }
        }
    }

    // With show false the picture stays in the back buffer, where the constructor reads it before
    // presenting.
    void Frame(bool show = true) {
        if (RwCameraBeginUpdate(camera) == nullptr) return;
        RwRGBA sky = {120, 150, 190, 255};
        RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        for (RwAtomic* a : atomics)
            RwD3D9AtomicRender(a);
        RwCameraEndUpdate(camera);
        if (show) RwCameraShowRaster(camera, nullptr, 0);
        RwResourcesEndFrame();
    }
};

void Run(benchmark::State& state, bool shaders) {
    Scene scene(shaders);
    if (!scene.ok) {
        state.SkipWithError("no window, device or skin pipeline here");
        return;
    }
    // Posing is timed along with drawing in both benchmarks; building the scene is not.
    for (auto _ : state) {
        scene.Pose();
        scene.Frame();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["coverage"] = scene.coverage;
}

void BM_SkinProcessor(benchmark::State& state) { Run(state, false); }
void BM_SkinShader(benchmark::State& state) { Run(state, true); }

// Wall time is used because the rasterizer workers run on other threads, whose work the main
// thread's CPU time would miss.
BENCHMARK(BM_SkinProcessor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkinShader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

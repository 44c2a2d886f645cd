// The flora's two costs: the per-frame ring walk in its worst case, a camera over an empty
// grid that visits every one of the 160,800 cells of the 201 rings (the target is under
// 1 ms), and building a 512 x 512 terrain grid from line queries against a dual-pass
// ground of 8,192 triangles and a colour map, written to "Terrain.dat" (the target is
// under 2 s).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_rgba.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "game/level/props/flora.h"
#include "game/level/scene.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"
#include "support/coll_fixture.h"
#include "tests/fuzz/fuzz_engine.h"

namespace {

// Both the cell count per side and the map width in world units, so one cell, one colour-map pixel
// and one unit coincide.
constexpr int kSide = 512;
constexpr float kCell = 8.0f;
constexpr int kTrianglesPerSector = 512;
constexpr int kRingRadius = 100;

// Shared fixture for both benchmarks. The constructor returns early at the first failed step and
// leaves ok false, so callers must test ok before touching flora or camera; the destructor copes
// with a half-built object.
struct Bench {
    bool ok = false;
    TempTree tree;
    SCENE scene;
    FLORA* flora = nullptr;
    RwCamera* camera = nullptr;
    std::string levelFolder;

    Bench() {
        RwDevice record = {};
        record.gammaCorrection = 1.0f;
        // RenderWare needs plugins attached after engine initialisation but before the engine is
        // opened, hence the callback rather than calls made here.
        if (!fuzz::StartOnLifecycleDevice(record, 0x10000, [] {
                RwWorldPluginAttach();
                RwCollisionPluginAttach();
                RwMatFXPluginAttach();
            }))
            return;
        // A flat ground over [-256, 256] in cells of kCell units, whose one material is
        // dual-pass.
        WorldMesh mesh;
        const float half = kSide / 2.0f;
        // With half = 256 and kCell = 8 each axis takes 64 steps, giving 64 * 64 * 2 = 8,192
        // triangles.
        for (float x = -half; x < half; x += kCell)
            for (float z = -half; z < half; z += kCell) {
                // Both triangles of a cell are wound so that their normals point up, towards +Y.
                mesh.triangles.push_back({RwV3d{x, 0.0f, z}, RwV3d{x, 0.0f, z + kCell}, RwV3d{x + kCell, 0.0f, z}});
                mesh.triangles.push_back(
                    {RwV3d{x, 0.0f, z + kCell}, RwV3d{x + kCell, 0.0f, z + kCell}, RwV3d{x + kCell, 0.0f, z}});
            }
        scene.world = CollReadWorld(WorldMeshBody(mesh, kTrianglesPerSector));
        if (!scene.world || scene.world->matList.numMaterials < 1) return;
        RwMaterial* ground = scene.world->matList.materials[0];
        RwMaterialSetTexture(ground, MakeNamedTexture("grass01"));
        RwMatFXMaterialSetEffects(ground, rwMATFXEFFECTDUAL);

        flora = new FLORA(&scene);
        flora->ringRadius = kRingRadius;
        // Centring the map on the origin lines it up with the ground mesh, which also spans -256
        // to 256.
        flora->mapOriginX = flora->mapOriginZ = -kSide / 2.0f;
        flora->mapWidthX = flora->mapWidthZ = static_cast<float>(kSide);
        flora->cellsX = flora->cellsZ = kSide;
        flora->pixelsPerUnitX = flora->pixelsPerUnitZ = 1.0f;
        // Faint greens of varied intensity: most cells roll for a tree.
        flora->colourMap = RwImageCreate(kSide, kSide, 32);
        if (!flora->colourMap || !RwImageAllocatePixels(flora->colourMap)) return;
        // Rows are stepped by stride, which may exceed the pixel width. Green stays within 0 to
        // 31: x = 3, y = 2 gives (21 + 26) % 32 = 15.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                reinterpret_cast<RwRGBA*>(flora->colourMap->cpPixels + y * flora->colourMap->stride)[x] = {
                    0, static_cast<RwUInt8>((x * 7 + y * 13) % 32), 0, 255};
        RwClump* design = RwClumpCreate();
        flora->treeModels[1].Add(&design);
        if (!flora->CreatePool() || !flora->AllocateCells()) return;

        camera = RwCameraCreate();
        if (!camera) return;
        RwCameraSetFrame(camera, RwFrameCreate());
        levelFolder = tree.win() + "\\";
        ok = true;
    }
    // The flora goes first because it was built with a pointer to scene. The frame is fetched,
    // then detached, before either it or the camera is destroyed.
    ~Bench() {
        delete flora;
        if (camera) {
            RwFrame* frame = RwCameraGetFrame(camera);
            RwCameraSetFrame(camera, nullptr);
            if (frame) RwFrameDestroy(frame);
            RwCameraDestroy(camera);
        }
        if (scene.world) RwWorldDestroy(scene.world);
        scene.world = nullptr;
    }
};

// Built on the first call and kept until exit, so the costly set-up is paid once and both
// benchmarks work on the same cells.
Bench& TheBench() {
    static Bench bench;
    return bench;
}

void BM_FloraUpdateEmptyGrid(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("engine or flora set-up failed");
        return;
    }
    // Emptying the cells outside the timed loop makes the result independent of whether the
    // terrain benchmark has already filled them.
    for (int i = 0; i < kSide * kSide; ++i)
        b.flora->cells[i] = {0.0f, -1};
    for (auto _ : state)
        benchmark::DoNotOptimize(b.flora->Update(b.camera, 0));
    // A fixed figure, not a measurement: 8 * (1 + 2 + ... + 200) = 160,800. Changing kRingRadius
    // means updating it by hand.
    state.counters["candidates"] = 160800;
}
BENCHMARK(BM_FloraUpdateEmptyGrid)->Unit(benchmark::kMicrosecond);

void BM_FloraCreateTerrain512(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("engine or flora set-up failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(b.flora->CreateTerrain(b.levelFolder.c_str()));
    // Counted after timing, from the cells the last iteration left. The exact comparison with 0.0f
    // relies on the ground lying at y = 0; a negative floraId marks a cell without flora.
    int ground = 0, flora = 0;
    for (int i = 0; i < kSide * kSide; ++i) {
        ground += b.flora->cells[i].groundHeight == 0.0f ? 1 : 0;
        flora += b.flora->cells[i].floraId >= 0 ? 1 : 0;
    }
    state.counters["groundCells"] = ground;
    state.counters["floraCells"] = flora;
}
// The iteration count is fixed at two because each pass rebuilds the whole grid, too slow for the
// library's automatic count.
BENCHMARK(BM_FloraCreateTerrain512)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

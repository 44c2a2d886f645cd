// Cost of a level frame's shadows at 800 x 600 on one core: four vehicles (a body and four
// wheels each) on a ground of 12,800 triangles, one of them nearer than 23 units (the extra
// blur pass), the others 30 to 60 units ahead; the vehicles turn a little every frame, so
// that every shadow texture is drawn anew (the worst case). BM_VehicleShadows times the
// render pass (the shadow textures) and the draw into the main view; the goal is under
// 3 ms. "blocks" counts the engine allocations a frame makes (0 in steady state).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_memory.h"
#include "bench/bench_screen.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "game/level/props/shadow_manager.h"
#include "support/coll_fixture.h"
#include "support/model_kit.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kGroundCells = 80;
constexpr int kVehicles = 4;
// Where the vehicles stand, ahead of the camera (which looks along +z from z = -12).
constexpr RwV3d kPlaces[kVehicles] = {
    {0.0f, 1.0f, 0.0f}, {-8.0f, 1.0f, 20.0f}, {10.0f, 1.0f, 35.0f}, {0.0f, 1.0f, 48.0f}};

struct Level {
    RwCamera* camera = nullptr;
    RwWorld* world = nullptr;
    std::unique_ptr<ShadowManager> shadows = std::make_unique<ShadowManager>();
    std::vector<RwClump*> vehicles;
    bool ok = false;

    Level() {
        const auto attach = []() -> RwBool {
            return RwWorldPluginAttach() && RwD3D9WorldAttach() && RwCollisionPluginAttach();
        };
        if (!BenchFullScreenStart(0, kWidth, kHeight, 0x40000, attach, &kBenchCountingMemory)) return;
        std::mt19937 rng(7);
        std::vector<std::array<RwV3d, 3>> ground = CollTerrain(rng, kGroundCells, kGroundCells, 1.0f, 0.0f);
        // The terrain lies in x and y: turned to x and z (two corners swapped to face up).
        for (auto& triangle : ground) {
            for (RwV3d& corner : triangle)
                corner = {corner.x - kGroundCells / 2.0f, corner.z, corner.y - kGroundCells / 4.0f};
            std::swap(triangle[1], triangle[2]);
        }
        world = CollReadWorld(CollWorldBody(ground, 200));
        RwFrame* eye = RwFrameCreate();
        RwMatrix* m = RwFrameGetMatrix(eye);
        m->right = {-1.0f, 0.0f, 0.0f};
        m->up = {0.0f, 0.96f, 0.28f};
        m->at = {0.0f, -0.28f, 0.96f};
        m->pos = {0.0f, 4.0f, -12.0f};
        RwMatrixUpdate(m);
        RwFrameMarkDirty(eye);
        const RwV2d window = {0.5f, 0.375f};
        camera = BenchCamera(eye, kWidth, kHeight, &window, 0.5f, 200.0f);
        if (!world || !camera || !camera->frameBuffer) return;
        ShadowScene scene;
        scene.world = world;
        scene.camera = camera;
        if (shadows->Create(scene) != 1 || !shadows->shadowCamera) return;
        for (const RwV3d& place : kPlaces) {
            RwClump* vehicle = MakePlacementClump(place, 0.0f);
            RwGeometry* body = MakeBoxGeometry({1.0f, 0.6f, 2.2f}, {0.0f, 0.3f, 0.0f}, {90, 30, 30, 255});
            AddAtomic(vehicle, RwClumpGetFrame(vehicle), body);
            RwGeometryDestroy(body);
            for (int w = 0; w < 4; ++w) {
                const RwV3d at = {w % 2 ? 1.0f : -1.0f, -0.5f, w / 2 ? 1.5f : -1.5f};
                RwGeometry* wheel = MakeBoxGeometry({0.2f, 0.4f, 0.4f}, at, {20, 20, 20, 255});
                AddAtomic(vehicle, RwClumpGetFrame(vehicle), wheel);
                RwGeometryDestroy(wheel);
            }
            vehicles.push_back(vehicle);
            if (!shadows->AddVehicleCaster(vehicle, nullptr, 1.0f)) return;
        }
        ok = true;
    }

    ~Level() {
        for (RwClump* vehicle : vehicles)
            RwClumpDestroy(vehicle);
        vehicles.clear();
        shadows.reset();
        if (world) RwWorldDestroy(world);
        BenchEngineStop(nullptr);
    }

    // Turns every vehicle by a degree, so that its shadow texture is drawn anew.
    void Turn() {
        const RwV3d up = {0.0f, 1.0f, 0.0f};
        for (RwClump* vehicle : vehicles) {
            RwFrame* frame = RwClumpGetFrame(vehicle);
            RwMatrixRotate(RwFrameGetMatrix(frame), &up, 1.0f, rwCOMBINEPRE);
            RwFrameMarkDirty(frame);
        }
    }

    void Frame() {
        shadows->RenderPass(nullptr);
        if (!RwCameraBeginUpdate(camera)) return;
        RwRGBA sky = {80, 120, 200, 255};
        RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        shadows->DrawShadows();
        RwCameraEndUpdate(camera);
    }
};

void BM_VehicleShadows(benchmark::State& state) {
    Level level;
    if (!level.ok) {
        state.SkipWithError("no device or level");
        return;
    }
    for (int i = 0; i < 10; ++i) {
        level.Turn();
        level.Frame();
    }
    g_BenchBlocks = 0;
    int64_t frames = 0;
    int pictures = 0, blurs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        level.Turn();
        state.ResumeTiming();
        level.Frame();
        pictures += level.shadows->lastPictures;
        blurs += level.shadows->lastExtraBlurs;
        ++frames;
    }
    if (frames > 0) {
        state.counters["blocks"] = static_cast<double>(g_BenchBlocks) / static_cast<double>(frames);
        state.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(frames);
        state.counters["extra_blurs"] = static_cast<double>(blurs) / static_cast<double>(frames);
    }
}
BENCHMARK(BM_VehicleShadows)->Unit(benchmark::kMillisecond);

}  // namespace

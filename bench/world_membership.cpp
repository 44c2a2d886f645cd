// World membership speed: a world of 1,000 sectors holding 200,000 triangles, with 100 to
// 1,000 atomics that all move every frame. One frame is what a camera's begin-update
// synchronises: every moved atomic re-tied to the sectors its bounds reach, and the moving
// camera's visible-sector list rebuilt. The fitted complexity shows how the cost grows
// with the number of moving atomics (it must be no worse than linear).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "support/world_bytes.h"
#include "tests/fuzz/fuzz_engine.h"

namespace {

constexpr int kCellsX = 40, kCellsZ = 25, kTrianglesPerSector = 200;
constexpr float kHalf = 1000.0f;

RwBool Accept(void*, void*, RwInt32) { return TRUE; }

RwWorld* World() {
    static RwWorld* world = [] {
        RwDevice record = {};
        record.gammaCorrection = 1.0f;
        if (!fuzz::StartOnLifecycleDevice(record, 0, [] { RwWorldPluginAttach(); })) abort();
        RwEngineInstance->stdFunc[rwSTANDARDCAMERABEGINUPDATE] = Accept;
        RwEngineInstance->stdFunc[rwSTANDARDCAMERAENDUPDATE] = Accept;
        RwWorld* w = ReadWorldBytes(GridWorldBody(kCellsX, kCellsZ, kHalf, kTrianglesPerSector));
        if (w == nullptr) abort();
        return w;
    }();
    return world;
}

void Place(RwFrame* frame, RwV3d pos) {
    RwMatrixTranslate(RwFrameGetMatrix(frame), &pos, rwCOMBINEREPLACE);
    RwFrameMarkDirty(frame);
}

void BM_MembershipFrame(benchmark::State& state) {
    RwWorld* world = World();
    const int count = (int)state.range(0);
    std::vector<RwAtomic*> atomics;
    std::vector<RwV3d> positions;
    srand(7);
    for (int i = 0; i < count; ++i) {
        RwAtomic* a = RwAtomicCreate();
        a->boundingSphere = {{0, 0, 0}, 8.0f};
        RwFrame* f = RwFrameCreate();
        const RwV3d p = {(float)(rand() % 1900) - 950.0f, 0.0f, (float)(rand() % 1900) - 950.0f};
        positions.push_back(p);
        Place(f, p);
        RwAtomicSetFrame(a, f);
        RwWorldAddAtomic(world, a);
        atomics.push_back(a);
    }
    RwCamera* camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(camera, cameraFrame);
    RwCameraSetFarClipPlane(camera, 1500.0f);
    RwWorldAddCamera(world, camera);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        // Every atomic moves a few units; the camera moves along x.
        for (int i = 0; i < count; ++i) {
            RwV3d& p = positions[i];
            p.x += (i & 1) ? 3.0f : -3.0f;
            if (p.x > 990.0f) p.x -= 1980.0f;
            if (p.x < -990.0f) p.x += 1980.0f;
            Place(RwAtomicGetFrame(atomics[i]), p);
        }
        Place(cameraFrame, {(float)(frame % 200) - 100.0f, 50.0f, -900.0f});
        RwCameraBeginUpdate(camera);
        RwCameraEndUpdate(camera);
        benchmark::DoNotOptimize(RwCameraGetNumSectorsInFrustum(camera));
    }
    state.counters["visible_sectors"] = (double)RwCameraGetNumSectorsInFrustum(camera);
    state.SetComplexityN(count);
    RwWorldRemoveCamera(world, camera);
    RwCameraDestroy(camera);
    RwFrameDestroy(cameraFrame);
    for (RwAtomic* a : atomics) {
        RwFrame* f = RwAtomicGetFrame(a);
        RwWorldRemoveAtomic(world, a);
        RwAtomicDestroy(a);
        RwFrameDestroy(f);
    }
}
BENCHMARK(BM_MembershipFrame)->Arg(100)->Arg(200)->Arg(500)->Arg(1000)->Complexity(benchmark::oN);

// The camera's share alone: the visible list rebuilt for a moving camera, no atomics.
void BM_CameraVisibleList(benchmark::State& state) {
    RwWorld* world = World();
    RwCamera* camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(camera, cameraFrame);
    RwCameraSetFarClipPlane(camera, 1500.0f);
    RwWorldAddCamera(world, camera);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        Place(cameraFrame, {(float)(frame % 200) - 100.0f, 50.0f, -900.0f});
        RwCameraBeginUpdate(camera);
        RwCameraEndUpdate(camera);
        benchmark::DoNotOptimize(RwCameraGetNumSectorsInFrustum(camera));
    }
    state.counters["visible_sectors"] = (double)RwCameraGetNumSectorsInFrustum(camera);
    RwWorldRemoveCamera(world, camera);
    RwCameraDestroy(camera);
    RwFrameDestroy(cameraFrame);
}
BENCHMARK(BM_CameraVisibleList);

}  // namespace

// Cost of a particle frame at 800 x 600: 20 emitters of 1,000 live particles each
// (20,000 in all), every one updated (gravity, life, tank output) and drawn as a
// camera-facing quad through its emitter's particle tank, additively blended.
//  - BM_ParticleFrame/<workers>: update and draw, with 0 rasterizer workers (one core)
//    or 1 (two cores); the fps counter is frames per second of wall time.
//  - BM_ParticleUpdate: the 20 emitters' updates alone (no camera, no draw).
// The goal is at least 120 frames per second on two cores.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_screen.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kEmitters = 20, kPerEmitter = 1000;
// Each update advances by this fixed step, however long a frame really takes, so the work per
// frame does not depend on the speed of the machine.
constexpr RwReal kStep = 1.0f / 60.0f;

// The constructor starts the engine and builds the emitters, and leaves ok false at the first
// failure, so a caller must test ok before it calls Update or Frame. The destructor takes the same
// things down in reverse: atomics and their frames, the camera, then the engine.
struct Scene {
    RwCamera* camera = nullptr;
    std::vector<RwAtomic*> atomics;
    bool ok = false;

    explicit Scene(int workers) {
        D3D9TestSetThreadCount(workers);
        D3D9TestSetConfig(D3D9TestDefaultConfig());
        static HWND none = nullptr;
        RwD3D9InstallDriver();
        // Plugins extend the engine's object types, so they have to be attached after RwEngineInit
        // and before RwEngineOpen. The chain stops at the first call that fails.
        if (!RwEngineInit(nullptr, 0, 0x40000) || !RwWorldPluginAttach() || !RwD3D9WorldAttach() ||
            !RwPTankPluginAttach() || !RwParticlePluginAttach() || !RwEngineOpen(&none))
            return;
        RwInt32 mode = BenchExclusiveMode(kWidth, kHeight);
        if (mode < 0 || !RwEngineSetVideoMode(mode) || !RwEngineStart()) return;
        // The window has the 4:3 shape of 800 x 600. As half extents at distance 1, it spans 10 x
        // 7.5 units at z = 10, which is 80 pixels a unit, so a 0.08 particle covers about 6.4
        // pixels.
        const RwV2d window = {0.5f, 0.375f};
        camera = BenchCamera(RwFrameCreate(), kWidth, kHeight, &window, 0.5f, 100.0f);
        ok = camera->frameBuffer != nullptr && camera->zBuffer != nullptr && MakeEmitters();
    }

    // Twenty emitters in a 5 x 4 grid at z = 10, each sending 1,000 particles of 0.08 x
    // 0.08 (about 6 x 6 pixels) out of a small box with slow random velocities and a long
    // life, so that all 20,000 stay alive; one batch holds an emitter's whole emission.
    bool MakeEmitters() {
        // Ids and sizes are parallel arrays: entry n of one describes entry n of the other, and
        // the counts 2 and 3 passed below must match their lengths.
        const RwUInt32 emitterIds[] = {rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK};
        const RwInt32 emitterSizes[] = {RwParticleStandardEmitterPropertySize(rwPRTEMITTERSTANDARD),
                                        RwParticleStandardEmitterPropertySize(rwPRTEMITTERPTANK)};
        const RwUInt32 particleIds[] = {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY};
        const RwInt32 particleSizes[] = {16, 12, 12};
        RwParticlePropertyTable* et = RwParticlePropertyTableCreate(2, emitterIds, emitterSizes);
        RwParticlePropertyTable* pt = RwParticlePropertyTableCreate(3, particleIds, particleSizes);
        RwParticleEmitterClass* ec = RwParticleEmitterClassCreate();
        RwParticleClass* pc = RwParticleClassCreate();
        RwParticleEmitterClassSetPropTab(ec, et);
        RwParticleEmitterClassSetCallBack(ec, 1, RwParticleStandardEmitterCallBacks());
        RwParticleClassSetPropTab(pc, pt);
        RwParticleClassSetCallBack(pc, 1, RwParticleStandardParticleCallBacks());
        bool made = true;
        for (int i = 0; i < kEmitters && made; ++i) {
            RwParticleEmitter* e = RwParticleEmitterCreate(ec);
            made = e != nullptr && RwParticleEmitterSetParticleClass(e, pc, kPerEmitter) != nullptr;
            if (!made) break;
            auto* s = static_cast<RwPrtStdEmitter*>(RwParticleEmitterGetProperty(e, rwPRTEMITTERSTANDARD));
            // Seeds run from 1 to 20 and depend only on the index, so the emitters differ from one
            // another but get the same seeds on every run.
            s->seed = 1u + (RwUInt32)i;
            s->maxPrt = kPerEmitter;
            s->emtPrtEmit = kPerEmitter;
            // With steps of 1/60, a gap of a million is about 60 million updates, so no second
            // emission falls inside a run. The equally long prtLife keeps the first one alive.
            s->emtEmitGap = 1.0e6f;
            s->emtSize = {0.3f, 0.3f, 0.3f};
            s->prtLife = 1.0e6f;
            s->prtInitVel = 0.05f;
            s->prtInitDir = {0.0f, 1.0f, 0.0f};
            s->prtInitDirBias = {1.0f, 1.0f, 1.0f};
            s->force = {0.0f, -0.01f, 0.0f};
            s->prtSize = {0.08f, 0.08f};
            s->prtColor = {255, 160, 64, 255};
            RwAtomic* atomic = RwAtomicCreate();
            RwFrame* frame = RwFrameCreate();
            // The column is i % 5 and the row i / 5. For i = 7 that is column 2, row 1, so x = 0
            // and y = -0.75; the last, i = 19, sits at (4, 2.25), still inside the view.
            const RwV3d at = {-4.0f + 2.0f * (RwReal)(i % 5), -2.25f + 1.5f * (RwReal)(i / 5), 10.0f};
            RwMatrixTranslate(RwFrameGetMatrix(frame), &at, rwCOMBINEREPLACE);
            // Writing through the matrix pointer does not tell the frame that it changed; without
            // this mark its world matrix would stay stale.
            RwFrameMarkDirty(frame);
            RwAtomicSetFrame(atomic, frame);
            RwParticleAtomicAddEmitter(atomic, e);
            atomics.push_back(atomic);
        }
        // Reached after a failed creation too, since the loop only breaks. The emitters are still
        // updated later, so this relies on them keeping their own hold on the classes and tables.
        RwParticleEmitterClassDestroy(ec);
        RwParticleClassDestroy(pc);
        RwParticlePropertyTableDestroy(et);
        RwParticlePropertyTableDestroy(pt);
        // The first update emits every particle.
        for (RwAtomic* a : atomics)
            made = made && RwParticleAtomicUpdate(a, &kStep) != nullptr;
        // The size test comes first, so atomics[0] exists when it is read. Only the first
        // emitter's particle count is checked.
        return made && (int)atomics.size() == kEmitters &&
               RwParticleAtomicGetEmitter(atomics[0])->numPrt == kPerEmitter;
    }

    ~Scene() {
        for (RwAtomic* a : atomics) {
            // Destroying an atomic does not destroy its frame, so the frame is fetched and
            // detached first, then freed on its own.
            RwFrame* frame = RwAtomicGetFrame(a);
            RwAtomicSetFrame(a, nullptr);
            RwAtomicDestroy(a);
            RwFrameDestroy(frame);
        }
        DriverTestCameraDestroy(camera);
        BenchEngineStop(nullptr);
    }

    bool Update() {
        for (RwAtomic* a : atomics)
            if (RwParticleAtomicUpdate(a, &kStep) == nullptr) return false;
        return true;
    }

    void Frame() {
        // The update comes before the draw, so the picture shows this step's particles.
        Update();
        RwCameraBeginUpdate(camera);
        RwRGBA black = {0, 0, 0, 255};
        RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        // The atomics were never added to a world, so their render callback is called directly. It
        // has to run between RwCameraBeginUpdate and RwCameraEndUpdate.
        for (RwAtomic* a : atomics)
            RwParticleAtomicRenderCallBack(a);
        RwCameraEndUpdate(camera);
        RwCameraShowRaster(camera, nullptr, 0);
    }
};

void BM_ParticleFrame(benchmark::State& state) {
    Scene s((int)state.range(0));
    if (!s.ok) {
        state.SkipWithError("the engine or the emitters did not start at 800 x 600");
        return;
    }
    for (auto _ : state)
        s.Frame();
    // kIsRate divides the iteration count by the measured time: 240 frames in 2 seconds give 120.
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["particles"] = kEmitters * kPerEmitter;
}
// Wall time is needed because the main thread's CPU time leaves out work done on a rasterizer
// worker.
BENCHMARK(BM_ParticleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleUpdate(benchmark::State& state) {
    Scene s(0);
    if (!s.ok) {
        state.SkipWithError("the engine or the emitters did not start at 800 x 600");
        return;
    }
    // Consuming the result keeps the compiler from treating the update as unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Update());
    // Without UseRealTime this rate is taken over the main thread's CPU time, unlike fps above.
    state.counters["ups"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

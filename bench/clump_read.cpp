// Model loading speed: reading a clump of 50 atomics and 100,000 triangles from a memory
// stream (megabytes and triangles per second), rebuilding its mesh headers as strips, and
// the strip generator alone on one material's 10,000 and 100,000 triangles (which must
// scale linearly).

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_plugin.h"
#include "support/clump_writer.h"
#include "support/model_builder.h"
#include "tests/fuzz/fuzz_engine.h"

namespace {

constexpr int kAtomics = 50, kTriangles = 100000;

// Starts the engine on the first call and keeps the result for the whole process, so a failed
// start is not tried again. Each benchmark calls it before it touches a clump or geometry.
bool Engine() {
    static const bool started = [] {
        RwDevice record = {};
        record.gammaCorrection = 1.0f;
        return fuzz::StartOnLifecycleDevice(record, 0x10000, [] { RwModelPluginAttach(); });
    }();
    return started;
}

// Builds the model once, on the first call, and needs a started engine for that. The returned
// bytes live until the program ends, so streams may point into them.
const std::vector<uint8_t>& ModelFile(int* triangles) {
    static int count = 0;
    static const std::vector<uint8_t> file = [] {
        RwClump* clump = MakeLargeClump(kAtomics, kTriangles);
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void*) {
                // The count comes from the geometries themselves, not from kTriangles. It is
                // static so that this captureless callback can reach it and later calls can still
                // report it.
                count += a->geometry->numTriangles;
                return a;
            },
            nullptr);
        std::vector<uint8_t> bytes = WriteClumpFile(clump);
        RwClumpDestroy(clump);
        return bytes;
    }();
    *triangles = count;
    return file;
}

// Returns null when the file holds no clump chunk or the read fails; otherwise the caller must
// destroy the clump. The cast only satisfies the stream's field type, as the stream is opened for
// reading.
RwClump* ReadClump(const std::vector<uint8_t>& file) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(file.data()), (RwUInt32)file.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwUInt32 length = 0, version = 0;
    RwClump* clump = RwStreamFindChunk(stream, rwCHUNKCLUMP, &length, &version) ? RwClumpStreamRead(stream) : nullptr;
    RwStreamClose(stream, nullptr);
    return clump;
}

void BM_ClumpStreamRead(benchmark::State& state) {
    if (!Engine()) return state.SkipWithError("engine did not start");
    int triangles = 0;
    const std::vector<uint8_t>& file = ModelFile(&triangles);
    for (auto _ : state) {
        RwClump* clump = ReadClump(file);
        if (clump == nullptr) return state.SkipWithError("read failed");
        // Destroying the clump is kept out of the timing, yet has to happen in each iteration or
        // the models would pile up in memory.
        state.PauseTiming();
        RwClumpDestroy(clump);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
    state.SetItemsProcessed((int64_t)state.iterations() * triangles);
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_ClumpStreamRead)->Unit(benchmark::kMillisecond);

void BM_ClumpMeshHeaderStrips(benchmark::State& state) {
    if (!Engine()) return state.SkipWithError("engine did not start");
    int triangles = 0;
    RwClump* clump = ReadClump(ModelFile(&triangles));
    if (clump == nullptr) return state.SkipWithError("read failed");
    for (auto _ : state) {
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void*) {
                // Locking the triangles discards the mesh header and unlocking builds it again, so
                // each iteration repeats the full work on the same clump.
                RwGeometryLock(a->geometry, rwGEOMLOCKTRIANGLES);
                RwGeometryUnlock(a->geometry);
                return a;
            },
            nullptr);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * triangles);
    RwClumpDestroy(clump);
}
BENCHMARK(BM_ClumpMeshHeaderStrips)->Unit(benchmark::kMillisecond);

// One material's triangles as a grid; the argument is the triangle count.
void BM_StripGeneration(benchmark::State& state) {
    if (!Engine()) return state.SkipWithError("engine did not start");
    const int triangles = (int)state.range(0);
    // A grid cell has two triangles: 100,000 gives 250 by 200 cells and 10,000 gives 100 by 50.
    // The division drops a remainder for other counts, which is why the items below use the
    // geometry's own number.
    const int w = triangles >= 100000 ? 250 : 100, h = triangles / (2 * w);
    RwGeometry* g = MakeGridGeometry(w, h, 1, true, false);
    for (auto _ : state) {
        RwGeometryLock(g, rwGEOMLOCKTRIANGLES);
        RwGeometryUnlock(g);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * g->numTriangles);
    RwGeometryDestroy(g);
}
BENCHMARK(BM_StripGeneration)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of the point and direction transform routines and the matrix multiply: each
// processor-specific set against the portable routines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/rw_cpu_routines.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"

namespace {

// Times transform and matrix-multiply routines on identical data, so that differences come from
// the routine alone. Fixture holds one matrix twice, at an aligned and at a misaligned address,
// plus input and output arrays. Each benchmark template takes the routine as a template argument,
// builds a Fixture outside the timed loop and keeps the results observable so the work is not
// optimised away. The registrations at the end pair each template with the routines to compare.
struct Fixture {
    alignas(16) RwMatrix aligned;
    alignas(16) uint8_t unalignedStorage[64 + 16];
    RwMatrix* unaligned;
    std::vector<RwV3d> in, out;
    explicit Fixture(int count) : in(count), out(count) {
        // Only the four vectors are assigned below, so this gives the matrix's remaining words a
        // defined value.
        std::memset(&aligned, 0, sizeof(aligned));
        aligned.right = RwV3d{0.8f, -0.6f, 0.1f};
        aligned.up = RwV3d{0.6f, 0.8f, -0.3f};
        aligned.at = RwV3d{-0.1f, 0.3f, 1.0f};
        aligned.pos = RwV3d{12.5f, -3.25f, 100.0f};
        // The storage is 16-byte aligned, so an offset of 4 keeps the address a valid float
        // address but never a 16-byte boundary. The 16 spare bytes leave room for the shift.
        unaligned = reinterpret_cast<RwMatrix*>(unalignedStorage + 4);
        std::memcpy(unaligned, &aligned, sizeof(RwMatrix));
        for (int i = 0; i < count; ++i)
            in[i] = RwV3d{i * 0.5f, 1.0f - i * 0.25f, 3.0f + i};
    }
};

// Aligned selects which copy of the matrix is passed; the values are the same, so two runs of one
// routine differ only in the matrix's address.
template <RwV3dTransformPointsFunc Fn, bool Aligned>
void BM_TransformPoints(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    const RwMatrix* m = Aligned ? &f.aligned : f.unaligned;
    for (auto _ : state) {
        Fn(f.out.data(), f.in.data(), static_cast<int32_t>(f.in.size()), m);
        // Makes the compiler assume the output array is read, so the stores must really happen in
        // every pass.
        benchmark::ClobberMemory();
    }
    // Counts points and not calls: with 1024 points, each iteration adds 1024 items, which makes
    // rates comparable between batch sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <RwV3dTransformVectorsFunc Fn>
void BM_TransformVectors(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Fn(f.out.data(), f.in.data(), static_cast<int32_t>(f.in.size()), &f.aligned);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <RwV3dTransformPointFunc Fn>
void BM_TransformOnePoint(benchmark::State& state) {
    Fixture f(1);
    RwV3d p = f.in[0];
    for (auto _ : state) {
        // Source and destination are the same point, so each call needs the result of the one
        // before. This measures latency, and requires routines that work in place.
        Fn(&p, &p, &f.aligned);
        benchmark::DoNotOptimize(p);
    }
}

template <RwMatrixMultiplyFunc Fn>
void BM_MatrixMultiply(benchmark::State& state) {
    Fixture f(1);
    RwMatrix a = f.aligned, b = f.aligned, dst;
    b.pos = RwV3d{1, 2, 3};
    for (auto _ : state) {
        Fn(&dst, &a, &b);
        benchmark::DoNotOptimize(dst);
        // Feeds the result into the next multiply, so the iterations form a chain. The factor 1e-3
        // keeps the value from building up.
        a.pos.x = dst.pos.x * 1e-3f;
    }
}

}  // namespace

// The batch of 16 shows how much the fixed cost per call weighs, while 1024 shows mostly the cost
// per point.
BENCHMARK(BM_TransformPoints<RwV3dTransformPointsPortable, true>)->Name("points/portable")->Arg(16)->Arg(1024);
BENCHMARK(BM_TransformPoints<RwV3dTransformPointsSSE, true>)->Name("points/sse_pair/aligned")->Arg(16)->Arg(1024);
// Same routine and batch size as the aligned run of 1024, so the gap between the two is the price
// of a misaligned matrix.
BENCHMARK(BM_TransformPoints<RwV3dTransformPointsSSE, false>)->Name("points/sse_pair/unaligned")->Arg(1024);
BENCHMARK(BM_TransformPoints<RwV3dTransformPointsSSE2, true>)->Name("points/sse_scalar/aligned")->Arg(16)->Arg(1024);
BENCHMARK(BM_TransformPoints<RwV3dTransformPointsX87, true>)->Name("points/x87")->Arg(16)->Arg(1024);
BENCHMARK(BM_TransformVectors<RwV3dTransformVectorsPortable>)->Name("vectors/portable")->Arg(1024);
BENCHMARK(BM_TransformVectors<RwV3dTransformVectorsSSE>)->Name("vectors/sse_pair")->Arg(1024);
BENCHMARK(BM_TransformVectors<RwV3dTransformVectorsSSE2>)->Name("vectors/sse_scalar")->Arg(1024);
BENCHMARK(BM_TransformVectors<RwV3dTransformVectorsX87>)->Name("vectors/x87")->Arg(1024);
// These take no size argument, as each iteration handles exactly one point.
BENCHMARK(BM_TransformOnePoint<RwV3dTransformPointPortable>)->Name("point/portable");
BENCHMARK(BM_TransformOnePoint<RwV3dTransformPointSSE>)->Name("point/sse_pair");
BENCHMARK(BM_TransformOnePoint<RwV3dTransformPointSSE2>)->Name("point/sse_scalar");
BENCHMARK(BM_TransformOnePoint<RwV3dTransformPointX87>)->Name("point/x87");
BENCHMARK(BM_MatrixMultiply<RwMatrixMultiplyPortable>)->Name("multiply/portable");
BENCHMARK(BM_MatrixMultiply<RwMatrixMultiplyX87>)->Name("multiply/x87");

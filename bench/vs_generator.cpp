// Vertex-shader generation: writing and assembling one shader, and a cache hit.
#include <benchmark/benchmark.h>

#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "platform/d3dx9/d3dx9.h"

namespace {

void SetUpGenerator() {
    D3DCAPS9 caps = {};
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    RwD3D9VSSetUpFromCaps(&caps);
}

// A skinned mesh with two weights, one directional and two point lights, a UV
// set, material colour, linear fog and a sphere environment map.
const RwD3D9VSDesc kSkinned = 0x21u | (0x10u << 8) | (0xA4u << 16) | (((2u << 2) | 1u) << 24);

void BM_GenerateAndAssemble(benchmark::State& state) {
    SetUpGenerator();
    static char text[16384];
    RwD3D9VSConstantRecord record;
    for (auto _ : state) {
        size_t n = RwD3D9VSGenerateText(kSkinned, &record, text, sizeof(text));
        LPD3DXBUFFER code = nullptr;
        D3DXAssembleShader(text, (UINT)n, nullptr, nullptr, D3DXSHADER_SKIPOPTIMIZATION, &code, nullptr);
        benchmark::DoNotOptimize(code);
        if (code != nullptr) code->Release();
    }
}
BENCHMARK(BM_GenerateAndAssemble)->Unit(benchmark::kMicrosecond);

// Alternating between two cached descriptors so the binary search answers.
void BM_CacheHit(benchmark::State& state) {
    RwD3D9VSOpen();
    SetUpGenerator();
    RwD3D9VSConstantRecord record;
    const RwD3D9VSDesc other = kSkinned ^ 0x01u;
    RwD3D9VSGetShader(kSkinned, &record);
    RwD3D9VSGetShader(other, &record);
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RwD3D9VSGetShader(flip ? kSkinned : other, &record));
        flip = !flip;
    }
    RwD3D9VSCacheFlush();
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

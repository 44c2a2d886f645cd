// Reading DDS files whose format the device holds: 64 DXT1 files of 256 x 256 with full
// mip chains, read one after another from memory streams straight into managed device
// textures, against a plain memcpy of the same bytes. The direct path does no per-pixel
// work, so it should stay within a small factor of the copy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/d3d9/d3d9_dds.h"
#include "engine/d3d9/d3d9_device.h"
#include "tests/engine/d3d9/dds_writer.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

constexpr int kFiles = 64;
constexpr RwUInt32 kSide = 256;

struct Files {
    std::vector<std::vector<RwUInt8>> files;
    bool ok = false;

    Files() {
        D3D9TestSetThreadCount(0);
        D3D9TestSetConfig(D3D9TestDefaultConfig());
        static HWND none = nullptr;
        RwD3D9InstallDriver();
        if (!RwEngineInit(nullptr, 0, 0x10000) || !RwEngineOpen(&none) || !RwEngineSetVideoMode(0) || !RwEngineStart())
            return;
        DdsLayout layout;
        layout.width = layout.height = kSide;
        layout.format = {0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0};
        layout.mipCount = 9;
        for (int f = 0; f < kFiles; ++f) {
            std::vector<RwUInt8> file = DdsHeader(layout);
            for (RwUInt32 level = 0; level < 9; ++level) {
                const RwUInt32 blocks = std::max(1u, (kSide >> level) / 4);
                for (RwUInt32 b = 0; b < blocks * blocks; ++b) {
                    // Opaque blocks (c0 > c1) so that the cut-out scan reads every level.
                    const RwUInt8 block[8] = {0x00, 0xF8, (RwUInt8)b, 0x00, (RwUInt8)f, 0x1B, 0x6C, 0xE4};
                    file.insert(file.end(), block, block + 8);
                }
            }
            files.push_back(std::move(file));
        }
        ok = true;
    }
};

Files& Shared() {
    static Files files;
    return files;
}

void BM_ReadDXT1Files(benchmark::State& state) {
    Files& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no device");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        for (std::vector<RwUInt8>& file : f.files) {
            RwStreamMemory mem = {file.data(), (RwUInt32)file.size()};
            RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
            RwRaster* raster = RwD3D9DDSRasterRead(stream);
            RwStreamClose(stream, &mem);
            if (raster == nullptr) {
                state.SkipWithError("read failed");
                return;
            }
            RwRasterDestroy(raster);
            bytes += file.size();
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_ReadDXT1Files)->Unit(benchmark::kMillisecond);

void BM_CopySameBytes(benchmark::State& state) {
    Files& f = Shared();
    std::vector<RwUInt8> target(f.files.empty() ? 0 : f.files[0].size());
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::vector<RwUInt8>& file : f.files) {
            std::memcpy(target.data(), file.data(), file.size());
            benchmark::DoNotOptimize(target.data());
            bytes += file.size();
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

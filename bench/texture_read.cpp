// Texture loading: (a) a dictionary of 64 textures of 256 x 256 DXT1 with full mip
// chains read from a memory stream, against a plain memcpy of the same bytes (native
// bodies go straight into the locked levels, so the read should run at least at half
// the copy's speed); (b) the same number of 256 x 256 PNG files read by name through
// the texture read callback, against libpng decoding the same files by itself.

#include <benchmark/benchmark.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "support/txd_writer.h"

namespace {

constexpr int kTextures = 64;
constexpr int kSide = 256;

// Turns an absolute host path into one on the engine's C: drive: /tmp/a.png becomes C:\tmp\a.png.
// The drive matches the file system that Engine registers.
std::string EnginePath(const std::string& host) {
    std::string w = "C:";
    for (char c : host)
        w += c == '/' ? '\\' : c;
    return w;
}

// The engine on the software device, with the texture module, PNG files and a folder
// of PNG images on the image path.
struct Engine {
    std::string folder;
    bool ok = false;
    Engine() {
        RwD3D9InstallDriver();
        // Stays null, as nothing is shown on a window here; static keeps the address valid after
        // the constructor returns.
        static void* window = nullptr;
        if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, 0x10000) || !RwEngineOpen(&window) ||
            !RwEngineSetVideoMode(0) || !RwEngineStart())
            return;
        if (!RwFileSystemManagerOpen(4)) return;
        RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
        if (fs == nullptr || !RwFileSystemManagerRegister(fs)) return;
        RwFileSystemManagerSetDefault(fs);
        RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
        // The process id keeps two simultaneous runs from sharing a folder, which the destructor
        // of either would delete.
        folder =
            (std::filesystem::temp_directory_path() / ("texture_read_bench_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
        // The path is put directly before the file name, so it needs the closing backslash.
        RwImageSetPath((EnginePath(folder) + "\\").c_str());
        RwImage* image = RwImageCreate(kSide, kSide, 32);
        RwImageAllocatePixels(image);
        for (int t = 0; t < kTextures; ++t) {
            // Each texture gets its own pattern through t, and the casts wrap: x = 250 with t = 10
            // stores red 4. Rows are stepped by the stride in bytes, not by the width.
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = {
                        (RwUInt8)(x + t), (RwUInt8)(y * 3), (RwUInt8)((x ^ y) + t * 5), 255};
            RwImageWritePNG(image, EnginePath(folder + "/tex" + std::to_string(t) + ".png").c_str());
        }
        RwImageDestroy(image);
        ok = true;
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    ~Engine() {
        RwFileSystemManagerClose();
        RwEngineClose();
        RwEngineTerm();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The engine starts on the first call and lives until the program exits, so the benchmarks share
// one start and one set of PNG files. Each calls this before its loop, which keeps the start out
// of the timing.
Engine& TheEngine() {
    static Engine engine;
    return engine;
}

std::vector<RwUInt8> Dxt1Dictionary() {
    std::vector<std::vector<RwUInt8>> bodies;
    for (int t = 0; t < kTextures; ++t) {
        NativeBodyDesc s;
        s.name = "tex" + std::to_string(t);
        s.format = 0x8000;  // mip-mapped
        s.d3dFormat = D3DFMT_DXT1;
        s.width = s.height = kSide;
        s.depth = 4;
        // From 256 down to 1 is nine levels.
        s.levels = 9;
        s.flags = 0x08;
        for (int level = 0; level < 9; ++level) {
            // DXT1 stores each 4 x 4 block in 8 bytes, and the 2 x 2 and 1 x 1 levels still take a
            // whole block. The levels run from 32,768 bytes down to 8, in all 43,704 a texture and
            // about 2.8 million for the dictionary.
            const int blocks = std::max(1, (kSide >> level) / 4);
            std::vector<RwUInt8> data((size_t)blocks * blocks * 8);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = (RwUInt8)(i * 31 + t);
            s.levelData.push_back(std::move(data));
        }
        bodies.push_back(NativeBodyBytes(s));
    }
    return TxdFromBodies(bodies);
}

void BM_DictionaryDxt1FromMemory(benchmark::State& state) {
    if (!TheEngine().ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    const std::vector<RwUInt8> bytes = Dxt1Dictionary();
    for (auto _ : state) {
        RwTexDictionary* dict = TxdRead(bytes);
        if (dict == nullptr) {
            state.SkipWithError("read failed");
            return;
        }
        // Only the read is timed, so the destruction happens with the clock stopped.
        state.PauseTiming();
        RwTexDictionaryDestroy(dict);
        state.ResumeTiming();
    }
    // The rate counts the same bytes as the memcpy benchmark, so the two can be compared directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_DictionaryDxt1FromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DictionaryDxt1Memcpy(benchmark::State& state) {
    const std::vector<RwUInt8> bytes = Dxt1Dictionary();
    // Allocated and zeroed before the loop, so the first touch of its pages is not timed.
    std::vector<RwUInt8> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // Together with the clobber this stops the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_DictionaryDxt1Memcpy)->Unit(benchmark::kMillisecond);

void BM_PngThroughReadCallback(benchmark::State& state) {
    if (!TheEngine().ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    for (auto _ : state) {
        for (int t = 0; t < kTextures; ++t) {
            RwTexture* texture = RwTextureRead(("tex" + std::to_string(t)).c_str(), nullptr);
            if (texture == nullptr) {
                state.SkipWithError("read failed");
                return;
            }
            // Released at once, so that the next round decodes the file again instead of finding a
            // loaded texture. The release is part of the time here.
            RwTextureDestroy(texture);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kTextures);
}
BENCHMARK(BM_PngThroughReadCallback)->Unit(benchmark::kMillisecond);

// Needs the engine only because its constructor writes the PNG files; decoding uses the host path
// and bypasses the engine's file system.
void BM_PngLibpngDecode(benchmark::State& state) {
    if (!TheEngine().ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::vector<RwUInt8> pixels((size_t)kSide * kSide * 4);
    for (auto _ : state) {
        for (int t = 0; t < kTextures; ++t) {
            png_image image;
            // libpng's simplified API requires a cleared structure with its version set before
            // reading begins.
            std::memset(&image, 0, sizeof(image));
            image.version = PNG_IMAGE_VERSION;
            const std::string path = TheEngine().folder + "/tex" + std::to_string(t) + ".png";
            if (!png_image_begin_read_from_file(&image, path.c_str())) {
                state.SkipWithError("libpng could not open the file");
                return;
            }
            // Set between the two calls: the header has been read by then, and the finishing call
            // converts to this format. Four bytes a pixel match the size of the buffer, and a row
            // stride of 0 means tightly packed rows.
            image.format = PNG_FORMAT_RGBA;
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    // Counts files, as the callback benchmark does, so both report textures per second.
    state.SetItemsProcessed((int64_t)state.iterations() * kTextures);
}
BENCHMARK(BM_PngLibpngDecode)->Unit(benchmark::kMillisecond);

}  // namespace

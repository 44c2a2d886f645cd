// Writing the whole sample data tree into a temporary folder, as `sample_data <folder>`
// does: the engine on the stand-in device, every model, world, dictionary, image and
// settings file. Reported per tree written, with "tree_bytes" the tree's size on disk; the
// goal is under 10 s and under 30 MB.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "support/temp_tree.h"
#include "tools/sample_data/sample_tree.h"

namespace {

void SampleTreeWriteAll(benchmark::State& state) {
    if (!SampleEngineStart()) {
        state.SkipWithError("the engine could not be started");
        return;
    }
    TempTree tree;
    double bytes = 0;
    for (auto _ : state) {
        if (!SampleTreeWrite(tree.host())) {
            state.SkipWithError("the tree could not be written");
            break;
        }
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.host()))
        if (entry.is_regular_file()) bytes += (double)entry.file_size();
    state.counters["tree_bytes"] = bytes;
    SampleEngineStop();
}

}  // namespace

BENCHMARK(SampleTreeWriteAll)->Unit(benchmark::kMillisecond);

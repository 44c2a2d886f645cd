// Level teardown of the object registries: OBJECT::DestroyAll of 5,000 objects that sit in
// the update, think and render lists and the prop targets, each taken out of every list as
// it goes. Target: under 50 ms. Measured with the log off (the registry work alone) and
// with the log writing to a file, as in the game.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/log.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr int kObjects = 5000;

void Populate(SCENE* scene) {
    for (int i = 0; i < kObjects; ++i) {
        auto* object = new OBJECT(scene);
        object->enabled = 1;
        object->AddToUpdateList(1);
        if (i % 2) object->AddToThinkList(1);
        if (i % 4 == 0) object->AddToRenderList(1);
        if (i % 8 == 0) {
            object->target.clump = reinterpret_cast<RwClump*>(static_cast<uintptr_t>(i + 1) * 16);
            TargetRecord* record = &object->target;
            g_PropTargets.Add(&record);
        }
    }
}

void BM_DestroyAll(benchmark::State& state) {
    const bool logging = state.range(0) != 0;
    TempTree tree;
    const int savedEnabled = g_LoggingEnabled;
    char savedPath[sizeof(g_LogPath)];
    std::snprintf(savedPath, sizeof(savedPath), "%s", g_LogPath);
    std::snprintf(g_LogPath, sizeof(g_LogPath), "%s/Brackwell.log", tree.host().c_str());
    SCENE scene;
    for (auto _ : state) {
        state.PauseTiming();
        g_LoggingEnabled = 0;
        Populate(&scene);
        g_LoggingEnabled = logging ? 1 : 0;
        state.ResumeTiming();
        OBJECT::DestroyAll();
        benchmark::DoNotOptimize(g_ObjectCount);
    }
    g_LoggingEnabled = savedEnabled;
    std::snprintf(g_LogPath, sizeof(g_LogPath), "%s", savedPath);
    state.SetLabel(logging ? "log on" : "log off");
}

}  // namespace

BENCHMARK(BM_DestroyAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

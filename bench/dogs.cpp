// Cost of the farm dogs in a level frame: 20 dogs made by the loader from 20 looping paths
// on a flat world with a physics universe, all inside the camera's 100.0 and walking. One
// frame is every dog's Update (the AI) and one PreUpdate (the walking step) on one core;
// "blocks" and "news" count the engine's and the C++ allocations a frame makes (the goal
// is 0). The dogs are part of the farm frame (bench/creature_frames.cpp) that also walks
// 204 chickens and chases with 4 three-headed dogs.

#include "bench/creature_bench.h"

namespace {

void BM_DogFrame(benchmark::State& state) {
    CreatureStage stage;
    if (!stage.Start() || !stage.Ground(FlatGround(100.0f)) || !stage.Universe({})) {
        state.SkipWithError("engine, ground or universe not made");
        return;
    }
    stage.Player({.asPlayer = false});
    const std::vector<DOG*> dogs = MakeDogs(stage);
    if (dogs.empty()) {
        state.SkipWithError("dogs not created");
        return;
    }
    // Settle: every dog comes into the world near the camera and starts walking.
    SettleCreatures(dogs, 10);
    RunCreatureFrames(state, [&]() { UpdateThenWalk(dogs); });
    state.counters["walking"] = CountWhere(dogs, [](const DOG* d) { return d->inWorld && d->controls.move != 0.0f; });
}
BENCHMARK(BM_DogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

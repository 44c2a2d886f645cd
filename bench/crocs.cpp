// Cost of the crocodiles in a swamp frame: 10 crocodiles made by the loader from ten
// placements on a ring of 25 about the player on a flat world with a physics universe, all
// inside the camera's 100.0 and patrolling (the player is within their 50.0 and out of their
// chase). One frame is every crocodile's Update (the AI, the prey search) and one PreUpdate
// (the swimming step) on one core; "blocks" and "news" count the engine's and the C++
// allocations a frame makes (the goal is 0). The crocodiles are part of the swamp frame
// (bench/creature_frames.cpp).

#include "bench/creature_bench.h"

namespace {

constexpr int kCrocs = 10;

void BM_CrocFrame(benchmark::State& state) {
    CreatureStage stage;
    if (!stage.Start() || !stage.Ground(FlatGround(100.0f)) || !stage.Universe({})) {
        state.SkipWithError("engine, ground or universe not made");
        return;
    }
    stage.Player({.at = {0.0f, 1.0f, 0.0f}, .health = 1.0e9f});
    const std::vector<CROC*> crocs = MakeCrocs(stage, kCrocs, {0.0f, 1.0f, 0.0f}, 25.0f);
    if (crocs.empty()) {
        state.SkipWithError("crocodiles not created");
        return;
    }
    // Settle: every crocodile comes into the world near the camera and sets off on its patrol.
    SettleCreatures(crocs, 10);
    RunCreatureFrames(state, [&]() { UpdateThenWalk(crocs); });
    state.counters["swimming"] =
        CountWhere(crocs, [](const CROC* c) { return c->inWorld && c->controls.move != 0.0f; });
}
BENCHMARK(BM_CrocFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

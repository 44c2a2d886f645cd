// Cost of the three-headed hounds in a frame: four hounds made from a hound model on a
// gently uneven ground with a physics universe, all near the camera and chasing the player
// on foot, who stands among them. One frame is every hound's Update (the AI, the wall probe
// ahead included) and one PreUpdate (the walking step) on one core; "blocks" and "news"
// count the engine's and the C++ allocations a frame makes (the goal is 0).

#include "bench/creature_bench.h"

namespace {

constexpr int kHounds = 4;

void BM_CerebrusChase(benchmark::State& state) {
    CreatureStage stage;
    // 80 by 80 units; the player is bitten all along, never dead.
    if (!stage.Start() || !stage.Ground(UnevenGround(11, 20)) ||
        !stage.Universe({.bodyLimit = 50, .bound = {500.0f, 500.0f, 500.0f}})) {
        state.SkipWithError("engine, ground or universe not made");
        return;
    }
    stage.Player({.at = {0.0f, 1.0f, 0.0f}, .health = 1e9f});
    std::vector<CEREBRUS*> hounds;
    if (!MakeHounds(stage, kHounds, {0.0f, 1.0f, 0.0f}, &hounds)) {
        state.SkipWithError("hounds not created");
        return;
    }
    // Settle: every hound passes its presence test and starts its charge.
    SettleCreatures(hounds, 10);
    RunCreatureFrames(state, [&]() { UpdateThenWalk(hounds); });
    state.counters["engaged"] = CountWhere(hounds, [](const CEREBRUS* h) { return h->engaged; });
}
BENCHMARK(BM_CerebrusChase)->Unit(benchmark::kMicrosecond);

}  // namespace

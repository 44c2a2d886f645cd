// Cost of the ghost soldiers in a level frame: 30 ghosts made by the loader from ten herd
// placements on a flat world with a physics universe, all inside the camera's 100.0 and
// chasing the player on foot, so every one runs both obstacle probes ahead of it (the
// collision world's and the bodies' of the other clumps) each frame. One frame is every
// ghost's Update (the AI) and one PreUpdate (the walking step) on one core; "blocks" and
// "news" count the engine's and the C++ allocations a frame makes (the goal is 0). The
// ghosts are part of the swamp frame (bench/creature_frames.cpp) that also holds 300
// physics props, 10 crocodiles and 5 dragonflies.

#include "bench/creature_bench.h"

namespace {

void BM_GhostFrame(benchmark::State& state) {
    CreatureStage stage;
    if (!stage.Start() || !stage.Ground(FlatGround(100.0f)) || !stage.Universe({.ragdolls = 40, .volumes = 40})) {
        state.SkipWithError("engine, ground or universe not made");
        return;
    }
    stage.Player({.asPlayer = false, .health = 1.0e9f});
    const std::vector<CONFEDERATE*> ghosts = MakeGhosts(stage, {0.0f, 0.0f, 0.0f});
    if (ghosts.empty()) {
        state.SkipWithError("ghosts not created");
        return;
    }
    // Settle: every ghost comes into the world near the camera and starts its chase.
    SettleCreatures(ghosts, 10);
    RunCreatureFrames(state, [&]() { UpdateThenWalk(ghosts); });
    state.counters["chasing"] = CountWhere(ghosts, [](const CONFEDERATE* g) { return g->inWorld && g->chasing; });
}
BENCHMARK(BM_GhostFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

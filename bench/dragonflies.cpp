// Cost of the giant dragonflies in a level frame: 5 dragonflies made by the loader from 5
// looping paths over a flat world, the player standing so that three of them attack him
// (flying at him, hopping, turning to face him) and two cruise their loops. One frame is
// every dragonfly's Update on one core (they have no physics step); "blocks" and "news"
// count the engine's and the C++ allocations a frame makes (the goal is 0: an attack itself,
// every 2.5 s or more, launches a projectile, so the attack timers are held off here).
// The dragonflies are part of the swamp frame (bench/creature_frames.cpp) of ghosts,
// crocodiles and props.

#include "bench/creature_bench.h"

namespace {

void BM_DragonflyFrame(benchmark::State& state) {
    CreatureStage stage;
    if (!stage.Start() || !stage.Ground(FlatGround(200.0f))) {
        state.SkipWithError("engine or ground not made");
        return;
    }
    // Within 50.0 of the first three loops.
    stage.Player({.playerKind = false, .at = {15.0f, 1.0f, 20.0f}, .matrixUpdated = true});
    stage.GameMode();
    const std::vector<DRAGONFLY*> dragonflies = MakeDragonflies(stage);
    if (dragonflies.empty()) {
        state.SkipWithError("dragonflies not created");
        return;
    }
    // Settle: the near ones close in on the player and start hopping.
    for (int frame = 0; frame < 300; ++frame) {
        HoldDragonflyAttacks(dragonflies);
        for (DRAGONFLY* d : dragonflies)
            d->Update(kCreatureStep);
    }
    RunCreatureFrames(state, [&]() {
        HoldDragonflyAttacks(dragonflies);
        for (DRAGONFLY* d : dragonflies)
            d->Update(kCreatureStep);
    });
    state.counters["attacking"] = CountWhere(dragonflies, [](const DRAGONFLY* d) { return d->attacking; });
}
BENCHMARK(BM_DragonflyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Cost of the chickens in a farm frame: 204 hatched chickens (six on each of 34 looping
// paths) walking their paths on a flat world with a physics universe, all inside the
// camera's reach and the player out of their reach. One frame is every chicken's Update
// (the AI) and one PreUpdate (the walking step) on one core. And 200 chickens still in
// their eggs, whose frame is their Updates alone; the goal is under 0.1 ms. "blocks" and
// "news" count the engine's and C++ allocations a frame makes (the goal is 0). The walking
// chickens are part of the farm frame (bench/creature_frames.cpp) that stays under 1 ms.

#include "bench/creature_bench.h"

namespace {

constexpr int kPaths = 34;
constexpr int kEggs = 200;

// The engine, a flat world of 200 by 200 with a universe, the camera at the origin and the
// player 60 units away (out of every chicken's reach).
bool StartFarm(CreatureStage& stage) {
    return stage.Start() && stage.Ground(FlatGround(100.0f)) &&
           stage.Universe(
               {.bodies = 500, .activeBodies = 200, .bodyLimit = 300, .bound = {2000.0f, 1000.0f, 2000.0f}}) &&
           stage.Player({.at = {0.0f, 1.0f, 60.0f}});
}

void ReportChickens(benchmark::State& state, const std::vector<CHICKEN*>& chickens) {
    state.counters["inWorld"] = CountWhere(chickens, [](const CHICKEN* c) { return c->inWorld; });
    state.counters["eggs"] = CountWhere(chickens, [](const CHICKEN* c) { return c->inEgg; });
}

void BM_ChickensWalking(benchmark::State& state) {
    CreatureStage stage;
    std::vector<CHICKEN*> chickens;
    if (!StartFarm(stage) || !MakeChickens(stage, kPaths, kPaths * CHICKENS_PER_PATH, false, &chickens)) {
        state.SkipWithError("chickens not made");
        return;
    }
    // Settle: every chicken comes into the world and starts along its path.
    SettleCreatures(chickens, 10);
    RunCreatureFrames(state, [&]() { UpdateThenWalk(chickens); });
    ReportChickens(state, chickens);
}
BENCHMARK(BM_ChickensWalking)->Unit(benchmark::kMicrosecond);

void BM_ChickenEggs(benchmark::State& state) {
    CreatureStage stage;
    std::vector<CHICKEN*> chickens;
    // Without a game mode no save point was reached: the eggs keep their time.
    if (!StartFarm(stage) ||
        !MakeChickens(stage, (kEggs + CHICKENS_PER_PATH - 1) / CHICKENS_PER_PATH, kEggs, true, &chickens)) {
        state.SkipWithError("eggs not made");
        return;
    }
    for (CHICKEN* c : chickens)
        c->Update(kCreatureStep);
    RunCreatureFrames(state, [&]() {
        for (CHICKEN* c : chickens)
            c->Update(kCreatureStep);
    });
    ReportChickens(state, chickens);
}
BENCHMARK(BM_ChickenEggs)->Unit(benchmark::kMicrosecond);

}  // namespace

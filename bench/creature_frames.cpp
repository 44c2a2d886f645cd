// The creature frames of whole levels, every kind of them together on one core, with the
// goals they are held to; "blocks" and "news" count the engine's and the C++ allocations a
// frame makes (the goal is 0 for both).
//
// The farm: 204 chickens (six on each of 34 looping paths) and 20 dogs walking their paths,
// and 4 three-headed hounds chasing the player, all inside the camera's 100.0, on a flat
// world with a physics universe. One frame is every creature's Update, then every one's
// PreUpdate (the walking step); the goal is under 1 ms. (The farm's 200 eggs have their own
// frame in bench/chickens.cpp, whose goal is under 0.1 ms.)
//
// The swamp: 30 ghost soldiers chasing the player (both obstacle probes ahead of each, the
// collision world's and the bodies'), 300 physics props (crates, awake in the simulation
// near the camera, which the ghosts' body probe must look through), 10 crocodiles
// patrolling and 5 giant dragonflies, three of them attacking, all inside the camera's
// 100.0. One frame is every one's Update, then the ghosts' and the crocodiles' PreUpdate
// (the props and the dragonflies have no walking step); the goal is under 0.5 ms.

#include "bench/creature_bench.h"
#include "platform/physics/rwp_body.h"

namespace {

constexpr int kChickenPaths = 34;
constexpr int kHounds = 4;
constexpr int kCrocs = 10;
constexpr int kProps = 300;
constexpr int kPropColumns = 20;

template <class T>
void Append(std::vector<OBJECT*>* all, const std::vector<T*>& some) {
    all->insert(all->end(), some.begin(), some.end());
}

void BM_FarmFrame(benchmark::State& state) {
    CreatureStage stage;
    if (!stage.Start() || !stage.Ground(FlatGround(100.0f)) ||
        !stage.Universe({.bodies = 500, .activeBodies = 200, .bodyLimit = 300, .bound = {2000.0f, 1000.0f, 2000.0f}})) {
        state.SkipWithError("engine, ground or universe not made");
        return;
    }
    // The player 60 from the camera, out of the chickens' and the dogs' reach, among the
    // hounds; bitten all along, never dead.
    const RwV3d player = {0.0f, 1.0f, 60.0f};
    stage.Player({.at = player, .health = 1e9f});
    std::vector<CHICKEN*> chickens;
    std::vector<CEREBRUS*> hounds;
    const std::vector<DOG*> dogs = MakeDogs(stage);
    if (!MakeChickens(stage, kChickenPaths, kChickenPaths * CHICKENS_PER_PATH, false, &chickens) || dogs.empty() ||
        !MakeHounds(stage, kHounds, player, &hounds)) {
        state.SkipWithError("farm creatures not made");
        return;
    }
    std::vector<OBJECT*> all;
    Append(&all, chickens);
    Append(&all, dogs);
    Append(&all, hounds);
    // Settle: everyone comes into the world, the chickens and dogs walk, the hounds charge.
    SettleCreatures(all, 10);
    RunCreatureFrames(state, [&]() { UpdateThenWalk(all); });
    state.counters["chickens"] = CountWhere(chickens, [](const CHICKEN* c) { return c->inWorld && !c->inEgg; });
    state.counters["dogs"] = CountWhere(dogs, [](const DOG* d) { return d->inWorld && d->controls.move != 0.0f; });
    state.counters["hounds"] = CountWhere(hounds, [](const CEREBRUS* h) { return h->engaged; });
}
BENCHMARK(BM_FarmFrame)->Unit(benchmark::kMicrosecond);

void BM_SwampFrame(benchmark::State& state) {
    CreatureStage stage;
    if (!stage.Start() || !stage.Ground(FlatGround(200.0f)) ||
        !stage.Universe({.ragdolls = 40, .bodies = 500, .activeBodies = 400, .volumes = 40, .bodyLimit = 400})) {
        state.SkipWithError("engine, ground or universe not made");
        return;
    }
    // The player within 50.0 of the first three dragonflies' loops and of every crocodile;
    // the ghosts close in on him from a ring of 40.
    const RwV3d player = {15.0f, 1.0f, 20.0f};
    stage.Player({.at = player, .health = 1.0e9f, .matrixUpdated = true});
    stage.GameMode();
    const std::vector<CONFEDERATE*> ghosts = MakeGhosts(stage, player);
    const std::vector<CROC*> crocs = MakeCrocs(stage, kCrocs, player, 25.0f);
    const std::vector<DRAGONFLY*> dragonflies = MakeDragonflies(stage);
    // 20 by 15 crates 4 apart, across the ground the ghosts run over.
    const std::vector<POINTOBJECT*> props = MakeProps(stage, kProps, kPropColumns, {-25.0f, 0.0f, -10.0f}, 4.0f);
    if (ghosts.empty() || crocs.empty() || dragonflies.empty() || props.empty()) {
        state.SkipWithError("swamp creatures or props not made");
        return;
    }
    std::vector<OBJECT*> all, walkers;
    Append(&all, ghosts);
    Append(&all, crocs);
    Append(&all, dragonflies);
    Append(&all, props);
    Append(&walkers, ghosts);
    Append(&walkers, crocs);
    const auto frame = [&]() {
        HoldDragonflyAttacks(dragonflies);
        for (OBJECT* o : all)
            o->Update(kCreatureStep);
        for (OBJECT* o : walkers)
            o->PreUpdate(kCreatureStep);
    };
    // Settle: the props join the simulation, the ghosts start their chase, the crocodiles
    // their patrol, the near dragonflies close in on the player and start hopping.
    for (int i = 0; i < 300; ++i)
        frame();
    RunCreatureFrames(state, frame);
    state.counters["ghosts"] = CountWhere(ghosts, [](const CONFEDERATE* g) { return g->inWorld && g->chasing; });
    state.counters["crocs"] = CountWhere(crocs, [](const CROC* c) { return c->inWorld && c->controls.move != 0.0f; });
    state.counters["attacking"] = CountWhere(dragonflies, [](const DRAGONFLY* d) { return d->attacking; });
    state.counters["props"] = CountWhere(props, [](const POINTOBJECT* p) { return p->body && p->body->world; });
}
BENCHMARK(BM_SwampFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

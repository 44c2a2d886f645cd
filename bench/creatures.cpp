// Cost of the zombies in a level frame: 200 zombies made from the sample zombie model on a
// flat world with a physics universe, 100 of them near the camera (inside the distance
// gate) and 100 far away. One frame is every zombie's Update (the AI) and one PreUpdate
// (the motion step) on one core; "blocks" counts the engine allocations a frame makes
// (the goal is 0) and the goal is under 1 ms a frame.
//
// Cost of the people in a town and farm frame: 100 townspeople (half of them walking one of
// five loops) and 24 farm-family men (8 groups of three) on a gently uneven ground, all
// inside the distance gate and looking at the player (a sight ray and the head every
// frame). One frame is their Updates and one PreUpdate each, with the same goals.
//
// Cost of the mutants in a farm frame: 200 farm mutants on the same uneven ground, 100
// hunting inside the distance gate (within 20 of the player, who stands by the camera)
// and 100 far away, with 100 townspeople and 100 animals in their class lists for the
// target searches to walk. One frame is every mutant's Update and one PreUpdate, with the
// same goals.
//
// Cost of a refill wave of the mutant challenge: four sewer mutants made by the loader
// from four BrokenBridge paths, their models, animations and ragdoll served by the model
// cache that the level's load filled (only the paths are read from disk). The goal is
// under 4 ms a wave.

#include <array>
#include <filesystem>

#include "bench/creature_bench.h"
#include "game/creatures/animal.h"
#include "game/creatures/grubwell.h"
#include "game/creatures/mutant.h"
#include "game/creatures/sewermutant.h"
#include "game/creatures/townsfolk.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/model_cache.h"

namespace {

constexpr int kZombies = 200;

// The uneven ground of the people's and the mutants' frames and the universe for the
// creatures' capsules, limited to `bodies`.
bool StartTown(CreatureStage& stage, uint32_t bodies) {
    return stage.Start() && stage.Ground(UnevenGround(7, 40)) &&
           stage.Universe(
               {.bodies = 500, .activeBodies = 200, .bodyLimit = bodies, .bound = {2000.0f, 1000.0f, 2000.0f}});
}

void BM_ZombieFrame(benchmark::State& state) {
    CreatureStage stage;
    const RwBBox box = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
    if (!stage.Start() || !stage.Ground(RwWorldCreate(&box)) ||
        !stage.Universe({.bodies = 500, .activeBodies = 200, .bound = {2000.0f, 1000.0f, 2000.0f}}) ||
        !WriteZombieModelFolder(stage.tree.Path("ZombieMan0"))) {
        state.SkipWithError("engine, world or zombie model not made");
        return;
    }
    // The camera at the origin draws the gate; the player stands there too, as the prey.
    stage.Player({.asPlayer = false, .playerKind = false, .health = 100.0f});

    const std::string folder = stage.tree.win() + "\\ZombieMan0\\";
    std::vector<ZOMBIE*> zombies;
    for (int i = 0; i < kZombies; ++i) {
        RwMatrix m = {};
        SetMatrixHeading(&m, static_cast<float>(i * 37 % 360));
        // The first half stands within 50 units of the origin, the rest 500 units away.
        const float spread = i < kZombies / 2 ? 0.45f : 0.0f;
        const float offset = i < kZombies / 2 ? 0.0f : 500.0f;
        m.pos = {offset + spread * static_cast<float>(i % 10) * 10.0f, 0.0f,
                 spread * static_cast<float>(i / 10) * 10.0f};
        auto* zombie = new ZOMBIE(&stage.scene);
        if (!zombie->Create(folder.c_str(), nullptr, i, 0, &m)) {
            delete zombie;
            state.SkipWithError("zombie not created");
            return;
        }
        stage.Own(zombie);
        zombie->risen = 1;
        zombies.push_back(zombie);
    }
    // Settle: every zombie passes its gate, rises and starts walking.
    SettleCreatures(zombies, 10);
    RunCreatureFrames(state, [&]() { UpdateThenWalk(zombies); });
    state.counters["inWorld"] = CountWhere(zombies, [](const ZOMBIE* z) { return z->inWorld; });
}
BENCHMARK(BM_ZombieFrame)->Unit(benchmark::kMicrosecond);

constexpr int kTownsfolk = 100;
constexpr int kWalkerLoops = 5;
constexpr int kLoopPoints = 20;
constexpr int kGrubwellGroups = 8;

// The zombie's figure with the people's animation names: the fire, stow and reload
// animations copied from the zombie's own.
bool WritePeopleModelFolder(const std::string& folder) {
    if (!WriteZombieModelFolder(folder)) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::array<std::pair<const char*, const char*>, 4> copies = {
        {{"Attack.anm", "Fire.anm"}, {"Eat.anm", "Reload.anm"}, {"Puke.anm", "stow.anm"}, {"getup.anm", "GettUp.anm"}}};
    for (const auto& [from, to] : copies)
        fs::copy_file(folder + "/" + from, folder + "/" + to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool WritePlacement(const TempTree& tree, const std::string& file, const RwV3d& position, float heading) {
    return WriteModelFile(tree.Path(file), MakePlacementClump(position, heading));
}

void BM_PeopleFrame(benchmark::State& state) {
    CreatureStage stage;
    TempTree& tree = stage.tree;
    if (!StartTown(stage, 200)) {
        state.SkipWithError("engine, ground or universe not made");
        return;
    }
    if (!WritePeopleModelFolder(tree.Path("Man0")) || !WritePeopleModelFolder(tree.Path("GrubwellFat")) ||
        !WritePeopleModelFolder(tree.Path("GrubwellSlim"))) {
        state.SkipWithError("people's models not written");
        return;
    }
    // The player on foot (a controlled object of another kind would be a vehicle).
    stage.Player({.at = {0.0f, 1.0f, 0.0f}, .health = 100.0f});

    // Five loops about the player, ten walkers on each.
    std::vector<std::string> loops;
    for (int l = 0; l < kWalkerLoops; ++l) {
        const float radius = 10.0f + 8.0f * static_cast<float>(l);
        const std::string file = "loop" + std::to_string(l) + ".spl";
        const std::vector<RwUInt8> bytes = LoopSpline("loop", {0.0f, 1.0f, 0.0f}, radius, kLoopPoints);
        tree.WriteFile(file, std::string(bytes.begin(), bytes.end()));
        loops.push_back(tree.win() + "\\" + file);
    }
    const std::string man = tree.win() + "\\Man0\\";
    std::vector<TOWNSFOLK*> people;
    for (int i = 0; i < kTownsfolk; ++i) {
        auto* person = new TOWNSFOLK(&stage.scene);
        int32_t made = 0;
        if (i % 2 == 0) {
            // The standing half on a grid 45 units across.
            const RwV3d at = {-22.5f + 5.0f * static_cast<float>(i / 2 % 10), 1.0f,
                              -22.5f + 10.0f * static_cast<float>(i / 20)};
            const std::string file = "stand" + std::to_string(i) + ".dff";
            made = WritePlacement(tree, file, at, static_cast<float>(i * 37 % 360)) &&
                   person->Create(man.c_str(), (tree.win() + "\\" + file).c_str(), "Man0", nullptr, 0);
        } else {
            made = person->Create(man.c_str(), nullptr, "Man0", loops[i / 2 % kWalkerLoops].c_str(), i / 10);
        }
        if (!made) {
            delete person;
            state.SkipWithError("townsperson not created");
            return;
        }
        stage.Own(person);
        person->kind = OBJECT_KIND_HUMAN;
        people.push_back(person);
    }
    const std::string fat = tree.win() + "\\GrubwellFat\\";
    const std::string slim = tree.win() + "\\GrubwellSlim\\";
    std::vector<GRUBWELL*> family;
    for (int g = 0; g < kGrubwellGroups; ++g) {
        const float a = kTurn * static_cast<float>(g) / kGrubwellGroups;
        const std::string file = "group" + std::to_string(g) + ".dff";
        if (!WritePlacement(tree, file, {40.0f * std::sin(a), 1.0f, 40.0f * std::cos(a)}, 180.0f + a * 57.29578f)) {
            state.SkipWithError("placement not written");
            return;
        }
        const std::string placement = tree.win() + "\\" + file;
        GRUBWELL* leader = nullptr;
        for (int m = 0; m < 3; ++m) {
            auto* member = new GRUBWELL(&stage.scene);
            member->slim = m == 0 ? 0 : 1;
            if (!member->Create(m == 0 ? fat.c_str() : slim.c_str(), placement.c_str(), "Man0", nullptr)) {
                delete member;
                state.SkipWithError("grubwell not created");
                return;
            }
            stage.Own(member);
            member->kind = OBJECT_KIND_HUMAN;
            if (m == 0) {
                leader = member;
                leader->SetLeader(1);
            } else {
                member->JoinLeader(leader, m - 1);
            }
            family.push_back(member);
        }
    }
    stage.AtEnd([]() {
        g_Townsfolk.Free();
        g_Grubwells.Free();
    });
    const auto frame = [&]() {
        for (TOWNSFOLK* p : people)
            p->Update(kCreatureStep);
        for (GRUBWELL* g : family)
            g->Update(kCreatureStep);
        for (TOWNSFOLK* p : people)
            p->PreUpdate(kCreatureStep);
        for (GRUBWELL* g : family)
            g->PreUpdate(kCreatureStep);
    };
    // Settle: everyone passes the gate, takes the player as target and (the farm family)
    // turns toward it.
    for (int i = 0; i < 120; ++i)
        frame();
    RunCreatureFrames(state, frame);
    state.counters["active"] = CountWhere(people, [](const TOWNSFOLK* p) { return p->active; });
    state.counters["walkers"] = CountWhere(people, [](const TOWNSFOLK* p) { return p->state & TOWNSFOLK_WALKER; });
    state.counters["sighted"] = CountWhere(people, [](const TOWNSFOLK* p) { return p->lineOfSight; });
    state.counters["farmInWorld"] = CountWhere(family, [](const GRUBWELL* g) { return g->inWorld; });
}
BENCHMARK(BM_PeopleFrame)->Unit(benchmark::kMicrosecond);

constexpr int kMutants = 200;
constexpr int kPrey = 100;

// The mutant animation names (and the goat's "Death.anm") over the zombie's figure, which
// carries the "eyel" and "eyer" tags.
bool WriteMutantModelFolder(const std::string& folder) {
    if (!WriteZombieModelFolder(folder)) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::array<std::pair<const char*, const char*>, 5> copies = {{{"Idle.anm", "Idle0.anm"},
                                                                        {"Idle.anm", "Idle1.anm"},
                                                                        {"Hit.anm", "DeathLeft.anm"},
                                                                        {"Hit.anm", "DeathRight.anm"},
                                                                        {"Hit.anm", "Death.anm"}}};
    for (const auto& [from, to] : copies)
        fs::copy_file(folder + "/" + from, folder + "/" + to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// A creature that was never created: its own frame goes with it.
void DeleteBare(OBJECT* object) {
    if (object->frame && !object->clump) RwFrameDestroy(object->frame);
    object->frame = nullptr;
    delete object;
}

void BM_MutantFrame(benchmark::State& state) {
    CreatureStage stage;
    if (!StartTown(stage, 300) || !WriteMutantModelFolder(stage.tree.Path("CowMut"))) {
        state.SkipWithError("engine, ground, universe or mutant model not made");
        return;
    }
    OBJECT* player = stage.Player({.at = {0.0f, 1.0f, 0.0f}, .health = 1.0e6f});
    SCENE* scene = &stage.scene;

    // The prey the searches walk: townspeople and animals on rings 25 to 55 from the
    // player, never in butting reach of a mutant.
    std::vector<OBJECT*> prey;
    for (int i = 0; i < 2 * kPrey; ++i) {
        OBJECT* object = nullptr;
        if (i < kPrey) {
            object = new TOWNSFOLK(scene);
            object->kind = OBJECT_KIND_HUMAN;
            g_Townsfolk.Add(&object);
        } else {
            object = new ANIMAL(scene);
            g_Animals.Add(&object);
        }
        object->frame = RwFrameCreate();
        const float a = 0.1f * static_cast<float>(i * 37 % 63);
        const float r = 25.0f + 3.0f * static_cast<float>(i % 11);
        RwFrameGetMatrix(object->frame)->pos = {r * std::sin(a), 1.0f, r * std::cos(a)};
        object->target.health = object->target.startHealth = 1.0e6f;
        prey.push_back(object);
    }
    // The prey were never created: each one's own frame goes with it.
    stage.AtEnd([prey]() {
        for (OBJECT* p : prey)
            DeleteBare(p);
        g_Townsfolk.Free();
        g_Animals.Free();
    });

    const std::string folder = stage.tree.win() + "\\CowMut\\";
    std::vector<MUTANT*> mutants;
    for (int i = 0; i < kMutants; ++i) {
        RwMatrix m = {};
        SetMatrixHeading(&m, static_cast<float>(i * 53 % 360));
        // The first half within 5 to 19 of the player, the rest 500 units away.
        const float a = 0.1f * static_cast<float>(i * 29 % 63);
        const float r = 5.0f + static_cast<float>(i % 15);
        m.pos = i < kMutants / 2 ? RwV3d{r * std::sin(a), 1.0f, r * std::cos(a)}
                                 : RwV3d{500.0f + static_cast<float>(i % 10) * 4.0f, 1.0f, static_cast<float>(i / 10)};
        auto* mutant = new MUTANT(scene);
        if (!mutant->Create(folder.c_str(), nullptr, 0, 0, &m)) {
            delete mutant;
            state.SkipWithError("mutant not created");
            return;
        }
        stage.Own(mutant);
        mutant->kind = OBJECT_KIND_MONSTER;
        mutant->SetHerdRole(1);
        mutants.push_back(mutant);
    }
    const auto frame = [&]() { UpdateThenWalk(mutants); };
    // Settle: the near half passes the gate, chooses its prey and starts the hunt.
    for (int i = 0; i < 60; ++i)
        frame();
    RunCreatureFrames(state, frame);
    state.counters["inWorld"] = CountWhere(mutants, [](const MUTANT* m) { return m->inWorld; });
    state.counters["engaged"] = CountWhere(mutants, [](const MUTANT* m) { return m->engaged; });
    state.counters["onPrey"] = CountWhere(mutants, [player](const MUTANT* m) { return m->prey && m->prey != player; });
}
BENCHMARK(BM_MutantFrame)->Unit(benchmark::kMicrosecond);

constexpr int kSewerPaths = 4;
constexpr int kSewerPathPoints = 12;

void BM_SewerRefill(benchmark::State& state) {
    CreatureStage stage;
    TempTree& tree = stage.tree;
    if (!StartTown(stage, 100) || !WriteMutantModelFolder(tree.Path("Data/Models/Goat")) ||
        !WriteMutantModelFolder(tree.Path("Data/Models/Chicken"))) {
        state.SkipWithError("engine, ground, universe or mutant models not made");
        return;
    }
    // Four 12-point paths on the ground about the origin.
    for (int p = 0; p < kSewerPaths; ++p) {
        const std::vector<RwUInt8> bytes = LoopSpline("path", {0.0f, 1.0f, 0.0f}, 10.0f + 5.0f * static_cast<float>(p),
                                                      kSewerPathPoints, rwSPLINETYPEOPENLOOPBSPLINE);
        tree.WriteFile("Level1/Objects/BrokenBridge/path" + std::to_string(p) + ".spl",
                       std::string(bytes.begin(), bytes.end()));
    }
    MANAGER& manager = stage.manager;
    std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Data\\Models", tree.win().c_str());
    std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s\\Data\\Textures", tree.win().c_str());
    SCENE& scene = stage.scene;
    const std::string objects = tree.win() + "\\Level1\\Objects\\";
    const auto clear = []() {
        std::vector<OBJECT*> made(g_SewerMutants.data, g_SewerMutants.data + g_SewerMutants.count);
        for (OBJECT* m : made)
            delete m;
        g_SewerMutants.Free();
        g_SewerMutantCount = 0;
    };
    // The models read once before the timing, into the cache that the level's build opens.
    ModelCacheOpen(&scene);
    CreateSewerMutants(&scene, objects.c_str(), 1);
    const int first = g_SewerMutants.count;
    int ragdolls = 0;
    for (int i = 0; i < g_SewerMutants.count; ++i) {
        const auto* m = static_cast<const SEWERMUTANT*>(g_SewerMutants.data[i]);
        ragdolls += m->chicken && m->actor && m->actor->ragdoll ? 1 : 0;
    }
    clear();
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        CreateSewerMutants(&scene, objects.c_str(), 0);
        blocks = g_BenchBlocks;
        news = g_BenchNews;
        state.PauseTiming();
        clear();
        state.ResumeTiming();
    }
    state.counters["wave"] = first;
    state.counters["chickenRagdolls"] = ragdolls;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    clear();
    ModelCacheClose(&scene);
}
BENCHMARK(BM_SewerRefill)->Unit(benchmark::kMicrosecond);

}  // namespace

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

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_memory.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "app/manager.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/creatures/animal.h"
#include "game/creatures/grubwell.h"
#include "game/creatures/mutant.h"
#include "game/creatures/sewermutant.h"
#include "game/creatures/townsfolk.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/model_cache.h"
#include "game/level/scene.h"
#include "game/play/player/player.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/model_kit.h"
#include "support/spline_writer.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

// C++ allocations beside the engine's: "news" counts them the way "blocks" counts the
// engine's.
long g_BenchNews = 0;

__attribute__((noinline)) void* operator new(std::size_t size) {
    ++g_BenchNews;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kZombies = 200;
constexpr float kStep = 1.0f / 60.0f;

RwBool AttachCreaturePlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

void BM_ZombieFrame(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachCreaturePlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    if (!WriteZombieModelFolder(tree.Path("ZombieMan0"))) {
        state.SkipWithError("zombie model not written");
        return;
    }
    SCENE scene;
    const RwBBox box = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
    scene.world = RwWorldCreate(&box);
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, 10, 5);
    RwpBodyAddToParams(&params, 500, 200);
    RwpUniverseParamsSetVolumes(&params, 20);
    RwpUniverseParamsSetLimits(&params, 100, 250, 250, 10);
    const RwpBBox bounds = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
    scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);

    // The camera at the origin draws the gate; the player stands there too, as the prey.
    scene.camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(scene.camera, cameraFrame);
    static OBJECT* s_player = nullptr;
    OBJECT player(&scene);
    player.frame = RwFrameCreate();
    player.target.health = 100.0f;
    s_player = &player;
    g_LevelLink.controlledObject = []() -> OBJECT* { return s_player; };

    const std::string folder = tree.win() + "\\ZombieMan0\\";
    std::vector<ZOMBIE*> zombies;
    for (int i = 0; i < kZombies; ++i) {
        RwMatrix m = {};
        SetMatrixHeading(&m, static_cast<float>(i * 37 % 360));
        // The first half stands within 50 units of the origin, the rest 500 units away.
        const float spread = i < kZombies / 2 ? 0.45f : 0.0f;
        const float offset = i < kZombies / 2 ? 0.0f : 500.0f;
        m.pos = {offset + spread * static_cast<float>(i % 10) * 10.0f, 0.0f,
                 spread * static_cast<float>(i / 10) * 10.0f};
        auto* zombie = new ZOMBIE(&scene);
        if (!zombie->Create(folder.c_str(), nullptr, i, 0, &m)) {
            delete zombie;
            state.SkipWithError("zombie not created");
            return;
        }
        zombie->risen = 1;
        zombies.push_back(zombie);
    }
    // Settle: every zombie passes its gate, rises and starts walking.
    for (int frame = 0; frame < 10; ++frame) {
        for (ZOMBIE* z : zombies) {
            z->Update(kStep);
            z->PreUpdate(kStep);
        }
    }
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        for (ZOMBIE* z : zombies)
            z->Update(kStep);
        for (ZOMBIE* z : zombies)
            z->PreUpdate(kStep);
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int inWorld = 0;
    for (const ZOMBIE* z : zombies)
        inWorld += z->inWorld ? 1 : 0;
    state.counters["inWorld"] = inWorld;
    for (ZOMBIE* z : zombies)
        delete z;
    g_LevelLink.controlledObject = nullptr;
    RwFrameDestroy(player.frame);
    player.frame = nullptr;
    RwCameraSetFrame(scene.camera, nullptr);
    RwFrameDestroy(cameraFrame);
    RwCameraDestroy(scene.camera);
    scene.camera = nullptr;
    RwpUniverseDestroy(scene.universe);
    scene.universe = nullptr;
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
    RwFileSystemManagerClose();
    TestEngineStop();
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
    TempTree tree;
    if (!TestEngineStartWith({AttachCreaturePlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    if (!WritePeopleModelFolder(tree.Path("Man0")) || !WritePeopleModelFolder(tree.Path("GrubwellFat")) ||
        !WritePeopleModelFolder(tree.Path("GrubwellSlim"))) {
        state.SkipWithError("people's models not written");
        return;
    }
    SCENE scene;
    // 160 by 160 units of 4-unit cells whose corners rise up to 0.3.
    std::mt19937 rng(7);
    std::vector<std::array<RwV3d, 3>> ground = CollTerrain(rng, 40, 40, 4.0f, 0.3f);
    for (auto& t : ground)
        for (RwV3d& v : t) {
            v.x -= 80.0f;
            v.z -= 80.0f;
        }
    scene.world = CollReadWorld(CollWorldBody(ground, 64));
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, 10, 5);
    RwpBodyAddToParams(&params, 500, 200);
    RwpUniverseParamsSetVolumes(&params, 20);
    RwpUniverseParamsSetLimits(&params, 200, 250, 250, 10);
    const RwpBBox bounds = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
    scene.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    if (!scene.world || !scene.universe) {
        state.SkipWithError("ground or universe not made");
        return;
    }

    scene.camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(scene.camera, cameraFrame);
    // The player on foot (a controlled object of another kind would be a vehicle).
    static OBJECT* s_walker = nullptr;
    PLAYER player(&scene);
    player.kind = OBJECT_KIND_PLAYER;
    player.frame = RwFrameCreate();
    RwFrameGetMatrix(player.frame)->pos = {0.0f, 1.0f, 0.0f};
    player.target.health = 100.0f;
    s_walker = &player;
    g_LevelLink.controlledObject = []() -> OBJECT* { return s_walker; };

    // Five loops about the player, ten walkers on each.
    std::vector<std::string> loops;
    for (int l = 0; l < kWalkerLoops; ++l) {
        std::vector<RwV3d> points;
        const float radius = 10.0f + 8.0f * static_cast<float>(l);
        for (int i = 0; i < kLoopPoints; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kLoopPoints;
            points.push_back({radius * std::sin(a), 1.0f, radius * std::cos(a)});
        }
        const std::string file = "loop" + std::to_string(l) + ".spl";
        const std::vector<RwUInt8> bytes = SplineFile("loop", rwSPLINETYPECLOSEDLOOPBSPLINE, points);
        tree.WriteFile(file, std::string(bytes.begin(), bytes.end()));
        loops.push_back(tree.win() + "\\" + file);
    }
    const std::string man = tree.win() + "\\Man0\\";
    std::vector<TOWNSFOLK*> people;
    for (int i = 0; i < kTownsfolk; ++i) {
        auto* person = new TOWNSFOLK(&scene);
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
        person->kind = OBJECT_KIND_HUMAN;
        people.push_back(person);
    }
    const std::string fat = tree.win() + "\\GrubwellFat\\";
    const std::string slim = tree.win() + "\\GrubwellSlim\\";
    std::vector<GRUBWELL*> family;
    for (int g = 0; g < kGrubwellGroups; ++g) {
        const float a = 6.2831853f * static_cast<float>(g) / kGrubwellGroups;
        const std::string file = "group" + std::to_string(g) + ".dff";
        if (!WritePlacement(tree, file, {40.0f * std::sin(a), 1.0f, 40.0f * std::cos(a)}, 180.0f + a * 57.29578f)) {
            state.SkipWithError("placement not written");
            return;
        }
        const std::string placement = tree.win() + "\\" + file;
        GRUBWELL* leader = nullptr;
        for (int m = 0; m < 3; ++m) {
            auto* member = new GRUBWELL(&scene);
            member->slim = m == 0 ? 0 : 1;
            if (!member->Create(m == 0 ? fat.c_str() : slim.c_str(), placement.c_str(), "Man0", nullptr)) {
                delete member;
                state.SkipWithError("grubwell not created");
                return;
            }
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
    const auto frame = [&]() {
        for (TOWNSFOLK* p : people)
            p->Update(kStep);
        for (GRUBWELL* g : family)
            g->Update(kStep);
        for (TOWNSFOLK* p : people)
            p->PreUpdate(kStep);
        for (GRUBWELL* g : family)
            g->PreUpdate(kStep);
    };
    // Settle: everyone passes the gate, takes the player as target and (the farm family)
    // turns toward it.
    for (int i = 0; i < 120; ++i)
        frame();
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        frame();
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int active = 0, walkers = 0, sighted = 0;
    for (const TOWNSFOLK* p : people) {
        active += p->active ? 1 : 0;
        walkers += (p->state & TOWNSFOLK_WALKER) ? 1 : 0;
        sighted += p->lineOfSight ? 1 : 0;
    }
    int inWorld = 0;
    for (const GRUBWELL* g : family)
        inWorld += g->inWorld ? 1 : 0;
    state.counters["active"] = active;
    state.counters["walkers"] = walkers;
    state.counters["sighted"] = sighted;
    state.counters["farmInWorld"] = inWorld;
    for (GRUBWELL* g : family)
        delete g;
    for (TOWNSFOLK* p : people)
        delete p;
    g_Townsfolk.Free();
    g_Grubwells.Free();
    g_LevelLink.controlledObject = nullptr;
    RwFrameDestroy(player.frame);
    player.frame = nullptr;
    RwCameraSetFrame(scene.camera, nullptr);
    RwFrameDestroy(cameraFrame);
    RwCameraDestroy(scene.camera);
    scene.camera = nullptr;
    RwpUniverseDestroy(scene.universe);
    scene.universe = nullptr;
    RwWorldDestroy(scene.world);
    scene.world = nullptr;
    RwFileSystemManagerClose();
    TestEngineStop();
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

// The uneven ground of the people's frame and a physics universe for the creatures'
// capsules; false when either was not made.
bool MakeGround(SCENE* scene, int bodies) {
    std::mt19937 rng(7);
    std::vector<std::array<RwV3d, 3>> ground = CollTerrain(rng, 40, 40, 4.0f, 0.3f);
    for (auto& t : ground)
        for (RwV3d& v : t) {
            v.x -= 80.0f;
            v.z -= 80.0f;
        }
    scene->world = CollReadWorld(CollWorldBody(ground, 64));
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, 10, 5);
    RwpBodyAddToParams(&params, 500, 200);
    RwpUniverseParamsSetVolumes(&params, 20);
    RwpUniverseParamsSetLimits(&params, bodies, 250, 250, 10);
    const RwpBBox bounds = {{2000.0f, 1000.0f, 2000.0f}, {-2000.0f, -1000.0f, -2000.0f}};
    scene->universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    return scene->world && scene->universe;
}

void FreeGround(SCENE* scene) {
    if (scene->universe) RwpUniverseDestroy(scene->universe);
    scene->universe = nullptr;
    if (scene->world) RwWorldDestroy(scene->world);
    scene->world = nullptr;
}

// A creature that was never created: its own frame goes with it.
void DeleteBare(OBJECT* object) {
    if (object->frame && !object->clump) RwFrameDestroy(object->frame);
    object->frame = nullptr;
    delete object;
}

void BM_MutantFrame(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachCreaturePlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    if (!WriteMutantModelFolder(tree.Path("CowMut"))) {
        state.SkipWithError("mutant model not written");
        return;
    }
    SCENE scene;
    if (!MakeGround(&scene, 300)) {
        state.SkipWithError("ground or universe not made");
        return;
    }
    scene.camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(scene.camera, cameraFrame);
    static OBJECT* s_walker = nullptr;
    PLAYER player(&scene);
    player.kind = OBJECT_KIND_PLAYER;
    player.frame = RwFrameCreate();
    RwFrameGetMatrix(player.frame)->pos = {0.0f, 1.0f, 0.0f};
    player.target.health = 1.0e6f;
    s_walker = &player;
    g_LevelLink.controlledObject = []() -> OBJECT* { return s_walker; };

    // The prey the searches walk: townspeople and animals on rings 25 to 55 from the
    // player, never in butting reach of a mutant.
    std::vector<OBJECT*> prey;
    for (int i = 0; i < 2 * kPrey; ++i) {
        OBJECT* object = nullptr;
        if (i < kPrey) {
            object = new TOWNSFOLK(&scene);
            object->kind = OBJECT_KIND_HUMAN;
            g_Townsfolk.Add(&object);
        } else {
            object = new ANIMAL(&scene);
            g_Animals.Add(&object);
        }
        object->frame = RwFrameCreate();
        const float a = 0.1f * static_cast<float>(i * 37 % 63);
        const float r = 25.0f + 3.0f * static_cast<float>(i % 11);
        RwFrameGetMatrix(object->frame)->pos = {r * std::sin(a), 1.0f, r * std::cos(a)};
        object->target.health = object->target.startHealth = 1.0e6f;
        prey.push_back(object);
    }

    const std::string folder = tree.win() + "\\CowMut\\";
    std::vector<MUTANT*> mutants;
    for (int i = 0; i < kMutants; ++i) {
        RwMatrix m = {};
        SetMatrixHeading(&m, static_cast<float>(i * 53 % 360));
        // The first half within 5 to 19 of the player, the rest 500 units away.
        const float a = 0.1f * static_cast<float>(i * 29 % 63);
        const float r = 5.0f + static_cast<float>(i % 15);
        m.pos = i < kMutants / 2 ? RwV3d{r * std::sin(a), 1.0f, r * std::cos(a)}
                                 : RwV3d{500.0f + static_cast<float>(i % 10) * 4.0f, 1.0f, static_cast<float>(i / 10)};
        auto* mutant = new MUTANT(&scene);
        if (!mutant->Create(folder.c_str(), nullptr, 0, 0, &m)) {
            delete mutant;
            state.SkipWithError("mutant not created");
            return;
        }
        mutant->kind = OBJECT_KIND_MONSTER;
        mutant->SetHerdRole(1);
        mutants.push_back(mutant);
    }
    const auto frame = [&]() {
        for (MUTANT* m : mutants)
            m->Update(kStep);
        for (MUTANT* m : mutants)
            m->PreUpdate(kStep);
    };
    // Settle: the near half passes the gate, chooses its prey and starts the hunt.
    for (int i = 0; i < 60; ++i)
        frame();
    long blocks = 0, news = 0;
    for (auto _ : state) {
        g_BenchBlocks = 0;
        g_BenchNews = 0;
        frame();
        blocks = g_BenchBlocks;
        news = g_BenchNews;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["news"] = static_cast<double>(news);
    int inWorld = 0, engaged = 0, onPrey = 0;
    for (const MUTANT* m : mutants) {
        inWorld += m->inWorld ? 1 : 0;
        engaged += m->engaged ? 1 : 0;
        onPrey += m->prey && m->prey != &player ? 1 : 0;
    }
    state.counters["inWorld"] = inWorld;
    state.counters["engaged"] = engaged;
    state.counters["onPrey"] = onPrey;
    for (MUTANT* m : mutants)
        delete m;
    for (OBJECT* p : prey)
        DeleteBare(p);
    g_Townsfolk.Free();
    g_Animals.Free();
    g_LevelLink.controlledObject = nullptr;
    RwFrameDestroy(player.frame);
    player.frame = nullptr;
    RwCameraSetFrame(scene.camera, nullptr);
    RwFrameDestroy(cameraFrame);
    RwCameraDestroy(scene.camera);
    scene.camera = nullptr;
    FreeGround(&scene);
    RwFileSystemManagerClose();
    TestEngineStop();
}
BENCHMARK(BM_MutantFrame)->Unit(benchmark::kMicrosecond);

constexpr int kSewerPaths = 4;
constexpr int kSewerPathPoints = 12;

void BM_SewerRefill(benchmark::State& state) {
    TempTree tree;
    if (!TestEngineStartWith({AttachCreaturePlugins}, 0x400000, &kBenchCountingMemory)) {
        state.SkipWithError("engine did not start");
        return;
    }
    RwFileSystemManagerOpen(-1);
    StartFileSystems();
    if (!WriteMutantModelFolder(tree.Path("Data/Models/Goat")) ||
        !WriteMutantModelFolder(tree.Path("Data/Models/Chicken"))) {
        state.SkipWithError("mutant models not written");
        return;
    }
    // Four 12-point paths on the ground about the origin.
    for (int p = 0; p < kSewerPaths; ++p) {
        std::vector<RwV3d> points;
        for (int i = 0; i < kSewerPathPoints; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / kSewerPathPoints;
            const float r = 10.0f + 5.0f * static_cast<float>(p);
            points.push_back({r * std::sin(a), 1.0f, r * std::cos(a)});
        }
        const std::vector<RwUInt8> bytes = SplineFile("path", rwSPLINETYPEOPENLOOPBSPLINE, points);
        tree.WriteFile("Level1/Objects/BrokenBridge/path" + std::to_string(p) + ".spl",
                       std::string(bytes.begin(), bytes.end()));
    }
    SCENE scene;
    if (!MakeGround(&scene, 100)) {
        state.SkipWithError("ground or universe not made");
        return;
    }
    MANAGER manager;
    std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Data\\Models", tree.win().c_str());
    std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s\\Data\\Textures", tree.win().c_str());
    g_Manager = &manager;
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
    g_Manager = nullptr;
    FreeGround(&scene);
    RwFileSystemManagerClose();
    TestEngineStop();
}
BENCHMARK(BM_SewerRefill)->Unit(benchmark::kMicrosecond);

}  // namespace

// What the creature benchmarks share: the counting of C++ allocations beside the engine's,
// the stage a creature frame runs on (the engine with the creature plugins, a temporary data
// tree, a ground, a physics universe, the camera at the origin, the player and, where asked,
// a game mode), the timed loop, and the populations (the model files, paths and placements
// each kind is made from) that the single-kind and the combined benchmarks both use.
//
// Include it from exactly one source file of a benchmark program: it replaces the global
// operator new and delete of that program.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "app/manager.h"
#include "bench/bench_memory.h"
#include "bench/bench_news.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "game/creatures/cerebrus.h"
#include "game/creatures/chicken.h"
#include "game/creatures/confederate.h"
#include "game/creatures/creature.h"
#include "game/creatures/croc.h"
#include "game/creatures/dog.h"
#include "game/creatures/dragonfly.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/props/point_object.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/model_kit.h"
#include "support/prop_models.h"
#include "support/spline_writer.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

// One frame at 60 frames a second.
constexpr float kCreatureStep = 1.0f / 60.0f;
constexpr float kTurn = 6.2831853f;
constexpr float kDegreesPerRadian = 57.2957795f;

inline RwBool AttachCreaturePlugins() {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwUserDataPluginAttach() && RwSkinPluginAttach() &&
           RwHAnimPluginAttach() && RwAnimPluginAttach() && RwpBodyPluginAttach() && RwSplinePluginAttach();
}

// A flat collision world of two triangles, `half` units each way from the origin.
inline RwWorld* FlatGround(float half) {
    const std::vector<std::array<RwV3d, 3>> ground = {{{{-half, 0, -half}, {-half, 0, half}, {half, 0, half}}},
                                                      {{{-half, 0, -half}, {half, 0, half}, {half, 0, -half}}}};
    return CollReadWorld(CollWorldBody(ground, 8));
}

// A gently uneven collision world centred on the origin: cells x cells of 4-unit cells
// whose corners rise up to 0.3.
inline RwWorld* UnevenGround(unsigned seed, int cells) {
    std::mt19937 rng(seed);
    std::vector<std::array<RwV3d, 3>> ground = CollTerrain(rng, cells, cells, 4.0f, 0.3f);
    const float half = 2.0f * static_cast<float>(cells);
    for (auto& t : ground)
        for (RwV3d& v : t) {
            v.x -= half;
            v.z -= half;
        }
    return CollReadWorld(CollWorldBody(ground, 64));
}

// The physics universe's room: ragdolls, bodies and their active shares, volumes, the body
// limit, and the bounds' half size.
struct UniverseRoom {
    uint32_t ragdolls = 10;
    uint32_t bodies = 100;
    uint32_t activeBodies = 50;
    uint32_t volumes = 20;
    uint32_t bodyLimit = 100;
    RwV3d bound = {200.0f, 200.0f, 200.0f};
};

inline RwpUniverse* MakeUniverse(const UniverseRoom& room) {
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, room.ragdolls, 5);
    RwpBodyAddToParams(&params, room.bodies, room.activeBodies);
    RwpUniverseParamsSetVolumes(&params, room.volumes);
    RwpUniverseParamsSetLimits(&params, room.bodyLimit, 250, 250, 10);
    const RwpBBox bounds = {{room.bound.x, room.bound.y, room.bound.z}, {-room.bound.x, -room.bound.y, -room.bound.z}};
    return RwpUniverseCreate(&params, 1.0f, &bounds);
}

// The player the creatures go for: a PLAYER or a plain OBJECT, of the player's kind or not,
// at a position (its matrix marked as moved when asked), with a health (0: as made).
struct PlayerSetup {
    bool asPlayer = true;
    bool playerKind = true;
    RwV3d at = {0.0f, 0.0f, 0.0f};
    float health = 0.0f;
    bool matrixUpdated = false;
};

// A closed-loop B-spline of `points` points on a circle about the centre (at its height).
inline std::vector<RwUInt8> LoopSpline(const char* name, const RwV3d& centre, float radius, int points,
                                       RwUInt32 kind = rwSPLINETYPECLOSEDLOOPBSPLINE) {
    std::vector<RwV3d> loop;
    for (int i = 0; i < points; ++i) {
        const float a = kTurn * static_cast<float>(i) / static_cast<float>(points);
        loop.push_back({centre.x + radius * std::sin(a), centre.y, centre.z + radius * std::cos(a)});
    }
    return SplineFile(name, kind, loop);
}

// The stage of a creature frame. Start() takes the engine up with the counting memory
// functions and points the MANAGER's models folder at the tree's "Models"; the parts are
// added as each benchmark needs them. The destructor deletes the objects handed to Own()
// in their order, runs the clean-ups, then takes the rest down in reverse.
class CreatureStage {
public:
    bool Start() {
        if (!TestEngineStartWith({AttachCreaturePlugins}, 0x400000, &kBenchCountingMemory)) return false;
        started_ = true;
        RwFileSystemManagerOpen(-1);
        StartFileSystems();
        std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s\\Models", tree.win().c_str());
        g_Manager = &manager;
        return true;
    }
    // The ground (null: not made) and, where asked, the universe; false when one was not made.
    bool Ground(RwWorld* world) {
        scene.world = world;
        return world != nullptr;
    }
    bool Universe(const UniverseRoom& room) {
        scene.universe = MakeUniverse(room);
        return scene.universe != nullptr;
    }
    // The camera at the origin and the player; the level link answers the player as the
    // controlled object.
    OBJECT* Player(const PlayerSetup& setup) {
        scene.camera = RwCameraCreate();
        cameraFrame_ = RwFrameCreate();
        RwCameraSetFrame(scene.camera, cameraFrame_);
        player = setup.asPlayer ? new PLAYER(&scene) : new OBJECT(&scene);
        if (setup.playerKind) player->kind = OBJECT_KIND_PLAYER;
        player->frame = RwFrameCreate();
        RwFrameGetMatrix(player->frame)->pos = setup.at;
        if (setup.matrixUpdated) RwMatrixUpdate(RwFrameGetMatrix(player->frame));
        if (setup.health > 0.0f) player->target.health = setup.health;
        s_player = player;
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_player; };
        return player;
    }
    // A game mode (no sequence running) whose player and controlled object the player is.
    void GameMode() {
        mode_ = std::make_unique<GAMEMODE>(nullptr, 0, 10);
        mode_->currentSequence = -1;
        mode_->player = static_cast<PLAYER*>(player);
        mode_->controlled = player;
        g_GameMode = mode_.get();
    }
    void Own(OBJECT* object) { owned_.push_back(object); }
    void AtEnd(std::function<void()> cleanUp) { cleanUps_.push_back(std::move(cleanUp)); }
    // A models sub-folder as the game names it, with its closing separator.
    std::string ModelFolder(const char* sub) const { return tree.win() + "\\Models\\" + sub + "\\"; }
    // The level's objects folder, with its closing separator.
    std::string ObjectsFolder() const { return tree.win() + "\\Objects\\"; }

    ~CreatureStage() {
        for (OBJECT* object : owned_)
            delete object;
        for (auto& cleanUp : cleanUps_)
            cleanUp();
        if (!started_) return;
        g_GameMode = nullptr;
        g_LevelLink.controlledObject = nullptr;
        s_player = nullptr;
        g_Manager = nullptr;
        if (player) {
            RwFrameDestroy(player->frame);
            player->frame = nullptr;
            delete player;
        }
        mode_.reset();
        if (scene.camera) {
            RwCameraSetFrame(scene.camera, nullptr);
            RwFrameDestroy(cameraFrame_);
            RwCameraDestroy(scene.camera);
            scene.camera = nullptr;
        }
        if (scene.universe) RwpUniverseDestroy(scene.universe);
        scene.universe = nullptr;
        if (scene.world) RwWorldDestroy(scene.world);
        scene.world = nullptr;
        RwFileSystemManagerClose();
        TestEngineStop();
    }

    TempTree tree;
    MANAGER manager;
    SCENE scene;
    OBJECT* player = nullptr;

private:
    static inline OBJECT* s_player = nullptr;
    bool started_ = false;
    RwFrame* cameraFrame_ = nullptr;
    std::unique_ptr<GAMEMODE> mode_;
    std::vector<OBJECT*> owned_;
    std::vector<std::function<void()>> cleanUps_;
};

// The timed loop: each iteration runs one frame; "blocks" and "news" report the engine's
// and the C++ allocations of the last frame (the goal is 0).
template <class Frame>
void RunCreatureFrames(benchmark::State& state, Frame&& frame) {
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
}

// Every creature's Update (the AI), then every one's PreUpdate (the walking step).
template <class T>
void UpdateThenWalk(const std::vector<T*>& creatures) {
    for (T* c : creatures)
        c->Update(kCreatureStep);
    for (T* c : creatures)
        c->PreUpdate(kCreatureStep);
}

// The settling frames before the timing: each creature's Update and PreUpdate in turn.
template <class T>
void SettleCreatures(const std::vector<T*>& creatures, int frames) {
    for (int frame = 0; frame < frames; ++frame)
        for (T* c : creatures) {
            c->Update(kCreatureStep);
            c->PreUpdate(kCreatureStep);
        }
}

// How many of the creatures the test holds for.
template <class T, class Test>
int CountWhere(const std::vector<T*>& creatures, Test&& test) {
    int n = 0;
    for (const T* c : creatures)
        n += test(c) ? 1 : 0;
    return n;
}

// The objects of one type in the global object list.
template <class T>
std::vector<T*> ObjectsOfType() {
    std::vector<T*> found;
    for (int i = 0; i < g_ObjectList.count; ++i) {
        OBJECT* object = g_ObjectList.data[i];
        if (object->GetType()->IsKindOf(T::StaticType())) found.push_back(static_cast<T*>(object));
    }
    return found;
}

// The objects of a class list, which the stage deletes and then empties.
template <class T>
std::vector<T*> TakeClassList(CreatureStage& stage, ObjectArray& list) {
    std::vector<T*> found;
    for (int i = 0; i < list.count; ++i)
        found.push_back(static_cast<T*>(list.data[i]));
    for (T* object : found)
        stage.Own(object);
    stage.AtEnd([&list]() { list.Free(); });
    return found;
}

// ---- The populations ----

// Chickens: six on each of `paths` 12-point loops of radius 3 in rows of seven, 15 apart,
// from (-45, -45) about `offset`, at most `count` of them; false when one was not made.
// With `eggs`, the egg model is written too (the chickens start in their eggs).
inline bool MakeChickens(CreatureStage& stage, int paths, int count, bool eggs, std::vector<CHICKEN*>* out,
                         const RwV3d& offset = {0.0f, 0.0f, 0.0f}) {
    const CreatureModel model = {{245, 245, 240, 255}, {0.12f, 0.15f, 0.18f}, {}, {{"walk.anm", 1.0f, 10.0f}}};
    if (!WriteCreatureModelFolder(stage.tree.Path("Models/Chicken"), model)) return false;
    if (eggs) {
        RwClump* egg = RwClumpCreate();
        RwFrame* root = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
        RwClumpSetFrame(egg, root);
        RwGeometry* shell = MakeBoxGeometry({0.1f, 0.15f, 0.1f}, {0.0f, 0.15f, 0.0f}, {255, 255, 255, 255});
        AddAtomic(egg, root, shell);
        RwGeometryDestroy(shell);
        if (!WriteModelFile(stage.tree.Path("Models/Egg/Egg.dff"), egg)) return false;
    }
    const std::string folder = stage.ModelFolder("Chicken");
    for (int p = 0; p < paths; ++p) {
        const RwV3d centre = {offset.x - 45.0f + 15.0f * static_cast<float>(p % 7), 1.0f,
                              offset.z - 45.0f + 15.0f * static_cast<float>(p / 7)};
        const std::string file = "Paths/path" + std::to_string(p) + ".spl";
        if (!WriteFileWithFolders(stage.tree.Path(file), LoopSpline("path", centre, 3.0f, 12))) return false;
        const std::string path = stage.tree.win() + "\\Paths\\path" + std::to_string(p) + ".spl";
        for (int i = 0; i < CHICKENS_PER_PATH && static_cast<int>(out->size()) < count; ++i) {
            auto* chicken = new CHICKEN(&stage.scene);
            if (!chicken->Create(folder.c_str(), path.c_str(), 0, i)) {
                delete chicken;
                return false;
            }
            stage.Own(chicken);
            out->push_back(chicken);
        }
    }
    return true;
}

// Farm dogs: twenty 8-point loops of radius 4 on a grid 16 apart within 40 of the origin,
// made by the level's loader; empty when they were not all made.
constexpr int kFarmDogs = 20;
inline std::vector<DOG*> MakeDogs(CreatureStage& stage) {
    const CreatureModel model = {
        {120, 85, 50, 255},
        {0.18f, 0.3f, 0.4f},
        {{"head", {0.0f, 0.6f, 0.5f}, 0.1f}},
        {{"walk.anm", 0.8f, 8.0f}, {"Idle0.anm", 2.0f, 3.0f}, {"Attack.anm", 0.6f, 20.0f}, {"Death.anm", 1.0f, 30.0f}}};
    if (!WriteCreatureModelFolder(stage.tree.Path("Models/Dog"), model)) return {};
    for (int d = 0; d < kFarmDogs; ++d) {
        const RwV3d centre = {-32.0f + 16.0f * static_cast<float>(d % 5), 1.0f,
                              -24.0f + 16.0f * static_cast<float>(d / 5)};
        WriteFileWithFolders(stage.tree.Path("Objects/Dogs/dog" + std::to_string(d) + ".spl"),
                             LoopSpline("dog", centre, 4.0f, 8));
    }
    CreateDogs(&stage.scene, stage.ObjectsFolder().c_str(), 1);
    std::vector<DOG*> dogs = TakeClassList<DOG>(stage, g_Dogs);
    return static_cast<int>(dogs.size()) == kFarmDogs ? dogs : std::vector<DOG*>{};
}

// Three-headed hounds: `count` on a ring of 15 about the centre, facing away from it so
// that they turn and run in; false when one was not made.
inline bool MakeHounds(CreatureStage& stage, int count, const RwV3d& centre, std::vector<CEREBRUS*>* out) {
    CreatureModel model = {{60, 30, 25, 255}, {0.35f, 0.45f, 0.8f}, {}, {}};
    const char* const eyes[] = {"eyel", "eyer", "eyel01", "eyer01", "eyel02", "eyer02"};
    for (int i = 0; i < 6; ++i)
        model.parts.push_back({eyes[i], {0.1f * static_cast<float>(i) - 0.25f, 1.1f, 1.0f}, 0.05f});
    for (const char* file : {"Run.anm", "Idle0.anm", "AttackL.anm", "AttackM.anm", "AttackR.anm", "Hit.anm",
                             "DeathLeft.anm", "DeathMiddle.anm", "DeathRight.anm"})
        model.anims.push_back({file, 0.5f, 10.0f});
    if (!WriteCreatureModelFolder(stage.tree.Path("Models/Cerebrus"), model)) return false;
    const std::string folder = stage.ModelFolder("Cerebrus");
    for (int i = 0; i < count; ++i) {
        const float a = kTurn * static_cast<float>(i) / static_cast<float>(count);
        RwMatrix m = {};
        SetMatrixHeading(&m, a * kDegreesPerRadian);
        m.pos = {centre.x + 15.0f * std::sin(a), centre.y, centre.z + 15.0f * std::cos(a)};
        auto* hound = new CEREBRUS(&stage.scene);
        if (!hound->Create(folder.c_str(), nullptr, 0, 0, &m)) {
            delete hound;
            return false;
        }
        stage.Own(hound);
        out->push_back(hound);
    }
    return true;
}

// Ghost soldiers: ten herd placements on a ring of 40 about the centre, each facing it,
// made by the level's loader; empty when they were not all made.
constexpr int kGhostHerds = 10;
inline std::vector<CONFEDERATE*> MakeGhosts(CreatureStage& stage, const RwV3d& centre) {
    static const char* const kAnimFiles[] = {"anim1.anm", "anim2.anm", "anim3.anm", "anim4.anm", "anim5.anm",
                                             "anim6.anm", "anim7.anm", "anim8.anm", "anim9.anm"};
    CreatureModel model = {{120, 125, 140, 255},
                           {0.25f, 0.775f, 0.15f},
                           {{"head", {0.0f, 1.7f, 0.0f}, 0.11f},
                            {"attack01", {0.3f, 1.0f, 0.3f}, 0.05f},
                            {"eyel", {-0.04f, 1.72f, 0.1f}, 0.02f},
                            {"eyer", {0.04f, 1.72f, 0.1f}, 0.02f}},
                           {{"walk.anm", 0.8f, 8.0f}}};
    for (const char* file : kAnimFiles)
        model.anims.push_back({file, 0.6f, 10.0f});
    if (!WriteCreatureModelFolder(stage.tree.Path("Models/ConfederateSoldier"), model)) return {};
    for (int h = 0; h < kGhostHerds; ++h) {
        const float a = kTurn * static_cast<float>(h) / kGhostHerds;
        const RwV3d at = {centre.x + 40.0f * std::sin(a), 1.0f, centre.z + 40.0f * std::cos(a)};
        const float heading = std::fmod(a * kDegreesPerRadian + 180.0f, 360.0f);
        WritePlacementModel(stage.tree.Path("Objects/Ghosts/herd" + std::to_string(h) + ".dff"), at, heading);
    }
    CreateConfederates(&stage.scene, stage.ObjectsFolder().c_str(), 1);
    std::vector<CONFEDERATE*> ghosts = TakeClassList<CONFEDERATE>(stage, g_Confederates);
    return static_cast<int>(ghosts.size()) == kGhostHerds * CONFEDERATE_GROUP ? ghosts : std::vector<CONFEDERATE*>{};
}

// Giant dragonflies: five 8-point loops of radius 4, 3 up, in a row along x 30 apart from
// the origin, made by the level's loader (which wants the game mode); empty when they were
// not all made.
constexpr int kDragonflies = 5;
inline std::vector<DRAGONFLY*> MakeDragonflies(CreatureStage& stage) {
    const CreatureModel model = {
        {60, 110, 150, 255},
        {0.25f, 0.2f, 0.8f},
        {{"root", {0, 0.45f, 0}, 0.5f},
         {"attack01", {0, 0.15f, 0.9f}, 0.05f},
         {"attack02", {0, 0.3f, 0.9f}, 0.05f},
         {"eyel", {-0.1f, 0.4f, 0.8f}, 0.05f},
         {"eyer", {0.1f, 0.4f, 0.8f}, 0.05f}},
        {{"flying.anm", 0.4f, 6.0f}, {"attack1.anm", 0.6f, 20.0f}, {"attack2.anm", 0.6f, 15.0f}}};
    const std::string folder = stage.tree.Path("Models/Dragonfly");
    if (!WriteCreatureModelFolder(folder, model) ||
        std::rename((folder + "/base.dff").c_str(), (folder + "/dragonfly.dff").c_str()) != 0)
        return {};
    for (int d = 0; d < kDragonflies; ++d)
        WriteFileWithFolders(stage.tree.Path("Objects/Dragonflys/loop" + std::to_string(d) + ".spl"),
                             LoopSpline("loop", {30.0f * static_cast<float>(d), 3.0f, 0.0f}, 4.0f, 8));
    CreateDragonflys(&stage.scene, stage.ObjectsFolder().c_str(), 1);
    std::vector<DRAGONFLY*> dragonflies = ObjectsOfType<DRAGONFLY>();
    for (DRAGONFLY* d : dragonflies)
        stage.Own(d);
    stage.AtEnd([]() { g_Dragonfly = nullptr; });
    return static_cast<int>(dragonflies.size()) == kDragonflies ? dragonflies : std::vector<DRAGONFLY*>{};
}

// An attack launches a projectile (every 2.5 s or more), which allocates: the dragonflies'
// benchmarks hold their attack timers off.
inline void HoldDragonflyAttacks(const std::vector<DRAGONFLY*>& dragonflies) {
    for (DRAGONFLY* d : dragonflies)
        d->attackTimer = 1000.0f;
}

// Crocodiles: `count` placements on a ring of `radius` about the centre, each facing along
// the ring (its patrol runs 20 ahead), made by the level's loader; empty when they were not
// all made.
inline std::vector<CROC*> MakeCrocs(CreatureStage& stage, int count, const RwV3d& centre, float radius) {
    const CreatureModel model = {{70, 95, 50, 255},
                                 {0.45f, 0.22f, 1.2f},
                                 {{"eyel", {-0.2f, 0.49f, 0.8f}, 0.06f},
                                  {"eyer", {0.2f, 0.49f, 0.8f}, 0.06f},
                                  {"teeth_upper", {0.0f, 0.27f, 1.25f}, 0.05f},
                                  {"teeth_lower", {0.0f, 0.17f, 1.25f}, 0.05f}},
                                 {{"swim.anm", 1.0f, 12.0f},
                                  {"Idle0.anm", 2.0f, 3.0f},
                                  {"Attack.anm", 0.5f, 15.0f},
                                  {"Idle1.anm", 2.0f, 5.0f},
                                  {"Death.anm", 1.0f, 90.0f}}};
    if (!WriteCreatureModelFolder(stage.tree.Path("Models/Crock"), model)) return {};
    for (int c = 0; c < count; ++c) {
        const float a = kTurn * static_cast<float>(c) / static_cast<float>(count);
        const RwV3d at = {centre.x + radius * std::sin(a), 1.0f, centre.z + radius * std::cos(a)};
        WritePlacementModel(stage.tree.Path("Objects/Crock/croc" + std::to_string(c) + ".dff"), at,
                            std::fmod(a * kDegreesPerRadian + 90.0f, 360.0f));
    }
    CreateCrocs(&stage.scene, stage.ObjectsFolder().c_str(), 1);
    std::vector<CROC*> crocs = TakeClassList<CROC>(stage, g_Crocs);
    return static_cast<int>(crocs.size()) == count ? crocs : std::vector<CROC*>{};
}

// Physics props: `count` crates (0.5 a side, 5.0 in mass) on a grid of `columns`, `spacing`
// apart from the corner, made by the level's point-object loader; empty when they were not
// all made. They join the simulation on their first Update near the camera.
inline std::vector<POINTOBJECT*> MakeProps(CreatureStage& stage, int count, int columns, const RwV3d& corner,
                                           float spacing) {
    if (!WritePropModel(stage.tree.Path("Models/Objects/crate.dff"), {0.5f, 0.5f, 0.5f}, {"mass=5.0"})) return {};
    for (int i = 0; i < count; ++i) {
        const RwV3d at = {corner.x + spacing * static_cast<float>(i % columns), 0.5f,
                          corner.z + spacing * static_cast<float>(i / columns)};
        WritePlacementModel(stage.tree.Path("Objects/Points/crate" + std::to_string(i) + ".dff"), at,
                            static_cast<float>(i * 37 % 360));
    }
    CreatePointObjects(&stage.scene, stage.ObjectsFolder().c_str());
    std::vector<POINTOBJECT*> props = ObjectsOfType<POINTOBJECT>();
    for (POINTOBJECT* p : props)
        stage.Own(p);
    stage.AtEnd([]() { DestroyRootModels(); });
    return static_cast<int>(props.size()) == count ? props : std::vector<POINTOBJECT*>{};
}

// The level layer's share of a frame at 800 x 600 with two rasterizer workers: the sample
// level (its world, texture dictionary, fog and physics universe) with 1,000 level
// objects on box models, 100 of them with awake physics boxes, and 20 skinned actors
// playing their walk, through SCENE::Update, SCENE::StepPhysics, SCENE::Render and
// OBJECT::RenderAll, then presented.
//
// BM_SceneFrame is the whole frame; BM_SceneFrameBare is the same scene without the
// objects and actors, so the difference is what the level's objects add (the target is
// under 2 ms); BM_SceneStepOnly is that level's own work without drawing (actors, objects,
// physics). BM_BuildSampleLevel builds the sample level from its files and tears it
// down again (the target is under 0.5 s).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/manager.h"
#include "bench/level_bench.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"
#include "support/level_object_models.h"
#include "support/level_scene_models.h"
#include "support/temp_tree.h"
#include "tests/support/clump_writer.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kObjects = 1000, kPhysicsBoxes = 100, kActors = 20;
constexpr float kFrame = 1.0f / 60.0f;

struct Bench : LevelBench {
    bool ok = false;
    std::string levelFolder;
    std::string actorFolder;

    Bench() : LevelBench("SceneFrame", kWidth, kHeight) {
        if (!started) return;
        DataFolder("Models", manager.modelsFolder);
        DataFolder("Textures", manager.texturesFolder);
        DataFolder("Levels", manager.levelsFolder);
        g_Manager = &manager;
        g_LevelIndex = 1;
        g_DetailLevel = 2;
        levelFolder = tree.win() + "\\Levels\\Level1\\";
        actorFolder = tree.win() + "\\Models\\Actor\\";
        ok = WriteLevelSceneFiles(tree.Path("Levels"), "Level1") && WriteSkyboxFiles(tree.Path("Models")) &&
             WriteActorFiles(tree.Path("Models/Actor"));
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// The level with its objects; everything goes when it is destroyed.
struct Level {
    SCENE scene;
    std::vector<std::unique_ptr<Actor>> actors;
    std::vector<OBJECT*> boxes;
    bool ok = false;

    Level(Bench& b, bool withObjects) {
        if (!scene.Create(b.levelFolder.c_str(), 1, 1, 0, 0, 0, 0, 1) || !scene.CreateSkybox("skybox0")) return;
        RwFrame* eye = RwCameraGetFrame(scene.camera);
        const RwV3d right = {1, 0, 0}, at = {0, 6, -40};
        RwMatrixRotate(RwFrameGetMatrix(eye), &right, 12.0f, rwCOMBINEREPLACE);
        RwMatrixTranslate(RwFrameGetMatrix(eye), &at, rwCOMBINEPOST);
        RwFrameMarkDirty(eye);
        if (withObjects) {
            const RwV3d scale = {1, 1, 1};
            const std::vector<uint8_t> crate = CrateModelBytes();
            for (int i = 0; i < kObjects; ++i) {
                auto* object = new OBJECT(&scene);
                RwClump* model = ReadClumpFile(crate);
                RwMatrix place;
                RwMatrixSetIdentity(&place);
                place.pos = {-45.0f + (float)((i * 37) % 90), 1.0f + (float)(i % 5), -45.0f + (float)((i * 53) % 90)};
                *RwFrameGetMatrix(RwClumpGetFrame(model)) = place;
                RwFrameMarkDirty(RwClumpGetFrame(model));
                if (!object->CreateFromClump(model, 1, 1)) {
                    delete object;
                    continue;
                }
                object->AddToUpdateList(1);
                object->AddToRenderList(1);
                object->mass = 1.0f;
                if (i < kPhysicsBoxes && object->CreatePhysicsBox(0, 0, &scale)) boxes.push_back(object);
            }
            for (int i = 0; i < kActors; ++i) {
                auto actor = std::make_unique<Actor>(&scene);
                if (!actor->Load(b.actorFolder.c_str(), nullptr) || !actor->AddAnim("walk.anm")) return;
                RwMatrix place;
                RwMatrixSetIdentity(&place);
                place.pos = {-20.0f + 2.0f * (float)i, 0.0f, 5.0f};
                actor->SetTransform(&place);
                actor->AddToWorld();
                actor->Show(1);
                actor->PlayAnim(0);
                actor->SetLoop(1);
                actors.push_back(std::move(actor));
            }
        }
        ok = true;
    }
    ~Level() {
        actors.clear();
        OBJECT::DestroyAll();
    }

    // The level's own work of a frame: actors, objects, weather and lights, physics.
    void Step() {
        // The boxes are kept awake, as if the player kept knocking them about.
        for (OBJECT* box : boxes)
            if (box->body && box->body->world) RwpWorldWakeObject(box->body->world, box->body);
        for (auto& actor : actors)
            actor->Update(kFrame);
        scene.Update(nullptr, kFrame);
        scene.StepPhysics(kFrame);
    }

    void Frame() {
        Step();
        scene.Render(nullptr, 1);
        if (RwCameraBeginUpdate(scene.camera)) {
            OBJECT::RenderAll(nullptr);
            RwCameraEndUpdate(scene.camera);
        }
        RwCameraShowRaster(scene.camera, nullptr, 0);
    }
};

void RunFrames(benchmark::State& state, bool withObjects, bool draw = true) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("no device or sample data");
        return;
    }
    Level level(b, withObjects);
    if (!level.ok) {
        state.SkipWithError("the level did not build");
        return;
    }
    level.Frame();
    int bodies = 0;
    for (OBJECT* box : level.boxes)
        bodies += box->body && box->body->world ? 1 : 0;
    state.counters["bodies"] = bodies;
    for (auto _ : state) {
        if (draw) {
            level.Frame();
        } else {
            level.Step();
            RwFrameSyncDirty();  // what the camera's update does in a drawn frame
        }
    }
}

void BM_SceneFrame(benchmark::State& state) { RunFrames(state, true); }
void BM_SceneFrameBare(benchmark::State& state) { RunFrames(state, false); }
void BM_SceneStepOnly(benchmark::State& state) { RunFrames(state, true, false); }

void BM_BuildSampleLevel(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError("no device or sample data");
        return;
    }
    for (auto _ : state) {
        SCENE scene;
        if (!scene.Create(b.levelFolder.c_str(), 1, 1, 0, 0, 0, 0, 1) || !scene.CreateSkybox("skybox0")) {
            state.SkipWithError("the level did not build");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneFrameBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneStepOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSampleLevel)->Unit(benchmark::kMillisecond);

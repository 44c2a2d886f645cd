// Cost of the effects in a level frame at 800 x 600: 20,000 particles spread over the 45
// indexed systems (each with the shared update, long lives, so none is born or dies),
// and 500 decals, 450 on the world's floor and 50 on a skinned model whose bone turns.
//  - BM_EffectUpdate: UpdateParticles and UpdateDecals alone on one core; "blocks" counts
//    the engine allocations a frame makes (0: a frame without births or deaths allocates
//    nothing). The goal is under 1 ms.
//  - BM_ParticleDefUpdate: the same level with 33 particle definitions (read from a
//    Particles.dat of the run's own) holding about 8,000 particles, fed by 300 attached
//    emitters and 30 emitters bound to frames, all inside the camera box; particles are
//    born and die every emission tick. UpdateParticles with UpdateDecals on one core;
//    the goal is under 1.5 ms.
//  - BM_WriteParticleDefs: the editor's save of the 33 definitions (858 keys); the goal
//    is under 200 ms.
//  - BM_EffectFrame/<workers>: update and draw (decals, then particles), with 0
//    rasterizer workers (one core) or 1 (two cores). The goal is 120 frames a second on
//    two cores.
//  - BM_SkidCoronaUpdate: four cars' wheels skidding with the marks at their cap and 340
//    coronas: Skidmarks::Update with Coronas::Update on one core, under 0.5 ms.
//  - BM_SkidmarkDraw/<workers>: the capped marks drawn; under 2 ms with one worker.
//  - BM_WholeUpdate/<layout> and BM_WholeFrame/<workers>/<layout>: every scene below at
//    once, all 45 systems busy (burning cars, hydrants, beams, weather, imprints, sparks,
//    glass and debris, the skidding wheels' marks and the coronas, both flares, the
//    definitions), about 25,000 to 30,000 particles: UpdateParticles with UpdateDecals
//    under 2 ms on one core; with the draws at 800 x 600, 100 frames a second on two
//    cores. Layout 1 is the game's scene (seen from the game's follow camera, the effects
//    where and as often as the game's callers make them), layout 0 the dense worst case
//    (see Layout). BM_WholeFrame reports the milliseconds a frame spends in the update
//    and in the drawing, "overdraw" (the screens' worth of pixels the effects' triangles
//    cover in a frame; BW_FX_COVERAGE=1 lists them by source) and the triangles the frame
//    sends, with and without the culling of quads that cannot show, and "raster_waits"
//    (the times a frame waits for the rasterizer to finish everything queued; the
//    frame's end is one). BW_KNOWN_OPAQUE=0 runs the frames with the device
//    treating the cleared target's unused bytes as unknown (the pixels under clear
//    texels written back), to measure what that knowledge saves.
// The floor is a terrain world built with the collision tests' world builder. The particle
// and decal sets are read from pictures of the run's own, as the game reads its sets, so
// that the particles are drawn textured as the game draws them.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/bench_memory.h"
#include "app/manager.h"
#include "bench/bench_screen.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_texture.h"
#include "support/coll_fixture.h"
#include "support/effect_textures.h"
#include "support/temp_tree.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_v3d.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_raster_quad_testing.h"
#include "platform/d3d9/d3d9_testing.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "game/effects/beam_effects.h"
#include "game/effects/burning_effect.h"
#include "game/effects/coronas.h"
#include "game/effects/debris_effects.h"
#include "game/effects/flare_effects.h"
#include "game/effects/glass_effects.h"
#include "game/effects/grenade_reticle_effect.h"
#include "game/effects/hydrant_spray_effect.h"
#include "game/effects/impact_weather_effects.h"
#include "game/effects/decal_manager.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_link.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/particle_setup.h"
#include "game/effects/puff_effects.h"
#include "game/effects/skidmarks.h"
#include "game/effects/spark_streak_effect.h"
#include "game/effects/surface_imprint_effect.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "support/model_builder.h"
#include "platform/crt/crt.h"
#include "platform/win32/win32.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kParticles = 20000;
constexpr int kWorldDecals = 450, kSkinnedDecals = 50;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kDefinitions = 33;
constexpr int kDefParticles = 8000;
constexpr int kAttachedEmitters = 300;
constexpr int kFrameEmitters = 30;
// Each emitter adds one particle a tick (about nine a second at 60 frames): with this life the definitions
// hold about kDefParticles.
constexpr float kDefLife = 3.4f;
// The player's frame in the game's scene: on the floor at the origin (its frame about a
// unit above the ground), facing +z.
constexpr RwV3d kPlayer = {0.0f, 1.0f, 0.0f};
OBJECT* g_BenchPlayer = nullptr;

// Where the whole scene puts its effects. Dense: the first layout, every effect crowded at
// one spot 13-19 units in front of a narrow camera, fed beyond the game's rates (smoking
// debris every half second, ignition bursts six times a second, an explosion and a
// swelling ring every second, the mist at eye height): the device's worst case. Game: the
// scene the game shows, seen from the game's follow camera behind the player, with the
// effects spread over the level around the player where its callers put them and at the
// rates they spawn them.
enum class Layout { Dense, Game };

// The kind of definition i in the game's data: the definitions the effect systems use
// draw as the game's do (6 and 15 to 17 plain puffs, 11 sparks, the beams' 12 and 13
// ribbons); the others are the emitters' (every fourth bound to a frame, the rest
// standard), as in the dense scene's file.
int GameKindOf(int i) {
    if (i == 11) return 3;
    if (i == 12 || i == 13) return 6;
    if (i == 6 || (i >= 15 && i <= 17)) return 2;
    return i % 4 == 1 ? 1 : 0;
}

// A folder of the run's own made the current folder, holding a Particles.dat of the 33
// definitions: every fourth bound to a frame, the others standard; with game kinds, the
// effect systems' definitions of the kinds the game's data gives them.
// The run's folders, removed with what they hold when the run ends.
struct RunFolders {
    std::string paths[2];
    ~RunFolders() {
        for (const std::string& path : paths) {
            std::error_code error;
            if (!path.empty()) std::filesystem::remove_all(path, error);
        }
    }
};

std::string ParticleFolder(bool gameKinds) {
    static RunFolders folders;
    std::string& folder = folders.paths[gameKinds ? 1 : 0];
    if (!folder.empty()) return folder;
    char name[] = "/tmp/bw-bench-particles-XXXXXX";
    if (!mkdtemp(name)) return folder;
    folder = name;
    FILE* file = std::fopen((folder + "/Particles.dat").c_str(), "wb");
    if (!file) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        return folder = "";
    }
    for (int i = 0; i < kDefinitions; ++i) {
        const int kind = gameKinds ? GameKindOf(i) : (i % 4 == 1 ? 1 : 0);
        std::fprintf(file,
                     "[Particle%i]\r\nSpawnNumber=1\r\nName=p%i\r\nAttached=%i\r\nLifeMin=%.1f\r\nLifeMax=%.1f\r\n", i,
                     i, kind, kDefLife, kDefLife);
        if (kind == 6) std::fprintf(file, "LastAnimatedTexture#=3\r\nAnimSpeed=0.4\r\n");
    }
    std::fprintf(file, "[Particle%i]\r\nSpawnNumber=255\r\n", kDefinitions);
    std::fclose(file);
    return folder;
}

void EnterParticleFolder(bool gameKinds) {
    std::string windows = "C:";
    for (char c : ParticleFolder(gameKinds))
        windows += c == '/' ? '\\' : c;
    SetCurrentDirectoryA(windows.c_str());
}

class SteadySystem : public EffectSystem {
public:
    using EffectSystem::EffectSystem;
    int Update(float dt) override { return StandardUpdate(dt); }
};

// The steady system of a row draws with the row's texture set, as the row's base system does.
EffectSystem* MakeSteadySystem(SCENE* scene, int index) {
    EffectSystem* system = new SteadySystem(scene);
    if (!system) return system;
    const EffectIndexRow& row = kEffectIndexRows[index];
    system->cell = row.cell;
    if (row.textureSet >= 0 && row.textureSet < PARTICLE_TEXTURE_SETS) {
        system->texture = gPartiSetTextures[row.textureSet];
        system->raster = gPartiSetRasters[row.textureSet];
    }
    return system;
}

struct Level {
    TempTree tree;
    MANAGER manager;
    bool fileSystems = false;
    SCENE scene;
    RwCamera* camera = nullptr;
    RwClump* model = nullptr;
    RwGeometry* geometry = nullptr;
    RwFrame* bones[2] = {};
    RwHAnimNodeInfo nodes[2] = {};
    RwHAnimHierarchy hierarchy{};
    bool ok = false;

    std::vector<RwFrame*> emitterFrames;
    OBJECT* player = nullptr;
    Layout layout = Layout::Dense;
    EffectSystemFactory savedFactories[EFFECT_SYSTEM_COUNT] = {};

    explicit Level(int workers, bool definitions = false, int steadyParticles = kParticles,
                   Layout layout = Layout::Dense) {
        std::copy(std::begin(gEffectSystemFactories), std::end(gEffectSystemFactories), savedFactories);
        this->layout = layout;
        if (definitions) EnterParticleFolder(layout == Layout::Game);
        const auto attach = []() -> RwBool {
            return RwWorldPluginAttach() && RwD3D9WorldAttach() && RwCollisionPluginAttach() && RwHAnimPluginAttach() &&
                   RwSkinPluginAttach();
        };
        RwTextureModuleRegister();
        if (!BenchFullScreenStart(workers, kWidth, kHeight, 0x40000, attach, &kBenchCountingMemory)) return;
        // The particle sets, decals and reticles the effects read at their setup.
        fileSystems = RwFileSystemManagerOpen(-1) && StartFileSystems();
        RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
        tree.MakeDir("Textures/particles");
        tree.MakeDir("Textures/Interface");
        std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s\\Textures", tree.win().c_str());
        g_Manager = &manager;
        if (!fileSystems || !WriteEffectSampleTextures(tree.Path("Textures"))) return;
        const RwV2d window = {0.5f, 0.375f};
        RwFrame* eye = RwFrameCreate();
        const RwV3d back = {0.0f, 3.0f, -12.0f};
        RwMatrixTranslate(RwFrameGetMatrix(eye), &back, rwCOMBINEREPLACE);
        RwFrameMarkDirty(eye);
        camera = BenchCamera(eye, kWidth, kHeight, &window, 0.5f, 200.0f);
        std::mt19937 rng(5);
        std::vector<std::array<RwV3d, 3>> floor = CollTerrain(rng, 40, 40, 1.0f, 0.0f);
        // Swapping y and z mirrors the terrain: two corners change places so that the
        // floor faces up again (lines from above, decals and imprints meet its front).
        for (auto& triangle : floor) {
            for (RwV3d& corner : triangle)
                corner = {corner.x - 20.0f, corner.z, corner.y - 20.0f};
            std::swap(triangle[1], triangle[2]);
        }
        scene.world = CollReadWorld(CollWorldBody(floor, 200));
        scene.camera = camera;
        ok = camera && camera->frameBuffer && scene.world && MakeModel() && Fill(steadyParticles) &&
             (!definitions || FillDefinitions());
    }

    // Emitters for every definition and the particles they would have made by now.
    bool FillDefinitions() {
        if (gParticleDefs.count != kDefinitions) return false;
        for (int i = 0; i < kAttachedEmitters; ++i) {
            ParticleEmitter* e = NewParticleEmitter();
            if (!e) return false;
            // In the game's scene the weather and bleeding kinds (30 to 32) come from the
            // weather scene alone, one item as the game's weather makes.
            const int types = layout == Layout::Game ? EMITTER_KIND_BLEEDING : kDefinitions;
            e->type = i % types == 1 ? 0 : i % types;
            e->position = {RandomSpread(-20.0f, 20.0f), RandomSpread(0.0f, 4.0f), RandomSpread(-20.0f, 20.0f)};
            e->direction = {0.0f, 1.0f, 0.0f};
            e->cullX = e->position.x;
            e->cullZ = e->position.z;
            if (!AddParticleEmitter(e, 1)) return false;
        }
        for (int i = 0; i < kFrameEmitters; ++i) {
            RwFrame* frame = RwFrameCreate();
            const RwV3d at = {RandomSpread(-10.0f, 10.0f), 1.0f, RandomSpread(-10.0f, 10.0f)};
            RwMatrixTranslate(RwFrameGetMatrix(frame), &at, rwCOMBINEREPLACE);
            RwFrameMarkDirty(frame);
            emitterFrames.push_back(frame);
            ParticleEmitter* e = NewParticleEmitter();
            if (!e) return false;
            e->type = (i * 4 + 1) % kDefinitions;
            // (Kind 32 is the ground mist's weather kind, which a frame does not carry.)
            if (layout == Layout::Game && e->type >= EMITTER_KIND_BLEEDING) e->type = EMITTER_KIND_EXHAUST;
            e->kindTag = EMITTER_TAG_BY_ATTACHED;
            e->frame = frame;
            if (!AddParticleEmitter(e, 0)) return false;
        }
        // Run the level until the definitions hold their steady number of particles.
        for (int frame = 0; frame < static_cast<int>(kDefLife / kStep) + 30; ++frame)
            Update();
        int live = 0;
        for (int i = 0; i < gParticleDefs.count; ++i)
            live += gParticleDefs.data[i]->particles.count;
        return live > kDefParticles / 2;
    }

    // A 10 x 10 grid skinned to bone 1, standing in front of the camera.
    bool MakeModel() {
        model = RwClumpCreate();
        RwClumpSetFrame(model, RwFrameCreate());
        RwAtomic* atomic = RwAtomicCreate();
        RwAtomicSetFrame(atomic, RwClumpGetFrame(model));
        geometry = MakeGridGeometry(10, 10, 1, false, false);
        RwAtomicSetGeometry(atomic, geometry, 0);
        RwClumpAddAtomic(model, atomic);
        RwSkin* skin = RwSkinCreate(2, 2, geometry->numVertices);
        if (!skin) return false;
        for (int v = 0; v < geometry->numVertices; ++v) {
            skin->vertexBoneIndices[v] = 1;
            skin->vertexBoneWeights[4 * v] = 1.0f;
        }
        for (int b = 0; b < 2; ++b)
            RwMatrixSetIdentity(&skin->inverseBoneMatrices[b]);
        RwSkinGeometrySetSkin(geometry, skin);
        for (int b = 0; b < 2; ++b) {
            bones[b] = RwFrameCreate();
            nodes[b] = {b, b, 0, bones[b]};
        }
        hierarchy.numNodes = 2;
        hierarchy.pNodeInfo = nodes;
        RwSkinAtomicSetHierarchy(atomic, &hierarchy);
        return true;
    }

    bool Fill(int steadyParticles) {
        crt_srand(3);
        for (EffectSystemFactory& factory : gEffectSystemFactories)
            factory = MakeSteadySystem;
        SetupParticles(&scene);
        if (gEffectSystems.count != EFFECT_SYSTEM_COUNT || !gPartiSetRasters[0]) return false;
        for (int i = 0; i < steadyParticles; ++i) {
            EffectSystem* system = gEffectSystems.data[i % EFFECT_SYSTEM_COUNT];
            EffectParticle* particle = system->NewParticle();
            if (!particle) return false;
            particle->life = 1.0e6f;
            particle->size = 0.05f;
            particle->orientation = static_cast<int8_t>(i % EFFECT_BILLBOARD_SETS);
            particle->position = {RandomSpread(-8.0f, 8.0f), RandomSpread(0.0f, 6.0f), RandomSpread(-2.0f, 10.0f)};
            particle->velocity = {RandomSpread(-0.1f, 0.1f), 0.0f, RandomSpread(-0.1f, 0.1f)};
            particle->red = particle->green = particle->blue = particle->alpha = 200;
        }
        for (EffectSystem* system :
             std::vector<EffectSystem*>(gEffectSystems.data, gEffectSystems.data + gEffectSystems.count))
            system->lifeMax = 1.0e6f;
        CreateDecals(&scene);
        if (!gDecalManager) return false;
        // The decal pictures give the manager its four textures.
        if (gDecalManager->textures.count < 4) return false;
        const RwV3d down = {0.0f, -1.0f, 0.0f}, shot = {0.0f, 0.0f, -1.0f};
        const RwRGBA colour = {90, 60, 40, 255};
        for (int i = 0; i < kWorldDecals; ++i) {
            const RwV3d hit = {RandomSpread(-15.0f, 15.0f), 0.0f, RandomSpread(-15.0f, 15.0f)};
            AddDecal(&down, &hit, &colour, 0.3f, i % 4);
        }
        RwAtomic* atomic = nullptr;
        RwClumpForAllAtomics(
            model,
            [](RwAtomic* a, void* data) -> RwAtomic* {
                *static_cast<RwAtomic**>(data) = a;
                return nullptr;
            },
            &atomic);
        for (int i = 0; i < kSkinnedDecals; ++i) {
            const RwV3d hit = {RandomSpread(1.0f, 9.0f), RandomSpread(1.0f, 9.0f), 0.2f};
            AddAtomicDecal(atomic, &shot, &hit, &colour, 0.4f, i % 4);
        }
        // The first frame sizes every buffer.
        Update();
        return true;
    }

    // The game's follow camera behind the player, who stands on the floor at the origin
    // facing +z: 4 units behind and 1.75 above the player's frame, looking at a point 4
    // units ahead of it at 0.75 above it, with the game camera's view window and clip
    // planes (a level's clip of 300). The player is the controlled object the ground mist
    // and the rain look for.
    bool PlaceGameCamera() {
        RwFrame* eye = RwCameraGetFrame(camera);
        RwMatrix* m = RwFrameGetMatrix(eye);
        const RwV3d from = {kPlayer.x, kPlayer.y + 1.75f, kPlayer.z - 4.0f};
        const RwV3d to = {kPlayer.x, kPlayer.y + 0.75f, kPlayer.z + 4.0f};
        RwV3d at = {to.x - from.x, to.y - from.y, to.z - from.z};
        RwV3dNormalize(&at, &at);
        const RwV3d worldUp = {0.0f, 1.0f, 0.0f};
        RwV3d right, up;
        RwV3dCrossProduct(&right, &worldUp, &at);
        RwV3dNormalize(&right, &right);
        RwV3dCrossProduct(&up, &at, &right);
        RwMatrixSetIdentity(m);
        m->right = right;
        m->up = up;
        m->at = at;
        m->pos = from;
        RwMatrixUpdate(m);
        RwFrameMarkDirty(eye);
        const RwV2d window = {0.7875f, 0.7875f * kHeight / kWidth};
        RwCameraSetViewWindow(camera, &window);
        RwCameraSetFarClipPlane(camera, 300.0f);
        RwCameraSetNearClipPlane(camera, 0.3f);
        player = new OBJECT(&scene);
        if (!player) return false;
        player->frame = RwFrameCreate();
        RwMatrixTranslate(RwFrameGetMatrix(player->frame), &kPlayer, rwCOMBINEREPLACE);
        RwFrameMarkDirty(player->frame);
        g_BenchPlayer = player;
        g_EffectLink.controlledObject = [] { return g_BenchPlayer; };
        return true;
    }

    void Update() {
        const RwV3d zAxis = {0.0f, 0.0f, 1.0f};
        RwMatrixRotate(RwFrameGetMatrix(bones[1]), &zAxis, 1.0f, rwCOMBINEPOST);
        RwFrameMarkDirty(bones[1]);
        UpdateParticles(&scene, kStep);
        UpdateDecals(kStep);
    }

    void Frame() {
        Update();
        Draw();
    }
    void Draw() {
        RwCameraBeginUpdate(camera);
        RwRGBA black = {0, 0, 0, 255};
        RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RenderDecals();
        RenderParticles();
        RwCameraEndUpdate(camera);
        RwCameraShowRaster(camera, nullptr, 0);
    }

    ~Level() {
        ShutdownParticles();
        if (player) {
            g_EffectLink.controlledObject = nullptr;
            g_BenchPlayer = nullptr;
            RwFrameDestroy(player->frame);
            player->frame = nullptr;
            delete player;
        }
        for (RwFrame* frame : emitterFrames)
            RwFrameDestroy(frame);
        DestroyDecals();
        std::copy(std::begin(savedFactories), std::end(savedFactories), gEffectSystemFactories);
        if (model) {
            RwClumpDestroy(model);
            RwGeometryDestroy(geometry);
        }
        for (RwFrame* bone : bones)
            if (bone) RwFrameDestroy(bone);
        // The level owns the world and the camera it gave the scene: the scene's own
        // teardown must not destroy them again after the engine has stopped.
        if (scene.world) RwWorldDestroy(scene.world);
        scene.world = nullptr;
        if (camera) DriverTestCameraDestroy(camera);
        scene.camera = nullptr;
        g_Manager = nullptr;
        if (fileSystems) RwFileSystemManagerClose();
        BenchEngineStop(nullptr);
    }
};

void BM_EffectUpdate(benchmark::State& state) {
    Level level(0);
    if (!level.ok) {
        state.SkipWithError("the engine or the effects did not start at 800 x 600");
        return;
    }
    g_BenchBlocks = 0;
    for (auto _ : state)
        level.Update();
    state.counters["blocks"] = static_cast<double>(g_BenchBlocks) / static_cast<double>(state.iterations());
    state.counters["particles"] = kParticles;
    state.counters["decals"] = kWorldDecals + kSkinnedDecals;
}
BENCHMARK(BM_EffectUpdate)->Unit(benchmark::kMillisecond);

void BM_ParticleDefUpdate(benchmark::State& state) {
    Level level(0, true);
    if (!level.ok) {
        state.SkipWithError("the engine, the effects or the particle definitions did not start");
        return;
    }
    for (auto _ : state)
        level.Update();
    int live = 0;
    for (int i = 0; i < gParticleDefs.count; ++i)
        live += gParticleDefs.data[i]->particles.count;
    state.counters["defParticles"] = live;
    state.counters["emitters"] = gEmitters.count + gAttachedEmitters.count;
}
BENCHMARK(BM_ParticleDefUpdate)->Unit(benchmark::kMillisecond);

void BM_WriteParticleDefs(benchmark::State& state) {
    Level level(0, true);
    if (!level.ok) {
        state.SkipWithError("the engine, the effects or the particle definitions did not start");
        return;
    }
    for (auto _ : state)
        if (!WriteParticleDefs()) state.SkipWithError("Particles.dat could not be written");
}
BENCHMARK(BM_WriteParticleDefs)->Unit(benchmark::kMillisecond);

void BM_EffectFrame(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    if (!level.ok) {
        state.SkipWithError("the engine or the effects did not start at 800 x 600");
        return;
    }
    for (auto _ : state)
        level.Frame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EffectFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four cars skidding on every wheel with the marks at their cap, 300 world coronas (the
// traffic groups, lamps and 10 beams) and 40 vehicle-like coronas sight-tested on the
// level's floor: the per-frame update of the skid marks and the coronas.
struct SkidCoronaScene {
    std::vector<RwFrame*> frames;
    std::vector<RwAtomic*> atomics;
    std::vector<int32_t> words = std::vector<int32_t>(16 * 3, 0);
    int32_t on = 1;

    RwFrame* FrameAt(const RwV3d& point) {
        RwFrame* frame = RwFrameCreate();
        RwMatrixTranslate(RwFrameGetMatrix(frame), &point, rwCOMBINEREPLACE);
        RwFrameMarkDirty(frame);
        frames.push_back(frame);
        return frame;
    }
    bool Fill() {
        auto* skid = static_cast<Skidmarks*>(gSkidmarks);
        auto* coronas = static_cast<Coronas*>(gCoronas);
        if (!skid || !coronas) return false;
        for (int w = 0; w < 16; ++w) {
            RwFrame* wheel = FrameAt({-12.0f + w * 1.5f, 0.35f, -8.0f});
            int32_t* word = &words[static_cast<size_t>(w) * 3];
            word[0] = 1;
            word[1] = w % 2 ? 4 : 10;
            word[2] = -1;
            if (!skid->AddSegment(wheel, nullptr, &word[0], &word[1], &word[2])) return false;
        }
        for (int i = 0; i < SKID_MAX_MARKS; ++i) {
            auto* mark = static_cast<SkidMark*>(RwCalloc(1, sizeof(SkidMark), 0));
            if (!mark) return false;
            mark->life = 1.0e6f;  // the cap stays full for the whole run
            if (!skid->marks.Add(&mark)) return false;
        }
        const char* objects[] = {"traffreda",    "traffredb",   "traffyellowa",
                                 "traffyellowb", "traffgreena", "traffgreenb"};
        const char* colours[] = {"corona_red",    "corona_red",   "corona_yellow",
                                 "corona_yellow", "corona_green", "corona_green"};
        for (int i = 0; i < 300; ++i) {
            RwAtomic* atomic = RwAtomicCreate();
            if (!atomic) return false;
            RwAtomicSetFrame(atomic, FrameAt({RandomSpread(-20.0f, 20.0f), 2.0f, RandomSpread(-20.0f, 20.0f)}));
            atomics.push_back(atomic);
            if (i < 10) {
                coronas->AddWorldCorona(atomic, nullptr, "corona_lightbeam", nullptr);
            } else if (i < 60) {
                coronas->AddWorldCorona(atomic, nullptr, "corona_lamp", "street");
            } else {
                coronas->AddWorldCorona(atomic, nullptr, colours[i % 6], objects[i % 6]);
            }
        }
        const uint8_t white[4] = {255, 255, 255, 255};
        for (int i = 0; i < 40; ++i)
            coronas->AddCorona(FrameAt({RandomSpread(-15.0f, 15.0f), 0.8f, RandomSpread(-10.0f, 10.0f)}), &on, white,
                               10, nullptr);
        return true;
    }
    // The wheels roll on, skidding.
    void MoveWheels() {
        for (int w = 0; w < 16; ++w) {
            RwMatrix* m = RwFrameGetMatrix(frames[static_cast<size_t>(w)]);
            m->pos.z += 0.3f;
            if (m->pos.z > 8.0f) m->pos.z = -8.0f;
            RwFrameMarkDirty(frames[static_cast<size_t>(w)]);
        }
    }
    void Step() {
        MoveWheels();
        gSkidmarks->Update(1.0f / 60.0f);
        gCoronas->Update(1.0f / 60.0f);
        static_cast<Coronas*>(gCoronas)->drawList.count = 0;
    }
    ~SkidCoronaScene() {
        if (gCoronas) gCoronas->DestroyParticles();
        if (gSkidmarks) static_cast<Skidmarks*>(gSkidmarks)->wheels.count = 0;
        for (RwAtomic* atomic : atomics) {
            RwAtomicSetFrame(atomic, nullptr);
            RwAtomicDestroy(atomic);
        }
        for (RwFrame* frame : frames)
            RwFrameDestroy(frame);
    }
};

void BM_SkidCoronaUpdate(benchmark::State& state) {
    Level level(0);
    SkidCoronaScene extra;
    if (!level.ok || !extra.Fill()) {
        state.SkipWithError("the engine, the skid marks or the coronas did not start");
        return;
    }
    for (auto _ : state)
        extra.Step();
    state.counters["marks"] = static_cast<Skidmarks*>(gSkidmarks)->marks.count;
}
BENCHMARK(BM_SkidCoronaUpdate)->Unit(benchmark::kMillisecond);

// --- fxfire ---
// The fire, imprint, beam, reticle and flare systems busy on the same level, their own
// classes in their rows: 8 burning cars (in their smoke phase), a delayed fire, flames and
// smoke riding a frame, 200 imprints on the floor, a wobble beam and a weapon beam of 100
// units (900 chain pieces), the landing sign laid every frame with signs left behind, and
// both flares tracked and drawn. BM_FireFlareUpdate: UpdateParticles with the decals on one
// core; BM_FireFlareFrame/<workers>: with the draws at 800 x 600.
// Frames between two cars catching fire in the game's scene.
constexpr int kRelightFrames = 120;

struct FireFlareScene {
    std::vector<RwClump*> cars;
    std::vector<int32_t> flags = std::vector<int32_t>(8, 1);
    RwFrame* sun = nullptr;
    RwFrame* rider = nullptr;
    float beamKeys[2] = {1.0f, 1.0f};
    float signLife = 1.0e6f;
    float lift = 0.5f;
    Layout layout = Layout::Dense;

    // The car k of the eight: in a row 6 units ahead of the dense scene's camera, or spread
    // on rings 9 to 17 units around the player in the game's (a few ahead of the player, the
    // others beside and behind, out of view).
    RwV3d CarPlace(int k) const {
        if (layout == Layout::Dense) return {-14.0f + 4.0f * k, 0.5f, 6.0f};
        const float angle = 0.35f + 0.785f * static_cast<float>(k);
        const float radius = 9.0f + 4.0f * static_cast<float>(k % 3);
        return {kPlayer.x + radius * std::sin(angle), 0.5f, kPlayer.z + radius * std::cos(angle)};
    }

    static RwClump* Car(const RwV3d& position) {
        RwClump* clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwMatrixTranslate(RwFrameGetMatrix(root), &position, rwCOMBINEREPLACE);
        RwFrameMarkDirty(root);
        RwClumpSetFrame(clump, root);
        RwAtomic* atomic = RwAtomicCreate();
        RwAtomicSetFrame(atomic, root);
        RwGeometry* box = MakeGridGeometry(2, 2, 1, false, false);
        RwAtomicSetGeometry(atomic, box, 0);
        RwGeometryDestroy(box);
        RwClumpAddAtomic(clump, atomic);
        return clump;
    }
    bool Fill(SCENE* scene, Layout where = Layout::Dense) {
        layout = where;
        for (int index : {20, 21, 26, 29, 36, 38, 39, 40}) {
            EffectSystemFactory factory = index == 26   ? CreateSurfaceImprintEffect
                                          : index == 40 ? CreateGrenadeReticleEffect
                                          : index >= 38 ? CreateBeamEffect
                                                        : CreateBurningEffect;
            delete gEffectSystems.data[index];
            gEffectSystems.data[index] = factory(scene, index);
            if (!gEffectSystems.data[index]) return false;
        }
        for (int i = 0; i < 8; ++i) {
            cars.push_back(Car(CarPlace(i)));
            SpawnEffect11(cars.back(), nullptr, EFFECT_BURNING, &flags[static_cast<size_t>(i)]);
        }
        // Nothing in the game starts a delayed fire: the game's scene has it aside, on the
        // level's far left.
        cars.push_back(Car(layout == Layout::Dense ? RwV3d{0.0f, 0.5f, 12.0f} : RwV3d{-14.0f, 0.5f, 16.0f}));
        gEffectSystems.data[36]->Spawn12(cars.back());
        rider = RwClumpGetFrame(cars.front());
        const uint8_t black[3] = {0, 0, 0};
        for (int i = 0; i < 200; ++i) {
            RwV3d normal = {0.0f, -1.0f, 0.0f};
            RwV3d point = {RandomSpread(-15.0f, 15.0f), 0.3f, RandomSpread(-15.0f, 15.0f)};
            gEffectSystems.data[26]->Spawn1(&normal, &point, black, 0.2f, 9, nullptr);
        }
        RwV3d a0 = {-10.0f, 1.0f, -5.0f}, a1 = {-10.0f, 1.0f, 95.0f};
        RwV3d b0 = {10.0f, 1.0f, -5.0f}, b1 = {10.0f, 1.0f, 95.0f};
        if (layout == Layout::Game) {
            // A shooter's wobble beam across the level ahead, and the player's weapon beam
            // from the gun straight ahead.
            a0 = {-50.0f, 1.5f, 25.0f}, a1 = {50.0f, 1.5f, 25.0f};
            b0 = {kPlayer.x + 0.3f, kPlayer.y + 0.3f, kPlayer.z + 0.5f};
            b1 = {b0.x, b0.y, b0.z + 100.0f};
        }
        gEffectSystems.data[38]->Spawn1(&a0, &a1, nullptr, 1.0f, 0, &beamKeys[0]);
        gEffectSystems.data[39]->Spawn1(&b0, &b1, nullptr, 1.0f, 0, &beamKeys[1]);
        sun = RwFrameCreate();
        const RwV3d far = {100.0f, 300.0f, 1000.0f};
        RwMatrixTranslate(RwFrameGetMatrix(sun), &far, rwCOMBINEREPLACE);
        RwFrameMarkDirty(sun);
        g_SunFrame = sun;
        gSunFlare->Command22();
        RwAtomic* lamp = nullptr;
        RwClumpForAllAtomics(
            cars.back(),
            [](RwAtomic* a, void* data) -> RwAtomic* {
                *static_cast<RwAtomic**>(data) = a;
                return nullptr;
            },
            &lamp);
        static_cast<LighthouseFlareEffect*>(gLighthouseFlare)->Start(lamp);
        return gSunFlareActive && gLighthouseActive;
    }
    // The game's calls of a frame: the landing sign follows the aim, one sign in sixty
    // frames is left behind, flames and smoke ride the first car.
    void Feed(int frame) {
        RwV3d aim = {std::sin(frame * 0.01f) * 5.0f, 0.0f, 2.0f};
        if (layout == Layout::Game) {
            // The player's throw lands 4 to 8 units ahead; one of the cars catches fire
            // again every two seconds (its fire put out for a frame first), so that the
            // ignition bursts and the burning's smoking debris keep coming.
            aim = {kPlayer.x + std::sin(frame * 0.01f) * 2.0f, 0.0f,
                   kPlayer.z + 6.0f + std::cos(frame * 0.013f) * 2.0f};
            const size_t k = static_cast<size_t>(frame / kRelightFrames) % cars.size() % flags.size();
            if (frame % kRelightFrames == 0) flags[k] = 0;
            if (frame % kRelightFrames == 1) {
                flags[k] = 1;
                SpawnEffect11(cars[k], nullptr, EFFECT_BURNING, &flags[k]);
            }
        }
        RwV3d d = {0.0f, 0.0f, 1.0f};
        const RwRGBA red = {255, 0, 0, 255};
        gEffectSystems.data[40]->Spawn1(&d, &aim, &red, 0.0f, 0, &lift);
        if (frame % 60 == 0) gEffectSystems.data[40]->Spawn1(nullptr, &aim, &red, 0.0f, 0, &signLife);
        gEffectSystems.data[20]->Spawn21(rider);
        gEffectSystems.data[21]->Spawn21(rider);
    }
    // The burning entries and the lighthouse keep only pointers to the cars: they can go
    // before the level's shutdown frees those.
    ~FireFlareScene() {
        g_SunFrame = nullptr;
        if (sun) RwFrameDestroy(sun);
        for (RwClump* car : cars)
            RwClumpDestroy(car);
    }
};

void BM_FireFlareUpdate(benchmark::State& state) {
    Level level(0, true);
    FireFlareScene fire;
    if (!level.ok || !fire.Fill(&level.scene)) {
        state.SkipWithError("the engine or the fire and flare systems did not start");
        return;
    }
    int frame = 0;
    for (; frame < 30; ++frame) {
        fire.Feed(frame);
        level.Update();
    }
    for (auto _ : state) {
        fire.Feed(frame++);
        level.Update();
    }
    int live = 0;
    for (int i = 0; i < gEffectSystems.count; ++i)
        live += gEffectSystems.data[i]->particles.count;
    for (int i = 0; i < gParticleDefs.count; ++i)
        live += gParticleDefs.data[i]->particles.count;
    state.counters["particles"] = live;
    state.counters["imprints"] = static_cast<SurfaceImprintEffect*>(gEffectSystems.data[26])->imprints.count;
}
BENCHMARK(BM_FireFlareUpdate)->Unit(benchmark::kMillisecond);

void BM_FireFlareFrame(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)), true);
    FireFlareScene fire;
    if (!level.ok || !fire.Fill(&level.scene)) {
        state.SkipWithError("the engine or the fire and flare systems did not start");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        fire.Feed(frame++);
        level.Frame();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FireFlareFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The capped marks of the same scene laid as short strips on the floor in front of the
// camera (half faded), drawn with 0 or 1 rasterizer workers: the goal with one worker (two
// cores) is under 2 ms a frame.
void BM_SkidmarkDraw(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    SkidCoronaScene extra;
    if (!level.ok || !extra.Fill()) {
        state.SkipWithError("the engine or the skid marks did not start");
        return;
    }
    auto* skid = static_cast<Skidmarks*>(gSkidmarks);
    constexpr int kStrips = 64;
    constexpr float kLength = 0.25f, kHalfWidth = 0.12f;
    for (int i = 0; i < skid->marks.count; ++i) {
        SkidMark* mark = skid->marks.data[i];
        const float x = -12.0f + 24.0f * static_cast<float>(i % kStrips) / kStrips;
        const float z = -8.0f + kLength * static_cast<float>((i / kStrips) % 64);
        const float y = 0.05f;
        mark->startA = {x - kHalfWidth, y, z};
        mark->startB = {x + kHalfWidth, y, z};
        mark->endA = {x - kHalfWidth, y, z + kLength};
        mark->endB = {x + kHalfWidth, y, z + kLength};
        mark->startEdgeColour = mark->endEdgeColour = {40, 40, 40, 128};
    }
    // The update sizes the buffers and their texture coordinates for the capped count; the
    // wheels have stopped skidding, so it lays nothing new.
    for (size_t w = 0; w < extra.words.size(); w += 3)
        extra.words[w] = 0;
    skid->Update(kStep);
    for (auto _ : state) {
        RwCameraBeginUpdate(level.camera);
        RwRGBA black = {0, 0, 0, 255};
        RwCameraClear(level.camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        skid->Render();
        RwCameraEndUpdate(level.camera);
    }
    state.counters["marks"] = skid->marks.count;
}
BENCHMARK(BM_SkidmarkDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sparks, glass, debris, hydrant and puff systems busy on the same level, their own
// classes in their rows, fed every frame as the game feeds them in a fight: spark streaks
// and jets, a pane and shards and paint chips, dust, chunks, smoking debris, an explosion
// every second and an impact on water, 10 hydrants spraying, and the puffs (dust and a
// stream riding a frame, smoke, bursts and swelling rings; the trails come from the smoking
// debris). BM_DebrisSparkUpdate:
// UpdateParticles with the decals on one core; BM_DebrisSparkFrame/<workers>: with the
// draws at 800 x 600. In the game's layout the shots land 6 to 12 units ahead of the
// player, the hydrants stand on a ring around the player, and the smoking debris and
// ignition bursts come only from the burning cars and the explosions (nothing else in the
// game spawns them): an explosion every two seconds somewhere on the level around the
// player, and a swelling ring (which nothing in the game spawns) every two seconds.
struct DebrisSparkScene {
    RwFrame* rider = nullptr;
    RwClump* car = nullptr;
    RwMatrix hydrants[10] = {};
    RwMatrix pane = {};
    Layout layout = Layout::Dense;

    bool Fill(SCENE* scene, Layout where = Layout::Dense) {
        layout = where;
        const std::pair<int, EffectSystemFactory> rows[] = {{EFFECT_SPARK_STREAK, CreateSparkEffect},
                                                            {EFFECT_SPARK_JET, CreateSparkEffect},
                                                            {EFFECT_GLASS_SHATTER, CreateGlassEffect},
                                                            {EFFECT_GLASS_SHARD, CreateGlassEffect},
                                                            {EFFECT_PAINT_CHIP, CreateGlassEffect},
                                                            {EFFECT_DUST_PUFF, CreateDebrisEffect},
                                                            {EFFECT_DUST_SPRAY, CreateDebrisEffect},
                                                            {EFFECT_CHUNK_BURST, CreateDebrisEffect},
                                                            {EFFECT_SMOKING_DEBRIS, CreateDebrisEffect},
                                                            {EFFECT_CHUNK_SPRAY, CreateDebrisEffect},
                                                            {EFFECT_EXPLOSION, CreateDebrisEffect},
                                                            {EFFECT_WATER_IMPACT, CreateDebrisEffect},
                                                            {EFFECT_HYDRANT_SPRAY, CreateHydrantSprayEffect},
                                                            {EFFECT_FRAME_DUST, CreatePuffEffect},
                                                            {EFFECT_SWELLING_PUFF, CreatePuffEffect},
                                                            {EFFECT_SMOKE_PUFF, CreatePuffEffect},
                                                            {EFFECT_FIRE_TRAIL, CreatePuffEffect},
                                                            {EFFECT_IGNITION_BURST, CreatePuffEffect},
                                                            {EFFECT_FRAME_STREAM, CreatePuffEffect}};
        for (const auto& [index, factory] : rows) {
            delete gEffectSystems.data[index];
            gEffectSystems.data[index] = factory(scene, index);
            if (!gEffectSystems.data[index]) return false;
        }
        const bool game = layout == Layout::Game;
        car = FireFlareScene::Car(game ? RwV3d{kPlayer.x + 3.0f, 0.5f, kPlayer.z + 7.0f} : RwV3d{4.0f, 0.5f, 4.0f});
        rider = RwClumpGetFrame(car);
        for (int i = 0; i < 10; ++i) {
            RwMatrixSetIdentity(&hydrants[i]);
            const float angle = 0.63f * static_cast<float>(i);
            hydrants[i].pos =
                game ? RwV3d{kPlayer.x + 12.0f * std::sin(angle), 0.3f, kPlayer.z + 12.0f * std::cos(angle)}
                     : RwV3d{-9.0f + 2.0f * i, 0.3f, 8.0f};
        }
        RwMatrixSetIdentity(&pane);
        pane.pos = game ? RwV3d{kPlayer.x + 2.0f, 1.5f, kPlayer.z + 9.0f} : RwV3d{0.0f, 1.5f, 3.0f};
        return true;
    }
    void Feed(int frame) {
        EffectSystem** s = gEffectSystems.data;
        const bool game = layout == Layout::Game;
        RwV3d at = {std::sin(frame * 0.05f) * 6.0f, 0.5f, 4.0f + std::cos(frame * 0.05f) * 3.0f};
        if (game)
            at = {kPlayer.x + std::sin(frame * 0.05f) * 6.0f, 0.5f, kPlayer.z + 9.0f + std::cos(frame * 0.05f) * 3.0f};
        RwV3d d = {0.0f, -1.0f, 0.3f};
        RwV3d up = {0.0f, 1.0f, 0.0f};
        static_cast<SparkStreakEffect*>(s[EFFECT_SPARK_STREAK])->Spawn(&d, &at, 20.0f);
        s[EFFECT_SPARK_JET]->Spawn15(&hydrants[frame % 10]);
        s[EFFECT_DUST_PUFF]->Spawn8(0, &at, 0);
        s[EFFECT_GLASS_SHARD]->Spawn6(&at, &up);
        s[EFFECT_PAINT_CHIP]->Spawn9(car, &at, 1.0f);
        s[EFFECT_SMOKE_PUFF]->Spawn14(&at);
        s[EFFECT_FRAME_DUST]->Spawn21(rider);
        s[EFFECT_FRAME_STREAM]->Spawn17(rider, 1.0f);
        s[EFFECT_HYDRANT_SPRAY]->Spawn15(&hydrants[frame % 10]);
        if (frame % 4 == 0) {
            s[EFFECT_DUST_SPRAY]->Spawn8(&pane, &at, 10.0f);
            s[EFFECT_CHUNK_SPRAY]->Spawn8(&pane, &at, 10.0f);
        }
        if (frame % 10 == 0) {
            s[EFFECT_CHUNK_BURST]->Spawn14(&at);
            if (!game) s[EFFECT_IGNITION_BURST]->Spawn14(&at);
            s[EFFECT_WATER_IMPACT]->Spawn13(&at, 1.0f);
        }
        if (!game && frame % 30 == 0) s[EFFECT_SMOKING_DEBRIS]->Spawn14(&at);
        if (frame % 30 == 0) s[EFFECT_GLASS_SHATTER]->Spawn15(&pane);
        if (game) {
            // A barrel or a grenade goes off 8 to 20 units from the player, somewhere
            // around; a swelling ring a second later elsewhere.
            const float turn = 2.4f * static_cast<float>(frame / 120);
            const float reach = 8.0f + 4.0f * static_cast<float>(frame / 120 % 4);
            RwV3d blast = {kPlayer.x + reach * std::sin(turn), 0.5f, kPlayer.z + reach * std::cos(turn)};
            if (frame % 120 == 0) s[EFFECT_EXPLOSION]->Spawn13(&blast, 1.0f);
            RwV3d ring = {kPlayer.x - blast.x * 0.8f, 0.5f, kPlayer.z + 14.0f};
            if (frame % 120 == 60) s[EFFECT_SWELLING_PUFF]->Spawn14(&ring);
            return;
        }
        if (frame % 60 == 0) {
            // A swelling ring covers the screen within its life: one a second, as splashes come.
            s[EFFECT_SWELLING_PUFF]->Spawn14(&at);
            s[EFFECT_EXPLOSION]->Spawn13(&at, 1.0f);
        }
    }
    ~DebrisSparkScene() {
        if (car) RwClumpDestroy(car);
    }
};

// The screen's pixels the effects' triangles cover in one frame, each triangle clipped to
// the near plane and to the screen: the scene's overdraw, which decides what the device's
// blended pixel loop has to do. The frame's draws go to a counting table in place of the
// device, one drawing source after another, so that each source's share is known; the
// pixels of triangles whose three corners are fully transparent are counted apart.
struct Coverage {
    const RwCamera* camera = nullptr;
    const RwIm3DVertex* vertices = nullptr;
    int vertexCount = 0;
    double pixels = 0.0, clearPixels = 0.0, triangles = 0.0;

    // Area on the screen of a world triangle: the part in front of the near plane,
    // projected and cut to the screen.
    double Area(const RwIm3DVertex* a, const RwIm3DVertex* b, const RwIm3DVertex* c) const {
        RwV3d view[3];
        const RwIm3DVertex* corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const RwV3d p = {corners[k]->x, corners[k]->y, corners[k]->z};
            RwV3dTransformPoints(&view[k], &p, 1, &camera->viewMatrix);
        }
        const float nearZ = camera->nearPlane;
        std::vector<RwV3d> front;
        for (int k = 0; k < 3; ++k) {
            const RwV3d& p = view[k];
            const RwV3d& q = view[(k + 1) % 3];
            if (p.z >= nearZ) front.push_back(p);
            if ((p.z >= nearZ) != (q.z >= nearZ)) {
                const float t = (nearZ - p.z) / (q.z - p.z);
                front.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), nearZ});
            }
        }
        std::vector<std::pair<double, double>> poly;
        for (const RwV3d& p : front)
            poly.emplace_back(kWidth * p.x / p.z, kHeight * p.y / p.z);
        return ScreenArea(std::move(poly));
    }
    // Shoelace area of a screen polygon after cutting it to the screen's rectangle.
    static double ScreenArea(std::vector<std::pair<double, double>> poly) {
        const auto cut = [&poly](int axis, double limit, bool below) {
            std::vector<std::pair<double, double>> out;
            const auto inside = [&](const std::pair<double, double>& p) {
                const double v = axis == 0 ? p.first : p.second;
                return below ? v <= limit : v >= limit;
            };
            for (size_t k = 0; k < poly.size(); ++k) {
                const auto& p = poly[k];
                const auto& q = poly[(k + 1) % poly.size()];
                if (inside(p)) out.push_back(p);
                if (inside(p) != inside(q)) {
                    const double pv = axis == 0 ? p.first : p.second, qv = axis == 0 ? q.first : q.second;
                    const double t = (limit - pv) / (qv - pv);
                    out.emplace_back(p.first + t * (q.first - p.first), p.second + t * (q.second - p.second));
                }
            }
            poly = std::move(out);
        };
        cut(0, 0.0, false);
        cut(0, kWidth, true);
        cut(1, 0.0, false);
        cut(1, kHeight, true);
        double twice = 0.0;
        for (size_t k = 0; k < poly.size(); ++k) {
            const auto& p = poly[k];
            const auto& q = poly[(k + 1) % poly.size()];
            twice += p.first * q.second - q.first * p.second;
        }
        return std::fabs(twice) * 0.5;
    }
    void Triangle(const RwIm3DVertex* a, const RwIm3DVertex* b, const RwIm3DVertex* c) {
        const double area = Area(a, b, c);
        pixels += area;
        triangles += 1.0;
        if ((a->colour >> 24) == 0 && (b->colour >> 24) == 0 && (c->colour >> 24) == 0) clearPixels += area;
    }
};
Coverage* g_Coverage = nullptr;

void* CoverageTransform(RwIm3DVertex* vertices, RwUInt32 count, RwMatrix*, RwUInt32) {
    g_Coverage->vertices = vertices;
    g_Coverage->vertexCount = static_cast<int>(count);
    return vertices;
}
RwBool CoverageIndexed(RwPrimitiveType type, RwUInt16* indices, RwInt32 count) {
    Coverage& c = *g_Coverage;
    if (type != rwPRIMTYPETRILIST) return true;
    for (int i = 0; i + 2 < count; i += 3)
        if (indices[i] < c.vertexCount && indices[i + 1] < c.vertexCount && indices[i + 2] < c.vertexCount)
            c.Triangle(&c.vertices[indices[i]], &c.vertices[indices[i + 1]], &c.vertices[indices[i + 2]]);
    return true;
}
RwBool CoveragePlain(RwPrimitiveType type) {
    Coverage& c = *g_Coverage;
    const RwIm3DVertex* v = c.vertices;
    for (int i = 0; i + 2 < c.vertexCount; ++i) {
        if (type == rwPRIMTYPETRILIST && i % 3 == 0) c.Triangle(&v[i], &v[i + 1], &v[i + 2]);
        if (type == rwPRIMTYPETRISTRIP) c.Triangle(&v[i], &v[i + 1], &v[i + 2]);
        if (type == rwPRIMTYPETRIFAN) c.Triangle(&v[0], &v[i + 1], &v[i + 2]);
    }
    return true;
}
RwBool CoverageEnd() { return true; }
RwBool Coverage2D(RwPrimitiveType type, RwIm2DVertex* v, RwInt32 count) {
    Coverage& c = *g_Coverage;
    for (int i = 0; i + 2 < count; ++i) {
        const RwIm2DVertex* t[3] = {nullptr, nullptr, nullptr};
        if (type == rwPRIMTYPETRILIST && i % 3 == 0) t[0] = &v[i], t[1] = &v[i + 1], t[2] = &v[i + 2];
        if (type == rwPRIMTYPETRISTRIP) t[0] = &v[i], t[1] = &v[i + 1], t[2] = &v[i + 2];
        if (type == rwPRIMTYPETRIFAN) t[0] = &v[0], t[1] = &v[i + 1], t[2] = &v[i + 2];
        if (!t[0]) continue;
        const double area = Coverage::ScreenArea({{t[0]->x, t[0]->y}, {t[1]->x, t[1]->y}, {t[2]->x, t[2]->y}});
        c.pixels += area;
        c.triangles += 1.0;
    }
    return true;
}

// One frame's draws counted by source (skid marks, the sun's disc, each indexed system,
// each definition, the coronas, the overlays): the sources' pixels, largest first, go to
// standard error when BW_FX_COVERAGE is set. Returns the whole frame's pixels over the
// screen's (the overdraw) and fills the number of triangles sent.
double MeasureCoverage(const RwCamera* camera, double* triangleCount) {
    Coverage coverage;
    coverage.camera = camera;
    g_Coverage = &coverage;
    const EffectDraw saved = g_EffectDraw;
    g_EffectDraw.transform = CoverageTransform;
    g_EffectDraw.renderIndexed = CoverageIndexed;
    g_EffectDraw.render = CoveragePlain;
    g_EffectDraw.end = CoverageEnd;
    g_EffectDraw.render2D = Coverage2D;
    std::vector<std::pair<double, std::string>> sources;
    double counted = 0.0, triangles = 0.0, clear = 0.0;
    const auto source = [&](const std::string& name, auto draw) {
        draw();
        char line[160];
        std::snprintf(line, sizeof(line), "%-14s %6d triangles, %6.2f screens clear", name.c_str(),
                      static_cast<int>(coverage.triangles - triangles),
                      (coverage.clearPixels - clear) / (static_cast<double>(kWidth) * kHeight));
        sources.emplace_back(coverage.pixels - counted, line);
        counted = coverage.pixels;
        triangles = coverage.triangles;
        clear = coverage.clearPixels;
    };
    // Drawn inside the camera's update with the states RenderParticles sets, so that what
    // is counted is what the frame sends.
    RwCameraBeginUpdate(const_cast<RwCamera*>(camera));
    EffectSetState(rwRENDERSTATETEXTUREFILTER, EFFECT_FILTER_LINEAR);
    EffectSetState(rwRENDERSTATEZWRITEENABLE, EFFECT_STATE_OFF);
    EffectSetState(rwRENDERSTATEVERTEXALPHAENABLE, EFFECT_STATE_ON);
    if (gSkidmarks) source("skid marks", [] { gSkidmarks->Render(); });
    if (gSunFlareActive && gSunFlare) source("sun disc", [] { gSunFlare->Render(); });
    for (int i = gEffectSystems.count - 1; i >= 0; --i)
        if (gEffectSystems.data[i]) source("system " + std::to_string(i), [i] { gEffectSystems.data[i]->Render(); });
    for (int i = gParticleDefs.count - 1; i >= 0; --i) {
        const ParticleDef* def = gParticleDefs.data[i];
        if (def->particles.count > 0 && def->renderFn)
            source("definition " + std::to_string(i), [def, i] { def->renderFn(i); });
    }
    if (gCoronas) source("coronas", [] { gCoronas->Render(); });
    EffectSetState(rwRENDERSTATEVERTEXALPHAENABLE, EFFECT_STATE_OFF);
    EffectSetState(rwRENDERSTATEZWRITEENABLE, EFFECT_STATE_ON);
    if (gSunFlareActive && gSunFlare)
        source("sun overlay", [] { static_cast<SunFlareEffect*>(gSunFlare)->RenderOverlay(); });
    if (gLighthouseActive && gLighthouseFlare)
        source("lighthouse overlay", [] { static_cast<LighthouseFlareEffect*>(gLighthouseFlare)->RenderOverlay(); });
    RwCameraEndUpdate(const_cast<RwCamera*>(camera));
    g_EffectDraw = saved;
    g_Coverage = nullptr;
    constexpr double kScreen = static_cast<double>(kWidth) * kHeight;
    if (std::getenv("BW_FX_COVERAGE")) {
        std::sort(sources.rbegin(), sources.rend());
        std::fprintf(stderr, "coverage: %.1f screens, %.1f of them fully transparent\n", coverage.pixels / kScreen,
                     coverage.clearPixels / kScreen);
        for (const auto& [pixels, name] : sources)
            if (pixels > 0.0) std::fprintf(stderr, "  %6.2f screens: %s\n", pixels / kScreen, name.c_str());
    }
    if (triangleCount) *triangleCount = coverage.triangles;
    return coverage.pixels / kScreen;
}

// The live particles of the indexed systems and of the definitions.
int LiveParticles() {
    int live = 0;
    for (int i = 0; i < gEffectSystems.count; ++i)
        if (gEffectSystems.data[i]) live += gEffectSystems.data[i]->particles.count;
    for (int i = 0; i < gParticleDefs.count; ++i)
        live += gParticleDefs.data[i]->particles.count;
    return live;
}

void BM_DebrisSparkUpdate(benchmark::State& state) {
    Level level(0, true);
    DebrisSparkScene busy;
    if (!level.ok || !busy.Fill(&level.scene)) {
        state.SkipWithError("the engine or the spark, glass, debris, hydrant and puff systems did not start");
        return;
    }
    int frame = 0;
    for (; frame < 120; ++frame) {
        busy.Feed(frame);
        level.Update();
    }
    for (auto _ : state) {
        busy.Feed(frame++);
        level.Update();
    }
    state.counters["particles"] = LiveParticles();
}
BENCHMARK(BM_DebrisSparkUpdate)->Unit(benchmark::kMillisecond);

void BM_DebrisSparkFrame(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)), true);
    DebrisSparkScene busy;
    if (!level.ok || !busy.Fill(&level.scene)) {
        state.SkipWithError("the engine or the spark, glass, debris, hydrant and puff systems did not start");
        return;
    }
    int frame = 0;
    for (; frame < 120; ++frame) {
        busy.Feed(frame);
        level.Update();
    }
    for (auto _ : state) {
        busy.Feed(frame++);
        level.Frame();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["particles"] = LiveParticles();
}
BENCHMARK(BM_DebrisSparkFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The weather and impact systems (rows 30 to 35) busy: rain around the camera, mist on
// the ground, drops on the lens, blood drops that leave decals, debris thrown out of a
// model and flame tongues.
struct WeatherScene {
    RwClump* wreck = nullptr;
    Layout layout = Layout::Dense;

    bool Fill(SCENE* scene, Layout where = Layout::Dense) {
        layout = where;
        for (int index = EFFECT_IMPACT; index <= EFFECT_FLAME_FLICKER; ++index) {
            delete gEffectSystems.data[index];
            gEffectSystems.data[index] = CreateImpactWeatherEffect(scene, index);
            if (!gEffectSystems.data[index]) return false;
        }
        wreck = FireFlareScene::Car({-4.0f, 0.5f, 4.0f});
        return wreck != nullptr;
    }
    void Feed(int frame) {
        EffectSystem** s = gEffectSystems.data;
        RwV3d down = {0.0f, -1.0f, 0.0f}, drift = {1.0f, 0.0f, 0.3f};
        RwV3d at = {std::cos(frame * 0.03f) * 5.0f, 1.0f, 5.0f};
        s[EFFECT_IMPACT + 1]->Spawn2(0, 0, &down, 1.0f);
        // The game's weather item feeds the mist on every emission tick (ten a second).
        if (layout == Layout::Game && frame % 6 == 0) s[EFFECT_IMPACT + 2]->Spawn2(0, 0, &drift, 0.5f);
        if (frame % 10 == 0) {
            if (layout == Layout::Dense) s[EFFECT_IMPACT + 2]->Spawn2(0, 0, &drift, 0.5f);
            RwV3d shot = {0.3f, 0.2f, -1.0f};
            s[EFFECT_IMPACT]->Spawn7(&shot, &at, 1.0f, nullptr, 1.0f);
        }
        if (frame % 30 == 0) s[EFFECT_IMPACT + 3]->Spawn2(0, 0, 0, 0);
        if (frame % 60 == 0) s[EFFECT_IMPACT + 4]->Spawn12(wreck);
        s[EFFECT_FLAME_FLICKER]->Spawn14(&at);
    }
    ~WeatherScene() {
        if (wreck) RwClumpDestroy(wreck);
    }
};

// Every scene at once on the level: the steady rows left are the wheels', the muzzle's,
// the screen glass's and the water spray's. The level's steady particles are fewer, so
// that the whole holds about 25,000.
constexpr int kWholeSteadyParticles = 12000;

struct WholeScene {
    Level level;
    FireFlareScene fire;
    DebrisSparkScene debris;
    WeatherScene weather;
    SkidCoronaScene skid;
    bool ok = false;
    int frame = 0;

    WholeScene(int workers, Layout layout) : level(workers, true, kWholeSteadyParticles, layout) {
        ok = level.ok && (layout == Layout::Dense || level.PlaceGameCamera()) && fire.Fill(&level.scene, layout) &&
             debris.Fill(&level.scene, layout) && weather.Fill(&level.scene, layout) && skid.Fill();
        if (!ok) return;
        // Two seconds of play: the bursts, debris and drops reach their steady numbers. The
        // game's scene plays eight, past the delayed fire's ignitions and their debris.
        const int warmUp = layout == Layout::Dense ? 120 : 480;
        // (Update advances the frame.)
        while (frame < warmUp)
            Update();
    }
    // The game's calls of a frame, and the coronas' update, which the game mode makes
    // beside UpdateParticles.
    void Feed() {
        fire.Feed(frame);
        debris.Feed(frame);
        weather.Feed(frame);
        skid.MoveWheels();
        gCoronas->Update(kStep);
        ++frame;
    }
    void Update() {
        Feed();
        level.Update();
    }
    void Frame() {
        Feed();
        level.Frame();
    }
    // A frame that adds the time of its update and of its drawing (to the shown picture)
    // to the totals.
    void TimedFrame(double* updateSeconds, double* drawSeconds) {
        const auto start = std::chrono::steady_clock::now();
        Feed();
        level.Update();
        const auto updated = std::chrono::steady_clock::now();
        level.Draw();
        const auto drawn = std::chrono::steady_clock::now();
        *updateSeconds += std::chrono::duration<double>(updated - start).count();
        *drawSeconds += std::chrono::duration<double>(drawn - updated).count();
    }
};

void BM_WholeUpdate(benchmark::State& state) {
    WholeScene whole(0, static_cast<Layout>(state.range(0)));
    if (!whole.ok) {
        state.SkipWithError("the engine or the effect systems did not start");
        return;
    }
    for (auto _ : state)
        whole.Update();
    state.counters["particles"] = LiveParticles();
}
// Argument 0 the dense scene, 1 the game's.
BENCHMARK(BM_WholeUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WholeFrame(benchmark::State& state) {
    WholeScene whole(static_cast<int>(state.range(0)), static_cast<Layout>(state.range(1)));
    if (!whole.ok) {
        state.SkipWithError("the engine or the effect systems did not start");
        return;
    }
    // Under BW_FX_COVERAGE the device counts the screen-art loop's rectangles
    // and its draws with 1/w and the colour worked out per pixel (each band
    // counts its own: with no workers, per frame).
    const bool counting = std::getenv("BW_FX_COVERAGE") != nullptr;
    const long rectangles = counting ? D3D9TestScreenRectangles() : 0;
    const long varying = counting ? D3D9TestScreenVaryingDraws() : 0;
    const char* known = std::getenv("BW_KNOWN_OPAQUE");
    D3D9TestSetKnownOpaqueTargets(!known || known[0] != '0');
    const int waits = D3D9TestRasterWaits(RwD3D9GetCurrentD3DDevice());
    double updateSeconds = 0.0, drawSeconds = 0.0;
    for (auto _ : state)
        whole.TimedFrame(&updateSeconds, &drawSeconds);
    const double frames = static_cast<double>(state.iterations());
    state.counters["raster_waits"] = (D3D9TestRasterWaits(RwD3D9GetCurrentD3DDevice()) - waits) / frames;
    D3D9TestSetKnownOpaqueTargets(true);
    if (counting) {
        state.counters["screen_rects"] = static_cast<double>(D3D9TestScreenRectangles() - rectangles) / frames;
        state.counters["screen_varying"] = static_cast<double>(D3D9TestScreenVaryingDraws() - varying) / frames;
    }
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["particles"] = LiveParticles();
    // Milliseconds a frame in the update and in the drawing (the device's work included).
    state.counters["update_ms"] = updateSeconds * 1000.0 / frames;
    state.counters["draw_ms"] = drawSeconds * 1000.0 / frames;
    double sent = 0.0, all = 0.0;
    state.counters["overdraw"] = MeasureCoverage(whole.level.camera, &sent);
    // The triangles the frame sends to the device, and those it would send without the
    // culling of quads that cannot show.
    g_EffectCulling = false;
    MeasureCoverage(whole.level.camera, &all);
    g_EffectCulling = true;
    state.counters["triangles"] = sent;
    state.counters["triangles_all"] = all;
}
// Arguments: the rasterizer workers, then the layout (0 dense, 1 the game's).
BENCHMARK(BM_WholeFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The scene's per-frame work: the camera-derived points, the storm weather, the physics
// step, the reflection and main passes, the camera selection, the surface index and the
// closest point on a triangle.
#include <cctype>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_profile.h"
#include "app/game_link.h"
#include "app/log.h"
#include "app/render_callbacks.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/ambient_manager.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/props/flora.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "platform/crt/crt.h"
#include "platform/d3d9/d3d9_types.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_world.h"

namespace {

// Points the scene keeps along the camera's view.
constexpr float LISTEN_AHEAD = 5.0f;
// Both offsets run along the camera's at vector, so for a camera at x = 100 looking along +x the
// listening point lies at x = 105 and the eye point at x = 85.
constexpr float EYE_BEHIND = 15.0f;
// MAP_CENTRE_AHEAD is kept below MAP_HALF so that the camera stays inside its own visibility
// rectangle. Looking along +x from x = 100, the centre is 145 and the rectangle spans 93 to 197,
// which leaves 7 units behind the camera.
constexpr float MAP_CENTRE_AHEAD = 45.0f;
constexpr float MAP_HALF = 52.0f;
constexpr int32_t FRAME_COUNTER_WRAP = 30;
// Weather.
constexpr float STORM_SHARE = 0.4f;
constexpr float RAIN_SCALE = 6.0f;
constexpr float THUNDER_BASE = 20.0f;
constexpr int THUNDER_SPREAD = 20;
constexpr int32_t FADE_WHITE_IN = 6;
constexpr float FADE_SECONDS = 0.5f;
constexpr float RAIN_SIZE = 47.0f;
constexpr RwV3d RAIN_DIRECTION = {0.2f, -0.99f, 0.2f};
// Render states.
constexpr RwUInt32 CULL_BACK = 2;
constexpr RwUInt32 CULL_FRONT = 3;
constexpr RwUInt32 FILL_WIREFRAME = D3DFILL_WIREFRAME;
constexpr RwUInt32 FILL_SOLID = D3DFILL_SOLID;
constexpr RwUInt32 FOG_TYPE_COUNT = 3;
constexpr RwUInt32 FOG_TYPE_MAIN = 2;
// Levels above this one choose a water plane for the reflection pass.
constexpr int32_t LAST_LEVEL_WITHOUT_WATER_PLANE = 2;
// "pavewl" counts as mud from this level on.
constexpr int32_t FIRST_PAVEWL_MUD_LEVEL = 2;
// Only this many leading characters of a texture name take part in the surface match, so the
// keywords tested in BuildSurfaceIndex can be no longer than six characters.
constexpr size_t SURFACE_NAME_CHARS = 6;

// Fog types the device accepts, found on the first frame of a build.
int g_FogTypeSupported[FOG_TYPE_COUNT + 1] = {};
int g_FogSupported = 0;

// Answers false when the engine or its device setter is absent, so callers need no check of their
// own. Render also uses the answer as a probe: a fog type counts as supported when the device
// accepts the state.
bool SetState(RwRenderState state, uintptr_t value) {
    auto set = RwEngineInstance ? RwEngineInstance->dOpenDevice.fpRenderStateSet : nullptr;
    return set && set(state, reinterpret_cast<void*>(value));
}

// RwRenderState has no fill mode, so this goes straight to Direct3D. The mode stays set until the
// next call, so whoever switches to wireframe has to switch back to solid.
void SetFillMode(RwUInt32 mode) { RwD3D9SetRenderState(D3DRS_FILLMODE, mode); }

// Material callback: data points to the RwRGBA to store. It returns the material because a null
// return would end RenderWare's walk over the geometry's materials.
RwMaterial* SetMaterialColour(RwMaterial* material, void* data) {
    material->color = *static_cast<const RwRGBA*>(data);
    return material;
}

// Atomic callback that passes the colour on to each material of the atomic's geometry. The colour
// is written into the materials themselves, so anything else that shares them changes too.
RwAtomic* ColourAtomic(RwAtomic* atomic, void* data) {
    if (RwGeometry* g = RwAtomicGetGeometry(atomic)) RwGeometryForAllMaterials(g, SetMaterialColour, data);
    return atomic;
}

// Truncates instead of rounding: from 10 to 20 at v = 0.55 gives 15.5 and so 15. v should stay
// within 0 to 1, because a result outside 0 to 255 does not fit the byte.
RwUInt8 Lerp(RwUInt8 from, RwUInt8 to, float v) {
    return static_cast<RwUInt8>(static_cast<int>(static_cast<float>(from) + (static_cast<float>(to) - from) * v));
}

RwRGBA LerpColour(RwRGBA from, RwRGBA to, float v) {
    return {Lerp(from.red, to.red, v), Lerp(from.green, to.green, v), Lerp(from.blue, to.blue, v),
            Lerp(from.alpha, to.alpha, v)};
}

// Scales alpha together with the colour channels and truncates: at 0.4 a channel of 200 becomes 80
// and an alpha of 255 becomes 102. A factor above 1 can overflow the byte.
RwRGBA Scaled(RwRGBA c, float f) {
    return {static_cast<RwUInt8>(c.red * f), static_cast<RwUInt8>(c.green * f), static_cast<RwUInt8>(c.blue * f),
            static_cast<RwUInt8>(c.alpha * f)};
}

// v = 0 gives the storm colour and v = 1 the level's own tint. The blend is done in bytes and then
// divided by 255 for the light, so storm 80 and tint 200 at v = 0.75 give 170, about 0.667.
void LightFrom(RwLight* light, RwRGBA storm, RwRGBA tint, float v) {
    if (!light) return;
    const RwRGBA c = LerpColour(storm, tint, v);
    const RwRGBAReal real = {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f};
    RwLightSetColor(light, &real);
}

// RenderWare lets a camera belong to one world at a time, so it has to leave the old world before
// it joins the new one. Nothing happens when it is already there, which makes the call cheap to
// repeat every frame.
void MoveCamera(RwCamera* camera, RwWorld* to) {
    if (!camera || !to) return;
    RwWorld* from = RwCameraGetWorld(camera);
    if (from == to) return;
    if (from) RwWorldRemoveCamera(from, camera);
    RwWorldAddCamera(to, camera);
}

// With depth test and depth writes off, the sky covers whatever is already in the image and
// everything drawn later covers the sky. It must therefore be the first thing drawn in a pass, and
// both states must be back on before the world follows.
void RenderSky(Actor* sky) {
    SetState(rwRENDERSTATEZTESTENABLE, 0);
    SetState(rwRENDERSTATEZWRITEENABLE, 0);
    RwClumpRender(sky->clump);
    SetState(rwRENDERSTATEZTESTENABLE, 1);
    SetState(rwRENDERSTATEZWRITEENABLE, 1);
}

SoundSystem* Sounds() { return g_SoundSystem; }

}  // namespace

int32_t SCENE::Update(void* target, float dt) {
    // The points are taken from the camera's world matrix before the weather and the objects
    // update, so code that runs later in this call sees this frame's values. Without a camera the
    // previous values stay.
    if (camera) {
        const RwMatrix* m = RwFrameGetLTM(RwCameraGetFrame(camera));
        const RwV3d& p = m->pos;
        const RwV3d& a = m->at;
        listenPosition = {p.x + LISTEN_AHEAD * a.x, p.y + LISTEN_AHEAD * a.y, p.z + LISTEN_AHEAD * a.z};
        eyePosition = {p.x - EYE_BEHIND * a.x, p.y - EYE_BEHIND * a.y, p.z - EYE_BEHIND * a.z};
        viewDirection = a;
        const float cx = p.x + MAP_CENTRE_AHEAD * a.x, cz = p.z + MAP_CENTRE_AHEAD * a.z;
        mapRect[0] = cx + MAP_HALF;
        mapRect[1] = cx - MAP_HALF;
        mapRect[2] = cz + MAP_HALF;
        mapRect[3] = cz - MAP_HALF;
    }
    if (weatherOn) UpdateWeather(dt);
    {
        FrameProfileSpan span(FRAME_PART_OBJECTS);
        OBJECT::UpdateAll(dt);
    }
    if (lightsOn) {
        const RwMatrix* targetMatrix = nullptr;
        // target must be null or point to an ObjectLink, since the cast from void* checks nothing.
        // The matrix passed on is the frame's own one, relative to its parent, and stays null when
        // there is no target or no frame.
        if (auto* object = static_cast<ObjectLink*>(target); object && object->frame)
            targetMatrix = RwFrameGetMatrix(object->frame);
        AmbientUpdate(targetMatrix, dt);
    }
    const GameModeLink* mode = GameLinkGameModeFields();
    // A pause stops only the effects and the shadow textures here; objects, weather, ambient light
    // and sky still get their dt. Having no game mode counts as not paused.
    if (effectsOn && !(mode && mode->gamePaused)) {
        {
            FrameProfileSpan span(FRAME_PART_EFFECTS);
            LevelLinkUpdateEffects(dt);
        }
        // The shadow textures render outside the main camera's update.
        FrameProfileSpan span(FRAME_PART_SHADOWS);
        ShadowRender(g_SunFrame);
    }
    if (skybox) UpdateSkybox(dt);
    ++frameCounter;
    // After the first increment the counter cycles through 1 to 30: 31 becomes 1, so it does not
    // return to 0.
    if (frameCounter > FRAME_COUNTER_WRAP) frameCounter -= FRAME_COUNTER_WRAP;
    return 1;
}

void SCENE::UpdateSkybox(float dt) {
    if (!skybox) return;
    // Only the skybox's own update is scaled by the cloud speed; the sky's particle emitters below
    // run on the unscaled frame time.
    skybox->Update(dt * cloudSpeed);
    for (int i = 0; i < skyEmitters.count; ++i)
        RwParticleAtomicUpdate(skyEmitters.data[i], &dt);
}

int32_t SCENE::StepPhysics(float dt) {
    {
        FrameProfileSpan span(FRAME_PART_OBJECTS);
        // The objects' pre-update comes before the physics test, so it also runs in a scene that
        // has physics off or no universe.
        OBJECT::PreUpdateAll(dt);
    }
    if (!physicsOn || !universe) return 1;
    FrameProfileSpan span(FRAME_PART_PHYSICS);
    // The same bounded step goes to the world step and to the pipeline, so that both advance by
    // equal time. A frame of 0.2 s advances the physics by 0.05 s only, and a very short frame
    // still advances it by 1/60 s.
    const float step = PhysicsStep(dt);
    RwpWorldStep(RwpUniverseGetWorld(universe), step);
    // The kit's stage list; the stage after the cars' post-step has no call of its own
    // here, as the kit's world step covers it.
    RwpPipelineSetTimeStep(step);
    RwpPipelineCall();
    RwpCarPreStep();
    RwpCarContactPass();
    RwpPipelinePostStep();
    RwpPipelineInit();
    RwpPipelinePostStep2();
    RwpCarPostStep();
    RwpPipelineProcessContacts();
    return 1;
}

int32_t SCENE::Render(void* arg, int32_t clear) {
    if (!camera || !world) return 1;
    if (clear) RwCameraClear(camera, &clipColour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    // The skybox follows the camera's position but not its rotation, so the viewer can never get
    // closer to it. The frame has to be marked dirty because its matrix is written directly;
    // otherwise RenderWare would keep using the old world matrix.
    if (skybox && skybox->clump) {
        RwFrame* sky = RwClumpGetFrame(skybox->clump);
        RwFrameGetMatrix(sky)->pos = RwFrameGetLTM(RwCameraGetFrame(camera))->pos;
        RwFrameMarkDirty(sky);
    }
    if (debugWireframe) SetFillMode(FILL_WIREFRAME);

    // The mirrored world is drawn first, and the main pass then draws over it without another
    // clear. The sky belongs to this pass when a reflection world exists; drawn again in the main
    // pass, it would wipe out the reflection.
    if (reflectionWorld) {
        MoveCamera(camera, reflectionWorld);
        if (g_LevelIndex > LAST_LEVEL_WITHOUT_WATER_PLANE) OBJECT::SelectWaterPlane(this);
        if (RwCameraBeginUpdate(camera)) {
            if (drawSky && skybox) RenderSky(skybox);
            reflectionWorld->renderOrder = rwRENDERORDERBACKTOFRONT;
            SetState(rwRENDERSTATECULLMODE, CULL_BACK);
            RwWorldRender(reflectionWorld);
            RenderAdditiveAtomics();
            SetState(rwRENDERSTATECULLMODE, CULL_FRONT);
            RwCameraEndUpdate(camera);
        }
    }

    MoveCamera(camera, world);
    if (RwCameraBeginUpdate(camera)) {
        // Raised only between begin and end of the main pass, so code that reads the flag can tell
        // this pass from the reflection and debug passes, where it is 0.
        g_SceneRenderActive = 1;
        if (firstFrame && fogOn) {
            g_FogSupported = 0;
            for (RwUInt32 type = 1; type <= FOG_TYPE_COUNT; ++type) {
                g_FogTypeSupported[type] = SetState(rwRENDERSTATEFOGTYPE, type) ? 1 : 0;
                if (g_FogTypeSupported[type]) g_FogSupported = 1;
            }
            // Order of preference is type 2, then 3, then 1. fogModeIndex is the type less one,
            // hence the + 1 wherever it indexes the support table. If the device accepts none, fog
            // is switched off.
            if (g_FogTypeSupported[2])
                fogModeIndex = 1;
            else if (g_FogTypeSupported[3])
                fogModeIndex = 2;
            else if (g_FogTypeSupported[1])
                fogModeIndex = 0;
            else
                fogOn = 0;
        }
        firstFrame = 0;
        SetState(rwRENDERSTATECULLMODE, CULL_BACK);
        const bool fog = fogOn && g_FogSupported && g_FogTypeSupported[fogModeIndex + 1];
        if (fog) {
            SetState(rwRENDERSTATEFOGENABLE, 1);
            SetState(rwRENDERSTATEFOGTYPE, FOG_TYPE_MAIN);
            SetState(rwRENDERSTATEFOGCOLOR, fogColour);
            // While rain is on, the density that UpdateWeather computed replaces the level's own.
            // The state takes a pointer to the float, not its value, so the device setter is
            // called directly with the address.
            float density = rainOn ? weather.fogDensity : fogDensity;
            if (RwEngineInstance->dOpenDevice.fpRenderStateSet)
                RwEngineInstance->dOpenDevice.fpRenderStateSet(rwRENDERSTATEFOGDENSITY, &density);
        }
        if (drawSky && skybox && !reflectionWorld) RenderSky(skybox);
        // The PVS hook limits the drawing to sectors that can be seen from the view position, so
        // that position must be set before RwWorldRender. It is unhooked straight afterwards so
        // that the world's render callback is the ordinary one again.
        if (hasPVS) {
            RwPVSHook(world);
            RwPVSSetViewPosition(world, &RwFrameGetLTM(RwCameraGetFrame(camera))->pos);
        }
        // Front to back lets the depth test reject hidden surfaces early. The sorted atomics are
        // drawn after the world so that they blend with what is already in the image.
        world->renderOrder = rwRENDERORDERFRONTTOBACK;
        SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        RwWorldRender(world);
        SetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
        if (hasPVS) RwPVSUnhook(world);
        RenderSortedAtomics();
        if (flora && foliageOn) flora->Render(arg);
        // Fog ends here, so the decals, shadows and particles below are drawn without it.
        if (fogOn) SetState(rwRENDERSTATEFOGENABLE, 0);
        if (effectsOn) {
            LevelLinkRenderDecals();
            ShadowUpdate();
            LevelLinkRenderParticles();
        }
        g_SceneRenderActive = 0;
        RwCameraEndUpdate(camera);
    }

    if (debugShowCollision) {
        SetFillMode(FILL_WIREFRAME);
        for (RwWorld* debug : {collisionWorld, waterWorld}) {
            if (!debug) continue;
            MoveCamera(camera, debug);
            if (RwCameraBeginUpdate(camera)) {
                SetState(rwRENDERSTATECULLMODE, CULL_BACK);
                RwWorldRender(debug);
                RwCameraEndUpdate(camera);
            }
        }
        // The debug passes leave the camera in a collision world, so it is returned to the main
        // world, where the code outside this block expects it.
        MoveCamera(camera, world);
        SetFillMode(FILL_SOLID);
    } else if (debugWireframe) {
        SetFillMode(FILL_SOLID);
    }
    return 1;
}

int32_t SCENE::UpdateCamera(const RwMatrix* targetMatrix, const RwV3d* velocity, float dt, int32_t value,
                            int32_t snapCode) {
    // Answers 0 without a camera manager or a target. snapCode is narrowed to a signed byte, which
    // keeps -1 intact.
    if (!g_CameraManager || !targetMatrix) return 0;
    return g_CameraManager->Update(world, targetMatrix, velocity, dt, 0.0f, value, static_cast<int8_t>(snapCode));
}

int32_t SCENE::SelectCamera(int32_t index, int32_t) {
    constexpr int32_t HOLD_POSITION = 100;
    constexpr int32_t TOGGLE_ALTERNATE = 101;
    constexpr int32_t SNAP = 102;
    constexpr int32_t AUTO_MODE = 106;
    // The selection acts on the camera manager while this scene renders through its
    // cameras; the menus' bare scene beside a level leaves the level's camera alone.
    CamFunctions* manager = managerCameras ? g_CameraManager : nullptr;
    if (!manager) {
        // Without the camera manager only the selection itself is kept.
        if (index == TOGGLE_ALTERNATE || index == SNAP) return 0;
        if (index == AUTO_MODE || index == HOLD_POSITION) return currentCamera;
        currentCamera = index;
        return index;
    }
    if (index == TOGGLE_ALTERNATE) {
        const CameraDef* current = manager->Definition(currentCamera);
        // The alternate comes from the current camera's definition, and currentCamera then becomes
        // that alternate. A second toggle therefore gets back only if the alternate's own
        // definition names the first camera. A camera without an alternate leaves everything
        // unchanged.
        if (!current || current->altCameraIndex < 0) return 0;
        manager->altCamera = manager->altCamera ? 0 : 1;
        index = current->altCameraIndex;
    } else if (index == SNAP) {
        manager->snap = 1;
        return 0;
    } else if (index == AUTO_MODE) {
        manager->autoMode = 1;
        return currentCamera;
    } else if (index == HOLD_POSITION) {
        manager->holdPosition = 1;
        return currentCamera;
    } else if (manager->altCamera) {
        // While the alternate view is on, picking a base camera leads to its alternate, so the
        // player's choice of view survives a change of camera.
        const CameraDef* def = manager->Definition(index);
        if (def && def->baseCam && def->altCameraIndex >= 0) index = def->altCameraIndex;
    }
    currentCamera = index;
    return manager->SelectCamera(index);
}

int32_t SCENE::GetSurfaceType(int32_t materialIndex) const {
    // The index is checked against both lists because the surface index can be empty while the
    // world has materials, for instance before BuildSurfaceIndex has run or when emptyWorld is
    // set. -1 means no such material, whereas SURFACE_NONE means a material without a known
    // surface.
    if (!world || materialIndex < 0 || materialIndex >= world->matList.numMaterials ||
        materialIndex >= surfaceIndex.count)
        return -1;
    return surfaceIndex.data[materialIndex];
}

void SCENE::BuildSurfaceIndex() {
    Log("Building surface index ****");
    grassMaterialIndex = -1;
    grassDirtTexture = nullptr;
    surfaceIndex.Free();
    if (!world || emptyWorld) return;
    for (int32_t i = 0; i < world->matList.numMaterials; ++i) {
        RwMaterial* material = world->matList.materials[i];
        int32_t type = SURFACE_NONE;
        if (!material) {
            Log("no material on %i", i);
        } else if (!material->texture) {
            Log("no texture on %i", i);
        } else if (RwTextureGetName(material->texture)[0]) {
            char name[SURFACE_NAME_CHARS + 1] = {};
            const char* full = RwTextureGetName(material->texture);
            // Copies at most six characters in lower case, so "Grass_dirt01" becomes "grass_" and
            // counts as grass. The cast to unsigned char is needed because tolower is undefined
            // for negative values.
            for (size_t c = 0; c < SURFACE_NAME_CHARS && full[c]; ++c)
                name[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(full[c])));
            auto has = [&name](const char* text) { return std::strstr(name, text) != nullptr; };
            // The order of the tests matters, as the first match wins. "meta55" and "metagr" must
            // come before the plain "meta" that they contain, and "pavewl" before "pave"; below
            // the mud level "pavewl" falls through to pavement.
            if (has("carp")) {
                type = SURFACE_CARPET;
            } else if (has("dirt")) {
                type = SURFACE_DIRT;
            } else if (has("grav")) {
                type = SURFACE_GRAVEL;
            } else if (has("gras")) {
                type = SURFACE_GRASS;
                // With several grass materials the last one in the list gives the index.
                grassMaterialIndex = i;
                if (RwMatFXMaterialGetEffects(material) == rwMATFXEFFECTDUAL) {
                    RwTexture* dual = RwMatFXMaterialGetDualTexture(material);
                    char lower[64] = {};
                    if (dual)
                        for (size_t c = 0; c + 1 < sizeof(lower) && RwTextureGetName(dual)[c]; ++c)
                            lower[c] =
                                static_cast<char>(std::tolower(static_cast<unsigned char>(RwTextureGetName(dual)[c])));
                    if (dual && std::strstr(lower, "dirt")) grassDirtTexture = dual;
                }
            } else if (has("tile") || has("meta55")) {
                type = SURFACE_TILES;
            } else if (has("metagr")) {
                type = SURFACE_METAL_GRATING;
            } else if (has("meta")) {
                type = SURFACE_METAL;
            } else if (has("mud")) {
                type = SURFACE_MUD;
            } else if (has("pavewl") && g_LevelIndex >= FIRST_PAVEWL_MUD_LEVEL) {
                type = SURFACE_MUD;
            } else if (has("watr")) {
                type = SURFACE_WATER;
            } else if (has("pvbase") || has("pave")) {
                type = SURFACE_PAVEMENT;
            } else if (has("wood")) {
                type = SURFACE_WOOD;
            }
            Log("material %i = %s (%i)", i, full, type);
        }
        // Each material adds an entry, even one without a texture, because GetSurfaceType uses the
        // material index directly. Skipping one would shift all later types.
        surfaceIndex.Add(&type);
    }
}

void SCENE::SetWeather(const WeatherRecord* record, int32_t withRain) {
    if (!record) {
        rainOn = weatherOn = 0;
        weather.timer = 0.0f;
        return;
    }
    weather = *record;
    LevelEmitter rain;
    rain.type = EMITTER_TYPE_RAIN;
    rain.attached = 0;
    rain.frame = camera ? RwCameraGetFrame(camera) : nullptr;
    rain.origin = RAIN_DIRECTION;
    rain.sprayX = rain.sprayZ = RAIN_SIZE;
    rain.ownerVisible = nullptr;
    // The emitter gets the address of the scene's own value, not a copy, so the rain follows what
    // UpdateWeather writes each frame. The scene and its weather member must therefore outlive the
    // emitter.
    rain.intensity = &weather.rainAmount;
    LevelLinkAddEmitter(&rain);
    rainOn = weatherOn = 1;
    fadingOut = 0.0f;
    // Removed before a new one is added, so that starting the weather again does not stack these
    // emitters, and a start without withRain leaves none behind.
    LevelLinkRemoveEmittersOfType(EMITTER_TYPE_WEATHER_ITEM);
    if (withRain) {
        rain.type = EMITTER_TYPE_WEATHER_ITEM;
        LevelLinkAddEmitter(&rain);
    }
    // UpdateWeather overwrites clipColour every frame, so the colour to blend from has to be saved
    // here, after the record copy that would otherwise replace it.
    weather.clearColourAtStart = clipColour;
    weather.timer = 0.0f;
    weather.rainAmount = 0.0f;
    weather.stormSkyTint = Scaled(currentSkyTint, STORM_SHARE);
    if (tintOn) {
        weather.stormLightTints[0] = Scaled(skyTint[0], STORM_SHARE);
        weather.stormLightTints[1] = Scaled(skyTint[1], STORM_SHARE);
    }
}

void SCENE::SetStormLevel(float level) {
    if (level >= 1.0f) {
        weather.timer = 0.0f;
        rainOn = weatherOn = 0;
        return;
    }
    rainOn = weatherOn = 1;
    flashDelay = weather.flashDelay;
    // Below 1, level is the share of the storm to show. With a duration of 40 s, level 0.25 sets
    // the timer to 30; UpdateWeather then gets f = 0.75 and a storm weight of 0.25.
    weather.timer = (1.0f - level) * weather.duration;
}

void SCENE::UpdateWeather(float dt) {
    LevelWeatherState* state = LevelLinkWeatherState();
    SoundSystem* sounds = Sounds();
    if (state && state->thunderCountdown) *state->thunderCountdown -= dt;
    // When this delay runs out the timer jumps to the full duration, where the storm weight is 0,
    // and the storm builds up from there as the timer falls.
    if (flashDelay > 0.0f) {
        flashDelay -= dt;
        if (flashDelay <= 0.0f) weather.timer = weather.duration;
    }
    // The start delay holds the timer, so the storm's strength stands still until the delay has
    // passed.
    if (startDelay > 0.0f)
        startDelay -= dt;
    else
        weather.timer -= dt;
    if (state && state->rainSound && sounds && rainOn && !sounds->IsPlaying(state->rainSound))
        sounds->Play(state->rainSound, 0);
    if (weather.timer < 0.0f) {
        // A timer below zero means one of two things: when fading out, the storm is over and its
        // sound stops; otherwise it has reached full strength, and the timer is held at 0 to keep
        // it there.
        if (fadingOut != 0.0f) {
            weatherOn = 0;
            if (state && state->rainSound && sounds) sounds->Stop(state->rainSound);
        } else {
            weather.timer = 0.0f;
            // Thunder comes only at full storm and once its countdown has passed. The next wait is
            // 20 s plus a remainder below 20: a random 47 gives 7, so 27 s. The white fade serves
            // as the flash.
            if (state && state->thunderCountdown && *state->thunderCountdown < 0.0f && state->thunderSound) {
                if (sounds) sounds->Play(state->thunderSound, 0);
                *state->thunderCountdown = THUNDER_BASE + static_cast<float>(crt_rand() % THUNDER_SPREAD);
                LevelLinkStartFade(FADE_WHITE_IN, FADE_SECONDS);
            }
        }
    }
    // w is the weight of the storm and v that of the normal look, and they add up to 1. As the
    // timer runs down, w rises; when fading out the two swap, so the same countdown weakens the
    // storm. A duration of zero counts as f = 0.
    const float f = weather.duration > 0.0f ? weather.timer / weather.duration : 0.0f;
    float w = 1.0f - f, v = f;
    if (fadingOut != 0.0f) {
        w = f;
        v = 1.0f - f;
    }
    // RenderWare applies material colours only to geometry that carries this flag, so without it
    // the sky tint set below would not show.
    if (skybox)
        if (RwAtomic* first = GetFirstAtomic(skybox->clump))
            if (RwGeometry* g = RwAtomicGetGeometry(first)) g->flags |= rwGEOMFLAGMATCOLOR;
    if (state && state->rainSound && sounds) sounds->ScaleVolume(state->rainSound, w);
    weather.fogDensity = fogDensity * strength * w;
    // The fog moves in from the far clip plane as the storm grows. With farClip 200, fogDistance
    // 10 and strength 1, w = 0 gives 200, w = 0.5 gives 105 and w = 1 gives 10.
    weather.fogDistance = ((1.0f - w) * (farClip - fogDistance) + fogDistance) * strength;
    if (camera) camera->fogPlane = weather.fogDistance;
    fogOn = 1;
    weather.rainAmount = rainOn ? w * strength * RAIN_SCALE : 0.0f;
    if (skybox && skybox->clump) {
        RwRGBA sky = LerpColour(weather.stormSkyTint, currentSkyTint, v);
        RwClumpForAllAtomics(skybox->clump, ColourAtomic, &sky);
    }
    clipColour = LerpColour(weather.stormClearColour, weather.clearColourAtStart, v);
    if (tintOn && g_AmbientManager) {
        LightFrom(g_AmbientManager->worldAmbient, weather.stormLightTints[0], skyTint[0], v);
        LightFrom(g_AmbientManager->dffAmbient, weather.stormLightTints[1], skyTint[1], v);
    }
}

float ClosestPointOnTriangle(const RwV3d* a, const RwV3d* b, const RwV3d* c, const RwV3d* n, const RwV3d* in,
                             RwV3d* out) {
    auto dot = [](const RwV3d& x, const RwV3d& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    // d is the signed distance along n from the point to the plane, so n must have unit length.
    // For a triangle in the plane y = 0 with n = (0, 1, 0), the point (1, 3, 1) gives d = -3 and p
    // = (1, 0, 1).
    const float d = dot(*n, *a) - dot(*n, *in);
    RwV3d p = {in->x + d * n->x, in->y + d * n->y, in->z + d * n->z};
    // The two axes kept for the 2D tests: the normal's largest axis is dropped.
    const float ax = std::fabs(n->x), ay = std::fabs(n->y), az = std::fabs(n->z);
    // Dropping the largest axis keeps the flattened triangle as large as possible; dropping
    // another could squash it to a line. On a tie one of the largest axes is still the one
    // dropped.
    int u = 1, v = 2;  // drop x
    if (ay > ax && ay >= az) {
        u = 0, v = 2;  // drop y
    } else if (az > ax && az > ay) {
        u = 0, v = 1;  // drop z
    }
    auto at = [](const RwV3d& q, int axis) { return axis == 0 ? q.x : (axis == 1 ? q.y : q.z); };
    auto cross2 = [&](const RwV3d& p0, const RwV3d& q0, const RwV3d& p1, const RwV3d& q1) {
        // (p0 - q0) x (p1 - q1) on the kept axes.
        return (at(p0, u) - at(q0, u)) * (at(p1, v) - at(q1, v)) - (at(p0, v) - at(q0, v)) * (at(p1, u) - at(q1, u));
    };
    // The sign of s is the triangle's winding on the kept axes. Comparing each edge's sign with it
    // makes the test work for both windings, and a point exactly on an edge counts as inside.
    const float s = cross2(*c, *a, *b, *a);
    const RwV3d* corners[3] = {a, b, c};
    int outside = -1;
    for (int e = 0; e < 3; ++e) {
        const RwV3d& P = *corners[e];
        const RwV3d& Q = *corners[(e + 1) % 3];
        const float side = cross2(p, P, Q, P);
        if (!((side < 0.0f) != (s < 0.0f)) || side == 0.0f) continue;
        if (outside >= 0) {
            // Outside two edges: the corner they share.
            p = *corners[e == 2 && outside == 0 ? 0 : e];
            outside = 3;
            break;
        }
        outside = e;
        // Onto the edge, clamped to the segment: a point past its end takes the corner.
        const RwV3d edge = {Q.x - P.x, Q.y - P.y, Q.z - P.z};
        const float length2 = dot(edge, edge);
        // t is the position along the edge from P to Q. On an edge of length 10, a point that
        // projects to 12 gives 1.2 and is clamped to 1, which is Q. An edge of no length gives 0,
        // which is P, and avoids a division by zero.
        float t = length2 > 0.0f ? (dot(p, edge) - dot(P, edge)) / length2 : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        p = {P.x + t * edge.x, P.y + t * edge.y, P.z + t * edge.z};
    }
    // out may be null when only the distance is wanted. It must not be the same vector as in,
    // which is read again below for the distance.
    if (out) *out = p;
    // Inside all edges, p is the projection onto the plane, so its squared distance is simply d
    // squared: 9 for the example with d = -3.
    if (outside < 0) return d * d;
    const RwV3d diff = {p.x - in->x, p.y - in->y, p.z - in->z};
    return dot(diff, diff);
}

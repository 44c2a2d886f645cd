// The scene's level build and teardown, the level files "Level.dat" and "Surfaces.dat",
// the game camera and the physics universe.
#include "game/level/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/settings.h"
#include "app/render_callbacks.h"
#include "app/ui/loading_bar.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_geo_flags.h"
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
#include "game/level/model_cache.h"
#include "game/level/karma_universe.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/props/flora.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/target_record.h"
#include "game/level/world_matfx.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_profile.h"

namespace {

// "Level.dat" and "Surfaces.dat" values are read as text of at most 15 characters.
constexpr DWORD VALUE_SIZE = 16;
constexpr int DEFAULT_SCREEN_WIDTH = 800;
constexpr int DEFAULT_SCREEN_HEIGHT = 600;
constexpr int DETAIL_LOW = 0;
// Floor that SetFarClip applies after the low-detail halving, so a Clip value of 0 or below still
// puts the far plane at 10.
constexpr float MIN_FAR_CLIP = 10.0f;
// Below a far clip of 100 the near plane is this share of it; from 100 on it is NEAR_CLIP_FAR. The
// two rules meet without a jump, since 100 * 0.001 = 0.1, so the three values belong together.
constexpr float NEAR_CLIP_SHARE = 0.001f;
constexpr float NEAR_CLIP_FAR_LEVEL = 100.0f;
constexpr float NEAR_CLIP_FAR = 0.1f;
constexpr float CAMERA_NEAR_CLIP = 0.01f;
// View window width of the game camera. CreateCamera derives the height from the screen shape: 800
// x 600 gives 0.7875 * 600 / 800 = 0.590625.
constexpr float VIEW_WINDOW = 0.7875f;
constexpr float OVERLAY_VIEW_WINDOW = 0.56875f;
constexpr float OVERLAY_NEAR = 1.0f;
constexpr float OVERLAY_FAR = 100.0f;
// Lies just beyond OVERLAY_NEAR and well short of OVERLAY_FAR.
constexpr float LAYER_DEPTH_2D = 1.1f;
// The empty world is a cube from -100 to 100 on each axis.
constexpr float EMPTY_WORLD_HALF = 100.0f;
constexpr int32_t SKY_CAMERA = 9;
// Flora grows on levels 0 and 1 and on those above this one.
constexpr int32_t LAST_FLORA_GAP_LEVEL = 8;
constexpr int32_t FLORA_RING_RADIUS = 100;
constexpr float PHYSICS_BOUND = 10000.0f;
constexpr float WORLD_RESTITUTION = 0.5f;
constexpr float WORLD_FRICTION = 1.0f;
constexpr float WATER_FRICTION = 2.0f;
constexpr uint32_t STATIC_VOLUME_FLAGS = 0;
constexpr RwRGBA COLLISION_GREEN = {0, 255, 0, 255};
constexpr RwUInt32 WORLD_LIGHT_MODULATE_FLAGS = 0x20 | 0x40;
// LoadLevel tests this as a mask, so one of the two bits is enough.
constexpr RwUInt32 WORLD_SECOND_TEXSET_FLAGS = 0x80 | (2u << 16);
// Only the first two levels have the cars' own world collision query.
constexpr int32_t LAST_CAR_COLLISION_LEVEL = 1;
// Used for a triangle whose sector has no flag data; the four low bits are all set.
constexpr uint32_t CONTACT_FLAGS_ALL = 15;
constexpr uint32_t CONTACT_VERTEX_TAG = 0xFFFFFFFCu;  // -4

// Copied into the scene by the constructor and again at the end of Create, so changes to a scene's
// own palette do not outlast a successful build.
const RwRGBA PALETTE[8] = {{255, 0, 0, 0},   {255, 127, 0, 0}, {255, 255, 0, 0}, {0, 255, 0, 0},
                           {64, 64, 255, 0}, {127, 0, 255, 0}, {255, 0, 255, 0}, {255, 255, 255, 0}};

// The kept world query that the car query replaces on the first levels.
RwpVolumeCollisionCB g_KeptWorldCollisionCB = nullptr;
// The world whose triangles the car query reports.
RwWorld* g_ContactWorld = nullptr;

// A missing manager or a size that is not positive gives the default, so the result is always
// above zero. SetCameraViewWindow divides by it, and so does CreateCamera with the width Create
// passes in.
int ScreenWidth() { return g_Manager && g_Manager->screenWidth > 0 ? g_Manager->screenWidth : DEFAULT_SCREEN_WIDTH; }
int ScreenHeight() {
    return g_Manager && g_Manager->screenHeight > 0 ? g_Manager->screenHeight : DEFAULT_SCREEN_HEIGHT;
}
// These three getters return a valid string even without a manager, because callers hand the
// result straight to %s.
const char* LevelsFolder() { return g_Manager ? g_Manager->levelsFolder : ""; }
const char* TexturesFolder() { return g_Manager ? g_Manager->texturesFolder : ""; }
const char* ModelsFolder() { return g_Manager ? g_Manager->modelsFolder : ""; }

// Taking the buffer as a reference to an array of VALUE_SIZE turns a wrong buffer size into a
// compile error. A longer value is cut to fit with its terminating zero, and def is used when the
// file or key is absent.
void ReadText(const char* path, const char* section, const char* key, const char* def, char (&text)[VALUE_SIZE]) {
    GetPrivateProfileStringA(section, key, def, text, VALUE_SIZE, path);
}
// A value that is no finite number ("nan", "1e99") takes the default, logged.
float ReadDecimal(const char* path, const char* section, const char* key, const char* def) {
    char text[VALUE_SIZE];
    ReadText(path, section, key, def, text);
    // Text that does not begin with a number gives 0 from atof. As 0 is finite, it is kept and not
    // replaced by the default.
    const float value = static_cast<float>(std::atof(text));
    if (std::isfinite(value)) return value;
    LogError("ERROR::SCENE:[%s] %s=%s in %s is no usable number, using %s", section, key, text, path, def);
    return static_cast<float>(std::atof(def));
}
// The default covers a missing key only. Text that is no number gives 0, and a fraction is
// dropped, so "300.7" reads as 300.
int32_t ReadInteger(const char* path, const char* section, const char* key, const char* def) {
    char text[VALUE_SIZE];
    ReadText(path, section, key, def, text);
    return static_cast<int32_t>(std::atoi(text));
}
// Keeps the low eight bits: 256 becomes 0 and -1 becomes 255. A missing key gives 128.
uint8_t ReadByte(const char* path, const char* section, const char* key) {
    return static_cast<uint8_t>(ReadInteger(path, section, key, "128") & 0xFF);
}

// The format must hold exactly one %s, which receives the folder. The image path is global, so
// each call replaces the one before.
void SetImagePath(const char* format, const char* folder) {
    char path[1024];
    std::snprintf(path, sizeof(path), format, folder);
    RwImageSetPath(path);
}

RwMaterial* PaintGreen(RwMaterial* material, void*) {
    material->color = COLLISION_GREEN;
    // Returning the material keeps the enumeration going; null would stop it.
    return material;
}

// Reads the world chunk of a file; logs which part was missing under the given noun.
RwWorld* ReadWorldFile(const char* path, const char* what, bool* opened) {
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    // Tells a file that cannot be opened from one that opens but yields no world; LoadLevel needs
    // the difference to choose its second file name.
    if (opened) *opened = stream != nullptr;
    if (!stream) {
        Log("No stream in load %s", what);
        return nullptr;
    }
    RwWorld* world = nullptr;
    // A hit leaves the stream at the start of the chunk's data, which is where the read has to
    // begin.
    if (RwStreamFindChunk(stream, rwCHUNKWORLD, nullptr, nullptr))
        world = RwWorldStreamRead(stream);
    else
        Log("No chounk found in load %s", what);
    RwStreamClose(stream, nullptr);
    return world;
}

// Returns a camera with its own frame attached, or null; a camera left without a frame is
// destroyed again. The frame is what gives the camera its place in the world.
// DestroyCameraWithFrame is the counterpart.
RwCamera* MakeCamera() {
    RwCamera* camera = RwCameraCreate();
    if (!camera) return nullptr;
    RwFrame* frame = RwFrameCreate();
    if (!frame) {
        RwCameraDestroy(camera);
        return nullptr;
    }
    RwCameraSetFrame(camera, frame);
    return camera;
}

// Takes the camera out of its world and frees its frame (and its rasters when they are
// its own); the camera itself is destroyed when it is the scene's.
void DestroyCameraWithFrame(RwCamera*& camera, bool ownRasters, bool destroyCamera) {
    if (!camera) return;
    if (RwWorld* w = RwCameraGetWorld(camera)) RwWorldRemoveCamera(w, camera);
    RwFrame* frame = RwCameraGetFrame(camera);
    // Detached before it is destroyed, so that the camera does not refer to a freed frame.
    RwCameraSetFrame(camera, nullptr);
    if (frame) RwFrameDestroy(frame);
    // The overlay camera draws into the game camera's frame buffer, so freeing the rasters of both
    // would free that buffer twice.
    if (ownRasters) {
        if (camera->frameBuffer) RwRasterDestroy(camera->frameBuffer);
        if (camera->zBuffer) RwRasterDestroy(camera->zBuffer);
    }
    // Cleared even when the rasters are not freed here, because a camera that outlives this call
    // must not keep pointing at this level's buffers.
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    if (destroyCamera) RwCameraDestroy(camera);
    // The parameter is a reference, so this clears the scene's own pointer and a repeated call
    // returns at once.
    camera = nullptr;
}

RwAtomic* CollectEmitterAtomic(RwAtomic* atomic, void* data) {
    // Only an engine with the particle plugin gives atomics emitters.
    if (RwAtomicGetPluginOffset(rwID_PARTICLESTANDARDPLUGIN) >= 0 && RwParticleAtomicHasEmitters(atomic)) {
        // Both lists take the bare pointer while the atomic stays with its clump. Destroy
        // therefore clears the sorted list before the skybox is deleted.
        static_cast<PointerArray<RwAtomic*>*>(data)->Add(&atomic);
        AddSortedAtomic(atomic);
    }
    return atomic;
}

RwClump* LogClumpLeft(RwClump* clump, void* data) {
    // The postfix increment numbers the clumps from 0 and leaves the total in the caller's
    // counter.
    Log("Clump %i left in world", (*static_cast<int*>(data))++);
    return clump;
}

RwWorldSector* LogSectorAtomics(RwWorldSector* sector, void* data) {
    // The counter is handed on to the inner callback, so the numbers run on from sector to sector.
    // An atomic that spans several sectors can be logged more than once.
    RwWorldSectorForAllAtomics(
        sector,
        [](RwAtomic* atomic, void* count) -> RwAtomic* {
            Log("Atomic %i left in world", (*static_cast<int*>(count))++);
            return atomic;
        },
        data);
    return sector;
}

RwTexDictionary* DestroyDictionary(RwTexDictionary* dict, void*) {
    RwTexDictionaryDestroy(dict);
    // The pointer is dead by now and serves only as a non-null sign to go on with the next
    // dictionary.
    return dict;
}

// Destroys a dictionary this scene made unless it is already gone: a second scene (the
// menu scene beside a level) may have destroyed it as the current dictionary of its own
// level load or with every dictionary at its teardown.
void DestroyOwnDictionary(RwTexDictionary* dict) {
    if (!dict) return;
    // Compares addresses only, so a dictionary that is already gone is not read. The callback
    // returns null to stop at a match, and the destruction waits until the walk is over, so the
    // list does not change while it is being walked.
    struct Search {
        RwTexDictionary* wanted;
        bool found;
    } search = {dict, false};
    RwTexDictionaryForAllDictionaries(
        [](RwTexDictionary* d, void* data) -> RwTexDictionary* {
            auto* s = static_cast<Search*>(data);
            if (d != s->wanted) return d;
            s->found = true;
            return nullptr;
        },
        &search);
    if (search.found) RwTexDictionaryDestroy(dict);
}

// A colour channel as a byte; a channel outside 0..1 (or no number) is held at the edge.
RwUInt8 TintByte(float channel) {
    // Written as a negated test so that NaN, which fails the comparison, gives 0 as well.
    // Otherwise 0.5 becomes 127.5 and is cut to 127, while 1.0 and above give 255.
    if (!(channel > 0.0f)) return 0;
    return static_cast<RwUInt8>(std::min(channel, 1.0f) * 255.0f);
}

RwRGBA TintOf(const RwLight* light) {
    // White leaves a colour multiplied by it unchanged, so a missing light means no tint.
    if (!light) return {255, 255, 255, 255};
    const RwRGBAReal& c = light->color;
    return {TintByte(c.red), TintByte(c.green), TintByte(c.blue), TintByte(c.alpha)};
}

}  // namespace

SCENE::SCENE() {
    std::memcpy(palette, PALETTE, sizeof(palette));
    // The same four values that ReadSurfaces uses as defaults, so the records are filled before
    // the first Create.
    for (SurfaceRecord& s : surfaces)
        s = {1.5f, 1.5f, 2.0f, 2.0f};
}

// Anything of a build, finished or not, that the teardown must free.
bool SCENE::HoldsLevel() const {
    // The dictionaries and the pipeline count because LoadLevel makes them before the world: a
    // load that fails on the world file still leaves them to be freed.
    return world || collisionWorld || waterWorld || reflectionWorld || texDictionary || ownTexDictionary ||
           worldMatFXPipeline || camera || universe;
}

SCENE::~SCENE() {
    // A build that failed half way is torn down too.
    if (HoldsLevel()) Destroy();
    // A level whose build failed before it held anything leaves no cache open.
    ModelCacheClose(this);
    // HoldsLevel does not look at these two arrays, so they are freed here whether or not Destroy
    // ran.
    skyEmitters.Free();
    surfaceIndex.Free();
}

// Cuts the text at 1023 characters. The fixed result of 0 lets a failing step log and report
// failure in a single return statement.
int32_t SCENE::Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogError("ERROR::SCENE:%s", text);
    return 0;
}

// Does nothing without a bar, so Create can call it unconditionally. The steps in Create add up to
// 10 + 5 + 10 + 5 + 10 = 40.
void SCENE::AdvanceLoadingBar(int amount) {
    if (loadingBar) loadingBar->Advance(amount);
}

// Create runs this before SetWeather and once more after the objects are made, so values changed
// during the build do not reach the first frame.
void SCENE::ResetWeatherWords() {
    rainOn = weatherOn = 0;
    weather.timer = 0.0f;
    startDelay = flashDelay = fadingOut = 0.0f;
}

// Reads the sections Surface0, Surface1 and so on from surfacesDatPath, which must be set first. A
// missing file or key gives 1.5 in front and 2.0 at the rear, so no value from an earlier level
// survives.
void SCENE::ReadSurfaces() {
    for (int i = 0; i < SURFACE_RECORD_COUNT; ++i) {
        char section[32];
        std::snprintf(section, sizeof(section), "Surface%i", i);
        surfaces[i].rollFrictionFront = ReadDecimal(surfacesDatPath, section, "RollFrictionF", "1.5");
        surfaces[i].latFrictionFront = ReadDecimal(surfacesDatPath, section, "LatFrictionF", "1.5");
        surfaces[i].rollFrictionRear = ReadDecimal(surfacesDatPath, section, "RollFrictionR", "2.0");
        surfaces[i].latFrictionRear = ReadDecimal(surfacesDatPath, section, "LatFrictionR", "2.0");
    }
}

// Builds in order of dependence: world, cameras, physics, flora, effects, objects, then the tints.
// A null folder gives an empty world without objects. If the world, camera or physics fails, the
// result is 0 and what was made stays in place; HoldsLevel lets the next Create or the destructor
// free it. A loading bar or flora that fails is merely left out.
int32_t SCENE::Create(const char* folder, int32_t owner, int32_t withPhysics, int32_t withEffects, int32_t withLights,
                      int32_t reduced, int32_t withLoadingBar, int32_t skip2D) {
    // An earlier level goes first, with its objects still registered, so that their
    // models leave the old world before it is destroyed.
    if (HoldsLevel()) Destroy();
    OBJECT::ClearLists();
    worldMatFXPipeline = nullptr;
    if (g_CameraManager) {
        g_CameraManager->screenWidth = ScreenWidth();
        g_CameraManager->screenHeight = ScreenHeight();
    }
    ResetWeatherWords();
    Log("Scene create");
    SetWeather(nullptr, 1);

    ownerFlag = owner;
    physicsOn = withPhysics;
    // These flags change only after the old level is gone, because DestroyLevel reads effectsOn
    // and lightsOn to decide which systems to shut down. They must keep their values while the
    // level lives.
    effectsOn = withEffects;
    lightsOn = withLights;
    reducedObjects = reduced;
    showLoadingBar = withLoadingBar;
    emptyWorld = folder ? 0 : 1;
    // A level's models are read once and kept until its teardown.
    if (folder) ModelCacheOpen(this);
    // Surfaces.dat always comes from the levels folder, whereas LoadLevel replaces the
    // levelDatPath set next with the one in the level's own folder.
    std::snprintf(surfacesDatPath, sizeof(surfacesDatPath), "%s\\Surfaces.dat", LevelsFolder());
    std::snprintf(levelDatPath, sizeof(levelDatPath), "%s\\Level.dat", LevelsFolder());
    Log("SDat %s", surfacesDatPath);
    ReadSurfaces();

    drawSky = 1;
    world = reflectionWorld = collisionWorld = waterWorld = nullptr;
    universe = nullptr;
    worldVolume = waterVolume = nullptr;
    skybox = nullptr;

    // The world comes before the camera, because CreateCamera adds the camera to it and reads clip
    // and fog values from the levelDatPath chosen in this step.
    if (folder ? !LoadLevel(folder) : !CreateWorld()) return 0;
    if (!CreateCamera(ScreenWidth(), ScreenHeight(), 1)) return 0;
    if (managerCameras) {
        char particles[1024];
        std::snprintf(particles, sizeof(particles), "%s\\particles\\", TexturesFolder());
        g_CameraManager->LoadDeathTexture(particles);
    }

    if (!skip2D && g_Manager) {
        g_Manager->Activate(this);
        Rw2dSetLayerDepth(LAYER_DEPTH_2D);
    }
    if (showLoadingBar) {
        loadingBar = new LoadingBar(this);
        if (!loadingBar->Create()) {
            delete loadingBar;
            loadingBar = nullptr;
        }
        AdvanceLoadingBar(10);
    }
    // Has to follow LoadLevel, whose worlds become the collision volumes. With physics off,
    // universe and both volumes stay null.
    if (physicsOn && !InitKarma()) return 0;

    flora = nullptr;
    foliageOn = 0;
    if (physicsOn && (g_LevelIndex == 0 || g_LevelIndex == 1 || g_LevelIndex > LAST_FLORA_GAP_LEVEL)) {
        flora = new (std::nothrow) FLORA(this);
        if (flora && !flora->Create(folder, FLORA_RING_RADIUS)) {
            delete flora;
            flora = nullptr;
        }
        // Read on these levels even when the flora could not be made, so foliageOn being set does
        // not prove that flora is non-null.
        foliageOn = static_cast<int32_t>(GetPrivateProfileIntA("Display", "Foliage", 1, g_IniPath));
    }
    AdvanceLoadingBar(5);
    if (effectsOn) {
        LevelLinkSetupEffects(this);
        char particles[1024];
        std::snprintf(particles, sizeof(particles), "%s\\particles\\", TexturesFolder());
        ShadowScene shadows;
        shadows.world = world;
        shadows.camera = camera;
        shadows.blobRaster = LevelLinkBlobRaster();
        shadows.particlesFolder = particles;
        ShadowInit(&shadows);
    }
    AdvanceLoadingBar(10);
    // The lighting is set up in two steps, this one before the objects are made and AmbientCreate
    // after them. The tints are taken only after both.
    if (lightsOn) AmbientInit();
    AdvanceLoadingBar(5);
    if (folder) {
        Log("Loading Objects");
        CreateObjects(this, folder);
    }
    AdvanceLoadingBar(10);
    SelectCamera(SKY_CAMERA, 0);
    if (lightsOn) AmbientCreate(this);

    ResetWeatherWords();
    if (lightsOn && g_AmbientManager) {
        // A light that is missing gives white through TintOf, while tintOn is still set.
        skyTint[0] = TintOf(g_AmbientManager->worldAmbient);
        skyTint[1] = TintOf(g_AmbientManager->dffAmbient);
        tintOn = 1;
    } else {
        tintOn = 0;
    }
    if (skybox) {
        // The flag makes the material colour take part in rendering; without it, tinting the
        // material would have no visible effect. Only the first atomic of the clump gets it.
        if (RwAtomic* first = GetFirstAtomic(skybox->clump))
            if (RwGeometry* g = RwAtomicGetGeometry(first)) g->flags |= rwGEOMFLAGMATCOLOR;
    } else {
        currentSkyTint = {255, 255, 255, 255};
    }
    // LoadLevel and CreateSkybox point the global image path at other folders, so it is set to the
    // particles folder once the build is done.
    SetImagePath("%s\\particles\\", TexturesFolder());
    std::memcpy(palette, PALETTE, sizeof(palette));
    firstFrame = 1;
    Log("Setting upcam data");
    Log("setup ok ");
    BuildSurfaceIndex();
    return 1;
}

// The folder must end in a backslash, because file names are appended directly: "Levels\One\"
// gives "Levels\One\World.txd". Only the drawn world is required. The collision, water and
// reflection worlds may stay null, and later code tests for that.
int32_t SCENE::LoadLevel(const char* folder) {
    if (!folder) return 0;
    std::snprintf(levelFolder, sizeof(levelFolder), "%s", folder);
    SetImagePath("%s\\", TexturesFolder());
    worldMatFXPipeline = CreateWorldMatFXPipeline();
    std::snprintf(levelDatPath, sizeof(levelDatPath), "%sLevel.dat", folder);
    Log("Level Dat %s", levelDatPath);

    if (RwTexDictionary* current = RwTexDictionaryGetCurrent()) {
        // The current pointer is cleared first, so that it does not refer to a destroyed
        // dictionary.
        RwTexDictionarySetCurrent(nullptr);
        RwTexDictionaryDestroy(current);
    }
    char path[2048];
    std::snprintf(path, sizeof(path), "%sWorld.txd", folder);
    if (RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path)) {
        if (RwStreamFindChunk(stream, rwCHUNKTEXDICTIONARY, nullptr, nullptr))
            texDictionary = RwTexDictionaryStreamRead(stream);
        RwStreamClose(stream, nullptr);
    }
    // An empty dictionary takes over when World.txd is absent or yields nothing. It has its own
    // pointer so that teardown can tell the two apart. One of them must be current before the
    // worlds are read, because their materials look textures up by name in the current dictionary.
    if (!texDictionary) ownTexDictionary = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(texDictionary ? texDictionary : ownTexDictionary);

    debugShowCollision = 0;
    std::snprintf(path, sizeof(path), "%strap.bsp", folder);
    // Without this world, worldBox and the physics fall back to the drawn world.
    collisionWorld = ReadWorldFile(path, "world", nullptr);
    if (collisionWorld) {
        Log("Loaded Level %s", path);
        RwWorldForAllMaterials(collisionWorld, PaintGreen, nullptr);
    }
    std::snprintf(path, sizeof(path), "%swater.bsp", folder);
    waterWorld = ReadWorldFile(path, "world", nullptr);
    if (waterWorld) {
        Log("Loaded Level %s", path);
        RwWorldForAllMaterials(waterWorld, PaintGreen, nullptr);
    }
    bool opened = false;
    std::snprintf(path, sizeof(path), "%sworld.bsp", folder);
    world = ReadWorldFile(path, "world", &opened);
    // The second name is tried only if world.bsp could not be opened. If it opens but yields no
    // world, the load fails without trying world0.bsp.
    if (!opened) {
        std::snprintf(path, sizeof(path), "%sworld0.bsp", folder);
        world = ReadWorldFile(path, "world", nullptr);
    }
    if (!world) return Error("LoadLevel: Could not create World");
    Log("Loaded Level %s", path);

    if (!(world->flags & WORLD_SECOND_TEXSET_FLAGS)) Log("No vert info for lightmaps in world");
    hasPVS = RwPVSWorldHasData(world) ? 1 : 0;
    world->renderOrder = rwRENDERORDERFRONTTOBACK;
    Log(hasPVS ? "World has PVS" : "No PVS Data Found in World");
    if (worldMatFXPipeline) {
        RwWorldForAllWorldSectors(world, SetupWorldMatFXSector, worldMatFXPipeline);
        RwWorldForAllMaterials(world, LogWorldMaterialEffect, nullptr);
    }
    world->flags |= WORLD_LIGHT_MODULATE_FLAGS;

    std::snprintf(path, sizeof(path), "%sreflect.bsp", folder);
    reflectionWorld = ReadWorldFile(path, "reflect", nullptr);
    if (reflectionWorld) {
        Log("Loaded Reflect %s", path);
        reflectionWorld->renderOrder = rwRENDERORDERFRONTTOBACK;
        reflectionWorld->flags |= WORLD_LIGHT_MODULATE_FLAGS;
    }
    worldBox = (collisionWorld ? collisionWorld : world)->boundingBox;

    // CreateCamera uses fogOn and fogDistance, so the fog has to be read before it runs.
    ReadFog();
    headlightsOn = 1;
    ReadClipColor();
    return 1;
}

// Takes the place of LoadLevel when there is no folder. Settings then come from the Level.dat in
// the levels folder itself, and fog is switched off because ReadFog is not called on this path.
int32_t SCENE::CreateWorld() {
    std::snprintf(levelDatPath, sizeof(levelDatPath), "%s\\Level.dat", LevelsFolder());
    std::snprintf(levelFolder, sizeof(levelFolder), "%s\\", LevelsFolder());
    // The upper corner comes first, then the lower one.
    const RwBBox box = {{EMPTY_WORLD_HALF, EMPTY_WORLD_HALF, EMPTY_WORLD_HALF},
                        {-EMPTY_WORLD_HALF, -EMPTY_WORLD_HALF, -EMPTY_WORLD_HALF}};
    world = RwWorldCreate(&box);
    hasPVS = fogOn = 0;
    if (!world) return Error("CreateWorld: Could not Create World");
    worldBox = box;
    return 1;
}

// Missing keys give opaque white. Values are cut to a byte, so 256 reads as 0. Only LoadLevel
// calls this within the build, so an empty world keeps the colour it had.
void SCENE::ReadClipColor() {
    clipColour.red = static_cast<RwUInt8>(ReadInteger(levelDatPath, "General", "ClipRed", "255") & 0xFF);
    clipColour.blue = static_cast<RwUInt8>(ReadInteger(levelDatPath, "General", "ClipBlue", "255") & 0xFF);
    clipColour.green = static_cast<RwUInt8>(ReadInteger(levelDatPath, "General", "ClipGreen", "255") & 0xFF);
    clipColour.alpha = 255;
    Log("ClipColor.red=%i", clipColour.red);
    Log("ClipColor.g=%i", clipColour.green);
    Log("ClipColor.b=%i", clipColour.blue);
}

void SCENE::ReadFog() {
    fogOn = ReadInteger(levelDatPath, "Fog", "On", "0");
    fogDistance = ReadDecimal(levelDatPath, "Fog", "FogDistance", "100.0");
    fogDensity = ReadDecimal(levelDatPath, "Fog", "FogDensity", "0.05");
}

// atof stops at the letter, so the default text "0.2f" reads as 0.2.
void SCENE::ReadCloudSpeed() { cloudSpeed = ReadDecimal(levelDatPath, "General", "Cloud Speed", "0.2f"); }

int32_t SCENE::TakeManagerCameras(int32_t width, int32_t height, int32_t withZBuffer) {
    // A level's scene renders through the camera manager's two cameras while no other
    // scene holds them (a camera with a frame is in use); the menus' bare scene, which may
    // live beside a level, always makes its own.
    CamFunctions* manager = g_CameraManager;
    if (emptyWorld || !manager || !manager->camera || !manager->overlayCamera || RwCameraGetFrame(manager->camera) ||
        RwCameraGetFrame(manager->overlayCamera))
        return 0;
    // Set before a frame or raster can fail, so that DestroyCamera gives the cameras back instead
    // of destroying them.
    managerCameras = 1;
    camera = manager->camera;
    camera2d = manager->overlayCamera;
    for (RwCamera* cam : {camera, camera2d})
        if (RwFrame* frame = RwFrameCreate()) RwCameraSetFrame(cam, frame);
    if (RwCameraGetFrame(camera)) {
        camera->frameBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA);
        if (withZBuffer) camera->zBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPEZBUFFER);
    }
    // The result is 1 even if a frame or raster is missing: it only says whose cameras are in use.
    // CreateCamera checks the game camera's parts and, on failure, calls DestroyCamera, which
    // strips the frames so that the manager's cameras count as free again.
    return 1;
}

// Needs a world and a width above zero. It takes or makes the game camera and checks it before
// adding it to the world, then prepares the overlay camera. On success both cameras have frames
// and share one frame buffer.
int32_t SCENE::CreateCamera(int32_t width, int32_t height, int32_t withZBuffer) {
    managerCameras = 0;
    if (!TakeManagerCameras(width, height, withZBuffer)) {
        // Without the camera manager the scene makes both cameras itself and owns them.
        camera = MakeCamera();
        if (camera) {
            camera->frameBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA);
            if (withZBuffer) camera->zBuffer = RwRasterCreate(width, height, 0, rwRASTERTYPEZBUFFER);
        }
    }
    RwCamera* game = camera;
    if (!game || !RwCameraGetFrame(game) || !game->frameBuffer || (withZBuffer && !game->zBuffer)) {
        DestroyCamera();
        return Error("CreateCamera: Could Not Create Camera");
    }
    RwWorldAddCamera(world, game);
    RwCameraSetNearClipPlane(game, CAMERA_NEAR_CLIP);
    // Sets both clip planes. The default of 300 gives a far plane at 300 and a near plane at 0.1;
    // at low detail the far plane is at 150 and the near plane still at 0.1.
    SetFarClip(static_cast<float>(ReadInteger(levelDatPath, "General", "Clip", "300")));
    // Packed from the top byte down as alpha, red, green, blue. Without keys each is 128, which
    // makes 0x80808080.
    fogColour = static_cast<uint32_t>(ReadByte(levelDatPath, "Fog", "FogAlpha")) << 24 |
                static_cast<uint32_t>(ReadByte(levelDatPath, "Fog", "FogRed")) << 16 |
                static_cast<uint32_t>(ReadByte(levelDatPath, "Fog", "FogGreen")) << 8 |
                static_cast<uint32_t>(ReadByte(levelDatPath, "Fog", "FogBlue"));
    if (managerCameras) g_CameraManager->ReadYSampleNumber(levelDatPath);
    // Fog begins at this distance from the camera and thickens towards the far clip plane.
    if (fogOn) game->fogPlane = fogDistance;
    const RwV2d window = {VIEW_WINDOW, VIEW_WINDOW * static_cast<float>(height) / static_cast<float>(width)};
    RwCameraSetViewWindow(game, &window);

    if (!managerCameras) camera2d = MakeCamera();
    // The game camera is already in the world at this point; it stays there after a failure until
    // Destroy, which HoldsLevel will call for.
    if (!camera2d || !RwCameraGetFrame(camera2d)) return 0;
    // Borrowed from the game camera, which remains the owner. The overlay camera gets no z-buffer.
    camera2d->frameBuffer = game->frameBuffer;
    RwCameraSetNearClipPlane(camera2d, OVERLAY_NEAR);
    RwCameraSetFarClipPlane(camera2d, OVERLAY_FAR);
    const RwV2d overlay = {OVERLAY_VIEW_WINDOW,
                           OVERLAY_VIEW_WINDOW * static_cast<float>(height) / static_cast<float>(width)};
    RwCameraSetViewWindow(camera2d, &overlay);
    fadingOut = 0.0f;
    return 1;
}

void SCENE::DestroyCamera() {
    if (managerCameras && g_CameraManager) g_CameraManager->WriteYSampleNumber(levelDatPath);
    // The camera manager's cameras lose their frames and rasters and stay with it.
    const bool destroyCameras = !managerCameras;
    // The overlay camera goes first because it borrows the other's frame buffer. managerCameras
    // stays set, since DestroyLevel still needs it to free the manager's textures.
    DestroyCameraWithFrame(camera2d, false, destroyCameras);
    DestroyCameraWithFrame(camera, true, destroyCameras);
    Log("Destroyed Game Camera");
}

// Holds the step between 1/60 and 0.05: 0.005 becomes 1/60 and 0.1 becomes 0.05. A slow frame thus
// advances the physics by less than the time passed instead of by one large step.
float SCENE::PhysicsStep(float dt) {
    constexpr float MIN_STEP = 1.0f / 60.0f;
    constexpr float MAX_STEP = 0.05f;
    return dt < MIN_STEP ? MIN_STEP : (dt > MAX_STEP ? MAX_STEP : dt);
}

// farClip keeps the distance after halving and floor, also when there is no camera yet. At low
// detail, 16 is halved to 8 and then raised to 10.
void SCENE::SetFarClip(float distance) {
    farClip = distance;
    if (g_DetailLevel == DETAIL_LOW) farClip *= 0.5f;
    if (farClip < MIN_FAR_CLIP) farClip = MIN_FAR_CLIP;
    if (!camera) return;
    RwCameraSetFarClipPlane(camera, farClip);
    // Keeps the near plane in proportion for short views: a far clip of 60 gives 0.06, and one of
    // 300 gives 0.1.
    RwCameraSetNearClipPlane(camera, farClip < NEAR_CLIP_FAR_LEVEL ? farClip * NEAR_CLIP_SHARE : NEAR_CLIP_FAR);
}

void SCENE::SaveClip() {
    // The distance asked for is stored, not the one the detail level cut down, so that
    // saving and reading back keeps the level's value.
    float requested = farClip;
    // Undoes the halving in SetFarClip: a requested 300 is held as 150 and saved as 300. This
    // relies on the detail level being the same as when farClip was set.
    if (g_DetailLevel == DETAIL_LOW) requested *= 2.0f;
    char text[32];
    std::snprintf(text, sizeof(text), "%i", static_cast<int>(requested));
    // Inside a batch, so that a caller saving more keys of Level.dat replaces it once.
    Win32ProfileBatch batch(levelDatPath);
    // Commit runs only if the write succeeded, and a failure of either gives the same log line.
    if (!WritePrivateProfileStringA("General", "Clip", text, levelDatPath) || !batch.Commit())
        Log("SaveClip: Could not write %s", levelDatPath);
}

// Returns 0 with skybox null when the model cannot be loaded, and the scene goes on without it. A
// missing animation is only logged. A null name leaves the skybox's folder name out of the path.
int32_t SCENE::CreateSkybox(const char* name) {
    drawSky = 1;
    Log("Loading Skybox");
    char folder[2048];
    std::snprintf(folder, sizeof(folder), "%s\\Skybox\\%s\\", ModelsFolder(), name ? name : "");
    Log("**************           Skybox=%s", folder);
    // Set before Load, because the model's textures are searched for along this path.
    RwImageSetPath(folder);
    skybox = new Actor(this);
    if (!skybox->Load(folder, "skybox.dff")) {
        Log("Could not Create Actor %s", folder);
        delete skybox;
        skybox = nullptr;
        return 0;
    }
    if (!skybox->AddAnim("skybox.anm")) Log("Could not add idle %s", folder);
    RwClumpForAllAtomics(skybox->clump, CollectEmitterAtomic, &skyEmitters);
    skybox->PlayAnim(0);
    skybox->SetLoop(1);
    skybox->SetActive(1);
    // Uses levelDatPath, so the path must already be that of the level being built.
    ReadCloudSpeed();
    return 1;
}

int32_t SCENE::InitKarma() {
    Log("Initialising Karma");
    // The collision world is preferred for physics, with the drawn world as fallback. The same
    // choice is used for the triangle data, the solid volume and the car query, so triangle
    // numbers refer to one world.
    RwWorld* solid = collisionWorld ? collisionWorld : world;
    // A failure here does not stop the physics; it only keeps the car query from being installed
    // below.
    const bool blobs = solid && RwpWorldBuildTriangleBlobs(solid);
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpRagdollAddToParams(&params, 100, 50);
    RwpCarAddToParams(&params, 10, 5);
    RwpBodyAddToParams(&params, 500, 200);
    RwpUniverseParamsSetVolumes(&params, 20);
    RwpUniverseParamsSetLimits(&params, 100, 250, 250, 10);
    physicsTimeScale = 1.0f;
    const RwpBBox bounds = {{PHYSICS_BOUND, PHYSICS_BOUND, PHYSICS_BOUND},
                            {-PHYSICS_BOUND, -PHYSICS_BOUND, -PHYSICS_BOUND}};
    universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    // Create passes this failure on, as the volumes below have nothing to be added to without a
    // universe.
    if (!universe) return Error("InitKarma: Could not create the physics universe");
    RwpPipelineSetParam8(600);
    RwpPipelineSetParam4(600);
    // Gravity points down the negative y axis, so y is up.
    const RwpV3d gravity = {0.0f, -25.0f, 0.0f};
    RwpPipelineSetGravity(&gravity);
    RwpPipelineSetParam12(0.05f);

    worldVolume = solid ? RwpTrilistCreate(solid, 0) : nullptr;
    if (worldVolume) {
        RwpVolumeSetRestitution(worldVolume, WORLD_RESTITUTION);
        RwpVolumeSetFriction(worldVolume, WORLD_FRICTION);
        RwpUniverseAddVolume(universe, worldVolume, STATIC_VOLUME_FLAGS);
    }
    waterVolume = waterWorld ? RwpTrilistCreate(waterWorld, 0) : nullptr;
    if (waterVolume) {
        RwpVolumeSetRestitution(waterVolume, WORLD_RESTITUTION);
        // Restitution is the same as for solid ground, but friction is 2.0 instead of 1.0.
        RwpVolumeSetFriction(waterVolume, WATER_FRICTION);
        RwpUniverseAddVolume(universe, waterVolume, STATIC_VOLUME_FLAGS);
    }
    // Also called with null, so that a level without water replaces a volume set for an earlier
    // one.
    RwpCarSetWaterVolume(waterVolume);
    if (blobs && worldVolume && g_LevelIndex >= 0 && g_LevelIndex <= LAST_CAR_COLLISION_LEVEL) {
        // Saved before it is replaced, because WorldCollisionCB hands on to it what it does not
        // answer itself.
        g_KeptWorldCollisionCB = RwpVolumeGetCollisionCB(worldVolume);
        g_ContactWorld = solid;
        RwpVolumeSetCollisionCB(worldVolume, WorldCollisionCB);
    }
    return 1;
}

namespace {

// Carries the query box and the output slot through the void pointer of the intersection callback.
struct ContactQuery {
    const RwpLine* line;
    RwpContactSlot* slot;
};

// True if the point lies on the side the normal points to, or on the triangle's plane. Scaling by
// the length does not change the sign. A point equal to the centroid skips the division, gives 0
// and counts as facing.
bool Faces(const RwV3d& normal, const RwV3d& centroid, const RwpV3d& end) {
    RwV3d d = {end.x - centroid.x, end.y - centroid.y, end.z - centroid.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0f) d = {d.x / length, d.y / length, d.z / length};
    return normal.x * d.x + normal.y * d.y + normal.z * d.z >= 0.0f;
}

// Called for triangles that the query box meets. The record is written at index count first, and
// count grows only if the triangle faces at least one corner of the box. A rejected record is thus
// overwritten by the next one and is not part of the result.
RwIntersection* CollectContact(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle, RwReal,
                               void* data) {
    auto* q = static_cast<ContactQuery*>(data);
    RwpContactSlot* slot = q->slot;
    // A full slot takes no more triangles. The non-null result lets the walk run on, but nothing
    // is written past capacity.
    if (slot->count >= slot->capacity) return intersection;
    RwpContactRecord& r = slot->records[slot->count];
    const RwV3d* v[3] = {triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]};
    r.v0 = {v[0]->x, v[0]->y, v[0]->z};
    r.v1 = {v[1]->x, v[1]->y, v[1]->z};
    r.v2 = {v[2]->x, v[2]->y, v[2]->z};
    r.w0 = r.w1 = r.w2 = r.w3 = CONTACT_VERTEX_TAG;
    r.normal = {triangle->normal.x, triangle->normal.y, triangle->normal.z};
    r.sector = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sector));
    r.triangle = static_cast<uint32_t>(triangle->index);
    // Flags are looked up by the triangle's index within its sector, so sector and index belong
    // together.
    const RwGeoFlags* flags = RwWorldSectorGetGeoFlags(sector);
    r.flags = flags ? RwGeoFlagsGetTriangle(flags, triangle->index) : CONTACT_FLAGS_ALL;
    const RwV3d centroid = {(v[0]->x + v[1]->x + v[2]->x) / 3.0f, (v[0]->y + v[1]->y + v[2]->y) / 3.0f,
                            (v[0]->z + v[1]->z + v[2]->z) / 3.0f};
    if (Faces(triangle->normal, centroid, q->line->start) || Faces(triangle->normal, centroid, q->line->end))
        ++slot->count;
    return intersection;
}

}  // namespace

// Installed by InitKarma on levels 0 and 1. It answers for cars with the world triangles inside
// the query box and passes other objects, or incomplete arguments, to the kept query. Without a
// kept query the result is 0, meaning no contacts.
int32_t SCENE::WorldCollisionCB(RwpVolume* volume, void* object, const RwpLine* line, RwpContactSlot* slot,
                                void* result) {
    // The first 16 bits of the object hold its type, and a null object counts as no car.
    const bool car = object && *static_cast<const uint16_t*>(object) == RwpCarGetType();
    if (!car || !slot || !slot->records || !line || !g_ContactWorld)
        return g_KeptWorldCollisionCB ? g_KeptWorldCollisionCB(volume, object, line, slot, result) : 0;
    // CollectContact uses count as its write index, so each query has to start from 0.
    slot->count = 0;
    slot->overflow = 1;
    // The kit passes the box's upper corner as the line's start and its lower as its end.
    RwIntersection box;
    box.type = rwINTERSECTBOX;
    box.t.box.sup = {line->start.x, line->start.y, line->start.z};
    box.t.box.inf = {line->end.x, line->end.y, line->end.z};
    ContactQuery query = {line, slot};
    RwCollisionWorldForAllIntersections(g_ContactWorld, &box, CollectContact, &query);
    return slot->count;
}

// Works from the users down to what they use: lists and objects first, then cameras, cached
// models, the level with its worlds, and last the texture dictionaries. It tests for absent parts,
// so it also serves a build that stopped half way.
void SCENE::Destroy() {
    if (worldMatFXPipeline) {
        DestroyWorldMatFXPipeline(worldMatFXPipeline);
        worldMatFXPipeline = nullptr;
    }
    if (loadingBar) {
        loadingBar->Destroy();
        delete loadingBar;
        loadingBar = nullptr;
    }
    surfaceIndex.Free();
    Log("Destroy Alphas");
    // These lists hold pointers to atomics they do not own, so they are emptied before the objects
    // and the skybox go.
    ClearSortedAtomics();
    ClearAdditiveAtomics();
    Log("Destroy Objects");
    OBJECT::DestroyAll();
    LevelLinkDestroyWeapons();
    // Comes before DestroyLevel, because the cameras must be taken out of a world that still
    // exists.
    DestroyCamera();
    // The models kept for the level go before the textures they use, the level's own
    // dictionary among them.
    ModelCacheClose(this);
    DestroyLevel();
    Log("Destroy TXDs");
    RwTexDictionarySetCurrent(nullptr);
    // The pointers are dropped before the walk below, which destroys the dictionaries still
    // registered, whoever made them.
    texDictionary = ownTexDictionary = nullptr;
    RwTexDictionaryForAllDictionaries(DestroyDictionary, nullptr);
    ClearTargets();
    Log("Scene Destroyed");
}

// Expects objects and cameras to be gone already. Systems that work on the world are shut down
// before the worlds themselves, and the scene's dictionaries go after the worlds whose materials
// use them.
void SCENE::DestroyLevel() {
    Log("Destroying Level");
    Log("Destroyed World Objects");
    delete flora;
    flora = nullptr;
    if (lightsOn) {
        Log("Destroy Lighting");
        AmbientShutdown();
    }
    if (effectsOn) {
        Log("Destroy Shadow");
        ShadowShutdown();
        Log("Destroy Particles");
        LevelLinkShutdownEffects();
    }
    if (universe) {
        Log("Destroy Karma Universe");
        // The universe is emptied before it is destroyed.
        ClearKarmaUniverse(universe);
        RwpUniverseDestroy(universe);
        universe = nullptr;
        worldVolume = waterVolume = nullptr;
        // The car code and the contact query keep these outside the scene, so both are reset here.
        // With g_ContactWorld null, WorldCollisionCB falls back to the kept query and does not
        // touch a destroyed world.
        RwpCarSetWaterVolume(nullptr);
        g_ContactWorld = nullptr;
    }
    Log("Destroy Sky Box");
    if (skybox) {
        delete skybox;
        skybox = nullptr;
        Log("Destroyed Skybox");
    }
    // Frees only the array of pointers; the atomics belonged to the skybox clump.
    skyEmitters.Free();
    if (g_Manager) g_Manager->Term2D();
    Log("Destroying World");
    // Looping over the addresses of the members lets each pointer be cleared along with its world.
    for (RwWorld** w : {&collisionWorld, &waterWorld, &reflectionWorld}) {
        if (*w) RwWorldDestroy(*w);
        *w = nullptr;
    }
    if (world) {
        // By now the world should be empty, so the log lists clumps and atomics still attached,
        // counting each kind from 0.
        int count = 0;
        RwWorldForAllClumps(world, LogClumpLeft, &count);
        count = 0;
        RwWorldForAllWorldSectors(world, LogSectorAtomics, &count);
        RwWorldDestroy(world);
        world = nullptr;
    }
    // The last use of managerCameras in the teardown, so it is cleared only afterwards.
    if (managerCameras && g_CameraManager) g_CameraManager->FreeTextures();
    managerCameras = 0;
    RwTexDictionarySetCurrent(nullptr);
    DestroyOwnDictionary(texDictionary);
    DestroyOwnDictionary(ownTexDictionary);
    texDictionary = ownTexDictionary = nullptr;
}

// Derives the height from the screen shape and then scales it: at 800 x 600, a width of 0.8 and a
// scale of 1 give 0.8 * 600 / 800 = 0.6. A null camera is ignored.
void SetCameraViewWindow(RwCamera* camera, float width, float scale) {
    if (!camera) return;
    const RwV2d window = {width,
                          width * static_cast<float>(ScreenHeight()) / static_cast<float>(ScreenWidth()) * scale};
    RwCameraSetViewWindow(camera, &window);
}

// SCENE: the level container. One scene lives while a level is played (the game mode owns
// it), and the menus build a bare one for their 3D backgrounds. The build loads the
// level's worlds and textures, makes the game camera, the 2D layer and the physics
// universe, then the lights and the level's objects; each frame the scene keeps the
// camera-derived points, runs the storm weather, steps the physics and draws the worlds.
// The application core reads the game camera and the 2D camera through SceneLink
// (SceneLink::camera is the game camera, SceneLink::camera2d the overlay camera that
// shares its frame buffer).
#pragma once

#include <cstdint>

#include "app/game_link.h"
#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"

class Actor;
class FLORA;
class LoadingBar;
struct RwAtomic;
struct RwCamera;
struct RwPipeline;
struct RwTexDictionary;
struct RwTexture;
struct RwWorld;
struct RwpUniverse;
struct RwpVolume;

// Surface types of world materials.
enum SurfaceType : int32_t {
    SURFACE_NONE = 0,
    SURFACE_CARPET = 1,
    SURFACE_DIRT = 2,
    SURFACE_GRAVEL = 3,
    SURFACE_GRASS = 4,
    SURFACE_METAL = 5,
    SURFACE_METAL_GRATING = 6,
    SURFACE_WATER = 7,
    SURFACE_MUD = 8,
    SURFACE_PAVEMENT = 9,
    SURFACE_TILES = 10,
    SURFACE_WOOD = 12,
};
constexpr int SURFACE_RECORD_COUNT = 13;

// Friction of the wheels on one surface type ("Surfaces.dat").
struct SurfaceRecord {
    float rollFrictionFront;
    float latFrictionFront;
    float rollFrictionRear;
    float latFrictionRear;
};

// The storm the game mode starts: a block of 28 words of which the scene uses the named
// ones; the others are carried.
struct WeatherRecord {
    uint32_t word0;
    float fogDensity;   // written: the storm's fog density
    float fogDistance;  // written: the storm's fog distance
    uint32_t words3to9[7];
    RwRGBA clearColourAtStart;  // written when the weather starts
    RwRGBA stormClearColour;    // the clear colour at full storm
    uint32_t words12to13[2];
    RwRGBA stormLightTints[2];  // written when the weather starts
    RwRGBA stormSkyTint;        // written when the weather starts
    float rainAmount;           // read by the rain emitter
    uint32_t words18to22[5];
    float duration;    // seconds
    float flashDelay;  // seconds before the storm jumps to its start
    uint32_t words25to26[2];
    float timer;
};
static_assert(sizeof(WeatherRecord) == 28 * 4, "the weather record is 28 words");

class SCENE : public SceneLink {
public:
    SCENE();
    virtual ~SCENE();
    SCENE(const SCENE&) = delete;
    SCENE& operator=(const SCENE&) = delete;

    RwWorld* world = nullptr;            // the main world
    RwWorld* reflectionWorld = nullptr;  // the mirrored world drawn under water, or null
    RwWorld* collisionWorld = nullptr;   // "trap.bsp", or null
    RwWorld* waterWorld = nullptr;       // "water.bsp", or null
    int32_t showLoadingBar = 0;
    RwTexDictionary* texDictionary = nullptr;
    RwTexDictionary* ownTexDictionary = nullptr;
    int32_t physicsOn = 0;
    int32_t emptyWorld = 0;
    int32_t effectsOn = 0;
    int32_t lightsOn = 0;
    char levelFolder[1024] = {};  // the level folder with its trailing separator
    RwBBox worldBox = {};
    Actor* skybox = nullptr;
    PointerArray<RwAtomic*> skyEmitters;
    int32_t frameCounter = 0;
    float farClip = 0.0f;
    RwRGBA clipColour = {127, 255, 127, 255};
    RwpUniverse* universe = nullptr;  // the physics universe, or null
    RwpVolume* worldVolume = nullptr;
    RwpVolume* waterVolume = nullptr;
    float physicsTimeScale = 1.0f;
    float cloudSpeed = 0.0f;
    int32_t foliageOn = 0;
    FLORA* flora = nullptr;  // the flora manager, or null
    SurfaceRecord surfaces[SURFACE_RECORD_COUNT] = {};
    RwV3d eyePosition = {};
    RwV3d listenPosition = {};
    RwV3d viewDirection = {};
    RwRGBA palette[8] = {};
    float fogDistance = 10.0f;
    float fogDensity = 0.5f;
    uint32_t fogColour = 0;
    int32_t drawSky = 0;
    int32_t hasPVS = 0;
    RwRGBA skyTint[2] = {};
    RwRGBA currentSkyTint = {};
    int32_t tintOn = 0;
    // Rectangle around the camera used for visibility tests: maxX, minX, maxZ, minZ.
    float mapRect[4] = {0.0f, 0.0f, 100.0f, -100.0f};
    int32_t reducedObjects = 0;  // build argument: the level build stops after the first loaders
    int32_t fogOn = 0;
    char levelDatPath[2048] = {};     // full path of "Level.dat"
    char surfacesDatPath[2048] = {};  // full path of "Surfaces.dat"
    LoadingBar* loadingBar = nullptr;
    int32_t headlightsOn = 0;
    PointerArray<int32_t> surfaceIndex;  // surface type per main-world material

    // Per-frame state.
    int32_t currentCamera = 0;
    float strength = 1.0f;  // scales the storm's fog and rain
    int32_t rainOn = 0;
    int32_t weatherOn = 0;
    WeatherRecord weather = {};
    int32_t grassMaterialIndex = -1;
    RwTexture* grassDirtTexture = nullptr;
    float startDelay = 0.0f;
    float flashDelay = 0.0f;
    float fadingOut = 0.0f;
    int32_t fogModeIndex = 0;
    int32_t firstFrame = 0;
    int32_t debugWireframe = 0;
    int32_t debugShowCollision = 0;

    int32_t ownerFlag = 0;
    RwPipeline* worldMatFXPipeline = nullptr;
    int32_t hasSecurityCams = 0;  // set when the level loaded a security camera

    // Build and teardown.
    int32_t Create(const char* folder, int32_t owner, int32_t withPhysics, int32_t withEffects, int32_t withLights,
                   int32_t reduced, int32_t withLoadingBar, int32_t skip2D);
    void Destroy();
    void DestroyLevel();
    int32_t CreateWorld();
    int32_t LoadLevel(const char* folder);
    int32_t CreateCamera(int32_t width, int32_t height, int32_t withZBuffer);
    void DestroyCamera();
    void SetFarClip(float distance);
    void SaveClip();
    void ReadClipColor();
    void ReadCloudSpeed();
    // The fog keys of "Level.dat" ([Fog] On, FogDistance, FogDensity).
    void ReadFog();
    // The wheels' friction on each surface type from "Surfaces.dat".
    void ReadSurfaces();
    int32_t CreateSkybox(const char* name);
    int32_t InitKarma();
    static int32_t WorldCollisionCB(RwpVolume* volume, void* object, const struct RwpLine* line,
                                    struct RwpContactSlot* slot, void* result);
    // Logs "ERROR::SCENE:" and the formatted text as an error line; returns 0.
    int32_t Error(const char* format, ...);

    // Per frame.
    int32_t Update(void* target, float dt);
    int32_t StepPhysics(float dt);
    int32_t Render(void* arg, int32_t clear);
    void UpdateSkybox(float dt);
    // One camera step of the camera manager around the target: the target's velocity may
    // be null; value is passed on (a vehicle's gear), snapCode -1 leaves the snap as it is.
    int32_t UpdateCamera(const RwMatrix* targetMatrix, const RwV3d* velocity, float dt, int32_t value,
                         int32_t snapCode);
    int32_t SelectCamera(int32_t index, int32_t ignored);
    int32_t GetSurfaceType(int32_t materialIndex) const;
    void BuildSurfaceIndex();
    void SetWeather(const WeatherRecord* record, int32_t withRain);
    void SetStormLevel(float level);
    void UpdateWeather(float dt);

    // The step the physics kit takes for a frame of dt seconds: dt bounded to [1/60, 0.05].
    static float PhysicsStep(float dt);

private:
    // 1 while the game and overlay cameras are the camera manager's (a level's scene takes
    // them; the menus' bare scene and a second level scene make their own).
    int32_t managerCameras = 0;

    bool HoldsLevel() const;
    int32_t TakeManagerCameras(int32_t width, int32_t height, int32_t withZBuffer);
    void ResetWeatherWords();
    void AdvanceLoadingBar(int amount);

    // --- view ---
public:
    // The camera modes: the camera manager's cameras, the camera on the eye of the
    // controlled player's weapon (during scripted sequences too), the free camera.
    static constexpr int32_t CAMERA_MODE_MANAGED = 0;
    static constexpr int32_t CAMERA_MODE_EYE = 1;
    static constexpr int32_t CAMERA_MODE_FREE = 2;
    int32_t cameraMode = CAMERA_MODE_MANAGED;
};

// Sets the camera's view window to width by width x screen height / screen width x scale.
void SetCameraViewWindow(RwCamera* camera, float width, float scale);

// Moves p onto the triangle ABC (unit normal n) to the nearest point on it; answers the
// squared distance from the given point to the result.
float ClosestPointOnTriangle(const RwV3d* a, const RwV3d* b, const RwV3d* c, const RwV3d* n, const RwV3d* in,
                             RwV3d* out);

/*
 * Builds the level's ambient lights from its settings file, keeps the sun frame placed around a
 * target, and scales the world light's brightness as the sun advances or retreats. The free
 * functions at the end forward to one global manager: AmbientInit allocates it, AmbientCreate
 * reads the colours and makes the lights, AmbientUpdate moves the sun, and AmbientShutdown deletes
 * it, which destroys the lights. g_EnvMapFrame is shared state that can point at a frame owned by
 * one of these lights, so destroying that light also clears the pointer.
 */
#include "game/level/ambient_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/level/vec3.h"
#include "platform/win32/win32.h"

AmbientManager* g_AmbientManager = nullptr;
RwFrame* g_EnvMapFrame = nullptr;

namespace {

constexpr float INTENSITY_MAX = 100.0f;
// Distance in world units between the target and the sun frame.
constexpr float SUN_DISTANCE = 2.0f;
// Share of the unit camera direction mixed into the unit sun direction. Being below 1, it lets the
// camera bend the sun's position without overruling the sun's own direction.
constexpr float SUN_CAMERA_WEIGHT = 0.4f;
// "Level.dat" values are read as text of at most 15 characters.
constexpr DWORD LEVEL_VALUE_SIZE = 16;
// The sun stands high in the south-west of every level.
constexpr RwV3d SUN_DIRECTION = {0.0f, 0.8f, 0.6f};

const char* const COLOUR_KEYS[4] = {"Red", "Green", "Blue", "Alpha"};
const char* const NIGHT_KEYS[4] = {"NightRed", "NightGreen", "NightBlue", "NightAlpha"};

float ReadDecimal(const char* path, const char* section, const char* key, const char* def) {
    char text[LEVEL_VALUE_SIZE];
    GetPrivateProfileStringA(section, key, def, text, LEVEL_VALUE_SIZE, path);
    return static_cast<float>(std::atof(text));
}

// A colour channel kept within 0..1 (an over-bright 1.5 is full brightness); text that is
// no number takes the default.
float ReadChannel(const char* path, const char* section, const char* key, const char* def) {
    // Clamping alone would let a NaN through, because both of its comparisons are false, and atof
    // does turn the text "nan" into one. The test below therefore has to come before the clamp.
    const float value = ReadDecimal(path, section, key, def);
    if (std::isnan(value)) return static_cast<float>(std::atof(def));
    return std::clamp(value, 0.0f, 1.0f);
}

// Day channels left out of the section default to 1.0 and night channels to 0.1, so an empty
// section gives full white by day and a dim grey by night.
void ReadColours(const char* path, const char* section, float (&day)[4], float (&night)[4]) {
    for (int i = 0; i < 4; ++i) {
        day[i] = ReadChannel(path, section, COLOUR_KEYS[i], "1.0");
        night[i] = ReadChannel(path, section, NIGHT_KEYS[i], "0.1");
    }
}

RwRGBAReal Colour(const float (&c)[4]) { return {c[0], c[1], c[2], c[3]}; }

// A new frame with the game camera frame's modelling matrix, flagged dirty.
RwFrame* CameraPlacedFrame(SCENE* scene) {
    RwFrame* frame = RwFrameCreate();
    if (!frame) return nullptr;
    RwFrame* cameraFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (cameraFrame) *RwFrameGetMatrix(frame) = *RwFrameGetMatrix(cameraFrame);
    // The matrix was written directly, so the frame must be marked dirty for its world matrix to
    // be recomputed. The camera's placement is copied once; the new frame does not follow the
    // camera afterwards.
    RwFrameMarkDirty(frame);
    return frame;
}

// The flags choose what the light reaches: world sectors, atomics or both. If only the frame
// cannot be made, the light is still returned and *frameOut is null, so a caller must not take a
// light as proof of a frame.
RwLight* MakeAmbient(SCENE* scene, const float (&colour)[4], RwUInt8 flags, RwFrame** frameOut) {
    RwLight* light = RwLightCreate(rwLIGHTAMBIENT);
    if (!light) return nullptr;
    const RwRGBAReal c = Colour(colour);
    RwLightSetColor(light, &c);
    RwLightSetFlags(light, flags);
    *frameOut = CameraPlacedFrame(scene);
    if (*frameOut) RwLightSetFrame(light, *frameOut);
    return light;
}

// Takes both pointers by reference and nulls them, so a second call for the same light does
// nothing. The light leaves its world and lets go of its frame before either is destroyed;
// otherwise the world or the light would keep a pointer to freed memory.
void DestroyLight(RwLight*& light, RwFrame*& frame) {
    if (!light) return;
    // Models orient their environment maps by this frame, so the global must not outlive it. When
    // the global points at the sun frame instead, it is left alone.
    if (g_EnvMapFrame && g_EnvMapFrame == frame) g_EnvMapFrame = nullptr;
    if (RwWorld* world = RwLightGetWorld(light)) RwWorldRemoveLight(world, light);
    RwLightSetFrame(light, nullptr);
    RwLightDestroy(light);
    if (frame) RwFrameDestroy(frame);
    light = nullptr;
    frame = nullptr;
}

}  // namespace

AmbientManager::AmbientManager() : sunDirection(SUN_DIRECTION) {}

AmbientManager::~AmbientManager() { DestroyLights(); }

int32_t AmbientManager::Create(SCENE* owner) {
    scene = owner;
    Log("Igniting Sun");
    // At intensity 1 the plain day colour is what Recolour would compute for a visible sun, so the
    // lights can be created with the colours as read.
    intensity = 1.0f;
    g_EnvMapFrame = nullptr;
    const char* path = scene ? scene->levelDatPath : "";
    RwWorld* world = scene ? scene->world : nullptr;
    if (GetPrivateProfileIntA("Ambient", "AmbientOn", 1, path)) {
        ReadColours(path, "Ambient", dayColour, nightColour);
        // This light is limited to sectors, so models take their ambient light from the separate
        // [AmbientDff] light below. The reflection world gets a single light flagged for both.
        worldAmbient = MakeAmbient(scene, dayColour, rwLIGHTFLAGSECTORS, &worldAmbientFrame);
        if (!worldAmbient) {
            Log("No Ambient");
        } else {
            Log("Creating Ambient");
            if (world) RwWorldAddLight(world, worldAmbient);
            Log("Created Ambient");
            if (scene->reflectionWorld) {
                reflectAmbient =
                    MakeAmbient(scene, dayColour, rwLIGHTFLAGATOMICS | rwLIGHTFLAGSECTORS, &reflectAmbientFrame);
                if (reflectAmbient) {
                    Log("Creating Ambient");
                    RwWorldAddLight(scene->reflectionWorld, reflectAmbient);
                    Log("Created Ambient");
                }
            }
        }
    }
    if (GetPrivateProfileIntA("AmbientDff", "AmbientOn", 1, path)) {
        ReadColours(path, "AmbientDff", dffDayColour, dffNightColour);
        dffAmbient = MakeAmbient(scene, dffDayColour, rwLIGHTFLAGATOMICS, &dffAmbientFrame);
        if (!dffAmbient) {
            Log("No Dff Ambient");
        } else {
            Log("Creating DffAmbient");
            if (world) RwWorldAddLight(world, dffAmbient);
        }
    }
    // The sun frame is preferred; without one, the world ambient light's frame stands in, which
    // holds the camera placement copied when the light was made. With neither, the global is null.
    g_EnvMapFrame = g_SunFrame ? g_SunFrame : worldAmbientFrame;
    return 1;
}

// Works on unit vectors: sun direction plus 0.4 times the direction from target to camera,
// normalised again and scaled by 2. With the sun at (0, 0.8, 0.6) and the camera towards (0, 0,
// 1), the sum (0, 0.8, 1.0) becomes about (0, 0.62, 0.78), which puts the sun near (0, 1.25, 1.56)
// from the target. Without a camera the sun direction is used alone.
int32_t AmbientManager::UpdateSun(const RwMatrix* target) {
    if (!g_SunFrame || !target) return g_SunFrame ? 1 : 0;
    const RwV3d p = target->pos;
    const RwV3d s = Vec3Unit(sunDirection);
    RwV3d c = {0.0f, 0.0f, 0.0f};
    RwFrame* cameraFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (cameraFrame) {
        const RwV3d& eye = RwFrameGetMatrix(cameraFrame)->pos;
        c = Vec3Unit({eye.x - p.x, eye.y - p.y, eye.z - p.z});
    }
    const RwV3d d =
        Vec3Unit({s.x + SUN_CAMERA_WEIGHT * c.x, s.y + SUN_CAMERA_WEIGHT * c.y, s.z + SUN_CAMERA_WEIGHT * c.z});
    // Sun and camera directions that cancel give no direction: the sun stays where it is.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return 1;
    RwMatrix* m = RwFrameGetMatrix(g_SunFrame);
    m->pos = {p.x + SUN_DISTANCE * d.x, p.y + SUN_DISTANCE * d.y, p.z + SUN_DISTANCE * d.z};
    RwMatrixUpdate(m);
    RwFrameMarkDirty(g_SunFrame);
    return 1;
}

void AmbientManager::DestroyLights() {
    DestroyLight(worldAmbient, worldAmbientFrame);
    DestroyLight(dffAmbient, dffAmbientFrame);
    DestroyLight(reflectAmbient, reflectAmbientFrame);
}

// Each channel is multiplied and capped at 1: 0.5 at intensity 3 gives 1.5, stored as 1. Intensity
// may climb to 100, so a day channel of 1.0 looks the same from there down to 1 and only darkens
// below that. Only the world ambient light is changed.
void AmbientManager::Recolour() {
    if (!worldAmbient) return;
    const float(&base)[4] = g_SunHidden ? nightColour : dayColour;
    float channels[4];
    for (int i = 0; i < 4; ++i)
        channels[i] = std::fmin(base[i] * intensity, 1.0f);
    const RwRGBAReal c = Colour(channels);
    RwLightSetColor(worldAmbient, &c);
}

// Answers 1 even when the allocation fails; the other entry points test the pointer and then do
// nothing.
int32_t AmbientInit() {
    g_AmbientManager = new (std::nothrow) AmbientManager();
    return 1;
}

int32_t AmbientCreate(SCENE* scene) {
    if (g_AmbientManager) g_AmbientManager->Create(scene);
    return 1;
}

int32_t AmbientUpdate(const RwMatrix* target, float) {
    if (g_AmbientManager) g_AmbientManager->UpdateSun(target);
    return 1;
}

int32_t AmbientShutdown() {
    if (g_AmbientManager) {
        // The destructor takes the lights out of their worlds, so those worlds must still exist
        // when this runs.
        delete g_AmbientManager;
        g_AmbientManager = nullptr;
    }
    return 1;
}

void AmbientAdvanceSun(float delta) {
    if (!g_AmbientManager) return;
    g_AmbientManager->intensity = std::fmin(g_AmbientManager->intensity + delta, INTENSITY_MAX);
    g_AmbientManager->Recolour();
}

void AmbientRetreatSun(float delta) {
    if (!g_AmbientManager) return;
    g_AmbientManager->intensity = std::fmax(g_AmbientManager->intensity - delta, 0.0f);
    g_AmbientManager->Recolour();
}

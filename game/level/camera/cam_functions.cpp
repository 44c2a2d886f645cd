/*
 * Loads camera definitions from Camera.ini, owns the two engine cameras and places the game camera
 * around a target once per frame. Selection calls mostly record an index in CurrentCustomCam;
 * Update picks it up, turns the definition's rule into desiredPos and lookAt, derives cameraPos
 * from them, and Orient writes the result into the camera frame's matrix. Switches, blends and
 * orbits depend on values left by the previous frame, such as lastCam, prevCamType, lastOffset and
 * transitionLeft. LoadCameraIni has to run before selection or Update, because the ini path, the
 * definitions and the engine cameras come from it.
 */
#include "game/level/camera/cam_functions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/log.h"
#include "app/save_file.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/vec3.h"
#include "platform/crt/crt.h"
#include "platform/win32/win32.h"

CamFunctions* g_CameraManager = nullptr;

namespace {

constexpr float DEG_TO_RAD = 3.14159265358979f / 180.0f;
constexpr RwV3d WORLD_UP = {0.0f, 1.0f, 0.0f};
constexpr float ZOOM_LIMIT_FACTOR = 1.35f;
// Used in the units of Update's dt, like the hold time below: a random pick stays for 5, a focus
// point for 1.
constexpr float AUTO_RANDOM_PERIOD = 5.0f;
constexpr float AUTO_FOCUS_HOLD = 1.0f;
// Negative, so the first automatic frame finds the timer run out and picks a camera at once.
constexpr float AUTO_TIMER_UNSET = -1.0f;
// Also the search radius of the automatic mode: a static camera 50 units or more from the target
// is not considered.
constexpr float NEAREST_STATIC_RESET = 50.0f;
constexpr float FOCUS_VIEW_WIDTH = 0.4f;
// The leash turns the camera this many degrees per unit it stands too near.
constexpr float UNLOCKED_TURN_RATE = 1000.0f;
// Degrees per unit of missing ground distance: with a radius of 8 and a camera 7.9 away, the turn
// is 0.1 * 75 = 7.5 degrees.
constexpr float FOLLOW_TURN_RATE = 75.0f;
// Other Rotating cameras spiral out by this much each frame.
constexpr float ROTATE_SPIRAL_STEP = 45.0f * 0.002f;
// Half the length of the vertical test line, which reaches this far above and below the camera.
constexpr float GROUND_PROBE = 1.5f;
constexpr float GROUND_CLEARANCE = 1.5f;
constexpr float DEGREES_FULL = 360.0f;
constexpr DWORD CUSTOM_VALUE_SIZE = 16;

// Camera indices for the stored values 0, 1 and anything else, in that order; the two tables below
// work the same way.
const int32_t PLAYER_CAM_CHOICES[3] = {9, 11, 1};
const int32_t TRAILER_CAM_CHOICES[3] = {10, 12, 1};
const int32_t REVERSE_CAM_CHOICES[3] = {4, 6, 1};
const int32_t RANDOM_CAMERAS[CAMERA_RANDOM_COUNT] = {3, 23, 24, 11, 25};
const char* const CUSTOM_KEYS[4] = {"PlayerCamVal", "PlayerCamTrailerVal", "PlayerCamReverseVal",
                                    "PlayerCamReverseTrailerVal"};
const char* const FIELD_LABELS[CAMERA_EDITOR_FIELDS] = {
    "Camera Type",  "Offset",   "CameraLookTarget", "NearClip", "FarClip", "FoV", "Camera Move Transition Time",
    "Trigger Time", "FadeTime", "OffsetWorld"};

// The default file's lines before the sections and the key lines of each section.
const char* const DEFAULT_HEADER[] = {"**  CamType:", "0=Unlocked, 1=Locked, 2= Rotating", "",
                                      "** A negative value for Far or Near clip means default value is used:", ""};
const char* const DEFAULT_SECTION[] = {"CameraLookTarget.x=.0",
                                       "CameraLookTarget.y=.75",
                                       "CameraLookTarget.z=4.0",
                                       "Offset.x=.0",
                                       "Offset.y=1.0",
                                       "Offset.z=-8.0",
                                       "CamType=1",
                                       "FarClip=-1.00",
                                       "NearClip=-1.0",
                                       "FoV.x=.7",
                                       "FoV.y=1.0",
                                       "FadeTime=0.0",
                                       "OffsetWorld=0"};
constexpr int DEFAULT_CAMERA_COUNT = 10;

// The unit vector of v, or false (and out untouched) for a zero or broken vector.
bool Unit(const RwV3d& v, RwV3d* out) {
    const float len = Vec3Length(v);
    // Written as a negated comparison so that a NaN length fails too; the second test rejects an
    // infinite one.
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    *out = Vec3Scaled(v, 1.0f / len);
    return true;
}
// v turned about the world y axis by degrees (right-handed).
RwV3d TurnY(const RwV3d& v, float degrees) {
    // A quarter turn takes +z to +x: v = (0, 0, 1) with 90 degrees gives x = 1 * sin = 1 and z = 1
    // * cos = 0. The height y passes through unchanged.
    const float a = degrees * DEG_TO_RAD;
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}
RwV3d FromArray(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

// Both positive or both not positive.
bool SameSide(float side, float ahead) { return (side > 0.0f) == (ahead > 0.0f); }

// The nearest hit so far. distance is a fraction of the test line, and its start value 1 doubles
// as "nothing hit", since the callback accepts only smaller values.
struct GroundHit {
    float distance = 1.0f;
    RwV3d point = {};
    RwV3d normal = {};
};

// Called per triangle the line crosses, in no assumed order, so it keeps the smallest distance. It
// returns the intersection to let the search go on; a null return would end it early.
RwIntersection* NearestGroundCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal distance,
                                void* data) {
    auto* hit = static_cast<GroundHit*>(data);
    if (distance < hit->distance) {
        hit->distance = distance;
        const RwLine& line = intersection->t.line;
        hit->point = Vec3Add(line.start, Vec3Scaled(Vec3Sub(line.end, line.start), distance));
        hit->normal = triangle->normal;
    }
    return intersection;
}

}  // namespace

CamFunctions::CamFunctions() = default;

CamFunctions::~CamFunctions() {
    FreeCameras();
    FreeTextures();
    cameras.Free();
    randomCameras.Free();
}

// Out-of-range indices are clamped, not refused: with 10 definitions, index 23 yields definition 9
// and index -5 yields definition 0. Callers therefore need a null check only for the empty list.
CameraDef* CamFunctions::Definition(int32_t index) const {
    if (cameras.count <= 0) return nullptr;
    if (index < 0) index = 0;
    if (index >= cameras.count) index = cameras.count - 1;
    return cameras.data[index];
}

// Puts selection, timers, fades and the automatic mode back to their start values. It frees
// nothing, so LoadCameraIni follows it with FreeCameras.
void CamFunctions::ClearState() {
    holdPosition = 0;
    playerZoom = 0;
    triggerClock = 0.0f;
    timer = 0.0f;
    editorSave = 0;
    editorChanged = 0;
    editorActive = 0;
    transitionLeft = 0.0f;
    autoTimer = AUTO_TIMER_UNSET;
    autoMode = 0;
    autoStarted = 0;
    nearestStatic = NEAREST_STATIC_RESET;
    fadeType = FADE_NONE;
    fadeAutoReset = 0;
    fadeDuration = 0.0f;
    timedFlags[0] = timedFlags[1] = 0;
    PlayerCamera = CAMERA_PLAYER;
    activeCam = lastCam = 0;
    snap = 0;
    ySampleIndex = 0;
}

// Can be called again: old cameras and definitions are released before new ones are made. The
// order matters, since iniPath must be built before the reads and the definitions must be in the
// list before MaxMenuItem is derived from its count.
int32_t CamFunctions::LoadCameraIni(const char* particlesFolder) {
    LoadDeathTexture(particlesFolder);
    ySampleOn = 1;
    ClearState();

    // Start from nothing when loaded again.
    FreeCameras();
    randomCameras.Free();

    char folder[MAX_PATH] = {};
    // The profile functions look for a bare file name in the Windows folder, so the path is made
    // absolute from the current directory.
    GetCurrentDirectoryA(sizeof(folder), folder);
    std::snprintf(iniPath, sizeof(iniPath), "%s\\Camera.ini", folder);

    // Temporaries of a first start that was interrupted.
    RemoveStaleSaveTemporaries(iniPath);
    // Whether the file exists is asked for reading only: a read-only file is still read.
    // An empty file (a first start cut short before the file was whole) counts as missing.
    bool readDefinitions = false;
    bool present = false;
    if (FILE* existing = win32_fopen(iniPath, "r")) {
        present = std::fgetc(existing) != EOF;
        std::fclose(existing);
    }
    if (present) {
        Log("%s File Verified", "\\camera.ini");
        // Set only for a file that was already there. A run that has just written the default file
        // skips the definition loop and keeps an empty list, with which Update returns 0.
        readDefinitions = true;
    } else {
        // The default file is whole or not there at all.
        std::string text;
        auto line = [&text](const char* t) {
            text += t;
            text += '\n';
        };
        for (const char* l : DEFAULT_HEADER)
            line(l);
        for (int i = 0; i < DEFAULT_CAMERA_COUNT; ++i) {
            // The section numbers run from 0 without a gap, as the reading loop below expects.
            text += "[Camera" + std::to_string(i) + "]\n";
            for (const char* l : DEFAULT_SECTION)
                line(l);
            line("");
        }
        if (SaveFileAtomically(iniPath, reinterpret_cast<const uint8_t*>(text.data()), text.size()))
            Log("%s File Created With Default Settings", "\\camera.ini");
        else
            Log("Error trying to create camera.ini file");
    }

    CreateGameCamera();
    CreateOverlayCamera();

    // The definitions are the unbroken run of sections from "Camera0".
    for (int i = 0; readDefinitions; ++i) {
        // The first missing number ends the list: with Camera0, Camera1 and Camera3 present, two
        // definitions are read. This keeps the list position equal to the section number.
        if (CameraDefListValue(iniPath, i) == CAMERA_LIST_END) break;
        auto* def = new (std::nothrow) CameraDef();
        if (!def) break;
        CameraDefRead(def, iniPath, i);
        // The list holds pointers, and FreeCameras deletes what they point to. A definition that
        // could not be added has no owner and is deleted here.
        if (!cameras.Add(&def)) {
            delete def;
            break;
        }
    }

    for (int i = 0; i < CAMERA_EDITOR_FIELDS; ++i)
        std::snprintf(fieldLabels[i], sizeof(fieldLabels[i]), "%s", FIELD_LABELS[i]);
    previousCam = CurrentCustomCam = 0;
    menuLevel = 0;
    BaseCamera = 0;
    menuValue[0] = menuValue[1] = menuValue[2] = 0;
    // Highest selectable index, not a count; an empty list gives -1.
    MaxMenuItem[0] = static_cast<int16_t>(cameras.count - 1);
    MaxMenuItem[1] = CAMERA_EDITOR_FIELDS - 1;
    MaxMenuItem[2] = 3;

    for (int i = 0; i < 4; ++i) {
        char text[CUSTOM_VALUE_SIZE];
        GetPrivateProfileStringA("Custom", CUSTOM_KEYS[i], "0", text, CUSTOM_VALUE_SIZE, iniPath);
        // Text that is not a number reads as 0, and the mask keeps the low byte, so "257" becomes
        // 1.
        playerCamValues[i] = static_cast<uint32_t>(std::atoi(text)) & 0xFFu;
    }
    // With apply 0 these calls only work out the chosen indices; no camera is triggered and
    // nothing is written back to the file.
    SetPlayerCam(playerCamValues[0], 0);
    SetPlayerCamTrailer(playerCamValues[1], 0);
    SetPlayerCamReverse(playerCamValues[2], 0);

    for (int32_t id : RANDOM_CAMERAS)
        randomCameras.Add(&id);
    autoMode = 0;
    return 1;
}

// Makes the bare camera without a frame or rasters. Update returns 0 until a frame has been
// attached to it.
int32_t CamFunctions::CreateGameCamera() {
    camera = RwCameraCreate();
    if (!camera) {
        LogError("CamFunctions: Could not create the game camera");
        return 0;
    }
    return 1;
}

int32_t CamFunctions::CreateOverlayCamera() {
    overlayCamera = RwCameraCreate();
    if (!overlayCamera) {
        LogError("CamFunctions: Could not create the overlay camera");
        return 0;
    }
    return 1;
}

// Can be called repeatedly, because destroyed slots are set to null and skipped next time. Each
// camera is taken apart from the outside in: world, frame, rasters, then the camera itself.
int32_t CamFunctions::DestroyCameras() {
    for (RwCamera** slot : {&camera, &overlayCamera}) {
        RwCamera* cam = *slot;
        if (!cam) continue;
        // Has to come before the destruction, or the world would keep a pointer to a dead camera.
        if (RwWorld* world = RwCameraGetWorld(cam)) RwWorldRemoveCamera(world, cam);
        if (RwFrame* frame = RwCameraGetFrame(cam)) {
            // The camera is detached first so that it does not refer to the frame while that is
            // being destroyed.
            RwCameraSetFrame(cam, nullptr);
            RwFrameDestroy(frame);
        }
        // The overlay camera shares the game camera's frame buffer.
        if (slot == &camera) {
            // Both rasters are destroyed through the game camera alone; doing it for the overlay
            // camera as well would free the shared frame buffer twice.
            if (cam->frameBuffer) RwRasterDestroy(cam->frameBuffer);
            if (cam->zBuffer) RwRasterDestroy(cam->zBuffer);
        }
        cam->frameBuffer = nullptr;
        cam->zBuffer = nullptr;
        RwCameraDestroy(cam);
        *slot = nullptr;
    }
    // Both are cached pointers into the frame just destroyed. Update fetches them again, and the
    // placement helpers test cameraMatrix for null.
    cameraFrame = nullptr;
    cameraMatrix = nullptr;
    return 1;
}

int32_t CamFunctions::FreeCameras() {
    DestroyCameras();
    // The definitions go before the list's own storage, which holds the only pointers used to
    // reach them here.
    for (int i = 0; i < cameras.count; ++i)
        delete cameras.data[i];
    cameras.Free();
    return 1;
}

uint8_t CamFunctions::ReadYSampleNumber(const char* levelDatPath) {
    char text[CUSTOM_VALUE_SIZE];
    GetPrivateProfileStringA("General", "YSampleNumber", "0", text, CUSTOM_VALUE_SIZE, levelDatPath);
    // The mask comes before the limit: "300" becomes 44 and is then cut to 30, while "256" becomes
    // 0. The limit keeps the ring index inside ySamples.
    int count = std::atoi(text) & 0xFF;
    if (count > CAMERA_YSAMPLES_MAX) count = CAMERA_YSAMPLES_MAX;
    ySampleCount = static_cast<uint8_t>(count);
    ySampleIndex = 0;
    // An average needs at least two samples, so 0 and 1 switch smoothing off.
    ySampleOn = count >= 2 ? 1 : 0;
    return ySampleCount;
}

int32_t CamFunctions::WriteYSampleNumber(const char* levelDatPath) {
    char text[CUSTOM_VALUE_SIZE];
    // A file that already reads back this count is left as it is (a read-only data tree
    // stays quiet).
    GetPrivateProfileStringA("General", "YSampleNumber", "0", text, CUSTOM_VALUE_SIZE, levelDatPath);
    // Decoded exactly as ReadYSampleNumber does it, so a stored "40" counts as 30 and is not
    // rewritten when ySampleCount is 30.
    int stored = std::atoi(text) & 0xFF;
    if (stored > CAMERA_YSAMPLES_MAX) stored = CAMERA_YSAMPLES_MAX;
    if (stored == ySampleCount) return 1;
    std::snprintf(text, sizeof(text), "%i", static_cast<int>(ySampleCount));
    return WritePrivateProfileStringA("General", "YSampleNumber", text, levelDatPath) ? 1 : 0;
}

void CamFunctions::MakeCurrent(int32_t index) {
    previousCam = CurrentCustomCam;
    CurrentCustomCam = static_cast<int16_t>(index);
}

int32_t CamFunctions::TriggerCamera(int32_t index) {
    // A negative index wraps to a large value, -1 to 65535, and so fails the count test below
    // instead of needing a test of its own.
    const uint16_t wanted = static_cast<uint16_t>(index);
    holdPosition = 0;
    editorChanged = 1;
    if (wanted > cameras.count) {
        Log("CamFunctions::TriggerCamera.. Could not trigger camera not allocated in .ini");
        return 0;
    }
    menuValue[0] = static_cast<int16_t>(wanted);
    // Keeps the selected entry at most nine past BaseCamera: on menu level 0, choosing camera 23
    // with BaseCamera 0 moves the base to 14.
    if (BaseCamera + 9 < menuValue[menuLevel]) BaseCamera = static_cast<int16_t>(menuValue[menuLevel] - 9);
    MakeCurrent(wanted);
    return 1;
}

// Stores the value, then maps it to a camera: 0 and 1 pick the first two choices, anything else
// the third. SetPlayerCam(2, 1), for example, selects camera 1 and writes "2" under PlayerCamVal.
// Without apply it returns 0 after setting *chosen.
int32_t CamFunctions::ApplyPlayerCamValue(int slot, uint32_t value, int32_t apply, const int32_t (&choices)[3],
                                          int32_t* chosen, const char* key) {
    playerCamValues[slot] = value & 0xFFu;
    const uint32_t v = playerCamValues[slot];
    *chosen = v == 0 ? choices[0] : (v == 1 ? choices[1] : choices[2]);
    if (!apply) return 0;
    TriggerCamera(*chosen);
    playerCamApplied = 1;
    char text[CUSTOM_VALUE_SIZE];
    std::snprintf(text, sizeof(text), "%i", static_cast<int>(v));
    WritePrivateProfileStringA("Custom", key, text, iniPath);
    return 1;
}

int32_t CamFunctions::SetPlayerCam(uint32_t value, int32_t apply) {
    return ApplyPlayerCamValue(0, value, apply, PLAYER_CAM_CHOICES, &playerCamIndex, CUSTOM_KEYS[0]);
}

int32_t CamFunctions::SetPlayerCamTrailer(uint32_t value, int32_t apply) {
    return ApplyPlayerCamValue(1, value, apply, TRAILER_CAM_CHOICES, &trailerCamIndex, CUSTOM_KEYS[1]);
}

int32_t CamFunctions::SetPlayerCamReverse(uint32_t value, int32_t apply) {
    return ApplyPlayerCamValue(2, value, apply, REVERSE_CAM_CHOICES, &reverseCamIndex, CUSTOM_KEYS[2]);
}

// Needs a current targetPos, which Update sets before its search calls this. Raising autoTimer
// keeps a running automatic mode from drawing a random camera until the hold is over.
int32_t CamFunctions::SetFocusPoint(const RwV3d* point) {
    autoTimer = AUTO_FOCUS_HOLD;
    focusPoint = *point;
    autoMode = 1;
    // Update reloads activeCam from CurrentCustomCam, so it is lastCam that carries the focus
    // camera through the automatic step. Having both equal also means the change does not start a
    // blend.
    activeCam = lastCam = CAMERA_FOCUS;
    // Later candidates in the same search must now be nearer than this point to replace it.
    nearestStatic = Vec3Length(Vec3Sub(*point, targetPos));
    return 1;
}

int32_t CamFunctions::SelectCamera(int32_t index) {
    holdPosition = 0;
    CurrentCustomCam = static_cast<int16_t>(index);
    menuValue[0] = static_cast<int16_t>(index);
    const CameraDef* player = Definition(CAMERA_PLAYER);
    if (index == CAMERA_PLAYER && player) {
        playerZoom = 1;
        // Both limits start from the definition, then the outer one is widened: a maxDist of 8
        // gives currentMaxDist 8 and zoomMaxDist 10.8. PositionUnlocked uses currentMaxDist as its
        // leash while playerZoom is set.
        currentMaxDist = zoomMaxDist = player->maxDist;
        zoomMaxDist *= ZOOM_LIMIT_FACTOR;
    } else {
        playerZoom = 0;
    }
    activeCam = index;
    return index;
}

// Height is added along the world's up in both modes; x and z follow the target's axes or the
// world's. For a target at (10, 0, 0) facing +x, offset (0, 1, -8) gives (2, 1, 0), or (10, 1, -8)
// with offsetWorld.
RwV3d CamFunctions::ComputeCameraPosition(int32_t index, float scale) const {
    const CameraDef* def = Definition(index);
    if (!def) return targetPos;
    const RwV3d v = Vec3Scaled(FromArray(def->offset), scale);
    RwV3d result = Vec3Add(targetPos, Vec3Scaled(WORLD_UP, v.y));
    if (def->offsetWorld) return Vec3Add(result, {v.x, 0.0f, v.z});
    return Vec3Add(Vec3Add(result, Vec3Scaled(targetRight, v.x)), Vec3Scaled(targetAt, v.z));
}

RwV3d CamFunctions::ComputeLookAt(int32_t index, float scale) const {
    const CameraDef* def = Definition(index);
    if (!def) return targetPos;
    // Camera 2 aims beside and above the target; the forward part of lookTarget, the scale and
    // offsetWorld play no part.
    if (index == 2) {
        return Vec3Add(Vec3Add(targetPos, Vec3Scaled(targetRight, def->lookTarget[0])),
                       {0.0f, def->lookTarget[1], 0.0f});
    }
    const RwV3d v = Vec3Scaled(FromArray(def->lookTarget), scale);
    RwV3d result = Vec3Add(targetPos, Vec3Scaled(WORLD_UP, v.y));
    if (def->offsetWorld) return Vec3Add(result, {v.x, 0.0f, v.z});
    return Vec3Add(Vec3Add(result, Vec3Scaled(targetRight, v.x)), Vec3Scaled(targetAt, v.z));
}

// Moves the camera as little as the distance limits demand. It starts from last frame's position,
// so between minDist and the leash the camera stays where it is while the target moves.
void CamFunctions::PositionUnlocked() {
    Log("PositionUnlocked");
    const CameraDef* def = Definition(activeCam);
    if (!def || !cameraMatrix) return;
    cameraPos = cameraMatrix->pos;
    const RwV3d diff = Vec3Sub(desiredPos, cameraPos);
    const float d = Vec3Length(diff);
    Unit(diff, &toDesired);  // a camera standing on its point keeps the last direction
    const float leash = playerZoom ? currentMaxDist : def->maxDist;
    if (d > leash) {
        Log("greater");
        // Closes just the excess: at distance 12 with a leash of 10 the camera moves 2 units and
        // ends exactly on the leash.
        cameraPos = Vec3Add(cameraPos, Vec3Scaled(toDesired, d - leash));
    } else if (def->camType == CAMTYPE_UNLOCKED && d < def->minDist) {
        Log("lesser");
        float angle = 0.0f;
        // An overturned target gives no useful left or right, so the camera is pushed out without
        // turning.
        if (targetUp.y > 0.0f) {
            const float side = Vec3Dot(targetRight, toDesired);
            const float ahead = Vec3Dot(targetAt, toDesired);
            // The sign sends the camera round one way or the other, depending on which quarter
            // around the target toDesired points into. A shortfall of 0.01 turns it by 10 degrees.
            angle = SameSide(side, ahead) ? (def->minDist - d) * UNLOCKED_TURN_RATE
                                          : (d - def->minDist) * UNLOCKED_TURN_RATE;
        }
        // toDesired points from the camera to the point, so its negative puts the camera back on
        // its own side, at minDist, before the turn is applied.
        cameraPos = Vec3Add(desiredPos, TurnY(Vec3Scaled(toDesired, -def->minDist), angle));
    }
}

// The follow camera's heading: the target's forward vector flat on the ground. A target
// looking straight up or down keeps the last heading.
static RwV3d FollowHeading(const RwV3d& at, RwV3d* last) {
    RwV3d h;
    if (Unit({at.x, 0.0f, at.z}, &h)) *last = h;
    return *last;
}

// Like PositionUnlocked, but measured on the ground plane around lookAt with one fixed radius,
// |offset z|, instead of a minimum and a maximum. Height comes from the definition and does not
// affect the distance test.
void CamFunctions::UpdateFollow() {
    const CameraDef* def = Definition(activeCam);
    if (!def || !cameraMatrix) return;
    const RwV3d h = FollowHeading(targetAt, &followHeading);
    lookAt = Vec3Add(Vec3Add(targetPos, Vec3Scaled(WORLD_UP, def->lookTarget[1])), Vec3Scaled(h, def->lookTarget[2]));
    desiredPos = Vec3Add(Vec3Add(lookAt, Vec3Scaled(h, def->offset[2])), Vec3Scaled(WORLD_UP, def->offset[1]));
    cameraPos = cameraMatrix->pos;
    const RwV3d flat = {lookAt.x - cameraPos.x, 0.0f, lookAt.z - cameraPos.z};
    const float L = Vec3Length(flat);
    RwV3d g = Vec3Scaled(h, -1.0f);
    Unit(flat, &g);  // a camera right above its point takes the heading's back
    // An offset behind the target is negative, while a radius must not be.
    const float R = std::fabs(def->offset[2]);
    if (L > R) {
        // g points from the camera to lookAt, so stepping back along it by R keeps the camera's
        // bearing: from 10 units away with R = 8 it moves 2 units closer.
        cameraPos.x = lookAt.x - g.x * R;
        cameraPos.z = lookAt.z - g.z * R;
        cameraPos.y = desiredPos.y;
    } else if (L < R) {
        float angle = 0.0f;
        if (targetUp.y > 0.0f) {
            const float side = g.x * targetRight.x + g.z * targetRight.z;
            const float ahead = g.x * targetAt.x + g.z * targetAt.z;
            angle = SameSide(side, ahead) ? (R - L) * FOLLOW_TURN_RATE : (L - R) * FOLLOW_TURN_RATE;
        }
        // The turn leaves y alone, so the camera lands at lookAt's height plus offset y, the same
        // height as desiredPos.
        cameraPos = Vec3Add(lookAt, TurnY({-R * g.x, def->offset[1], -R * g.z}, angle));
    }
}

// Puts the camera straight on its ideal point behind the heading, without regard to where it was.
// Update uses it while snap is set, which includes blends.
void CamFunctions::PlaceFollow() {
    const CameraDef* def = Definition(activeCam);
    if (!def) return;
    const RwV3d h = FollowHeading(targetAt, &followHeading);
    lookAt = Vec3Add(Vec3Add(targetPos, Vec3Scaled(WORLD_UP, def->lookTarget[1])), Vec3Scaled(h, def->lookTarget[2]));
    desiredPos = Vec3Add(Vec3Add(lookAt, Vec3Scaled(h, def->offset[2])), Vec3Scaled(WORLD_UP, def->offset[1]));
    cameraPos = desiredPos;
    if (transitionLeft > 0.0f && def->transitionTime > 0.0f) {
        // Falls from 1 to 0 during the blend. Offsets from lookAt are mixed, not world positions,
        // so the camera travels along with a moving target: 0.5 left of 2 gives f = 0.25, a
        // quarter old offset and three quarters new.
        const float f = transitionLeft / def->transitionTime;
        cameraPos =
            Vec3Add(Vec3Add(lookAt, Vec3Scaled(transStartOffset, f)), Vec3Scaled(Vec3Sub(cameraPos, lookAt), 1.0f - f));
    }
}

void CamFunctions::ClampToGround(RwWorld* world) {
    if (!world) return;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    // Starting above the camera lets ground that has risen over it be found as well.
    line.t.line.start = {cameraPos.x, cameraPos.y + GROUND_PROBE, cameraPos.z};
    line.t.line.end = {cameraPos.x, cameraPos.y - GROUND_PROBE, cameraPos.z};
    GroundHit hit;
    RwCollisionWorldForAllIntersections(world, &line, NearestGroundCB, &hit);
    // The fraction is turned back into a height and the clearance added: at 0.5 the ground is
    // level with the camera, which rises by 1.5. Without a hit the height stays.
    if (hit.distance < 1.0f)
        cameraPos.y = (cameraPos.y + GROUND_PROBE) - hit.distance * (2.0f * GROUND_PROBE) + GROUND_CLEARANCE;
}

void CamFunctions::SetViewWindow(RwCamera* cam, float width, float factor) const {
    if (!cam || screenWidth <= 0) return;
    // The height follows the screen's shape: width 0.7 with factor 1 on 800 by 600 gives 0.525.
    // The test above prevents a division by zero.
    const RwV2d window = {width, width * static_cast<float>(screenHeight) / static_cast<float>(screenWidth) * factor};
    RwCameraSetViewWindow(cam, &window);
}

// Builds the axes from lookAt and cameraPos by two cross products and writes them into the frame.
// cameraFrame and cameraMatrix must already be set, as step 4 of Update does.
void CamFunctions::Orient(bool rollWithTarget) {
    // Degenerate views (the camera on its look-at point, a view along the up vector) keep
    // the axes of the last frame rather than writing NaN into the camera.
    RwV3d at, right, up;
    if (!Unit(Vec3Sub(lookAt, cameraPos), &at)) at = cameraMatrix->at;
    const RwV3d upGuess = rollWithTarget ? targetUp : WORLD_UP;
    if (!Unit(Vec3Cross(upGuess, at), &right)) right = cameraMatrix->right;
    if (!Unit(Vec3Cross(at, right), &up)) up = cameraMatrix->up;
    cameraMatrix->right = right;
    cameraMatrix->up = up;
    cameraMatrix->at = at;
    cameraMatrix->pos = cameraPos;
    // The vectors were written directly, so the matrix's internal flags have to be brought up to
    // date and the frame marked as changed.
    RwMatrixUpdate(cameraMatrix);
    RwFrameMarkDirty(cameraFrame);
}

int32_t CamFunctions::Update(RwWorld* world, const RwMatrix* targetMatrix, const RwV3d* velocity, float dt, float,
                             int32_t value, int8_t snapCode) {
    (void)velocity;  // measured only
    // 1. The target.
    targetAt = targetMatrix->at;
    targetUp = targetMatrix->up;
    targetRight = targetMatrix->right;
    targetPos = targetMatrix->pos;
    if (timedFlags[0] || timedFlags[1]) {
        // One timer serves both flags, and they are cleared together.
        timer -= dt;
        if (timer <= 0.0f) timedFlags[0] = timedFlags[1] = 0;
    }
    activeCam = CurrentCustomCam;
    playerValue = value;
    // Without definitions there is nothing to place the camera by.
    if (cameras.count <= 0 || !camera) return 0;

    // 2. Automatic mode.
    if (autoMode) {
        for (int32_t i = CAMERA_STATIC_FIRST; i <= CAMERA_STATIC_LAST; ++i) {
            const RwV3d point = FromArray(Definition(i)->offset);
            // Each match lowers nearestStatic through SetFocusPoint, so the loop settles on the
            // nearest: distances 40, 30 and 35 accept the first two and refuse the third.
            if (Vec3Length(Vec3Sub(point, targetPos)) < nearestStatic) {
                SetFocusPoint(&point);
                menuValue[0] = static_cast<int16_t>(i);
                BaseCamera = static_cast<int16_t>(i);
            }
        }
        autoTimer -= dt;
        if (autoTimer < 0.0f || !autoStarted) {
            autoTimer = AUTO_RANDOM_PERIOD;
            if (randomCameras.count > 1) {
                int32_t pick = activeCam;
                // Draws again until the camera changes. This ends because the list holds different
                // ids and has more than one.
                while (pick == activeCam)
                    pick = randomCameras.data[crt_rand() % randomCameras.count];
                activeCam = pick;
            }
        } else {
            // Picks up CAMERA_FOCUS when SetFocusPoint has just set it, and otherwise stays with
            // the last camera.
            activeCam = lastCam;
        }
        autoStarted = 1;
        // Written back because the next frame starts from CurrentCustomCam again.
        CurrentCustomCam = static_cast<int16_t>(activeCam);
    }

    // 3. The editor.
    if (editorActive) EditCamera();

    // 4. The camera's frame.
    cameraFrame = RwCameraGetFrame(camera);
    if (!cameraFrame) return 0;
    cameraMatrix = RwFrameGetMatrix(cameraFrame);
    // Taken before placement overwrites the matrix; holding, blending and retyping all start from
    // it.
    frameStartPos = cameraMatrix->pos;

    CameraDef* def = Definition(activeCam);
    // 5. A switch between cameras above 3 blends.
    if (activeCam != lastCam && activeCam > CAMERA_ROLLING_LAST && lastCam > CAMERA_ROLLING_LAST) {
        // The new camera's definition sets the length. The old lookAt is saved here because step 7
        // replaces it.
        transitionLeft = def->transitionTime;
        transStartPos = frameStartPos;
        transStartOffset = lastOffset;
        transStartLookAt = lookAt;
    }
    // 6.
    if (snapCode != -1) snap = snapCode;

    // 7. Aim and desired position by rule.
    const uint32_t rule = activeCam == CAMERA_FOCUS ? static_cast<uint32_t>(CAMTYPE_WORLD) : def->camType;
    const bool ruleChanged = rule != prevCamType;
    // True on the frame after a camera's type was changed away from World while the same camera
    // stayed selected, as opposed to a switch to another camera.
    const bool retyped = prevCamType == CAMTYPE_WORLD && previousCam == CurrentCustomCam && ruleChanged;
    if (activeCam == CAMERA_FOCUS) {
        desiredPos = focusPoint;
        lookAt = targetPos;
        snap = 1;
    } else {
        switch (def->camType) {
        // The two named cameras derive their place afresh from orbitAngle, so their radius holds.
        // The others turn last frame's offset further, so their movement accumulates.
        case CAMTYPE_ROTATING: {
            lookAt = ComputeLookAt(activeCam, 1.0f);
            RwV3d turned;
            if (activeCam == CAMERA_ROTATE_HEADING || activeCam == CAMERA_ROTATE_WORLD_Z) {
                RwV3d d = {0.0f, 0.0f, 1.0f};
                if (activeCam == CAMERA_ROTATE_HEADING) Unit({targetAt.x, 0.0f, targetAt.z}, &d);
                if (ruleChanged) {
                    orbitAngle = 0.0f;
                } else {
                    // offset x is the turning speed in degrees per unit of dt, not a distance: 30
                    // with dt 0.02 adds 0.6 degrees. offset z is the radius and offset y the
                    // height.
                    orbitAngle += dt * def->offset[0];
                    if (orbitAngle > DEGREES_FULL) orbitAngle -= DEGREES_FULL;
                }
                turned = TurnY({def->offset[2] * d.x, def->offset[1], def->offset[2] * d.z}, orbitAngle);
            } else {
                turned = TurnY(lastOffset, -(dt * def->offset[0]));
                RwV3d along;
                // Lengthens the offset by 0.09 per frame whatever dt is, so a distance of 8
                // becomes 8.09.
                if (Unit(turned, &along)) turned = Vec3Add(turned, Vec3Scaled(along, ROTATE_SPIRAL_STEP));
            }
            desiredPos = Vec3Add(lookAt, turned);
            snap = 1;
            break;
        }
        case CAMTYPE_WORLD:
            // Both vectors are world coordinates here; the target has no influence.
            desiredPos = FromArray(def->offset);
            lookAt = FromArray(def->lookTarget);
            snap = 1;
            break;
        case CAMTYPE_TRACKING:
            desiredPos = FromArray(def->offset);
            lookAt = Vec3Add(Vec3Add(Vec3Add(targetPos, Vec3Scaled(WORLD_UP, def->lookTarget[1])),
                                     Vec3Scaled(targetRight, def->lookTarget[0])),
                             Vec3Scaled(targetAt, def->lookTarget[2]));
            snap = 1;
            break;
        case CAMTYPE_UNLOCKED:
        case CAMTYPE_FOLLOW:
            if (retyped) {
                desiredPos = frameStartPos;
                const RwV3d rebuilt = Vec3Sub(targetPos, frameStartPos);
                def->offset[0] = rebuilt.x, def->offset[1] = rebuilt.y, def->offset[2] = rebuilt.z;
            } else {
                lookAt = Vec3Add(Vec3Add(targetPos, Vec3Scaled(WORLD_UP, def->lookTarget[1])),
                                 Vec3Scaled(targetAt, def->lookTarget[2]));
                // Only the height of the offset counts, since PositionUnlocked gets its distance
                // from the limits. For the follow rule, UpdateFollow or PlaceFollow computes both
                // points anew.
                desiredPos = Vec3Add(targetPos, Vec3Scaled(WORLD_UP, def->offset[1]));
            }
            // Jumps into place on the first frame of the rule instead of being dragged in from the
            // old camera's position; with the editor active that jump is left out.
            snap = ((ruleChanged && !editorActive) || transitionLeft > 0.0f) ? 1 : 0;
            break;
        case CAMTYPE_LOCKED:
        default:
            if (retyped) {
                desiredPos = frameStartPos;
                const RwV3d rebuilt = Vec3Sub(targetPos, frameStartPos);
                def->offset[0] = rebuilt.x, def->offset[1] = rebuilt.y, def->offset[2] = rebuilt.z;
            } else {
                desiredPos = ComputeCameraPosition(activeCam, 1.0f);
            }
            lookAt = ComputeLookAt(activeCam, 1.0f);
            snap = 1;
            break;
        }
    }

    // 8. Place.
    const bool follow = rule == CAMTYPE_FOLLOW;
    // Holding wins over each placement rule, but the view still turns towards lookAt.
    if (holdPosition) {
        cameraPos = frameStartPos;
    } else if (follow) {
        if (snap)
            PlaceFollow();
        else
            UpdateFollow();
    } else if (snap) {
        cameraPos = desiredPos;
    } else {
        PositionUnlocked();
    }
    // 9.
    if (rule == CAMTYPE_UNLOCKED || follow) ClampToGround(world);

    // 10. Height smoothing.
    if (follow && ySampleOn && ySampleCount >= 2) {
        if (transitionLeft <= 0.0f) {
            // ySamples is a ring of the last ySampleCount heights. Heights 2, 2, 2 and 6 average
            // to 3, so a bump reaches the view gradually.
            ySampleIndex = static_cast<uint8_t>((ySampleIndex + 1) % ySampleCount);
            ySamples[ySampleIndex] = cameraPos.y;
            float sum = 0.0f;
            for (int i = 0; i < ySampleCount; ++i)
                sum += ySamples[i];
            cameraPos.y = sum / static_cast<float>(ySampleCount);
        } else {
            // During a blend the ring is filled with the current height, so smoothing later starts
            // there and not from heights of the earlier camera.
            for (float& s : ySamples)
                s = cameraPos.y;
            ySampleIndex = 0;
        }
    } else if (!follow && snap) {
        for (float& s : ySamples)
            s = cameraPos.y;
        ySampleIndex = 0;
    }

    // 11. Orient.
    const bool rolling = activeCam >= 0 && activeCam <= CAMERA_ROLLING_LAST;
    Orient(rolling);
    // Must come after the switch test in step 5, which compares against the previous frame's
    // camera.
    lastCam = activeCam;
    cameraPos = cameraMatrix->pos;

    // 12. Blend after a switch.
    if (transitionLeft > 0.0f && def->transitionTime > 0.0f && !autoMode && !follow) {
        // The follow rule is left out because PlaceFollow has already blended, and the automatic
        // mode cuts directly. Position and aim both moved, so the axes are built a second time.
        const float f = transitionLeft / def->transitionTime;
        cameraPos = Vec3Add(cameraPos, Vec3Scaled(Vec3Sub(transStartPos, cameraPos), f));
        lookAt = Vec3Add(lookAt, Vec3Scaled(Vec3Sub(transStartLookAt, lookAt), f));
        Orient(rolling);
    }

    // 13. View window.
    if (activeCam == CAMERA_FOCUS)
        SetViewWindow(camera, FOCUS_VIEW_WIDTH, Definition(CAMERA_FOCUS)->fov[1]);
    else
        SetViewWindow(camera, def->fov[0], def->fov[1]);

    // 14.
    triggerClock = def->triggerTime > 0.0f ? triggerClock + dt : 0.0f;

    // 15.
    prevCamType = rule;
    previousCam = CurrentCustomCam;
    RwMatrixOrthoNormalize(cameraMatrix, cameraMatrix);
    // The next automatic search starts again from the full radius.
    nearestStatic = NEAREST_STATIC_RESET;
    // Measured after any blend, so a rotating camera or the next switch continues from the view
    // actually set.
    lastOffset = Vec3Sub(cameraMatrix->pos, lookAt);
    // Counted down last, so the first blended frame has f = 1 and starts exactly at the old view:
    // a time of 1 with dt 0.25 gives 1, 0.75, 0.5 and 0.25.
    transitionLeft -= dt;
    return 1;
}

// Returns 0 only when the allocation fails. The global pointer is set after loading, so
// g_CameraManager does not refer to this manager while its definitions are being read.
int CreateCameraManager(const char* particlesFolder) {
    auto* manager = new (std::nothrow) CamFunctions();
    if (!manager) return 0;
    manager->LoadCameraIni(particlesFolder);
    g_CameraManager = manager;
    return 1;
}

void DestroyCameraManager() {
    delete g_CameraManager;
    // Cleared so that a second call deletes null, which does nothing.
    g_CameraManager = nullptr;
}

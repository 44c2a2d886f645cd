/*
 * Films the level through cameras that draw into textures, and puts those textures on monitor
 * materials of the world. Two kinds of object share one class: a camera with a model and a sweep
 * animation, and a lab screen that has only a frame and is told apart by its camIndex.
 * CreateSecurityCams makes both, Update moves the model camera's view and then calls Render, and
 * Render picks the drawing path by camIndex. While drawing, the model cameras compete for the one
 * nearest to the controlled object, which is published in globals. The destructor clears those
 * globals and also tidies up half-made cameras.
 */
#include "game/level/props/security_cam.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/render_callbacks.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/alarm.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(SECURITYCAM, "SECURITYCAM", nullptr, OBJECT::StaticType());

// The constructor adds to this list and the destructor removes from it, so a camera whose creation
// failed leaves it as well.
PointerArray<SECURITYCAM*> g_SecurityCams;
// Counts the model cameras made so far, which is also the camIndex the next one gets. Lab screens
// are not counted.
int32_t g_SecurityCamCount = 0;
// Indexed by camIndex, model cameras only. The entries are borrowed: the camera owns its texture
// and clears its entry before destroying it.
RwTexture* g_SecurityCamTextures[SECURITY_CAM_COUNT] = {};
// Picture of the camera that last won the nearest test in RenderCameraView.
RwTexture* g_CurrentCamTexture = nullptr;
// CreateSecurityCams makes these frames, and the destructor of the screen that uses one destroys
// it and empties the entry.
RwFrame* g_ScreenCamFrames[LAB_SCREEN_COUNT] = {};
// What each screen's camera looks at. With a null entry the screen keeps the pose that
// CreateCamera gave it.
RwFrame* g_ScreenCamTargets[LAB_SCREEN_COUNT] = {};

namespace {

constexpr float CAMERA_FAR_CLIP = 15.0f;
constexpr float CAMERA_NEAR_CLIP = 0.1f;
constexpr float SCREEN_FAR_CLIP = 7.0f;
constexpr float SCREEN_NEAR_CLIP = 0.01f;
// The window is half the view's size at distance 1, so 1 by 1 is a square view of 2 * atan(1) = 90
// degrees each way.
constexpr RwV2d VIEW_WINDOW = {1.0f, 1.0f};
constexpr float LENS_TURN_RIGHT = 90.0f;
constexpr float LENS_TURN_UP = 180.0f;
constexpr RwV3d WATCH_POINT = {19.0f, -7.0f, 77.0f};
constexpr float WATCH_DISTANCE = 26.0f;
// Compared with dot products of unit vectors, so it is a cosine: 0.55 allows about 56 degrees off
// the axis.
constexpr float WATCH_FACING = 0.55f;
// The lab screens' starting pose.
constexpr RwV3d SCREEN_LOOK = {-0.15f, 0.6f, 1.0f};
constexpr float SCREEN_TILT = 150.0f;
constexpr float SCREEN_TURN[LAB_SCREEN_COUNT] = {-15.0f, 20.0f, 50.0f};
constexpr RwV3d SCREEN_POSITION = {19.12f, -9.13f, 86.79f};
constexpr RwRGBAReal SCREEN_LIGHT = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr RwUInt8 SCREEN_LIGHT_FLAGS = rwLIGHTFLAGATOMICS | rwLIGHTFLAGSECTORS;

RwV3d Minus(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const RwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A zero vector comes back unchanged, which avoids a division by zero. Callers then get a vector
// of length 0, not 1.
RwV3d Unit(const RwV3d& v) {
    const float length = Length(v);
    return length > 0.0f ? RwV3d{v.x / length, v.y / length, v.z / length} : v;
}
RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    RwV3d out;
    RwV3dCrossProduct(&out, &a, &b);
    return out;
}

// Turns the matrix 90 degrees about its right axis, then 180 about its up axis (each axis
// read when it is used): a frame so turned looks out of the lens it hangs on.
void TurnOutOfLens(RwMatrix* m) {
    // Copied because the rotation rewrites the matrix that holds this axis.
    const RwV3d right = m->right;
    RwMatrixRotate(m, &right, LENS_TURN_RIGHT, rwCOMBINEPOST);
    // Must be read after the first turn, as that turn has moved it. Starting from the identity,
    // the two turns leave the at axis along y and the right axis at (-1, 0, 0).
    const RwV3d up = m->up;
    RwMatrixRotate(m, &up, LENS_TURN_UP, rwCOMBINEPOST);
}

// Hangs the render frame on the lens again, turned to look out of it.
void AttachToLens(RwFrame* renderFrame, RwFrame* lens) {
    RwMatrix* m = RwFrameGetMatrix(renderFrame);
    // After a freeze this matrix holds a pose in world space. Left in place, it would be applied
    // on top of the lens's own pose once the frame is a child again.
    RwMatrixSetIdentity(m);
    RwFrameAddChild(lens, renderFrame);
    TurnOutOfLens(m);
    RwMatrixUpdate(m);
    RwFrameMarkDirty(lens);
}

// Takes the render frame off the lens and leaves it where it looks now.
void FreezeOffLens(RwFrame* renderFrame, RwFrame* lens) {
    // Without a parent the frame's own matrix is its world matrix, so it must take over the lens's
    // world pose. Turning that pose about its own axes gives the same view as the attached frame
    // had, and the picture does not jump.
    RwFrameRemoveChild(renderFrame);
    RwMatrix* m = RwFrameGetMatrix(renderFrame);
    *m = *RwFrameGetWorldMatrix(lens);
    // The turns are combined after the matrix and would swing the position about the world origin
    // too: (0, 5, 0) turned 90 degrees about x lands on the z axis. The position is therefore
    // zeroed for the turns and put back.
    const RwV3d position = m->pos;
    m->pos = {0.0f, 0.0f, 0.0f};
    TurnOutOfLens(m);
    m->pos = position;
    RwMatrixUpdate(m);
    RwMatrixUpdate(RwFrameGetMatrix(lens));
    RwFrameMarkDirty(renderFrame);
    RwFrameMarkDirty(lens);
}

// Passed through the void pointer of the material walk. found stays null when no name matches.
struct TextureSearch {
    const char* text;
    RwMaterial* found;
};

// Puts the texture on the monitor of the world whose texture name holds the text.
void ShowOnMonitor(SCENE* scene, const char* text, RwTexture* texture) {
    RwMaterial* monitor = scene ? FindWorldMaterialByTexture(scene->world, text) : nullptr;
    // The material takes its own reference to the texture, so the raster lives until both the
    // camera and the monitor have let go.
    if (monitor && texture) RwMaterialSetTexture(monitor, texture);
}

}  // namespace

// Returning null ends the walk, so the first match wins. The name is lower-cased in the texture
// itself and stays so, while the search text is used as given and has to be lower case to match.
// Any part of the name counts: "Camera1_A" matches "camera1".
RwMaterial* MatchTextureNameCB(RwMaterial* material, void* data) {
    auto* search = static_cast<TextureSearch*>(data);
    RwTexture* texture = material ? material->texture : nullptr;
    if (!texture || !texture->name[0]) return material;
    for (char* c = texture->name; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    Log("%s..%s", texture->name, search->text);
    if (std::strstr(texture->name, search->text)) {
        search->found = material;
        return nullptr;
    }
    return material;
}

RwMaterial* FindWorldMaterialByTexture(RwWorld* world, const char* text) {
    if (!world || !text) return nullptr;
    TextureSearch search = {text, nullptr};
    RwWorldForAllMaterials(world, MatchTextureNameCB, &search);
    return search.found;
}

SECURITYCAM::SECURITYCAM(SCENE* owner)
    : OBJECT(owner),
      classIndex(-1),
      actor(nullptr),
      camIndex(0),
      texture(nullptr),
      phase(0.0f),
      camera(nullptr),
      watchPoint(WATCH_POINT),
      cameraAtomic(nullptr),
      cameraAtomicFrame(nullptr) {
    // Add takes the address of the element to store, and "this" has no address of its own.
    SECURITYCAM* self = this;
    // classIndex stays -1 when the list does not take the camera.
    if (g_SecurityCams.Add(&self)) classIndex = g_SecurityCams.count - 1;
}

// Has to cope with any stage of creation, because the creating methods just return 0 on failure
// and their caller deletes the object. Hence the test before each part.
SECURITYCAM::~SECURITYCAM() {
    if (camera) {
        // The camera lets go of its frame first, since that frame is destroyed further down,
        // either here or with the model.
        RwCameraSetFrame(camera, nullptr);
        if (RwWorld* world = RwCameraGetWorld(camera)) RwWorldRemoveCamera(world, camera);
        // The camera and the texture share this raster. It is remembered before the camera's
        // pointer is cleared, so that it can still be freed when there is no texture to free it.
        RwRaster* image = camera->frameBuffer;
        if (camera->zBuffer) RwRasterDestroy(camera->zBuffer);
        camera->zBuffer = nullptr;
        camera->frameBuffer = nullptr;
        // Nothing may keep the texture once it is gone.
        for (RwTexture*& shown : g_SecurityCamTextures)
            if (shown == texture) shown = nullptr;
        if (g_CurrentCamTexture == texture) g_CurrentCamTexture = nullptr;
        if (texture)
            RwTextureDestroy(texture);  // frees the image raster with its last reference
        else if (image)
            RwRasterDestroy(image);
        texture = nullptr;
        RwCameraDestroy(camera);
        camera = nullptr;
    }
    // The global points into this object and would dangle after the delete.
    if (g_SecurityCamLoop == &loop) g_SecurityCamLoop = nullptr;
    if (OBJECT** current = LevelLinkCurrentSecurityCam(); current && *current == this) *current = nullptr;
    // A lab screen's frame belongs to the screen.
    for (RwFrame*& screenFrame : g_ScreenCamFrames) {
        // Only a lab screen finds its frame in this table. A model camera's cameraAtomicFrame
        // belongs to its clump and must not be destroyed here.
        if (screenFrame && screenFrame == cameraAtomicFrame) {
            RwFrameDestroy(screenFrame);
            screenFrame = nullptr;
            cameraAtomicFrame = nullptr;
        }
    }
    // The render frame hangs on the model's lens: it leaves before the model goes.
    if (frame) {
        if (RwFrameGetParent(frame)) RwFrameRemoveChild(frame);
        RwFrameDestroy(frame);
    }
    frame = nullptr;
    // The actor plays on the clump, so it is unloaded while the clump still exists.
    if (actor) {
        actor->Unload();
        delete actor;
        actor = nullptr;
    }
    if (clump) OBJECT::Destroy();
    collidable = 0;
    visible = 0;
    RemoveFromClassList(g_SecurityCams, this);
    Log("Destroyed SECURITYCAM Object %i", listIndex);
}

// Builds the camera, its two rasters and the texture that shows what it draws. Once the camera
// exists a failure needs no cleanup here, because the rasters hang on the camera and the
// destructor frees them from there.
int32_t SECURITYCAM::MakeRenderCamera(RwFrame* cameraFrame, float farClip, float nearClip) {
    RwRaster* image = RwRasterCreate(SECURITY_CAM_RASTER_SIZE, SECURITY_CAM_RASTER_SIZE, 0, rwRASTERTYPECAMERATEXTURE);
    if (!image) {
        Log("Could not create reflect raster");
        return 0;
    }
    camera = RwCameraCreate();
    if (!camera) {
        // No camera holds the raster yet, so the destructor could not find it.
        RwRasterDestroy(image);
        Log("Could not create security camera");
        return 0;
    }
    camera->frameBuffer = image;
    // The depth raster has to match the image raster in size.
    camera->zBuffer = RwRasterCreate(SECURITY_CAM_RASTER_SIZE, SECURITY_CAM_RASTER_SIZE, 0, rwRASTERTYPEZBUFFER);
    if (cameraFrame) RwCameraSetFrame(camera, cameraFrame);
    RwCameraSetFarClipPlane(camera, farClip);
    RwCameraSetNearClipPlane(camera, nearClip);
    RwCameraSetViewWindow(camera, &VIEW_WINDOW);
    if (scene && scene->world) RwWorldAddCamera(scene->world, camera);
    // The texture wraps the raster the camera draws into, so each new picture appears on the
    // monitor without any copying.
    texture = RwTextureCreate(image);
    if (!camera->zBuffer || !texture) {
        Log("Could not create security camera");
        return 0;
    }
    return 1;
}

// Loads "<folder><model>.dff" with its sweep "<model>.anm", finds the lens and hangs the render
// camera on it. Both files are required. On 0 the object may be half built and the caller must
// delete it.
int32_t SECURITYCAM::CreateFromFile(const char* cameraFolder, const char* modelName) {
    if (!cameraFolder || !modelName) return 0;
    loop.loopState = CAMERA_LOOP_NONE;
    loop.loopUploaded = 0;
    watchPoint = WATCH_POINT;
    Log("Creating SecurityCam %s %s", cameraFolder, modelName);
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s.dff", cameraFolder, modelName);
    clump = LoadClump(path, 1, 0);
    if (!clump) return 0;
    std::snprintf(name, sizeof(name), "%s", modelName);
    collidable = 1;
    visible = 1;
    enabled = 1;
    std::snprintf(path, sizeof(path), "%s%s.anm", cameraFolder, modelName);
    WIN32_FIND_DATAA found;
    // Used only to test that the sweep exists, before an actor is made for it.
    HANDLE find = FindFirstFileA(path, &found);
    if (find == INVALID_HANDLE_VALUE) {
        Log("SecurityCam %s has no sweep %s", modelName, path);
        OBJECT::Destroy();
        return 0;
    }
    FindClose(find);
    actor = new Actor(scene);
    if (!actor->LoadFromClump(cameraFolder, clump)) return 0;
    std::snprintf(path, sizeof(path), "%s.anm", modelName);
    if (!actor->AddAnim(path)) {
        Log("SecurityCam %s: the sweep %s does not read", modelName, path);
        return 0;
    }
    actor->PlayAnim(0);
    actor->SetLoop(1);
    actor->Show(0);
    actor->AddToWorld();
    actor->SetActive(1);
    // The loop refers to the same actor; this object still owns and deletes it.
    loop.sweepActor = actor;
    cameraAtomic = FindAtomicByUserData(clump, "camera");
    // A model without an atomic marked "camera" uses its third atomic as the lens.
    if (!cameraAtomic) cameraAtomic = GetAtomicByIndex(clump, 2);
    if (!cameraAtomic || !RwAtomicGetFrame(cameraAtomic)) {
        Log("SecurityCam %s has no lens", modelName);
        return 0;
    }
    cameraAtomicFrame = RwAtomicGetFrame(cameraAtomic);
    LogVector(" CAMERA POS =", &RwFrameGetWorldMatrix(cameraAtomicFrame)->pos.x);
    // The view gets a frame of its own, apart from the lens, so that Update can freeze it while
    // the lens sweeps on.
    RwFrame* renderFrame = RwFrameCreate();
    if (renderFrame) AttachToLens(renderFrame, cameraAtomicFrame);
    frame = renderFrame;
    // If no render frame could be made, the camera sits on the lens frame itself, without the turn
    // and without the ability to freeze.
    if (!MakeRenderCamera(renderFrame ? renderFrame : cameraAtomicFrame, CAMERA_FAR_CLIP, CAMERA_NEAR_CLIP)) return 0;
    AddToUpdateList(1);
    Log("SecurityCam Created");
    return 1;
}

// Expects camIndex to hold the plain screen number, from 0 up to LAB_SCREEN_COUNT - 1, and that
// screen's frame to be in g_ScreenCamFrames already. The caller moves camIndex into the screens'
// range afterwards.
int32_t SECURITYCAM::CreateCamera(const char*) {
    loop.loopUploaded = 0;
    enabled = 1;
    frame = nullptr;
    const int32_t screen = camIndex;
    cameraAtomicFrame = screen >= 0 && screen < LAB_SCREEN_COUNT ? g_ScreenCamFrames[screen] : nullptr;
    // A screen cannot be posed without its frame.
    if (!cameraAtomicFrame) {
        Log("Lab screen %i has no frame", screen);
        return 0;
    }
    RwFrameMarkDirty(cameraAtomicFrame);
    if (!MakeRenderCamera(cameraAtomicFrame, SCREEN_FAR_CLIP, SCREEN_NEAR_CLIP)) return 0;
    RwMatrix* m = RwFrameGetMatrix(cameraAtomicFrame);
    // The position stays zero until both turns are done, since they would move it as well.
    m->pos = {0.0f, 0.0f, 0.0f};
    m->at = Unit(SCREEN_LOOK);
    // Crossing with the y axis makes right level. With this sign up points downwards, and the tilt
    // that follows starts from there.
    m->right = Unit(Cross(m->at, {0.0f, 1.0f, 0.0f}));
    m->up = Unit(Cross(m->at, m->right));
    RwMatrixUpdate(m);
    const RwV3d right = m->right;
    RwMatrixRotate(m, &right, SCREEN_TILT, rwCOMBINEPOST);
    // Read after the tilt, so the sideways turn goes about the tilted up axis.
    const RwV3d up = m->up;
    RwMatrixRotate(m, &up, SCREEN_TURN[screen], rwCOMBINEPOST);
    m->pos = SCREEN_POSITION;
    RwMatrixUpdate(m);
    RwFrameMarkDirty(cameraAtomicFrame);
    AddToUpdateList(1);
    Log("SecurityCam Created");
    return 1;
}

// Having a parent is the sign that the view is attached, so each freeze or attach happens once per
// change of state. Other loop states leave the frame as it is.
int32_t SECURITYCAM::Update(float dt) {
    if (camIndex < SECURITY_CAM_COUNT) {
        if (frame && cameraAtomicFrame) {
            if (loop.loopState == CAMERA_LOOP_BAD) {
                // A bad loop freezes the view while the model sweeps on.
                if (RwFrameGetParent(frame)) FreezeOffLens(frame, cameraAtomicFrame);
            } else if (loop.loopState == CAMERA_LOOP_NONE || loop.loopState == CAMERA_LOOP_GOOD) {
                if (!RwFrameGetParent(frame)) AttachToLens(frame, cameraAtomicFrame);
            }
        }
        if (actor) actor->Update(dt);
    }
    return Render(dt);
}

// Decides whether a model camera draws a new picture; with the gate closed its texture keeps the
// last one. Just after a reset the gate is closed whatever the gadget says.
bool SECURITYCAM::GateOpen() const {
    if (LevelLinkJustReset()) return false;
    const int32_t gadget = LevelLinkGadgetOn();
    // Outside the laboratory level the gadget alone decides. On it, a switched-on gadget opens the
    // gate at once and only a switched-off one goes on to the position test.
    if (g_LevelIndex != SECURITY_CAM_LAB_LEVEL || gadget) return gadget != 0;
    // On the laboratory level the cameras also film while the player stands on the -z
    // side of the watch point and looks back towards it.
    RwFrame* eyeFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (!eyeFrame) return false;
    const RwMatrix* eye = RwFrameGetWorldMatrix(eyeFrame);
    // With the watch point (19, -7, 77) and the eye at (19, -7, 57), the offset is (0, 0, -20): 20
    // is within 26, v is (0, 0, -1) and -v.z is 1. Looking along +z gives a dot product of -1, so
    // the gate opens. From z = 47 the distance is 30 and it stays closed.
    const RwV3d toEye = Minus(eye->pos, watchPoint);
    if (Length(toEye) > WATCH_DISTANCE) return false;
    const RwV3d v = Unit(toEye);
    return -v.z >= WATCH_FACING && eye->at.x * v.x + eye->at.y * v.y + eye->at.z * v.z <= -WATCH_FACING;
}

// Needs a camera. The clear comes first, so whatever is not drawn afterwards stays black.
void SECURITYCAM::DrawPass(bool labScreen) {
    RwRGBA black = {0, 0, 0, 255};
    RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    if (!RwCameraBeginUpdate(camera)) return;
    // From SECURITY_CAM_BLACK_LEVEL on the world is left out and the picture keeps the cleared
    // black.
    if (g_LevelIndex < SECURITY_CAM_BLACK_LEVEL && scene && scene->world && !RwWorldRender(scene->world))
        Log("Error rendering world security cam");
    if (labScreen) RenderSortedAtomics();
    RwCameraEndUpdate(camera);
}

// Does three jobs in turn: competes for nearest camera, draws the picture if the gate is open, and
// tests for the alarm. Render calls it only for a camIndex below SECURITY_CAM_COUNT, which keeps
// the texture table lookup in range.
int32_t SECURITYCAM::RenderCameraView(float) {
    if (!cameraAtomicFrame || !camera) return 1;
    RwFrameMarkDirty(cameraAtomicFrame);
    OBJECT* controlled = LevelLinkControlledObject();
    RwFrame* controlledFrame = controlled ? controlled->frame : nullptr;
    if (controlledFrame) {
        // The first camera of a frame is always taken; on equal distances the earlier stays.
        const float d =
            Length(Minus(RwFrameGetWorldMatrix(cameraAtomicFrame)->pos, RwFrameGetWorldMatrix(controlledFrame)->pos));
        float* nearest = LevelLinkNearestCamDistance();
        OBJECT** current = LevelLinkCurrentSecurityCam();
        // Distance and winner are shared by all cameras. With distances 12, 8 and 8 in turn, the
        // first is taken, the second replaces it and the third does not.
        if (nearest && current && (d < *nearest || !*current)) {
            *nearest = d;
            g_CurrentCamTexture = g_SecurityCamTextures[camIndex];
            *current = this;
            g_SecurityCamLoop = &loop;
        }
    }
    if (GateOpen()) {
        // The player is hidden for this one pass only and shown again right after it, so other
        // views are not affected.
        const bool hide = loop.loopState != CAMERA_LOOP_NONE && controlled && controlled->kind == OBJECT_KIND_PLAYER;
        if (hide) LevelLinkHidePlayer(1);
        DrawPass(false);
        if (hide) LevelLinkHidePlayer(0);
    }
    // The alarm test runs whether or not the picture was drawn.
    if (g_LevelIndex == SECURITY_CAM_ALARM_LEVEL && controlledFrame && loop.loopState != CAMERA_LOOP_GOOD) {
        // The frustum is refreshed here because a closed gate means no drawing has done it. A
        // sphere that merely touches the view counts as seen, and a good loop keeps the alarm from
        // being raised.
        RwCameraUpdateFrustum(camera);
        const RwSphere sphere = {RwFrameGetWorldMatrix(controlledFrame)->pos, SECURITY_CAM_PLAYER_RADIUS};
        if (RwCameraFrustumTestSphere(camera, &sphere) != rwSPHEREOUTSIDE) g_AlarmRaised = 1;
    }
    if (actor) {
        // Progress through the sweep as a fraction: time 2 of a duration of 8 gives 0.25. An
        // animation without length gives 0.
        const float duration = actor->GetAnimDuration();
        phase = duration > 0.0f ? actor->GetAnimTime() / duration : 0.0f;
    }
    return 1;
}

// Draws one screen's picture under a light of its own, after aiming the camera at the screen's
// target if there is one.
int32_t SECURITYCAM::RenderLabScreen() {
    const int32_t screen = camIndex - LAB_SCREEN_FIRST_INDEX;
    if (!camera || screen < 0 || screen >= LAB_SCREEN_COUNT) return 1;
    // A tube that stands still keeps the screen's last picture; every screen is filled
    // once after a reset.
    if (g_LevelIndex == SECURITY_CAM_LAB_LEVEL) {
        const Actor* tube = LevelLinkLabTubeActor(screen);
        if (tube && (tube->heldLast || tube->heldFirst) && !LevelLinkJustReset()) return 1;
    }
    // The ambient light exists only for this pass. Left in the world, it would brighten the other
    // views too.
    RwLight* light = RwLightCreate(rwLIGHTAMBIENT);
    if (light) {
        RwLightSetColor(light, &SCREEN_LIGHT);
        RwLightSetFlags(light, SCREEN_LIGHT_FLAGS);
        if (scene && scene->world) RwWorldAddLight(scene->world, light);
    }
    RwFrame* screenFrame = RwCameraGetFrame(camera);
    if (g_ScreenCamTargets[screen] && screenFrame) {
        RwMatrix* m = RwFrameGetMatrix(screenFrame);
        // The target's world position is compared with the frame's own matrix, which works because
        // the screen frame has no parent.
        const RwV3d target = RwFrameGetWorldMatrix(g_ScreenCamTargets[screen])->pos;
        m->at = Unit(Minus(target, m->pos));
        // Crossing with -y keeps the picture upright: at (0, 0, 1) gives right (1, 0, 0) and up
        // (0, 1, 0), while +y would give up (0, -1, 0).
        m->right = Unit(Cross(m->at, {0.0f, -1.0f, 0.0f}));
        m->up = Unit(Cross(m->at, m->right));
        RwMatrixUpdate(m);
        RwFrameMarkDirty(screenFrame);
    }
    DrawPass(true);
    if (light) {
        // The light is in a world only if the scene had one, so its world is asked for before
        // removal.
        if (RwWorld* world = RwLightGetWorld(light)) RwWorldRemoveLight(world, light);
        RwLightDestroy(light);
    }
    return 1;
}

int32_t SECURITYCAM::Render(float dt) {
    return camIndex < SECURITY_CAM_COUNT ? RenderCameraView(dt) : RenderLabScreen();
}

namespace {

// Carries the scan's arguments through the visitor's void pointer.
struct CamScan {
    SCENE* scene;
    const char* cameraFolder;
};

// Makes one camera per model file. Index, texture entry and count are set only after success, so a
// file that fails leaves no gap in the numbering.
void CreateCamOfFile(const char* fileName, void* data) {
    const auto* scan = static_cast<const CamScan*>(data);
    char modelName[260];
    ItemNameFromFile(fileName, ".", modelName, sizeof(modelName));
    // The monitors and the textures' table know three cameras.
    if (g_SecurityCamCount >= SECURITY_CAM_COUNT) {
        Log("CreateSecurityCams:Only %i cameras, %s%s skipped", SECURITY_CAM_COUNT, scan->cameraFolder, fileName);
        return;
    }
    auto* cam = new SECURITYCAM(scan->scene);
    if (!cam->CreateFromFile(scan->cameraFolder, modelName)) {
        delete cam;
        return;
    }
    cam->kind = OBJECT_KIND_SECURITYCAM;
    cam->camIndex = g_SecurityCamCount;
    char monitor[32];
    // The first camera looks for "camera0" among the world's texture names, the next for
    // "camera1".
    std::snprintf(monitor, sizeof(monitor), "camera%i", cam->camIndex);
    if (cam->texture) g_SecurityCamTextures[cam->camIndex] = cam->texture;
    ShowOnMonitor(scan->scene, monitor, cam->texture);
    // The recording gadget works only in a level that has a camera to record.
    if (scan->scene) scan->scene->hasSecurityCams = 1;
    ++g_SecurityCamCount;
}

}  // namespace

// Resets the shared state before the scan, since the count gives out the indices. It returns 1
// whatever was made.
int CreateSecurityCams(SCENE* scene, const char* objectFolder) {
    g_SecurityCamCount = 0;
    g_SecurityCams.Free();
    for (RwTexture*& shown : g_SecurityCamTextures)
        shown = nullptr;
    g_CurrentCamTexture = nullptr;
    if (scene) scene->hasSecurityCams = 0;
    if (!objectFolder) objectFolder = "";
    char cameraFolder[2048];
    std::snprintf(cameraFolder, sizeof(cameraFolder), "%sSecurityCams\\", objectFolder);
    CamScan scan = {scene, cameraFolder};
    // The scan answers how many files were found, not how many cameras were made. A level without
    // camera models gets no lab screens either.
    if (ScanPlacementFolder(objectFolder, "SecurityCams\\", "CreateSecurityCams:Could not find any Models at %s",
                            CreateCamOfFile, &scan) == 0)
        return 1;
    if (g_LevelIndex != SECURITY_CAM_LAB_LEVEL) return 1;
    for (int32_t i = 0; i < LAB_SCREEN_COUNT; ++i) {
        auto* screen = new SECURITYCAM(scene);
        // CreateCamera reads this number to pick the frame and the turn, so both it and the frame
        // below have to be set first.
        screen->camIndex = i;
        g_ScreenCamFrames[i] = RwFrameCreate();
        char screenName[32];
        std::snprintf(screenName, sizeof(screenName), "screen%i", i);
        if (!screen->CreateCamera(screenName)) {
            Log("deleteing screen cam");
            delete screen;
            continue;
        }
        screen->kind = OBJECT_KIND_SECURITYCAM;
        Log("looking for %s", screenName);
        ShowOnMonitor(scene, screenName, screen->texture);
        // Only now does the index move to the screens' range; RenderLabScreen subtracts the same
        // offset to get the screen number back.
        screen->camIndex = LAB_SCREEN_FIRST_INDEX + i;
    }
    return 1;
}

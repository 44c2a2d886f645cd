// The camera manager's developer editor: a two-level menu (camera list, field list) that
// retypes, moves and saves camera definitions while the game runs.
#include <cmath>
#include <new>

#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "game/level/camera/cam_functions.h"

namespace {

constexpr int16_t EDITOR_FIELD_TYPE = 0;
// Index of the one other field that MenuRight can change; on the remaining fields it changes
// nothing.
constexpr int16_t EDITOR_FIELD_OFFSET_WORLD = 9;
// camType cycles through the types the editor names, 0 to 3.
constexpr uint8_t EDITOR_TYPE_COUNT = 4;
constexpr int16_t EDITOR_LIST_LINES = 10;
// Section the editor copies a new camera from.
constexpr int EDITOR_TEMPLATE_SECTION = 1;
constexpr float EDITOR_MIN_DIST_FACTOR = 0.75f;
constexpr float SAVED_NEAR_CLIP = 1.1f;

}  // namespace

int32_t CamFunctions::MenuLeft() {
    if (menuLevel > 0) --menuLevel;
    return 1;
}

// The first press only enters the field list; a further press changes the selected field. The type
// steps 0, 1, 2, 3 and then back to unlocked, and hasType is kept in step with it. Returns 0 if
// the current camera has no definition.
int32_t CamFunctions::MenuRight() {
    if (menuLevel < 1) {
        ++menuLevel;
        return 1;
    }
    menuLevel = 1;
    CameraDef* def = Definition(CurrentCustomCam);
    if (!def) return 0;
    if (menuValue[1] == EDITOR_FIELD_TYPE) {
        def->camType = static_cast<uint8_t>(def->camType + 1);
        if (def->camType == EDITOR_TYPE_COUNT) def->camType = CAMTYPE_UNLOCKED;
        def->hasType = def->camType != CAMTYPE_UNLOCKED ? 1 : 0;
    } else if (menuValue[1] == EDITOR_FIELD_OFFSET_WORLD) {
        def->offsetWorld = def->offsetWorld == 0 ? 1 : 0;
    }
    return 1;
}

// BaseCamera is the first camera in the visible window. Moving from 5 to 4 while the window starts
// at 5 pulls the start to 4 and sets editorChanged. On the field level only the selection moves,
// stopping at 0.
int32_t CamFunctions::MenuPrevious() {
    editorChanged = 0;
    int16_t& value = menuValue[menuLevel];
    --value;
    if (value < 0) value = 0;
    if (menuLevel == 0) {
        if (value < BaseCamera) {
            BaseCamera = value;
            editorChanged = 1;
        }
        MakeCurrent(value);
    }
    return 1;
}

// Stepping past the last camera appends a new one, while stepping past the last field just stays
// there. With 12 cameras, the new one gets index 12 and the window starts at 3, showing 3 to 12.
int32_t CamFunctions::MenuNext() {
    editorChanged = 0;
    int16_t& value = menuValue[menuLevel];
    ++value;
    if (value > MaxMenuItem[menuLevel]) {
        if (menuLevel == 0) {
            auto* def = new (std::nothrow) CameraDef();
            if (!def) {
                // The selection was already moved past the end, so a failure must put it back on
                // the last existing camera.
                value = MaxMenuItem[0];
                return 0;
            }
            CameraDefRead(def, iniPath, EDITOR_TEMPLATE_SECTION, "0.0", "0.0");
            // These values replace what was read from the template section, so the new camera
            // starts locked, with no alternative camera index and with zero trigger and transition
            // times.
            def->triggerTime = 0.0f;
            def->transitionTime = 0.0f;
            def->camType = CAMTYPE_LOCKED;
            def->hasType = 1;
            def->altCameraIndex = -1;
            def->baseCam = 1;
            if (!cameras.Add(&def)) {
                // The list did not take the pointer, so the definition is still owned here.
                delete def;
                value = MaxMenuItem[0];
                return 0;
            }
            value = static_cast<int16_t>(cameras.count - 1);
            MaxMenuItem[0] = value;
            // The list shows the last ten cameras; a shorter list starts at the first.
            BaseCamera =
                static_cast<int16_t>(cameras.count > EDITOR_LIST_LINES ? cameras.count - EDITOR_LIST_LINES : 0);
        } else {
            value = MaxMenuItem[menuLevel];
        }
    }
    if (menuLevel == 0) {
        // Keeps the selection on the last visible line: with the window at 0, moving to camera 10
        // shifts it to 1.
        if (value > BaseCamera + (EDITOR_LIST_LINES - 1)) {
            BaseCamera = static_cast<int16_t>(value - (EDITOR_LIST_LINES - 1));
            editorChanged = 1;
        }
        MakeCurrent(value);
    }
    return 1;
}

// In relative mode the delta goes straight into the offset. Otherwise it is stored for EditCamera,
// which converts it using the camera's axes; a second call before then replaces the first delta
// instead of adding to it.
int32_t CamFunctions::AddOffset(const RwV3d* delta) {
    CameraDef* def = Definition(CurrentCustomCam);
    if (!def) return 0;
    if (editRelative) {
        def->offset[0] += delta->x;
        def->offset[1] += delta->y;
        def->offset[2] += delta->z;
    } else {
        def->editDelta[0] = delta->x;
        def->editDelta[1] = delta->y;
        def->editDelta[2] = delta->z;
        def->editOffsetPending = 1;
    }
    // Offset and look edits share editDelta, so only one of them may be pending; the newer request
    // cancels the other.
    def->editLookPending = 0;
    return 1;
}

int32_t CamFunctions::AddLookTarget(const RwV3d* delta) {
    CameraDef* def = Definition(CurrentCustomCam);
    if (!def) return 0;
    if (editRelative) {
        def->lookTarget[0] += delta->x;
        def->lookTarget[1] += delta->y;
        def->lookTarget[2] += delta->z;
    } else {
        def->editDelta[0] = delta->x;
        def->editDelta[1] = delta->y;
        def->editDelta[2] = delta->z;
        def->editLookPending = 1;
    }
    def->editOffsetPending = 0;
    return 1;
}

// Fills in a near clip of 1.1 when it is zero or negative, and applies the far clip and view
// window to the live camera before writing. The index names the section written. Those changes
// remain in the definition even if the write fails.
int32_t CamFunctions::SaveCamera(CameraDef* def, int32_t index) {
    if (!def) return 0;
    if (def->nearClip <= 0.0f) def->nearClip = SAVED_NEAR_CLIP;
    def->hasType = def->camType != CAMTYPE_UNLOCKED ? 1 : 0;
    if (camera) {
        RwCameraSetFarClipPlane(camera, def->farClip);
        const RwV2d window = {def->fov[0], def->fov[1]};
        RwCameraSetViewWindow(camera, &window);
    }
    if (!CameraDefWrite(def, iniPath, index)) {
        LogError("CamFunctions: Could not save camera %i", static_cast<int>(index));
        return 0;
    }
    Log("CamFunctions: Saved Camera%i", static_cast<int>(index));
    return 1;
}

int32_t CamFunctions::EditCamera() {
    CameraDef* def = Definition(CurrentCustomCam);
    if (!def) return 0;
    RwFrame* frame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (frame) {
        const RwMatrix* m = RwFrameGetMatrix(frame);
        const RwV3d& at = m->at;
        const RwV3d& right = m->right;
        if (def->editOffsetPending) {
            const float dz = def->editDelta[2], dx = def->editDelta[0];
            // Movement along the camera's view is projected onto the target's own axes, in which
            // the offset is stored. If the camera looks exactly along targetAt, a dz of 1 takes 1
            // off offset[2] and leaves offset[0] alone.
            def->offset[2] += -RwV3dDotProduct(&targetAt, &at) * dz;
            def->offset[0] += -RwV3dDotProduct(&targetRight, &at) * dz;
            // The distance limits follow the depth before the sideways step is added: a depth of
            // -4 gives a maximum of 4 and a minimum of 3.
            def->maxDist = std::fabs(def->offset[2]);
            def->minDist = EDITOR_MIN_DIST_FACTOR * std::fabs(def->offset[2]);
            def->offset[2] += RwV3dDotProduct(&targetAt, &right) * dx;
            def->offset[0] += RwV3dDotProduct(&targetRight, &right) * dx;
            def->offset[1] += def->editDelta[1];
        } else if (def->editLookPending) {
            // The view direction flat on the ground; a camera looking straight down moves
            // the look target along its right vector and up only.
            float hx = at.x, hz = at.z;
            const float len = std::sqrt(hx * hx + hz * hz);
            // Normalising keeps the step length independent of the camera's pitch: a view of (0.6,
            // -0.8, 0) flattens to (1, 0), so a delta of 2 moves the target by 2, not 1.2. The
            // test avoids dividing by zero.
            if (len > 0.0f) {
                hx /= len;
                hz /= len;
            } else {
                hx = hz = 0.0f;
            }
            def->lookTarget[0] += hx * def->editDelta[2] + right.x * def->editDelta[0];
            def->lookTarget[1] += right.y * def->editDelta[0] + def->editDelta[1];
            def->lookTarget[2] += hz * def->editDelta[2] + right.z * def->editDelta[0];
        }
    }
    if (editorSave) {
        // Cleared before saving, so one request makes one attempt and a failing write is not
        // repeated on every call.
        editorSave = 0;
        SaveCamera(def, CurrentCustomCam);
    }
    return 1;
}

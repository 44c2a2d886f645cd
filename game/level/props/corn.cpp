/*
 * Builds corn stalks from layout files and animates each one on its own. A layout callback creates
 * a stalk per placement, and each stalk clones a shared root model and joins the update list.
 * Until it is hit, Update tests the stalk against the controlled vehicle and turns it to the
 * camera. After the hit it only tips over, and once flat it does no more work. The knocked flag is
 * never cleared here.
 */
#include "game/level/props/corn.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(CORN, "CORN", nullptr, OBJECT::StaticType());

namespace {

constexpr float CORN_MASS = 5.0f;
constexpr RwV3d WORLD_UP = {0.0f, 1.0f, 0.0f};
constexpr RwV3d WORLD_RIGHT = {1.0f, 0.0f, 0.0f};

// Returns false and leaves the vector as it was when its length is zero, which spares the caller a
// division by zero.
bool NormalizeInPlace(RwV3d* v) {
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (length <= 0.0f) return false;
    v->x /= length;
    v->y /= length;
    v->z /= length;
    return true;
}

}  // namespace

CORN::CORN(SCENE* owner) : OBJECT(owner), knocked(0), fallAngle(0.0f), reserved(0) {
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    mass = CORN_MASS;
}

int32_t CORN::Create(const RwMatrix* matrix, const char* modelName) {
    if (!matrix || !modelName) return 0;
    RootModel* model = AddRootModel(modelName);
    if (!model || !model->clump) return 0;
    std::snprintf(name, sizeof(name), "%s", modelName);
    std::snprintf(folder, sizeof(folder), "%s", modelName);
    // The clone gives the stalk its own frame, so it can turn and fall without moving the other
    // stalks of the same model.
    clump = RwClumpClone(model->clump);
    if (!clump || !RwClumpGetFrame(clump)) return 0;
    char modelPath[1536];
    std::snprintf(modelPath, sizeof(modelPath), "%s\\Objects\\%s.dff", g_Manager ? g_Manager->modelsFolder : "",
                  modelName);
    Log("Corn Use Model %s", modelPath);
    startMatrix = *matrix;
    LogVector("Corn Start ", &startMatrix.pos.x);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    *RwFrameGetMatrix(frame) = startMatrix;
    FrameMatrixChanged(frame);
    collidable = 1;
    enabled = 1;
    visible = 0;
    mass = CORN_MASS;
    // The box is measured in the model's own space; Update carries it into the world with the
    // current matrix.
    ResetBox(&bbox);
    GrowBoxOverClump(clump, &bbox);
    ScanAtomicUserData(name);
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Corn Object %i %s", listIndex, name);
    return 1;
}

// Builds an upright basis whose at axis points to the camera. The height difference is dropped, so
// the stalk turns but never leans. For at = (0, 0, 1) the cross products give right = (1, 0, 0)
// and up = (0, 1, 0).
void CORN::FaceCamera() {
    RwFrame* cameraFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (!cameraFrame) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    const RwV3d eye = RwFrameGetWorldMatrix(cameraFrame)->pos;
    RwV3d at = {eye.x - m->pos.x, 0.0f, eye.z - m->pos.z};
    // A camera straight above keeps the last facing.
    if (!NormalizeInPlace(&at)) return;
    RwV3d right, up;
    RwV3dCrossProduct(&right, &WORLD_UP, &at);
    NormalizeInPlace(&right);
    RwV3dCrossProduct(&up, &at, &right);
    NormalizeInPlace(&up);
    m->right = right;
    m->up = up;
    m->at = at;
    FrameMatrixChanged(frame);
}

int32_t CORN::Update(float dt) {
    if (!frame) return 1;
    RwMatrix* m = RwFrameGetMatrix(frame);
    if (!knocked) {
        OBJECT* controlled = LevelLinkControlledObject();
        RwBBox vehicleBox;
        // Only a controlled object other than the player on foot can knock a stalk, and only if it
        // has a world box.
        if (controlled && controlled->kind != OBJECT_KIND_PLAYER && ObjectWorldBox(controlled, &vehicleBox)) {
            const RwBBox stalkBox = TransformBoxCorners(&bbox, m);
            if (BoxesOverlap(&vehicleBox, &stalkBox)) {
                knocked = 1;
                fallAngle = 0.0f;
                m->pos.y += CORN_KNOCK_RAISE;
                FrameMatrixChanged(frame);
            }
        }
        FaceCamera();
        return 1;
    }
    if (fallAngle >= CORN_FLAT_ANGLE) return 1;
    // At 360 degrees per second the fall takes a quarter of a second: with dt = 1/60 each update
    // adds 6 degrees, and 15 updates reach 90. The clamp below stops a long frame from tipping the
    // stalk past flat.
    fallAngle += dt * CORN_FALL_DEGREES_PER_SECOND;
    if (fallAngle > CORN_FLAT_ANGLE) fallAngle = CORN_FLAT_ANGLE;
    const RwV3d position = m->pos;
    // fallAngle is the whole tilt and not a step, so the matrix is rebuilt from its heading each
    // time. Replacing it loses the position, which is why that is saved first and put back after.
    // The tilt is combined in front of the heading and so turns about the stalk's own sideways
    // axis.
    RwMatrixRotate(m, &WORLD_UP, HeadingAngle(m), rwCOMBINEREPLACE);
    RwMatrixRotate(m, &WORLD_RIGHT, -fallAngle, rwCOMBINEPRE);
    m->pos = position;
    FrameMatrixChanged(frame);
    return 1;
}

namespace {

struct CornScan {
    SCENE* scene;
    const char* objectFolder;
};

void CreateCornsOfLayout(const char* fileName, void* data) {
    const auto* scan = static_cast<const CornScan*>(data);
    char path[2048], modelName[260];
    std::snprintf(path, sizeof(path), "%sCORN\\%s", scan->objectFolder, fileName);
    ItemNameFromFile(fileName, "0123456789.", modelName, sizeof(modelName));
    struct Placing {
        SCENE* scene;
        const char* modelName;
        const char* path;
    } placing = {scan->scene, modelName, path};
    // The first atomic of the layout marks the field and places nothing.
    const LayoutPlacement place = [](const RwMatrix* matrix, void* placingData) {
        const auto* p = static_cast<const Placing*>(placingData);
        auto* stalk = new CORN(p->scene);
        // A stalk that fails to load is deleted here; the others of the layout are still created.
        if (stalk->Create(matrix, p->modelName)) {
            stalk->kind = OBJECT_KIND_CORN;
        } else {
            delete stalk;
            Log("Failed to create Corn %s", p->path);
        }
    };
    if (!ForEachLayoutPlacement(scan->scene, path, 1, place, &placing)) Log("Failed to create Corn %s", path);
}

}  // namespace

int CreateCORNs(SCENE* scene, const char* objectFolder) {
    Log("Loading Corn Objects");
    if (!objectFolder) objectFolder = "";
    CornScan scan = {scene, objectFolder};
    ScanPlacementFolder(objectFolder, "CORN\\", "CreateCORNs:Could not find any Models at %s", CreateCornsOfLayout,
                        &scan);
    return 1;
}

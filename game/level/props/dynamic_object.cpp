/*
 * Reads layout models from the objects' "Dynamics" folder and puts one clone of a root model at
 * the place of each atomic in them. CreateDYNAMICOBJECTs scans the folder, CreateDynamicsOfLayout
 * walks one layout, and Create makes and places one object. A clone with all three tagged parts
 * goes through SetUpLevelsOfDetail, which leaves a single atomic in the world and stores the
 * distances in its geometry. When that atomic renders, DynamicLODCallback reads those distances
 * back and measures depth from the camera of g_LodScene, which Create sets.
 */
#include "game/level/props/dynamic_object.h"

#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/render_callbacks.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_lod.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(DYNAMICOBJECT, "DYNAMICOBJECT", nullptr, OBJECT::StaticType());


namespace {

// The scene whose camera chooses the levels of detail: the scene of the dynamic objects
// that exist (they are all made for the level being played).
SCENE* g_LodScene = nullptr;

constexpr float DYNAMIC_MASS = 5.0f;
constexpr uint8_t ATOMIC_RENDER_COLLIDE = 5;
constexpr const char* LOD_ARRAY_NAME = "LoDDist";
constexpr const char* LOD_TAGS[DYNAMIC_LOD_LEVELS] = {"lod0", "lod1", "lod2"};
constexpr float LOD_DEFAULTS[DYNAMIC_LOD_LEVELS] = {DYNAMIC_LOD0_DISTANCE, DYNAMIC_LOD1_DISTANCE,
                                                    DYNAMIC_LOD2_DISTANCE};

// The geometry's "LoDDist" array: the one already there (placements share the root
// model's geometry), else a new one. Null when none can be added.
RwUserDataArray* LodDistanceArray(RwGeometry* geometry) {
    // An array is reused only if its name, float format and length all fit. Without the reuse,
    // each further placement of a model would add another array to the same shared geometry.
    for (RwInt32 i = RwGeometryGetNumUserDataArrays(geometry) - 1; i >= 0; --i) {
        RwUserDataArray* array = RwGeometryGetUserDataArray(geometry, i);
        if (array && array->name && std::strcmp(array->name, LOD_ARRAY_NAME) == 0 &&
            RwUserDataArrayGetFormat(array) == rwUSERDATAFLOAT && array->numElements >= DYNAMIC_LOD_LEVELS)
            return array;
    }
    const RwInt32 index = RwGeometryAddUserDataArray(geometry, LOD_ARRAY_NAME, rwUSERDATAFLOAT, DYNAMIC_LOD_LEVELS);
    return index >= 0 ? RwGeometryGetUserDataArray(geometry, index) : nullptr;
}

}  // namespace

// Depth is the offset from the camera projected on its view direction, not the straight distance:
// an atomic 30 ahead and 40 to the side is 50 away but has depth 30. With distances 40 and 100,
// depth 30 gives level 0, depth 40 gives 1 and depth 100 gives 2. Anything behind the camera has a
// negative depth and gets level 0.
int32_t DynamicLODCallback(RwAtomic* atomic) {
    if (!atomic) return 0;
    float near = DYNAMIC_LOD0_DISTANCE, middle = DYNAMIC_LOD1_DISTANCE;
    RwGeometry* geometry = RwLODAtomicGetGeometry(atomic, 0);
    const RwInt32 arrays = geometry ? RwGeometryGetNumUserDataArrays(geometry) : 0;
    // The last array is taken without comparing its name, so the stored distances count only while
    // they are the geometry's last array. If it is no float array of two or more elements, the
    // tags on the owning clump are read instead.
    RwUserDataArray* array = arrays > 0 ? RwGeometryGetUserDataArray(geometry, arrays - 1) : nullptr;
    if (array && RwUserDataArrayGetFormat(array) == rwUSERDATAFLOAT && array->numElements >= 2) {
        near = RwUserDataArrayGetFloat(array, 0);
        middle = RwUserDataArrayGetFloat(array, 1);
    } else if (RwClump* owner = RwAtomicGetClump(atomic)) {
        near = GetUserDataValue(owner, LOD_TAGS[0], DYNAMIC_LOD0_DISTANCE);
        middle = GetUserDataValue(owner, LOD_TAGS[1], DYNAMIC_LOD1_DISTANCE);
    }
    RwFrame* atomicFrame = RwAtomicGetFrame(atomic);
    RwFrame* cameraFrame = g_LodScene && g_LodScene->camera ? RwCameraGetFrame(g_LodScene->camera) : nullptr;
    // With no camera to measure from, the most detailed geometry is used.
    if (!atomicFrame || !cameraFrame) return 0;
    const RwMatrix* eye = RwFrameGetWorldMatrix(cameraFrame);
    const RwV3d& at = RwFrameGetWorldMatrix(atomicFrame)->pos;
    const RwV3d d = {at.x - eye->pos.x, at.y - eye->pos.y, at.z - eye->pos.z};
    const float depth = d.x * eye->at.x + d.y * eye->at.y + d.z * eye->at.z;
    // The third distance is stored with the others but takes no part in the choice.
    if (depth < near) return 0;
    if (depth < middle) return 1;
    return 2;
}

DYNAMICOBJECT::DYNAMICOBJECT(SCENE* owner)
    : OBJECT(owner), reservedWord(0), reservedPointer(nullptr), lod{}, lodFlag(0), lodDistance{} {
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    mass = DYNAMIC_MASS;
}

DYNAMICOBJECT::~DYNAMICOBJECT() {
    // After SetUpLevelsOfDetail the clump is in no world but lod[0] is, on its own, so it has to
    // be taken out here. A clump that is still in a world skips this step.
    if (clump && !RwClumpGetWorld(clump) && lod[0]) {
        if (RwWorld* world = RwAtomicGetWorld(lod[0])) RwWorldRemoveAtomic(world, lod[0]);
    }
    // The global points into this clump, so it is cleared before the clump is destroyed.
    if (g_FountainWater && clump && RwAtomicGetClump(g_FountainWater) == clump) g_FountainWater = nullptr;
    // OBJECT's destructor takes the clump out of its world and destroys it.
}

// Turns the three parts into one atomic that holds all their geometries. It needs all of lod[] and
// lodDistance filled in; a 0 makes Create fail as well.
int32_t DYNAMICOBJECT::SetUpLevelsOfDetail() {
    lodFlag = 1;
    // The whole clump leaves the world, or lod1 and lod2 would go on rendering beside lod0. Only
    // lod[0] is added back below.
    if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
    RwGeometry* geometry = RwAtomicGetGeometry(lod[0]);
    RwUserDataArray* array = geometry ? LodDistanceArray(geometry) : nullptr;
    if (!array) {
        Log("Failed to add LoDDist to %s", name);
        OBJECT::Destroy();
        return 0;
    }
    for (int i = 0; i < DYNAMIC_LOD_LEVELS; ++i)
        RwUserDataArraySetFloat(array, i, lodDistance[i]);
    RwLODAtomicSetGeometry(lod[0], 0, geometry);
    RwLODAtomicSetGeometry(lod[0], 1, RwAtomicGetGeometry(lod[1]));
    RwLODAtomicSetGeometry(lod[0], 2, RwAtomicGetGeometry(lod[2]));
    for (RwInt32 level = DYNAMIC_LOD_LEVELS; level < rwLODATOMICNUMLEVELS; ++level)
        RwLODAtomicSetGeometry(lod[0], level, nullptr);
    RwLODAtomicSetLODCallBack(lod[0], DynamicLODCallback);
    // The levels and the callback are in place before rendering is hooked and the atomic enters
    // the world.
    RwLODAtomicHookRender(lod[0]);
    if (scene && scene->world) RwWorldAddAtomic(scene->world, lod[0]);
    RwAtomicSetFlags(lod[0], ATOMIC_RENDER_COLLIDE);
    // From here on frame is lod0's own frame, so the start matrix that Create writes afterwards
    // goes to this atomic and not to the clump's root.
    frame = RwAtomicGetFrame(lod[0]);
    return 1;
}

// Clones the root model, so no model file is opened by path here, and the layout folder is not
// used. A 0 can leave the object partly built; the caller then deletes it.
int32_t DYNAMICOBJECT::Create(const RwMatrix* matrix, const char* modelName, const char*) {
    if (!matrix || !modelName) return 0;
    RootModel* model = AddRootModel(modelName);
    if (!model || !model->clump) return 0;
    std::snprintf(name, sizeof(name), "%s", modelName);
    std::snprintf(folder, sizeof(folder), "%s", modelName);
    clump = RwClumpClone(model->clump);
    if (!clump || !RwClumpGetFrame(clump)) return 0;
    g_LodScene = scene;
    ResetBox(&bbox);
    GrowBoxOverClump(clump, &bbox);
    // The path serves the log and the "fountaingrand" test below.
    char modelPath[1536];
    std::snprintf(modelPath, sizeof(modelPath), "%s\\Objects\\%s.dff", g_Manager ? g_Manager->modelsFolder : "",
                  modelName);
    Log("Dynamic Use Model %s", modelPath);
    // The matrix is copied because the caller's pointer leads into the layout clump, which is
    // destroyed once its atomics are done.
    startMatrix = *matrix;
    LogVector("Dynamic Start ", &startMatrix.pos.x);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    collidable = 1;
    visible = 1;
    enabled = 1;
    mass = DYNAMIC_MASS;
    ScanAtomicUserData(name);
    lod[0] = FindAtomicByUserData(clump, LOD_TAGS[0]);
    lodFlag = 0;
    for (int i = 0; i < DYNAMIC_LOD_LEVELS; ++i)
        lodDistance[i] = LOD_DEFAULTS[i];
    // The fountain gets no levels of detail: its clump stays whole in the world, lod[1] and lod[2]
    // stay null and the distances keep their defaults. Only its water atomic is handed to the
    // sorted list.
    if (std::strstr(modelPath, "fountaingrand")) {
        g_FountainWater = FindAtomicByUserData(clump, "Water");
        if (g_FountainWater) AddSortedAtomic(g_FountainWater);
    } else {
        lod[1] = FindAtomicByUserData(clump, LOD_TAGS[1]);
        lod[2] = FindAtomicByUserData(clump, LOD_TAGS[2]);
        for (int i = 0; i < DYNAMIC_LOD_LEVELS; ++i)
            lodDistance[i] = GetUserDataValue(clump, LOD_TAGS[i], LOD_DEFAULTS[i]);
        // A model that lacks one of the three parts is no error: its clump stays in the world and
        // renders whole.
        if (lod[0] && lod[1] && lod[2] && !SetUpLevelsOfDetail()) return 0;
    }
    *RwFrameGetMatrix(frame) = startMatrix;
    // The matrix was written in place through its pointer, so the frame has to be told before
    // anything relies on its world matrix.
    FrameMatrixChanged(frame);
    savedMatrix = *RwFrameGetMatrix(frame);
    Log("LOD Dist 0 = %.2f", lodDistance[0]);
    Log("LOD Dist 1 = %.2f", lodDistance[1]);
    Log("LOD Dist 2 = %.2f", lodDistance[2]);
    Log("Created Dynamic Object %i %s", listIndex, name);
    return 1;
}

namespace {

struct DynamicScan {
    SCENE* scene;
    const char* objectFolder;
};

// The layout's atomics serve only as placements: twelve atomics with frames give up to twelve
// objects of the one model named by the file. A failed object is deleted and the loop goes on with
// the next.
void CreateDynamicsOfLayout(const char* fileName, void* data) {
    const auto* scan = static_cast<const DynamicScan*>(data);
    char path[2048], layoutFolder[2048], modelName[260];
    std::snprintf(path, sizeof(path), "%sDynamics\\%s", scan->objectFolder, fileName);
    std::snprintf(layoutFolder, sizeof(layoutFolder), "%sDynamics\\", scan->objectFolder);
    ItemNameFromFile(fileName, "0123456789.", modelName, sizeof(modelName));
    // Save point 19 still places the arrows; 20 and later skip the file before it is loaded.
    if (g_Profile.savePoint > DYNAMIC_ARROW_LAST_SAVE_POINT && std::strstr(modelName, "arrow")) return;
    RwClump* layout = LoadClump(path, 1, 0);
    if (!layout) {
        Log("Failed to create dynamic position %s", path);
        return;
    }
    if (scan->scene && scan->scene->world) RwWorldAddClump(scan->scene->world, layout);
    const int32_t count = RwClumpGetNumAtomics(layout);
    for (int32_t i = 0; i < count; ++i) {
        RwAtomic* atomic = GetAtomicByIndex(layout, i);
        RwFrame* atomicFrame = atomic ? RwAtomicGetFrame(atomic) : nullptr;
        if (!atomicFrame) continue;
        auto* object = new DYNAMICOBJECT(scan->scene);
        if (object->Create(RwFrameGetWorldMatrix(atomicFrame), modelName, layoutFolder)) {
            object->kind = OBJECT_KIND_DYNAMIC;
        } else {
            delete object;
            Log("Failed to create dynamic %s", path);
        }
    }
    // The layout has to leave the world before it is destroyed; the objects keep their own copies
    // of its matrices.
    if (RwWorld* world = RwClumpGetWorld(layout)) RwWorldRemoveClump(world, layout);
    RwClumpDestroy(layout);
}

}  // namespace

int CreateDYNAMICOBJECTs(SCENE* scene, const char* objectFolder) {
    Log("Loading Dynamic Objects");
    if (!objectFolder) objectFolder = "";
    // The scan lives on the stack, so the callback may use it only while this call runs.
    DynamicScan scan = {scene, objectFolder};
    ScanPlacementFolder(objectFolder, "Dynamics\\", "CreateDYNAMICOBJECTs:Could not find any Models at %s",
                        CreateDynamicsOfLayout, &scan);
    return 1;
}

/*
 * Loads one truck model, places it by a separate placement file and keeps it either as a static
 * collision box or as a trailer behind the towing vehicle. CreateBrokenTrucks resets the global
 * pointer and, unless the story is past the truck, loads one through the two small callbacks.
 * Attach switches between the two states by taking the box out of the physics or putting it back.
 * Update then either refreshes that box or moves the frame along with the car. The global can be
 * null, so its users must test it.
 */
#include "game/level/props/broken_truck.h"

#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(BROKENTRUCK, "BROKENTRUCK", nullptr, OBJECT::StaticType());

BROKENTRUCK* g_BrokenTruck = nullptr;

namespace {
constexpr float TRUCK_MASS = 5.0f;
}  // namespace

BROKENTRUCK::BROKENTRUCK(SCENE* owner) : OBJECT(owner), attached(0) {
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    mass = TRUCK_MASS;
}

BROKENTRUCK::~BROKENTRUCK() {
    // Only the truck the global names may clear it, so destroying another instance leaves a live
    // pointer alone.
    if (g_BrokenTruck == this) g_BrokenTruck = nullptr;
    DestroyStaticVolume(this, &solid);
}

int32_t BROKENTRUCK::CreateFromModel(const char* path, const char* modelName, const char*) {
    char modelPath[1536];
    std::snprintf(modelPath, sizeof(modelPath), "%s\\Objects\\%s.dff", g_Manager ? g_Manager->modelsFolder : "",
                  modelName ? modelName : "");
    clump = LoadClump(modelPath, 1, 0);
    if (!clump || !RwClumpGetFrame(clump)) return 0;
    std::snprintf(name, sizeof(name), "%s", path ? path : "");
    std::snprintf(folder, sizeof(folder), "%s", modelName ? modelName : "");
    RwClump* placement = path ? LoadClump(path, 1, 0) : nullptr;
    if (!placement) {
        Log("No pClump");
        return 0;
    }
    Log("Point Use Model %s", modelPath);
    RwFrame* placementFrame = RwClumpGetFrame(placement);
    if (!placementFrame) {
        Log("No Model Frame");
        RwClumpDestroy(placement);
        return 0;
    }
    TakePlacementStart(placement, placementFrame, &startMatrix, 1);
    // The constructor leaves frame null, so this must run before the matrix is read through it.
    // The static box comes later still, once the truck stands at its start.
    PlaceObjectInWorld(this, &startMatrix);
    savedMatrix = *RwFrameGetMatrix(frame);
    if (!CreateStaticVolume(this, &solid)) return 0;
    attached = 0;
    AddToUpdateList(1);
    Log("Created Broken Truck %i %s", listIndex, name);
    return 1;
}

int32_t BROKENTRUCK::Update(float) {
    if (!enabled || !frame) return 1;
    // Taken before the truck moves, so while towed savedMatrix holds the pose of the update
    // before.
    savedMatrix = *RwFrameGetMatrix(frame);
    if (!attached) {
        UpdateStaticVolume(this, &solid);
        return 1;
    }
    OBJECT* car = LevelLinkTowingVehicle();
    if (!car || !car->frame) return 1;
    const RwMatrix* tow = RwFrameGetMatrix(car->frame);
    RwMatrix* m = RwFrameGetMatrix(frame);
    // Only the position follows the car; the truck keeps its own rotation. With the car at (10, 1,
    // 20) and its at axis (0, 0, 1), the truck goes to (10, 0.3, 24).
    m->pos = {tow->pos.x + TOW_DISTANCE * tow->at.x, tow->pos.y + TOW_DISTANCE * tow->at.y - TOW_DROP,
              tow->pos.z + TOW_DISTANCE * tow->at.z};
    FrameMatrixChanged(frame);
    return 1;
}

// Acts only on a change of state, so a repeated call neither removes nor places the box twice. The
// truck itself does not move here; the next Update does that.
void BROKENTRUCK::Attach(int32_t on) {
    if (on && !attached) {
        RemoveStaticVolume(this, &solid);
        attached = 1;
        Log("Broken Truck Attached");
    } else if (!on && attached) {
        PlaceStaticVolume(this, &solid);
        attached = 0;
        Log("Broken Truck Removed");
    }
}

namespace {

constexpr PlacedPropFolder TRUCK_FOLDER = {
    "Loading Broken Truck", "%sBrokenTruck\\*.dff", "%sBrokenTruck\\%s",
    "%sBrokenTruck\\",      OBJECT_KIND_POINT,      "CreatePointObjects:Could not find any Models at %s"};

OBJECT* NewTruck(SCENE* scene) { return new BROKENTRUCK(scene); }

int32_t CreateTruck(OBJECT* object, const char* path, const char* name, const char* folder) {
    return static_cast<BROKENTRUCK*>(object)->CreateFromModel(path, name, folder);
}

}  // namespace

int CreateBrokenTrucks(SCENE* scene, const char* objectFolder) {
    g_BrokenTruck = nullptr;
    if (g_Profile.savePoint >= BROKEN_TRUCK_LAST_SAVE_POINT) return 1;
    // The cast holds because NewTruck is the factory passed in, and a null result stays null. The
    // return value is 1 either way, so success does not mean a truck exists.
    g_BrokenTruck =
        static_cast<BROKENTRUCK*>(LoadPlacedProps(scene, objectFolder, TRUCK_FOLDER, NewTruck, CreateTruck, 1));
    return 1;
}

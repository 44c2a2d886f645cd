/*
 * Turns the models of a folder into static solid boxes. Create loads and places the model before
 * building its volume, and Update refreshes that volume from then on. Blockers also stand in
 * g_Blockers from construction to destruction, even when Create fails.
 */
#include "game/level/props/blocker.h"

#include <cstdio>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(BLOCKER, "BLOCKER", nullptr, OBJECT::StaticType());

PointerArray<BLOCKER*> g_Blockers(6);

namespace {
constexpr float BLOCKER_MASS = 5.0f;
}  // namespace

BLOCKER::BLOCKER(SCENE* owner) : OBJECT(owner), classIndex(-1) {
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    mass = BLOCKER_MASS;
    BLOCKER* self = this;
    // Add takes the address of the element, hence the local copy of this. It returns the new
    // count: the third blocker gets 3 and so index 2, and a failed add gives 0 and so -1.
    classIndex = g_Blockers.Add(&self) - 1;
}

BLOCKER::~BLOCKER() {
    RemoveFromClassList(g_Blockers, this);
    DestroyStaticVolume(this, &solid);
}

// A null path leaves an empty name and fails like an unloadable model. After a 0 the caller must
// delete the object.
int32_t BLOCKER::Create(const char* path) {
    std::snprintf(name, sizeof(name), "%s", path ? path : "");
    std::snprintf(folder, sizeof(folder), "%s", path ? path : "");
    clump = path ? LoadClump(path, 1, 0) : nullptr;
    if (!clump || !RwClumpGetFrame(clump)) {
        LogError("Create: Could not create Blocker Clump %s", name);
        return 0;
    }
    // Blockers are solid and enabled from the start: nothing else would ever switch them on.
    PlaceObjectInWorld(this, nullptr);
    mass = BLOCKER_MASS;
    if (!CreateStaticVolume(this, &solid)) {
        LogError("Create: Could not create Blocker Clump %s", name);
        return 0;
    }
    // Reached only once the volume exists, so a failed blocker isn't added for updates here.
    AddToUpdateList(1);
    Log("Created Blocker Object %i %s", listIndex, name);
    return 1;
}

int32_t BLOCKER::Update(float) {
    if (!enabled || !frame) return 1;
    savedMatrix = *RwFrameGetMatrix(frame);
    UpdateStaticVolume(this, &solid);
    return 1;
}

namespace {

void CreateBlockerFromFile(SCENE* scene, const char* folder, const char* fileName) {
    char path[2048];
    // The parts are joined as they are, so folder must end in a separator.
    std::snprintf(path, sizeof(path), "%s%s", folder, fileName);
    auto* blocker = new BLOCKER(scene);
    if (!blocker->Create(path)) {
        delete blocker;
        return;
    }
    blocker->kind = OBJECT_KIND_BLOCKER;
}

}  // namespace

int CreateBlockers(SCENE* scene, const char* folder) {
    if (!folder) folder = "";
    ScanAndCreate(folder, "", "CreateBlockers:Could not find any Models at %s",
                  [&](const char* fileName) { CreateBlockerFromFile(scene, folder, fileName); });
    return 1;
}

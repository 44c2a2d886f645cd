/*
 * Loads the level's zones from model files and watches each for the controlled object.
 * CreateTriggerObjects makes the zones; Create puts each in the world and on the update list, and
 * Update then tests it against the object's position, acting on entry rather than for as long as
 * the object stays. A plain zone raises an event through the level link, while a dock sets the
 * dock index and shows a prompt. Both kinds share one numbering, taken from g_Triggers, on which
 * the event numbers and the level 0 shifts depend.
 */
#include "game/level/props/trigger.h"

#include <cstdio>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/link_trigger.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(TRIGGER, "TRIGGER", nullptr, OBJECT::StaticType());

PointerArray<TRIGGER*> g_Triggers(6);

namespace {

constexpr float ZONE_MASS = 10.0f;

}  // namespace

// The zone joins g_Triggers before its file is read, so its number comes from the list and not
// from the file name.
TRIGGER::TRIGGER(SCENE* owner) : OBJECT(owner), TriggerIndex(-1), dock(0), reserved(0), inside(0), ParkMatrix() {
    RwMatrixSetIdentity(&ParkMatrix);
    mass = ZONE_MASS;
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    TRIGGER* self = this;
    // Add gives the new count: with three zones already listed it returns 4, and the index is 3.
    TriggerIndex = g_Triggers.Add(&self) - 1;
}

TRIGGER::~TRIGGER() {
    RemoveFromClassList(g_Triggers, this);
    if (clump) {
        // The world has to let go of the clump before it is destroyed. A clump that never reached
        // a world is just freed.
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        RwClumpDestroy(clump);
        clump = nullptr;
        frame = nullptr;
    }
    Log("Destroyed Trigger Object %i", listIndex);
}

// Also moves the clump into or out of the world; checking its current world keeps it from being
// added or removed twice. The inside flag is left alone, so a zone enabled again with the object
// still in it stays quiet until the object leaves and returns.
void TRIGGER::SetEnabled(int32_t on) {
    if (on) {
        if (clump && !RwClumpGetWorld(clump) && scene && scene->world) RwWorldAddClump(scene->world, clump);
        enabled = 1;
    } else {
        if (clump && RwClumpGetWorld(clump)) RwWorldRemoveClump(RwClumpGetWorld(clump), clump);
        enabled = 0;
    }
}

// On 0 the caller deletes the zone, and the destructor frees a clump that was already loaded.
int32_t TRIGGER::Create(const char* path) {
    clump = LoadClump(path, 1, 0);
    if (!clump) return 0;
    frame = RwClumpGetFrame(clump);
    if (!frame) return 0;
    std::snprintf(name, sizeof(name), "%s", path);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    collidable = 1;
    visible = 1;
    enabled = 1;
    if (g_LevelIndex == 0 && (TriggerIndex == 0 || TriggerIndex == 1)) {
        RwMatrix* m = RwFrameGetMatrix(frame);
        if (TriggerIndex == 0)
            m->pos.z += LEVEL0_TRIGGER0_Z_SHIFT;
        else
            m->pos.x += LEVEL0_TRIGGER1_X_SHIFT;
        // The matrix was written through its pointer, so the frame has to be told of the change.
        FrameMatrixChanged(frame);
    }
    RwClumpForAllAtomics(clump, HideAtomicCB, nullptr);
    // Taken after the level 0 shift, so it holds the shifted place.
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Trigger %s", path);
    return 1;
}

int32_t TRIGGER::Update(float) {
    if (!enabled || !clump) return 1;
    OBJECT* controlled = LevelLinkControlledObject();
    if (!controlled || !controlled->frame) return 1;
    RwAtomic* zone = nullptr;
    // One atomic stands for the whole zone; a model without any is never touched.
    RwClumpForAllAtomics(clump, FirstAtomicCB, &zone);
    int32_t touched = 0;
    if (zone) {
        RwIntersection query = {};
        query.type = rwINTERSECTSPHERE;
        query.t.sphere.center = RwFrameGetMatrix(controlled->frame)->pos;
        query.t.sphere.radius = TRIGGER_TOUCH_RADIUS;
        RwAtomicForAllIntersections(zone, &query, MarkTouchedCB, &touched);
    }
    if (!touched) {
        // Reset only by the dock the object has just left: a zone it was not in must not wipe the
        // index another dock has set.
        if (inside && dock) LevelLinkSetDockIndex(0);
        inside = 0;
        return 1;
    }
    if (inside) return 1;
    // Set before acting, so staying in the zone does not repeat the prompt or the event.
    inside = 1;
    if (dock) {
        LevelLinkSetDockIndex(TriggerIndex);
        LevelLinkSetHudMessage(0, "Press Action Key to dock");
        LevelLinkSetHudMessage(1, "");
        LevelLinkSetHudMessage(2, "");
        LevelLinkShowHudMessage(DOCK_PROMPT_SECONDS);
        return 1;
    }
    // Zone 3 raises event 103. A result of 0 turns the zone off; any other lets it fire again at
    // the next entry.
    if (LevelLinkOnHitEvent(TriggerIndex + TRIGGER_EVENT_BASE) == 0) SetEnabled(0);
    return 1;
}

namespace {

// Loads the dock's "Park%i.dff" and keeps its frame's matrix; without it the player
// leaves the boat at the dock itself.
void LoadParkMatrix(TRIGGER* dockZone, const char* objectFolder, int32_t n) {
    char path[2048];
    std::snprintf(path, sizeof(path), "%sTriggers\\Park%i.dff", objectFolder, n);
    RwClump* park = LoadClump(path, 1, 0);
    RwFrame* parkFrame = park ? RwClumpGetFrame(park) : nullptr;
    if (!parkFrame) {
        Log("ERROR: Could not load dock park %s", path);
        dockZone->ParkMatrix = *RwFrameGetMatrix(dockZone->frame);
        if (park) RwClumpDestroy(park);
        return;
    }
    SCENE* scene = dockZone->scene;
    if (scene && scene->world) RwWorldAddClump(scene->world, park);
    // Copied by value, because the frame goes away with the clump below.
    dockZone->ParkMatrix = *RwFrameGetWorldMatrix(parkFrame);
    if (RwWorld* world = RwClumpGetWorld(park)) RwWorldRemoveClump(world, park);
    RwClumpDestroy(park);
}

}  // namespace

int CreateTriggerObjects(SCENE* scene, const char* objectFolder) {
    if (!objectFolder) objectFolder = "";
    g_Triggers.Free();
    Log("Loading Trigger Objects");
    char path[2048];
    for (int32_t n = 0; n < TRIGGER_FILE_COUNT; ++n) {
        std::snprintf(path, sizeof(path), "%sTriggers\\Trigger%i.dff", objectFolder, n);
        auto* zone = new TRIGGER(scene);
        // A file that does not load is skipped and the loop goes on to the next number.
        if (!zone->Create(path)) {
            delete zone;
            continue;
        }
        zone->kind = OBJECT_KIND_TRIGGER;
    }
    // Docks continue the triggers' numbering: after 20 loaded triggers the first dock is number
    // 20.
    for (int32_t n = 0; n < DOCK_FILE_COUNT; ++n) {
        std::snprintf(path, sizeof(path), "%sTriggers\\Dock%i.dff", objectFolder, n);
        auto* zone = new TRIGGER(scene);
        if (!zone->Create(path)) {
            delete zone;
            continue;
        }
        zone->kind = OBJECT_KIND_TRIGGER;
        zone->dock = 1;
        // Needs the zone's frame, which stands in when the park file cannot be loaded, so it runs
        // only after Create succeeds.
        LoadParkMatrix(zone, objectFolder, n);
    }
    return 1;
}

/*
 * Tells the player code when the player on foot is within reach of a hidden climbable model. Each
 * file of the "Ladders" folder that loads becomes one object, held in g_Ladders and in the update
 * list. LadderUpdatePassStart has to run before the ladders' Update calls of the same pass: it
 * clears the one near-ladder flag they share, and Update only raises it.
 */
#include "game/level/props/ladder.h"

#include <cstdio>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/link_trigger.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(LADDER, "LADDER", nullptr, OBJECT::StaticType());

PointerArray<LADDER*> g_Ladders(6);

namespace {

constexpr float LADDER_MASS = 10.0f;

}  // namespace

LADDER::LADDER(SCENE* owner) : OBJECT(owner) {
    mass = LADDER_MASS;
    LADDER* self = this;
    g_Ladders.Add(&self);
}

LADDER::~LADDER() { RemoveFromClassList(g_Ladders, this); }

int32_t LADDER::Create(const char* path) {
    clump = path ? LoadClump(path, 1, 0) : nullptr;
    if (!clump || !RwClumpGetFrame(clump)) return 0;
    std::snprintf(name, sizeof(name), "%s", path);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    collidable = 0;
    visible = 1;
    enabled = 1;
    RwClumpForAllAtomics(clump, HideAtomicCB, nullptr);
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created LADDER %s", path);
    return 1;
}

// The atomics are hidden again after the base class has restored the record, so the model stays
// unseen whatever that did to their flags.
int32_t LADDER::Load(const void* record, int32_t reuse) {
    const int32_t loaded = OBJECT::Load(record, reuse);
    if (clump) RwClumpForAllAtomics(clump, HideAtomicCB, nullptr);
    return loaded;
}

int32_t LADDER::Update(float) {
    if (!enabled || !clump) return 1;
    OBJECT* controlled = LevelLinkControlledObject();
    if (!controlled || controlled->kind != OBJECT_KIND_PLAYER || !controlled->frame) return 1;
    RwAtomic* surface = nullptr;
    RwClumpForAllAtomics(clump, FirstAtomicCB, &surface);
    int32_t touched = 0;
    if (surface) {
        // The query goes to the atomic itself and not through the world, as its flags are 0. With
        // a radius of 2.5, a ladder triangle 2.4 units from the player's frame origin is a touch
        // and one at 2.6 is not.
        RwIntersection query = {};
        query.type = rwINTERSECTSPHERE;
        query.t.sphere.center = RwFrameGetMatrix(controlled->frame)->pos;
        query.t.sphere.radius = LADDER_TOUCH_RADIUS;
        RwAtomicForAllIntersections(surface, &query, MarkTouchedCB, &touched);
    }
    // Only a touch is written: the pass start cleared the flag, so one ladder out of reach
    // cannot hide another that the player holds.
    if (touched) LevelLinkSetPlayerNearLadder(1);
    return 1;
}

// Without ladders, or while something other than the player is controlled, the flag keeps its last
// value.
void LadderUpdatePassStart() {
    if (g_Ladders.count == 0) return;
    const OBJECT* controlled = LevelLinkControlledObject();
    if (!controlled || controlled->kind != OBJECT_KIND_PLAYER) return;
    LevelLinkSetPlayerNearLadder(0);
}

namespace {

void CreateLadderFromFile(SCENE* scene, const char* objectFolder, const char* fileName) {
    char path[2048];
    // No separator is added, so objectFolder must end in one: "Objects\" and "a.dff" give
    // "Objects\Ladders\a.dff".
    std::snprintf(path, sizeof(path), "%sLadders\\%s", objectFolder, fileName);
    auto* ladder = new LADDER(scene);
    if (!ladder->Create(path)) {
        // The destructor takes it out of the lists and uncounts it.
        delete ladder;
        Log("Failed to create LADDER %s", path);
        return;
    }
    ladder->kind = OBJECT_KIND_LADDER;
}

}  // namespace

int CreateLADDERObjects(SCENE* scene, const char* objectFolder) {
    if (!objectFolder) objectFolder = "";
    Log("Loading LADDER Objects");
    // Each constructor adds its ladder to this list, so it has to be emptied before the scan and
    // not after.
    g_Ladders.Free();
    ScanAndCreate(objectFolder, "Ladders\\", "CreateLADDERObjects:Could not find any Models at %s",
                  [&](const char* fileName) { CreateLadderFromFile(scene, objectFolder, fileName); });
    return 1;
}

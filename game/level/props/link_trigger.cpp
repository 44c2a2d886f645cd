/*
 * Sends the player to another level when the controlled object's box meets a fixed zone.
 * CreateLinkTriggers tries one model per level number; Create measures it once into a world box
 * and leaves the link closed, and the loader then opens it. From there on SetEnabled is the
 * switch: it moves the clump in or out of the world and sets the flag that Update checks before it
 * tests for overlap.
 */
#include "game/level/props/link_trigger.h"

#include <cstdio>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(LINKTRIGGER, "LINKTRIGGER", nullptr, OBJECT::StaticType());

PointerArray<LINKTRIGGER*> g_LinkTriggers(6);

namespace {

constexpr float ZONE_MASS = 10.0f;

}  // namespace

RwAtomic* HideAtomicCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, 0);
    return atomic;
}

LINKTRIGGER::LINKTRIGGER(SCENE* owner) : OBJECT(owner), classIndex(-1), targetLevel(0) {
    mass = ZONE_MASS;
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    LINKTRIGGER* self = this;
    // Add returns the new count, so the first link gets 1 - 1 = 0, and a failed add, which returns
    // 0, gives -1.
    classIndex = g_LinkTriggers.Add(&self) - 1;
}

LINKTRIGGER::~LINKTRIGGER() {
    RemoveFromClassList(g_LinkTriggers, this);
    if (clump) {
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        RwClumpDestroy(clump);
        // The base destructor still runs after this one; cleared pointers keep it from reaching
        // the destroyed clump.
        clump = nullptr;
        frame = nullptr;
    }
    Log("Destroyed LINKTRIGGER Object %i", listIndex);
}

// The world test before each add or remove lets callers repeat a state without adding the clump
// twice or removing it when it is already out.
void LINKTRIGGER::SetEnabled(int32_t on) {
    if (on) {
        if (clump && !RwClumpGetWorld(clump) && scene && scene->world) RwWorldAddClump(scene->world, clump);
        visible = 1;
        enabled = 1;
    } else {
        if (clump && RwClumpGetWorld(clump)) RwWorldRemoveClump(RwClumpGetWorld(clump), clump);
        visible = 0;
        enabled = 0;
    }
}

int32_t LINKTRIGGER::Create(const char* folderName, const char* linkName, int32_t level) {
    targetLevel = level;
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s.dff", folderName, linkName);
    clump = LoadClump(path, 1, 0);
    if (!clump) {
        Log("ERROR: Could not create clump %s", path);
        return 0;
    }
    std::snprintf(name, sizeof(name), "%s", folderName);
    std::snprintf(folder, sizeof(folder), "%s", linkName);
    frame = RwClumpGetFrame(clump);
    if (!frame) {
        Log("ERROR: Could not create clump %s", path);
        return 0;
    }
    // The raise has to come before the box is measured. The matrix is edited in place, so the
    // frame must be told, or its world matrix would keep the old height.
    if (level == LINK_RAISED_LEVEL) {
        RwFrameGetMatrix(frame)->pos.y += LINK_RAISED_BY;
        FrameMatrixChanged(frame);
    }
    RwClumpForAllAtomics(clump, HideAtomicCB, nullptr);
    ResetBox(&bbox);
    SetEnabled(1);
    BoxGrowth growth = {&bbox, 0};
    RwClumpForAllAtomics(clump, AddAtomicToWorldBBoxCB, &growth);
    if (!growth.first) {
        // A zone without vertices would keep the empty box, which overlaps everything.
        Log("ERROR: Could not create clump %s", path);
        SetEnabled(0);
        return 0;
    }
    // The box is stretched in height only: a zone from y 42 to 45 becomes 22 to 95, while its
    // sides stay as measured.
    bbox.inf.y -= LINK_BOX_BELOW;
    bbox.sup.y += LINK_BOX_ABOVE;
    LogVector("Inf ", &bbox.inf.x);
    LogVector("Sup ", &bbox.sup.x);
    SetEnabled(0);
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created LINKTRIGGER %s", linkName);
    return 1;
}

// The link stays enabled after a hit, so the request is made again on each update for as long as
// the boxes overlap.
int32_t LINKTRIGGER::Update(float dt) {
    if (!enabled) return 1;
    RwBBox box;
    if (!ObjectWorldBox(LevelLinkControlledObject(), &box)) return 1;
    if (BoxesOverlap(&box, &bbox)) {
        Log("HitLink %i", targetLevel);
        LevelLinkGoToLevel(dt, targetLevel);
    }
    return 1;
}

int CreateLinkTriggers(SCENE* scene, const char* objectFolder) {
    g_LinkTriggers.Free();
    Log("Loading LINKTRIGGER Objects");
    for (int32_t n = 0; n < LINK_LEVEL_COUNT; ++n) {
        char folderName[1024], linkName[32];
        std::snprintf(folderName, sizeof(folderName), "%sLinks\\", objectFolder ? objectFolder : "");
        std::snprintf(linkName, sizeof(linkName), "Level%i", n);
        auto* link = new LINKTRIGGER(scene);
        // A level number without a model file fails here and simply gets no link; the loop goes on
        // with the next number.
        if (!link->Create(folderName, linkName, n)) {
            // The destructor takes it out of g_ObjectList and g_LinkTriggers.
            delete link;
            continue;
        }
        link->kind = OBJECT_KIND_LINKTRIGGER;
        link->SetEnabled(1);
    }
    return 1;
}

void EnableLinkTrigger(int32_t level, int32_t on) {
    for (int i = 0; i < g_LinkTriggers.count; ++i) {
        LINKTRIGGER* link = g_LinkTriggers.data[i];
        if (link && link->targetLevel == level) {
            link->SetEnabled(on);
            return;
        }
    }
}

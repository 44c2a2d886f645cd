/*
 * Keeps point lights attached to their owners' frames and moves them in and out of the scene's
 * world as the owners' flags change. AddLight makes a record, Update compares flags with world
 * membership, and the Remove methods undo both. Flags and frames belong to the owners and must
 * stay valid as long as a record refers to them.
 */
#include "game/level/dynamic_light_manager.h"

#include <new>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/scene.h"

DynamicLightManager::DynamicLightManager(SCENE* owner) : scene(owner), records(6) {}

DynamicLightManager::~DynamicLightManager() { RemoveAll(); }

// If the engine cannot make the light, the record is still stored and the answer is 1; Update then
// skips it.
int32_t DynamicLightManager::AddLight(RwFrame* frame, const float colour[4], int32_t* ownerFlag, int32_t) {
    auto* record = new (std::nothrow) DynamicLight{ownerFlag, nullptr, frame};
    if (!record) return 0;
    record->light = RwLightCreate(rwLIGHTPOINT);
    if (record->light) {
        if (colour) {
            const RwRGBAReal c = {colour[0], colour[1], colour[2], colour[3]};
            RwLightSetColor(record->light, &c);
        }
        if (frame) RwLightSetFrame(record->light, frame);
        RwLightSetFlags(record->light, rwLIGHTFLAGATOMICS | rwLIGHTFLAGSECTORS);
        RwLightSetRadius(record->light, DYNAMIC_LIGHT_RADIUS);
        // Marks the frame as changed so that the newly attached light picks up its position.
        if (frame) RwFrameMarkDirty(frame);
    }
    // The light is not in a world yet, so on failure it can be destroyed without being removed
    // first.
    if (!records.Add(&record)) {
        if (record->light) RwLightDestroy(record->light);
        delete record;
        return 0;
    }
    // A set flag takes effect at once; otherwise Update adds the light later. A record without a
    // flag is never put into the world.
    if (record->light && ownerFlag && *ownerFlag && scene && scene->world) RwWorldAddLight(scene->world, record->light);
    return 1;
}

void DynamicLightManager::Update(float) {
    for (int i = records.count - 1; i >= 0; --i) {
        DynamicLight* record = records.data[i];
        if (!record || !record->light || !record->ownerFlag) continue;
        // The light's own world serves as the record of its state, so no previous flag value is
        // kept and repeated calls change nothing.
        RwWorld* world = RwLightGetWorld(record->light);
        if (*record->ownerFlag && !world) {
            if (scene && scene->world) RwWorldAddLight(scene->world, record->light);
        } else if (!*record->ownerFlag && world) {
            RwWorldRemoveLight(world, record->light);
        }
    }
}

namespace {

void DestroyRecord(DynamicLight* record) {
    if (record->light) {
        if (RwWorld* world = RwLightGetWorld(record->light)) {
            Log("Removing light from world");
            if (RwWorldRemoveLight(world, record->light))
                Log("Light removed successfully");
            else
                Log("invalid light");
        }
        Log("NULLing frame");
        // Detached before destruction, so the frame must still exist here; this is why owners call
        // RemoveLightsOf before freeing it.
        RwLightSetFrame(record->light, nullptr);
        RwLightDestroy(record->light);
    }
    delete record;
}

}  // namespace

void DynamicLightManager::RemoveAll() {
    while (records.count > 0) {
        // TakeAt shortens the list, which is what ends the loop.
        DynamicLight* record = records.TakeAt(0);
        if (record) DestroyRecord(record);
    }
    Log("Dynamic light destroy complete");
}

void DynamicLightManager::RemoveLightsOf(RwFrame* frame) {
    // Walks backwards so that removing an entry does not disturb those still to be visited.
    for (int i = records.count - 1; i >= 0; --i) {
        DynamicLight* record = records.data[i];
        if (record && record->frame == frame) {
            records.RemoveAt(i);
            DestroyRecord(record);
        }
    }
}

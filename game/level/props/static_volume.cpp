/*
 * Gives an object's model a box in the physics simulation, present only while the controlled
 * object is close. CreateStaticVolume measures the model and makes the box outside the universe;
 * repeated UpdateStaticVolume calls then put it in or take it out by distance. The update never
 * moves the box, so PlaceStaticVolume has to run again when the object's frame moves. The
 * inUniverse flag ties the adding, the removal and the destruction together.
 */
#include "game/level/props/static_volume.h"

#include <cmath>
#include <cstring>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"

namespace {

RwpUniverse* UniverseOf(const OBJECT* object) { return object->scene ? object->scene->universe : nullptr; }

}  // namespace

RwpMatrix ToPhysicsMatrix(const RwMatrix& m) {
    RwpMatrix out = {};
    out.right = {m.right.x, m.right.y, m.right.z};
    out.up = {m.up.x, m.up.y, m.up.z};
    out.at = {m.at.x, m.at.y, m.at.z};
    out.pos = {m.pos.x, m.pos.y, m.pos.z};
    return out;
}

// Expects out to hold no volume: an earlier one would be overwritten without being freed.
int32_t CreateStaticVolume(OBJECT* object, StaticVolume* out) {
    ResetBox(&object->bbox);
    if (!GrowBoxOverClump(object->clump, &object->bbox)) return 0;
    object->extents[0] = std::fabs(object->bbox.sup.x - object->bbox.inf.x);
    object->extents[1] = std::fabs(object->bbox.sup.y - object->bbox.inf.y);
    object->extents[2] = std::fabs(object->bbox.sup.z - object->bbox.inf.z);
    // With x from -2 to 2 the extent is 4 and the half size 2.
    const RwpV3d half = {object->extents[0] * 0.5f, object->extents[1] * 0.5f, object->extents[2] * 0.5f};
    out->volume = RwpBoxCreate(&half);
    if (!out->volume) return 0;
    RwpVolumeSetRestitution(out->volume, STATIC_VOLUME_RESTITUTION);
    RwpVolumeSetFriction(out->volume, STATIC_VOLUME_FRICTION);
    out->inUniverse = 0;
    PlaceStaticVolume(object, out);
    return 1;
}

void PlaceStaticVolume(OBJECT* object, StaticVolume* volume) {
    if (!volume->volume || !object->frame) return;
    const RwpMatrix transform = ToPhysicsMatrix(*RwFrameGetWorldMatrix(object->frame));
    RwpVolumeSetTransform(volume->volume, &transform);
}

void UpdateStaticVolume(OBJECT* object, StaticVolume* volume) {
    OBJECT* controlled = LevelLinkControlledObject();
    RwpUniverse* universe = UniverseOf(object);
    // Without a controlled object the volume stays as it is, in or out.
    if (!volume->volume || !universe || !controlled || !controlled->frame || !object->frame) return;
    const RwV3d& near = RwFrameGetMatrix(controlled->frame)->pos;
    // A refused add leaves inUniverse at 0, so the next update within range tries again.
    if (IsWithinDistance(&RwFrameGetMatrix(object->frame)->pos, &near, STATIC_VOLUME_RANGE)) {
        // The universe holds a limited number of static volumes: the flag follows the add.
        if (!volume->inUniverse && RwpUniverseAddVolume(universe, volume->volume, 0)) volume->inUniverse = 1;
    } else {
        RemoveStaticVolume(object, volume);
    }
}

// The flag is cleared even without a universe, and a repeated call does nothing more.
void RemoveStaticVolume(OBJECT* object, StaticVolume* volume) {
    RwpUniverse* universe = UniverseOf(object);
    if (volume->volume && volume->inUniverse && universe) RwpUniverseRemoveVolume(universe, volume->volume);
    volume->inUniverse = 0;
}

void DestroyStaticVolume(OBJECT* object, StaticVolume* volume) {
    // Removal comes first, or the universe would keep a pointer to a freed volume.
    RemoveStaticVolume(object, volume);
    if (volume->volume) RwpVolumeDestroy(volume->volume);
    volume->volume = nullptr;
}

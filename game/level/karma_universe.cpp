/*
 * Empties a physics universe at teardown: first the world's joints, then its objects, then the
 * universe's volumes. Each kind is gathered into a vector before any of it is destroyed, and the
 * callbacks return their item so that the walk goes on.
 */
#include "game/level/karma_universe.h"

#include <vector>

#include "app/log.h"
#include "engine/core/rw_memory.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

namespace {

// The data pointer must be a std::vector<T*> of the same T, since the cast cannot check it.
template <class T>
void* Collect(void* item, void* data) {
    static_cast<std::vector<T*>*>(data)->push_back(static_cast<T*>(item));
    return item;
}

RwpJoint* CollectJoint(RwpJoint* joint, void* data) {
    static_cast<std::vector<RwpJoint*>*>(data)->push_back(joint);
    return joint;
}

RwpVolume* CollectVolume(RwpVolume* volume, void* data) {
    static_cast<std::vector<RwpVolume*>*>(data)->push_back(volume);
    return volume;
}

}  // namespace

void ClearKarmaUniverse(RwpUniverse* universe) {
    if (!universe) return;
    RwpWorld* world = RwpUniverseGetWorld(universe);
    if (world) {
        // Collected first: the walks must not see their lists change under them.
        std::vector<RwpJoint*> joints;
        RwpWorldForEachJoint(world, CollectJoint, &joints);
        // Joints go first because they tie bodies together; destroying the bodies earlier would
        // leave joints pointing at freed ones.
        for (RwpJoint* joint : joints) {
            RwpWorldRemoveJoint(world, joint);
            RwpJointDestroy(joint);
        }
        std::vector<void*> objects;
        RwpWorldForEachObject(world, Collect<void>, &objects);
        for (void* object : objects) {
            // Relies on each object starting with its 16-bit type; the matching destroy function
            // is chosen from it.
            const uint16_t type = *static_cast<const uint16_t*>(object);
            if (type == rwpOBJECTBODY) {
                RwpBodyDestroy(static_cast<RwpBody*>(object));
            } else if (type == rwpOBJECTCAR) {
                RwpCarDestroy(static_cast<RwpCar*>(object));
            } else if (type == rwpOBJECTRAGDOLL) {
                RwpRagdollDestroy(object);
            } else {
                Log("ClearKarmaUniverse: unknown object type %i removed", static_cast<int>(type));
                RwpWorldRemoveObject(world, object);
            }
        }
    }
    // Outside the world test, because volumes hang on the universe and need clearing even when it
    // has no world.
    std::vector<RwpVolume*> volumes;
    RwpUniverseForEachVolume(universe, CollectVolume, &volumes);
    for (RwpVolume* volume : volumes) {
        RwpUniverseRemoveVolume(universe, volume);
        RwpVolumeDestroy(volume);
    }
}

// The answer is a constant 1 and says nothing about the block.
int32_t EngineMemFree(void* block) {
    RwFree(block);
    return 1;
}

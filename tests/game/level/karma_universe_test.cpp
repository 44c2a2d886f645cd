/*
 * Fills a physics universe with two bodies in its world and one static volume, calls
 * ClearKarmaUniverse, and counts what is left by walking both collections with callbacks. The
 * universe and its world outlive the clearing, so they can still be walked and then destroyed.
 */
#include <gtest/gtest.h>

#include "game/level/karma_universe.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"

namespace {

// Counts through the data pointer and returns the object, since a null result would end the walk
// early.
void* CountObject(void* object, void* data) {
    ++*static_cast<int*>(data);
    return object;
}

RwpVolume* CountVolume(RwpVolume* volume, void* data) {
    ++*static_cast<int*>(data);
    return volume;
}

TEST(KarmaUniverseTest, ClearEmptiesObjectsAndStaticVolumes) {
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpBodyAddToParams(&params, 8, 8);
    RwpUniverseParamsSetVolumes(&params, 4);
    const RwpBBox bounds = {{100, 100, 100}, {-100, -100, -100}};
    RwpUniverse* universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    ASSERT_NE(universe, nullptr);
    RwpWorld* world = RwpUniverseGetWorld(universe);
    for (int i = 0; i < 2; ++i) {
        RwpBodyDef* def = RwpBodyDefCreate();
        RwpSphereInit(&def->volume, 1.0f);
        ASSERT_TRUE(RwpBodyDefComputeMass(def, 1.0f, 0));
        RwpBody* body = RwpBodyCreate(def);
        // The body is made from the def first; the loop then gives up its own hold on the def.
        RwpBodyDefRelease(def);
        ASSERT_TRUE(RwpWorldAddObject(world, body, -1, 7));
    }
    const RwpV3d half = {1, 1, 1};
    ASSERT_TRUE(RwpUniverseAddVolume(universe, RwpBoxCreate(&half), 0));
    ClearKarmaUniverse(universe);
    int objects = 0, volumes = 0;
    RwpWorldForEachObject(world, CountObject, &objects);
    RwpUniverseForEachVolume(universe, CountVolume, &volumes);
    EXPECT_EQ(objects, 0);
    EXPECT_EQ(volumes, 0);
    ClearKarmaUniverse(nullptr);
    RwpUniverseDestroy(universe);
    EXPECT_EQ(EngineMemFree(nullptr), 1);
}

}  // namespace

/*
 * Drives a DynamicLightManager through adding lights, updating, dropping one owner's lights and
 * tearing down, and reads the outcome from the world each RwLight is in. AddLight is given the
 * address of an integer kept by the caller: non-zero puts the light into the scene's main world,
 * zero keeps it out. A later change to that integer takes effect at the next Update.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/dynamic_light_manager.h"
#include "level_fixture.h"

namespace {

using DynamicLightTest = LevelTest;

TEST_F(DynamicLightTest, LightsFollowTheirOwnersFlags) {
    RwFrame* lamp = RwFrameCreate();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    int32_t lit = 0, on = 1;
    auto* manager = new DynamicLightManager(&scene_);
    ASSERT_EQ(manager->AddLight(lamp, red, &lit, 0), 1);
    ASSERT_EQ(manager->AddLight(lamp, red, &on, 0), 1);
    RwLight* dark = manager->records.data[0]->light;
    RwLight* bright = manager->records.data[1]->light;
    EXPECT_FLOAT_EQ(RwLightGetRadius(dark), 15.0f);
    EXPECT_EQ(RwLightGetType(dark), rwLIGHTPOINT);
    EXPECT_EQ(RwLightGetFlags(dark), rwLIGHTFLAGATOMICS | rwLIGHTFLAGSECTORS);
    EXPECT_EQ(RwLightGetWorld(dark), nullptr);
    EXPECT_EQ(RwLightGetWorld(bright), scene_.world);
    // The manager watches the variable itself, but writing it moves nothing: dark joins the world
    // only in the Update two lines down.
    lit = 1;
    EXPECT_EQ(RwLightGetWorld(dark), nullptr);
    manager->Update(0.0f);
    EXPECT_EQ(RwLightGetWorld(dark), scene_.world);
    on = 0;
    manager->Update(0.0f);
    EXPECT_EQ(RwLightGetWorld(bright), nullptr);
    delete manager;
    EXPECT_TRUE(LogHas("Dynamic light destroy complete"));
    EXPECT_TRUE(LogHas("Light removed successfully"));
    RwFrameDestroy(lamp);
}

TEST_F(DynamicLightTest, AnOwnersLightsGoBeforeItsFrame) {
    RwFrame* lamp = RwFrameCreate();
    RwFrame* other = RwFrameCreate();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    int32_t on = 1;
    DynamicLightManager manager(&scene_);
    manager.AddLight(lamp, red, &on, 0);
    manager.AddLight(other, red, &on, 0);
    // The lights are dropped while lamp still exists, and only then is the frame destroyed; the
    // Update below runs over the one record left, which hangs on other.
    manager.RemoveLightsOf(lamp);
    RwFrameDestroy(lamp);
    ASSERT_EQ(manager.records.count, 1);
    EXPECT_EQ(manager.records.data[0]->frame, other);
    manager.Update(0.0f);
    manager.RemoveAll();
    RwFrameDestroy(other);
}

}  // namespace

/*
 * Writes small model files into the level's Lights folder and checks which of them become entries
 * of g_LightObjects and how those lights are set up. CreateLightObjects scans the folder and skips
 * files by name, CreateLightObject handles a single file, and CreateObjects reaches the lights
 * only at a high enough g_DetailLevel. The list is global, so it is emptied by DestroyLightObjects
 * or OBJECT::DestroyAll.
 */
#include <gtest/gtest.h>

#include "app/type_record.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/light_objects.h"
#include "level_fixture.h"
#include "support/level_object_models.h"

namespace {

using LightObjectsTest = LevelTest;

TEST_F(LightObjectsTest, FilesNamedWithCapitalSunAreSkipped) {
    for (const char* name : {"Sun.dff", "MySunLamp.dff", "sun.dff", "lamp.dff"})
        ASSERT_TRUE(WriteLampLights(LevelPath(std::string("Lights/") + name)));
    // The name test is case-sensitive and matches anywhere: Sun.dff and MySunLamp.dff drop out,
    // sun.dff stays. The result 1 is not a count, as two lights are made.
    EXPECT_EQ(CreateLightObjects(&scene_, LevelFolder().c_str()), 1);
    ASSERT_EQ(g_LightObjects.count, 2);
    EXPECT_TRUE(LogHas("Created Light Object " + GamePath("Lights/sun.dff")));
    EXPECT_TRUE(LogHas("Created Light Object " + GamePath("Lights/lamp.dff")));
    EXPECT_FALSE(LogHas("MySunLamp"));
    for (int i = 0; i < g_LightObjects.count; ++i) {
        RwLight* light = g_LightObjects.data[i];
        EXPECT_EQ(RwLightGetWorld(light), scene_.world);
        EXPECT_EQ(RwLightGetFlags(light), rwLIGHTFLAGATOMICS);
        // The light stands where the model's root stood, not at its child frame.
        const RwV3d pos = RwFrameGetMatrix(RwLightGetFrame(light))->pos;
        EXPECT_FLOAT_EQ(pos.x, 4.0f);
        EXPECT_FLOAT_EQ(pos.y, 3.0f);
        EXPECT_FLOAT_EQ(pos.z, 0.0f);
        EXPECT_EQ(RwLightGetType(light), rwLIGHTPOINT);
    }
    EXPECT_EQ(DestroyLightObjects(), 1);
    EXPECT_EQ(g_LightObjects.count, 0);
}

TEST_F(LightObjectsTest, TwoLightsGiveOneObjectAndBadFilesAreSkipped) {
    ASSERT_TRUE(WriteTwoLights(LevelPath("Lights/pair.dff")));
    ASSERT_TRUE(WriteCrateModel(LevelPath("Lights/nolight.dff")));
    tree_.WriteFile("Levels/Level1/Lights/broken.dff", "not a model");
    CreateLightObjects(&scene_, LevelFolder().c_str());
    // Three files leave one entry: pair.dff adds a single light although it holds two, and the
    // other two files add none.
    EXPECT_EQ(g_LightObjects.count, 1);
    EXPECT_EQ(CreateLightObject(&scene_, GamePath("Lights/nolight.dff").c_str()), 0);
    EXPECT_EQ(CreateLightObject(&scene_, GamePath("Lights/broken.dff").c_str()), 0);
    DestroyLightObjects();
}

TEST_F(LightObjectsTest, AnEmptyFolderIsLoggedAndLowDetailMakesNone) {
    const std::string pattern = LevelFolder() + "Lights\\*.dff";
    // Finding no models still answers 1; only the log line tells the difference.
    EXPECT_EQ(CreateLightObjects(&scene_, LevelFolder().c_str()), 1);
    EXPECT_TRUE(LogHas("CreateLightObjects:Could not find any Models at " + pattern));
    ASSERT_TRUE(WriteLampLights(LevelPath("Lights/lamp.dff")));
    // The same lamp.dff gives no light at detail 0 or 1 and one light at detail 2, so the level
    // alone decides.
    for (int detail : {0, 1}) {
        g_DetailLevel = detail;
        CreateObjects(&scene_, LevelFolder().c_str());
        EXPECT_EQ(g_LightObjects.count, 0) << detail;
    }
    g_DetailLevel = 2;
    CreateObjects(&scene_, LevelFolder().c_str());
    EXPECT_EQ(g_LightObjects.count, 1);
    OBJECT::DestroyAll();
    EXPECT_EQ(g_LightObjects.count, 0);
}

TEST_F(LightObjectsTest, TypeRecordHangsBelowObject) {
    TypeRecord* record = LightObjectType();
    EXPECT_STREQ(record->name, "LIGHTOBJECT");
    EXPECT_EQ(record->IsKindOf(OBJECT::StaticType()), 2);
    EXPECT_EQ(record->factory, nullptr);
}

}  // namespace

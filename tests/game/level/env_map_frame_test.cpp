/*
 * Gives a material each of four effects in turn and checks that SetMaterialEnvMapFrame hands
 * g_EnvMapFrame only to those with an environment map, returning the material either way.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/rw_material.h"
#include "game/level/ambient_manager.h"
#include "game/level/env_map_frame.h"
#include "level_fixture.h"

namespace {

using EnvMapTest = LevelTest;

TEST_F(EnvMapTest, OnlyEnvironmentMappedMaterialsFollowTheFrame) {
    ScopedValue<RwFrame*> saved(g_EnvMapFrame);
    RwFrame* sun = RwFrameCreate();
    g_EnvMapFrame = sun;
    for (RwUInt32 effect : {1u, 2u, 3u, 4u}) {
        RwMaterial* material = RwMaterialCreate();
        ASSERT_NE(RwMatFXMaterialSetEffects(material, effect), nullptr);
        EXPECT_EQ(SetMaterialEnvMapFrame(material, nullptr), material);
        // Effects 2 and 3 must report sun as their frame; for 1 and 4 the getter must answer
        // something else.
        const bool mapped = effect == 2 || effect == 3;
        EXPECT_EQ(RwMatFXMaterialGetEnvMapFrame(material) == sun, mapped) << effect;
        RwMaterialDestroy(material);
    }
    RwFrameDestroy(sun);
}

}  // namespace

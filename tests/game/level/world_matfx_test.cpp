/*
 * Covers the world's material effects pipeline and the log lines that name a material's effect.
 * Creating the pipeline changes a global texture setting, so the first test saves and restores it.
 * The second runs each effect through the logger, then a material without one.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "game/level/world_matfx.h"
#include "level_fixture.h"

namespace {

using WorldMatFXTest = LevelTest;

TEST_F(WorldMatFXTest, PipelineTurnsMipmappingOffForGood) {
    const RwBool saved = RwTextureGetMipmapping();
    // Switched on first, so that the false read below can only come from creating the pipeline.
    RwTextureSetMipmapping(TRUE);
    RwPipeline* pipeline = CreateWorldMatFXPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_FALSE(RwTextureGetMipmapping());
    // A sector without effects keeps the engine's own pipeline.
    RwWorldForAllWorldSectors(
        scene_.world,
        [](RwWorldSector* sector, void* p) -> RwWorldSector* {
            // The lambda captures nothing, as a plain callback needs, so the pipeline arrives
            // through p. Returning the sector keeps the walk going; null would end it.
            RwPipeline* before = sector->pipeline;
            SetupWorldMatFXSector(sector, p);
            EXPECT_EQ(sector->pipeline, before);
            return sector;
        },
        pipeline);
    DestroyWorldMatFXPipeline(pipeline);
    RwTextureSetMipmapping(saved);
}

TEST_F(WorldMatFXTest, MaterialEffectsAreLoggedByName) {
    struct Case {
        RwUInt32 effect;
        const char* line;
    } cases[] = {{1, "Found Bump Map"},
                 {2, "Found Enviornment Map"},
                 {3, "Found Enviornment + Bump Map"},
                 {4, "Found Dual pass"}};
    for (const Case& c : cases) {
        // Emptied for each case, so a line logged for an earlier effect cannot satisfy this one.
        log_.Clear();
        RwMaterial* material = RwMaterialCreate();
        RwMatFXMaterialSetEffects(material, c.effect);
        EXPECT_EQ(LogWorldMaterialEffect(material, nullptr), material);
        EXPECT_TRUE(LogHas(c.line)) << c.line;
        RwMaterialDestroy(material);
    }
    log_.Clear();
    // A fresh material has no effect set and must leave the log empty.
    RwMaterial* plain = RwMaterialCreate();
    LogWorldMaterialEffect(plain, nullptr);
    EXPECT_TRUE(log_.Lines().empty());
    RwMaterialDestroy(plain);
}

}  // namespace

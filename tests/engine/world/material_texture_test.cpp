#include <gtest/gtest.h>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "model_fixture.h"
#include "support/stream_bytes.h"

namespace {

// The world's engine with the texture module in the table.
struct TexturedModelEngine {
    TexturedModelEngine() : registered(RwTextureModuleRegister()) {}
    ~TexturedModelEngine() { RwEngineUnregisterModule(rwID_TEXTUREMODULE); }
    // Copying is forbidden because the destructor of a copy would unregister the module a second
    // time.
    TexturedModelEngine(const TexturedModelEngine&) = delete;
    TexturedModelEngine& operator=(const TexturedModelEngine&) = delete;
    bool registered;
};

}  // namespace

TEST(MaterialTexture, MaterialsHoldTheTextureModulesTexturesWhileItIsOpen) {
    TexturedModelEngine module;
    ASSERT_TRUE(module.registered);
    {
        // The inner scope closes the engine while the module is still registered, so the last
        // check below sees the state after closing.
        ModelEngine engine;
        ASSERT_TRUE(engine.started);
        EXPECT_EQ(RwMaterialGetTextureFunctions(), RwMaterialGetEngineTextureFunctions());
        RwTexture* wood =
            RwTexDictionaryAddTexture(RwTexDictionaryGetCurrent(), RwTextureSetName(RwTextureCreate(nullptr), "wood"));
        wood->filterMode = rwFILTERLINEAR;
        RwMaterial* m = RwMaterialCreate();
        RwMaterialSetTexture(m, wood);
        // One reference stays with the dictionary's texture and one belongs to the material.
        EXPECT_EQ(RwTextureGetRefCount(wood), 2);
        const std::vector<RwUInt8> bytes = Written([&](RwStream* s) { RwMaterialStreamWrite(m, s); });
        RwMaterialDestroy(m);
        EXPECT_EQ(RwTextureGetRefCount(wood), 1);

        // Read back, the material finds the dictionary's texture by name.
        RwMaterial* read = ReadBytes<RwMaterial>(bytes, [](RwStream* s) -> RwMaterial* {
            if (!RwStreamFindChunk(s, rwCHUNKMATERIAL, nullptr, nullptr)) return nullptr;
            return RwMaterialStreamRead(s);
        });
        ASSERT_NE(read, nullptr);
        // The stream carries the name, not the object, so getting the same pointer proves that the
        // lookup found the existing texture.
        EXPECT_EQ(read->texture, wood);
        EXPECT_EQ(RwTextureGetRefCount(wood), 2);
        RwMaterialDestroy(read);
    }
    // Without the module open, the stand-in serves again.
    EXPECT_NE(RwMaterialGetTextureFunctions(), RwMaterialGetEngineTextureFunctions());
}

// The effect callbacks of the skin vertex-shader path: the generator effect each
// material asks for, and the shader a dual material's mesh keeps or takes.
#include "engine/plugins/matfx/rw_matfx_skin_vs.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "matfx_fixture.h"
#include "tests/engine/world/d3d9/d3d9_world_fixture.h"

namespace {

// Checks which vertex-shader effect a material asks for and which shader and constants its mesh is
// drawn with. The first test compares callback results with a table and with the shader cache. The
// other two render an atomic once so that instanced mesh data exists, put a shader into the mesh
// by hand, call the mesh render callback directly and look at what it left on the mesh or the
// device. The descriptor built here has to agree with the geometry's texture set count, since the
// effect depends on it.
constexpr RwD3D9VSDesc kPrelit = 1u << 20;
// The set count goes in from bit 12 up, beside the prelit bit 20 and bit 24. WithUVSets(2) gives
// 0x100000 | 0x2000 | 0x1000000 = 0x1102000.
RwD3D9VSDesc WithUVSets(RwUInt32 sets) { return kPrelit | sets << 12 | 1u << 24; }  // linear fog kept

// Owns the materials made through Material() and destroys them before the base fixture is torn
// down, so their texture references are given back first.
class MatFXSkinVS : public MatFXTest {
protected:
    void SetUp() override {
        MatFXTest::SetUp();
        // GoogleTest still runs TearDown after a skip in SetUp, so the clean-up has to cope with
        // an empty material list.
        if (!Start()) GTEST_SKIP() << "no window";
    }
    void TearDown() override {
        for (RwMaterial* m : materials_)
            RwMaterialDestroy(m);
        MatFXTest::TearDown();
    }
    RwMaterial* Material(RwUInt32 type) {
        RwMaterial* m = RwMaterialCreate();
        RwMatFXMaterialSetEffects(m, type);
        materials_.push_back(m);
        return m;
    }
    RwTexture* Plain(const char* name) {
        return MakeTexture(name, 4, 4, [](int, int) { return RwRGBA{9, 9, 9, 255}; });
    }
    std::vector<RwMaterial*> materials_;
};

TEST_F(MatFXSkinVS, MaterialsAskTheGeneratorForTheirEffect) {
    RwTexture* flat = Plain("flat");
    RwTexture* cube = Plain("cube");
    // Only the flag on the raster's extension changes; the pixels stay those of a flat texture.
    // That is enough here because nothing is drawn with it.
    RwD3D9RasterGetExtension(RwTextureGetRaster(cube))->cube = 1;  // read as a cube map
    struct Case {
        const char* what;
        RwUInt32 type;
        RwTexture* env;
        RwUInt32 uvSets;
        RwUInt32 effect;
    };
    // Bump needs at least one UV set and drops out without one, while the environment part stays.
    // An environment without a texture drops out in the same way. Dual alone asks for no generator
    // effect, and with a transform only the transform is asked for.
    const Case cases[] = {
        {"no effect", rwMATFXEFFECTNULL, nullptr, 1, rwMATFXVSNONE},
        {"bump", rwMATFXEFFECTBUMPMAP, nullptr, 1, rwMATFXVSBUMP},
        {"bump without UV sets", rwMATFXEFFECTBUMPMAP, nullptr, 0, rwMATFXVSNONE},
        {"sphere map", rwMATFXEFFECTENVMAP, flat, 1, rwMATFXVSENVSPHERE},
        {"cube map", rwMATFXEFFECTENVMAP, cube, 0, rwMATFXVSENVCUBE},
        {"environment without texture", rwMATFXEFFECTENVMAP, nullptr, 1, rwMATFXVSNONE},
        {"bump and sphere map", rwMATFXEFFECTBUMPENVMAP, flat, 1, rwMATFXVSBUMPENVSPHERE},
        {"bump and sphere map without UV sets", rwMATFXEFFECTBUMPENVMAP, flat, 0, rwMATFXVSENVSPHERE},
        {"bump and cube map", rwMATFXEFFECTBUMPENVMAP, cube, 2, rwMATFXVSBUMPENVCUBE},
        {"bump and cube map without UV sets", rwMATFXEFFECTBUMPENVMAP, cube, 0, rwMATFXVSENVCUBE},
        {"bump and no environment texture", rwMATFXEFFECTBUMPENVMAP, nullptr, 1, rwMATFXVSBUMP},
        {"dual", rwMATFXEFFECTDUAL, nullptr, 2, rwMATFXVSNONE},
        {"transform", rwMATFXEFFECTUVTRANSFORM, nullptr, 1, rwMATFXVSUVTRANSFORM},
        {"transform and dual", rwMATFXEFFECTDUALUVTRANSFORM, nullptr, 2, rwMATFXVSUVTRANSFORM},
    };
    for (const Case& c : cases) {
        RwMaterial* m = Material(c.type);
        RwMatFXMaterialData* data = RwMatFXMaterialGetData(m);
        // The combined type keeps bump in slot 0 and the environment in slot 1; the plain
        // environment type uses slot 0.
        const int envSlot = c.type == rwMATFXEFFECTBUMPENVMAP ? 1 : 0;
        // The slot owns a reference of its own, which goes when the material is destroyed.
        if (c.env != nullptr) data->slots[envSlot].envTexture = RwTextureAddRef(c.env);
        // 63u << 26 sets the top six bits, 0xFC000000. A callback that merely ORed its effect in
        // would ask for the wrong shader.
        const RwD3D9VSDesc desc = WithUVSets(c.uvSets) | 63u << 26;  // effect bits start dirty
        EXPECT_EQ(RwMatFXSkinVSEffect(m, desc), c.effect) << c.what;
        RwD3D9VSConstantRecord got, want;
        IDirect3DVertexShader9* shader = RwMatFXSkinVSDescCallBack(m, desc, &got);
        ASSERT_NE(shader, nullptr) << c.what;
        // Comparing pointers works because the cache hands back the same shader for the same
        // descriptor.
        EXPECT_EQ(shader, RwD3D9VSGetShader(RwMatFXVSDescWithEffect(desc, c.effect), &want)) << c.what;
    }
    // Puts the flag back before the fixture releases the texture, as the raster was created as a
    // flat one.
    RwD3D9RasterGetExtension(RwTextureGetRaster(cube))->cube = 0;
}

// A dual material drawn in one pass with one UV set takes the shader that repeats set 0
// for the second texture; with two UV sets the mesh keeps the shader it has.
TEST_F(MatFXSkinVS, DualMeshesInOnePassTakeTheSingleSetShaderOnlyWithOneSet) {
    RwTexture* base = Plain("base");
    RwTexture* second = Plain("second");
    for (RwUInt32 sets : {1u, 2u}) {
        RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT | (sets == 1 ? rwGEOMFLAGONETEXSET : rwGEOMFLAGMULTITEXSET) |
                                         (sets << rwGEOMFLAGTEXSETSHIFT));
        RwMaterial* m = g->matList.materials[0];
        RwMaterialSetTexture(m, base);
        RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUAL);
        RwMatFXMaterialGetData(m)->slots[0].dualTexture = RwTextureAddRef(second);
        // Replaces the default factors 5 and 6 that setting the dual effect gives.
        RwMatFXMaterialSetDualBlendModes(m, 9, 1);
        RwAtomic* atomic = MakeAtomic(g);
        RwMatFXAtomicSetPipeline(atomic);
        ASSERT_TRUE(RwD3D9AtomicRender(atomic));  // instances the quad
        ASSERT_NE(g->repEntry, nullptr);
        RwD3D9ResEntry* data = RwD3D9ResEntryGetData(g->repEntry);
        RwD3D9InstancedMesh& mesh = RwD3D9ResEntryGetMeshes(data)[0];
        const RwD3D9VSDesc desc = WithUVSets(sets);
        RwD3D9VSConstantRecord record;
        // The shader is set by hand because the render callback is called on its own here, outside
        // the atomic's pipeline.
        mesh.vertexShader = RwMatFXSkinVSDescCallBack(m, desc, &record);
        // Saved before the call, since the callback may replace the mesh's shader.
        IDirect3DVertexShader9* own = mesh.vertexShader;
        ASSERT_NE(own, nullptr);
        RwMatFXSkinVSMeshRender(data, &mesh, desc, &record);
        RwD3D9VSConstantRecord other;
        if (sets == 1)
            EXPECT_EQ(mesh.vertexShader, RwD3D9VSGetShader(RwMatFXVSDescWithEffect(desc, rwMATFXVSDUALUV0), &other));
        else
            EXPECT_EQ(mesh.vertexShader, own);
        // Takes out the shader the test put in, before the atomic goes.
        mesh.vertexShader = nullptr;
        DestroyAtomic(atomic);
        RwGeometryDestroy(g);
    }
}

// A bump-and-environment material without a bumped texture, whose own texture has no
// alpha, draws the environment alone with the environment slot's coefficient.
TEST_F(MatFXSkinVS, BumpWithoutBumpedTextureDrawsTheEnvironmentOfItsSecondSlot) {
    RwTexture* base = MakeTexture(
        "base", 4, 4,
        [](int, int) {
            return RwRGBA{9, 9, 9, 255};
        },
        rwRASTERFORMAT888);
    RwTexture* env = MakeTexture("env", 4, 4, [](int, int) { return RwRGBA{9, 9, 9, 100}; });
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT | rwGEOMFLAGONETEXSET);
    RwMaterial* m = g->matList.materials[0];
    RwMaterialSetTexture(m, base);
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTBUMPENVMAP);
    // Slot 1 is the environment half of the combined type; slot 0, the bump half, is left without
    // textures.
    RwMatFXEffectSlot& slot = RwMatFXMaterialGetData(m)->slots[1];
    slot.envTexture = RwTextureAddRef(env);
    // 0.625 is 5/8, exact in binary, so the constant can be compared without a tolerance.
    slot.envCoefficient = 0.625f;
    RwAtomic* atomic = MakeAtomic(g);
    RwMatFXAtomicSetPipeline(atomic);
    ASSERT_TRUE(RwD3D9AtomicRender(atomic));
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(g->repEntry);
    RwD3D9InstancedMesh& mesh = RwD3D9ResEntryGetMeshes(data)[0];
    const RwD3D9VSDesc desc = WithUVSets(1);
    RwD3D9VSConstantRecord record;
    mesh.vertexShader = RwMatFXSkinVSDescCallBack(m, desc, &record);
    // The atomic render above made draw calls too. Clearing the log leaves only those of the
    // callback in the counts below.
    D3D9TestClearCalls(Device());
    RwMatFXSkinVSMeshRender(data, &mesh, desc, &record);
    // One pass through the environment shader, whose constant is the second slot's.
    EXPECT_EQ(D3D9TestCallCount(Device(), "DrawIndexedPrimitive"), 1);
    EXPECT_EQ(D3D9TestCallCount(Device(), "SetPixelShaderConstantF"), 1);
    float c0[4] = {};
    // Only the first and last components are checked. Both must hold 0.625, which was given to
    // slot 1 alone, so a value taken from slot 0 would show.
    Device()->GetPixelShaderConstantF(0, c0, 1);
    EXPECT_EQ(c0[0], 0.625f);
    EXPECT_EQ(c0[3], 0.625f);
    mesh.vertexShader = nullptr;
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

}  // namespace

// Meshes drawn through a generated vertex shader with the shared mesh set-up: stage 0
// passes the vertex colour, or modulates the material's texture by it.
#include "engine/world/d3d9/rw_d3d9_mesh_render.h"

#include <gtest/gtest.h>

#include <vector>

#include "d3d9_scene_fixture.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/d3d9/rw_d3d9_vs_lights.h"
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "engine/world/rw_material_texture.h"

namespace {

class MeshRender : public D3D9Scene {};

// A 4 x 4 texture of one colour, so that filtering cannot change it.
RwRaster* OneColourTexture(DWORD colour) {
    RwRaster* raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    auto* texture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster));
    D3DLOCKED_RECT lr;
    texture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = colour;
    texture->UnlockRect(0);
    return raster;
}

}  // namespace

// A quad of prelit (255, 255, 128) vertices scaled by 2 (pixels 19 to 45) whose second
// triangle (the upper left on screen) has a textured material: that half shows the
// texture (0x40, 0xC0, 0x80) times the vertex colour, (0x40, 0xC0, 0x40); the other half
// the vertex colour alone.
TEST_F(MeshRender, ShaderMeshesPassTheVertexColourOrModulateTheirTexture) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT | rwGEOMFLAGONETEXSET);
    for (int v = 0; v < 4; ++v)
        g->preLitLum[v] = {255, 255, 128, 255};
    RwRaster* raster = OneColourTexture(0xFF40C080u);
    RwMaterial* textured = RwMaterialCreate();
    RwTexture* texture = rwNamedTextureCreate("quad", "", raster);
    RwMaterialSetTexture(textured, texture);
    RwMaterialGetTextureFunctions()->destroy(texture);
    RwGeometryLock(g, rwGEOMLOCKTRIANGLES);
    RwGeometryTriangleSetMaterial(g, &g->triangles[1], textured);
    RwGeometryUnlock(g);
    RwMaterialDestroy(textured);
    RwAtomic* atomic = MakeAtomic(g);
    Place(atomic, 0, 0, 2.0f);
    ASSERT_NE(
        RwD3D9InstanceObject(atomic, g, rwD3D9OBJECTATOMIC, &g->repEntry, g->mesh, RwD3D9AtomicInstanceCallBack, FALSE),
        nullptr);
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(g->repEntry);
    ASSERT_EQ(data->numMeshes, 2u);

    ASSERT_TRUE(Begin());
    // Prelit colours with one UV set and no lights: c4 holds no ambient colour.
    RwD3D9VSDesc desc = 1u << 12 | 1u << 20;
    float constants[4 * 4] = {};
    RwD3D9VSSetWorldMatrix(RwFrameGetLTM(RwAtomicGetFrame(atomic)));
    RwD3D9VSLightingCallBack(atomic, rwD3D9OBJECTATOMIC, constants, &desc);
    RwD3D9VSConstantRecord record;
    IDirect3DVertexShader9* shader = RwD3D9VSGetShader(desc, &record);
    ASSERT_NE(shader, nullptr);
    D3DMATRIX combined;
    RwD3D9VSGetCombinedMatrix(&combined);
    Device()->SetVertexShaderConstantF(0, &combined._11, 4);
    RwD3D9VSScaleLightConstants(constants, desc, 1.0f, 1.0f);
    RwD3D9SetIndices(data->indexBuffer);
    RwD3D9SetStreams(data->vertexStream, data->useOffsets);
    RwD3D9SetVertexDeclaration(data->vertexDeclaration);
    RwD3D9InstancedMesh* meshes = RwD3D9ResEntryGetMeshes(data);
    D3D9TestClearCalls(Device());
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        const bool hasTexture = meshes[i].material->texture != nullptr;
        meshes[i].vertexShader = shader;
        RwD3D9VSMeshRenderSetup(data, &meshes[i]);
        DWORD op = 0;
        Device()->GetTextureStageState(0, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, (DWORD)(hasTexture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2)) << "mesh " << i;
        Device()->GetTextureStageState(0, D3DTSS_ALPHAOP, &op);
        EXPECT_EQ(op, (DWORD)(hasTexture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2)) << "mesh " << i;
        IDirect3DBaseTexture9* bound = nullptr;
        Device()->GetTexture(0, &bound);
        EXPECT_EQ(bound != nullptr, hasTexture) << "mesh " << i;
        if (bound != nullptr) bound->Release();
        IDirect3DVertexShader9* set = nullptr;
        Device()->GetVertexShader(&set);
        EXPECT_EQ(set, shader) << "mesh " << i;
        if (set != nullptr) set->Release();
        meshes[i].vertexShader = nullptr;
    }
    EXPECT_EQ(D3D9TestCallCount(Device(), "DrawIndexedPrimitive"), 2);
    const std::vector<DWORD> p = End();
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(Near(At(p, 40, 40), 0xFFFFFF80u)) << "vertex colour: " << std::hex << At(p, 40, 40);
    EXPECT_TRUE(Near(At(p, 24, 24), 0xFF40C040u)) << "texture times vertex colour: " << std::hex << At(p, 24, 24);
    EXPECT_EQ(At(p, 15, 32), kBlue) << "outside the quad";
    RwD3D9VSSetWorldMatrix(nullptr);
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
    RwRasterDestroy(raster);
}

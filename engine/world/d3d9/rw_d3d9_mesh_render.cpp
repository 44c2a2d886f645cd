/*
 * Draws single meshes of an instance record. RwD3D9VSMeshRenderSetup sets up texture stage 0 from
 * the mesh's material, selects the mesh's vertex shader and hands over to RwD3D9DrawInstancedMesh,
 * which issues the draw call. Textures are read through the material module's current texture
 * functions, so binding works with either kind of texture.
 */
#include "engine/world/d3d9/rw_d3d9_mesh_render.h"

#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"

namespace {

// Filter mode (bits 0-7) and U and V addressing (bits 8-11, 12-15) of a material's texture:
// the texture module's textures while it runs, else the materials' stand-in textures.
RwUInt32 FilterAddressing(RwTexture* texture) {
    // The table in use tells which kind of texture the pointer refers to, and so how it must be
    // read. For an engine texture with filter mode 2 and addressing 0x31, the result is 0x3102.
    if (RwMaterialGetTextureFunctions() == RwMaterialGetEngineTextureFunctions())
        return (RwUInt32)texture->filterMode | (RwUInt32)(texture->addressing & 0x0F) << 8 |
               (RwUInt32)(texture->addressing >> 4) << 12;
    return rwNamedTextureGetFilterAddressing(texture);
}

}  // namespace

RwRaster* RwD3D9MaterialTextureGetRaster(RwTexture* texture) {
    return texture != nullptr ? RwMaterialGetTextureFunctions()->getRaster(texture) : nullptr;
}

void RwD3D9BindMaterialTexture(RwTexture* texture, RwUInt32 stage) {
    RwRaster* raster = RwD3D9MaterialTextureGetRaster(texture);
    if (raster == nullptr) {
        RwD3D9SetTextureWithFilterAddressing(nullptr, 0, stage);
        return;
    }
    RwD3D9SetTextureWithFilterAddressing(raster, FilterAddressing(texture), stage);
}

void RwD3D9DrawInstancedMesh(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh) {
    // Must come before the draw, so that state changes still pending apply to this mesh.
    RwD3D9FlushRenderStates();
    // In an indexed draw baseVertex is added to each index; without indices it is the first vertex
    // read.
    if (data->indexBuffer != nullptr)
        RwD3D9DrawIndexedPrimitive((D3DPRIMITIVETYPE)data->primType, (RwInt32)mesh->baseVertex, 0, mesh->numVertices,
                                   mesh->startIndex, mesh->primitiveCount);
    else
        RwD3D9DrawPrimitive((D3DPRIMITIVETYPE)data->primType, mesh->baseVertex, mesh->primitiveCount);
}

void RwD3D9VSMeshRenderSetup(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh) {
    // Stage states take effect only while no pixel shader is set.
    RwD3D9SetPixelShader(nullptr);
    RwTexture* texture = mesh->material != nullptr ? mesh->material->texture : nullptr;
    if (texture == nullptr) {
        RwD3D9BindMaterialTexture(nullptr, 0);
        // SELECTARG2 ignores the first argument, so whatever an earlier mesh left there does no
        // harm.
        RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    } else {
        RwD3D9BindMaterialTexture(texture, 0);
        RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        RwD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    RwD3D9SetVertexShader(mesh->vertexShader);
    RwD3D9DrawInstancedMesh(data, mesh);
}

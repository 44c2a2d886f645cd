/*
 * Draws world sectors that have dual-texture materials. CreateWorldMatFXPipeline builds a pipeline
 * whose node calls RenderWorldMatFXSector, and SetupWorldMatFXSector, run per sector, hands that
 * pipeline to the sectors that need it. The render callback then draws plain meshes once and dual
 * meshes twice. The pipeline must therefore exist before the sectors are set up, and outlive their
 * drawing.
 */
#include "game/level/world_matfx.h"

#include "app/log.h"
#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "engine/world/d3d9/rw_d3d9_mesh_render.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world.h"

namespace {

bool IsDual(const RwMaterial* material) {
    if (!material) return false;
    const RwUInt32 effects = RwMatFXMaterialGetEffects(material);
    return effects == rwMATFXEFFECTDUAL || effects == rwMATFXEFFECTDUALUVTRANSFORM;
}

// Stage 0 draws the texture with texture coordinates 0, modulated by arg2; the alpha is
// taken from alphaArg.
void SetStage0(RwUInt32 colourArg2, RwUInt32 alphaArg) {
    RwD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    RwD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, colourArg2);
    // Alpha is passed through unmodulated, so the argument chosen by the caller alone decides it.
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg);
}

}  // namespace

RwPipeline* CreateWorldMatFXPipeline() {
    RwPipeline* pipeline = RwPipelineCreate();
    if (!pipeline) return nullptr;
    RwNodeDefinition* definition = RwD3D9WorldSectorAllInOneNodeGet();
    if (RwTextureModuleIsOpen()) RwTextureSetMipmapping(FALSE);
    pipeline->pluginId = rwD3D9PIPELINEPLUGINID;
    RwPipelineNode* node = nullptr;
    // The chain stops at the first step that fails and leaves node null, so a single test below
    // covers every failure and destroys the half-built pipeline. The node is looked up only after
    // the unlock has succeeded.
    if (definition && RwPipelineLock(pipeline) && RwPipelineAddFragment(pipeline, nullptr, definition, nullptr) &&
        RwPipelineUnlock(pipeline))
        node = RwPipelineFindNodeByName(pipeline, definition->name, nullptr, nullptr);
    if (!node) {
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    RwD3D9AllInOneSetRenderCallBack(node, RenderWorldMatFXSector);
    return pipeline;
}

RwWorldSector* SetupWorldMatFXSector(RwWorldSector* sector, void* pipeline) {
    if (!sector || !pipeline || !RwMatFXWorldSectorQueryEffects(sector) || !sector->mesh) return sector;
    const RwMesh* meshes = RwMeshHeaderGetMeshes(sector->mesh);
    for (RwUInt16 i = 0; i < sector->mesh->numMeshes; ++i) {
        // One dual mesh is enough, since a pipeline is set for the whole sector. The render
        // callback must for that reason also cope with the plain meshes beside it.
        if (IsDual(meshes[i].material)) {
            sector->pipeline = static_cast<RwPipeline*>(pipeline);
            break;
        }
    }
    return sector;
}

RwMaterial* LogWorldMaterialEffect(RwMaterial* material, void*) {
    if (!material) return material;
    if (material->texture) Log("Tex: %s", material->texture->name);
    switch (RwMatFXMaterialGetEffects(material)) {
    case rwMATFXEFFECTDUAL: Log("Found Dual pass"); break;
    case rwMATFXEFFECTBUMPMAP: Log("Found Bump Map"); break;
    case rwMATFXEFFECTENVMAP: Log("Found Enviornment Map"); break;
    case rwMATFXEFFECTBUMPENVMAP: Log("Found Enviornment + Bump Map"); break;
    // Other effects, the dual one with a UV transform among them, add no line of their own.
    default: break;
    }
    return material;
}

void RenderWorldMatFXSector(RwResEntry* entry, void* object, uint8_t type, uint32_t flags) {
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    RwD3D9InstancedMesh* meshes = RwD3D9ResEntryGetMeshes(data);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetObjectClipping(object, type);
    RwD3D9SetRenderState(D3DRS_LIGHTING, TRUE);
    RwD3D9SetRenderState(D3DRS_COLORVERTEX, TRUE);
    if (data->indexBuffer) RwD3D9SetIndices(data->indexBuffer);
    RwD3D9SetStreams(data->vertexStream, data->useOffsets);
    RwD3D9SetVertexDeclaration(data->vertexDeclaration);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        const RwD3D9InstancedMesh& mesh = meshes[i];
        const RwMaterial* material = mesh.material;
        if (material) RwD3D9SetSurfaceProperties(&material->surfaceProps, &material->color, flags);
        RwD3D9SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        RwD3D9SetVertexShader(mesh.vertexShader);
        // Set anew for each mesh, because a dual mesh leaves stage 0 taking its alpha from the
        // vertex colours. In stage 0 the current colour is the diffuse one, so the texture is
        // modulated by the lit material colour.
        SetStage0(D3DTA_CURRENT, D3DTA_TEXTURE);
        // A null material is not dual and is drawn untextured here; below this branch the material
        // is known to be set.
        if (!IsDual(material)) {
            RwD3D9BindMaterialTexture(material ? material->texture : nullptr, 0);
            RwD3D9DrawInstancedMesh(data, &mesh);
            continue;
        }
        // The second texture first, then the base texture blended over it by the
        // vertex colours' alpha.
        RwD3D9BindMaterialTexture(RwMatFXMaterialGetDualTexture(material), 0);
        RwD3D9DrawInstancedMesh(data, &mesh);
        RwD3D9BindMaterialTexture(material->texture, 0);
        RwD3D9SetVertexAlphaEnable(TRUE);
        // The diffuse colour now comes from the vertices, so their alpha reaches stage 0 and
        // weights the base texture. Under source-alpha blending a vertex alpha of 0.25 shows a
        // quarter base texture over three quarters of the second.
        RwD3D9SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
        SetStage0(D3DTA_DIFFUSE, D3DTA_DIFFUSE);
        RwD3D9DrawInstancedMesh(data, &mesh);
        // Blending and the material source go back to what the first pass of the next mesh
        // expects; otherwise that mesh would be blended too.
        RwD3D9SetVertexAlphaEnable(FALSE);
        RwD3D9SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    }
}

// Sectors keep the bare pointer they were given in SetupWorldMatFXSector, and it is not reset
// here.
void DestroyWorldMatFXPipeline(RwPipeline* pipeline) {
    if (pipeline) RwPipelineDestroy(pipeline);
}

// The effect callbacks of the skin vertex-shader path.
#include "engine/plugins/matfx/rw_matfx_skin_vs.h"

#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/plugins/matfx/rw_matfx_d3d9_local.h"
#include "engine/world/d3d9/rw_d3d9_mesh_render.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/d3d9/rw_d3d9_vs_constants.h"
#include "engine/world/rw_material.h"

using namespace rwmatfx;

namespace {

// A null texture counts as not a cube map, so a caller that has already excluded null and one that
// has not get the same answer.
bool IsCube(RwTexture* texture) { return texture != nullptr && RwD3D9RasterIsCubeMap(Raster(texture)); }

// Reads the vertex shader from the mesh at the moment of the draw. DualDraw relies on this: it
// stores another shader in the mesh and calls again to draw the next pass with it.
void DrawMesh(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh) {
    rwmatfx::DrawMesh(data, mesh, mesh->vertexShader, (RwInt32)mesh->baseVertex);
}

// Draws the bump form in one pass. The bump constants, and the environment ones when env is given,
// must already be uploaded, because this function sets only textures, render states and the pixel
// shader.
void BumpDraw(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh, RwTexture* bumped,
              const RwMatFXEffectSlot* env) {
    // The same texture goes to stages 0 and 1, which leaves stage 2 for the environment map.
    Bind(bumped, 0);
    Bind(bumped, 1);
    RwD3D9SetVertexShader(mesh->vertexShader);
    RwD3D9SetVertexAlphaEnable(FALSE);
    // Both states are read after vertex alpha has been switched off, so whatever that call changes
    // is part of what is put back after the draw.
    const RwUInt32 blend = State(D3DRS_ALPHABLENDENABLE), test = State(D3DRS_ALPHATESTENABLE);
    RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    IDirect3DPixelShader9* shader = RwMatFXD3D9GetPixelShader(rwMATFXPSBUMP);
    IDirect3DPixelShader9* withEnv = RwMatFXD3D9GetPixelShader(rwMATFXPSBUMPENV);
    // The environment joins in only if its coefficient still gives a byte above zero and the
    // combined pixel shader exists. Otherwise the plain bump shader chosen above stays in force
    // and stage 2 is not filled.
    if (env != nullptr && env->envTexture != nullptr && withEnv != nullptr &&
        RwMatFXEnvCoefficientByte(env->envCoefficient) > 0) {
        SetShaderCoefficient(env->envCoefficient);
        Bind(env->envTexture, 2);
        shader = withEnv;
        // With surface alpha in use, the shader depends on whether the environment texture has an
        // alpha channel of its own; this choice replaces the general environment shader.
        if (env->envUseSurfaceAlpha) {
            shader =
                RwMatFXD3D9GetPixelShader(HasAlpha(env->envTexture) ? rwMATFXPSBUMPENVALPHA : rwMATFXPSBUMPENVNOALPHA);
        }
    }
    RwD3D9SetPixelShader(shader);
    DrawMesh(data, mesh);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, test);
    // Stage 2 is emptied even if no environment was bound, so the exit state is the same on both
    // routes. Stage 0 keeps the bumped texture.
    Bind(nullptr, 1);
    Bind(nullptr, 2);
}

// Draws base and environment in one of three ways: a pixel shader, two fixed-function stages, or
// two passes. An opaque mesh with an environment lacking alpha takes the stages, and one whose
// environment has alpha takes the shader. A material alpha of 128 without envUseSurfaceAlpha takes
// two passes. The caller must have uploaded the environment constants for the mesh's own shader.
void EnvironmentDraw(const RwD3D9ResEntry* data, RwD3D9InstancedMesh* mesh, RwD3D9VSDesc desc,
                     const RwMatFXEffectSlot& slot) {
    const RwMaterial* material = mesh->material;
    RwTexture* env = slot.envTexture;
    const RwUInt8 k = RwMatFXEnvCoefficientByte(slot.envCoefficient);
    // Without UV sets the vertices have no coordinates to sample a base texture with, so the
    // material's texture is ignored.
    const bool uvSets = RwD3D9VSDescUVSets(desc) != 0;
    RwTexture* base = uvSets ? material->texture : nullptr;
    if (base != nullptr && Raster(base) == nullptr) base = nullptr;
    ConvertIfBothPalettised(base, env);
    Bind(base, 0);
    // One pass is allowed when the surface alpha is meant to act on the environment, or when
    // nothing is translucent: no vertex alpha, a material alpha of 255 and no alpha in the base.
    // Any other mesh draws its environment separately.
    const bool onePass = slot.envUseSurfaceAlpha != 0 ||
                         (!mesh->vertexAlpha && material->color.alpha == 255 && (base == nullptr || !HasAlpha(base)));
    IDirect3DPixelShader9* shader = nullptr;
    bool multiTexture = false;
    if (onePass) {
        // If the pixel shader cannot be had, shader stays null and multiTexture stays false, so
        // the mesh falls through to the two-pass form at the end.
        if (HasAlpha(env))
            shader = RwMatFXD3D9GetPixelShader(rwMATFXPSENVBASE);
        else
            multiTexture = true;
    }
    if (shader == nullptr) {
        RwD3D9SetPixelShader(nullptr);
        DefaultStage0(base != nullptr);
    }
    RwD3D9SetVertexShader(mesh->vertexShader);
    if (shader != nullptr) {
        SetShaderCoefficient(slot.envCoefficient);
        Bind(env, 1);
        RwD3D9SetPixelShader(shader);
        DrawMesh(data, mesh);
        RwD3D9SetPixelShader(nullptr);
        Bind(nullptr, 1);
        return;
    }
    if (multiTexture) {
        // The test is on the UV sets, not on the base: a mesh with UV sets but no usable texture
        // still has its environment in stage 1.
        if (uvSets) {
            Bind(env, 1);
            SetEnvironmentAdd(1, k, D3DTA_CURRENT);
            // Stage 1 passes on the alpha of stage 0 unchanged, so the environment affects colour
            // only.
            RwD3D9SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            RwD3D9SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            DrawMesh(data, mesh);
            Bind(nullptr, 1);
            Disable(1);
        } else {
            // Here the environment takes stage 0, replacing the default setup made above, and is
            // added to the diffuse colour since there is no base layer.
            Bind(env, 0);
            SetEnvironmentAdd(0, k, D3DTA_DIFFUSE);
            DrawMesh(data, mesh);
        }
        return;
    }
    // Two passes: the base, then the environment alone through a shader without UV sets.
    DrawMesh(data, mesh);
    RwD3D9VSConstantRecord record;
    // Clearing bits 12-15 removes the UV sets, then the effect number goes into bits 26-31: effect
    // 2 becomes 0x08000000.
    const RwD3D9VSDesc envDesc = RwMatFXVSDescWithEffect(desc & ~(0xFu << 12), rwMATFXVSENVSPHERE);
    IDirect3DVertexShader9* envShader = RwD3D9VSGetShader(envDesc, &record);
    // The base pass is already drawn, so without this shader the mesh simply appears without its
    // environment.
    if (envShader == nullptr) return;
    // The constants are uploaded again through the new record, since the record passed to the
    // caller describes a different shader.
    RwD3D9VSSetEnvMapConstants(slot.envFrame, envDesc, &record);
    RwD3D9SetVertexShader(envShader);
    Bind(env, 0);
    EnvironmentOverlay overlay;
    overlay.Begin(k);
    rwmatfx::DrawMesh(data, mesh, envShader, (RwInt32)mesh->baseVertex);
    overlay.End();
}

// Draws a base and a second texture, in one pass where the blend factors have a stage form and
// otherwise in two. The second texture must have a raster, which the caller checks. With a UV
// transform, slot 0 holds the matrices and slot 1 the second texture; without one, slot 0 holds
// the second texture.
void DualDraw(const RwD3D9ResEntry* data, RwD3D9InstancedMesh* mesh, RwD3D9VSDesc desc,
              const RwD3D9VSConstantRecord* record, const RwMatFXMaterialData& fx) {
    const bool transformType = fx.effectType == rwMATFXEFFECTDUALUVTRANSFORM;
    const RwMatFXEffectSlot& dual = fx.slots[transformType ? 1 : 0];
    const RwMatFXEffectSlot* transform = transformType ? &fx.slots[0] : nullptr;
    if (transform != nullptr && transform->baseUVMatrix != nullptr)
        RwD3D9VSSetUVMatrixConstant(transform->baseUVMatrix, record);
    const RwUInt32 uvSets = RwD3D9VSDescUVSets(desc);
    RwTexture* base = uvSets != 0 ? mesh->material->texture : nullptr;
    if (base != nullptr && Raster(base) == nullptr) base = nullptr;
    Bind(base, 0);
    DefaultStage0(base != nullptr);
    RwTexture* second = dual.dualTexture;
    const RwUInt32 s = dual.dualSrcBlend, d = dual.dualDestBlend;
    // A UV transform always takes two passes: the base matrix is uploaded before the first draw
    // and the dual matrix before the second.
    const RwMatFXDualForm form = transformType ? rwMATFXDUALTWOPASS : RwMatFXDualFormOf(s, d);
    if (form != rwMATFXDUALTWOPASS) {
        ConvertIfBothPalettised(base, second);
        const bool withBase = base != nullptr;
        // With no base the second texture moves down to stage 0, and SetDualStages is told so that
        // the stages match.
        Bind(second, withBase ? 1 : 0);
        SetDualStages(form, withBase, false);
        // With one UV set the generator repeats set 0 for the second texture.
        if (uvSets == 1) {
            RwD3D9VSConstantRecord own;
            IDirect3DVertexShader9* shader = RwD3D9VSGetShader(RwMatFXVSDescWithEffect(desc, rwMATFXVSDUALUV0), &own);
            if (shader != nullptr) mesh->vertexShader = shader;
        }
        RwD3D9SetPixelShader(nullptr);
        DrawMesh(data, mesh);
        Bind(nullptr, 1);
        Disable(1);
        Disable(2);
        return;
    }
    // Two passes: the base, then the second texture blended by the factors.
    RwD3D9SetPixelShader(nullptr);
    DrawMesh(data, mesh);
    Bind(second, 0);
    // For the second pass, a transform with two UV sets gives rwMATFXVSUVTRANSFORMDUAL and with
    // one gives rwMATFXVSUVTRANSFORM. Two sets without a transform give rwMATFXVSDUALUV1, and one
    // set needs no effect.
    RwUInt32 effect = rwMATFXVSNONE;
    if (transform != nullptr)
        effect = uvSets > 1 ? rwMATFXVSUVTRANSFORMDUAL : rwMATFXVSUVTRANSFORM;
    else if (uvSets > 1)
        effect = rwMATFXVSDUALUV1;
    RwD3D9VSConstantRecord own;
    IDirect3DVertexShader9* shader = RwD3D9VSGetShader(RwMatFXVSDescWithEffect(desc, effect), &own);
    if (shader != nullptr) mesh->vertexShader = shader;
    if (transform != nullptr && transform->dualUVMatrix != nullptr)
        RwD3D9VSSetUVMatrixConstant(transform->dualUVMatrix, &own);
    RwD3D9SetVertexAlphaEnable(TRUE);
    if ((s == 9 && d == 1) || (s == 1 && d == 3) || (s == 9 && d == 3))
        RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    BlendSave blends;
    blends.Save();
    RwD3D9SetSrcBlend(s);
    RwD3D9SetDestBlend(d);
    // The first pass has already written the depth of this same geometry, so the blended pass need
    // not write it again. Both values are saved for the restore after the draw.
    const RwUInt32 zwrite = State(D3DRS_ZWRITEENABLE), fogColour = State(D3DRS_FOGCOLOR);
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    const bool fog = RwD3D9VSDescFog(desc) != 0;
    if (fog) {
        // An additive pass would add the fog colour a second time, so it is fogged toward black,
        // which adds nothing. This test comes first: source factor 9 with destination rwBLENDONE
        // gets black, not white.
        if (d == rwBLENDONE)
            RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0);
        else if (s == 9 || d == 3)
            RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFFu);
    }
    DrawMesh(data, mesh);
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
    if (fog) RwD3D9SetRenderState(D3DRS_FOGCOLOR, fogColour);
    RwD3D9SetVertexAlphaEnable(FALSE);
    blends.Restore();
}

}  // namespace

// The answer depends only on the material and the UV sets in the descriptor. The shader callback
// and the mesh render can therefore each ask for it and agree on the layout of the constants.
RwUInt32 RwMatFXSkinVSEffect(const RwMaterial* material, RwD3D9VSDesc desc) {
    const RwMatFXMaterialData* fx = material != nullptr ? RwMatFXMaterialGetData(material) : nullptr;
    if (fx == nullptr) return rwMATFXVSNONE;
    const bool uvSets = RwD3D9VSDescUVSets(desc) != 0;
    const RwUInt32 bump = uvSets ? rwMATFXVSBUMP : rwMATFXVSNONE;
    switch (fx->effectType) {
    case rwMATFXEFFECTBUMPMAP: return bump;
    case rwMATFXEFFECTENVMAP: {
        RwTexture* env = fx->slots[0].envTexture;
        if (env == nullptr) return rwMATFXVSNONE;
        return IsCube(env) ? rwMATFXVSENVCUBE : rwMATFXVSENVSPHERE;
    }
    case rwMATFXEFFECTBUMPENVMAP: {
        RwTexture* env = fx->slots[1].envTexture;
        if (env == nullptr) return bump;
        // Without UV sets the bump half is dropped and only the environment variant remains.
        if (IsCube(env)) return uvSets ? rwMATFXVSBUMPENVCUBE : rwMATFXVSENVCUBE;
        return uvSets ? rwMATFXVSBUMPENVSPHERE : rwMATFXVSENVSPHERE;
    }
    case rwMATFXEFFECTUVTRANSFORM:
    // Both types start with the plain transform, which serves the base layer; DualDraw fetches the
    // shader of the second layer itself.
    case rwMATFXEFFECTDUALUVTRANSFORM: return rwMATFXVSUVTRANSFORM;
    // rwMATFXEFFECTDUAL lands here too: its first shader has no effect, and DualDraw picks a
    // variant when it needs one.
    default: return rwMATFXVSNONE;
    }
}

IDirect3DVertexShader9* RwMatFXSkinVSDescCallBack(void* material, RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record) {
    const RwUInt32 effect = RwMatFXSkinVSEffect(static_cast<const RwMaterial*>(material), desc);
    return RwD3D9VSGetShader(RwMatFXVSDescWithEffect(desc, effect), record);
}

void RwMatFXSkinVSMeshRender(RwD3D9ResEntry* data, RwD3D9InstancedMesh* mesh, RwD3D9VSDesc desc,
                             const RwD3D9VSConstantRecord* record) {
    // The node passes its own descriptor, without the effect the shader callback asked
    // for: the constants below are laid out by that effect, so it is put back here.
    if (mesh->material != nullptr) desc = RwMatFXVSDescWithEffect(desc, RwMatFXSkinVSEffect(mesh->material, desc));
    const RwMatFXMaterialData* fx = mesh->material != nullptr ? RwMatFXMaterialGetData(mesh->material) : nullptr;
    // A mesh without a material or without effect data becomes the null type and is drawn by the
    // default case.
    const RwUInt32 type = fx != nullptr ? fx->effectType : rwMATFXEFFECTNULL;
    const bool uvSets = RwD3D9VSDescUVSets(desc) != 0;
    switch (type) {
    case rwMATFXEFFECTBUMPMAP:
    case rwMATFXEFFECTBUMPENVMAP: {
        const RwMatFXEffectSlot& bump = fx->slots[0];
        const RwMatFXEffectSlot* env = type == rwMATFXEFFECTBUMPENVMAP ? &fx->slots[1] : nullptr;
        // Uploaded before any texture is checked, because the bump-environment vertex shader uses
        // these constants even if BumpDraw then leaves the environment out.
        if (env != nullptr) RwD3D9VSSetEnvMapConstants(env->envFrame, desc, record);
        RwTexture* bumped = bump.bumpedTexture;
        // With no separate bumped texture, the material's own texture serves if it has alpha.
        if (bumped == nullptr && HasAlpha(mesh->material->texture)) bumped = mesh->material->texture;
        if (bumped != nullptr && uvSets) {
            // The two factors go up as one product: a texel scale of 0.0625 and a coefficient of
            // 0.5 give 0.03125.
            RwD3D9VSSetBumpMapConstants(bump.bumpFrame, bump.bumpTexelScale * bump.bumpCoefficient, record);
            BumpDraw(data, mesh, bumped, env);
        } else if (env != nullptr && env->envTexture != nullptr && env->envCoefficient > 0) {
            RwD3D9VSSetEnvMapConstants(env->envFrame, desc, record);
            EnvironmentDraw(data, mesh, desc, *env);
        } else {
            RwD3D9VSMeshRenderSetup(data, mesh);
        }
        break;
    }
    case rwMATFXEFFECTENVMAP: {
        const RwMatFXEffectSlot& env = fx->slots[0];
        if (env.envTexture != nullptr && env.envCoefficient > 0) {
            RwD3D9VSSetEnvMapConstants(env.envFrame, desc, record);
            EnvironmentDraw(data, mesh, desc, env);
        } else {
            RwD3D9VSMeshRenderSetup(data, mesh);
        }
        break;
    }
    case rwMATFXEFFECTDUAL:
    case rwMATFXEFFECTDUALUVTRANSFORM: {
        RwTexture* second = fx->slots[type == rwMATFXEFFECTDUAL ? 0 : 1].dualTexture;
        if (second != nullptr && Raster(second) != nullptr)
            DualDraw(data, mesh, desc, record, *fx);
        else
            RwD3D9VSMeshRenderSetup(data, mesh);
        break;
    }
    case rwMATFXEFFECTUVTRANSFORM:
        if (fx->slots[0].baseUVMatrix != nullptr) RwD3D9VSSetUVMatrixConstant(fx->slots[0].baseUVMatrix, record);
        RwD3D9VSMeshRenderSetup(data, mesh);
        break;
    default: RwD3D9VSMeshRenderSetup(data, mesh); break;
    }
}

// The material-effects render callback: every mesh drawn with its material's effect,
// in one pass (several texture stages or a pixel shader) where the device allows it,
// else in two passes blended into the frame buffer.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_bump.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/plugins/matfx/rw_matfx_d3d9_local.h"
#include "engine/world/d3d9/rw_d3d9_mesh_render.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"

namespace rwmatfx {

// Draws the meshes of an instanced object through Direct3D 9, each as its material's effect asks:
// plain, with transformed coordinates, environment mapped, dual textured or bump mapped. The
// render callback binds the object's buffers, builds a drawing context for a mesh and hands it to
// the matching pass, which sets up texture stages, draws and puts the stages back. What the device
// can do is shared through RwMatFXD3D9Flags, where some single-pass set-ups wait to be validated
// at their first use. Passes count on finding stage 1 disabled and coordinate indices at their
// defaults, so a new exit path has to undo what it set.
constexpr RwUInt32 kTexture0 = 16;  // D3DTS_TEXTURE0

RwRaster* Raster(RwTexture* texture) { return RwD3D9MaterialTextureGetRaster(texture); }

// The alpha flag is read from the raster that RwD3D9RasterTopLevel returns; a texture without a
// raster or an extension counts as having no alpha.
bool HasAlpha(RwTexture* texture) {
    RwRaster* raster = Raster(texture);
    if (raster == nullptr) return false;
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(raster));
    return ext != nullptr && ext->alpha != 0;
}

bool Palettised(RwTexture* texture) {
    RwRaster* raster = Raster(texture);
    // cFormat holds the format flags shifted down by eight bits, so the palette flags are shifted
    // to match.
    return raster != nullptr && (raster->cFormat & ((rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4) >> 8)) != 0;
}

void Bind(RwTexture* texture, RwUInt32 stage) { RwD3D9BindMaterialTexture(texture, stage); }

// When the base and the second texture are palettised with different palettes, the second
// is turned into true colour so that both can be sampled together.
void ConvertIfBothPalettised(RwTexture* base, RwTexture* other) {
    // Two distinct textures count as having different palettes; the same texture in both places is
    // left as it is.
    if (base != nullptr && other != nullptr && base != other && Palettised(base) && Palettised(other)) {
        RwD3D9RasterConvertPalettized(Raster(other));
    }
}

// COLORARG0, the coordinate index and the transform flags are not touched here, so a caller that
// changes them has to reset them itself.
void Stage(RwUInt32 stage, RwUInt32 colourOp, RwUInt32 colourArg1, RwUInt32 colourArg2, RwUInt32 alphaOp,
           RwUInt32 alphaArg1, RwUInt32 alphaArg2) {
    RwD3D9SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    RwD3D9SetTextureStageState(stage, D3DTSS_COLORARG1, colourArg1);
    RwD3D9SetTextureStageState(stage, D3DTSS_COLORARG2, colourArg2);
    RwD3D9SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    RwD3D9SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    RwD3D9SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}
// A disabled colour operation ends the cascade, so the stages after this one take no part either.
void Disable(RwUInt32 stage) {
    RwD3D9SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RwD3D9SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}
// Stage 0 of the default pass: texture times diffuse with a texture, else diffuse.
void DefaultStage0(bool textured) {
    if (textured)
        Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
        Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
}

// The multiplication copies k into the four bytes: 0x40 becomes 0x40404040, so colour and alpha
// get the same factor.
RwUInt32 Byte4(RwUInt8 k) { return (RwUInt32)k * 0x01010101u; }

bool Textured(RwUInt32 flags) { return (flags & (rwGEOMFLAGONETEXSET | rwGEOMFLAGMULTITEXSET)) != 0; }

// A transform template filled from M: u' = u right.x + v up.x + pos.x, and so for v.
D3DMATRIX UVMatrix(const RwMatrix* m) {
    D3DMATRIX t = {};
    t.m[2][2] = 1.0f;
    t.m[0][0] = m->right.x;
    t.m[0][1] = m->right.y;
    t.m[1][0] = m->up.x;
    t.m[1][1] = m->up.y;
    // Two-component vertex coordinates enter the transform as (u, v, 1), so the translation
    // belongs in the third row, not the fourth. With right.x = 2, up.x = 0 and pos.x = 0.5, u =
    // 0.25 becomes 1.0.
    t.m[2][0] = m->pos.x;
    t.m[2][1] = m->pos.y;
    return t;
}
// Null counts as identity. The flag is tested, not the elements, so a matrix with identity values
// but no flag is still set as a transform.
bool NotIdentity(const RwMatrix* m) { return m != nullptr && !(m->flags & rwMATRIXIDENTITY); }

// The stage stays transformed after the draw until its flags are set to D3DTTFF_DISABLE, which is
// left to the caller.
void SetUVTransform(RwUInt32 stage, const RwMatrix* m) {
    const D3DMATRIX t = UVMatrix(m);
    RwD3D9SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    RwD3D9SetTransform(kTexture0 + stage, &t);
}

D3DMATRIX FromRwMatrix(const RwMatrix& m) {
    D3DMATRIX d = {};
    const RwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int r = 0; r < 4; ++r) {
        d.m[r][0] = rows[r]->x;
        d.m[r][1] = rows[r]->y;
        d.m[r][2] = rows[r]->z;
    }
    // RwMatrix has no fourth column; it is completed as 0, 0, 0, 1 so that the position row
    // translates.
    d.m[3][3] = 1.0f;
    return d;
}

// With row vectors the product applies a first and b second, so the order of the arguments
// matters.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Null when there is no current camera or it has no frame; callers have to allow for that.
const RwMatrix* CameraMatrix() {
    RwCamera* camera = RwEngineInstance->curCamera;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    return frame != nullptr ? RwFrameGetLTM(frame) : nullptr;
}

// Puts the environment texture in the stage with generated coordinates: the camera-space
// reflection vector for cube maps, else the camera-space normal mapped to the sphere map,
// turned by the environment frame when there is one.
void SetUpEnvironmentTexture(RwTexture* texture, RwUInt32 stage, RwFrame* frame) {
    Bind(texture, stage);
    const RwMatrix* camera = CameraMatrix();
    D3DMATRIX m = {};
    if (RwD3D9RasterIsCubeMap(Raster(texture))) {
        RwD3D9SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        RwD3D9SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        if (camera != nullptr) {
            // The camera's axes as rows take the generated vector from camera space to world
            // space, its x counting along the negated right axis. Without a camera these rows stay
            // zero and the coordinates collapse to the origin.
            m.m[0][0] = -camera->right.x, m.m[0][1] = -camera->right.y, m.m[0][2] = -camera->right.z;
            m.m[1][0] = camera->up.x, m.m[1][1] = camera->up.y, m.m[1][2] = camera->up.z;
            m.m[2][0] = camera->at.x, m.m[2][1] = camera->at.y, m.m[2][2] = camera->at.z;
        }
        m.m[3][3] = 1.0f;
        RwD3D9SetTransform(kTexture0 + stage, &m);
        return;
    }
    RwD3D9SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    RwD3D9SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // Maps the normal's x and y from -1..1 to 0..1 with v running downwards: x = -1 gives u = 0, x
    // = 1 gives u = 1 and y = 1 gives v = 0. Generated coordinates have three components, so here
    // the translation sits in the fourth row, unlike in UVMatrix.
    D3DMATRIX bias = {};
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[2][2] = 1.0f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    if (frame != nullptr && camera != nullptr) {
        RwMatrix inverse, turned;
        // The camera matrix takes the normal to world space and the inverse takes it on into the
        // frame's space, so turning the frame turns the reflection.
        RwMatrixInvert(&inverse, RwFrameGetLTM(frame));
        RwMatrixMultiply(&turned, camera, &inverse);
        turned.right = {-turned.right.x, -turned.right.y, -turned.right.z};
        // A normal is a direction; a position left in the matrix would slide the map as the camera
        // moves.
        turned.pos = {0, 0, 0};
        m = Multiply(FromRwMatrix(turned), bias);
    } else {
        m = bias;
    }
    RwD3D9SetTransform(kTexture0 + stage, &m);
}

// Undoes SetUpEnvironmentTexture. The transform matrix stays set, but has no effect once the flags
// are disabled, and the stage reads the coordinate set of its own number again.
void ClearEnvironmentStage(RwUInt32 stage) {
    Bind(nullptr, stage);
    RwD3D9SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    RwD3D9SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
}

bool Validates() {
    IDirect3DDevice9* device = RwD3D9GetCurrentD3DDevice();
    if (device == nullptr) return false;
    // ValidateDevice judges the state the device holds, so pending engine states have to reach it
    // first.
    RwD3D9FlushRenderStates();
    DWORD passes = 0;
    return SUCCEEDED(device->ValidateDevice(&passes)) && passes <= 1;
}

void SetShaderCoefficient(RwReal coefficient) {
    IDirect3DDevice9* device = RwD3D9GetCurrentD3DDevice();
    const float c[4] = {coefficient, coefficient, coefficient, coefficient};
    if (device != nullptr) device->SetPixelShaderConstantF(0, c, 1);
}

RwUInt32 State(RwUInt32 state) {
    RwUInt32 value = 0;
    RwD3D9GetRenderState(state, &value);
    return value;
}

void DrawMesh(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh, IDirect3DVertexShader9* shader,
              RwInt32 baseVertex) {
    RwD3D9SetVertexShader(shader);
    // A copy is changed, because the mesh belongs to the resource entry and must keep its own base
    // vertex for later draws.
    RwD3D9InstancedMesh moved = *mesh;
    moved.baseVertex = (RwUInt32)baseVertex;
    RwD3D9DrawInstancedMesh(data, &moved);
}

void SetEnvironmentAdd(RwUInt32 stage, RwUInt8 k, RwUInt32 previous) {
    // Multiply-add computes ARG0 + ARG1 * ARG2, here previous + texture * k / 255, so k = 128 adds
    // about half the texture. At 255 the factor is one and a plain ADD does the same without
    // needing multiply-add support. Alpha is left to the caller.
    if (k < 255) {
        RwD3D9SetRenderState(D3DRS_TEXTUREFACTOR, Byte4(k));
        RwD3D9SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
        RwD3D9SetTextureStageState(stage, D3DTSS_COLORARG0, previous);
        RwD3D9SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        RwD3D9SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    } else {
        RwD3D9SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_ADD);
        RwD3D9SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        RwD3D9SetTextureStageState(stage, D3DTSS_COLORARG2, previous);
    }
}

void EnvironmentOverlay::Begin(RwUInt8 k) {
    RwD3D9SetVertexAlphaEnable(TRUE);
    blends.Save();
    // The frame buffer is kept whole and the texture's colour times its alpha is added, so a texel
    // with alpha 0 changes nothing.
    RwD3D9SetSrcBlend(rwBLENDSRCALPHA);
    RwD3D9SetDestBlend(rwBLENDONE);
    if (k < 255) {
        RwD3D9SetRenderState(D3DRS_TEXTUREFACTOR, Byte4(k));
        // k scales the colour alone; scaling the alpha as well would apply k twice, since the
        // blend multiplies the two.
        Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    } else {
        Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    }
    // The old values are read before they are overwritten, for End to write back.
    lighting = State(D3DRS_LIGHTING);
    zwrite = State(D3DRS_ZWRITEENABLE);
    fog = State(D3DRS_FOGENABLE);
    fogColour = State(D3DRS_FOGCOLOR);
    RwD3D9SetRenderState(D3DRS_LIGHTING, FALSE);
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The first pass is fogged already. Black fog makes the added light fade out with distance,
    // where the normal fog colour would be added a second time.
    if (fog) RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0);
}

// Needs a Begin on the same object, whose saved values it writes back. It also clears the
// coordinate generation that SetUpEnvironmentTexture left on stage 0. Vertex alpha goes off
// whatever it was before; the render callback sets it anew for each mesh.
void EnvironmentOverlay::End() const {
    RwD3D9SetRenderState(D3DRS_LIGHTING, lighting);
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
    if (fog) RwD3D9SetRenderState(D3DRS_FOGCOLOR, fogColour);
    RwD3D9SetVertexAlphaEnable(FALSE);
    blends.Restore();
    RwD3D9SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    RwD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
}

void SetDualStages(RwMatFXDualForm form, bool withBase, bool threeStages) {
    // Alpha replicate spreads the second texture's alpha over the colour channels, so that form
    // multiplies by alpha instead of by colour.
    const RwUInt32 arg = form == rwMATFXDUALALPHAMODULATE ? (D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE) : D3DTA_TEXTURE;
    switch (form) {
    case rwMATFXDUALMODULATE:
    case rwMATFXDUALALPHAMODULATE:
    case rwMATFXDUALMODULATE2X: {
        const RwUInt32 op = form == rwMATFXDUALMODULATE2X ? D3DTOP_MODULATE2X : D3DTOP_MODULATE;
        // Without a base the second texture sits in stage 0 and is combined with the diffuse
        // colour directly. Its alpha counts in the plain modulate form; the other two keep the
        // diffuse alpha.
        if (!withBase) {
            const RwUInt32 alphaOp = form == rwMATFXDUALMODULATE ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
            Stage(0, op, arg, D3DTA_DIFFUSE, alphaOp, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            return;
        }
        // With three stages the diffuse colour joins last, in stage 2. Otherwise stage 0 keeps the
        // texture times diffuse that the caller set with DefaultStage0.
        if (threeStages) {
            Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            Stage(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
        }
        // The second texture changes colour only; alpha passes through from stage 0.
        Stage(1, op, arg, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
        return;
    }
    case rwMATFXDUALBLENDALPHA:
        // The diffuse colour has to multiply the blended result, so this form uses stage 2
        // whatever threeStages says. A texel of the second texture with alpha 0.25 gives a quarter
        // of it and three quarters of the base, then times diffuse.
        if (withBase) {
            Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            Stage(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE,
                  D3DTA_CURRENT);
            Stage(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
        } else {
            // Opaque white takes the place of the missing base: the second texture is blended over
            // it and the diffuse colour multiplies the result one stage later.
            RwD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
            Stage(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                  D3DTA_TFACTOR);
            Stage(1, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
        }
        return;
    case rwMATFXDUALADD:
        if (withBase) {
            // Stage 0 already holds base times diffuse, and this adds second times diffuse, which
            // makes (base + second) * diffuse with the alpha of stage 0.
            RwD3D9SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
            RwD3D9SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
            RwD3D9SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            RwD3D9SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            RwD3D9SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            RwD3D9SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        } else {
            Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            Stage(1, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_CURRENT);
        }
        return;
    // The two-pass form comes here and leaves the stages as the caller set them.
    default: return;
    }
}

}  // namespace rwmatfx

using namespace rwmatfx;

// One mesh's drawing context, shared with the bump routines.
void RwMatFXDrawContext::Draw() const { DrawMesh(data, mesh, mesh->vertexShader, (RwInt32)mesh->baseVertex); }

// The bump vertices keep the order of the mesh's vertices, so the mesh's own indices fit them once
// the base vertex points at their place in the dynamic buffer.
void RwMatFXDrawContext::DrawFixedFunction(RwInt32 baseVertex) const { DrawMesh(data, mesh, nullptr, baseVertex); }

void RwMatFXDrawContext::DefaultPass(const RwMatFXEffectSlot* transform) const {
    RwD3D9SetPixelShader(nullptr);
    RwTexture* base = Textured(flags) ? material->texture : nullptr;
    Bind(base, 0);
    DefaultStage0(base != nullptr);
    // A matrix without a base texture is ignored. After the draw the transform flags are cleared,
    // because DefaultStage0 does not reset them and the next mesh may have no matrix.
    const bool transformed = base != nullptr && transform != nullptr && NotIdentity(transform->baseUVMatrix);
    if (transformed) SetUVTransform(0, transform->baseUVMatrix);
    Draw();
    if (transformed) RwD3D9SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// Index 0 draws the base together with the environment. Index 1 adds the environment to what an
// earlier pass has drawn; onePass then stays false, so it ends in the overlay without drawing the
// base again.
void RwMatFXDrawContext::EnvironmentPass(const RwMatFXEffectSlot& slot, int index) const {
    RwMatFXD3D9DeviceFlags& f = RwMatFXD3D9Flags;
    RwTexture* env = slot.envTexture;
    const RwUInt8 k = RwMatFXEnvCoefficientByte(slot.envCoefficient);
    // With nothing to add, index 0 still owes the base draw, while index 1 has nothing left to do.
    if (k == 0 || env == nullptr || Raster(env) == nullptr) {
        if (index == 0) DefaultPass(nullptr);
        return;
    }
    RwTexture* base = nullptr;
    bool onePass = false;
    if (index == 0) {
        base = Textured(flags) ? material->texture : nullptr;
        ConvertIfBothPalettised(base, env);
        Bind(base, 0);
        // In one pass the reflection goes through the same blend as the surface, so a translucent
        // surface would dim it too. One pass is therefore taken when the slot lets the surface
        // alpha count, or when vertices, material and base texture are opaque.
        onePass = slot.envUseSurfaceAlpha != 0 ||
                  (!mesh->vertexAlpha && material->color.alpha == 255 && (base == nullptr || !HasAlpha(base)));
    }
    IDirect3DPixelShader9* shader = nullptr;
    bool multiTexture = false;
    if (onePass) {
        // An environment texture with alpha needs a pixel shader to be weighed in one pass; if
        // none is available, two passes follow. Without alpha the fixed stages serve: multiply-add
        // handles a partial k, while plain addition needs k = 255 and, with a base, a set-up that
        // was validated or is still to be tried.
        if (HasAlpha(env)) {
            shader = RwMatFXD3D9GetPixelShader(base != nullptr ? rwMATFXPSENVBASE : rwMATFXPSENV);
        } else {
            multiTexture =
                f.multiplyAdd || (k == 255 && (base == nullptr || f.additiveEnvValidated || f.additiveEnvToValidate));
        }
    }
    if (shader != nullptr) {
        // The base, when there is one, holds stage 0, so the environment moves up to stage 1.
        const RwUInt32 stage = base != nullptr ? 1 : 0;
        DefaultStage0(base != nullptr);
        SetShaderCoefficient(slot.envCoefficient);
        SetUpEnvironmentTexture(env, stage, slot.envFrame);
        RwD3D9SetPixelShader(shader);
        Draw();
        ClearEnvironmentStage(stage);
        RwD3D9SetPixelShader(nullptr);
        return;
    }
    if (index == 0) {
        RwD3D9SetPixelShader(nullptr);
        DefaultStage0(base != nullptr);
    }
    if (multiTexture) {
        // At full strength and without a base a single stage adds the texture to the diffuse
        // colour. With a smaller k, stage 0 passes the diffuse colour on and stage 1 does the
        // scaled addition.
        if (base == nullptr && k == 255) {
            SetUpEnvironmentTexture(env, 0, slot.envFrame);
            RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
            RwD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            Draw();
            Bind(nullptr, 0);
            RwD3D9SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            RwD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
            return;
        }
        SetUpEnvironmentTexture(env, 1, slot.envFrame);
        SetEnvironmentAdd(1, k, D3DTA_CURRENT);
        // The alpha of stage 0 passes through, so the environment does not alter how the surface
        // blends.
        RwD3D9SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        RwD3D9SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        // The trial comes after the stages are set, since the device judges the current set-up. It
        // runs once; the answer steers later meshes, while this one is drawn with the set-up
        // either way.
        if (k == 255 && f.additiveEnvToValidate) {
            f.additiveEnvToValidate = FALSE;
            f.additiveEnvValidated = Validates();
        }
        Draw();
        Bind(nullptr, 1);
        Disable(1);
        RwD3D9SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        RwD3D9SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        return;
    }

    // Two passes: the base, then the environment added by its alpha.
    if (index == 0) Draw();
    // The environment takes the place of the base in stage 0; End later clears its generated
    // coordinates along with the blends.
    SetUpEnvironmentTexture(env, 0, slot.envFrame);
    EnvironmentOverlay overlay;
    overlay.Begin(k);
    Draw();
    overlay.End();
}

void RwMatFXDrawContext::DualPass(const RwMatFXEffectSlot& dual, const RwMatFXEffectSlot* transform) const {
    RwTexture* second = dual.dualTexture;
    // Without a usable second texture the mesh is drawn plainly, still with the base matrix of the
    // transform slot.
    if (second == nullptr || Raster(second) == nullptr) {
        DefaultPass(transform);
        return;
    }
    RwD3D9SetPixelShader(nullptr);
    RwTexture* base = Textured(flags) ? material->texture : nullptr;
    Bind(base, 0);
    DefaultStage0(base != nullptr);
    if (base != nullptr && transform != nullptr && NotIdentity(transform->baseUVMatrix)) {
        SetUVTransform(0, transform->baseUVMatrix);
    }
    ConvertIfBothPalettised(base, second);
    const RwMatrix* dualMatrix = transform != nullptr ? transform->dualUVMatrix : nullptr;
    const RwUInt32 s = dual.dualSrcBlend, d = dual.dualDestBlend;
    const bool withBase = base != nullptr;
    const bool threeStages = RwMatFXD3D9Flags.stages == 3;
    RwMatFXDualForm form = RwMatFXD3D9DualForm(s, d, withBase);
    const RwUInt32 dualStage = withBase ? 1 : 0;
    // In the two-pass form the second texture stays out of the stages until the second draw, or
    // the first one would not show the base alone.
    if (form != rwMATFXDUALTWOPASS) Bind(second, dualStage);
    SetDualStages(form, withBase, threeStages);
    // Doubled modulation is tried once, with its stages in place. If the device refuses, this mesh
    // falls back to two passes, and the stages have to be returned to the base first.
    if (form == rwMATFXDUALMODULATE2X && RwMatFXD3D9Flags.modulate2xToValidate) {
        RwMatFXD3D9Flags.modulate2xToValidate = FALSE;
        if (!Validates()) {
            RwMatFXD3D9Flags.modulate2x = FALSE;
            form = rwMATFXDUALTWOPASS;
            DefaultStage0(withBase);
            Disable(1);
            Disable(2);
            Bind(nullptr, 1);
            // Without a base the second texture had taken stage 0, so the empty binding is put
            // back for the first draw.
            if (!withBase) Bind(base, 0);
        }
    }

    if (form != rwMATFXDUALTWOPASS) {
        // Geometry with one coordinate set has no set 1 for stage 1 to read, so the second texture
        // shares set 0 with the base.
        const bool ownCoordinates = withBase && !(flags & rwGEOMFLAGMULTITEXSET);
        if (ownCoordinates) RwD3D9SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        if (NotIdentity(dualMatrix)) SetUVTransform(dualStage, dualMatrix);
        Draw();
        Bind(nullptr, 1);
        // Stage states outlast the draw. SetDualStages may have switched on stage 1 and stage 2,
        // so both are disabled whichever form was used.
        DefaultStage0(true);
        Disable(1);
        Disable(2);
        if (ownCoordinates) RwD3D9SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    } else {
        Draw();
        Bind(second, 0);
        // The base matrix may still be active on stage 0 and must not move the second texture,
        // which has a matrix of its own or none.
        RwD3D9SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        if (NotIdentity(dualMatrix)) SetUVTransform(0, dualMatrix);
        DefaultStage0(true);
        RwD3D9SetVertexAlphaEnable(TRUE);
        const bool noAlphaTest = (s == 9 && d == 1) || (s == 1 && d == 3) || (s == 9 && d == 3);
        if (noAlphaTest) RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        BlendSave blends;
        blends.Save();
        RwD3D9SetSrcBlend(s);
        RwD3D9SetDestBlend(d);
        // The second draw lies on the same surface, whose depth the first has laid, so depth
        // writes are held off and put back afterwards.
        const RwUInt32 zwrite = State(D3DRS_ZWRITEENABLE);
        const RwUInt32 fog = State(D3DRS_FOGENABLE), fogColour = State(D3DRS_FOGCOLOR);
        RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        // The first draw is fogged already, so fog should not tint the second. With rwBLENDONE as
        // destination, fading to black adds nothing; white is the colour that leaves a multiplied
        // frame buffer unchanged. Other blends keep the fog colour.
        if (fog) {
            if (d == rwBLENDONE)
                RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0);
            else if (s == 9 || d == 3)
                RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFFu);
        }
        // In this pass the second texture sits in stage 0, which reads set 0 by default, so
        // geometry with several sets is pointed at set 1.
        const bool secondSet = (flags & rwGEOMFLAGMULTITEXSET) != 0;
        if (secondSet) RwD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
        Draw();
        RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
        if (fog) RwD3D9SetRenderState(D3DRS_FOGCOLOR, fogColour);
        if (secondSet) RwD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        RwD3D9SetVertexAlphaEnable(FALSE);
        blends.Restore();
    }
    // Stage 0 may carry the base matrix or the second texture's, and stage 1 the second's,
    // depending on the form; clearing both covers each case. Without a transform slot no matrix
    // was set.
    if (transform != nullptr) {
        RwD3D9SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        RwD3D9SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
}

namespace {

// The light position the bump coordinates shift towards, in the object's space: the
// reference frame's first light when it shines along a direction, else the frame's
// position; the frame is the camera's without one of its own.
RwV3d BumpLight(RwFrame* frame) {
    if (frame == nullptr) {
        RwCamera* camera = RwEngineInstance->curCamera;
        frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    }
    // With neither a frame nor a camera the light is placed at the object's origin.
    if (frame == nullptr) return {0, 0, 0};
    D3DMATRIX world;
    // The object's matrix is taken from the device, so the world transform has to be set for this
    // object before a bump pass runs.
    RwD3D9GetTransform(D3DTS_WORLD, &world);
    RwMatrix toWorld;
    RwMatrixSetIdentity(&toWorld);
    toWorld.right = {world.m[0][0], world.m[0][1], world.m[0][2]};
    toWorld.up = {world.m[1][0], world.m[1][1], world.m[1][2]};
    toWorld.at = {world.m[2][0], world.m[2][1], world.m[2][2]};
    toWorld.pos = {world.m[3][0], world.m[3][1], world.m[3][2]};
    // The rows were written directly while the flags still say identity; they are renewed before
    // the inversion relies on them.
    RwMatrixUpdate(&toWorld);
    RwMatrix inverse;
    RwMatrixInvert(&inverse, &toWorld);
    const RwMatrix* ltm = RwFrameGetLTM(frame);
    const RwLight* light = nullptr;
    RwLLLink* end = rwLinkListGetTerminator(&frame->objectList);
    // The first light in the frame's object list decides; the search stops there.
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&frame->objectList); link != end; link = link->next) {
        RwObjectHasFrame* object = rwLLLinkGetData(link, RwObjectHasFrame, lFrame);
        if (object->object.type == rwOBJTYPELIGHT) {
            light = reinterpret_cast<const RwLight*>(object);
            break;
        }
    }
    RwV3d out;
    const RwUInt8 type = light != nullptr ? RwLightGetType(light) : 0;
    if (type == rwLIGHTDIRECTIONAL || type == rwLIGHTSPOT || type == rwLIGHTSPOTSOFT) {
        // The light shines along the frame's at axis, so the negated axis points back to where it
        // comes from. As a direction it is transformed without the translation.
        const RwV3d towards = {-ltm->at.x, -ltm->at.y, -ltm->at.z};
        RwV3dTransformVector(&out, &towards, &inverse);
    } else {
        RwV3dTransformPoint(&out, &ltm->pos, &inverse);
    }
    return out;
}

// The element of the declaration with the usage, or null.
const D3DVERTEXELEMENT9* FindElement(const D3DVERTEXELEMENT9* elements, UINT count, BYTE usage) {
    // Stream 0xFF marks the end of a declaration. Elements in streams beyond 1 are passed over,
    // because StreamLocks maps just the first two.
    for (UINT i = 0; i < count && elements[i].Stream != 0xFF; ++i)
        if (elements[i].Usage == usage && elements[i].UsageIndex == 0 && elements[i].Stream < 2) return &elements[i];
    return nullptr;
}

// Locks the mesh's vertex range of each stream for reading; false when a lock fails.
struct StreamLocks {
    const RwUInt8* bytes[2] = {nullptr, nullptr};
    IDirect3DVertexBuffer9* locked[2] = {nullptr, nullptr};
    bool Lock(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh& mesh) {
        for (int s = 0; s < 2; ++s) {
            const RwD3D9VertexStream& stream = data->vertexStream[s];
            if (stream.vertexBuffer == nullptr) continue;
            // The lock begins at the mesh's first vertex, so At counts vertices from zero:
            // baseVertex 100 with a stride of 32 starts 3200 bytes further on.
            const UINT offset = (data->useOffsets ? stream.offset : 0) + mesh.baseVertex * stream.stride;
            void* p = nullptr;
            if (FAILED(stream.vertexBuffer->Lock(offset, mesh.numVertices * stream.stride, &p, D3DLOCK_NOSYSLOCK)))
                return false;
            // Recorded only after the lock succeeded, so when the second stream fails the
            // destructor still unlocks the first and nothing else.
            locked[s] = stream.vertexBuffer;
            bytes[s] = static_cast<const RwUInt8*>(p);
        }
        return true;
    }
    ~StreamLocks() {
        for (IDirect3DVertexBuffer9* buffer : locked)
            if (buffer != nullptr) buffer->Unlock();
    }
    // The element's stream must have a buffer and be locked; vertex counts from the start of the
    // mesh, not of the buffer.
    const RwUInt8* At(const RwD3D9ResEntry* data, const D3DVERTEXELEMENT9* e, RwUInt32 vertex) const {
        return bytes[e->Stream] + vertex * data->vertexStream[e->Stream].stride + e->Offset;
    }
};

// Fills the bump vertices of the mesh from its instance streams and shifts coordinates 1.
bool BuildBumpVertices(const RwMatFXDrawContext& c, RwMatFXBumpVertex* out, const RwV3d& light, RwReal shift) {
    const RwD3D9ResEntry* data = c.data;
    const RwD3D9InstancedMesh& mesh = *c.mesh;
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = MAXD3DDECLLENGTH + 1;
    if (data->vertexDeclaration == nullptr || FAILED(data->vertexDeclaration->GetDeclaration(elements, &count)))
        return false;
    const D3DVERTEXELEMENT9* position = FindElement(elements, count, D3DDECLUSAGE_POSITION);
    const D3DVERTEXELEMENT9* normal = FindElement(elements, count, D3DDECLUSAGE_NORMAL);
    const D3DVERTEXELEMENT9* colour = FindElement(elements, count, D3DDECLUSAGE_COLOR);
    const D3DVERTEXELEMENT9* uv = FindElement(elements, count, D3DDECLUSAGE_TEXCOORD);
    const D3DVERTEXELEMENT9* tangent = FindElement(elements, count, D3DDECLUSAGE_TANGENT);
    // Positions are indispensable; normals, colours, coordinates and tangents have substitutes
    // below.
    if (position == nullptr) return false;
    // Held by a local object, so the streams are unlocked on each way out of the function.
    StreamLocks streams;
    if (!streams.Lock(data, mesh)) return false;
    std::vector<RwV3d> tangents(tangent != nullptr ? mesh.numVertices : 0);
    for (RwUInt32 i = 0; i < mesh.numVertices; ++i) {
        RwMatFXBumpVertex& v = out[i];
        RwReal p[3], uv0[2] = {0, 0};
        RwD3D9DeinstanceFloat3(position->Type, p, streams.At(data, position, i));
        v.position = {p[0], p[1], p[2]};
        v.normal = {0, 0, 0};
        if (normal != nullptr) {
            RwD3D9DeinstanceFloat3(normal->Type, p, streams.At(data, normal, i));
            v.normal = {p[0], p[1], p[2]};
        }
        // Meshes without vertex colours get opaque white, which leaves the texture unchanged when
        // multiplied.
        v.colour = 0xFFFFFFFFu;
        if (colour != nullptr) std::memcpy(&v.colour, streams.At(data, colour, i), 4);
        if (uv != nullptr) RwD3D9DeinstanceFloat2(uv->Type, uv0, streams.At(data, uv, i));
        // Both sets start equal, so a vertex that the triangle routine passes over ends up with no
        // shift.
        v.u0 = v.u1 = uv0[0];
        v.v0 = v.v1 = uv0[1];
        if (tangent != nullptr) {
            RwD3D9DeinstanceFloat3(tangent->Type, p, streams.At(data, tangent, i));
            tangents[i] = {p[0], p[1], p[2]};
        }
    }
    // Stored tangents are preferred: they need neither the index buffer nor a search for
    // neighbouring corners.
    if (tangent != nullptr) {
        RwMatFXBumpShiftByTangents(out, mesh.numVertices, tangents.data(), normal != nullptr, light, shift);
        return true;
    }
    // Without an index buffer the vertices form the primitives in their own order, so the vertex
    // count doubles as the index count.
    if (data->indexBuffer == nullptr) {
        RwMatFXBumpShiftByTriangles(out, mesh.numVertices, nullptr, mesh.numVertices, data->primType, normal != nullptr,
                                    light, shift);
        return true;
    }
    void* p = nullptr;
    // Indices take two bytes each, so startIndex 30 locks from byte 60. Their values count from
    // the mesh's base vertex, as the entries of out do.
    if (FAILED(data->indexBuffer->Lock(mesh.startIndex * 2, mesh.numIndices * 2, &p, D3DLOCK_NOSYSLOCK))) return false;
    RwMatFXBumpShiftByTriangles(out, mesh.numVertices, static_cast<const RwUInt16*>(p), mesh.numIndices, data->primType,
                                normal != nullptr, light, shift);
    data->indexBuffer->Unlock();
    return true;
}

}  // namespace

void RwMatFXBumpPass(const RwMatFXDrawContext& c, const RwMatFXEffectSlot& bump, const RwMatFXEffectSlot* env) {
    RwTexture* bumped = bump.bumpedTexture;
    // Without a bump texture of its own the effect uses the material's texture, provided that has
    // an alpha channel to serve as height.
    if (bumped == nullptr && HasAlpha(c.material->texture)) bumped = c.material->texture;
    if (bumped == nullptr || Raster(bumped) == nullptr) {
        c.DefaultPass(nullptr);
        return;
    }
    const RwUInt32 count = c.mesh->numVertices;
    IDirect3DVertexBuffer9* buffer = nullptr;
    void* space = nullptr;
    RwUInt32 baseIndex = 0;
    if (count == 0 || !RwD3D9DynamicVertexBufferLock(sizeof(RwMatFXBumpVertex), count, &buffer, &space, &baseIndex))
        return;
    const bool built = BuildBumpVertices(c, static_cast<RwMatFXBumpVertex*>(space), BumpLight(bump.bumpFrame),
                                         bump.bumpTexelScale * bump.bumpCoefficient);
    // The buffer is unlocked before the result is tested, so a failed build does not leave it
    // locked.
    RwD3D9DynamicVertexBufferUnlock(buffer);
    if (!built) return;
    Bind(bumped, 0);
    RwD3D9SetFVF(rwMATFXBUMPFVF);
    RwD3D9SetStreamSource(0, buffer, 0, sizeof(RwMatFXBumpVertex));

    IDirect3DPixelShader9* withEnv = env != nullptr ? RwMatFXD3D9GetPixelShader(rwMATFXPSBUMPENV) : nullptr;
    IDirect3DPixelShader9* plain = RwMatFXD3D9GetPixelShader(rwMATFXPSBUMP);
    // True when a shader can draw bump and environment together. If it is false although env is
    // given, the environment follows as a separate pass at the end.
    const bool envDrawn = env != nullptr && withEnv != nullptr;
    if (envDrawn || plain != nullptr) {
        RwD3D9SetVertexAlphaEnable(FALSE);
        // The same texture goes into both stages; stage 1 reads coordinate set 1, the shifted one.
        Bind(bumped, 1);
        const RwUInt32 blend = State(D3DRS_ALPHABLENDENABLE), test = State(D3DRS_ALPHATESTENABLE);
        RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        IDirect3DPixelShader9* shader = plain;
        // A missing environment texture or a coefficient that rounds to zero leaves the plain bump
        // shader in use.
        if (envDrawn && env->envTexture != nullptr && RwMatFXEnvCoefficientByte(env->envCoefficient) > 0) {
            SetShaderCoefficient(env->envCoefficient);
            SetUpEnvironmentTexture(env->envTexture, 2, env->envFrame);
            shader = withEnv;
            if (env->envUseSurfaceAlpha) {
                shader = RwMatFXD3D9GetPixelShader(HasAlpha(env->envTexture) ? rwMATFXPSBUMPENVALPHA
                                                                             : rwMATFXPSBUMPENVNOALPHA);
            }
        }
        RwD3D9SetPixelShader(shader);
        c.DrawFixedFunction((RwInt32)baseIndex);
        RwD3D9SetPixelShader(nullptr);
        RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, test);
        Bind(nullptr, 1);
        ClearEnvironmentStage(2);
    } else {
        // Emboss: the texture darkened by its own alpha, then its alpha at the shifted
        // coordinates adding the texture back.
        Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        RwD3D9SetPixelShader(nullptr);
        RwD3D9SetVertexAlphaEnable(TRUE);
        // In the first draw a texel must write its colour and depth whatever its alpha, so the
        // alpha test is off until the second.
        RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        BlendSave blends;
        blends.Save();
        // The first draw writes colour * (1 - alpha), the second adds colour * alpha at the
        // shifted coordinates. With equal colours and alpha 0.75 at both places the sum is 0.25 +
        // 0.75 = 1; where the shifted alpha is 0.5 it is 0.75, which shades the slope.
        RwD3D9SetSrcBlend(rwBLENDINVSRCALPHA);
        RwD3D9SetDestBlend(rwBLENDZERO);
        c.DrawFixedFunction((RwInt32)baseIndex);
        RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        RwD3D9SetSrcBlend(rwBLENDSRCALPHA);
        RwD3D9SetDestBlend(rwBLENDONE);
        const RwUInt32 zwrite = State(D3DRS_ZWRITEENABLE);
        RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        // Stage 0 now reads the shifted set; it has to go back to set 0 after the draw, as other
        // passes expect.
        RwD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
        c.DrawFixedFunction((RwInt32)baseIndex);
        RwD3D9SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
        RwD3D9SetVertexAlphaEnable(FALSE);
        blends.Restore();
    }
    // The bump vertices replaced stream 0 and the vertex format. The mesh's own streams and
    // declaration must be back before EnvironmentPass draws with them.
    RwD3D9SetStreams(c.data->vertexStream, c.data->useOffsets);
    RwD3D9SetVertexDeclaration(c.data->vertexDeclaration);
    if (env != nullptr && !envDrawn) c.EnvironmentPass(*env, 1);
}

void RwMatFXD3D9RenderCallBack(RwResEntry* entry, void* object, RwUInt8 type, RwUInt32 flags) {
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    RwD3D9InstancedMesh* meshes = RwD3D9ResEntryGetMeshes(data);
    RwD3D9SetObjectClipping(object, type);
    const RwUInt32 lighting = State(D3DRS_LIGHTING);
    if (!lighting && !(flags & rwGEOMFLAGPRELIT)) {
        // Nothing colours the vertices: every mesh is black whatever its effect.
        RwD3D9SetPixelShader(nullptr);
        if (data->indexBuffer != nullptr) RwD3D9SetIndices(data->indexBuffer);
        RwD3D9SetStreams(data->vertexStream, data->useOffsets);
        RwD3D9SetVertexDeclaration(data->vertexDeclaration);
        Bind(nullptr, 0);
        RwD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
        Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR);
        for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
            // Draw reads only the data and the mesh, so a mesh without a material can be drawn
            // here as it is.
            RwMatFXDrawContext context = {data, &meshes[i], meshes[i].material, object, type, flags};
            context.Draw();
        }
        return;
    }
    // Stands in for a missing material: opaque white without a texture, so such a mesh takes the
    // default pass and never meets a null pointer.
    static const RwMaterial kNoMaterial = {nullptr, {255, 255, 255, 255}, nullptr, {1.0f, 1.0f, 1.0f}, 0};
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        // Bound again for each mesh, so that none depends on what the effect before it left
        // behind.
        if (data->indexBuffer != nullptr) RwD3D9SetIndices(data->indexBuffer);
        RwD3D9SetStreams(data->vertexStream, data->useOffsets);
        RwD3D9SetVertexDeclaration(data->vertexDeclaration);
        const RwD3D9InstancedMesh& mesh = meshes[i];
        const RwMaterial* material = mesh.material != nullptr ? mesh.material : &kNoMaterial;
        // Blending is needed when either the vertices or the material bring alpha below full.
        RwD3D9SetVertexAlphaEnable(mesh.vertexAlpha || material->color.alpha < 255);
        if (lighting) RwD3D9SetSurfaceProperties(&material->surfaceProps, &material->color, flags);
        const RwMatFXDrawContext context = {data, &mesh, material, object, type, flags};
        const RwMatFXMaterialData* fx = mesh.material != nullptr ? RwMatFXMaterialGetData(mesh.material) : nullptr;
        const RwUInt32 effect = fx != nullptr ? fx->effectType : rwMATFXEFFECTNULL;
        // The slots depend on the effect: bump with environment keeps the bump in slot 0 and the
        // environment in slot 1, while dual with a transform keeps the matrices in slot 0 and the
        // second texture in slot 1.
        switch (effect) {
        case rwMATFXEFFECTBUMPMAP: RwMatFXBumpPass(context, fx->slots[0], nullptr); break;
        case rwMATFXEFFECTENVMAP: context.EnvironmentPass(fx->slots[0], 0); break;
        case rwMATFXEFFECTBUMPENVMAP: RwMatFXBumpPass(context, fx->slots[0], &fx->slots[1]); break;
        case rwMATFXEFFECTDUAL: context.DualPass(fx->slots[0], nullptr); break;
        case rwMATFXEFFECTDUALUVTRANSFORM: context.DualPass(fx->slots[1], &fx->slots[0]); break;
        case rwMATFXEFFECTUVTRANSFORM: context.DefaultPass(&fx->slots[0]); break;
        default: context.DefaultPass(nullptr); break;
        }
    }
}

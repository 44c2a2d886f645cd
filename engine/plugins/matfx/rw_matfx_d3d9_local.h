// Texture-stage and state helpers the material-effects routines share: the fixed-function
// passes and the effect callbacks of the skin vertex-shader path.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"

struct RwFrame;
struct RwRaster;

namespace rwmatfx {

RwRaster* Raster(RwTexture* texture);
bool HasAlpha(RwTexture* texture);
bool Palettised(RwTexture* texture);
// Binds the texture with its filter and addressing; null unbinds the stage.
void Bind(RwTexture* texture, RwUInt32 stage);
void ConvertIfBothPalettised(RwTexture* base, RwTexture* other);
void Stage(RwUInt32 stage, RwUInt32 colourOp, RwUInt32 colourArg1, RwUInt32 colourArg2, RwUInt32 alphaOp,
           RwUInt32 alphaArg1, RwUInt32 alphaArg2);
void Disable(RwUInt32 stage);
void DefaultStage0(bool textured);
RwUInt32 Byte4(RwUInt8 k);
void SetUpEnvironmentTexture(RwTexture* texture, RwUInt32 stage, RwFrame* frame);
void ClearEnvironmentStage(RwUInt32 stage);
// True when the device draws the set-up in one pass.
bool Validates();
// Pixel-shader constant 0 = the coefficient in all four components.
void SetShaderCoefficient(RwReal coefficient);
RwUInt32 State(RwUInt32 state);

// The engine's source and destination blends, saved and put back.
struct BlendSave {
    RwUInt32 src = 0, dest = 0;
    void Save() {
        RwD3D9RenderStateGet(rwRENDERSTATESRCBLEND, &src);
        RwD3D9RenderStateGet(rwRENDERSTATEDESTBLEND, &dest);
    }
    void Restore() const {
        RwD3D9SetSrcBlend(src);
        RwD3D9SetDestBlend(dest);
    }
};

// Draws the mesh's primitives from baseVertex with the vertex shader (null: fixed function).
void DrawMesh(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh, IDirect3DVertexShader9* shader,
              RwInt32 baseVertex);
// The environment texture of the stage added to the previous colour: scaled by k in all
// four bytes of the texture factor (multiply-add), or whole at k = 255.
void SetEnvironmentAdd(RwUInt32 stage, RwUInt8 k, RwUInt32 previous);
// Texture stages of a dual material's single-pass form; threeStages picks the form that
// modulates the diffuse colour in stage 2.
void SetDualStages(RwMatFXDualForm form, bool withBase, bool threeStages);

// The second pass of the two-pass environment: the texture in stage 0 scaled by k and
// added by its alpha, without lighting, depth writes or fog colour; End restores.
struct EnvironmentOverlay {
    BlendSave blends;
    RwUInt32 lighting = 0, zwrite = 0, fog = 0, fogColour = 0;
    void Begin(RwUInt8 k);
    void End() const;
};

}  // namespace rwmatfx

// Texture-stage and state helpers the material-effects routines share: the fixed-function
// passes and the effect callbacks of the skin vertex-shader path.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_render_state.h"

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

}  // namespace rwmatfx

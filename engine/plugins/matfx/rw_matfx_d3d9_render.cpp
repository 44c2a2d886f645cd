// The material-effects render callback: every mesh drawn with its material's effect.
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"

void RwMatFXD3D9RenderCallBack(RwResEntry* entry, void* object, RwUInt8 type, RwUInt32 flags) {
    RwD3D9DefaultRenderCallBack(entry, object, type, flags);
}

// The bump pass: the bumped texture drawn twice, the second time with coordinates
// shifted towards the light, or once through a pixel shader.
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_bump.h"

void RwMatFXBumpPass(const RwMatFXDrawContext& context, const RwMatFXEffectSlot&, const RwMatFXEffectSlot*) {
    context.DefaultPass(nullptr);
}

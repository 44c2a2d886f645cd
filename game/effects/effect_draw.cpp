#include "game/effects/effect_draw.h"

#include "engine/core/rw_engine.h"

namespace {

bool EngineSetState(RwRenderState state, void* value) {
    if (!RwEngineInstance || !RwEngineInstance->dOpenDevice.fpRenderStateSet) return false;
    return RwEngineInstance->dOpenDevice.fpRenderStateSet(state, value) != 0;
}

bool EngineGetState(RwRenderState state, void* value) {
    if (!RwEngineInstance || !RwEngineInstance->dOpenDevice.fpRenderStateGet) return false;
    return RwEngineInstance->dOpenDevice.fpRenderStateGet(state, value) != 0;
}

}  // namespace

EffectDraw EffectDrawEngine() {
    return EffectDraw{EngineSetState,        EngineGetState, RwIm3DTransform,      RwIm3DRenderIndexedPrimitive,
                      RwIm3DRenderPrimitive, RwIm3DEnd,      RwIm2DRenderPrimitive};
}

EffectDraw g_EffectDraw = EffectDrawEngine();

// The drawing calls the effects make: render states and immediate-mode batches. They go
// through one table so that a test can record what a frame draws; the table starts on the
// engine's own functions.
#pragma once

#include <cstdint>

#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_render_state.h"

struct EffectDraw {
    // Sets a render state of the open device; false without a device.
    bool (*setState)(RwRenderState state, void* value);
    // Reads a render state of the open device; false without a device.
    bool (*getState)(RwRenderState state, void* value);
    void* (*transform)(RwIm3DVertex* vertices, RwUInt32 count, RwMatrix* matrix, RwUInt32 flags);
    RwBool (*renderIndexed)(RwPrimitiveType type, RwUInt16* indices, RwInt32 count);
    RwBool (*render)(RwPrimitiveType type);
    RwBool (*end)();
    RwBool (*render2D)(RwPrimitiveType type, RwIm2DVertex* vertices, RwInt32 count);
};

extern EffectDraw g_EffectDraw;
// The table as it starts, on the engine's functions.
EffectDraw EffectDrawEngine();

// Render-state values the effects use.
constexpr uintptr_t EFFECT_STATE_OFF = 0;
constexpr uintptr_t EFFECT_STATE_ON = 1;
constexpr uintptr_t EFFECT_FILTER_LINEAR = 2;
constexpr uintptr_t EFFECT_ADDRESS_CLAMP = 3;

// Sets a render state with a plain value.
inline void EffectSetState(RwRenderState state, uintptr_t value) {
    g_EffectDraw.setState(state, reinterpret_cast<void*>(value));
}

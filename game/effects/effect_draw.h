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

// Quads that draw nothing are not sent to the device: those wholly outside the view of
// the camera being drawn, and the fully transparent ones (alpha 0 at all four corners)
// while the blend leaves the picture alone where the alpha is 0 (vertex alpha on, source
// alpha over inverse source alpha or one, no depth writes). On unless switched off, as a
// test does to compare frames.
extern bool g_EffectCulling;
// The first count quads of vertices that may show, in their order: the result is their
// number (0: nothing to draw) and shown points at them, vertices itself when every quad
// may show or nothing can be told, else a scratch buffer holding copies of those that may
// (valid until the next call).
int EffectShownQuads(RwIm3DVertex* vertices, int count, RwIm3DVertex** shown);
// Frees that scratch buffer (at the effects' shutdown).
void EffectFreeShownQuads();

// Sets a render state with a plain value.
inline void EffectSetState(RwRenderState state, uintptr_t value) {
    g_EffectDraw.setState(state, reinterpret_cast<void*>(value));
}

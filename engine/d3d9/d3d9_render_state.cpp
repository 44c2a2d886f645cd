/*
 * Keeps the engine's render settings and their Direct3D 9 counterparts in step while leaving out
 * device calls that would change nothing. An engine setter compares with g_engine, records the new
 * value and passes it down: render and texture-stage states go through a wanted/device pair and a
 * queue that RwD3D9FlushRenderStates empties, while samplers, textures and the material go
 * straight to the device. Blending, alpha testing and depth enabling depend on several engine
 * values, so their setters consult each other's. RwD3D9RenderStateOpen has to run first to fill
 * g_engine, from which RwD3D9RenderStateReset later rebuilds the device state.
 */
#include "engine/d3d9/d3d9_render_state.h"

#include <cstring>

#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"

namespace {

// Marks a cache entry whose device value is not known. A real value can equal it, such as a white
// colour or a full mask, so MakeUnknown picks another mark for four render states.
constexpr RwUInt32 kUnknown = 0xFFFFFFFFu;
// Table sizes: indices run from 0 to 209 for render states, 0 to 7 for stages, 0 to 32 for stage
// state types and 0 to 13 for sampler types. The setters index the tables directly, so callers
// must stay inside these ranges.
constexpr RwUInt32 kRenderStates = 210;
constexpr RwUInt32 kStages = 8;
constexpr RwUInt32 kStageTypes = 33;
constexpr RwUInt32 kSamplerTypes = 14;

// The value last asked for, and whether the state already has a place in the queue; queued is 1
// from the first change until the flush takes the entry out.
struct Wanted {
    RwUInt32 value;
    RwUInt32 queued;
};

// Since queued lets a state enter the queue just once between flushes, count cannot pass
// kRenderStates and the queue cannot overflow.
struct RenderStateCache {
    Wanted wanted[kRenderStates];
    RwUInt32 device[kRenderStates];
    RwUInt32 queue[kRenderStates];
    RwUInt32 count;
};

struct StageQueueEntry {
    RwUInt32 stage;
    RwUInt32 type;
};

// Same scheme as RenderStateCache, flattened to index stage * kStageTypes + type: stage 1, type 4
// is entry 37.
struct TextureStageStateCache {
    Wanted wanted[kStages * kStageTypes];
    RwUInt32 device[kStages * kStageTypes];
    StageQueueEntry queue[kStages * kStageTypes];
    RwUInt32 count;
};

// Engine-side settings of one texture stage. They outlive a device reset, except raster, which
// UnbindStage clears.
struct StageState {
    // Borrowed pointer, kept to tell whether a new bind changes anything; nothing here frees it.
    RwRaster* raster;
    RwUInt32 addressU;
    RwUInt32 addressV;
    RwUInt32 filter;
    RwUInt32 borderColour;
    RwUInt32 maxAnisotropy;
};

struct EngineStates {
    RwUInt32 zWrite;
    RwUInt32 zTest;
    RwUInt32 stencilEnable;
    RwUInt32 stencilFail;
    RwUInt32 stencilZFail;
    RwUInt32 stencilPass;
    RwUInt32 stencilFunction;
    RwUInt32 stencilRef;
    RwUInt32 stencilMask;
    RwUInt32 stencilWriteMask;
    // Blending is on while vertexAlpha or textureAlpha is 1. They are kept apart so that turning
    // one off leaves blending on while the other still needs it.
    RwUInt32 vertexAlpha;
    RwUInt32 textureAlpha;
    RwUInt32 cullMode;
    RwUInt32 fogEnable;
    RwUInt32 fogType;
    RwReal fogDensity;
    RwUInt32 fogColour;
    RwUInt32 shadeMode;
    StageState stage[kStages];
    RwUInt32 srcBlend;
    RwUInt32 destBlend;
    RwUInt32 alphaTestFunction;
    // Derived from alphaTestFunction: 0 for rwCOMPAREALWAYS, since such a test rejects nothing,
    // else 1. The device state also needs blending to be on.
    RwUInt32 alphaTestOn;
};

// What the last material was built from. The members are all four bytes wide, so there is no
// padding and memcmp can compare two keys.
struct MaterialKey {
    RwReal diffuse;
    RwReal ambient;
    RwUInt32 colour;
    RwUInt32 flags;
    // Part of the key so that a new ambient light rebuilds the material even when surface and
    // colour stay the same.
    RwReal light[3];
};

RenderStateCache g_rs;
TextureStageStateCache g_tss;
// Last sampler values sent, indexed stage * kSamplerTypes + type. There is no wanted copy because
// samplers are not queued.
RwUInt32 g_sampler[kStages * kSamplerTypes];
D3DMATERIAL9 g_material;
MaterialKey g_materialKey;
EngineStates g_engine;
RwReal g_ambientLight[3] = {1.0f, 1.0f, 1.0f};

struct FilterEntry {
    RwUInt32 minMag;
    RwUInt32 mip;
};
// Indexed by the engine filter mode. D3DTEXF_NONE as the mip filter switches mipmapping off, as in
// entries 0 to 2; entries 3 to 6 use the smaller levels too.
constexpr FilterEntry kFilter[7] = {
    {D3DTEXF_NONE, D3DTEXF_NONE},     {D3DTEXF_POINT, D3DTEXF_NONE},   {D3DTEXF_LINEAR, D3DTEXF_NONE},
    {D3DTEXF_POINT, D3DTEXF_POINT},   {D3DTEXF_LINEAR, D3DTEXF_POINT}, {D3DTEXF_POINT, D3DTEXF_LINEAR},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
};

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

// Engine and Direct3D number the modes differently, so a plain cast would not do: engine 1
// (linear) becomes 3, 2 (exponential) becomes 1 and 3 (exponential squared) becomes 2. Other
// values give no fog mode.
RwUInt32 FogMode(RwUInt32 engineType) {
    switch (engineType) {
    case rwFOGTYPELINEAR: return D3DFOG_LINEAR;
    case rwFOGTYPEEXPONENTIAL: return D3DFOG_EXP;
    case rwFOGTYPEEXPONENTIAL2: return D3DFOG_EXP2;
    default: return D3DFOG_NONE;
    }
}

// Table fog counts as available only when the device can also base it on w; with either bit
// missing, vertex fog is used.
bool HasTableFog() {
    const DWORD caps = RwD3D9Globals.caps.RasterCaps;
    return (caps & D3DPRASTERCAPS_FOGTABLE) && (caps & D3DPRASTERCAPS_WFOG);
}

// Sets one of the two fog modes and clears the other, so that fog is worked out per pixel or per
// vertex but not both.
void QueueFogModes(RwUInt32 engineType) {
    if (HasTableFog()) {
        RwD3D9SetRenderState(D3DRS_FOGTABLEMODE, FogMode(engineType));
        RwD3D9SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    } else {
        RwD3D9SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        RwD3D9SetRenderState(D3DRS_FOGVERTEXMODE, FogMode(engineType));
    }
}

// Blending follows vertex alpha or the stage-0 raster's alpha; alpha testing is
// only on while blending is.
void QueueBlending(bool on) {
    RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, on ? 1u : 0u);
    RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, on ? g_engine.alphaTestOn : 0u);
}

// Direct3D takes float states as raw bits in a DWORD: 1.0f gives 0x3F800000. Copying the bytes
// avoids a numeric conversion, which would give 1.
RwUInt32 FloatBits(RwReal f) {
    RwUInt32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Sends without comparing first; callers that want to skip equal values check beforehand. With no
// device, just the cache is written.
void SendSampler(RwUInt32 stage, RwUInt32 type, RwUInt32 value) {
    g_sampler[stage * kSamplerTypes + type] = value;
    if (Device()) Device()->SetSamplerState(stage, (D3DSAMPLERSTATETYPE)type, value);
}

// Filters outside the table fall back to entry 0. The three sends are unconditional, so the caller
// decides whether anything changed.
void SetFilterAtOnce(RwUInt32 stage, RwUInt32 filter) {
    const FilterEntry& f = kFilter[filter < 7 ? filter : 0];
    SendSampler(stage, D3DSAMP_MINFILTER, f.minMag);
    SendSampler(stage, D3DSAMP_MAGFILTER, f.minMag);
    SendSampler(stage, D3DSAMP_MIPFILTER, f.mip);
}

// The value goes to Direct3D unchanged, so the engine's addressing numbers must equal the
// D3DTADDRESS ones.
void SetAddress(RwUInt32 stage, bool u, RwUInt32 value) {
    StageState& s = g_engine.stage[stage];
    RwUInt32& current = u ? s.addressU : s.addressV;
    if (current == value) return;
    current = value;
    SendSampler(stage, u ? D3DSAMP_ADDRESSU : D3DSAMP_ADDRESSV, value);
}

void SetTextureAlpha(RwUInt32 on) {
    if (g_engine.textureAlpha == on) return;
    g_engine.textureAlpha = on;
    // With vertex alpha on, blending is already on and must stay so whichever way the texture
    // goes; the new flag then counts once vertex alpha is switched off.
    if (!g_engine.vertexAlpha) QueueBlending(on != 0);
}

// Every cache back to unknown values.
void MakeUnknown() {
    for (RwUInt32 i = 0; i < kRenderStates; ++i)
        g_rs.device[i] = kUnknown;
    // Their usual value is all ones, so their unknown value must differ from it.
    g_rs.device[D3DRS_FOGCOLOR] = 0;
    // RwD3D9SetRenderState skips a value equal to wanted, so with the all-ones mark a first
    // request for 0xFFFFFFFF would not reach the device.
    g_rs.device[D3DRS_AMBIENT] = 0;
    g_rs.device[D3DRS_STENCILMASK] = 0;
    g_rs.device[D3DRS_STENCILWRITEMASK] = 0;
    // wanted starts equal to device, so a state nobody sets is not sent, while a value other than
    // the mark differs from both and passes the setter and the flush.
    for (RwUInt32 i = 0; i < kRenderStates; ++i)
        g_rs.wanted[i] = {g_rs.device[i], 0};
    // The queue is dropped together with the queued flags; a flag left at 1 would keep its state
    // from being queued again.
    g_rs.count = 0;
    for (RwUInt32 i = 0; i < kStages * kStageTypes; ++i) {
        g_tss.wanted[i] = {kUnknown, 0};
        g_tss.device[i] = kUnknown;
    }
    g_tss.count = 0;
    for (RwUInt32& v : g_sampler)
        v = kUnknown;
    std::memset(&g_material, 0, sizeof(g_material));
    std::memset(&g_materialKey, 0, sizeof(g_materialKey));
}

void QueueStencilStates() {
    RwD3D9SetRenderState(D3DRS_STENCILENABLE, g_engine.stencilEnable);
    RwD3D9SetRenderState(D3DRS_STENCILFAIL, g_engine.stencilFail);
    RwD3D9SetRenderState(D3DRS_STENCILZFAIL, g_engine.stencilZFail);
    RwD3D9SetRenderState(D3DRS_STENCILPASS, g_engine.stencilPass);
    RwD3D9SetRenderState(D3DRS_STENCILFUNC, g_engine.stencilFunction);
    RwD3D9SetRenderState(D3DRS_STENCILREF, g_engine.stencilRef);
    RwD3D9SetRenderState(D3DRS_STENCILMASK, g_engine.stencilMask);
    RwD3D9SetRenderState(D3DRS_STENCILWRITEMASK, g_engine.stencilWriteMask);
}

// Records the empty stage too, so that binding the same raster later is seen as a change and sent.
void UnbindStage(RwUInt32 stage) {
    if (Device()) Device()->SetTexture(stage, nullptr);
    g_engine.stage[stage].raster = nullptr;
}

// Nothing bound to a stage (stage 0 also loses its texture alpha).
RwBool ClearStage(RwUInt32 stage) {
    // Without a stage-0 texture only vertex alpha can keep blending on.
    if (stage == 0) SetTextureAlpha(0);
    // A stage that is already empty costs no device call. Its filter and addressing stay as they
    // were.
    if (g_engine.stage[stage].raster) UnbindStage(stage);
    return TRUE;
}

// A stage's addressing (bits 8-11 U, 12-15 V) and filter (bits 0-7) sent at once
// where they changed; a new filter sends all three filters past the sampler cache.
void SetStageSampling(RwUInt32 stage, RwUInt32 filterAddressing) {
    // A word of 0x1302 gives U = 3, V = 1 and filter 2.
    SetAddress(stage, true, (filterAddressing >> 8) & 0xF);
    SetAddress(stage, false, (filterAddressing >> 12) & 0xF);
    StageState& s = g_engine.stage[stage];
    const RwUInt32 filter = filterAddressing & 0xFF;
    if (s.filter == filter) return;
    s.filter = filter;
    SetFilterAtOnce(stage, filter);
}

// Direct3D ends the stage cascade at the first stage whose colour operation is D3DTOP_DISABLE, so
// just stage 0 contributes until a caller sets up more.
void DisableUpperStages() {
    for (RwUInt32 stage = 1; stage < kStages; ++stage) {
        RwD3D9SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        RwD3D9SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// Stage 0 passes the vertex colour; lighting takes its colours from the material.
void QueueCommonDefaults() {
    // SELECTARG2 hands on the second argument alone, so a bound texture does not show until a
    // caller sets other operations.
    RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // The emissive source and D3DRS_COLORVERTEX depend on whether the geometry is prelit and are
    // left to RwD3D9SetSurfaceProperties.
    RwD3D9SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    RwD3D9SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    RwD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    RwD3D9SetRenderState(D3DRS_DITHERENABLE, RwD3D9Globals.caps.RasterCaps & D3DPRASTERCAPS_DITHER ? 1u : 0u);
    RwD3D9SetRenderState(D3DRS_SPECULARENABLE, 0);
    RwD3D9SetRenderState(D3DRS_LOCALVIEWER, 0);
    // White global ambient leaves the material's ambient colour, which already includes the
    // ambient light, unscaled.
    RwD3D9SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    RwD3D9SetRenderState(D3DRS_NORMALIZENORMALS, 0);
}

// Direct3D writes depth only while D3DRS_ZENABLE is on. Writing without testing therefore keeps it
// on and lets every pixel pass: zTest 0 with zWrite 1 gives D3DCMP_ALWAYS and ZENABLE 1. It is 0
// only when both are off.
void QueueZStates() {
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, g_engine.zWrite);
    RwD3D9SetRenderState(D3DRS_ZFUNC, g_engine.zTest ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    RwD3D9SetRenderState(D3DRS_ZENABLE, (g_engine.zTest || g_engine.zWrite) ? 1u : 0u);
}

RwBool SetFogEnable(RwUInt32 on) {
    if (on) {
        // Without any fog support the request reports success but fogEnable keeps its value.
        if (!(RwD3D9Globals.caps.RasterCaps & (D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE))) return TRUE;
        if (g_engine.fogEnable) return TRUE;
        g_engine.fogEnable = 1;
        RwD3D9SetRenderState(D3DRS_FOGENABLE, 1);
    } else {
        if (!g_engine.fogEnable) return TRUE;
        g_engine.fogEnable = 0;
        RwD3D9SetRenderState(D3DRS_FOGENABLE, 0);
    }
    return TRUE;
}

RwBool SetFogType(RwUInt32 type) {
    if (g_engine.fogType == type) return TRUE;
    g_engine.fogType = type;
    QueueFogModes(type);
    return TRUE;
}

RwBool SetFogDensity(const RwReal* density) {
    // A null pointer is ignored and still reports success.
    if (density == nullptr || g_engine.fogDensity == *density) return TRUE;
    g_engine.fogDensity = *density;
    RwD3D9SetRenderState(D3DRS_FOGDENSITY, FloatBits(*density));
    return TRUE;
}

RwBool SetFogColour(RwUInt32 colour) {
    if (g_engine.fogColour == colour) return TRUE;
    g_engine.fogColour = colour;
    RwD3D9SetRenderState(D3DRS_FOGCOLOR, colour);
    return TRUE;
}

RwBool SetAlphaTestFunction(RwUInt32 function) {
    if (g_engine.alphaTestFunction == function) return TRUE;
    g_engine.alphaTestFunction = function;
    // rwCOMPAREALWAYS (8) gives 0 and so switches the test off; rwCOMPAREGREATER (5) gives 1.
    g_engine.alphaTestOn = function != (RwUInt32)rwCOMPAREALWAYS ? 1u : 0u;
    // Reads the wanted value, not the device's, because a change of blending may still be waiting
    // in the queue. With blending off only alphaTestOn is kept, and QueueBlending applies it when
    // blending comes on.
    if (g_rs.wanted[D3DRS_ALPHABLENDENABLE].value == 1)
        RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, g_engine.alphaTestOn);
    RwD3D9SetRenderState(D3DRS_ALPHAFUNC, function);
    return TRUE;
}

RwBool SetBorderColour(RwUInt32 colour) {
    if (g_engine.stage[0].borderColour == colour) return TRUE;
    g_engine.stage[0].borderColour = colour;
    SendSampler(0, D3DSAMP_BORDERCOLOR, colour);
    return TRUE;
}

// Sets an engine value and queues the Direct3D state when it changed.
RwBool SetQueued(RwUInt32& engineValue, RwUInt32 value, RwUInt32 state) {
    if (engineValue == value) return TRUE;
    engineValue = value;
    // Passed on untranslated: the engine numbers match Direct3D's, as with rwCULLMODECW and
    // D3DCULL_CW, both 2.
    RwD3D9SetRenderState(state, value);
    return TRUE;
}

}  // namespace

// A state changed twice before a flush holds one queue entry and the last value. Going from 1 to 0
// and back to 1 leaves it queued with 1; the flush then finds the device already at 1 and sends
// nothing.
void RwD3D9SetRenderState(RwUInt32 state, RwUInt32 value) {
    Wanted& w = g_rs.wanted[state];
    if (w.value == value) return;
    w.value = value;
    if (!w.queued) {
        w.queued = 1;
        g_rs.queue[g_rs.count++] = state;
    }
}

// Gives the value last asked for, which the device may not have until the next flush.
void RwD3D9GetRenderState(RwUInt32 state, RwUInt32* out) { *out = g_rs.wanted[state].value; }

void RwD3D9SetTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value) {
    const RwUInt32 i = stage * kStageTypes + type;
    Wanted& w = g_tss.wanted[i];
    if (w.value == value) return;
    w.value = value;
    if (!w.queued) {
        w.queued = 1;
        g_tss.queue[g_tss.count++] = {stage, type};
    }
}

// Not deferred: a changed value reaches the device at once, ahead of render states still in the
// queue.
void RwD3D9SetSamplerState(RwUInt32 stage, RwUInt32 type, RwUInt32 value) {
    if (g_sampler[stage * kSamplerTypes + type] == value) return;
    SendSampler(stage, type, value);
}

// Walks the queues, not the tables, so the cost follows the number of states touched since the
// last flush.
void RwD3D9FlushRenderStates(void) {
    IDirect3DDevice9* device = Device();
    for (RwUInt32 i = 0; i < g_rs.count; ++i) {
        const RwUInt32 state = g_rs.queue[i];
        Wanted& w = g_rs.wanted[state];
        // Cleared even when nothing is sent, or the state could not be queued again.
        w.queued = 0;
        if (w.value != g_rs.device[state]) {
            g_rs.device[state] = w.value;
            if (device) device->SetRenderState((D3DRENDERSTATETYPE)state, w.value);
        }
    }
    g_rs.count = 0;
    for (RwUInt32 i = 0; i < g_tss.count; ++i) {
        const StageQueueEntry e = g_tss.queue[i];
        const RwUInt32 index = e.stage * kStageTypes + e.type;
        Wanted& w = g_tss.wanted[index];
        w.queued = 0;
        if (w.value != g_tss.device[index]) {
            g_tss.device[index] = w.value;
            if (device) device->SetTextureStageState(e.stage, (D3DTEXTURESTAGESTATETYPE)e.type, w.value);
        }
    }
    g_tss.count = 0;
}

// Sends nothing itself; the next RwD3D9SetSurfaceProperties call sees the change through its key.
void RwD3D9SetAmbientLightColour(RwReal r, RwReal g, RwReal b) {
    g_ambientLight[0] = r;
    g_ambientLight[1] = g;
    g_ambientLight[2] = b;
}

// Builds the fixed-function material and the four render states that route colours through
// lighting. The material is sent at once but the render states wait for the flush, so a draw needs
// both calls. The specular coefficient is not read.
RwBool RwD3D9SetSurfaceProperties(const RwSurfaceProperties* surface, const RwRGBA* colour, RwUInt32 flags) {
    const RwReal d = surface->diffuse;
    const RwReal a = surface->ambient;
    // Red is in the lowest byte, so this is not a D3DCOLOR; it serves only for comparing keys and
    // for the opaque white test.
    const RwUInt32 colourWord = (RwUInt32)colour->red | (RwUInt32)colour->green << 8 | (RwUInt32)colour->blue << 16 |
                                (RwUInt32)colour->alpha << 24;
    // Other geometry flags are masked out so that they do not cause a rebuild.
    const MaterialKey key = {d,
                             a,
                             colourWord,
                             flags & (rwGEOMETRYPRELIT | rwGEOMETRYMODULATEMATERIALCOLOR),
                             {g_ambientLight[0], g_ambientLight[1], g_ambientLight[2]}};
    if (std::memcmp(&key, &g_materialKey, sizeof(key)) == 0) return TRUE;
    g_materialKey = key;

    D3DMATERIAL9 m = {};
    const bool prelit = (flags & rwGEOMETRYPRELIT) != 0;
    const bool opaqueWhite = colourWord == 0xFFFFFFFFu;
    // Modulating by opaque white changes nothing, so it shares the path that ignores the material
    // colour.
    if (!(flags & rwGEOMETRYMODULATEMATERIALCOLOR) || opaqueWhite) {
        m.Diffuse = {d, d, d, 1.0f};
        RwD3D9SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
        RwD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
        RwD3D9SetRenderState(D3DRS_COLORVERTEX, prelit ? 1u : 0u);
        // Prelit vertex colours enter as emission, which is added to the lit result;
        // D3DRS_COLORVERTEX must be on for them to be read.
        RwD3D9SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
        // The ambient light is multiplied in here because the global ambient is white: light 0.5
        // with coefficient 0.8 gives 0.4.
        m.Ambient = {g_ambientLight[0] * a, g_ambientLight[1] * a, g_ambientLight[2] * a, 1.0f};
        m.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        // Dividing the coefficients by 255 scales the byte colours to 0..1 in the same
        // multiplication: red 51 with diffuse 0.5 gives 0.1.
        const RwReal s = d / 255.0f;
        const RwReal k = a / 255.0f;
        const RwReal r = colour->red, g = colour->green, b = colour->blue;
        m.Diffuse = {r * s, g * s, b * s, colour->alpha / 255.0f};
        // The ambient light as the coloured material reflects it; the slot it goes into depends on
        // prelit.
        const D3DCOLORVALUE lit = {r * g_ambientLight[0] * k, g * g_ambientLight[1] * k, b * g_ambientLight[2] * k,
                                   1.0f};
        if (prelit) {
            // Prelit colours have to be multiplied by the material colour, which emission cannot
            // do but the ambient term can: vertex colour as ambient source, times a global ambient
            // set to the material colour in ARGB order. The ambient light itself then moves to the
            // emissive slot, where it is simply added.
            RwD3D9SetRenderState(D3DRS_AMBIENT, (RwUInt32)colour->alpha << 24 | (RwUInt32)colour->red << 16 |
                                                    (RwUInt32)colour->green << 8 | colour->blue);
            RwD3D9SetRenderState(D3DRS_COLORVERTEX, 1);
            RwD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
            RwD3D9SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
            m.Ambient = {0.0f, 0.0f, 0.0f, 1.0f};
            m.Emissive = lit;
        } else {
            // Undoes what a prelit material may have left behind: a coloured global ambient and
            // the vertex colour as ambient source.
            RwD3D9SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
            RwD3D9SetRenderState(D3DRS_COLORVERTEX, 0);
            RwD3D9SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
            RwD3D9SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
            m.Ambient = lit;
            m.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
        }
    }
    m.Ambient.a = 1.0f;
    m.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
    m.Emissive.a = 1.0f;
    m.Power = 0.0f;
    g_material = m;
    return Device() && SUCCEEDED(Device()->SetMaterial(&m)) ? TRUE : FALSE;
}

// A null raster unbinds the stage and counts as having no alpha.
RwBool RwD3D9SetTextureRaster(RwRaster* raster, RwUInt32 stage) {
    RwD3D9Raster* ext = raster ? RwD3D9RasterGetExtension(raster) : nullptr;
    // Comes before the early return, so that blending follows the raster's alpha flag even if that
    // changed while the raster stayed bound.
    if (stage == 0) SetTextureAlpha(ext && ext->alpha ? 1u : 0u);
    StageState& s = g_engine.stage[stage];
    if (s.raster == raster) return TRUE;
    s.raster = raster;
    if (Device()) {
        Device()->SetTexture(stage, raster ? RwD3D9RasterGetTexture(raster) : nullptr);
        // Direct3D has one current palette for the device, not one per stage, so the last paletted
        // raster bound decides it.
        if (ext && ext->palette) Device()->SetCurrentTexturePalette(ext->palette->number);
    }
    return TRUE;
}

RwBool RwD3D9SetTextureWithFilterAddressing(RwRaster* raster, RwUInt32 filterAddressing, RwUInt32 stage) {
    if (raster == nullptr) return ClearStage(stage);
    SetStageSampling(stage, filterAddressing);
    return RwD3D9SetTextureRaster(raster, stage);
}

RwBool RwD3D9SetTexture(RwTexture* texture, RwUInt32 stage) {
    if (texture == nullptr) return ClearStage(stage);
    // Packs the modes into the word SetStageSampling takes apart, so an addressing mode must fit
    // in four bits. Filter 2 with U 1 and V 3 gives 0x3102.
    SetStageSampling(stage, (RwUInt32)RwTextureGetFilterMode(texture) |
                                (RwUInt32)RwTextureGetAddressingU(texture) << 8 |
                                (RwUInt32)RwTextureGetAddressingV(texture) << 12);
    return RwD3D9SetTextureRaster(RwTextureGetRaster(texture), stage);
}

RwRaster* RwD3D9GetCurrentRaster(RwUInt32 stage) { return g_engine.stage[stage].raster; }

RwBool RwD3D9SetZTestEnable(RwUInt32 on) {
    on = on ? 1u : 0u;
    if (g_engine.zTest == on) return TRUE;
    g_engine.zTest = on;
    RwD3D9SetRenderState(D3DRS_ZFUNC, on ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    // While depth writing is on, D3DRS_ZENABLE is already 1 and must stay so; switching the test
    // off then changes only the compare function.
    if (!g_engine.zWrite) RwD3D9SetRenderState(D3DRS_ZENABLE, on);
    return TRUE;
}

RwBool RwD3D9SetZWriteEnable(RwUInt32 on) {
    on = on ? 1u : 0u;
    if (g_engine.zWrite == on) return TRUE;
    g_engine.zWrite = on;
    RwD3D9SetRenderState(D3DRS_ZWRITEENABLE, on);
    // With the test on, D3DRS_ZENABLE stays 1 whatever happens to writing; only with the test off
    // does it follow the write flag.
    if (!g_engine.zTest) RwD3D9SetRenderState(D3DRS_ZENABLE, on);
    return TRUE;
}

RwBool RwD3D9SetShadeMode(RwUInt32 mode) { return SetQueued(g_engine.shadeMode, mode, D3DRS_SHADEMODE); }

// Affects stage 0 alone. The caller's number is stored even when it lies outside the table and
// entry 0 is used.
RwBool RwD3D9SetTextureFilter(RwUInt32 filter) {
    StageState& s = g_engine.stage[0];
    if (s.filter == filter) return TRUE;
    s.filter = filter;
    const FilterEntry& f = kFilter[filter < 7 ? filter : 0];
    SendSampler(0, D3DSAMP_MINFILTER, f.minMag);
    SendSampler(0, D3DSAMP_MAGFILTER, f.minMag);
    // Goes through the sampler cache, unlike the two above: a change from mode 1 to 2 keeps the
    // mip filter and sends only the other two.
    RwD3D9SetSamplerState(0, D3DSAMP_MIPFILTER, f.mip);
    return TRUE;
}

RwBool RwD3D9SetSrcBlend(RwUInt32 blend) { return SetQueued(g_engine.srcBlend, blend, D3DRS_SRCBLEND); }
RwBool RwD3D9SetDestBlend(RwUInt32 blend) { return SetQueued(g_engine.destBlend, blend, D3DRS_DESTBLEND); }

RwBool RwD3D9SetVertexAlphaEnable(RwBool on) {
    const RwUInt32 v = on ? 1u : 0u;
    if (g_engine.vertexAlpha == v) return TRUE;
    g_engine.vertexAlpha = v;
    // The rule of SetTextureAlpha from the other side: a stage-0 raster with alpha already keeps
    // blending on.
    if (!g_engine.textureAlpha) QueueBlending(v != 0);
    return TRUE;
}

RwBool RwD3D9GetVertexAlphaEnable(void) { return g_engine.vertexAlpha ? TRUE : FALSE; }

RwBool RwD3D9SetCullMode(RwUInt32 mode) { return SetQueued(g_engine.cullMode, mode, D3DRS_CULLMODE); }
RwBool RwD3D9SetStencilEnable(RwUInt32 on) { return SetQueued(g_engine.stencilEnable, on, D3DRS_STENCILENABLE); }
RwBool RwD3D9SetStencilFail(RwUInt32 op) { return SetQueued(g_engine.stencilFail, op, D3DRS_STENCILFAIL); }
RwBool RwD3D9SetStencilZFail(RwUInt32 op) { return SetQueued(g_engine.stencilZFail, op, D3DRS_STENCILZFAIL); }
RwBool RwD3D9SetStencilPass(RwUInt32 op) { return SetQueued(g_engine.stencilPass, op, D3DRS_STENCILPASS); }
RwBool RwD3D9SetStencilFunction(RwUInt32 function) {
    return SetQueued(g_engine.stencilFunction, function, D3DRS_STENCILFUNC);
}
RwBool RwD3D9SetStencilFunctionRef(RwUInt32 ref) { return SetQueued(g_engine.stencilRef, ref, D3DRS_STENCILREF); }
RwBool RwD3D9SetStencilFunctionMask(RwUInt32 mask) { return SetQueued(g_engine.stencilMask, mask, D3DRS_STENCILMASK); }
RwBool RwD3D9SetStencilFunctionWriteMask(RwUInt32 mask) {
    return SetQueued(g_engine.stencilWriteMask, mask, D3DRS_STENCILWRITEMASK);
}

// pointer carries the value itself for plain states, but is a real pointer for the raster and for
// the fog density, which is read through it. States without a case give FALSE.
RwBool RwD3D9RenderStateSet(RwRenderState state, void* pointer) {
    // Going through uintptr_t makes the cast valid for 64-bit pointers, of which the low 32 bits
    // are kept.
    const RwUInt32 value = (RwUInt32)(uintptr_t)pointer;
    switch (state) {
    case rwRENDERSTATETEXTURERASTER: return RwD3D9SetTextureRaster(static_cast<RwRaster*>(pointer), 0);
    case rwRENDERSTATETEXTUREADDRESS:
        SetAddress(0, true, value);
        SetAddress(0, false, value);
        return TRUE;
    case rwRENDERSTATETEXTUREADDRESSU: SetAddress(0, true, value); return TRUE;
    case rwRENDERSTATETEXTUREADDRESSV: SetAddress(0, false, value); return TRUE;
    // Nothing is stored: asking for perspective correction succeeds and asking to switch it off is
    // refused.
    case rwRENDERSTATETEXTUREPERSPECTIVE: return value != 0 ? TRUE : FALSE;
    case rwRENDERSTATEZTESTENABLE: return RwD3D9SetZTestEnable(value);
    case rwRENDERSTATESHADEMODE: return RwD3D9SetShadeMode(value);
    case rwRENDERSTATEZWRITEENABLE: return RwD3D9SetZWriteEnable(value);
    case rwRENDERSTATETEXTUREFILTER: return RwD3D9SetTextureFilter(value);
    case rwRENDERSTATESRCBLEND: return RwD3D9SetSrcBlend(value);
    case rwRENDERSTATEDESTBLEND: return RwD3D9SetDestBlend(value);
    case rwRENDERSTATEVERTEXALPHAENABLE: return RwD3D9SetVertexAlphaEnable(value != 0);
    case rwRENDERSTATEBORDERCOLOR: return SetBorderColour(value);
    case rwRENDERSTATEFOGENABLE: return SetFogEnable(value ? 1u : 0u);
    case rwRENDERSTATEFOGCOLOR: return SetFogColour(value);
    case rwRENDERSTATEFOGTYPE: return SetFogType(value);
    case rwRENDERSTATEFOGDENSITY: return SetFogDensity(static_cast<const RwReal*>(pointer));
    case rwRENDERSTATECULLMODE: return RwD3D9SetCullMode(value);
    case rwRENDERSTATESTENCILENABLE: return RwD3D9SetStencilEnable(value);
    case rwRENDERSTATESTENCILFAIL: return RwD3D9SetStencilFail(value);
    case rwRENDERSTATESTENCILZFAIL: return RwD3D9SetStencilZFail(value);
    case rwRENDERSTATESTENCILPASS: return RwD3D9SetStencilPass(value);
    case rwRENDERSTATESTENCILFUNCTION: return RwD3D9SetStencilFunction(value);
    case rwRENDERSTATESTENCILFUNCTIONREF: return RwD3D9SetStencilFunctionRef(value);
    case rwRENDERSTATESTENCILFUNCTIONMASK: return RwD3D9SetStencilFunctionMask(value);
    case rwRENDERSTATESTENCILFUNCTIONWRITEMASK: return RwD3D9SetStencilFunctionWriteMask(value);
    case rwRENDERSTATEALPHATESTFUNCTION: return SetAlphaTestFunction(value);
    // This state has no field in g_engine; the wanted cache is its only record, and the getter
    // reads it from there.
    case rwRENDERSTATEALPHATESTFUNCTIONREF: RwD3D9SetRenderState(D3DRS_ALPHAREF, value); return TRUE;
    default: return FALSE;
    }
}

// Answers from the engine's records, so it sees changes still waiting for a flush. value must
// point to a raster pointer, a float or an RwUInt32, according to the state.
RwBool RwD3D9RenderStateGet(RwRenderState state, void* value) {
    const StageState& s0 = g_engine.stage[0];
    auto* out = static_cast<RwUInt32*>(value);
    switch (state) {
    case rwRENDERSTATETEXTURERASTER: *static_cast<RwRaster**>(value) = s0.raster; return TRUE;
    case rwRENDERSTATETEXTUREADDRESS:
        // One answer cannot describe two different modes, so differing axes give 0 and FALSE.
        if (s0.addressU != s0.addressV) {
            *out = 0;
            return FALSE;
        }
        *out = s0.addressU;
        return TRUE;
    case rwRENDERSTATETEXTUREADDRESSU: *out = s0.addressU; return TRUE;
    case rwRENDERSTATETEXTUREADDRESSV: *out = s0.addressV; return TRUE;
    case rwRENDERSTATEZTESTENABLE: *out = g_engine.zTest; return TRUE;
    case rwRENDERSTATESHADEMODE: *out = g_engine.shadeMode; return TRUE;
    case rwRENDERSTATEZWRITEENABLE: *out = g_engine.zWrite; return TRUE;
    case rwRENDERSTATETEXTUREFILTER: *out = s0.filter; return TRUE;
    case rwRENDERSTATESRCBLEND: *out = g_engine.srcBlend; return TRUE;
    case rwRENDERSTATEDESTBLEND: *out = g_engine.destBlend; return TRUE;
    case rwRENDERSTATEVERTEXALPHAENABLE: *out = g_engine.vertexAlpha; return TRUE;
    case rwRENDERSTATEBORDERCOLOR: *out = s0.borderColour; return TRUE;
    case rwRENDERSTATEFOGENABLE: *out = g_engine.fogEnable; return TRUE;
    case rwRENDERSTATEFOGCOLOR: *out = g_engine.fogColour; return TRUE;
    case rwRENDERSTATEFOGTYPE: *out = g_engine.fogType; return TRUE;
    // Writes the float itself into the caller's variable, copied bytewise because out is an
    // integer pointer.
    case rwRENDERSTATEFOGDENSITY: std::memcpy(out, &g_engine.fogDensity, sizeof(RwReal)); return TRUE;
    case rwRENDERSTATECULLMODE: *out = g_engine.cullMode; return TRUE;
    case rwRENDERSTATESTENCILENABLE: *out = g_engine.stencilEnable; return TRUE;
    case rwRENDERSTATESTENCILFAIL: *out = g_engine.stencilFail; return TRUE;
    case rwRENDERSTATESTENCILZFAIL: *out = g_engine.stencilZFail; return TRUE;
    case rwRENDERSTATESTENCILPASS: *out = g_engine.stencilPass; return TRUE;
    case rwRENDERSTATESTENCILFUNCTION: *out = g_engine.stencilFunction; return TRUE;
    case rwRENDERSTATESTENCILFUNCTIONREF: *out = g_engine.stencilRef; return TRUE;
    case rwRENDERSTATESTENCILFUNCTIONMASK: *out = g_engine.stencilMask; return TRUE;
    case rwRENDERSTATESTENCILFUNCTIONWRITEMASK: *out = g_engine.stencilWriteMask; return TRUE;
    case rwRENDERSTATEALPHATESTFUNCTION: *out = g_engine.alphaTestFunction; return TRUE;
    case rwRENDERSTATEALPHATESTFUNCTIONREF: *out = g_rs.wanted[D3DRS_ALPHAREF].value; return TRUE;
    default: return FALSE;
    }
}

// Writes g_engine and the matching Direct3D states side by side and not through the engine
// setters, which would skip a value equal to a field just zeroed.
void RwD3D9RenderStateOpen(void) {
    // Has to come first, as it empties the queue and would drop anything queued before it.
    MakeUnknown();
    std::memset(&g_engine, 0, sizeof(g_engine));

    g_engine.fogEnable = 0;
    g_engine.fogType = rwFOGTYPELINEAR;
    // Recorded but not queued; 1.0 is also Direct3D's own default density.
    g_engine.fogDensity = 1.0f;
    g_engine.fogColour = 0;
    RwD3D9SetRenderState(D3DRS_FOGENABLE, 0);
    QueueFogModes(rwFOGTYPELINEAR);
    RwD3D9SetRenderState(D3DRS_FOGCOLOR, 0);
    g_engine.shadeMode = rwSHADEMODEGOURAUD;
    RwD3D9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    g_engine.zTest = 1;
    g_engine.zWrite = 1;
    QueueZStates();
    g_engine.stencilEnable = 0;
    g_engine.stencilFail = g_engine.stencilZFail = g_engine.stencilPass = rwSTENCILOPKEEP;
    g_engine.stencilFunction = rwCOMPAREALWAYS;
    g_engine.stencilRef = 0;
    g_engine.stencilMask = g_engine.stencilWriteMask = 0xFFFFFFFFu;
    QueueStencilStates();

    const RwUInt32 filter =
        (RwD3D9Globals.caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) ? rwFILTERLINEAR : rwFILTERPOINT;
    for (RwUInt32 stage = 0; stage < kStages; ++stage) {
        UnbindStage(stage);
        StageState& s = g_engine.stage[stage];
        s = {nullptr, (RwUInt32)rwTEXTUREADDRESSWRAP, (RwUInt32)rwTEXTUREADDRESSWRAP, filter, 0xFF000000u, 1};
        RwD3D9SetSamplerState(stage, D3DSAMP_MINFILTER, kFilter[filter].minMag);
        RwD3D9SetSamplerState(stage, D3DSAMP_MAGFILTER, kFilter[filter].minMag);
        RwD3D9SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        RwD3D9SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        RwD3D9SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        RwD3D9SetSamplerState(stage, D3DSAMP_BORDERCOLOR, 0xFF000000u);
        RwD3D9SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
    }
    DisableUpperStages();

    g_engine.srcBlend = rwBLENDSRCALPHA;
    g_engine.destBlend = rwBLENDINVSRCALPHA;
    RwD3D9SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    RwD3D9SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_engine.alphaTestFunction = rwCOMPAREGREATER;
    // The test is armed here but stays off on the device until blending comes on.
    g_engine.alphaTestOn = 1;
    RwD3D9SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    RwD3D9SetRenderState(D3DRS_ALPHAREF, 0);
    RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    g_engine.vertexAlpha = 0;
    g_engine.textureAlpha = 0;
    RwD3D9SetRenderState(D3DRS_LIGHTING, 0);
    g_engine.cullMode = rwCULLMODECW;
    RwD3D9SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

    QueueCommonDefaults();
    RwD3D9FlushRenderStates();
}

// The device has lost its states while g_engine still holds the engine's. Making the caches
// unknown first keeps the setters from skipping values the device no longer has.
void RwD3D9RenderStateReset(void) {
    // These three have no copy in g_engine, so they are read before MakeUnknown overwrites them. A
    // fog distance that was never set is kUnknown here, and setting it below then queues nothing.
    const RwUInt32 fogStart = g_rs.wanted[D3DRS_FOGSTART].value;
    const RwUInt32 fogEnd = g_rs.wanted[D3DRS_FOGEND].value;
    const RwUInt32 alphaRef = g_rs.wanted[D3DRS_ALPHAREF].value;
    MakeUnknown();

    RwD3D9SetRenderState(D3DRS_FOGDENSITY, FloatBits(g_engine.fogDensity));
    RwD3D9SetRenderState(D3DRS_FOGENABLE, g_engine.fogEnable);
    QueueFogModes(g_engine.fogType);
    RwD3D9SetRenderState(D3DRS_FOGSTART, fogStart);
    RwD3D9SetRenderState(D3DRS_FOGEND, fogEnd);
    RwD3D9SetRenderState(D3DRS_FOGCOLOR, g_engine.fogColour);
    RwD3D9SetRenderState(D3DRS_SHADEMODE, g_engine.shadeMode);
    QueueZStates();
    QueueStencilStates();

    for (RwUInt32 stage = 0; stage < kStages; ++stage) {
        // Drops the bound textures, so callers have to bind theirs again.
        UnbindStage(stage);
        const StageState& s = g_engine.stage[stage];
        SetFilterAtOnce(stage, s.filter);
        SendSampler(stage, D3DSAMP_ADDRESSU, s.addressU);
        SendSampler(stage, D3DSAMP_ADDRESSV, s.addressV);
        // Sent directly because a white border, 0xFFFFFFFF, equals kUnknown and
        // RwD3D9SetSamplerState would take it as already sent.
        SendSampler(stage, D3DSAMP_BORDERCOLOR, s.borderColour);
        SendSampler(stage, D3DSAMP_MAXANISOTROPY, s.maxAnisotropy);
    }
    DisableUpperStages();

    RwD3D9SetRenderState(D3DRS_SRCBLEND, g_engine.srcBlend);
    RwD3D9SetRenderState(D3DRS_DESTBLEND, g_engine.destBlend);
    RwD3D9SetRenderState(D3DRS_ALPHAFUNC, g_engine.alphaTestFunction);
    RwD3D9SetRenderState(D3DRS_ALPHAREF, alphaRef);
    // Texture alpha plays no part because the loop above has unbound stage 0; the next raster with
    // alpha turns blending on through SetTextureAlpha.
    RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, g_engine.vertexAlpha);
    RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, g_engine.vertexAlpha ? g_engine.alphaTestOn : 0u);
    // Matches the unbound stage. Left at 1, the next raster with alpha would look like no change
    // and blending would stay off.
    g_engine.textureAlpha = 0;
    RwD3D9SetRenderState(D3DRS_LIGHTING, 0);
    RwD3D9SetRenderState(D3DRS_CULLMODE, g_engine.cullMode);

    QueueCommonDefaults();
    RwD3D9FlushRenderStates();
}

// Render-state caches of the Direct3D 9 driver. Render and texture-stage states
// are deferred: a set records the wanted value and queues the state once, and
// RwD3D9FlushRenderStates sends only what really changed before each draw.
// Sampler states, bound textures, the texture palette and the material are sent
// at once but skipped when the cache already holds the value. Above the caches
// sits the engine's render-state interface (states 1 to 30).
#pragma once

#include "engine/core/rw_device.h"
#include "engine/core/rw_texture.h"  // filter and addressing modes
#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

struct RwRaster;
struct RwRGBA;

enum RwRenderState : RwInt32 {
    rwRENDERSTATENARENDERSTATE = 0,
    rwRENDERSTATETEXTURERASTER = 1,
    rwRENDERSTATETEXTUREADDRESS = 2,
    rwRENDERSTATETEXTUREADDRESSU = 3,
    rwRENDERSTATETEXTUREADDRESSV = 4,
    rwRENDERSTATETEXTUREPERSPECTIVE = 5,
    rwRENDERSTATEZTESTENABLE = 6,
    rwRENDERSTATESHADEMODE = 7,
    rwRENDERSTATEZWRITEENABLE = 8,
    rwRENDERSTATETEXTUREFILTER = 9,
    rwRENDERSTATESRCBLEND = 10,
    rwRENDERSTATEDESTBLEND = 11,
    rwRENDERSTATEVERTEXALPHAENABLE = 12,
    rwRENDERSTATEBORDERCOLOR = 13,
    rwRENDERSTATEFOGENABLE = 14,
    rwRENDERSTATEFOGCOLOR = 15,
    rwRENDERSTATEFOGTYPE = 16,
    rwRENDERSTATEFOGDENSITY = 17,
    rwRENDERSTATECULLMODE = 20,
    rwRENDERSTATESTENCILENABLE = 21,
    rwRENDERSTATESTENCILFAIL = 22,
    rwRENDERSTATESTENCILZFAIL = 23,
    rwRENDERSTATESTENCILPASS = 24,
    rwRENDERSTATESTENCILFUNCTION = 25,
    rwRENDERSTATESTENCILFUNCTIONREF = 26,
    rwRENDERSTATESTENCILFUNCTIONMASK = 27,
    rwRENDERSTATESTENCILFUNCTIONWRITEMASK = 28,
    rwRENDERSTATEALPHATESTFUNCTION = 29,
    rwRENDERSTATEALPHATESTFUNCTIONREF = 30,
};

constexpr RwInt32 rwSHADEMODEFLAT = 1;
constexpr RwInt32 rwSHADEMODEGOURAUD = 2;

constexpr RwInt32 rwBLENDZERO = 1;
constexpr RwInt32 rwBLENDONE = 2;
constexpr RwInt32 rwBLENDINVSRCCOLOR = 4;
constexpr RwInt32 rwBLENDSRCALPHA = 5;
constexpr RwInt32 rwBLENDINVSRCALPHA = 6;
constexpr RwInt32 rwBLENDINVDESTCOLOR = 10;
constexpr RwInt32 rwBLENDSRCALPHASAT = 11;

constexpr RwInt32 rwFOGTYPENAFOGTYPE = 0;
constexpr RwInt32 rwFOGTYPELINEAR = 1;
constexpr RwInt32 rwFOGTYPEEXPONENTIAL = 2;
constexpr RwInt32 rwFOGTYPEEXPONENTIAL2 = 3;

constexpr RwInt32 rwCULLMODENONE = 1;
constexpr RwInt32 rwCULLMODECW = 2;
constexpr RwInt32 rwCULLMODECCW = 3;

constexpr RwInt32 rwSTENCILOPKEEP = 1;
constexpr RwInt32 rwSTENCILOPDECR = 8;

constexpr RwInt32 rwCOMPARENEVER = 1;
constexpr RwInt32 rwCOMPARELESSEQUAL = 4;
constexpr RwInt32 rwCOMPAREGREATER = 5;
constexpr RwInt32 rwCOMPAREALWAYS = 8;

// The surface's lighting coefficients.
struct RwSurfaceProperties {
    RwReal ambient;
    RwReal specular;
    RwReal diffuse;
};

// Geometry flags the material set-up reads.
constexpr RwUInt32 rwGEOMETRYPRELIT = 0x08;
constexpr RwUInt32 rwGEOMETRYMODULATEMATERIALCOLOR = 0x40;

// Direct3D state.
void RwD3D9SetRenderState(RwUInt32 state, RwUInt32 value);
void RwD3D9GetRenderState(RwUInt32 state, RwUInt32* out);
void RwD3D9SetTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value);
void RwD3D9SetSamplerState(RwUInt32 stage, RwUInt32 type, RwUInt32 value);
void RwD3D9FlushRenderStates(void);
RwBool RwD3D9SetSurfaceProperties(const RwSurfaceProperties* surface, const RwRGBA* colour, RwUInt32 flags);
RwBool RwD3D9SetTextureRaster(RwRaster* raster, RwUInt32 stage);
// Binds a texture's raster with its filter-and-addressing word (filter bits 0-7,
// U bits 8-11, V bits 12-15); a null raster unbinds the stage.
RwBool RwD3D9SetTextureWithFilterAddressing(RwRaster* raster, RwUInt32 filterAddressing, RwUInt32 stage);
// Binds a texture: its addressing and filter as the stage's sampler states, then its
// raster; a null texture unbinds the stage. Always true.
RwBool RwD3D9SetTexture(RwTexture* texture, RwUInt32 stage);
RwRaster* RwD3D9GetCurrentRaster(RwUInt32 stage);

// The ambient light colour (r, g, b) the material set-up multiplies in; kept by
// the lighting code.
void RwD3D9SetAmbientLightColour(RwReal r, RwReal g, RwReal b);

// Engine render states.
RwBool RwD3D9RenderStateSet(RwRenderState state, void* value);
RwBool RwD3D9RenderStateGet(RwRenderState state, void* out);
RwBool RwD3D9SetZTestEnable(RwUInt32 on);
RwBool RwD3D9SetZWriteEnable(RwUInt32 on);
RwBool RwD3D9SetShadeMode(RwUInt32 mode);
RwBool RwD3D9SetTextureFilter(RwUInt32 filter);
RwBool RwD3D9SetSrcBlend(RwUInt32 blend);
RwBool RwD3D9SetDestBlend(RwUInt32 blend);
RwBool RwD3D9SetVertexAlphaEnable(RwBool on);
RwBool RwD3D9GetVertexAlphaEnable(void);
RwBool RwD3D9SetCullMode(RwUInt32 mode);
RwBool RwD3D9SetStencilEnable(RwUInt32 on);
RwBool RwD3D9SetStencilFail(RwUInt32 op);
RwBool RwD3D9SetStencilZFail(RwUInt32 op);
RwBool RwD3D9SetStencilPass(RwUInt32 op);
RwBool RwD3D9SetStencilFunction(RwUInt32 function);
RwBool RwD3D9SetStencilFunctionRef(RwUInt32 ref);
RwBool RwD3D9SetStencilFunctionMask(RwUInt32 mask);
RwBool RwD3D9SetStencilFunctionWriteMask(RwUInt32 mask);

// Device start and after every reset of a lost device.
void RwD3D9RenderStateOpen(void);
void RwD3D9RenderStateReset(void);

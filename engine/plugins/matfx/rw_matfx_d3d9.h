// Material effects on Direct3D 9: the material-effects atomic and world-sector
// pipelines, the device flags that choose between one pass (several texture stages or a
// pixel shader) and two blended passes, the pixel shaders, and the render callback that
// draws every mesh with its material's effect.
#pragma once

#include "engine/core/rw_resources.h"
#include "engine/core/rw_types.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "platform/d3d9/d3d9.h"

struct RwAtomic;
struct RwMaterial;
struct RwPipeline;
struct RwWorldSector;

// What the device allows, recorded when the plugin opens, with the check-once flags of
// the single-pass forms that must be validated on the device.
struct RwMatFXD3D9DeviceFlags {
    RwUInt32 stages;      // texture blend stages
    RwBool multiTexture;  // more than one simultaneous texture
    RwBool multiplyAdd;   // D3DTOP_MULTIPLYADD
    RwBool modulate2x;    // D3DTOP_MODULATE2X; cleared for good when its pass fails validation
    RwBool pixelShaders;  // pixel shaders above version 1.0
    RwBool modulate2xToValidate;
    RwBool additiveEnvToValidate;
    RwBool additiveEnvValidated;
};
extern RwMatFXD3D9DeviceFlags RwMatFXD3D9Flags;

// The six pixel shaders: bump; environment over a base; environment without a base;
// bump and environment; and the two forms weighted by the surface alpha (environment
// with and without alpha).
enum RwMatFXPixelShader : RwUInt32 {
    rwMATFXPSBUMP = 0,
    rwMATFXPSENVBASE = 1,
    rwMATFXPSENV = 2,
    rwMATFXPSBUMPENV = 3,
    rwMATFXPSBUMPENVALPHA = 4,
    rwMATFXPSBUMPENVNOALPHA = 5,
    rwMATFXPSCOUNT = 6,
};
// Null when pixel shaders are not used or the shader could not be made.
IDirect3DPixelShader9* RwMatFXD3D9GetPixelShader(RwUInt32 index);
// The ps_1_1 token stream of a shader (for the shader tests).
const RwUInt32* RwMatFXD3D9PixelShaderTokens(RwUInt32 index);

// Builds both pipelines, records the device flags and creates the pixel shaders.
RwBool RwMatFXD3D9Open(void);
void RwMatFXD3D9Close(void);

RwPipeline* RwMatFXGetAtomicPipeline(void);
RwPipeline* RwMatFXGetWorldSectorPipeline(void);
RwAtomic* RwMatFXAtomicSetPipeline(RwAtomic* atomic);
RwWorldSector* RwMatFXWorldSectorSetPipeline(RwWorldSector* sector);

// Ask for tangents when pixel shaders are used and a material has a bump map, then run
// the node's own instance callback.
RwBool RwMatFXAtomicInstanceCallBack(void* object, RwD3D9ResEntry* data, RwBool refill);
RwBool RwMatFXWorldSectorInstanceCallBack(void* object, RwD3D9ResEntry* data, RwBool refill);

void RwMatFXD3D9RenderCallBack(RwResEntry* entry, void* object, RwUInt8 type, RwUInt32 flags);

RwBool RwMatFXMaterialHasBumpMap(const RwMaterial* material);

// The environment coefficient as the byte the fixed-function forms blend with.
RwUInt8 RwMatFXEnvCoefficientByte(RwReal coefficient);

// The single-pass form of a dual material's blend factors (s, d), as the fixed-function
// path chooses it from the flags; two passes when none fits.
enum RwMatFXDualForm : RwUInt32 {
    rwMATFXDUALTWOPASS = 0,
    rwMATFXDUALMODULATE = 1,       // (9, 1) and (1, 3): the frame buffer times D
    rwMATFXDUALBLENDALPHA = 2,     // (5, 6): D over the base by D's alpha
    rwMATFXDUALMODULATE2X = 3,     // (9, 3): twice the frame buffer times D
    rwMATFXDUALADD = 4,            // (2, 2): D added
    rwMATFXDUALALPHAMODULATE = 5,  // (1, 5): the frame buffer times D's alpha
};
RwMatFXDualForm RwMatFXD3D9DualForm(RwUInt32 srcBlend, RwUInt32 destBlend, RwBool hasBase);
// The same without the device's limits.
RwMatFXDualForm RwMatFXDualFormOf(RwUInt32 srcBlend, RwUInt32 destBlend);

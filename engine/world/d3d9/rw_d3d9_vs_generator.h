// The vertex-shader generator: a 4-byte descriptor says what a shader must do
// (lights of each kind, UV sets, morphing, skinning, prelit colours, normals,
// normalisation, material colour, fog, one texture effect); the generator
// writes vs_1_1, vs_2_0 or vs_2_x assembly for it, assembles it and creates
// the shader, and fills the record of where the per-object constants go.
#pragma once

#include <cstddef>

#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

// The descriptor, compared as one u32. Byte 0: directional lights (bits 0-3),
// point lights (4-7). Byte 1: spot lights (0-3), UV sets (4-7). Byte 2: morph
// (bit 0), blend weights per vertex (1-3), prelit (4), normals (5), normalise
// (6), material colour (7). Byte 3: fog mode (0-1), effect code (2-7).
typedef RwUInt32 RwD3D9VSDesc;

inline RwUInt32 RwD3D9VSDescDirectionals(RwD3D9VSDesc d) { return d & 0xF; }
inline RwUInt32 RwD3D9VSDescPoints(RwD3D9VSDesc d) { return (d >> 4) & 0xF; }
inline RwUInt32 RwD3D9VSDescSpots(RwD3D9VSDesc d) { return (d >> 8) & 0xF; }
inline RwUInt32 RwD3D9VSDescUVSets(RwD3D9VSDesc d) { return (d >> 12) & 0xF; }
inline bool RwD3D9VSDescMorph(RwD3D9VSDesc d) { return ((d >> 16) & 1) != 0; }
inline RwUInt32 RwD3D9VSDescWeights(RwD3D9VSDesc d) { return (d >> 17) & 0x7; }
inline bool RwD3D9VSDescPrelit(RwD3D9VSDesc d) { return ((d >> 20) & 1) != 0; }
inline bool RwD3D9VSDescNormals(RwD3D9VSDesc d) { return ((d >> 21) & 1) != 0; }
inline bool RwD3D9VSDescNormalise(RwD3D9VSDesc d) { return ((d >> 22) & 1) != 0; }
inline bool RwD3D9VSDescMaterialColor(RwD3D9VSDesc d) { return ((d >> 23) & 1) != 0; }
inline RwUInt32 RwD3D9VSDescFog(RwD3D9VSDesc d) { return (d >> 24) & 0x3; }
inline RwUInt32 RwD3D9VSDescEffect(RwD3D9VSDesc d) { return (d >> 26) & 0x3F; }

// Fog modes of byte 3 bits 0-1.
enum RwD3D9VSFog { rwD3D9VSFOGNONE = 0, rwD3D9VSFOGLINEAR = 1, rwD3D9VSFOGEXP = 2, rwD3D9VSFOGEXP2 = 3 };

// Where a shader expects its per-object constants; 0xFF means no register.
struct RwD3D9VSConstantRecord {
    RwUInt8 materialColor;
    RwUInt8 fog;
    RwUInt8 effect;
    RwUInt8 morph;
    RwUInt8 bones;  // first of 3 registers per bone
};
static_assert(sizeof(RwD3D9VSConstantRecord) == 5, "five register numbers");

#define rwD3D9VSNOREGISTER 0xFF

// Shader levels.
#define rwD3D9VSLEVELNONE 0
#define rwD3D9VSLEVEL11 10
#define rwD3D9VSLEVEL20 20
#define rwD3D9VSLEVEL2X 25

// The generator's state, fixed at device start.
struct RwD3D9VSGeneratorState {
    RwInt32 level;
    RwUInt32 usableConstants;  // the device's constant registers, at most 256
    RwBool pixelFog;           // the device fogs per pixel (W fog)
    RwUInt8 effectConstants[64];
};
extern RwD3D9VSGeneratorState RwD3D9VSGenerator;

// Sets the generator state from the device caps. On a vs_1_x device the
// normalised declaration types it cannot read are removed from caps.
void RwD3D9VSSetUpFromCaps(D3DCAPS9* caps);

// Registers a descriptor's shader needs (the fog register is counted even
// when the device fogs per pixel).
RwUInt32 RwD3D9VSDescGetNumConstants(RwD3D9VSDesc desc);

// Writes the record and the assembly text for desc into text (zero-terminated).
// The length of the text, or 0 when there is no shader level or the text does
// not fit.
size_t RwD3D9VSGenerateText(RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record, char* text, size_t capacity);

// Fills the record and generates, assembles and creates the shader without
// caching it; null without shader support or when assembly or creation fails.
IDirect3DVertexShader9* RwD3D9VSGenerate(RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record);

// Number of texts handed to the assembler since program start.
RwUInt32 RwD3D9VSAssemblyCount(void);

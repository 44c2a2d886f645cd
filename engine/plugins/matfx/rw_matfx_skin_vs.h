// Material effects on the skin vertex-shader path: the per-mesh callbacks of the
// material-effects skin pipeline's node. One picks the effect variant of the generated
// vertex shader (which then makes the environment, bump and transformed coordinates);
// the other uploads the effect's constants and draws the mesh with the texture stages,
// blending and pixel shaders of the fixed-function forms.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"
#include "platform/d3d9/d3d9.h"

// Effect numbers the shader generator takes in descriptor byte 3 bits 2-7.
enum RwMatFXVSEffect : RwUInt32 {
    rwMATFXVSNONE = 0,
    rwMATFXVSBUMP = 1,
    rwMATFXVSENVSPHERE = 2,
    rwMATFXVSBUMPENVSPHERE = 3,
    rwMATFXVSDUALUV1 = 4,
    rwMATFXVSDUALUV0 = 5,
    rwMATFXVSUVTRANSFORM = 6,
    rwMATFXVSUVTRANSFORMDUAL = 7,
    rwMATFXVSENVCUBE = 10,
    rwMATFXVSBUMPENVCUBE = 11,
};

inline RwD3D9VSDesc RwMatFXVSDescWithEffect(RwD3D9VSDesc desc, RwUInt32 effect) {
    return (desc & ~(0x3Fu << 26)) | (effect & 0x3F) << 26;
}

// The effect the material asks of the generator for the descriptor (its UV sets).
RwUInt32 RwMatFXSkinVSEffect(const RwMaterial* material, RwD3D9VSDesc desc);
// The shader of the descriptor with the material's effect, filling the record.
IDirect3DVertexShader9* RwMatFXSkinVSDescCallBack(void* material, RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record);
// Uploads the effect's constants and draws one mesh with its effect.
void RwMatFXSkinVSMeshRender(RwD3D9ResEntry* data, RwD3D9InstancedMesh* mesh, RwD3D9VSDesc desc,
                             const RwD3D9VSConstantRecord* record);

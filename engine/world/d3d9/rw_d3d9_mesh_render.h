// Drawing one mesh of an instance record: binding a material's texture with its filter
// and addressing, the draw call itself, and the stage set-up of meshes drawn through a
// generated vertex shader. The default render callback and the shader-based renderers
// (skin, material effects) share these.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"

struct RwRaster;
struct RwTexture;

// The raster of a material's texture (the texture module's or a stand-in's); null
// without a texture or raster.
RwRaster* RwD3D9MaterialTextureGetRaster(RwTexture* texture);
// Binds the texture's raster to the stage with the texture's filter and addressing;
// unbinds the stage for null or a texture without a raster.
void RwD3D9BindMaterialTexture(RwTexture* texture, RwUInt32 stage);
// Flushes the render states and draws the mesh: indexed when the record has an index
// buffer, else from its vertices in order. The caller sets the streams, indices,
// declaration and shader.
void RwD3D9DrawInstancedMesh(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh);
// Draws a mesh through its vertex shader: no pixel shader; stage 0 passes the diffuse
// colour, or the material's texture modulated by it; then the mesh is drawn.
void RwD3D9VSMeshRenderSetup(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh* mesh);

// World material effects: world sectors whose materials use the dual-texture effect draw
// through a pipeline of their own, which lays the base texture over the second texture
// where the vertex alpha says so.
#pragma once

#include <cstdint>

struct RwMaterial;
struct RwPipeline;
struct RwResEntry;
struct RwWorldSector;

// The world-sector pipeline with the dual-pass render callback, or null. From this call
// on, textures read are not mip-mapped.
RwPipeline* CreateWorldMatFXPipeline();
// Sector callback (data: the pipeline): a sector with material effects and at least one
// dual-texture mesh takes the pipeline. Answers the sector.
RwWorldSector* SetupWorldMatFXSector(RwWorldSector* sector, void* pipeline);
// Material callback: logs the material's texture and its effect. Answers the material.
RwMaterial* LogWorldMaterialEffect(RwMaterial* material, void* data);
// The render callback of the pipeline's node.
void RenderWorldMatFXSector(RwResEntry* entry, void* object, uint8_t type, uint32_t flags);
void DestroyWorldMatFXPipeline(RwPipeline* pipeline);

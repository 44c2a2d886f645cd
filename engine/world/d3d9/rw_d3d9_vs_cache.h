// The vertex-shader cache: up to 256 generated shaders kept in an array sorted
// by descriptor, each with the frame it was last used in; the least recently
// used one makes room for a new descriptor when the cache is full.
#pragma once

#include "engine/world/d3d9/rw_d3d9_vs_generator.h"

#define rwD3D9VSCACHESIZE 256

// Empties the cache and sets the generator up from the device's caps (at
// atomic-pipeline creation).
void RwD3D9VSOpen(void);
// Releases every cached shader and empties the cache.
void RwD3D9VSCacheFlush(void);

// The shader for desc, generated on first use; null without shader support or
// when generation failed (a failure is cached like a shader).
IDirect3DVertexShader9* RwD3D9VSGetShader(RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record);
// The same for callback tables.
IDirect3DVertexShader9* RwD3D9VSGetShaderCallBack(void* ignored, RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record);

// Number of cached descriptors.
RwUInt32 RwD3D9VSCacheCount(void);
// Whether desc is cached (does not touch its stamp).
bool RwD3D9VSCacheContains(RwD3D9VSDesc desc);

// Transform and light caches of the Direct3D 9 driver: a transform or light goes
// to the device only when it differs word for word from the cached copy.
#pragma once

#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

struct RwMatrix;

RwBool RwD3D9SetTransform(RwUInt32 state, const D3DMATRIX* matrix);
void RwD3D9GetTransform(RwUInt32 state, D3DMATRIX* out);
RwBool RwD3D9SetTransformWorld(const RwMatrix* matrix);
// Every cached matrix goes back to the pool; the world entry caches the identity.
void RwD3D9ResetTransformCache(void);
// Frees the cached matrices and their pool (device stop).
void RwD3D9TransformCacheDestroy(void);

RwBool RwD3D9SetLight(RwInt32 index, const D3DLIGHT9* light);
RwBool RwD3D9EnableLight(RwInt32 index, RwBool enable);
RwBool RwD3D9LightsEqual(const D3DLIGHT9* a, const D3DLIGHT9* b);
void RwD3D9LightCacheEmpty(void);
// Sends every cached light again (after a reset); false when enabling the last one failed.
RwBool RwD3D9LightCacheRestore(void);
RwInt32 RwD3D9LightCacheCount(void);

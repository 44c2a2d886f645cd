// Shared vertex declarations: one Direct3D declaration per distinct element list,
// reference counted across its users and kept (released) when the last one goes.
#pragma once

#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

RwBool RwD3D9CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out);
void RwD3D9DeleteVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
// Releases every declaration and frees the cache (device stop).
void RwD3D9VertexDeclarationCacheEmpty(void);

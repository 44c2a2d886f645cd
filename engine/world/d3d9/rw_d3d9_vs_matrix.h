// The shader world matrix and the matrices derived from it: the combined
// world-view-projection for c0-c3, the inverse world that takes light positions
// and directions into object space, and the transposed products the effect
// constants are built from. The derived matrices are made on first use after
// each RwD3D9VSSetWorldMatrix; view x projection once per camera begin-update.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

// Stores the object's world matrix (null: the identity) and clears the cached
// inverse, inverse rotation and orthonormal world.
void RwD3D9VSSetWorldMatrix(const RwMatrix* matrix);

// transpose(world x view x projection), or transpose(view x projection) without
// a world matrix: the four rows of c0-c3.
void RwD3D9VSGetCombinedMatrix(D3DMATRIX* out);
// The inverse world matrix (the identity without one).
void RwD3D9VSGetInverseWorldMatrix(D3DMATRIX* out);

// A world-space point, direction or length in object space.
void RwD3D9VSWorldToObjectPoint(const RwV3d* in, RwV3d* out);
void RwD3D9VSWorldToObjectDirection(const RwV3d* in, RwV3d* out);
void RwD3D9VSWorldToObjectLength(RwReal value, RwReal* out);

// transpose(world x m), transpose(W' x m), transpose(W' x view x m) and
// transpose(W'), where W' is the orthonormalised world; without a world matrix
// the world is the identity. Rows 0 to 2 hold the x, y and z components of
// right, up, at and position.
void RwD3D9VSGetTransposedWorldProduct(D3DMATRIX* out, const D3DMATRIX* m);
void RwD3D9VSGetTransposedRotationProduct(D3DMATRIX* out, const D3DMATRIX* m);
void RwD3D9VSGetTransposedViewProduct(D3DMATRIX* out, const D3DMATRIX* m);
void RwD3D9VSGetTransposedWorldMatrix(D3DMATRIX* out);

// An engine matrix as a 4x4 with the last column (0, 0, 0, 1).
void RwD3D9VSMatrixFromRwMatrix(D3DMATRIX* out, const RwMatrix* m);

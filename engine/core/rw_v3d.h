// The vector module: table square roots, lengths, normalisation and the replaceable point
// and direction transform routines.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

// The vector module's globals inside the engine state block.
struct RwVectorGlobals {
    uint32_t* sqrtTable;     // 4096 entries
    uint32_t* invSqrtTable;  // 4096 entries
    RwV3dTransformPointFunc transformPoint;
    RwV3dTransformPointsFunc transformPoints;
    RwV3dTransformVectorFunc transformVector;
    RwV3dTransformVectorsFunc transformVectors;
};

// Square root and inverse square root to about 12 significant bits; 0 for +-0, and the
// value of the magnitude for a negative argument.
float RwSqrt(float x);
float RwInvSqrt(float x);

float RwV3dLength(const RwV3d* v);
float RwV2dLength(const RwV2d* v);
// Normalise in to out (out may equal in); return the length. A zero vector gives 0, a zero
// output and error {1, 25}.
float RwV3dNormalize(RwV3d* out, const RwV3d* in);
float RwV2dNormalize(RwV2d* out, const RwV2d* in);
// Normalise without raising errors; returns the reciprocal length (0 for a zero vector).
float RwV3dNormalizeFast(RwV3d* out, const RwV3d* in);

// Transforms through the module's routines; each returns out. out may equal in.
RwV3d* RwV3dTransformPoint(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformPoints(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
RwV3d* RwV3dTransformVector(RwV3d* out, const RwV3d* in, const RwMatrix* m);

// Installs the four routines; a null argument installs the portable routine of that slot.
bool RwV3dSetTransformFunctions(RwV3dTransformPointFunc point, RwV3dTransformPointsFunc points,
                                RwV3dTransformVectorFunc vector, RwV3dTransformVectorsFunc vectors);
// Reads back the installed routines (any out pointer may be null).
void RwV3dGetTransformFunctions(RwV3dTransformPointFunc* point, RwV3dTransformPointsFunc* points,
                                RwV3dTransformVectorFunc* vector, RwV3dTransformVectorsFunc* vectors);

// The portable routines, also the reference for the processor-specific ones.
RwV3d* RwV3dTransformPointPortable(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformPointsPortable(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
RwV3d* RwV3dTransformVectorPortable(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformVectorsPortable(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);

// Module constructor and destructor on the engine registry (object = the engine state block).
void* RwVectorModuleOpen(void* instance, int32_t offset, int32_t size);
void* RwVectorModuleClose(void* instance, int32_t offset, int32_t size);

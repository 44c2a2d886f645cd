// The matrix module: 4 by 3 matrices with type flags, multiply through a replaceable
// routine, classification, orthonormalisation, inversion, the combine operations and the
// matrix chunk of engine streams.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

struct RwFreeList;
struct RwStream;

enum : uint32_t {
    rwCHUNKMATRIX = 0xD,
};

// The matrix module's globals inside the engine state block.
struct RwMatrixGlobals {
    RwFreeList* pool;
    uint32_t identityMask;  // rwMATRIXIDENTITY once open; identity shortcuts test flags & mask
    RwMatrixMultiplyFunc multiply;
    RwMatrixTolerance tolerance;  // default {0.01, 0.01, 0.01}
};

RwMatrix* RwMatrixCreate();
bool RwMatrixDestroy(RwMatrix* m);

// Installs the multiply routine (null: the portable one); the routine writes dst = a x b
// and leaves dst's flag word to its caller.
bool RwMatrixSetMultiplyFunction(RwMatrixMultiplyFunc fn);
RwMatrixMultiplyFunc RwMatrixGetMultiplyFunction();
RwMatrix* RwMatrixMultiplyPortable(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b);

// dst = a x b (a acts first). dst must be neither a nor b.
RwMatrix* RwMatrixMultiply(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b);

// Marks a matrix whose fields were written directly as of no known type.
inline void RwMatrixUpdate(RwMatrix* m) { m->flags &= ~(rwMATRIXIDENTITY | rwMATRIXTYPEMASK); }
// Sets the type flags from the matrix's contents (tol null: the module default).
RwMatrix* RwMatrixOptimize(RwMatrix* m, const RwMatrixTolerance* tol);
// Identity with flags orthonormal | identity (other bits of the flag word kept).
void RwMatrixSetIdentity(RwMatrix* m);
inline void RwMatrixCopy(RwMatrix* dst, const RwMatrix* src) { *dst = *src; }

RwMatrix* RwMatrixOrthoNormalize(RwMatrix* dst, const RwMatrix* src);  // dst may equal src
RwMatrix* RwMatrixInvert(RwMatrix* dst, const RwMatrix* src);          // dst must not be src
RwMatrix* RwMatrixInvertGeneral(RwMatrix* dst, const RwMatrix* src);

RwMatrix* RwMatrixRotate(RwMatrix* m, const RwV3d* axis, float degrees, RwOpCombineType combine);
RwMatrix* RwMatrixRotateOneMinusCosineSine(RwMatrix* m, const RwV3d* unitAxis, float oneMinusCosine, float sine,
                                           RwOpCombineType combine);
RwMatrix* RwMatrixScale(RwMatrix* m, const RwV3d* scale, RwOpCombineType combine);
RwMatrix* RwMatrixTranslate(RwMatrix* m, const RwV3d* translation, RwOpCombineType combine);
RwMatrix* RwMatrixTransform(RwMatrix* m, const RwMatrix* transform, RwOpCombineType combine);

float RwMatrixDeterminant(const RwMatrix* m);
float RwMatrixNormalError(const RwMatrix* m);
float RwMatrixOrthogonalError(const RwMatrix* m);
float RwMatrixIdentityError(const RwMatrix* m);

// Matrix chunk: payload size, writer (whole chunk) and reader (stream standing after the
// matrix chunk's own header; m null creates a matrix).
uint32_t RwMatrixStreamGetSize(const RwMatrix* m);
const RwMatrix* RwMatrixStreamWrite(const RwMatrix* m, RwStream* stream);
RwMatrix* RwMatrixStreamRead(RwStream* stream, RwMatrix* m);

void* RwMatrixModuleOpen(void* instance, int32_t offset, int32_t size);
void* RwMatrixModuleClose(void* instance, int32_t offset, int32_t size);

// Processor-specific vector transform and matrix multiply routines, the processor feature
// tests that choose them, and the floating-point mode the engine runs in.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

// Feature tests: 0 or 1. Each answers 0 when the identification instruction is missing.
uint32_t RwCpuHasMMX();
uint32_t RwCpuHasSSE();  // SSE or SSE2
uint32_t RwCpuHasSSE2();
uint32_t RwCpuHas3DNow();

// x87 precision: save the control word, then 24-bit precision with every exception masked
// (rounding unchanged); restore the saved word; or set the mode again without saving.
void RwFpuSetSinglePrecision();
void RwFpuRestoreControlWord();
void RwFpuForceSinglePrecision();

// Four-lane routines that store x and y as one pair and z alone.
RwV3d* RwV3dTransformPointSSE(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformPointsSSE(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
RwV3d* RwV3dTransformVectorSSE(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformVectorsSSE(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
// Four-lane routines with three scalar stores.
RwV3d* RwV3dTransformPointSSE2(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformPointsSSE2(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
RwV3d* RwV3dTransformVectorSSE2(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformVectorsSSE2(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
// Routines on the x87 unit.
RwV3d* RwV3dTransformPointX87(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformPointsX87(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
RwV3d* RwV3dTransformVectorX87(RwV3d* out, const RwV3d* in, const RwMatrix* m);
RwV3d* RwV3dTransformVectorsX87(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
// dst = a x b on the x87 unit; dst's flag and pad words are not written.
RwMatrix* RwMatrixMultiplyX87(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b);

// The processor flags that the device system keeps (the skinning code reads sse).
struct RwCpuFeatures {
    uint32_t mmx;
    uint32_t sse;
    uint32_t sse2;
    uint32_t threeDNow;
};

// Device open: reads the four flags, in the order MMX, SSE, SSE2, 3DNow!.
void RwCpuFeaturesDetect(RwCpuFeatures* features);
// End of engine start: single precision, flush to zero with SSE, the x87 multiply and the
// transform set that the flags choose. Needs the vector and matrix modules open.
void RwCpuFinalizeStart(const RwCpuFeatures* features);
// Device stop: the saved x87 control word back and flush to zero off; routines stay.
void RwCpuDeviceStop(const RwCpuFeatures* features);

// Quaternion conversions used by the physics kit.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

// Rotation quaternion of a matrix's 3 by 3 part; false when either pointer is null.
bool RwQuatConvertFromMatrix(RwQuat* out, const RwMatrix* m);
// Rotates count vectors by a unit quaternion; count < 1 does nothing.
RwV3d* RwQuatTransformVectors(RwV3d* out, const RwV3d* in, int32_t count, const RwQuat* q);

// Axis-aligned bounding boxes.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

// Box of count points (count at least 1; fewer gives null and an argument error).
RwBBox* RwBBoxCalculate(RwBBox* box, const RwV3d* points, int32_t count);
// sup = inf = the point.
RwBBox* RwBBoxInitialize(RwBBox* box, const RwV3d* point);
RwBBox* RwBBoxAddPoint(RwBBox* box, const RwV3d* point);
// Points on a face count as inside.
bool RwBBoxContainsPoint(const RwBBox* box, const RwV3d* point);

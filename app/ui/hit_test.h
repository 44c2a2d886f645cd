// Point-in-quad tests of the widgets' hit areas, in screen pixels. Points on an edge are
// outside; either winding works.
#pragma once

#include "engine/core/rw_math.h"

bool PointInTriangle(const RwV2d& p, const RwV2d& a, const RwV2d& b, const RwV2d& c);
// The quad is split along its c0-c2 diagonal into two triangles; points on that diagonal
// inside the quad are inside.
bool PointInQuad(const RwV2d& p, const RwV2d& c0, const RwV2d& c1, const RwV2d& c2, const RwV2d& c3);

// Line probes of the vehicles against a world's collision triangles: the nearest hit of a
// segment with its point, the material of the triangle hit and the average alpha of its
// three vertex colours (the ground's painted density).
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

struct RwWorld;

struct VehicleProbeHit {
    float fraction = 1.0f;  // of the segment, 0 at its start
    RwV3d point = {};
    int32_t material = -1;  // world material index, -1 none
    int32_t alpha = 255;    // average vertex alpha of the triangle hit
};

// The nearest hit of the segment start..end. 1 when something was hit, else 0.
int32_t VehicleProbe(RwWorld* world, const RwV3d* start, const RwV3d* end, VehicleProbeHit* hit);

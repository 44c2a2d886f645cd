// Convex hulls of point sets: vertices and convex polygon faces.
#pragma once

#include <cstdint>

#include "platform/physics/rwp_math.h"

struct RwpHull {
    int32_t numVertices;
    RwpV3d* vertices;
    int32_t numFaces;
    int32_t* faceStart;    // numFaces + 1 offsets into faceIndices
    int32_t* faceIndices;  // each face's vertices in order, anticlockwise seen from outside
};

// Null for fewer than four points, points that span no volume, or points not finite.
RwpHull* RwpHullBuild(const RwpV3d* points, int32_t count);
void RwpHullRelease(RwpHull* hull);

/*
 * Builds an axis-aligned box from points, by collapsing it onto the first point and widening it
 * with the rest, and tests points against it.
 */
#include "engine/core/rw_bbox.h"

#include "engine/core/rw_error.h"

RwBBox* RwBBoxInitialize(RwBBox* box, const RwV3d* point) {
    box->sup = *point;
    box->inf = *point;
    return box;
}

// The box must already hold a point, since its sides only move outward from their present values.
RwBBox* RwBBoxAddPoint(RwBBox* box, const RwV3d* p) {
    if (p->x < box->inf.x) box->inf.x = p->x;
    if (p->y < box->inf.y) box->inf.y = p->y;
    if (p->z < box->inf.z) box->inf.z = p->z;
    if (p->x > box->sup.x) box->sup.x = p->x;
    if (p->y > box->sup.y) box->sup.y = p->y;
    if (p->z > box->sup.z) box->sup.z = p->z;
    return box;
}

RwBBox* RwBBoxCalculate(RwBBox* box, const RwV3d* points, int32_t count) {
    // An empty point list has no box; refuse it rather than read past the array.
    if (count < 1) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return nullptr;
    }
    RwBBoxInitialize(box, &points[0]);
    // Starts at 1 because point 0 has already set both corners.
    for (int32_t i = 1; i < count; ++i)
        RwBBoxAddPoint(box, &points[i]);
    return box;
}

bool RwBBoxContainsPoint(const RwBBox* box, const RwV3d* p) {
    return p->x >= box->inf.x && p->x <= box->sup.x && p->y >= box->inf.y && p->y <= box->sup.y && p->z >= box->inf.z &&
           p->z <= box->sup.z;
}

// State shared by the hierarchical-animation plugin's source files.
#pragma once

#include "engine/core/rw_memory.h"
#include "engine/plugins/hanim/rw_hanim.h"

// Memory hints of the plugin's allocations.
constexpr RwUInt32 rwHANIMGLOBALHINT = rwMEMHINTDURGLOBAL | rwID_HANIMPLUGIN;
constexpr RwUInt32 rwHANIMEVENTHINT = rwMEMHINTDUREVENT | rwID_HANIMPLUGIN;

// A hierarchy record from the plugin's pool, zeroed; null when the pool is empty and
// cannot grow or the engine is not open.
RwHAnimHierarchy* rwHAnimHierarchyAlloc();
// Gives a hierarchy its matrix block (unless it has no matrices), its node array and an
// interpolator of numNodes nodes; false, with nothing allocated, on exhausted memory.
bool rwHAnimHierarchyAllocArrays(RwHAnimHierarchy* hierarchy, RwInt32 maxInterpFrameSize);
// Frees the arrays (unless they are another hierarchy's) and the interpolator, and returns
// the record to the pool.
void rwHAnimHierarchyFree(RwHAnimHierarchy* hierarchy);
// The frame-list form of an in-memory interpolated-frame size.
RwUInt32 rwHAnimInterpFrameSizeToStream(RwInt32 size);

// Scheme-1 rotation and translation as a matrix (flags orthonormal); inline because the
// update runs it for every node of every skeleton.
inline void rwHAnimQuatToMatrix(RwMatrix* m, const RwHAnimInterpFrame* f) {
    const float x = f->q.x, y = f->q.y, z = f->q.z, w = f->q.w;
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    m->right = {1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)};
    m->up = {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)};
    m->at = {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)};
    m->pos = f->t;
    m->flags = rwMATRIXTYPEORTHONORMAL;
    m->pad1 = m->pad2 = m->pad3 = 0;
}

/*
 * Turns a rotation matrix into a quaternion and rotates arrays of vectors straight from the
 * quaternion's components, without going back through a matrix.
 */
#include "engine/core/rw_quat.h"

#include "engine/core/rw_v3d.h"

bool RwQuatConvertFromMatrix(RwQuat* q, const RwMatrix* m) {
    if (!q || !m) return false;
    const RwV3d& r = m->right;
    const RwV3d& u = m->up;
    const RwV3d& a = m->at;
    const float trace = r.x + u.y + a.z;
    // For a rotation the trace is 4w² - 1, so s is 2w and f is 1/(4w): the identity has trace 3,
    // giving s = 2 and w = 1. At or below zero, w may be close to zero and dividing by it would
    // lose precision.
    if (trace > 0.0f) {
        const float s = RwSqrt(trace + 1.0f);
        const float f = 0.5f / s;
        q->w = s * 0.5f;
        q->x = (u.z - a.y) * f;
        q->y = (a.x - r.z) * f;
        q->z = (r.y - u.x) * f;
        return true;
    }
    // The largest diagonal term picks the component computed from the root.
    int branch;
    if (r.x > u.y)
        branch = (r.x > a.z) ? 0 : 2;
    else
        branch = (u.y > a.z) ? 1 : 2;
    if (branch == 0) {
        // A half turn about x has the diagonal 1, -1, -1, so s = sqrt(1 + 2 + 1) = 2, x = 1 and w
        // = 0.
        const float s = RwSqrt(r.x - (a.z + u.y) + 1.0f);
        const float f = 0.5f / s;
        q->x = s * 0.5f;
        q->w = (u.z - a.y) * f;
        q->y = (u.x + r.y) * f;
        q->z = (a.x + r.z) * f;
    } else if (branch == 1) {
        const float s = RwSqrt(u.y - (a.z + r.x) + 1.0f);
        const float f = 0.5f / s;
        q->y = s * 0.5f;
        q->w = (a.x - r.z) * f;
        q->z = (a.y + u.z) * f;
        q->x = (u.x + r.y) * f;
    } else {
        const float s = RwSqrt(a.z - (u.y + r.x) + 1.0f);
        const float f = 0.5f / s;
        q->z = s * 0.5f;
        q->w = (r.y - u.x) * f;
        q->x = (a.x + r.z) * f;
        q->y = (a.y + u.z) * f;
    }
    return true;
}

RwV3d* RwQuatTransformVectors(RwV3d* out, const RwV3d* in, int32_t count, const RwQuat* q) {
    const RwV3d v{q->x, q->y, q->z};
    // Nothing is normalised: a quaternion of length 2 would scale the vectors by 4.
    const float k = q->w * q->w - RwV3dDotProduct(&v, &v);
    const float w2 = 2.0f * q->w;
    for (int32_t i = 0; i < count; ++i) {
        // The copy allows out and in to be the same array.
        const RwV3d p = in[i];
        RwV3d c;
        RwV3dCrossProduct(&c, &v, &p);
        const float d2 = 2.0f * RwV3dDotProduct(&v, &p);
        out[i] = RwV3d{w2 * c.x + d2 * v.x + k * p.x, w2 * c.y + d2 * v.y + k * p.y, w2 * c.z + d2 * v.z + k * p.z};
    }
    return out;
}

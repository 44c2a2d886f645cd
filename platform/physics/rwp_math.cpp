// Conversions between the kit's records and Bullet's.
#include <cmath>

#include "platform/physics/rwp_local.h"

void RwpMatrixSetIdentity(RwpMatrix* m) {
    *m = RwpMatrix{};
    m->right.x = 1.0f;
    m->up.y = 1.0f;
    m->at.z = 1.0f;
    m->flags = 0x20003;  // orthonormal and identity, as the engine marks them
}

btVector3 RwpToBt(const RwpV3d& v) { return btVector3(v.x, v.y, v.z); }
RwpV3d RwpFromBt(const btVector3& v) { return RwpV3d{v.x(), v.y(), v.z()}; }
btQuaternion RwpToBt(const RwpQuat& q) {
    btQuaternion out(q.x, q.y, q.z, q.w);
    const btScalar len = out.length();
    if (!(len > 1e-6f) || !std::isfinite(len)) return btQuaternion::getIdentity();
    return out / len;
}

bool RwpIsFinite(const RwpV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool RwpMatrixToTransform(const RwpMatrix& m, btTransform* out) {
    if (!RwpIsFinite(m.right) || !RwpIsFinite(m.up) || !RwpIsFinite(m.at) || !RwpIsFinite(m.pos)) return false;
    // Callers scale frames; the simulation takes the rotation only. Gram-Schmidt keeps
    // the at axis, as a frame's facing matters most.
    btVector3 at = RwpToBt(m.at);
    btVector3 up = RwpToBt(m.up);
    if (at.length2() < 1e-12f) return false;
    at.normalize();
    btVector3 right = up.cross(at);
    if (right.length2() < 1e-12f) {
        right = RwpToBt(m.right);
        right -= at * right.dot(at);
        if (right.length2() < 1e-12f) return false;
    }
    right.normalize();
    up = at.cross(right);
    btMatrix3x3 basis(right.x(), up.x(), at.x(), right.y(), up.y(), at.y(), right.z(), up.z(), at.z());
    *out = btTransform(basis, RwpToBt(m.pos));
    return true;
}

void RwpTransformToMatrix(const btTransform& t, RwpMatrix* m) {
    const btMatrix3x3& b = t.getBasis();
    m->right = RwpV3d{b[0][0], b[1][0], b[2][0]};
    m->up = RwpV3d{b[0][1], b[1][1], b[2][1]};
    m->at = RwpV3d{b[0][2], b[1][2], b[2][2]};
    m->pos = RwpFromBt(t.getOrigin());
    m->flags &= ~0x20003u;
    m->flags |= 0x3u;  // orthonormal
}

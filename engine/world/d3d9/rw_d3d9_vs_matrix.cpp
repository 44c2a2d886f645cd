/*
 * Keeps one current world matrix and derives from it what the shader constants need, each derived
 * matrix being computed on first request and then reused. Setting a world matrix copies it to 4x4
 * form and marks its inverse, inverse rotation and rotation as missing. The world-to-object
 * helpers read the inverses, while the transposed products read the world or its orthonormalised
 * form. View times projection is cached separately and rebuilt when the camera's stale flag is up.
 * All this state is global, so the world must be set before an object's constants are requested.
 */
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"

#include <cmath>

#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_transform.h"
#include "platform/d3dx9/d3dx9.h"

namespace {

// Each cached matrix is meaningful only while its have flag is true. inverseIsIdentity has no flag
// of its own: Inverse() sets it, so it must not be read before Inverse() has run for the current
// world.
struct WorldState {
    const RwMatrix* world;  // null: the identity
    D3DMATRIX world4x4;
    bool orthonormal;
    bool haveInverse;
    D3DMATRIX inverse;
    bool inverseIsIdentity;
    bool haveInverseRotation;
    D3DMATRIX inverseRotation;
    bool haveRotation;
    D3DMATRIX rotation;  // W'
};

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Starts as the identity world, so the getters give usable results even before the first
// RwD3D9VSSetWorldMatrix.
WorldState g_world = {nullptr, kIdentity, true, false, {}, false, false, {}, false, {}};
D3DMATRIX g_viewProjection;

bool IsOrthonormal(const RwMatrix* m) { return (m->flags & rwMATRIXTYPEMASK) == rwMATRIXTYPEORTHONORMAL; }

// Chooses the cheapest route: the identity for no world or one flagged as identity, a transpose
// for an orthonormal one, and a general inversion for the rest. The choice trusts the matrix
// flags, so they must match the values.
const D3DMATRIX& Inverse() {
    WorldState& s = g_world;
    if (s.haveInverse) return s.inverse;
    s.haveInverse = true;
    s.inverseIsIdentity = false;
    const RwMatrix* w = s.world;
    if (w == nullptr || (w->flags & rwMATRIXIDENTITY) != 0) {
        s.inverse = kIdentity;
        s.inverseIsIdentity = true;
    } else if (IsOrthonormal(w)) {
        // The transposed rotation with the translation -R^T p.
        const float rows[3][3] = {
            {w->right.x, w->right.y, w->right.z}, {w->up.x, w->up.y, w->up.z}, {w->at.x, w->at.y, w->at.z}};
        const float p[3] = {w->pos.x, w->pos.y, w->pos.z};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                s.inverse.m[i][j] = rows[j][i];
            s.inverse.m[i][3] = 0.0f;
        }
        // Each component is minus the dot product of the position with one world axis. With right
        // (0,1,0), up (-1,0,0), at (0,0,1) and position (5,0,0) the row becomes (0,5,0), which
        // takes the world position back to the object's origin.
        for (int j = 0; j < 3; ++j)
            s.inverse.m[3][j] = -(p[0] * rows[j][0] + p[1] * rows[j][1] + p[2] * rows[j][2]);
        s.inverse.m[3][3] = 1.0f;
    } else {
        RwMatrix inv;
        RwMatrixInvert(&inv, w);
        RwD3D9VSMatrixFromRwMatrix(&s.inverse, &inv);
    }
    return s.inverse;
}

// Drops the fourth column and leaves the flags zero, since a D3DMATRIX carries none.
RwMatrix ToRwMatrix(const D3DMATRIX& m) {
    RwMatrix r = {};
    r.right = {m._11, m._12, m._13};
    r.up = {m._21, m._22, m._23};
    r.at = {m._31, m._32, m._33};
    r.pos = {m._41, m._42, m._43};
    return r;
}

// Removes scale from the inverse so that directions keep their length. An orthonormal world has no
// scale, so its inverse serves directly; the translation left in it does not affect
// D3DXVec3TransformNormal.
const D3DMATRIX& InverseRotation() {
    WorldState& s = g_world;
    if (s.haveInverseRotation) return s.inverseRotation;
    s.haveInverseRotation = true;
    const D3DMATRIX& inv = Inverse();
    if (s.world == nullptr || s.orthonormal || s.inverseIsIdentity) {
        s.inverseRotation = inv;
    } else {
        RwMatrix m = ToRwMatrix(inv);
        RwMatrixOrthoNormalize(&m, &m);
        RwD3D9VSMatrixFromRwMatrix(&s.inverseRotation, &m);
    }
    return s.inverseRotation;
}

const D3DMATRIX& Rotation() {
    WorldState& s = g_world;
    if (s.haveRotation) return s.rotation;
    s.haveRotation = true;
    if (s.world == nullptr) {
        s.rotation = kIdentity;
    } else if (s.orthonormal) {
        s.rotation = s.world4x4;
    } else {
        RwMatrix m;
        RwMatrixOrthoNormalize(&m, s.world);
        RwD3D9VSMatrixFromRwMatrix(&s.rotation, &m);
    }
    return s.rotation;
}

D3DMATRIX View() {
    D3DMATRIX view;
    RwD3D9GetTransform(D3DTS_VIEW, &view);
    return view;
}

// The stale flag is raised elsewhere and lowered here, after which the product is reused for later
// objects. Read g_viewProjection only through this function.
const D3DMATRIX& ViewProjection() {
    if (RwD3D9ViewProjectionStale) {
        D3DMATRIX view, projection;
        RwD3D9GetTransform(D3DTS_VIEW, &view);
        RwD3D9GetTransform(D3DTS_PROJECTION, &projection);
        D3DXMatrixMultiply(&g_viewProjection, &view, &projection);
        RwD3D9ViewProjectionStale = FALSE;
    }
    return g_viewProjection;
}

}  // namespace

void RwD3D9VSMatrixFromRwMatrix(D3DMATRIX* out, const RwMatrix* m) {
    *out = {{{m->right.x, m->right.y, m->right.z, 0.0f, m->up.x, m->up.y, m->up.z, 0.0f, m->at.x, m->at.y, m->at.z,
              0.0f, m->pos.x, m->pos.y, m->pos.z, 1.0f}}};
}

// The pointer is kept as well as the copy, and the inverse and rotation are read through it later.
// The matrix must therefore stay alive and unchanged until the next call.
void RwD3D9VSSetWorldMatrix(const RwMatrix* matrix) {
    WorldState& s = g_world;
    s.world = matrix;
    if (matrix != nullptr) {
        RwD3D9VSMatrixFromRwMatrix(&s.world4x4, matrix);
        s.orthonormal = IsOrthonormal(matrix);
    } else {
        s.world4x4 = kIdentity;
        s.orthonormal = true;
    }
    // Without these resets the next object would be lit with the previous object's matrices.
    s.haveInverse = false;
    s.haveInverseRotation = false;
    s.haveRotation = false;
}

void RwD3D9VSGetCombinedMatrix(D3DMATRIX* out) {
    if (g_world.world != nullptr)
        D3DXMatrixMultiplyTranspose(out, &g_world.world4x4, &ViewProjection());
    else
        D3DXMatrixTranspose(out, &ViewProjection());
}

void RwD3D9VSGetInverseWorldMatrix(D3DMATRIX* out) { *out = Inverse(); }

void RwD3D9VSWorldToObjectPoint(const RwV3d* in, RwV3d* out) {
    // Must come before the test below, because this call is what brings inverseIsIdentity up to
    // date.
    const D3DMATRIX& inv = Inverse();
    if (g_world.inverseIsIdentity) {
        *out = *in;
        return;
    }
    D3DVECTOR v = {in->x, in->y, in->z}, r;
    D3DXVec3TransformCoord(&r, &v, &inv);
    *out = {r.x, r.y, r.z};
}

void RwD3D9VSWorldToObjectDirection(const RwV3d* in, RwV3d* out) {
    // Runs Inverse() at least once for this world, which makes the identity flag below valid.
    const D3DMATRIX& rot = InverseRotation();
    if (g_world.inverseIsIdentity) {
        *out = *in;
        return;
    }
    D3DVECTOR v = {in->x, in->y, in->z}, r;
    D3DXVec3TransformNormal(&r, &v, &rot);
    *out = {r.x, r.y, r.z};
}

// Under uneven scale the result is a compromise over the axes: for a world scaling by (1, 1, 2)
// the diagonal comes out about 0.866 long, so a length of 10 becomes about 8.66.
void RwD3D9VSWorldToObjectLength(RwReal value, RwReal* out) {
    if (g_world.world == nullptr || g_world.orthonormal) {
        *out = value;
        return;
    }
    // A unit diagonal taken into object space measures the world's scale there:
    // a world that scales by s turns it into a vector of length 1/s, and world
    // lengths shrink by the same factor.
    const D3DVECTOR diagonal = {0.57735026f, 0.57735026f, 0.57735026f};
    D3DVECTOR r;
    D3DXVec3TransformNormal(&r, &diagonal, &Inverse());
    *out = value * std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
}

void RwD3D9VSGetTransposedWorldProduct(D3DMATRIX* out, const D3DMATRIX* m) {
    D3DXMatrixMultiplyTranspose(out, &g_world.world4x4, m);
}

void RwD3D9VSGetTransposedRotationProduct(D3DMATRIX* out, const D3DMATRIX* m) {
    D3DXMatrixMultiplyTranspose(out, &Rotation(), m);
}

// Multiplies view by m first, then puts the rotation in front, giving W' x view x m in row-vector
// order. The view is fetched on each call, not cached.
void RwD3D9VSGetTransposedViewProduct(D3DMATRIX* out, const D3DMATRIX* m) {
    D3DMATRIX viewM;
    const D3DMATRIX view = View();
    D3DXMatrixMultiply(&viewM, &view, m);
    D3DXMatrixMultiplyTranspose(out, &Rotation(), &viewM);
}

void RwD3D9VSGetTransposedWorldMatrix(D3DMATRIX* out) { D3DXMatrixTranspose(out, &Rotation()); }

// Matrix, vector and plane helpers. Matrices are row-major and act on row
// vectors (v' = v * M), as in Direct3D.

#include "platform/d3dx9/d3dx9.h"

// The arguments come row by row. Under the row-vector convention the fourth row (m41, m42, m43)
// carries the translation.
D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
    _11 = m11;
    _12 = m12;
    _13 = m13;
    _14 = m14;
    _21 = m21;
    _22 = m22;
    _23 = m23;
    _24 = m24;
    _31 = m31;
    _32 = m32;
    _33 = m33;
    _34 = m34;
    _41 = m41;
    _42 = m42;
    _43 = m43;
    _44 = m44;
}

// Each element is row i of m1 times column j of m2, so for row vectors the product applies m1
// first, then m2. Moving x by 2 and then scaling by 3 gives _41 = 2 * 3 = 6.
D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* m1, const D3DMATRIX* m2) {
    // Work on a copy so that out may alias either input.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m1->m[i][0] * m2->m[0][j] + m1->m[i][1] * m2->m[1][j] + m1->m[i][2] * m2->m[2][j] +
                        m1->m[i][3] * m2->m[3][j];
    *out = r;
    return out;
}

D3DMATRIX* D3DXMatrixTranspose(D3DMATRIX* out, const D3DMATRIX* m) {
    // Written in place, r.m[0][1] would overwrite the value that [1][0] still has to read, so the
    // result is built apart and copied at the end.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DMATRIX* D3DXMatrixMultiplyTranspose(D3DMATRIX* out, const D3DMATRIX* m1, const D3DMATRIX* m2) {
    D3DMATRIX r;
    // The product is complete in r before out is touched, so out may be m1 or m2.
    D3DXMatrixMultiply(&r, m1, m2);
    return D3DXMatrixTranspose(out, &r);
}

D3DVECTOR* D3DXVec3TransformCoord(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m) {
    // The results stay in locals until all four sums are done, because out may be the same vector
    // as v.
    float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
    float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
    float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
    // The fourth column gives w. A matrix whose fourth column is (0, 0, 0, 1) yields 1 for finite
    // input and skips the divide; a projection usually does not. For example, (2, 4, 6) with w = 2
    // becomes (1, 2, 3).
    float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
    // A point mapped to infinity has no finite image; leave it undivided
    // rather than hand back infinities.
    if (w != 0.0f && w != 1.0f) {
        float inv = 1.0f / w;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}

// The fourth row is left out, so translation has no effect on a direction. The result is not
// renormalized: a scaling matrix changes its length.
D3DVECTOR* D3DXVec3TransformNormal(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m) {
    float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31;
    float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32;
    float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33;
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    // The casts select the D3DMATRIX overload; without them this function would call itself
    // without end. The wrappers below rely on the same casts.
    D3DXMatrixMultiply(static_cast<D3DMATRIX*>(out), static_cast<const D3DMATRIX*>(m1),
                       static_cast<const D3DMATRIX*>(m2));
    return out;
}

D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    D3DXMatrixMultiplyTranspose(static_cast<D3DMATRIX*>(out), static_cast<const D3DMATRIX*>(m1),
                                static_cast<const D3DMATRIX*>(m2));
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DXMatrixTranspose(static_cast<D3DMATRIX*>(out), static_cast<const D3DMATRIX*>(m));
    return out;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = i == j ? 1.0f : 0.0f;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVec3TransformCoord(static_cast<D3DVECTOR*>(out), static_cast<const D3DVECTOR*>(v),
                           static_cast<const D3DMATRIX*>(m));
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVec3TransformNormal(static_cast<D3DVECTOR*>(out), static_cast<const D3DVECTOR*>(v),
                            static_cast<const D3DMATRIX*>(m));
    return out;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
    out->a = normal->x;
    out->b = normal->y;
    out->c = normal->z;
    // Points p on the plane satisfy a*x + b*y + c*z + d = 0. Point (0, 5, 0) with normal (0, 1, 0)
    // gives d = -5. The normal is stored as given, so the equation yields true distances only when
    // it has unit length.
    out->d = -(point->x * normal->x + point->y * normal->y + point->z * normal->z);
    return out;
}

// D3DX matrix, vector and plane helpers against values worked out by hand.

#include <gtest/gtest.h>

#include "platform/d3dx9/d3dx9.h"

namespace {

// Fills the matrix row by row with consecutive values, so element [i][j] is start + 4i + j.
// Counting(1.0f) puts 7 at [1][2]; no two elements are equal, which makes a swapped index visible.
D3DXMATRIX Counting(float start) {
    D3DXMATRIX m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = start + (float)(i * 4 + j);
    return m;
}

// want is flat and in row order: index 7 is checked against m[1][3].
void ExpectMatrix(const D3DMATRIX& m, const float (&want)[16], const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m.m[i / 4][i % 4], want[i]) << what << " element " << i;
}

}  // namespace

TEST(D3dx9Math, MatrixMultiplyIsRowTimesColumn) {
    D3DXMATRIX a = Counting(1.0f);                                 // rows 1..4, 5..8, 9..12, 13..16
    D3DXMATRIX b(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1);  // scale then translate
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    // Row 0: (1,2,3,4) * b = (1*2 + 4*1, 2*3 + 4*2, 3*4 + 4*3, 4)
    const float want[16] = {6, 14, 24, 4, 18, 34, 52, 8, 30, 54, 80, 12, 42, 74, 108, 16};
    ExpectMatrix(out, want, "a * b");

    // The output may be one of the inputs.
    D3DXMatrixMultiply(&a, &a, &b);
    // The same want applies because a still holds its counting values when the call begins.
    ExpectMatrix(a, want, "a = a * b in place");
}

TEST(D3dx9Math, TransposeAndMultiplyTranspose) {
    D3DXMATRIX a = Counting(0.0f);
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &a);
    EXPECT_EQ(t._12, 4.0f) << "row 0 column 1 comes from row 1 column 0";
    EXPECT_EQ(t._41, 3.0f);
    // Swapping within one matrix must keep both values of a pair: writing 4 into [0][1] before the
    // old 1 is read would lose the 1.
    D3DXMatrixTranspose(&a, &a);
    EXPECT_EQ(0, memcmp(&a, &t, sizeof(t))) << "transpose in place";

    D3DXMATRIX b(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1);
    D3DXMATRIX c = Counting(1.0f);
    D3DXMATRIX mt, m;
    D3DXMatrixMultiplyTranspose(&mt, &c, &b);
    D3DXMatrixMultiply(&m, &c, &b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(mt.m[i][j], m.m[j][i]);
    EXPECT_EQ(mt._21, 14.0f) << "(c * b) row 0 column 1, moved to row 1 column 0";
}

TEST(D3dx9Math, VectorTransforms) {
    // Rotation of 90 degrees about z (x -> y), then translation (10, 20, 30).
    D3DXMATRIX m(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1);
    D3DXVECTOR3 v(1, 2, 3), out;
    // The point is a row vector with w = 1, so row 3 of m is added: x = 2 * -1 + 10 = 8.
    D3DXVec3TransformCoord(&out, &v, &m);
    EXPECT_FLOAT_EQ(out.x, 8.0f) << "x' = -y + 10";
    EXPECT_FLOAT_EQ(out.y, 21.0f) << "y' = x + 20";
    EXPECT_FLOAT_EQ(out.z, 33.0f);
    D3DXVec3TransformNormal(&out, &v, &m);
    EXPECT_FLOAT_EQ(out.x, -2.0f) << "directions ignore the translation";
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    EXPECT_FLOAT_EQ(out.z, 3.0f);

    // A projective matrix: w' = z, so the result is divided by z.
    D3DXMATRIX p(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
    D3DXVECTOR3 q(2, 4, 2);
    // Element [2][3] is 1 and [3][3] is 0, which makes w equal to z.
    D3DXVec3TransformCoord(&q, &q, &p);
    EXPECT_FLOAT_EQ(q.x, 1.0f) << "2 / w where w = z = 2, computed in place";
    EXPECT_FLOAT_EQ(q.y, 2.0f);
    EXPECT_FLOAT_EQ(q.z, 1.0f);

    // The plain value types take the same path.
    D3DVECTOR pv = {1, 2, 3};
    D3DMATRIX pm = m;
    D3DXVec3TransformCoord(&pv, &pv, &pm);
    EXPECT_FLOAT_EQ(pv.x, 8.0f);
}

TEST(D3dx9Math, PlaneFromPointNormal) {
    D3DXVECTOR3 point(5, 2, -7), normal(0, -1, 0);
    D3DXPLANE plane;
    D3DXPlaneFromPointNormal(&plane, &point, &normal);
    EXPECT_EQ(plane.a, 0.0f);
    EXPECT_EQ(plane.b, -1.0f);
    EXPECT_EQ(plane.c, 0.0f);
    EXPECT_EQ(plane.d, 2.0f) << "d = -(p . n) = -(-2)";
    D3DXVECTOR3 p2(1, 2, 3), n2(1, 1, 1);
    // n2 has length sqrt(3) and is used as given: d = -(1 + 2 + 3) = -6. Normalising it first
    // would give about -3.46.
    D3DXPlaneFromPointNormal(&plane, &p2, &n2);
    EXPECT_EQ(plane.d, -6.0f);
}

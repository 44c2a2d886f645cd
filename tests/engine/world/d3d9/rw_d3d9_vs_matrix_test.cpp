// The shader world matrix and its derived matrices.
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_transform.h"
#include "tests/engine/world/d3d9/lit_device_fixture.h"

namespace {

// (v, w) x m for a row vector.
void RowTimes(const float v[4], const D3DMATRIX& m, float out[4]) {
    // Each column reads all of v, so out must not be the same array as v.
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

// A world that rotates a quarter turn about z, scales by `scale` and moves to (1, 2, 3).
RwMatrix World(float scale, RwUInt32 flags) {
    // With scale 2 the object point (0.5, -1, 2) goes to (3, 3, 7): x is -1 x -2 + 1, y is 0.5 x 2
    // + 2 and z is 2 x 2 + 3. The turn and the uneven offset make a transposed or misordered
    // product visible.
    RwMatrix m = {};
    m.right = {0, scale, 0};
    m.up = {-scale, 0, 0};
    m.at = {0, 0, scale};
    m.pos = {1, 2, 3};
    m.flags = flags;
    return m;
}

// A rotation about x with sine 0.6 and cosine 0.8, then a move by (2, -1, 5).
const D3DMATRIX kView = {{{1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 2, -1, 5, 1}}};
// Clip w is the eye-space z, and depth runs from 0 at z = 0.1 to 1 at z = 10.1.
const D3DMATRIX kProjection = {{{1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -0.101f, 0}}};

class VSMatrix : public LitDevice {
protected:
    bool StartWithCamera() {
        if (!Start()) return false;
        RwD3D9SetTransform(D3DTS_VIEW, &kView);
        RwD3D9SetTransform(D3DTS_PROJECTION, &kProjection);
        // The product of view and projection is cached, and setting the transforms does not
        // refresh it by itself. Without this flag a test could read a product left by an earlier
        // one.
        RwD3D9ViewProjectionStale = TRUE;
        return true;
    }
    void TearDown() override {
        // The world matrix is global state that outlives a test, so it goes back to none here.
        RwD3D9VSSetWorldMatrix(nullptr);
        LitDevice::TearDown();
    }
};

}  // namespace

TEST_F(VSMatrix, CombinedMatrixRowsGiveTheClipPosition) {
    if (!StartWithCamera()) GTEST_SKIP() << "no window or device here";
    const RwMatrix world = World(2.0f, 0);
    D3DMATRIX w;
    RwD3D9VSMatrixFromRwMatrix(&w, &world);
    const float p[4] = {0.5f, -1.0f, 2.0f, 1.0f};
    // The null pass comes last on purpose of order: the cache check after the loop then runs
    // without a world matrix, where the combined matrix depends on view and projection alone.
    for (const RwMatrix* m : {&world, static_cast<const RwMatrix*>(nullptr)}) {
        SCOPED_TRACE(m != nullptr ? "with a world matrix" : "without one");
        RwD3D9VSSetWorldMatrix(m);
        D3DMATRIX c;
        RwD3D9VSGetCombinedMatrix(&c);
        float worldPos[4], eye[4], clip[4];
        if (m != nullptr)
            RowTimes(p, w, worldPos);
        else
            std::copy(p, p + 4, worldPos);
        // The expected position goes through one matrix at a time, independently of the cached
        // product under test.
        RowTimes(worldPos, kView, eye);
        RowTimes(eye, kProjection, clip);
        for (int row = 0; row < 4; ++row) {
            // The combined matrix is stored transposed, so each clip component is the dot product
            // of one row with the point, which is how a vertex shader uses four constant
            // registers.
            const float dot = c.m[row][0] * p[0] + c.m[row][1] * p[1] + c.m[row][2] * p[2] + c.m[row][3] * p[3];
            EXPECT_NEAR(dot, clip[row], 1e-4f) << "row " << row;
        }
    }
    // View x projection is kept until the next camera begin-update.
    const D3DMATRIX other = {{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}}};
    D3DMATRIX before, after;
    RwD3D9VSGetCombinedMatrix(&before);
    // The view changes but the flag stays clear, so the result must be the same to the last bit.
    RwD3D9SetTransform(D3DTS_VIEW, &other);
    RwD3D9VSGetCombinedMatrix(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    RwD3D9ViewProjectionStale = TRUE;
    RwD3D9VSGetCombinedMatrix(&after);
    EXPECT_NE(std::memcmp(&before, &after, sizeof(before)), 0);
}

// Each case sends known values to world space and back. The scaled case matters most, since there
// points, directions and lengths need different treatment.
TEST_F(VSMatrix, WorldPointsDirectionsAndLengthsComeBackInObjectSpace) {
    if (!StartWithCamera()) GTEST_SKIP() << "no window or device here";
    struct Case {
        const char* name;
        bool hasWorld;
        float scale;
        RwUInt32 flags;
        float length;  // a world length of 10 in object space
    } cases[] = {
        {"no world matrix", false, 1.0f, 0, 10.0f},
        {"orthonormal world", true, 1.0f, rwMATRIXTYPEORTHONORMAL, 10.0f},
        {"world scaled by 2", true, 2.0f, 0, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RwMatrix world = World(c.scale, c.flags);
        RwD3D9VSSetWorldMatrix(c.hasWorld ? &world : nullptr);
        D3DMATRIX w;
        RwD3D9VSMatrixFromRwMatrix(&w, &world);

        // The point is carried forward by hand first, so the function under test has to recover
        // exactly these coordinates.
        const float object[4] = {0.5f, -1.0f, 2.0f, 1.0f};
        float worldPoint[4];
        if (c.hasWorld)
            RowTimes(object, w, worldPoint);
        else
            std::copy(object, object + 4, worldPoint);
        RwV3d in = {worldPoint[0], worldPoint[1], worldPoint[2]}, out;
        RwD3D9VSWorldToObjectPoint(&in, &out);
        EXPECT_NEAR(out.x, 0.5f, 1e-5f);
        EXPECT_NEAR(out.y, -1.0f, 1e-5f);
        EXPECT_NEAR(out.z, 2.0f, 1e-5f);

        // World +y is object +x under the quarter turn; directions keep unit length.
        const RwV3d up = {0, 1, 0};
        // Under scale 2 the plain inverse would shrink this direction to (0.5, 0, 0); the expected
        // 1 requires the result to be normalised.
        RwD3D9VSWorldToObjectDirection(&up, &out);
        EXPECT_NEAR(out.x, c.hasWorld ? 1.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(out.y, c.hasWorld ? 0.0f : 1.0f, 1e-5f);

        RwReal length = 0;
        // Lengths are divided by the world's scale: 10 / 2 = 5 for the scaled case.
        RwD3D9VSWorldToObjectLength(10.0f, &length);
        EXPECT_NEAR(length, c.length, 1e-4f);

        D3DMATRIX inverse, product;
        RwD3D9VSGetInverseWorldMatrix(&inverse);
        D3DMATRIX forward = w;
        // w was built from the case's matrix even when none is set, so the identity has to stand
        // in for it before the product is formed.
        if (!c.hasWorld) forward = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
        // Row i of a matrix product is row i of the left matrix times the right one, so four calls
        // build forward x inverse.
        for (int i = 0; i < 4; ++i)
            RowTimes(forward.m[i], inverse, product.m[i]);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << "," << j;
    }
}

TEST_F(VSMatrix, TransposedProductsHoldTheAxesInRows) {
    if (!StartWithCamera()) GTEST_SKIP() << "no window or device here";
    const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    // Different signs for x and y make swapped columns or a missing factor show.
    const D3DMATRIX scaleXY = {{{0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    D3DMATRIX t;

    RwD3D9VSSetWorldMatrix(nullptr);
    RwD3D9VSGetTransposedWorldMatrix(&t);
    EXPECT_EQ(std::memcmp(&t, &identity, sizeof(t)), 0) << "no world: the identity";
    RwD3D9VSGetTransposedViewProduct(&t, &scaleXY);
    // transpose(V x S): row 1 is column 1 of V x S, the view's y column times -0.5.
    EXPECT_FLOAT_EQ(t._21, 0.0f);
    // The view's y column is (0, 0.8, -0.6, -1); times -0.5 it gives 0, -0.4, 0.3, 0.5 along this
    // row.
    EXPECT_FLOAT_EQ(t._22, -0.4f);
    EXPECT_FLOAT_EQ(t._23, 0.3f);
    EXPECT_FLOAT_EQ(t._24, 0.5f);

    // A world scaled by 2 is used orthonormalised for rotations, as given for products.
    const RwMatrix world = World(2.0f, 0);
    RwD3D9VSSetWorldMatrix(&world);
    RwD3D9VSGetTransposedWorldMatrix(&t);
    // The up axis has x = -2 in the matrix and -1 once normalised, while the position's x of 1 is
    // not touched by the normalisation.
    const float row0[4] = {0.0f, -1.0f, 0.0f, 1.0f};  // x of right, up, at, position
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(t.m[0][j], row0[j], 1e-5f) << j;
    EXPECT_FLOAT_EQ(t._44, 1.0f);
    RwD3D9VSGetTransposedRotationProduct(&t, &identity);
    EXPECT_NEAR(t._12, -1.0f, 1e-5f) << "unit axes";
    RwD3D9VSGetTransposedWorldProduct(&t, &identity);
    // The same element as in the rotation product above, now with the scale of 2 left in.
    EXPECT_NEAR(t._12, -2.0f, 1e-5f) << "the world as it is";
    EXPECT_NEAR(t._24, 2.0f, 1e-5f);
}

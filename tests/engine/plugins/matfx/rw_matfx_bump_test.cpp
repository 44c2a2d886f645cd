// Shifted coordinates of the bump passes, worked out by hand for small triangles, and
// bump materials drawn on the fixed-function path and through the pixel shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/plugins/matfx/rw_matfx_bump.h"
#include "platform/d3d9/d3d9_types.h"

namespace {

RwMatFXBumpVertex Vertex(RwReal x, RwReal y, RwReal u, RwReal v) {
    RwMatFXBumpVertex out = {};
    out.position = {x, y, 0};
    out.normal = {0, 0, 1};
    out.u0 = out.u1 = u;
    out.v0 = out.v1 = v;
    return out;
}

// The triangle (0,0), (1,0), (0,1) with u = x, v = y: its tangent is +x and its binormal
// (tangent x normal) is -y, so a light along +x moves u back and one along +y moves v on.
TEST(MatFXBumpShift, TriangleListVerticesShiftAwayFromTheLight) {
    struct Case {
        const char* what;
        RwV3d light;
        RwUInt32 vertex;
        RwReal u1, v1;
    };
    const RwReal s = 0.25f;
    const RwReal root = std::sqrt(101.0f);
    const Case cases[] = {
        {"light along +x, first vertex", {10, 0, 0}, 0, -s, 0},
        {"light along +x, second vertex", {10, 0, 0}, 1, 1 - s, 0},
        {"light along +x, third vertex", {10, 0, 0}, 2, -s * 10 / root, 1 - s / root},
        {"light along +y", {0, 10, 0}, 0, 0, s},
        {"light overhead", {0, 0, 10}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<RwMatFXBumpVertex> v = {Vertex(0, 0, 0, 0), Vertex(1, 0, 1, 0), Vertex(0, 1, 0, 1)};
        const RwUInt16 indices[] = {0, 1, 2};
        RwMatFXBumpShiftByTriangles(v.data(), 3, indices, 3, D3DPT_TRIANGLELIST, TRUE, c.light, s);
        EXPECT_NEAR(v[c.vertex].u1, c.u1, 1e-5f) << c.what;
        EXPECT_NEAR(v[c.vertex].v1, c.v1, 1e-5f) << c.what;
        EXPECT_EQ(v[c.vertex].u0, c.vertex == 1 ? 1.0f : 0.0f) << c.what;
    }
}

TEST(MatFXBumpShift, StripPartnersSwapOnOddPositionsAndTangentsAddTheShift) {
    // The quad strip (0,0), (1,0), (0,1), (1,1): the last vertex's partners are the third
    // and the second, in that order, which gives it the tangent +x as well.
    std::vector<RwMatFXBumpVertex> v = {Vertex(0, 0, 0, 0), Vertex(1, 0, 1, 0), Vertex(0, 1, 0, 1), Vertex(1, 1, 1, 1)};
    RwMatFXBumpShiftByTriangles(v.data(), 4, nullptr, 4, D3DPT_TRIANGLESTRIP, TRUE, {10, 1, 0}, 0.5f);
    EXPECT_NEAR(v[3].u1, 0.5f, 1e-5f);
    EXPECT_NEAR(v[3].v1, 1.0f, 1e-5f);

    // Given tangents the shift is added; without normals there is no binormal.
    std::vector<RwMatFXBumpVertex> t = {Vertex(0, 0, 0, 0)};
    const RwV3d tangent = {1, 0, 0};
    RwMatFXBumpShiftByTangents(t.data(), 1, &tangent, TRUE, {0, 10, 0}, 0.5f);
    EXPECT_NEAR(t[0].u1, 0.0f, 1e-5f);
    EXPECT_NEAR(t[0].v1, -0.5f, 1e-5f);
    RwMatFXBumpShiftByTangents(t.data(), 1, &tangent, FALSE, {10, 0, 0}, 0.5f);
    EXPECT_NEAR(t[0].u1, 0.5f, 1e-5f);
    EXPECT_NEAR(t[0].v1, 0.0f, 1e-5f);
}

TEST(MatFXBumpShift, IndicesPastTheVerticesAndOtherPrimitivesShiftNothing) {
    std::vector<RwMatFXBumpVertex> v = {Vertex(0, 0, 0, 0), Vertex(1, 0, 1, 0), Vertex(0, 1, 0, 1)};
    // Every vertex of the triangle has the stray index as a partner; the last triangle is cut.
    const RwUInt16 wild[] = {0, 0xFFFF, 2, 1, 2};
    RwMatFXBumpShiftByTriangles(v.data(), 3, wild, 5, D3DPT_TRIANGLELIST, TRUE, {10, 0, 0}, 0.25f);
    EXPECT_EQ(v[0].u1, 0.0f);
    EXPECT_EQ(v[1].u1, 1.0f);
    EXPECT_EQ(v[2].u1, 0.0f);
    const RwUInt16 fan[] = {0, 1, 2};
    std::vector<RwMatFXBumpVertex> f = {Vertex(0, 0, 0, 0), Vertex(1, 0, 1, 0), Vertex(0, 1, 0, 1)};
    RwMatFXBumpShiftByTriangles(f.data(), 3, fan, 3, 6, TRUE, {10, 0, 0}, 0.25f);
    EXPECT_EQ(f[0].u1, 0.0f);
    EXPECT_EQ(f[1].u1, 1.0f);
}

}  // namespace

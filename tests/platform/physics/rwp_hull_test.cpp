/*
 * Builds convex hulls from point clouds and checks both the geometry and the refusals. A face is a
 * run of vertex indices between two neighbouring entries of faceStart, so that array needs one
 * entry more than there are faces.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/physics/rwp_hull.h"

TEST(RwpHull, CubeWithInnerPointsHasEightCornersAndSixSquareFaces) {
    std::vector<RwpV3d> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(RwpV3d{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    points.push_back(RwpV3d{0, 0, 0});
    points.push_back(RwpV3d{0.5f, -0.2f, 0.1f});
    RwpHull* hull = RwpHullBuild(points.data(), int32_t(points.size()));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->numVertices, 8);
    ASSERT_EQ(hull->numFaces, 6);
    for (int f = 0; f < hull->numFaces; ++f) {
        ASSERT_EQ(hull->faceStart[f + 1] - hull->faceStart[f], 4) << "face " << f;
        // Every corner of a face lies on one side of the cube.
        const RwpV3d& first = hull->vertices[hull->faceIndices[hull->faceStart[f]]];
        // Counts the coordinates that all corners of the face have in common. The side x = 1
        // shares x alone and gives 1; a face cutting across the cube gives 0.
        int sharedAxis = 0;
        for (int axis = 0; axis < 3; ++axis) {
            bool same = true;
            for (int k = hull->faceStart[f]; k < hull->faceStart[f + 1]; ++k) {
                const RwpV3d& v = hull->vertices[hull->faceIndices[k]];
                same = same && ((&v.x)[axis] == (&first.x)[axis]);
            }
            sharedAxis += same;
        }
        EXPECT_EQ(sharedAxis, 1) << "face " << f;
    }
    RwpHullRelease(hull);
}

TEST(RwpHull, RefusesPointsThatSpanNoVolume) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The points all have y = 0, so they enclose nothing however many are given. The last call
    // passes only three, one short of a tetrahedron.
    const RwpV3d flat[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0.5f, 0, 0.5f}};
    const RwpV3d bad[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, nan}};
    EXPECT_EQ(RwpHullBuild(flat, 5), nullptr);
    EXPECT_EQ(RwpHullBuild(bad, 4), nullptr);
    EXPECT_EQ(RwpHullBuild(flat, 3), nullptr);
}

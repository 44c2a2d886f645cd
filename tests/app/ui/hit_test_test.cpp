#include <gtest/gtest.h>

#include "app/ui/hit_test.h"

namespace {

struct HitCase {
    const char* what;
    RwV2d p;
    bool inside;
};

// Square (10, 10) to (30, 30), split along the (10, 10)-(30, 30) diagonal: only the
// outer edges are outside.
const HitCase kSquareCases[] = {
    {"centre of the lower triangle", {25.0f, 15.0f}, true},
    {"centre of the upper triangle", {15.0f, 25.0f}, true},
    {"on the diagonal, at the centre", {20.0f, 20.0f}, true},
    {"on the diagonal, near a corner", {10.5f, 10.5f}, true},
    {"on the diagonal's line, beyond the corner", {35.0f, 35.0f}, false},
    {"on the top edge", {20.0f, 10.0f}, false},
    {"on the right edge", {30.0f, 20.0f}, false},
    {"on the bottom edge", {20.0f, 30.0f}, false},
    {"on the left edge", {10.0f, 20.0f}, false},
    {"a corner", {10.0f, 10.0f}, false},
    {"just inside a corner", {10.5f, 10.25f}, true},
    {"left of the square", {5.0f, 20.0f}, false},
    {"below the square", {20.0f, 31.0f}, false},
};

TEST(HitTest, SquareEdgesAreOutsideAndItsDiagonalInsideInBothWindings) {
    RwV2d c[4] = {{10.0f, 10.0f}, {30.0f, 10.0f}, {30.0f, 30.0f}, {10.0f, 30.0f}};
    for (const HitCase& test : kSquareCases) {
        EXPECT_EQ(PointInQuad(test.p, c[0], c[1], c[2], c[3]), test.inside) << test.what;
        // The same square wound the other way round, same diagonal.
        EXPECT_EQ(PointInQuad(test.p, c[0], c[3], c[2], c[1]), test.inside) << test.what << " (reversed)";
    }
}

TEST(HitTest, DiamondQuad) {
    RwV2d c0 = {0.0f, -10.0f}, c1 = {10.0f, 0.0f}, c2 = {0.0f, 10.0f}, c3 = {-10.0f, 0.0f};
    const HitCase cases[] = {
        {"centre, on the diagonal", {0.0f, 0.0f}, true},
        {"on the diagonal", {0.0f, 7.0f}, true},
        {"right half", {3.0f, 1.0f}, true},
        {"left half", {-3.0f, 1.0f}, true},
        {"on a slanted edge", {5.0f, 5.0f}, false},
        {"outside the slanted edge", {6.0f, 6.0f}, false},
        {"inside the bounding box only", {8.0f, -8.0f}, false},
    };
    for (const HitCase& test : cases) {
        EXPECT_EQ(PointInQuad(test.p, c0, c1, c2, c3), test.inside) << test.what;
    }
}

// A concave quad folded over its c0-c2 diagonal: both triangles lie above it, so the
// diagonal is the shape's lower border and stays outside.
TEST(HitTest, FoldedQuadKeepsItsDiagonalOutside) {
    RwV2d c0 = {0.0f, 0.0f}, c1 = {10.0f, 5.0f}, c2 = {20.0f, 0.0f}, c3 = {10.0f, 2.0f};
    EXPECT_FALSE(PointInQuad({10.0f, 0.0f}, c0, c1, c2, c3));
    EXPECT_TRUE(PointInQuad({10.0f, 3.0f}, c0, c1, c2, c3));
}

}  // namespace

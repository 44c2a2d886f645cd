/*
 * Exercises the engine's sphere-triangle test, box-triangle test and collision tree box query. The
 * two triangle tests are checked against tables of hand-made cases, then against double-precision
 * references on 20000 random shapes from Lcg, leaving out samples so close to the border that
 * float and double may disagree. The tree tests go through Query, which starts a query, drains it
 * and returns the leaf runs in the order they came. That order is part of what the hand-built tree
 * test expects.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_intersect.h"
#include "support/test_device.h"

namespace {

class IntersectTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on an engine that
    // did not start.
    void SetUp() override { ASSERT_TRUE(engine.started); }
    TestEngine engine;  // the sphere test's normal uses the table square roots
};

// Deterministic numbers for the randomised comparisons.
struct Lcg {
    // The fixed start value gives each test the same sequence on each run, so a reported case
    // number can be reproduced.
    uint32_t state = 12345;
    float Next(float lo, float hi) {
        // Unsigned overflow wraps modulo 2^32, which is the modulus of the generator.
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and 16777216 is 2^24, so the
        // fraction runs from 0 up to just below 1.
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
    // Braces evaluate left to right, so x, y and z are drawn in that order; function arguments
    // would leave the order to the compiler.
    RwV3d Point(float lo, float hi) { return RwV3d{Next(lo, hi), Next(lo, hi), Next(lo, hi)}; }
};

// The references compute in double, so their rounding error is tiny beside that of the float code
// they judge.
struct D3 {
    double x, y, z;
};
D3 ToD(const RwV3d& v) { return D3{v.x, v.y, v.z}; }
D3 Sub(D3 a, D3 b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Add(D3 a, D3 b) { return D3{a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 Mul(D3 a, double s) { return D3{a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Closest point on a triangle to p, by Voronoi regions.
D3 ClosestOnTriangle(D3 p, D3 a, D3 b, D3 c) {
    const D3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    // Behind a along both edges: no other point of the triangle is nearer than a.
    if (d1 <= 0 && d2 <= 0) return a;
    const D3 bp = Sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    // vc, and vb and va below, are unnormalised barycentric weights; a weight of zero or less puts
    // p on the outer side of the opposite edge. With a (0,0,0), b (4,0,0), c (0,4,0) and p
    // (1,-1,0), d1 is 4, d3 is -12 and vc is -64, so the answer lies 4/16 along ab, at (1,0,0).
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return Add(a, Mul(ab, d1 / (d1 - d3)));
    const D3 cp = Sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return Add(a, Mul(ac, d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    // The same for edge bc, measured from b. For p (3,3,0) in that triangle va is -128 and both
    // differences are 16, giving the midpoint (2,2,0).
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    // The three weights add up to the squared length of ab x ac, which is zero for a degenerate
    // triangle; the caller drops such triangles before it uses the distance.
    const double denom = 1.0 / (va + vb + vc);
    return Add(a, Add(Mul(ab, vb * denom), Mul(ac, vc * denom)));
}

// Separating-axis distance between a box and a triangle: positive when separated, the
// largest gap over the 13 axes (each normalised).
double BoxTriangleSeparation(const RwBBox& box, D3 v0, D3 v1, D3 v2) {
    const D3 c{(box.sup.x + box.inf.x) / 2.0, (box.sup.y + box.inf.y) / 2.0, (box.sup.z + box.inf.z) / 2.0};
    const D3 h{(box.sup.x - box.inf.x) / 2.0, (box.sup.y - box.inf.y) / 2.0, (box.sup.z - box.inf.z) / 2.0};
    // With the box centre as origin, the box projects onto an axis as the symmetric interval from
    // -r to r.
    const D3 t[3] = {Sub(v0, c), Sub(v1, c), Sub(v2, c)};
    const D3 e[3] = {Sub(t[1], t[0]), Sub(t[2], t[1]), Sub(t[0], t[2])};
    // Three box face normals and the triangle normal; the nine edge cross products pushed below
    // complete the 13.
    std::vector<D3> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, Cross(e[0], e[1])};
    const D3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const D3& u : unit)
        for (const D3& ed : e)
            axes.push_back(Cross(u, ed));
    double sep = -1e30;
    for (const D3& a : axes) {
        const double len = std::sqrt(Dot(a, a));
        // An edge parallel to a box axis has a zero cross product, which gives no direction to
        // normalise.
        if (len < 1e-12) continue;
        const D3 n = Mul(a, 1.0 / len);
        // Half the width of the box as seen along n. Half extents of 1 and n = (0.6, 0.8, 0) give
        // r = 1.4.
        const double r = h.x * std::fabs(n.x) + h.y * std::fabs(n.y) + h.z * std::fabs(n.z);
        const double p0 = Dot(t[0], n), p1 = Dot(t[1], n), p2 = Dot(t[2], n);
        const double lo = std::min({p0, p1, p2}), hi = std::max({p0, p1, p2});
        // One of the two gaps is positive when the triangle lies wholly above or below the box on
        // this axis. Both are negative on an overlap, so the maximum stays negative only if no
        // axis separates the shapes.
        sep = std::max(sep, std::max(lo - r, -r - hi));
    }
    return sep;
}

TEST_F(IntersectTest, SphereTriangleCases) {
    const RwV3d v0{0, 0, 0}, v1{4, 0, 0}, v2{0, 4, 0};
    struct Case {
        const char* name;
        RwSphere sphere;
        bool hit;
        // Kept apart from hit because a miss can still write the distance: a sphere may reach the
        // plane and yet miss the triangle.
        bool writesDistance;
        // Signed distance of the centre from the plane, negative on the side the normal points
        // away from.
        float distance;
    };
    // In the plane the hypotenuse decides: centre (3,3) is 1.41 from its nearest point (2,2),
    // beyond radius 0.8, while (2.5,2.5) is 0.71 away, within radius 1. Centre (4.5,-0.5) is 0.71
    // from the vertex (4,0), just more than its radius of 0.6.
    const Case cases[] = {
        {"centred on a vertex", {{4, 0, 0}, 0.5f}, true, true, 0.0f},
        {"above the face, touching", {{1, 1, 0.5f}, 1.0f}, true, true, 0.5f},
        {"below the face", {{1, 1, -0.25f}, 0.5f}, true, true, -0.25f},
        {"in the plane, outside and far from every edge line", {{3, 3, 0}, 0.8f}, false, true, 0.0f},
        {"beyond one axis and the radius", {{6, 6, 0}, 1.0f}, false, false, 0.0f},
        {"in the plane, beyond the hypotenuse but within reach", {{2.5f, 2.5f, 0}, 1.0f}, true, true, 0.0f},
        {"past a vertex, on one edge line and near another", {{4.5f, -0.5f, 0}, 0.6f}, false, true, 0.0f},
        {"far above the plane", {{1, 1, 3}, 1.0f}, false, false, 0.0f},
        {"beyond one axis entirely", {{-5, 1, 0}, 1.0f}, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        RwV3d normal{9, 9, 9};
        // No case expects 99, so finding it afterwards shows that the distance was left alone.
        float dist = 99.0f;
        EXPECT_EQ(RwCollisionTestSphereTriangle(&c.sphere, &v0, &v1, &v2, &normal, &dist), c.hit) << c.name;
        if (c.writesDistance) {
            EXPECT_NEAR(dist, c.distance, 1e-3f) << c.name;
            EXPECT_NEAR(normal.z, 1.0f, 1e-3f) << c.name << ": unit normal of a counter-clockwise triangle";
        } else {
            EXPECT_EQ(dist, 99.0f) << c.name << ": distance written only within the radius";
        }
    }
    // The three points below lie on one line and the sphere's centre is on the middle one, so the
    // miss can only come from the missing area.
    const RwSphere s{{1, 0, 0}, 2.0f};
    const RwV3d a{0, 0, 0}, b{1, 0, 0}, d{2, 0, 0};
    RwV3d normal;
    float dist = 99.0f;
    EXPECT_FALSE(RwCollisionTestSphereTriangle(&s, &a, &b, &d, &normal, &dist)) << "degenerate triangle";
    EXPECT_EQ(dist, 99.0f);
}

TEST_F(IntersectTest, SphereTriangleAgreesWithClosestPoint) {
    Lcg rng;
    int tested = 0;
    for (int i = 0; i < 20000; ++i) {
        // All numbers of a case are drawn before any sample is skipped, so skipping does not shift
        // the later cases.
        const RwV3d v0 = rng.Point(-3, 3), v1 = rng.Point(-3, 3), v2 = rng.Point(-3, 3);
        const RwSphere s{rng.Point(-2, 2), rng.Next(0.1f, 1.5f)};
        const D3 q = ClosestOnTriangle(ToD(s.center), ToD(v0), ToD(v1), ToD(v2));
        const D3 n = Cross(Sub(ToD(v1), ToD(v0)), Sub(ToD(v2), ToD(v0)));
        // The squared cross product is four times the squared area, so triangles with an area
        // below about 0.016 are left out.
        if (Dot(n, n) < 1e-3) continue;
        const double dist = std::sqrt(Dot(Sub(q, ToD(s.center)), Sub(q, ToD(s.center))));
        // The band widens with the radius, to 0.005 at radius 1.5.
        if (std::fabs(dist - s.radius) < 2e-3 * (1.0 + s.radius)) continue;  // too close to call in floats
        RwV3d normal;
        float d;
        ++tested;
        ASSERT_EQ(RwCollisionTestSphereTriangle(&s, &v0, &v1, &v2, &normal, &d), dist < s.radius)
            << "case " << i << ": distance " << dist << " radius " << s.radius;
    }
    // Guards against the two skips quietly emptying the comparison.
    EXPECT_GT(tested, 15000);
}

TEST_F(IntersectTest, BoxTriangleCases) {
    const RwBBox box{{1, 1, 1}, {-1, -1, -1}};
    struct Case {
        const char* name;
        RwV3d v[3];
        bool hit;
    };
    // The box corner (1,1,1) has coordinate sum 3. The plane x + y + z = 2.5 therefore cuts the
    // corner off, and the plane with sum 3.5 passes outside it.
    const Case cases[] = {
        {"one vertex on a face", {{1, 0, 0}, {5, 0, 0}, {5, 3, 0}}, true},
        {"wholly beyond one face", {{1.5f, -5, -5}, {3, 5, 0}, {2, 0, 5}}, false},
        {"through the box, no vertex or edge inside", {{-10, -10, 0.2f}, {10, -10, 0.2f}, {0, 10, 0.2f}}, true},
        {"an edge passes through", {{-5, 0, 0}, {5, 0.5f, 0}, {0, 5, 5}}, true},
        {"beside a corner, not touching", {{1.2f, 3, 0}, {3, 1.2f, 0}, {3, 3, 0}}, false},
        {"plane misses the box", {{-10, -10, 3}, {10, -10, 3}, {0, 10, 3.5f}}, false},
        {"tilted plane through a corner region only", {{2.5f, 0, 0}, {0, 2.5f, 0}, {0, 0, 2.5f}}, true},
        {"tilted plane past the corner", {{3.5f, 0, 0}, {0, 3.5f, 0}, {0, 0, 3.5f}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RwCollisionTestBBoxTriangle(&box, &c.v[0], &c.v[1], &c.v[2]), c.hit) << c.name;
}

TEST_F(IntersectTest, BoxTriangleAgreesWithSeparatingAxes) {
    Lcg rng;
    int tested = 0, hits = 0;
    for (int i = 0; i < 20000; ++i) {
        const RwV3d lo = rng.Point(-2, 0), size = rng.Point(0.2f, 2.5f);
        // The box type lists its maximum corner first; sizes of at least 0.2 keep sup above inf on
        // each axis.
        const RwBBox box{{lo.x + size.x, lo.y + size.y, lo.z + size.z}, lo};
        const RwV3d v0 = rng.Point(-4, 4), v1 = rng.Point(-4, 4), v2 = rng.Point(-4, 4);
        const double sep = BoxTriangleSeparation(box, ToD(v0), ToD(v1), ToD(v2));
        if (std::fabs(sep) < 1e-3) continue;
        ++tested;
        // Hits are counted so that an implementation answering the same for all boxes could not go
        // unnoticed.
        hits += sep < 0;
        ASSERT_EQ(RwCollisionTestBBoxTriangle(&box, &v0, &v1, &v2), sep < 0) << "case " << i << ": separation " << sep;
    }
    EXPECT_GT(tested, 15000);
    EXPECT_GT(hits, 1000) << "the sample reaches both answers";
}

// A tree over 8 entries: node 0 splits x at 0 into node 1 (entries 0-3) and node 2
// (entries 4-7); node 1 splits y, node 2 splits z. Leaves hold two entries each.
struct HandTree {
    alignas(16) RwCollTreeNode nodes[3];
    // Points into the nodes array of this same object, so a copied HandTree would still refer to
    // the original's nodes.
    RwCollTree tree;
    HandTree() {
        // A branch child carries a marker in place of an entry count, and a node index in place of
        // a first entry. The left child's first field picks the split axis as a byte offset of 0,
        // 4 or 8 for x, y or z; the right child keeps 0.
        auto branch = [](uint8_t axisOffset, uint16_t node, float bound) {
            return RwCollTreeChild{axisOffset, rwCOLLTREEBRANCH, node, bound};
        };
        auto leaf = [](uint8_t axisOffset, uint16_t first, float bound) {
            return RwCollTreeChild{axisOffset, 2, first, bound};
        };
        nodes[0] = {branch(0, 1, 0.0f), branch(0, 2, 0.5f)};  // x: left max 0, right min 0.5
        nodes[1] = {leaf(4, 0, 2.0f), leaf(0, 2, 4.0f)};      // y: left max 2, right min 4
        nodes[2] = {leaf(8, 4, -1.0f), leaf(0, 6, 1.0f)};     // z: left max -1, right min 1
        // Clears the fields that are not set below.
        std::memset(&tree, 0, sizeof(tree));
        tree.bbox = RwBBox{{10, 10, 10}, {-10, -10, -10}};
        tree.numEntries = 8;
        tree.numNodes = 3;
        tree.nodes = nodes;
    }
};

struct LeafRun {
    uint16_t first, count;
    // Clip planes that may still cut the run, one bit each; 0 means that the entries need no
    // further clipping. Bits 1 and 2 stand for inf x and sup x, and bit 8 for sup y.
    uint32_t flags;
    bool operator==(const LeafRun& o) const { return first == o.first && count == o.count && flags == o.flags; }
};

std::vector<LeafRun> Query(const RwCollTree& tree, const RwBBox& box, const RwBBox& clip) {
    RwCollTreeBoxQuery q;
    RwCollTreeBoxQueryStart(&q, &tree, &box, &clip);
    std::vector<LeafRun> runs;
    while (RwCollTreeBoxQueryHasMore(&q)) {
        // Zeroed so that a failing Next records an empty run rather than stray values.
        LeafRun r{};
        EXPECT_TRUE(RwCollTreeBoxQueryNext(&q, &r.first, &r.count, &r.flags));
        runs.push_back(r);
    }
    return runs;
}

// Uses no fixture: the query runs on plain structures without a started engine.
TEST(CollTreeQuery, HandBuiltTree) {
    HandTree t;
    const RwBBox everything{{20, 20, 20}, {-20, -20, -20}};
    const RwBBox none{{-30, -30, -30}, {-40, -40, -40}};
    struct Case {
        const char* name;
        RwBBox box, clip;
        std::vector<LeafRun> runs;
    };
    // In the third case the query box ends at x = -1 and y = 1. Right min 0.5 rules out node 2 and
    // right min 4 rules out entries 2 and 3. Entries 0 and 1 reach up to x = 0 and y = 2, past
    // both limits, so bits 2 and 8 stay set.
    const Case cases[] = {
        {"box outside the tree", none, everything, {}},
        {"inside the clip box: one run", {{1, 1, 1}, {-1, -1, -1}}, everything, {{0, 8, 0}}},
        {"left half only, low y", {{-1, 1, 20}, {-20, -20, -20}}, {{-1, 1, 20}, {-20, -20, -20}}, {{0, 2, 2 | 8}}},
        // Right first (the entry moves right, the left child waits on the stack). The right
        // child's inf-x bit goes (it starts above the clip box's inf), the left one's sup-x
        // bit goes (it ends below the clip box's sup).
        {"both halves, high y on the left, low z on the right",
         {{5, 5, 0}, {-5, 3, -0.5f}},
         {{5, 5, 0}, {-5, 3, -0.5f}},
         {{4, 2, 2 | 4 | 8 | 16 | 32}, {2, 2, 1 | 4 | 8 | 16 | 32}}},
    };
    for (const Case& c : cases) {
        const std::vector<LeafRun> got = Query(t.tree, c.box, c.clip);
        // Fatal, since the loop indexes both lists by the same count.
        ASSERT_EQ(got.size(), c.runs.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.runs[i].first) << c.name << " run " << i;
            EXPECT_EQ(got[i].count, c.runs[i].count) << c.name << " run " << i;
            EXPECT_EQ(got[i].flags, c.runs[i].flags) << c.name << " run " << i;
        }
    }
    // A tree without branch nodes is one leaf.
    RwCollTree flat = t.tree;
    // The node pointer is still set in this copy; the count of 0 alone makes it a single leaf.
    flat.numNodes = 0;
    flat.numEntries = 5;
    const std::vector<LeafRun> one = Query(flat, everything, everything);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0] == (LeafRun{0, 5, 0}));
}

// A chain of branches 40 deep, each with a one-entry leaf on the left: deeper than the
// query's stack. Every entry must still come out exactly once.
TEST(CollTreeQuery, TreeDeeperThanTheStack) {
    const int depth = 40;
    std::vector<RwCollTreeNode> nodes(depth);
    for (int i = 0; i < depth; ++i) {
        // Node i holds entry i on its left and leads on to node i + 1, and the last node has a
        // leaf on both sides, so 40 nodes carry 41 entries.
        nodes[i].left = RwCollTreeChild{0, 1, static_cast<uint16_t>(i), static_cast<float>(i) + 0.5f};
        if (i + 1 < depth)
            nodes[i].right =
                RwCollTreeChild{0, rwCOLLTREEBRANCH, static_cast<uint16_t>(i + 1), static_cast<float>(i) + 0.5f};
        else
            nodes[i].right = RwCollTreeChild{0, 1, static_cast<uint16_t>(depth), static_cast<float>(i) + 0.5f};
    }
    RwCollTree tree;
    std::memset(&tree, 0, sizeof(tree));
    tree.bbox = RwBBox{{static_cast<float>(depth + 1), 1, 1}, {0, 0, 0}};
    tree.numEntries = depth + 1;
    tree.numNodes = depth;
    // The tree borrows the vector's storage, so the vector must not be resized while the tree is
    // in use.
    tree.nodes = nodes.data();
    const RwBBox box{{100, 100, 100}, {-100, -100, -100}};
    const RwBBox clip{{0.75f, 100, 100}, {-100, -100, -100}};  // nonzero clip flags all the way down
    // Counting visits catches an entry reported twice as well as one that was lost.
    std::vector<int> seen(depth + 1, 0);
    for (const LeafRun& r : Query(tree, box, clip))
        for (int e = r.first; e < r.first + r.count; ++e)
            ++seen[e];
    for (int e = 0; e <= depth; ++e)
        EXPECT_EQ(seen[e], 1) << "entry " << e;

    // A branch index past the node array is dropped, never read.
    nodes[5].right.index = 999;
    // Node 5 was the only way to entries 6 to 40. The check asks just that the query ends, with no
    // more runs than there are entries.
    std::vector<LeafRun> runs = Query(tree, box, clip);
    EXPECT_LE(runs.size(), static_cast<size_t>(depth + 1));
}

}  // namespace

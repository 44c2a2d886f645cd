// Collision trees and intersection queries: worked line cases, trees assembled byte by
// byte in both layouts, round trips through the geometry and world readers and writers,
// corrupt trees refused without leaks, and the tree walks checked against every triangle.
#include "engine/world/plugins/rw_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "support/coll_fixture.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "support/counting_memory.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/world_sectors.h"
#include "support/engine_error.h"

namespace {

using Bytes = std::vector<RwUInt8>;

// The sweeps that test every random query against every triangle take a third of their
// queries in the sanitizer build, where they run many times slower; the normal build takes
// them all.
#ifdef BRACKWELL_SANITIZED
constexpr int kQueryShare = 3;
#else
constexpr int kQueryShare = 1;
#endif

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingMemory::Live() = 0;
        ASSERT_TRUE(
            TestEngineStartWith({RwWorldPluginAttach, RwCollisionPluginAttach}, 0x10000, CountingMemory::Functions()));
        TakeError();
    }
    void TearDown() override { TestEngineStop(); }
};

// A geometry holding the soup's triangles (one material), with or without a tree.
RwGeometry* MakeGeometry(const CollSoup& soup, bool withTree, int leafSize = 4) {
    RwGeometry* g = RwGeometryCreate((RwInt32)soup.vertices.size(), (RwInt32)soup.triangles.size(), 0);
    if (g == nullptr) return nullptr;
    std::copy(soup.vertices.begin(), soup.vertices.end(), g->morphTarget[0].verts);
    RwMaterial* m = RwMaterialCreate();
    for (size_t i = 0; i < soup.triangles.size(); ++i) {
        const auto& t = soup.triangles[i];
        RwGeometryTriangleSetVertices(g, &g->triangles[i], t[0], t[1], t[2]);
        RwGeometryTriangleSetMaterial(g, &g->triangles[i], m);
    }
    RwMaterialDestroy(m);
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    RwGeometryUnlock(g);
    if (withTree) RwGeometrySetCollTree(g, CollBuildTree(soup.vertices, soup.triangles, leafSize));
    return g;
}

// A soup of triangles facing +z (counter-clockwise seen from above), one per entry of zs,
// each the square [-1, 1]^2 halved at height z.
CollSoup Stack(const std::vector<float>& zs) {
    CollSoup soup;
    for (float z : zs) {
        const uint16_t base = (uint16_t)soup.vertices.size();
        soup.vertices.push_back({-1.0f, -1.0f, z});
        soup.vertices.push_back({1.0f, -1.0f, z});
        soup.vertices.push_back({-1.0f, 1.0f, z});
        soup.triangles.push_back({base, (uint16_t)(base + 1), (uint16_t)(base + 2)});
    }
    return soup;
}

struct Hit {
    RwInt32 index;
    float distance;
    RwWorldSector* sector;
};

struct Hits {
    std::vector<Hit> all;
    int stopAfter = -1;  // answer null after this many hits
    std::set<std::pair<const void*, RwInt32>> Set() const {
        std::set<std::pair<const void*, RwInt32>> s;
        for (const Hit& h : all)
            s.insert({h.sector, h.index});
        return s;
    }
};

RwIntersection* OnGeometryHit(RwIntersection* is, RwCollTriangle* t, RwReal distance, void* data) {
    Hits* hits = static_cast<Hits*>(data);
    hits->all.push_back({t->index, distance, nullptr});
    return (int)hits->all.size() == hits->stopAfter ? nullptr : is;
}

RwIntersection* OnWorldHit(RwIntersection* is, RwWorldSector* sector, RwCollTriangle* t, RwReal distance, void* data) {
    Hits* hits = static_cast<Hits*>(data);
    hits->all.push_back({t->index, distance, sector});
    return (int)hits->all.size() == hits->stopAfter ? nullptr : is;
}

Hits QueryGeometry(RwGeometry* g, RwIntersection is, int stopAfter = -1) {
    Hits hits;
    hits.stopAfter = stopAfter;
    RwCollisionGeometryForAllIntersections(g, &is, OnGeometryHit, &hits);
    return hits;
}

Hits QueryWorld(RwWorld* w, RwIntersection is, int stopAfter = -1) {
    Hits hits;
    hits.stopAfter = stopAfter;
    RwCollisionWorldForAllIntersections(w, &is, OnWorldHit, &hits);
    return hits;
}

RwIntersection Line(RwV3d a, RwV3d b) {
    RwIntersection is{};
    is.type = rwINTERSECTLINE;
    is.t.line = {a, b};
    return is;
}
RwIntersection Sphere(RwV3d c, float r) {
    RwIntersection is{};
    is.type = rwINTERSECTSPHERE;
    is.t.sphere = {c, r};
    return is;
}
RwIntersection Box(RwV3d inf, RwV3d sup) {
    RwIntersection is{};
    is.type = rwINTERSECTBOX;
    is.t.box = {sup, inf};
    return is;
}

// Does the query's own rule accept triangle A B C?
bool BruteAccepts(const RwIntersection& is, const RwV3d* a, const RwV3d* b, const RwV3d* c) {
    float d = 0.0f;
    RwV3d n;
    switch (is.type) {
    case rwINTERSECTLINE: {
        RwV3d delta;
        RwV3dSub(&delta, &is.t.line.end, &is.t.line.start);
        return RwCollisionTestLineTriangle(&is.t.line.start, &delta, a, b, c, &d);
    }
    case rwINTERSECTSPHERE: return RwCollisionTestSphereTriangle(&is.t.sphere, a, b, c, &n, &d);
    case rwINTERSECTBOX: return RwCollisionTestBBoxTriangle(&is.t.box, a, b, c);
    default: return false;
    }
}

RwIntersection RandomQuery(std::mt19937& rng, int kind, float extent, float lineLength, float size) {
    std::uniform_real_distribution<float> where(-extent, extent), step(-lineLength, lineLength), r(0.0f, size);
    const RwV3d p = {where(rng), where(rng), where(rng)};
    if (kind == 0) return Line(p, {p.x + step(rng), p.y + step(rng), p.z + step(rng)});
    if (kind == 1) return Sphere(p, r(rng) + 0.01f);
    return Box(p, {p.x + r(rng), p.y + r(rng), p.z + r(rng)});
}

// ---------------------------------------------------------------------------------------

TEST(CollisionLineTriangle, WorkedCases) {
    // Triangle in the plane z = 0 facing +z.
    const RwV3d a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
    struct Case {
        const char* what;
        RwV3d start, end;
        bool hit;
        float distance;
    } cases[] = {
        {"down through the front face", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.5f},
        {"up through the back face", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, false, 0},
        {"in the triangle's plane", {-1, 0.25f, 0}, {2, 0.25f, 0}, false, 0},
        {"starting on the front face", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, true, 0.0f},
        {"ending on the front face", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, true, 1.0f},
        {"stopping short of it", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.1f}, false, 0},
        {"beside the hypotenuse", {0.6f, 0.6f, 1}, {0.6f, 0.6f, -1}, false, 0},
        {"on an edge, within the tolerance", {0.5f, 0.0f, 1}, {0.5f, 0.0f, -1}, true, 0.5f},
        {"slanted", {0, 0, 1}, {0.5f, 0.5f, -1}, true, 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RwV3d delta;
        RwV3dSub(&delta, &k.end, &k.start);
        float d = -7.0f;
        EXPECT_EQ(RwCollisionTestLineTriangle(&k.start, &delta, &a, &b, &c, &d) != 0, k.hit);
        if (k.hit) {
            EXPECT_NEAR(d, k.distance, 1e-5f);
        }
    }
}

// A tree of one entry over the four triangles of Row() with a map, assembled from the file
// layout: the first branch (x <= 0.5) holds slots 0..1, naming triangles 1 and 0; the
// second (x >= 0.25) slots 2..3, naming triangles 3 and 2.
Bytes HandMadeTreePayload() {
    Bytes p;
    AppendU32(p, 0x37002);
    AppendU32(p, rwCHUNKCOLLTREE);
    AppendU32(p, (1 + 3) * 16 + 2 * 4);
    AppendU32(p, RwChunkLibraryIdPack(0x37002, 0x16));
    AppendU32(p, rwCHUNKSTRUCT);
    AppendU32(p, (1 + 3) * 16 + 2 * 4 - 12);
    AppendU32(p, RwChunkLibraryIdPack(0x37002, 0x16));
    AppendU32(p, 1);  // flags: map
    for (float f : {-1.0f, -1.0f, -1.0f, 2.0f, 2.0f, 2.0f})
        AppendReal(p, f);
    AppendU32(p, 4);  // triangles
    AppendU32(p, 1);  // entries
    // First branch: axis x, bit 0 set, leaf of 2 at slot 0, value 0.5.
    for (RwUInt8 byte : {RwUInt8(0x01), RwUInt8(2), RwUInt8(0), RwUInt8(0)})
        p.push_back(byte);
    AppendReal(p, 0.5f);
    for (RwUInt8 byte : {RwUInt8(0x00), RwUInt8(2), RwUInt8(2), RwUInt8(0)})
        p.push_back(byte);
    AppendReal(p, 0.25f);
    for (RwUInt16 slot : {1, 0, 3, 2}) {
        p.push_back((RwUInt8)slot);
        p.push_back((RwUInt8)(slot >> 8));
    }
    return p;
}

Bytes Extension(const Bytes& payload) { return ExtensionBytes(rwPLUGINCOLLISION, payload); }

// Four triangles along x (triangle i spans x in [i/4, i/4 + 0.2]) facing +z.
CollSoup Row() {
    CollSoup soup;
    for (int i = 0; i < 4; ++i) {
        const float x = 0.25f * (float)i;
        const uint16_t base = (uint16_t)soup.vertices.size();
        soup.vertices.push_back({x, 0.0f, 0.0f});
        soup.vertices.push_back({x + 0.2f, 0.0f, 0.0f});
        soup.vertices.push_back({x, 0.2f, 0.0f});
        soup.triangles.push_back({base, (uint16_t)(base + 1), (uint16_t)(base + 2)});
    }
    return soup;
}

TEST_F(CollisionTest, HandAssembledTreeReadsAndWritesBackIdentically) {
    RwGeometry* g = MakeGeometry(Row(), false);
    ASSERT_NE(g, nullptr);
    const Bytes payload = HandMadeTreePayload();
    WriteFuzzSeed("coll_tree_read", "hand_made", payload);
    ASSERT_TRUE(ReadExtension(&geometryTKList, Extension(payload), g));
    const RwCollTree* tree = RwGeometryGetCollTree(g);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->numEntries, 4);
    EXPECT_EQ(tree->numNodes, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tree->nodes) % 16, 0u);
    EXPECT_EQ(tree->entryMap[0], 1);
    EXPECT_EQ(tree->bbox.sup.x, 2.0f);
    EXPECT_EQ(RwCollTreeGetSize(tree), 72u);
    EXPECT_EQ(RwCollisionStreamGetSize(g, RwGeometryGetPluginOffset(rwPLUGINCOLLISION), 0), 88);
    const Bytes again = Written([&](RwStream* s) {
        EXPECT_NE(RwCollisionStreamWrite(s, 0, g, RwGeometryGetPluginOffset(rwPLUGINCOLLISION), 0), nullptr);
    });
    EXPECT_EQ(again, payload);

    // A line down through x = 0.3 meets triangle 1 only, found in the first branch's leaf
    // through the map (slot 0 -> triangle 1).
    const Hits hits = QueryGeometry(g, Line({0.3f, 0.05f, 1}, {0.3f, 0.05f, -1}));
    ASSERT_EQ(hits.all.size(), 1u);
    EXPECT_EQ(hits.all[0].index, 1);
    EXPECT_NEAR(hits.all[0].distance, 0.5f, 1e-6f);
    RwGeometryDestroy(g);
}

// A collision sub-chunk payload in the current layout, with fields a case can break.
struct TreeBytes {
    RwUInt32 layout = 0x37002;
    RwUInt32 chunkType = rwCHUNKCOLLTREE;
    RwUInt32 structVersion = 0x37002;
    RwUInt32 flags = 1;
    RwUInt32 numTriangles = 4;
    RwInt64 numEntries = -1;  // written as the entries' count unless set
    std::vector<RwCollTreeNode> entries;
    std::vector<RwUInt16> map = {1, 0, 3, 2};

    Bytes Build() const {
        Bytes body;
        AppendU32(body, flags);
        for (float f : {-1.0f, -1.0f, -1.0f, 2.0f, 2.0f, 2.0f})
            AppendReal(body, f);
        AppendU32(body, numTriangles);
        AppendU32(body, numEntries < 0 ? (RwUInt32)entries.size() : (RwUInt32)numEntries);
        for (const RwCollTreeNode& n : entries)
            for (const RwCollTreeChild& c : {n.left, n.right}) {
                body.push_back(c.type);
                body.push_back(c.leafCount);
                body.push_back((RwUInt8)c.index);
                body.push_back((RwUInt8)(c.index >> 8));
                AppendReal(body, c.bound);
            }
        for (RwUInt16 m : map) {
            body.push_back((RwUInt8)m);
            body.push_back((RwUInt8)(m >> 8));
        }
        Bytes p;
        AppendU32(p, layout);
        AppendU32(p, chunkType);
        AppendU32(p, (RwUInt32)body.size() + 12);
        AppendU32(p, RwChunkLibraryIdPack(0x37002, 0x16));
        AppendU32(p, rwCHUNKSTRUCT);
        AppendU32(p, (RwUInt32)body.size());
        AppendU32(p, RwChunkLibraryIdPack(structVersion, 0x16));
        p.insert(p.end(), body.begin(), body.end());
        return p;
    }
};

RwCollTreeNode Node(RwUInt8 axis, RwUInt8 leftKind, RwUInt16 leftIndex, float leftValue, RwUInt8 rightKind,
                    RwUInt16 rightIndex, float rightValue) {
    return {{(RwUInt8)(axis | 1), leftKind, leftIndex, leftValue}, {axis, rightKind, rightIndex, rightValue}};
}

TreeBytes GoodTree() {
    TreeBytes t;
    t.entries = {Node(0, 2, 0, 0.5f, 2, 2, 0.25f)};
    return t;
}

// A chain of depth entries, each with its first branch leading to the next; one triangle.
TreeBytes Chain(int depth) {
    TreeBytes t;
    t.numTriangles = 1;
    t.map = {0};
    for (int i = 0; i < depth; ++i) {
        const bool last = i == depth - 1;
        t.entries.push_back(Node(0, last ? 1 : rwCOLLTREEBRANCH, last ? 0 : (RwUInt16)(i + 1), 1.0f, 0, 1, 0.0f));
    }
    return t;
}

TEST_F(CollisionTest, CorruptTreesFailWithTheReadErrorAndLeaveNothing) {
    struct Case {
        const char* what;
        Bytes payload;
    };
    std::vector<Case> cases;
    auto with = [](auto change) {
        TreeBytes t = GoodTree();
        change(t);
        return t.Build();
    };
    cases.push_back({"entry index outside the entries", with([](TreeBytes& t) {
                         t.entries[0].left = {1, rwCOLLTREEBRANCH, 5, 0.5f};
                     })});
    cases.push_back({"cycle back to the root", with([](TreeBytes& t) {
                         t.entries[0].left = {1, rwCOLLTREEBRANCH, 0, 0.5f};
                     })});
    cases.push_back({"leaf beyond the slots", with([](TreeBytes& t) { t.entries[0].right.leafCount = 3; })});
    cases.push_back({"leaves out of slot order", with([](TreeBytes& t) { t.entries[0].right.index = 1; })});
    cases.push_back({"map naming a missing triangle", with([](TreeBytes& t) { t.map[2] = 4; })});
    cases.push_back({"more slots than the owner's triangles, without a map", with([](TreeBytes& t) {
                         t.flags = 0;
                         t.map.clear();
                         t.numTriangles = 5;
                         t.entries[0].right.leafCount = 3;
                     })});
    cases.push_back({"absurd entry count", with([](TreeBytes& t) { t.numEntries = 0xFFFFFFFF; })});
    cases.push_back({"absurd triangle count", with([](TreeBytes& t) { t.numTriangles = 0x7FFFFFFF; })});
    cases.push_back({"bad split axis", with([](TreeBytes& t) { t.entries[0].left.type = 0x0D; })});
    cases.push_back({"struct version outside the window", with([](TreeBytes& t) { t.structVersion = 0x34000; })});
    cases.push_back({"tree chunk missing", with([](TreeBytes& t) { t.chunkType = 0x2D; })});
    cases.push_back({"one leaf of 255 triangles", with([](TreeBytes& t) {
                         t.entries.clear();
                         t.numTriangles = 255;
                         t.map.assign(255, 0);
                     })});
    cases.push_back({"entries nested deeper than the query stacks", Chain(33).Build()});
    // Older layout: leaves the walk cannot find, an index outside the entries, a cycle.
    {
        Bytes p;
        for (RwUInt32 w : {2u, 4u, 0u, 0u, 0u, 0u, (2u << 16)})  // two leaves, one leaf word
            AppendU32(p, w);
        cases.push_back({"older layout with too few leaf words", p});
        Bytes q;
        for (RwUInt32 w : {3u, 4u, 0x200u, 7u << 16, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
            AppendU32(q, w);
        cases.push_back({"older layout with an entry index outside the entries", q});
        Bytes r;
        for (RwUInt32 w :
             {3u, 4u, 0x200u, 0u, 0u, 0u, 0x200u, 0u, 0u, 0u, 1u << 16, 1u << 16, 1u << 16, 0u, 0u, 0u, 0u})
            AppendU32(r, w);
        cases.push_back({"older layout with a cycle", r});
    }
    RwGeometry* g = MakeGeometry(Row(), false);
    ASSERT_NE(g, nullptr);
    // The engine's pools settle on the first read; leaks are counted from there.
    ASSERT_TRUE(ReadExtension(&geometryTKList, Extension(GoodTree().Build()), g));
    RwGeometrySetCollTree(g, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = CountingMemory::Live();
        EXPECT_FALSE(ReadExtension(&geometryTKList, Extension(c.payload), g));
        EXPECT_EQ(RwGeometryGetCollTree(g), nullptr);
        const RwError err = TakeError();
        EXPECT_EQ(err.errorCode, rwERRORREAD);
        EXPECT_EQ(CountingMemory::Live(), before);
    }
    // Every prefix of a good payload, announced as the whole sub-chunk.
    const Bytes good = GoodTree().Build();
    for (size_t n = 0; n < good.size(); ++n) {
        const long before = CountingMemory::Live();
        const Bytes cut(good.begin(), good.begin() + (long)n);
        EXPECT_FALSE(ReadExtension(&geometryTKList, Extension(cut), g)) << n;
        EXPECT_EQ(CountingMemory::Live(), before) << n;
        TakeError();
    }
    // A tree built in memory is checked the same way when it is set.
    const RwBBox box = {{1, 1, 1}, {0, 0, 0}};
    RwCollTree* stray = RwCollTreeCreate(4, 0, &box, rwCOLLTREEFLAGMAP);
    ASSERT_NE(stray, nullptr);
    for (RwUInt16 i = 0; i < 4; ++i)
        stray->entryMap[i] = (RwUInt16)(i + 1);  // names triangle 4 of 4
    EXPECT_EQ(RwGeometrySetCollTree(g, stray), nullptr);
    EXPECT_EQ(RwGeometryGetCollTree(g), nullptr);
    stray->entryMap[3] = 0;
    EXPECT_EQ(RwGeometrySetCollTree(g, stray), g);
    EXPECT_EQ(RwGeometryGetCollTree(g), stray);
    TakeError();
    // The deepest tree the stacks hold still reads.
    EXPECT_TRUE(ReadExtension(&geometryTKList, Extension(Chain(rwCOLLTREEMAXDEPTH).Build()), g));
    EXPECT_NE(RwGeometryGetCollTree(g), nullptr);
    RwGeometryDestroy(g);
}

// An older-layout payload over Row(): entry 0 splits x with its first branch leading to
// entry 1 (kind 2) and a leaf of slots 2..3; entry 1 holds leaves of slot 0 and slot 1.
Bytes OlderTree(RwUInt32 firstLeafCount) {
    Bytes p;
    AppendU32(p, 3);  // leaves
    AppendU32(p, 4);  // triangles
    AppendU32(p, (0u << 16) | (2u << 8) | 0u);
    AppendU32(p, (1u << 16) | 0u);
    AppendReal(p, 0.5f);
    AppendReal(p, 0.5f);
    AppendU32(p, (0u << 16) | (0u << 8) | 0u);
    AppendU32(p, 0u);
    AppendReal(p, 0.2f);
    AppendReal(p, 0.25f);
    AppendU32(p, (firstLeafCount << 16) | 0u);
    AppendU32(p, (1u << 16) | 1u);
    AppendU32(p, (2u << 16) | 2u);
    for (RwUInt32 m : {0xABCD0000u, 0x00010001u, 2u, 3u})
        AppendU32(p, m);
    return p;
}

TEST_F(CollisionTest, OlderLayoutTreesAreConverted) {
    RwGeometry* g = MakeGeometry(Row(), false);
    ASSERT_NE(g, nullptr);
    WriteFuzzSeed("coll_tree_read", "older", OlderTree(1));
    ASSERT_TRUE(ReadExtension(&geometryTKList, Extension(OlderTree(1)), g));
    const RwCollTree* tree = RwGeometryGetCollTree(g);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->numNodes, 2);
    ASSERT_NE(tree->entryMap, nullptr);
    EXPECT_EQ(tree->entryMap[0], 0);
    EXPECT_EQ(tree->entryMap[1], 1);
    const RwCollTreeNode& root = tree->nodes[0];
    EXPECT_EQ(root.left.type, 1);
    EXPECT_EQ(root.right.type, 0);
    EXPECT_EQ(root.left.leafCount, rwCOLLTREEBRANCH);
    EXPECT_EQ(root.left.index, 1);
    EXPECT_EQ(root.right.leafCount, 2);
    EXPECT_EQ(root.right.index, 2);
    EXPECT_EQ(tree->nodes[1].left.leafCount, 1);
    EXPECT_EQ(tree->nodes[1].right.index, 1);
    // No box in the layout: the box around morph target 0's bounding sphere.
    const RwSphere& s = g->morphTarget[0].boundingSphere;
    EXPECT_EQ(tree->bbox.sup.x, s.center.x + s.radius);
    EXPECT_EQ(tree->bbox.inf.z, s.center.z - s.radius);
    const Hits hits = QueryGeometry(g, Line({0.3f, 0.05f, 1}, {0.3f, 0.05f, -1}));
    ASSERT_EQ(hits.all.size(), 1u);
    EXPECT_EQ(hits.all[0].index, 1);
    EXPECT_EQ(QueryGeometry(g, Box({-1, -1, -1}, {2, 2, 2})).all.size(), 4u);

    // A leaf of 240 triangles: the object loads without a tree and the error is left.
    const long before = CountingMemory::Live();
    EXPECT_TRUE(ReadExtension(&geometryTKList, Extension(OlderTree(240)), g));
    EXPECT_EQ(RwGeometryGetCollTree(g), nullptr);
    const RwError err = TakeError();
    EXPECT_EQ(err.pluginID, rwPLUGINCOLLISION);
    EXPECT_EQ(err.errorCode, rwERRORCOLLTREELEAF);
    EXPECT_LE(CountingMemory::Live(), before);

    // On a world sector the older layout takes the sector's stream box.
    std::vector<std::array<RwV3d, 3>> rowTris = CollSoupTriangles(Row());
    RwWorld* world = CollReadWorld(CollWorldBody(rowTris, 8));
    ASSERT_NE(world, nullptr);
    RwWorldSector* sector = reinterpret_cast<RwWorldSector*>(world->rootSector);
    ASSERT_EQ(sector->type, rwSECTORATOMIC);
    ASSERT_TRUE(ReadExtension(&sectorTKList, Extension(OlderTree(1)), sector));
    ASSERT_NE(RwWorldSectorGetCollTree(sector), nullptr);
    EXPECT_EQ(RwWorldSectorGetCollTree(sector)->bbox.sup.x, sector->tightBoundingBox.sup.x);
    EXPECT_EQ(RwWorldSectorGetCollTree(sector)->bbox.inf.y, sector->tightBoundingBox.inf.y);
    RwWorldDestroy(world);

    // No entries: the one stored leaf word is skipped and the tree is one leaf.
    Bytes single;
    for (RwUInt32 w : {1u, 4u, 0xFFFFFFFFu, 0u, 1u, 2u, 3u})
        AppendU32(single, w);
    ASSERT_TRUE(ReadExtension(&geometryTKList, Extension(single), g));
    ASSERT_NE(RwGeometryGetCollTree(g), nullptr);
    EXPECT_EQ(RwGeometryGetCollTree(g)->numNodes, 0);
    EXPECT_EQ(QueryGeometry(g, Box({-1, -1, -1}, {2, 2, 2})).all.size(), 4u);
    RwGeometryDestroy(g);
}

TEST_F(CollisionTest, GeometryStreamCarriesTheTree) {
    std::mt19937 rng(7);
    const CollSoup soup = CollRandomSoup(rng, 500, 10.0f, 2.0f);
    RwGeometry* g = MakeGeometry(soup, true);
    ASSERT_NE(g, nullptr);
    const Bytes bytes = Written([&](RwStream* s) { EXPECT_NE(RwGeometryStreamWrite(g, s), nullptr); });
    EXPECT_EQ(bytes.size(), RwGeometryStreamGetSize(g) + rwCHUNKHEADERSIZE);
    const RwInt32 offset = RwGeometryGetPluginOffset(rwPLUGINCOLLISION);
    WriteFuzzSeed("coll_tree_read", "engine_written",
                  Written([&](RwStream* s) { RwCollisionStreamWrite(s, 0, g, offset, 0); }));
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
    RwStream* st = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    ASSERT_TRUE(RwStreamFindChunk(st, rwCHUNKGEOMETRY, nullptr, nullptr));
    RwGeometry* back = RwGeometryStreamRead(st);
    RwStreamClose(st, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(RwGeometryGetCollTree(back), nullptr);
    auto treeBytes = [](const RwCollTree* t) { return Written([&](RwStream* s) { RwCollTreeStreamWrite(t, s); }); };
    EXPECT_EQ(treeBytes(RwGeometryGetCollTree(back)), treeBytes(RwGeometryGetCollTree(g)));
    for (int i = 0; i < 300; ++i) {
        const RwIntersection is = RandomQuery(rng, i % 3, 10.0f, 8.0f, 3.0f);
        EXPECT_EQ(QueryGeometry(back, is).Set(), QueryGeometry(g, is).Set());
    }
    RwGeometryDestroy(back);
    RwGeometryDestroy(g);
}

// Every query kind against a geometry, with and without its tree, and against a world,
// agrees with the query's own test applied to every triangle.
TEST_F(CollisionTest, QueriesAgreeWithEveryTriangleTested) {
    std::mt19937 rng(12345);
    const CollSoup soup = CollRandomSoup(rng, 3000, 40.0f, 3.0f);
    RwGeometry* withTree = MakeGeometry(soup, true);
    RwGeometry* without = MakeGeometry(soup, false);
    const Bytes body = CollWorldBody(CollSoupTriangles(soup), 200, 4);
    RwWorld* world = CollReadWorld(body);
    ASSERT_NE(withTree, nullptr);
    ASSERT_NE(without, nullptr);
    ASSERT_NE(world, nullptr);
    const std::vector<RwWorldSector*> sectors = AllSectors(world);
    size_t sectorsWithTrees = 0;
    for (RwWorldSector* s : sectors)
        if (RwWorldSectorGetCollTree(s) != nullptr) ++sectorsWithTrees;
    ASSERT_GT(sectors.size(), 8u);
    ASSERT_LT(sectorsWithTrees, sectors.size());  // some sectors have none and are skipped

    std::map<int, size_t> reported;
    for (int i = 0; i < 3000 / kQueryShare; ++i) {
        const int kind = i % 3;
        const RwIntersection is = RandomQuery(rng, kind, 40.0f, kind == 0 ? 30.0f : 0.0f, 8.0f);
        std::set<std::pair<const void*, RwInt32>> brute;
        for (RwInt32 t = 0; t < (RwInt32)soup.triangles.size(); ++t) {
            const auto& tri = soup.triangles[t];
            if (BruteAccepts(is, &soup.vertices[tri[0]], &soup.vertices[tri[1]], &soup.vertices[tri[2]]))
                brute.insert({nullptr, t});
        }
        const Hits tree = QueryGeometry(withTree, is);
        ASSERT_EQ(tree.Set(), brute) << "query " << i;
        ASSERT_EQ(tree.all.size(), brute.size()) << "each triangle once, query " << i;
        ASSERT_EQ(QueryGeometry(without, is).Set(), brute) << "query " << i;

        std::set<std::pair<const void*, RwInt32>> bruteWorld;
        for (RwWorldSector* s : sectors) {
            if (RwWorldSectorGetCollTree(s) == nullptr) continue;
            for (RwInt32 t = 0; t < s->numPolygons; ++t) {
                const RwPolygon& p = s->polygons[t];
                if (BruteAccepts(is, &s->vertices[p.vertIndex[0]], &s->vertices[p.vertIndex[1]],
                                 &s->vertices[p.vertIndex[2]]))
                    bruteWorld.insert({s, t});
            }
        }
        const Hits hits = QueryWorld(world, is);
        ASSERT_EQ(hits.Set(), bruteWorld) << "world query " << i;
        ASSERT_EQ(hits.all.size(), bruteWorld.size()) << "each triangle once, world query " << i;
        reported[kind] += hits.all.size();
    }
    // The random queries meet triangles of every kind.
    EXPECT_GT(reported[0], 50u / kQueryShare);
    EXPECT_GT(reported[1], 50u / kQueryShare);
    EXPECT_GT(reported[2], 50u / kQueryShare);
    RwWorldDestroy(world);
    RwGeometryDestroy(withTree);
    RwGeometryDestroy(without);
}

// ---- An independent reference for spheres and boxes against triangles ----
// Written apart from the engine's tests, in double precision: a sphere meets a triangle
// when the triangle's point nearest to the centre lies within the radius; a box meets one
// when no separating axis exists among the box's three axes, the triangle's normal and the
// nine cross products of box axes and triangle edges.

struct Vd {
    double x, y, z;
};
Vd ToVd(const RwV3d& v) { return {v.x, v.y, v.z}; }
Vd operator-(Vd a, Vd b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vd operator+(Vd a, Vd b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vd operator*(double k, Vd a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(Vd a, Vd b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vd CrossD(Vd a, Vd b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The point of triangle a b c nearest to p, found by the region of the triangle's plane
// that p projects into: a vertex, the inside of an edge, or the face.
Vd NearestOnTriangle(Vd p, Vd a, Vd b, Vd c) {
    const Vd ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vd bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + (d1 / (d1 - d3)) * ab;
    const Vd cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + (d2 / (d2 - d6)) * ac;
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
    const double denom = 1.0 / (va + vb + vc);
    return a + (vb * denom) * ab + (vc * denom) * ac;
}

// How far apart a shape and a triangle are: positive when they are apart, negative when
// they overlap; values within the reference's margin are too close to call.
double SphereGap(const RwSphere& s, Vd a, Vd b, Vd c) {
    const Vd centre = ToVd(s.center);
    const Vd d = centre - NearestOnTriangle(centre, a, b, c);
    return std::sqrt(Dot(d, d)) - s.radius;
}

double BoxGap(const RwBBox& box, Vd a, Vd b, Vd c) {
    const Vd centre = 0.5 * (ToVd(box.sup) + ToVd(box.inf)), half = 0.5 * (ToVd(box.sup) - ToVd(box.inf));
    const Vd v[3] = {a - centre, b - centre, c - centre};
    const Vd edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    const Vd boxAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::array<Vd, 13> axes = {boxAxes[0], boxAxes[1], boxAxes[2], CrossD(edges[0], edges[1])};
    size_t next = 4;
    for (const Vd& u : boxAxes)
        for (const Vd& e : edges)
            axes[next++] = CrossD(u, e);
    double gap = -1e30;
    for (const Vd& axis : axes) {
        const double length = std::sqrt(Dot(axis, axis));
        if (length < 1e-9) continue;  // an edge parallel to a box axis gives no axis
        const double p0 = Dot(v[0], axis), p1 = Dot(v[1], axis), p2 = Dot(v[2], axis);
        const double reach = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        const double apart = std::max(std::min({p0, p1, p2}) - reach, -reach - std::max({p0, p1, p2}));
        gap = std::max(gap, apart / length);
    }
    return gap;
}

enum class Ref { Miss, Hit, TooClose };

// The reference's answer for a sphere, atomic or box query and triangle a b c. The margin
// covers the engine's single precision and its table square roots.
Ref ReferenceAnswer(const RwIntersection& is, const RwV3d& a, const RwV3d& b, const RwV3d& c) {
    const Vd va = ToVd(a), vb = ToVd(b), vc = ToVd(c);
    const Vd n = CrossD(vb - va, vc - va);
    const double longest = std::sqrt(std::max({Dot(vb - va, vb - va), Dot(vc - vb, vc - vb), Dot(va - vc, va - vc)}));
    if (Dot(n, n) < 1e-6 * longest * longest * longest * longest) return Ref::TooClose;  // (nearly) degenerate
    const bool box = is.type == rwINTERSECTBOX;
    const RwSphere& s = box                            ? RwSphere{}
                        : is.type == rwINTERSECTSPHERE ? is.t.sphere
                                                       : static_cast<const RwAtomic*>(is.t.object)->worldBoundingSphere;
    const double margin = box ? 5e-3 : 1e-3 * (1.0 + s.radius + longest);
    // Boxes around the shape and the triangle that lie apart on one axis settle it at once.
    const Vd inf = box ? ToVd(is.t.box.inf) : ToVd(s.center) - Vd{s.radius, s.radius, s.radius};
    const Vd sup = box ? ToVd(is.t.box.sup) : ToVd(s.center) + Vd{s.radius, s.radius, s.radius};
    const double axisGap = std::max({std::min({va.x, vb.x, vc.x}) - sup.x, inf.x - std::max({va.x, vb.x, vc.x}),
                                     std::min({va.y, vb.y, vc.y}) - sup.y, inf.y - std::max({va.y, vb.y, vc.y}),
                                     std::min({va.z, vb.z, vc.z}) - sup.z, inf.z - std::max({va.z, vb.z, vc.z})});
    if (axisGap > margin) return Ref::Miss;
    const double gap = box ? BoxGap(is.t.box, va, vb, vc) : SphereGap(s, va, vb, vc);
    return gap > margin ? Ref::Miss : gap < -margin ? Ref::Hit : Ref::TooClose;
}

// Worked cases with answers known in closed form check the reference and the engine alike:
// the triangle (0,0,0) (4,0,0) (0,4,0) against spheres and boxes just inside and just
// outside its face, an edge, a vertex, and a box that the triangle cuts through with no
// vertex or edge inside it.
TEST_F(CollisionTest, VolumeWorkedCasesAgreeWithTheReference) {
    CollSoup soup;
    soup.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    soup.triangles = {{0, 1, 2}};
    RwGeometry* g = MakeGeometry(soup, false);
    ASSERT_NE(g, nullptr);
    const float s2 = 1.0f / std::sqrt(2.0f);
    struct Case {
        const char* what;
        RwIntersection query;
        bool hit;
    } cases[] = {
        {"sphere above the face, reaching it", Sphere({1, 1, 1}, 1.02f), true},
        {"sphere above the face, short of it", Sphere({1, 1, 1}, 0.98f), false},
        {"sphere below the face, reaching it", Sphere({1, 1, -1}, 1.02f), true},
        {"sphere off the hypotenuse, reaching it", Sphere({2 + s2, 2 + s2, 0}, 1.02f), true},
        {"sphere off the hypotenuse, short of it", Sphere({2 + s2, 2 + s2, 0}, 0.98f), false},
        {"sphere off an edge, above the plane", Sphere({2, -0.6f, 0.8f}, 1.02f), true},
        {"sphere off an edge, above the plane, short", Sphere({2, -0.6f, 0.8f}, 0.98f), false},
        {"sphere beyond a vertex", Sphere({-s2, -s2, 0}, 1.02f), true},
        {"sphere beyond a vertex, short", Sphere({-s2, -s2, 0}, 0.98f), false},
        {"sphere in the plane past the corner, near the edge lines only", Sphere({5, -1, 0}, 1.2f), false},
        {"box cut through by the face only", Box({0.5f, 0.5f, -0.5f}, {1.5f, 1.5f, 0.5f}), true},
        {"box with a vertex inside", Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}), true},
        {"box crossed by an edge only", Box({1.5f, -0.5f, -0.5f}, {2.5f, 0.5f, 0.5f}), true},
        {"box above the face", Box({0.5f, 0.5f, 0.1f}, {1.5f, 1.5f, 1.1f}), false},
        {"box beyond the hypotenuse", Box({2.2f, 2.2f, -1.0f}, {3.2f, 3.2f, 1.0f}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReferenceAnswer(c.query, soup.vertices[0], soup.vertices[1], soup.vertices[2]),
                  c.hit ? Ref::Hit : Ref::Miss);
        EXPECT_EQ(QueryGeometry(g, c.query).all.size(), c.hit ? 1u : 0u);
    }
    RwGeometryDestroy(g);
}

// Spheres, atomics and boxes against a geometry (with and without its tree) and a world:
// every triangle the reference finds clearly met is reported and every one it finds
// clearly apart is not.
TEST_F(CollisionTest, VolumeQueriesAgreeWithTheReference) {
    std::mt19937 rng(777);
    const CollSoup soup = CollRandomSoup(rng, 2000, 30.0f, 3.0f);
    RwGeometry* geometries[2] = {MakeGeometry(soup, true), MakeGeometry(soup, false)};
    RwWorld* world = CollReadWorld(CollWorldBody(CollSoupTriangles(soup), 150));
    ASSERT_NE(geometries[0], nullptr);
    ASSERT_NE(geometries[1], nullptr);
    ASSERT_NE(world, nullptr);
    const std::vector<RwWorldSector*> sectors = AllSectors(world);
    RwAtomic* probe = RwAtomicCreate();  // no frame: its world sphere is taken as it is
    ASSERT_NE(probe, nullptr);

    std::map<int, size_t> met;
    size_t tooClose = 0, judged = 0;
    for (int i = 0; i < 600 / kQueryShare && !HasFatalFailure(); ++i) {
        const int kind = i % 3;  // sphere, box, atomic
        RwIntersection is = RandomQuery(rng, kind == 1 ? 2 : 1, 30.0f, 0.0f, 6.0f);
        if (kind == 2) {
            probe->worldBoundingSphere = is.t.sphere;
            is.type = rwINTERSECTATOMIC;
            is.t.object = probe;
        }
        // Compares what a query reported with the reference's answer for one triangle.
        auto judge = [&](Ref want, bool reported, const char* where, RwInt32 index) {
            if (want == Ref::TooClose) {
                ++tooClose;
                return;
            }
            ++judged;
            if (want == Ref::Hit) ++met[kind];
            ASSERT_EQ(reported, want == Ref::Hit)
                << where << " query " << i << " kind " << kind << " triangle " << index;
        };
        std::vector<Ref> want(soup.triangles.size());
        for (size_t t = 0; t < want.size(); ++t) {
            const auto& tri = soup.triangles[t];
            want[t] = ReferenceAnswer(is, soup.vertices[tri[0]], soup.vertices[tri[1]], soup.vertices[tri[2]]);
        }
        for (RwGeometry* g : geometries) {
            const auto reported = QueryGeometry(g, is).Set();
            for (RwInt32 t = 0; t < (RwInt32)want.size(); ++t)
                judge(want[(size_t)t], reported.count({nullptr, t}) != 0,
                      g == geometries[0] ? "geometry with tree" : "geometry", t);
        }
        const auto reported = QueryWorld(world, is).Set();
        for (RwWorldSector* s : sectors)
            for (RwInt32 t = 0; t < s->numPolygons; ++t) {
                const RwPolygon& p = s->polygons[t];
                judge(ReferenceAnswer(is, s->vertices[p.vertIndex[0]], s->vertices[p.vertIndex[1]],
                                      s->vertices[p.vertIndex[2]]),
                      reported.count({s, t}) != 0, "world", t);
            }
    }
    EXPECT_GT(met[0], 200u / kQueryShare);
    EXPECT_GT(met[1], 200u / kQueryShare);
    EXPECT_GT(met[2], 200u / kQueryShare);
    EXPECT_LT(tooClose * 1000, judged) << "the margin leaves almost every pair judged";
    RwAtomicDestroy(probe);
    RwWorldDestroy(world);
    for (RwGeometry* g : geometries)
        RwGeometryDestroy(g);
}

TEST_F(CollisionTest, LinesReportEveryCrossedTriangleStartSideFirstAndStopAtOnce) {
    // Five triangles stacked along z, one per leaf; a line down through all of them.
    const CollSoup stack = Stack({0.8f, 0.6f, 0.4f, 0.2f, 0.0f});
    RwGeometry* g = MakeGeometry(stack, true, 1);
    RwWorld* world = CollReadWorld(CollWorldBody(CollSoupTriangles(stack), 1));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(AllSectors(world).size(), 5u);
    const RwIntersection down = Line({-0.5f, -0.5f, 1.0f}, {-0.5f, -0.5f, -1.0f});
    for (const Hits& hits : {QueryGeometry(g, down), QueryWorld(world, down)}) {
        ASSERT_EQ(hits.all.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(hits.all[i].distance, 0.1f * (float)(i + 1), 1e-5f) << "nearest first, hit " << i;
    }
    // Upward the line sees only back faces.
    const RwIntersection up = Line({-0.5f, -0.5f, -1.0f}, {-0.5f, -0.5f, 1.0f});
    EXPECT_TRUE(QueryGeometry(g, up).all.empty());
    EXPECT_TRUE(QueryWorld(world, up).all.empty());
    // A callback answering null ends the whole query.
    EXPECT_EQ(QueryGeometry(g, down, 2).all.size(), 2u);
    EXPECT_EQ(QueryWorld(world, down, 2).all.size(), 2u);
    RwWorldDestroy(world);
    RwGeometryDestroy(g);
}

TEST_F(CollisionTest, LineAlongASplitPlaneVisitsBothSides) {
    // Two sectors split at x = 0, each triangle touching the plane with one edge.
    const std::vector<std::array<RwV3d, 3>> tris = {
        {RwV3d{-1, -1, 1}, RwV3d{0, -1, 1}, RwV3d{0, 1, 1}},
        {RwV3d{0, -1, 1}, RwV3d{1, -1, 1}, RwV3d{0, 1, 1}},
    };
    RwWorld* world = CollReadWorld(CollWorldBody(tris, 1));
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(AllSectors(world).size(), 2u);
    ASSERT_EQ(reinterpret_cast<RwPlaneSector*>(world->rootSector)->type, 0);
    struct Case {
        const char* what;
        RwIntersection line;
        size_t hits;
    } cases[] = {
        {"down the plane", Line({0, 0, 3}, {0, 0, -1}), 2},
        {"along the plane, slanted in y and z", Line({0, -2, 3}, {0, 2, -1}), 2},
        {"just right of the plane", Line({1e-3f, 0, 3}, {1e-3f, 0, -1}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Hits hits = QueryWorld(world, c.line);
        EXPECT_EQ(hits.all.size(), c.hits);
    }
    RwWorldDestroy(world);
}

TEST_F(CollisionTest, VolumeQueriesReportWholeSubtreesAndPlaneDistances) {
    const CollSoup stack = Stack({0.0f});
    RwGeometry* single = MakeGeometry(stack, true);
    RwGeometry* row = MakeGeometry(Row(), true, 8);
    RwWorld* world = CollReadWorld(CollWorldBody(CollSoupTriangles(Row()), 1));
    ASSERT_NE(single, nullptr);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(RwGeometryGetCollTree(row)->numNodes, 0);  // one leaf

    // A box around everything: every triangle, distance 0.
    for (const Hits& hits :
         {QueryGeometry(row, Box({-5, -5, -5}, {5, 5, 5})), QueryWorld(world, Box({-5, -5, -5}, {5, 5, 5}))}) {
        EXPECT_EQ(hits.all.size(), 4u);
        for (const Hit& h : hits.all)
            EXPECT_EQ(h.distance, 0.0f);
    }
    // Spheres: the plane distance over the radius, positive on the front side, whether the
    // triangle is tested or lies inside the sphere's inner cube.
    struct Case {
        const char* what;
        RwIntersection sphere;
        float distance;
    } cases[] = {
        {"tested, above", Sphere({-0.5f, -0.5f, 0.5f}, 1.0f), 0.5f},
        {"tested, below", Sphere({-0.5f, -0.5f, -0.25f}, 1.0f), -0.25f},
        {"inside the inner cube", Sphere({0.0f, 0.0f, 0.1f}, 10.0f), 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Hits hits = QueryGeometry(single, c.sphere);
        ASSERT_EQ(hits.all.size(), 1u);
        EXPECT_NEAR(hits.all[0].distance, c.distance, 1e-5f);
    }
    // An atomic-type query tests its atomic's world bounding sphere and hands back the
    // caller's intersection.
    RwAtomic* probe = RwAtomicCreate();
    RwAtomicSetGeometry(probe, single, 0);
    probe->worldBoundingSphere = {{0.5f, 0.1f, 0.0f}, 2.0f};  // no frame: taken as it is
    RwIntersection byAtomic{};
    byAtomic.type = rwINTERSECTATOMIC;
    byAtomic.t.object = probe;
    EXPECT_EQ(QueryWorld(world, byAtomic).all.size(), 4u);
    EXPECT_EQ(QueryGeometry(row, byAtomic).all.size(), 4u);
    RwAtomicDestroy(probe);
    // A point is answered by no triangle query.
    RwIntersection point{};
    point.type = rwINTERSECTPOINT;
    point.t.point = {0.1f, 0.05f, 0.0f};
    EXPECT_TRUE(QueryWorld(world, point).all.empty());
    EXPECT_TRUE(QueryGeometry(row, point).all.empty());
    RwWorldDestroy(world);
    RwGeometryDestroy(row);
    RwGeometryDestroy(single);
}

RwIntersection* OnAtomicHit(RwIntersection* is, RwCollTriangle* t, RwReal distance, void* data) {
    auto* out = static_cast<std::vector<std::pair<RwCollTriangle, float>>*>(data);
    RwCollTriangle copy = *t;
    copy.point = *t->vertices[2];  // the blended third vertex, read during the call
    out->push_back({copy, distance});
    return is;
}

std::vector<std::pair<RwCollTriangle, float>> QueryAtomic(RwAtomic* atomic, RwIntersection is) {
    std::vector<std::pair<RwCollTriangle, float>> out;
    RwAtomicForAllIntersections(atomic, &is, OnAtomicHit, &out);
    return out;
}

TEST_F(CollisionTest, AtomicQueriesWorkInModelSpace) {
    RwGeometry* g = MakeGeometry(Stack({0.0f}), true);
    RwAtomic* atomic = RwAtomicCreate();
    RwFrame* frame = RwFrameCreate();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(atomic, nullptr);
    ASSERT_NE(frame, nullptr);
    RwAtomicSetGeometry(atomic, g, 0);
    RwAtomicSetFrame(atomic, frame);
    // Model (x, y) lands at (10 - y, x) in the world.
    const RwV3d zAxis = {0, 0, 1}, shift = {10, 0, 0};
    RwMatrixRotate(RwFrameGetMatrix(frame), &zAxis, 90.0f, rwCOMBINEREPLACE);
    RwMatrixTranslate(RwFrameGetMatrix(frame), &shift, rwCOMBINEPOST);
    RwFrameMarkDirty(frame);

    // Model point (-0.5, -0.5) sits at world (10.5, -0.5); model (-0.5, 1) is off the triangle.
    auto hits = QueryAtomic(atomic, Line({10.5f, -0.5f, 1}, {10.5f, -0.5f, -1}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].second, 0.5f, 1e-5f);
    EXPECT_NEAR(hits[0].first.normal.z, 1.0f, 1e-5f);  // model space
    EXPECT_TRUE(QueryAtomic(atomic, Line({9.0f, -0.5f, 1}, {9.0f, -0.5f, -1})).empty());
    hits = QueryAtomic(atomic, Sphere({10.5f, -0.5f, 0.5f}, 1.0f));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].second, 0.5f, 1e-5f);
    EXPECT_TRUE(QueryAtomic(atomic, Box({9, -2, -1}, {11, 2, 1})).empty());  // boxes are not answered

    // Morphing: two targets, halfway between z = 0 and z = 2.
    ASSERT_GT(RwGeometryAddMorphTargets(g, 1), 0);
    for (int v = 0; v < g->numVertices; ++v) {
        g->morphTarget[1].verts[v] = g->morphTarget[0].verts[v];
        g->morphTarget[1].verts[v].z += 2.0f;
    }
    atomic->interpolator.startMorphTarget = 0;
    atomic->interpolator.endMorphTarget = 1;
    atomic->interpolator.position = 0.5f;
    atomic->interpolator.recipTime = 1.0f;
    hits = QueryAtomic(atomic, Line({10.5f, -0.5f, 3}, {10.5f, -0.5f, -1}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].second, 0.5f, 1e-5f);
    EXPECT_NEAR(hits[0].first.point.z, 1.0f, 1e-5f);

    RwAtomicSetFrame(atomic, nullptr);
    RwFrameDestroy(frame);
    RwAtomicDestroy(atomic);
    RwGeometryDestroy(g);
}

// An atomic over a tree answers exactly as one over the same triangles without a tree.
TEST_F(CollisionTest, AtomicQueriesAgreeWithEveryTriangleTested) {
    std::mt19937 rng(99);
    const CollSoup soup = CollRandomSoup(rng, 2000, 20.0f, 2.0f);
    RwGeometry* geometries[2] = {MakeGeometry(soup, true), MakeGeometry(soup, false)};
    RwAtomic* atomics[2] = {};
    RwFrame* frame = RwFrameCreate();
    const RwV3d axis = {1, 2, 3}, shift = {5, -7, 2};
    RwMatrixRotate(RwFrameGetMatrix(frame), &axis, 33.0f, rwCOMBINEREPLACE);
    RwMatrixTranslate(RwFrameGetMatrix(frame), &shift, rwCOMBINEPOST);
    RwFrameMarkDirty(frame);
    for (int i = 0; i < 2; ++i) {
        atomics[i] = RwAtomicCreate();
        RwAtomicSetGeometry(atomics[i], geometries[i], 0);
        RwAtomicSetFrame(atomics[i], frame);
    }
    size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        const RwIntersection is = RandomQuery(rng, i % 2, 25.0f, 20.0f, 5.0f);
        auto key = [](const std::vector<std::pair<RwCollTriangle, float>>& hits) {
            std::set<RwInt32> s;
            for (const auto& h : hits)
                s.insert(h.first.index);
            return s;
        };
        const auto a = key(QueryAtomic(atomics[0], is)), b = key(QueryAtomic(atomics[1], is));
        ASSERT_EQ(a, b) << "query " << i;
        total += a.size();
    }
    EXPECT_GT(total, 100u);
    for (RwAtomic* a : atomics) {
        RwAtomicSetFrame(a, nullptr);
        RwAtomicDestroy(a);
    }
    RwFrameDestroy(frame);
    for (RwGeometry* g : geometries)
        RwGeometryDestroy(g);
}

}  // namespace

// Sectors keep a slot-ordered copy of their triangles for line queries, made when a tree
// is read or set. Line queries must report the same hits, in the same order with the same
// distances and vertices, whether the copy exists or could not be made, for trees read
// with the world and for trees set later that name a part of the sector's triangles in
// another order through a map.
struct CopyRefusingMemory {
    static bool& Refuse() {
        static bool refuse = false;
        return refuse;
    }
    static void* Malloc(size_t size, RwUInt32 hint) {
        // The hint of the sectors' line copies: the plugin's owner code, event duration.
        if (Refuse() && hint == (rwPLUGINCOLLISION | rwMEMHINTDUREVENT)) return nullptr;
        return CountingMemory::Malloc(size, hint);
    }
    static const RwMemoryFunctions* Functions() {
        static const RwMemoryFunctions functions = {Malloc, CountingMemory::Free, CountingMemory::Realloc,
                                                    CountingMemory::Calloc};
        return &functions;
    }
};

struct LineHit {
    size_t sector;
    RwInt32 index;
    float distance;
    bool operator==(const LineHit& o) const { return sector == o.sector && index == o.index && distance == o.distance; }
};

struct LineRun {
    std::vector<RwWorldSector*> sectors;
    std::vector<LineHit> hits;
    bool verticesAreTheSectors = true;
};

RwIntersection* OnLineHit(RwIntersection* is, RwWorldSector* sector, RwCollTriangle* t, RwReal distance, void* data) {
    LineRun* run = static_cast<LineRun*>(data);
    const size_t at = (size_t)(std::find(run->sectors.begin(), run->sectors.end(), sector) - run->sectors.begin());
    run->hits.push_back({at, t->index, distance});
    const RwPolygon& p = sector->polygons[t->index];
    for (int k = 0; k < 3; ++k)
        if (t->vertices[k] != &sector->vertices[p.vertIndex[k]]) run->verticesAreTheSectors = false;
    return is;
}

// Every other triangle of the sector, last first, under a tree with a map.
bool SetTreeOverEveryOtherTriangle(RwWorldSector* s) {
    std::vector<RwV3d> vertices(s->vertices, s->vertices + s->numVertices);
    std::vector<std::array<uint16_t, 3>> triangles;
    std::vector<uint16_t> polygonOf;
    for (int t = s->numPolygons - 1; t >= 0; t -= 2) {
        const RwPolygon& p = s->polygons[t];
        triangles.push_back({p.vertIndex[0], p.vertIndex[1], p.vertIndex[2]});
        polygonOf.push_back((uint16_t)t);
    }
    RwCollTree* tree = CollBuildTree(vertices, triangles, 3);
    for (RwUInt32 i = 0; i < tree->numEntries; ++i)
        tree->entryMap[i] = polygonOf[tree->entryMap[i]];
    return RwWorldSectorSetCollTree(s, tree) == s;
}

TEST(CollisionSectorCopy, LineQueriesReportTheSameWithoutTheCopy) {
    ASSERT_TRUE(
        TestEngineStartWith({RwWorldPluginAttach, RwCollisionPluginAttach}, 0x10000, CopyRefusingMemory::Functions()));
    const long before = CountingMemory::Live();
    std::mt19937 rng(77);
    const Bytes body = CollWorldBody(CollSoupTriangles(CollRandomSoup(rng, 2000, 30.0f, 3.0f)), 150);
    RwWorld* copied = CollReadWorld(body);
    CopyRefusingMemory::Refuse() = true;
    RwWorld* plain = CollReadWorld(body);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(plain, nullptr);
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "trees read with the world" : "trees set with a map");
        if (phase == 1)
            for (RwWorld* w : {copied, plain}) {
                CopyRefusingMemory::Refuse() = w == plain;
                for (RwWorldSector* s : AllSectors(w))
                    ASSERT_TRUE(SetTreeOverEveryOtherTriangle(s));
            }
        size_t total = 0;
        for (int i = 0; i < 1500; ++i) {
            const RwIntersection is = RandomQuery(rng, 0, 30.0f, 25.0f, 0.0f);
            LineRun runs[2];
            for (int k = 0; k < 2; ++k) {
                RwWorld* w = k == 0 ? copied : plain;
                runs[k].sectors = AllSectors(w);
                RwIntersection query = is;
                RwCollisionWorldForAllIntersections(w, &query, OnLineHit, &runs[k]);
                EXPECT_TRUE(runs[k].verticesAreTheSectors);
            }
            ASSERT_EQ(runs[0].hits, runs[1].hits) << "line " << i;
            // Only triangles under the tree are reported.
            if (phase == 1) {
                for (const LineHit& h : runs[0].hits)
                    ASSERT_EQ((runs[0].sectors[h.sector]->numPolygons - 1 - h.index) % 2, 0) << "line " << i;
            }
            total += runs[0].hits.size();
        }
        EXPECT_GT(total, 50u);
    }
    CopyRefusingMemory::Refuse() = false;
    RwWorldDestroy(copied);
    RwWorldDestroy(plain);
    EXPECT_LE(CountingMemory::Live(), before) << "trees and copies are freed with their sectors";
    TestEngineStop();
}

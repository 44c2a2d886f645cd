// Per-triangle physics flags: blobs built from a world's triangles (the edge and face
// rules on small meshes), the extension stream written and read back, one extension
// chunk assembled byte by byte, bad chunks refused, and the kit's triangle list reading
// the flags.
#include "engine/world/plugins/rw_geo_flags.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/coll_fixture.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world.h"
#include "platform/physics/rwp_volume.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"

namespace {

// The base receives the attach functions in the order listed, so the world and collision plugins
// come before the geo-flags ones that extend their sectors and geometries. Every test checks
// started before it creates any object.
struct GeoFlagsEngine : TestEngine {
    GeoFlagsEngine()
        : TestEngine({RwWorldPluginAttach, RwCollisionPluginAttach, RwGeoFlagsSectorPluginAttach,
                      RwGeoFlagsGeometryPluginAttach}) {}
};

using Tri = std::array<RwUInt16, 3>;

// Returns the first sector visited. The callback stores its sector through the data pointer, and
// found stays null if the world has no sectors.
RwWorldSector* FirstSector(RwWorld* world) {
    RwWorldSector* found = nullptr;
    RwWorldForAllWorldSectors(
        world,
        [](RwWorldSector* s, void* d) {
            *static_cast<RwWorldSector**>(d) = s;
            // A null return ends the walk, so a world with several sectors would still give the
            // first one and not the last.
            return static_cast<RwWorldSector*>(nullptr);
        },
        &found);
    return found;
}

// A world of one sector holding the given vertices and triangles, with a collision tree
// over them unless withoutTree.
RwWorld* MakeWorld(const std::vector<RwV3d>& vertices, const std::vector<Tri>& triangles, bool withoutTree = false) {
    // The upper corner comes first and the lower one second. Every finite test vertex lies well
    // inside these bounds.
    const RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
    RwWorld* world = RwWorldCreate(&box);
    if (world == nullptr) return nullptr;
    RwWorldSector* s = FirstSector(world);
    // The test fills the sector's arrays directly instead of streaming a world in. No test frees
    // them by itself; they go with the sector.
    s->vertices = static_cast<RwV3d*>(RwMalloc(sizeof(RwV3d) * vertices.size(), 0));
    s->polygons = static_cast<RwPolygon*>(RwMalloc(sizeof(RwPolygon) * triangles.size(), 0));
    for (size_t i = 0; i < vertices.size(); ++i)
        s->vertices[i] = vertices[i];
    // Each polygon takes its three vertex indices first, then a material index of 0.
    for (size_t i = 0; i < triangles.size(); ++i)
        s->polygons[i] = {{triangles[i][0], triangles[i][1], triangles[i][2]}, 0};
    // Both counts are narrowed to 16 bits, so a test mesh has to stay below 65536 vertices and
    // 65536 triangles.
    s->numVertices = RwUInt16(vertices.size());
    s->numPolygons = RwUInt16(triangles.size());
    // The tree is built from the caller's vectors, not from the sector's copies, so its triangle
    // numbers match the polygon order only because both come from the same list. On failure the
    // world is destroyed here, which leaves callers a single null check.
    if (!withoutTree && RwWorldSectorSetCollTree(s, CollBuildTree(vertices, triangles)) == nullptr) {
        RwWorldDestroy(world);
        return nullptr;
    }
    return world;
}

// Reads the four flag bits of each triangle, in polygon order. The count comes from the sector and
// not from the blob, so the unused nibbles at the end of the last word are left out. The sector
// needs its blob attached before this is called.
std::vector<RwUInt32> Nibbles(const RwWorldSector* sector) {
    std::vector<RwUInt32> out;
    const RwGeoFlags* blob = RwWorldSectorGetGeoFlags(sector);
    for (RwInt32 i = 0; i < sector->numPolygons; ++i)
        out.push_back(RwGeoFlagsGetTriangle(blob, i));
    return out;
}

// An extension chunk holding one geo-flags sub-chunk of the given payload; the sub-chunk
// header claims claimedLength bytes.
std::vector<RwUInt8> Extension(const std::vector<RwUInt8>& payload, RwUInt32 claimedLength) {
    std::vector<RwUInt8> sub, out;
    // The inner header is written by hand so that its length can differ from the payload's size.
    // The outer chunk goes through AppendChunk, which is given only the finished body.
    AppendU32(sub, rwPLUGINGEOFLAGS);
    AppendU32(sub, claimedLength);
    AppendU32(sub, RwChunkLibraryIdPack(rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD));
    sub.insert(sub.end(), payload.begin(), payload.end());
    AppendChunk(out, rwCHUNKEXTENSION, sub);
    return out;
}

// Callers pass the blob's stream layout: the data word, the size in bytes, then the flag words.
std::vector<RwUInt8> Words(std::initializer_list<RwUInt32> words) {
    std::vector<RwUInt8> out;
    for (RwUInt32 w : words)
        AppendU32(out, w);
    return out;
}

// A floor triangle R = (0,0,0) (0,0,1) (1,0,1) facing up, and a neighbour on R's edge 1
// (from (0,0,1) to (1,0,1)) whose third vertex is far.
std::vector<RwV3d> FloorAnd(RwV3d far) { return {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, far}; }
// The second triangle runs along the shared edge from 2 to 1, against the first one's 1 to 2, as
// two triangles with matching winding do. The edge is number 1 in the first triangle and number 0
// in the second, so clearing it gives different nibbles.
const std::vector<Tri> kFloorAndNeighbour = {{0, 1, 2}, {2, 1, 3}};

// Bit 0 of a nibble is the face flag and bit 1 + e belongs to edge e, which starts at corner e.
// All bits start set and the rules only clear them: losing edge 1 turns 0xF into 0xB, losing edge
// 0 gives 0xD, and losing the face gives 0xE.
TEST(GeoFlags, NeighbourRulesClearInnerEdgesAndHiddenFaces) {
    GeoFlagsEngine engine;
    ASSERT_TRUE(engine.started);
    // A vertex with this coordinate makes a triangle whose normal and size cannot be computed.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<RwV3d> vertices;
        std::vector<Tri> triangles;
        std::vector<RwUInt32> expected;
        bool withoutTree = false;
    };
    // For the FloorAnd rows the third vertex sets the bend at z = 1. (0,-0.1,2) drops 0.1 over a
    // length of 1, about 6 degrees, and counts as flat; (0,-1,2) bends 45 degrees and (0,-1,1) 90,
    // and both keep everything. (0,-1,0.5) folds back beneath the floor, about 117 degrees, and
    // costs both faces their flag while the edges stay. In the degenerate row, triangle {0,2,4} is
    // collinear and lies along edge 2 of the first triangle, yet clears nothing there.
    const Case cases[] = {
        {"an open edge keeps its flag", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}}, {0xF}},
        {"coplanar triangles clear their shared edge",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}},
         {{0, 1, 2}, {2, 1, 3}},
         {0xB, 0xD}},
        {"a convex right angle keeps every flag", FloorAnd({0, -1, 1}), kFloorAndNeighbour, {0xF, 0xF}},
        {"a concave right angle clears the shared edge", FloorAnd({0, 1, 1}), kFloorAndNeighbour, {0xB, 0xD}},
        {"a slightly convex seam counts as flat", FloorAnd({0, -0.1f, 2}), kFloorAndNeighbour, {0xB, 0xD}},
        {"a 45 degree convex edge keeps its flags", FloorAnd({0, -1, 2}), kFloorAndNeighbour, {0xF, 0xF}},
        {"a sharp convex edge clears the face flag", FloorAnd({0, -1, 0.5f}), kFloorAndNeighbour, {0xE, 0xE}},
        {"back-to-back twins lose their face flags",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}},
         {{0, 1, 2}, {0, 2, 1}},
         {0xE, 0xE}},
        {"a flipped neighbour in the same plane shares no edge but hides both faces",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}},
         {{0, 1, 2}, {1, 2, 3}},
         {0xE, 0xE}},
        {"flipped twins a little apart keep their faces when they face each other",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0.01f, 0}, {0, 0.01f, 1}, {1, 0.01f, 0}},
         {{0, 1, 2}, {3, 5, 4}},
         {0xF, 0xF}},
        {"and lose them back to back",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, -0.01f, 0}, {0, -0.01f, 1}, {1, -0.01f, 0}},
         {{0, 1, 2}, {3, 5, 4}},
         {0xE, 0xE}},
        {"degenerate and non-finite triangles keep their flags and leave others alone",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {nan, 0, 0}, {2, 0, 2}},
         {{0, 1, 2}, {0, 0, 1}, {3, 1, 2}, {0, 2, 4}},
         {0xF, 0xF, 0xF, 0xF}},
        {"a sector without a collision tree keeps every flag: the query passes over it",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}},
         {{0, 1, 2}, {2, 1, 3}},
         {0xF, 0xF},
         true},
    };
    for (const Case& c : cases) {
        // Names the table row in any failure below, since all rows share the same assertions.
        SCOPED_TRACE(c.what);
        RwWorld* world = MakeWorld(c.vertices, c.triangles, c.withoutTree);
        ASSERT_NE(world, nullptr);
        // The build has to succeed for the row without a tree as well; there it still leaves a
        // blob, with every flag set.
        ASSERT_TRUE(RwpWorldBuildTriangleBlobs(world));
        EXPECT_EQ(Nibbles(FirstSector(world)), c.expected);
        RwWorldDestroy(world);
    }
}

TEST(GeoFlags, NeighbourInAnotherSectorWithTheSameIndexIsNotTheTriangleItself) {
    GeoFlagsEngine engine;
    ASSERT_TRUE(engine.started);
    // Triangle 0 of two sectors (of two worlds here), sharing an edge: the search sphere
    // meets both, and only the sector tells them apart.
    RwWorld* first = MakeWorld({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 2}});
    // The shared edge runs from (0,0,1) to (1,0,0) as edge 1 of the first triangle, and backwards
    // as edge 0 of the second.
    RwWorld* second = MakeWorld({{1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    RwWorldSector* a = FirstSector(first);
    RwWorldSector* b = FirstSector(second);
    // One word covers triangles 0 to 7. It starts with all bits set because the neighbour test
    // only clears bits.
    RwUInt32 words[1] = {0xFFFFFFFFu};
    RwGeoFlagsNeighbour record;
    RwV3d centre;
    RwReal radius;
    // The record keeps hold of words, so the later calls change this array without being handed it
    // again. The array has to outlive the record's use.
    ASSERT_TRUE(RwGeoFlagsNeighbourInit(&record, a, 0, words, &centre, &radius));
    // Incentre and radius of the right triangle with unit legs: inradius (2 - sqrt 2) / 2.
    const float inradius = (2.0f - std::sqrt(2.0f)) / 2.0f;
    EXPECT_NEAR(centre.x, inradius, 1e-6f);
    EXPECT_NEAR(centre.z, inradius, 1e-6f);
    // The inscribed circle just touches all three edges. Making it a fifth larger, about 0.35 here
    // against 0.29, carries the search sphere across each edge to reach the neighbours.
    EXPECT_NEAR(radius, 1.2f * inradius, 1e-6f);
    EXPECT_NEAR(record.threshold, 0.1f * inradius, 1e-6f);
    const RwV3d up = {0, 1, 0};
    const RwV3d* self[3] = {&a->vertices[0], &a->vertices[1], &a->vertices[2]};
    // Same sector and same index, so the triangle is recognised as itself. Without that check it
    // would be compared with its own edges and plane.
    RwGeoFlagsNeighbourTest(&record, a, 0, &up, self);
    EXPECT_EQ(words[0] & 0xF, 0xFu) << "the triangle itself changes nothing";
    // The query's triangle callback hands the sector's triangle over as the query made it.
    RwCollTriangle reported = {up, b->vertices[0], 0, {&b->vertices[0], &b->vertices[1], &b->vertices[2]}};
    RwIntersection query{};
    // The callback hands its query back, the non-null result that lets a walk over triangles go on
    // to the next one.
    EXPECT_EQ(RwGeoFlagsNeighbourCallBack(&query, b, &reported, 0.5f, &record), &query);
    EXPECT_EQ(words[0] & 0xF, 0xBu) << "the shared edge 1 is inner";
    EXPECT_EQ(words[0] >> 4, 0x0FFFFFFFu) << "other triangles' bits untouched";
    // A degenerate triangle has no record.
    RwWorld* flat = MakeWorld({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
    // The three vertices lie on the x axis, so the triangle has no area and no inscribed circle to
    // search from.
    EXPECT_FALSE(RwGeoFlagsNeighbourInit(&record, FirstSector(flat), 0, words, &centre, &radius));
    RwWorldDestroy(flat);
    RwWorldDestroy(second);
    RwWorldDestroy(first);
}

TEST(GeoFlags, NewBlobHasAWordForEveryEightTrianglesAndOneSpare) {
    GeoFlagsEngine engine;
    ASSERT_TRUE(engine.started);
    // 16 triangles far apart from each other.
    std::vector<RwV3d> vertices;
    std::vector<Tri> triangles;
    for (RwUInt16 i = 0; i < 16; ++i) {
        // A step of 3 with legs of length 1 leaves gaps of 2, far more than the search radius of
        // about 0.35, so no triangle finds a neighbour.
        const float x = 3.0f * i;
        vertices.insert(vertices.end(), {{x, 0, 0}, {x, 0, 1}, {x + 1, 0, 1}});
        triangles.push_back({RwUInt16(3 * i), RwUInt16(3 * i + 1), RwUInt16(3 * i + 2)});
    }
    RwWorld* world = MakeWorld(vertices, triangles);
    ASSERT_NE(world, nullptr);
    RwWorldSector* sector = FirstSector(world);
    // A new sector has no blob until one is built or read from a stream.
    EXPECT_EQ(RwWorldSectorGetGeoFlags(sector), nullptr);
    ASSERT_TRUE(RwpWorldBuildTriangleBlobs(world));
    const RwGeoFlags* blob = RwWorldSectorGetGeoFlags(sector);
    ASSERT_NE(blob, nullptr);
    // Sixteen triangles take 16 / 8 + 1 = 3 words. The size counts those 12 bytes plus 8 for the
    // data and size words.
    EXPECT_EQ(blob->size, 20u);
    // The flag words directly follow the header, so the pointer has to aim just past it.
    EXPECT_EQ(blob->data, reinterpret_cast<const RwUInt32*>(blob + 1));
    // The first two words hold the sixteen triangles. The third belongs to no triangle but is
    // filled with ones too.
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(blob->data[w], 0xFFFFFFFFu);
    // The streamed size equals the blob's own size field, and does not include the chunk header.
    EXPECT_EQ(RwGeoFlagsStreamGetSize(sector, RwPluginRegistryGetPluginOffset(&sectorTKList, rwPLUGINGEOFLAGS), 0), 20);
    RwWorldDestroy(world);
}

TEST(GeoFlags, SectorBlobWrittenAndReadBackKeepsItsFlags) {
    GeoFlagsEngine engine;
    ASSERT_TRUE(engine.started);
    RwWorld* world = MakeWorld({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 2}, {2, 1, 3}});
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(RwpWorldBuildTriangleBlobs(world));
    // Without its mesh header, written as bin-mesh data, and its collision tree, the
    // extension holds only the flags.
    RwMeshHeaderDestroy(FirstSector(world)->mesh);
    // The header was just destroyed, so the pointer would otherwise lead to freed memory when the
    // sector is written and later destroyed.
    FirstSector(world)->mesh = nullptr;
    // Setting a null tree removes the old one. The call still returns non-null, because null is
    // its sign of failure.
    ASSERT_NE(RwWorldSectorSetCollTree(FirstSector(world), nullptr), nullptr);
    const std::vector<RwUInt8> bytes = WriteExtension(&sectorTKList, FirstSector(world));
    // Extension header, sub-chunk header, data word written as 0, size 12, one word.
    std::vector<RwUInt8> sub, expected;
    // Triangle 0 sits in the lowest nibble: 0xB, then 0xD for triangle 1, and ones in the six
    // unused nibbles. Two triangles need 2 / 8 + 1 = 1 word, hence a size of 8 + 4 = 12.
    AppendChunk(sub, rwPLUGINGEOFLAGS, Words({0, 12, 0xFFFFFFDBu}));
    AppendChunk(expected, rwCHUNKEXTENSION, sub);
    EXPECT_EQ(bytes, expected);

    // The second world has the same triangles but never builds its flags, so whatever is found on
    // it came from the stream.
    RwWorld* other = MakeWorld({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 2}, {2, 1, 3}});
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(ReadExtension(&sectorTKList, bytes, FirstSector(other)));
    const RwGeoFlags* back = RwWorldSectorGetGeoFlags(FirstSector(other));
    ASSERT_NE(back, nullptr);
    // The stream held 0 for this pointer, so the reader has to set it to the words behind the new
    // header.
    EXPECT_EQ(back->data, reinterpret_cast<const RwUInt32*>(back + 1));
    EXPECT_EQ(back->size, 12u);
    EXPECT_EQ(Nibbles(FirstSector(other)), (std::vector<RwUInt32>{0xB, 0xD}));
    RwWorldDestroy(other);
    RwWorldDestroy(world);
}

TEST(GeoFlags, HandAssembledChunkOnAGeometryRoundTripsThroughTheGeometryStream) {
    GeoFlagsEngine engine;
    ASSERT_TRUE(engine.started);
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(RwGeometryGetGeoFlags(g), nullptr);
    // The data word holds whatever address the writer had; it is not kept.
    ASSERT_TRUE(ReadExtension(&geometryTKList, Extension(Words({0x00DEAD00u, 12, 0x12345675u}), 12), g));
    ASSERT_NE(RwGeometryGetGeoFlags(g), nullptr);
    // The lowest nibble of 0x12345675 is 5. This is a value the test chose, not one the neighbour
    // rules produced.
    EXPECT_EQ(RwGeoFlagsGetTriangle(RwGeometryGetGeoFlags(g), 0), 0x5u);

    RwGeometry* copy = RwGeometryCreate(3, 1, 0);
    ASSERT_NE(copy, nullptr);
    // Copying succeeds but does not carry the flags over: the copy ends up with no blob, and
    // neither shares nor duplicates the source's.
    EXPECT_NE(RwPluginRegistryCopyObject(&geometryTKList, copy, g), nullptr);
    EXPECT_EQ(RwGeometryGetGeoFlags(copy), nullptr);
    RwGeometryDestroy(copy);

    const std::vector<RwUInt8> bytes = Written([&](RwStream* st) { EXPECT_NE(RwGeometryStreamWrite(g, st), nullptr); });
    RwGeometryDestroy(g);
    // The memory stream reads straight from bytes, so the vector must stay alive and unchanged
    // until the stream is closed. The cast is only needed because the struct takes a non-const
    // pointer.
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), RwUInt32(bytes.size())};
    RwStream* st = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    // This moves the stream past the geometry's chunk header, which the read call expects to have
    // been consumed already.
    ASSERT_TRUE(RwStreamFindChunk(st, rwCHUNKGEOMETRY, nullptr, nullptr));
    RwGeometry* back = RwGeometryStreamRead(st);
    RwStreamClose(st, nullptr);
    ASSERT_NE(back, nullptr);
    const RwGeoFlags* blob = RwGeometryGetGeoFlags(back);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->size, 12u);
    // The whole word survives, including the seven nibbles that belong to no triangle of this
    // geometry.
    EXPECT_EQ(blob->data[0], 0x12345675u);
    RwGeometryDestroy(back);
}

TEST(GeoFlags, InconsistentOrTruncatedChunksFailWithoutABlob) {
    GeoFlagsEngine engine;
    ASSERT_TRUE(engine.started);
    struct Case {
        const char* what;
        std::vector<RwUInt8> extension;
        size_t cut;  // bytes missing at the end
    };
    // Each row breaks one rule. In the row of raw bytes the size word says 10 and the length is
    // 10, so they agree, but only 2 bytes are left after the 8-byte header. The two cut rows are
    // consistent until bytes are removed: of 16 payload bytes, a cut of 6 leaves the header and
    // half a word, and a cut of 12 leaves just the data word.
    const Case cases[] = {
        {"size word below the length", Extension(Words({0, 8, 1}), 12), 0},
        {"size word above the length", Extension(Words({0, 16, 1}), 12), 0},
        {"shorter than its header", Extension(Words({0}), 4), 0},
        {"length not a whole number of words", Extension({0, 0, 0, 0, 10, 0, 0, 0, 1, 2}, 10), 0},
        {"fewer words than the sector's nine triangles need", Extension(Words({0, 12, 1}), 12), 0},
        {"truncated in the words", Extension(Words({0, 16, 1, 2}), 16), 6},
        {"truncated in the header", Extension(Words({0, 16, 1, 2}), 16), 12},
    };
    const std::vector<RwV3d> vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    // Nine triangles need 9 / 8 + 1 = 2 words, or 16 bytes with the header. The 12-byte blob in
    // the table is well formed in itself but covers only eight.
    const std::vector<Tri> nine(9, Tri{0, 1, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RwWorld* world = MakeWorld(vertices, nine);
        ASSERT_NE(world, nullptr);
        std::vector<RwUInt8> bytes = c.extension;
        // The cut is made after the chunk headers are in place, so they still claim the full
        // length and the stream runs out early.
        bytes.resize(bytes.size() - c.cut);
        EXPECT_FALSE(ReadExtension(&sectorTKList, bytes, FirstSector(world)));
        // A short read of the words leaves its block to the sector's destructor.
        if (c.cut != 6) {
            EXPECT_EQ(RwWorldSectorGetGeoFlags(FirstSector(world)), nullptr);
        }
        RwWorldDestroy(world);
    }
}

// Runs as an attach function and returns true only if each plugin's first attach succeeds and its
// second one fails. The && chain fixes the order of the calls and stops at the first surprise.
RwBool AttachSectorTwice() {
    return RwGeoFlagsSectorPluginAttach() && !RwGeoFlagsSectorPluginAttach() && RwGeoFlagsGeometryPluginAttach() &&
           !RwGeoFlagsGeometryPluginAttach();
}

TEST(GeoFlags, AttachingTwiceFailsAndNothingIsFoundWhileDetached) {
    {
        TestEngine engine({RwWorldPluginAttach, AttachSectorTwice});
        // The result of the attach function shows up here: a second attach that succeeded would
        // keep the engine from starting.
        EXPECT_TRUE(engine.started);
    }
    // The braces above end the first engine before this one starts, now without the geo-flags
    // plugins.
    TestEngine engine({RwWorldPluginAttach});
    ASSERT_TRUE(engine.started);
    // The collision plugin is not attached either, so the world is made without a tree.
    RwWorld* world = MakeWorld({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}}, true);
    ASSERT_NE(world, nullptr);
    // With no plugin data on the sector, building has to report failure, and the getters below
    // have to return null.
    EXPECT_FALSE(RwpWorldBuildTriangleBlobs(world));
    EXPECT_EQ(RwWorldSectorGetGeoFlags(FirstSector(world)), nullptr);
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    EXPECT_EQ(RwGeometryGetGeoFlags(g), nullptr);
    RwGeometryDestroy(g);
    RwWorldDestroy(world);
}

TEST(GeoFlags, KitTriangleListReportsEachTrianglesFlags) {
    GeoFlagsEngine engine;
    ASSERT_TRUE(engine.started);
    RwWorld* world = MakeWorld(FloorAnd({0, 1, 1}), kFloorAndNeighbour);
    ASSERT_NE(world, nullptr);
    // The slot below is given the same 8, so the two numbers must change together.
    std::vector<RwpContactRecord> records(8);
    RwpContactSlot slot = {records.data(), 0, 8, 0};
    // The box encloses both triangles, whose coordinates lie between 0 and 1.
    const RwpLine box = {{-1, -1, -1}, {2, 2, 2}};
    // The pass without blobs has to come first, because both passes use one world and nothing
    // takes the blobs off again.
    for (const bool built : {false, true}) {
        SCOPED_TRACE(built ? "with blobs" : "without blobs");
        if (built) {
            ASSERT_TRUE(RwpWorldBuildTriangleBlobs(world));
        }
        RwpVolume* volume = RwpTrilistCreate(world, 0);
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(RwpVolumeCollide(volume, nullptr, &box, &slot, nullptr), 2);
        for (int i = 0; i < 2; ++i) {
            // The expected value is chosen by the triangle number in the record, so the order of
            // the two records does not matter. Without a blob each triangle reports all four
            // flags. With one, the concave edge is cleared: 0xB for the floor and 0xD for the
            // wall.
            const RwUInt32 expected = built ? (records[i].triangle == 0 ? 0xBu : 0xDu) : 0xFu;
            EXPECT_EQ(records[i].flags, expected) << "triangle " << records[i].triangle;
        }
        RwpVolumeDestroy(volume);
    }
    RwWorldDestroy(world);
}

}  // namespace

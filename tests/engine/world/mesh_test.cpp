/*
 * Checks the building of mesh headers from triangles, as lists or strips, and their bin-mesh
 * stream form. Build feeds triangles of one material to the builder, and Indices copies the result
 * out of the header. Since a builder may reorder triangles, StripTriangles and Canonical bring
 * input and output to a common form that can be compared without losing the winding. Headers come
 * from the builder, from unlocking a geometry or from a stream, and the tests also cover the empty
 * header that is shared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_mesh.h"
#include "model_fixture.h"

namespace {

using Tri = std::array<RwUInt16, 3>;

class MeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.started);
        // The material needs a running engine. TearDown gives it back before the engine member is
        // destroyed, as gtest calls TearDown ahead of the fixture's destructor.
        material = RwMaterialCreate();
    }
    void TearDown() override { RwMaterialDestroy(material); }

    // Builds a header from triangles of one material.
    RwMeshHeader* Build(const std::vector<Tri>& tris, bool strips) {
        // The builder is told the number of triangles in advance. The resulting header belongs to
        // the caller, who ends it with RwMeshHeaderDestroy.
        RwMeshBuild* build = RwMeshBuildCreate((RwUInt32)tris.size());
        for (const Tri& t : tris)
            RwMeshBuildAddTriangle(build, material, t[0], t[1], t[2], 0, 0, 0, 0);
        return RwMeshHeaderBuild(build, strips ? 1 : 0);
    }

    ModelEngine engine;
    RwMaterial* material = nullptr;
};

std::vector<RwUInt16> Indices(const RwMesh& mesh) { return {mesh.indices, mesh.indices + mesh.numIndices}; }

// The triangles a strip draws, each rotated to start at its smallest index (winding kept);
// degenerate triangles are dropped.
std::vector<Tri> StripTriangles(const std::vector<RwUInt16>& s) {
    std::vector<Tri> tris;
    // The sum is on the left because size() is unsigned: s.size() - 2 would wrap for strips
    // shorter than two indices.
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        // Winding alternates along a strip, so odd positions swap the first two indices: 4, 5, 6,
        // 7 gives (4, 5, 6) and then (6, 5, 7).
        Tri t = (i & 1) ? Tri{s[i + 1], s[i], s[i + 2]} : Tri{s[i], s[i + 1], s[i + 2]};
        // Joins between strips repeat indices, and the triangles made from them have no area.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
        // Rotation keeps the winding: (6, 5, 7) becomes (5, 7, 6), while the reversed (5, 6, 7)
        // stays different and would be noticed.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        tris.push_back(t);
    }
    return tris;
}

// Sorting removes the builder's order but keeps duplicates, so a triangle that is drawn twice or
// lost makes the comparison fail.
std::vector<Tri> Canonical(std::vector<Tri> tris) {
    for (Tri& t : tris)
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    std::sort(tris.begin(), tris.end());
    return tris;
}

// A grid of w x h quads, two triangles each, wound alike.
std::vector<Tri> Grid(int w, int h) {
    std::vector<Tri> tris;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A row has w + 1 vertices. For one quad a, b, c, d are 0, 1, 2, 3, which gives (0, 1,
            // 2) and (2, 1, 3).
            const RwUInt16 a = (RwUInt16)(y * (w + 1) + x), b = a + 1, c = (RwUInt16)(a + w + 1), d = c + 1;
            tris.push_back({a, b, c});
            tris.push_back({c, b, d});
        }
    return tris;
}

TEST_F(MeshTest, StripCasesJoinAsLaidOut) {
    // Both joins make the next strip start at an even position, which keeps its winding. After 4,
    // 5, 6, 7 the extra 7, 0 put the triangle at position 6. After 0, 1, 2 the extra 2, 3 would
    // put it at 5, where it would be reversed, so one more 3 is added.
    struct Case {
        const char* what;
        std::vector<Tri> tris;
        std::vector<RwUInt16> strip;
    } cases[] = {
        {"a lone triangle is its own strip", {{4, 5, 6}}, {4, 5, 6}},
        {"a quad of oppositely wound triangles is one 4-index strip", {{6, 5, 7}, {5, 6, 4}}, {4, 5, 6, 7}},
        {"an even strip ending in 7 is joined to a lone triangle",
         {{6, 5, 7}, {5, 6, 4}, {0, 1, 2}},
         {4, 5, 6, 7, 7, 0, 0, 1, 2}},
        {"an odd strip repeats the next strip's first index once more",
         {{0, 1, 2}, {3, 4, 5}},
         {0, 1, 2, 2, 3, 3, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        RwMeshHeader* h = Build(c.tris, true);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(h->flags, rwMESHHEADERTRISTRIP);
        ASSERT_EQ(h->numMeshes, 1) << c.what;
        EXPECT_EQ(Indices(RwMeshHeaderGetMeshes(h)[0]), c.strip) << c.what;
        EXPECT_EQ(h->totalIndicesInMesh, c.strip.size());
        // This compares the table's own strip with the table's triangles, which guards against an
        // expected value that is itself wrong.
        EXPECT_EQ(Canonical(StripTriangles(c.strip)), Canonical(c.tris)) << c.what;
        RwMeshHeaderDestroy(h);
    }
}

TEST_F(MeshTest, StripsDrawEveryTriangleWithItsWinding) {
    // The grids have 2, 42 and 800 triangles. No particular strip is demanded for them, only the
    // same set of triangles with the same winding.
    for (const std::vector<Tri>& tris : {Grid(1, 1), Grid(7, 3), Grid(20, 20)}) {
        RwMeshHeader* h = Build(tris, true);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->numMeshes, 1);
        EXPECT_EQ(Canonical(StripTriangles(Indices(RwMeshHeaderGetMeshes(h)[0]))), Canonical(tris))
            << tris.size() << " triangles";
        RwMeshHeaderDestroy(h);
    }
}

TEST_F(MeshTest, ListBuilderSpreadsTrianglesThatShareVertices) {
    // The second triangle shares vertex 2 with the first, the third shares none, so the third is
    // moved ahead of the second.
    RwMeshHeader* h = Build({{0, 1, 2}, {2, 3, 4}, {5, 6, 7}}, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->flags, rwMESHHEADERTRILIST);
    EXPECT_EQ(Indices(RwMeshHeaderGetMeshes(h)[0]), (std::vector<RwUInt16>{0, 1, 2, 5, 6, 7, 2, 3, 4}));
    EXPECT_EQ(RwMeshHeaderGetPrimType(h), rwPRIMTYPETRILIST);
    RwMeshHeaderDestroy(h);

    const std::vector<Tri> grid = Grid(9, 9);
    h = Build(grid, false);
    const std::vector<RwUInt16> list = Indices(RwMeshHeaderGetMeshes(h)[0]);
    std::vector<Tri> tris;
    for (size_t i = 0; i < list.size(); i += 3)
        tris.push_back({list[i], list[i + 1], list[i + 2]});
    EXPECT_EQ(Canonical(tris), Canonical(grid)) << "the rearrangement keeps every triangle";
    RwMeshHeaderDestroy(h);
}

TEST_F(MeshTest, TranslucentMaterialsSortLast) {
    // The raster is a local variable that the texture refers to, so the texture has to be
    // destroyed before this function ends.
    RwRaster raster = {};
    raster.cFormat = 0x05;  // 8888
    RwTexture* texture = rwNamedTextureCreate("glass", "", &raster);
    RwMaterial* textured = RwMaterialCreate();
    RwMaterialSetTexture(textured, texture);
    RwMaterial* faded = RwMaterialCreate();
    // This material has no texture and is translucent through its colour alone, the other way
    // besides a raster format with alpha.
    faded->color.alpha = 128;
    RwMaterial* opaque = RwMaterialCreate();

    RwGeometry* g = RwGeometryCreate(3, 3, 0);
    // The opaque material comes last in triangle order and has to come first in the header, so
    // merely keeping the input order would fail.
    RwMaterial* order[3] = {textured, faded, opaque};
    for (int i = 0; i < 3; ++i) {
        RwGeometryTriangleSetVertices(g, &g->triangles[i], 0, 1, 2);
        RwGeometryTriangleSetMaterial(g, &g->triangles[i], order[i]);
    }
    ASSERT_NE(RwGeometryUnlock(g), nullptr);
    ASSERT_EQ(g->mesh->numMeshes, 3);
    const RwMesh* meshes = RwMeshHeaderGetMeshes(g->mesh);
    EXPECT_EQ(meshes[0].material, opaque) << "opaque first";
    EXPECT_EQ(meshes[1].material, textured) << "then by raster key: the textured one's raster was seen first";
    EXPECT_EQ(meshes[2].material, faded);
    RwGeometryDestroy(g);
    for (RwMaterial* m : order)
        RwMaterialDestroy(m);
    RwMaterialGetTextureFunctions()->destroy(texture);
}

TEST_F(MeshTest, TrianglesWithoutMaterialsGiveTheSharedEmptyHeader) {
    // The triangles keep the index 0xFFFF from creation, and without a material they enter no
    // mesh.
    RwGeometry* g = RwGeometryCreate(3, 2, 0);
    ASSERT_NE(RwGeometryUnlock(g), nullptr);
    ASSERT_NE(g->mesh, nullptr);
    EXPECT_TRUE(RwMeshHeaderIsEmptyHeader(g->mesh));
    RwGeometry* other = RwGeometryCreate(0, 0, 0);
    RwGeometryUnlock(other);
    EXPECT_EQ(other->mesh, g->mesh) << "one empty header is shared";
    // The call reports success but must leave the header intact, since both geometries still point
    // at it and are destroyed later.
    EXPECT_TRUE(RwMeshHeaderDestroy(g->mesh));  // frees nothing
    EXPECT_TRUE(RwMeshHeaderIsEmptyHeader(other->mesh));
    RwGeometryDestroy(other);
    RwGeometryDestroy(g);
}

TEST_F(MeshTest, SerialNumbersCountUpAndPrimitivesMap) {
    RwMeshHeader* a = Build({{0, 1, 2}}, false);
    RwMeshHeader* b = Build({{0, 1, 2}}, true);
    // The cast follows the 16-bit counter over its end: after 65535 comes 0.
    EXPECT_EQ((RwUInt16)(a->serialNum + 1), b->serialNum);
    EXPECT_EQ(RwMeshHeaderGetPrimType(b), rwPRIMTYPETRISTRIP);
    RwMeshHeaderDestroy(a);
    RwMeshHeaderDestroy(b);
    const RwUInt32 flags[6] = {rwMESHHEADERLINELIST, rwMESHHEADERPOLYLINE, rwMESHHEADERTRILIST,
                               rwMESHHEADERTRISTRIP, rwMESHHEADERTRIFAN,   rwMESHHEADERPOINTLIST};
    // The primitive types are numbered from 1 in the order of the table, hence the index p - 1.
    for (int p = 1; p <= 6; ++p)
        EXPECT_EQ(RwMeshGetFlagsFromPrimType((RwPrimitiveType)p), flags[p - 1]) << p;
}

TEST_F(MeshTest, BinMeshDataRoundTripsAndIsChecked) {
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    RwMaterial* other = RwMaterialCreate();
    // Another material goes in first so that the tested one has index 1. An index of 0 could not
    // be told from the value written for a material that is missing.
    RwMaterialListAppendMaterial(&list, other);
    RwMaterialListAppendMaterial(&list, material);
    RwMeshHeader* h = Build({{0, 1, 2}, {2, 1, 3}}, false);
    // The owner supplies the material list, whether the data is pre-instanced, and the vertex
    // count. Four vertices allow the highest index used here, 3.
    const RwBinMeshOwner owner = {&list, FALSE, 4};
    std::vector<uint8_t> bytes = Written([&](RwStream* s) { RwBinMeshStreamWrite(h, &owner, s); });
    ASSERT_EQ(bytes.size(), RwBinMeshStreamGetSize(h, &owner));
    // The data starts with flags, mesh count and index total. Each mesh follows with its index
    // count at byte 12, its material index at 16 and its indices from 20, in all 12 + 8 + 6 * 4 =
    // 44 bytes here.
    EXPECT_EQ(ReadU32(&bytes[4]), 1u) << "one mesh";
    EXPECT_EQ(ReadU32(&bytes[8]), 6u) << "six indices";
    EXPECT_EQ(ReadU32(&bytes[16]), 1u) << "material index in the owner's list";
    EXPECT_EQ(ReadU32(&bytes[20]), 0u) << "indices widened to 32 bits";

    // The vector's real length is passed along as the chunk length, which gives the reader a bound
    // to check the counts against.
    auto read = [&](const std::vector<uint8_t>& b, const RwBinMeshOwner& o) {
        return ReadBytes<RwMeshHeader>(b, [&](RwStream* s) { return RwBinMeshStreamRead(s, (RwInt32)b.size(), &o); });
    };
    RwMeshHeader* r = read(bytes, owner);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Indices(RwMeshHeaderGetMeshes(r)[0]), Indices(RwMeshHeaderGetMeshes(h)[0]));
    EXPECT_EQ(RwMeshHeaderGetMeshes(r)[0].material, material);
    RwMeshHeaderDestroy(r);

    // With three vertices the valid indices are 0 to 2, so the 3 in the second triangle is
    // refused.
    const RwBinMeshOwner fewVertices = {&list, FALSE, 3};
    EXPECT_EQ(read(bytes, fewVertices), nullptr) << "an index past the vertex count";
    std::vector<uint8_t> bad = bytes;
    WriteU32(&bad[16], 2);
    EXPECT_EQ(read(bad, owner), nullptr) << "a material index past the list";
    // Starting again from the good bytes keeps the damage to one field per case.
    bad = bytes;
    // The mesh now claims 7 indices while the total at byte 8 still says 6.
    WriteU32(&bad[12], 7);
    EXPECT_EQ(read(bad, owner), nullptr) << "mesh counts that disagree with the total";
    bad = bytes;
    // So many meshes would need 2 GiB for their 8-byte records alone, so the count must be refused
    // against the 44 bytes present.
    WriteU32(&bad[4], 0x10000000);
    EXPECT_EQ(read(bad, owner), nullptr) << "a mesh count past the data";
    bad.assign(bytes.begin(), bytes.end() - 4);
    EXPECT_EQ(read(bad, owner), nullptr) << "truncated";
    // A single check serves the five failed reads above: it shows that an error was left, not
    // which read left it.
    EXPECT_NE(TakeError().errorCode, rwERRORNONE);

    RwMaterialList lacking;
    RwMaterialListInitialize(&lacking);
    RwMaterialListAppendMaterial(&lacking, other);
    const RwBinMeshOwner lackingOwner = {&lacking, FALSE, 4};
    bytes = Written([&](RwStream* s) { RwBinMeshStreamWrite(h, &lackingOwner, s); });
    EXPECT_EQ(ReadU32(&bytes[16]), 0u) << "a material missing from the list is written as 0";

    // The vertex count can be 0 here because there are no indices to compare with it.
    const RwBinMeshOwner preInstanced = {&list, TRUE, 0};
    bytes = Written([&](RwStream* s) { RwBinMeshStreamWrite(h, &preInstanced, s); });
    EXPECT_EQ(bytes.size(), 12u + 8u) << "pre-instanced data carries no indices";
    r = read(bytes, preInstanced);
    ASSERT_NE(r, nullptr);
    // The index count is still stored and read, although the indices themselves are absent.
    EXPECT_EQ(RwMeshHeaderGetMeshes(r)[0].numIndices, 6u);
    // With one mesh, the address one past it is the end of the header. It marks a position only;
    // no index data lies there to be read.
    EXPECT_EQ((void*)RwMeshHeaderGetMeshes(r)[0].indices, (void*)(RwMeshHeaderGetMeshes(r) + 1))
        << "meshes point at the end of the header";
    RwMeshHeaderDestroy(r);

    RwMeshHeaderDestroy(h);
    RwMaterialListDeinitialize(&lacking);
    RwMaterialListDeinitialize(&list);
    RwMaterialDestroy(other);
}

}  // namespace

/*
 * Reads worlds from hand-assembled bytes, checks the resulting sector tree, boxes, polygons and
 * meshes, and writes worlds out to read them back. Broken and truncated input must give a null
 * world and leave no material alive. Small helpers build a body, parse it and strip the header
 * from what the writer produces, so the round-trip tests can feed written bytes straight back to
 * the reader. Some bodies are also saved as fuzzing seeds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world.h"
#include "model_fixture.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/world_bytes.h"
#include "support/world_sectors.h"

namespace {

using Bytes = WorldBytes;

// Splits the world at x = 0. The two values are the extents of the left and right cells and take
// effect when format has the sector extents flag.
Bytes TwoSectorWorld(uint32_t format = 0, float leftValue = 0.0f, float rightValue = 0.0f) {
    WorldShape w;
    w.format = format;
    SectorShape left, right;
    left.x0 = -3.0f;
    right.x0 = 0.0f;
    return WorldBody(w, PlaneChunk(0, 0.0f, SectorChunk(left), SectorChunk(right), true, true, leftValue, rightValue));
}

// Returns null when the body cannot be read.
RwWorld* Read(const Bytes& body) { return ReadWorldBytes(body); }

// Checks after each test that no material is left, so each world read or created must be destroyed
// by its test, and a failed read must release what it had loaded.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started); }
    void TearDown() override { EXPECT_EQ(Live().materials, 0); }
    WorldEngine engine;
};

TEST_F(WorldTest, CreatedWorldHasOneSectorWithTheGivenBox) {
    // The upper corner comes first in RwBBox, then the lower one.
    const RwBBox box = {{5.0f, 6.0f, 7.0f}, {-1.0f, -2.0f, -3.0f}};
    RwWorld* world = RwWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->renderOrder, rwRENDERORDERBACKTOFRONT);
    EXPECT_EQ(RwWorldGetSectorRenderCallBack(world), RwWorldSectorDefaultRenderCallBack);
    const auto sectors = AllSectors(world);
    ASSERT_EQ(sectors.size(), 1u);
    EXPECT_EQ(sectors[0]->boundingBox.sup.y, 6.0f);
    EXPECT_EQ(sectors[0]->tightBoundingBox.inf.z, -3.0f);
    // Even a sector without polygons gets a mesh header, so code that walks meshes need not test
    // for null.
    EXPECT_NE(sectors[0]->mesh, nullptr);
    EXPECT_EQ(RwWorldSectorGetWorld(sectors[0]), world);
    // A second world shows that the lookup leads from a sector to its own world, and not to the
    // latest one.
    RwWorld* other = RwWorldCreate(&box);
    EXPECT_EQ(RwWorldSectorGetWorld(AllSectors(other)[0]), other);
    RwWorldDestroy(other);
    EXPECT_TRUE(RwWorldDestroy(world));
}

TEST_F(WorldTest, ReadsAHandAssembledWorldAndSplitsItsBox) {
    const Bytes body = TwoSectorWorld();
    WriteFuzzSeed("world_stream_fuzz", "two_sectors", Chunk(rwCHUNKWORLD, body));
    RwWorld* world = Read(body);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->worldOrigin.x, -1.0f);
    EXPECT_EQ(world->worldOrigin.z, -3.0f);
    EXPECT_EQ(world->object.privateFlags & rwWORLDPRIVATEONEBLOCK, rwWORLDPRIVATEONEBLOCK);
    EXPECT_EQ(world->matList.numMaterials, 1);
    const auto sectors = AllSectors(world);
    ASSERT_EQ(sectors.size(), 2u);
    // Without extents the split value bounds both cells.
    EXPECT_EQ(sectors[0]->boundingBox.sup.x, 0.0f);
    EXPECT_EQ(sectors[0]->boundingBox.inf.x, -10.0f);
    EXPECT_EQ(sectors[1]->boundingBox.inf.x, 0.0f);
    EXPECT_EQ(sectors[1]->boundingBox.sup.x, 10.0f);
    EXPECT_EQ(sectors[1]->boundingBox.sup.y, 10.0f);
    EXPECT_EQ(sectors[0]->vertices[2].x, -1.0f);
    EXPECT_EQ(sectors[0]->tightBoundingBox.sup.x, 0.0f);
    // Meshes are built from the polygons when the stream has none.
    for (RwWorldSector* s : sectors) {
        ASSERT_NE(s->mesh, nullptr);
        EXPECT_EQ(s->mesh->numMeshes, 1u);
        // One triangle stored as a list gives three indices.
        EXPECT_EQ(s->mesh->totalIndicesInMesh, 3u);
        EXPECT_EQ(RwWorldSectorGetWorld(s), world);
    }
    RwWorldDestroy(world);
}

// With the flag set, each cell is bounded by its own value instead of the split at 0, so the two
// cells may overlap, here between -0.5 and 1.5.
TEST_F(WorldTest, SectorExtentsBoundTheCells) {
    RwWorld* world = Read(TwoSectorWorld(rwWORLDFLAGSECTOREXTENTS, 1.5f, -0.5f));
    ASSERT_NE(world, nullptr);
    const auto sectors = AllSectors(world);
    EXPECT_EQ(sectors[0]->boundingBox.sup.x, 1.5f);
    EXPECT_EQ(sectors[1]->boundingBox.inf.x, -0.5f);
    RwWorldDestroy(world);
}

// The same four stored numbers, 3, 10, 11, 12, are read in two orders. Version 0x35000 takes 3 as
// the material and the rest as vertices; 0x36002 takes 3, 10, 11 as vertices and 12 as the
// material.
TEST_F(WorldTest, OlderSectorsStoreTheMaterialFirst) {
    struct Case {
        uint32_t version;
        uint16_t expected[4];  // vertices, then material
    } cases[] = {{0x35000, {10, 11, 12, 3}}, {0x36002, {3, 10, 11, 12}}};
    for (const Case& c : cases) {
        WorldShape w;
        w.rootIsSector = true;
        w.numPlanes = 0;
        w.numSectors = 1;
        w.numPolygons = 1;
        // Thirteen vertices make 12 the highest valid index; with fewer, the older layout would be
        // refused for an index out of range.
        w.numVertices = 13;
        SectorShape s;
        s.numVertices = 13;
        s.version = c.version;
        s.polygons = {{3, 10, 11, 12}};
        RwWorld* world = Read(WorldBody(w, SectorChunk(s)));
        ASSERT_NE(world, nullptr) << std::hex << c.version;
        const RwPolygon& p = AllSectors(world)[0]->polygons[0];
        EXPECT_EQ(p.vertIndex[0], c.expected[0]) << std::hex << c.version;
        EXPECT_EQ(p.vertIndex[1], c.expected[1]);
        EXPECT_EQ(p.vertIndex[2], c.expected[2]);
        EXPECT_EQ(p.matIndex, c.expected[3]);
        // A single-sector world's cell is the world's box.
        EXPECT_EQ(AllSectors(world)[0]->boundingBox.inf.x, -10.0f);
        RwWorldDestroy(world);
    }
}

TEST_F(WorldTest, BadWorldsFailWithTheEngineError) {
    SectorShape bad;
    bad.polygons = {{0, 1, 3, 0}};  // vertex 3 of 3
    Bytes deep = SectorChunk({});
    for (int i = 0; i < 70; ++i)
        deep = PlaneChunk(0, 0.0f, deep, SectorChunk({}), i == 0, true);
    WorldShape many;
    // Generous totals, well above the 71 sectors in the tree, so the depth is what makes the read
    // fail and not a count.
    many.numPlanes = many.numSectors = 200;
    many.numPolygons = many.numVertices = 1000;
    WorldShape reserved;
    reserved.reserved = 1;
    WorldShape fewer;
    fewer.numVertices = 5;  // the sectors hold 6
    struct Case {
        const char* name;
        Bytes body;
        RwInt32 error;
    } cases[] = {
        {"positive reserved word", WorldBody(reserved, PlaneChunk(0, 0, SectorChunk({}), SectorChunk({}))),
         rwERRORBADVERSION},
        {"vertex index past the count", WorldBody({}, PlaneChunk(0, 0, SectorChunk(bad), SectorChunk({}))),
         rwERRORREAD},
        {"more vertices than announced", WorldBody(fewer, PlaneChunk(0, 0, SectorChunk({}), SectorChunk({}))),
         rwERRORREAD},
        {"bad split axis", WorldBody({}, PlaneChunk(12, 0, SectorChunk({}), SectorChunk({}))), rwERRORREAD},
        {"tree deeper than supported", WorldBody(many, deep), rwERRORREAD},
    };
    for (const Case& c : cases) {
        // Clears the last error, so the code checked below comes from this case.
        TakeError();
        EXPECT_EQ(Read(c.body), nullptr) << c.name;
        EXPECT_EQ(TakeError().errorCode, c.error) << c.name;
        EXPECT_EQ(Live().materials, 0) << c.name;
    }
}

TEST_F(WorldTest, TruncatedWorldsFailCleanly) {
    const Bytes body = TwoSectorWorld();
    // Tries prefixes from 0 bytes up in steps of 7. The full body is never among them, so each
    // read must fail, wherever the cut falls.
    for (size_t size = 0; size < body.size(); size += 7) {
        const Bytes cut(body.begin(), body.begin() + (long)size);
        EXPECT_EQ(Read(cut), nullptr) << size;
        EXPECT_EQ(Live().materials, 0) << size;
    }
    // Takes the error left by the failed reads, so it does not carry over.
    TakeError();
}

// Writes a world with the engine's writer; answers the chunk's payload (its header checked).
Bytes WriteWorld(const RwWorld* world) {
    const Bytes chunk = Written([&](RwStream* s) { EXPECT_NE(RwWorldStreamWrite(world, s), nullptr); });
    EXPECT_GE(chunk.size(), 12u);
    // Stops before the header is read from a chunk that is too short; the caller then gets an
    // empty body.
    if (chunk.size() < 12) return {};
    EXPECT_EQ(ReadU32(chunk.data()), rwCHUNKWORLD);
    // The size is checked twice: the one stored in the header and the number of bytes after it
    // must both match what the engine predicts.
    EXPECT_EQ(ReadU32(chunk.data() + 4), RwWorldStreamGetSize(world));
    EXPECT_EQ(chunk.size() - 12, RwWorldStreamGetSize(world));
    return Bytes(chunk.begin() + 12, chunk.end());
}

// Compares the sectors pairwise in tree order, sampling some fields of each element. The format
// must be that of the worlds, since it tells which optional arrays exist. Floats are compared
// exactly, because writing and reading should not change them.
void ExpectSameSectors(RwWorld* a, RwWorld* b, uint32_t format) {
    const auto sa = AllSectors(a), sb = AllSectors(b);
    ASSERT_EQ(sa.size(), sb.size());
    for (size_t i = 0; i < sa.size(); ++i) {
        const RwWorldSector& x = *sa[i];
        const RwWorldSector& y = *sb[i];
        // Fatal, because the loops below use the counts of one sector to index the arrays of both.
        ASSERT_EQ(x.numVertices, y.numVertices) << i;
        ASSERT_EQ(x.numPolygons, y.numPolygons) << i;
        EXPECT_EQ(x.boundingBox.inf.x, y.boundingBox.inf.x) << i;
        EXPECT_EQ(x.boundingBox.sup.z, y.boundingBox.sup.z) << i;
        EXPECT_EQ(x.tightBoundingBox.sup.x, y.tightBoundingBox.sup.x) << i;
        for (int v = 0; v < x.numVertices; ++v) {
            EXPECT_EQ(x.vertices[v].x, y.vertices[v].x);
            EXPECT_EQ(x.vertices[v].z, y.vertices[v].z);
            if (format & rwGEOMFLAGNORMALS) {
                // Normals take four bytes per vertex, so vertex v starts at 4 * v.
                EXPECT_EQ(x.normals[4 * v], y.normals[4 * v]);
            }
            if (format & rwGEOMFLAGPRELIT) {
                EXPECT_EQ(x.preLitLum[v].red, y.preLitLum[v].red);
            }
            for (int set = 0; set < a->numTexCoordSets; ++set)
                EXPECT_EQ(x.texCoords[set][v].v, y.texCoords[set][v].v);
        }
        for (int p = 0; p < x.numPolygons; ++p) {
            EXPECT_EQ(x.polygons[p].vertIndex[2], y.polygons[p].vertIndex[2]);
            EXPECT_EQ(x.polygons[p].matIndex, y.polygons[p].matIndex);
        }
        ASSERT_NE(y.mesh, nullptr);
        EXPECT_EQ(x.mesh->totalIndicesInMesh, y.mesh->totalIndicesInMesh);
    }
}

TEST_F(WorldTest, WrittenWorldsReadBackAlike) {
    struct Case {
        const char* name;
        int cellsX, cellsZ, triangles;
        uint32_t format;
    } cases[] = {
        {"one sector", 1, 1, 2, 0},
        {"a grid with extents", 3, 2, 4, 0},
        {"normals, prelit colours and two UV sets", 2, 2, 3,
         rwGEOMFLAGNORMALS | rwGEOMFLAGPRELIT | (2u << rwGEOMFLAGTEXSETSHIFT)},
        {"empty sectors", 2, 1, 0, 0},
    };
    for (const Case& c : cases) {
        RwWorld* source = Read(GridWorldBody(c.cellsX, c.cellsZ, 10.0f, c.triangles, c.format));
        ASSERT_NE(source, nullptr) << c.name;
        const Bytes written = WriteWorld(source);
        RwWorld* copy = Read(written);
        ASSERT_NE(copy, nullptr) << c.name;
        // The texture set bits are left out here, and the number of sets is compared on its own.
        EXPECT_EQ(copy->flags & ~rwGEOMFLAGTEXSETMASK, source->flags & ~rwGEOMFLAGTEXSETMASK) << c.name;
        EXPECT_EQ(copy->numTexCoordSets, source->numTexCoordSets) << c.name;
        EXPECT_EQ(copy->worldOrigin.y, source->worldOrigin.y) << c.name;
        EXPECT_EQ(copy->boundingBox.inf.z, -10.0f) << c.name;
        EXPECT_EQ(copy->matList.numMaterials, 1) << c.name;
        ExpectSameSectors(source, copy, c.format);
        // Comparing the bytes covers the fields that the sector comparison does not sample.
        EXPECT_EQ(WriteWorld(copy), written) << c.name << ": a second write gives the same bytes";
        RwWorldDestroy(copy);
        RwWorldDestroy(source);
    }
    // A created world writes and reads back too.
    const RwBBox box = {{1, 2, 3}, {-1, -2, -3}};
    RwWorld* created = RwWorldCreate(&box);
    RwWorld* copy = Read(WriteWorld(created));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(AllSectors(copy)[0]->boundingBox.sup.z, 3.0f);
    RwWorldDestroy(copy);
    RwWorldDestroy(created);
}

TEST_F(WorldTest, StoredSectorMeshesAreKept) {
    RwWorld* source = Read(GridWorldBody(2, 1, 10.0f, 4));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(AllSectors(source)[0]->mesh->flags & rwMESHHEADERTRISTRIP, 0u) << "built as lists";
    Bytes written = WriteWorld(source);
    RwWorldDestroy(source);
    // Ask for strips: a world whose sectors carry bin-mesh data keeps the stored lists, one
    // without builds strips.
    constexpr size_t kFormatOffset = 12 + 36;
    // Adds one flag to the word and leaves the others, so the stored meshes are the same as
    // before.
    WriteU32(&written[kFormatOffset], ReadU32(&written[kFormatOffset]) | rwGEOMFLAGSTRIPS);
    WriteFuzzSeed("world_stream_fuzz", "bin_meshes", Chunk(rwCHUNKWORLD, written));
    RwWorld* stored = Read(written);
    ASSERT_NE(stored, nullptr);
    for (RwWorldSector* s : AllSectors(stored)) {
        EXPECT_EQ(s->mesh->flags & rwMESHHEADERTRISTRIP, 0u);
        // Four triangles stored as a list make 12 indices.
        EXPECT_EQ(s->mesh->totalIndicesInMesh, 12u);
    }
    RwWorldDestroy(stored);
    // The same grid straight from the builder, with no stored meshes, so the reader has to build
    // them and follows the strip flag.
    Bytes bare = GridWorldBody(2, 1, 10.0f, 4, rwGEOMFLAGSTRIPS);
    RwWorld* built = Read(bare);
    ASSERT_NE(built, nullptr);
    for (RwWorldSector* s : AllSectors(built))
        EXPECT_EQ(s->mesh->flags & rwMESHHEADERTRISTRIP, rwMESHHEADERTRISTRIP);
    RwWorldDestroy(built);
}

}  // namespace

/*
 * Checks geometries from creation through locking, mesh building and streaming, using small
 * hand-filled geometries whose fields or raw stream bytes are compared. WriteGeometry turns a
 * geometry into a byte vector and ReadGeometry finds the geometry chunk in such a vector and reads
 * it back, so the two together form the round trip. The tests run against the engine held by the
 * fixture and destroy what they create before their body ends. Live() counts then show whether
 * references to materials were dropped, and TakeError() shows which error a refused call left.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world_error.h"
#include "model_fixture.h"

namespace {

// gtest builds a new fixture object for each test, so a test starts with its own ModelEngine, and
// that engine goes away only after the test body has destroyed its geometries.
class GeometryTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the geometry calls do not run
    // when the engine failed to start.
    void SetUp() override { ASSERT_TRUE(engine.started); }
    ModelEngine engine;
};

// RwGeometryStreamRead expects the stream to stand behind the geometry's chunk header, so
// RwStreamFindChunk has to consume that header first. A missing chunk and a failed read both come
// back as null; otherwise the caller owns the geometry.
RwGeometry* ReadGeometry(const std::vector<uint8_t>& bytes) {
    return ReadBytes<RwGeometry>(bytes, [](RwStream* s) -> RwGeometry* {
        RwUInt32 length = 0, version = 0;
        if (!RwStreamFindChunk(s, rwCHUNKGEOMETRY, &length, &version)) return nullptr;
        return RwGeometryStreamRead(s);
    });
}

// An ASSERT returns only from the lambda it stands in. A failed write is therefore recorded as a
// test failure, but does not stop the test that called WriteGeometry.
std::vector<uint8_t> WriteGeometry(const RwGeometry* g) {
    return Written([g](RwStream* s) { ASSERT_NE(RwGeometryStreamWrite(g, s), nullptr); });
}

TEST_F(GeometryTest, CreateEnforcesTheVertexLimit) {
    // Triangles name their vertices with 16-bit indices. With 65535 vertices the highest index is
    // 65534, which leaves 0xFFFF unused.
    RwGeometry* g = RwGeometryCreate(65535, 1, 0);
    ASSERT_NE(g, nullptr) << "65535 vertices is the largest geometry";
    EXPECT_EQ(g->numVertices, 65535);
    RwGeometryDestroy(g);

    EXPECT_EQ(RwGeometryCreate(65536, 1, 0), nullptr);
    const RwError err = TakeError();
    EXPECT_EQ(err.pluginID, rwERROROWNERWORLD);
    EXPECT_EQ(err.errorCode, rwERRORTOOMANYVERTICES);

    // The error of the 65536 case was taken just above, so the rwERRORNONE expected below speaks
    // for these two calls alone.
    EXPECT_EQ(RwGeometryCreate(-1, 0, 0), nullptr);
    EXPECT_EQ(RwGeometryCreate(3, -1, 0), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORNONE) << "negative counts fail without an error";
    EXPECT_EQ(Live().geometries, 0);
}

TEST_F(GeometryTest, UvSetCountAndStoredFlagsFollowTheFormat) {
    // A count stored from bit 16 up wins over the two flags, which are then derived from it: 1
    // with the multi flag gives one set and the one-set flag, 5 with the one-set flag gives five
    // sets and the multi flag. With a count of 0 the flags decide, and the multi flag means two
    // sets even when both flags are given.
    struct Case {
        RwUInt32 format;
        RwInt32 sets;
        RwUInt32 texFlags;  // stored 0x04 | 0x80 bits
    } cases[] = {
        {0, 0, 0},
        {rwGEOMFLAGONETEXSET, 1, rwGEOMFLAGONETEXSET},
        {rwGEOMFLAGMULTITEXSET, 2, rwGEOMFLAGMULTITEXSET},
        {rwGEOMFLAGMULTITEXSET | rwGEOMFLAGONETEXSET, 2, rwGEOMFLAGMULTITEXSET},
        {1u << 16 | rwGEOMFLAGMULTITEXSET, 1, rwGEOMFLAGONETEXSET},
        {5u << 16 | rwGEOMFLAGONETEXSET, 5, rwGEOMFLAGMULTITEXSET},
        {8u << 16, 8, rwGEOMFLAGMULTITEXSET},
    };
    for (const Case& c : cases) {
        // Prelighting and bit 25 are added to the format in each case so that the UV rules are
        // tested among unrelated bits. Bit 25 must come through although the count bits are
        // removed.
        RwGeometry* g = RwGeometryCreate(4, 2, c.format | rwGEOMFLAGPRELIT | 0x02000000);
        ASSERT_NE(g, nullptr) << std::hex << c.format;
        EXPECT_EQ(g->numTexCoordSets, c.sets) << std::hex << c.format;
        EXPECT_EQ(g->flags & (rwGEOMFLAGONETEXSET | rwGEOMFLAGMULTITEXSET), c.texFlags) << std::hex << c.format;
        EXPECT_EQ(g->flags & rwGEOMFLAGTEXSETMASK, 0u) << "the count is not kept in the flags";
        EXPECT_EQ(g->flags & 0x02000000u, 0x02000000u) << "bits 25-27 are stored unchanged";
        // Array slots from the set count upward must be null, so the pointers agree with
        // numTexCoordSets and code may test either.
        for (int i = 0; i < rwMAXTEXTURECOORDS; ++i)
            EXPECT_EQ(g->texCoords[i] != nullptr, i < c.sets);
        // 0xFFFF is the index of a triangle without a material, the state it has until
        // RwGeometryTriangleSetMaterial is called.
        for (int i = 0; i < g->numTriangles; ++i)
            EXPECT_EQ(g->triangles[i].matIndex, 0xFFFF);
        RwGeometryDestroy(g);
    }
}

TEST_F(GeometryTest, BoundingSphereSpansTheVerticesWithMargin) {
    // The x values run from -1 to 3, so the centre is 1 and the half extent 2. The radius is that
    // 2 enlarged by the factor 1.001.
    RwGeometry* g = RwGeometryCreate(2, 0, 0);
    g->morphTarget[0].verts[0] = {-1.0f, 0.0f, 0.0f};
    g->morphTarget[0].verts[1] = {3.0f, 0.0f, 0.0f};
    RwSphere s;
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &s);
    EXPECT_FLOAT_EQ(s.center.x, 1.0f);
    EXPECT_FLOAT_EQ(s.radius, 2.0f * 1.001f);
    RwGeometryDestroy(g);

    // The margin is a factor and not an added amount, so a radius of 0 stays exactly 0 and can be
    // compared without a tolerance.
    g = RwGeometryCreate(1, 0, 0);
    g->morphTarget[0].verts[0] = {5.0f, 6.0f, 7.0f};
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &s);
    EXPECT_EQ(s.radius, 0.0f) << "a single vertex has radius 0";
    EXPECT_FLOAT_EQ(s.center.z, 7.0f);
    RwGeometryDestroy(g);
}

TEST_F(GeometryTest, AddedMorphTargetsKeepTheEarlierVertices) {
    // The vertices and normals are filled before the targets are added, because the test is about
    // old contents surviving the growth. The normals flag is needed for the normals array written
    // below.
    RwGeometry* g = RwGeometryCreate(3, 0, rwGEOMFLAGNORMALS);
    for (int i = 0; i < 3; ++i) {
        g->morphTarget[0].verts[i] = {(float)i, 1.0f, 2.0f};
        g->morphTarget[0].normals[i] = {0.0f, 0.0f, (float)i};
    }
    // The result is the index of the first added target: one target existed at index 0, so adding
    // two returns 1 and leaves three. Vertices of an added target are expected to be zero.
    EXPECT_EQ(RwGeometryAddMorphTargets(g, 2), 1);
    ASSERT_EQ(g->numMorphTargets, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g->morphTarget[0].verts[i].x, (float)i);
        EXPECT_EQ(g->morphTarget[0].normals[i].z, (float)i);
        EXPECT_EQ(g->morphTarget[2].verts[i].x, 0.0f);
    }
    EXPECT_EQ(g->morphTarget[2].parentGeom, g);
    // Added targets must not share a vertex array, or writing one pose would change another.
    EXPECT_NE(g->morphTarget[1].verts, g->morphTarget[2].verts);
    RwGeometryDestroy(g);
}

TEST_F(GeometryTest, TriangleMaterialsEnterTheListOnce) {
    RwGeometry* g = RwGeometryCreate(3, 3, 0);
    RwMaterial* a = RwMaterialCreate();
    RwMaterial* b = RwMaterialCreate();
    // Material a is set on two triangles but enters the list once, as entry 0, and b becomes entry
    // 1. The list takes one reference per entry, not per triangle, so a ends with two.
    RwGeometryTriangleSetMaterial(g, &g->triangles[0], a);
    RwGeometryTriangleSetMaterial(g, &g->triangles[1], b);
    RwGeometryTriangleSetMaterial(g, &g->triangles[2], a);
    EXPECT_EQ(g->triangles[2].matIndex, 0);
    EXPECT_EQ(g->triangles[1].matIndex, 1);
    EXPECT_EQ(g->matList.numMaterials, 2);
    EXPECT_EQ(a->refCount, 2) << "creator and list";
    RwGeometryTriangleSetMaterial(g, &g->triangles[2], nullptr);
    EXPECT_EQ(g->triangles[2].matIndex, 0xFFFF);
    // These calls give up the creator's references while the geometry's list still holds its own.
    // The count of live materials can reach 0 only if destroying the geometry releases the list.
    RwMaterialDestroy(a);
    RwMaterialDestroy(b);
    RwGeometryDestroy(g);
    EXPECT_EQ(Live().materials, 0) << "the geometry released its list";
}

TEST_F(GeometryTest, LockingTrianglesRebuildsTheMeshHeader) {
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    RwMaterial* m = RwMaterialCreate();
    RwGeometryTriangleSetVertices(g, &g->triangles[0], 0, 1, 2);
    RwGeometryTriangleSetMaterial(g, &g->triangles[0], m);
    // Unlocking builds the mesh header from the triangles, so their vertices and material have to
    // be set before this call.
    ASSERT_NE(RwGeometryUnlock(g), nullptr);
    ASSERT_NE(g->mesh, nullptr);
    // The number is copied out because the header it belongs to is gone once the triangles are
    // locked below.
    const RwUInt16 serial = g->mesh->serialNum;

    RwGeometryLock(g, rwGEOMLOCKVERTICES);
    EXPECT_NE(g->mesh, nullptr) << "vertex locks keep the header";
    // Equality, not a bit test: no other lock bit may be left from creation or from the unlock
    // above.
    EXPECT_EQ(g->lockedSinceLastInst, rwGEOMLOCKVERTICES);
    RwGeometryLock(g, rwGEOMLOCKTRIANGLES);
    EXPECT_EQ(g->mesh, nullptr);
    EXPECT_EQ(g->lockedSinceLastInst, rwGEOMLOCKVERTICES | rwGEOMLOCKTRIANGLES) << "lock flags accumulate";
    ASSERT_NE(RwGeometryUnlock(g), nullptr);
    ASSERT_NE(g->mesh, nullptr);
    EXPECT_NE(g->mesh->serialNum, serial) << "a rebuilt header takes a new serial number";
    RwMaterialDestroy(m);
    RwGeometryDestroy(g);
}

TEST_F(GeometryTest, StreamRoundTripKeepsEveryField) {
    RwTexture* texture = nullptr;
    RwGeometry* g;
    {
        // Two UV sets are requested by count alone, without a UV flag. Colours, normals, lighting
        // and a second morph target are added so that the optional parts of the stream are filled.
        g = RwGeometryCreate(4, 3, rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING | 2u << 16);
        RwGeometryAddMorphTargets(g, 1);
        for (int v = 0; v < 4; ++v) {
            // The values depend on the vertex, UV set or morph target, so data that is swapped or
            // read from a wrong offset shows up as a difference.
            g->preLitLum[v] = {(RwUInt8)(10 * v), 20, 30, (RwUInt8)(200 + v)};
            g->texCoords[0][v] = {0.25f * v, 1.0f};
            g->texCoords[1][v] = {-1.0f, 0.5f * v};
            for (int m = 0; m < 2; ++m) {
                g->morphTarget[m].verts[v] = {(float)v, (float)(m + 1), 0.5f};
                g->morphTarget[m].normals[v] = {0.0f, 1.0f, (float)m};
            }
        }
        // The spheres are computed here explicitly and stored in the targets, which gives the
        // stream definite values to carry and the later 16-byte comparison something to find.
        for (int m = 0; m < 2; ++m)
            RwMorphTargetCalcBoundingSphere(&g->morphTarget[m], &g->morphTarget[m].boundingSphere);
        RwMaterial* plain = RwMaterialCreate();
        plain->color = {255, 0, 0, 128};
        plain->surfaceProps = {0.5f, 0.25f, 0.75f};
        RwMaterial* textured = RwMaterialCreate();
        texture = rwNamedTextureCreate("bricks", "bricksmask", nullptr);
        RwMaterialSetTexture(textured, texture);
        const RwUInt16 tris[3][3] = {{0, 1, 2}, {2, 1, 3}, {3, 0, 2}};
        // Triangle 0 brings the textured material into the list first, as entry 0, and triangle 1
        // adds the plain one as entry 1. The checks after reading rely on this order.
        for (int i = 0; i < 3; ++i) {
            RwGeometryTriangleSetVertices(g, &g->triangles[i], tris[i][0], tris[i][1], tris[i][2]);
            RwGeometryTriangleSetMaterial(g, &g->triangles[i], i == 1 ? plain : textured);
        }
        RwMaterialDestroy(plain);
        RwMaterialDestroy(textured);
        // The mesh header has to exist before writing, since the test later compares the one that
        // was read with this one.
        ASSERT_NE(RwGeometryUnlock(g), nullptr);
    }
    const std::vector<uint8_t> bytes = WriteGeometry(g);
    // The reported size covers the payload only; the 12 bytes are the geometry's own chunk header.
    ASSERT_EQ(bytes.size(), 12 + RwGeometryStreamGetSize(g));
    RwGeometry* r = ReadGeometry(bytes);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, g->flags);
    EXPECT_EQ(r->numTexCoordSets, 2);
    ASSERT_EQ(r->numVertices, 4);
    ASSERT_EQ(r->numTriangles, 3);
    ASSERT_EQ(r->numMorphTargets, 2);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(std::memcmp(&r->preLitLum[v], &g->preLitLum[v], 4), 0);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(r->texCoords[s][v].u, g->texCoords[s][v].u);
            EXPECT_EQ(r->texCoords[s][v].v, g->texCoords[s][v].v);
        }
        for (int m = 0; m < 2; ++m) {
            EXPECT_EQ(std::memcmp(&r->morphTarget[m].verts[v], &g->morphTarget[m].verts[v], 12), 0);
            EXPECT_EQ(std::memcmp(&r->morphTarget[m].normals[v], &g->morphTarget[m].normals[v], 12), 0);
        }
    }
    for (int m = 0; m < 2; ++m)
        EXPECT_EQ(std::memcmp(&r->morphTarget[m].boundingSphere, &g->morphTarget[m].boundingSphere, 16), 0);
    // Eight bytes cover the whole triangle: three 16-bit vertex indices and the 16-bit material
    // index.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&r->triangles[i], &g->triangles[i], 8), 0) << "triangle " << i;
    ASSERT_EQ(r->matList.numMaterials, 2);
    const RwMaterial* plain = r->matList.materials[1];
    EXPECT_EQ(plain->color.alpha, 128);
    EXPECT_EQ(plain->surfaceProps.specular, 0.25f);
    EXPECT_EQ(plain->texture, nullptr);
    ASSERT_NE(r->matList.materials[0]->texture, nullptr);
    EXPECT_STREQ(rwNamedTextureGetName(r->matList.materials[0]->texture), "bricks");
    EXPECT_STREQ(rwNamedTextureGetMaskName(r->matList.materials[0]->texture), "bricksmask");
    // The mesh header came from the bin-mesh data, not from a rebuild.
    ASSERT_NE(r->mesh, nullptr);
    ASSERT_EQ(r->mesh->numMeshes, g->mesh->numMeshes);
    EXPECT_EQ(r->mesh->totalIndicesInMesh, g->mesh->totalIndicesInMesh);
    for (int m = 0; m < g->mesh->numMeshes; ++m) {
        const RwMesh& a = RwMeshHeaderGetMeshes(g->mesh)[m];
        const RwMesh& b = RwMeshHeaderGetMeshes(r->mesh)[m];
        ASSERT_EQ(a.numIndices, b.numIndices);
        // Indices take 16 bits in memory, hence two bytes for each.
        EXPECT_EQ(std::memcmp(a.indices, b.indices, 2 * a.numIndices), 0);
        // The two geometries hold different material objects, so pointers cannot be compared. The
        // position in the respective list must match instead.
        EXPECT_EQ(RwMaterialListFindMaterialIndex(&g->matList, a.material),
                  RwMaterialListFindMaterialIndex(&r->matList, b.material));
    }
    RwGeometryDestroy(r);
    RwGeometryDestroy(g);
    // The creator's texture reference is given up last, after both geometries have let go of their
    // materials.
    RwMaterialGetTextureFunctions()->destroy(texture);
    EXPECT_EQ(Live().materials, 0);
}

TEST_F(GeometryTest, TrianglesAreStoredVertexOneFirst) {
    // Format 0 has neither colours nor UVs, so the triangle directly follows the struct head, at
    // byte 12 + 12 + 16 = 40. Vertices 1, 2, 3 and material 0 are all different, so the stored
    // order 2, 1, 0, 3 is unambiguous.
    RwGeometry* g = RwGeometryCreate(4, 1, 0);
    RwMaterial* m = RwMaterialCreate();
    RwGeometryTriangleSetVertices(g, &g->triangles[0], 1, 2, 3);
    RwGeometryTriangleSetMaterial(g, &g->triangles[0], m);
    const std::vector<uint8_t> bytes = WriteGeometry(g);
    // Geometry header, struct header, 16-byte struct head, then the triangle.
    const uint8_t* tri = bytes.data() + 12 + 12 + 16;
    EXPECT_EQ(ReadU16(tri), 2) << "vertex 1";
    EXPECT_EQ(ReadU16(tri + 2), 1) << "vertex 0";
    EXPECT_EQ(ReadU16(tri + 4), 0) << "material";
    EXPECT_EQ(ReadU16(tri + 6), 3) << "vertex 2";
    RwMaterialDestroy(m);
    RwGeometryDestroy(g);
}

TEST_F(GeometryTest, WithoutVerticesNoArraysAreStored) {
    RwGeometry* g = RwGeometryCreate(0, 5, rwGEOMFLAGPRELIT | rwGEOMFLAGONETEXSET);
    const std::vector<uint8_t> bytes = WriteGeometry(g);
    // Offset 12 skips the geometry header and 4 more the struct's type, which leads to its length
    // field. Five stored triangles would add 40 bytes to the 40 expected here; only their count in
    // the head survives.
    EXPECT_EQ(ReadU32(bytes.data() + 12 + 4), 16u + 24u) << "struct: head and one morph-target record";
    RwGeometry* r = ReadGeometry(bytes);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->numTriangles, 5);
    EXPECT_EQ(r->numVertices, 0);
    RwGeometryDestroy(r);
    RwGeometryDestroy(g);
}

TEST_F(GeometryTest, EmptyGeometryHasItsRadiusAndAHeader) {
    RwGeometry* g = RwGeometryCreateEmpty(2.5f);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->morphTarget[0].boundingSphere.radius, 2.5f);
    // The header is there without a call to RwGeometryUnlock. It is the empty one, so code that
    // looks at the mesh header meets zero meshes instead of a null pointer.
    ASSERT_NE(g->mesh, nullptr);
    EXPECT_TRUE(RwMeshHeaderIsEmptyHeader(g->mesh));
    RwGeometryDestroy(g);
}

}  // namespace

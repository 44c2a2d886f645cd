/*
 * Checks that clumps survive being written, read, cloned, walked, rendered and destroyed, mostly
 * on a model built in memory, turned into bytes and read back. Small helpers copy a clump's lists
 * into vectors, and the tests index these by the newest-first order of the walks. Other helpers
 * find chunks in a written file, so that the bad-file test can damage one field at a time. Many
 * tests end by comparing Live() with an empty or earlier count, so the clumps have to be destroyed
 * before that point. The render and pipeline callbacks get no user pointer and report through
 * globals that are reset before use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/clump_writer.h"
#include "engine/core/rw_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world_error.h"
#include "support/model_builder.h"
#include "model_fixture.h"

namespace {

class ClumpTest : public ::testing::Test {
protected:
    // The engine is already started or not when the member is constructed; a fatal failure here
    // keeps the test body from running without it.
    void SetUp() override { ASSERT_TRUE(engine.started); }
    ModelEngine engine;
};

// Copies the list out through the callback's data pointer, so a test can index atomics and even
// destroy them later without a walk in progress. Index 0 is the atomic added last.
std::vector<RwAtomic*> Atomics(RwClump* clump) {
    std::vector<RwAtomic*> out;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* d) {
            static_cast<std::vector<RwAtomic*>*>(d)->push_back(a);
            // A non-null answer keeps the walk going; returning null here would cut the vector
            // short.
            return a;
        },
        &out);
    return out;
}

std::vector<RwLight*> Lights(RwClump* clump) {
    std::vector<RwLight*> out;
    RwClumpForAllLights(
        clump,
        [](RwLight* l, void* d) {
            static_cast<std::vector<RwLight*>*>(d)->push_back(l);
            return l;
        },
        &out);
    return out;
}

std::vector<RwCamera*> Cameras(RwClump* clump) {
    std::vector<RwCamera*> out;
    RwClumpForAllCameras(
        clump,
        [](RwCamera* c, void* d) {
            static_cast<std::vector<RwCamera*>*>(d)->push_back(c);
            return c;
        },
        &out);
    return out;
}

// The clump's frames in list order with their parents' indices.
struct Frames {
    // Built from the clump's root frame, which lands at index 0. Two hierarchies share no frame
    // pointers, so the tests compare positions in these lists instead.
    explicit Frames(RwClump* clump) { RwFrameListInitialize(&list, RwClumpGetFrame(clump)); }
    ~Frames() { RwFrameListDeinitialize(&list); }
    int IndexOf(const void* frame) const {
        for (int i = 0; i < list.numFrames; ++i)
            if (list.frames[i] == frame) return i;
        // A null pointer gives -1 as well, so the missing parent of a root compares equal between
        // two clumps.
        return -1;
    }
    RwFrameList list;
};

// Compares contents, not pointers. Both geometries need a mesh header, a first morph target with
// vertices and a first UV set, since these are read without a check. A failed ASSERT leaves this
// helper only; the calling test goes on.
void ExpectSameGeometry(const RwGeometry* a, const RwGeometry* b) {
    // The counts have to match first, because the memcmp sizes below come from a alone and would
    // run past a smaller b.
    ASSERT_EQ(a->numVertices, b->numVertices);
    ASSERT_EQ(a->numTriangles, b->numTriangles);
    EXPECT_EQ(a->flags, b->flags);
    // Bytes per element: 8 for a triangle (three vertex indices and a material index of 16 bits),
    // 12 for a position of three floats, 8 for a UV pair.
    EXPECT_EQ(std::memcmp(a->triangles, b->triangles, 8 * (size_t)a->numTriangles), 0);
    EXPECT_EQ(std::memcmp(a->morphTarget[0].verts, b->morphTarget[0].verts, 12 * (size_t)a->numVertices), 0);
    EXPECT_EQ(std::memcmp(a->texCoords[0], b->texCoords[0], 8 * (size_t)a->numVertices), 0);
    ASSERT_EQ(a->matList.numMaterials, b->matList.numMaterials);
    for (int m = 0; m < a->matList.numMaterials; ++m) {
        const RwMaterial* ma = a->matList.materials[m];
        const RwMaterial* mb = b->matList.materials[m];
        EXPECT_EQ(std::memcmp(&ma->color, &mb->color, 4), 0);
        // Either both materials have a texture or neither has; this must be fatal, as the name
        // lookup below would otherwise be handed a null texture.
        ASSERT_EQ(ma->texture == nullptr, mb->texture == nullptr);
        if (ma->texture) {
            EXPECT_STREQ(rwNamedTextureGetName(ma->texture), rwNamedTextureGetName(mb->texture));
        }
    }
    ASSERT_EQ(a->mesh->numMeshes, b->mesh->numMeshes);
    EXPECT_EQ(a->mesh->flags, b->mesh->flags);
    for (int m = 0; m < a->mesh->numMeshes; ++m) {
        const RwMesh& x = RwMeshHeaderGetMeshes(a->mesh)[m];
        const RwMesh& y = RwMeshHeaderGetMeshes(b->mesh)[m];
        ASSERT_EQ(x.numIndices, y.numIndices);
        // Indices are 16 bits wide, hence two bytes each. Their order matters too, as in a strip
        // it decides the triangles.
        EXPECT_EQ(std::memcmp(x.indices, y.indices, 2 * x.numIndices), 0);
    }
}

// The full round trip: the source stays alive beside the copy so that frames, atomics, geometry,
// the light and the camera can be compared pairwise.
TEST_F(ClumpTest, ModelFileReadsBackFieldForField) {
    RwClump* source = MakeModelClump();
    const std::vector<uint8_t> bytes = WriteClumpFile(source);
    RwClump* clump = ReadClumpFile(bytes);
    ASSERT_NE(clump, nullptr);
    {
        // The inner scope gives the two frame lists back before the clumps and their frames are
        // destroyed and Live() is checked.
        Frames a(source), b(clump);
        ASSERT_EQ(a.list.numFrames, 4);
        ASSERT_EQ(b.list.numFrames, 4);
        for (int i = 0; i < 4; ++i) {
            // Parents are compared by list index, which checks the shape of the hierarchy; the
            // root yields -1 on both sides.
            EXPECT_EQ(a.IndexOf(RwFrameGetParent(a.list.frames[i])), b.IndexOf(RwFrameGetParent(b.list.frames[i])));
            EXPECT_EQ(std::memcmp(&a.list.frames[i]->modelling.pos, &b.list.frames[i]->modelling.pos, 12), 0);
            EXPECT_EQ(std::memcmp(&a.list.frames[i]->modelling.right, &b.list.frames[i]->modelling.right, 12), 0);
        }
        // Reading keeps the list order, so entry i of one vector matches entry i of the other.
        const std::vector<RwAtomic*> sa = Atomics(source), ra = Atomics(clump);
        ASSERT_EQ(ra.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(a.IndexOf(RwAtomicGetFrame(sa[i])), b.IndexOf(RwAtomicGetFrame(ra[i]))) << "atomic " << i;
            EXPECT_EQ(RwAtomicGetFlags(sa[i]), RwAtomicGetFlags(ra[i]));
            EXPECT_EQ(RwAtomicGetClump(ra[i]), clump);
            // Sixteen bytes are the whole sphere: three floats of centre and one of radius.
            EXPECT_EQ(std::memcmp(&sa[i]->boundingSphere, &ra[i]->boundingSphere, 16), 0);
            ExpectSameGeometry(sa[i]->geometry, ra[i]->geometry);
        }
        // Walked newest first: G2 on B, then G1 on C and G1 on A sharing one geometry.
        EXPECT_EQ(ra[1]->geometry, ra[2]->geometry);
        EXPECT_NE(ra[0]->geometry, ra[1]->geometry);
        EXPECT_EQ(ra[1]->geometry->refCount, 2) << "one reference per atomic";
        EXPECT_EQ(ra[0]->geometry->refCount, 1);
        EXPECT_EQ(ra[0]->geometry->mesh->flags, rwMESHHEADERTRISTRIP);

        const std::vector<RwLight*> lights = Lights(clump);
        ASSERT_EQ(lights.size(), 1u);
        const RwLight* l = lights[0];
        EXPECT_EQ(RwLightGetType(l), rwLIGHTPOINT);
        EXPECT_EQ(l->radius, 5.0f);
        EXPECT_EQ(l->color.green, 0.5f);
        EXPECT_EQ(l->color.alpha, 1.0f);
        EXPECT_EQ(l->object.object.flags, rwLIGHTFLAGATOMICS);
        // Masked, because the private flags may carry other bits that this test does not care
        // about.
        EXPECT_EQ(l->object.object.privateFlags & rwLIGHTPRIVATEGREY, rwLIGHTPRIVATEGREY);
        EXPECT_EQ(b.IndexOf(RwLightGetFrame(l)), a.IndexOf(RwLightGetFrame(Lights(source)[0])));
        EXPECT_EQ(RwLightGetClump(l), clump);

        const std::vector<RwCamera*> cameras = Cameras(clump);
        ASSERT_EQ(cameras.size(), 1u);
        // Index 0 is the root of the read clump, so the camera hangs directly on it.
        EXPECT_EQ(b.IndexOf(cameras[0]->object.object.parent), 0);
        EXPECT_EQ(cameras[0]->farPlane, 250.0f);
        EXPECT_EQ(RwCameraGetClump(cameras[0]), clump);
    }
    RwClumpDestroy(clump);
    RwClumpDestroy(source);
    EXPECT_EQ(Live(), LiveObjects{}) << "destroying the clumps frees every object they held";
}

// A plugin that made an object's pipeline: it takes the object back when the object's
// render-plugin record names it.
constexpr RwUInt32 kPipelineMaker = 0x7E31;
// Holds pairs of object and pipeline data in the order the callbacks ran. It is global because the
// rights callbacks have no parameter for a test's own pointer.
struct RightsSeen {
    std::vector<std::pair<void*, RwUInt32>> atomics, materials;
} g_rightsSeen;

// Runs as one of the engine's attach functions. It clears the record, then registers a plugin with
// no data of its own on atomics and materials, since the rights callbacks are set under that
// plugin id. A negative result stops the chain and reports failure.
RwBool AttachPipelineMaker(void) {
    g_rightsSeen = {};
    // Captures nothing, so it converts to the plain function pointer the registration takes. It
    // records the object and leaves its pipeline alone.
    auto atomic = [](void* object, RwInt32, RwInt32, RwUInt32 extra) -> RwBool {
        g_rightsSeen.atomics.push_back({object, extra});
        return TRUE;
    };
    auto material = [](void* object, RwInt32, RwInt32, RwUInt32 extra) -> RwBool {
        g_rightsSeen.materials.push_back({object, extra});
        return TRUE;
    };
    return RwAtomicRegisterPlugin(0, kPipelineMaker, nullptr, nullptr, nullptr) >= 0 &&
           RwAtomicSetStreamRightsCallBack(kPipelineMaker, atomic) >= 0 &&
           RwMaterialRegisterPlugin(0, kPipelineMaker, nullptr, nullptr, nullptr) >= 0 &&
           RwMaterialSetStreamRightsCallBack(kPipelineMaker, material) >= 0;
}

// The offset of the first sub-chunk of the given type after from, or npos.
size_t FindSubChunk(const std::vector<uint8_t>& bytes, size_t from, uint32_t type, uint32_t length) {
    // Steps byte by byte and not chunk by chunk, so it finds nested chunks without parsing their
    // containers. Asking for the length as well as the type makes a chance match in other data
    // less likely. Input under 12 bytes gives npos at once.
    for (size_t at = from; at + 12 <= bytes.size(); ++at)
        if (ReadU32(&bytes[at]) == type && ReadU32(&bytes[at + 4]) == length) return at;
    return std::string::npos;
}

// Starts its own engine instead of using the fixture, because the pipeline maker has to be in the
// attach list when the engine starts.
TEST(ClumpRights, PipelinesNamingTheirMakerAreWrittenAndHandedBackOnReading) {
    TestEngine engine({RwModelPluginAttach, AttachLiveCounters, AttachPipelineMaker});
    ASSERT_TRUE(engine.started);
    RwClump* source = MakeModelClump();
    const std::vector<RwAtomic*> atomics = Atomics(source);
    ASSERT_EQ(atomics.size(), 3u);
    RwAtomic* piped = atomics[0];  // G2 on B, alone on its geometry
    RwMaterial* material = piped->geometry->matList.materials[0];
    // These pipelines live on the stack and are only labels: the writer needs their plugin id and
    // data, and nothing is rendered with them.
    RwPipeline atomicPipeline = {}, materialPipeline = {}, anonymous = {};
    atomicPipeline.pluginId = kPipelineMaker;
    atomicPipeline.pluginData = 7;
    materialPipeline.pluginId = kPipelineMaker;
    materialPipeline.pluginData = 9;
    anonymous.pluginData = 5;  // made by no plugin: nothing to record
    piped->pipeline = &atomicPipeline;
    material->pipeline = &materialPipeline;
    atomics[1]->pipeline = &anonymous;

    const std::vector<uint8_t> bytes = WriteClumpFile(source);
    // A record is a 12-byte header followed by two words, the plugin id at +12 and the data at
    // +16, so it ends at +20. The next search starts there to avoid finding the same record again.
    const size_t record = FindSubChunk(bytes, 0, rwCHUNKRIGHTS, 8);
    ASSERT_NE(record, std::string::npos);
    EXPECT_EQ(ReadU32(&bytes[record + 12]), kPipelineMaker);
    EXPECT_EQ(ReadU32(&bytes[record + 16]), 9u) << "the material's record comes with the geometry list";
    const size_t second = FindSubChunk(bytes, record + 20, rwCHUNKRIGHTS, 8);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(ReadU32(&bytes[second + 16]), 7u);
    EXPECT_EQ(FindSubChunk(bytes, second + 20, rwCHUNKRIGHTS, 8), std::string::npos) << "one record per pipeline";

    RwClump* clump = ReadClumpFile(bytes);
    ASSERT_NE(clump, nullptr);
    // The piped atomic was first in the source's walk, and reading keeps that order, so it is
    // first here too.
    RwAtomic* read = Atomics(clump)[0];
    using Seen = std::vector<std::pair<void*, RwUInt32>>;
    EXPECT_EQ(g_rightsSeen.atomics, (Seen{{read, 7u}}));
    EXPECT_EQ(g_rightsSeen.materials, (Seen{{read->geometry->matList.materials[0], 9u}}));

    // The pipelines are locals of this test, so the source lets go of them before it is destroyed.
    // The read clump never got them, as the callbacks only record.
    for (RwAtomic* a : atomics)
        a->pipeline = nullptr;
    material->pipeline = nullptr;
    RwClumpDestroy(clump);
    RwClumpDestroy(source);
}

// With inline geometry the shared G1 is written once for each of its two atomics, so reading gives
// three geometries with one reference each, where the list form gives two geometries.
TEST_F(ClumpTest, AtomicsCarryTheirGeometryWhenTheListIsEmpty) {
    RwClump* source = MakeModelClump();
    RwClump* clump = ReadClumpFile(WriteClumpFile(source, true));
    ASSERT_NE(clump, nullptr);
    const std::vector<RwAtomic*> atomics = Atomics(clump);
    ASSERT_EQ(atomics.size(), 3u);
    EXPECT_NE(atomics[1]->geometry, atomics[2]->geometry) << "each atomic owns its geometry alone";
    for (RwAtomic* a : atomics)
        EXPECT_EQ(a->geometry->refCount, 1);
    RwClumpDestroy(clump);
    RwClumpDestroy(source);
    EXPECT_EQ(Live(), LiveObjects{});
}

// Reads bytes that the engine's writers did not produce, so a mistake made alike in reader and
// writer cannot cancel out as it could in a round trip.
TEST_F(ClumpTest, ReadsAModelAssembledFromTheLayouts) {
    RwClump* clump = ReadClumpFile(HandMadeModelFile());
    ASSERT_NE(clump, nullptr);
    RwFrame* root = RwClumpGetFrame(clump);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->modelling.pos.y, 2.0f);
    const std::vector<RwAtomic*> atomics = Atomics(clump);
    ASSERT_EQ(atomics.size(), 1u);
    const RwAtomic* a = atomics[0];
    EXPECT_EQ(RwAtomicGetFrame(a), root);
    EXPECT_EQ(RwAtomicGetFlags(a), rwATOMICFLAGCOLLIDE | rwATOMICFLAGRENDER);
    const RwGeometry* g = a->geometry;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->flags, 0x08u | 0x04u | 0x20u);
    EXPECT_EQ(g->numTexCoordSets, 1);
    EXPECT_EQ(g->preLitLum[2].blue, 32);
    EXPECT_EQ(g->preLitLum[1].alpha, 41);
    EXPECT_EQ(g->texCoords[0][1].v, 0.25f);
    EXPECT_EQ(g->triangles[0].vertIndex[0], 0);
    EXPECT_EQ(g->triangles[0].vertIndex[1], 1);
    EXPECT_EQ(g->triangles[0].vertIndex[2], 2);
    EXPECT_EQ(g->triangles[0].matIndex, 0);
    EXPECT_EQ(g->morphTarget[0].boundingSphere.radius, 2.0f);
    EXPECT_EQ(g->morphTarget[0].verts[0].x, -1.0f);
    EXPECT_EQ(g->morphTarget[0].verts[2].y, 1.0f);
    EXPECT_EQ(g->morphTarget[0].normals, nullptr);
    ASSERT_EQ(g->matList.numMaterials, 1);
    const RwMaterial* m = g->matList.materials[0];
    EXPECT_EQ(m->color.green, 100);
    EXPECT_EQ(m->surfaceProps.ambient, 1.0f);
    EXPECT_EQ(m->surfaceProps.specular, 0.5f);
    EXPECT_EQ(m->surfaceProps.diffuse, 0.25f);
    // The material list holds the one reference; the mesh points at the same material without
    // adding to the count.
    EXPECT_EQ(m->refCount, 1);
    ASSERT_EQ(g->mesh->numMeshes, 1);
    EXPECT_EQ(RwMeshHeaderGetMeshes(g->mesh)[0].material, m);
    EXPECT_EQ(RwMeshHeaderGetMeshes(g->mesh)[0].indices[2], 2);
    // The engine's writers reproduce the assembled geometry byte for byte.
    const std::vector<uint8_t> file = HandMadeModelFile();
    const std::vector<uint8_t> written = Written([g](RwStream* s) { RwGeometryStreamWrite(g, s); });
    // Adds up to 160: 12 for the clump header, 24 for its struct with three counts, 96 for a frame
    // list with one 56-byte frame, then 28 for the geometry list header, its struct header and the
    // count. The geometry chunk starts there.
    const size_t at = 12 + 24 + (12 + 12 + 4 + 56 + 12) + 12 + 12 + 4;  // clump, struct, frame list, list struct
    // Keeps the memcmp inside the file should the writer produce more bytes than expected.
    ASSERT_LE(at + written.size(), file.size());
    EXPECT_EQ(std::memcmp(file.data() + at, written.data(), written.size()), 0);
    RwClumpDestroy(clump);
}

// Offsets of chunk headers of a type, in file order, descending into containers.
void FindChunks(const std::vector<uint8_t>& b, size_t begin, size_t end, uint32_t type, std::vector<size_t>& out) {
    // Types whose payload is itself a run of chunks. Other chunks are stepped over whole, since
    // their raw data would be misread as headers.
    static const uint32_t containers[] = {0x10, 0x0E, 0x1A, 0x0F, 0x08, 0x07, 0x14, 0x03, 0x12, 0x06};
    // A header takes 12 bytes and its length leaves the header out, so the next sibling is at
    // begin + 12 + len. A container is recorded before its children, which gives file order.
    // Lengths are followed as they stand, so the input must be well formed.
    while (begin + 12 <= end) {
        const uint32_t t = ReadU32(&b[begin]), len = ReadU32(&b[begin + 4]);
        if (t == type) out.push_back(begin);
        if (std::find(std::begin(containers), std::end(containers), t) != std::end(containers))
            FindChunks(b, begin + 12, begin + 12 + len, type, out);
        begin += 12 + len;
    }
}
// Counts from zero. A missing chunk is a non-fatal failure with offset 0 as the answer, since a
// fatal ASSERT cannot be used in a function that returns a value.
size_t Nth(const std::vector<uint8_t>& b, uint32_t type, size_t n) {
    std::vector<size_t> found;
    FindChunks(b, 0, b.size(), type, found);
    EXPECT_GT(found.size(), n) << "chunk type " << type;
    return found.size() > n ? found[n] : 0;
}

// Damages a good file one field at a time, then cuts it at each length. Each time the reader must
// return null, set an error and leave the live counts as they were.
TEST_F(ClumpTest, BadModelFilesFailCleanly) {
    RwClump* source = MakeModelClump();
    const std::vector<uint8_t> good = WriteClumpFile(source);
    // Struct payload offsets: the n-th chunk of a type, its first child (a struct) + 24.
    const size_t clumpStruct = 24, frameStruct = Nth(good, 0x0E, 0) + 24, listStruct = Nth(good, 0x1A, 0) + 24;
    const size_t geometryStruct = Nth(good, 0x0F, 0) + 24, matListStruct = Nth(good, 0x08, 0) + 24;
    // The mesh chunk has no inner struct, so its payload follows the header directly. The patches
    // use the mesh count at +4, and the first mesh's material at +16 and first index at +20.
    const size_t atomicStruct = Nth(good, 0x14, 0) + 24, binMesh = Nth(good, 0x50E, 0) + 12;
    const size_t lightStruct = Nth(good, 0x12, 0) - 16;  // the frame-index struct before the light
    // The last atomic in the walk uses G1, whose vertex count is needed for the next offset. The
    // pointer dangles once the source is destroyed, so the offset is worked out before that.
    const RwGeometry* g1 = Atomics(source)[2]->geometry;
    // Four words come first, then 8 bytes of UV per vertex, then the triangles. With nine vertices
    // the first triangle would be at 16 + 72 = 88 from the struct's payload.
    const size_t triangles = geometryStruct + 16 + 8 * (size_t)g1->numVertices;
    // Nothing else is alive while the bad files are read, so memory a failed read touches
    // after freeing it is caught by the sanitizer build.
    RwClumpDestroy(source);
    const LiveObjects before = Live();
    // Offsets count from the start of the file. A frame record is 56 bytes after a 4-byte count,
    // with the parent index at +48, so frame 2's parent is at 4 + 112 + 48 = 164; 0xFFFFFFFF there
    // is -1, no parent. The triangle count 0x10000000 times 8 bytes is 2^31, too big for a signed
    // 32-bit size, and 70000 vertices are more than a 16-bit index can reach.
    struct Patch {
        const char* what;
        size_t offset;
        uint32_t value;
        // Triangle fields are 16 bits wide; a 32-bit write would change the neighbouring field
        // too, and the file would then have two faults.
        bool half;  // write a u16
    } patches[] = {
        {"more atomics than the file holds", clumpStruct, 4, false},
        {"a light count past the data", clumpStruct + 4, 0x7FFFFFFF, false},
        {"a negative camera count", clumpStruct + 8, 0xFFFFFFFF, false},
        {"a frame count past the frame list", frameStruct, 1000, false},
        {"a second root frame with a child", frameStruct + 4 + 56 * 2 + 48, 0xFFFFFFFF, false},
        {"a last frame made a root", frameStruct + 4 + 56 * 3 + 48, 0xFFFFFFFF, false},
        {"a geometry count past the list", listStruct, 1000000, false},
        {"a triangle count past the struct", geometryStruct + 4, 0x10000000, false},
        {"a vertex count past the limit", geometryStruct + 8, 70000, false},
        {"a morph-target count past the struct", geometryStruct + 12, 1000, false},
        {"no morph targets", geometryStruct + 12, 0, false},
        {"nine UV sets", geometryStruct, 9u << 16 | rwGEOMFLAGONETEXSET, false},
        {"a triangle vertex past the vertex count", triangles, 200, true},
        {"a triangle material past the material list", triangles + 4, 9, true},
        {"a material count past the struct", matListStruct, 5000, false},
        {"a material index naming a later entry", matListStruct + 4, 1, false},
        {"a mesh index past the vertex count", binMesh + 20, 99, false},
        {"a mesh material past the material list", binMesh + 16, 7, false},
        {"a mesh count past the data", binMesh + 4, 3, false},
        {"an atomic frame index past the frames", atomicStruct, 50, false},
        {"a negative atomic frame index", atomicStruct, 0xFFFFFFFF, false},
        {"an atomic geometry index past the list", atomicStruct + 4, 7, false},
        {"a light frame index past the frames", lightStruct, 9, false},
        {"a struct version outside the window", clumpStruct - 4, 0x0310, false},
    };
    for (const Patch& p : patches) {
        // Starts from the good bytes again, so that a failure belongs to this one patch.
        std::vector<uint8_t> bad = good;
        // Fatal, because a wrongly computed offset would make the write below run past the vector.
        ASSERT_LT(p.offset + 4, bad.size()) << p.what;
        if (p.half)
            WriteU16(&bad[p.offset], (uint16_t)p.value);
        else
            WriteU32(&bad[p.offset], p.value);
        EXPECT_EQ(ReadClumpFile(bad), nullptr) << p.what;
        EXPECT_NE(TakeError().errorCode, rwERRORNONE) << p.what;
        EXPECT_EQ(Live(), before) << p.what << ": nothing half-made is left";
    }
    // Every prefix of the file, with the outer length left as it was.
    for (size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + (long)n);
        EXPECT_EQ(ReadClumpFile(cut), nullptr) << n << " bytes";
        EXPECT_NE(TakeError().errorCode, rwERRORNONE) << n << " bytes";
        // Fatal, unlike the checks above: after one leak the counts would differ from the baseline
        // for the remaining lengths too.
        ASSERT_EQ(Live(), before) << "truncated at " << n;
    }
}

TEST_F(ClumpTest, WalksVisitNewestFirstAndMayDestroy) {
    RwClump* clump = RwClumpCreate();
    RwAtomic* made[3];
    for (RwAtomic*& a : made) {
        a = RwAtomicCreate();
        RwClumpAddAtomic(clump, a);
    }
    // Adding puts an atomic at the head of the list, so the walk meets them in reverse order of
    // creation.
    EXPECT_EQ(Atomics(clump), (std::vector<RwAtomic*>{made[2], made[1], made[0]}));
    EXPECT_EQ(RwClumpGetNumAtomics(clump), 3);
    int visited = 0;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* d) -> RwAtomic* {
            ++*static_cast<int*>(d);
            // The second call answers null, so the counter stops at 2 although three atomics are
            // linked; the call that ends the walk is counted as well.
            return *static_cast<int*>(d) == 2 ? nullptr : a;
        },
        &visited);
    EXPECT_EQ(visited, 2) << "a null answer ends the walk";
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* d) {
            // Unlinked first, so that the clump's list never points to a destroyed atomic. The
            // walk has to know the next atomic before it calls back, because this one is gone on
            // return.
            RwClumpRemoveAtomic(static_cast<RwClump*>(d), a);
            RwAtomicDestroy(a);
            // The pointer no longer leads to an atomic; it serves only as the non-null answer that
            // continues the walk.
            return a;
        },
        clump);
    EXPECT_EQ(RwClumpGetNumAtomics(clump), 0);
    RwClumpDestroy(clump);
    EXPECT_EQ(Live(), LiveObjects{});
}

// A clone gets frames and atomics of its own but shares the geometries, so the test checks for new
// frames, equal positions and higher reference counts.
TEST_F(ClumpTest, CloneHangsCopiesOnTheClonedFrames) {
    RwClump* source = MakeModelClump();
    RwClump* clone = RwClumpClone(source);
    ASSERT_NE(clone, nullptr);
    const std::vector<RwAtomic*> sa = Atomics(source), ca = Atomics(clone);
    ASSERT_EQ(ca.size(), 3u);
    Frames fs(source);
    for (size_t i = 0; i < 3; ++i) {
        // The source is walked newest first and each copy goes to the head of the clone's list.
        // Source order G2, G1, G1 thus becomes G1, G1, G2, and source atomic 0 pairs with copy 2.
        const RwAtomic* copy = ca[2 - i];  // the clone's list runs the other way
        const RwV3d& at = RwFrameGetWorldMatrix(RwAtomicGetFrame(sa[i]))->pos;
        const RwV3d& copyAt = RwFrameGetWorldMatrix(RwAtomicGetFrame(copy))->pos;
        EXPECT_NE(RwAtomicGetFrame(copy), RwAtomicGetFrame(sa[i]));
        EXPECT_EQ(RwFrameGetRoot(RwAtomicGetFrame(copy)), RwClumpGetFrame(clone)) << "on the cloned hierarchy";
        EXPECT_EQ(std::memcmp(&at, &copyAt, sizeof(at)), 0) << "atomic " << i << " at the same place";
        EXPECT_EQ(copy->geometry, sa[i]->geometry);
        EXPECT_EQ(RwAtomicGetFlags(copy), RwAtomicGetFlags(sa[i]));
    }
    EXPECT_EQ(sa[1]->geometry->refCount, 4) << "two source atomics and two copies";
    EXPECT_TRUE(Lights(clone).empty()) << "lights are not cloned";
    // Checks the source after cloning: a frame whose root still led into the clone would fail
    // here.
    for (int i = 0; i < fs.list.numFrames; ++i)
        EXPECT_EQ(RwFrameGetRoot(fs.list.frames[i]), fs.list.frames[0]) << "source roots restored";
    RwClumpDestroy(clone);
    RwClumpDestroy(source);
    EXPECT_EQ(Live(), LiveObjects{});
}

TEST_F(ClumpTest, CloneOfAnAtomicWithoutFrameLeavesNothing) {
    RwClump* source = MakeModelClump();
    RwAtomic* loose = RwAtomicCreate();
    RwClumpAddAtomic(source, loose);
    // Taken after the loose atomic is added, so the count covers the source in full and any frame
    // or atomic left over from the failed clone shows up as a difference.
    const LiveObjects before = Live();
    EXPECT_EQ(RwClumpClone(source), nullptr);
    const RwError err = TakeError();
    EXPECT_EQ(err.pluginID, rwERROROWNERWORLD);
    EXPECT_EQ(err.errorCode, rwERRORATOMICNOFRAME);
    EXPECT_EQ(Live(), before);
    Frames fs(source);
    for (int i = 0; i < fs.list.numFrames; ++i)
        EXPECT_EQ(RwFrameGetRoot(fs.list.frames[i]), fs.list.frames[0]);
    RwClumpDestroy(source);
}

TEST_F(ClumpTest, WorldBoundingSphereFollowsTheFrameScale) {
    RwClump* clump = MakeModelClump();
    RwAtomic* onB = Atomics(clump)[0];
    // Brings the world matrices up to date first, as the world spheres are derived from them.
    RwFrameSyncDirty();
    const RwSphere* world = RwAtomicGetWorldBoundingSphere(onB);
    EXPECT_FLOAT_EQ(world->radius, 2.0f * onB->boundingSphere.radius) << "scale 2 along x doubles the radius";
    // The frame moves the sphere by 4 along y and does not scale that axis, so the local centre is
    // added unchanged.
    EXPECT_FLOAT_EQ(world->center.y, 4.0f + onB->boundingSphere.center.y);
    RwAtomic* onA = Atomics(clump)[2];
    EXPECT_FLOAT_EQ(RwAtomicGetWorldBoundingSphere(onA)->radius, onA->boundingSphere.radius);

    // A copy and not a reference, since the call below could overwrite the sphere inside the
    // atomic.
    const RwSphere kept = onB->boundingSphere;
    RwAtomicSetGeometry(onB, Atomics(clump)[1]->geometry, 1);
    EXPECT_EQ(std::memcmp(&onB->boundingSphere, &kept, sizeof(kept)), 0) << "flag bit 0 keeps the sphere";
    RwClumpDestroy(clump);
}

int g_rendered = 0;
RwAtomic* CountRender(RwAtomic* a) {
    ++g_rendered;
    return a;
}
// Counts before failing, so a test can tell an atomic that failed to draw from one that was
// skipped.
RwAtomic* FailRender(RwAtomic*) {
    ++g_rendered;
    return nullptr;
}

TEST_F(ClumpTest, RenderTriesEveryAtomicAndReportsAFailure) {
    RwClump* clump = MakeModelClump();
    const std::vector<RwAtomic*> atomics = Atomics(clump);
    for (RwAtomic* a : atomics)
        RwAtomicSetRenderCallBack(a, CountRender);
    // Sets the render flag without the collision flag; the count of 3 below shows that rendering
    // does not need the latter.
    RwAtomicSetFlags(atomics[0], rwATOMICFLAGRENDER);
    g_rendered = 0;
    EXPECT_EQ(RwClumpRender(clump), clump);
    EXPECT_EQ(g_rendered, 3);
    // The failing atomic is the middle one, so a count of 3 proves that the loop went on after the
    // failure. This differs from RwClumpForAllAtomics, where a null answer ends the walk.
    RwAtomicSetRenderCallBack(atomics[1], FailRender);
    g_rendered = 0;
    EXPECT_EQ(RwClumpRender(clump), nullptr);
    EXPECT_EQ(g_rendered, 3) << "the third atomic is still drawn";
    // Drops the render flag from the last atomic. The two calls left are atomics 0 and 1, the
    // failing one included.
    RwAtomicSetFlags(atomics[2], rwATOMICFLAGCOLLIDE);
    g_rendered = 0;
    RwClumpRender(clump);
    EXPECT_EQ(g_rendered, 2) << "atomics without the render flag are skipped";
    RwClumpDestroy(clump);
}

TEST(ClumpModule, ObjectsLeftAtCloseAreDestroyed) {
    {
        // Lives in an inner scope so that the engine closes at the brace and the counters can be
        // read afterwards.
        ModelEngine engine;
        ASSERT_TRUE(engine.started);
        MakeModelClump();  // left for the modules to destroy: lights go before their clump
        // The atomic and the light belong to no clump and have no frame, so destroying the
        // leftover clump cannot reach them; they have to be destroyed on their own.
        RwAtomicCreate();
        RwLightCreate(rwLIGHTAMBIENT);
        // Proves that objects were alive before the close, since the zeros below would mean
        // nothing otherwise.
        EXPECT_NE(Live(), LiveObjects{});
    }
    const LiveObjects live = Live();
    EXPECT_EQ(live.clumps, 0);
    EXPECT_EQ(live.atomics, 0);
    EXPECT_EQ(live.lights, 0);
    EXPECT_EQ(live.frames, 0);
    EXPECT_EQ(live.cameras, 0);
}

}  // namespace

// Instance records: stream plans, index preparation, element contents, refills of
// morphing and locked geometries, and the re-instance list.
#include "engine/world/d3d9/rw_d3d9_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9_world_fixture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "tests/support/scoped.h"

namespace {

// With positions this makes four elements per vertex: 12 bytes of position, 4 or 12 of normal, 4
// of colour and 8 of UVs.
constexpr RwUInt32 kQuadFormat = rwGEOMFLAGNORMALS | rwGEOMFLAGPRELIT | rwGEOMFLAGONETEXSET;

// Reports success without writing a vertex, so the index tests can use indices beyond the quad's
// four vertices.
RwBool IndicesOnly(void*, RwD3D9ResEntry*, RwBool) { return TRUE; }

class Instancing : public D3D9WorldTest {
protected:
    // Instances the atomic's geometry into its slot as the atomic pipeline does.
    RwResEntry* Instance(RwAtomic* atomic, RwD3D9AllInOneInstanceCallBack callBack = RwD3D9AtomicInstanceCallBack) {
        // With one morph target the record lives in the geometry and all its atomics can share it.
        // With more, each atomic may stand at a different blend and needs a record of its own, so
        // owner and slot are switched together.
        RwGeometry* g = atomic->geometry;
        const bool shared = g->numMorphTargets == 1;
        return RwD3D9InstanceObject(atomic, shared ? static_cast<void*>(g) : static_cast<void*>(atomic),
                                    rwD3D9OBJECTATOMIC, shared ? &g->repEntry : &atomic->repEntry, g->mesh, callBack,
                                    FALSE);
    }
};

// Reads element (usage, index) of vertex v back to floats.
std::vector<RwReal> ReadElement(RwD3D9ResEntry* data, RwUInt32 usage, RwUInt32 index, RwUInt32 v) {
    // Looks the element up in the vertex declaration, then locks the stream it names and converts
    // that one vertex. An element that is absent or a lock that fails gives an empty vector, which
    // no expected value equals.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT n = MAXD3DDECLLENGTH;
    data->vertexDeclaration->GetDeclaration(elements, &n);
    // The count includes the end marker, which is not an element, hence i + 1.
    for (UINT i = 0; i + 1 < n; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Usage != usage || e.UsageIndex != index) continue;
        const RwD3D9VertexStream& s = data->vertexStream[e.Stream];
        void* p = nullptr;
        // The stream may start part-way into a buffer, so the lock begins at its offset and p
        // already points at vertex 0.
        if (FAILED(s.vertexBuffer->Lock(s.offset, s.stride * data->totalNumVertex, &p, D3DLOCK_READONLY))) break;
        RwReal out[3];
        // Three floats come back whatever the stored type: UVs get 0 as the third, and a colour's
        // alpha is left out.
        RwD3D9DeinstanceFloat3(e.Type, out, static_cast<RwUInt8*>(p) + v * s.stride + e.Offset);
        s.vertexBuffer->Unlock();
        return {out[0], out[1], out[2]};
    }
    return {};
}

// Takes the first element of the usage, whatever its index, and answers D3DDECLTYPE_UNUSED if
// there is none.
RwUInt32 ElementType(RwD3D9ResEntry* data, RwUInt32 usage) {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT n = MAXD3DDECLLENGTH;
    data->vertexDeclaration->GetDeclaration(elements, &n);
    for (UINT i = 0; i + 1 < n; ++i)
        if (elements[i].Usage == usage) return elements[i].Type;
    return D3DDECLTYPE_UNUSED;
}

}  // namespace

TEST_F(Instancing, StreamPlansFollowMorphTargetsUsageAndCaps) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // The cases overwrite the engine's copy of the device caps, so the change is scoped to this
    // test.
    ScopedValue<D3DCAPS9> caps(RwD3D9Globals.caps);
    constexpr RwUInt32 kTL = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    struct PlanCase {
        const char* what;
        RwInt32 morphTargets;
        RwUInt32 usage;
        RwUInt32 devCaps, devCaps2, declTypes;
        // Entries 0 and 1 of these arrays are the two vertex streams; a stride of 0 means the
        // stream has no buffer.
        RwUInt32 stride[2];
        RwUInt8 managed[2];
        RwUInt16 flags[2];
        RwUInt32 useOffsets;
        // Whether the geometry is expected on the re-instance list, which holds for the rows with
        // a dynamic stream.
        bool onList;
    };
    // Strides add up from the elements: 12 + 4 + 4 + 8 = 28 with DEC3N normals, 12 + 12 + 4 + 8 =
    // 36 with float ones, and 28 + 4 = 32 with a tangent. In the flags 0x06 is positions and
    // normals, 0x08 colours and 0x10 UVs, so 0x1E is all four. When the elements are split, stream
    // 0 takes the dynamic ones and stream 1 the static rest: dynamic UVs give strides of 8 and 12
    // + 4 + 4 = 20.
    const PlanCase cases[] = {
        {"one morph target: one managed stream, DEC3N normals",
         1,
         0,
         kTL,
         1,
         D3DDTCAPS_DEC3N,
         {28, 0},
         {1, 0},
         {0x1E, 0},
         0,
         false},
        {"no DEC3N: float normals", 1, 0, kTL, 1, 0, {36, 0}, {1, 0}, {0x1E, 0}, 0, false},
        {"two morph targets: positions and normals dynamic",
         2,
         0,
         kTL,
         1,
         D3DDTCAPS_DEC3N,
         {16, 12},
         {0, 1},
         {0x06, 0x18},
         1,
         true},
        {"two streams without stream offsets: both own buffers",
         2,
         0,
         kTL,
         0,
         D3DDTCAPS_DEC3N,
         {16, 12},
         {0, 0},
         {0x06, 0x18},
         0,
         true},
        {"every element dynamic: the empty static stream is dropped",
         1,
         0xFFF,
         kTL,
         1,
         D3DDTCAPS_DEC3N,
         {28, 0},
         {0, 0},
         {0x1E, 0},
         0,
         true},
        {"dynamic UVs only", 1, 0x010, kTL, 1, D3DDTCAPS_DEC3N, {8, 20}, {0, 1}, {0x10, 0x0E}, 1, true},
        {"no hardware T&L keeps one stream", 2, 0, 0, 1, D3DDTCAPS_DEC3N, {28, 0}, {1, 0}, {0x1E, 0}, 0, false},
        {"tangents add a DEC3N element",
         1,
         rwD3D9USAGETANGENTS,
         kTL,
         1,
         D3DDTCAPS_DEC3N,
         {32, 0},
         {1, 0},
         {0x1E, 0},
         0,
         false},
    };
    for (const PlanCase& c : cases) {
        // Caps and usage flags must be set before Instance, which plans the streams from them.
        RwD3D9Globals.caps.DevCaps = c.devCaps;
        RwD3D9Globals.caps.DevCaps2 = c.devCaps2;
        RwD3D9Globals.caps.DeclTypes = c.declTypes;
        RwGeometry* g = MakeQuadGeometry(kQuadFormat, c.morphTargets);
        ASSERT_NE(g, nullptr);
        RwD3D9GeometrySetUsageFlags(g, c.usage);
        RwAtomic* atomic = MakeAtomic(g);
        RwResEntry* entry = Instance(atomic);
        ASSERT_NE(entry, nullptr) << c.what;
        RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(data->vertexStream[s].stride, c.stride[s]) << c.what << ", stream " << s;
            EXPECT_EQ(data->vertexStream[s].managed, c.managed[s]) << c.what << ", stream " << s;
            EXPECT_EQ(data->vertexStream[s].elementFlags, c.flags[s]) << c.what << ", stream " << s;
            EXPECT_EQ(data->vertexStream[s].vertexBuffer != nullptr, c.stride[s] != 0) << c.what << ", stream " << s;
        }
        EXPECT_EQ(data->useOffsets, c.useOffsets) << c.what;
        EXPECT_EQ(RwD3D9DynamicListContains(g), c.onList) << c.what;
        // A single stream is addressed by vertex number, so its byte offset is turned into
        // vertices: offset 280 at stride 28 would be base vertex 10. With two streams the base
        // stays 0.
        const RwUInt32 base = c.stride[1] == 0 ? data->vertexStream[0].offset / c.stride[0] : 0;
        EXPECT_EQ(RwD3D9ResEntryGetMeshes(data)[0].baseVertex, base) << c.what;
        // DEC3N keeps ten bits per component, steps of about 1/511, so the tangent is compared
        // with a tolerance and not exactly.
        if (c.usage & rwD3D9USAGETANGENTS) {
            EXPECT_EQ(ElementType(data, D3DDECLUSAGE_TANGENT), (RwUInt32)D3DDECLTYPE_DEC3N) << c.what;
            const std::vector<RwReal> t = ReadElement(data, D3DDECLUSAGE_TANGENT, 0, 0);
            ASSERT_EQ(t.size(), 3u);
            EXPECT_NEAR(t[0], 1.0f, 1e-2f) << "u runs along x on the quad";
        }
        DestroyAtomic(atomic);
        RwGeometryDestroy(g);
        // The geometry is gone by now, so g may serve only as an address to look for.
        EXPECT_FALSE(RwD3D9DynamicListContains(g)) << c.what << ": the record's end takes it off the list";
    }
}

TEST_F(Instancing, ElementsHoldTheGeometrysArrays) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(kQuadFormat);
    // One vertex is made different in colour, alpha and UVs, so that a wrong vertex, swapped
    // channels or swapped coordinates would show up below.
    g->preLitLum[2] = {255, 0, 0, 128};
    g->texCoords[0][3] = {0.25f, 0.75f};
    RwAtomic* atomic = MakeAtomic(g);
    RwResEntry* entry = Instance(atomic);
    ASSERT_NE(entry, nullptr);
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    EXPECT_EQ(data->totalNumVertex, 4u);
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 3), (std::vector<RwReal>{1, 1, 0}));
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_NORMAL, 0, 1), (std::vector<RwReal>{0, 0, 1}));
    // Swapped red and blue would read back as (0, 0, 1).
    const std::vector<RwReal> red = ReadElement(data, D3DDECLUSAGE_COLOR, 0, 2);
    EXPECT_EQ(red, (std::vector<RwReal>{1, 0, 0}));
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_TEXCOORD, 0, 3), (std::vector<RwReal>{0.25f, 0.75f, 0}));
    EXPECT_EQ(RwD3D9ResEntryGetMeshes(data)[0].vertexAlpha, 1u) << "one prelit alpha below 255";
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

TEST_F(Instancing, IndexBuffersTakeStripsListsAndUnindexedMeshes) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    struct IndexCase {
        const char* what;
        RwUInt32 flags;
        std::vector<std::vector<RwUInt16>> meshes;
        // The number of real triangles, without the degenerate ones of a strip; the choice between
        // strip and list depends on it.
        RwInt32 numTriangles;
        RwUInt32 primType;
        std::vector<RwUInt16> indices;
        // Expected values for each mesh, in mesh order.
        std::vector<RwUInt32> minVertex, numVertices, numIndices, startIndex, primitiveCount;
    };
    // Two triangles need 6 indices as a list, fewer than the strip's 12, so the first case
    // converts; four would need 12, more than the strip's 6, so the second does not. In the third,
    // mesh 0 has smallest index 2, which turns (5,3,4) (4,3,2) into (3,1,2) (2,1,0); sorting puts
    // the second triangle first. Its vertices 2 to 5 make four, and mesh 1 starts after its 6
    // indices.
    const IndexCase cases[] = {
        {"a strip of 12 indices for 2 triangles becomes a list of 6",
         rwMESHHEADERTRISTRIP,
         {{0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
         2,
         D3DPT_TRIANGLELIST,
         {0, 1, 2, 3, 2, 1},
         {0},
         {4},
         {6},
         {0},
         {2}},
        {"a strip of 6 indices for 4 triangles stays a strip",
         rwMESHHEADERTRISTRIP,
         {{0, 1, 2, 3, 4, 5}},
         4,
         D3DPT_TRIANGLESTRIP,
         {0, 1, 2, 3, 4, 5},
         {0},
         {6},
         {6},
         {0},
         {4}},
        {"lists are rebased on their smallest index and sorted by it",
         rwMESHHEADERTRILIST,
         {{5, 3, 4, 4, 3, 2}, {0, 1, 2}},
         3,
         D3DPT_TRIANGLELIST,
         {2, 1, 0, 3, 1, 2, 0, 1, 2},
         {2, 0},
         {4, 3},
         {6, 3},
         {0, 6},
         {2, 1}},
    };
    for (const IndexCase& c : cases) {
        // The header is allocated in one block with its meshes and all their indices, so the total
        // is needed beforehand.
        RwUInt32 total = 0;
        for (const auto& m : c.meshes)
            total += (RwUInt32)m.size();
        RwMeshHeader* header = rwMeshHeaderAllocate(c.flags, (RwUInt32)c.meshes.size(), total);
        RwMesh* meshes = RwMeshHeaderGetMeshes(header);
        // The indices lie directly behind the mesh array, and each mesh points at its own run of
        // them.
        auto* indices = reinterpret_cast<RwUInt16*>(meshes + c.meshes.size());
        for (size_t i = 0; i < c.meshes.size(); ++i) {
            meshes[i] = {indices, (RwUInt32)c.meshes[i].size(), nullptr};
            std::memcpy(indices, c.meshes[i].data(), c.meshes[i].size() * 2);
            indices += c.meshes[i].size();
        }
        RwGeometry* g = MakeQuadGeometry(kQuadFormat);
        // The quad's own mesh is replaced by the hand-made one, which the geometry then owns and
        // frees; the triangle count is set to match the case.
        g->numTriangles = c.numTriangles;
        RwMeshHeaderDestroy(g->mesh);
        g->mesh = header;
        RwAtomic* atomic = MakeAtomic(g);
        RwResEntry* entry = Instance(atomic, IndicesOnly);
        ASSERT_NE(entry, nullptr) << c.what;
        RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
        EXPECT_EQ(data->primType, c.primType) << c.what;
        // Ties the record to the very mesh header it was built from.
        EXPECT_EQ(data->serialNumber, header->serialNum) << c.what;
        // Sized by the expectation, so surplus indices would not be noticed here; numIndices below
        // covers the count.
        std::vector<RwUInt16> stored(c.indices.size());
        void* p = nullptr;
        ASSERT_TRUE(SUCCEEDED(data->indexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY)));
        std::memcpy(stored.data(), p, stored.size() * 2);
        data->indexBuffer->Unlock();
        EXPECT_EQ(stored, c.indices) << c.what;
        for (size_t i = 0; i < c.meshes.size(); ++i) {
            const RwD3D9InstancedMesh& m = RwD3D9ResEntryGetMeshes(data)[i];
            EXPECT_EQ(m.minVertex, c.minVertex[i]) << c.what << ", mesh " << i;
            EXPECT_EQ(m.numVertices, c.numVertices[i]) << c.what << ", mesh " << i;
            EXPECT_EQ(m.numIndices, c.numIndices[i]) << c.what << ", mesh " << i;
            EXPECT_EQ(m.startIndex, c.startIndex[i]) << c.what << ", mesh " << i;
            EXPECT_EQ(m.primitiveCount, c.primitiveCount[i]) << c.what << ", mesh " << i;
        }
        DestroyAtomic(atomic);
        // Back to the count the geometry was created with before it is destroyed.
        g->numTriangles = 2;
        RwGeometryDestroy(g);
    }

    // Unindexed meshes: vertices in mesh order, no index buffer.
    RwMeshHeader* header = rwMeshHeaderAllocate(rwMESHHEADERTRILIST | rwMESHHEADERUNINDEXED, 2, 0);
    // Only the counts are filled in, 6 and 3 vertices for two triangles and one, as no index
    // storage was allocated.
    RwMeshHeaderGetMeshes(header)[0] = {nullptr, 6, nullptr};
    RwMeshHeaderGetMeshes(header)[1] = {nullptr, 3, nullptr};
    RwGeometry* g = MakeQuadGeometry(kQuadFormat);
    RwMeshHeaderDestroy(g->mesh);
    g->mesh = header;
    RwAtomic* atomic = MakeAtomic(g);
    // The meshes speak of nine vertices and the quad has four, so no vertices may be written here
    // either.
    RwResEntry* entry = Instance(atomic, IndicesOnly);
    ASSERT_NE(entry, nullptr);
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    EXPECT_EQ(data->indexBuffer, nullptr);
    RwD3D9InstancedMesh* m = RwD3D9ResEntryGetMeshes(data);
    EXPECT_EQ(m[1].minVertex, 6u) << "the running vertex count";
    EXPECT_EQ(m[1].numVertices, 3u);
    EXPECT_EQ(m[1].numIndices, 0u);
    EXPECT_EQ(m[0].primitiveCount, 2u);
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

TEST(InstanceIndices, StripConversionSkipsDegenerateTrianglesAndFlipsOddOnes) {
    const RwUInt16 strip[] = {10, 11, 12, 12, 13, 14};
    // Six strip indices give at most four triangles, so 12 entries are always enough.
    RwUInt16 out[12] = {};
    // k=0 (10,11,12); k=1 and k=2 are degenerate; k=3 (12,13,14) is odd: (14,13,12).
    ASSERT_EQ(RwD3D9ConvertStripToList(out, strip, 6, 10), 6u);
    // The base of 10 is taken off every index, so (14,13,12) is stored as (4,3,2).
    const RwUInt16 expected[] = {0, 1, 2, 4, 3, 2};
    EXPECT_EQ(std::memcmp(out, expected, sizeof(expected)), 0);
    EXPECT_EQ(RwD3D9ConvertStripToList(out, strip, 2, 0), 0u) << "fewer than three indices";

    // Compared by sorted corners these are (1,3,5), (0,1,2) and (1,3,4). The two that tie on 1 and
    // 3 are decided by their last corner, and keeping each triangle's own order keeps its winding.
    RwUInt16 tris[] = {5, 1, 3, 0, 2, 1, 1, 3, 4};
    RwD3D9SortTriangles(tris, 9);
    const RwUInt16 sorted[] = {0, 2, 1, 1, 3, 4, 5, 1, 3};
    EXPECT_EQ(std::memcmp(tris, sorted, sizeof(sorted)), 0) << "by sorted corners; each keeps its own order";

    // Preset to a wrong value, so the 0 for an empty range must have been written by the call.
    RwUInt32 span = 9, minimum = 9;
    RwD3D9GetIndexRange(tris, 0, &span, &minimum);
    EXPECT_EQ(span, 0u);
    RwD3D9GetIndexRange(tris, 9, &span, &minimum);
    EXPECT_EQ(minimum, 0u);
    // The span counts vertices and is not the difference: indices 0 to 5 are six.
    EXPECT_EQ(span, 6u);
}

TEST_F(Instancing, MorphingAtomicsRefillTheirDynamicStream) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // Three targets, with vertex 1 at x = 1, 2 and 3.
    RwGeometry* g = MakeQuadGeometry(kQuadFormat, 3);
    RwAtomic* atomic = MakeAtomic(g);
    RwResEntry* entry = Instance(atomic);
    ASSERT_NE(entry, nullptr);
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 1), (std::vector<RwReal>{1, 0, 0}));

    // Morph target m sits m units along x: halfway from 0 to 2 is one unit on.
    atomic->interpolator = {rwINTERPOLATORDIRTYINSTANCE, 0, 2, 1.0f, 1.0f, 0.5f};
    ASSERT_TRUE(RwD3D9AtomicReinstanceCallBack(atomic, entry, RwD3D9AtomicInstanceCallBack));
    // Vertex 1 is at x = 1 in target 0 and at x = 3 in target 2, and 1 + 0.5 * (3 - 1) = 2.
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 1), (std::vector<RwReal>{2, 0, 0}));
    EXPECT_EQ(g->lockedSinceLastInst, 0) << "the lock flags are put back";

    // Start = end: the locked elements of that target; an out-of-range start falls back to 0.
    atomic->interpolator = {rwINTERPOLATORDIRTYINSTANCE, 1, 1, 1.0f, 1.0f, 0.5f};
    ASSERT_TRUE(RwD3D9AtomicReinstanceCallBack(atomic, entry, RwD3D9AtomicInstanceCallBack));
    // Vertex 0 of target 1 as it stands; the position of 0.5 has no effect when both ends are the
    // same.
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 0), (std::vector<RwReal>{1, 0, 0}));
    atomic->interpolator = {rwINTERPOLATORDIRTYINSTANCE, 3, 1, 1.0f, 1.0f, 0.5f};
    ASSERT_TRUE(RwD3D9AtomicReinstanceCallBack(atomic, entry, RwD3D9AtomicInstanceCallBack));
    // Valid targets are 0 to 2, so a start of 3 is out of range. Halfway between targets 0 and 1
    // would be x = 0.5, so the 0 shows target 0 taken unblended.
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 0), (std::vector<RwReal>{0, 0, 0}));

    // Nothing changed: no refill.
    g->morphTarget[0].verts[0] = {9, 9, 9};
    atomic->interpolator.flags = 0;
    ASSERT_TRUE(RwD3D9AtomicReinstanceCallBack(atomic, entry, RwD3D9AtomicInstanceCallBack));
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 0), (std::vector<RwReal>{0, 0, 0}));
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

TEST_F(Instancing, LockedElementsAndADeviceResetRefillOnlyWhatIsNeeded) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(kQuadFormat);
    RwD3D9GeometrySetUsageFlags(g, rwGEOMLOCKPRELIT);  // colours in their own dynamic stream
    RwAtomic* atomic = MakeAtomic(g);
    RwResEntry* entry = Instance(atomic);
    ASSERT_NE(entry, nullptr);
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    // The rest of the test relies on this split, with colours alone in stream 0 and positions in
    // the static stream.
    ASSERT_EQ(data->vertexStream[0].elementFlags, rwGEOMLOCKPRELIT);

    // Positions changed without a lock for them: the static stream is not rewritten.
    g->morphTarget[0].verts[0] = {5, 5, 5};
    g->preLitLum[0] = {0, 255, 0, 255};
    // Only the colours are declared changed, although the positions were altered as well.
    g->lockedSinceLastInst = rwGEOMLOCKPRELIT;
    ASSERT_TRUE(RwD3D9AtomicReinstanceCallBack(atomic, entry, RwD3D9AtomicInstanceCallBack));
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_COLOR, 0, 0), (std::vector<RwReal>{0, 1, 0}));
    // Still the old position: the unflagged change has not reached the buffer.
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 0), (std::vector<RwReal>{0, 0, 0}));

    // After a reset every geometry on the list is refilled completely.
    ASSERT_TRUE(RwD3D9DynamicListContains(g));
    // Cleared first, so that the flags seen afterwards can come only from the restore callback,
    // which is called directly in place of a real device reset.
    g->lockedSinceLastInst = 0;
    RwD3D9WorldRestoreCallBack();
    EXPECT_EQ(g->lockedSinceLastInst, rwGEOMLOCKALL);
    ASSERT_TRUE(RwD3D9AtomicReinstanceCallBack(atomic, entry, RwD3D9AtomicInstanceCallBack));
    // The position changed earlier arrives only now, which shows that the static stream was
    // rewritten too.
    EXPECT_EQ(ReadElement(data, D3DDECLUSAGE_POSITION, 0, 0), (std::vector<RwReal>{5, 5, 5}));
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

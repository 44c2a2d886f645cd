// Ragdoll definition files: a whole definition assembled record by record, the checks that
// make a file yield null, volume kinds and child lists, and the bone map.
#include "engine/world/plugins/rw_ragdoll_def.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "platform/physics/rwp_ragdoll.h"
#include "support/fuzz_seed.h"
#include "support/ragdoll_bytes.h"
#include "support/test_device.h"

namespace {

using namespace ragdoll_file;

// Reads a file as the actor does: find the definition chunk, then read it.
RwRagdollDef* Read(std::vector<RwUInt8> bytes) {
    // The stream reads from the by-value copy of the bytes, which lives until this function
    // returns, after the stream is closed.
    RwStreamMemory mem = {bytes.data(), RwUInt32(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    // Stays null when no definition chunk is found, so a missing chunk and a refused definition
    // look the same to the tests.
    RwRagdollDef* def = nullptr;
    if (RwStreamFindChunk(stream, rwCHUNKRAGDOLLDEF, nullptr, nullptr)) def = RwRagdollDefStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return def;
}

// Gives up one reference and frees the definition only when none is left, so it can also be called
// while a ragdoll still holds one. Null is accepted.
void Free(RwRagdollDef* def) {
    if (def && RwRagdollDefRelease(def) == 0) RwRagdollDefFree(def);
}

}  // namespace

// Reads a sound file and compares fields from each kind of record. The expected numbers are mostly
// distinct, so a value that lands in a neighbouring field or slot shows up.
TEST(RwRagdollDef, ReadsEveryRecordIntoTheDefinition) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwRagdollDef* def = Read(File(Definition()));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->refCount, 1);
    EXPECT_EQ(def->numBodies, 11);
    EXPECT_EQ(def->numJoints, 10);
    EXPECT_EQ(def->numBones, 24u);

    const RwpVolume& head = def->volumes[2];
    EXPECT_EQ(head.type, rwpVOLUMESPHERE);
    EXPECT_FLOAT_EQ(head.radius, 0.3f) << "the instance's radius, not the shape's 1.0";
    EXPECT_EQ(head.spare, 7) << "variant 1 carries the volume's word";
    EXPECT_EQ(head.group, 3) << "and its collision group";
    EXPECT_EQ(def->volumes[1].type, rwpVOLUMECAPSULE);
    EXPECT_FLOAT_EQ(def->volumes[1].halfLength, 0.2f);
    EXPECT_FLOAT_EQ(def->volumes[1].radius, 0.08f);
    EXPECT_EQ(def->volumes[1].spare, 0) << "variant 0 leaves both words 0";
    EXPECT_EQ(def->volumes[1].group, 0);
    EXPECT_FLOAT_EQ(def->volumes[1].friction, 0.4f);
    EXPECT_FLOAT_EQ(def->volumes[1].restitution, 0.6f);
    EXPECT_FLOAT_EQ(def->volumes[1].transform.pos.y, 0.05f);
    EXPECT_EQ(def->volumes[0].type, rwpVOLUMEBOX);
    EXPECT_FLOAT_EQ(def->volumes[0].halfExtents.z, 0.15f);

    const RwRagdollBodyDef& b = def->bodies[4];
    // A body points into the definition's own volume array at its own index, so the body is valid
    // only as long as the definition is.
    EXPECT_EQ(b.volume, &def->volumes[4]);
    EXPECT_FLOAT_EQ(b.mass, 4.5f);
    EXPECT_FLOAT_EQ(b.inertia.z, 0.03f);
    EXPECT_FLOAT_EQ(b.scalarInertia, 0.02f);
    EXPECT_FLOAT_EQ(b.params[1], 0.5f);
    EXPECT_FLOAT_EQ(b.centreOfMass.y, 0.2f);
    EXPECT_EQ(def->bodies[1].flags, 2u);

    // Limits arrive as a, c, d, b and axis limits as q, r, p in the order 1, 3, 2.
    const RwRagdollJointDef& j = def->joints[5];
    EXPECT_EQ(j.locked, 0x38u);
    EXPECT_FLOAT_EQ(j.frames[0].position.x, 0.5f);
    EXPECT_FLOAT_EQ(j.frames[1].position.y, -0.2f);
    EXPECT_EQ(j.limits1, 0x7u);
    EXPECT_FLOAT_EQ(j.group1.a, 0.01f);
    EXPECT_FLOAT_EQ(j.group1.b, 0.9f);
    EXPECT_FLOAT_EQ(j.group1.c, 0.5f);
    EXPECT_FLOAT_EQ(j.group1.d, 0.6f);
    EXPECT_FLOAT_EQ(j.group2.b, 0.3f);
    // The numbers name their place: the whole part is the axis limit and the tenth the field. For
    // k = 1 the values are 2.1, 2.2 and 2.3, so axis limits 2 and 3 taken in file order would be
    // caught.
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(j.axis[k].p, k + 1.1f) << "axis limit " << k + 1;
        EXPECT_FLOAT_EQ(j.axis[k].q, k + 1.2f);
        EXPECT_FLOAT_EQ(j.axis[k].r, k + 1.3f);
        EXPECT_FLOAT_EQ(j.drives[k].p, k + 4.1f) << "axis limit " << k + 4;
    }
    EXPECT_EQ(j.driven, 0x100u);
    EXPECT_EQ(def->pairs[3][0], 3);
    EXPECT_EQ(def->pairs[3][1], 7);
    EXPECT_EQ(def->mask->rows, 11u);
    // The mask has a bit per pair of bodies: (11 x 11 + 31) / 32 = 152 / 32, which is 4 in whole
    // numbers.
    EXPECT_EQ(def->mask->numWords, 4u);
    EXPECT_EQ(def->boneIds[10], 110u);

    // The kit builds its ragdoll from it and keeps a reference.
    RwpRagdoll* ragdoll = RwpRagdollCreate(def);
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(ragdoll->numBodies, 11);
    EXPECT_EQ(def->refCount, 2);
    // Only lowers the count from 2 to 1; the ragdoll still uses the definition until it is
    // destroyed.
    Free(def);
    RwpRagdollDestroy(ragdoll);
}

TEST(RwRagdollDef, BadFilesGiveNull) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    // Each row changes one option of an otherwise sound definition, so a null result can be put
    // down to that change. An 11 x 10 mask would need (110 + 31) / 32 = 4 words, the same as 11 x
    // 11, so the word count cannot reveal it and the columns have to be checked themselves.
    struct Case {
        const char* name;
        std::function<void(Options&)> change;
    } cases[] = {
        {"third joint pair {1, 4}", [](Options& o) { o.thirdPairSecond = 4; }},
        {"collision mask 11 x 10", [](Options& o) { o.maskColumns = 10; }},
        {"mask words not (rows x columns + 31) / 32", [](Options& o) { o.maskWords = 5; }},
        {"volume instance of variant 2", [](Options& o) { o.headVariant = 2; }},
        {"bone ids for 10 bodies", [](Options& o) { o.boneIds = 10; }},
        {"first record not a u16", [](Options& o) { o.firstTag = rwPHYSTAGU32; }},
        {"12 bodies", [](Options& o) { o.bodies = 12; }},
        {"11 joints", [](Options& o) { o.joints = 11; }},
        {"custom volume kind", [](Options& o) { o.armKind = rwPHYSTAGCUSTOM; }},
        {"volume kind 20", [](Options& o) { o.armKind = 20; }},
        {"volume kind 33", [](Options& o) { o.armKind = 33; }},
    };
    for (const Case& c : cases) {
        // Fresh options for every row, so that changes do not pile up.
        Options o;
        c.change(o);
        EXPECT_EQ(Read(File(Definition(o))), nullptr) << c.name;
    }
    // The counterpart to the refused kinds 20 and 33: this one is accepted and the rest of the
    // file still reads.
    Options kind30;
    kind30.armKind = 30;
    RwRagdollDef* def = Read(File(Definition(kind30)));
    ASSERT_NE(def, nullptr) << "kind 30 reads as a null volume";
    EXPECT_EQ(def->volumes[3].type, rwpVOLUMENULL);
    Free(def);

    EXPECT_EQ(Read(File(Definition(), 0x34000)), nullptr) << "struct chunk of a version before 0x35000";
    const std::vector<RwUInt8> whole = File(Definition());
    // The first cut keeps 24 bytes, the size of two chunk headers. The odd step of 53 moves the
    // cut against the 2- and 4-byte fields, at 24, 77, 130 and so on, and the whole file is never
    // among the cuts.
    for (size_t cut = 24; cut < whole.size(); cut += 53)
        EXPECT_EQ(Read(std::vector<RwUInt8>(whole.begin(), whole.begin() + cut)), nullptr) << "cut at " << cut;
}

// Feeds single volume records to the tagged reader, with no chunk header around them, to reach
// kinds and shapes in isolation.
TEST(RwRagdollDef, VolumeKindsBuildTheirShapes) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    auto readVolume = [](Records& r, RwpVolume* v) {
        RwStreamMemory mem = {r.bytes.data(), RwUInt32(r.bytes.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
        RwPhysTaggedReader reader;
        RwPhysReaderInit(&reader, stream, 1);
        // Initialised before the read, so that the volume can be released afterwards even when the
        // read fails, as the grid case does.
        RwpVolumeInit(v);
        const RwInt32 ok = RwPhysVolumeReadTagged(v, &reader);
        RwStreamClose(stream, nullptr);
        return ok;
    };

    // A tetrahedron in half-edge form: 4 vertices, 4 faces, 12 half-edges.
    Records hull;
    // The kind is written twice, first as the value of a u32 record and then as a tag that opens
    // the data of that kind.
    hull.Tag(rwPHYSTAGVOLUME), hull.U32(rwpVOLUMECONVEX), hull.Tag(rwpVOLUMECONVEX), hull.Tag(rwPHYSTAGHULLDATA);
    hull.Raw16(4), hull.Raw16(12), hull.Raw16(4);
    const float v[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    for (auto& p : v)
        hull.RawReal(p[0]), hull.RawReal(p[1]), hull.RawReal(p[2]);
    for (int f = 0; f < 4; ++f)
        hull.RawReal(0), hull.RawReal(1), hull.RawReal(0);
    // Each row is a loop of vertices, and neighbours in the loop make the half-edges: 0, 2, 1
    // gives 0-2, 2-1 and 1-0. Over the four faces each edge occurs twice, once in each direction,
    // which makes 12.
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (int f = 0; f < 4; ++f) {
        for (int k = 0; k < 3; ++k) {
            hull.RawReal(99.0f);  // replaced by the reciprocal length
            hull.Raw16(RwUInt16(faces[f][k])), hull.Raw16(RwUInt16(faces[f][(k + 1) % 3]));
            hull.Raw16(RwUInt16((f + 1) % 4)), hull.Raw16(RwUInt16(f));
        }
    }
    for (int i = 0; i < 12; ++i)
        hull.Raw16(RwUInt16(i));
    // Offset tables of 13 entries, one more than there are half-edges. Only the first five count:
    // 0, 3, 6, 9, and 12 as the closing end. The others are filled with 0.
    for (int i = 0; i <= 12; ++i)
        hull.Raw16(RwUInt16(i <= 4 ? 3 * i : 0));
    for (int i = 0; i <= 12; ++i)
        hull.Raw16(RwUInt16(i <= 4 ? 3 * i : 0));
    RwpVolume convex;
    ASSERT_EQ(readVolume(hull, &convex), 1);
    ASSERT_EQ(convex.type, rwpVOLUMECONVEX);
    EXPECT_EQ(convex.hull->numHalfEdges, 12);
    EXPECT_FLOAT_EQ(convex.hull->halfEdges[0].invLength, 0.5f) << "edge 0-2 is 2 long";
    EXPECT_FLOAT_EQ(convex.hull->faceFirst[4], 12);
    // The box follows from the vertices; only the last one, {0, 0, 2}, reaches z = 2.
    EXPECT_FLOAT_EQ(convex.hull->boxMax.z, 2.0f);
    RwpVolumeRelease(&convex);

    // A child list of variant 1: its f32 part arrives under another tag and is passed
    // over, the vector and the group with vector and quaternion are taken.
    Records list;
    list.Tag(rwPHYSTAGVOLUME), list.U32(rwpVOLUMEAGGREGATE), list.Tag(rwpVOLUMEAGGREGATE);
    list.Tag(rwPHYSTAGCHILDLIST, 1);
    list.U32(2);
    Instance(list, rwpVOLUMESPHERE, 0.25f);
    // The last argument arrives as the child's group, checked below on the second child.
    Instance(list, rwpVOLUMEBOX, 0.0f, 1, 1, 2);
    list.Tag(rwPHYSTAGU32);  // in the f32 part's place: consumed alone
    list.V3d(1, 2, 3);
    list.Tag(rwPHYSTAGGROUP), list.V3d(4, 5, 6), list.Quat(0, 1, 0, 0);
    RwpVolume aggregate;
    ASSERT_EQ(readVolume(list, &aggregate), 1);
    ASSERT_EQ(aggregate.type, rwpVOLUMEAGGREGATE);
    EXPECT_EQ(aggregate.aggregate->numChildren, 2);
    EXPECT_EQ(aggregate.aggregate->refCount, 1) << "the reader's reference is released";
    EXPECT_FLOAT_EQ(aggregate.aggregate->children[0].radius, 0.25f);
    EXPECT_EQ(aggregate.aggregate->children[1].group, 2);
    EXPECT_FLOAT_EQ(aggregate.aggregate->value, -1.0f) << "the kit's default stays";
    // Right values here show that the reader passed over just the one foreign tag. Had it
    // swallowed more, the vector and the group after it would be read out of step.
    EXPECT_FLOAT_EQ(aggregate.aggregate->vector.y, 2.0f);
    EXPECT_FLOAT_EQ(aggregate.aggregate->groupVector.z, 6.0f);
    EXPECT_FLOAT_EQ(aggregate.aggregate->groupOrientation.y, 1.0f);
    RwpVolumeRelease(&aggregate);

    // A grid whose table announces a count other than its size fails.
    for (RwUInt32 announced : {3u, 2u}) {
        // Three raw words follow in both rounds and the grid's size is 3, so announcing 2 is the
        // only difference between the file that reads and the one that fails.
        Records grid;
        grid.Tag(rwPHYSTAGVOLUME), grid.U32(rwPHYSTAGGRID), grid.Tag(rwPHYSTAGGRID);
        grid.U32(3), grid.U32(1);
        grid.Tag(rwPHYSTAGU32ARRAY), grid.Raw32(announced), grid.Raw32(0), grid.Raw32(0), grid.Raw32(0);
        Instance(grid, rwpVOLUMESPHERE, 0.5f);
        RwpVolume g;
        EXPECT_EQ(readVolume(grid, &g), announced == 3 ? 1 : 0) << "u32 array announcing " << announced;
        if (announced == 3) {
            EXPECT_EQ(g.numGridVolumes, 1);
        }
        // Runs after the failed read as well.
        RwpVolumeRelease(&g);
    }
}

// Works on a definition filled in by hand, with no file and no engine start. Bodies 0 and 1 find
// their bones, and body 2 has an id the hierarchy lacks.
TEST(RwRagdollDef, MapsBodiesToTheHierarchyBones) {
    RwRagdollDef* def = RwRagdollDefCreate();
    def->numBodies = 3;
    def->boneIds[0] = 50, def->boneIds[1] = 60, def->boneIds[2] = 999;
    // Id 50 occurs at nodes 1 and 4. Node 1 is taken, and node 4 then counts as a node without a
    // body.
    const RwUInt32 ids[5] = {10, 50, 20, 60, 50};
    const RwInt32 parents[5] = {-1, 0, 1, 2, 3};
    RwRagdollDefMapBodiesToBones(def, ids, parents, 5);
    EXPECT_EQ(def->numBones, 5u);
    EXPECT_EQ(def->boneIndices[0], 1u) << "the first node with the id";
    EXPECT_EQ(def->boneIndices[1], 3u);
    EXPECT_EQ(def->boneIndices[2], 5u) << "an id not in the hierarchy gives the node count";
    // Nodes 1 and 3 carry bodies and map to -1, as does the root, which has nothing above it.
    // Nodes 2 and 4 carry none and map to the body-carrying nodes above them, 1 and 3.
    const RwInt32 map[5] = {-1, -1, 1, -1, 3};
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(def->boneMap[n], map[n]) << "node " << n;
    Free(def);
}

// The fuzz target's seed: a sound definition file.
TEST(RwRagdollDef, WritesTheFuzzSeed) { WriteFuzzSeed("ragdoll_def_read", "humanoid", File(Definition())); }

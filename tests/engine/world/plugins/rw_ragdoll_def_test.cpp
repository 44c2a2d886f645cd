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
#include "support/test_device.h"

namespace {

// Little-endian record writer: each record is its u32 tag (type | variant << 16) and payload.
struct Records {
    std::vector<RwUInt8> bytes;
    void Raw32(RwUInt32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(RwUInt8(v >> (8 * i)));
    }
    void Raw16(RwUInt16 v) {
        bytes.push_back(RwUInt8(v));
        bytes.push_back(RwUInt8(v >> 8));
    }
    void RawReal(float f) {
        RwUInt32 bits;
        std::memcpy(&bits, &f, 4);
        Raw32(bits);
    }
    void Tag(RwUInt32 type, RwUInt32 variant = 0) { Raw32(type | variant << 16); }
    void U16(RwUInt16 v) { Tag(rwPHYSTAGU16), Raw16(v); }
    void U32(RwUInt32 v) { Tag(rwPHYSTAGU32), Raw32(v); }
    void U32Array(const std::vector<RwUInt32>& v) {
        Tag(rwPHYSTAGU32ARRAY);
        Raw32(RwUInt32(v.size()));
        for (RwUInt32 x : v)
            Raw32(x);
    }
    void Real(float f) { Tag(rwPHYSTAGREAL), RawReal(f); }
    void V3d(float x, float y, float z) {
        Tag(rwPHYSTAGV3D);
        RawReal(x), RawReal(y), RawReal(z);
    }
    void Quat(float x, float y, float z, float w) {
        Tag(rwPHYSTAGQUAT);
        RawReal(x), RawReal(y), RawReal(z), RawReal(w);
    }
    void Translation(float x, float y, float z) {
        Tag(rwPHYSTAGMATRIX);
        for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, x, y, z})
            RawReal(f);
    }
};

// What a test changes in the otherwise sound humanoid file.
struct Options {
    RwUInt32 firstTag = rwPHYSTAGU16;
    RwUInt16 bodies = 11;
    RwUInt16 joints = 10;
    RwUInt32 headVariant = 1;  // the head's volume instance
    RwUInt32 armKind = rwpVOLUMECAPSULE;
    RwUInt16 thirdPairSecond = 3;
    RwUInt32 maskRows = 11, maskColumns = 11;
    RwUInt32 maskWords = 4;
    RwUInt32 boneIds = 11;
};

// A volume instance: the shape record of `kind`, a transform, radius, friction, restitution.
void Instance(Records& r, RwUInt32 kind, float radius, RwUInt32 variant = 0, RwUInt16 spare = 0, RwUInt16 group = 0) {
    r.Tag(rwPHYSTAGVOLUMEINSTANCE, variant);
    r.Tag(rwPHYSTAGVOLUME);
    r.U32(kind);
    r.Tag(kind);
    if (kind == rwpVOLUMECAPSULE) r.Real(0.2f);
    if (kind == rwpVOLUMEBOX) r.V3d(0.2f, 0.1f, 0.15f);
    if (kind == rwPHYSTAGCUSTOM || kind == 30) r.U32(5);
    r.Translation(0, 0.05f, 0);
    r.Real(radius);
    r.Real(0.4f);
    r.Real(0.6f);
    if (variant == 1) r.U16(spare), r.U16(group);
}

std::vector<RwUInt8> Definition(const Options& o = Options{}) {
    Records r;
    r.Tag(o.firstTag), r.Raw16(1);
    r.U16(2);
    r.U16(o.bodies);
    r.U16(o.joints);
    for (int b = 0; b < o.bodies; ++b) {
        r.Tag(rwPHYSTAGBODY);
        if (b == 2)
            Instance(r, rwpVOLUMESPHERE, 0.3f, o.headVariant, 7, 3);
        else if (b == 0)
            Instance(r, rwpVOLUMEBOX, 0.01f);
        else
            Instance(r, b == 3 ? o.armKind : RwUInt32(rwpVOLUMECAPSULE), 0.08f);
        r.Real(0.5f + b);  // mass
        r.Tag(rwPHYSTAGGROUP);
        r.V3d(0.01f, 0.02f, 0.03f);
        r.Quat(0, 0, 0, 1);
        r.Real(0.02f);  // scalar inertia
        r.Real(0.1f);   // body parameters
        r.Real(0.5f);
        r.V3d(0, 0, 0);
        r.U32(b == 1 ? 2 : 0);
        r.V3d(0, 0.05f * b, 0);
    }
    for (int j = 0; j < o.joints; ++j) {
        r.Tag(rwPHYSTAGJOINT);
        r.U32(0x38);
        r.V3d(0.1f * j, 0.2f, 0);
        r.Quat(0, 0, 0, 1);
        r.V3d(0, -0.2f, 0);
        r.Quat(0, 0, 0, 1);
        r.U32(0x7);
        r.Tag(rwPHYSTAGLIMITS), r.Real(0.01f), r.Real(0.5f), r.Real(0.6f), r.Real(0.9f);  // a, c, d, b
        r.U32(0);
        r.Tag(rwPHYSTAGLIMITS), r.Real(0.02f), r.Real(0.1f), r.Real(0.2f), r.Real(0.3f);
        for (float base : {1.f, 3.f, 2.f})
            r.Tag(rwPHYSTAGAXISLIMIT), r.Real(base + 0.2f), r.Real(base + 0.3f), r.Real(base + 0.1f);  // q, r, p
        r.U32(0x100);
        for (float base : {4.f, 6.f, 5.f})
            r.Tag(rwPHYSTAGAXISLIMIT), r.Real(base + 0.2f), r.Real(base + 0.3f), r.Real(base + 0.1f);
    }
    for (int j = 0; j < o.joints; ++j) {
        const int row = j % rwpRAGDOLLMAXJOINTS;  // a file with too many joints repeats the table
        r.U16(rwpRagdollJointPairs[row][0]);
        r.U16(j == 2 ? o.thirdPairSecond : rwpRagdollJointPairs[row][1]);
    }
    r.Tag(rwPHYSTAGMASK);
    r.U32(o.maskRows);
    r.U32(o.maskColumns);
    r.U32Array(std::vector<RwUInt32>(o.maskWords, 0xFFFFFFFFu));
    r.U32(24);
    std::vector<RwUInt32> ids;
    for (RwUInt32 b = 0; b < o.boneIds; ++b)
        ids.push_back(100 + b);
    r.U32Array(ids);
    return r.bytes;
}

// The definition chunk around a payload, with its struct chunk's library version.
std::vector<RwUInt8> File(const std::vector<RwUInt8>& payload, RwUInt32 version = 0x36003) {
    Records r;
    r.Raw32(rwCHUNKRAGDOLLDEF), r.Raw32(RwUInt32(payload.size()) + 12), r.Raw32(RwChunkLibraryIdPack(0x36003, 0));
    r.Raw32(rwCHUNKSTRUCT), r.Raw32(RwUInt32(payload.size())), r.Raw32(RwChunkLibraryIdPack(version, 0));
    r.bytes.insert(r.bytes.end(), payload.begin(), payload.end());
    return r.bytes;
}

// Reads a file as the actor does: find the definition chunk, then read it.
RwRagdollDef* Read(std::vector<RwUInt8> bytes) {
    RwStreamMemory mem = {bytes.data(), RwUInt32(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwRagdollDef* def = nullptr;
    if (RwStreamFindChunk(stream, rwCHUNKRAGDOLLDEF, nullptr, nullptr)) def = RwRagdollDefStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return def;
}

void Free(RwRagdollDef* def) {
    if (def && RwRagdollDefRelease(def) == 0) RwRagdollDefFree(def);
}

}  // namespace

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
    EXPECT_EQ(def->mask->numWords, 4u);
    EXPECT_EQ(def->boneIds[10], 110u);

    // The kit builds its ragdoll from it and keeps a reference.
    RwpRagdoll* ragdoll = RwpRagdollCreate(def);
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(ragdoll->numBodies, 11);
    EXPECT_EQ(def->refCount, 2);
    Free(def);
    RwpRagdollDestroy(ragdoll);
}

TEST(RwRagdollDef, BadFilesGiveNull) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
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
        Options o;
        c.change(o);
        EXPECT_EQ(Read(File(Definition(o))), nullptr) << c.name;
    }
    Options kind30;
    kind30.armKind = 30;
    RwRagdollDef* def = Read(File(Definition(kind30)));
    ASSERT_NE(def, nullptr) << "kind 30 reads as a null volume";
    EXPECT_EQ(def->volumes[3].type, rwpVOLUMENULL);
    Free(def);

    EXPECT_EQ(Read(File(Definition(), 0x34000)), nullptr) << "struct chunk of a version before 0x35000";
    const std::vector<RwUInt8> whole = File(Definition());
    for (size_t cut = 24; cut < whole.size(); cut += 53)
        EXPECT_EQ(Read(std::vector<RwUInt8>(whole.begin(), whole.begin() + cut)), nullptr) << "cut at " << cut;
}

TEST(RwRagdollDef, VolumeKindsBuildTheirShapes) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    auto readVolume = [](Records& r, RwpVolume* v) {
        RwStreamMemory mem = {r.bytes.data(), RwUInt32(r.bytes.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
        RwPhysTaggedReader reader;
        RwPhysReaderInit(&reader, stream, 1);
        RwpVolumeInit(v);
        const RwInt32 ok = RwPhysVolumeReadTagged(v, &reader);
        RwStreamClose(stream, nullptr);
        return ok;
    };

    // A tetrahedron in half-edge form: 4 vertices, 4 faces, 12 half-edges.
    Records hull;
    hull.Tag(rwPHYSTAGVOLUME), hull.U32(rwpVOLUMECONVEX), hull.Tag(rwpVOLUMECONVEX), hull.Tag(rwPHYSTAGHULLDATA);
    hull.Raw16(4), hull.Raw16(12), hull.Raw16(4);
    const float v[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    for (auto& p : v)
        hull.RawReal(p[0]), hull.RawReal(p[1]), hull.RawReal(p[2]);
    for (int f = 0; f < 4; ++f)
        hull.RawReal(0), hull.RawReal(1), hull.RawReal(0);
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
    EXPECT_FLOAT_EQ(convex.hull->boxMax.z, 2.0f);
    RwpVolumeRelease(&convex);

    // A child list of variant 1: its f32 part arrives under another tag and is passed
    // over, the vector and the group with vector and quaternion are taken.
    Records list;
    list.Tag(rwPHYSTAGVOLUME), list.U32(rwpVOLUMEAGGREGATE), list.Tag(rwpVOLUMEAGGREGATE);
    list.Tag(rwPHYSTAGCHILDLIST, 1);
    list.U32(2);
    Instance(list, rwpVOLUMESPHERE, 0.25f);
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
    EXPECT_FLOAT_EQ(aggregate.aggregate->vector.y, 2.0f);
    EXPECT_FLOAT_EQ(aggregate.aggregate->groupVector.z, 6.0f);
    EXPECT_FLOAT_EQ(aggregate.aggregate->groupOrientation.y, 1.0f);
    RwpVolumeRelease(&aggregate);

    // A grid whose table announces a count other than its size fails.
    for (RwUInt32 announced : {3u, 2u}) {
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
        RwpVolumeRelease(&g);
    }
}

TEST(RwRagdollDef, MapsBodiesToTheHierarchyBones) {
    RwRagdollDef* def = RwRagdollDefCreate();
    def->numBodies = 3;
    def->boneIds[0] = 50, def->boneIds[1] = 60, def->boneIds[2] = 999;
    const RwUInt32 ids[5] = {10, 50, 20, 60, 50};
    const RwInt32 parents[5] = {-1, 0, 1, 2, 3};
    RwRagdollDefMapBodiesToBones(def, ids, parents, 5);
    EXPECT_EQ(def->numBones, 5u);
    EXPECT_EQ(def->boneIndices[0], 1u) << "the first node with the id";
    EXPECT_EQ(def->boneIndices[1], 3u);
    EXPECT_EQ(def->boneIndices[2], 5u) << "an id not in the hierarchy gives the node count";
    const RwInt32 map[5] = {-1, -1, 1, -1, 3};
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(def->boneMap[n], map[n]) << "node " << n;
    Free(def);
}

// The fuzz target's seed: a sound definition file.
TEST(RwRagdollDef, WritesTheFuzzSeed) { WriteFuzzSeed("ragdoll_def_read", "humanoid", File(Definition())); }

/*
 * Checks how delta targets are read from a geometry's extension, how an atomic's weights add them
 * to the vertices at render time, and how a .dma animation moves those weights. The tests share a
 * six-vertex geometry and an atomic whose own render callback only counts. Target data goes in as
 * bytes built here, the animation turns elapsed time into weights on the atomic, and a render adds
 * the change since the weights recorded on the geometry, so vertex values carry over from one
 * render to the next. Failed reads are judged by their result and by the count of live
 * allocations.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_model_plugin.h"
#include "support/counting_memory.h"
#include "support/dma_writer.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "morph_fixture.h"

namespace {

// Delta targets of a six-vertex geometry, byte by byte: "mouth" moves vertices 3 and 4
// and their prelit colours (run-length {0x03, 0x82}); the second target moves the normals
// and first UVs of vertices 0 and 2 (run-length {0x81, 0x01, 0x81}).
std::vector<RwUInt8> TargetsPayload() {
    // A target is a name length that counts the closing zero, the name, two flag words, the number
    // of run-length bytes, the number of points, the run-length bytes, the arrays named by the
    // first flag word and a bounding sphere. The first target takes bytes 4 to 79. The bad-data
    // test overwrites fields by offset, so a change of layout here moves its offsets too.
    std::vector<RwUInt8> b;
    AppendU32(b, 2);
    AppendU32(b, 6);
    for (char c : std::string("mouth"))
        b.push_back((RwUInt8)c);
    b.push_back(0);
    AppendU32(b, rwDMORPHPOINTS | rwDMORPHPRELIGHT);
    AppendU32(b, rwGEOMLOCKVERTICES | rwGEOMLOCKPRELIT);
    AppendU32(b, 2);
    AppendU32(b, 2);
    // A byte with 0x80 set gives stored points to as many vertices as its low seven bits say; one
    // without it skips that many. Here 3 are skipped and 2 taken. Vertex 5 is not covered, so the
    // runs need not reach the last vertex.
    b.push_back(0x03);
    b.push_back(0x82);
    for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f})
        AppendReal(b, f);
    for (RwUInt8 c : {100, 0, 0, 0, 10, 20, 30, 40})
        b.push_back(c);
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f})
        AppendReal(b, f);

    // A name length of 0 means no name: no bytes follow it, not even a closing zero, and the name
    // reads back as null.
    AppendU32(b, 0);
    AppendU32(b, rwDMORPHNORMALS | rwDMORPHTEXCOORDS);
    AppendU32(b, rwGEOMLOCKNORMALS | rwGEOMLOCKTEXCOORDS);
    AppendU32(b, 3);
    AppendU32(b, 2);
    for (RwUInt8 c : {0x81, 0x01, 0x81})
        b.push_back(c);
    // Points are stored only for vertices that a run takes, so runs over vertices 0 to 2 come with
    // two normals and two UV pairs.
    for (float f : {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f})
        AppendReal(b, f);
    for (float f : {0.5f, 0.25f, -0.5f, 1.0f})
        AppendReal(b, f);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f})
        AppendReal(b, f);
    return b;
}

// The two nested chunks put 24 bytes of headers, 12 each, in front of the payload.
std::vector<RwUInt8> Extension(const std::vector<RwUInt8>& payload) {
    std::vector<RwUInt8> sub, ext;
    AppendChunk(sub, rwID_DMORPHPLUGIN, payload);
    AppendChunk(ext, 3, sub);
    return ext;
}

using Frame = DmaFrame;

// Gives null both when no animation chunk is found and when its read fails; the stream is closed
// either way. An animation returned belongs to the caller, who has to destroy it.
RwDMorphAnimation* ReadDma(const std::vector<RwUInt8>& bytes) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwDMorphAnimation* a = nullptr;
    if (RwStreamFindChunk(s, rwCHUNKDMORPHANIMATION, nullptr, nullptr)) a = RwDMorphAnimationStreamRead(s);
    RwStreamClose(s, nullptr);
    return a;
}

// Lives as long as the process, so SetUp zeroes it for each test.
int g_renders = 0;
RwAtomic* CountRender(RwAtomic* atomic) {
    ++g_renders;
    return atomic;
}

class DMorphTest : public MorphEngineTest {
protected:
    void SetUp() override {
        MorphEngineTest::SetUp();
        geometry = RwGeometryCreate(6, 0, rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS | (1u << rwGEOMFLAGTEXSETSHIFT));
        ASSERT_NE(geometry, nullptr);
        // The starting values make each delta easy to read back: x equals the vertex index, and a
        // prelit 200 passes 255 when 100 is added.
        for (int v = 0; v < 6; ++v) {
            geometry->morphTarget[0].verts[v] = {(float)v, 0, 0};
            geometry->morphTarget[0].normals[v] = {0, 0, 1};
            geometry->preLitLum[v] = {200, 200, 200, 255};
            geometry->texCoords[0][v] = {0, 0};
        }
        ASSERT_TRUE(ReadExtension(&geometryTKList, Extension(TargetsPayload()), geometry));
        atomic = RwAtomicCreate();
        RwAtomicSetGeometry(atomic, geometry, 0);
        // Has to be in place before the extension read below, which saves the callback it finds
        // and puts the delta-morph render in its place.
        RwAtomicSetRenderCallBack(atomic, CountRender);
        // An atomic's extension read ends with the always callbacks, which install the
        // delta-morph render.
        std::vector<RwUInt8> empty;
        AppendChunk(empty, 3, {});
        ASSERT_TRUE(ReadExtension(&atomicTKList, empty, atomic));
        g_renders = 0;
    }
    void TearDown() override {
        // The atomic goes before the geometry it refers to, and both go while the engine is still
        // running.
        RwAtomicDestroy(atomic);
        RwGeometryDestroy(geometry);
        MorphEngineTest::TearDown();
    }
    RwGeometry* geometry = nullptr;
    RwAtomic* atomic = nullptr;
};

TEST_F(DMorphTest, TargetsReadAndWriteFieldByField) {
    const RwDMorphGeometryData* d = RwDMorphGeometryGetData(geometry);
    ASSERT_EQ(RwDMorphGeometryGetNumDMorphTargets(geometry), 2u);
    EXPECT_STREQ(d->targets[0].name, "mouth");
    EXPECT_EQ(d->targets[1].name, nullptr);
    EXPECT_EQ(d->targets[0].geometry, geometry);
    EXPECT_EQ(d->targets[0].preLightColors[1].alpha, 40);
    EXPECT_FLOAT_EQ(d->targets[1].texCoords[1].v, 1.0f);
    EXPECT_FLOAT_EQ(d->targets[1].boundingSphere.radius, 4.0f);
    const std::vector<RwUInt8> written =
        Written([&](RwStream* s) { RwPluginRegistryWriteDataChunks(&geometryTKList, s, geometry); });
    const std::vector<RwUInt8> assembled = Extension(TargetsPayload());
    WriteMorphSeed("targets.bin", 0, assembled);
    // The sizes have to match first, because std::equal takes as many bytes from assembled as
    // written has. The 24 header bytes are left out of the comparison.
    ASSERT_EQ(written.size(), assembled.size());
    EXPECT_TRUE(std::equal(written.begin() + 24, written.end(), assembled.begin() + 24));

    EXPECT_EQ(RwAtomicGetRenderCallBack(atomic), RwDMorphAtomicRender) << "installed by the always callback";
    EXPECT_EQ(RwDMorphAtomicGetData(atomic)->savedRenderCallBack, CountRender);
}

TEST_F(DMorphTest, BadTargetDataFailsTheReadAndLeavesNothing) {
    const std::vector<RwUInt8> good = TargetsPayload();
    struct Case {
        const char* what;
        size_t at;  // byte to change, or the length to cut to
        RwUInt32 value;
        bool cut;
    };
    // Offset 26 is the first target's point count, behind the target count (4), name length (4),
    // name (6), two flag words and the run-length count (12). The last cut keeps 156 of 159 bytes,
    // which leaves one byte of the final radius.
    const Case cases[] = {
        {"more targets than the sub-chunk holds", 0, 1000, false},    {"a name longer than the data", 4, 5000, false},
        {"more points than the data", 4 + 4 + 6 + 12, 100000, false}, {"cut inside the points", 60, 0, true},
        {"cut inside the last sphere", good.size() - 3, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<RwUInt8> bad = good;
        if (c.cut)
            bad.resize(c.at);
        else
            std::memcpy(bad.data() + c.at, &c.value, 4);
        RwGeometry* g = RwGeometryCreate(6, 0, 0);
        // Counted once the geometry exists, so a difference can only come from the failed read.
        const long live = CountingMemory::Live();
        EXPECT_FALSE(ReadExtension(&geometryTKList, Extension(bad), g)) << c.what;
        EXPECT_EQ(RwDMorphGeometryGetData(g), nullptr) << c.what;
        EXPECT_EQ(CountingMemory::Live(), live) << c.what << ": nothing left allocated";
        RwGeometryDestroy(g);
    }
    TakeError();
}

TEST_F(DMorphTest, RenderAppliesWeightChangesOnceThroughTheRunLengthBlock) {
    RwDMorphAtomicData* a = RwDMorphAtomicGetData(atomic);
    // A frame is {start weight, end weight, duration, next frame}, with -1 for no next. Equal ends
    // hold target 0 at 1 and target 1 at 0.5. Setting the animation puts the start values in the
    // weights at once, so no time step is needed before the render.
    RwDMorphAnimation* anim = ReadDma(DmaBytes({{{1, 1, 1, -1}}, {{0.5f, 0.5f, 1, -1}}}));
    ASSERT_NE(anim, nullptr);
    RwDMorphAtomicSetAnimation(atomic, anim);
    ASSERT_NE(a->weights, nullptr);
    EXPECT_FLOAT_EQ(a->weights[0], 1.0f);

    RwDMorphAtomicRender(atomic);
    EXPECT_EQ(g_renders, 1) << "the saved render callback runs after the deltas";
    const RwV3d* v = geometry->morphTarget[0].verts;
    const float wantX[6] = {0, 1, 2, 4, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(v[i].x, wantX[i]) << "vertex " << i << ": {0x03, 0x82} skips 0-2, points 0, 1 go to 3, 4";
    EXPECT_FLOAT_EQ(v[4].y, 2.0f);
    EXPECT_EQ(geometry->preLitLum[3].red, 44) << "200 + 100 wraps to 44";
    EXPECT_EQ(geometry->preLitLum[4].alpha, 255 + 40 - 256);
    // Target 1 has weight 0.5: the normal of vertex 0 goes from z 1 to 1 + 0.5 * 1, and the u of
    // vertex 2 from 0 to 0.5 * -0.5.
    const RwV3d* n = geometry->morphTarget[0].normals;
    EXPECT_FLOAT_EQ(n[0].z, 1.5f) << "{0x81, 0x01, 0x81}: point 0 on vertex 0";
    EXPECT_FLOAT_EQ(n[1].z, 1.0f) << "vertex 1 skipped";
    EXPECT_FLOAT_EQ(n[2].y, 0.5f) << "point 1 on vertex 2";
    EXPECT_FLOAT_EQ(geometry->texCoords[0][2].u, -0.25f);

    // The applied weights now equal the atomic's, so there is no difference to add, but the saved
    // callback still runs.
    RwDMorphAtomicRender(atomic);
    EXPECT_FLOAT_EQ(v[3].x, 4.0f) << "unchanged weights change nothing the second time";
    EXPECT_EQ(geometry->preLitLum[3].red, 44);
    EXPECT_EQ(g_renders, 2);
    RwDMorphAnimationDestroy(anim);
}

TEST_F(DMorphTest, PrelitBytesTakeTheTruncatedDifferenceWithWrapAround) {
    struct Case {
        RwReal applied, weight;
        RwUInt8 before, after;
    };
    // Point colour 100: c - trunc(100 applied) + trunc(100 weight), modulo 256.
    const Case cases[] = {{0.5f, 1.0f, 200, 250}, {0.5f, 2.0f, 200, 94}, {0.0f, 0.333f, 10, 43}, {1.0f, -0.5f, 0, 106}};
    RwDMorphAtomicData* a = RwDMorphAtomicGetData(atomic);
    // No time is added in this test, so the weights written by hand below reach the render as they
    // are.
    RwDMorphAnimation* anim = ReadDma(DmaBytes({{{0, 0, 1, -1}}}));
    RwDMorphAtomicSetAnimation(atomic, anim);
    // The applied weight set by hand takes the place of an earlier render. First case: 200 - 50 +
    // 100 = 250. Second: 200 - 50 + 200 = 350, stored as 94. Last: 0 - 100 - 50 = -150, stored as
    // 106.
    for (const Case& c : cases) {
        geometry->preLitLum[3].red = c.before;
        RwDMorphGeometryGetData(geometry)->appliedWeights[0] = c.applied;
        a->weights[0] = c.weight;
        RwDMorphAtomicRender(atomic);
        EXPECT_EQ(geometry->preLitLum[3].red, c.after) << c.applied << " -> " << c.weight;
    }
    RwDMorphAnimationDestroy(anim);
}

TEST_F(DMorphTest, AnimationsStepStopAndLoop) {
    // Target 0 rises over 1 s and stops; target 1 ping-pongs between two 0.5 s frames.
    const std::vector<RwUInt8> file = DmaBytes({{{0, 1, 1, -1}}, {{0, 2, 0.5f, 1}, {2, 0, 0.5f, 0}}});
    WriteMorphSeed("talk.dma", 1, file);
    RwDMorphAnimation* anim = ReadDma(file);
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->numDMorphTargets, 2u);
    EXPECT_EQ(anim->targets[1].frames[1].nextFrame, 0);
    ASSERT_EQ(RwDMorphAtomicSetAnimation(atomic, anim), atomic);
    RwDMorphAtomicData* a = RwDMorphAtomicGetData(atomic);
    int loops = 0;
    a->state->loopCallBack = [](RwAtomic* at, void* data) {
        ++*static_cast<int*>(data);
        return at;
    };
    a->state->loopCallBackData = &loops;
    struct Step {
        RwReal dt;
        RwReal w0, w1;
        int loops;
    };
    // Target 1 has a cycle of 1 s. At 0.95 s it is 0.45 s into the falling frame, 2 - 2 * 0.9 =
    // 0.2. At 1.25 s it is halfway up again with one loop counted, and at 1.75 s halfway down with
    // no further loop. Target 0 keeps 0.95, the last value it had before its frame ran out, not
    // the end value 1.
    const Step steps[] = {
        {0.5f, 0.5f, 2.0f, 0},
        {0.45f, 0.95f, 0.2f, 0},
        {0.3f, 0.95f, 1.0f, 1},  // target 0 stops at its last value; target 1 loops back
        {0.5f, 0.95f, 1.0f, 1},
    };
    for (const Step& s : steps) {
        RwDMorphAtomicAddTime(atomic, s.dt);
        EXPECT_NEAR(a->weights[0], s.w0, 1e-5f) << "after " << s.dt;
        EXPECT_NEAR(a->weights[1], s.w1, 1e-5f) << "after " << s.dt;
        EXPECT_EQ(loops, s.loops) << "after " << s.dt;
    }
    EXPECT_EQ(a->state->currentFrames[0], nullptr) << "next -1 stopped target 0";

    // Null ends playback but keeps the state and the weights array, which are read below. It also
    // detaches the animation before that is destroyed.
    RwDMorphAtomicSetAnimation(atomic, nullptr);
    EXPECT_EQ(a->state->currentFrames[1], nullptr);
    EXPECT_NEAR(a->weights[1], 1.0f, 1e-5f) << "the weights stay";
    RwDMorphAnimationDestroy(anim);
}

TEST_F(DMorphTest, BadAnimationFilesGiveNull) {
    const std::vector<RwUInt8> good = DmaBytes({{{0, 1, 1, -1}}, {{0, 2, 0.5f, 1}, {2, 0, 0.5f, 0}}});
    // A good file is read and freed before the count is taken, so memory that a first read might
    // keep is not charged to the failing ones.
    RwDMorphAnimationDestroy(ReadDma(good));
    const long live = CountingMemory::Live();
    EXPECT_EQ(ReadDma(DmaBytes({{{0, 1, 1, -1}}}, 0x101)), nullptr);
    // Taken at once, before the failing reads below can change the error record.
    RwError e = TakeError();
    EXPECT_EQ(e.errorCode, rwERRORBADVERSION) << "version 0x101 (a core code: the record keeps no owner)";
    // The target has a single frame, so 0 is the only frame index its link could name.
    EXPECT_EQ(ReadDma(DmaBytes({{{0, 1, 1, 4}}})), nullptr) << "a link past the frames";
    for (size_t cut : {size_t{30}, good.size() - 2, size_t{50}})
        EXPECT_EQ(ReadDma(std::vector<RwUInt8>(good.begin(), good.begin() + (long)cut)), nullptr) << "cut at " << cut;
    std::vector<RwUInt8> many = good;
    const RwUInt32 huge = 0x10000000;
    std::memcpy(many.data() + 24 + 8, &huge, 4);
    EXPECT_EQ(ReadDma(many), nullptr) << "more targets than the chunk holds";
    // One check covers all the failed reads above.
    EXPECT_EQ(CountingMemory::Live(), live);
    TakeError();
}

}  // namespace

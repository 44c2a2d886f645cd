// Skin records: attach-time weight ordering, the geometry chunk written and read back,
// one chunk assembled byte by byte, damaged chunks, the older atomic chunk and the bone
// palette with its reuse.
#include "engine/plugins/skin/rw_skin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "support/clump_writer.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin_d3d9.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_model_plugin.h"
#include "support/counting_memory.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// The first argument lands in the lowest byte, so Pack(2, 1, 0, 0) is 0x0102. Byte k of the word
// names the bone that weight k of the same vertex belongs to.
RwUInt32 Pack(RwUInt8 a, RwUInt8 b, RwUInt8 c, RwUInt8 d) {
    return (RwUInt32)a | ((RwUInt32)b << 8) | ((RwUInt32)c << 16) | ((RwUInt32)d << 24);
}

// An extension chunk holding one skin sub-chunk.
std::vector<RwUInt8> SkinExtension(const std::vector<RwUInt8>& payload) {
    // The inner chunk has to be complete before it is wrapped, because the outer header states its
    // length. The payload therefore starts at byte 24, behind two 12-byte headers.
    std::vector<RwUInt8> sub, ext;
    AppendChunk(sub, rwID_SKINPLUGIN, payload);
    AppendChunk(ext, rwCHUNKEXTENSION, sub);
    return ext;
}

RwMatrix Translation(RwReal x, RwReal y, RwReal z) {
    // The zero fill matters to the stream test, which expects zeros in words 7, 11 and 15 of a
    // stored matrix, between the axes.
    RwMatrix m{};
    RwMatrixSetIdentity(&m);
    m.pos = {x, y, z};
    m.flags = rwMATRIXTYPEORTHONORMAL;  // no longer the identity
    return m;
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is static and outlives each test, so it is reset before the engine starts
        // allocating through the counting functions.
        CountingMemory::Live() = 0;
        // A failed start ends SetUp and skips the test body, but TearDown still runs, then with
        // empty lists.
        ASSERT_TRUE(
            TestEngineStartWith({RwModelPluginAttach, RwSkinPluginAttach}, 0x10000, CountingMemory::Functions()));
        // Clears whatever start-up left pending, so a later TakeError reports an error of the test
        // itself.
        TakeError();
    }
    void TearDown() override {
        // Atomics go first because they refer to geometries and frames. The engine stops last,
        // since the destroy calls above still need it.
        for (RwAtomic* a : atomics_)
            RwAtomicDestroy(a);
        for (RwGeometry* g : geometries_)
            RwGeometryDestroy(g);
        for (RwFrame* f : frames_)
            RwFrameDestroy(f);
        TestEngineStop();
    }
    RwGeometry* Geometry(RwInt32 vertices, RwUInt32 format = 0) {
        // Created with no triangles, as the skin data here is per vertex and per bone. The fixture
        // keeps the pointer and destroys it in TearDown, so a test must not destroy it as well.
        RwGeometry* g = RwGeometryCreate(vertices, 0, format);
        geometries_.push_back(g);
        return g;
    }
    RwAtomic* Atomic(RwGeometry* g, RwFrame* frame = nullptr) {
        RwAtomic* a = RwAtomicCreate();
        // Geometry and frame are both optional. A null one is simply not set, which leaves the
        // atomic without it.
        if (g) RwAtomicSetGeometry(a, g, 0);
        if (frame) RwAtomicSetFrame(a, frame);
        atomics_.push_back(a);
        return a;
    }
    RwFrame* Frame(const RwMatrix& m) {
        RwFrame* f = RwFrameCreate();
        *RwFrameGetMatrix(f) = m;
        // The matrix was written directly through the pointer, so the frame has to be told, or
        // matrices derived from it could stay stale.
        RwFrameMarkDirty(f);
        frames_.push_back(f);
        return f;
    }
    // Three vertices, three bones, one used-bone list out of order and partition data.
    RwGeometry* SkinnedGeometry() {
        RwGeometry* g = Geometry(3);
        // The arguments are bones, used bones and vertices, here three of each.
        RwSkin* skin = RwSkinCreate(3, 3, 3);
        // Out of order on purpose: attaching sorts the list, and the stream test expects 0, 1, 2.
        const RwUInt8 used[] = {2, 0, 1};
        std::memcpy(skin->usedBones, used, 3);
        // Set by hand to match the weights below, where vertices 1 and 2 each use two bones. The
        // value is written into the chunk header.
        skin->maxWeightsPerVertex = 2;
        const RwUInt32 indices[] = {Pack(0, 0, 0, 0), Pack(1, 2, 0, 0), Pack(2, 1, 0, 0)};
        const RwReal weights[] = {1, 0, 0, 0, 0.75f, 0.25f, 0, 0, 0.5f, 0.5f, 0, 0};
        std::memcpy(skin->vertexBoneIndices, indices, sizeof(indices));
        std::memcpy(skin->vertexBoneWeights, weights, sizeof(weights));
        for (RwUInt32 b = 0; b < 3; ++b)
            skin->inverseBoneMatrices[b] = Translation(-(RwReal)b, 2.0f * b, 0.5f);
        // Nine bytes: one map byte for each of the 3 bones, a 2-byte range for the single mesh and
        // 2 bytes for each of the 2 runs. It comes from the engine heap because the skin keeps
        // pointers into it after this function returns.
        skin->partitionBlock = RwMalloc(3 + 2 * (1 + 2), 0);
        auto* part = static_cast<RwUInt8*>(skin->partitionBlock);
        const RwUInt8 bytes[] = {0, 1, 2, /*mesh*/ 0, 2, /*runs*/ 0, 2, 2, 1};
        std::memcpy(part, bytes, sizeof(bytes));
        // These counts must agree with the block's layout, since they determine how many of its
        // bytes belong to each part: 3 + 2 * 1 + 2 * 2 = 9.
        skin->partitionBoneLimit = 3;
        skin->partitionMeshCount = 1;
        skin->partitionRunCount = 2;
        // All three pointers lead into the one block, at offsets 0, 3 and 5, so none of them is an
        // allocation of its own.
        skin->boneSlotMap = part;
        skin->meshRunRanges = part + 3;
        skin->boneRuns = part + 5;
        // Attach only after every array is filled, because this call sorts the weights and the
        // used-bone list in place. From here on the skin goes with the geometry, and no test
        // destroys it separately.
        RwSkinGeometrySetSkin(g, skin);
        return g;
    }
    std::vector<RwAtomic*> atomics_;
    std::vector<RwGeometry*> geometries_;
    std::vector<RwFrame*> frames_;
};

TEST_F(SkinTest, AttachingSortsWeightsWithTheirBonesAndTheUsedBoneList) {
    struct Case {
        const char* what;
        RwReal in[4];
        RwUInt32 indicesIn;
        RwReal out[4];
        RwUInt32 indicesOut;
    };
    // In the first case weights 0.3, 0, 0.7, 0 belong to bones 4, 9, 2, 0. Sorting brings 0.7 and
    // bone 2 to the front, then 0.3 and bone 4, while the equal zeros keep their order, 9 before
    // 0. In the second a leading 1 stops the sort, even though 0.5 follows a 0. The third sums to
    // 1.7 and is reordered but not scaled.
    const Case cases[] = {
        {"descending with the bytes", {0.3f, 0, 0.7f, 0}, Pack(4, 9, 2, 0), {0.7f, 0.3f, 0, 0}, Pack(2, 4, 9, 0)},
        {"first weight 1 stays", {1.0f, 0, 0.5f, 0}, Pack(1, 2, 3, 4), {1.0f, 0, 0.5f, 0}, Pack(1, 2, 3, 4)},
        {"a sum other than 1 is kept as read",
         {0.2f, 0.5f, 0.1f, 0.9f},
         Pack(1, 2, 3, 4),
         {0.9f, 0.5f, 0.2f, 0.1f},
         Pack(4, 2, 1, 3)},
        {"already ordered", {0.6f, 0.4f, 0, 0}, Pack(7, 8, 0, 0), {0.6f, 0.4f, 0, 0}, Pack(7, 8, 0, 0)},
    };
    // Each case becomes one vertex, so a single attachment covers the whole table.
    const RwInt32 n = (RwInt32)std::size(cases);
    RwGeometry* g = Geometry(n);
    RwSkin* skin = RwSkinCreate(10, 4, n);
    const RwUInt8 used[] = {9, 2, 4, 0};
    std::memcpy(skin->usedBones, used, 4);
    for (RwInt32 v = 0; v < n; ++v) {
        // Weights lie in one flat array, four per vertex, so vertex v starts at 4 * v and takes 16
        // bytes.
        std::memcpy(&skin->vertexBoneWeights[4 * v], cases[v].in, 16);
        skin->vertexBoneIndices[v] = cases[v].indicesIn;
    }
    EXPECT_EQ(RwSkinGeometrySetSkin(g, skin), g);
    // The geometry holds the very record it was given, not a copy, which is why the checks below
    // can go on reading through skin.
    ASSERT_EQ(RwSkinGeometryGetSkin(g), skin);
    for (RwInt32 v = 0; v < n; ++v) {
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(RwSkinGetVertexBoneWeights(skin)[4 * v + k], cases[v].out[k]) << cases[v].what;
        EXPECT_EQ(RwSkinGetVertexBoneIndices(skin)[v], cases[v].indicesOut) << cases[v].what;
    }
    EXPECT_EQ(std::vector<RwUInt8>(skin->usedBones, skin->usedBones + 4), (std::vector<RwUInt8>{0, 2, 4, 9}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(RwSkinGetInverseBoneMatrices(skin)) % 16, 0u);

    // Counts the record cannot hold are refused.
    EXPECT_EQ(RwSkinCreate(257, 0, 1), nullptr);
    EXPECT_EQ(RwSkinCreate(3, 4, 1), nullptr) << "more used bones than bones";
}

TEST_F(SkinTest, SkinsStreamWithTheGeometryAndReadBackWhole) {
    RwGeometry* g = SkinnedGeometry();
    const std::vector<RwUInt8> written =
        Written([&](RwStream* s) { RwPluginRegistryWriteDataChunks(&geometryTKList, s, g); });
    // Header word, 3 used bones, 20 bytes per vertex (4 of indices, 16 of weights), 64 per matrix,
    // three partition counts, then the 9 partition bytes: 280 in all.
    const RwUInt32 payloadSize = 4 + 3 + 20 * 3 + 64 * 3 + 12 + 3 + 2 + 4;
    EXPECT_EQ(written.size(), 24u + payloadSize);
    // The registry's size counts the skin chunk's own header but not the extension header around
    // it, hence 12 here against 24 in the written bytes.
    EXPECT_EQ(RwPluginRegistryGetSize(&geometryTKList, g), (RwInt32)(12 + payloadSize));

    // The same chunk assembled field by field.
    std::vector<RwUInt8> payload;
    // One byte each, from the lowest: bones, used bones and most weights per vertex, giving
    // 0x020303.
    AppendU32(payload, 3 | (3 << 8) | (2 << 16));
    for (RwUInt8 b : {0, 1, 2})
        payload.push_back(b);
    for (RwUInt32 w : {Pack(0, 0, 0, 0), Pack(1, 2, 0, 0), Pack(2, 1, 0, 0)})
        AppendU32(payload, w);
    for (RwReal w : {1.0f, 0.f, 0.f, 0.f, 0.75f, 0.25f, 0.f, 0.f, 0.5f, 0.5f, 0.f, 0.f})
        AppendReal(payload, w);
    for (int b = 0; b < 3; ++b) {
        // For bone 0 the expression -(RwReal)b yields negative zero, whose bits differ from those
        // of 0. SkinnedGeometry uses the same expression, so the byte comparison holds.
        const RwReal m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -(RwReal)b, 2.0f * b, 0.5f, 0};
        for (int i = 0; i < 16; ++i) {
            // Word 3 of a matrix is an integer, so it must be appended as one; going through a
            // real would change its bits. Translation gives the same flags whatever the offsets.
            if (i == 3) {
                AppendU32(payload, Translation(0, 0, 0).flags);  // the flags word as stored
            } else {
                AppendReal(payload, m[i]);
            }
        }
    }
    // Partition bone limit, mesh count and run count, in that order, ahead of the bytes they
    // measure.
    for (RwUInt32 w : {3u, 1u, 2u})
        AppendU32(payload, w);
    for (RwUInt8 b : {0, 1, 2, 0, 2, 0, 2, 2, 1})
        payload.push_back(b);
    const std::vector<RwUInt8> assembled = SkinExtension(payload);
    ASSERT_EQ(written.size(), assembled.size());
    // The comparison starts behind both headers, so only the payload has to match byte for byte.
    EXPECT_TRUE(std::equal(written.begin() + 24, written.end(), assembled.begin() + 24));

    RwGeometry* back = Geometry(3);
    // Reads the hand-made chunk rather than the written one, so the reader is tested against the
    // layout and not just against the writer.
    ASSERT_TRUE(ReadExtension(&geometryTKList, assembled, back));
    const RwSkin* a = RwSkinGeometryGetSkin(g);
    const RwSkin* b = RwSkinGeometryGetSkin(back);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->numBones, 3u);
    EXPECT_EQ(b->numUsedBones, 3u);
    EXPECT_EQ(b->maxWeightsPerVertex, 2u);
    EXPECT_EQ(std::memcmp(a->usedBones, b->usedBones, 3), 0);
    EXPECT_EQ(std::memcmp(a->vertexBoneIndices, b->vertexBoneIndices, 12), 0);
    EXPECT_EQ(std::memcmp(a->vertexBoneWeights, b->vertexBoneWeights, 48), 0);
    EXPECT_EQ(std::memcmp(a->inverseBoneMatrices, b->inverseBoneMatrices, 3 * 64), 0);
    EXPECT_EQ(b->partitionBoneLimit, 3u);
    EXPECT_EQ(b->partitionMeshCount, 1u);
    EXPECT_EQ(b->partitionRunCount, 2u);
    EXPECT_EQ(b->boneRuns[2], 2);
    // One mesh range takes 2 bytes, so the runs must begin right behind it, as in the block
    // SkinnedGeometry lays out.
    EXPECT_EQ(b->meshRunRanges + 2, b->boneRuns);

    // No skin, no chunk; copies carry none.
    EXPECT_EQ(RwPluginRegistryGetSize(&geometryTKList, Geometry(1)), 0);
}

TEST_F(SkinTest, DamagedChunksFailAndLeaveTheGeometryAsItWas) {
    // One vertex, two bones, used bones {0, 1}, no partition data.
    std::vector<RwUInt8> good;
    // The header comes to 0x010202: two bones, two used bones, one weight per vertex.
    AppendU32(good, 2 | (2 << 8) | (1 << 16));
    good.push_back(0);
    good.push_back(1);
    AppendU32(good, Pack(1, 0, 0, 0));
    for (RwReal w : {1.0f, 0.f, 0.f, 0.f})
        AppendReal(good, w);
    for (int b = 0; b < 2 * 16; ++b)
        AppendReal(good, b % 5 == 0 ? 1.0f : 0.0f);
    for (RwUInt32 w : {0u, 0u, 0u})
        AppendU32(good, w);
    {
        // The undamaged chunk must load first; otherwise the failures below could come from a bad
        // sample and not from the damage.
        RwGeometry* g = Geometry(1);
        ASSERT_TRUE(ReadExtension(&geometryTKList, SkinExtension(good), g));
        ASSERT_NE(RwSkinGeometryGetSkin(g), nullptr);
        EXPECT_EQ(RwSkinGeometryGetSkin(g)->partitionMeshCount, 0u);
    }

    struct Bad {
        const char* what;
        size_t at;  // byte to change
        std::vector<RwUInt8> bytes;
        size_t keep;  // bytes of the payload kept (0 = all)
    };
    // Offset 154, where the three partition counts begin; the whole payload is 166 bytes. header +
    // 4 is the low byte of the mesh count and header + 7 its high byte, so 0xFF there asks for
    // 0xFF000000 meshes. A cut at 20 leaves 10 of the 16 weight bytes, and one at header + 6
    // leaves half the counts.
    const size_t header = 4 + 2 + 4 + 16 + 128;
    const Bad bad[] = {
        {"more used bones than bones", 1, {3}, 0},
        {"a used bone past the bones", 5, {2}, 0},
        {"partition data past the chunk", header + 4, {1}, 0},
        {"huge partition counts", header + 7, {0xFF}, 0},
        {"truncated in the used bones", 0, {}, 5},
        {"truncated in the weights", 0, {}, 20},
        {"truncated in the matrices", 0, {}, header - 10},
        {"truncated in the partition header", 0, {}, header + 6},
    };
    for (const Bad& b : bad) {
        std::vector<RwUInt8> p = good;
        if (!b.bytes.empty()) std::memcpy(p.data() + b.at, b.bytes.data(), b.bytes.size());
        if (b.keep) p.resize(b.keep);
        RwGeometry* g = Geometry(1);
        // Taken after the geometry exists, so any difference afterwards comes from the failed read
        // alone.
        const long before = CountingMemory::Live();
        // SkinExtension computes the lengths from the shortened payload, so the chunk headers stay
        // consistent and the skin reader itself has to notice the missing bytes.
        EXPECT_FALSE(ReadExtension(&geometryTKList, SkinExtension(p), g)) << b.what;
        EXPECT_EQ(RwSkinGeometryGetSkin(g), nullptr) << b.what;
        EXPECT_EQ(CountingMemory::Live(), before) << b.what << ": nothing left allocated";
    }
    TakeError();
}

TEST_F(SkinTest, PreInstancedGeometriesHoldOnlyTheBoneCount) {
    // The payload here is a struct chunk of two words, platform and bone count. Its header is put
    // together by hand so that the version can be chosen.
    auto chunk = [](RwUInt32 version, RwUInt32 platform) {
        std::vector<RwUInt8> words, sub;
        AppendU32(words, platform);
        AppendU32(words, 17);
        AppendU32(sub, rwCHUNKSTRUCT);
        AppendU32(sub, 8);
        AppendU32(sub, RwChunkLibraryIdPack(version, 0));
        sub.insert(sub.end(), words.begin(), words.end());
        return SkinExtension(sub);
    };
    RwGeometry* g = Geometry(4, rwGEOMFLAGPREINSTANCED);
    ASSERT_TRUE(ReadExtension(&geometryTKList, chunk(rwLIBRARYCURRENTVERSION, 9), g));
    ASSERT_NE(RwSkinGeometryGetSkin(g), nullptr);
    EXPECT_EQ(RwSkinGeometryGetSkin(g)->numBones, 17u);
    EXPECT_EQ(RwPluginRegistryGetSize(&geometryTKList, g), 0) << "nothing is written for it";

    RwGeometry* other = Geometry(4, rwGEOMFLAGPREINSTANCED);
    EXPECT_FALSE(ReadExtension(&geometryTKList, chunk(rwLIBRARYCURRENTVERSION, 8), other)) << "another platform";
    // The platform is the accepted one this time, so the refusal and its error code come from the
    // version alone.
    EXPECT_FALSE(ReadExtension(&geometryTKList, chunk(0x34000, 9), other));
    EXPECT_EQ(TakeError().errorCode, rwERRORBADVERSION);
    EXPECT_EQ(RwSkinGeometryGetSkin(other), nullptr);
}

// The older chunk: numBones, 4 skipped, indices, weights, per bone 12 skipped + matrix.
std::vector<RwUInt8> OldAtomicChunk(RwUInt32 bones, const std::vector<RwUInt32>& indices,
                                    const std::vector<RwReal>& weights) {
    std::vector<RwUInt8> p;
    AppendU32(p, bones);
    // The skipped words hold conspicuous values, so a reader that took them for data would produce
    // visibly wrong results.
    AppendU32(p, 0xDEADBEEF);
    for (RwUInt32 i : indices)
        AppendU32(p, i);
    for (RwReal w : weights)
        AppendReal(p, w);
    for (RwUInt32 b = 0; b < bones; ++b) {
        for (int i = 0; i < 3; ++i)
            AppendU32(p, 0xFFFFFFFF);
        // Element 12 is the x of the position, so each bone's matrix carries its own number there
        // and a mix-up of bones would show.
        for (int i = 0; i < 16; ++i)
            AppendReal(p, i == 12 ? (RwReal)b : (i % 5 == 0 ? 1.0f : 0.0f));
    }
    return SkinExtension(p);
}

TEST_F(SkinTest, OlderAtomicChunksDeriveCountsAndYieldToTheGeometrysOwnSkin) {
    const std::vector<RwUInt8> chunk = OldAtomicChunk(3, {Pack(2, 0, 0, 0), Pack(1, 2, 0, 0), Pack(0, 2, 1, 0)},
                                                      {1, 0, 0, 0, 0.25f, 0.75f, 0, 0, 0.5f, 0.25f, 0.25f, 0});
    RwGeometry* g = Geometry(3);
    RwAtomic* a = Atomic(g);
    ASSERT_TRUE(ReadExtension(&atomicTKList, chunk, a));
    const RwSkin* skin = RwSkinGeometryGetSkin(g);
    ASSERT_NE(skin, nullptr);
    // The chunk states no such count. It follows from the weights: vertex 2 has three that are not
    // zero.
    EXPECT_EQ(skin->maxWeightsPerVertex, 3u);
    ASSERT_EQ(skin->numUsedBones, 3u);
    EXPECT_EQ(std::vector<RwUInt8>(skin->usedBones, skin->usedBones + 3), (std::vector<RwUInt8>{0, 1, 2}));
    // Weights 0.25 and 0.75 belonged to bones 1 and 2; the larger one moves to the front and takes
    // bone 2 with it.
    EXPECT_EQ(skin->vertexBoneIndices[1], Pack(2, 1, 0, 0)) << "reordered on attachment";
    EXPECT_FLOAT_EQ(skin->inverseBoneMatrices[2].pos.x, 2.0f);
    // The old chunk is never written; the atomic writes only the render-plugin record of the
    // skin pipeline it took, {plugin id, pipeline data}.
    ASSERT_NE(a->pipeline, nullptr);
    EXPECT_EQ(a->pipeline->pluginId, (RwUInt32)rwID_SKINPLUGIN);
    EXPECT_EQ(RwPluginRegistryGetSize(&atomicTKList, a), 12 + 8) << "the skin chunk is never written";

    // Met again, the chunk is skipped and the skin stays.
    const std::vector<RwUInt8> other = OldAtomicChunk(1, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_TRUE(ReadExtension(&atomicTKList, other, a));
    EXPECT_EQ(RwSkinGeometryGetSkin(g), skin);

    // More distinct bones than the chunk states: the list stops at its room.
    RwGeometry* g2 = Geometry(2);
    ASSERT_TRUE(ReadExtension(&atomicTKList,
                              OldAtomicChunk(1, {Pack(5, 6, 0, 0), Pack(7, 0, 0, 0)}, {0.5f, 0.5f, 0, 0, 1, 0, 0, 0}),
                              Atomic(g2)));
    ASSERT_NE(RwSkinGeometryGetSkin(g2), nullptr);
    // Bones 5, 6 and 7 all carry weight, but the chunk states a single bone, so there is room for
    // one entry.
    EXPECT_EQ(RwSkinGeometryGetSkin(g2)->numUsedBones, 1u);

    // Truncated: fails without a skin.
    std::vector<RwUInt8> cut = chunk;
    // The last bone takes 76 bytes, 12 skipped and 64 of matrix, so dropping 40 ends the data
    // inside its matrix.
    cut.resize(cut.size() - 40);
    // Both length fields are rewritten to fit, the skin chunk's at byte 16 and the extension's at
    // byte 4. Here they become 256 and 268, so the headers agree with the data and only the
    // matrices fall short.
    const RwUInt32 subLength = (RwUInt32)cut.size() - 24;
    std::memcpy(cut.data() + 16, &subLength, 4);
    const RwUInt32 extLength = subLength + 12;
    std::memcpy(cut.data() + 4, &extLength, 4);
    RwGeometry* g3 = Geometry(3);
    RwAtomic* a3 = Atomic(g3);
    const long before = CountingMemory::Live();
    EXPECT_FALSE(ReadExtension(&atomicTKList, cut, a3));
    EXPECT_EQ(RwSkinGeometryGetSkin(g3), nullptr);
    EXPECT_EQ(CountingMemory::Live(), before) << "nothing left allocated";
    TakeError();
}

TEST_F(SkinTest, HierarchiesFollowAtomicsAndTheirCopies) {
    // Only the address is compared, so an empty hierarchy will do.
    RwHAnimHierarchy h{};
    RwAtomic* a = Atomic(Geometry(1));
    EXPECT_EQ(RwSkinAtomicGetHierarchy(a), nullptr);
    EXPECT_EQ(RwSkinAtomicSetHierarchy(a, &h), a);
    RwAtomic* copy = RwAtomicClone(a);
    ASSERT_NE(copy, nullptr);
    // The clone did not come from the fixture's Atomic(), so it has to be added to the list by
    // hand to be destroyed.
    atomics_.push_back(copy);
    EXPECT_EQ(RwSkinAtomicGetHierarchy(copy), &h);
}

// Entry i of the palette as a matrix, whichever layout it is in.
RwMatrix PaletteEntry(const RwMatrix* palette, int i) {
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    if (RwSkinPaletteIsPlain()) return palette[i];
    // In the other layout the entry is transposed: three rows of four reals, each holding one
    // coordinate of right, up, at and pos. The position is thus at reals 3, 7 and 11. Entries are
    // still one whole RwMatrix apart.
    const auto* rows = reinterpret_cast<const RwReal*>(&palette[i]);
    RwV3d* axes[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int c = 0; c < 4; ++c)
        *axes[c] = {rows[c], rows[4 + c], rows[8 + c]};
    return m;
}

TEST_F(SkinTest, ThePaletteMapsBonesIntoTheAtomicsSpaceAndIsReusedWithinAFrame) {
    RwGeometry* g = SkinnedGeometry();
    RwSkin* skin = RwSkinGeometryGetSkin(g);
    RwFrame* frame = Frame(Translation(10, 0, 0));
    RwAtomic* a = Atomic(g, frame);
    // Four nodes for three bones: the palette stops at the skin's matrices.
    alignas(16) RwMatrix matrices[4];
    for (int i = 0; i < 4; ++i)
        matrices[i] = Translation(0, 0, 100.0f * i);
    RwHAnimHierarchy h{};
    h.numNodes = 4;
    h.pMatrixArray = matrices;

    struct Case {
        RwUInt32 flags;
        RwV3d pos1;  // bone 1: inverse (-1, 2, 0.5), matrix (0, 0, 100), atomic (10, 0, 0)
    };
    // With flags 0 the atomic's position is taken out: x is -1 + 0 - 10 = -11 and z is 0.5 + 100 =
    // 100.5. With local-space matrices that step is left out and x stays -1.
    const Case cases[] = {{0, {-11, 2, 100.5f}}, {rwHANIMHIERARCHYLOCALSPACEMATRICES, {-1, 2, 100.5f}}};
    for (const Case& c : cases) {
        h.flags = c.flags;
        // A new render frame makes each case build its own palette instead of meeting the one from
        // the case before.
        ++RwEngineInstance->renderFrame;
        const RwMatrix* palette = RwSkinBuildBonePalette(a, skin, &h);
        ASSERT_NE(palette, nullptr);
        const RwMatrix p = PaletteEntry(palette, 1);
        EXPECT_FLOAT_EQ(p.pos.x, c.pos1.x) << c.flags;
        EXPECT_FLOAT_EQ(p.pos.y, c.pos1.y) << c.flags;
        EXPECT_FLOAT_EQ(p.pos.z, c.pos1.z) << c.flags;
        EXPECT_FLOAT_EQ(p.right.x, 1.0f);
    }

    // Same hierarchy, stamp and frame: reused even though the pose moved.
    h.flags = 0;
    ++RwEngineInstance->renderFrame;
    const RwMatrix* palette = RwSkinBuildBonePalette(a, skin, &h);
    matrices[1] = Translation(0, 0, 7);
    RwAtomic* sharing = Atomic(g, frame);
    // Bone 1 now stands at z 7, so a rebuilt palette would give 7.5. The old 100.5 proves that the
    // second atomic got the earlier result.
    EXPECT_FLOAT_EQ(PaletteEntry(RwSkinBuildBonePalette(sharing, skin, &h), 1).pos.z, 100.5f);
    // Another frame rebuilds it.
    RwAtomic* elsewhere = Atomic(g, Frame(Translation(0, 0, 0)));
    palette = RwSkinBuildBonePalette(elsewhere, skin, &h);
    // The rebuild picks up the moved pose, 7 + 0.5, and since this frame sits at the origin
    // nothing is subtracted from x.
    EXPECT_FLOAT_EQ(PaletteEntry(palette, 1).pos.z, 7.5f);
    EXPECT_FLOAT_EQ(PaletteEntry(palette, 1).pos.x, -1.0f);
    // So does the next frame.
    matrices[1] = Translation(0, 0, 1);
    // Atomic and hierarchy stay the same, so only the advanced counter can cause the rebuild that
    // gives 1 + 0.5.
    ++RwEngineInstance->renderFrame;
    EXPECT_FLOAT_EQ(PaletteEntry(RwSkinBuildBonePalette(elsewhere, skin, &h), 1).pos.z, 1.5f);
}

// A skinned clump written as a model file reads back with its skin; the file seeds the
// clump-stream fuzz target (first byte 0: clump reader, 1: geometry reader).
TEST_F(SkinTest, SkinnedClumpsReadBackAndSeedTheFuzzTarget) {
    RwGeometry* g = SkinnedGeometry();
    // Clump, frame and atomic are created directly and kept out of the fixture's lists, because
    // RwClumpDestroy takes the atomic and the frame with it and TearDown would destroy them a
    // second time.
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(clump, root);
    RwAtomic* a = RwAtomicCreate();
    RwAtomicSetGeometry(a, g, 0);
    RwAtomicSetFrame(a, root);
    RwClumpAddAtomic(clump, a);
    const std::vector<uint8_t> file = WriteClumpFile(clump);
    // The geometry outlives this call through the fixture's own reference. It is still written out
    // and compared further down.
    RwClumpDestroy(clump);

    std::vector<uint8_t> seed = {0};
    seed.insert(seed.end(), file.begin(), file.end());
    WriteFuzzSeed("clump_stream_fuzz", "skinned_clump", seed);
    std::vector<uint8_t> geometrySeed = {1};
    const std::vector<RwUInt8> geometry = Written([g](RwStream* s) { RwGeometryStreamWrite(g, s); });
    geometrySeed.insert(geometrySeed.end(), geometry.begin(), geometry.end());
    WriteFuzzSeed("clump_stream_fuzz", "skinned_geometry", geometrySeed);

    RwClump* back = ReadClumpFile(file);
    ASSERT_NE(back, nullptr);
    RwAtomic* readAtomic = ClumpFirstAtomic(back);
    ASSERT_NE(readAtomic, nullptr);
    const RwSkin* skin = RwSkinGeometryGetSkin(RwAtomicGetGeometry(readAtomic));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, 3u);
    EXPECT_EQ(skin->partitionRunCount, 2u);
    // Twelve reals, four for each of the three vertices, compared bit for bit with the skin that
    // was written.
    EXPECT_EQ(std::memcmp(skin->vertexBoneWeights, RwSkinGeometryGetSkin(g)->vertexBoneWeights, 48), 0);
    // Read skinned atomics draw through the plain skin pipeline.
    RwPipeline* plain = RwSkinGetPipeline(rwSKINPIPELINEPLAIN);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(readAtomic->pipeline, plain);
    RwClumpDestroy(back);
}

// A render-plugin record names the pipeline type; without the plugins behind the effects
// and toon types those fall back to the plain pipeline, and unskinned atomics keep theirs.
TEST_F(SkinTest, RenderRecordsChooseThePipelineOfSkinnedAtomicsOnly) {
    RwPipeline* plain = RwSkinGetPipeline(rwSKINPIPELINEPLAIN);
    ASSERT_NE(plain, nullptr);
    // No effects plugin is attached in SetUp, so that type has no pipeline of its own and the
    // fallback below is what gets tested.
    EXPECT_EQ(RwSkinGetPipeline(rwSKINPIPELINEMATFX), nullptr);
    for (RwUInt32 type : {1u, 2u, 3u, 7u}) {
        RwAtomic* skinned = Atomic(SkinnedGeometry());
        // The last argument is the type a record would carry. Calling through the registry reaches
        // the skin plugin's handler without building a stream.
        ASSERT_NE(RwPluginRegistryInvokeRights(&atomicTKList, rwID_SKINPLUGIN, skinned, type), nullptr);
        EXPECT_EQ(skinned->pipeline, plain) << type;
        // The same call on a geometry without a skin must leave the pipeline null, so the handler
        // has to look at the geometry and not just at the type.
        RwAtomic* rigid = Atomic(Geometry(3));
        RwPluginRegistryInvokeRights(&atomicTKList, rwID_SKINPLUGIN, rigid, type);
        EXPECT_EQ(rigid->pipeline, nullptr) << type;
    }
}

}  // namespace

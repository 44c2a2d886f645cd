/*
 * Checks the HAnim plugin: keyframe interpolation, the frame extension in streams, cloning,
 * attaching, and the matrix update, first from fixed poses and then from an animation file.
 * Expected matrices come from small double-precision helpers, so that a mistake in the engine's
 * maths is not repeated in the reference. Each test runs in a freshly started engine whose memory
 * functions count live allocations, and the failure tests compare that count before and after.
 * Most tests build a Skeleton, write poses or play an animation into its interpolator, call the
 * update, and compare the results with local matrices chained from parent to child.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "support/stream_bytes.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "support/anim_writer.h"
#include "support/counting_memory.h"
#include "support/key_order.h"
#include "support/fuzz_seed.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// ---- Reference maths in double precision, independent of the plugin ----

struct Q {
    double x, y, z, w;
};
struct V {
    double x, y, z;
};
// Row-vector 4 by 3 matrix: rows right, up, at, pos.
struct M {
    // The fourth column is implied as 0, 0, 0, 1; Mul relies on this when it adds the translation.
    double r[4][3];
};

// The axis need not be unit length, because the sine is divided by its length, but it must not be
// zero. Dividing by 360 rather than 180 gives the half angle: 90 degrees about x becomes (0.7071,
// 0, 0, 0.7071).
Q AxisAngle(double ax, double ay, double az, double degrees) {
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    const double h = degrees * M_PI / 360.0;
    const double s = std::sin(h) / len;
    return {ax * s, ay * s, az * s, std::cos(h)};
}

// Spherical interpolation along the shorter arc. The two rotations must differ: equal inputs make
// th zero and the weights 0/0, so the nearly linear case in the threshold test does not use this.
Q Slerp(Q a, Q b, double f) {
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0) {
        // q and -q are the same rotation, so negating b when the cosine is negative changes the
        // path taken but not the end pose.
        c = -c;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    // Rounding can push the cosine of two unit quaternions slightly above 1, where acos would
    // return NaN.
    const double th = std::acos(std::min(c, 1.0));
    const double wa = std::sin(th * (1 - f)) / std::sin(th), wb = std::sin(th * f) / std::sin(th);
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// Expects a unit quaternion and does not normalise. For 90 degrees about z, z and w are both
// 0.7071, so the first row becomes (0, 1, 0): the right axis turns onto +y, as row vectors
// require.
M FromPose(Q q, V t) {
    M m;
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                               {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                               {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.r[i][j] = rows[i][j];
    m.r[3][0] = t.x;
    m.r[3][1] = t.y;
    m.r[3][2] = t.z;
    return m;
}

// a acts first.
M Mul(const M& a, const M& b) {
    M o;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            // Only the position row picks up b's translation, since its implied fourth element is
            // 1 while that of the three axis rows is 0.
            double s = i == 3 ? b.r[3][j] : 0.0;
            for (int k = 0; k < 3; ++k)
                s += a.r[i][k] * b.r[k][j];
            o.r[i][j] = s;
        }
    return o;
}

// Copies just the twelve coordinates, so whatever else RwMatrix holds never takes part in a
// comparison.
M FromRw(const RwMatrix& m) {
    const RwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    M o;
    for (int i = 0; i < 4; ++i) {
        o.r[i][0] = rows[i]->x;
        o.r[i][1] = rows[i]->y;
        o.r[i][2] = rows[i]->z;
    }
    return o;
}

// Uses non-fatal expectations, so one wrong matrix reports each bad element with its row and
// column and the test carries on.
void ExpectNear(const RwMatrix& got, const M& want, double tol, const std::string& what) {
    const M g = FromRw(got);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(g.r[i][j], want.r[i][j], tol) << what << " row " << i << " col " << j;
}

// Narrows to the engine's float precision. Reference poses are often passed through ToRw and back,
// so that both sides start from the same rounded quaternion and tight tolerances hold.
RwQuat ToRw(Q q) { return {(float)q.x, (float)q.y, (float)q.z, (float)q.w}; }
Q FromRw(RwQuat q) { return {q.x, q.y, q.z, q.w}; }

// ---- Fixture ----

void SetPose(RwHAnimHierarchy* h, RwInt32 i, Q q, V t) {
    // Writes straight into the interpolator's output frame, so an update can be tested without
    // keys or a current animation. The cast holds only for hierarchies whose interpolated frames
    // are RwHAnimInterpFrame.
    auto* f = static_cast<RwHAnimInterpFrame*>(rwAnimInterpolatorGetInterpFrame(h->interpolator, i));
    f->q = ToRw(q);
    f->t = {(float)t.x, (float)t.y, (float)t.z};
}

class HAnimTest : public ::testing::Test {
public:
    void SetUp() override {
        // Reset before the engine starts, so that the count begins at zero for each test.
        CountingMemory::Live() = 0;
        ASSERT_TRUE(
            TestEngineStartWith({RwHAnimPluginAttach, RwAnimPluginAttach}, 0x10000, CountingMemory::Functions()));
        ASSERT_NE(RwAnimGetKeyFrameScheme(rwHANIMKEYFRAMETYPEID), nullptr) << "scheme 1 registered at open";
        TakeError();
    }
    void TearDown() override { TestEngineStop(); }

    // Makes a parentless frame with a translation and a node ID; the caller must destroy it or add
    // it to a tree that is destroyed. It is static and public because Skeleton, outside the
    // fixture, uses it too.
    static RwFrame* Frame(RwInt32 id, float x = 0, float y = 0, float z = 0) {
        RwFrame* f = RwFrameCreate();
        const RwV3d t{x, y, z};
        RwMatrixTranslate(RwFrameGetMatrix(f), &t, rwCOMBINEREPLACE);
        RwFrameMarkDirty(f);
        RwHAnimFrameSetID(f, id);
        return f;
    }
    static int DirtyCount() {
        int n = 0;
        // The list is circular with its head as the end marker, so the walk stops on returning to
        // the head and an empty list counts as 0.
        RwLinkList* list = &RwEngineInstance->dirtyFrameList;
        for (RwLLLink* l = list->link.next; l != &list->link; l = l->next)
            ++n;
        return n;
    }
};

// A skeleton under a world frame: root (id 10) with child A (11) holding B (12), and a
// second child C (13). Depth-first node order root, A, B, C; the stack flags give each
// node its parent.
struct Skeleton {
    static constexpr int kNodes = 4;
    // Index of each node's parent, -1 for the root. A parent always comes before its children,
    // which lets Expected work in a single forward pass.
    static constexpr int kParent[kNodes] = {-1, 0, 1, 0};
    RwFrame* world;
    RwFrame* root;
    RwFrame* frames[kNodes];
    RwHAnimHierarchy* h;

    explicit Skeleton(RwUInt32 flags) {
        world = RwFrameCreate();
        // The world frame is both turned and shifted, so an update that ignored the frame above
        // the root would give visibly wrong matrices.
        const RwV3d axis{0, 1, 0}, shift{3, -1, 2};
        RwMatrixRotate(RwFrameGetMatrix(world), &axis, 30.0f, rwCOMBINEREPLACE);
        RwMatrixTranslate(RwFrameGetMatrix(world), &shift, rwCOMBINEPOST);
        RwFrameMarkDirty(world);
        root = HAnimTest::Frame(10);
        RwFrame* a = HAnimTest::Frame(11);
        RwFrame* b = HAnimTest::Frame(12);
        RwFrame* c = HAnimTest::Frame(13);
        RwFrameAddChild(world, root);
        RwFrameAddChild(root, a);
        RwFrameAddChild(a, b);
        RwFrameAddChild(root, c);
        frames[0] = root;
        frames[1] = a;
        frames[2] = b;
        frames[3] = c;
        const RwInt32 ids[kNodes] = {10, 11, 12, 13};
        // Push saves the current parent, and a node without pop becomes the parent of the next.
        // Root and A push, so B lies under A; B's pop brings the root back as the parent for C;
        // C's pop undoes the root's push.
        const RwUInt32 nodeFlags[kNodes] = {rwHANIMPUSHPARENTMATRIX, rwHANIMPUSHPARENTMATRIX, rwHANIMPOPPARENTMATRIX,
                                            rwHANIMPOPPARENTMATRIX};
        h = RwHAnimHierarchyCreate(kNodes, nodeFlags, ids, flags, sizeof(RwHAnimInterpFrame));
        // The hierarchy must be set on the root and the frame tree complete before attaching,
        // because attach looks for the frames that carry the node IDs.
        RwHAnimFrameSetHierarchy(root, h);
        RwHAnimHierarchyAttach(h);
        // Bring the world matrices up to date, as the engine does before a frame is animated.
        RwFrameSyncDirty();
    }
    // Destroying the tree also frees the hierarchy, which belongs to the root frame's plugin data,
    // so h needs no separate destroy call.
    ~Skeleton() { RwFrameDestroyHierarchy(world); }
    M World() { return FromRw(*RwFrameGetWorldMatrix(world)); }
    // Node matrices from local poses, relative to base.
    static std::vector<M> Expected(const std::vector<M>& local, const M& base) {
        // Chains each local matrix onto its parent's result, or onto base for the root. Passing
        // the world frame's matrix gives world space; passing identity gives matrices relative to
        // the space above the root.
        std::vector<M> out(kNodes);
        for (int i = 0; i < kNodes; ++i)
            out[(size_t)i] = Mul(local[(size_t)i], kParent[i] < 0 ? base : out[(size_t)kParent[i]]);
        return out;
    }
};

// ---- Keyframe scheme 1 ----

TEST_F(HAnimTest, InterpolationThresholdsAndTheHemisphereFlip) {
    const Q id = {0, 0, 0, 1};
    // Makes (s, 0, 0, 0.999) a unit quaternion, so its cosine against identity is 0.999 and lands
    // right on the threshold.
    const double s = std::sqrt(1.0 - 0.999 * 0.999);
    struct Case {
        const char* what;
        Q q2;
        float time;
        bool flipped;
        bool linear;
    };
    // The first key is the identity, so the cosine between the keys is simply the second
    // quaternion's w: 240 degrees gives cos 120 = -0.5 and needs a flip, while 120 degrees gives
    // cos 60 = 0.5 and does not.
    const Case cases[] = {
        {"cosine exactly 0.999: linear weights", {s, 0, 0, 0.999}, 0.5f, false, true},
        {"cosine -0.5: flipped, spherical", AxisAngle(1, 0, 0, 240), 0.5f, true, false},
        {"cosine 0.5: spherical", AxisAngle(0, 0, 1, 120), 0.25f, false, false},
        {"at the first key's time", AxisAngle(0, 1, 0, 240), 0.0f, true, false},
        {"at the second key's time", AxisAngle(0, 1, 0, 240), 1.0f, true, false},
    };
    for (const Case& c : cases) {
        RwHAnimKeyFrame k1 = {nullptr, 0.0f, ToRw(id), {1, 2, 3}};
        RwHAnimKeyFrame k2 = {&k1, 1.0f, ToRw(c.q2), {3, 2, -1}};
        // Copied before the call, because interpolation may negate the quaternion inside k2; the
        // later checks need the original sign.
        const RwQuat stored = k2.q;
        RwHAnimInterpFrame out = {};
        RwHAnimKeyFrameInterpolate(&out, &k1, &k2, c.time, nullptr);
        // The keys lie at times 0 and 1, so the time is also the blend factor. Translation x runs
        // from 1 to 3 and z from 3 to -1, which gives 1 + 2f and 3 - 4f.
        const double f = c.time;
        EXPECT_NEAR(out.t.x, 1 + 2 * f, 1e-6) << c.what;
        EXPECT_NEAR(out.t.z, 3 - 4 * f, 1e-6) << c.what;
        EXPECT_EQ(k2.q.w, c.flipped ? -stored.w : stored.w) << c.what << ": the flip is written into the key";
        Q want;
        if (c.linear) {
            const Q b = FromRw(ToRw(c.q2));
            // The plain weighted sum is expected without renormalising. At f = 0.5 its length is
            // about 0.99975, far enough from 1 for the 1e-6 tolerance to tell it from a spherical
            // result.
            want = {(1 - f) * id.x + f * b.x, 0, 0, (1 - f) * id.w + f * b.w};
        } else {
            want = Slerp(id, FromRw(stored), f);
        }
        EXPECT_NEAR(out.q.x, want.x, 1e-6) << c.what;
        EXPECT_NEAR(out.q.y, want.y, 1e-6) << c.what;
        EXPECT_NEAR(out.q.z, want.z, 1e-6) << c.what;
        EXPECT_NEAR(out.q.w, want.w, 1e-6) << c.what;
    }
}

TEST_F(HAnimTest, AddComposesRotationsAndMakeDeltaUndoesAPose) {
    const Q rx = AxisAngle(1, 0, 0, 90), ry = AxisAngle(0, 1, 0, 90);
    // The interpolated frames are built by hand, with both key pointers null, since adding needs
    // only the rotations and translations.
    RwHAnimInterpFrame a = {nullptr, nullptr, ToRw(rx), {1, 0, 0}};
    RwHAnimInterpFrame b = {nullptr, nullptr, ToRw(ry), {0, 2, 0}};
    RwHAnimInterpFrame sum = {};
    RwHAnimKeyFrameAdd(&sum, &a, &b);
    // (w1 w2 - v1.v2, w1 v2 + w2 v1 + v1 x v2) with v1 = (h, 0, 0), v2 = (0, h, 0).
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(sum.q.w, 0.5, 1e-6);
    EXPECT_NEAR(sum.q.x, h * h, 1e-6);
    EXPECT_NEAR(sum.q.y, h * h, 1e-6);
    EXPECT_NEAR(sum.q.z, h * h, 1e-6) << "x cross y is +z with the first rotation on the left";
    EXPECT_FLOAT_EQ(sum.t.y, 2.0f);

    RwHAnimKeyFrame key = {nullptr, 0.5f, ToRw(AxisAngle(1, 2, 3, 70)), {4, 5, 6}};
    // MakeDelta overwrites the key in place, so the pose to be recovered is saved first. Adding
    // the delta on the right of the same frame a must lead back to it, up to rounding.
    const RwHAnimKeyFrame original = key;
    RwHAnimKeyFrameMakeDelta(&key, &a);
    RwHAnimInterpFrame delta = {nullptr, nullptr, key.q, key.t};
    RwHAnimInterpFrame back = {};
    RwHAnimKeyFrameAdd(&back, &a, &delta);
    EXPECT_NEAR(back.q.x, original.q.x, 1e-6);
    EXPECT_NEAR(back.q.y, original.q.y, 1e-6);
    EXPECT_NEAR(back.q.z, original.q.z, 1e-6);
    EXPECT_NEAR(back.q.w, original.q.w, 1e-6);
    EXPECT_FLOAT_EQ(back.t.z, 6.0f);
}

// ---- Frame extension in streams ----

std::vector<RwUInt8> ExtensionBytes(RwFrame* f) {
    // Writes the frame's whole plugin extension, so the result starts with a 12-byte extension
    // header even when no plugin has data.
    return Written([&](RwStream* s) { RwPluginRegistryWriteDataChunks(&frameTKList, s, f); });
}

// Takes a byte offset, not a word index, and copies the bytes to avoid an unaligned read. There is
// no bounds check, so callers assert the size first.
RwUInt32 Word(const std::vector<RwUInt8>& b, size_t at) {
    RwUInt32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

bool ReadExtension(const std::vector<RwUInt8>& bytes, RwFrame* f) {
    // The stream structure wants a non-const pointer; the cast is acceptable because the stream is
    // opened only for reading.
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    const bool ok = RwPluginRegistryReadDataChunks(&frameTKList, s, f) != nullptr;
    // Closed on failure as well as success, so that the stream itself does not disturb the
    // allocation counts in the bad-data test.
    RwStreamClose(s, nullptr);
    return ok;
}

TEST_F(HAnimTest, FrameDataStreamsNodeIdsAndHierarchies) {
    RwFrame* plain = Frame(-1);
    EXPECT_EQ(ExtensionBytes(plain).size(), 12u) << "a frame that is no node writes no sub-chunk";

    RwFrame* node = Frame(5);
    std::vector<RwUInt8> b = ExtensionBytes(node);
    // Extension header, sub-chunk header, then three payload words. The sub-chunk's type is
    // therefore at byte 12, its size at 16 and its payload at 24; the tests below use the same
    // offsets.
    ASSERT_EQ(b.size(), 12u + 12u + 12u);
    EXPECT_EQ(Word(b, 12), rwID_HANIMPLUGIN);
    EXPECT_EQ(Word(b, 16), 12u) << "payload {0x100, 5, 0}";
    EXPECT_EQ(Word(b, 24), 0x100u);
    EXPECT_EQ(Word(b, 28), 5u);
    EXPECT_EQ(Word(b, 32), 0u);
    RwFrame* readNode = RwFrameCreate();
    ASSERT_TRUE(ReadExtension(b, readNode));
    EXPECT_EQ(RwHAnimFrameGetID(readNode), 5);
    EXPECT_EQ(RwHAnimFrameGetHierarchy(readNode), nullptr);

    Skeleton sk(rwHANIMHIERARCHYUPDATELTMS);
    b = ExtensionBytes(sk.root);
    std::vector<RwUInt8> seed = {2};  // the frame-extension reader of the morph-read fuzz target
    seed.insert(seed.end(), b.begin(), b.end());
    WriteFuzzSeed("morph_read", "skeleton_frame.bin", seed);
    // Two headers (24 bytes), five hierarchy words (20) and three words for each of four nodes
    // (48) make 92 bytes.
    ASSERT_EQ(b.size(), 24u + 20u + 4 * 12u);
    // After the version come the frame's ID, the node count, the hierarchy flags and the
    // interpolated-frame size; then each node gives its ID, index and stack flags. The leading 10
    // is the frame's own ID, and the later one is node 0's.
    const RwUInt32 payload[] = {0x100, 10, 4, rwHANIMHIERARCHYUPDATELTMS, 36, 10, 0, 2, 11, 1, 2, 12, 2, 1, 13, 3, 1};
    for (size_t i = 0; i < std::size(payload); ++i)
        EXPECT_EQ(Word(b, 24 + 4 * i), payload[i]) << "payload word " << i;

    // A lone frame is enough here: reading restores the hierarchy's data without needing the child
    // frames, which matter only when the hierarchy is attached.
    RwFrame* copy = RwFrameCreate();
    ASSERT_TRUE(ReadExtension(b, copy));
    RwHAnimHierarchy* h = RwHAnimFrameGetHierarchy(copy);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->parentFrame, copy);
    EXPECT_EQ(h->parentHierarchy, h);
    EXPECT_EQ(h->numNodes, 4);
    EXPECT_EQ(h->flags, (RwUInt32)rwHANIMHIERARCHYUPDATELTMS);
    EXPECT_EQ((uintptr_t)RwHAnimHierarchyGetMatrixArray(h) % 16, 0u) << "matrices on a 16-byte boundary";
    EXPECT_GE(h->interpolator->maxInterpKeyFrameSize, (RwInt32)sizeof(RwHAnimInterpFrame));
    EXPECT_EQ(h->pNodeInfo[2].nodeID, 12);
    EXPECT_EQ(h->pNodeInfo[2].flags, (RwUInt32)rwHANIMPOPPARENTMATRIX);
    EXPECT_EQ(ExtensionBytes(copy), b) << "written again unchanged";

    // A damaged interpolated-frame size gets the room the registered schemes need.
    std::vector<RwUInt8> huge = b;
    const RwUInt32 size = 0x7FFFFFF0;
    // Word 4 of the payload, at byte 24 + 16 = 40, is the interpolated-frame size.
    std::memcpy(huge.data() + 24 + 16, &size, 4);
    RwFrame* roomy = RwFrameCreate();
    ASSERT_TRUE(ReadExtension(huge, roomy));
    EXPECT_EQ(RwHAnimFrameGetHierarchy(roomy)->interpolator->maxInterpKeyFrameSize,
              (RwInt32)sizeof(RwHAnimInterpFrame));
    RwFrameDestroy(roomy);

    RwFrameDestroy(plain);
    RwFrameDestroy(node);
    RwFrameDestroy(readNode);
    RwFrameDestroy(copy);
}

// The maximum interpolated-frame size that a file states is written back as it stands,
// also by a clone; only the room allocated for the interpolator is bounded.
TEST_F(HAnimTest, TheStatedInterpFrameSizeIsWrittenBackUnchanged) {
    Skeleton sk(0);
    const std::vector<RwUInt8> good = ExtensionBytes(sk.root);
    constexpr size_t kSizeWord = 24 + 16;  // extension and sub-chunk headers, three words, flags
    ASSERT_EQ(Word(good, kSizeWord), (RwUInt32)rwHANIMINTERPFRAMESTREAMSIZE);
    // The upper bound for the room: the largest size the registered schemes ask for, but never
    // less than one RwHAnimInterpFrame.
    const RwInt32 room = std::max(RwAnimGetMaxInterpFrameSize(), (RwInt32)sizeof(RwHAnimInterpFrame));
    // 36 is the value the writer already produced, 64 differs from it, and 0x7FFFFFF0 lies close
    // to the signed 32-bit limit, so allocating by the stated size could not go unnoticed.
    for (RwUInt32 stated : {36u, 64u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(stated);
        std::vector<RwUInt8> bytes = good;
        std::memcpy(bytes.data() + kSizeWord, &stated, 4);
        RwFrame* f = RwFrameCreate();
        ASSERT_TRUE(ReadExtension(bytes, f));
        const RwHAnimHierarchy* h = RwHAnimFrameGetHierarchy(f);
        ASSERT_NE(h, nullptr);
        EXPECT_GE(h->interpolator->maxInterpKeyFrameSize, (RwInt32)sizeof(RwHAnimInterpFrame));
        EXPECT_LE(h->interpolator->maxInterpKeyFrameSize, room);
        EXPECT_EQ(ExtensionBytes(f), bytes);
        RwFrame* clone = RwFrameCloneHierarchy(f);
        // Follows the clone here and in the cloned-frames test, before the source frame is used
        // further or destroyed; keep the two calls together.
        RwFrameSetRootFromParent(f);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(ExtensionBytes(clone), bytes) << "the clone";
        RwFrameDestroy(clone);
        RwFrameDestroy(f);
    }
}

TEST_F(HAnimTest, BadFrameDataFailsTheReadAndLeavesNothing) {
    Skeleton sk(0);
    const std::vector<RwUInt8> good = ExtensionBytes(sk.root);
    // One good read and destroy first, so that memory the engine allocates once and then keeps is
    // not mistaken for a leak in the cases below.
    RwFrame* warm = RwFrameCreate();
    ASSERT_TRUE(ReadExtension(good, warm));
    RwFrameDestroy(warm);
    struct Case {
        const char* what;
        size_t at;  // byte to change, or the new length when value < 0
        long value;
    };
    // Offsets 24 and 32 are the version and the node count. A count of 5 needs 12 bytes more than
    // the payload has, and 0x7FFFFFFF times 12 does not fit in 32 bits. The cuts leave the
    // sub-chunk header promising 68 bytes that the stream no longer holds.
    const Case cases[] = {
        {"version 0x101", 24, 0x101},
        {"more nodes than the sub-chunk holds", 32, 5},
        {"a node count near the integer limit", 32, 0x7FFFFFFF},
        {"cut inside the nodes", good.size() - 4, -1},
        {"cut inside the hierarchy words", 24 + 16, -1},
    };
    for (const Case& c : cases) {
        std::vector<RwUInt8> bad = good;
        if (c.value >= 0) {
            const RwUInt32 v = (RwUInt32)c.value;
            std::memcpy(bad.data() + c.at, &v, 4);
        } else {
            bad.resize(c.at);
        }
        RwFrame* f = RwFrameCreate();
        // Taken after the frame is created, so the frame's own memory is in both counts and only
        // what the failed read leaves behind can make them differ.
        const long live = CountingMemory::Live();
        EXPECT_FALSE(ReadExtension(bad, f)) << c.what;
        EXPECT_EQ(RwHAnimFrameGetHierarchy(f), nullptr) << c.what;
        EXPECT_EQ(CountingMemory::Live(), live) << c.what << ": nothing left allocated";
        RwFrameDestroy(f);
    }
    // A hierarchy read from a file owns its arrays even when its flags call it a
    // sub-hierarchy: destroying its frame frees them.
    std::vector<RwUInt8> sub = good;
    const RwUInt32 subFlags = rwHANIMHIERARCHYSUBHIERARCHY;
    // The hierarchy flags are payload word 3, at byte 24 + 12 = 36.
    std::memcpy(sub.data() + 24 + 12, &subFlags, 4);
    const long live = CountingMemory::Live();
    RwFrame* f = RwFrameCreate();
    ASSERT_TRUE(ReadExtension(sub, f));
    RwFrameDestroy(f);
    EXPECT_EQ(CountingMemory::Live(), live) << "a read sub-hierarchy leaves nothing behind";
    TakeError();
}

TEST_F(HAnimTest, ClonedFramesGetTheirOwnHierarchyAndDestructionFreesIt) {
    { Skeleton warm(0); }
    // Counted outside the inner block, so the skeleton's destructor has already run when the count
    // is compared again.
    const long live = CountingMemory::Live();
    {
        Skeleton sk(rwHANIMHIERARCHYUPDATEMODELLINGMATRICES);
        RwFrame* clone = RwFrameCloneHierarchy(sk.root);
        RwFrameSetRootFromParent(sk.root);
        RwHAnimHierarchy* h = RwHAnimFrameGetHierarchy(clone);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(h, sk.h);
        EXPECT_EQ(h->parentFrame, clone);
        EXPECT_EQ(h->flags, (RwUInt32)rwHANIMHIERARCHYUPDATEMODELLINGMATRICES);
        for (int i = 0; i < Skeleton::kNodes; ++i) {
            EXPECT_EQ(h->pNodeInfo[i].nodeID, sk.h->pNodeInfo[i].nodeID);
            EXPECT_EQ(h->pNodeInfo[i].flags, sk.h->pNodeInfo[i].flags);
            EXPECT_EQ(h->pNodeInfo[i].pFrame, nullptr) << "bound only by attach";
        }
        // Attaching the clone must find the frames of the cloned tree. Both trees carry the same
        // IDs, so the test compares frame pointers as well as the ID.
        RwHAnimHierarchyAttach(h);
        EXPECT_EQ(RwHAnimFrameGetID(h->pNodeInfo[2].pFrame), 12);
        EXPECT_NE(h->pNodeInfo[2].pFrame, sk.frames[2]);
        RwFrameDestroyHierarchy(clone);
    }
    EXPECT_EQ(CountingMemory::Live(), live) << "both hierarchies freed with their frames";
}

TEST_F(HAnimTest, AttachBindsNodesToFramesById) {
    Skeleton sk(0);
    for (int i = 0; i < Skeleton::kNodes; ++i)
        EXPECT_EQ(sk.h->pNodeInfo[i].pFrame, sk.frames[i]) << i;
    // Clearing drops only the node's link to its frame; the hierarchy stays on the root frame.
    RwHAnimHierarchyClearNodeFrame(sk.h, 1);
    EXPECT_EQ(sk.h->pNodeInfo[1].pFrame, nullptr);
    EXPECT_EQ(RwHAnimFrameGetHierarchy(sk.root), sk.h);
    EXPECT_EQ(RwHAnimFrameGetHierarchy(sk.frames[1]), nullptr);
}

// ---- The update ----

// Poses of the four nodes used by the update tests.
std::vector<std::pair<Q, V>> Poses() {
    // In node order: root, A, B, C. The axes differ, so multiplying in the wrong order or under
    // the wrong parent shows up in the result.
    return {{AxisAngle(0, 0, 1, 40), {0.5, 0, 0}},
            {AxisAngle(1, 0, 0, -25), {0, 1.5, 0}},
            {AxisAngle(0, 1, 1, 60), {0, 0, 2}},
            {AxisAngle(1, 1, 0, 15), {-1, 0.25, 0}}};
}

// Does two things: sets the poses in the hierarchy's interpolator and returns the matching
// reference matrices. Call it before the update. Poses has four entries, so the hierarchy may have
// at most four nodes.
std::vector<M> LocalsOf(RwHAnimHierarchy* h) {
    std::vector<M> local;
    const auto poses = Poses();
    for (int i = 0; i < h->numNodes; ++i) {
        SetPose(h, i, poses[(size_t)i].first, poses[(size_t)i].second);
        local.push_back(FromPose(FromRw(ToRw(poses[(size_t)i].first)), poses[(size_t)i].second));
    }
    return local;
}

TEST_F(HAnimTest, StackFlagsGiveEachNodeItsParent) {
    Skeleton sk(0);
    const std::vector<M> local = LocalsOf(sk.h);
    EXPECT_EQ(RwHAnimHierarchyUpdateMatrices(sk.h), TRUE);
    const std::vector<M> want = Skeleton::Expected(local, sk.World());
    for (int i = 0; i < Skeleton::kNodes; ++i)
        ExpectNear(sk.h->pMatrixArray[i], want[(size_t)i], 1e-5, "node " + std::to_string(i));

    // Flags 3 push and pop at once: the node after it has the same parent.
    const RwUInt32 flags[3] = {0, rwHANIMPUSHPARENTMATRIX | rwHANIMPOPPARENTMATRIX, 0};
    // Needs no node IDs because it is never attached. Its owner is a new frame without a parent,
    // so the expected matrices are built from the local poses alone, with no base matrix.
    RwHAnimHierarchy* h = RwHAnimHierarchyCreate(3, flags, nullptr, 0, sizeof(RwHAnimInterpFrame));
    RwFrame* owner = RwFrameCreate();
    RwHAnimFrameSetHierarchy(owner, h);
    const std::vector<M> l3 = LocalsOf(h);
    RwHAnimHierarchyUpdateMatrices(h);
    ExpectNear(h->pMatrixArray[1], Mul(l3[1], l3[0]), 1e-5, "node 1 under node 0");
    ExpectNear(h->pMatrixArray[2], Mul(l3[2], l3[0]), 1e-5, "node 2 still under node 0");
    RwFrameDestroy(owner);
}

TEST_F(HAnimTest, UpdateFlagsChooseWhichMatricesAreWritten) {
    {
        Skeleton sk(rwHANIMHIERARCHYUPDATEMODELLINGMATRICES);
        const std::vector<M> local = LocalsOf(sk.h);
        // Clears the pending dirty state first, so that the dirty flag and the world matrix
        // compared below can be changed only by the update.
        RwFrameSyncDirty();
        const RwMatrix ltmBefore = sk.frames[2]->ltm;
        RwHAnimHierarchyUpdateMatrices(sk.h);
        for (int i = 0; i < Skeleton::kNodes; ++i)
            ExpectNear(sk.frames[i]->modelling, local[(size_t)i], 1e-6, "modelling matrix " + std::to_string(i));
        EXPECT_NE(RwFrameIsDirty(sk.frames[2]), 0) << "modelling matrices changed: frames marked dirty";
        EXPECT_EQ(std::memcmp(&sk.frames[2]->ltm, &ltmBefore, sizeof(RwMatrix)), 0) << "world matrices left alone";
    }
    {
        Skeleton sk(rwHANIMHIERARCHYUPDATELTMS);
        const std::vector<M> local = LocalsOf(sk.h);
        RwFrameSyncDirty();
        ASSERT_EQ(DirtyCount(), 0);
        RwHAnimHierarchyUpdateMatrices(sk.h);
        EXPECT_EQ(DirtyCount(), 1) << "the root is queued";
        // The state is read from the world frame because it is the root of the whole frame tree;
        // the skeleton's own root is just its child.
        EXPECT_EQ(sk.world->object.privateFlags & rwFRAMEHIERARCHYSYNC, rwFRAMEHIERARCHYSYNCOBJECTS)
            << "queued to synchronise the objects only";
        RwHAnimHierarchyUpdateMatrices(sk.h);
        EXPECT_EQ(DirtyCount(), 1) << "queued once";
        const std::vector<M> want = Skeleton::Expected(local, sk.World());
        for (int i = 0; i < Skeleton::kNodes; ++i) {
            EXPECT_EQ(sk.frames[i]->object.privateFlags & rwFRAMESUBTREESYNC, rwFRAMESUBTREESYNCOBJECTS) << i;
            ExpectNear(sk.frames[i]->ltm, want[(size_t)i], 1e-5, "world matrix " + std::to_string(i));
        }
        RwFrameSyncDirty();
        ExpectNear(sk.frames[2]->ltm, want[2], 1e-5, "the synchronisation keeps the written world matrices");

        // Marking one frame dirty asks for a full matrix synchronisation of the tree. The update
        // must leave that request standing and not reduce it to objects only.
        RwFrameMarkDirty(sk.frames[1]);
        RwHAnimHierarchyUpdateMatrices(sk.h);
        EXPECT_EQ(DirtyCount(), 1) << "a root already dirty is not queued again";
        EXPECT_NE(sk.world->object.privateFlags & rwFRAMEHIERARCHYSYNCMATRIX, 0);
    }
    {
        Skeleton sk(rwHANIMHIERARCHYUPDATELTMS | rwHANIMHIERARCHYLOCALSPACEMATRICES);
        const std::vector<M> local = LocalsOf(sk.h);
        RwHAnimHierarchyUpdateMatrices(sk.h);
        const M world = sk.World();
        // In local space the chain starts from identity, so the matrix array leaves out the world
        // frame, while the frames' own matrices must still include it.
        const std::vector<M> inLocal = Skeleton::Expected(local, FromPose({0, 0, 0, 1}, {0, 0, 0}));
        for (int i = 0; i < Skeleton::kNodes; ++i) {
            ExpectNear(sk.h->pMatrixArray[i], inLocal[(size_t)i], 1e-5, "local-space matrix " + std::to_string(i));
            ExpectNear(sk.frames[i]->ltm, Mul(inLocal[(size_t)i], world), 1e-5, "world matrix " + std::to_string(i));
        }
    }
    {
        // Without a matrix array the update still has to chain parents to children, and the
        // frames' world matrices are the place to see the result.
        Skeleton sk(rwHANIMHIERARCHYNOMATRICES | rwHANIMHIERARCHYUPDATELTMS);
        EXPECT_EQ(RwHAnimHierarchyGetMatrixArray(sk.h), nullptr);
        const std::vector<M> local = LocalsOf(sk.h);
        RwHAnimHierarchyUpdateMatrices(sk.h);
        const std::vector<M> want = Skeleton::Expected(local, sk.World());
        for (int i = 0; i < Skeleton::kNodes; ++i)
            ExpectNear(sk.frames[i]->ltm, want[(size_t)i], 1e-5, "no matrix array: world matrix " + std::to_string(i));
    }
}

// ---- A skeleton driven by an animation file ----

struct KeyDef {
    float time;
    Q q;
    V t;
};

// Per node of the skeleton; node 1's second key is stored on the far hemisphere.
std::vector<std::vector<KeyDef>> SkeletonKeys() {
    Q far = AxisAngle(1, 0, 0, 80);
    // Same rotation with all signs reversed. The cosine to the 20-degree neighbours goes from cos
    // 30 = 0.866 to -0.866, so playback has to take the flip path on both sides of this key.
    far = {-far.x, -far.y, -far.z, -far.w};
    // Each node has a key at 0 and one at 1, the duration used for playback, and at least two
    // keys, as LocalAt requires. The key times in between differ from node to node, so the nodes
    // change segments at different moments.
    return {
        {{0.0f, AxisAngle(0, 0, 1, 0), {0, 0, 0}},
         {0.4f, AxisAngle(0, 0, 1, 50), {1, 0, 0}},
         {1.0f, AxisAngle(0, 0, 1, 10), {0, 0, 0}}},
        {{0.0f, AxisAngle(1, 0, 0, 20), {0, 1, 0}},
         {0.6f, far, {0, 1.5f, 0}},
         {1.0f, AxisAngle(1, 0, 0, 20), {0, 1, 0}}},
        {{0.0f, AxisAngle(0, 1, 0, -30), {0, 0, 1}},
         {0.2f, AxisAngle(0, 1, 0, 45), {0, 0.5f, 1}},
         {0.5f, AxisAngle(1, 1, 0, 90), {0, 0, 1.2f}},
         {1.0f, AxisAngle(0, 1, 0, -30), {0, 0, 1}}},
        {{0.0f, AxisAngle(1, 2, 3, 5), {-1, 0, 0}}, {1.0f, AxisAngle(1, 2, 3, 95), {-2, 0, 0.5f}}},
    };
}

using Stored = OrderedKeys<KeyDef>;
Stored Order(const std::vector<std::vector<KeyDef>>& nodes) {
    return OrderKeys(nodes, [](const KeyDef& k) { return k.time; });
}

// The payload of the animation chunk, field by field from the file layout.
std::vector<RwUInt8> PayloadBytes(const Stored& s, float duration) {
    std::vector<RwUInt8> b;
    // The header is the version, the keyframe scheme, the number of keys, flags and the duration.
    AppendU32(b, 0x100);
    AppendU32(b, 1);
    AppendU32(b, (RwUInt32)s.keys.size());
    AppendU32(b, 0);
    AppendReal(b, duration);
    for (size_t i = 0; i < s.keys.size(); ++i) {
        const KeyDef& k = s.keys[i];
        const RwQuat q = ToRw(k.q);
        for (float f : {k.time, q.x, q.y, q.z, q.w, (float)k.t.x, (float)k.t.y, (float)k.t.z})
            AppendReal(b, f);
        // Each stored key takes 36 bytes: eight floats and this link. The link is the previous
        // key's byte offset, so index 5 is written as 180; a node's first key has no predecessor
        // and gets 0.
        AppendU32(b, s.prev[i] < 0 ? 0u : (RwUInt32)s.prev[i] * 36u);
    }
    return b;
}

// The whole file through the engine's writers (the shared animation writer).
std::vector<RwUInt8> WrittenAnm(const Stored& s, float duration) {
    OrderedKeys<HAnimKey> keys;
    keys.prev = s.prev;
    for (const KeyDef& k : s.keys)
        keys.keys.push_back({k.time, ToRw(k.q), {(float)k.t.x, (float)k.t.y, (float)k.t.z}});
    std::vector<RwUInt8> out = HAnimAnimationFileOrdered(keys, duration);
    EXPECT_FALSE(out.empty());
    return out;
}

// Returns null when the read fails. Otherwise the caller owns the animation and releases it with
// RwFree.
RwAnimAnimation* Read(const std::vector<RwUInt8>& bytes) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
    RwStream* st = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwAnimAnimation* a = RwAnimAnimationStreamRead(st);
    RwStreamClose(st, nullptr);
    return a;
}

// The local matrix of a node at a time, from its own keys.
M LocalAt(const std::vector<KeyDef>& keys, double t) {
    size_t j = 0;
    // Stops at the last segment so that b always exists. For node 2 at 0.7, the keys at 0.2 and
    // 0.5 are passed, leaving the segment from 0.5 to 1.0 and a factor of 0.2 / 0.5 = 0.4. A time
    // exactly on an inner key stays in the earlier segment with factor 1.
    while (j + 2 < keys.size() && t > keys[j + 1].time)
        ++j;
    const KeyDef& a = keys[j];
    const KeyDef& b = keys[j + 1];
    const double f = (t - a.time) / (b.time - a.time);
    const Q q = Slerp(FromRw(ToRw(a.q)), FromRw(ToRw(b.q)), f);
    const V v = {a.t.x + (b.t.x - a.t.x) * f, a.t.y + (b.t.y - a.t.y) * f, a.t.z + (b.t.z - a.t.z) * f};
    return FromPose(q, v);
}

TEST_F(HAnimTest, SkeletonFollowsAnAnimationFileAtEveryStep) {
    const auto nodes = SkeletonKeys();
    const Stored stored = Order(nodes);
    const std::vector<RwUInt8> payload = PayloadBytes(stored, 1.0f);
    const std::vector<RwUInt8> written = WrittenAnm(stored, 1.0f);
    std::vector<RwUInt8> assembled;
    AppendChunk(assembled, rwCHUNKANIMANIMATION, PayloadBytes(stored, 1.0f));
    EXPECT_EQ(written, assembled) << "the engine's writer lays the file out field by field as the bytes built here";
    WriteFuzzSeed("anim_read", "skeleton.anm", written);

    // The cast gives both pointers the same type, which a braced list in a range loop requires.
    for (const std::vector<RwUInt8>* source : {&written, (const std::vector<RwUInt8>*)&assembled}) {
        const char* what = source == &written ? "written" : "assembled";
        RwAnimAnimation* anim = Read(*source);
        ASSERT_NE(anim, nullptr) << what;
        Skeleton sk(rwHANIMHIERARCHYUPDATELTMS);
        ASSERT_TRUE(RwAnimInterpolatorSetCurrentAnim(sk.h->interpolator, anim));
        struct Step {
            float dt;  // negative: backwards
            double time;
        };
        // The times wrap at the duration of 1: 0.7 + 0.6 = 1.3 becomes 0.3, and 0.1 - 0.3 = -0.2
        // becomes 0.8. The first step moves no time, so it checks the pose left by setting the
        // animation.
        const Step steps[] = {{0.0f, 0.0}, {0.25f, 0.25}, {0.45f, 0.7}, {0.6f, 0.3}, {-0.2f, 0.1}, {-0.3f, 0.8}};
        for (const Step& step : steps) {
            if (step.dt > 0) RwAnimInterpolatorAddTime(sk.h->interpolator, step.dt);
            if (step.dt < 0) RwAnimInterpolatorSubTime(sk.h->interpolator, -step.dt);
            ASSERT_NEAR(sk.h->interpolator->currentTime, step.time, 1e-5) << what;
            RwHAnimHierarchyUpdateMatrices(sk.h);
            std::vector<M> local;
            for (const auto& keys : nodes)
                local.push_back(LocalAt(keys, step.time));
            const std::vector<M> want = Skeleton::Expected(local, sk.World());
            for (int i = 0; i < Skeleton::kNodes; ++i) {
                const std::string label =
                    std::string(what) + " t=" + std::to_string(step.time) + " node " + std::to_string(i);
                ExpectNear(sk.h->pMatrixArray[i], want[(size_t)i], 1e-5, label);
                ExpectNear(sk.frames[i]->ltm, want[(size_t)i], 1e-5, label + " frame");
            }
        }
        RwFree(anim);
    }
}

TEST_F(HAnimTest, AnimationsOfTheWrongShapeFailCleanly) {
    Skeleton sk(0);
    auto nodes = SkeletonKeys();
    // Two nodes' keys cannot drive four nodes.
    RwAnimAnimation* two = Read(WrittenAnm(Order({nodes[0], nodes[1]}), 1.0f));
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE(RwAnimInterpolatorSetCurrentAnim(sk.h->interpolator, two));
    // Five nodes' keys on four nodes give a wrong pose, but play safely.
    nodes.push_back(nodes[2]);
    RwAnimAnimation* five = Read(WrittenAnm(Order(nodes), 1.0f));
    ASSERT_NE(five, nullptr);
    EXPECT_TRUE(RwAnimInterpolatorSetCurrentAnim(sk.h->interpolator, five));
    // Twenty steps of 0.13 add up to 2.6, so playback passes the one-second end twice before
    // stepping back.
    for (int i = 0; i < 20; ++i)
        RwAnimInterpolatorAddTime(sk.h->interpolator, 0.13f);
    RwAnimInterpolatorSubTime(sk.h->interpolator, 0.5f);
    EXPECT_TRUE(RwHAnimHierarchyUpdateMatrices(sk.h));
    RwFree(two);
    RwFree(five);

    // Keys out of order, and a file cut inside its keys: no animation, nothing kept.
    Stored backwards = Order(SkeletonKeys());
    // Changed after ordering, so the key keeps its place and its link in the file and only its
    // time is wrong: 0.05, while the key it follows is at 0.2.
    backwards.keys[9].time = 0.05f;  // node 2's third key, before the key it follows
    const std::vector<RwUInt8> good = WrittenAnm(Order(SkeletonKeys()), 1.0f);
    // A complete read, freed at once, before counting, so that memory kept after a first read is
    // already in the baseline.
    RwFree(Read(good));
    const long live = CountingMemory::Live();
    EXPECT_EQ(Read(WrittenAnm(backwards, 1.0f)), nullptr) << "a key before the key it follows";
    // Ten bytes are fewer than one 36-byte key, so the file ends inside the last key.
    EXPECT_EQ(Read(std::vector<RwUInt8>(good.begin(), good.end() - 10)), nullptr) << "cut inside the keys";
    EXPECT_EQ(CountingMemory::Live(), live);
    TakeError();
}

}  // namespace

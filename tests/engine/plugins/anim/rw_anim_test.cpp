/*
 * Checks the keyframe animation toolkit from loading through playback, using a scheme whose pose
 * is a single number so that expected values can be worked out by hand. Node key lists are put
 * into file order, written out as bytes, read back from a memory stream and attached to an
 * interpolator, which the tests then step in time. The scalar callbacks supply the arithmetic, so
 * a wrong value shows that the toolkit chose the wrong keys. The fixture starts an engine on
 * counting memory, registers the scheme, and frees the blocks handed to it before the engine
 * stops.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"
#include "support/counting_memory.h"
#include "support/key_order.h"
#include "support/temp_tree.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// A one-value keyframe scheme: the toolkit's stepping is seen through a value that is
// linear between keys. Stream form per key: f32 time, f32 value, u32 index of the previous
// key (0xFFFFFFFF = none).
constexpr RwUInt32 kScalarScheme = 0x77;

// The header comes first so that the start of a key is also the address of its header, whatever
// the scheme adds after it.
struct ScalarKey {
    RwAnimKeyFrameHeader h;
    float v;
};
struct ScalarFrame {
    RwAnimInterpFrameHeader h;
    float v;
};

void ScalarInterpolate(void* out, void* k1, void* k2, RwReal time, void*) {
    auto* a = static_cast<ScalarKey*>(k1);
    auto* b = static_cast<ScalarKey*>(k2);
    const float span = b->h.time - a->h.time;
    const float f = span != 0 ? (time - a->h.time) / span : 0;
    static_cast<ScalarFrame*>(out)->v = a->v + (b->v - a->v) * f;
}
void ScalarAdd(void* out, void* in1, void* in2) {
    static_cast<ScalarFrame*>(out)->v = static_cast<ScalarFrame*>(in1)->v + static_cast<ScalarFrame*>(in2)->v;
}
void ScalarMakeDelta(void* key, void* frame) { static_cast<ScalarKey*>(key)->v -= static_cast<ScalarFrame*>(frame)->v; }
// Fills the key array, which the caller has already set up for numFrames keys. A short read
// returns null and frees nothing, which leaves the animation for the caller to release.
RwAnimAnimation* ScalarRead(RwStream* s, RwAnimAnimation* a) {
    auto* keys = static_cast<ScalarKey*>(a->pFrames);
    for (RwInt32 i = 0; i < a->numFrames; ++i) {
        RwReal tv[2];
        RwUInt32 prev = 0;
        if (!RwStreamReadReal(s, tv, 8) || !RwStreamReadInt32(s, &prev, 4)) return nullptr;
        keys[i].h.time = tv[0];
        keys[i].v = tv[1];
        // Accepts only an index below the key's own. This turns 0xFFFFFFFF into null and keeps a
        // damaged index from pointing at the key itself, at a later key or outside the array.
        keys[i].h.prevFrame = prev < (RwUInt32)i ? &keys[prev].h : nullptr;
    }
    return a;
}
RwInt32 ScalarSize(const RwAnimAnimation* a) { return a->numFrames * 12; }

RwAnimKeyFrameScheme Scheme(RwUInt32 id) {
    RwAnimKeyFrameScheme s = {};
    s.typeID = id;
    s.interpFrameSize = sizeof(ScalarFrame);
    s.keyFrameSize = sizeof(ScalarKey);
    s.keyFrameInterpolateCB = ScalarInterpolate;
    s.keyFrameAddCB = ScalarAdd;
    s.keyFrameMakeDeltaCB = ScalarMakeDelta;
    s.keyFrameStreamReadCB = ScalarRead;
    s.keyFrameStreamGetSizeCB = ScalarSize;
    return s;
}

struct Key {
    float t, v;
};

using Ordered = OrderedKeys<Key>;
// Merges the per-node lists into the single file order and records for each key the index of the
// one before it in its node, or a negative number for a node's first key.
Ordered Order(const std::vector<std::vector<Key>>& nodes) {
    return OrderKeys(nodes, [](const Key& k) { return k.t; });
}

// Header fields that a test may spoil one at a time; the defaults make a file that loads.
struct AnmFields {
    RwUInt32 version = rwANIMSTREAMVERSION;
    RwUInt32 scheme = kScalarScheme;
    float duration = 1.0f;
};

// An ".anm" file of the scalar scheme, byte by byte.
std::vector<RwUInt8> AnmBytes(const Ordered& o, const AnmFields& f = {}) {
    // The body is 20 bytes of header (version, scheme, key count, a zero, duration) followed by 12
    // bytes per key. The bad-file test patches and cuts the bytes at offsets that depend on this
    // layout.
    std::vector<RwUInt8> body;
    AppendU32(body, f.version);
    AppendU32(body, f.scheme);
    AppendU32(body, (RwUInt32)o.keys.size());
    AppendU32(body, 0);
    AppendReal(body, f.duration);
    for (size_t i = 0; i < o.keys.size(); ++i) {
        AppendReal(body, o.keys[i].t);
        AppendReal(body, o.keys[i].v);
        AppendU32(body, o.prev[i] < 0 ? 0xFFFFFFFFu : (RwUInt32)o.prev[i]);
    }
    std::vector<RwUInt8> file;
    AppendChunk(file, rwCHUNKANIMANIMATION, body);
    return file;
}

// The caller owns the returned animation. The stream is closed whether or not the read worked, so
// a leak check around this call sees only what the reader left.
RwAnimAnimation* ReadBytes(const std::vector<RwUInt8>& bytes) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwAnimAnimation* a = RwAnimAnimationStreamRead(s);
    RwStreamClose(s, nullptr);
    return a;
}

// Value of a node's keys at a time, worked out from the key list alone.
float Expected(const std::vector<Key>& keys, float t) {
    // Finds the first key at or after t and blends from the one before it; past the last key, that
    // key's value holds. Key times must rise, or the division could be by zero.
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].t)
            return keys[i - 1].v + (keys[i].v - keys[i - 1].v) * (t - keys[i - 1].t) / (keys[i].t - keys[i - 1].t);
    return keys.back().v;
}

float Value(const RwAnimInterpolator* in, int node) {
    return static_cast<ScalarFrame*>(rwAnimInterpolatorGetInterpFrame(in, node))->v;
}

// Turns a key pointer into its position in the animation, so that interpolators playing separately
// loaded copies can be compared.
long KeyIndex(const RwAnimInterpolator* in, const RwAnimKeyFrameHeader* key) {
    return (reinterpret_cast<const RwUInt8*>(key) - static_cast<const RwUInt8*>(in->pCurrentAnim->pFrames)) /
           (long)sizeof(ScalarKey);
}

// Counts callback runs through the data pointer. With keep off it answers null, which the toolkit
// takes as a request to remove the loop callback.
struct Counter {
    int calls = 0;
    bool keep = true;
    static RwAnimInterpolator* Call(RwAnimInterpolator* in, void* data) {
        auto* c = static_cast<Counter*>(data);
        ++c->calls;
        return c->keep ? in : nullptr;
    }
};

class AnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingMemory::Live() = 0;
        ASSERT_TRUE(TestEngineStartWith({RwAnimPluginAttach}, 0x10000, CountingMemory::Functions()));
        const RwAnimKeyFrameScheme s = Scheme(kScalarScheme);
        ASSERT_TRUE(RwAnimRegisterKeyFrameScheme(&s));
        TakeError();
    }
    void TearDown() override {
        // RwFree needs the running engine, so the blocks go back before it stops.
        for (void* p : owned_)
            RwFree(p);
        TestEngineStop();
    }
    template <class T>
    T* Own(T* p) {
        if (p) owned_.push_back(p);
        return p;
    }
    // An interpolator playing the given nodes' keys.
    RwAnimInterpolator* Playing(const std::vector<std::vector<Key>>& nodes, float duration) {
        AnmFields f;
        f.duration = duration;
        RwAnimAnimation* a = Own(ReadBytes(AnmBytes(Order(nodes), f)));
        EXPECT_NE(a, nullptr);
        RwAnimInterpolator* in = Own(RwAnimInterpolatorCreate((RwInt32)nodes.size(), sizeof(ScalarFrame)));
        EXPECT_TRUE(RwAnimInterpolatorSetCurrentAnim(in, a));
        return in;
    }
    std::vector<void*> owned_;
};

const std::vector<Key> kRamp = {{0.0f, 0.0f}, {0.5f, 5.0f}, {1.0f, 10.0f}};  // value = 10 t

TEST_F(AnimTest, RegistryRefusesASeventeenthSchemeBeforeADuplicate) {
    const RwAnimKeyFrameScheme dup = Scheme(kScalarScheme);
    EXPECT_FALSE(RwAnimRegisterKeyFrameScheme(&dup));
    RwError e = TakeError();
    EXPECT_EQ(e.pluginID, (RwInt32)rwID_ANIMPLUGIN);
    EXPECT_EQ(e.errorCode, rwANIMERRORSCHEMEREGISTERED) << "a type id registered already";
    // The fixture's scheme plus ids 100 to 114 make 16, which fills the registry.
    for (RwUInt32 id = 100; id < 115; ++id) {
        const RwAnimKeyFrameScheme s = Scheme(id);
        ASSERT_TRUE(RwAnimRegisterKeyFrameScheme(&s)) << id;
    }
    EXPECT_FALSE(RwAnimRegisterKeyFrameScheme(&dup));
    e = TakeError();
    EXPECT_EQ(e.errorCode, rwANIMERRORREGISTRYFULL) << "the full registry is tested first";
    EXPECT_EQ(RwAnimGetKeyFrameScheme(114)->typeID, 114u);
}

TEST_F(AnimTest, ReadsTheAnimationFileByteByByte) {
    const Ordered o = Order({kRamp, {{0, 1}, {1, 2}}});
    AnmFields f;
    f.duration = 1.0f;
    RwAnimAnimation* a = Own(ReadBytes(AnmBytes(o, f)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numFrames, 5);
    EXPECT_FLOAT_EQ(a->duration, 1.0f);
    EXPECT_EQ(a->interpInfo, RwAnimGetKeyFrameScheme(kScalarScheme));
    EXPECT_EQ(a->customData, nullptr);
    // File order here is ramp 0, other 0, ramp 0.5, other 1, ramp 1. Key 3 is therefore the second
    // node's last, with value 2, and key 4 links back over it to key 2.
    auto* keys = static_cast<ScalarKey*>(a->pFrames);
    EXPECT_EQ(keys[4].h.prevFrame, &keys[2].h) << "the ramp's last key follows its second";
    EXPECT_FLOAT_EQ(keys[3].v, 2.0f);
}

TEST_F(AnimTest, BadFilesGiveNullLeakNothingAndSetOnlyTheSchemeError) {
    const Ordered good = Order({kRamp});
    const std::vector<RwUInt8> goodBytes = AnmBytes(good);
    struct Case {
        const char* what;
        std::vector<RwUInt8> bytes;
        RwInt32 error;  // rwERRORNONE: none recorded
    };
    std::vector<Case> cases;
    AnmFields f;
    f.version = 0x101;
    cases.push_back({"version 0x101", AnmBytes(good, f), rwERRORNONE});
    f = {};
    f.scheme = 7;
    cases.push_back({"scheme 7 is not registered", AnmBytes(good, f), rwANIMERRORUNKNOWNSCHEME});
    f = {};
    f.duration = 0.0f;
    cases.push_back({"zero duration", AnmBytes(good, f), rwERRORNONE});
    Ordered backwards = good;
    backwards.keys[2].t = 0.25f;  // before the key it follows (0.5)
    cases.push_back({"key time before its previous key", AnmBytes(backwards), rwERRORNONE});
    std::vector<RwUInt8> huge = goodBytes;
    // The key count is at body offset 8, behind a 12-byte chunk header. Setting three of its four
    // bytes turns 3 into 0x00FFFFFF, a huge count that is still positive.
    huge[12 + 8] = 0xFF;
    huge[12 + 9] = 0xFF;
    huge[12 + 10] = 0xFF;
    cases.push_back({"more keys than the chunk holds", huge, rwERRORNONE});
    // The cuts fall 2 bytes into the body, 18 bytes into it (inside the duration) and one byte
    // before the end of the last key.
    for (size_t cut : {size_t{14}, size_t{30}, goodBytes.size() - 1}) {
        std::vector<RwUInt8> shortBytes(goodBytes.begin(), goodBytes.begin() + (long)cut);
        cases.push_back({"truncated", shortBytes, rwERRORNONE});
    }
    // A first read brings the stream pool to its working size.
    RwFree(ReadBytes(goodBytes));
    for (const Case& c : cases) {
        const long live = CountingMemory::Live();
        EXPECT_EQ(ReadBytes(c.bytes), nullptr) << c.what;
        EXPECT_EQ(CountingMemory::Live(), live) << c.what << ": nothing left allocated";
        const RwError e = TakeError();
        if (c.error != rwERRORNONE) {
            EXPECT_EQ(e.pluginID, (RwInt32)rwID_ANIMPLUGIN) << c.what;
            EXPECT_EQ(e.errorCode, c.error) << c.what;
        } else {
            // Another part of the engine may record an error for a short read; only one from the
            // animation plugin would be wrong here.
            EXPECT_NE(e.pluginID, (RwInt32)rwID_ANIMPLUGIN) << c.what;
        }
    }
}

TEST_F(AnimTest, ReadsFromAFileNameAndFailsOnAMissingOne) {
    TempTree tree;
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    // Maps drive C of the engine's file system to the temporary folder, so the walk.anm opened
    // below is the file written there.
    const std::string root = tree.win() + "\\";
    RwFileSystem* fs = RwWinFileSystemCreate(4, root.c_str(), "C");
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(RwFileSystemManagerRegister(fs));
    RwFileSystemManagerSetDefault(fs);
    ASSERT_TRUE(WriteBytes(tree.Path("walk.anm"), AnmBytes(Order({kRamp}))));

    RwAnimAnimation* a = Own(RwAnimAnimationRead("C:\\walk.anm"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numFrames, 3);
    EXPECT_EQ(RwAnimAnimationRead("C:\\run.anm"), nullptr);
    RwFileSystemManagerClose();
    TakeError();
}

TEST_F(AnimTest, TimeStepsWrapAndRunTheCallbacks) {
    struct Case {
        const char* what;
        float start;
        float dt;  // negative: a backward step
        float timedAt;
        float time;
        int loops;
        int timed;
    };
    // A timedAt of -1 leaves the timed callback out. For 0.9 + 0.2 the time runs to 1.0 and on
    // from 0 to 0.1, which passes 0.05 but not 0.5. For 0.2 - 0.5 it runs down to 0 and then from
    // 1.0 to 0.7, which passes 0.9. A step that covers several durations, such as 2.5, still runs
    // the loop callback once.
    const Case cases[] = {
        {"0.9 + 0.2 wraps to 0.1, passing a timed time of 0.05", 0.9f, 0.2f, 0.05f, 0.1f, 1, 1},
        {"0.9 + 0.2 does not pass a timed time of 0.5", 0.9f, 0.2f, 0.5f, 0.1f, 1, 0},
        {"2.5 from 0 wraps twice and loops once", 0.0f, 2.5f, -1.0f, 0.5f, 1, 0},
        {"an exact multiple stops at the duration", 0.0f, 2.0f, -1.0f, 1.0f, 1, 0},
        {"adding 0 changes nothing", 0.3f, 0.0f, 0.2f, 0.3f, 0, 0},
        {"crossing the timed time forwards", 0.1f, 0.3f, 0.25f, 0.4f, 0, 1},
        {"backwards past 0 wraps to the end", 0.2f, -0.5f, -1.0f, 0.7f, 1, 0},
        {"backwards across the timed time", 0.6f, -0.3f, 0.5f, 0.3f, 0, 1},
        {"backwards past 0 and then below the timed time", 0.2f, -0.5f, 0.9f, 0.7f, 1, 1},
    };
    for (const Case& c : cases) {
        RwAnimInterpolator* in = Playing({kRamp}, 1.0f);
        // Moves to the start time before the callbacks are installed, so this jump is not counted.
        RwAnimInterpolatorSetCurrentTime(in, c.start);
        Counter loop, timed;
        RwAnimInterpolatorSetLoopCallback(in, Counter::Call, &loop);
        if (c.timedAt >= 0) {
            in->pAnimCallBack = Counter::Call;
            in->pAnimCallBackData = &timed;
            in->animCallBackTime = c.timedAt;
        }
        if (c.dt >= 0)
            RwAnimInterpolatorAddTime(in, c.dt);
        else
            RwAnimInterpolatorSubTime(in, -c.dt);
        EXPECT_NEAR(in->currentTime, c.time, 1e-5f) << c.what;
        EXPECT_NEAR(Value(in, 0), 10.0f * c.time, 1e-4f) << c.what << ": the pose follows the time";
        EXPECT_EQ(loop.calls, c.loops) << c.what;
        EXPECT_EQ(timed.calls, c.timed) << c.what;
    }
}

TEST_F(AnimTest, ANegativeStepOrTheSameTimeChangesNothing) {
    RwAnimInterpolator* in = Playing({kRamp}, 1.0f);
    RwAnimInterpolatorAddTime(in, 0.4f);
    Counter loop;
    RwAnimInterpolatorSetLoopCallback(in, Counter::Call, &loop);
    void* next = in->pNextFrame;
    RwAnimInterpolatorAddTime(in, -0.3f);
    RwAnimInterpolatorSetCurrentTime(in, in->currentTime);
    EXPECT_FLOAT_EQ(in->currentTime, 0.4f);
    EXPECT_EQ(in->pNextFrame, next);
    EXPECT_EQ(loop.calls, 0);
}

TEST_F(AnimTest, ALoopCallbackAnsweringNullRunsOnce) {
    RwAnimInterpolator* in = Playing({kRamp}, 1.0f);
    Counter loop;
    loop.keep = false;
    RwAnimInterpolatorSetLoopCallback(in, Counter::Call, &loop);
    // Ends at 0.5 after one loop. The next step reaches 1.5 and loops again, but by then the null
    // answer has removed the callback.
    RwAnimInterpolatorAddTime(in, 1.5f);
    RwAnimInterpolatorAddTime(in, 1.0f);
    EXPECT_EQ(loop.calls, 1);
    EXPECT_EQ(in->pAnimLoopCallBack, nullptr);
}

// Nodes whose keys fall at different times, stepped at random forwards and backwards:
// every pose equals the one worked out from the node's own keys.
TEST_F(AnimTest, RandomStepsMatchTheKeysOfEveryNode) {
    const std::vector<std::vector<Key>> nodes = {
        {{0, 0}, {0.3f, 3}, {0.6f, -1}, {1.0f, 4}},
        {{0, 2}, {0.5f, 7}, {1.0f, 2}},
        {{0, 5}, {0.1f, 1}, {0.2f, 8}, {0.7f, 0}, {0.9f, 9}, {1.0f, 5}},
    };
    RwAnimInterpolator* in = Playing(nodes, 1.0f);
    unsigned seed = 12345;
    float expectedTime = 0;
    for (int step = 0; step < 400; ++step) {
        seed = seed * 1103515245u + 12345u;
        // Drops the low bits, which repeat quickly in this kind of generator. The step lies
        // between -0.28 and about 0.42, so both directions occur and none wraps more than once.
        const float dt = ((float)((seed >> 8) % 1000) / 1000.0f - 0.4f) * 0.7f;
        if (dt >= 0) {
            RwAnimInterpolatorAddTime(in, dt);
            expectedTime += dt;
            while (expectedTime > 1.0f)
                expectedTime -= 1.0f;
        } else {
            RwAnimInterpolatorSubTime(in, -dt);
            expectedTime += dt;
            while (expectedTime < 0.0f)
                expectedTime += 1.0f;
        }
        ASSERT_NEAR(in->currentTime, expectedTime, 1e-4f) << "step " << step;
        // Uses the interpolator's own time, so that rounding drift in expectedTime does not count
        // against the values.
        for (int n = 0; n < 3; ++n)
            ASSERT_NEAR(Value(in, n), Expected(nodes[(size_t)n], in->currentTime), 1e-3f)
                << "node " << n << " at step " << step << ", time " << in->currentTime;
    }
}

TEST_F(AnimTest, ABackwardStepThenASmallForwardOneEqualsGoingForwardFromZero) {
    const std::vector<std::vector<Key>> nodes = {{{0, 0}, {0.3f, 3}, {0.6f, -1}, {1.0f, 4}}, kRamp};
    RwAnimInterpolator* back = Playing(nodes, 1.0f);
    RwAnimInterpolatorAddTime(back, 0.8f);
    RwAnimInterpolatorSubTime(back, 0.5f);
    EXPECT_EQ(back->pNextFrame, nullptr) << "a backward step leaves no next keyframe";
    // With no next keyframe stored, this step has to find its place in the key list again before
    // it can go on.
    RwAnimInterpolatorAddTime(back, 0.05f);
    RwAnimInterpolator* fwd = Playing(nodes, 1.0f);
    RwAnimInterpolatorAddTime(fwd, 0.35f);
    for (int n = 0; n < 2; ++n) {
        auto* a = static_cast<ScalarFrame*>(rwAnimInterpolatorGetInterpFrame(back, n));
        auto* b = static_cast<ScalarFrame*>(rwAnimInterpolatorGetInterpFrame(fwd, n));
        EXPECT_EQ(KeyIndex(back, a->h.keyFrame1), KeyIndex(fwd, b->h.keyFrame1)) << n;
        EXPECT_EQ(KeyIndex(back, a->h.keyFrame2), KeyIndex(fwd, b->h.keyFrame2)) << n;
        EXPECT_NEAR(a->v, b->v, 1e-5f) << n;
    }
}

TEST_F(AnimTest, AnimationsThatCannotBePlayedAreRefusedOrStopped) {
    // Fewer keys than two per node of the interpolator.
    RwAnimAnimation* one = Own(ReadBytes(AnmBytes(Order({kRamp}))));
    RwAnimInterpolator* two = Own(RwAnimInterpolatorCreate(2, sizeof(ScalarFrame)));
    EXPECT_FALSE(RwAnimInterpolatorSetCurrentAnim(two, one)) << "3 keys cannot start 2 nodes";
    EXPECT_EQ(two->pCurrentAnim, nullptr);
    // A later key that follows no node's second key ends the walk instead of running on.
    Ordered o = Order({kRamp});
    // Written as 0xFFFFFFFF, so the key gets no previous key. The file still loads, and the gap
    // matters only when playback passes 0.5 and needs this key.
    o.prev[2] = -1;
    RwAnimAnimation* broken = Own(ReadBytes(AnmBytes(o)));
    ASSERT_NE(broken, nullptr);
    RwAnimInterpolator* in = Own(RwAnimInterpolatorCreate(1, sizeof(ScalarFrame)));
    ASSERT_TRUE(RwAnimInterpolatorSetCurrentAnim(in, broken));
    RwAnimInterpolatorAddTime(in, 0.75f);
    EXPECT_EQ(in->pNextFrame, rwAnimAnimationGetKeyFrame(broken, 2)) << "the walk stopped at the broken key";
    // A huge step is wrapped without stepping duration by duration.
    RwAnimInterpolator* ramp = Playing({kRamp}, 1.0f);
    // Floats near 1e9 are 64 apart, so the 0.25 is lost in the sum; the checks ask only for a time
    // within the duration.
    RwAnimInterpolatorAddTime(ramp, 1.0e9f + 0.25f);
    EXPECT_GE(ramp->currentTime, 0.0f);
    EXPECT_LE(ramp->currentTime, 1.0f);
}

TEST_F(AnimTest, MakeDeltaAndAddTogetherCombineTwoPoses) {
    const std::vector<std::vector<Key>> nodes = {kRamp, {{0, 1}, {0.25f, 3}, {1.0f, 6}}};
    AnmFields f;
    RwAnimAnimation* delta = Own(ReadBytes(AnmBytes(Order(nodes), f)));
    // Subtracts the pose at 0.5 from the keys of both nodes: 5 for the ramp and 3 + 3 * 0.25 /
    // 0.75 = 4 for the other.
    ASSERT_TRUE(RwAnimAnimationMakeDelta(delta, 2, 0.5f));
    RwAnimInterpolator* d = Own(RwAnimInterpolatorCreate(2, sizeof(ScalarFrame)));
    RwAnimInterpolatorSetCurrentAnim(d, delta);
    RwAnimInterpolatorAddTime(d, 0.75f);
    // Every key is now relative to the pose at 0.5: node 0 = 10 t - 5, node 1 = its ramp - 4.
    EXPECT_NEAR(Value(d, 0), 2.5f, 1e-5f);
    EXPECT_NEAR(Value(d, 1), Expected(nodes[1], 0.75f) - 4.0f, 1e-5f);

    RwAnimInterpolator* base = Playing(nodes, 1.0f);
    RwAnimInterpolatorAddTime(base, 0.2f);
    RwAnimInterpolator* sum = Own(RwAnimInterpolatorCreate(2, sizeof(ScalarFrame)));
    // Its own time stays at 0, where the ramp's delta is -5, so the 4.5 below can only come from
    // the addition.
    RwAnimInterpolatorSetCurrentAnim(sum, delta);
    EXPECT_TRUE(RwAnimInterpolatorAddTogether(sum, base, d));
    EXPECT_NEAR(Value(sum, 0), 2.0f + 2.5f, 1e-5f);
    // In numbers, 2.6 at time 0.2 plus 5 at time 0.75 minus 4 gives 3.6.
    EXPECT_NEAR(Value(sum, 1), Expected(nodes[1], 0.2f) + Expected(nodes[1], 0.75f) - 4.0f, 1e-5f);
}

}  // namespace

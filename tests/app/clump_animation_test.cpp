/*
 * Steps hierarchy animations and morphs, and assigns skin hierarchies, on small scenes built by
 * hand in a running test engine. Bone supplies one animated node, AtomicWithTargets an atomic to
 * morph and SkinClump a frame tree that may carry hierarchies. Each test calls the setup function
 * before any stepping, then reads the outcome from the node matrices, the morph interpolators or
 * the atomics' plugin data. The engine runs only between SetUp and TearDown, so scenes are built
 * inside the test bodies.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/clump_animation.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_model_plugin.h"
#include "support/test_device.h"

namespace {

class ClumpAnimationTest : public ::testing::Test {
protected:
    // Plugins add their own data to frames, geometries and atomics, so they must be attached
    // before the first such object is created. If this assertion fails, the test body is skipped.
    void SetUp() override {
        ASSERT_TRUE(TestEngineStartWith(
            {RwModelPluginAttach, RwHAnimPluginAttach, RwAnimPluginAttach, RwMorphPluginAttach, RwSkinPluginAttach}));
    }
    void TearDown() override { TestEngineStop(); }
};

// One bone under an unmoved frame, slid from x = 0 to x = 2 over one second.
struct Bone {
    RwFrame* frame;
    RwHAnimHierarchy* hierarchy;
    RwAnimAnimation* animation;
    RwHAnimKeyFrame* keys;

    Bone() {
        frame = RwFrameCreate();
        RwHAnimFrameSetID(frame, 1);
        const RwInt32 id = 1;
        // A lone bone is a leaf, and a leaf pops the parent matrix once it is done.
        const RwUInt32 nodeFlags = rwHANIMPOPPARENTMATRIX;
        hierarchy = RwHAnimHierarchyCreate(1, &nodeFlags, &id, 0, sizeof(RwHAnimInterpFrame));
        RwHAnimFrameSetHierarchy(frame, hierarchy);
        RwFrameSyncDirty();
        // Rounds the header size up to a multiple of 16, so 24 would become 32 and 32 would stay.
        // The header and both keys share one block, which is why a single RwFree releases them.
        const size_t record = (sizeof(RwAnimAnimation) + 15) & ~size_t{15};
        auto* block = static_cast<RwUInt8*>(RwMalloc(record + 2 * sizeof(RwHAnimKeyFrame), 0));
        animation = reinterpret_cast<RwAnimAnimation*>(block);
        keys = reinterpret_cast<RwHAnimKeyFrame*>(block + record);
        *animation = {RwAnimGetKeyFrameScheme(rwHANIMKEYFRAMETYPEID), 2, 0, 1.0f, keys, nullptr};
        // Each key links to the one before it, and the first has none. Both rotations are the
        // identity, so x is simply 2 * time.
        keys[0] = {nullptr, 0.0f, {0, 0, 0, 1}, {0, 0, 0}};
        keys[1] = {&keys[0], 1.0f, {0, 0, 0, 1}, {2, 0, 0}};
    }
    // The hierarchy goes with its frame. The animation is freed after it, because the hierarchy's
    // interpolator may still refer to it.
    ~Bone() {
        RwFrameDestroy(frame);
        RwFree(animation);
    }
    // Reads the last computed matrix, which can lag behind Time() when a step moves the time
    // without posing.
    float X() { return RwHAnimHierarchyGetMatrixArray(hierarchy)[0].pos.x; }
    float Time() { return hierarchy->interpolator->currentTime; }
};

TEST_F(ClumpAnimationTest, TheDoneFlagStopsTheAnimationAtItsEndPose) {
    Bone bone;
    int done = 0;
    // Setting the animation also poses the bone at time 0, before any step is taken.
    EXPECT_EQ(HierarchySetAnimation(bone.hierarchy, bone.animation, &done), 1);
    EXPECT_NEAR(bone.X(), 0.0f, 1e-5f);

    // Steps of dt x speed; the matrices follow until the animation wraps.
    EXPECT_EQ(HierarchyAdvanceAnimation(bone.hierarchy, 0.25f, 2.0f, &done), 1);
    // 0.25 s at speed 2 brings the time to 0.5, so x = 2 * 0.5 = 1.
    EXPECT_NEAR(bone.X(), 1.0f, 1e-5f);
    EXPECT_EQ(done, 0);
    HierarchyAdvanceAnimation(bone.hierarchy, 0.25f, 1.0f, &done);
    EXPECT_NEAR(bone.X(), 1.5f, 1e-5f);
    EXPECT_EQ(done, 0);

    // The wrap sets the flag and the pose is not recomputed in that step.
    HierarchyAdvanceAnimation(bone.hierarchy, 0.5f, 1.0f, &done);
    // 0.75 + 0.5 = 1.25 runs past the duration of 1. The matrix keeps the x of time 0.75.
    EXPECT_EQ(done, 1);
    EXPECT_NEAR(bone.X(), 1.5f, 1e-5f);

    // Once done, nothing moves any more.
    const float time = bone.Time();
    HierarchyAdvanceAnimation(bone.hierarchy, 0.3f, 1.0f, &done);
    // Compared exactly, because with the flag set no time is added at all.
    EXPECT_EQ(bone.Time(), time);
    EXPECT_NEAR(bone.X(), 1.5f, 1e-5f);
}

TEST_F(ClumpAnimationTest, ANegativeSpeedStepsBackAndNoFlagMeansItLoops) {
    Bone bone;
    HierarchySetAnimation(bone.hierarchy, bone.animation, nullptr);
    HierarchyAdvanceAnimation(bone.hierarchy, 0.75f, 1.0f, nullptr);
    EXPECT_NEAR(bone.X(), 1.5f, 1e-5f);
    HierarchyAdvanceAnimation(bone.hierarchy, 0.5f, -1.0f, nullptr);
    // 0.75 - 0.5 = 0.25, which puts x at 0.5.
    EXPECT_NEAR(bone.Time(), 0.25f, 1e-5f);
    EXPECT_NEAR(bone.X(), 0.5f, 1e-5f);
    // Past the end it wraps round and keeps posing.
    HierarchyAdvanceAnimation(bone.hierarchy, 1.0f, 1.0f, nullptr);
    // 0.25 + 1.0 = 1.25 wraps to 0.25, so x is 0.5 again.
    EXPECT_NEAR(bone.X(), 0.5f, 1e-5f);
}

// Returning null from the callback ends the walk after one atomic. An empty clump gives null.
RwAtomic* FirstAtomic(RwClump* clump) {
    RwAtomic* first = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            *static_cast<RwAtomic**>(data) = atomic;
            return nullptr;
        },
        &first);
    return first;
}

// Each atomic gets a geometry of its own, so morph entries set on one do not show up on another.
RwAtomic* AtomicWithTargets(RwClump* clump, RwInt32 targets) {
    RwGeometry* geometry = RwGeometryCreate(1, 0, 0);
    // A new geometry already has one morph target, so asking for 3 adds 2.
    if (targets > 1) RwGeometryAddMorphTargets(geometry, targets - 1);
    RwAtomic* atomic = RwAtomicCreate();
    RwAtomicSetFrame(atomic, RwFrameCreate());
    RwAtomicSetGeometry(atomic, geometry, 0);
    RwGeometryDestroy(geometry);  // the atomic holds it
    RwClumpAddAtomic(clump, atomic);
    return atomic;
}

TEST_F(ClumpAnimationTest, PingPongSwingsTheFirstAtomicThroughEveryTarget) {
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    AtomicWithTargets(clump, 3);
    AtomicWithTargets(clump, 3);
    RwAtomic* first = FirstAtomic(clump);
    RwAtomic* other = nullptr;
    // This callback returns the atomic to keep the walk going, so the last one visited remains in
    // other.
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            *static_cast<RwAtomic**>(data) = atomic;
            return atomic;
        },
        &other);
    ASSERT_NE(first, other);

    ClumpSetupMorphPingPong(clump);
    const RwMorphGeometryData* data = RwMorphGeometryGetData(RwAtomicGetGeometry(first));
    // Every target but 0 takes one entry out and one back: 2 * (3 - 1) = 4.
    ASSERT_EQ(data->numInterpolators, 4);
    struct Expected {
        int start, end;
        float seconds;
    };
    // In these rows the way out to target k takes 0.5 * k seconds and the way back half a second
    // more.
    const Expected expected[] = {{0, 1, 0.5f}, {1, 0, 1.0f}, {0, 2, 1.0f}, {2, 0, 1.5f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const RwMorphInterpolator& e = data->interpolators[i];
        EXPECT_EQ(e.startMorphTarget, expected[i].start);
        EXPECT_EQ(e.endMorphTarget, expected[i].end);
        EXPECT_FLOAT_EQ(e.time, expected[i].seconds);
        // The entries form a ring: the last leads back to the first, so the swing never ends.
        EXPECT_EQ(e.next, &data->interpolators[(i + 1) % 4]);
    }
    EXPECT_EQ(RwMorphAtomicGetData(first)->currentInterpolator, &data->interpolators[0]);
    EXPECT_EQ(RwMorphGeometryGetData(RwAtomicGetGeometry(other))->numInterpolators, 0);

    ClumpAdvanceMorph(clump, 0.25f);
    EXPECT_FLOAT_EQ(RwMorphAtomicGetData(first)->time, 0.25f);
    // Zero and negative steps are ignored, so the time stays at 0.25.
    ClumpAdvanceMorph(clump, 0.0f);
    ClumpAdvanceMorph(clump, -1.0f);
    EXPECT_FLOAT_EQ(RwMorphAtomicGetData(first)->time, 0.25f);
    ClumpAdvanceMorph(clump, 0.5f);
    // 0.25 + 0.5 = 0.75 passes the 0.5 s of entry 0, and the remaining 0.25 s carries over into
    // entry 1.
    EXPECT_EQ(RwMorphAtomicGetData(first)->currentInterpolator, &data->interpolators[1]);
    EXPECT_FLOAT_EQ(RwMorphAtomicGetData(first)->time, 0.25f);
    RwClumpDestroy(clump);
}

TEST_F(ClumpAnimationTest, ASingleTargetGetsNoEntries) {
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    RwAtomic* atomic = AtomicWithTargets(clump, 1);
    ClumpSetupMorphPingPong(clump);
    EXPECT_EQ(RwMorphGeometryGetData(RwAtomicGetGeometry(atomic))->numInterpolators, 0);
    ClumpAdvanceMorph(clump, 0.5f);  // nothing to step, nothing breaks
    RwClumpDestroy(clump);
}

// A clump whose root frame has children A (with a child A1) and B; each may carry a
// hierarchy. One skinned and one plain atomic.
struct SkinClump {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* a = RwFrameCreate();
    RwFrame* a1 = RwFrameCreate();
    RwFrame* b = RwFrameCreate();
    RwAtomic* skinned = RwAtomicCreate();
    RwAtomic* plain = RwAtomicCreate();

    SkinClump() {
        RwClumpSetFrame(clump, root);
        // The child added last is walked first, hence b before a.
        RwFrameAddChild(root, b);
        RwFrameAddChild(root, a);  // children are walked a, then b
        RwFrameAddChild(a, a1);
        RwGeometry* g = RwGeometryCreate(1, 0, 0);
        // The skin belongs to the geometry, so the two atomics need separate ones; a shared
        // geometry would make both skinned.
        RwSkinGeometrySetSkin(g, RwSkinCreate(1, 1, 1));
        RwAtomicSetGeometry(skinned, g, 0);
        RwGeometryDestroy(g);
        g = RwGeometryCreate(1, 0, 0);
        RwAtomicSetGeometry(plain, g, 0);
        RwGeometryDestroy(g);
        for (RwAtomic* atomic : {skinned, plain}) {
            RwAtomicSetFrame(atomic, root);
            RwClumpAddAtomic(clump, atomic);
        }
    }
    ~SkinClump() { RwClumpDestroy(clump); }  // the frames take their hierarchies with them
    // The frame owns the new hierarchy and the caller only borrows the pointer. It is created with
    // flags 0, so bits found later were set by the setup call.
    RwHAnimHierarchy* Give(RwFrame* frame) {
        const RwInt32 id = 1;
        const RwUInt32 nodeFlags = 0;
        RwHAnimHierarchy* h = RwHAnimHierarchyCreate(1, &nodeFlags, &id, 0, sizeof(RwHAnimInterpFrame));
        RwHAnimFrameSetHierarchy(frame, h);
        return h;
    }
};

TEST_F(ClumpAnimationTest, SkinHierarchiesComeFromTheRootOrTheFirstFrameDepthFirst) {
    {
        SkinClump c;
        EXPECT_EQ(ClumpSetupSkinHierarchy(c.clump), nullptr);
        EXPECT_EQ(RwSkinAtomicGetHierarchy(c.skinned), nullptr);
    }
    struct Case {
        const char* what;
        bool root, a1, b;
        int expect;  // 0 root, 1 a1, 2 b
    };
    // In the second row a1 lies deeper than b but wins, because the whole branch of a is walked
    // before b.
    const Case cases[] = {
        {"the root's own", true, true, true, 0},
        {"a grandchild before a later child", false, true, true, 1},
        {"the only one", false, false, true, 2},
    };
    for (const Case& k : cases) {
        SkinClump c;
        // The order matches the numbering of expect: root, a1, b.
        RwHAnimHierarchy* given[3] = {k.root ? c.Give(c.root) : nullptr, k.a1 ? c.Give(c.a1) : nullptr,
                                      k.b ? c.Give(c.b) : nullptr};
        RwHAnimHierarchy* h = ClumpSetupSkinHierarchy(c.clump);
        EXPECT_EQ(h, given[k.expect]) << k.what;
        EXPECT_EQ(RwSkinAtomicGetHierarchy(c.skinned), h) << k.what;
        EXPECT_EQ(RwSkinAtomicGetHierarchy(c.plain), nullptr) << k.what << ": only skinned atomics";
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->flags & 0x3000u, 0x3000u) << k.what;
    }
}

}  // namespace

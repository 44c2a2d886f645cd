// The atomic-to-body link: a bound body moves its atomic's frame, takes a pose written
// into the frame, and goes with its atomic; a body destroyed first leaves no link behind.
#include "engine/world/plugins/rw_body_plugin.h"

#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"
#include "support/test_device.h"

namespace {

struct BodyEngine : TestEngine {
    BodyEngine() : TestEngine({RwWorldPluginAttach, RwpBodyPluginAttach, RwpRagdollPluginAttach}) {}
};

// A universe with standard gravity and nothing in it.
struct Universe {
    RwpUniverse* universe = nullptr;
    RwpWorld* world = nullptr;
    Universe() {
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 10, 10);
        const RwpBBox bounds = {{1000, 1000, 1000}, {-1000, -1000, -1000}};
        universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        world = RwpUniverseGetWorld(universe);
        const RwpV3d gravity = {0, -25, 0};
        RwpPipelineSetGravity(&gravity);
    }
    ~Universe() { RwpUniverseDestroy(universe); }
    int Objects() {
        int n = 0;
        RwpWorldForEachObject(
            world,
            [](void* object, void* data) {
                ++*static_cast<int*>(data);
                return object;
            },
            &n);
        return n;
    }
};

RwpBody* MakeBall() {
    RwpBodyDef* def = RwpBodyDefCreate();
    RwpSphereInit(&def->volume, 0.5f);
    RwpBodyDefComputeMass(def, 1.0f, 0);
    RwpBody* body = RwpBodyCreate(def);
    RwpBodyDefRelease(def);
    return body;
}

// An atomic on a root frame placed at (x, y, z).
RwAtomic* MakeAtomic(float x, float y, float z) {
    RwAtomic* atomic = RwAtomicCreate();
    RwFrame* frame = RwFrameCreate();
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->pos = {x, y, z};
    RwMatrixUpdate(m);
    RwAtomicSetFrame(atomic, frame);
    return atomic;
}

void DestroyAtomic(RwAtomic* atomic) {
    RwFrame* frame = RwAtomicGetFrame(atomic);
    RwAtomicDestroy(atomic);
    RwFrameDestroy(frame);
}

TEST(BodyPlugin, BoundBodyMovesTheFrameAndTakesPosesWrittenIntoIt) {
    BodyEngine engine;
    ASSERT_TRUE(engine.started);
    Universe u;
    RwAtomic* atomic = MakeAtomic(3, 50, -2);
    RwpBody* body = MakeBall();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(RwpAtomicGetBody(atomic), nullptr);
    ASSERT_EQ(RwpAtomicSetBody(atomic, body), atomic);
    EXPECT_EQ(RwpAtomicGetBody(atomic), body);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    // The body starts where the frame stands, and its matrix is the frame's.
    EXPECT_EQ(static_cast<void*>(RwpObjectGetBodyMatrix(body, 0)), static_cast<void*>(RwFrameGetMatrix(frame)));
    ASSERT_TRUE(RwpWorldAddObject(u.world, body, -1, 7));
    RwFrameSyncDirty();
    ASSERT_FALSE(RwFrameIsDirty(frame));

    // One second of free fall: y = 50 - 25 / 2 within the fixed step's error.
    for (int i = 0; i < 60; ++i)
        RwpWorldStep(u.world, 1.0f / 60.0f);
    const RwMatrix* m = RwFrameGetMatrix(frame);
    EXPECT_NEAR(m->pos.y, 50.0f - 12.5f, 0.25f);
    EXPECT_FLOAT_EQ(m->pos.x, 3.0f);
    EXPECT_FLOAT_EQ(m->pos.z, -2.0f);
    EXPECT_TRUE(RwFrameIsDirty(frame));
    EXPECT_NEAR(RwFrameGetWorldMatrix(frame)->pos.y, m->pos.y, 1e-5f);

    // The game moves the frame and hands the matrix back: the body goes on from there.
    RwFrameGetMatrix(frame)->pos = {10, 80, 10};
    RwpObjectGetBodyMatrix(body, 0);
    RwpWorldStep(u.world, 1.0f / 60.0f);
    EXPECT_NEAR(RwFrameGetMatrix(frame)->pos.y, 80.0f, 0.5f);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(frame)->pos.x, 10.0f);

    // The atomic owns its body.
    EXPECT_EQ(u.Objects(), 1);
    DestroyAtomic(atomic);
    EXPECT_EQ(u.Objects(), 0);
}

TEST(BodyPlugin, LinksEndCleanlyWhicheverSideGoesFirst) {
    BodyEngine engine;
    ASSERT_TRUE(engine.started);
    Universe u;
    // The body goes first: the atomic forgets it.
    RwAtomic* atomic = MakeAtomic(0, 0, 0);
    RwpBody* body = MakeBall();
    RwpAtomicSetBody(atomic, body);
    RwpWorldAddObject(u.world, body, -1, 7);
    RwpBodyDestroy(body);
    EXPECT_EQ(RwpAtomicGetBody(atomic), nullptr);
    EXPECT_EQ(u.Objects(), 0);

    // Binding another body releases the first to its own matrix; a copy has no body.
    RwpBody* first = MakeBall();
    RwpBody* second = MakeBall();
    RwpAtomicSetBody(atomic, first);
    RwpAtomicSetBody(atomic, second);
    EXPECT_NE(static_cast<void*>(RwpObjectGetBodyMatrix(first, 0)),
              static_cast<void*>(RwFrameGetMatrix(RwAtomicGetFrame(atomic))));
    RwAtomic* copy = RwAtomicCreate();
    EXPECT_NE(RwPluginRegistryCopyObject(&atomicTKList, copy, atomic), nullptr);
    EXPECT_EQ(RwpAtomicGetBody(copy), nullptr);
    RwAtomicDestroy(copy);
    // Unbinding leaves the body to the caller.
    RwpAtomicSetBody(atomic, nullptr);
    EXPECT_EQ(RwpAtomicGetBody(atomic), nullptr);
    DestroyAtomic(atomic);
    RwpBodyDestroy(first);
    RwpBodyDestroy(second);
}

RwBool AttachTwice() { return RwpBodyPluginAttach() && !RwpBodyPluginAttach(); }

TEST(BodyPlugin, AttachesOnceAndBindsNothingWithoutTheExtension) {
    {
        TestEngine engine({RwWorldPluginAttach, AttachTwice});
        EXPECT_TRUE(engine.started);
    }
    TestEngine engine({RwWorldPluginAttach});
    ASSERT_TRUE(engine.started);
    RwAtomic* atomic = MakeAtomic(0, 0, 0);
    RwpBody* body = MakeBall();
    EXPECT_EQ(RwpAtomicSetBody(atomic, body), nullptr);
    EXPECT_EQ(RwpAtomicGetBody(atomic), nullptr);
    RwpBodyDestroy(body);
    DestroyAtomic(atomic);
}

}  // namespace

/*
 * Checks the two queues that hold back atomics for later drawing, sorted and additive, using
 * atomics whose own callback just notes that it ran. The fixture puts the camera at the origin and
 * the atomics along x, so an atomic's distance is its x, and it swaps the device's render state
 * setter for a recorder. A test registers atomics, calls their render callbacks as a scene pass
 * would, flushes a queue, then compares the draw order in g_drawn and the state changes in
 * g_states. Those vectors and the callbacks and flags under test are globals, so SetUp resets them
 * before each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "app/interaction_mode_list.h"
#include "app/manager.h"
#include "app/render_callbacks.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_model_plugin.h"
#include "support/log_capture.h"
#include "support/test_device.h"

namespace {

// Atomics in the order Draw was called on them. A render callback is a plain function pointer with
// no context argument, so the record has to be a global.
std::vector<RwAtomic*> g_drawn;
RwAtomic* Draw(RwAtomic* atomic) {
    g_drawn.push_back(atomic);
    return atomic;
}

// State changes as (state, value) pairs in call order. The value arrives in a pointer-sized
// argument and is narrowed to unsigned, so expected lists can be written as plain numbers.
std::vector<std::pair<int, unsigned>> g_states;
RwBool RecordState(RwRenderState state, void* value) {
    g_states.emplace_back((int)state, static_cast<unsigned>(reinterpret_cast<uintptr_t>(value)));
    return TRUE;
}

// SceneFields gives this one link whatever scene is asked for, which lets SetUp cast its address
// to a SCENE pointer without a real SCENE behind it.
SceneLink g_scene;
SceneLink* SceneFields(SCENE*) { return &g_scene; }

// A started engine with the model modules, a MANAGER whose top mode shows a scene with a
// game camera at the origin, and atomics placed along x.
class RenderCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartEngine());
        // Has to follow StartEngine, which makes the instance whose device table is changed here.
        RwEngineInstance->dOpenDevice.fpRenderStateSet = RecordState;
        camera = RwCameraCreate();
        RwCameraSetFrame(camera, RwFrameCreate());
        g_scene.camera = camera;
        g_GameLink.sceneFields = SceneFields;
        g_Manager = &manager;
        manager.modeStack = new InteractionModeList(&manager);
        mode.scene = reinterpret_cast<SCENE*>(&g_scene);
        manager.PushMode(&mode);
        // These globals outlive a test. The clump test expects registration to fill in the
        // additive one, which it could not show with an earlier test's value still there.
        g_SortedAtomicDefaultCB = nullptr;
        g_AdditiveAtomicDefaultCB = nullptr;
        g_SceneRenderActive = 1;
        g_drawn.clear();
        g_states.clear();
    }
    void TearDown() override {
        // Queue nodes hold atomic pointers, so the queues are emptied before the atomics are
        // destroyed further down.
        ClearSortedAtomics();
        ClearAdditiveAtomics();
        g_SceneRenderActive = 0;
        manager.PopMode(0);
        delete manager.modeStack;
        manager.modeStack = nullptr;
        g_Manager = nullptr;
        g_GameLink.sceneFields = nullptr;
        for (RwAtomic* a : atomics) {
            // Destroying an atomic leaves its frame alive, and a destroyed atomic can't be asked
            // for it, so the frame is fetched first and destroyed separately.
            RwFrame* f = RwAtomicGetFrame(a);
            RwAtomicDestroy(a);
            RwFrameDestroy(f);
        }
        RwFrame* f = RwCameraGetFrame(camera);
        RwCameraDestroy(camera);
        RwFrameDestroy(f);
        TestEngineStop();
    }

    // RenderWare plugins are attached while the engine starts and not afterwards, so a derived
    // fixture adds its own by overriding this and not in a later step.
    virtual bool StartEngine() { return TestEngineStartWith({RwModelPluginAttach}); }

    // An atomic at (x, 0, 0) drawing through Draw.
    RwAtomic* At(float x) {
        RwAtomic* a = RwAtomicCreate();
        RwFrame* f = RwFrameCreate();
        const RwV3d pos = {x, 0.0f, 0.0f};
        RwMatrixTranslate(RwFrameGetMatrix(f), &pos, rwCOMBINEREPLACE);
        // The matrix was edited in place. Marking the frame dirty is what gets its world matrix
        // recomputed from the new position.
        RwFrameMarkDirty(f);
        RwAtomicSetFrame(a, f);
        a->interpolator.flags = 0;
        RwAtomicSetRenderCallBack(a, Draw);
        // Remembered so that TearDown destroys the atomic and its frame; tests must not do so
        // themselves.
        atomics.push_back(a);
        return a;
    }

    // Declared first, so it is constructed before the manager and the mode and destroyed after
    // them.
    LogCapture log;
    MANAGER manager;
    InteractionMode mode{nullptr, 0, InteractionMode::FLAG_ACTIVE};
    RwCamera* camera = nullptr;
    std::vector<RwAtomic*> atomics;
};

// Registration and render calls both run near, far, mid, so neither order can yield the expected
// result. Sorting the squared distances 25, 9, 4 gives far, mid, near.
TEST_F(RenderCallbacksTest, SortedAtomicsDrawFarthestFirst) {
    RwAtomic* near = At(2.0f);  // distances squared 4, 25 and 9
    RwAtomic* far = At(5.0f);
    RwAtomic* mid = At(3.0f);
    for (RwAtomic* a : {near, far, mid})
        AddSortedAtomic(a);
    EXPECT_EQ(AtomicCameraDistanceSq(far), 25.0f);
    // Registering replaces the atomic's own callback with the deferring one, so the calls below go
    // through the getter. Draw runs only at the flush.
    EXPECT_EQ(RwAtomicGetRenderCallBack(near), SortedAtomicDeferCB);
    for (RwAtomic* a : {near, far, mid})
        RwAtomicGetRenderCallBack(a)(a);
    EXPECT_TRUE(g_drawn.empty()) << "registered atomics are queued during the scene pass";
    RenderSortedAtomics();
    EXPECT_EQ(g_drawn, (std::vector<RwAtomic*>{far, mid, near}));
    g_drawn.clear();
    RenderSortedAtomics();
    EXPECT_TRUE(g_drawn.empty()) << "the queue is empty after drawing";
}

TEST_F(RenderCallbacksTest, SortedAtomicOutsideTheScenePassDrawsAtOnce) {
    RwAtomic* a = At(1.0f);
    AddSortedAtomic(a);
    g_SceneRenderActive = 0;
    RwAtomicGetRenderCallBack(a)(a);
    EXPECT_EQ(g_drawn, std::vector<RwAtomic*>{a});
    g_drawn.clear();
    RenderSortedAtomics();
    EXPECT_TRUE(g_drawn.empty()) << "never queued";

    g_SceneRenderActive = 1;
    SetSortedAtomicCallback(a, 0);
    // The scene pass is active again, so drawing at once comes from this callback and not from the
    // flag. It returns its atomic, as render callbacks do on success.
    EXPECT_EQ(SortedAtomicPassCB(a), a);
    EXPECT_EQ(g_drawn, std::vector<RwAtomic*>{a}) << "the pass callback draws at once";
}

// Nodes go in with chosen distances, so the camera plays no part and the atomics can share one
// place. By index the queue grows as 0; 1 0; 1 2 0; 1 3 2 0 (the second 9 goes before the first);
// 1 3 2 0 4.
TEST_F(RenderCallbacksTest, QueueKeepsNewerFirstAmongEqualDistances) {
    const float distances[5] = {4, 25, 9, 9, 1};
    RwAtomic* made[5];
    for (int i = 0; i < 5; ++i) {
        made[i] = At(0.0f);
        InsertAdditiveAtomic(new AtomicQueueNode{made[i], distances[i], nullptr});
    }
    // Inserting nodes directly skips registration, which is what fills in this callback in the
    // clump test, so it is set by hand.
    g_AdditiveAtomicDefaultCB = Draw;
    RenderAdditiveAtomics();
    EXPECT_EQ(g_drawn, (std::vector<RwAtomic*>{made[1], made[3], made[2], made[0], made[4]}));
}

TEST_F(RenderCallbacksTest, AdditiveClumpDrawsWithAdditiveBlending) {
    RwClump* clump = RwClumpCreate();
    RwAtomic* a = At(1.0f);
    RwAtomic* b = At(4.0f);
    RwClumpAddAtomic(clump, a);
    RwClumpAddAtomic(clump, b);
    AddAdditiveClump(clump);
    EXPECT_EQ(g_AdditiveAtomicDefaultCB, Draw) << "the first atomic's callback is kept";
    RwClumpRender(clump);
    EXPECT_TRUE(g_drawn.empty());
    RenderAdditiveAtomics();
    EXPECT_EQ(g_drawn, (std::vector<RwAtomic*>{b, a}));
    // Six changes for two atomics: the states are switched once around the whole flush, not per
    // atomic. State 12 goes to 1 and back to 0, and states 10 and 11 end at 5 and 6.
    EXPECT_EQ(g_states, (std::vector<std::pair<int, unsigned>>{{10, 2}, {11, 5}, {12, 1}, {12, 0}, {10, 5}, {11, 6}}));

    ClearAdditiveAtomics();
    g_drawn.clear();
    RwClumpRender(clump);
    RenderAdditiveAtomics();
    EXPECT_TRUE(g_drawn.empty()) << "after clearing, the additive callback draws nothing";
    // Destroying a clump destroys the atomics still in it. They are taken out first because
    // TearDown destroys them too.
    RwClumpRemoveAtomic(clump, a);
    RwClumpRemoveAtomic(clump, b);
    RwClumpDestroy(clump);
}

// The same scene on an engine with the particle plugin attached.
class RenderCallbacksParticleTest : public RenderCallbacksTest {
protected:
    bool StartEngine() override { return TestEngineStartWith({RwModelPluginAttach, RwParticlePluginAttach}); }

    // The table is dropped once the class has it, and the class once the emitter is made from it;
    // what goes on is the emitter, handed to the atomic. A failed ASSERT leaves just this
    // function, so the calling test would continue.
    void AddEmitter(RwAtomic* atomic) {
        RwParticleEmitterClass* emitterClass = RwParticleEmitterClassCreate();
        ASSERT_NE(emitterClass, nullptr);
        RwParticlePropertyTable* noProperties = RwParticlePropertyTableCreate(0, nullptr, nullptr);
        ASSERT_NE(noProperties, nullptr);
        RwParticleEmitterClassSetPropTab(emitterClass, noProperties);
        RwParticlePropertyTableDestroy(noProperties);
        RwParticleEmitter* emitter = RwParticleEmitterCreate(emitterClass);
        RwParticleEmitterClassDestroy(emitterClass);
        ASSERT_NE(emitter, nullptr);
        ASSERT_EQ(RwParticleAtomicAddEmitter(atomic, emitter), atomic);
    }
};

TEST_F(RenderCallbacksParticleTest, EmittersDrawWithoutDepthWrites) {
    RwAtomic* plain = At(2.0f);
    RwAtomic* sparks = At(3.0f);
    AddEmitter(sparks);
    for (RwAtomic* a : {plain, sparks}) {
        AddSortedAtomic(a);
        RwAtomicGetRenderCallBack(a)(a);
    }
    RenderSortedAtomics();
    EXPECT_EQ(g_drawn, (std::vector<RwAtomic*>{sparks, plain}));
    // All four changes belong to sparks, drawn first at x = 3. Had plain switched states as well,
    // there would be eight.
    EXPECT_EQ(g_states, (std::vector<std::pair<int, unsigned>>{{8, 0}, {12, 1}, {8, 1}, {12, 0}}))
        << "only the atomic with emitters turns depth writes off, and back on after it";
}

// An engine started without the particle plugin (after one that had it) has no emitters
// to ask about: every atomic draws with the states unchanged.
TEST_F(RenderCallbacksTest, WithoutTheParticlePluginNoAtomicHasEmitters) {
    RwAtomic* a = At(2.0f);
    AddSortedAtomic(a);
    RwAtomicGetRenderCallBack(a)(a);
    RenderSortedAtomics();
    EXPECT_EQ(g_drawn, std::vector<RwAtomic*>{a});
    // The recorder is installed here too, so an empty list means that no state was set at all, not
    // even to the value it already had.
    EXPECT_TRUE(g_states.empty());
}

}  // namespace

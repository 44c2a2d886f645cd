// The standard particle plugin: its random generator, property tables, emission counts,
// particle life, callback order, drawing through the tank, and the atomic stream form
// with its round trip and its handling of bad input.
#include "engine/plugins/particles/rw_particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/particles/rw_particles_local.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_material_texture.h"
#include "particle_scene.h"
#include "support/engine_error.h"
#include "support/test_device.h"
#include "engine/world/rw_world.h"

namespace {

// Starts the scene first and the particle plugin second, and keeps the outcome in started rather
// than failing, so that a machine without a window or device skips the tests.
class Particles : public ParticleScene {
protected:
    void SetUp() override {
        ParticleScene::SetUp();
        started = StartParticles();
    }
    bool started = false;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test body would run on without a device. It goes before any
// engine call of the body.
#define START_OR_SKIP() \
    if (!started) GTEST_SKIP() << "no window or device here"

// The tank hangs on the emitter's own atomic in e->tank, which is null until the tank is set up,
// so call this only after an update or RwParticleEmitterSetupTank has made one.
RwPTank* TankOf(const RwParticleEmitter* e) { return RwPTankAtomicGetTank(e->tank); }

}  // namespace

// The three rows fit one linear step modulo 2^32: next = seed * 0x0BB38435 + 0x3619636B. Seed 0
// gives the bare addend, so zero is a usable seed, and 0xFFFFFFFF, which acts as -1, gives
// 0x3619636B - 0x0BB38435 = 0x2A65DF36.
TEST(ParticleRandom, StepsThroughItsExactSequence) {
    struct Case {
        RwUInt32 seed, next;
        RwReal r;
    } cases[] = {
        {1, 0x41CCE7A0u, 0.2570328f},
        {0, 0x3619636Bu, 0.2113248f},
        {0xFFFFFFFFu, 0x2A65DF36u, 0.1656169f},
    };
    for (const Case& c : cases) {
        RwUInt32 seed = c.seed;
        // The generator writes its new state back through the pointer and answers that state as a
        // fraction of 2^32: 0x41CCE7A0 / 2^32 = 0.25703. The state is compared exactly, and only
        // the real number has a tolerance.
        const RwReal r = RwParticleRandom(&seed);
        EXPECT_EQ(seed, c.next) << std::hex << c.seed;
        EXPECT_NEAR(r, c.r, 1e-6) << std::hex << c.seed;
    }
}

TEST_F(Particles, TablesAreKeyedAlignedAndShared) {
    START_OR_SKIP();
    const RwUInt32 ids[] = {rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK, 0x1000002};
    const RwInt32 sizes[] = {172, 52, 6};
    RwParticlePropertyTable* t = RwParticlePropertyTableCreate(3, ids, sizes);
    ASSERT_NE(t, nullptr);
    // n + 1 = 4; S = 0x1000009: 4 << 4 | S >> 10 | S << 10.
    EXPECT_EQ(t->key, (4u << 4 | 0x1000009u >> 10 | 0x1000009u << 10));
    RwInt32 n = 0;
    const RwUInt32* gotIds;
    const RwInt32 *offsets, *aligned;
    RwParticlePropertyTableGetProperties(t, &n, &gotIds, &offsets, &aligned);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(aligned[2], 8) << "declared 6 bytes take 8";
    // There is one more offset than there are properties: 0, 172, 172 + 52 = 224 and 224 + 8 =
    // 232, where the last is the size of the whole block. Sizes round up to multiples of 4, which
    // leaves 172 and 52 as they are and turns 6 into 8.
    EXPECT_EQ(std::vector<RwInt32>(offsets, offsets + 4), (std::vector<RwInt32>{0, 172, 224, 232}));
    EXPECT_EQ(RwParticlePropertyTableGetOffset(t, rwPRTEMITTERPTANK), 172);
    EXPECT_EQ(RwParticlePropertyTableGetPropertyIndex(t, 0x1000002), 2);
    // A property the table lacks answers -1, since 0 is the valid offset of the first one. Callers
    // have to compare with -1 and not with zero.
    EXPECT_EQ(RwParticlePropertyTableGetOffset(t, rwPRTEMITTERCOLOR), -1);
    EXPECT_EQ(RwParticlePropertyTableCreate(3, ids, sizes), t) << "the same layout is shared";
    EXPECT_EQ(t->refCount, 2);
    // Both 6 and 8 take 8 bytes, so this layout has the same offsets as the first. It must still
    // be a separate table, which shows that sharing compares the declared sizes and not the
    // aligned ones.
    const RwInt32 other[] = {172, 52, 8};
    RwParticlePropertyTable* u = RwParticlePropertyTableCreate(3, ids, other);
    EXPECT_NE(u, t) << "another declared size is another table";
    RwParticlePropertyTableDestroy(u);
    // The two creates with the same layout returned one table with two references, so it takes two
    // destroys to release it.
    RwParticlePropertyTableDestroy(t);
    RwParticlePropertyTableDestroy(t);
    // The last size is the largest signed 32-bit value. Rounding it up or adding it to 172 + 52
    // would overflow, so creation has to answer null instead of a table with wrapped offsets.
    const RwInt32 absurd[] = {172, 52, 0x7FFFFFFF};
    EXPECT_EQ(RwParticlePropertyTableCreate(3, ids, absurd), nullptr);
    // A class refuses a table too small for the standard property it names.
    const RwInt32 small[] = {100};
    // The single entry uses ids[0], the standard emitter property, with 100 bytes declared where
    // the table above gives it 172.
    RwParticlePropertyTable* s = RwParticlePropertyTableCreate(1, ids, small);
    RwParticleEmitterClass* c = RwParticleEmitterClassCreate();
    EXPECT_EQ(RwParticleEmitterClassSetPropTab(c, s), nullptr);
    // The refused table was not taken over by the class, so the class and the table are destroyed
    // separately.
    RwParticleEmitterClassDestroy(c);
    RwParticlePropertyTableDestroy(s);
}

TEST_F(Particles, AClassWithoutATableMakesNoEmitters) {
    START_OR_SKIP();
    // The outcome must not depend on the callbacks: neither a bare class nor one with the standard
    // set can make an emitter while it has no property table.
    for (bool standardCallbacks : {false, true}) {
        SCOPED_TRACE(standardCallbacks ? "standard callbacks" : "no callbacks");
        RwParticleEmitterClass* c = RwParticleEmitterClassCreate();
        ASSERT_NE(c, nullptr);
        if (standardCallbacks) {
            ASSERT_NE(RwParticleEmitterClassSetCallBack(c, 1, RwParticleStandardEmitterCallBacks()), nullptr);
        }
        // Empties the recorded error, so that the code read after the next call can only come from
        // that call.
        TakeError();
        EXPECT_EQ(RwParticleEmitterCreate(c), nullptr);
        EXPECT_EQ(TakeError().errorCode, rwERRORNULLARG);
        // Creation fails part of the way through a class that does exist, so a reference taken for
        // the new emitter would be left behind. With the count still at 1, the destroy below
        // releases the last one.
        EXPECT_EQ(c->refCount, 1) << "the class gained no reference";
        RwParticleEmitterClassDestroy(c);
    }
    TakeError();
    EXPECT_EQ(RwParticleEmitterCreate(nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORNULLARG);
}

TEST_F(Particles, EmissionCountsFollowTheSpreadAndTheTankCapacity) {
    START_OR_SKIP();
    RwParticleEmitter* e = MakeEmitter({rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK},
                                       {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY});
    ASSERT_NE(e, nullptr);
    // The life of 100 and the tank of 1000 keep both other limits out of the way: 40 updates of
    // 0.01 age nothing to death, and at most 9 + 40 * 12 = 489 particles are emitted. Each change
    // of numPrt is therefore one emission.
    Configure(e, 10, 100.0f, 1000);
    auto* s = Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    s->emtPrtEmitBias = 3;
    // With no gap between emissions, every update emits, even one with a time step of zero.
    s->emtEmitGap = 0.0f;
    ASSERT_TRUE(Update(e, 0.0f));
    // Seed 1: r = 0.2573, 10 + trunc(-1.456) = 9.
    EXPECT_EQ(e->numPrt, 9);
    // The bias adds 3 * (2r - 1) truncated toward zero. Values strictly between -3 and 3 truncate
    // to -2 up to 2, so an emission of 10 stays between 8 and 12 and does not reach 7 or 13.
    for (int i = 0; i < 40; ++i) {
        const RwInt32 before = e->numPrt;
        ASSERT_TRUE(Update(e, 0.01f));
        EXPECT_GE(e->numPrt - before, 8);
        EXPECT_LE(e->numPrt - before, 12);
    }
    EXPECT_EQ(TankOf(e)->activeParticles, e->numPrt) << "every live particle is in the tank";
    // A tank of 25 takes no more than its free room.
    RwParticleEmitter* small = MakeEmitter({rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK},
                                           {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY});
    Configure(small, 10, 100.0f, 25);
    Prop<RwPrtStdEmitter>(small, rwPRTEMITTERSTANDARD)->emtEmitGap = 0.0f;
    // The third update wants 10 but finds room for 25 - 20 = 5, and the fourth finds none. A full
    // tank cuts the emission short without making the update fail.
    const RwInt32 expected[] = {10, 20, 25, 25};
    for (RwInt32 count : expected) {
        ASSERT_TRUE(Update(small, 0.01f));
        EXPECT_EQ(small->numPrt, count);
        EXPECT_EQ(TankOf(small)->activeParticles, count);
    }
}

TEST_F(Particles, ParticlesAgeOverTheirLifeAndAreDroppedAtItsEnd) {
    START_OR_SKIP();
    RwParticleEmitter* e =
        MakeEmitter({rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK, rwPRTEMITTERSIZE, rwPRTEMITTER2DROTATE},
                    {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY, rwPRTPARTICLESIZE,
                     rwPRTPARTICLE2DROTATE});
    ASSERT_NE(e, nullptr);
    // One particle with a life of 2, so the steps below can be followed by hand. No second
    // emission may fall within the 2.5 time units of this test, because the live counts expect
    // none.
    Configure(e, 1, 2.0f);
    *Prop<RwPrtEmitterSize>(e, rwPRTEMITTERSIZE) = {{1.0f, 1.0f}, {0.0f, 0.0f}, {3.0f, 5.0f}, {0.0f, 0.0f}};
    *Prop<RwPrtEmitter2DRotate>(e, rwPRTEMITTER2DROTATE) = {4.0f, 0.0f, 4.0f, 0.0f};
    // A step of zero emits the particle and leaves it at age 0, which makes the ages in the table
    // below plain sums of the steps.
    ASSERT_TRUE(Update(e, 0.0f));
    ASSERT_EQ(e->numPrt, 1);
    // The flags add up as 0x10000000 for the array layout, 0x1 for position, 0x4 for size and 0x20
    // for rotation. The tank's format thus follows from the particle properties in the class.
    EXPECT_EQ(RwPTankAtomicGetDataFormat(e->tank)->dataFlags, 0x10000025u) << "position, size and rotation";
    EXPECT_NEAR(TankValue<RwReal>(e, rwPTANKDFLAG2DROTATE, 0), 4.0f - 2.0f * 3.1415925f, 1e-5)
        << "a start of 4 radians is brought into [-pi, pi]";
    // The size runs linearly from start to end over the life. At t = 0.5 the width is 1 + 0.5 * (3
    // - 1) = 2 and the height 1 + 0.5 * (5 - 1) = 3. The update that brings the age to exactly the
    // life still draws the particle at its end size, and the one after drops it.
    struct Step {
        RwReal dt;
        RwInt32 live;
        RwV2d size;
    } steps[] = {
        {1.0f, 1, {2.0f, 3.0f}},  // age 1 of 2: t = 0.5
        {1.0f, 1, {3.0f, 5.0f}},  // age 2: t = 1, still drawn
        {0.5f, 0, {0.0f, 0.0f}},  // its age reached its life: dropped
    };
    for (const Step& st : steps) {
        ASSERT_TRUE(Update(e, st.dt));
        EXPECT_EQ(e->numPrt, st.live);
        EXPECT_EQ(TankOf(e)->activeParticles, st.live);
        // With no active particle, record 0 of the tank holds nothing current, so its size is not
        // read.
        if (st.live == 0) continue;
        const RwV2d size = TankValue<RwV2d>(e, rwPTANKDFLAGSIZE, 0);
        EXPECT_FLOAT_EQ(size.x, st.size.x);
        EXPECT_FLOAT_EQ(size.y, st.size.y);
    }
    // Dropping the last particle and recycling its batch are two steps in two updates. Code that
    // walks the live list must therefore accept a batch with no particles in it.
    EXPECT_NE(e->liveBatches, nullptr) << "the emptied batch stays live until the next update";
    ASSERT_TRUE(Update(e, 0.5f));
    EXPECT_EQ(e->liveBatches, nullptr);
    EXPECT_NE(e->freeBatches, nullptr);
}

TEST_F(Particles, AnEmitterDrawsItsParticlesThroughItsTank) {
    START_OR_SKIP();
    // A white 1 x 1 particle emitted at (0, 0, 5) in the emitter's frame, added onto black.
    struct Case {
        const char* what;
        bool enabled;
        RwV3d frame;
        int x, y;  // the particle's centre on screen
        DWORD colour;
    } cases[] = {
        {"disabled: not updated, not drawn", false, {0.0f, 0.0f, 0.0f}, 32, 32, 0xFF000000u},
        {"at the frame's origin", true, {0.0f, 0.0f, 0.0f}, 32, 32, 0xFFFFFFFFu},
        {"moved with its frame to (1.5, 1, 5)", true, {1.5f, 1.0f, 0.0f}, 13, 19, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        RwParticleEmitter* e = MakeEmitter({rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK},
                                           {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY});
        ASSERT_NE(e, nullptr);
        Configure(e, 1, 10.0f);
        RwFrame* frame = RwAtomicGetFrame(e->atomic);
        RwMatrixTranslate(RwFrameGetMatrix(frame), &c.frame, rwCOMBINEREPLACE);
        // The frame's matrix was written in place, which the frame can't notice by itself. Without
        // the mark, the emitter could go on using the world matrix of its old position.
        RwFrameMarkDirty(frame);
        // Cleared only after Configure, so that the emitter is complete in all other respects and
        // the flag alone keeps it from emitting. Update and render still report success.
        if (!c.enabled) e->flags &= ~rwEMITTERFLAGACTIVE;
        ASSERT_TRUE(Update(e, 0.0f));
        EXPECT_EQ(e->numPrt, c.enabled ? 1 : 0) << c.what;
        ASSERT_TRUE(Begin());
        EXPECT_NE(RwParticleAtomicRenderCallBack(e->atomic), nullptr);
        const std::vector<DWORD> p = End();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(At(p, c.x, c.y), c.colour) << c.what;
        // The particle reaches 6.4 pixels to each side of its centre, so a probe 9 pixels to the
        // left lies outside it: 32 - 9 = 23 is left of 25.6. This catches a particle drawn too
        // large or a filled screen.
        EXPECT_EQ(At(p, c.x - 9, c.y), 0xFF000000u) << c.what << ": left of the particle";
    }
}

namespace {

// Shared by all the callbacks below, which append to it in the order they run. It outlives each
// update and render, so the test has to clear it before each one it checks.
std::vector<std::string> g_log;

// The callback signature carries no set number, so the number is a template argument and each set
// gets its own instantiation. Returning the emitter tells the caller to go on, and null would stop
// it.
template <int kSet>
RwParticleEmitter* LogEmitter(const char* what, RwParticleEmitter* e) {
    g_log.push_back(std::string(what) + std::to_string(kSet));
    return e;
}
// The batch's count is raised only while it is 0, so the emits of both sets and of later cases
// leave the one particle alone. The log line comes out whether or not a batch was found.
template <int kSet>
RwParticleEmitter* LogEmit(RwAtomic*, RwParticleEmitter* e, void*) {
    // Keeps one live particle so that the particle callbacks run.
    if (RwParticleBatch* b = rwParticleEmitterGetBatch(e, 1); b != nullptr && b->numPrt == 0) b->numPrt = 1;
    return LogEmitter<kSet>("emit", e);
}
template <int kSet>
RwParticleEmitter* LogPre(RwAtomic*, RwParticleEmitter* e, void*) {
    return LogEmitter<kSet>("pre", e);
}
template <int kSet>
RwParticleEmitter* LogPost(RwAtomic*, RwParticleEmitter* e, void*) {
    return LogEmitter<kSet>("post", e);
}
template <int kSet>
RwParticleEmitter* LogPreRender(RwAtomic*, RwParticleEmitter* e, void*) {
    return LogEmitter<kSet>("prerender", e);
}
template <int kSet>
RwParticleEmitter* LogPostRender(RwAtomic*, RwParticleEmitter* e, void*) {
    return LogEmitter<kSet>("postrender", e);
}
// Answers null where the others answer their emitter, after logging, so that the log shows it ran
// and whether anything followed.
RwParticleEmitter* Refuse(RwAtomic*, RwParticleEmitter*, void*) {
    g_log.push_back("refuse");
    return nullptr;
}
// Particle callbacks receive a batch and not a single particle, so one live batch adds one line
// for each set.
template <int kSet>
RwParticleBatch* LogUpdate(RwParticleEmitter*, RwParticleBatch* b, void*) {
    g_log.push_back("update" + std::to_string(kSet));
    return b;
}
template <int kSet>
RwParticleBatch* LogRender(RwParticleEmitter*, RwParticleBatch* b, void*) {
    g_log.push_back("render" + std::to_string(kSet));
    return b;
}

}  // namespace

TEST_F(Particles, CallbacksRunSetBySetAtTheirPointsOfUpdateAndRender) {
    START_OR_SKIP();
    // Slots start out null, and only those filled below are called. The arrays stay in scope for
    // the whole test because the class is handed them twice.
    RwParticleEmitterCallBackArray sets[2] = {};
    sets[0].slot[rwEMITTERCALLBACKEMIT] = LogEmit<1>;
    sets[1].slot[rwEMITTERCALLBACKEMIT] = LogEmit<2>;
    sets[0].slot[rwEMITTERCALLBACKPREUPDATE] = LogPre<1>;
    sets[1].slot[rwEMITTERCALLBACKPREUPDATE] = LogPre<2>;
    sets[0].slot[rwEMITTERCALLBACKPOSTUPDATE] = LogPost<1>;
    sets[1].slot[rwEMITTERCALLBACKPOSTUPDATE] = LogPost<2>;
    sets[0].slot[rwEMITTERCALLBACKPRERENDER] = LogPreRender<1>;
    sets[1].slot[rwEMITTERCALLBACKPRERENDER] = LogPreRender<2>;
    sets[0].slot[rwEMITTERCALLBACKPOSTRENDER] = LogPostRender<1>;
    sets[1].slot[rwEMITTERCALLBACKPOSTRENDER] = LogPostRender<2>;
    RwParticleCallBackArray particleSets[2] = {};
    particleSets[0].slot[rwPARTICLECALLBACKUPDATE] = LogUpdate<1>;
    particleSets[1].slot[rwPARTICLECALLBACKUPDATE] = LogUpdate<2>;
    particleSets[0].slot[rwPARTICLECALLBACKRENDER] = LogRender<1>;
    particleSets[1].slot[rwPARTICLECALLBACKRENDER] = LogRender<2>;
    RwParticleEmitter* e = MakeEmitter({}, {rwPRTPARTICLESTANDARD});
    ASSERT_NE(e, nullptr);
    RwParticleEmitterClassSetCallBack(e->emtClass, 2, sets);
    RwParticleClassSetCallBack(e->prtClass, 2, particleSets);
    // Bit 0x2 enables the emitter, and without it nothing runs. Bit 0x8 runs the emit callbacks,
    // 0x10 both pre- and post-update, and 0x20 the particle update. The order of the cases
    // matters: the first emits the particle that update1 and update2 need in the third, where
    // updating comes before emitting, and that the render callbacks need in the fourth.
    struct Case {
        RwUInt32 flags;
        std::vector<std::string> update, render;
    } cases[] = {
        {0x2 | 0x8, {"emit1", "emit2"}, {}},
        {0x2 | 0x10, {"pre1", "pre2", "post1", "post2"}, {}},
        {0x2 | 0x8 | 0x10 | 0x20, {"pre1", "pre2", "update1", "update2", "emit1", "emit2", "post1", "post2"}, {}},
        {0x2 | 0x40 | 0x80, {}, {"prerender1", "prerender2", "render1", "render2", "postrender1", "postrender2"}},
        {0x8 | 0x10 | 0x20 | 0x40 | 0x80, {}, {}},  // not enabled
    };
    for (const Case& c : cases) {
        e->flags = c.flags;
        g_log.clear();
        ASSERT_TRUE(Update(e, 0.1f));
        EXPECT_EQ(g_log, c.update) << std::hex << c.flags;
        // Cleared again between update and render, so a callback that runs in the wrong one of the
        // two is caught.
        g_log.clear();
        EXPECT_NE(RwParticleAtomicRenderCallBack(e->atomic), nullptr);
        EXPECT_EQ(g_log, c.render) << std::hex << c.flags;
    }
    // A callback that does not answer its emitter stops the update there.
    sets[0].slot[rwEMITTERCALLBACKPREUPDATE] = Refuse;
    RwParticleEmitterClassSetCallBack(e->emtClass, 2, sets);
    // Emitting is enabled as well, and set 2 still has its own pre-update callback. A log with
    // only "refuse" thus shows that neither the rest of the sets nor the later stages ran.
    e->flags = 0x2 | 0x8 | 0x10;
    g_log.clear();
    EXPECT_FALSE(Update(e, 0.1f));
    EXPECT_EQ(g_log, std::vector<std::string>{"refuse"});
}

TEST_F(Particles, ACopiedAtomicGetsItsOwnEmittersWithTheirSettingsButNoTank) {
    START_OR_SKIP();
    RwParticleEmitter* e = MakeEmitter({rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK, rwPRTEMITTERCOLOR},
                                       {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY});
    ASSERT_NE(e, nullptr);
    Configure(e, 5, 10.0f);
    // One marked value in each of several properties, so that the comparison covers the whole
    // property block and not just its first entry.
    Prop<RwPrtEmitterColor>(e, rwPRTEMITTERCOLOR)->start[0] = 77.0f;
    Prop<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK)->srcBlend = rwBLENDSRCALPHA;
    RwTexture* texture = rwNamedTextureCreate("smoke", "", nullptr);
    e->texture = texture;
    // The source has to own a tank and live particles before it is cloned, or the null tank and
    // the zero count of the copy would prove nothing.
    ASSERT_TRUE(Update(e, 0.0f));
    ASSERT_NE(e->tank, nullptr);
    // Counted after the update, because making the tank gives its material a reference too. The
    // copy has no tank yet, so cloning adds exactly one.
    const RwInt32 refs = rwNamedTextureGetRefCount(texture);  // ours and the tank material's
    RwAtomic* copy = RwAtomicClone(e->atomic);
    ASSERT_NE(copy, nullptr);
    RwParticleEmitter* c = RwParticleAtomicGetEmitter(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, e);
    EXPECT_EQ(c->emtClass, e->emtClass);
    EXPECT_EQ(c->prtClass, e->prtClass);
    EXPECT_EQ(c->flags, e->flags);
    EXPECT_EQ(c->tank, nullptr) << "the copy makes its own tank at its first update";
    EXPECT_EQ(c->numPrt, 0) << "particles are not copied";
    EXPECT_EQ(Prop<RwPrtStdEmitter>(c, rwPRTEMITTERSTANDARD)->emtPrtEmit, 5);
    EXPECT_EQ(Prop<RwPrtEmitterColor>(c, rwPRTEMITTERCOLOR)->start[0], 77.0f);
    EXPECT_EQ(Prop<RwPrtEmitterPTank>(c, rwPRTEMITTERPTANK)->srcBlend, (RwUInt32)rwBLENDSRCALPHA);
    EXPECT_EQ(c->texture, texture);
    EXPECT_EQ(rwNamedTextureGetRefCount(texture), refs + 1) << "the copy holds a reference";
    RwAtomicDestroy(copy);
    EXPECT_EQ(rwNamedTextureGetRefCount(texture), refs) << "and gives it back";
    // The texture was assigned without adding a reference, yet an emitter gives one back when it
    // is destroyed. Clearing the pointer leaves the single reference for the destroy below.
    e->texture = nullptr;
    RwMaterialGetTextureFunctions()->destroy(texture);
}

TEST_F(Particles, ATankThatComesAfterItsParticlesTakesNoMoreThanItHolds) {
    START_OR_SKIP();
    RwParticleEmitter* e = MakeEmitter({rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK},
                                       {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY});
    ASSERT_NE(e, nullptr);
    Configure(e, 30, 10.0f, 10);
    // With the flag off, the update neither makes a tank nor limits the emission to its room,
    // which lets 30 particles live beside a capacity of 10.
    e->flags &= ~rwEMITTERFLAGPTANK;
    ASSERT_TRUE(Update(e, 0.0f));
    EXPECT_EQ(e->numPrt, 30) << "without a tank only the batch limits an emission";
    ASSERT_NE(RwParticleEmitterSetupTank(e), nullptr);
    e->flags |= rwEMITTERFLAGPTANK;
    // The three updates add up to 0.3 of a life of 10, so no particle dies. The 20 without a
    // record stay alive in the batch, and the update must not write them past the end of the tank.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Update(e, 0.1f));
        EXPECT_EQ(e->numPrt, 30);
        EXPECT_EQ(TankOf(e)->activeParticles, 10) << "the tank's ten records, no more";
    }
}

TEST_F(Particles, TheMatrixPropertyTurnsAndMovesTankMatricesAtEachUpdate) {
    START_OR_SKIP();
    // Particles face +z with +y up, emitted at (0, 0, 5) moving along +z at 1 unit a
    // second, and updated twice by a second. The emitter's matrix turns a quarter about
    // z and moves by (0.5, 0, 0); it applies only with its flag and only to particles
    // without a matrix of their own (those multiply by their own, here the identity).
    // With a size property (2 growing to 4 over a life of 4 s) the rows follow the size.
    struct Case {
        // Two turns of a quarter take right from (-1, 0, 0) to (1, 0, 0). The position is moved
        // but not turned: it gains 0.5 twice and ends at x = 1, where turning it as well would
        // give (0.5, 0.5). After 2 of 4 seconds the size is 2 + 0.5 * (4 - 2) = 3, and the rows
        // take that length afresh instead of multiplying it up.
        const char* what;
        RwUInt32 flag;
        bool particleMatrix, size;
        RwV3d right, up, pos;
    } cases[] = {
        {"carried over without the flag", 0, false, false, {-1, 0, 0}, {0, 1, 0}, {0, 0, 7}},
        {"turned twice with the flag", 1, false, false, {1, 0, 0}, {0, -1, 0}, {1, 0, 7}},
        {"the particle's own identity wins", 1, true, false, {-1, 0, 0}, {0, 1, 0}, {0, 0, 7}},
        {"the particle's matrix without the flag", 0, true, false, {-1, 0, 0}, {0, 1, 0}, {0, 0, 7}},
        {"rows scaled with the size", 0, false, true, {-3, 0, 0}, {0, 3, 0}, {0, 0, 7}},
        {"scaled, then turned", 1, false, true, {3, 0, 0}, {0, -3, 0}, {1, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RwUInt32> emitterIds = {rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK, rwPRTEMITTERMATRIX};
        // The position property is left out on purpose, so the particle's place is kept in the
        // position row of its tank matrix.
        std::vector<RwUInt32> particleIds = {rwPRTPARTICLESTANDARD, rwPRTPARTICLEVELOCITY};
        if (c.particleMatrix) particleIds.push_back(rwPRTPARTICLEMATRIX);
        if (c.size) {
            emitterIds.push_back(rwPRTEMITTERSIZE);
            particleIds.push_back(rwPRTPARTICLESIZE);
        }
        RwParticleEmitter* e = MakeEmitter(emitterIds, particleIds);
        ASSERT_NE(e, nullptr);
        Configure(e, 1, 4.0f);
        Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD)->prtInitVel = 1.0f;
        if (c.size) *Prop<RwPrtEmitterSize>(e, rwPRTEMITTERSIZE) = {{2.0f, 2.0f}, {}, {4.0f, 4.0f}, {}};
        auto* m = Prop<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX);
        RwMatrixSetIdentity(&m->matrix);
        // The rows say where each axis goes: x to +y and y to -x, a quarter turn about z.
        m->matrix.right = {0.0f, 1.0f, 0.0f};
        m->matrix.up = {-1.0f, 0.0f, 0.0f};
        m->matrix.pos = {0.5f, 0.0f, 0.0f};
        // The rows were written by hand over an identity, so the matrix must be told, or it could
        // still be treated as the identity it was set to.
        RwMatrixUpdate(&m->matrix);
        m->facing = {0.0f, 0.0f, 1.0f};
        m->up = {0.0f, 1.0f, 0.0f};
        m->flags = c.flag;
        ASSERT_TRUE(Update(e, 0.0f));
        ASSERT_EQ(RwPTankAtomicGetDataFormat(e->tank)->dataFlags & (rwPTANKDFLAGMATRIX | rwPTANKDFLAGPOSITION),
                  (RwUInt32)rwPTANKDFLAGMATRIX);
        const RwReal w = c.size ? 2.0f : 1.0f;
        // Read before any time has passed: the emitting update builds the matrix from facing and
        // up, and does not apply the emitter's matrix yet. The two turns expected below come from
        // the two later updates alone. The facing row keeps length 1 whatever the size.
        const RwMatrix emitted = TankValue<RwMatrix>(e, rwPTANKDFLAGMATRIX, 0);
        EXPECT_NEAR(emitted.right.x, -w, 1e-5) << "right = facing x up, times the width";
        EXPECT_NEAR(emitted.up.y, w, 1e-5);
        EXPECT_NEAR(emitted.at.z, 1.0f, 1e-5);
        EXPECT_NEAR(emitted.pos.z, 5.0f, 1e-5);
        ASSERT_TRUE(Update(e, 1.0f));
        ASSERT_TRUE(Update(e, 1.0f));
        const RwMatrix got = TankValue<RwMatrix>(e, rwPTANKDFLAGMATRIX, 0);
        // Pairs each row of the tank's matrix with its expected one, so that one loop can compare
        // them axis by axis and name the row that differs.
        const RwV3d* rows[3][2] = {{&got.right, &c.right}, {&got.up, &c.up}, {&got.pos, &c.pos}};
        for (const auto& row : rows)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR((&row[0]->x)[axis], (&row[1]->x)[axis], 1e-4)
                    << "row " << (&row - &rows[0]) << " axis " << axis;
        EXPECT_NEAR(got.at.z, 1.0f, 1e-5) << "a turn about z keeps the facing";
    }
}

// In a process that never attached the particle plugin, no atomic has emitters: the
// plugin's offset reads as unset, not as the start of the atomic's extension data. The
// test runs alone in a process of its own (its ctest entry sets the variable).
TEST(ParticlePluginNeverAttached, AtomicsHaveNoEmitters) {
    if (std::getenv("BRACKWELL_PARTICLES_NEVER_ATTACHED") == nullptr)
        GTEST_SKIP() << "runs alone in a process of its own";
    // Only the world plugin is attached, so the atomic carries no particle data, and both queries
    // have to answer without reading any.
    TestEngine engine({RwWorldPluginAttach});
    ASSERT_TRUE(engine.started);
    RwAtomic* atomic = RwAtomicCreate();
    ASSERT_NE(atomic, nullptr);
    EXPECT_FALSE(RwParticleAtomicHasEmitters(atomic));
    EXPECT_EQ(RwParticleAtomicGetEmitter(atomic), nullptr);
    RwAtomicDestroy(atomic);
}

// The advanced emitters: callback sets chosen by class-id bits, point-list order, key
// timings, and their data in the atomic stream.
#include "engine/plugins/particles/rw_particle_adv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/rw_atomic.h"
#include "support/clump_writer.h"
#include "engine/world/rw_clump.h"
#include "support/model_builder.h"
#include "particle_scene.h"
#include "support/fuzz_seed.h"

namespace {

// Pairs of property id and declared size in bytes. The order of the pairs is the order of the
// properties in the table made from them.
typedef std::vector<std::pair<RwUInt32, RwInt32>> Layout;

class AdvancedEmitters : public ParticleScene {
protected:
    // Whether the plugins started is only recorded here. Each fixture test opens with
    // START_OR_SKIP, so a machine without a window or device skips the tests instead of failing
    // them.
    void SetUp() override {
        ParticleScene::SetUp();
        started = Start({RwPTankPluginAttach, RwParticlePluginAttach, RwParticleAdvPluginAttach});
    }
    // An emitter of classes with the given ids, set up by the advanced plugin.
    RwParticleEmitter* Make(RwUInt32 emitterId, const Layout& emitter, RwUInt32 particleId, const Layout& particle) {
        // Splits a layout into the two parallel arrays that RwParticlePropertyTableCreate takes,
        // with entry i of each describing the same property.
        auto table = [](const Layout& l) {
            std::vector<RwUInt32> ids;
            std::vector<RwInt32> sizes;
            for (const auto& [id, size] : l) {
                ids.push_back(id);
                sizes.push_back(size);
            }
            return RwParticlePropertyTableCreate((RwInt32)ids.size(), ids.data(), sizes.data());
        };
        RwParticlePropertyTable* et = table(emitter);
        RwParticlePropertyTable* pt = table(particle);
        RwParticleEmitterClass* ec = RwParticleEmitterClassCreate();
        ec->id = emitterId;
        RwParticleEmitterClassSetPropTab(ec, et);
        // The setup reads both the class id, whose bits choose the callback sets, and the property
        // table, whose sizes it checks. Both must therefore be set before this call.
        RwParticleAdvEmitterClassSetup(ec);
        RwParticleClass* pc = RwParticleClassCreate();
        pc->id = particleId;
        RwParticleClassSetPropTab(pc, pt);
        RwParticleAdvParticleClassSetup(pc);
        // The emitter is created after the class setup, so the chosen sets are already in place.
        // Tests depend on this: they read counts such as numPoints and numKeys straight after Make
        // without having set them.
        RwParticleEmitter* e = RwParticleEmitterCreate(ec);
        if (e != nullptr) RwParticleEmitterSetParticleClass(e, pc, 64);
        // The emitter goes on using both classes and their tables after these four calls, so they
        // give up only what this function holds. Tests still read e->emtClass->table later.
        RwParticleEmitterClassDestroy(ec);
        RwParticleClassDestroy(pc);
        RwParticlePropertyTableDestroy(et);
        RwParticlePropertyTableDestroy(pt);
        // Checked only after the classes and tables are released, so a failed creation takes the
        // same clean-up path as a successful one.
        if (e == nullptr) return nullptr;
        RwAtomic* atomic = RwAtomicCreate();
        RwAtomicSetFrame(atomic, RwFrameCreate());
        atomics.push_back(atomic);
        RwParticleAtomicAddEmitter(atomic, e);
        return e;
    }
    bool started = false;
};

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body.
// Inside a helper it would leave only the helper.
#define START_OR_SKIP() \
    if (!started) GTEST_SKIP() << "no window or device here"

// 172 bytes is the standard property with its rotation speed, the size the stream tests expect for
// it as well.
const Layout kStdEmitter = {{rwPRTEMITTERSTANDARD, 172}, {rwPRTEMITTERPTANK, 52}};
// These add up to 40 bytes per particle, with the position at offset 16 and the velocity at offset
// 28.
const Layout kStdParticle = {{rwPRTPARTICLESTANDARD, 16}, {rwPRTPARTICLEPOSITION, 12}, {rwPRTPARTICLEVELOCITY, 12}};

// Takes the base layout by value, so the shared constants stay as they are. The extra properties
// go behind it, which leaves the standard ones at their usual offsets.
Layout With(Layout l, const Layout& more) {
    l.insert(l.end(), more.begin(), more.end());
    return l;
}

// Finds one property of one particle in the batch's raw data. With kStdParticle, the velocity of
// particle 2 lies at 2 * 40 + 28 = 108 bytes. Only the first live batch is looked at, so the
// emitter must have a live particle and the index must fall within that batch.
RwUInt8* ParticleData(RwParticleEmitter* e, int index, RwUInt32 id) {
    RwParticleBatch* b = e->liveBatches;
    return RwParticleBatchGetData(b) + index * b->prtClass->dataSize +
           RwParticlePropertyTableGetOffset(b->prtClass->table, id);
}

}  // namespace

// Needs no fixture or device: the setup functions work here on zeroed classes without a property
// table, so the id alone decides the result.
TEST(AdvancedClasses, ClassIdBitsChooseTheCallbackSetsInOrder) {
    const RwParticleEmitterCallBackArray* standard = RwParticleStandardEmitterCallBacks();
    // The counts include the standard set. 0x31F00 gives an emitter five sets: standard, shape,
    // trail, keys and flipbook. Its particles get four, because a shape adds nothing on the
    // particle side. 0x1600 names several kinds of keys but adds a single set, since the kinds
    // share one.
    struct Case {
        RwUInt32 id;
        RwInt32 emitterSets, particleSets;
    } cases[] = {
        {0, 1, 1},      {0x10000, 2, 1}, {0x10800, 3, 2}, {0x20100, 3, 2},
        {0x1600, 2, 2}, {0x1E00, 3, 3},  {0x31F00, 5, 4}, {0x40000, 1, 1},  // an unknown shape adds nothing
    };
    for (const Case& c : cases) {
        RwParticleEmitterClass ec = {};
        ec.id = c.id;
        ASSERT_NE(RwParticleAdvEmitterClassSetup(&ec), nullptr);
        EXPECT_EQ(ec.numCallBackSets, c.emitterSets) << std::hex << c.id;
        // Comparing the whole array entry covers every slot of the first set, not just the ones
        // that are filled.
        EXPECT_EQ(std::memcmp(&ec.callBacks[0], standard, sizeof(*standard)), 0)
            << "the standard set runs first in every slot";
        RwParticleClass pc = {};
        pc.id = c.id;
        ASSERT_NE(RwParticleAdvParticleClassSetup(&pc), nullptr);
        EXPECT_EQ(pc.numCallBackSets, c.particleSets) << std::hex << c.id;
        EXPECT_EQ(pc.callBacks[pc.numCallBackSets - 1].slot[rwPARTICLECALLBACKUPDATE],
                  RwParticleStandardParticleCallBacks()->slot[rwPARTICLECALLBACKUPDATE])
            << "the standard particle update runs last";
        // The classes live on the stack and never pass through the class destroy functions, so the
        // arrays allocated by the setup are released by hand.
        RwFree(ec.callBacks);
        RwFree(pc.callBacks);
    }
    // 0x10800: the point list's set (with its create) before the flipbook's.
    RwParticleEmitterClass ec = {};
    ec.id = 0x10800;
    RwParticleAdvEmitterClassSetup(&ec);
    EXPECT_NE(ec.callBacks[1].slot[rwEMITTERCALLBACKCREATE], nullptr);
    EXPECT_NE(ec.callBacks[1].slot[rwEMITTERCALLBACKEMIT], ec.callBacks[2].slot[rwEMITTERCALLBACKEMIT]);
    // An empty pre-update slot, together with the differing emit callbacks above, tells the set at
    // index 2 apart from the point list's at index 1.
    EXPECT_EQ(ec.callBacks[2].slot[rwEMITTERCALLBACKPREUPDATE], nullptr);
    RwFree(ec.callBacks);
}

TEST_F(AdvancedEmitters, PropertiesTooSmallForTheirRecordsAreRefused) {
    START_OR_SKIP();
    // Each size is just short of what the property needs. A ring record takes 20 bytes and is
    // given 16, a sphere 12 and given 8, an emitter trail 20 and given 12, and a particle trail 8
    // and given 4. The point list and colour keys cannot hold even their headers of 24 and 20
    // bytes, and a flipbook particle has no room for its 4-byte index.
    struct Case {
        RwUInt32 id;
        RwInt32 size;
        bool emitter;
    } cases[] = {
        {rwPRTADVPROPRING, 16, true},      {rwPRTADVPROPSPHERE, 8, true},     {rwPRTADVPROPTRAIL, 12, true},
        {rwPRTADVPROPPOINTLIST, 20, true}, {rwPRTADVPROPCOLORKEYS, 16, true}, {rwPRTADVPROPTRAIL, 4, false},
        {rwPRTADVPROPFLIPBOOK, 0, false},
    };
    for (const Case& c : cases) {
        // A table of one property, so the addresses of the two case fields serve as arrays of
        // length one.
        RwParticlePropertyTable* t = RwParticlePropertyTableCreate(1, &c.id, &c.size);
        if (c.emitter) {
            RwParticleEmitterClass* ec = RwParticleEmitterClassCreate();
            RwParticleEmitterClassSetPropTab(ec, t);
            EXPECT_EQ(RwParticleAdvEmitterClassSetup(ec), nullptr) << std::hex << c.id;
            RwParticleEmitterClassDestroy(ec);
        } else {
            RwParticleClass* pc = RwParticleClassCreate();
            RwParticleClassSetPropTab(pc, t);
            EXPECT_EQ(RwParticleAdvParticleClassSetup(pc), nullptr) << std::hex << c.id;
            RwParticleClassDestroy(pc);
        }
        RwParticlePropertyTableDestroy(t);
    }
}

TEST_F(AdvancedEmitters, APointListEmitsFromItsPointsInTurn) {
    START_OR_SKIP();
    // The property is a 24-byte header and 24 bytes per point, 120 in all. The count follows from
    // the size: (120 - 24) / 24 = 4.
    RwParticleEmitter* e = Make(0x10000, With(kStdEmitter, {{rwPRTADVPROPPOINTLIST, 24 + 24 * 4}}), 0, kStdParticle);
    ASSERT_NE(e, nullptr);
    Configure(e, 1, 100.0f);
    // Without a gap between emissions each update emits again, so five updates give five
    // particles. The life of 100 s keeps them all alive to the end.
    Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD)->emtEmitGap = 0.0f;
    auto* list = Prop<RwPrtAdvPointList>(e, rwPRTADVPROPPOINTLIST);
    EXPECT_EQ(list->numPoints, 4u) << "the count the declared size holds";
    list->positionSlot = 1;
    auto* points = reinterpret_cast<RwV3d*>(reinterpret_cast<RwUInt8*>(list) + 24);
    for (int i = 0; i < 4; ++i)
        points[i] = {(RwReal)i, 0.0f, 5.0f};
    // One update more than there are points, so the fifth particle shows the list starting over at
    // point 0.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Update(e, 0.01f));
    RwPTankLockStruct l;
    ASSERT_TRUE(RwPTankAtomicLock(e->tank, &l, rwPTANKDFLAGPOSITION, 0));
    const RwReal expected[] = {0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        RwV3d p;
        // The records are stepped through by the tank's own stride, since positions need not lie
        // next to each other. Copying the bytes out avoids any assumption about their alignment.
        std::memcpy(&p, l.data + i * l.stride, sizeof(p));
        EXPECT_FLOAT_EQ(p.x, expected[i]) << "particle " << i;
    }
}

TEST_F(AdvancedEmitters, ColourKeysTakeOverAtTheirTimeOneKeyPerUpdate) {
    START_OR_SKIP();
    // The emitter side holds a 20-byte header and 40 bytes per key, 100 here. The particle side
    // holds a 4-byte index and 36 bytes per key, 76 here. Both must have room for the same two
    // keys.
    const Layout emitter = With(kStdEmitter, {{rwPRTEMITTERCOLOR, 64}, {rwPRTADVPROPCOLORKEYS, 20 + 40 * 2}});
    const Layout particle = With(kStdParticle, {{rwPRTPARTICLECOLOR, 32}, {rwPRTADVPROPCOLORKEYS, 4 + 36 * 2}});
    RwParticleEmitter* e = Make(0x200, emitter, 0x200, particle);
    ASSERT_NE(e, nullptr);
    Configure(e, 1, 2.0f);
    *Prop<RwPrtEmitterColor>(e, rwPRTEMITTERCOLOR) = {{0, 0, 0, 255}, {}, {100, 100, 100, 255}, {}};
    auto* keys = Prop<RwPrtAdvKeys>(e, rwPRTADVPROPCOLORKEYS);
    ASSERT_EQ(keys->numKeys, 2u);
    // The count may be lowered below what the property can hold. The second key's room then stays
    // unused.
    keys->numKeys = 1;
    // One key at half the life: colour 100 there; the end colour is 100 too.
    auto* key = reinterpret_cast<RwPrtAdvColorKey*>(reinterpret_cast<RwUInt8*>(keys) + 20);
    *key = {0.5f, 0.0f, {100, 100, 100, 255}, {}};
    // The lead-in is what tells the key apart from the plain colour change. At age 0.5 of 2 s the
    // line from start to end colour would give 25, while the line to the key at half the life
    // gives 50.
    struct Step {
        RwReal dt;
        RwUInt8 red;
        RwUInt32 index;
    } steps[] = {
        {0.0f, 0, 0},    // emitted with the start colour
        {0.5f, 50, 0},   // the lead-in from 0 to the key's 100 at t = 0.5
        {0.5f, 100, 1},  // age 1.0 reaches the key (0.5 x 2 s): its line takes over
        {0.5f, 100, 1},  // flat to the end colour, not 150 along the lead-in
    };
    for (const Step& st : steps) {
        ASSERT_TRUE(Update(e, st.dt));
        ASSERT_EQ(e->numPrt, 1);
        EXPECT_EQ(TankValue<RwRGBA>(e, rwPTANKDFLAGCOLOR, 0).red, st.red) << "after " << st.dt;
        RwUInt32 index;
        // The particle's key property begins with the number of keys it has already taken, which
        // also names the next key to wait for.
        std::memcpy(&index, ParticleData(e, 0, rwPRTADVPROPCOLORKEYS), 4);
        EXPECT_EQ(index, st.index);
    }
    // Two keys 0.05 s apart with updates of 0.5 s: taken on two consecutive updates.
    RwParticleEmitter* f = Make(0x200, emitter, 0x200, particle);
    Configure(f, 1, 10.0f);
    auto* two = Prop<RwPrtAdvKeys>(f, rwPRTADVPROPCOLORKEYS);
    // With a life of 10 s the keys fall due at 0.25 s and 0.3 s, so both are already due at the
    // first update of 0.5 s.
    auto* k2 = reinterpret_cast<RwPrtAdvColorKey*>(reinterpret_cast<RwUInt8*>(two) + 20);
    k2[0] = {0.025f, 0.0f, {10, 10, 10, 255}, {}};
    k2[1] = {0.03f, 0.0f, {20, 20, 20, 255}, {}};
    // Index 1 at age 0.5 and 2 at age 1.0 show a single key taken per update even when two are
    // due. The last entry shows the index stopping at the key count.
    const RwUInt32 indices[] = {0, 1, 2, 2};
    RwReal dt = 0.0f;
    for (RwUInt32 expected : indices) {
        ASSERT_TRUE(Update(f, dt));
        RwUInt32 index;
        std::memcpy(&index, ParticleData(f, 0, rwPRTADVPROPCOLORKEYS), 4);
        EXPECT_EQ(index, expected);
        // The first update has a step of zero, so the particle is seen at age 0 before any key can
        // be due.
        dt = 0.5f;
    }
}

TEST_F(AdvancedEmitters, AdvancedDataSurvivesTheStreamAndBadCountsFail) {
    START_OR_SKIP();
    // The size keys have room for one key, 20 + 24 = 44 bytes, which the damaged count further
    // down relies on. The flipbook has room for two, 28 + 80 = 108 bytes.
    const Layout emitter = With(kStdEmitter, {{rwPRTEMITTERTEXCOORDS, 64},
                                              {rwPRTADVPROPSPHERE, 12},
                                              {rwPRTADVPROPTRAIL, 20},
                                              {rwPRTADVPROPSIZEKEYS, 20 + 24},
                                              {rwPRTADVPROPFLIPBOOK, 28 + 40 * 2},
                                              {rwPRTEMITTERSIZE, 32}});
    const Layout particle = With(kStdParticle, {{rwPRTPARTICLETEXCOORDS, 32},
                                                {rwPRTPARTICLESIZE, 24},
                                                {rwPRTADVPROPTRAIL, 8},
                                                {rwPRTADVPROPSIZEKEYS, 4 + 20},
                                                {rwPRTADVPROPFLIPBOOK, 4 + 20 * 2}});
    // The emitter id carries shape bits as well as the trail, size key and flipbook bits. The
    // particle id has the last three alone, as shapes have no particle callbacks.
    RwParticleEmitter* e = Make(0x31900, emitter, 0x1900, particle);
    ASSERT_NE(e, nullptr);
    Configure(e, 3, 1.0f);
    *Prop<RwPrtAdvSphere>(e, rwPRTADVPROPSPHERE) = {2.0f, 0.5f, 1};
    *Prop<RwPrtAdvTrail>(e, rwPRTADVPROPTRAIL) = {0.1f, 0.01f, 0.2f, 0.02f, 0};
    auto* size = Prop<RwPrtAdvKeys>(e, rwPRTADVPROPSIZEKEYS);
    *reinterpret_cast<RwPrtAdvSizeKey*>(reinterpret_cast<RwUInt8*>(size) + 20) = {0.123f, 0, {2, 3}, {}};
    auto* flip = reinterpret_cast<RwUInt8*>(Prop<RwPrtAdvKeys>(e, rwPRTADVPROPFLIPBOOK));
    // Twenty floats fill the two 40-byte flipbook keys with distinct values from 0.5 to 19.5, so a
    // field read back into the wrong place shows up in the comparison.
    for (int i = 0; i < 20; ++i) {
        const RwReal v = 0.5f + (RwReal)i;
        std::memcpy(flip + 28 + 4 * i, &v, 4);
    }
    // Emission works with every kind present.
    ASSERT_TRUE(Update(e, 0.0f));
    // This emitter is alone on its atomic, so its trail has no next emitter to use. The update
    // must succeed all the same.
    ASSERT_TRUE(Update(e, 0.1f));
    EXPECT_EQ(e->numPrt, 3);

    // The stream starts without a buffer and allocates its own. The block and its length are taken
    // from this structure after the close and released with RwFree once copied.
    RwStreamMemory out = {nullptr, 0};
    RwStream* w = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &out);
    ASSERT_NE(RwPluginRegistryWriteDataChunks(&atomicTKList, w, e->atomic), nullptr);
    RwStreamClose(w, &out);
    std::vector<RwUInt8> bytes(out.memBlock, out.memBlock + out.length);
    RwFree(out.memBlock);
    // Reads the plugin data into a fresh atomic and returns its emitter, or null if the read
    // fails. The bytes are taken by value because the stream points into them until it is closed.
    auto read = [&](std::vector<RwUInt8> data) {
        RwAtomic* atomic = RwAtomicCreate();
        atomics.push_back(atomic);
        RwStreamMemory in = {data.data(), (RwUInt32)data.size()};
        RwStream* r = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
        const bool ok = RwPluginRegistryReadDataChunks(&atomicTKList, r, atomic) != nullptr;
        RwStreamClose(r, &in);
        return ok ? RwParticleAtomicGetEmitter(atomic) : nullptr;
    };
    RwParticleEmitter* copy = read(bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->emtClass->numCallBackSets, 5) << "standard, sphere, trail, keys, flipbook";
    for (RwUInt32 id : {rwPRTADVPROPSPHERE, rwPRTADVPROPTRAIL, rwPRTADVPROPSIZEKEYS, rwPRTADVPROPFLIPBOOK}) {
        // Sizes are stored by position in the table, so the id is turned into an index first. The
        // declared size limits the comparison to the property itself, without padding behind it.
        const RwInt32 i = RwParticlePropertyTableGetPropertyIndex(e->emtClass->table, id);
        EXPECT_EQ(std::memcmp(RwParticleEmitterGetProperty(e, id), RwParticleEmitterGetProperty(copy, id),
                              (size_t)e->emtClass->table->declaredSizes[i]),
                  0)
            << std::hex << id;
    }
    // A key count past what the property holds: the size key's count precedes its time.
    const RwReal marker = 0.123f;
    // Searches for the bit pattern of 0.123, the size key's time, one byte at a time. Starting at
    // 4 keeps the count just before it inside the buffer.
    for (size_t at = 4; at + 4 <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], &marker, 4) == 0) {
            // The count is little-endian, so changing its lowest byte turns 1 into 2. Two keys
            // would need 20 + 48 = 68 bytes, and the property has 44.
            bytes[at - 4] = 2;
            break;
        }
    EXPECT_EQ(read(bytes), nullptr) << "two size keys in room for one";

    // The same emitter inside a model file seeds the model readers' fuzz target.
    RwClump* clump = MakeLargeClump(1, 2);
    RwAtomic* model = nullptr;
    // Each visit overwrites the result, so the last atomic is kept, which is enough for a clump
    // with one. Returning the atomic lets the walk go on.
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* found) {
            *static_cast<RwAtomic**>(found) = a;
            return a;
        },
        &model);
    // Make attached the emitter to an atomic of its own. It has to hang on the clump's atomic to
    // be written with the clump.
    RwParticleAtomicAddEmitter(model, e);
    // The seed is one zero byte followed by the file, the same form the model round trip in the
    // stream tests writes for this target.
    std::vector<uint8_t> seed = {0};
    const std::vector<uint8_t> file = WriteClumpFile(clump);
    seed.insert(seed.end(), file.begin(), file.end());
    WriteFuzzSeed("clump_stream_fuzz", "particles_advanced_model", seed);
    RwClumpDestroy(clump);
    // The memory stream's structure wants a non-const pointer, but the stream is opened for
    // reading only, so the const bytes are not written to.
    RwStreamMemory in = {const_cast<uint8_t*>(file.data()), (RwUInt32)file.size()};
    RwStream* r = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
    RwUInt32 length = 0, version = 0;
    // RwClumpStreamRead expects the stream just past the clump's chunk header, which is where this
    // search leaves it.
    ASSERT_TRUE(RwStreamFindChunk(r, rwCHUNKCLUMP, &length, &version));
    RwClump* again = RwClumpStreamRead(r);
    RwStreamClose(r, &in);
    ASSERT_NE(again, nullptr) << "the seed is a model the reader takes";
    RwAtomic* readModel = nullptr;
    RwClumpForAllAtomics(
        again,
        [](RwAtomic* a, void* found) {
            *static_cast<RwAtomic**>(found) = a;
            return a;
        },
        &readModel);
    EXPECT_EQ(RwParticleAtomicGetEmitter(readModel)->emtClass->numCallBackSets, 5);
    RwClumpDestroy(again);
}

TEST_F(AdvancedEmitters, ATrailMakesTheNextEmitterEmitWhereItsParticlesAre) {
    START_OR_SKIP();
    RwParticleEmitter* e =
        Make(0x100, With(kStdEmitter, {{rwPRTADVPROPTRAIL, 20}}), 0x100, With(kStdParticle, {{rwPRTADVPROPTRAIL, 8}}));
    ASSERT_NE(e, nullptr);
    Configure(e, 1, 10.0f);
    auto* s = Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    // Moving along +x at speed 1 makes a particle's x equal to its age, so the positions below can
    // be read as emission times.
    s->prtInitDir = {1.0f, 0.0f, 0.0f};
    s->prtInitVel = 1.0f;
    *Prop<RwPrtAdvTrail>(e, rwPRTADVPROPTRAIL) = {0.5f, 0.0f, 0.5f, 0.0f, 0};
    // The target: the next emitter of the same atomic, still, its own emission off.
    RwParticleEmitter* target = Make(0, kStdEmitter, 0, kStdParticle);
    ASSERT_NE(target, nullptr);
    Configure(target, 1, 10.0f);
    // The target's own position is the origin. Particles of it found at z = 5 must have taken
    // their place from the trail particle.
    Prop<RwPrtStdEmitter>(target, rwPRTEMITTERSTANDARD)->emtPos = {0.0f, 0.0f, 0.0f};
    RwParticleAtomicAddEmitter(e->atomic, target);
    // With its own emission off, whatever the target holds later was emitted by the trail.
    target->flags &= ~rwEMITTERFLAGEMIT;
    ASSERT_TRUE(Update(e, 0.0f));
    // Six steps of 0.25 bring the trail particle to age 1.5. The third emission is due at exactly
    // 1.5 and a particle has to be past the time, so there are two emissions and not three.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Update(e, 0.25f));
    EXPECT_EQ(e->trailTarget, target);
    // The trail particle moves 0.25 a step; it is past its next emission time (0.5, then
    // 1.0) at ages 0.75 and 1.25, where it stands at x = 0.75 and 1.25.
    ASSERT_EQ(target->numPrt, 2);
    const RwReal expected[] = {0.75f, 1.25f};
    for (int i = 0; i < 2; ++i) {
        const RwV3d p = TankValue<RwV3d>(target, rwPTANKDFLAGPOSITION, i);
        EXPECT_NEAR(p.x, expected[i], 1e-5) << "trail emission " << i;
        EXPECT_NEAR(p.z, 5.0f, 1e-5);
    }
    EXPECT_EQ(target->flags & rwEMITTERFLAGEMIT, 0u) << "the target only emits for the trail";
    EXPECT_EQ(target->flags & rwEMITTERFLAGUPDATEPARTICLE, rwEMITTERFLAGUPDATEPARTICLE);
}

namespace {

// The emitter's generator stepped in the test: r in [0, 1) and the signed fraction the
// shapes use for their radius.
struct Draws {
    RwUInt32 seed;
    RwReal r() {
        // The unsigned product and sum wrap modulo 2 to the 32nd, which is part of the generator.
        // The seed after each step is the whole state.
        seed = seed * 0x0BB38435u + 0x3619636Bu;
        return (RwReal)seed / 4294967296.0f;
    }
    // Spreads evenly to both sides of the value at the cost of one draw: a draw of 0.75 adds half
    // the spread.
    RwReal spread(RwReal value, RwReal spread) { return value + (2.0f * r() - 1.0f) * spread; }
    // Takes one draw but reads the new seed as a signed number, shifted by a half. The result
    // differs from r() for the same seed: 0x40000000 gives 0.25 there and 0.75 here.
    RwReal u() {
        r();
        return (RwReal)(RwInt32)seed / 4294967296.0f + 0.5f;
    }
};

// The vector must have a length, as there is no check for zero. The directions passed in are +z, a
// cone direction with a small spread, or a point on a sphere.
RwV3d Normalised(RwV3d v) {
    const RwReal l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

}  // namespace

TEST_F(AdvancedEmitters, RingsAndSpheresPlaceTheirParticlesInTheEmittersFrame) {
    START_OR_SKIP();
    // The height reaches to both sides of the ring's plane, and the cone is an angle in radians
    // measured from the z axis. Radius spreads are only ever added, never subtracted.
    struct Case {
        const char* what;
        bool ring;
        RwReal radius, radiusSpread, height;
        RwUInt32 outward;
        RwReal cone, speed, speedSpread, dirSpread;
    } cases[] = {
        {"ring with a radius spread and a height", true, 2.0f, 0.5f, 0.25f, 0, 0.0f, 3.0f, 0.0f, 0.0f},
        {"ring emitting outward along its cone", true, 1.0f, 0.0f, 0.0f, 1, 0.5f, 2.0f, 0.5f, 0.1f},
        {"sphere with a radius spread", false, 3.0f, 1.0f, 0.0f, 0, 0.0f, 3.0f, 0.0f, 0.0f},
        {"sphere emitting outward", false, 1.5f, 0.0f, 0.0f, 1, 0.0f, 2.0f, 0.25f, 0.0f},
    };
    // The emitter's frame: turned a quarter about z and moved to x = 10, so a local
    // (x, y, z) lands at (10 - y, x, z).
    RwMatrix frame;
    RwMatrixSetIdentity(&frame);
    frame.right = {0.0f, 1.0f, 0.0f};
    frame.up = {-1.0f, 0.0f, 0.0f};
    frame.pos = {10.0f, 0.0f, 0.0f};
    // The vectors were written straight into the matrix after it was set to identity, so its flags
    // have to be brought up to date before it is used.
    RwMatrixUpdate(&frame);
    // Points take the frame's translation and directions do not: (1, 2, 3) becomes (8, 1, 3) as a
    // point and (-2, 1, 3) as a direction.
    auto toWorld = [](RwV3d v, bool point) { return RwV3d{(point ? 10.0f : 0.0f) - v.y, v.x, v.z}; };
    const int kCount = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RwUInt32 id = c.ring ? rwPRTADVPROPRING : rwPRTADVPROPSPHERE;
        RwParticleEmitter* e = Make(c.ring ? rwPRTADVSHAPERING : rwPRTADVSHAPESPHERE,
                                    With(kStdEmitter, {{id, c.ring ? 20 : 12}}), 0, kStdParticle);
        ASSERT_NE(e, nullptr);
        RwFrame* f = RwAtomicGetFrame(e->atomic);
        RwFrameTransform(f, &frame, rwCOMBINEREPLACE);
        Configure(e, kCount, 10.0f);
        auto* s = Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
        // Must equal the seed Draws starts from below, or the two sequences have nothing in
        // common. It is set after Configure, just before the only update.
        s->seed = 12345;
        s->prtInitVel = c.speed;
        s->prtInitVelBias = c.speedSpread;
        s->prtInitDirBias = {c.dirSpread, c.dirSpread, c.dirSpread};
        if (c.ring)
            *Prop<RwPrtAdvRing>(e, id) = {c.radius, c.radiusSpread, c.height, c.outward, c.cone};
        else
            *Prop<RwPrtAdvSphere>(e, id) = {c.radius, c.radiusSpread, c.outward};
        // A step of zero leaves the particles where they were emitted, so the positions show the
        // shape without any movement mixed in.
        ASSERT_TRUE(Update(e, 0.0f));
        ASSERT_EQ(e->numPrt, kCount);

        // The standard emission draws the count, then per particle its life, direction,
        // speed and box position; the shape's draws follow for each particle in turn.
        Draws d = {12345};
        // Eight draws per particle are one for life, three for direction, one for speed and three
        // for the box position. Three particles and the count make 25.
        for (int k = 0; k < 1 + 8 * kCount; ++k)
            d.r();
        for (int i = 0; i < kCount; ++i) {
            RwV3d local, dir = {0.0f, 0.0f, 1.0f};
            if (c.ring) {
                const RwReal theta = (2.0f * d.r() - 1.0f) * 3.1415925f;
                const RwReal radius = c.radius + d.u() * c.radiusSpread;
                // The values of a braced list are evaluated from left to right, so the order of
                // the draws is fixed here. The direction below depends on the same rule for its x,
                // y and z spreads.
                local = {radius * std::sin(theta), radius * std::cos(theta), (2.0f * d.r() - 1.0f) * c.height};
                if (c.outward)
                    dir = {d.spread(std::sin(c.cone) * std::sin(theta), c.dirSpread),
                           d.spread(std::sin(c.cone) * std::cos(theta), c.dirSpread),
                           d.spread(std::cos(c.cone), c.dirSpread)};
            } else {
                // Angle, height and then radius must be drawn in this order to stay in step with
                // the emitter.
                const RwReal phi = (2.0f * d.r() - 1.0f) * 3.1415925f;
                const RwReal z = 2.0f * d.r() - 1.0f;
                const RwReal radius = c.radius + d.u() * c.radiusSpread;
                // The radius of the unit sphere's circle at height z: at z = 0.6 it is 0.8.
                const RwReal sz = std::sqrt(1.0f - z * z);
                local = {radius * std::cos(phi) * sz, radius * std::sin(phi) * sz, radius * z};
                if (c.outward) dir = local;
            }
            // Without the outward flag the particle keeps the standard velocity: along
            // +z at the plain speed (no spreads in those cases).
            const RwReal speed = c.outward ? d.spread(c.speed, c.speedSpread) : c.speed;
            const RwV3d world = toWorld(local, true);
            // The direction is normalised before it is scaled, so a direction spread turns the
            // velocity without changing its speed.
            const RwV3d w = toWorld(Normalised(dir), false);
            const RwV3d velocity = {w.x * speed, w.y * speed, w.z * speed};

            RwV3d pos, vel;
            std::memcpy(&pos, ParticleData(e, i, rwPRTPARTICLEPOSITION), sizeof(pos));
            std::memcpy(&vel, ParticleData(e, i, rwPRTPARTICLEVELOCITY), sizeof(vel));
            const RwV3d tank = TankValue<RwV3d>(e, rwPTANKDFLAGPOSITION, i);
            for (int axis = 0; axis < 3; ++axis) {
                const RwReal want = (&world.x)[axis];
                EXPECT_NEAR((&pos.x)[axis], want, 1e-4) << "particle " << i << " axis " << axis;
                EXPECT_NEAR((&tank.x)[axis], want, 1e-4) << "tank record " << i << " axis " << axis;
                EXPECT_NEAR((&vel.x)[axis], (&velocity.x)[axis], 1e-3) << "velocity " << i << " axis " << axis;
            }
            // The shape itself, whatever the draws: on the ring's circle within its
            // height, or on the sphere at its radius.
            const RwV3d l = {pos.y, 10.0f - pos.x, pos.z};
            // l undoes the emitter's frame: the world point (8, 1, 3) gives the local (1, 2, 3)
            // back.
            const RwReal planar = std::sqrt(l.x * l.x + l.y * l.y);
            const RwReal full = std::sqrt(planar * planar + l.z * l.z);
            // A ring is measured from its axis, because the height must not count as radius. A
            // sphere is measured from its centre.
            const RwReal from = c.ring ? planar : full;
            EXPECT_GE(from, c.radius - 1e-4);
            EXPECT_LE(from, c.radius + c.radiusSpread + 1e-4);
            if (c.ring) {
                EXPECT_LE(std::fabs(l.z), c.height + 1e-4);
            }
        }
        d.r();  // the post-update's draw for the next emission time
        // Equal seeds prove that the number of draws matches exactly. The first ring case takes
        // 25, three for each of its three particles and this last one, 35 in all.
        EXPECT_EQ(Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD)->seed, d.seed) << "the seed is stored back";
    }
}

TEST_F(AdvancedEmitters, AFlipbookSwitchesTheTextureCoordinatesAtItsKeyTimes) {
    START_OR_SKIP();
    RwParticleEmitter* e =
        Make(rwPRTADVFLIPBOOK, With(kStdEmitter, {{rwPRTEMITTERTEXCOORDS, 64}, {rwPRTADVPROPFLIPBOOK, 28 + 40 * 2}}),
             rwPRTADVFLIPBOOK, With(kStdParticle, {{rwPRTPARTICLETEXCOORDS, 32}, {rwPRTADVPROPFLIPBOOK, 4 + 20 * 2}}));
    ASSERT_NE(e, nullptr);
    Configure(e, 1, 2.0f);
    // Pairs from (0, 0)-(0.5, 0.5) running to (1, 1)-(1, 1) over the life: the flipbook
    // stops that change and shows its frames at a quarter and half of the life.
    *Prop<RwPrtEmitterTexCoords>(e,
                                 rwPRTEMITTERTEXCOORDS) = {{{0, 0, 0, 0, 1, 1, 0, 0}, {0.5f, 0.5f, 0, 0, 1, 1, 0, 0}}};
    auto* flip = Prop<RwPrtAdvKeys>(e, rwPRTADVPROPFLIPBOOK);
    // The count comes from the declared size here too: (108 - 28) / 40 = 2.
    ASSERT_EQ(flip->numKeys, 2u);
    auto* keys = reinterpret_cast<RwPrtAdvTexCoordKey*>(reinterpret_cast<RwUInt8*>(flip) + 28);
    keys[0] = {0.25f, 0.0f, {0.5f, 0.0f}, {}, {1.0f, 0.5f}, {}};
    keys[1] = {0.5f, 0.0f, {0.0f, 0.5f}, {}, {0.5f, 1.0f}, {}};
    // The step lengths bring the particle to ages 0, 0.25, 0.5, 1.0 and 1.5. A frame is taken as
    // soon as its time is reached, unlike a trail emission, which waits until the time is past.
    struct Step {
        RwReal dt;
        RwReal uv[4];
        RwUInt32 index;
    } steps[] = {
        {0.0f, {0, 0, 0.5f, 0.5f}, 0},   // emitted with the standard start
        {0.25f, {0, 0, 0.5f, 0.5f}, 0},  // age 0.25: the first frame is due at 0.5 s
        {0.25f, {0.5f, 0, 1, 0.5f}, 1},  // reaches 0.5 s: first frame
        {0.5f, {0, 0.5f, 0.5f, 1}, 2},   // reaches 1.0 s: second frame
        {0.5f, {0, 0.5f, 0.5f, 1}, 2},   // no more frames, no change over the life
    };
    for (const Step& st : steps) {
        ASSERT_TRUE(Update(e, st.dt));
        ASSERT_EQ(e->numPrt, 1);
        RwPrtParticleTexCoords uv;
        std::memcpy(&uv, ParticleData(e, 0, rwPRTPARTICLETEXCOORDS), sizeof(uv));
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(uv.start[i], st.uv[i]) << "component " << i << " after " << st.dt;
            // A zero delta shows that the change over the life is switched off from the first
            // emission on. Left running, the first pair would have moved by an eighth at age 0.25.
            EXPECT_EQ(uv.delta[i], 0.0f);
        }
        RwUInt32 index;
        std::memcpy(&index, ParticleData(e, 0, rwPRTADVPROPFLIPBOOK), 4);
        EXPECT_EQ(index, st.index);
    }
}

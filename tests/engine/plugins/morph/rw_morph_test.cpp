/*
 * Checks how an atomic plays a geometry's ring of interpolators: added time is used up entry by
 * entry, and the outcome is written to the atomic's own interpolator as start target, end target
 * and position. The ring belongs to the geometry, while the current entry and the time in it
 * belong to the atomic. That split is why replacing the ring, cloning the atomic and streaming the
 * ring are tested beside plain stepping. The fixture records what its helpers create and destroys
 * it before the engine stops.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_model_plugin.h"
#include "support/counting_memory.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "morph_fixture.h"

namespace {

class MorphTest : public MorphEngineTest {
protected:
    void TearDown() override {
        // Atomics go before the geometries they use, and the base TearDown comes last because it
        // stops the engine.
        for (RwAtomic* a : atomics_)
            RwAtomicDestroy(a);
        for (RwGeometry* g : geometries_)
            RwGeometryDestroy(g);
        MorphEngineTest::TearDown();
    }
    // A geometry of one vertex with the given number of morph targets.
    RwGeometry* Geometry(RwInt32 targets) {
        RwGeometry* g = RwGeometryCreate(1, 0, 0);
        // A new geometry already has one morph target, so only the rest are added.
        if (targets > 1) RwGeometryAddMorphTargets(g, targets - 1);
        geometries_.push_back(g);
        return g;
    }
    RwAtomic* Atomic(RwGeometry* g) {
        RwAtomic* a = RwAtomicCreate();
        // With null the atomic stays without a geometry, which the error checks need.
        if (g) RwAtomicSetGeometry(a, g, 0);
        atomics_.push_back(a);
        return a;
    }
    std::vector<RwAtomic*> atomics_;
    std::vector<RwGeometry*> geometries_;
};

struct Entry {
    RwInt32 start, end;
    RwReal duration;
};

// Creating interpolators replaces any the geometry had and links each to the next, the last back
// to the first, so no links are set here. Start and end are indices of the geometry's morph
// targets. Returns g so that calls can be nested.
RwGeometry* Ring(RwGeometry* g, const std::vector<Entry>& entries) {
    RwMorphGeometryCreateInterpolators(g, (RwInt32)entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        RwMorphGeometrySetInterpolator(g, (RwInt32)i, entries[i].start, entries[i].end, entries[i].duration);
    return g;
}

TEST_F(MorphTest, TimeStepsRunRoundTheRing) {
    struct Case {
        const char* what;
        std::vector<Entry> ring;
        std::vector<RwReal> steps;
        RwInt32 entry;
        RwReal time;
    };
    // The expected time is what is left after each duration passed: 2.5 - 1 - 1 leaves 0.5 in
    // entry 0, and 0.9 - 0.5 - 0.25 leaves 0.15 in entry 2. With zero durations no entry uses up
    // any of the step, so the walk has to end by itself, at entry 0 with time 0.
    const Case cases[] = {
        {"inside the first entry", {{0, 1, 1.0f}, {1, 0, 1.0f}}, {0.4f}, 0, 0.4f},
        {"2.5 s round a ring of two 1 s entries", {{0, 1, 1.0f}, {1, 0, 1.0f}}, {2.5f}, 0, 0.5f},
        {"an overshoot past the next entry's duration", {{0, 1, 0.5f}, {1, 2, 0.25f}, {2, 0, 1.0f}}, {0.9f}, 2, 0.15f},
        {"small steps cross one entry", {{0, 1, 0.5f}, {1, 2, 0.25f}, {2, 0, 1.0f}}, {0.3f, 0.3f}, 1, 0.1f},
        {"a ring of zero durations stops instead of spinning", {{0, 1, 0.0f}, {1, 0, 0.0f}}, {1.0f}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        RwGeometry* g = Ring(Geometry(3), c.ring);
        RwAtomic* a = Atomic(g);
        for (RwReal dt : c.steps)
            ASSERT_EQ(RwMorphAtomicAddTime(a, dt), a) << c.what;
        const RwMorphAtomicData* d = RwMorphAtomicGetData(a);
        const RwMorphInterpolator* entries = RwMorphGeometryGetData(g)->interpolators;
        // The current entry is a pointer into the geometry's array, so the subtraction gives its
        // index.
        EXPECT_EQ(d->currentInterpolator - entries, c.entry) << c.what;
        EXPECT_NEAR(d->time, c.time, 1e-5f) << c.what;
        const Entry& e = c.ring[(size_t)c.entry];
        EXPECT_EQ(a->interpolator.startMorphTarget, e.start) << c.what;
        EXPECT_EQ(a->interpolator.endMorphTarget, e.end) << c.what;
        // Position is the time into the entry, not a fraction of it. A zero duration gets a
        // recipTime of 0 in place of a division by zero.
        EXPECT_NEAR(a->interpolator.position, c.time, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(a->interpolator.time, e.duration) << c.what;
        EXPECT_FLOAT_EQ(a->interpolator.recipTime, e.duration > 0 ? 1.0f / e.duration : 0.0f) << c.what;
    }
}

int g_callBacks = 0;
// Takes over the step to the next entry, so it has to move currentInterpolator itself and return
// the time left, from which the atomic goes on. The time field of an entry is its duration.
RwReal CountingCallBack(RwAtomic* atomic, RwReal time) {
    ++g_callBacks;
    RwMorphAtomicData* d = RwMorphAtomicGetData(atomic);
    const RwReal left = time - d->currentInterpolator->time;
    d->currentInterpolator = d->currentInterpolator->next;
    return left;
}

TEST_F(MorphTest, AGeometryCallbackRunsOncePerEntryLeft) {
    RwGeometry* g = Ring(Geometry(2), {{0, 1, 1.0f}, {1, 0, 1.0f}});
    RwMorphGeometrySetCallBack(g, CountingCallBack);
    RwAtomic* a = Atomic(g);
    g_callBacks = 0;
    // The first call gets 2.5 and returns 1.5, the second returns 0.5. That fits inside entry 0,
    // so no third call is made.
    RwMorphAtomicAddTime(a, 2.5f);
    EXPECT_EQ(g_callBacks, 2);
    EXPECT_NEAR(a->interpolator.position, 0.5f, 1e-6f);
    EXPECT_EQ(a->interpolator.startMorphTarget, 0);
}

TEST_F(MorphTest, SettingAnEntryWritesTheInterpolatorAndMarksTheFrame) {
    RwGeometry* g = Ring(Geometry(3), {{0, 1, 2.0f}, {1, 2, 0.5f}});
    RwAtomic* a = Atomic(g);
    RwFrame* f = RwFrameCreate();
    RwAtomicSetFrame(a, f);
    // Clears the frame's dirty state, as the next line clears the flags, so that the checks below
    // see only what setting the entry does.
    RwFrameSyncDirty();
    a->interpolator.flags = 0;
    ASSERT_EQ(RwMorphAtomicSetCurrentInterpolator(a, 1), a);
    EXPECT_EQ(a->interpolator.startMorphTarget, 1);
    EXPECT_EQ(a->interpolator.endMorphTarget, 2);
    EXPECT_FLOAT_EQ(a->interpolator.position, 0.0f);
    EXPECT_FLOAT_EQ(a->interpolator.recipTime, 2.0f);
    EXPECT_EQ(a->interpolator.flags & 3u, 3u) << "instance and sphere out of date";
    EXPECT_NE(RwFrameIsDirty(f), 0);

    RwFrameSyncDirty();
    // The step of 0.1 stays inside entry 1, which lasts 0.5, so the position moves without a
    // change of entry.
    a->interpolator.flags = rwINTERPOLATORNOFRAMEDIRTY;
    RwMorphAtomicAddTime(a, 0.1f);
    EXPECT_EQ(RwFrameIsDirty(f), 0) << "the interpolator asked for no frame update";

    RwAtomic* clone = RwAtomicClone(a);
    // The clone was not made by the Atomic helper, so it is added by hand for TearDown to destroy.
    atomics_.push_back(clone);
    EXPECT_EQ(RwMorphAtomicGetData(clone)->currentInterpolator, RwMorphAtomicGetData(a)->currentInterpolator);
    EXPECT_NEAR(clone->interpolator.position, 0.1f, 1e-6f) << "a clone carries on where its source is";
    // The atomic lives on until TearDown, so it lets go of the frame before the frame is
    // destroyed.
    RwAtomicSetFrame(a, nullptr);
    RwFrameDestroy(f);

    RwAtomic* bare = Atomic(nullptr);
    // Without a geometry there is no ring to step, so both calls give null. Taking the error after
    // the first keeps its record from passing for the second's.
    EXPECT_EQ(RwMorphAtomicAddTime(bare, 0.1f), nullptr);
    RwError e = TakeError();
    EXPECT_EQ(e.pluginID, (RwInt32)rwID_MORPHPLUGIN);
    EXPECT_EQ(e.errorCode, rwMORPHERRORNOGEOMETRY);
    EXPECT_EQ(RwMorphAtomicSetCurrentInterpolator(bare, 0), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwMORPHERRORNOGEOMETRY);
}

TEST_F(MorphTest, NewEntriesRestartAtomicsAtTheFirst) {
    RwGeometry* g = Ring(Geometry(3), {{0, 1, 1.0f}, {1, 2, 1.0f}});
    RwAtomic* a = Atomic(g);
    // Leaves the atomic 0.5 into entry 1, an index that the one-entry ring set next does not have.
    // The step after it has to drop the old entry and begin at the new first one, where 0.25 stays
    // inside the duration of 3.
    RwMorphAtomicAddTime(a, 1.5f);
    Ring(g, {{2, 0, 3.0f}});
    RwMorphAtomicAddTime(a, 0.25f);
    EXPECT_EQ(RwMorphAtomicGetData(a)->currentInterpolator, RwMorphGeometryGetData(g)->interpolators);
    EXPECT_EQ(a->interpolator.startMorphTarget, 2);
}

// Goes through the whole geometry registry, so data of other plugins would appear as well if the
// geometry had any.
std::vector<RwUInt8> GeometryExtension(RwGeometry* g) {
    return Written([&](RwStream* s) { RwPluginRegistryWriteDataChunks(&geometryTKList, s, g); });
}

// The extension chunk of a geometry holding only a morph sub-chunk.
std::vector<RwUInt8> MorphExtension(const std::vector<RwUInt8>& payload) {
    std::vector<RwUInt8> sub, ext;
    AppendChunk(sub, rwID_MORPHPLUGIN, payload);
    AppendChunk(ext, rwCHUNKEXTENSION, sub);
    return ext;
}

TEST_F(MorphTest, RingsStreamWithTheirLinks) {
    RwGeometry* g = Ring(Geometry(3), {{0, 1, 0.5f}, {1, 2, 0.25f}, {2, 0, 1.0f}});
    const std::vector<RwUInt8> written = GeometryExtension(g);
    std::vector<RwUInt8> payload;
    AppendU32(payload, 3);
    const Entry entries[] = {{0, 1, 0.5f}, {1, 2, 0.25f}, {2, 0, 1.0f}};
    // An entry takes five words: a 0, start, end, duration and the index of the next entry, with
    // entry 2 linking to 0. Word k of entry i is payload word 1 + 5 * i + k, which the bad cases
    // below use.
    for (int i = 0; i < 3; ++i) {
        AppendU32(payload, 0);
        AppendU32(payload, (RwUInt32)entries[i].start);
        AppendU32(payload, (RwUInt32)entries[i].end);
        AppendReal(payload, entries[i].duration);
        AppendU32(payload, (RwUInt32)((i + 1) % 3));
    }
    const std::vector<RwUInt8> assembled = MorphExtension(payload);
    WriteMorphSeed("ring.bin", 0, assembled);
    ASSERT_EQ(written.size(), assembled.size());
    // Compares the sub-chunk's id, then everything behind the 24 header bytes; bytes 16 to 23 are
    // not compared.
    EXPECT_TRUE(std::equal(written.begin() + 12, written.begin() + 16, assembled.begin() + 12));
    EXPECT_TRUE(std::equal(written.begin() + 24, written.end(), assembled.begin() + 24)) << "payload {n, entries}";

    RwGeometry* back = Geometry(3);
    ASSERT_TRUE(ReadExtension(&geometryTKList, assembled, back));
    const RwMorphGeometryData* d = RwMorphGeometryGetData(back);
    ASSERT_EQ(d->numInterpolators, 3);
    // Links are indices in the stream and pointers in memory. The reciprocal is not stored, so the
    // read derives it: 1 / 0.25 = 4.
    EXPECT_EQ(d->interpolators[2].next, &d->interpolators[0]);
    EXPECT_EQ(d->interpolators[1].endMorphTarget, 2);
    EXPECT_FLOAT_EQ(d->interpolators[1].recipTime, 4.0f);

    RwAtomic* a = Atomic(back);
    RwMorphAtomicAddTime(a, 0.9f);
    EXPECT_EQ(a->interpolator.startMorphTarget, 2) << "the read ring plays like the written one";

    EXPECT_EQ(GeometryExtension(Geometry(2)).size(), 12u) << "no entries: no sub-chunk";

    struct Bad {
        const char* what;
        size_t word;  // payload word to change
        RwUInt32 value;
    };
    // Word 8 is the end target of entry 1 and word 15 the link of entry 2. Both become 3, where
    // targets and entries run from 0 to 2. Word 0 claims 4 entries over data for 3.
    const Bad bad[] = {
        {"a target the geometry lacks", 1 + 5 * 1 + 2, 3},
        {"a link out of the ring", 1 + 5 * 2 + 4, 3},
        {"more entries than the sub-chunk holds", 0, 4},
    };
    for (const Bad& b : bad) {
        std::vector<RwUInt8> p = payload;
        std::memcpy(p.data() + 4 * b.word, &b.value, 4);
        RwGeometry* target = Geometry(3);
        // Counted after the geometry is made, so only the failed read is measured. Such a read
        // leaves the geometry's morph record in place with no entries.
        const long before = CountingMemory::Live();
        EXPECT_FALSE(ReadExtension(&geometryTKList, MorphExtension(p), target)) << b.what;
        EXPECT_EQ(RwMorphGeometryGetData(target)->numInterpolators, 0) << b.what;
        EXPECT_EQ(CountingMemory::Live(), before) << b.what << ": nothing left allocated";
    }
    TakeError();
}

}  // namespace

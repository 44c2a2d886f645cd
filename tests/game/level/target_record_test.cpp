/*
 * Exercises the lookup, removal and clearing of target records in three global lists of record
 * pointers: props, creatures and vehicles. The records live on each test's stack and are keyed by
 * made-up clump and frame addresses, so no engine objects are needed. Because the lists outlive a
 * test, they are emptied before and after it.
 */
#include <gtest/gtest.h>

#include "game/level/target_record.h"
#include "support/scoped.h"

namespace {

// Clump n sits at n*16 and frame n at n*16+8, so the two kinds never share an address: clump 3 is
// 48, frame 3 is 56. They may only be compared, never dereferenced.
RwClump* FakeClump(uintptr_t n) { return reinterpret_cast<RwClump*>(n * 16); }
RwFrame* FakeFrame(uintptr_t n) { return reinterpret_cast<RwFrame*>(n * 16 + 8); }

class TargetRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearPropTargets();
        g_CreatureTargets.Free();
        g_VehicleTargets.Free();
    }
    // Without this the global lists would keep pointers to records whose stack frame is gone.
    void TearDown() override { SetUp(); }
    TargetRecord Record(uintptr_t clump, uintptr_t frame) {
        TargetRecord r = {};
        r.clump = clump ? FakeClump(clump) : nullptr;
        r.frame = frame ? FakeFrame(frame) : nullptr;
        return r;
    }
    static void Add(TargetArray& list, TargetRecord* r) { list.Add(&r); }
};

TEST_F(TargetRecordTest, LatestRecordWinsAndNullFindsNoProp) {
    // a and b share clump 1, so a search that stopped at the oldest match would answer a.
    TargetRecord a = Record(1, 0), b = Record(1, 0), c = Record(2, 3);
    for (TargetRecord* r : {&a, &b, &c}) {
        Add(g_PropTargets, r);
        Add(g_CreatureTargets, r);
        Add(g_VehicleTargets, r);
    }
    EXPECT_EQ(FindPropTarget(FakeClump(1)), &b);
    EXPECT_EQ(FindCreatureTarget(FakeClump(1)), &b);
    EXPECT_EQ(FindVehicleTarget(FakeClump(1)), &b);
    EXPECT_EQ(FindPropTarget(FakeFrame(3)), &c);
    EXPECT_EQ(FindVehicleTarget(FakeFrame(3)), &c);
    // A hit on nothing finds no prop and no creature, though their frames are null.
    EXPECT_EQ(FindPropTarget(nullptr), nullptr);
    EXPECT_EQ(FindCreatureTarget(nullptr), nullptr);
    EXPECT_EQ(FindVehicleTarget(nullptr), nullptr);
    // Only now does the vehicle lookup answer a null hit: it matches the null clump of this
    // record, while the null frames of a and b did not count.
    TargetRecord frameless = Record(0, 4);
    Add(g_VehicleTargets, &frameless);
    EXPECT_EQ(FindVehicleTarget(nullptr), &frameless);
}

TEST_F(TargetRecordTest, RemovalKeepsOrderAndClearsSpareTheOtherLists) {
    TargetRecord a = Record(1, 0), b = Record(2, 0), c = Record(3, 0);
    for (TargetRecord* r : {&a, &b, &c})
        Add(g_PropTargets, r);
    Add(g_CreatureTargets, &a);
    Add(g_VehicleTargets, &b);
    EXPECT_EQ(RemovePropTarget(FakeClump(2)), 1);
    ASSERT_EQ(g_PropTargets.count, 2);
    EXPECT_EQ(g_PropTargets.data[0], &a);
    EXPECT_EQ(g_PropTargets.data[1], &c);
    EXPECT_EQ(RemovePropTarget(FakeClump(9)), 0);
    // Empties the creature and vehicle lists but keeps their storage, whereas ClearPropTargets
    // below drops its capacity to zero.
    EXPECT_EQ(ClearTargets(), 1);
    EXPECT_EQ(g_CreatureTargets.count + g_VehicleTargets.count, 0);
    EXPECT_GT(g_CreatureTargets.capacity, 0);
    EXPECT_EQ(g_PropTargets.count, 2);
    Add(g_CreatureTargets, &a);
    EXPECT_EQ(ClearPropTargets(), 1);
    EXPECT_EQ(g_PropTargets.capacity, 0);
    EXPECT_EQ(g_CreatureTargets.count, 1);
    EXPECT_EQ(RemovePropTarget(FakeClump(1)), 0);
}

}  // namespace

/*
 * Checks the free functions that look up an effect system in the global table and pass a spawn on
 * to it. Most tests fill the table with recording systems, make one call and then read which row
 * was reached, through which slot and with which arguments. The rest use an empty table, a null
 * row or the real systems. The table is shared state, so a test must fill it before it looks at a
 * row.
 */
#include "game/effects/effect_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "effects_fixture.h"

namespace {

class EffectIndexTest : public EffectsTest {
protected:
    // 45 recording systems in place of the index.
    void FillIndex() { FillRecordingIndex(&scene_); }
    // The cast holds only after FillIndex. Rows made by SetupParticles are not recording systems
    // and are read through gEffectSystems instead. The index is not checked.
    RecordingSystem* At(int i) { return static_cast<RecordingSystem*>(gEffectSystems.data[i]); }
};

TEST_F(EffectIndexTest, WrappersPassTheirArgumentsInOrder) {
    FillIndex();
    // The values all differ, so two swapped arguments cannot compare equal.
    const EffectArg a(1), b(2.5f), c(3), d(4.5f), e(5), f(6);
    struct Case {
        int slot;
        std::function<int(int)> call;
        std::vector<EffectArg> expected;
    };
    const std::vector<Case> cases = {
        {0, [&](int i) { return SpawnEffect0(a, b, c, d, e, i, f); }, {a, b, c, d, e, f}},
        {2, [&](int i) { return SpawnEffect2(a, b, c, d, i); }, {a, b, c, d}},
        {3, [&](int i) { return SpawnEffect3(a, b, i, c, d); }, {a, b, c, d}},
        {4, [&](int i) { return SpawnEffect4(a, b, i, c); }, {a, b, c}},
        {5, [&](int i) { return SpawnEffect5(a, b, i); }, {a, b}},
        {7, [&](int i) { return SpawnEffect7(a, b, i, c, d, e); }, {a, b, c, d, e}},
        {11, [&](int i) { return SpawnEffect11(a, b, i, c); }, {a, b, c}},
        {13, [&](int i) { return SpawnEffect13(a, i, b); }, {a, b}},
        {14, [&](int i) { return SpawnEffect14(a, i); }, {a}},
        {15, [&](int i) { return SpawnEffect15(a, i); }, {a}},
        {16, [&](int i) { return SpawnEffect16(a, b, i); }, {a, b}},
        {17, [&](int i) { return SpawnEffect17(a, i, b); }, {a, b}},
        {21, [&](int i) { return SpawnEffect21(a, i); }, {a}},
    };
    for (const Case& test : cases) {
        // Every case goes to row 12, so the calls of the case before must be cleared first. The
        // index stands at a different place in the wrappers' parameters and is not among the
        // recorded arguments.
        At(12)->calls.clear();
        EXPECT_EQ(test.call(12), 1) << test.slot;
        ASSERT_EQ(At(12)->calls.size(), 1u) << test.slot;
        EXPECT_EQ(At(12)->calls[0].slot, test.slot);
        EXPECT_TRUE(At(12)->calls[0].args == test.expected) << test.slot;
    }
}

TEST_F(EffectIndexTest, IndicesAreClampedIntoTheTable) {
    FillIndex();
    EXPECT_EQ(SpawnEffect14(EffectArg(1), -5), 1);
    EXPECT_EQ(At(0)->calls.size(), 1u);
    // With 45 rows the last is 44, so 99 lands there, as -5 lands in row 0.
    EXPECT_EQ(SpawnEffect14(EffectArg(1), 99), 1);
    EXPECT_EQ(At(44)->calls.size(), 1u);
}

TEST_F(EffectIndexTest, EmptyTableAndEmptyRowsDoNothing) {
    RwV3d point = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(SpawnEffect14(EffectArg(&point), 3), 1);
    EXPECT_EQ(SpawnEffectBurst(&point, &point, 0, 1.0f, 7, 0, 0), 1);
    // With no system to ask, the caller gets its own pointer back, not null and not a copy.
    EXPECT_EQ(EffectProbeGround(&point), &point);
    EXPECT_EQ(StopBurning(nullptr), 1);
    // The table now has a single row holding null, and index 6 is clamped to it, so the null check
    // is what gets tested.
    EffectSystem* none = nullptr;
    gEffectSystems.Add(&none);
    EXPECT_EQ(SpawnEffect13(EffectArg(1), 6, EffectArg(2)), 1);
    EXPECT_EQ(EffectProbeGround(&point), &point);
}

TEST_F(EffectIndexTest, BaseSlotDoesNothing) {
    SetupParticles(&scene_);
    ASSERT_EQ(gEffectSystems.count, EFFECT_SYSTEM_COUNT);
    EXPECT_EQ(SpawnEffect13(EffectArg(1), 6, EffectArg(2)), 1);
    EXPECT_EQ(gEffectSystems.data[6]->particles.count, 0);
    EXPECT_EQ(gEffectSystems.data[25]->cell, 14);
}

TEST_F(EffectIndexTest, RingBurstCountsAndSpeeds) {
    FillIndex();
    struct Case {
        float size;
        size_t spawns;
        float speed;
    };
    // From 0.1 to 1.2 a larger ring spawns more particles at a lower speed, while 6.0 spawns none.
    // The speed given for 6.0 is not compared, as there are no calls to loop over.
    const Case cases[] = {{0.1f, 2u, 0.46f}, {1.2f, 30u, 0.04f}, {6.0f, 0u, 0.0f}};
    for (const Case& test : cases) {
        At(26)->calls.clear();
        RwV3d direction = {1.0f, 0.0f, 0.0f};
        RwV3d position = {5.0f, 0.0f, 0.0f};
        EXPECT_EQ(SpawnEffectBurst(&direction, &position, 9, test.size, EFFECT_BURST_RING, 8, 3), 1);
        ASSERT_EQ(At(26)->calls.size(), test.spawns) << test.size;
        for (const auto& call : At(26)->calls) {
            EXPECT_NEAR(call.args[3].f, test.speed, 1e-6f);
            EXPECT_EQ(call.args[4], EffectArg(8));
            // The last argument of the burst, 3, is not passed on for a ring: the system receives
            // 0 in its place.
            EXPECT_EQ(call.args[5], EffectArg(0));
            // The ring lies across the direction, within 0.6 x size of the position.
            EXPECT_FLOAT_EQ(call.point.x, 5.0f);
            // For size 1.2 the radius is 0.72 and the bound 1.44, which is looser than a circle
            // needs.
            EXPECT_LE(std::fabs(call.point.y) + std::fabs(call.point.z), 2.0f * 0.6f * test.size + 1e-4f);
        }
    }
}

TEST_F(EffectIndexTest, RingBurstNormalisesAndRefusesStraightUp) {
    FillIndex();
    RwV3d up = {0.0f, 2.0f, 0.0f};
    RwV3d position = {};
    EXPECT_EQ(SpawnEffectBurst(&up, &position, 0, 0.1f, EFFECT_BURST_RING, 0, 0), 0);
    // The caller's vector is changed from length 2 to length 1 even though the burst is then
    // refused.
    EXPECT_FLOAT_EQ(up.y, 1.0f);
    EXPECT_TRUE(At(26)->calls.empty());
    RwV3d down = {0.0f, -1.0f, 0.0f};
    EXPECT_EQ(SpawnEffectBurst(&down, &position, 0, 0.1f, EFFECT_BURST_RING, 0, 0), 1);
    EXPECT_EQ(At(26)->calls.size(), 2u);
}

TEST_F(EffectIndexTest, BurstKindsRoute) {
    FillIndex();
    RwV3d d = {1.0f, 0.0f, 0.0f}, p = {};
    // Both calls return 7 although their kinds are 38 and 7, so the result is not the kind handed
    // back.
    EXPECT_EQ(SpawnEffectBurst(&d, &p, 1, 2.0f, 38, 3, 4), 7);
    EXPECT_EQ(At(38)->calls.size(), 1u);
    EXPECT_EQ(SpawnEffectBurst(&d, &p, 1, 2.0f, 7, 3, 4), 7);
    // The count of 1 also shows that the burst of kind 38 did not reach row 26.
    ASSERT_EQ(At(26)->calls.size(), 1u);
    EXPECT_TRUE(At(26)->calls[0].args == std::vector<EffectArg>({&d, &p, 1, 2.0f, 3, 4}));
}

TEST_F(EffectIndexTest, WheelWaterCallsSprayAndSplash) {
    FillIndex();
    RwMatrix matrix = {};
    // One call reaches two systems: row 6 through slot 4, with the final 2 as its third argument,
    // and row 7 through slot 21.
    EXPECT_EQ(SpawnWheelWaterEffects(6, nullptr, &matrix, 2), 1);
    ASSERT_EQ(At(6)->calls.size(), 1u);
    EXPECT_EQ(At(6)->calls[0].slot, 4);
    EXPECT_EQ(At(6)->calls[0].args[2], EffectArg(2));
    ASSERT_EQ(At(7)->calls.size(), 1u);
    EXPECT_EQ(At(7)->calls[0].slot, 21);
}

}  // namespace

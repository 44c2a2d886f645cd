/*
 * Runs the SSE, SSE2 and x87 transform routines against the portable ones on the same inputs, then
 * checks which of them a given processor gets. One table of routine sets drives the comparison, so
 * each set meets the same matrices, counts and in-place calls. The selection tests put fake
 * identification functions in place of the real one, run detection and start, and read back the
 * installed pointers and the floating-point modes. The override and the installed functions
 * outlive a test, so the tests that change them put them back at their end.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/core/rw_cpu_routines.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "platform/cpu/cpu.h"
#include "support/test_device.h"

namespace {

// One family of routines with a common contract: the single forms take one vector, the plural
// forms an array and a count.
struct RoutineSet {
    const char* name;
    RwV3dTransformPointFunc point;
    RwV3dTransformPointsFunc points;
    RwV3dTransformVectorFunc vector;
    RwV3dTransformVectorsFunc vectors;
};

// A new row here goes through the whole comparison test; the name only labels failure messages.
const RoutineSet kSets[] = {
    {"SSE pair stores", RwV3dTransformPointSSE, RwV3dTransformPointsSSE, RwV3dTransformVectorSSE,
     RwV3dTransformVectorsSSE},
    {"SSE scalar stores", RwV3dTransformPointSSE2, RwV3dTransformPointsSSE2, RwV3dTransformVectorSSE2,
     RwV3dTransformVectorsSSE2},
    {"x87", RwV3dTransformPointX87, RwV3dTransformPointsX87, RwV3dTransformVectorX87, RwV3dTransformVectorsX87},
};

// A matrix whose flag and pad words hold a NaN pattern: they must never enter the sums.
void FillMatrix(RwMatrix* m) {
    // Mixed signs and sizes make a swapped row or a dropped term visible. The zero vector gives a
    // simple check: as a point it must come out as pos, (12.5, -3.25, 100), and as a direction as
    // zero.
    m->right = RwV3d{0.8f, -0.6f, 0.1f};
    m->up = RwV3d{0.6f, 0.8f, -0.3f};
    m->at = RwV3d{-0.1f, 0.3f, 1.7f};
    m->pos = RwV3d{12.5f, -3.25f, 100.0f};
    m->flags = 0x7FC00000u;
    m->pad1 = m->pad2 = m->pad3 = 0xFFFFFFFFu;
}

// The tolerance is absolute near zero and relative for large values: a wanted 0 allows 4e-6, a
// wanted 100 allows about 4e-4. A NaN makes the comparison false, so flag or pad words that leak
// into a sum fail the test.
bool Close(float a, float b) { return std::fabs(a - b) <= 4e-6f * (1.0f + std::fabs(b)); }

void ExpectSame(const RwV3d& got, const RwV3d& want, const std::string& what) {
    EXPECT_TRUE(Close(got.x, want.x) && Close(got.y, want.y) && Close(got.z, want.z))
        << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want (" << want.x << ", " << want.y
        << ", " << want.z << ")";
}

TEST(CpuRoutines, EverySetMatchesThePortableRoutines) {
    // Matrices at a 16-byte aligned address and at an address 4 bytes past one.
    alignas(16) uint8_t storage[64 + 16 + 4];
    // The 84 bytes hold a 64-byte matrix at either offset, but the two overlap. They can't be in
    // use together, which is why the loop fills each one just before its checks.
    RwMatrix* aligned = reinterpret_cast<RwMatrix*>(storage);
    RwMatrix* unaligned = reinterpret_cast<RwMatrix*>(storage + 4);
    // Five is not a multiple of 2 or 4, so a routine that works in batches must also get its
    // remainder right.
    const RwV3d inputs[5] = {{1, 2, 3}, {-4.5f, 0.25f, 1e3f}, {0, 0, 0}, {1e-3f, -7, 2}, {3.14f, 2.71f, -1.41f}};
    for (RwMatrix* m : {aligned, unaligned}) {
        FillMatrix(m);
        const std::string where = m == aligned ? "aligned matrix" : "unaligned matrix";
        RwV3d wantPoints[5], wantVectors[5];
        RwV3dTransformPointsPortable(wantPoints, inputs, 5, m);
        RwV3dTransformVectorsPortable(wantVectors, inputs, 5, m);
        for (const RoutineSet& set : kSets) {
            const std::string what = std::string(set.name) + ", " + where;
            RwV3d out[5];
            set.points(out, inputs, 5, m);
            for (int i = 0; i < 5; ++i)
                ExpectSame(out[i], wantPoints[i], what + ", points");
            set.vectors(out, inputs, 5, m);
            for (int i = 0; i < 5; ++i)
                ExpectSame(out[i], wantVectors[i], what + ", directions");
            // Source and destination are the same vector here: a routine that stores x before it
            // has read y and z would compute from its own output.
            for (int i = 0; i < 5; ++i) {
                RwV3d one = inputs[i];
                set.point(&one, &one, m);
                ExpectSame(one, wantPoints[i], what + ", one point in place");
                one = inputs[i];
                set.vector(&one, &one, m);
                ExpectSame(one, wantVectors[i], what + ", one direction in place");
            }
            RwV3d inPlace[5];
            std::memcpy(inPlace, inputs, sizeof(inputs));
            set.points(inPlace, inPlace, 5, m);
            for (int i = 0; i < 5; ++i)
                ExpectSame(inPlace[i], wantPoints[i], what + ", points in place");
            // A count of 0 or -3 must write nothing. A loop that tests its count after the first
            // pass would overwrite this vector.
            RwV3d untouched{7, 8, 9};
            set.points(&untouched, inputs, 0, m);
            set.vectors(&untouched, inputs, -3, m);
            EXPECT_TRUE(untouched.x == 7 && untouched.y == 8 && untouched.z == 9) << what << ": count below 1";
        }
    }
}

TEST(CpuRoutines, X87MultiplyMatchesThePortableOne) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwMatrix a, b, want, got;
    FillMatrix(&a);
    FillMatrix(&b);
    // With b equal to a, swapped operands would give the same product and go unnoticed.
    b.right = RwV3d{0, 1, 0};
    b.pos = RwV3d{-1, 2, -3};
    want.flags = got.flags = 0x1234;
    got.pad1 = 0x5678;
    RwMatrixMultiplyPortable(&want, &a, &b);
    RwMatrixMultiplyX87(&got, &a, &b);
    ExpectSame(got.right, want.right, "right");
    ExpectSame(got.up, want.up, "up");
    ExpectSame(got.at, want.at, "at");
    ExpectSame(got.pos, want.pos, "pos");
    EXPECT_EQ(got.flags, 0x1234u) << "the flag word is left to the caller";
    EXPECT_EQ(got.pad1, 0x5678u) << "pad words are not written";
}

// A simulated processor for the selection rules.
struct FakeCpu {
    bool sse, sse2, threeDNow;
};
// Global because the identification callback has no context argument; set it before the calls that
// detect features.
FakeCpu g_fake;

// Answers in the CPUID layout: leaf 1 has MMX in EDX bit 23, SSE in bit 25 and SSE2 in bit 26, and
// leaf 0x80000001 has 3DNow! in bit 31. For {true, true, false} leaf 1 gives 0x06800000. Other
// leaves read as zeros.
bool FakeIdentify(uint32_t leaf, CpuIdRegisters* out) {
    *out = CpuIdRegisters{};
    if (leaf == 1) out->edx = (1u << 23) | (g_fake.sse ? 1u << 25 : 0) | (g_fake.sse2 ? 1u << 26 : 0);
    if (leaf == 0x80000000u) out->eax = 0x80000001u;
    if (leaf == 0x80000001u) out->edx = g_fake.threeDNow ? 1u << 31 : 0;
    return true;
}

bool NoIdentify(uint32_t, CpuIdRegisters*) { return false; }
// Reports 0x80000000 as the highest extended leaf but still sets the 3DNow! bit one leaf further,
// so code that skips the range check would see the feature.
bool NoExtendedLeaves(uint32_t leaf, CpuIdRegisters* out) {
    *out = CpuIdRegisters{};
    if (leaf == 0x80000000u) out->eax = 0x80000000u;
    if (leaf == 0x80000001u) out->edx = 1u << 31;
    return true;
}

TEST(CpuRoutines, FeatureTests) {
    CpuIdentifyOverride previous = CpuSetIdentifyOverride(nullptr);
#if defined(__x86_64__)
    EXPECT_EQ(RwCpuHasSSE(), 1u) << "SSE is part of x86-64";
    EXPECT_EQ(RwCpuHasSSE2(), 1u);
    EXPECT_EQ(RwCpuHasMMX(), 1u);
#endif
    CpuSetIdentifyOverride(&NoIdentify);
    EXPECT_EQ(RwCpuHasMMX() + RwCpuHasSSE() + RwCpuHasSSE2() + RwCpuHas3DNow(), 0u)
        << "without the identification instruction every test answers 0";
    CpuSetIdentifyOverride(&NoExtendedLeaves);
    EXPECT_EQ(RwCpuHas3DNow(), 0u) << "the extended leaf must be reported before it is read";
    g_fake = {false, true, false};
    CpuSetIdentifyOverride(&FakeIdentify);
    EXPECT_EQ(RwCpuHasSSE(), 1u) << "SSE2 alone counts as SSE";
    CpuSetIdentifyOverride(previous);
}

TEST(CpuRoutines, SelectionByProcessor) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    struct Case {
        const char* name;
        FakeCpu cpu;
        RwV3dTransformPointFunc point;
        RwV3dTransformPointsFunc points;
        RwV3dTransformVectorFunc vector;
        RwV3dTransformVectorsFunc vectors;
    };
    // The rule in the table: SSE2 without 3DNow! takes the scalar-store set, the other processors
    // with SSE take the pair-store set, and the rest take x87.
    const Case cases[] = {
        {"SSE2 and 3DNow!",
         {true, true, true},
         RwV3dTransformPointSSE,
         RwV3dTransformPointsSSE,
         RwV3dTransformVectorSSE,
         RwV3dTransformVectorsSSE},
        {"SSE2 without 3DNow!",
         {true, true, false},
         RwV3dTransformPointSSE2,
         RwV3dTransformPointsSSE2,
         RwV3dTransformVectorSSE2,
         RwV3dTransformVectorsSSE2},
        {"SSE only",
         {true, false, false},
         RwV3dTransformPointSSE,
         RwV3dTransformPointsSSE,
         RwV3dTransformVectorSSE,
         RwV3dTransformVectorsSSE},
        {"no SSE",
         {false, false, false},
         RwV3dTransformPointX87,
         RwV3dTransformPointsX87,
         RwV3dTransformVectorX87,
         RwV3dTransformVectorsX87},
    };
    CpuIdentifyOverride previous = CpuSetIdentifyOverride(&FakeIdentify);
    for (const Case& c : cases) {
        g_fake = c.cpu;
        // The previous case leaves the x87 multiply installed; without this reset the multiply
        // check below could pass on a leftover pointer.
        RwV3dSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
        RwMatrixSetMultiplyFunction(nullptr);
        // Both words must be read before the start changes them, as the rounding and restore
        // checks compare against them.
        const uint16_t cwBefore = FpuGetControlWord();
        const uint32_t csrBefore = SseGetControlStatus();

        RwCpuFeatures f;
        RwCpuFeaturesDetect(&f);
        EXPECT_EQ(f.mmx, 1u) << c.name;
        EXPECT_EQ(f.sse, c.cpu.sse ? 1u : 0u) << c.name;
        RwCpuFinalizeStart(&f);

        RwV3dTransformPointFunc point;
        RwV3dTransformPointsFunc points;
        RwV3dTransformVectorFunc vector;
        RwV3dTransformVectorsFunc vectors;
        RwV3dGetTransformFunctions(&point, &points, &vector, &vectors);
        EXPECT_TRUE(point == c.point && points == c.points && vector == c.vector && vectors == c.vectors) << c.name;
        EXPECT_EQ(RwMatrixGetMultiplyFunction(), &RwMatrixMultiplyX87) << c.name << ": x87 multiply on every processor";
        const uint16_t cw = FpuGetControlWord();
        EXPECT_EQ(cw & FPU_CW_PRECISION_MASK, FPU_CW_PRECISION_SINGLE) << c.name << ": 24-bit precision";
        EXPECT_EQ(cw & FPU_CW_EXCEPTION_MASKS, FPU_CW_EXCEPTION_MASKS) << c.name << ": exceptions masked";
        EXPECT_EQ(cw & FPU_CW_ROUNDING_MASK, cwBefore & FPU_CW_ROUNDING_MASK) << c.name << ": rounding unchanged";
#if defined(__x86_64__)
        EXPECT_EQ((SseGetControlStatus() & SSE_CSR_FLUSH_TO_ZERO) != 0, c.cpu.sse) << c.name << ": flush to zero";
#endif
        // The engine still computes correctly in this mode.
        RwMatrix m;
        FillMatrix(&m);
        const RwV3d in{1, 2, 3};
        RwV3d got, want;
        RwV3dTransformPoint(&got, &in, &m);
        RwV3dTransformPointPortable(&want, &in, &m);
        EXPECT_NEAR(got.z, want.z, 1e-3f) << c.name;

        // Sets the precision again after the start, so the check below shows that stop brings back
        // the word saved earlier, not one captured by this call.
        RwFpuForceSinglePrecision();
        RwCpuDeviceStop(&f);
        EXPECT_EQ(FpuGetControlWord(), cwBefore) << c.name << ": the saved control word comes back at stop";
        EXPECT_EQ(SseGetControlStatus() & SSE_CSR_FLUSH_TO_ZERO, csrBefore & SSE_CSR_FLUSH_TO_ZERO) << c.name;
        RwV3dGetTransformFunctions(&point, nullptr, nullptr, nullptr);
        EXPECT_EQ(point, c.point) << c.name << ": the routines stay installed after stop";
    }
    CpuSetIdentifyOverride(previous);
    RwV3dSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    RwMatrixSetMultiplyFunction(nullptr);
}

}  // namespace

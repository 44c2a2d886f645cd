/*
 * Checks processor identification and the floating-point control words. Identification is tested
 * on the real processor and then through override functions that stand in for the instruction.
 * Overrides and control words outlive a single call, so each test that changes them saves the old
 * value first and puts it back at the end.
 */
#include "platform/cpu/cpu.h"

#include <gtest/gtest.h>

namespace {

bool NoIdentify(uint32_t, CpuIdRegisters*) { return false; }

// Answers every leaf with true but fills in only the registers named here. The extended leaf
// 0x80000000 reports 0x80000001 as the highest one available.
bool FakeProcessor(uint32_t leaf, CpuIdRegisters* out) {
    if (leaf == 1) out->edx = 1u << 23;
    if (leaf == 0x80000000u) out->eax = 0x80000001u;
    if (leaf == 0x80000001u) out->edx = 1u << 31;
    return true;
}

TEST(Cpu, IdentifyReportsTheProcessor) {
#if defined(__x86_64__)
    ASSERT_TRUE(CpuIdentifyAvailable()) << "every x86-64 processor has the instruction";
    CpuIdRegisters r{};
    CpuIdentify(1, &r);
    EXPECT_NE(r.edx & (1u << 26), 0u) << "SSE2 is part of x86-64";
    EXPECT_NE(r.edx & (1u << 25), 0u) << "SSE is part of x86-64";
#else
    EXPECT_FALSE(CpuIdentifyAvailable());
#endif
}

TEST(Cpu, OverrideReplacesTheInstruction) {
    CpuIdentifyOverride previous = CpuSetIdentifyOverride(&FakeProcessor);
    CpuIdRegisters r{};
    EXPECT_TRUE(CpuIdentifyAvailable());
    CpuIdentify(1, &r);
    EXPECT_EQ(r.edx, 1u << 23);
    CpuIdentify(0x80000001u, &r);
    EXPECT_EQ(r.edx, 1u << 31);

    CpuSetIdentifyOverride(&NoIdentify);
    EXPECT_FALSE(CpuIdentifyAvailable());
    // A leftover value, so the zero below proves that the registers are cleared and not merely
    // left alone.
    r.edx = 123;
    CpuIdentify(1, &r);
    EXPECT_EQ(r.edx, 0u) << "a processor without the instruction reports nothing";
    // Setting an override returns the one it replaces, which both checks the swap and restores the
    // earlier state.
    EXPECT_EQ(CpuSetIdentifyOverride(previous), &NoIdentify);
}

TEST(Cpu, ControlWordsRoundTrip) {
    const uint16_t savedCw = FpuGetControlWord();
    // Clearing the precision field selects single precision on the x87 unit, and setting the mask
    // bits keeps exceptions from trapping.
    const uint16_t single = static_cast<uint16_t>((savedCw & ~FPU_CW_PRECISION_MASK) | FPU_CW_EXCEPTION_MASKS);
    FpuSetControlWord(single);
    EXPECT_EQ(FpuGetControlWord(), single);
    FpuSetControlWord(savedCw);
    EXPECT_EQ(FpuGetControlWord(), savedCw);

    const uint32_t savedCsr = SseGetControlStatus();
    SseSetControlStatus(savedCsr | SSE_CSR_FLUSH_TO_ZERO);
#if defined(__x86_64__)
    volatile float tiny = 1e-30f;
    // The product, 1e-40, lies below the smallest normal float, about 1.2e-38. Volatile makes the
    // multiplication happen at run time, under the mode just set.
    volatile float denormal = tiny * 1e-10f;
    EXPECT_EQ(denormal, 0.0f) << "flush to zero turns denormal results into zero";
#endif
    EXPECT_NE(SseGetControlStatus() & SSE_CSR_FLUSH_TO_ZERO, 0u);
    SseSetControlStatus(savedCsr);
    EXPECT_EQ(SseGetControlStatus(), savedCsr);
}

}  // namespace

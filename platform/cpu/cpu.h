// Processor identification and floating-point control for the engine's processor-specific
// routines. On x86-64 these use the identification instruction, the x87 control word and
// the SSE control and status register; elsewhere they answer "no features" and keep the
// control words in memory so that callers behave the same.
#pragma once

#include <cstdint>

struct CpuIdRegisters {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// A replacement for the identification instruction, for tests that need a given processor.
// It answers one leaf into out and returns false to say the instruction does not exist.
typedef bool (*CpuIdentifyOverride)(uint32_t leaf, CpuIdRegisters* out);

// Installs (or, with null, removes) the replacement; returns the previous one.
CpuIdentifyOverride CpuSetIdentifyOverride(CpuIdentifyOverride fn);

// True when the identification instruction exists (bit 21 of the flags register toggles).
bool CpuIdentifyAvailable();

// Runs the identification instruction for one leaf (sub-leaf 0). All registers are zero
// when the instruction does not exist.
void CpuIdentify(uint32_t leaf, CpuIdRegisters* out);

// x87 control word: bits 0-5 exception masks, 8-9 precision control, 10-11 rounding.
enum : uint16_t {
    FPU_CW_EXCEPTION_MASKS = 0x003F,
    FPU_CW_PRECISION_MASK = 0x0300,
    FPU_CW_PRECISION_SINGLE = 0x0000,
    FPU_CW_PRECISION_DOUBLE = 0x0200,
    FPU_CW_PRECISION_EXTENDED = 0x0300,
    FPU_CW_ROUNDING_MASK = 0x0C00,
};
uint16_t FpuGetControlWord();
void FpuSetControlWord(uint16_t cw);

// SSE control and status register; bit 15 flushes denormal results to zero.
enum : uint32_t { SSE_CSR_FLUSH_TO_ZERO = 0x8000 };
uint32_t SseGetControlStatus();
void SseSetControlStatus(uint32_t csr);

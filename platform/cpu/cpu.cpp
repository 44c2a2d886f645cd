#include "platform/cpu/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define CPU_X86 1
#else
#define CPU_X86 0
#endif

namespace {

CpuIdentifyOverride g_identifyOverride = nullptr;

#if !CPU_X86
// Without the x86 units the control words live here, starting at their power-on values.
uint16_t g_fpuControlWord = 0x037F;
uint32_t g_sseControlStatus = 0x1F80;
#endif

bool HardwareIdentifyAvailable() {
#if defined(__x86_64__)
    // Toggle bit 21 of the flags register and see whether it sticks. The stack pointer is
    // moved past the red zone first, since the pushes below would overwrite it.
    uint64_t before = 0, after = 0;
    __asm__ volatile(
        "sub $128, %%rsp\n\t"
        "pushfq\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor $0x200000, %0\n\t"
        "push %0\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "pop %0\n\t"
        "push %1\n\t"
        "popfq\n\t"
        "add $128, %%rsp\n\t"
        : "=&r"(after), "=&r"(before)
        :
        : "cc", "memory");
    return ((after ^ before) & 0x200000) != 0;
#elif defined(__i386__)
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

}  // namespace

CpuIdentifyOverride CpuSetIdentifyOverride(CpuIdentifyOverride fn) {
    CpuIdentifyOverride previous = g_identifyOverride;
    g_identifyOverride = fn;
    return previous;
}

bool CpuIdentifyAvailable() {
    if (g_identifyOverride) {
        CpuIdRegisters r{};
        return g_identifyOverride(0, &r);
    }
    return HardwareIdentifyAvailable();
}

void CpuIdentify(uint32_t leaf, CpuIdRegisters* out) {
    *out = CpuIdRegisters{};
    if (g_identifyOverride) {
        if (!g_identifyOverride(leaf, out)) *out = CpuIdRegisters{};
        return;
    }
#if CPU_X86
    if (!HardwareIdentifyAvailable()) return;
    // Leaves above the highest supported one answer with data of the highest leaf on some
    // processors; report zeros for them instead.
    uint32_t highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (leaf > highest) return;
    __cpuid_count(leaf, 0, out->eax, out->ebx, out->ecx, out->edx);
#else
    (void)leaf;
#endif
}

uint16_t FpuGetControlWord() {
#if CPU_X86
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
#else
    return g_fpuControlWord;
#endif
}

void FpuSetControlWord(uint16_t cw) {
#if CPU_X86
    __asm__ volatile("fldcw %0" : : "m"(cw));
#else
    g_fpuControlWord = cw;
#endif
}

uint32_t SseGetControlStatus() {
#if CPU_X86 && (defined(__SSE__) || defined(__x86_64__))
    uint32_t csr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
#elif CPU_X86
    return 0;
#else
    return g_sseControlStatus;
#endif
}

void SseSetControlStatus(uint32_t csr) {
#if CPU_X86 && (defined(__SSE__) || defined(__x86_64__))
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#elif CPU_X86
    (void)csr;
#else
    g_sseControlStatus = csr;
#endif
}

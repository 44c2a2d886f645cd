/*
 * Answers the engine's device requests from variables shared by the whole test process, and takes
 * the engine through init, open and start on top of them. One switch receives the requests and
 * logs the number before deciding, so refused and unknown requests are in the log too. Installing
 * resets the configuration, log, standards and started flag, which keeps one test's settings out
 * of the next.
 */
#include "support/test_device.h"

#include <cstring>

namespace {

TestDeviceConfig g_config;
std::vector<RwInt32> g_requests;
RwStandardFunc g_standards[rwSTANDARDNUMOFSTANDARD] = {};
bool g_started = false;
int g_displayParam = 1;

RwBool NullStandard(void*, void*, RwInt32) { return FALSE; }

// Declared ahead because the device record below stores its address, while its body in turn uses
// that record.
RwBool TestDeviceSystem(RwInt32 request, void* out, void* in, RwInt32 n);

RwDevice g_device = {1.0f,
                     TestDeviceSystem,
                     0.0f,
                     1.0f,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     {nullptr, nullptr, nullptr, nullptr}};

RwBool TestDeviceSystem(RwInt32 request, void* out, void* in, RwInt32 n) {
    g_requests.push_back(request);
    switch (request) {
    case rwDEVICESYSTEMREGISTER:
        if (g_config.failRegister) return FALSE;
        // The gamma is set just before the record is copied out; changing the configuration
        // afterwards does not reach a copy already handed over.
        g_device.gammaCorrection = g_config.gamma;
        std::memcpy(out, &g_device, sizeof(RwDevice));
        return TRUE;
    case rwDEVICESYSTEMOPEN: return g_config.failOpen ? FALSE : TRUE;
    case rwDEVICESYSTEMCLOSE: return g_config.failClose ? FALSE : TRUE;
    case rwDEVICESYSTEMSTART:
        if (g_config.failStart) return FALSE;
        g_started = true;
        return TRUE;
    case rwDEVICESYSTEMSTOP: g_started = false; return TRUE;
    case rwDEVICESYSTEMSTANDARDS: {
        auto* slots = static_cast<RwStandardFunc*>(out);
        // Stops at the smaller of the caller's count and the table size. Unset entries become
        // NullStandard, so the caller gets a callable function that answers FALSE instead of a
        // null pointer.
        for (RwInt32 i = 0; i < n && i < rwSTANDARDNUMOFSTANDARD; ++i)
            slots[i] = g_standards[i] ? g_standards[i] : NullStandard;
        return TRUE;
    }
    case rwDEVICESYSTEMGETNUMMODES: *static_cast<RwInt32*>(out) = 2; return TRUE;
    case rwDEVICESYSTEMGETMODEINFO: {
        // Index 0 is 800 x 600 and index 1 is 1024 x 768; the range matches the count of 2 given
        // above.
        if (n < 0 || n >= 2) return FALSE;
        auto* mode = static_cast<RwVideoMode*>(out);
        *mode = RwVideoMode{n == 0 ? 800 : 1024, n == 0 ? 600 : 768, 32, n == 0 ? 0u : 1u, 60, 0x500};
        return TRUE;
    }
    // A mode can be chosen only while the device is stopped.
    case rwDEVICESYSTEMUSEMODE: return (n >= 0 && n < 2 && !g_started) ? TRUE : FALSE;
    case rwDEVICESYSTEMFOCUS: return TRUE;
    case rwDEVICESYSTEMGETTEXMEMSIZE: *static_cast<RwInt32*>(out) = 64 << 20; return TRUE;
    case rwDEVICESYSTEMGETMAXTEXTURESIZE: *static_cast<RwInt32*>(out) = 2048; return TRUE;
    case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
        if (!g_config.answerSubSystems) return FALSE;
        *static_cast<RwInt32*>(out) = 2;
        return TRUE;
    case rwDEVICESYSTEMGETSUBSYSTEMINFO:
        if (!g_config.answerSubSystems || n < 0 || n >= 2) return FALSE;
        std::strcpy(static_cast<RwSubSystemInfo*>(out)->name, n == 0 ? "Adapter 0" : "Adapter 1");
        return TRUE;
    default: (void)in; return FALSE;
    }
}

RwDevice* TestGetDevice() { return &g_device; }

}  // namespace

void TestDeviceInstall() {
    g_config = TestDeviceConfig{};
    g_requests.clear();
    for (RwStandardFunc& f : g_standards)
        f = nullptr;
    g_started = false;
    const RwEngineDriver driver = {TestGetDevice, nullptr};
    RwEngineSetDriver(&driver);
}

TestDeviceConfig& TestDeviceConfigure() { return g_config; }
const std::vector<RwInt32>& TestDeviceRequests() { return g_requests; }
void TestDeviceClearRequests() { g_requests.clear(); }

void TestDeviceSetStandard(RwInt32 index, RwStandardFunc fn) {
    if (index >= 0 && index < rwSTANDARDNUMOFSTANDARD) g_standards[index] = fn;
}

namespace {

bool StartEngine(RwUInt32 arenaSize, RwUInt32 initFlags, const RwMemoryFunctions* memFuncs,
                 std::initializer_list<TestPluginAttach> attach) {
    // This resets the configuration, so a refusal set before the call is lost and does not affect
    // this start.
    TestDeviceInstall();
    if (!RwEngineInit(memFuncs, initFlags, arenaSize)) return false;
    for (TestPluginAttach fn : attach) {
        // From here on, a failure undoes the stages already reached, in reverse order, so a false
        // result needs no stop from the caller.
        if (!fn()) {
            RwEngineTerm();
            return false;
        }
    }
    if (!RwEngineOpen(&g_displayParam)) {
        RwEngineTerm();
        return false;
    }
    if (!RwEngineStart()) {
        RwEngineClose();
        RwEngineTerm();
        return false;
    }
    return true;
}

}  // namespace

bool TestEngineStart(RwUInt32 arenaSize, RwUInt32 initFlags, const RwMemoryFunctions* memFuncs) {
    return StartEngine(arenaSize, initFlags, memFuncs, {});
}

bool TestEngineStartWith(std::initializer_list<TestPluginAttach> attach, RwUInt32 arenaSize,
                         const RwMemoryFunctions* memFuncs) {
    return StartEngine(arenaSize, 0, memFuncs, attach);
}

void TestEngineStop() {
    // A refusal left over from the test would make the device answer FALSE to the close below.
    TestDeviceConfigure().failClose = false;
    if (RwEngineInstance->engineStatus >= rwENGINESTATUSOPENED) RwEngineClose();
    // The status is read again because closing changes it: an opened engine that has just dropped
    // back to inited is terminated in the same call.
    if (RwEngineInstance->engineStatus == rwENGINESTATUSINITED) RwEngineTerm();
}

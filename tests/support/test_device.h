// A small stand-in device driver for engine tests: answers the device requests
// the engine core sends, records them, and can be told to refuse some.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"

struct TestDeviceConfig {
    bool failRegister = false;
    bool failOpen = false;
    bool failStart = false;
    bool failClose = false;
    bool answerSubSystems = false;  // answer requests 13 and 14 itself (2 adapters)
    RwReal gamma = 1.0f;
};

// Installs the test device as the engine's driver with a fresh configuration and
// an empty request log.
void TestDeviceInstall();
TestDeviceConfig& TestDeviceConfigure();
// The device requests received since the install, in order.
const std::vector<RwInt32>& TestDeviceRequests();
void TestDeviceClearRequests();
// Replaces a standard function the device hands out at open (default: returns FALSE).
void TestDeviceSetStandard(RwInt32 index, RwStandardFunc fn);

// Installs the test device and takes the engine to started (init, open, start).
bool TestEngineStart(RwUInt32 arenaSize = 0x10000, RwUInt32 initFlags = 0, const RwMemoryFunctions* memFuncs = nullptr);
// The same, running each attach function between init and open, where plugins register.
// Fails when an attach function fails.
typedef RwBool (*TestPluginAttach)(void);
bool TestEngineStartWith(std::initializer_list<TestPluginAttach> attach, RwUInt32 arenaSize = 0x10000,
                         const RwMemoryFunctions* memFuncs = nullptr);
// Closes and terminates the engine from whatever state it is in.
void TestEngineStop();

// RAII form for tests that need a started engine.
struct TestEngine {
    explicit TestEngine(RwUInt32 arenaSize = 0x10000, RwUInt32 initFlags = 0,
                        const RwMemoryFunctions* memFuncs = nullptr)
        : started(TestEngineStart(arenaSize, initFlags, memFuncs)) {}
    explicit TestEngine(std::initializer_list<TestPluginAttach> attach, RwUInt32 arenaSize = 0x10000,
                        const RwMemoryFunctions* memFuncs = nullptr)
        : started(TestEngineStartWith(attach, arenaSize, memFuncs)) {}
    ~TestEngine() { TestEngineStop(); }
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;
    bool started;
};

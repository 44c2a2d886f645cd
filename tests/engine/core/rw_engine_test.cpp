// Engine instance: lifecycle order and states, the error record, device requests
// and their default answers, memory functions and hints, engine modules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_string.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// Its address serves as the display parameter of RwEngineOpen, which refuses a null one; the tests
// never read the value.
int g_display = 1;

// Follows one engine through its whole life and checks status, current block and open count on the
// way. The request log is cleared before start and before close, so each comparison sees the
// requests of one phase.
TEST(EngineLifecycle, RunsInitOpenStartCloseTermInOrder) {
    TestDeviceInstall();
    // Taken while the engine is idle; later comparisons with this pointer tell whether the static
    // or the allocated block is current.
    RwGlobals* staticBlock = RwEngineInstance;
    ASSERT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSIDLE);

    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x1000));
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSINITED);
    EXPECT_EQ(RwEngineInstance, staticBlock) << "between init and open the static block is current";
    EXPECT_EQ(RwEngineInstance->resArenaInitSize, 0x1000u);
    EXPECT_EQ(RwEngineGetOpenCount(), 0);
    // Init must work without the device: nothing is sent to it until open.
    EXPECT_TRUE(TestDeviceRequests().empty());

    ASSERT_TRUE(RwEngineOpen(&g_display));
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSOPENED);
    EXPECT_NE(RwEngineInstance, staticBlock) << "open allocates the full block";
    EXPECT_EQ(RwEngineGetOpenCount(), 1);
    EXPECT_EQ(TestDeviceRequests(), (std::vector<RwInt32>{4, 0, 11})) << "register, open, standards";
    EXPECT_NE(RwEngineInstance->dOpenDevice.fpSystem, nullptr) << "device record copied by request 4";
    EXPECT_EQ(RwEngineInstance->dOpenDevice.zBufferFar, 1.0f);

    TestDeviceClearRequests();
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSSTARTED);
    EXPECT_EQ(TestDeviceRequests(), (std::vector<RwInt32>{2, 17})) << "start, finalise start";

    TestDeviceClearRequests();
    ASSERT_TRUE(RwEngineClose());
    EXPECT_EQ(RwEngineInstance, staticBlock);
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSINITED);
    EXPECT_EQ(RwEngineGetOpenCount(), 0);
    EXPECT_EQ(TestDeviceRequests(), (std::vector<RwInt32>{3, 1}))
        << "a started engine stops its device before closing it";

    // Term is legal here because close has brought the status back to inited; while the engine is
    // open it is refused.
    ASSERT_TRUE(RwEngineTerm());
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSIDLE);
    EXPECT_EQ(RwEngineGetVersion(), 0x37002);
}

// Goes through the states in order and tries the calls that don't belong there. After the refusals
// on the started engine, the block pointer and status must be as before, since callers go on using
// that engine.
TEST(EngineLifecycle, CallsInTheWrongStateFailWithoutSideEffects) {
    TestDeviceInstall();
    EXPECT_FALSE(RwEngineOpen(&g_display)) << "open before init";
    EXPECT_FALSE(RwEngineTerm()) << "term before init";

    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0)) << "a second init is refused";
    EXPECT_FALSE(RwEngineOpen(nullptr)) << "open without display parameters";
    EXPECT_EQ(TakeError().errorCode, rwERRORNONE) << "before the error module opens, failures leave no error";

    ASSERT_TRUE(RwEngineOpen(&g_display));
    ASSERT_TRUE(RwEngineStart());
    EXPECT_FALSE(RwEngineOpen(&g_display)) << "open on a started engine";
    RwError err = TakeError();
    EXPECT_EQ(err.errorCode, rwERRORBADENGINESTATE);
    EXPECT_EQ(err.pluginID, 0);

    // Kept to show that the refused term and init below neither free nor replace the running
    // block.
    RwGlobals* block = RwEngineInstance;
    EXPECT_FALSE(RwEngineTerm()) << "term while open";
    EXPECT_EQ(RwEngineInstance, block);
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSSTARTED);
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0)) << "init while open";
    EXPECT_EQ(RwEngineInstance, block) << "a refused init keeps the open engine";
    TestEngineStop();
}

// Open and start each have to undo their partial work when the device refuses. The engine falls
// back to the state before the call, and the same call can then be tried again.
TEST(EngineLifecycle, FailedOpenRestoresTheStaticBlock) {
    TestDeviceInstall();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    RwGlobals* staticBlock = RwEngineInstance;
    TestDeviceConfigure().failOpen = true;
    EXPECT_FALSE(RwEngineOpen(&g_display));
    EXPECT_EQ(RwEngineInstance, staticBlock);
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSINITED);
    EXPECT_EQ(RwEngineGetOpenCount(), 0);

    TestDeviceConfigure().failOpen = false;
    ASSERT_TRUE(RwEngineOpen(&g_display)) << "open works once the device allows it";
    // A failed start falls back to opened, not to inited, so the engine still needs a close before
    // term.
    TestDeviceConfigure().failStart = true;
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSOPENED);
    TestEngineStop();
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSIDLE);
}

// If the device refuses to close, the allocated block has to stay current: the device is still
// open and its state lives in that block.
TEST(EngineLifecycle, RefusedCloseKeepsTheEngineOpen) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwGlobals* block = RwEngineInstance;
    TestDeviceConfigure().failClose = true;
    EXPECT_FALSE(RwEngineClose());
    EXPECT_EQ(RwEngineInstance, block);
    EXPECT_EQ(RwEngineGetOpenCount(), 1);
}

// The record holds one error. The first one set stays until it is read, later ones are dropped
// meanwhile, and reading empties the record.
TEST(EngineError, KeepsTheFirstErrorUntilRead) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwError empty = TakeError();
    EXPECT_EQ(empty.pluginID, 0);
    EXPECT_EQ(empty.errorCode, rwERRORNONE) << "nothing pending reads as {0, 0x80000000}";

    RwError first = {rwERROROWNERENGINE, rwERRORNOMEMORY};
    RwError second = {7, 42};
    // RwErrorSet returns its argument, also a way to pass the error on in the same expression.
    EXPECT_EQ(RwErrorSet(&first), &first);
    RwErrorSet(&second);
    EXPECT_TRUE(RwErrorPending());
    RwError got = TakeError();
    EXPECT_EQ(got.pluginID, 0) << "a core code raised with owner 1 reads back with owner 0";
    EXPECT_EQ(got.errorCode, rwERRORNOMEMORY) << "the second error was dropped";
    EXPECT_FALSE(RwErrorPending());

    // The same error that was dropped above is accepted now, because the read in between emptied
    // the record.
    RwErrorSet(&second);
    got = TakeError();
    EXPECT_EQ(got.pluginID, 7) << "module codes keep their owner";
    EXPECT_EQ(got.errorCode, 42);
    EXPECT_EQ(RwErrorMakeCode(rwERRORREAD, "ignored text"), rwERRORREAD);
}

// Starts and stops the engine by hand, since the error has to be raised in the gap between close
// and term.
TEST(EngineError, ErrorsAfterCloseAreDropped) {
    ASSERT_TRUE(TestEngineStart());
    ASSERT_TRUE(RwEngineClose());
    RwErrorRaise(rwERROROWNERENGINE, rwERRORENDOFSTREAM);  // the block that held the record is gone
    EXPECT_FALSE(RwErrorPending());
    EXPECT_EQ(TakeError().errorCode, rwERRORNONE);
    ASSERT_TRUE(RwEngineTerm());
}

// Queries go to the device first; for the sub system requests the engine has answers of its own
// when the device gives none. Valid indices run from 0 to the count minus 1, so with one sub
// system index 1 is already refused.
TEST(EngineDevice, PassesQueriesToTheDeviceWithDefaultAnswers) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    EXPECT_EQ(RwEngineGetNumSubSystems(), 1) << "device leaves request 13 unanswered";
    RwSubSystemInfo info;
    ASSERT_EQ(RwEngineGetSubSystemInfo(&info, 0), &info);
    EXPECT_STREQ(info.name, "Only rendering sub system");
    EXPECT_EQ(RwEngineGetSubSystemInfo(&info, 1), nullptr);
    RwError err = TakeError();
    EXPECT_EQ(err.pluginID, rwERROROWNERENGINE);
    EXPECT_EQ(err.errorCode, rwERRORDEVICEREQUEST);
    EXPECT_TRUE(RwEngineSetSubSystem(0));
    EXPECT_FALSE(RwEngineSetSubSystem(1));
    // Empties the record after the refused call; as the first error is kept, it would otherwise
    // hide a later one.
    TakeError();

    EXPECT_EQ(RwEngineGetNumVideoModes(), 2);
    RwVideoMode mode;
    ASSERT_EQ(RwEngineGetVideoModeInfo(&mode, 1), &mode);
    EXPECT_EQ(mode.width, 1024);
    // The device has two modes, so index 2 is the first one out of range.
    EXPECT_EQ(RwEngineGetVideoModeInfo(&mode, 2), nullptr);
    EXPECT_FALSE(RwEngineSetVideoMode(0)) << "the test device refuses a mode while started";
    EXPECT_EQ(RwEngineGetTextureMemorySize(), 64 << 20);
    EXPECT_EQ(RwEngineGetMaxTextureSize(), 2048);
    EXPECT_TRUE(RwEngineSetFocus(FALSE));

    // From here the device answers the sub system requests itself, and its two entries replace the
    // engine's single default one.
    TestDeviceConfigure().answerSubSystems = true;
    EXPECT_EQ(RwEngineGetNumSubSystems(), 2);
    ASSERT_EQ(RwEngineGetSubSystemInfo(&info, 1), &info);
    EXPECT_STREQ(info.name, "Adapter 1");
}

TEST(EngineDevice, NumberQueriesTheDeviceRefusesAreMinusOne) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    // A reference to the record inside the open engine's block, so replacing the function pointer
    // changes where the engine's own requests go.
    RwDevice& open = RwEngineInstance->dOpenDevice;
    const auto answering = open.fpSystem;
    open.fpSystem = [](RwInt32, void*, void*, RwInt32) -> RwBool { return FALSE; };
    RwInt32 (*const queries[])() = {RwEngineGetNumVideoModes, RwEngineGetTextureMemorySize, RwEngineGetMaxTextureSize};
    for (auto query : queries) {
        EXPECT_EQ(query(), -1);
        // Reading the error in each round matters: a leftover from one query would satisfy the
        // check for the next.
        EXPECT_EQ(TakeError().errorCode, rwERRORDEVICEREQUEST);
    }
    EXPECT_EQ(RwEngineGetNumSubSystems(), 1) << "the engine answers this one itself";
    // Must happen before the engine object goes out of scope: stopping and closing send device
    // requests through this pointer, and the replacement refuses them.
    open.fpSystem = answering;
}

// Memory functions that record every hint and can be told to fail.
struct HintLog {
    std::vector<RwUInt32> hints;
    bool fail = false;
};
// Global because the memory callbacks have no context argument. Tests assign a fresh HintLog
// before the engine is created, so that hints from its first allocations are kept.
HintLog g_hints;

// The hint is recorded before the failure switch is looked at, so refused requests show up in the
// log too.
void* LoggingMalloc(size_t size, RwUInt32 hint) {
    g_hints.hints.push_back(hint);
    return g_hints.fail ? nullptr : std::malloc(size);
}
// Ignores the failure switch, so blocks can still be released while allocations are made to fail.
void LoggingFree(void* block) { std::free(block); }
void* LoggingRealloc(void* block, size_t size, RwUInt32 hint) {
    g_hints.hints.push_back(hint);
    return g_hints.fail ? nullptr : std::realloc(block, size);
}
void* LoggingCalloc(size_t count, size_t size, RwUInt32 hint) {
    g_hints.hints.push_back(hint);
    return g_hints.fail ? nullptr : std::calloc(count, size);
}
const RwMemoryFunctions kLoggingMemory = {LoggingMalloc, LoggingFree, LoggingRealloc, LoggingCalloc};

bool HintSeen(RwUInt32 hint) {
    for (RwUInt32 h : g_hints.hints)
        if (h == hint) return true;
    return false;
}

TEST(EngineMemory, AllocationsCarryTheirHints) {
    g_hints = HintLog{};
    TestEngine engine(0x1000, 0, &kLoggingMemory);
    ASSERT_TRUE(engine.started);
    EXPECT_EQ(RwEngineInstance->memoryFuncs.rwmalloc, LoggingMalloc) << "memory functions installed";
    EXPECT_TRUE(HintSeen(rwMEMHINTDURGLOBAL)) << "the state block and pool records";
    EXPECT_TRUE(HintSeen(0x40404)) << "the stream pool";
    EXPECT_TRUE(HintSeen(0x4040B)) << "the resource arena";

    // Drops the hints of the engine start, so the checks below see just those of the stream.
    g_hints.hints.clear();
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(stream, nullptr);
    std::vector<RwUInt8> bytes(600, 7);
    // The first write makes the stream allocate its buffer. The second brings the total to 700
    // bytes, more than that buffer holds, so it has to grow; the growth hint 0x1030404 is 0x30404
    // with bit 24 added.
    ASSERT_NE(RwStreamWrite(stream, bytes.data(), 100), nullptr);
    ASSERT_NE(RwStreamWrite(stream, bytes.data(), 600), nullptr);
    EXPECT_TRUE(HintSeen(0x30404)) << "first memory-stream buffer";
    EXPECT_TRUE(HintSeen(0x1030404)) << "growth of a resizable block";
    RwStreamClose(stream, nullptr);
}

// Turns allocation failure on for one call at a time. After each failure the status or block must
// be as before, which the successful retry of the same call confirms.
TEST(EngineMemory, OutOfMemoryFailsInitAndOpenCleanly) {
    TestDeviceInstall();
    g_hints = HintLog{};
    g_hints.fail = true;
    EXPECT_FALSE(RwEngineInit(&kLoggingMemory, 0, 0)) << "no memory for the plugin entry pool";
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSIDLE);
    g_hints.fail = false;
    ASSERT_TRUE(RwEngineInit(&kLoggingMemory, 0, 0));
    RwGlobals* staticBlock = RwEngineInstance;
    g_hints.fail = true;
    EXPECT_FALSE(RwEngineOpen(&g_display)) << "no memory for the state block";
    EXPECT_EQ(RwEngineInstance, staticBlock);
    g_hints.fail = false;
    ASSERT_TRUE(RwEngineOpen(&g_display));
    TestEngineStop();
}

// With this flag a pool passes each entry through to the memory functions. Its block list is the
// evidence: it stays empty even after an entry has been handed out.
TEST(EngineMemory, BypassModeAllocatesEntriesOneByOne) {
    TestEngine engine(0x1000, rwENGINEINITNOFREELISTS);
    ASSERT_TRUE(engine.started);
    RwFreeList* pool = RwFreeListCreate(24, 8, 0, 0x40001);
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(rwLinkListEmpty(&pool->blockList)) << "no preallocation in bypass mode";
    void* a = rwFreeListAlloc(pool, 0x40001);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(rwLinkListEmpty(&pool->blockList)) << "the entry is a plain allocation";
    // The entry goes back through the pool it came from, and before that pool is destroyed.
    rwFreeListFree(pool, a);
    RwFreeListDestroy(pool);

    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(stream, nullptr) << "modules work through the pool words";
    RwStreamClose(stream, nullptr);
}

// An engine-global extension that counts its opens and closes.
RwInt32 g_extOffset = -1;
// Event log: 1 stands for an open call, 2 for a close call. Tests clear it before they register
// the extension.
std::vector<int> g_extEvents;
bool g_extFail = false;

// Logs the call before it may fail, so a refused open counts as an event too. Returning null
// reports the failure; otherwise it fills its bytes of the state block with 0xAB for the test to
// find.
void* ExtOpen(void* instance, RwInt32 offset, RwInt32 size) {
    g_extEvents.push_back(1);
    if (g_extFail) return nullptr;
    EXPECT_EQ(offset, g_extOffset);
    EXPECT_EQ(size, 6);
    std::memset(static_cast<RwUInt8*>(instance) + offset, 0xAB, (size_t)size);
    return instance;
}
void* ExtClose(void* instance, RwInt32, RwInt32) {
    g_extEvents.push_back(2);
    return instance;
}

TEST(EngineModules, GlobalExtensionsLiveInTheStateBlock) {
    TestDeviceInstall();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    g_extEvents.clear();
    g_extFail = false;
    // Registration has to come after init and before open, because open allocates the block that
    // holds these bytes. The offset is also kept for ExtOpen, which compares it with the one it is
    // given.
    g_extOffset = RwEngineRegisterPlugin(6, 0xABC01, ExtOpen, ExtClose);
    ASSERT_GE(g_extOffset, (RwInt32)sizeof(RwGlobals)) << "module globals follow the fixed part";
    EXPECT_EQ(RwEngineGetPluginOffset(0xABC01), g_extOffset);
    EXPECT_EQ(RwEngineGetPluginOffset(0xABC02), -1);

    ASSERT_TRUE(RwEngineOpen(&g_display));
    EXPECT_EQ(RwEngineRegisterPlugin(4, 0xABC02, nullptr, nullptr), -1) << "refused while open";
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(g_extEvents, (std::vector<int>{1}));
    // The extension's bytes start at the block address plus the offset. Index 5 is the last of the
    // 6 bytes, so it shows the fill reached the end. The pointer is good only until close.
    const auto* data = reinterpret_cast<RwUInt8*>(RwEngineInstance) + g_extOffset;
    EXPECT_EQ(data[5], 0xAB);
    EXPECT_EQ(RwEngineRegisterPlugin(4, 0xABC02, nullptr, nullptr), -1);
    EXPECT_EQ(TakeError().errorCode, rwERRORPLUGINREFUSED);

    ASSERT_TRUE(RwEngineClose());
    EXPECT_EQ(g_extEvents, (std::vector<int>{1, 2})) << "closing a started engine closes its modules";
    ASSERT_TRUE(RwEngineTerm());
    EXPECT_EQ(RwEngineGetPluginOffset(0xABC01), -1) << "term empties the engine registry";
}

// A module that fails to open makes the whole start fail: the device, already started by request
// 2, gets the stop request 3, and request 17 for the end of the start is never sent.
TEST(EngineModules, FailedModuleOpenStopsTheDevice) {
    TestDeviceInstall();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    g_extEvents.clear();
    g_extFail = true;
    g_extOffset = RwEngineRegisterPlugin(6, 0xABC01, ExtOpen, ExtClose);
    ASSERT_TRUE(RwEngineOpen(&g_display));
    TestDeviceClearRequests();
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(TestDeviceRequests(), (std::vector<RwInt32>{2, 3})) << "start, then stop";
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSOPENED);
    // Opening a stream serves as the probe, as it needs the stream module to be open.
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    EXPECT_EQ(stream, nullptr) << "the modules opened before the failing one were closed again";
    g_extFail = false;
    TestEngineStop();
}

// Stand-ins for modules that later libraries add; each records its id when it opens.
std::vector<RwUInt32> g_openedModules;

// The open callback isn't told its module's id, so the id is a template argument: each id gets a
// function of its own that logs it.
template <RwUInt32 kId>
void* StandInOpen(void* instance, RwInt32, RwInt32) {
    g_openedModules.push_back(kId);
    return instance;
}

template <RwUInt32 kId>
constexpr RwEngineModule StandIn() {
    return RwEngineModule{kId, 8, StandInOpen<kId>, nullptr};
}

constexpr RwEngineModule kIm2D = StandIn<rwID_IM2DMODULE>();
constexpr RwEngineModule kTexture = StandIn<rwID_TEXTUREMODULE>();
constexpr RwEngineModule kIm3D = StandIn<rwID_IM3DMODULE>();
// This id and the next have no slot in the engine's table; such modules are placed after those of
// the table.
constexpr RwEngineModule kWorld = StandIn<0xABC10>();
constexpr RwEngineModule kOther = StandIn<0xABC11>();

// Adds a module for one test and takes it out of the table again.
struct AddedModule {
    // Remembers whether the registration succeeded, so the destructor doesn't remove a module that
    // someone else put under the same id.
    explicit AddedModule(const RwEngineModule* module)
        : id(module->id), added(RwEngineRegisterModule(module) != FALSE) {}
    // The engine has to stop first: the table can't be changed while it is initialised, and the
    // removal would be refused.
    ~AddedModule() {
        TestEngineStop();
        if (added) RwEngineUnregisterModule(id);
    }
    // A copy would take the module out of the table when it is destroyed, while the first object
    // still counts on it.
    AddedModule(const AddedModule&) = delete;
    AddedModule& operator=(const AddedModule&) = delete;
    RwUInt32 id;
    bool added;
};

// Follows the registry's links, so the result has the order of registration. It needs an
// initialised engine, since term empties the registry.
std::vector<RwUInt32> RegisteredModules() {
    std::vector<RwUInt32> ids;
    for (const RwPluginRegEntry* e = engineTKList.firstRegEntry; e != nullptr; e = e->nextRegEntry)
        ids.push_back(e->pluginID);
    return ids;
}

// The order is part of the check and isn't ascending: 0x40F comes first and 0x412 before 0x40B.
// The ids 0x40D, 0x408 and 0x40A, which the next test adds, are the slots the core leaves empty.
const std::vector<RwUInt32> kCoreModules = {0x40F, 0x401, 0x402, 0x403, 0x404, 0x405,
                                            0x406, 0x407, 0x409, 0x412, 0x40B};

TEST(EngineModules, RegistersTheTableInTheEnginesOrder) {
    {
        // The inner scope ends this engine before the modules are added, because slot ids are
        // refused once the engine is initialised.
        TestEngine engine;
        ASSERT_TRUE(engine.started);
        EXPECT_EQ(RegisteredModules(), kCoreModules) << "the core's modules, the empty slots passed over";
    }

    g_openedModules.clear();
    // Added out of order: each table module takes its own slot, the further one goes last.
    AddedModule world(&kWorld), im3d(&kIm3D), texture(&kTexture), im2d(&kIm2D);
    for (const AddedModule* m : {&world, &im3d, &texture, &im2d})
        ASSERT_TRUE(m->added) << std::hex << m->id;
    EXPECT_TRUE(RwEngineRegisterModule(&kTexture)) << "adding the same record again changes nothing";

    ASSERT_TRUE(TestEngineStart());
    EXPECT_EQ(RegisteredModules(), (std::vector<RwUInt32>{0x40F, 0x401, 0x40D, 0x402, 0x403, 0x404, 0x405, 0x406, 0x407,
                                                          0x408, 0x409, 0x412, 0x40A, 0x40B, 0xABC10}));
    EXPECT_EQ(g_openedModules, (std::vector<RwUInt32>{0x40D, 0x408, 0x40A, 0xABC10}))
        << "the added modules open in the engine's order";
    TestEngineStop();

    // Removes the modules early to compare the list once more. The destructors then try the same
    // removal again, and its refusal is ignored.
    for (const AddedModule* m : {&world, &im3d, &texture, &im2d})
        EXPECT_TRUE(RwEngineUnregisterModule(m->id)) << std::hex << m->id;
    ASSERT_TRUE(TestEngineStart());
    EXPECT_EQ(RegisteredModules(), kCoreModules) << "taken out of the table again";
}

TEST(EngineModules, RefusesModulesThatWouldLoseTheirPlace) {
    const RwEngineModule otherVector = StandIn<rwID_VECTORMODULE>();
    // Same id, size and callback as kTexture but another object. Adding kTexture itself twice
    // succeeds while this one is refused, so it is the record's identity that counts, not its
    // contents.
    const RwEngineModule otherTexture = StandIn<rwID_TEXTUREMODULE>();
    const RwEngineModule otherWorld = StandIn<0xABC10>();
    AddedModule texture(&kTexture), world(&kWorld);
    ASSERT_TRUE(texture.added && world.added);
    EXPECT_FALSE(RwEngineRegisterModule(nullptr));
    EXPECT_FALSE(RwEngineRegisterModule(&otherVector)) << "the core's own slot";
    EXPECT_FALSE(RwEngineRegisterModule(&otherTexture)) << "a slot that holds another record";
    EXPECT_FALSE(RwEngineRegisterModule(&otherWorld)) << "a further id that is taken";
    EXPECT_FALSE(RwEngineUnregisterModule(rwID_VECTORMODULE)) << "the core's modules stay";
    EXPECT_FALSE(RwEngineUnregisterModule(rwID_IM2DMODULE)) << "an empty slot";

    TestDeviceInstall();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    // Init has already put the table's modules into the registry, so a slot module could now only
    // join behind them. A module without a slot belongs at the end anyway, which is why kOther is
    // accepted next.
    EXPECT_FALSE(RwEngineRegisterModule(&kIm2D)) << "a slot id after init would open out of order";
    EXPECT_FALSE(RwEngineUnregisterModule(rwID_TEXTUREMODULE)) << "the table is fixed while initialised";
    EXPECT_TRUE(RwEngineRegisterModule(&kOther)) << "a further module joins between init and open";
    EXPECT_EQ(RegisteredModules().back(), 0xABC11u);
    ASSERT_TRUE(RwEngineOpen(&g_display));
    const RwEngineModule late = StandIn<0xABC12>();
    EXPECT_FALSE(RwEngineRegisterModule(&late)) << "refused once open";
    TestEngineStop();

    // Uses a fresh init to show that a late module lasts for one cycle; the AddedModule
    // destructors stop this engine.
    ASSERT_TRUE(TestEngineStart());
    EXPECT_EQ(RwEngineGetPluginOffset(0xABC11), -1) << "a module joined after init is not kept for the next init";
}

TEST(EngineStrings, OwnFunctionsFoldOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The last two pairs differ by 0x20, just as upper and lower case letters do: '[' is 0x5B and
    // '{' is 0x7B, and 0xC4 stands against 0xE4. Folding by that bit without a check for A to Z
    // would call them equal.
    const Case cases[] = {
        {"Hello", "hELLO", 0}, {"abc", "abd", -1}, {"b", "A", 1},
        {"ab", "abc", -1},     {"[", "{", -1},     {"\xC4", "\xE4", -1},
    };
    for (const Case& c : cases) {
        const int r = RwStringCompareNoCase(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since just its sign is compared: -32 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(RwStringCompareNoCase(nullptr, "x"), 0);

    // An array and not a pointer to a literal, because the conversion writes into the text and
    // returns the same pointer. Digits, spaces and brackets must come through unchanged.
    char text[] = "MiXed 12 [z]";
    EXPECT_EQ(RwStringToUpper(text), text);
    EXPECT_STREQ(text, "MIXED 12 [Z]");
    EXPECT_STREQ(RwStringToLower(text), "mixed 12 [z]");
    EXPECT_EQ(RwStringToUpper(nullptr), nullptr);

    // The slashes are at index 1 and 3 and the terminator at 5, so the first and last matches
    // differ and a search from the wrong end shows.
    const char* s = "a/b/c";
    EXPECT_EQ(RwStringFindChar(s, '/'), s + 1);
    EXPECT_EQ(RwStringFindLastChar(s, '/'), s + 3);
    EXPECT_EQ(RwStringFindChar(s, 'x'), nullptr);
    EXPECT_EQ(RwStringFindLastChar(s, 'x'), nullptr);
    EXPECT_EQ(RwStringFindChar(s, 0), s + 5) << "asking for 0 finds the terminator";

    RwStringFunctions funcs;
    RwStringFunctionsSetDefault(&funcs);
    EXPECT_EQ(funcs.vecStricmp("ABC", "abc"), 0);
    char buffer[16];
    funcs.vecSprintf(buffer, "%d-%s", 7, "x");
    EXPECT_STREQ(buffer, "7-x");
}

}  // namespace

/*
 * Checks the Direct3D 9 driver through the engine's public calls: the video modes it lists, the
 * formats it picks, how it starts, fails and reacts to focus, and which requests reach it. Many
 * tests describe an adapter in a D3D9TestConfig, set it before the engine opens or starts, and
 * read the outcome from return values, RwD3D9Globals or RwEngineInstance. A second fixture puts a
 * recorder between engine and driver, to compare the order of requests and to refuse a close.
 * Engine, globals and configuration are shared by the tests, so loops over cases stop the engine
 * each time and the fixtures clean up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

// One adapter set-up and the mode table it must yield. The order of expected matters, since
// entries are compared index by index.
struct ModeCase {
    const char* name;
    D3DFORMAT desktop;
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<RwVideoMode> expected;  // width, height, depth, flags, refresh, raster format
};

// Starts from the default configuration and replaces just the desktop and mode list of adapter 0,
// so caps, depth formats and identifiers keep their defaults. The desktop is fixed at 1024x768 and
// 60 Hz; only its format varies.
D3D9TestConfig OneAdapter(D3DFORMAT desktop, std::vector<D3DDISPLAYMODE> modes) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.adapters[0].desktop = {1024, 768, 60, desktop};
    config.adapters[0].modes = std::move(modes);
    return config;
}

// A failed count of -1 gives an empty list, because the loop does not run. An entry the engine
// refuses is left out, which then shows up as a size mismatch in the caller.
std::vector<RwVideoMode> EngineModes() {
    std::vector<RwVideoMode> modes;
    const RwInt32 n = RwEngineGetNumVideoModes();
    for (RwInt32 i = 0; i < n; ++i) {
        RwVideoMode m = {};
        if (RwEngineGetVideoModeInfo(&m, i)) modes.push_back(m);
    }
    return modes;
}

// Joins the fields into one text, so a single comparison covers the whole mode and a failure
// prints both sides readably. A 32-bit desktop entry begins "1024x768x32 flags 0 @60".
std::string Describe(const RwVideoMode& m) {
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.depth) + " flags " +
           std::to_string(m.flags) + " @" + std::to_string(m.refRate) + " format " + std::to_string(m.format);
}

class DriverDevice : public DriverTest {};

// In the first case five adapter modes shrink to three: the 16-bit 640x480 pair becomes one entry
// at 85 Hz and the 32-bit 800x600 pair one at 75 Hz. The higher rate is listed second in one pair
// and first in the other, so taking simply the first or last duplicate would fail. The desktop
// entry has flags 0 and comes before the exclusive modes.
TEST_F(DriverDevice, ModeTableKeepsOneEntryPerSizeAndFormatWithTheHighestRefresh) {
    const ModeCase cases[] = {
        {"desktop first, then 16-bit modes, then 32-bit modes; 60 and 85 Hz merge into 85",
         D3DFMT_X8R8G8B8,
         {{640, 480, 60, D3DFMT_X8R8G8B8},
          {640, 480, 60, D3DFMT_R5G6B5},
          {640, 480, 85, D3DFMT_R5G6B5},
          {800, 600, 75, D3DFMT_X8R8G8B8},
          {800, 600, 60, D3DFMT_X8R8G8B8}},
         {{1024, 768, 32, 0, 60, rwRASTERFORMAT888},
          {640, 480, 16, rwVIDEOMODEEXCLUSIVE, 85, rwRASTERFORMAT565},
          {640, 480, 32, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT888},
          {800, 600, 32, rwVIDEOMODEEXCLUSIVE, 75, rwRASTERFORMAT888}}},
        {"a desktop outside the six display formats gives no windowed entry",
         D3DFMT_R8G8B8,
         {{640, 480, 60, D3DFMT_R5G6B5}, {1280, 1024, 60, D3DFMT_A2R10G10B10}},
         {{640, 480, 16, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT565},
          {1280, 1024, 32, rwVIDEOMODEEXCLUSIVE, 60, rwRASTERFORMAT8888}}},
        {"a 16-bit desktop is the windowed entry", D3DFMT_R5G6B5, {}, {{1024, 768, 16, 0, 60, rwRASTERFORMAT565}}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9TestSetConfig(OneAdapter(c.desktop, c.modes));
        ASSERT_TRUE(DriverEngineOpen(nullptr));
        const std::vector<RwVideoMode> got = EngineModes();
        // Must abort on a mismatch, since the loop below indexes both lists by the size of got.
        // TearDown still stops the engine after an early return.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(Describe(got[i]), Describe(c.expected[i])) << "entry " << i;
        // The next case runs the engine's init again, so this one has to be closed and terminated
        // first.
        DriverEngineStop();
    }
}

// Valid indices run from 0 to count - 1, so both count and -1 must be refused. Once the device
// runs, even a valid index is refused.
TEST_F(DriverDevice, ModeRequestsRefuseBadIndicesAndModeChangesWhileStarted) {
    ASSERT_TRUE(DriverEngineOpen(nullptr));
    const RwInt32 count = RwEngineGetNumVideoModes();
    // Mode 1 has to exist. Otherwise its refusal further down could come from a bad index and
    // would prove nothing about the running device.
    ASSERT_GT(count, 1);
    RwVideoMode m;
    EXPECT_EQ(RwEngineGetVideoModeInfo(&m, count), nullptr) << "index equal to the count";
    EXPECT_EQ(RwEngineGetVideoModeInfo(&m, -1), nullptr);
    EXPECT_FALSE(RwEngineSetVideoMode(count));
    ASSERT_TRUE(RwEngineSetVideoMode(0));
    ASSERT_TRUE(RwEngineStart());
    EXPECT_FALSE(RwEngineSetVideoMode(1)) << "the mode cannot change while the device runs";
    // Starts at -1, so reading 0 afterwards shows that the request wrote the selected mode. The id
    // below starts at 0 for the same reason.
    RwInt32 current = -1;
    RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, rwDEVICESYSTEMGETMODE, &current, nullptr, 0);
    EXPECT_EQ(current, 0);
    RwUInt16 id = 0;
    RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, rwDEVICESYSTEMGETID, &id, nullptr, 0);
    EXPECT_EQ(id, 2);
}

// The first fields describe the adapter; backBuffer, depth, zDepth and stencil are what the driver
// must choose from it. zDepth counts the stencil bits too: D24S8 expects 32 and D15S1 expects 16.
struct DepthCase {
    const char* name;
    D3DFORMAT desktop;
    bool backBufferAlpha;
    std::vector<D3DFORMAT> depthFormats;
    D3DFORMAT backBuffer;
    D3DFORMAT depth;
    RwInt32 zDepth;
    bool stencil;
};

// The choice follows the driver's own preference and not the order of the adapter's list: D24X4S4
// wins although D32 is listed before it. An alpha back buffer replaces X8R8G8B8 when the adapter
// allows it, while an R5G6B5 desktop keeps its format even then. Depth size follows the desktop,
// so the 16-bit case passes over D24S8 and takes D16.
TEST_F(DriverDevice, BackBufferAndDepthFormatFollowTheDevice) {
    const DepthCase cases[] = {
        {"32-bit desktop takes an alpha back buffer and D24S8",
         D3DFMT_X8R8G8B8,
         true,
         {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32},
         D3DFMT_A8R8G8B8,
         D3DFMT_D24S8,
         32,
         true},
        {"no alpha back buffer: the desktop format stays",
         D3DFMT_X8R8G8B8,
         false,
         {D3DFMT_D32},
         D3DFMT_X8R8G8B8,
         D3DFMT_D32,
         32,
         false},
        {"D24X4S4 before D32",
         D3DFMT_X8R8G8B8,
         true,
         {D3DFMT_D32, D3DFMT_D24X4S4},
         D3DFMT_A8R8G8B8,
         D3DFMT_D24X4S4,
         32,
         true},
        {"no 32-bit depth: D15S1",
         D3DFMT_X8R8G8B8,
         true,
         {D3DFMT_D15S1, D3DFMT_D16},
         D3DFMT_A8R8G8B8,
         D3DFMT_D15S1,
         16,
         true},
        {"nothing usable: D16 unchecked", D3DFMT_X8R8G8B8, true, {D3DFMT_D16}, D3DFMT_A8R8G8B8, D3DFMT_D16, 16, false},
        {"16-bit desktop never takes a 32-bit depth",
         D3DFMT_R5G6B5,
         true,
         {D3DFMT_D24S8, D3DFMT_D16},
         D3DFMT_R5G6B5,
         D3DFMT_D16,
         16,
         false},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9TestConfig config = OneAdapter(c.desktop, {});
        config.adapters[0].backBufferAlpha = c.backBufferAlpha;
        config.adapters[0].depthFormats = c.depthFormats;
        D3D9TestSetConfig(config);
        ASSERT_TRUE(DriverEngineStart(nullptr));
        const D3DPRESENT_PARAMETERS& pp = RwD3D9Globals.present;
        EXPECT_EQ(pp.BackBufferFormat, c.backBuffer);
        EXPECT_EQ(pp.AutoDepthStencilFormat, c.depth);
        EXPECT_EQ(RwD3D9Globals.zDepth, c.zDepth);
        EXPECT_EQ(RwD3D9Globals.depthHasStencil != FALSE, c.stencil);
        EXPECT_TRUE(pp.Windowed) << "the desktop entry starts windowed";
        EXPECT_EQ(pp.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
        DriverEngineStop();
    }
}

// Counterpart of the windowed start above: an exclusive mode must switch off Windowed, use the
// flip swap effect and take its back buffer size from the mode, here 800x600.
TEST_F(DriverDevice, FullScreenModeSetsFlipAndTheModeSize) {
    ASSERT_TRUE(DriverEngineOpen(nullptr));
    RwVideoMode m = {};
    RwInt32 index = -1;
    // Looks the mode up by width and depth, so the test does not depend on its place in the table.
    // If nothing matches, index stays -1 and the assertion below ends the test.
    for (RwInt32 i = 0; i < RwEngineGetNumVideoModes(); ++i)
        if (RwEngineGetVideoModeInfo(&m, i) && m.width == 800 && m.depth == 32) index = i;
    ASSERT_GE(index, 0);
    ASSERT_TRUE(RwEngineSetVideoMode(index));
    ASSERT_TRUE(RwEngineStart());
    const D3DPRESENT_PARAMETERS& pp = RwD3D9Globals.present;
    EXPECT_FALSE(pp.Windowed);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(pp.BackBufferWidth, 800u);
    EXPECT_EQ(pp.BackBufferHeight, 600u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
}

// The second adapter differs from the first in desktop size and depth, so a mode table left over
// from adapter 0 would be noticed. After the switch, index 0 must be the new desktop, 1280x1024 at
// 16 bits for R5G6B5.
TEST_F(DriverDevice, SubSystemsAreTheAdaptersAndSelectingOneRebuildsTheModes) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    D3D9TestAdapter second = D3D9TestDefaultAdapter();
    second.description = "Second Adapter";
    second.desktop = {1280, 1024, 75, D3DFMT_R5G6B5};
    second.modes = {{640, 480, 60, D3DFMT_R5G6B5}};
    config.adapters.push_back(second);
    D3D9TestSetConfig(config);
    ASSERT_TRUE(DriverEngineOpen(nullptr));
    EXPECT_EQ(RwEngineGetNumSubSystems(), 2);
    RwSubSystemInfo info = {};
    ASSERT_NE(RwEngineGetSubSystemInfo(&info, 1), nullptr);
    EXPECT_STREQ(info.name, "Second Adapter");
    ASSERT_TRUE(RwEngineSetSubSystem(1));
    EXPECT_EQ(RwEngineGetNumVideoModes(), 2) << "desktop and one mode of the second adapter";
    RwVideoMode m = {};
    ASSERT_NE(RwEngineGetVideoModeInfo(&m, 0), nullptr);
    EXPECT_EQ(m.width, 1280);
    EXPECT_EQ(m.depth, 16);
}

// The default configuration has a single adapter, so failing its caps leaves none to use.
// DriverEngineOpen terminates the engine itself after the failed open.
TEST_F(DriverDevice, OpenFailsWithoutAnAdapterThatGivesCaps) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.adapters[0].capsFail = true;
    D3D9TestSetConfig(config);
    EXPECT_FALSE(DriverEngineOpen(nullptr));
    EXPECT_EQ(RwD3D9Globals.d3d, nullptr) << "the Direct3D object is released";
}

// A refused device must leave the engine opened, neither started nor closed, so that TearDown can
// close and terminate it in the usual way.
TEST_F(DriverDevice, FailedDeviceCreationFailsTheStart) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.createDeviceResult = D3DERR_NOTAVAILABLE;
    D3D9TestSetConfig(config);
    ASSERT_TRUE(DriverEngineOpen(nullptr));
    EXPECT_FALSE(RwEngineStart());
    EXPECT_FALSE(RwD3D9Globals.started);
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSOPENED);
}

TEST_F(DriverDevice, StandardFunctionsAreFilledAndTheRestAnswerFalse) {
    ASSERT_TRUE(DriverEngineOpen(nullptr));
    // Left uninitialised on purpose of the check: calling a slot below works only if the function
    // wrote it, including slots for which the driver has no routine and which answer false.
    RwStandardFunc slots[rwSTANDARDNUMOFSTANDARD];
    ASSERT_TRUE(RwD3D9SetStandardFunctions(slots, nullptr, rwSTANDARDNUMOFSTANDARD));
    EXPECT_FALSE(slots[rwSTANDARDNASTANDARD](nullptr, nullptr, 0));
    EXPECT_FALSE(slots[rwSTANDARDHINTRENDERF2B](nullptr, nullptr, 0));
    for (RwInt32 i : {rwSTANDARDCAMERABEGINUPDATE, rwSTANDARDCAMERAENDUPDATE, rwSTANDARDRASTERCREATE,
                      rwSTANDARDRASTERSHOWRASTER, rwSTANDARDCAMERACLEAR})
        EXPECT_EQ(slots[i], RwEngineInstance->stdFunc[i]) << "slot " << i << " handed to the engine at open";
    // A single pointer stands in for the texture, and the raster serves merely as an address to
    // store. This holds as long as the routine touches nothing beyond the texture's first word.
    void* texture[1] = {nullptr};
    int raster = 0;
    EXPECT_TRUE(slots[rwSTANDARDTEXTURESETRASTER](texture, &raster, 0));
    EXPECT_EQ(texture[0], &raster) << "the raster is the texture's first word";
}

// Runs the same window twice, first in mode 0, the windowed desktop entry, then in mode 1, an
// exclusive one. The focus call succeeds both times, but only the second run may minimise the
// window.
TEST_F(DriverDevice, FocusHidesAndRestoresAFullScreenWindowOnly) {
    HWND w = DriverTestWindow(320, 240);
    if (w == nullptr) GTEST_SKIP() << "no windows here";
    ASSERT_TRUE(DriverEngineStart(w, 0));
    ASSERT_TRUE(RwEngineSetFocus(FALSE));
    EXPECT_FALSE(IsIconic(w)) << "windowed: focus changes do nothing";
    // The engine must be fully down here, because the second half initialises it again through
    // DriverEngineOpen.
    DriverEngineStop();

    D3D9TestSetConfig(D3D9TestDefaultConfig());
    ASSERT_TRUE(DriverEngineOpen(w));
    ASSERT_TRUE(RwEngineSetVideoMode(1));
    ASSERT_TRUE(RwEngineStart());
    ASSERT_NE(RwD3D9Globals.device, nullptr);
    ASSERT_TRUE(RwEngineSetFocus(FALSE));
    EXPECT_TRUE(IsIconic(w)) << "losing focus hides the full-screen window";
    ASSERT_TRUE(RwEngineSetFocus(TRUE));
    EXPECT_FALSE(IsIconic(w));
}

// Forwards to the driver and records the requests.
std::vector<RwInt32> g_requests;
// While set, RecordingSystem answers the close request itself and the driver does not see it.
// TearDown has to clear it before closing the engine.
bool g_refuseClose = false;
// Has static storage, so the pointer RecordingDevice returns stays valid after the call.
RwDevice g_recordingDevice;

// Records each request before acting on it, so a refused close appears in the list as well.
RwBool RecordingSystem(RwInt32 request, void* out, void* in, RwInt32 n) {
    g_requests.push_back(request);
    if (request == rwDEVICESYSTEMREGISTER) {
        RwD3D9DeviceSystem(request, out, in, n);
        // The driver has just handled the registration for this device. Its system function is
        // pointed back here, or later requests could go straight to the driver and be missing from
        // the list.
        static_cast<RwDevice*>(out)->fpSystem = RecordingSystem;
        return TRUE;
    }
    if (request == rwDEVICESYSTEMCLOSE && g_refuseClose) return FALSE;
    return RwD3D9DeviceSystem(request, out, in, n);
}

// Works on a copy, so the driver's own device keeps its system function and tests without the
// recorder are unaffected.
RwDevice* RecordingDevice() {
    g_recordingDevice = *RwD3D9GetDevice();
    g_recordingDevice.fpSystem = RecordingSystem;
    return &g_recordingDevice;
}

// Runs the engine on the recording device. Tests here open it with Start or with direct engine
// calls, because DriverEngineOpen installs the plain driver again and would drop the recorder.
class DriverRequests : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        g_requests.clear();
        g_refuseClose = false;
        // Pairs the recording device with the driver's real plugin attach function, so the
        // engine's modules are registered as in normal use. This has to be in place before
        // RwEngineInit.
        const RwEngineDriver driver = {RecordingDevice, RwD3D9DeviceAttachPlugins};
        RwEngineSetDriver(&driver);
    }
    // The order matters. With the refusal still on, RwEngineClose would fail, the status would not
    // fall back to initialised and RwEngineTerm would be skipped. The status is read again after
    // the close for that reason, and the plain driver is put back last for the tests that follow.
    void TearDown() override {
        g_refuseClose = false;
        if (RwEngineInstance->engineStatus >= rwENGINESTATUSOPENED) RwEngineClose();
        if (RwEngineInstance->engineStatus == rwENGINESTATUSINITED) RwEngineTerm();
        RwD3D9InstallDriver();
        DriverTest::TearDown();
    }
    // Stops at the first step that fails and leaves the engine in that state for TearDown. The
    // static null handle gives RwEngineOpen an address to read while meaning no window.
    bool Start() {
        static HWND none = nullptr;
        return RwEngineInit(nullptr, 0, 0x10000) && RwEngineOpen(&none) && RwEngineSetVideoMode(0) && RwEngineStart();
    }
};

// Compares whole lists, so an extra, missing or swapped request fails. Closing a running engine
// must send the stop before the close, without the caller stopping it first.
TEST_F(DriverRequests, OpenStartStopAndCloseSendTheirRequestsInOrder) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(g_requests,
              (std::vector<RwInt32>{rwDEVICESYSTEMREGISTER, rwDEVICESYSTEMOPEN, rwDEVICESYSTEMSTANDARDS,
                                    rwDEVICESYSTEMUSEMODE, rwDEVICESYSTEMSTART, rwDEVICESYSTEMFINALIZESTART}));
    g_requests.clear();
    ASSERT_TRUE(RwEngineClose());
    EXPECT_EQ(g_requests, (std::vector<RwInt32>{rwDEVICESYSTEMSTOP, rwDEVICESYSTEMCLOSE}));
    EXPECT_EQ(RwD3D9Globals.device, nullptr) << "the device is released";
    EXPECT_EQ(RwD3D9Globals.d3d, nullptr);
    EXPECT_EQ(D3D9TestLiveObjectCount(), 0) << "nothing of the device outlives the engine";
}

// By the time a close is refused the device has already been stopped, as the order above shows, so
// the engine has to start it again. Status, driver flag and open count must all agree afterwards,
// and creating a raster shows the engine is still usable.
TEST_F(DriverRequests, RefusedCloseLeavesTheEngineStarted) {
    ASSERT_TRUE(Start());
    g_refuseClose = true;
    EXPECT_FALSE(RwEngineClose());
    EXPECT_EQ(RwEngineInstance->engineStatus, rwENGINESTATUSSTARTED);
    EXPECT_TRUE(RwD3D9Globals.started) << "the device runs again";
    EXPECT_EQ(RwEngineGetOpenCount(), 1);
    RwRaster* raster = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA);
    EXPECT_NE(raster, nullptr) << "the engine still works";
    if (raster) RwRasterDestroy(raster);
}

TEST_F(DriverRequests, FailedStartStopsTheDevice) {
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x10000));
    static HWND none = nullptr;
    ASSERT_TRUE(RwEngineOpen(&none));
    // Changed after the open, so opening succeeds and just the device creation fails. Clearing the
    // requests then leaves those of the start alone: a single start, with neither a finalise nor a
    // stop after it.
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.createDeviceResult = D3DERR_OUTOFVIDEOMEMORY;
    D3D9TestSetConfig(config);
    g_requests.clear();
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(g_requests, (std::vector<RwInt32>{rwDEVICESYSTEMSTART})) << "no stop for a start the device refused";
}

// Walks the engine's linked plugin list from its first entry. The modules the driver adds must
// land inside the fixed order, third and twelfth of thirteen, and not at the end.
TEST_F(DriverRequests, EngineModulesAreRegisteredInTheirFixedOrder) {
    ASSERT_TRUE(Start());
    std::vector<RwUInt32> ids;
    for (const RwPluginRegEntry* e = engineTKList.firstRegEntry; e; e = e->nextRegEntry)
        ids.push_back(e->pluginID);
    // The driver adds the immediate-mode modules; the texture module joins its slot once its library adds it.
    const std::vector<RwUInt32> expected = {
        rwID_ERRORMODULE,   rwID_VECTORMODULE, rwID_IM2DMODULE,     rwID_MATRIXMODULE, rwID_FRAMEMODULE,
        rwID_STREAMMODULE,  rwID_CAMERAMODULE, rwID_IMAGEMODULE,    rwID_RASTERMODULE, rwID_PIPELINEMODULE,
        rwID_POOLMODULE412, rwID_IM3DMODULE,   rwID_RESOURCESMODULE};
    EXPECT_EQ(ids, expected) << "every module the engine has, in the engine's order";
}

}  // namespace

namespace {

// Shows that the mode table is built on demand: the engine is already open when the allocation
// starts to fail. Each request reports it in its own way, with -1, null or false, and a failed
// attempt must not block a later one.
TEST_F(DriverDevice, ModeTableThatCannotBeAllocatedFailsTheModeRequests) {
    ASSERT_TRUE(DriverEngineOpen(nullptr));
    {
        // The number must equal the memory hint the mode table is allocated with; with another
        // hint the table would be built and the checks below would fail. The enclosing braces
        // restore the allocator before the last check.
        ScopedFailingAllocation fail(0x1040411);
        EXPECT_EQ(RwEngineGetNumVideoModes(), -1);
        RwVideoMode m;
        EXPECT_EQ(RwEngineGetVideoModeInfo(&m, 0), nullptr);
        EXPECT_FALSE(RwEngineSetVideoMode(0));
    }
    EXPECT_GT(RwEngineGetNumVideoModes(), 0) << "the table is built once memory is back";
}

// Compares with a fresh detection and not with fixed values, so the test holds on any processor.
// The multiply routine is expected to be the x87 one whatever was detected.
TEST_F(DriverDevice, StartKeepsTheProcessorFeaturesAndFinishingSetsTheMathRoutines) {
    ASSERT_TRUE(DriverEngineStart(nullptr));
    RwCpuFeatures detected = {};
    RwCpuFeaturesDetect(&detected);
    EXPECT_EQ(RwD3D9Globals.cpu.mmx, detected.mmx);
    EXPECT_EQ(RwD3D9Globals.cpu.sse, detected.sse) << "the flag the skinning code reads";
    EXPECT_EQ(RwD3D9Globals.cpu.sse2, detected.sse2);
    EXPECT_EQ(RwMatrixGetMultiplyFunction(), RwMatrixMultiplyX87) << "set when the start is finished";
}

}  // namespace

namespace {

// The last case differs from the second just in vendor and device number, so the missing stream
// offset must come from that pair and not from the device caps. Pure device is requested together
// with hardware processing; with neither cap the driver falls back to software.
TEST_F(DriverDevice, VertexProcessingFollowsTheCapsAndOneAdapterLosesStreamOffsets) {
    struct Case {
        const char* name;
        DWORD devCaps;
        DWORD vendor, device;
        DWORD behaviour;
        bool streamOffset;
    };
    const Case cases[] = {
        {"pure hardware device", D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, 0x1414, 1,
         D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, true},
        {"hardware transform only", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x1414, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING,
         true},
        {"no hardware transform", 0, 0x1414, 1, D3DCREATE_SOFTWARE_VERTEXPROCESSING, true},
        {"the adapter without usable stream offsets", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x1002, 0x5157,
         D3DCREATE_HARDWARE_VERTEXPROCESSING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9TestConfig config = D3D9TestDefaultConfig();
        config.adapters[0].caps.DevCaps = c.devCaps;
        config.adapters[0].vendorId = c.vendor;
        config.adapters[0].deviceId = c.device;
        D3D9TestSetConfig(config);
        ASSERT_TRUE(DriverEngineStart(nullptr));
        D3DDEVICE_CREATION_PARAMETERS created = {};
        RwD3D9Globals.device->GetCreationParameters(&created);
        // Asks the created device for its flags and compares them exactly, so any additional
        // creation flag also fails here.
        EXPECT_EQ(created.BehaviorFlags, c.behaviour);
        // Reads the caps the driver keeps, where the stream offset bit is cleared for that one
        // adapter.
        EXPECT_EQ((RwD3D9GetCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0, c.streamOffset);
        DriverEngineStop();
    }
}

}  // namespace

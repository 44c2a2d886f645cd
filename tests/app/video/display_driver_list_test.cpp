/*
 * Checks how display adapters become a numbered list of drivers and modes, and how one driver and
 * mode are picked from that list by number. Each test hands its adapters to Open, which starts the
 * engine on the software Direct3D 9 device, and then keeps what Build returns in the fixture's
 * head. The selection calls read the wanted numbers from two records and fill the same records in
 * on success. TearDown frees the list, then takes the engine down in steps and resets the device
 * configuration, so the next test starts from the defaults.
 */
#include "app/video/display_driver_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/core/rw_engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_testing.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/temp_tree.h"

namespace {

// The engine opened on the software device with the given adapters, and a settings
// file holding [Display] Depth.
class DriverListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.ok());
        std::snprintf(g_IniPath, sizeof(g_IniPath), "%s", tree_.Path("Brackwell.ini").c_str());
    }
    // The status is read again for the second test because closing changes it. Checking both
    // states lets teardown also work when Open stopped at one of its assertions, with the engine
    // initialised but not opened.
    void TearDown() override {
        DriverList::Destroy(head);
        if (RwEngineInstance->engineStatus >= rwENGINESTATUSOPENED) RwEngineClose();
        if (RwEngineInstance->engineStatus == rwENGINESTATUSINITED) RwEngineTerm();
        D3D9TestResetConfig();
    }

    // A null depth writes no settings file at all; the tests that pass null still expect 32-bit
    // modes.
    void Open(const std::vector<D3D9TestAdapter>& adapters, const char* depth) {
        if (depth) tree_.WriteFile("Brackwell.ini", std::string("[Display]\nDepth=") + depth + "\n");
        D3D9TestConfig config = D3D9TestDefaultConfig();
        config.adapters = adapters;
        D3D9TestSetConfig(config);
        RwD3D9InstallDriver();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x10000));
        // Static, so the address given to the engine stays valid after Open returns.
        static HWND none = nullptr;
        ASSERT_TRUE(RwEngineOpen(&none));
    }

    // Starts from the default adapter and replaces its name, desktop and modes. The order of modes
    // matters to callers, since engine indices follow it. The desktop size is not added to the
    // modes: 1024 x 768 appears in no expected list.
    static D3D9TestAdapter Adapter(const char* name, std::vector<D3DDISPLAYMODE> modes,
                                   D3DFORMAT desktop = D3DFMT_X8R8G8B8) {
        D3D9TestAdapter a = D3D9TestDefaultAdapter();
        a.description = name;
        a.desktop = {1024, 768, 60, desktop};
        a.modes = std::move(modes);
        return a;
    }

    // Flattens the list to "number:name" strings in list order, so one comparison covers
    // numbering, filtering and order. A null driver gives an empty vector, so a failed Build shows
    // as a mismatch instead of a crash.
    static std::vector<std::string> Names(const DisplayDriver* d) {
        std::vector<std::string> names;
        for (const DisplayMode* m = d ? d->modes : nullptr; m; m = m->next)
            names.push_back(std::to_string(m->number) + ":" + m->name);
        return names;
    }

    DisplayDriver* head = nullptr;
    TempTree tree_;
    // Members are initialised before SetUp runs, so this gets hold of g_IniPath before SetUp
    // overwrites it.
    ScopedValue<char[260]> savedIni_{g_IniPath};
};

TEST_F(DriverListTest, ListsOfferedModesWithTheirNumbersInReverseEngineOrder) {
    LogCapture log;
    Open({Adapter("Only", {{640, 480, 60, D3DFMT_R5G6B5},
                           {800, 600, 60, D3DFMT_R5G6B5},
                           {800, 600, 60, D3DFMT_X8R8G8B8},
                           {1366, 768, 60, D3DFMT_X8R8G8B8},
                           {1280, 1024, 60, D3DFMT_X8R8G8B8},
                           {1600, 1024, 60, D3DFMT_X8R8G8B8}})},
         "24");
    head = DriverList::Build();
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->name, "Only");
    EXPECT_EQ(head->number, 0);
    EXPECT_EQ(head->subSystemIndex, 0);
    // The number belongs to a size class, not to one mode: 1600 x 1024 and 1280 x 1024 both carry
    // 9. The windowed entry is the engine's first mode, so it ends the reversed list.
    EXPECT_EQ(Names(head), (std::vector<std::string>{"9:1600x1024x32", "9:1280x1024x32", "5:800x600x32", "0:Windowed"}))
        << "depth 24 wants 32-bit modes; 1366 x 768 and the 16-bit modes are not offered";
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.front().find("** Building DriverList **"), std::string::npos);
    EXPECT_NE(lines[1].find("Found Driver: Only"), std::string::npos);
    EXPECT_NE(lines.back().find("** DriverList Complete **"), std::string::npos);
    // The 16-bit 800 x 600 mode is filtered out at depth 24, so its log line can only come from
    // logging that ignores the filter.
    bool modeLine = false;
    for (const std::string& l : lines)
        modeLine = modeLine || l.find("Mode W800 H600 D16 F1") != std::string::npos;
    EXPECT_TRUE(modeLine) << "every engine mode is logged, listed or not";
}

TEST_F(DriverListTest, SixteenBitDepthOffersSixteenBitModes) {
    Open({Adapter("Only", {{800, 600, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_X8R8G8B8}})}, "16");
    head = DriverList::Build();
    // Both depths of 800 x 600 would be number 5; only the suffix of the name shows which one was
    // kept.
    EXPECT_EQ(Names(head), (std::vector<std::string>{"5:800x600x16", "0:Windowed"}));
}

TEST_F(DriverListTest, SelectCopiesTheNumberedDriverAndMode) {
    Open({Adapter("First", {{640, 480, 60, D3DFMT_X8R8G8B8}}),
          Adapter("Second", {{1280, 1024, 60, D3DFMT_X8R8G8B8}, {1600, 1024, 60, D3DFMT_X8R8G8B8}})},
         nullptr);
    head = DriverList::Build();
    ASSERT_NE(head, nullptr);
    SelectedDriver driver;
    SelectedMode mode;
    driver.number = 0;
    mode.number = 9;
    ASSERT_EQ(DriverList::Select(nullptr, head, &driver, &mode), 1);
    EXPECT_STREQ(driver.name, "Second") << "driver 0 is the sub-system enumerated last";
    EXPECT_EQ(driver.subSystemIndex, 1);
    EXPECT_EQ(mode.width, 1600) << "of two modes with one number the higher engine index wins";
    EXPECT_STREQ(mode.name, "1600x1024x32");
    // Index 0 is the windowed mode, so the adapter's own modes count from 1: 1280 x 1024 is 1 and
    // 1600 x 1024 is 2.
    EXPECT_EQ(mode.engineIndex, 2);
    EXPECT_EQ(mode.flags, 1);

    mode.number = 0;
    ASSERT_EQ(DriverList::Select(nullptr, head, &driver, &mode), 1);
    EXPECT_STREQ(mode.name, "Windowed");
    EXPECT_EQ(mode.engineIndex, 0);

    // Only the number is set here, so the -1 expected below is the record's initial engine index.
    SelectedMode missing;
    missing.number = 11;
    EXPECT_EQ(DriverList::Select(nullptr, head, &driver, &missing), 0) << "no 2048 x 1536 here";
    EXPECT_EQ(missing.engineIndex, -1) << "a failed select leaves the record alone";
    SelectedDriver noDriver;
    noDriver.number = 3;
    EXPECT_EQ(DriverList::Select(nullptr, head, &noDriver, &mode), 0);
}

TEST_F(DriverListTest, NoAdaptersGiveNoList) {
    Open({Adapter("Only", {})}, nullptr);
    D3D9TestConfig config = D3D9TestDefaultConfig();
    config.adapters.clear();
    // The engine is already open with one adapter, so its Direct3D object is swapped for a new
    // one. The empty configuration has to be set before Direct3DCreate9 for the new object to
    // report no adapters.
    RwD3D9Globals.d3d->Release();
    D3D9TestSetConfig(config);
    RwD3D9Globals.d3d = Direct3DCreate9(31);
    ASSERT_NE(RwD3D9Globals.d3d, nullptr);
    head = DriverList::Build();
    EXPECT_EQ(head, nullptr);
}

}  // namespace

// Settings from a machine with another driver or mode list: the refused key and value are
// logged with the way to reset them, and the first driver with the default mode (or its
// first listed mode) is taken.
TEST_F(DriverListTest, SelectOrFallBackNamesTheRefusedSettingAndTakesAListedMode) {
    // The resulting list is 5 (800 x 600), 4 (640 x 480), 0 (windowed), all under driver 0.
    Open({Adapter("Only", {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}})}, nullptr);
    head = DriverList::Build();
    ASSERT_NE(head, nullptr);
    struct Case {
        int driver, mode, fallback;
        const char* warning;  // the start of the log's warning, or null for none
        int width;
    };
    // Driver and mode are judged separately: with driver 1 and mode 4 only the driver is replaced,
    // and the width stays 640. For mode -3 the default 7 is not listed either, so the head of the
    // list, 800 x 600, is taken.
    const Case cases[] = {
        {0, 4, 5, nullptr, 640},
        {1, 4, 5, "WARNING: [Display] Driver=1 in Brackwell.ini is not a driver of this machine: using driver 0", 640},
        {0, 17, 5, "WARNING: [Display] Mode=17 in Brackwell.ini is not a mode of driver 0: using mode 5 (800x600x32)",
         800},
        {0, -3, 7, "WARNING: [Display] Mode=-3 in Brackwell.ini", 800},  // no default: the first listed
        {2147483647, 17, 5, "WARNING: [Display] Driver=2147483647", 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.driver) + "/" + std::to_string(c.mode));
        // A new capture for each case keeps the check of the last line from seeing an earlier
        // case's warning.
        LogCapture log;
        SelectedDriver driver;
        SelectedMode mode;
        driver.number = c.driver;
        mode.number = c.mode;
        ASSERT_EQ(DriverList::SelectOrFallBack(nullptr, head, &driver, &mode, c.fallback), 1);
        EXPECT_EQ(driver.number, 0);
        EXPECT_EQ(mode.width, c.width);
        bool warned = false;
        for (const std::string& line : log.Lines())
            if (c.warning && line.rfind(c.warning, 0) == 0) warned = true;
        EXPECT_EQ(warned, c.warning != nullptr);
        if (c.warning) {
            EXPECT_NE(log.Lines().back().find("or delete the line"), std::string::npos);
        }
    }
    // Number 0 matches the request, so the driver is found and the failure comes from its null
    // mode list. This record lives on the stack and must not be put in head, which TearDown
    // destroys.
    DisplayDriver empty{};
    empty.number = 0;
    SelectedDriver driver;
    SelectedMode mode;
    driver.number = 0;
    mode.number = 5;
    EXPECT_EQ(DriverList::SelectOrFallBack(nullptr, &empty, &driver, &mode, 5), 0) << "a driver without modes";
}

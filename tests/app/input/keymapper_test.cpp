/*
 * Checks how key bindings for three devices (1 keyboard, 2 mouse, 3 controller) are defaulted,
 * changed, looked up, saved and read back. The fixture points g_Manager at a manager whose system
 * folder is a per-test log folder, so the files a Keymapper saves land where the tests can
 * measure, damage or replace them. Most tests save good files, alter the bytes, load into a fresh
 * Keymapper and compare its tables entry by entry with defaults or with the saved object. Failures
 * are forced through the write limit and the queued temporary names.
 */
#include "app/input/keymapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/save_file.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/temp_tree.h"
#include "platform/win32/win32_testing.h"

namespace {

class KeymapperTest : public ::testing::Test {
protected:
    // Keymapper gets its folder from g_Manager, so this must run before a test loads or saves.
    // File() builds its paths from the same folder.
    void SetUp() override {
        std::snprintf(manager.systemFolder, sizeof(manager.systemFolder), "%s", log.folder().c_str());
        g_Manager = &manager;
    }
    // Lifts the write limit even when a failed ASSERT leaves a test early; otherwise the limit
    // would carry over into the next test.
    void TearDown() override { Win32TestFailWritesAfter(-1); }

    std::string File(const char* name) const { return log.folder() + "/" + name; }

    // The index is the device code, so a failure names the code that differs. Scales are compared
    // exactly, and n must not exceed the length of either table.
    static void ExpectSame(const KeyBinding* a, const KeyBinding* b, int n, const char* what) {
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(a[i].action, b[i].action) << what << " code " << i;
            EXPECT_EQ(a[i].scale, b[i].scale) << what << " code " << i;
        }
    }

    LogCapture log;
    MANAGER manager;
    // Takes g_Manager during construction, before SetUp redirects it. As the last member it is
    // destroyed first, while manager still exists.
    ScopedValue<MANAGER*> savedManager{g_Manager};
};

TEST_F(KeymapperTest, DefaultsWithoutFiles) {
    Keymapper k;
    ASSERT_EQ(k.LoadBindings(), 1);
    struct Entry {
        int code, action;
        float scale;
    };
    std::vector<Entry> keys = {
        {1, 113, 1},  {12, 78, 1},   {15, 32, 1},  {16, 23, 1},   {17, 1, 1},   {18, 24, -1}, {23, 32, 1},
        {29, 9, 1},   {30, 6, 1},    {31, 3, 1},   {32, 7, -1},   {38, 28, 1},  {42, 8, 1},   {44, 12, 1},
        {45, 27, 1},  {50, 31, 1},   {57, 112, 1}, {58, 26, 1},   {62, 108, 1}, {65, 37, 1},  {67, 99, 1},
        {76, 22, 1},  {88, 107, 1},  {184, 30, 1}, {199, 105, 1}, {200, 1, 1},  {201, 66, 1}, {203, 4, 1},
        {205, 5, -1}, {207, 106, 1}, {208, 3, 1},  {209, 67, 1},  {210, 90, 1}, {211, 91, 1},
    };
    // The digit row runs in step with its actions: code 2 gives action 68 and code 11 gives action
    // 77.
    for (int code = 2; code <= 11; ++code)
        keys.push_back({code, 66 + code, 1});
    // Codes missing from the list keep a value-initialised entry, so an unexpected extra default
    // fails the comparison as well.
    KeyBinding expected[256] = {};
    for (const Entry& e : keys)
        expected[e.code] = {e.action, e.scale};
    // Guards the list itself: 34 entries written out plus 10 from the loop.
    EXPECT_EQ(keys.size(), 44u);
    ExpectSame(k.keyboard, expected, 256, "keyboard");

    KeyBinding mouse[9] = {};
    mouse[1] = {29, 1};
    mouse[2] = {30, 1};  // 112 first, then replaced
    mouse[6] = {14, 1};
    mouse[7] = {25, 1};
    ExpectSame(k.mouse, mouse, 9, "mouse");

    KeyBinding pad[46] = {};
    pad[1] = {27, 1};
    pad[2] = {31, 1};
    pad[3] = {2, 1};
    pad[4] = {8, 1};
    pad[5] = {112, 1};
    pad[6] = {29, 1};
    pad[34] = {14, 1};
    pad[35] = {17, 1};
    pad[40] = {17, 1};
    ExpectSame(k.joystick, pad, 46, "controller");
}

TEST_F(KeymapperTest, FilesRoundTripAndHaveTheirSizes) {
    Keymapper a;
    a.SetAllDefaults();
    // Codes 8 and 45 are the last entries of their tables, so a save that stops one entry early
    // shows up. The scales are exact in binary and must come back unchanged.
    a.Bind(1, 57, 5, 0.25f, 0);
    a.Bind(2, 8, 40, -2.5f, 1);
    a.Bind(3, 45, 7, 1.5f, 0);
    ASSERT_EQ(a.SaveAll(), 1);
    // Each file is a 4-byte version and then 8 bytes per code, an int action and a float scale: 4
    // + 256 * 8 = 2052, 4 + 9 * 8 = 76, 4 + 46 * 8 = 372.
    EXPECT_EQ(std::filesystem::file_size(File("Key.dat")), 2052u);
    EXPECT_EQ(std::filesystem::file_size(File("Mouse.dat")), 76u);
    EXPECT_EQ(std::filesystem::file_size(File("Joy.dat")), 372u);
    auto bytes = ReadBytes(File("Mouse.dat"));
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
              (std::vector<unsigned char>{0x9D, 0x11, 0x8D, 0x3F}))
        << "version 1.1021, little-endian";
    // Code 1 starts at 4 + 1 * 8 = 12, with its action in bytes 12 to 15 and its scale in 16 to
    // 19.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 12, bytes.begin() + 20),
              (std::vector<unsigned char>{29, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}))
        << "mouse code 1: action 29, scale 1.0";

    Keymapper b;
    ASSERT_EQ(b.LoadAll(), 1);
    ExpectSame(b.keyboard, a.keyboard, 256, "keyboard");
    ExpectSame(b.mouse, a.mouse, 9, "mouse");
    ExpectSame(b.joystick, a.joystick, 46, "controller");
}

TEST_F(KeymapperTest, ShortOrForeignFilesFallBackToDefaultsPerDevice) {
    Keymapper saved;
    saved.SetAllDefaults();
    saved.Bind(1, 30, 200, 1.0f, 0);
    saved.Bind(3, 7, 201, 1.0f, 0);
    ASSERT_EQ(saved.SaveAll(), 1);
    // A Mouse.dat of 40 bytes: the mouse table becomes the default, the others are read.
    auto mouseBytes = ReadBytes(File("Mouse.dat"));
    // 40 bytes hold the version and four and a half entries. Byte 12 is the action of code 1, so a
    // loader that kept the part it could read would show 99 there instead of the default 29.
    mouseBytes.resize(40);
    mouseBytes[12] = 99;  // a changed first entry that must not survive
    WriteBytes(File("Mouse.dat"), mouseBytes);

    Keymapper defaults;
    defaults.SetAllDefaults();
    Keymapper k;
    ASSERT_EQ(k.LoadBindings(), 1);
    ExpectSame(k.mouse, defaults.mouse, 9, "mouse");
    EXPECT_EQ(k.keyboard[30].action, 200);
    EXPECT_EQ(k.joystick[7].action, 201);

    // Version 1.1 in Key.dat: keyboard defaults.
    auto keyBytes = ReadBytes(File("Key.dat"));
    const unsigned char v11[4] = {0xCD, 0xCC, 0x8C, 0x3F};
    std::memcpy(keyBytes.data(), v11, 4);
    WriteBytes(File("Key.dat"), keyBytes);
    // Bytes after the table are ignored.
    auto joyBytes = ReadBytes(File("Joy.dat"));
    joyBytes.push_back(0xEE);
    WriteBytes(File("Joy.dat"), joyBytes);
    Keymapper k2;
    ASSERT_EQ(k2.LoadAll(), 1);
    // Only the keyboard defaults are set here, because Joy.dat is still readable and the
    // controller defaults are therefore not applied.
    Keymapper keyDefaults;
    keyDefaults.SetDefaults(1);
    ExpectSame(k2.keyboard, keyDefaults.keyboard, 256, "keyboard");
    EXPECT_EQ(k2.keyboard[184].action, 0) << "Right Alt comes only with the controller defaults";
    EXPECT_EQ(k2.joystick[7].action, 201);

    // An empty Joy.dat gives the controller defaults, which also bind Right Alt.
    WriteBytes(File("Joy.dat"), {});
    // Puts action 0 on code 184 in a Key.dat that is valid again, so the 30 expected below can
    // come only from the controller defaults, which must win over the value read from the file.
    saved.Bind(1, 184, 0, 1.0f, 1);
    ASSERT_EQ(saved.Save(1), 1);
    Keymapper k3;
    k3.LoadAll();
    EXPECT_EQ(k3.keyboard[184].action, 30) << "Right Alt comes with the controller defaults";
}

TEST_F(KeymapperTest, FailedSaveReportsZeroAndKeepsTheTablesAndTheFile) {
    Keymapper k;
    k.SetAllDefaults();
    // The file gets action 3 on code 57 while the defaults put 112 there, so the later checks can
    // tell the saved table from the one in memory.
    k.Bind(1, 57, 3, 1.0f, 0);
    ASSERT_EQ(k.Save(1), 1);
    const auto before = ReadBytes(File("Key.dat"));
    k.SetAllDefaults();
    // The limit lets the 4-byte version through but not the 2048-byte table. It stays on for
    // SaveAll too.
    Win32TestFailWritesAfter(100);
    EXPECT_EQ(k.Save(1), 0) << "the table write was short";
    EXPECT_EQ(k.SaveAll(), 0);
    EXPECT_EQ(k.keyboard[57].action, 112);
    Win32TestFailWritesAfter(-1);
    EXPECT_EQ(ReadBytes(File("Key.dat")), before) << "the previous binding file is kept whole";
    // Key.dat is one of the two entries. A leftover temporary, or a Mouse.dat or Joy.dat from the
    // failed SaveAll, would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(log.folder()), {}), 2) << "no temporary file is left";
    EXPECT_GE(g_ErrorCount, 2) << "each failed save is a logged error";
    Keymapper reread;
    reread.Load(1);
    EXPECT_EQ(reread.keyboard[57].action, 3) << "the last good bindings read back";
    manager.systemFolder[0] = '\0';
    std::snprintf(manager.systemFolder, sizeof(manager.systemFolder), "%s/missing", log.folder().c_str());
    EXPECT_EQ(k.Save(2), 0) << "a folder that does not exist";
}

TEST_F(KeymapperTest, DamagedFilesFallBackToDefaultsWithALoggedError) {
    Keymapper saved;
    saved.SetAllDefaults();
    saved.Bind(1, 30, 40, 1.0f, 0);
    ASSERT_EQ(saved.Save(1), 1);
    const auto good = ReadBytes(File("Key.dat"));
    // Takes the bytes by value and returns a patched copy with value stored little-endian, so good
    // stays intact for the next case.
    auto at = [](std::vector<uint8_t> b, size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            b.at(offset + size_t(i)) = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    // Starts with the valid version and table and is padded with zeros, so size is the only reason
    // to reject it. A single extra byte, as in the Joy.dat test above, is accepted.
    std::vector<uint8_t> huge = good;
    huge.resize(70000);
    // Offset 4 + 5 * 8 = 44 is the action of code 5, and 48 is its scale. The rest of the table
    // stays good, including action 40 on code 30, so one bad entry must discard the whole table:
    // code 30 has to return to its default 6.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a NaN scale", at(good, 4 + 5 * 8 + 4, 0x7FC00000u)},
        {"an infinite scale", at(good, 4 + 5 * 8 + 4, 0x7F800000u)},
        {"an action far past the table", at(good, 4 + 5 * 8, 1000000000u)},
        {"a negative action", at(good, 4 + 5 * 8, 0xFFFFFFFFu)},
        {"another version", at(good, 0, 0x3F8CCCCDu)},
        {"a short table", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"a file far too large", huge},
    };
    Keymapper defaults;
    defaults.SetDefaults(1);
    for (const auto& c : cases) {
        WriteBytes(File("Key.dat"), c.bytes);
        // Read anew for each case because the counter keeps running; each damaged file must add
        // exactly one error.
        const int errors = g_ErrorCount;
        Keymapper k;
        EXPECT_EQ(k.Load(1), 1) << c.what;
        ExpectSame(k.keyboard, defaults.keyboard, 256, c.what);
        EXPECT_EQ(g_ErrorCount, errors + 1) << c.what;
    }
    // A missing file is a first start, not an error.
    std::filesystem::remove(File("Key.dat"));
    const int errors = g_ErrorCount;
    Keymapper k;
    EXPECT_EQ(k.Load(1), 1);
    EXPECT_EQ(g_ErrorCount, errors);
}

TEST_F(KeymapperTest, SavesNeverWriteThroughALinkAndStaleTemporariesGo) {
    WriteBytes(File("victim"), {1, 2, 3});
    // A save's temporary is the file name, a dot, six letters or digits and .tmp. The next two
    // names each miss that pattern, so the clean-up in LoadBindings must leave them.
    WriteBytes(File("Mouse.dat.Ab12Cd.tmp"), {9});
    WriteBytes(File("Joy.dat.tmp"), {9});
    WriteBytes(File("Key.dat backup.tmp"), {9});
    Keymapper k;
    ASSERT_EQ(k.LoadBindings(), 1);
    EXPECT_FALSE(std::filesystem::exists(File("Mouse.dat.Ab12Cd.tmp"))) << "a save's own temporary";
    EXPECT_TRUE(std::filesystem::exists(File("Joy.dat.tmp"))) << "not a name a save makes";
    EXPECT_TRUE(std::filesystem::exists(File("Key.dat backup.tmp"))) << "the user's own file";
    // A link put where the save's temporary will be is never written through: the save
    // takes another name.
    SaveFileTestQueueLetters({"Lnk001"});
    std::filesystem::create_symlink(File("victim"), File("Key.dat.Lnk001.tmp"));
    ASSERT_EQ(k.SaveAll(), 1);
    SaveFileTestQueueLetters({});
    EXPECT_EQ(ReadBytes(File("victim")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::is_symlink(File("Key.dat.Lnk001.tmp"))) << "left as it was";
    EXPECT_EQ(ReadBytes(File("Key.dat")).size(), 2052u);
    // Had the save reused the link and renamed it into place, Key.dat itself would now be a link
    // to victim.
    EXPECT_FALSE(std::filesystem::is_symlink(File("Key.dat")));
}

TEST_F(KeymapperTest, BindUnbindFindAndMap) {
    Keymapper k;
    k.SetAllDefaults();
    // Action 1 sits on codes 17 and 200, and the lower code is found first. A result of 0 means
    // there is no such code.
    EXPECT_EQ(k.FindFirstCode(1, 1), 17) << "W";
    EXPECT_EQ(k.FindSecondCode(1, 1), 200) << "up arrow";
    EXPECT_EQ(k.FindSecondCode(1, 113), 0) << "Escape alone";
    EXPECT_EQ(k.FindFirstCode(2, 999), 0);

    MappedInput out;
    // Code 205 has scale -1, which multiplies both values: 1.0 becomes -1.0 and 0.0 becomes -0.0.
    ASSERT_EQ(k.Map(&out, 1, 205, 1.0f, 0.0f), 1);
    EXPECT_EQ(out.action, 5);
    EXPECT_EQ(out.value1, -1.0f);
    EXPECT_EQ(out.value2, -0.0f);
    // An unbound code inside the table still returns 1, with action 0; a return of 0 is for a code
    // or device that does not exist.
    ASSERT_EQ(k.Map(&out, 1, 100, 1.0f, 1.0f), 1);
    EXPECT_EQ(out.action, 0) << "unbound";
    EXPECT_EQ(k.Map(&out, 2, 9, 1.0f, 1.0f), 0) << "beyond the mouse table";
    EXPECT_EQ(k.Map(&out, 4, 1, 1.0f, 1.0f), 0) << "unknown device";

    // Action 112 is on Space; bound to another key with keepOthers 1 both stay.
    ASSERT_EQ(k.Bind(1, 28, 112, 1.0f, 1), 1);
    EXPECT_EQ(k.keyboard[57].action, 112);
    // keepOthers 0 leaves the action on this code alone; freed entries get scale 1.0.
    ASSERT_EQ(k.Bind(1, 57, 112, 1.0f, 0), 1);
    EXPECT_EQ(k.keyboard[28].action, 0);
    EXPECT_EQ(k.keyboard[28].scale, 1.0f);
    EXPECT_EQ(k.keyboard[57].action, 112);
    // Frees both 17 and 200, so not even a second code is left to find.
    ASSERT_EQ(k.UnbindAction(1, 1), 1);
    EXPECT_EQ(k.FindFirstCode(1, 1), 0);

    EXPECT_EQ(k.Bind(5, 1, 1, 1.0f, 0), 0);
    EXPECT_EQ(k.Bind(3, 46, 1, 1.0f, 0), 0) << "code beyond the table";
    EXPECT_EQ(k.UnbindAction(0, 1), 0);
    EXPECT_EQ(k.SetDefaults(4), 0);
    EXPECT_EQ(k.Load(4), 0);
    EXPECT_EQ(k.Save(4), 0);
}

TEST_F(KeymapperTest, DestructorLogsAndDoesNotSave) {
    {
        // The inner scope runs the destructor before the folder and the log are checked. Bindings
        // not saved explicitly are lost with the object.
        Keymapper k;
        k.SetAllDefaults();
    }
    EXPECT_FALSE(std::filesystem::exists(File("Key.dat")));
    auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Keymapper Destroyed");
}

}  // namespace

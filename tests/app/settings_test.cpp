/*
 * Runs the start-up handling of the log and the settings file in a folder made for each test.
 * InitLogAndIni opens the log first and then checks the settings, creating them with defaults if
 * they are absent; CheckSettingsIni does the second half alone. Results are read from the files
 * themselves, from the profile functions, and from globals such as g_IniPath and g_LoggingEnabled.
 * SystemFolder names the same folder twice: windows() for paths the game code sees, host() for
 * files the test plants or inspects.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"
#include "support/system_folder.h"

namespace {

// The created file line by line, an empty string being the blank line between sections. It is
// compared whole, so a changed order or number format of a default shows up too.
const std::vector<std::string> kCreatedSettings = {
    "[Display]",       "Driver=0",  "Mode=5",    "Windowed=0", "Detail=2",  "",          "[Player]",
    "Default=0",       "",          "[Options]", "VideosOn=1", "MusicOn=1", "SoundOn=1", "MusicVolume=0.65",
    "SoundVolume=1.0", "Gamma=1.0", "Mouse=50",
};

TEST(SettingsFile, FirstStartCreatesTheDefaultsAndTheSecondVerifiesThem) {
    SystemFolder system;
    InitLogAndIni();
    ASSERT_EQ(g_LoggingEnabled, 1);
    EXPECT_EQ(std::string(g_IniPath), system.windows() + "\\Brackwell.ini");
    EXPECT_EQ(system.Lines("Brackwell.ini"), kCreatedSettings) << "17 lines, two of them empty";
    std::vector<std::string> log = system.Lines("Brackwell.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "\\Brackwell.ini File Created With Default Settings");

    InitLogAndIni();
    log = system.Lines("Brackwell.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "\\Brackwell.ini File Verified") << "the log was truncated by the second start";
    EXPECT_EQ(system.Lines("Brackwell.ini"), kCreatedSettings) << "an existing file is left as it is";
}

TEST(SettingsFile, CreatedValuesReadBackThroughTheProfileFunctions) {
    SystemFolder system;
    ASSERT_EQ(CheckSettingsIni(), 1);

    struct IntCase {
        const char* section;
        const char* key;
        int fallback;
        int expected;
    };
    // Detail and VideosOn have fallbacks that differ from the stored values, so their results can
    // come only from the file. Depth and Foliage are not among the created lines, so they show the
    // fallback being returned.
    const IntCase ints[] = {
        {"Display", "Driver", 0, 0},  {"Display", "Mode", 5, 5},     {"Display", "Windowed", 0, 0},
        {"Display", "Detail", 1, 2},  {"Display", "Depth", 32, 32},  {"Display", "Foliage", 1, 1},
        {"Player", "Default", 0, 0},  {"Options", "MusicOn", 1, 1},  {"Options", "SoundOn", 1, 1},
        {"Options", "Mouse", 50, 50}, {"Options", "VideosOn", 0, 1},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA(c.section, c.key, c.fallback, g_IniPath)), c.expected)
            << "[" << c.section << "] " << c.key;
    }

    char text[8];
    GetPrivateProfileStringA("Options", "MusicVolume", "0.5", text, sizeof(text), g_IniPath);
    EXPECT_STREQ(text, "0.65");
    GetPrivateProfileStringA("Options", "SoundVolume", "0.5", text, sizeof(text), g_IniPath);
    EXPECT_STREQ(text, "1.0");

    // A value written by a module is read back, and the rest of the file stays.
    ASSERT_TRUE(WritePrivateProfileStringA("Display", "Detail", "0", g_IniPath));
    // The fallback 1 is neither the old value 2 nor the new 0, so a failed write and a failed read
    // would each show.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Display", "Detail", 1, g_IniPath)), 0);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Options", "Mouse", 1, g_IniPath)), 50);
    EXPECT_EQ(CheckSettingsIni(), 1) << "verified, not recreated";
    // Writing the defaults again would have put Detail back to 2.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Display", "Detail", 1, g_IniPath)), 0);
}

TEST(SettingsFile, AReadOnlyFileIsReadAndLeftAlone) {
    SystemFolder system;
    const std::string ini = system.host() + "/Brackwell.ini";
    {
        // The inner block closes the stream, so the text is on disk before the file is made
        // read-only and read.
        std::ofstream out(ini);
        out << "[Display]\nMode=3\nWindowed=1\n";
    }
    std::filesystem::permissions(ini, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // A temporary that an interrupted first-start write left behind, and a file of the
    // user's own that only looks like one.
    std::ofstream(system.host() + "/Brackwell.ini.Ab12Cd.tmp") << "[Display]\n";
    std::ofstream(system.host() + "/Brackwell.ini backup.tmp") << "[Display]\n";
    InitLogAndIni();
    const std::vector<std::string> log = system.Lines("Brackwell.log");
    ASSERT_GE(log.size(), 3u);
    // The sweep runs before the settings are checked, so its message comes first. A save's
    // temporary has six letters or digits between the dot and .tmp; the backup file has a space
    // there and stays.
    EXPECT_EQ(log[0], "Removed " + system.windows() + "\\Brackwell.ini.Ab12Cd.tmp left by an interrupted save");
    EXPECT_EQ(log[1], "\\Brackwell.ini File Verified");
    EXPECT_EQ(log[2], "\\Brackwell.ini is read-only: changes to the settings will not be saved");
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Display", "Mode", 5, g_IniPath)), 3) << "its settings apply";
    EXPECT_FALSE(WritePrivateProfileStringA("Display", "Mode", "4", g_IniPath));
    EXPECT_EQ(system.Lines("Brackwell.ini"), (std::vector<std::string>{"[Display]", "Mode=3", "Windowed=1"}));
    EXPECT_FALSE(system.Exists("Brackwell.ini.Ab12Cd.tmp")) << "stale temporaries are removed at start";
    EXPECT_TRUE(system.Exists("Brackwell.ini backup.tmp"));
}

TEST(SettingsFile, AFirstStartOnAFullDiskLeavesNoFileBehind) {
    SystemFolder system;
    // InitLogAndIni is not run here, so the log path is set by hand to give the messages of
    // CheckSettingsIni a place to go.
    std::snprintf(g_LogPath, sizeof(g_LogPath), "%s\\Brackwell.log", system.windows().c_str());
    // The default settings don't fit in the allowance of 20, so the save fails part of the way.
    // The -1 below lifts the limit again; the setting outlasts the call and would otherwise spoil
    // the later check.
    Win32TestFailWritesAfter(20);
    EXPECT_EQ(CheckSettingsIni(), 0);
    Win32TestFailWritesAfter(-1);
    // Counts the folder's entries: one means that neither a partial settings file nor a temporary
    // was left beside the log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(system.host()), {}), 1) << "only the log";
    std::vector<std::string> log = system.Lines("Brackwell.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("ERROR::SAVE:", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "\\Brackwell.ini file could not be opened- Using DefaultSettings");
    // The next start, with room on the disk, writes the defaults.
    EXPECT_EQ(CheckSettingsIni(), 1);
    EXPECT_EQ(system.Lines("Brackwell.ini"), kCreatedSettings);
}

TEST(SettingsFile, WithoutALogNothingIsCheckedAndReadsGiveDefaults) {
    SystemFolder system;
    // A folder in the log's place: the log cannot be created (even with full rights).
    std::filesystem::create_directory(system.host() + "/Brackwell.log");
    ::testing::internal::CaptureStderr();
    InitLogAndIni();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be created"), std::string::npos)
        << "said on standard error, the only place left";
    EXPECT_EQ(g_LoggingEnabled, 0);
    EXPECT_STREQ(g_IniPath, "");
    EXPECT_FALSE(system.Exists("Brackwell.ini")) << "the settings file is not created";
    // With an empty path there is no file to read, so the caller's fallback comes back.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Display", "Mode", 5, g_IniPath)), 5);
    Log("nothing %d", 1);
    LogError("nothing");
    EXPECT_EQ(g_ErrorCount, 0) << "errors are counted only when written";
}

TEST(SettingsFileDeathTest, ASettingsFileThatCannotBeOpenedOrCreatedEndsTheProcess) {
    // The forked child writes into this test's folder, which the parent then reads.
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    // The fast style forks and carries on from this point, so the child shares the folder made
    // below. The threadsafe style would run the test again from its start in the child, with a
    // folder of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    SystemFolder system;
    // A folder in the settings file's place can be neither opened nor created.
    std::filesystem::create_directory(system.host() + "/Brackwell.ini");
    // Said on standard error too: the window does not exist yet.
    EXPECT_EXIT(InitLogAndIni(), ::testing::ExitedWithCode(255), "Could not Initialize INI File");
    // The child has ended by now, but its log is still in the shared folder: first the failed
    // open, then the error that ended the process.
    EXPECT_EQ(system.Lines("Brackwell.log"),
              (std::vector<std::string>{"\\Brackwell.ini file could not be opened- Using DefaultSettings",
                                        "ERROR::Could not Initialize INI File"}));
    // The flag is global to the test program, so later death tests would otherwise inherit this
    // style.
    GTEST_FLAG_SET(death_test_style, savedStyle);
}

}  // namespace

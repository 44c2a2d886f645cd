#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "platform/win32/win32.h"
#include "support/system_folder.h"

namespace {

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
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Display", "Detail", 1, g_IniPath)), 0);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Options", "Mouse", 1, g_IniPath)), 50);
    EXPECT_EQ(CheckSettingsIni(), 1) << "verified, not recreated";
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Display", "Detail", 1, g_IniPath)), 0);
}

TEST(SettingsFile, WithoutALogNothingIsCheckedAndReadsGiveDefaults) {
    SystemFolder system;
    // A folder in the log's place: the log cannot be created (even with full rights).
    std::filesystem::create_directory(system.host() + "/Brackwell.log");
    InitLogAndIni();
    EXPECT_EQ(g_LoggingEnabled, 0);
    EXPECT_STREQ(g_IniPath, "");
    EXPECT_FALSE(system.Exists("Brackwell.ini")) << "the settings file is not created";
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Display", "Mode", 5, g_IniPath)), 5);
    Log("nothing %d", 1);
    LogError("nothing");
    EXPECT_EQ(g_ErrorCount, 0) << "errors are counted only when written";
}

TEST(SettingsFileDeathTest, ASettingsFileThatCannotBeOpenedOrCreatedEndsTheProcess) {
    // The forked child writes into this test's folder, which the parent then reads.
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    SystemFolder system;
    // A folder in the settings file's place can be neither opened nor created.
    std::filesystem::create_directory(system.host() + "/Brackwell.ini");
    EXPECT_EXIT(InitLogAndIni(), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(system.Lines("Brackwell.log"),
              (std::vector<std::string>{"\\Brackwell.ini file could not be opened- Using DefaultSettings",
                                        "ERROR::Could not Initialize INI File"}));
    GTEST_FLAG_SET(death_test_style, savedStyle);
}

}  // namespace

/*
 * Checks how Windows paths become host paths: separators, drive letters, "." and "..", and names
 * whose case differs from the disk. Win32TranslatePath is tested directly with a table, then
 * through the calls that depend on it, such as CreateFileA, the directory functions and
 * win32_fopen. Relative paths start from the process's current directory, so the tests that use
 * them first move into their own temporary tree.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/win32/win32.h"
#include "support/temp_tree.h"

namespace {

// One table for the translation: Windows-shaped input (with "<root>" for the test's
// folder in Windows form), the host path expected relative to the host root folder
// ("" = the root itself), or "!" when the path cannot be translated.
struct PathCase {
    const char* input;
    const char* expected;
    const char* why;
};

TEST(Win32Path, TranslationTable) {
    TempTree t;
    // The data tree is made with one case; the game spells names another way.
    t.WriteFile("Data/Textures/Fonts/Carrot.bmp", "x");
    t.WriteFile("Data/Sounds/MoonShine/a.wav", "x");
    t.MakeDir("System");
    // The relative rows start here: "..\Data\Textures" climbs from System to the root and then
    // descends to /Data/Textures.
    ASSERT_EQ(chdir((t.host() + "/System").c_str()), 0);

    const PathCase cases[] = {
        {"<root>\\Data\\Textures\\Fonts\\Carrot.bmp", "/Data/Textures/Fonts/Carrot.bmp", "exact case, backslashes"},
        {"<root>/Data/Textures/Fonts/Carrot.bmp", "/Data/Textures/Fonts/Carrot.bmp", "forward slashes"},
        {"<root>\\DATA\\textures\\FONTS\\carrot.BMP", "/Data/Textures/Fonts/Carrot.bmp", "wrong case everywhere"},
        {"<root>\\Data\\Sounds\\Moonshine\\A.WAV", "/Data/Sounds/MoonShine/a.wav", "folder spelt two ways"},
        {"..\\Data\\Textures", "/Data/Textures", "relative with .. from the current folder"},
        {"C:..\\data", "/Data", "drive-relative: against the current folder"},
        {"c:..\\data\\.\\textures\\", "/Data/Textures", "lower-case drive, '.', trailing separator"},
        {"<root>\\System\\..\\Data\\Nowhere\\..\\Sounds", "/Data/Sounds", "'..' folded before the lookup"},
        {"<root>\\Data\\New.ini", "/Data/New.ini", "missing last component kept as written"},
        {"<root>\\data\\Missing\\Deeper\\f.txt", "/Data/Missing/Deeper/f.txt", "missing folders kept as written"},
        {"Brackwell.ini", "/System/Brackwell.ini", "bare name in the current folder"},
        {"", "!", "empty path"},
        {"D:\\Data", "!", "only drive C exists"},
    };
    for (const PathCase& c : cases) {
        std::string in = c.input;
        size_t at = in.find("<root>");
        // 6 is the length of "<root>". Rows without the marker, such as the bare name or the D:
        // path, go in unchanged.
        if (at != std::string::npos) in.replace(at, 6, t.win());
        std::string got = Win32TranslatePath(in.c_str());
        // A path that cannot be translated gives an empty string, so "!" turns into "" here; an
        // expected "" would mean the root folder instead.
        std::string want = std::string(c.expected) == "!" ? "" : t.host() + c.expected;
        EXPECT_EQ(got, want) << c.why << " (" << c.input << ")";
    }
}

// Needs a host file system that tells case apart, since the three names differ in nothing else.
TEST(Win32Path, CaseChoiceIsDeterministic) {
    TempTree t;
    t.WriteFile("dup/readme.TXT", "upper");
    t.WriteFile("dup/README.txt", "lower");
    t.WriteFile("dup/Readme.txt", "mixed");
    // Exact spelling wins; otherwise the byte-wise smallest of the names.
    EXPECT_EQ(Win32TranslatePath((t.win() + "\\dup\\Readme.txt").c_str()), t.host() + "/dup/Readme.txt");
    // None of the three files is spelt exactly this way. Upper-case letters have smaller byte
    // values than lower-case ones, so README.txt sorts before Readme.txt and readme.TXT and is
    // chosen.
    EXPECT_EQ(Win32TranslatePath((t.win() + "\\dup\\readme.txt").c_str()), t.host() + "/dup/README.txt");
}

TEST(Win32Path, MissingComponentFailsCleanly) {
    TempTree t;
    t.WriteFile("Data/a.txt", "x");
    std::string missingFile = t.win() + "\\Data\\b.txt";
    std::string missingFolder = t.win() + "\\Nope\\b.txt";
    // A missing file in an existing folder and a missing folder give different errors; the second
    // also holds when the open could have created the file.
    EXPECT_EQ(GetFileAttributesA(missingFile.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateFileA(missingFolder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CreateFileA(missingFolder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "no folder is created implicitly";
    EXPECT_FALSE(SetCurrentDirectoryA((t.win() + "\\Nope").c_str()));
    EXPECT_EQ(win32_fopen(missingFolder.c_str(), "r"), nullptr);
    EXPECT_EQ(win32_fopen("", "r"), nullptr);
}

TEST(Win32Path, CurrentDirectoryInDriveForm) {
    TempTree t;
    t.MakeDir("Game/System");
    ASSERT_TRUE(SetCurrentDirectoryA((t.win() + "\\GAME\\system").c_str()));
    char buf[1024];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    std::string want = t.win() + "\\Game\\System";
    EXPECT_EQ(std::string(buf), want) << "drive letter, backslashes, the case on disk";
    // On success the count leaves out the terminator; the call with the small buffer below returns
    // one more, because it reports the space needed.
    EXPECT_EQ(n, want.size());

    // Too small: the required size including the terminator, buffer untouched.
    char small[8] = "keep";
    EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), want.size() + 1);
    EXPECT_STREQ(small, "keep");

    ASSERT_TRUE(SetCurrentDirectoryA(".."));
    GetCurrentDirectoryA(sizeof buf, buf);
    EXPECT_EQ(std::string(buf), t.win() + "\\Game");

    // Save folder created on first run, through its Windows path.
    EXPECT_FALSE(SetCurrentDirectoryA("Save"));
    EXPECT_TRUE(CreateDirectoryA((std::string(buf) + "\\Save").c_str(), nullptr));
    // Differs from the new folder only in case, so it has to count as the same name and not create
    // a second folder beside it.
    EXPECT_FALSE(CreateDirectoryA((std::string(buf) + "\\SAVE").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(SetCurrentDirectoryA("save"));
}

TEST(Win32Path, FopenTranslatesAndAcceptsTextMode) {
    TempTree t;
    t.WriteFile("System/Brackwell.ini", "[Display]\n");
    // "r+" needs an existing file, so this open succeeds only if the wrongly cased path leads to
    // Brackwell.ini.
    FILE* f = win32_fopen((t.win() + "\\system\\BRACKWELL.INI").c_str(), "r+");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The "t" is a Windows addition to the mode. It is accepted, but the line end is not expanded:
    // the file holds "x\n" and not "x\r\n".
    f = win32_fopen((t.win() + "\\System\\Camera.ini").c_str(), "wt");
    ASSERT_NE(f, nullptr);
    fputs("x\n", f);
    fclose(f);
    EXPECT_EQ(t.ReadFile("System/Camera.ini"), "x\n");
}

TEST(Win32Path, Drives) {
    // Bit 0 stands for drive A, so bit 2, with the value 4, reports C as the only drive.
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
    EXPECT_EQ(GetDriveTypeA("C:\\"), (UINT)DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("c:"), (UINT)DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("D:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("B:\\"), (UINT)DRIVE_NO_ROOT_DIR);
}

}  // namespace

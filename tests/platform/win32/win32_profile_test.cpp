/*
 * Checks the Win32 calls that read and write .ini files: lookup rules, truncation, edits that
 * leave the rest of the file alone, batches and the reuse of parsed files. Most tests write a file
 * through the host side, act on it through its Windows path and compare the resulting bytes, so
 * line ends and spacing count as well as values. Writes replace the whole file by a rename, and
 * Win32TestFailProfileWriteBeforeRename stops them just before that step. This hook stays on until
 * it is switched off, so each use is followed by a call that clears it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <string>

#include "platform/win32/win32.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_testing.h"
#include "support/temp_tree.h"

namespace {

// Fills the buffer with 'X' first, so a result without a terminator shows up as trailing X
// characters, and strnlen keeps the scan inside the buffer. size must not exceed 256, the buffer's
// real length.
std::string Get(const char* section, const char* key, const char* def, const std::string& file, DWORD size = 256,
                DWORD* count = nullptr) {
    char buf[256];
    memset(buf, 'X', sizeof buf);
    DWORD n = GetPrivateProfileStringA(section, key, def, buf, size, file.c_str());
    if (count) *count = n;
    return std::string(buf, strnlen(buf, sizeof buf));
}

// The odd lines are deliberate: blanks around a key and its value, a value followed by letters, an
// empty value, matched and unmatched quotes, signs, and a value without digits. Each backs a check
// in ReadsWithWindowsRules.
const char* kSettings =
    "; settings\r\n"
    "[Display]\r\n"
    "Windowed=0\r\n"
    "  Mode = 5  \r\n"
    "Depth=24bit\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Options]\r\n"
    "SoundVolume=\"0.7500\"\r\n"
    "Quoted='a b'\r\n"
    "Half=\"open\r\n"
    "Negative=-12\r\n"
    "Mouse=+50x\r\n"
    "Words=abc\r\n";

TEST(Win32Profile, ReadsWithWindowsRules) {
    TempTree t;
    t.WriteFile("System/Brackwell.ini", kSettings);
    // Spelt in another case than on disk, so the reads below also depend on the path lookup.
    std::string ini = t.win() + "\\SYSTEM\\brackwell.ini";

    struct Case {
        const char *section, *key, *def, *expected, *why;
    } cases[] = {
        {"Display", "Mode", "x", "5", "value trimmed, key trimmed"},
        {"DISPLAY", "mode", "x", "5", "section and key case-insensitive"},
        {"Options", "SoundVolume", "0.5", "0.7500", "surrounding double quotes stripped"},
        {"Options", "Quoted", "", "a b", "single quotes stripped"},
        {"Options", "Half", "", "\"open", "an unmatched quote stays"},
        {"Display", "Empty", "dflt", "", "a present empty value is not the default"},
        {"Display", "Foliage", "1", "1", "missing key gives the default"},
        {"Sound", "SoundOn", "1", "1", "missing section gives the default"},
        {"Display", "Foliage", "0.0f  ", "0.0f", "trailing blanks of the default removed"},
        {"Display", "Foliage", nullptr, "", "NULL default is empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.def, ini), c.expected) << c.why;

    EXPECT_EQ(Get("Options", "SoundVolume", "0.5", t.win() + "\\System\\Missing.ini"), "0.5") << "missing file";
    // An empty path names no file, so the default comes back, just as for a missing file.
    EXPECT_EQ(Get("Options", "SoundVolume", "0.5", ""), "0.5") << "empty path gives the default";

    EXPECT_EQ(GetPrivateProfileIntA("Display", "Mode", 9, ini.c_str()), 5u);
    EXPECT_EQ(GetPrivateProfileIntA("Display", "Depth", 32, ini.c_str()), 24u) << "leading integer";
    // The function returns an unsigned value, so -12 arrives as its 32-bit pattern and needs the
    // cast to compare.
    EXPECT_EQ((INT)GetPrivateProfileIntA("Options", "Negative", 0, ini.c_str()), -12);
    EXPECT_EQ(GetPrivateProfileIntA("Options", "Mouse", 0, ini.c_str()), 50u);
    // A present value without digits gives 0, while an empty or missing one gives the default; the
    // default of 7 keeps the two outcomes apart.
    EXPECT_EQ(GetPrivateProfileIntA("Options", "Words", 7, ini.c_str()), 0u) << "no digits gives 0";
    EXPECT_EQ(GetPrivateProfileIntA("Display", "Empty", 7, ini.c_str()), 7u) << "empty value gives the default";
    EXPECT_EQ(GetPrivateProfileIntA("Display", "Missing", 50, ini.c_str()), 50u);
    EXPECT_EQ(GetPrivateProfileIntA("Display", "Mode", 5, ""), 5u);

    // Numbers past the 32-bit range are no value: the default stands.
    t.WriteFile("big.ini", "[D]\nHuge=99999999999\nMax=4294967295\nLow=-2147483648\nBelow=-2147483649\n");
    std::string big = t.win() + "\\big.ini";
    // Accepted numbers run from -2147483648 to 4294967295. The upper end has all 32 bits set and
    // so reads as -1 when signed, and one step below the lower end already gives the default.
    EXPECT_EQ(GetPrivateProfileIntA("D", "Huge", 5, big.c_str()), 5u);
    EXPECT_EQ((INT)GetPrivateProfileIntA("D", "Max", 5, big.c_str()), -1);
    EXPECT_EQ((INT)GetPrivateProfileIntA("D", "Low", 5, big.c_str()), INT32_MIN);
    EXPECT_EQ(GetPrivateProfileIntA("D", "Below", 5, big.c_str()), 5u);

    EXPECT_EQ(t.ReadFile("System/Brackwell.ini"), kSettings) << "reads never change the file";
}

TEST(Win32Profile, TruncationAndCounts) {
    TempTree t;
    t.WriteFile("f.ini", "[Font0]\nFile=LongFontName.met\n[Font1]\nFile=ab\n");
    std::string ini = t.win() + "\\f.ini";
    DWORD n = 0;
    // Of "LongFontName.met" a buffer of 8 keeps 7 characters plus the terminator.
    EXPECT_EQ(Get("Font0", "File", "", ini, 8, &n), "LongFon") << "cut to size - 1";
    EXPECT_EQ(n, 7u) << "count is size - 1 when cut";
    EXPECT_EQ(Get("Font1", "File", "", ini, 8, &n), "ab");
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Get("Font2", "File", "0123456789", ini, 4, &n), "012") << "default cut too";
    EXPECT_EQ(n, 3u);

    // Section and key lists: each name terminated, an extra terminator at the end.
    char buf[64];
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, ini.c_str());
    // "Font0" and "Font1" with a terminator each make 2 x 6 = 12. The extra terminator is not
    // counted, so the comparison below takes n + 1 characters.
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(std::string(buf, n + 1), std::string("Font0\0Font1\0\0", 13));
    // With 8 bytes the list keeps 6 characters, which is exactly "Font0" and its terminator; the
    // last two bytes are the closing terminators.
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, 8, ini.c_str());
    EXPECT_EQ(n, 6u) << "a cut list counts size - 2";
    EXPECT_EQ(std::string(buf, 8), std::string("Font0\0\0\0", 8)) << "size - 2 characters, two terminators";
    // With a section but no key name the call lists that section's keys, here the single name
    // File.
    n = GetPrivateProfileStringA("font1", nullptr, "", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("File\0\0", 6));
}

TEST(Win32Profile, WriteCreatesReplacesAndKeepsTheRest) {
    TempTree t;
    std::string ini = t.win() + "\\Game.ini";
    // Creates the file, the section and the key.
    ASSERT_TRUE(WritePrivateProfileStringA("Display", "Detail", "2", ini.c_str()));
    // A file made from nothing gets plain "\n" line ends and no blank line before its first
    // section.
    EXPECT_EQ(t.ReadFile("Game.ini"), "[Display]\nDetail=2\n");

    // CRLF file with comments, other sections and odd spacing: only the value changes.
    t.WriteFile("Level.dat",
                "; level\r\n[General]\r\nClip = 300 \r\n; keep me\r\nYSampleNumber=3\r\n\r\n[Fog]\r\nOn=1");
    std::string level = t.win() + "\\LEVEL.DAT";
    // Section and key match without regard to case, but the file keeps its own spelling.
    // Everything up to the '=' stays and all after it is replaced, so "Clip = 300 " becomes "Clip
    // =450".
    ASSERT_TRUE(WritePrivateProfileStringA("general", "CLIP", "450", level.c_str()));
    EXPECT_EQ(t.ReadFile("Level.dat"),
              "; level\r\n[General]\r\nClip =450\r\n; keep me\r\nYSampleNumber=3\r\n\r\n[Fog]\r\nOn=1");
    // A new key goes after the section's last line, before the blank line.
    ASSERT_TRUE(WritePrivateProfileStringA("General", "Cloud Speed", "0.2f", level.c_str()));
    // A new key in the last section, whose last line had no line end.
    ASSERT_TRUE(WritePrivateProfileStringA("Fog", "FogDensity", "0.5", level.c_str()));
    // A new section at the end.
    ASSERT_TRUE(WritePrivateProfileStringA("Map", "MapWidthX", "2560.0", level.c_str()));
    // On=1 first gains the line end it lacked, so that FogDensity starts on its own line, and the
    // new section is set off by a blank line. The added lines use "\r\n" like the rest of the
    // file.
    EXPECT_EQ(t.ReadFile("Level.dat"),
              "; level\r\n[General]\r\nClip =450\r\n; keep me\r\nYSampleNumber=3\r\nCloud Speed=0.2f\r\n\r\n"
              "[Fog]\r\nOn=1\r\nFogDensity=0.5\r\n\r\n[Map]\r\nMapWidthX=2560.0\r\n");
    EXPECT_EQ(Get("Map", "mapwidthx", "", level), "2560.0");

    // NULL value deletes a key, NULL key a section.
    ASSERT_TRUE(WritePrivateProfileStringA("General", "YSampleNumber", nullptr, level.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Fog", nullptr, nullptr, level.c_str()));
    EXPECT_EQ(Get("General", "YSampleNumber", "gone", level), "gone");
    EXPECT_EQ(Get("Fog", "On", "gone", level), "gone");
    // A key next to the deleted one keeps its value, so the deletion took out only its own line.
    EXPECT_EQ(Get("General", "Clip", "", level), "450");

    // Writes with an empty path or into a missing folder fail and create nothing.
    EXPECT_FALSE(WritePrivateProfileStringA("Options", "Mouse", "50", ""));
    EXPECT_FALSE(WritePrivateProfileStringA("Options", "Mouse", "50", (t.win() + "\\No\\x.ini").c_str()));
    EXPECT_FALSE(t.Exists("No"));
}

TEST(Win32Profile, InterruptedWriteLeavesThePreviousFileWhole) {
    TempTree t;
    const std::string before = "[Options]\nMouse=50\nSoundVolume=0.5000\n";
    t.WriteFile("System/Brackwell.ini", before);
    std::string ini = t.win() + "\\System\\Brackwell.ini";
    // From here a write gets as far as its temporary file and then fails, as if the program had
    // stopped before the rename.
    Win32TestFailProfileWriteBeforeRename(true);
    EXPECT_FALSE(WritePrivateProfileStringA("Options", "Mouse", "75", ini.c_str()));
    Win32TestFailProfileWriteBeforeRename(false);
    EXPECT_EQ(t.ReadFile("System/Brackwell.ini"), before);
    // No temporary file is left behind.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((t.win() + "\\System\\*").c_str(), &fd);
    // Counts the entries whose name does not begin with a dot, which leaves out "." and "..", so
    // only Brackwell.ini should remain.
    int files = 0;
    do
        files += fd.cFileName[0] != '.';
    while (FindNextFileA(h, &fd));
    FindClose(h);
    EXPECT_EQ(files, 1);
    // The same write succeeds once the hook is off, so the earlier failure left nothing behind
    // that blocks a retry.
    EXPECT_TRUE(WritePrivateProfileStringA("Options", "Mouse", "75", ini.c_str()));
    EXPECT_EQ(t.ReadFile("System/Brackwell.ini"), "[Options]\nMouse=75\nSoundVolume=0.5000\n");
}

TEST(Win32Profile, WriteFollowsLinksAndRefusesReadOnlyFiles) {
    TempTree t;
    t.WriteFile("real/Brackwell.ini", "[Options]\nMouse=50\n");
    ASSERT_EQ(symlink((t.host() + "/real/Brackwell.ini").c_str(), (t.host() + "/link.ini").c_str()), 0);
    // Renaming a new file onto the link's own name would replace the link, so the write has to
    // find the link's target first and replace that.
    ASSERT_TRUE(WritePrivateProfileStringA("Options", "Mouse", "60", (t.win() + "\\link.ini").c_str()));
    EXPECT_EQ(t.ReadFile("real/Brackwell.ini"), "[Options]\nMouse=60\n") << "the linked file is updated";
    struct stat st;
    // lstat describes the link itself; stat would follow it and report the regular file.
    ASSERT_EQ(lstat((t.host() + "/link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";

    ASSERT_EQ(chmod((t.host() + "/real/Brackwell.ini").c_str(), 0444), 0);
    // A rename asks for write permission on the folder, not on the file it replaces, so a
    // read-only file has to be refused by an explicit check.
    EXPECT_FALSE(WritePrivateProfileStringA("Options", "Mouse", "70", (t.win() + "\\real\\Brackwell.ini").c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(t.ReadFile("real/Brackwell.ini"), "[Options]\nMouse=60\n");
}

TEST(Win32Profile, ALoneCarriageReturnEndsALine) {
    TempTree t;
    // Three kinds of line end in one file: "\r", "\r\n" and "\n". Were the lone "\r" not a line
    // end, Mode would be part of the section line and never be found.
    t.WriteFile("cr.ini", "[Display]\rMode=5\r\nDriver=1\n");
    std::string ini = t.win() + "\\cr.ini";
    EXPECT_EQ(Get("Display", "Mode", "x", ini), "5");
    EXPECT_EQ(Get("Display", "Driver", "x", ini), "1");
    // Writes land in the section and read back; new lines take the file's "\r\n".
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WritePrivateProfileStringA("Display", "Mode", "7", ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Options", "Mouse", "40", ini.c_str()));
    }
    EXPECT_EQ(Get("Display", "Mode", "x", ini), "7");
    EXPECT_EQ(Get("Options", "Mouse", "x", ini), "40");
    // Existing line ends stay as they were, even the mixed ones. Only the added blank line,
    // section and key use "\r\n".
    EXPECT_EQ(t.ReadFile("cr.ini"), "[Display]\rMode=7\r\nDriver=1\n\r\n[Options]\r\nMouse=40\r\n");

    // A file of lone carriage returns only: new lines end in "\n".
    t.WriteFile("mac.ini", "[A]\rX=1\r");
    std::string mac = t.win() + "\\mac.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("A", "Y", "2", mac.c_str()));
    EXPECT_EQ(Get("A", "X", "", mac), "1");
    EXPECT_EQ(Get("A", "Y", "", mac), "2");
    // The old lines keep their "\r"; only the added Y=2 ends in "\n".
    EXPECT_EQ(t.ReadFile("mac.ini"), "[A]\rX=1\rY=2\n");
}

TEST(Win32Profile, SpecialAndOversizedFilesAreNotRead) {
    TempTree t;
    // Opening a pipe for reading normally waits for a writer, so code that opened it without
    // looking at its type first could hang the test.
    ASSERT_EQ(mkfifo((t.host() + "/fifo.ini").c_str(), 0600), 0);
    // Just past the limit, with the key near the start.
    t.WriteFile("huge.ini", "[Display]\nMode=5\n" + std::string(2u << 20, ';'));
    for (const std::string& ini : {t.win() + "\\fifo.ini", std::string("C:\\dev\\zero"), t.win() + "\\huge.ini"}) {
        // In huge.ini the key stands in the first 17 bytes, so reading only the front of the file
        // would find 5. The default shows that an oversized file is refused as a whole.
        EXPECT_EQ(Get("Display", "Mode", "dflt", ini), "dflt") << ini;
        EXPECT_FALSE(WritePrivateProfileStringA("Display", "Mode", "6", ini.c_str())) << ini;
    }
    // 17 is the length of "[Display]\nMode=5\n" and 2u << 20 is 2097152, the number of ';'
    // characters after it.
    EXPECT_EQ(t.ReadFile("huge.ini").size(), 17 + (2u << 20)) << "left as it was";
}

}  // namespace

// A batch holds the writes to its file in memory, shows them to reads of the same file
// (through another spelling or a link), and replaces the file once when it closes.
TEST(Win32Profile, BatchWritesTheFileOnceAndReadsSeePendingValues) {
    TempTree t;
    t.WriteFile("real/Tune.dat", "; tuning\r\n[Weapon0]\r\nDamage=2.9\r\n");
    ASSERT_EQ(symlink((t.host() + "/real/Tune.dat").c_str(), (t.host() + "/link.dat").c_str()), 0);
    std::string ini = t.win() + "\\real\\Tune.dat";
    std::string viaLink = t.win() + "\\LINK.DAT";
    std::string other = t.win() + "\\Other.ini";
    {
        Win32ProfileBatch batch(ini.c_str());
        ASSERT_TRUE(WritePrivateProfileStringA("Weapon0", "Damage", "3.00", ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Weapon1", "Name", "Rifle", viaLink.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Options", "Mouse", "5", other.c_str()));
        // ReadFile looks at the disk from the host side and so sees the old bytes, while Get goes
        // through the profile functions and sees the pending values.
        EXPECT_EQ(t.ReadFile("real/Tune.dat"), "; tuning\r\n[Weapon0]\r\nDamage=2.9\r\n") << "nothing written yet";
        EXPECT_EQ(t.ReadFile("Other.ini"), "[Options]\nMouse=5\n") << "another file is written at once";
        EXPECT_EQ(Get("Weapon0", "Damage", "", ini), "3.00");
        EXPECT_EQ(Get("weapon1", "name", "", viaLink), "Rifle");
        // The section exists only in the pending lines, so the deletion has to work on those and
        // not on the file.
        ASSERT_TRUE(WritePrivateProfileStringA("Weapon1", nullptr, nullptr, ini.c_str()));
        {
            // A nested batch of the same file shares the pending lines.
            Win32ProfileBatch inner(viaLink.c_str());
            ASSERT_TRUE(WritePrivateProfileStringA("Weapon0", "Force", "4", ini.c_str()));
        }
        // Closing the inner batch writes nothing; its change waits for the outer one.
        EXPECT_EQ(t.ReadFile("real/Tune.dat"), "; tuning\r\n[Weapon0]\r\nDamage=2.9\r\n");
    }
    // The blank line at the end was added to set off [Weapon1] and stayed when that section was
    // deleted. Force was added before it, directly after the section's last key.
    EXPECT_EQ(t.ReadFile("real/Tune.dat"), "; tuning\r\n[Weapon0]\r\nDamage=3.00\r\nForce=4\r\n\r\n");
    struct stat st;
    ASSERT_EQ(lstat((t.host() + "/link.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A new file is created at the end; a failed replace keeps the old file and is reported.
    {
        Win32ProfileBatch batch((t.win() + "\\New.dat").c_str());
        ASSERT_TRUE(WritePrivateProfileStringA("General", "Clip", "300", (t.win() + "\\New.dat").c_str()));
        EXPECT_FALSE(t.Exists("New.dat"));
    }
    EXPECT_EQ(t.ReadFile("New.dat"), "[General]\nClip=300\n");
    {
        Win32ProfileBatch batch(ini.c_str());
        ASSERT_TRUE(WritePrivateProfileStringA("Weapon0", "Force", "9", ini.c_str()));
        // Set after the pending write, which only changes memory; the failure is meant for the
        // replace that Commit performs.
        Win32TestFailProfileWriteBeforeRename(true);
        // Commit replaces the file at once and returns the result, which a caller cannot get from
        // the closing brace. The hook is off again when the batch closes, yet the file stays old,
        // so a failed Commit is not repeated at the end of the scope.
        EXPECT_FALSE(batch.Commit());
        Win32TestFailProfileWriteBeforeRename(false);
    }
    EXPECT_EQ(t.ReadFile("real/Tune.dat"), "; tuning\r\n[Weapon0]\r\nDamage=3.00\r\nForce=4\r\n\r\n");

    // A read-only file is refused inside a batch as outside one.
    ASSERT_EQ(chmod((t.host() + "/real/Tune.dat").c_str(), 0444), 0);
    {
        Win32ProfileBatch batch(ini.c_str());
        // The refusal comes from the write call itself, so the caller learns of it without waiting
        // for the batch to close. Reading the file still works afterwards.
        EXPECT_FALSE(WritePrivateProfileStringA("Weapon0", "Force", "1", ini.c_str()));
    }
    EXPECT_EQ(Get("Weapon0", "Force", "", ini), "4");
}

namespace {

// Sets a file's modification time to `secondsAgo` before now.
void AgeFile(const std::string& host, int secondsAgo) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
}

}  // namespace

TEST(Win32Profile, AFileIsParsedOnceWhileItStaysTheSame) {
    TempTree t;
    // Thousands of sections of many keys each, as a large particle tuning file has.
    constexpr int kSections = 3000, kKeys = 40;
    std::string text;
    // Each value encodes its place as s * 100 + k. k stays below 40, so no two keys share a value:
    // section 2999 with key 39 holds 299939, and a lookup that lands in the wrong place is
    // noticed.
    for (int s = 0; s < kSections; ++s) {
        text += "[Particle" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < kKeys; ++k)
            text += "Key" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\r\n";
    }
    t.WriteFile("System/Particles.dat", text);
    // A file stamped just now could change again without its stamp moving, so it is aged by a
    // minute before the test expects one parse to serve all the reads.
    AgeFile(t.host() + "/System/Particles.dat", 60);
    const std::string file = t.win() + "\\System\\Particles.dat";
    // The counter keeps running across tests, so only the difference from this point says anything
    // about this file.
    const uint64_t before = Win32TestProfileParseCount();
    // Counts mismatches over 3000 x 40 = 120000 reads, so a broken lookup gives one failure and
    // not thousands of messages.
    int wrong = 0;
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeys; ++k) {
            // Names are asked for in another case than the file uses, so the lookup in the parsed
            // form has to ignore case as well.
            const std::string section = "particle" + std::to_string(s), key = "KEY" + std::to_string(k);
            if (Get(section.c_str(), key.c_str(), "", file) != std::to_string(s * 100 + k)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Win32TestProfileParseCount() - before, 1u);
    EXPECT_EQ(GetPrivateProfileIntA("Particle2999", "Key39", 0, file.c_str()), 299939u);

    // A write through the same functions is seen by the next read.
    ASSERT_TRUE(WritePrivateProfileStringA("Particle7", "Key3", "new", file.c_str()));
    EXPECT_EQ(Get("Particle7", "Key3", "", file), "new");

    // Another writer's change is seen at once, even one of the same size made within the
    // time stamp's granularity, or one given back its old time stamp.
    t.WriteFile("Small.ini", "[A]\nK=1\n");
    const std::string small = t.win() + "\\Small.ini";
    EXPECT_EQ(Get("A", "K", "", small), "1");
    // Same length as before and written straight after the read, so neither the size nor a coarse
    // time stamp need differ. Only the content tells the two versions apart.
    t.WriteFile("Small.ini", "[A]\nK=2\n");
    EXPECT_EQ(Get("A", "K", "", small), "2");
    AgeFile(t.host() + "/Small.ini", 60);
    EXPECT_EQ(Get("A", "K", "", small), "2");
    {
        // Overwrites the bytes in place, so the file keeps its identity and its size. The AgeFile
        // call that follows then sets the modification time back to about a minute ago, as it was
        // before.
        FILE* f = fopen((t.host() + "/Small.ini").c_str(), "r+");
        ASSERT_NE(f, nullptr);
        fputs("[A]\nK=3\n", f);
        fclose(f);
    }
    AgeFile(t.host() + "/Small.ini", 60);
    EXPECT_EQ(Get("A", "K", "", small), "3");
    // Sections and keys are listed as the file holds them; a removed file has none.
    char list[64];
    // The list is "A" and its terminator, which makes 2; the extra terminator at the end is not
    // counted.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, small.c_str()), 2u);
    // Once the file is gone the next read has to give the default, even though its content was
    // parsed a moment ago.
    ASSERT_EQ(unlink((t.host() + "/Small.ini").c_str()), 0);
    EXPECT_EQ(Get("A", "K", "gone", small), "gone");
}

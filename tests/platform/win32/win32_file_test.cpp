/*
 * Exercises the Win32 file calls, from opening, reading, writing and seeking to attributes,
 * deletion, renaming and folder scans, against real files in a temporary tree. Each test reaches
 * files through Windows paths, often in another case than on disk, and checks the outcome through
 * the same API or through the tree's host-side view. Return value and last error are checked
 * together in many places, because callers tell failures apart by the error code. The last error
 * is read straight after the call it belongs to, since a later call may replace it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"
#include "support/temp_tree.h"

namespace {

// Opens with share mode 0, yet RefusedReadsAndWrites expects a writer and a reader on one file at
// the same time, so share mode must not lock others out here.
HANDLE Open(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(Win32File, WriteReadSeekAndSize) {
    TempTree t;
    std::string path = t.win() + "\\Key.dat";
    HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS also sets the last error when it succeeds: ERROR_SUCCESS for a file it made,
    // ERROR_ALREADY_EXISTS for one it truncated, as checked further down.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "new file";
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &put, nullptr));
    EXPECT_EQ(put, 10u);
    DWORD got = 0;
    char buf[32] = {};
    EXPECT_FALSE(ReadFile(h, buf, 4, &got, nullptr)) << "opened for writing only";
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h)) << "a closed handle is refused";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

    h = Open(t.win() + "\\KEY.DAT", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "found case-insensitively";
    // A start value other than 0 shows that GetFileSize really fills in the high half of the size.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);
    // The file holds 10 bytes, so from offset 6 a request for 16 yields the 4 bytes "6789". The
    // next read succeeds with a count of 0, which is how the end of the file is told from an
    // error.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_TRUE(ReadFile(h, buf, 16, &got, nullptr)) << "a short read at the end is not an error";
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, got), "6789");
    EXPECT_TRUE(ReadFile(h, buf, 16, &got, nullptr));
    EXPECT_EQ(got, 0u);
    // The offsets build on each other: 10 - 3 = 7 from the end, then 7 + 1 = 8 from the current
    // position, then 10 + 100 = 110 from the end again.
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 8u);
    EXPECT_EQ(SetFilePointer(h, 100, nullptr, FILE_END), 110u) << "seeking past the end succeeds";
    EXPECT_TRUE(ReadFile(h, buf, 4, &got, nullptr));
    EXPECT_EQ(got, 0u);
    // INVALID_SET_FILE_POINTER has the same bits as a possible low half of a large offset, so the
    // last error is needed to confirm the failure.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(CloseHandle(h));

    // Existing file: CREATE_ALWAYS truncates and says so; OPEN_ALWAYS keeps the content.
    h = Open(path, GENERIC_WRITE | GENERIC_READ, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    CloseHandle(h);
    h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    // CREATE_NEW fails with ERROR_FILE_EXISTS, a different code from the ERROR_ALREADY_EXISTS that
    // the successful opens above leave behind.
    EXPECT_EQ(Open(path, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
}

// Reads and writes refused before any byte moves: the count comes back 0 and the last
// error names the reason.
TEST(Win32File, RefusedReadsAndWrites) {
    TempTree t;
    // The writer has to come first: it creates the file that the reader then opens with
    // OPEN_EXISTING.
    HANDLE writer = Open(t.win() + "\\W.dat", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE reader = Open(t.win() + "\\W.dat", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The closed handle keeps its old value for the table below. Nothing is opened after the
    // close, so that value cannot have been handed out again.
    HANDLE closed = Open(t.win() + "\\C.dat", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_TRUE(CloseHandle(closed));
    char buf[4] = {};
    const struct {
        const char* what;
        bool write;
        HANDLE handle;
        char* buffer;
        DWORD count;
        DWORD error;
    } cases[] = {
        {"read on a write-only handle", false, writer, buf, 4, ERROR_ACCESS_DENIED},
        {"write on a read-only handle", true, reader, buf, 4, ERROR_ACCESS_DENIED},
        {"read into no buffer", false, reader, nullptr, 4, ERROR_INVALID_PARAMETER},
        {"write from no buffer", true, writer, nullptr, 4, ERROR_INVALID_PARAMETER},
        {"read on a closed handle", false, closed, buf, 4, ERROR_INVALID_HANDLE},
        {"write on a closed handle", true, closed, buf, 4, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        // 99 is a count no row could produce, so a 0 afterwards was written by the refused call.
        DWORD moved = 99;
        // Neighbouring rows expect the same code, so without this reset the error left by one row
        // could satisfy the next.
        SetLastError(ERROR_SUCCESS);
        const BOOL ok = c.write ? WriteFile(c.handle, c.buffer, c.count, &moved, nullptr)
                                : ReadFile(c.handle, c.buffer, c.count, &moved, nullptr);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(moved, 0u) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    DWORD moved = 99;
    EXPECT_TRUE(WriteFile(writer, nullptr, 0, &moved, nullptr)) << "no buffer is fine for no bytes";
    EXPECT_TRUE(ReadFile(reader, nullptr, 0, &moved, nullptr));
    EXPECT_EQ(moved, 0u);
    CloseHandle(writer);
    CloseHandle(reader);
}

TEST(Win32File, ShortWriteHook) {
    TempTree t;
    HANDLE h = Open(t.win() + "\\Profile.pqd", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The limit counts bytes: of the 10 requested, 5 reach the file before the disk seems full.
    // The call fails but still reports those 5, and they stay in the file.
    Win32TestFailWritesAfter(5);
    DWORD put = 0;
    EXPECT_FALSE(WriteFile(h, "0123456789", 10, &put, nullptr));
    EXPECT_EQ(put, 5u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
    // -1 lifts the limit; left in place, it could make later writes fail as well.
    Win32TestFailWritesAfter(-1);
    CloseHandle(h);
    EXPECT_EQ(t.ReadFile("Profile.pqd"), "01234");
}

TEST(Win32File, OnlyRegularFilesOpenAndReadOnlyFilesRefuseWriting) {
    TempTree t;
    ASSERT_EQ(mkfifo((t.host() + "/pipe.dat").c_str(), 0600), 0);
    t.WriteFile("locked.ini", "[Display]\nMode=5\n");
    ASSERT_EQ(chmod((t.host() + "/locked.ini").c_str(), 0444), 0);
    // A pipe would block the reader for ever; a device reads without end.
    for (const std::string& path : {t.win() + "\\pipe.dat", std::string("C:\\dev\\zero"), t.win()}) {
        // The three paths are a pipe, a device and a folder. Both ways of opening have to turn
        // them away before any read could block.
        EXPECT_EQ(Open(path, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << path;
        EXPECT_EQ(win32_fopen(path.c_str(), "rb"), nullptr) << path;
        EXPECT_EQ(win32_fopen(path.c_str(), "w"), nullptr) << path;
    }
    const std::string locked = t.win() + "\\locked.ini";
    EXPECT_EQ(Open(locked, GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // Each of these modes asks for write access. "w" would also empty the file, so the content
    // check at the end shows the refusal came before any truncation.
    for (const char* mode : {"r+", "w", "a"})
        EXPECT_EQ(win32_fopen(locked.c_str(), mode), nullptr) << mode;
    FILE* f = win32_fopen(locked.c_str(), "rt");
    ASSERT_NE(f, nullptr) << "reading stays possible";
    char line[32] = {};
    EXPECT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "[Display]\n");
    fclose(f);
    EXPECT_EQ(t.ReadFile("locked.ini"), "[Display]\nMode=5\n");
}

TEST(Win32File, AttributesAndDelete) {
    TempTree t;
    t.WriteFile("Data/Wall.PNG", "png");
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a file that was
    // not found could not pass this line either.
    EXPECT_EQ(GetFileAttributesA((t.win() + "\\data\\wall.png").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesA((t.win() + "\\data\\wall.png").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((t.win() + "\\DATA").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(DeleteFileA((t.win() + "\\Data").c_str())) << "folders are not files";
    EXPECT_TRUE(DeleteFileA((t.win() + "\\data\\WALL.png").c_str()));
    EXPECT_FALSE(t.Exists("Data/Wall.PNG"));
    EXPECT_FALSE(DeleteFileA((t.win() + "\\data\\WALL.png").c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(t.win() + "\\Data", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE)
        << "a folder does not open as a file";
}

TEST(Win32File, MoveReplacesAtomicallyOnlyWhenAsked) {
    TempTree t;
    t.WriteFile("Save/Joe.pqd", "old");
    t.WriteFile("Save/Joe.pqd.tmp", "new");
    const std::string from = t.win() + "\\save\\joe.pqd.tmp", to = t.win() + "\\Save\\JOE.pqd";
    // Source and target differ only in case from the names on disk, so both have to be looked up
    // before the target can count as existing.
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), 0)) << "an existing target needs the replace flag";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(t.ReadFile("Save/Joe.pqd"), "old");
    EXPECT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(t.ReadFile("Save/Joe.pqd"), "new") << "replaced under its existing name";
    EXPECT_FALSE(t.Exists("Save/Joe.pqd.tmp"));
    // The successful move used up the source, so the same call now fails on the missing source,
    // while the next one fails on the missing target folder.
    EXPECT_FALSE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExA(to.c_str(), (t.win() + "\\Missing\\x.pqd").c_str(), 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

    HANDLE h = Open(to, GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    EXPECT_FALSE(FlushFileBuffers(h));
}

// Returns the names in the order the API delivers them, unsorted, so callers can test that order.
// A pattern without a match gives an empty list. The last error is checked before FindClose, which
// could change it.
std::vector<std::string> Scan(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do
        names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST(Win32Find, WildcardsAndOrder) {
    TempTree t;
    // Created out of order, so the order in which files were made cannot pass for the sorted one.
    for (const char* n : {"zeta.dff", "Alpha.DFF", "beta.dff", "beta.anm", "NoExt", "_under.dff", "b.dffx"})
        t.WriteFile(std::string("Models/") + n, "x");
    t.MakeDir("Models/Glass");
    std::string m = t.win() + "\\models";

    using V = std::vector<std::string>;
    // Names compare as upper case, where '_' (0x5F) follows 'Z' (0x5A), so _under.dff comes after
    // zeta.dff. b.dffx stays out because the pattern has to match the whole name.
    EXPECT_EQ(Scan(m + "\\*.dff"), (V{"Alpha.DFF", "beta.dff", "zeta.dff", "_under.dff"}))
        << "case-insensitive extension, upper-cased ordinal order";
    EXPECT_EQ(Scan(m + "\\*"),
              (V{".", "..", "Alpha.DFF", "b.dffx", "beta.anm", "beta.dff", "Glass", "NoExt", "zeta.dff", "_under.dff"}))
        << "files and folders, '.' and '..' first";
    EXPECT_EQ(Scan(m + "\\*.*"), Scan(m + "\\*")) << "*.* also matches names without a dot";
    EXPECT_EQ(Scan(m + "\\BETA.*"), (V{"beta.anm", "beta.dff"}));
    EXPECT_EQ(Scan(m + "\\b?ta.dff"), (V{"beta.dff"}));
    EXPECT_EQ(Scan(m + "\\noext"), (V{"NoExt"}));

    WIN32_FIND_DATAA fd;
    memset(&fd, 0, sizeof fd);
    // Without a wildcard the pattern names the folder itself, so the entry found is Glass and not
    // something inside it.
    HANDLE h = FindFirstFileA((m + "\\Glass").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);

    // An existing folder with no match and a folder that does not exist give different errors,
    // which lets a caller tell them apart.
    EXPECT_EQ(FindFirstFileA((m + "\\*.spl").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA((t.win() + "\\Nope\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

}  // namespace

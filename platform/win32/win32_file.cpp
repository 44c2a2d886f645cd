// Files through handles, attributes, deletion and folder scans.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "platform/win32/win32_local.h"
#include "platform/win32/win32_testing.h"

namespace {

// Gives Win32 file handles, attribute queries, deletion, renaming and folder scans on top of POSIX
// descriptors and stat data. Names pass through Win32ResolvePath, and its result decides between a
// missing file and a missing folder in the last error. A handle is the address of a heap object
// listed in one of two sets under a shared mutex, one set for open files and one for scans; calls
// look it up there before following it. CreateFileA and FindFirstFileA add entries, and
// CloseHandle and FindClose remove and free them. The regular-file opener and the text reader work
// on host paths and report through errno or a bool instead.
struct FileObject {
    int fd = -1;
    // Access is remembered here because a handle opened without read or write access still holds
    // an O_RDONLY descriptor, which the system itself would let read.
    bool canRead = false;
    bool canWrite = false;
};

// A scan is a snapshot: FindFirstFileA reads and sorts the whole folder, so files created or
// deleted later do not change what FindNextFileA returns.
struct FindObject {
    std::vector<WIN32_FIND_DATAA> entries;
    // Index of the entry the next FindNextFileA call returns; it starts at 1 once FindFirstFileA
    // has handed out entry 0.
    size_t next = 0;
};

// Live handles, so that a stale or foreign handle is refused instead of followed.
std::mutex g_handleMutex;
std::unordered_set<void*> g_files;
// Kept apart from g_files so that a scan handle given to CloseHandle, or a file handle given to
// FindClose, is refused rather than cast to the wrong type.
std::unordered_set<void*> g_finds;
// Bytes WriteFile may still write before it reports a full disk; a negative value means no limit.
std::atomic<int64_t> g_writeBudget{-1};

// Tests membership before casting, so NULL and INVALID_HANDLE_VALUE give null without being
// dereferenced. The lock covers only the lookup, not the caller's use of the object.
FileObject* LookupFile(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    return g_files.count(h) ? static_cast<FileObject*>(h) : nullptr;
}

// The file a read or a write of count bytes goes to; null, with the last error set, for an
// unknown handle, a handle opened without that access, or a missing buffer.
FileObject* TransferFile(HANDLE h, bool write, const void* buffer, DWORD count) {
    FileObject* f = LookupFile(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(write ? f->canWrite : f->canRead)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A null buffer is accepted when count is 0, since nothing will be copied.
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return f;
}

// Windows file times count 100 ns steps from 1601-01-01.
FILETIME ToFileTime(const struct timespec& ts) {
    // 11644473600 is the number of seconds from 1601 to 1970. For tv_sec 0 the result is
    // 116444736000000000, stored as high 0x019DB1DE and low 0xD53E8000. Times before 1970 also
    // work, because the unsigned addition wraps back into range.
    uint64_t t = ((uint64_t)ts.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)ts.tv_nsec / 100;
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)t;
    ft.dwHighDateTime = (DWORD)(t >> 32);
    return ft;
}

DWORD AttributesOf(const struct stat& st) {
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Read-only follows the owner's write bit alone, not whether this process could write;
    // Win32OpenRegular applies the same test.
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

// Independent of the locale: bytes outside a-z, including those of UTF-8 sequences, stay as they
// are and so must match exactly.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// Case-insensitive wildcard match: '*' any run, '?' one character.
bool WildMatch(const char* pat, const char* name) {
    // star is the last '*' seen and resume the place in the name where the text after it was last
    // tried. Going back to the last star alone is enough, because an earlier one gains nothing by
    // taking more.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat && (*pat == '?' || UpperAscii(*pat) == UpperAscii(*name))) {
            ++pat;
            ++name;
        } else if (star) {
            // Let the star swallow one more character and retry. With "*.dff" and "a.b.dff" the
            // first dot matches but 'b' fails against 'd', so the match restarts one character
            // further and succeeds at the second dot.
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; trailing stars may match nothing, but any other pattern character left
    // over means no match.
    while (*pat == '*')
        ++pat;
    return *pat == '\0';
}

// Windows patterns ending in ".*" also match names without an extension ("*.*" is
// everything).
bool PatternMatch(const std::string& pat, const char* name) {
    if (WildMatch(pat.c_str(), name)) return true;
    // "save.*" finds "save" this way: the name has no dot, so the pattern is tried again as
    // "save". A name with a dot has to match the full pattern.
    if (pat.size() >= 2 && pat.compare(pat.size() - 2, 2, ".*") == 0 && !strchr(name, '.'))
        return WildMatch(pat.substr(0, pat.size() - 2).c_str(), name);
    return false;
}

// Upper-cased ordinal order, the byte order as a tie-break: stable on every machine.
bool NameBefore(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    auto rank = [](const char* n) { return strcmp(n, ".") == 0 ? 0 : strcmp(n, "..") == 0 ? 1 : 2; };
    int ra = rank(a.cFileName), rb = rank(b.cFileName);
    if (ra != rb) return ra < rb;
    // Compared as unsigned bytes, so that non-ASCII names sort after ASCII ones whether or not
    // char is signed.
    for (const char *p = a.cFileName, *q = b.cFileName;; ++p, ++q) {
        unsigned char cp = (unsigned char)UpperAscii(*p), cq = (unsigned char)UpperAscii(*q);
        if (cp != cq) return cp < cq;
        if (!cp) break;
    }
    // Reached when the names differ only in case, such as "Data" and "data", which a
    // case-sensitive folder can hold together. Without this their order would depend on the order
    // readdir gave.
    return strcmp(a.cFileName, b.cFileName) < 0;
}

}  // namespace

// With a budget of 10, a 16-byte write stores 10 bytes and fails with ERROR_DISK_FULL; later
// non-empty writes store nothing and fail too. A negative value lifts the limit.
void Win32TestFailWritesAfter(int64_t bytes) { g_writeBudget = bytes; }

// Opens regular files only and returns a descriptor the caller must close, or -1 with errno set.
// Folders, devices and pipes give EACCES.
int Win32OpenRegular(const std::string& host, int flags, mode_t mode) {
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    struct stat st;
    if (stat(host.c_str(), &st) == 0) {
        // Checked before open so that a refused path is not touched. The write bit is tested by
        // hand because a privileged process could otherwise write to a file marked read-only. A
        // path that does not exist goes on to open, which may create it.
        if (!S_ISREG(st.st_mode) || (writing && !(st.st_mode & S_IWUSR))) {
            errno = EACCES;
            return -1;
        }
    }
    // Not blocking while opening, so that a pipe put in a file's place cannot hold the
    // caller; the check after opening covers a file swapped in between.
    int fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EACCES;
        return -1;
    }
    // Non-blocking mode was wanted only for the open, so later reads and writes get ordinary
    // blocking behaviour.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Reads the whole file, up to and including limit bytes. On any failure out is left empty, so the
// return value is what tells an unreadable file from an empty one.
bool Win32ReadTextFile(const std::string& host, size_t limit, std::string* out) {
    out->clear();
    int fd = Win32OpenRegular(host, O_RDONLY, 0);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && uint64_t(st.st_size) <= limit;
    char buf[8192];
    // The size is checked again while reading: the file may grow.
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out->append(buf, size_t(n));
        // Tested after each block, so out may pass the limit by at most one buffer before the read
        // is given up. A byte-order mark counts towards the limit.
        if (out->size() > limit) ok = false;
    }
    close(fd);
    if (!ok) {
        out->clear();
        return false;
    }
    // A UTF-8 byte-order mark is not part of the first line.
    if (out->size() >= 3 && (unsigned char)(*out)[0] == 0xEF && (unsigned char)(*out)[1] == 0xBB &&
        (unsigned char)(*out)[2] == 0xBF)
        out->erase(0, 3);
    return true;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE) {
    Win32Path p = Win32ResolvePath(fileName);
    if (!p.valid) {
        SetLastError(fileName && *fileName ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Only the generic bits are looked at. With neither read nor write requested the file is still
    // opened, for calls such as GetFileSize, but ReadFile and WriteFile refuse the handle.
    bool rd = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
    bool wr = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    int flags = rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!wr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Must be asked before opening, because O_CREAT would make a new file look as if it had been
    // there already.
    bool existed = stat(p.host.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Matters only when the file is created, and the process umask reduces it. A new 0444 file can
    // still be written through this handle, since the mode applies to later opens.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd = Win32OpenRegular(p.host, flags, mode);
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(errno, p));
        return INVALID_HANDLE_VALUE;
    }
    FileObject* f = new FileObject;
    f->fd = fd;
    f->canRead = rd;
    f->canWrite = wr;
    {
        // Registered only once its fields are filled in, so a lookup never finds a half-built
        // object.
        std::lock_guard<std::mutex> lock(g_handleMutex);
        g_files.insert(f);
    }
    // Windows reports an existing file opened by CREATE_ALWAYS or OPEN_ALWAYS.
    bool reportExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    // The call succeeds in both cases; a caller that wants to know whether the file was new reads
    // ERROR_ALREADY_EXISTS from GetLastError.
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return f;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    if (bytesRead) *bytesRead = 0;
    FileObject* f = TransferFile(file, false, buffer, bytesToRead);
    if (!f) return FALSE;
    DWORD done = 0;
    // read may return less than asked, so it repeats until the request is filled or the file ends.
    // At the end of the file the call succeeds with 0 bytes.
    while (done < bytesToRead) {
        ssize_t n = read(f->fd, (char*)buffer + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesRead) *bytesRead = done;
            SetLastError(ERROR_READ_FAULT);
            return FALSE;
        }
        if (n == 0) break;
        done += (DWORD)n;
    }
    if (bytesRead) *bytesRead = done;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED) {
    if (bytesWritten) *bytesWritten = 0;
    FileObject* f = TransferFile(file, true, buffer, bytesToWrite);
    if (!f) return FALSE;
    DWORD want = bytesToWrite;
    bool limited = false;
    // The budget shortens the request instead of refusing it, which imitates a disk that fills up
    // partway through a write.
    int64_t budget = g_writeBudget.load();
    if (budget >= 0 && (int64_t)want > budget) {
        want = (DWORD)budget;
        limited = true;
    }
    DWORD done = 0;
    while (done < want) {
        ssize_t n = write(f->fd, (const char*)buffer + done, want - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesWritten) *bytesWritten = done;
            SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            return FALSE;
        }
        done += (DWORD)n;
    }
    // Charged with the bytes really written; the -1 of an unlimited budget is left alone.
    if (budget >= 0) g_writeBudget = budget - done;
    if (bytesWritten) *bytesWritten = done;
    if (limited) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    FileObject* f = LookupFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part the two halves form one signed 64-bit distance: high -1 and low -10 give
    // -10. Casting the low half to uint32_t keeps its sign bits from spreading over the high half.
    // Without a high part the low one is itself signed.
    int64_t dist = distanceToMoveHigh
                       ? (int64_t)(((uint64_t)(uint32_t)*distanceToMoveHigh << 32) | (uint32_t)distanceToMove)
                       : (int64_t)distanceToMove;
    int64_t base;
    if (moveMethod == FILE_BEGIN) {
        base = 0;
    } else if (moveMethod == FILE_CURRENT) {
        base = lseek(f->fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat st;
        base = fstat(f->fd, &st) == 0 ? (int64_t)st.st_size : -1;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // The target is worked out here rather than by lseek so that a negative position gets its own
    // error and leaves the file position unchanged.
    int64_t pos = base + dist;
    if (pos < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(f->fd, (off_t)pos, SEEK_SET) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh) *distanceToMoveHigh = (LONG)(pos >> 32);
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER, as at 0xFFFFFFFF;
    // callers tell that from a failure by this cleared error.
    SetLastError(ERROR_SUCCESS);
    return (DWORD)pos;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    FileObject* f = LookupFile(file);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = (uint64_t)st.st_size;
    if (fileSizeHigh) *fileSizeHigh = (DWORD)(size >> 32);
    // Cleared for the same reason as in SetFilePointer: a low half of 0xFFFFFFFF looks like
    // INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return (DWORD)size;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    Win32Path p = Win32ResolvePath(fileName);
    struct stat st;
    if (!p.valid || !p.exists || stat(p.host.c_str(), &st) != 0) {
        // ERROR_PATH_NOT_FOUND is kept for a valid path whose folder is missing; an untranslatable
        // path counts as file not found.
        SetLastError(p.valid && !p.parentExists ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

BOOL DeleteFileA(LPCSTR fileName) {
    Win32Path p = Win32ResolvePath(fileName);
    struct stat st;
    // lstat does not follow a final symbolic link, so a link to a folder is not taken for a folder
    // and unlink removes the link, not its target.
    if (!p.valid || !p.exists || lstat(p.host.c_str(), &st) != 0) {
        SetLastError(p.valid && !p.parentExists ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(p.host.c_str()) != 0) {
        SetLastError(Win32ErrorFromErrno(errno, p));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    FileObject* f = LookupFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (fsync(f->fd) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    Win32Path from = Win32ResolvePath(existingFileName);
    Win32Path to = Win32ResolvePath(newFileName);
    if (!from.valid || !from.exists) {
        SetLastError(from.valid && !from.parentExists ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Only the target's folder has to exist; this function does not create folders.
    if (!to.valid || !to.parentExists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (to.exists && !(flags & MOVEFILE_REPLACE_EXISTING)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // rename replaces an existing target in one step, so there is no moment without a file under
    // that name.
    if (rename(from.host.c_str(), to.host.c_str()) != 0) {
        SetLastError(Win32ErrorFromErrno(errno, to));
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // Make the new directory entry durable too.
        const std::string folder = to.host.substr(0, to.host.find_last_of('/') + 1);
        // The folder keeps its trailing slash: "/a/b.ini" gives "/a/". The rename has already
        // happened here, so a failure to open or sync the folder does not turn the result into
        // FALSE.
        int dfd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    FileObject* f = nullptr;
    {
        // Finding and erasing under one lock means that of two calls closing the same handle only
        // one gets the object; the other fails with ERROR_INVALID_HANDLE.
        std::lock_guard<std::mutex> lock(g_handleMutex);
        auto it = g_files.find(object);
        if (it != g_files.end()) {
            f = static_cast<FileObject*>(object);
            g_files.erase(it);
        }
    }
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    close(f->fd);
    delete f;
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData) {
    if (!fileName || !*fileName || !findFileData) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Split off the last component: it is the pattern.
    std::string full(fileName);
    // "C:\Games\*.dff" splits into "C:\Games\" and "*.dff", "C:*.ini" into "C:" and "*.ini", and a
    // bare "*.ini" searches ".". A path ending in a separator leaves no pattern and fails.
    size_t cut = full.find_last_of("\\/");
    std::string folder, pattern;
    if (cut == std::string::npos) {
        bool drive = full.size() >= 2 && full[1] == ':';
        folder = drive ? full.substr(0, 2) : std::string(".");
        pattern = drive ? full.substr(2) : full;
    } else {
        folder = full.substr(0, cut + 1);
        pattern = full.substr(cut + 1);
    }
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Win32Path dir = Win32ResolvePath(folder.c_str());
    DIR* d = (dir.valid && dir.exists) ? opendir(dir.host.c_str()) : nullptr;
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FindObject* f = new FindObject;
    while (struct dirent* e = readdir(d)) {
        if (!PatternMatch(pattern, e->d_name)) continue;
        // The name and its terminator must fit in cFileName; the strcpy below relies on this
        // check.
        if (strlen(e->d_name) >= MAX_PATH) continue;
        // The root already ends in a slash, so a second one is not added.
        std::string host = dir.host == "/" ? "/" + std::string(e->d_name) : dir.host + "/" + e->d_name;
        struct stat st;
        if (stat(host.c_str(), &st) != 0) continue;  // dangling link
        WIN32_FIND_DATAA fd;
        // Clears the reserved fields and leaves the alternate short name empty.
        memset(&fd, 0, sizeof fd);
        fd.dwFileAttributes = AttributesOf(st);
        // The creation time is filled from st_ctim, the last status change, so it can be later
        // than the write time.
        fd.ftCreationTime = ToFileTime(st.st_ctim);
        fd.ftLastAccessTime = ToFileTime(st.st_atim);
        fd.ftLastWriteTime = ToFileTime(st.st_mtim);
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
        fd.nFileSizeHigh = (DWORD)(size >> 32);
        fd.nFileSizeLow = (DWORD)size;
        strcpy(fd.cFileName, e->d_name);
        f->entries.push_back(fd);
    }
    closedir(d);
    if (f->entries.empty()) {
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir gives no fixed order, so sorting has to come before the first entry is handed out.
    std::sort(f->entries.begin(), f->entries.end(), NameBefore);
    *findFileData = f->entries[0];
    f->next = 1;
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        g_finds.insert(f);
    }
    SetLastError(ERROR_SUCCESS);
    return f;
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findFileData) {
    FindObject* f = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        if (g_finds.count(findFile)) f = static_cast<FindObject*>(findFile);
    }
    if (!f || !findFileData) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // With three matches, FindFirstFileA returns the first, two calls here succeed and the third
    // fails. The handle stays valid after that and must still be released with FindClose.
    if (f->next >= f->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findFileData = f->entries[f->next++];
    return TRUE;
}

// Frees the snapshot. The folder itself was closed in FindFirstFileA, so an open scan holds memory
// but no descriptor.
BOOL FindClose(HANDLE findFile) {
    FindObject* f = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        auto it = g_finds.find(findFile);
        if (it != g_finds.end()) {
            f = static_cast<FindObject*>(findFile);
            g_finds.erase(it);
        }
    }
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete f;
    return TRUE;
}

/*
 * Keeps a linked list of file systems, picks one for a path by its device prefix, and implements
 * one kind on the Win32 file calls. The manager must be opened before a file system is created or
 * registered; creation fills a function table and a fixed array of handles, and registration links
 * the result into the list. RwFopen and its companions then call through that table. Each handle
 * carries its own state, position and size, which the functions here keep in step with the
 * operating system's file pointer. Closing the manager destroys the registered file systems.
 */
#include "engine/core/rw_file_system.h"

#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_file_system_local.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_string.h"
#include "platform/win32/win32.h"

namespace {

constexpr RwUInt32 kFileSystemHint = rwMEMHINTDURGLOBAL | 0x1BE;
constexpr size_t kMaxPathLength = 255;

struct FileSystemManager {
    RwFileSystem* first;
    RwInt32 maxFileSystems;  // below 1: no limit
    RwInt32 count;
    RwBool open;
    RwUInt32 lastError;
    RwFileSystem* defaultFs;
    CRITICAL_SECTION lock;
};

FileSystemManager g_manager = {};

// With a limit of 2 and 2 registered, 3 > 2 reports full; a limit of 0 or less never does.
bool ManagerFull() { return g_manager.maxFileSystems >= 1 && g_manager.count + 1 > g_manager.maxFileSystems; }

RwFileSystem* FindExact(const RwChar* deviceName) {
    for (RwFileSystem* fs = g_manager.first; fs != nullptr; fs = fs->next)
        if (std::strcmp(fs->deviceName, deviceName) == 0) return fs;
    return nullptr;
}

// Has to follow the Win32 call directly, since a later call on the thread may overwrite its error
// code.
void NoteLastError() { g_manager.lastError = GetLastError(); }

}  // namespace

// ---- Win File System --------------------------------------------------------------------

RwBool rwWinFileSystemBuildPath(const RwFileSystem* fs, const RwChar* path, RwChar* out, size_t outSize) {
    if (outSize == 0) return FALSE;
    const size_t limit = outSize - 1 < kMaxPathLength ? outSize - 1 : kMaxPathLength;
    const RwChar* colon = std::strchr(path, ':');
    // With root "C:\data\" and path "disk:/a/b.txt", the rest is "/a/b.txt"; its leading slash is
    // skipped because the root already ends in one, giving "C:\data\a\b.txt". A path without ':'
    // is used whole.
    const RwChar* rest = colon ? colon + 1 : path;
    size_t n = 0;
    auto put = [&](RwChar c) {
        // Failing here leaves out without a terminating zero, so callers must not use it after
        // FALSE.
        if (n >= limit) return false;
        out[n++] = (c == '/') ? '\\' : c;
        return true;
    };
    for (const RwChar* p = fs->rootPath; *p; ++p)
        if (!put(*p)) return FALSE;
    // One separator between the root and the rest.
    if (n > 0 && out[n - 1] == '\\')
        while (*rest == '\\' || *rest == '/')
            ++rest;
    for (const RwChar* p = rest; *p; ++p)
        if (!put(*p)) return FALSE;
    out[n] = 0;
    return TRUE;
}

namespace {

RwFile* WinGetHandle(RwFileSystem* fs, RwUInt32 index) {
    return index < fs->numHandles ? &fs->handles[index] : nullptr;
}

void WinDestroy(RwFileSystem* fs) {
    RwFree(fs->handles);
    fs->handles = nullptr;
}

RwInt32 WinOpen(RwFileSystem* fs, RwFile* file, const RwChar* path, RwUInt32 flags) {
    RwChar full[kMaxPathLength + 1];
    if (!rwWinFileSystemBuildPath(fs, path, full, sizeof(full))) return 5;
    DWORD access = 0, share = 0, creation, attributes;
    if (flags & rwFILEOPENWRITE) {
        access = GENERIC_WRITE;
        share = FILE_SHARE_WRITE;
        // Append keeps what an existing file holds; writing without it empties the file.
        creation = (flags & rwFILEOPENAPPEND) ? OPEN_ALWAYS : CREATE_ALWAYS;
        attributes = FILE_ATTRIBUTE_NORMAL;
    } else {
        creation = OPEN_EXISTING;
        attributes = FILE_ATTRIBUTE_READONLY;
    }
    if (flags & rwFILEOPENREAD) {
        access |= GENERIC_READ;
        share |= FILE_SHARE_READ;
    }
    HANDLE h = CreateFileA(full, access, share, nullptr, creation, attributes, nullptr);
    // The stored code can be non-zero after success: CreateFileA reports ERROR_ALREADY_EXISTS when
    // OPEN_ALWAYS or CREATE_ALWAYS meets an existing file. Success is judged by the handle alone.
    NoteLastError();
    if (h == INVALID_HANDLE_VALUE) return 3;
    file->osHandle = h;
    file->state = rwFILESTATEREADY;
    file->position = 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(h, &high);
    file->size = ((RwUInt64)high << 32) | low;
    if (flags & rwFILEOPENAPPEND) {
        SetFilePointer(h, 0, nullptr, FILE_END);
        // position mirrors the system's file pointer, so both move to the end together.
        file->position = file->size;
    }
    return 1;
}

void WinClose(RwFile* file) {
    file->state = rwFILESTATEFREE;
    if (file->osHandle != nullptr) CloseHandle(file->osHandle);
    file->osHandle = nullptr;
    NoteLastError();
}

RwUInt32 WinRead(RwFile* file, void* buffer, RwUInt32 n) {
    // After a failed read the state stays rwFILESTATEFAILED, so further reads return 0 without
    // touching the file; seeking does not clear it.
    if (file->state != rwFILESTATEREADY) return 0;
    file->state = rwFILESTATEBUSY;
    DWORD got = 0;
    const BOOL ok = ReadFile(file->osHandle, buffer, n, &got, nullptr);
    NoteLastError();
    if (!ok) {
        file->state = rwFILESTATEFAILED;
        return 0;
    }
    file->position += got;
    file->state = rwFILESTATEREADY;
    return got;
}

RwUInt32 WinWrite(RwFile* file, const void* buffer, RwUInt32 n) {
    file->state = rwFILESTATEBUSY;
    DWORD put = 0;
    const BOOL ok = WriteFile(file->osHandle, buffer, n, &put, nullptr);
    NoteLastError();
    // Counted before the failure check, so bytes that did get written still show. At position 90
    // of 100, writing 20 makes both position and size 110.
    file->position += put;
    if (file->position > file->size) file->size = file->position;
    if (!ok) {
        file->state = rwFILESTATEFAILED;
        return put;
    }
    file->state = rwFILESTATEREADY;
    return put;
}

RwInt64 WinSeek(RwFile* file, RwInt64 offset, RwInt32 origin) {
    const DWORD method = origin == rwFSSEEKSTART ? FILE_BEGIN : origin == rwFSSEEKEND ? FILE_END : FILE_CURRENT;
    // The 64-bit offset travels as two halves: -2 becomes high -1 and low 0xFFFFFFFE.
    LONG high = (LONG)(offset >> 32);
    const DWORD low = SetFilePointer(file->osHandle, (LONG)(offset & 0xFFFFFFFF), &high, method);
    NoteLastError();
    // 0xFFFFFFFF is also a valid low half of a large position, so only the error code tells
    // failure from success.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
        file->position = (RwUInt64)-1;
        return -1;
    }
    file->position = ((RwUInt64)(DWORD)high << 32) | low;
    return (RwInt64)file->position;
}

RwInt32 WinWait(RwFile* file, RwBool) { return file->state; }
void WinRelease(RwFile* file) { file->state = rwFILESTATEFREE; }
// A failed seek leaves position at all ones, which counts as the end; a seek past the end does
// too.
RwBool WinIsEOF(RwFile* file) { return file->position == (RwUInt64)-1 || file->position >= file->size; }
RwInt32 WinStatus(RwFile* file) { return file->state; }

// Directories count as existing, since only the attributes are looked up.
RwBool WinExists(RwFileSystem* fs, const RwChar* path) {
    RwChar full[kMaxPathLength + 1];
    if (!rwWinFileSystemBuildPath(fs, path, full, sizeof(full))) return FALSE;
    const DWORD attributes = GetFileAttributesA(full);
    NoteLastError();
    return attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

void rwFileSystemManagerLock(void) { EnterCriticalSection(&g_manager.lock); }
void rwFileSystemManagerUnlock(void) { LeaveCriticalSection(&g_manager.lock); }
void rwFileSystemManagerSetLastError(RwUInt32 error) { g_manager.lastError = error; }

RwBool RwFileSystemManagerOpen(RwInt32 maxFileSystems) {
    // A repeated open keeps the registered file systems and ignores the new limit.
    if (g_manager.open) return TRUE;
    g_manager.first = nullptr;
    g_manager.maxFileSystems = maxFileSystems;
    g_manager.count = 0;
    g_manager.defaultFs = nullptr;
    g_manager.lastError = 0;
    InitializeCriticalSection(&g_manager.lock);
    g_manager.open = TRUE;
    return TRUE;
}

void RwFileSystemManagerClose(void) {
    if (!g_manager.open) return;
    RwFileSystem* fs = g_manager.first;
    while (fs != nullptr) {
        // Read first, because fs is freed before the loop moves on.
        RwFileSystem* next = fs->next;
        if (fs->fn.destroy) fs->fn.destroy(fs);
        RwFree(fs->rootPath);
        fs->rootPath = nullptr;
        // By now the handles and the root path are gone, so the hook must not use them.
        if (fs->fn.unregisterHook) fs->fn.unregisterHook(fs);
        RwFree(fs);
        fs = next;
    }
    g_manager.first = nullptr;
    g_manager.defaultFs = nullptr;
    DeleteCriticalSection(&g_manager.lock);
    g_manager.open = FALSE;
    g_manager.count = 0;
}

// Success hands ownership to the manager, which releases fs and its rootPath with RwFree on
// closing; after FALSE the caller still owns fs.
RwBool RwFileSystemManagerRegister(RwFileSystem* fs) {
    if (!g_manager.open || fs == nullptr) return FALSE;
    if (ManagerFull()) return FALSE;
    if (FindExact(fs->deviceName) != nullptr) return FALSE;
    if (fs->fn.registerHook) fs->fn.registerHook(fs);
    fs->next = g_manager.first;
    g_manager.first = fs;
    ++g_manager.count;
    return TRUE;
}

void RwFileSystemManagerSetDefault(RwFileSystem* fs) { g_manager.defaultFs = fs; }
RwFileSystem* RwFileSystemManagerGetDefault(void) { return g_manager.defaultFs; }
RwInt32 RwFileSystemManagerGetNumFileSystems(void) { return g_manager.count; }
RwUInt32 RwFileSystemManagerGetLastError(void) { return g_manager.lastError; }

RwFileSystem* RwFileSystemManagerFind(const RwChar* deviceName) {
    if (!g_manager.open || deviceName == nullptr) return nullptr;
    for (RwFileSystem* fs = g_manager.first; fs != nullptr; fs = fs->next)
        if (RwStringCompareNoCase(fs->deviceName, deviceName) == 0) return fs;
    return nullptr;
}

RwFileSystem* RwFileSystemManagerGetForPath(const RwChar* path) {
    // With nothing registered the answer is null even if a default has been set.
    if (!g_manager.open || path == nullptr || g_manager.first == nullptr) return nullptr;
    // Each ':' ends a candidate device name; the first that names a file system wins.
    for (const RwChar* colon = std::strchr(path, ':'); colon != nullptr; colon = std::strchr(colon + 1, ':')) {
        const size_t len = (size_t)(colon - path);
        if (len >= rwFILESYSTEMNAMELENGTH) continue;
        RwChar device[rwFILESYSTEMNAMELENGTH];
        std::memcpy(device, path, len);
        device[len] = 0;
        if (RwFileSystem* fs = RwFileSystemManagerFind(device)) return fs;
    }
    // "C:\x.txt" with no device named "C" ends up here.
    return g_manager.defaultFs;
}

RwFileSystem* RwWinFileSystemCreate(RwInt32 handles, const RwChar* rootPath, const RwChar* deviceName) {
    if (handles <= 0 || rootPath == nullptr || deviceName == nullptr ||
        std::strlen(deviceName) >= rwFILESYSTEMNAMELENGTH) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return nullptr;
    }
    if (!g_manager.open || FindExact(deviceName) != nullptr) return nullptr;

    auto* fs = static_cast<RwFileSystem*>(RwMalloc(sizeof(RwFileSystem), kFileSystemHint));
    if (fs == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    // Leaves both hooks null, which the manager takes as nothing to call.
    std::memset(fs, 0, sizeof(*fs));
    fs->handles = static_cast<RwFile*>(RwCalloc((size_t)handles, sizeof(RwFile), kFileSystemHint));
    if (fs->handles == nullptr) {
        RwFree(fs);
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    fs->numHandles = (RwUInt32)handles;
    fs->fn.getHandle = WinGetHandle;
    fs->fn.destroy = WinDestroy;
    fs->fn.open = WinOpen;
    fs->fn.close = WinClose;
    fs->fn.read = WinRead;
    fs->fn.write = WinWrite;
    fs->fn.seek = WinSeek;
    fs->fn.wait = WinWait;
    fs->fn.release = WinRelease;
    fs->fn.isEOF = WinIsEOF;
    fs->fn.status = WinStatus;
    fs->fn.exists = WinExists;
    for (RwUInt32 i = 0; i < fs->numHandles; ++i)
        fs->handles[i].fileSystem = fs;

    bool ok = !ManagerFull() && FindExact(deviceName) == nullptr;
    // Two registered file systems may not share a root, ignoring case: "C:\Data\" clashes with
    // "c:\data\".
    for (RwFileSystem* other = g_manager.first; ok && other != nullptr; other = other->next)
        if (RwStringCompareNoCase(other->rootPath, rootPath) == 0) ok = false;
    if (ok) {
        std::strcpy(fs->deviceName, deviceName);
        // RwCalloc left the states at 0, which is not rwFILESTATEFREE (1); RwFopen would find no
        // usable handle without this.
        for (RwUInt32 i = 0; i < fs->numHandles; ++i)
            fs->handles[i].state = rwFILESTATEFREE;
        const size_t len = std::strlen(rootPath);
        fs->rootPath = static_cast<RwChar*>(RwMalloc(len + 1, kFileSystemHint));
        if (fs->rootPath == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
            ok = false;
        } else {
            std::memcpy(fs->rootPath, rootPath, len + 1);
        }
    }
    // rootPath needs no release here, since a failure after its allocation step means it is null.
    if (!ok) {
        RwFree(fs->handles);
        RwFree(fs);
        return nullptr;
    }
    fs->kind = 2;
    fs->flags = 0;
    return fs;
}

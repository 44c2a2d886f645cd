/*
 * Offers stdio-style file calls that run on the function table of whichever file system serves the
 * path. RwFopen turns the mode text into flags, claims a free handle from that file system and
 * opens it; later calls reach the same table through the handle's fileSystem pointer. Handle
 * states are claimed and given back under the manager's lock, while opening, reading, writing and
 * seeking run outside it. Handles belong to their file system, so RwFclose marks one free instead
 * of deleting it.
 */
#include "engine/core/rw_file.h"

#include <cstring>

#include "engine/core/rw_file_system.h"
#include "engine/core/rw_file_system_local.h"

// Letters count wherever they stand, so "rb+" and "r+b" give the same flags; null, or a text
// without r, w or a, gives 0.
RwUInt32 RwFileModeToFlags(const RwChar* mode) {
    if (mode == nullptr) return 0;
    const bool plus = std::strchr(mode, '+') != nullptr;
    const bool binary = std::strchr(mode, 'b') != nullptr;
    RwUInt32 flags = 0;
    if (std::strchr(mode, 'r')) {
        flags |= rwFILEOPENREAD;
        if (plus) flags |= rwFILEOPENREAD | rwFILEOPENWRITE | rwFILEOPENAPPEND;
    }
    if (std::strchr(mode, 'w')) {
        flags |= rwFILEOPENWRITE | rwFILEOPENCREATE;
        if (plus) flags |= rwFILEOPENREAD;
    }
    if (std::strchr(mode, 'a')) {
        flags |= rwFILEOPENWRITE | rwFILEOPENAPPEND;
        if (plus) flags |= rwFILEOPENREAD;
        if (binary) flags |= rwFILEOPENCREATE;
    }
    return flags;
}

RwFile* RwFopen(const RwChar* path, const RwChar* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    const RwUInt32 flags = RwFileModeToFlags(mode);
    RwFileSystem* fs = RwFileSystemManagerGetForPath(path);
    if (fs == nullptr) return nullptr;

    RwFile* file = nullptr;
    rwFileSystemManagerLock();
    for (RwUInt32 i = 0; i < fs->numHandles; ++i) {
        RwFile* candidate = fs->fn.getHandle(fs, i);
        if (candidate != nullptr && candidate->state == rwFILESTATEFREE) {
            // Marked under the lock so that no other thread's scan can pick the same handle while
            // the open below runs unlocked.
            candidate->state = rwFILESTATETAKEN;
            file = candidate;
            break;
        }
    }
    if (file == nullptr) rwFileSystemManagerSetLastError(rwFSERRORNOHANDLE);
    rwFileSystemManagerUnlock();
    if (file == nullptr) return nullptr;

    if (fs->fn.open(fs, file, path, flags) == 1) return file;
    rwFileSystemManagerLock();
    // Without this a failed open would leave the handle taken and shrink the pool by one.
    file->state = rwFILESTATEFREE;
    rwFileSystemManagerUnlock();
    return nullptr;
}

RwInt32 RwFclose(RwFile* file) {
    if (file == nullptr || file->fileSystem == nullptr) return 0;
    rwFileSystemManagerLock();
    // Runs inside the lock because WinClose marks the handle free before it calls CloseHandle;
    // RwFopen must not claim it in between.
    file->fileSystem->fn.close(file);
    file->state = rwFILESTATEFREE;
    rwFileSystemManagerUnlock();
    return 0;
}

namespace {

// Moves total bytes through fn in pieces that fit the file systems' 32-bit counts.
template <typename Buffer, typename Fn>
size_t MoveBytes(Buffer buffer, size_t total, Fn fn) {
    size_t done = 0;
    while (done < total) {
        const size_t left = total - done;
        const RwUInt32 n = left > 0x40000000u ? 0x40000000u : (RwUInt32)left;
        const RwUInt32 moved = fn(buffer + done, n);
        done += moved;
        // A short count means end of data or an error; stopping here also prevents an endless loop
        // when fn returns 0.
        if (moved != n) break;
    }
    return done;
}

}  // namespace

size_t RwFread(void* buffer, size_t size, size_t count, RwFile* file) {
    if (file == nullptr || file->fileSystem == nullptr || size == 0 || count == 0) return 0;
    // Refuses a byte total that would wrap around size_t.
    if (count > SIZE_MAX / size) return 0;
    RwFileSystem* fs = file->fileSystem;
    const size_t moved = MoveBytes(static_cast<RwUInt8*>(buffer), size * count,
                                   [&](RwUInt8* p, RwUInt32 n) { return fs->fn.read(file, p, n); });
    // Counts whole items only: 10 bytes moved with size 4 return 2, though the file position has
    // advanced by 10.
    return moved / size;
}

size_t RwFwrite(const void* buffer, size_t size, size_t count, RwFile* file) {
    if (file == nullptr || file->fileSystem == nullptr || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    RwFileSystem* fs = file->fileSystem;
    const size_t moved = MoveBytes(static_cast<const RwUInt8*>(buffer), size * count,
                                   [&](const RwUInt8* p, RwUInt32 n) { return fs->fn.write(file, p, n); });
    return moved / size;
}

RwInt32 RwFseek(RwFile* file, RwInt32 offset, RwInt32 origin) {
    if (file == nullptr || file->fileSystem == nullptr) return -1;
    RwInt32 fsOrigin;
    switch (origin) {
    case 0: fsOrigin = rwFSSEEKSTART; break;
    case 1: fsOrigin = rwFSSEEKCURRENT; break;
    case 2: fsOrigin = rwFSSEEKEND; break;
    default: return -1;
    }
    return file->fileSystem->fn.seek(file, offset, fsOrigin) < 0 ? -1 : 0;
}

RwInt64 RwFtell(RwFile* file) {
    if (file == nullptr) return -1;
    return (RwInt64)file->position;
}

RwBool RwFeof(RwFile* file) {
    if (file == nullptr || file->fileSystem == nullptr) return TRUE;
    return file->fileSystem->fn.isEOF(file);
}

RwBool RwFexist(const RwChar* path) {
    RwFileSystem* fs = RwFileSystemManagerGetForPath(path);
    if (fs == nullptr || fs->fn.exists == nullptr) return FALSE;
    return fs->fn.exists(fs, path);
}

RwChar* RwFgets(RwChar* buffer, RwInt32 size, RwFile* file) {
    if (buffer == nullptr || size <= 1 || file == nullptr) return nullptr;
    const size_t got = RwFread(buffer, 1, (size_t)(size - 1), file);
    if (got == 0) return nullptr;
    size_t len = got;
    size_t removed = 0;
    for (size_t i = 0; i < len; ++i) {
        if (buffer[i] == '\r' && i + 1 < len && buffer[i + 1] == '\n') {
            std::memmove(buffer + i, buffer + i + 1, len - i - 1);
            --len;
            ++removed;
        }
        if (buffer[i] == '\n') {
            buffer[i + 1] = 0;
            // Leave the file just after this line's end.
            const size_t consumed = i + 1 + removed;
            // The read above took as much as fits, so the surplus is given back. For "ab\r\ncd"
            // read whole, got is 6, one '\r' was removed and the '\n' sits at index 2: consumed is
            // 4 and the file moves back 2 bytes, to 'c'.
            if (consumed < got) RwFseek(file, -(RwInt32)(got - consumed), 1);
            return buffer;
        }
    }
    buffer[len] = 0;
    return buffer;
}

// Private helpers shared by the Win32 component's source files.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/win32/win32.h"

// Result of translating a Windows-shaped path.
struct Win32Path {
    std::string host;           // absolute host path ("" when not translatable)
    bool valid = false;         // the path could be translated
    bool exists = false;        // every component was found
    bool parentExists = false;  // every component but the last was found
};

// Translates `path` (see Win32TranslatePath) and reports what exists.
Win32Path Win32ResolvePath(const char* path);

// Maps an errno value from a failed call on `path` to a Win32 error code.
DWORD Win32ErrorFromErrno(int err, const Win32Path& path);

// ASCII case-insensitive comparisons, independent of the locale.
int Win32CompareNoCase(const char* a, const char* b);
bool Win32EqualNoCase(const std::string& a, const std::string& b);

// Opens a host path for open(2) flags that must name a regular file: a folder, a pipe, a
// device or a socket is refused (EACCES) without blocking on it, and so is opening an
// existing file without write permission for writing, as Windows refuses a read-only file.
// Returns the descriptor (blocking, close-on-exec) or -1 with errno set.
int Win32OpenRegular(const std::string& host, int flags, mode_t mode);

// The largest INI-form file (settings, tuning or registry file) that is read; anything
// larger is not one.
constexpr size_t kWin32MaxProfileFileBytes = size_t(2) << 20;

// Reads a whole regular file of at most `limit` bytes, without a leading UTF-8 byte-order
// mark. Returns false for a missing, unreadable, special or larger file.
bool Win32ReadTextFile(const std::string& host, size_t limit, std::string* out);

// Reads one value from an INI-style file at a host path. Returns false when the file,
// the section or the key is missing. The value is trimmed and unquoted.
bool Win32ProfileLookup(const std::string& hostPath, const char* section, const char* key, std::string* value);

// The one clock.
uint64_t Win32ClockMonotonicNs();
int64_t Win32ClockRealtimeNs();
void Win32ClockSleepNs(uint64_t ns);

// Resets the window and message state (test hook helper).
void Win32WindowsReset();
void Win32ComResetThread();

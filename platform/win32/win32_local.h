// Private helpers shared by the Win32 component's source files.
#pragma once

#include <string>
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

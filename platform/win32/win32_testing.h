// Test hooks of the Win32 component.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"
#include "platform/win32/win32_types.h"

// ---- Clock -------------------------------------------------------------------------
// Replaces the one clock every time source reads (performance counter, tick counts,
// local and system time, Sleep). A NULL pointer restores the system clock.
struct Win32Clock {
    uint64_t (*monotonicNs)(void* user);  // performance counter and tick counts
    int64_t (*realtimeNs)(void* user);    // nanoseconds since 1970-01-01 UTC
    void (*sleepNs)(void* user, uint64_t ns);
    void* user;
};
void Win32TestSetClock(const Win32Clock* clock);

// The stepped clock of win32.h (Win32UseSteppedClock), started at the given monotonic
// and calendar times; Win32TestAdvanceClock is Win32AdvanceClock.
void Win32TestUseManualClock(uint64_t monotonicNs, int64_t realtimeNs);
inline void Win32TestAdvanceClock(uint64_t ns) { Win32AdvanceClock(ns); }

// ---- Registry ------------------------------------------------------------------------
// Reads the registry from this file (overrides BRACKWELL_REGISTRY and the user's
// configuration folder); NULL or "" goes back to them.
void Win32TestSetRegistryFile(const char* hostPath);

// ---- Windows and messages -------------------------------------------------------------
enum Win32TestWindowEvent {
    WIN32_TEST_FOCUS_GAINED,  // activation and keyboard focus (alt-tab back)
    WIN32_TEST_FOCUS_LOST,    // deactivation and focus loss (alt-tab away)
    WIN32_TEST_CLOSE,         // the user closes the window
    WIN32_TEST_MINIMIZED,
    WIN32_TEST_RESTORED,
    WIN32_TEST_RESIZED,  // client area becomes width x height
};
// Queued as an SDL window event for the window; delivered by the next pump.
void Win32TestPostWindowEvent(HWND window, Win32TestWindowEvent event, int width = 0, int height = 0);

// Destroys every window without messages, unregisters every class, empties the queue,
// resets the focus, the activation state, the cursor count and the COM count of this
// thread: a clean state between tests.
void Win32TestReset();

// Removes a class from the COM class registry (classes a test registered for itself).
void Win32TestUnregisterComClass(REFCLSID clsid);

// Current display counter of ShowCursor and whether the cursor is shown now.
int Win32TestCursorCount();
bool Win32TestCursorShown();

// ---- Files -------------------------------------------------------------------------------
// WriteFile writes at most this many more bytes, then fails with ERROR_DISK_FULL
// (a short write). Negative: no limit.
void Win32TestFailWritesAfter(int64_t bytes);

// WritePrivateProfileStringA fails after writing and syncing its temporary file and
// before renaming it over the old file, as an interrupted write would.
void Win32TestFailProfileWriteBeforeRename(bool fail);

// ShellExecuteA runs this program instead of xdg-open (NULL restores xdg-open).
void Win32TestSetShellOpenProgram(const char* program);
// Waits for the programs ShellExecuteA started (tests only).
void Win32TestWaitShellPrograms();

// How many times the profile-string functions have parsed a file since the start.
uint64_t Win32TestProfileParseCount();

// Temporary placeholders while the real implementations land.
#include "platform/win32/win32.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"

// Gives the Win32 layer's functions fixed answers and stores nothing between calls, so a setter
// has no effect on a later getter. Files, registry keys, windows and COM objects mostly report
// their call's failure value, while setup calls such as class registration and CoInitialize report
// success. The one call that does real work is win32_fopen, which sends the name through
// Win32TranslatePath and opens the result with fopen. GetLastError is constantly 0, so callers
// learn of a failure from the return value alone.
DWORD GetLastError(void) { return 0; }
void SetLastError(DWORD) {}
HMODULE GetModuleHandleA(LPCSTR) { return (HMODULE)(uintptr_t)0x400000; }
// Hands the name on unchanged. Null becomes an empty string because a std::string cannot be built
// from a null pointer, and win32_fopen passes its argument here unchecked.
std::string Win32TranslatePath(const char* p) { return p ? p : ""; }
FILE* win32_fopen(const char* p, const char* m) { return fopen(Win32TranslatePath(p).c_str(), m); }
DWORD GetCurrentDirectoryA(DWORD, LPSTR) { return 0; }
BOOL SetCurrentDirectoryA(LPCSTR) { return FALSE; }
BOOL CreateDirectoryA(LPCSTR, LPSECURITY_ATTRIBUTES) { return FALSE; }
// The result is a bit mask with bit 0 for A:, so 4 (binary 100) reports C: as the one drive
// present.
DWORD GetLogicalDrives(void) { return 4; }
UINT GetDriveTypeA(LPCSTR) { return DRIVE_FIXED; }
// Failure is INVALID_HANDLE_VALUE, which is not null, so callers must compare with that constant.
// FindFirstFileA answers in the same way.
HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) { return INVALID_HANDLE_VALUE; }
BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) { return FALSE; }
BOOL WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) { return FALSE; }
DWORD SetFilePointer(HANDLE, LONG, PLONG, DWORD) { return INVALID_SET_FILE_POINTER; }
DWORD GetFileSize(HANDLE, LPDWORD) { return INVALID_FILE_SIZE; }
DWORD GetFileAttributesA(LPCSTR) { return INVALID_FILE_ATTRIBUTES; }
BOOL DeleteFileA(LPCSTR) { return FALSE; }
BOOL CloseHandle(HANDLE) { return FALSE; }
HANDLE FindFirstFileA(LPCSTR, LPWIN32_FIND_DATAA) { return INVALID_HANDLE_VALUE; }
BOOL FindNextFileA(HANDLE, LPWIN32_FIND_DATAA) { return FALSE; }
BOOL FindClose(HANDLE) { return FALSE; }
// The terminator is written only when there is a buffer with room for at least one character; a
// size of 0 leaves the buffer alone.
DWORD GetPrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPSTR r, DWORD n, LPCSTR) { if (r && n) r[0] = 0; return 0; }
// A negative default survives the cast: -1 goes out as 0xFFFFFFFF and is -1 again once stored in
// an int.
UINT GetPrivateProfileIntA(LPCSTR, LPCSTR, INT d, LPCSTR) { return (UINT)d; }
BOOL WritePrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPCSTR) { return FALSE; }
// The result handle is not written, so a caller must test the return code before using it.
LONG RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY) { return ERROR_FILE_NOT_FOUND; }
LONG RegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) { return ERROR_FILE_NOT_FOUND; }
LONG RegCloseKey(HKEY) { return ERROR_SUCCESS; }
BOOL QueryPerformanceCounter(LARGE_INTEGER* c) { c->QuadPart = 0; return TRUE; }
// Must stay non-zero because callers divide by it. With the counter fixed at 0, an elapsed time
// comes to (0 - 0) / 1000000000 = 0 seconds.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* f) { f->QuadPart = 1000000000; return TRUE; }
// Clears every field, so month and day are 0 too, outside their usual ranges that start at 1.
void GetLocalTime(LPSYSTEMTIME t) { *t = SYSTEMTIME{}; }
void GetSystemTime(LPSYSTEMTIME t) { *t = SYSTEMTIME{}; }
DWORD GetTickCount(void) { return 0; }
DWORD timeGetTime(void) { return 0; }
void Sleep(DWORD) {}
void InitializeCriticalSection(LPCRITICAL_SECTION) {}
void EnterCriticalSection(LPCRITICAL_SECTION) {}
void LeaveCriticalSection(LPCRITICAL_SECTION) {}
void DeleteCriticalSection(LPCRITICAL_SECTION) {}
BOOL SetEnvironmentVariableA(LPCSTR, LPCSTR) { return TRUE; }
// Win32 callers read a result of 32 or less as an error, and SE_ERR_NOASSOC is 31.
HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) { return (HINSTANCE)(uintptr_t)SE_ERR_NOASSOC; }
HRESULT CoInitialize(LPVOID) { return S_OK; }
void CoUninitialize(void) {}
HRESULT CoCreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*) { return REGDB_E_CLASSNOTREG; }
HRESULT Win32RegisterComClass(REFCLSID, HRESULT (*)(REFIID, void**)) { return S_OK; }
ATOM RegisterClassA(const WNDCLASSA*) { return 1; }
ATOM RegisterClassExA(const WNDCLASSEXA*) { return 1; }
BOOL UnregisterClassA(LPCSTR, HINSTANCE) { return TRUE; }
HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) { return nullptr; }
BOOL DestroyWindow(HWND) { return FALSE; }
BOOL ShowWindow(HWND, int) { return FALSE; }
BOOL UpdateWindow(HWND) { return FALSE; }
HWND SetFocus(HWND) { return nullptr; }
HWND GetFocus(void) { return nullptr; }
BOOL IsWindow(HWND) { return FALSE; }
BOOL IsIconic(HWND) { return FALSE; }
BOOL GetClientRect(HWND, LPRECT) { return FALSE; }
BOOL GetWindowRect(HWND, LPRECT) { return FALSE; }
// Succeeds with the rectangle untouched, so a window size computed from it equals the client size
// asked for.
BOOL AdjustWindowRect(LPRECT, DWORD, BOOL) { return TRUE; }
BOOL AdjustWindowRectEx(LPRECT, DWORD, BOOL, DWORD) { return TRUE; }
BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return FALSE; }
LONG GetWindowLongA(HWND, int) { return 0; }
LONG SetWindowLongA(HWND, int, LONG) { return 0; }
LONG_PTR GetWindowLongPtrA(HWND, int) { return 0; }
LONG_PTR SetWindowLongPtrA(HWND, int, LONG_PTR) { return 0; }
HMENU GetMenu(HWND) { return nullptr; }
BOOL PeekMessageA(LPMSG, HWND, UINT, UINT, UINT) { return FALSE; }
// 0 is the answer Win32 gives for WM_QUIT, so a standard message loop ends on its first pass
// instead of waiting.
BOOL GetMessageA(LPMSG, HWND, UINT, UINT) { return 0; }
BOOL WaitMessage(void) { return TRUE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageA(const MSG*) { return 0; }
LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
BOOL PostMessageA(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
void PostQuitMessage(int) {}
HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
BOOL DestroyIcon(HICON) { return FALSE; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
int ShowCursor(BOOL) { return 0; }
int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }
void Win32AddEventListener(Win32EventListener, void*) {}
void Win32RemoveEventListener(Win32EventListener, void*) {}
void Win32PumpEvents() {}
void Win32PushEvent(const void*) {}
void* Win32GetSdlWindow(HWND) { return nullptr; }
HWND Win32WindowFromSdlId(uint32_t) { return nullptr; }
bool Win32IsHeadless() { return true; }
bool Win32EnsureSdlVideo() { return false; }
BOOL Win32SetWindowFullscreen(HWND, BOOL, int, int) { return FALSE; }
BOOL Win32IsWindowFullscreen(HWND) { return FALSE; }
void Win32TestSetClock(const Win32Clock*) {}
void Win32TestUseManualClock(uint64_t, int64_t) {}
void Win32TestAdvanceClock(uint64_t) {}
void Win32TestSetRegistryFile(const char*) {}
void Win32TestPostWindowEvent(HWND, Win32TestWindowEvent, int, int) {}
void Win32TestForceHeadless(bool) {}
void Win32TestReset() {}
int Win32TestCursorCount() { return 0; }
bool Win32TestCursorShown() { return true; }
void Win32TestFailWritesAfter(int64_t) {}
void Win32TestFailProfileWriteBeforeRename(bool) {}
void Win32TestSetShellOpenProgram(const char*) {}
void Win32TestWaitShellPrograms() {}

// The program entry, the application window and its window procedure, and the
// paced frame step of the message loop.
#pragma once

#include "platform/win32/win32.h"

extern HWND g_AppWindow;
extern int g_Running;
extern int g_AppActive;
extern int g_FocusLost;
extern int g_Windowed;
extern float g_FrameDelta;
extern int g_FramesPerSecond;
// Set when the run met an error that its exit code must report (an unusable Save folder, a
// level that could not be built): WinMain then ends with kRunFailedExitCode instead of 0.
extern int g_RunFailed;
inline constexpr int kRunFailedExitCode = 2;

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
HWND CreateAppWindow(HINSTANCE instance, int width, int height);
LRESULT AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RunFrame();
// Creates the MANAGER with its result callback; 1 or 0.
int CreateSystemObjects();
// Deletes the MANAGER (which shuts everything down), then the Keymapper.
void DestroySystemObjects();
// The application's result callback: result 6 leaves the game. Always 1.
int OnModeResult(int result, float dt);
// Logs the text as an error and shows it in a system-modal box.
int ShowFatalError(HWND window, const char* text);
// Shuts everything down, shows the message and ends the process with -1.
[[noreturn]] void FatalExit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The screen size of g_Manager (0 x 0 without one).
void GetScreenSize(int* width, int* height);

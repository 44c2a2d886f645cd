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

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
HWND CreateAppWindow(HINSTANCE instance, int width, int height);
LRESULT AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RunFrame();

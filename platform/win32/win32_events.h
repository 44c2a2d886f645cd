// What the Win32 component offers other platform components (not app code) on top of
// the SDL event hub (platform/sdl/sdl_events.h): its message pump, the SDL window behind
// an HWND and full-screen windows for the Direct3D 9 device.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

// Takes the waiting SDL events (and the scripted ones) now: listeners are called and the
// window messages are sent, exactly as inside PeekMessageA.
void Win32PumpEvents();

// The SDL_Window* behind a window (NULL when there is none: SDL video unavailable).
void* Win32GetSdlWindow(HWND window);
// The window whose SDL window id this is, or NULL.
HWND Win32WindowFromSdlId(uint32_t sdlWindowId);

// For the Direct3D 9 device: a full-screen device makes its window full screen at the
// mode's size (the client rectangle then reports width x height); false puts it back
// in a window at its previous placement.
BOOL Win32SetWindowFullscreen(HWND window, BOOL fullscreen, int width, int height);
BOOL Win32IsWindowFullscreen(HWND window);

// COM class registry filled by platform components (also declared in win32.h).
HRESULT Win32RegisterComClass(REFCLSID clsid, HRESULT (*create)(REFIID riid, void** object));

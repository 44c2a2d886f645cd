// What the Win32 component offers other platform components (not app code): the SDL
// event stream its message pump takes, the SDL window behind an HWND, and the headless
// state. SDL is initialised lazily by whichever component needs it first
// (SDL_InitSubSystem is reference counted).
#pragma once

#include "platform/win32/win32_types.h"

// Every SDL event the pump takes (inside PeekMessageA, GetMessageA, WaitMessage or
// Win32PumpEvents) is handed to the listeners first, in the order they were added.
// `sdlEvent` points to an SDL_Event. A listener may not add or remove listeners.
typedef void (*Win32EventListener)(const void* sdlEvent, void* user);
void Win32AddEventListener(Win32EventListener fn, void* user);
void Win32RemoveEventListener(Win32EventListener fn, void* user);

// Takes the waiting SDL events (and the scripted ones) now: listeners are called and the
// window messages are sent, exactly as inside PeekMessageA.
void Win32PumpEvents();

// Queues an SDL event (an SDL_Event, copied) as if SDL had delivered it: the next pump
// hands it to the listeners and turns window events into messages. This is how
// scripted input reaches the same path as real input.
void Win32PushEvent(const void* sdlEvent);

// The SDL_Window* behind a window (NULL when there is none: SDL video unavailable).
void* Win32GetSdlWindow(HWND window);
// The window whose SDL window id this is, or NULL.
HWND Win32WindowFromSdlId(uint32_t sdlWindowId);

// True when no display is used: no DISPLAY/WAYLAND_DISPLAY, BRACKWELL_HEADLESS=1,
// SDL_VIDEODRIVER=offscreen or dummy, or forced by a test. Windows still exist and
// messages still flow; nothing is shown.
bool Win32IsHeadless();

// Initialises SDL's video subsystem once (offscreen driver when headless). Returns
// false when no video driver could start; windows then exist without SDL windows.
bool Win32EnsureSdlVideo();

// For the Direct3D 9 device: a full-screen device makes its window full screen at the
// mode's size (the client rectangle then reports width x height); false puts it back
// in a window at its previous placement.
BOOL Win32SetWindowFullscreen(HWND window, BOOL fullscreen, int width, int height);
BOOL Win32IsWindowFullscreen(HWND window);

// COM class registry filled by platform components (also declared in win32.h).
HRESULT Win32RegisterComClass(REFCLSID clsid, HRESULT (*create)(REFIID riid, void** object));

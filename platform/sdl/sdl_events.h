// The SDL event hub the platform components share (the Win32 message pump, the
// DirectInput devices, the Direct3D 9 device's focus watch): listeners of the SDL event
// stream, scripted events, the headless state and the start of SDL video. SDL is
// initialised lazily by whichever component needs it first (SDL_InitSubSystem is
// reference counted). Internal to platform/: nothing above it includes this header.
#pragma once

// Every SDL event a pump takes (the Win32 pump inside PeekMessageA, GetMessageA,
// WaitMessage or Win32PumpEvents) is handed to the listeners first, in the order they
// were added. `sdlEvent` points to an SDL_Event. A listener may not add or remove
// listeners.
typedef void (*Win32EventListener)(const void* sdlEvent, void* user);
void Win32AddEventListener(Win32EventListener fn, void* user);
void Win32RemoveEventListener(Win32EventListener fn, void* user);

// Queues an SDL event (an SDL_Event, copied) as if SDL had delivered it: the next pump
// hands it to the listeners and turns window events into messages. This is how
// scripted input reaches the same path as real input.
void Win32PushEvent(const void* sdlEvent);

// True when no display is used: no DISPLAY/WAYLAND_DISPLAY, BRACKWELL_HEADLESS=1,
// SDL_VIDEODRIVER=offscreen or dummy, no video driver could start, or forced by a test.
// Windows still exist and messages still flow; nothing is shown.
bool Win32IsHeadless();

// Initialises SDL's video subsystem once (offscreen driver when headless). Returns
// false when no video driver could start; windows then exist without SDL windows.
bool Win32EnsureSdlVideo();
// True once SDL video has started.
bool SdlVideoRunning();

// ---- For the pump ----------------------------------------------------------------------
// Takes the next event into `sdlEvent` (an SDL_Event): scripted events first, then
// SDL's own queue when SDL's events are running. The listeners have seen it when this
// returns true; `scripted` tells where it came from. False when none is waiting.
bool SdlEventsTake(void* sdlEvent, bool* scripted);
// Waits up to `timeoutMs` for an event from SDL and takes it as SdlEventsTake does.
// Without SDL's events running it only sleeps briefly. False when none came.
bool SdlEventsWait(void* sdlEvent, int timeoutMs);
// True while scripted events wait to be taken.
bool SdlEventsScriptedWaiting();
// Drops the scripted events and everything waiting in SDL's queue (listeners stay).
void SdlEventsReset();

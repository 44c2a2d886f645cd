/*
 * Feeds SDL events to the program from two sources, a scripted queue and SDL itself, and decides
 * whether windows can be shown. SdlEventsTake uses up the script before polling SDL, and events
 * handed out there or by SdlEventsWait also go to the listeners on the calling thread. One mutex
 * guards the script and the listeners, but not the headless and video state. The result of the
 * first video start is kept and feeds back into the headless answer.
 */
#include "platform/sdl/sdl_events.h"

#include <SDL.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_testing.h"

namespace {

struct Listener {
    Win32EventListener fn;
    void* user;
};

std::mutex g_mutex;  // guards the scripted events and the listeners
std::deque<SDL_Event> g_scripted;
std::vector<Listener> g_listeners;

int g_forcedHeadless = -1;  // -1: decide from the environment
int g_sdlVideo = 0;         // 0 not tried, 1 running, -1 failed

bool EnvIs(const char* name, const char* value) {
    const char* v = getenv(name);
    return v && strcasecmp(v, value) == 0;
}

// Hands an event to the listeners; they run outside the lock.
void Deliver(const SDL_Event& ev) {
    // Listeners run on a copy, so they can add or remove listeners without locking the mutex
    // twice. One removed during delivery may still get this event.
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        listeners = g_listeners;
    }
    for (const Listener& l : listeners)
        l.fn(&ev, l.user);
}

}  // namespace

void Win32AddEventListener(Win32EventListener fn, void* user) {
    if (!fn) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_listeners.push_back(Listener{fn, user});
}

// Removes one match of function and user together, so a pair added twice must be removed twice.
void Win32RemoveEventListener(Win32EventListener fn, void* user) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_listeners.begin(); it != g_listeners.end(); ++it)
        if (it->fn == fn && it->user == user) {
            g_listeners.erase(it);
            return;
        }
}

void Win32PushEvent(const void* sdlEvent) {
    if (!sdlEvent) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The event is copied, but data it points to is not.
    g_scripted.push_back(*static_cast<const SDL_Event*>(sdlEvent));
}

bool Win32IsHeadless() {
    if (g_forcedHeadless >= 0) return g_forcedHeadless == 1;
    if (g_sdlVideo == -1) return true;  // no video driver could start
    if (EnvIs("BRACKWELL_HEADLESS", "1")) return true;
    if (EnvIs("SDL_VIDEODRIVER", "offscreen") || EnvIs("SDL_VIDEODRIVER", "dummy")) return true;
    const char* x = getenv("DISPLAY");
    const char* wl = getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset.
    return !(x && *x) && !(wl && *wl);
}

bool Win32EnsureSdlVideo() {
    // A failed start is not tried again.
    if (g_sdlVideo != 0) return g_sdlVideo == 1;
    bool ok = false;
    if (Win32IsHeadless()) {
        // Never a visible window: the offscreen driver, or the dummy one.
        const char* drivers[] = {EnvIs("SDL_VIDEODRIVER", "dummy") ? "dummy" : "offscreen", "dummy"};
        for (const char* d : drivers) {
            // Override priority lets the hint win over the environment variable.
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, d, SDL_HINT_OVERRIDE);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                ok = true;
                break;
            }
        }
    } else {
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    if (!ok) fprintf(stderr, "Win32: no SDL video driver (%s); windows are not shown\n", SDL_GetError());
    g_sdlVideo = ok ? 1 : -1;
    return ok;
}

bool SdlVideoRunning() { return g_sdlVideo == 1; }

bool SdlEventsTake(void* sdlEvent, bool* scripted) {
    SDL_Event& ev = *static_cast<SDL_Event*>(sdlEvent);
    bool fromScript = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_scripted.empty()) {
            ev = g_scripted.front();
            g_scripted.pop_front();
            fromScript = true;
        }
    }
    if (!fromScript) {
        // Scripted events need no SDL start; real ones do.
        if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
        SDL_PumpEvents();
        if (!SDL_PollEvent(&ev)) return false;
    }
    if (scripted) *scripted = fromScript;
    Deliver(ev);
    return true;
}

bool SdlEventsWait(void* sdlEvent, int timeoutMs) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) {
        // The short sleep keeps a polling caller from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    }
    // Scripted events are not looked at here; SdlEventsScriptedWaiting reports those.
    SDL_Event& ev = *static_cast<SDL_Event*>(sdlEvent);
    if (!SDL_WaitEventTimeout(&ev, timeoutMs)) return false;
    Deliver(ev);
    return true;
}

bool SdlEventsScriptedWaiting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_scripted.empty();
}

void SdlEventsReset() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_scripted.clear();
    }
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        // Pumping first brings pending system events into SDL's queue, so the flush drops them
        // too.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// Overrides the environment, but does not restart video that was already tried.
void Win32TestForceHeadless(bool headless) { g_forcedHeadless = headless ? 1 : 0; }

// Windows and messages over SDL2.
//
// Each window is our own record (style, placement, state) with an SDL window behind it
// when SDL video could start. The record is the truth: headless SDL drivers do not
// move, minimise or focus anything, so every state change is made here and mirrored
// to SDL. SDL events (real or scripted) are taken from the event hub by the pump inside
// PeekMessageA, GetMessageA and WaitMessage (the hub hands them to the listeners of
// other platform components first), then turned into window messages sent to the
// window procedure.
#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/sdl/sdl_events.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_local.h"
#include "platform/win32/win32_testing.h"

// The record behind a window handle; the handle is its address. CreateWindowExA allocates it and
// lists it in g_windows, FreeWindow unlists and deletes it, and Live tells by that list whether a
// handle may be dereferenced. The flags visible, iconic and maximized hold the state that callers
// see as style bits; GetWindowLongPtrA puts the two together again.
struct HWND__ {
    std::string className;
    WNDPROC proc = nullptr;
    DWORD style = 0;  // without WS_VISIBLE, WS_MINIMIZE, WS_MAXIMIZE (kept as state)
    DWORD exStyle = 0;
    RECT rect = {0, 0, 0, 0};  // outer rectangle in screen coordinates
    HWND parent = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    SDL_Window* sdl = nullptr;
    // The key by which events find the window: SDL's id, or a number from g_nextFakeId when there
    // is no SDL window, so that scripted events still reach it.
    uint32_t sdlId = 0;
    bool visible = false;
    bool iconic = false;
    bool maximized = false;
    bool fullscreen = false;
    // The client size while fullscreen is set; ClientOf then uses it instead of rect and the
    // frame.
    int fullWidth = 0, fullHeight = 0;
    RECT savedRect = {0, 0, 0, 0};
    // Stands for the invalid region: TakeMessage makes a WM_PAINT out of it instead of queueing
    // one, so several changes in a row lead to a single paint.
    bool needsPaint = false;
    // Set once DestroyWindow has begun, so that a call from a WM_DESTROY handler does not start
    // over.
    bool destroying = false;
};

namespace {

struct ClassRecord {
    std::string name;
    ATOM atom = 0;
    WNDCLASSEXA wc = {};
};

std::vector<ClassRecord> g_classes;
// Atoms are 16 bits wide, which lets FindClass tell an atom passed as a class name from a real
// pointer.
ATOM g_nextAtom = 0xC000;
std::vector<HWND> g_windows;  // live windows, in creation order
// Starts far above the small ids SDL hands out, so that FromSdlId finds one window per id.
uint32_t g_nextFakeId = 0x40000000u;

std::mutex g_queueMutex;  // guards the queue, the quit flag and the activity count
std::deque<MSG> g_queue;
bool g_quitPending = false;
int g_quitCode = 0;
unsigned g_activity = 0;  // counts events handled and messages posted (WaitMessage)

HWND g_focus = nullptr;
bool g_appActive = false;
int g_cursorCount = 0;
bool g_cursorShown = true;

// Stock handles (never dereferenced).
HICON StockIcon() { return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x10001)); }
HCURSOR StockCursor() { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10003)); }

// Looks the handle up by value without reading through it, so a null or already deleted one is
// simply reported as not live.
bool Live(HWND w) { return w && std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end(); }

bool TopLevel(HWND w) { return !(w->style & WS_CHILD); }

// Frame thickness for a style: left, top, right, bottom.
RECT Insets(DWORD style, BOOL menu, DWORD exStyle) {
    int border = 0;
    if (style & WS_THICKFRAME)
        border = 8;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    if (exStyle & WS_EX_CLIENTEDGE) border += 2;
    // WS_CAPTION is two bits (WS_BORDER and WS_DLGFRAME), so both must be set. A sizable captioned
    // window with a menu gets 8 + 23 + 20 = 51 on top and 8 on the other sides; a captioned one
    // without WS_THICKFRAME or a menu gets 26 and 3.
    int top = border + ((style & WS_CAPTION) == WS_CAPTION ? 23 : 0) + (menu ? 20 : 0);
    return RECT{border, top, border, border};
}

// Gives the client area in screen coordinates: rect less the frame. The menu counts only for a
// top-level window, because in Win32 a child's menu argument is its control id. A rect smaller
// than its frame gives an empty area, not a negative size.
RECT ClientOf(HWND w) {
    if (w->fullscreen) return RECT{0, 0, w->fullWidth, w->fullHeight};
    RECT in = Insets(w->style, w->menu != nullptr && TopLevel(w), w->exStyle);
    RECT c = {w->rect.left + in.left, w->rect.top + in.top, w->rect.right - in.right, w->rect.bottom - in.bottom};
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// Calls the window procedure directly, without the queue. The procedure may do anything, including
// destroying w, so a caller must test Live before it uses w again.
LRESULT Send(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (!Live(w)) return 0;
    WNDPROC proc = w->proc ? w->proc : DefWindowProcA;
    return proc(w, msg, wp, lp);
}

// The cursor is hidden only while the count is below 0 and the application is active, so the user
// sees it after switching away. g_cursorShown keeps the last result, and SDL is called only on a
// change.
void ApplyCursor() {
    bool shown = g_cursorCount >= 0 || !g_appActive;
    if (shown == g_cursorShown) return;
    g_cursorShown = shown;
    if (SdlVideoRunning()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void SetAppActive(bool active) {
    if (g_appActive == active) return;
    g_appActive = active;
    // A copy, because the handlers may create or destroy windows and so change g_windows; Send
    // skips those that are gone.
    std::vector<HWND> tops;
    for (HWND w : g_windows)
        if (TopLevel(w)) tops.push_back(w);
    for (HWND w : tops)
        Send(w, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    ApplyCursor();
}

void MoveFocus(HWND to) {
    if (g_focus == to) return;
    HWND from = g_focus;
    // Set before the messages go out, so GetFocus in a handler already gives the new window.
    g_focus = to;
    if (Live(from)) Send(from, WM_KILLFOCUS, (WPARAM)to, 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere; the window must then not be
    // told that it has it.
    if (Live(to) && g_focus == to) Send(to, WM_SETFOCUS, (WPARAM)from, 0);
}

// A top-level window shown with activation takes the activation and the focus.
void Activate(HWND w) {
    SetAppActive(true);
    if (Live(w)) MoveFocus(w);
}

void SendSize(HWND w) {
    if (w->iconic) {
        Send(w, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    RECT c = ClientOf(w);
    // The width is in the low word and the height in the high one: 640 x 480 is 0x01E00280.
    Send(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
}

// Mirrors the record's placement and frame to the SDL window.
void SyncSdl(HWND w) {
    // Full screen has its own size and mode in SDL, which the windowed placement must not
    // overwrite. On leaving it, Win32SetWindowFullscreen clears the flag before it calls here.
    if (!w->sdl || w->fullscreen) return;
    RECT c = ClientOf(w);
    SDL_SetWindowBordered(w->sdl, (w->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w->sdl, (w->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowPosition(w->sdl, c.left, c.top);
    // SDL refuses sizes below 1, while an empty client area is allowed in the record.
    SDL_SetWindowSize(w->sdl, std::max(1, (int)(c.right - c.left)), std::max(1, (int)(c.bottom - c.top)));
}

HWND FromSdlId(uint32_t id) {
    for (HWND w : g_windows)
        if (w->sdlId == id) return w;
    return nullptr;
}

// Turns one SDL event, which the listeners have seen, into window messages. `scripted`:
// pushed by a component or a test rather than delivered by SDL.
void HandleEvent(const SDL_Event& ev, bool scripted) {
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        // Counted even if the event leads to no message, so that WaitForActivity returns and its
        // caller looks again.
        ++g_activity;
    }

    if (ev.type == SDL_QUIT) {
        // A termination request (signal, last window closed by the system): close the
        // first top-level window, or end the loop when there is none.
        for (HWND w : g_windows)
            if (TopLevel(w)) {
                Send(w, WM_CLOSE, 0, 0);
                // Send may have changed g_windows, so the loop must not go on.
                return;
            }
        PostQuitMessage(0);
        return;
    }
    if (ev.type != SDL_WINDOWEVENT) return;
    HWND w = FromSdlId(ev.window.windowID);
    if (!w) return;
    switch (ev.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Activation comes first and the focus second, as in Activate. A WM_ACTIVATEAPP handler
        // may destroy the window, hence the test in between.
        SetAppActive(true);
        if (Live(w)) MoveFocus(w);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SetAppActive(false);
        if (Live(w) && g_focus == w) MoveFocus(nullptr);
        break;
    case SDL_WINDOWEVENT_CLOSE: Send(w, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // A late report of a state this layer already left is ignored.
        if (!scripted && w->sdl && !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED)) break;
        if (!w->iconic) {
            w->iconic = true;
            SendSize(w);
        }
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        // As for minimising, a report from SDL counts only if its window is still in that state. A
        // scripted event is taken at its word, because the SDL window need not have changed with
        // it.
        if (!scripted && w->sdl && !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED)) break;
        if (!w->maximized) {
            w->maximized = true;
            w->iconic = false;
            w->needsPaint = true;
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (!scripted && w->sdl && (SDL_GetWindowFlags(w->sdl) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))) break;
        if (w->iconic || w->maximized) {
            w->iconic = false;
            w->maximized = false;
            w->needsPaint = true;
            SendSize(w);
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // SDL also reports the sizes this layer set itself, possibly after a later
        // change: the window's current size is the truth for its events.
        int cw = ev.window.data1, ch = ev.window.data2;
        if (!scripted && w->sdl) SDL_GetWindowSize(w->sdl, &cw, &ch);
        if (w->fullscreen) {
            if (w->fullWidth == cw && w->fullHeight == ch) break;
            w->fullWidth = cw;
            w->fullHeight = ch;
        } else {
            RECT c = ClientOf(w);
            if (c.right - c.left == cw && c.bottom - c.top == ch) break;
            // The frame stays the same, so the outer rect grows by the client's difference: going
            // from 640 to 800 wide moves right by 160.
            w->rect.right += cw - (c.right - c.left);
            w->rect.bottom += ch - (c.bottom - c.top);
            // A scripted size is not yet known to the SDL window, while a real one was just read
            // from it.
            if (scripted) SyncSdl(w);
        }
        w->needsPaint = true;
        if (Live(w)) SendSize(w);
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED: w->needsPaint = true; break;
    default: break;
    }
}

// Empties the event hub. Window procedures run inside this call, so PeekMessageA may have sent
// WM_CLOSE or WM_SIZE before it looks at the queue, and a window known before the call may be gone
// after it.
void Pump() {
    SDL_Event ev;
    bool scripted = false;
    while (SdlEventsTake(&ev, &scripted))
        HandleEvent(ev, scripted);
}

// The filter (HWND)-1 selects messages posted without a window, null lets all through, and a
// window selects only its own messages, not its children's. A range of 0 to 0 means no range.
bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    if (filter == (HWND)-1) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

// Takes the next message without pumping. Order: posted messages, WM_QUIT, WM_PAINT.
bool TakeMessage(LPMSG out, HWND filter, UINT lo, UINT hi, bool remove) {
    MSG m = {};
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
            if (!Matches(*it, filter, lo, hi)) continue;
            m = *it;
            if (remove) g_queue.erase(it);
            found = true;
            break;
        }
        // Looked at after the queue, so matching posted messages are delivered first, even those
        // posted after PostQuitMessage. A window filter holds WM_QUIT back, and a peek without
        // removal leaves it pending.
        if (!found && g_quitPending && !filter && ((lo == 0 && hi == 0) || (WM_QUIT >= lo && WM_QUIT <= hi))) {
            m.message = WM_QUIT;
            m.wParam = (WPARAM)g_quitCode;
            if (remove) g_quitPending = false;
            found = true;
        }
    }
    if (!found && ((lo == 0 && hi == 0) || (WM_PAINT >= lo && WM_PAINT <= hi))) {
        for (HWND w : g_windows) {
            // Hidden and minimised windows keep the flag, so their paint is delayed and not lost.
            if (!w->needsPaint || !w->visible || w->iconic) continue;
            if (filter && filter != w) continue;
            m.hwnd = w;
            m.message = WM_PAINT;
            // Taken once: nothing here needs the invalid region to persist.
            if (remove) w->needsPaint = false;
            found = true;
            break;
        }
    }
    if (!found) return false;
    m.time = GetTickCount();
    if (out) *out = m;
    return true;
}

// Uses the same paint conditions as TakeMessage. A window counted here but passed over there would
// make GetMessageA loop without ever waiting.
bool AnythingWaiting() {
    if (SdlEventsScriptedWaiting()) return true;
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (!g_queue.empty() || g_quitPending) return true;
    for (HWND w : g_windows)
        if (w->needsPaint && w->visible && !w->iconic) return true;
    return false;
}

// Sends no messages, which is why Win32WindowsReset can use it too. The window's queued messages
// are removed, so none is delivered with a dead handle. The record is deleted last, and w must not
// be used afterwards.
void FreeWindow(HWND w) {
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), [w](const MSG& m) { return m.hwnd == w; }),
                      g_queue.end());
    }
    if (g_focus == w) g_focus = nullptr;
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    delete w;
}

// A value below 0x10000 is taken as an atom and not read as a string; names are compared without
// regard to case. The result points into g_classes and holds only until a class is added or
// removed.
ClassRecord* FindClass(LPCSTR name) {
    if (!name) return nullptr;
    uintptr_t v = reinterpret_cast<uintptr_t>(name);
    for (ClassRecord& c : g_classes) {
        if (v < 0x10000 ? c.atom == (ATOM)v : Win32CompareNoCase(c.name.c_str(), name) == 0) return &c;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The SDL side of windows
// ---------------------------------------------------------------------------------------

void Win32PumpEvents() { Pump(); }

void* Win32GetSdlWindow(HWND window) { return Live(window) ? window->sdl : nullptr; }

HWND Win32WindowFromSdlId(uint32_t sdlWindowId) { return FromSdlId(sdlWindowId); }

BOOL Win32SetWindowFullscreen(HWND w, BOOL fullscreen, int width, int height) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT before = ClientOf(w);
    if (fullscreen) {
        if (width <= 0 || height <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Saved only on the first entry: a second call with another resolution finds the
        // full-screen rect here and would lose the windowed one.
        if (!w->fullscreen) w->savedRect = w->rect;
        w->fullscreen = true;
        w->fullWidth = width;
        w->fullHeight = height;
        w->rect = RECT{0, 0, width, height};
        // When headless, only the record changes; ClientOf gives the requested size all the same.
        if (w->sdl && !Win32IsHeadless()) {
            SDL_SetWindowSize(w->sdl, width, height);
            SDL_DisplayMode want = {}, got = {};
            want.w = width;
            want.h = height;
            // The mode has to be chosen before full screen is turned on, since SDL uses it for the
            // switch. A negative index is SDL's error result, and display 0 is then used.
            int display = SDL_GetWindowDisplayIndex(w->sdl);
            if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &got))
                SDL_SetWindowDisplayMode(w->sdl, &got);
            SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN);
        }
    } else if (w->fullscreen) {
        w->fullscreen = false;
        w->rect = w->savedRect;
        if (w->sdl && !Win32IsHeadless()) SDL_SetWindowFullscreen(w->sdl, 0);
        SyncSdl(w);
    }
    RECT after = ClientOf(w);
    w->needsPaint = true;
    // WM_SIZE is sent only if the client size differs: going from a 640 x 480 client area to 640 x
    // 480 full screen asks for a repaint and nothing more.
    if (after.right - after.left != before.right - before.left ||
        after.bottom - after.top != before.bottom - before.top)
        SendSize(w);
    return TRUE;
}

BOOL Win32IsWindowFullscreen(HWND w) {
    if (!Live(w)) return FALSE;
    if (w->fullscreen) return TRUE;
    return w->sdl && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------
// Classes and windows
// ---------------------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassRecord c;
    c.name = wc->lpszClassName;
    c.atom = g_nextAtom++;
    c.wc = *wc;
    c.wc.lpszClassName = nullptr;  // the name is kept in `name`
    // This pointer leads into the caller's memory, which may not outlive the call, so it is not
    // kept.
    c.wc.lpszMenuName = nullptr;
    g_classes.push_back(c);
    return c.atom;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXA ex = {};
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    ClassRecord* c = FindClass(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (HWND w : g_windows)
        if (Win32EqualNoCase(w->className, c->name)) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    g_classes.erase(g_classes.begin() + (c - g_classes.data()));
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID) {
    ClassRecord* c = FindClass(className);
    if (!c) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent && !Live(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // CW_USEDEFAULT in x sets both coordinates, whatever y holds, and in width it sets both sizes:
    // with both given, the outer rect is {0, 0, 640, 480}.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    HWND w = new HWND__;
    w->className = c->name;
    w->proc = c->wc.lpfnWndProc;
    w->style = style & ~(DWORD)(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->parent = parent;
    w->menu = menu;
    w->instance = instance;
    w->maximized = (style & WS_MAXIMIZE) != 0;
    w->iconic = (style & WS_MINIMIZE) != 0;
    // Listed before ShowWindow is called, because ShowWindow and Send turn away a window that is
    // not live.
    g_windows.push_back(w);

    if (Win32EnsureSdlVideo()) {
        RECT cr = ClientOf(w);
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if ((w->style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
        if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
        if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        w->sdl = SDL_CreateWindow(windowName ? windowName : "", cr.left, cr.top, std::max(1, (int)(cr.right - cr.left)),
                                  std::max(1, (int)(cr.bottom - cr.top)), flags);
        if (w->sdl)
            w->sdlId = SDL_GetWindowID(w->sdl);
        else
            fprintf(stderr, "Win32: SDL_CreateWindow failed: %s\n", SDL_GetError());
    }
    if (!w->sdl) w->sdlId = g_nextFakeId++;
    // This activates a top-level window, so its procedure may get messages before the caller has
    // the handle.
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    SetLastError(ERROR_SUCCESS);
    return w;
}

BOOL DestroyWindow(HWND w) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    // Owned and child windows go first.
    std::vector<HWND> owned;
    // Collected first, as each DestroyWindow call below removes entries from g_windows.
    for (HWND o : g_windows)
        if (o->parent == w) owned.push_back(o);
    for (HWND o : owned)
        DestroyWindow(o);
    if (g_focus == w) g_focus = nullptr;
    Send(w, WM_DESTROY, 0, 0);
    if (Live(w)) {
        Send(w, WM_NCDESTROY, 0, 0);
        FreeWindow(w);
    }
    bool anyShown = false;
    for (HWND o : g_windows)
        if (TopLevel(o) && o->visible) anyShown = true;
    if (!anyShown) {
        // With no visible top-level window left, the application no longer counts as active. The
        // flag is set directly, without WM_ACTIVATEAPP, and ApplyCursor then shows a cursor the
        // program had hidden.
        g_appActive = false;
        ApplyCursor();
    }
    return TRUE;
}

BOOL IsWindow(HWND w) { return Live(w) ? TRUE : FALSE; }

BOOL ShowWindow(HWND w, int cmd) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    bool wasIconic = w->iconic;
    bool activate = false;
    switch (cmd) {
    case SW_HIDE:
        if (Win32IsWindowFullscreen(w)) {
            // A hidden full-screen window could never get the focus back: minimise it,
            // so the player can return to the game.
            w->iconic = true;
            if (w->sdl) SDL_MinimizeWindow(w->sdl);
        } else {
            w->visible = false;
            if (w->sdl) SDL_HideWindow(w->sdl);
        }
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        w->visible = true;
        w->iconic = true;
        if (w->sdl) {
            SDL_ShowWindow(w->sdl);
            SDL_MinimizeWindow(w->sdl);
        }
        break;
    case SW_MAXIMIZE:
        w->visible = true;
        w->iconic = false;
        w->maximized = true;
        if (w->sdl) {
            SDL_ShowWindow(w->sdl);
            SDL_MaximizeWindow(w->sdl);
        }
        activate = true;
        break;
    default:  // SW_SHOWNORMAL, SW_SHOW, SW_RESTORE, SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWDEFAULT
        w->visible = true;
        // SW_SHOW is not in this list: a minimised window stays minimised with it and is not
        // activated below.
        if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWDEFAULT) {
            if (w->iconic || w->maximized) {
                w->iconic = false;
                w->maximized = false;
                if (w->sdl) SDL_RestoreWindow(w->sdl);
            }
        }
        if (w->sdl) SDL_ShowWindow(w->sdl);
        activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE;
        break;
    }
    if (w->visible && !w->iconic) w->needsPaint = true;
    if (w->iconic != wasIconic) SendSize(w);
    // SendSize may have led to the window's destruction, so Live comes first. Child windows and
    // minimised ones do not take the activation.
    if (activate && Live(w) && TopLevel(w) && w->visible && !w->iconic) Activate(w);
    return wasVisible;
}

BOOL UpdateWindow(HWND w) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->needsPaint && w->visible && !w->iconic) {
        // The message bypasses the queue. The flag is cleared first, so that a new request made by
        // the handler is kept.
        w->needsPaint = false;
        Send(w, WM_PAINT, 0, 0);
    }
    return TRUE;
}

// A null result means either that no window had the focus or that the handle was invalid; the last
// error is set only in the second case.
HWND SetFocus(HWND w) {
    if (w && !Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND old = g_focus;
    MoveFocus(w);
    return old;
}

HWND GetFocus(void) { return g_focus; }

BOOL IsIconic(HWND w) { return Live(w) && w->iconic ? TRUE : FALSE; }

BOOL GetClientRect(HWND w, LPRECT rect) {
    if (!Live(w) || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A minimised window reports an empty client area although rect keeps its placement, so a
    // caller that divides by the size must expect 0.
    if (w->iconic) {
        *rect = RECT{0, 0, 0, 0};
        return TRUE;
    }
    RECT c = ClientOf(w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL GetWindowRect(HWND w, LPRECT rect) {
    if (!Live(w) || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = w->rect;
    return TRUE;
}

// Undoes what ClientOf does, as both use Insets: a 640 x 480 client area at 0, 0 with WS_CAPTION
// alone becomes {-3, -26, 643, 483}, and a window made 646 x 509 with that style has 640 x 480
// inside.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    RECT in = Insets(style, menu, exStyle);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL SetWindowPos(HWND w, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT before = ClientOf(w);
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!(flags & SWP_NOSIZE)) {
        width = std::max(0, cx);
        height = std::max(0, cy);
    }
    if (!(flags & SWP_NOMOVE)) {
        w->rect.left = x;
        w->rect.top = y;
    }
    // With SWP_NOSIZE a move carries the old size along: {10, 20, 110, 70} moved to 50, 60 becomes
    // {50, 60, 150, 110}.
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
    // Of the z-order only the top-most state is followed; other values of insertAfter change
    // nothing. The style bit is updated too, so GetWindowLongPtrA reports the same state.
    if (!(flags & SWP_NOZORDER) && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        bool top = insertAfter == HWND_TOPMOST;
        w->exStyle = top ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~(DWORD)WS_EX_TOPMOST);
        if (w->sdl) SDL_SetWindowAlwaysOnTop(w->sdl, top ? SDL_TRUE : SDL_FALSE);
    }
    SyncSdl(w);
    if (flags & SWP_SHOWWINDOW) ShowWindow(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(w, SW_HIDE);
    // ShowWindow may have run handlers that destroyed the window. The move itself was made, so
    // this is still a success.
    if (!Live(w)) return TRUE;
    RECT after = ClientOf(w);
    if (!w->iconic && (after.right - after.left != before.right - before.left ||
                       after.bottom - after.top != before.bottom - before.top)) {
        w->needsPaint = true;
        SendSize(w);
    }
    return TRUE;
}

LONG_PTR GetWindowLongPtrA(HWND w, int index) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE: {
        // Adds back the states that CreateWindowExA and SetWindowLongPtrA keep out of the stored
        // style.
        DWORD s = w->style;
        if (w->visible) s |= WS_VISIBLE;
        if (w->iconic) s |= WS_MINIMIZE;
        if (w->maximized) s |= WS_MAXIMIZE;
        return (LONG_PTR)(LONG)s;
    }
    case GWL_EXSTYLE: return (LONG_PTR)(LONG)w->exStyle;
    case GWLP_HINSTANCE: return (LONG_PTR)w->instance;
    case GWLP_WNDPROC: return (LONG_PTR)w->proc;
    case GWLP_HWNDPARENT: return (LONG_PTR)w->parent;
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    // 0 is also a valid value for several indexes, so a caller can tell a failure only by clearing
    // the last error before the call.
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND w, int index, LONG_PTR value) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Read before the change, in the form GetWindowLongPtrA gives, so an old style includes its
    // state bits.
    LONG_PTR old = GetWindowLongPtrA(w, index);
    switch (index) {
    case GWL_STYLE: {
        DWORD s = (DWORD)value;
        // WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE are states: dropping WS_MAXIMIZE
        // puts a maximised window back to its normal placement.
        if (w->maximized && !(s & WS_MAXIMIZE)) {
            w->maximized = false;
            if (w->sdl) SDL_RestoreWindow(w->sdl);
        }
        // State bits passed in are dropped: setting WS_VISIBLE here does not show the window,
        // which takes ShowWindow.
        w->style = s & ~(DWORD)(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        SyncSdl(w);
        break;
    }
    case GWL_EXSTYLE:
        w->exStyle = (DWORD)value;
        // Made top-most at once: the window stays above the others.
        if (w->sdl) SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
        break;
    case GWLP_HINSTANCE: w->instance = (HINSTANCE)value; break;
    case GWLP_WNDPROC:
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        w->proc = (WNDPROC)value;
        break;
    case GWLP_ID: w->id = value; break;
    case GWLP_USERDATA: w->userData = value; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    return old;
}

LONG GetWindowLongA(HWND w, int index) { return (LONG)GetWindowLongPtrA(w, index); }

LONG SetWindowLongA(HWND w, int index, LONG value) {
    if (index == GWLP_WNDPROC || index == GWLP_HWNDPARENT) {
        // A 32-bit value cannot hold a pointer on this build.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (index == GWLP_HINSTANCE) return (LONG)SetWindowLongPtrA(w, index, (LONG_PTR)(ULONG_PTR)(DWORD)value);
    // Style bits are widened without a sign, so WS_POPUP (0x80000000) does not fill the upper
    // half; ids and user data keep their sign, so -1 stays -1.
    return (LONG)SetWindowLongPtrA(w, index,
                                   index == GWL_STYLE || index == GWL_EXSTYLE ? (LONG_PTR)(DWORD)value : value);
}

HMENU GetMenu(HWND w) { return Live(w) && TopLevel(w) ? w->menu : nullptr; }

// ---------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------

BOOL PeekMessageA(LPMSG msg, HWND window, UINT lo, UINT hi, UINT remove) {
    Pump();
    return TakeMessage(msg, window, lo, hi, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Blocks until an SDL or scripted event arrives, or a message is posted.
static void WaitForActivity(unsigned start) {
    for (;;) {
        Pump();
        {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            // Something has happened since the caller read the counter. Only a difference is
            // tested, so the counter may wrap round.
            if (g_activity != start) return;
        }
        // Catches what arrived before the counter was read, such as a post between TakeMessage and
        // that reading in GetMessageA; without it the message would sit there until the next
        // event.
        if (AnythingWaiting()) return;
        SDL_Event ev;
        // A post from another thread changes only the queue and the counter, so the loop goes back
        // to test both after each wait.
        if (SdlEventsWait(&ev, 10)) HandleEvent(ev, false);
    }
}

// Returns 1 for a message, 0 for WM_QUIT and -1 for a bad argument; a message loop that tests only
// for non-zero goes on at -1.
BOOL GetMessageA(LPMSG msg, HWND window, UINT lo, UINT hi) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window && !Live(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    for (;;) {
        Pump();
        if (TakeMessage(msg, window, lo, hi, true)) return msg->message == WM_QUIT ? 0 : 1;
        unsigned start;
        {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            start = g_activity;
        }
        WaitForActivity(start);
    }
}

BOOL WaitMessage(void) {
    unsigned start;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        start = g_activity;
    }
    WaitForActivity(start);
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    // A message without a window, WM_QUIT among them, is dropped here.
    if (!msg || !Live(msg->hwnd)) return 0;
    // Needed when the message was peeked at and not removed. Clearing before the procedure runs
    // keeps a request that the procedure itself causes.
    if (msg->message == WM_PAINT) msg->hwnd->needsPaint = false;
    return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return Send(w, message, wParam, lParam);
}

BOOL PostMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (w && !Live(w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MSG m = {};
    m.hwnd = w;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.push_back(m);
    ++g_activity;
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_quitPending = true;
    // The last call wins: there is one flag and one code, so two calls before the loop sees them
    // give a single WM_QUIT.
    g_quitCode = exitCode;
    ++g_activity;
}

LRESULT DefWindowProcA(HWND w, UINT message, WPARAM, LPARAM) {
    if (!Live(w)) return 0;
    switch (message) {
    case WM_CLOSE: DestroyWindow(w); return 0;
    case WM_DESTROY: {
        // The program's last top-level window is gone: end its message loop, so that a
        // closed window never leaves the program running without one.
        if (!TopLevel(w)) return 0;
        // Windows already being destroyed do not count. When the last main window takes its owned
        // windows down with it, it is still listed, but must not hold back the quit.
        for (HWND o : g_windows)
            if (o != w && TopLevel(o) && !o->destroying) return 0;
        PostQuitMessage(0);
        return 0;
    }
    case WM_PAINT: w->needsPaint = false; return 0;
    case WM_ERASEBKGND: return 1;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Icons and the cursor
// ---------------------------------------------------------------------------------------

HICON LoadIconA(HINSTANCE instance, LPCSTR) {
    if (instance) {
        // The program carries no icon resources.
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return StockIcon();
}

BOOL DestroyIcon(HICON icon) {
    if (icon != StockIcon()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR) {
    if (instance) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return StockCursor();
}

int ShowCursor(BOOL show) {
    // From 0, ShowCursor(FALSE) gives -1 and hides the cursor of an active application; after two
    // hides it takes two shows to get back to 0.
    g_cursorCount += show ? 1 : -1;
    ApplyCursor();
    return g_cursorCount;
}

// ---------------------------------------------------------------------------------------
// Test hooks
// ---------------------------------------------------------------------------------------

void Win32TestPostWindowEvent(HWND w, Win32TestWindowEvent event, int width, int height) {
    if (!Live(w)) return;
    SDL_Event ev = {};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = w->sdlId;
    ev.window.timestamp = GetTickCount();
    switch (event) {
    case WIN32_TEST_FOCUS_GAINED: ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
    case WIN32_TEST_FOCUS_LOST: ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
    case WIN32_TEST_CLOSE: ev.window.event = SDL_WINDOWEVENT_CLOSE; break;
    case WIN32_TEST_MINIMIZED: ev.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
    case WIN32_TEST_RESTORED: ev.window.event = SDL_WINDOWEVENT_RESTORED; break;
    case WIN32_TEST_RESIZED:
        ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        ev.window.data1 = width;
        ev.window.data2 = height;
        break;
    }
    Win32PushEvent(&ev);
}

void Win32WindowsReset() {
    // Goes from the back, so newer windows are freed before older ones. FreeWindow shortens the
    // list, which is what ends the loop.
    while (!g_windows.empty())
        FreeWindow(g_windows.back());
    g_classes.clear();
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.clear();
        g_quitPending = false;
        g_quitCode = 0;
    }
    SdlEventsReset();
    g_focus = nullptr;
    g_appActive = false;
    g_cursorCount = 0;
    // Comes after the count and the activation are reset, because it works out from them that the
    // cursor is shown.
    ApplyCursor();
}

void Win32TestReset() {
    Win32WindowsReset();
    Win32ComResetThread();
}

int Win32TestCursorCount() { return g_cursorCount; }
bool Win32TestCursorShown() { return g_cursorShown; }

/*
 * Runs a window through its life as the game would: class registration, creation, focus changes,
 * moving, full screen, painting and closing. Scripted events enter through
 * Win32TestPostWindowEvent or Win32PushEvent and take effect when a peek, a wait or
 * Win32PumpEvents pumps them. GameProc records what reaches it in g_seen, and the tests compare
 * that record with the expected order. The recorder and the game flags are globals because a
 * window procedure has no fixture to refer to, so SetUp resets them for each test.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/sdl/sdl_events.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
};
// Filled by GameProc in order of arrival. Tests clear it just before the step they examine, so
// that earlier messages do not count.
std::vector<Seen> g_seen;
// While false, GameProc still records focus messages but leaves g_focusLost and the cursor count
// alone. Creating a window sends WM_SETFOCUS before the loop runs, so that message must not hide
// the cursor.
bool g_running = false;
bool g_focusLost = false;
// Holds the wParam of the last WM_ACTIVATEAPP. RunLoop counts frames only while it is non-zero and
// focus is not lost.
int g_appActive = 0;

// The window procedure as the game writes it: activation and focus handled, everything
// else (close and destroy included) left to DefWindowProcA.
LRESULT CALLBACK GameProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    g_seen.push_back(Seen{msg, wp});
    switch (msg) {
    case WM_ACTIVATEAPP: g_appActive = (int)wp; return 0;
    case WM_KILLFOCUS:
        if (g_running) {
            g_focusLost = true;
            ShowCursor(TRUE);
        }
        return 0;
    case WM_SETFOCUS:
        if (g_running) {
            g_focusLost = false;
            ShowCursor(FALSE);
        }
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

// Resets the Win32 layer on both sides of each test. The tests register the same class name and
// most never unregister it, so they depend on a clean start.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        Win32TestReset();
        g_seen.clear();
        g_running = false;
        g_focusLost = false;
        g_appActive = 0;
    }
    void TearDown() override { Win32TestReset(); }

    // Returns null if the class cannot be registered, so callers assert on the result. A popup has
    // no frame, which makes the client area the full 800 x 600.
    HWND CreateGameWindow() {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = GameProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(101));
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_WINDOWFRAME + 1);
        wc.lpszClassName = "Brackwell";
        if (!RegisterClassExA(&wc)) return nullptr;
        return CreateWindowExA(0, "Brackwell", "Brackwell", WS_POPUP | WS_VISIBLE, 256, 0, 800, 600, nullptr, nullptr,
                               wc.hInstance, nullptr);
    }

    std::vector<UINT> Messages() const {
        std::vector<UINT> m;
        for (const Seen& s : g_seen)
            m.push_back(s.message);
        return m;
    }

    // The game's loop: frames while active and focused, WaitMessage otherwise.
    // Returns the frames run; stops after maxFrames.
    int RunLoop(int maxFrames, int* quitCount) {
        // Sets both flags itself, so a test can call it straight after creating the window.
        int frames = 0;
        MSG msg;
        g_running = true;
        g_appActive = 1;
        while (g_running) {
            // Messages go first: a frame is counted only when the queue is empty, so a pending
            // paint does not use one up.
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    g_running = false;
                    ++*quitCount;
                } else {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            } else if (g_appActive && !g_focusLost) {
                // Stopping here leaves g_running true, so focus messages keep their full effect
                // after the loop returns.
                if (++frames >= maxFrames) break;
            } else {
                // Blocks until an event arrives. A test that takes the focus away must therefore
                // have queued the events that bring it back or close the window.
                WaitMessage();
            }
        }
        return frames;
    }
};

TEST_F(Win32Window, OpensHeadlessWithTheGameSetup) {
    EXPECT_TRUE(Win32IsHeadless()) << "tests run with SDL_VIDEODRIVER=offscreen";
    HWND w = CreateGameWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(Win32GetSdlWindow(w), nullptr) << "an SDL window exists behind it, offscreen";
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_SETFOCUS})) << "shown with activation";
    EXPECT_EQ(g_seen[0].wParam, (WPARAM)TRUE);
    EXPECT_EQ(GetFocus(), w);
    EXPECT_EQ(SetFocus(w), w);
    EXPECT_EQ(g_seen.size(), 2u) << "focusing the focused window sends nothing";
    // GetWindowLongA returns 32 bits while a handle may be 64 bits wide, so the value must survive
    // being narrowed and widened again.
    EXPECT_EQ((HINSTANCE)(intptr_t)GetWindowLongA(w, GWL_HINSTANCE), GetModuleHandleA(nullptr))
        << "the instance comes back whole through the 32-bit call";
    EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_STYLE), (DWORD)(WS_POPUP | WS_VISIBLE));
    RECT r;
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    EXPECT_FALSE(UnregisterClassA("Brackwell", GetModuleHandleA(nullptr))) << "class still has a window";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CLASS_HAS_WINDOWS);
}

TEST_F(Win32Window, FocusLossAndReturnReachTheProcedureInOrder) {
    HWND w = CreateGameWindow();
    ASSERT_NE(w, nullptr);
    // ShowCursor returns the new count. It starts at 0, and two hides take it to -1 and then -2.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_FALSE(Win32TestCursorShown());
    g_seen.clear();
    // Lets GameProc act on focus changes without running the loop.
    g_running = true;

    Win32TestPostWindowEvent(w, WIN32_TEST_FOCUS_LOST);
    MSG msg;
    // The result is not checked and nothing is dispatched: the peek pumps the event, and the
    // activation messages go straight to GameProc.
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(g_seen[0].wParam, (WPARAM)FALSE);
    EXPECT_EQ(g_appActive, 0);
    EXPECT_TRUE(g_focusLost);
    // The ShowCursor(TRUE) in GameProc raised the count from -2 to -1. That is still negative, so
    // the visible cursor comes from the lost focus and not from the count.
    EXPECT_EQ(Win32TestCursorCount(), -1) << "Win32 counts";
    EXPECT_TRUE(Win32TestCursorShown()) << "shown while the program has no focus";

    g_seen.clear();
    Win32TestPostWindowEvent(w, WIN32_TEST_FOCUS_GAINED);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_SETFOCUS}));
    EXPECT_EQ(g_seen[0].wParam, (WPARAM)TRUE);
    EXPECT_FALSE(g_focusLost);
    // GameProc hid the cursor again, from -1 back to -2, and with focus returned the count decides
    // once more.
    EXPECT_EQ(Win32TestCursorCount(), -2);
    EXPECT_FALSE(Win32TestCursorShown());
}

TEST_F(Win32Window, LoopDrivenByScriptedEventsEndsOnClose) {
    HWND w = CreateGameWindow();
    ASSERT_NE(w, nullptr);
    int quits = 0;
    EXPECT_EQ(RunLoop(3, &quits), 3) << "frames run while active";
    EXPECT_EQ(quits, 0);

    // Focus loss: the loop waits; the scripted return and then the close arrive.
    Win32TestPostWindowEvent(w, WIN32_TEST_FOCUS_LOST);
    Win32TestPostWindowEvent(w, WIN32_TEST_FOCUS_GAINED);
    Win32TestPostWindowEvent(w, WIN32_TEST_CLOSE);
    g_seen.clear();
    // The limit is far above what the loop should need, so it is the WM_QUIT that ends it.
    // GameProc posts none itself; the quit follows from the default handling of the close.
    RunLoop(1000000, &quits);
    EXPECT_EQ(quits, 1) << "closing the window ends the loop";
    std::vector<UINT> m = Messages();
    // Gives the index of the first match, or m.size() if the message never came. WM_CLOSE is
    // checked for presence before its position is compared.
    auto pos = [&m](UINT x) { return std::find(m.begin(), m.end(), x) - m.begin(); };
    ASSERT_LT(pos(WM_CLOSE), (long)m.size());
    EXPECT_LT(pos(WM_CLOSE), pos(WM_DESTROY)) << "close, then destroy";
    EXPECT_FALSE(IsWindow(w));
    // Succeeds now that the window is gone; with a window still open the same call is refused.
    EXPECT_TRUE(UnregisterClassA("Brackwell", GetModuleHandleA(nullptr)));

    // The game's own PostQuitMessage after the loop stays harmless.
    PostQuitMessage(0);
    MSG msg;
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0) << "GetMessage answers 0 for WM_QUIT";
    // GetMessageA has already taken the quit, so it must not be reported a second time.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Window, WindowedPlacementAndStyles) {
    HWND w = CreateGameWindow();
    ASSERT_NE(w, nullptr);
    // The game's windowed set-up: overlapped styles, top-most, frame around 800 x 600.
    DWORD style = ((DWORD)GetWindowLongA(w, GWL_STYLE) & ~(DWORD)WS_POPUP) | WS_OVERLAPPEDWINDOW;
    SetWindowLongA(w, GWL_STYLE, (LONG)style);
    SetWindowLongA(w, GWL_EXSTYLE, GetWindowLongA(w, GWL_EXSTYLE) | WS_EX_TOPMOST);
    EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST, (DWORD)WS_EX_TOPMOST);
    // The corners are inclusive, 0 to 799 and 0 to 599, so the rectangle is one short in each
    // direction. The + 1 in SetWindowPos makes up for it: 799 plus the frame plus 1 leaves a
    // client width of 800.
    RECT r = {0, 0, 799, 599};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    EXPECT_LT(r.left, 0);
    EXPECT_LT(r.top, r.left) << "the caption makes the top thicker";
    g_seen.clear();
    // The adjusted left and top are negative by the thickness of the frame, so adding 40 puts the
    // client corner, not the outer one, at 40, 40.
    SetWindowPos(w, nullptr, r.left + 40, r.top + 40, r.right - r.left + 1, r.bottom - r.top + 1,
                 SWP_NOZORDER | SWP_NOCOPYBITS);
    RECT c, outer;
    GetClientRect(w, &c);
    GetWindowRect(w, &outer);
    EXPECT_EQ(c.right, 800);
    EXPECT_EQ(c.bottom, 600);
    EXPECT_EQ(outer.left, r.left + 40);
    EXPECT_EQ(outer.right - outer.left, r.right - r.left + 1);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SIZE})) << "client size changed";

    // A resize from the user reaches the procedure and the client rectangle.
    g_seen.clear();
    Win32TestPostWindowEvent(w, WIN32_TEST_RESIZED, 640, 480);
    // Pumping alone is enough: WM_SIZE is sent to GameProc directly, with no message to fetch or
    // dispatch.
    Win32PumpEvents();
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_SIZE}));
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 640);
    EXPECT_EQ(c.bottom, 480);
    EXPECT_EQ(GetMenu(w), nullptr);
}

TEST_F(Win32Window, HidingAFullScreenWindowMinimisesIt) {
    HWND w = CreateGameWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Win32SetWindowFullscreen(w, TRUE, 1024, 768));
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 1024) << "client rectangle is the mode size";
    EXPECT_EQ(c.bottom, 768);
    ShowWindow(w, SW_HIDE);
    EXPECT_TRUE(IsIconic(w)) << "minimised, not hidden: the player can come back";
    // The style keeps WS_VISIBLE, since the window counts as minimised and not as hidden.
    EXPECT_TRUE((DWORD)GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE);
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 0) << "a minimised window has no client area";
    // Restoring brings back the full-screen size, so the mode has to survive being minimised.
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 1024);

    // A windowed window really hides.
    Win32SetWindowFullscreen(w, FALSE, 0, 0);
    // The same call now takes the other path: WS_VISIBLE is cleared and the window is not iconic.
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_FALSE((DWORD)GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE);
}

// ev points to an SDL_Event, and user is the counter given at registration. Other event types are
// ignored, as the listener may see those too.
void CountKeys(const void* ev, void* user) {
    if (static_cast<const SDL_Event*>(ev)->type == SDL_KEYDOWN) ++*static_cast<int*>(user);
}

TEST_F(Win32Window, ListenersSeeEveryPumpedEvent) {
    int keys = 0;
    // The listener keeps a pointer to a local variable, so it must be removed before the test
    // returns. Removal names the same function and pointer pair.
    Win32AddEventListener(CountKeys, &keys);
    SDL_Event ev = {};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.scancode = SDL_SCANCODE_A;
    // Pushing only queues the event; the counter rises when the peek below pumps both.
    Win32PushEvent(&ev);
    Win32PushEvent(&ev);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "key events make no window message";
    EXPECT_EQ(keys, 2);
    Win32PushEvent(&ev);
    WaitMessage();  // returns: an event arrived
    EXPECT_EQ(keys, 3);
    Win32RemoveEventListener(CountKeys, &keys);
    // Pumped after the removal, so the count has to stay at 3.
    Win32PushEvent(&ev);
    Win32PumpEvents();
    EXPECT_EQ(keys, 3);
}

TEST_F(Win32Window, PaintComesThroughTheQueueOnce) {
    HWND w = CreateGameWindow();
    ASSERT_NE(w, nullptr);
    MSG msg;
    // A newly shown window is due a paint, and this arrives through the queue, unlike the
    // activation messages.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_PAINT);
    EXPECT_EQ(msg.hwnd, w);
    // GameProc leaves WM_PAINT to DefWindowProcA, and that has to settle the request, or the next
    // peek would find another paint.
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    PostMessageA(w, WM_USER + 1, 7, 0);
    // PM_NOREMOVE leaves the message queued, so the second peek must find the same one.
    ASSERT_TRUE(PeekMessageA(&msg, w, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)(WM_USER + 1));
    EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace

/*
 * Starts the game, owns its window and drives the message loop. WinMain settles the working
 * folder, opens the log and settings, creates the window and the manager, then either dispatches
 * one message or runs one step per pass until g_Running is 0. AppWindowProc shares g_AppActive and
 * g_FocusLost with that loop, so a focus change in the window halts or resumes the steps. RunFrame
 * paces each step and hands its elapsed time to g_Manager->Execute, whose zero result ends the
 * loop. The normal end and FatalExit both go through DestroySystemObjects and close the log after
 * it.
 */
#include "app/win_main.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/game_link.h"
#include "app/input_script.h"
#include "app/input/input_manager.h"
#include "app/input/keymapper.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/settings.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_resources.h"

HWND g_AppWindow = nullptr;
int g_Running = 0;
int g_AppActive = 0;
int g_FocusLost = 0;
int g_Windowed = 0;
float g_FrameDelta = 1.0f / 60.0f;
// Steps counted in the last full second of accumulated step time; it stays 0 until the first
// second has passed.
int g_FramesPerSecond = 0;
int g_RunFailed = 0;

namespace {

HICON g_AppIcon = nullptr;

// Frame pacing state of RunFrame.
LARGE_INTEGER g_Frequency;
// WinMain must set this and g_Frequency before the first step, because RunFrame measures its
// elapsed time from here.
LARGE_INTEGER g_PreviousCounter;
float g_SecondAccumulator = 0.0f;
int g_FrameCounter = 0;
int g_FirstFrame = 1;
// Set while g_Manager->Execute runs, so that a RunFrame reached from inside it does not enter
// Execute again.
int g_InsideExecute = 0;

// Finds the installation through the registry when the program was not started in
// its System folder.
void EnterSystemFolder() {
    char cwd[1024];
    // The search is case-sensitive and covers the whole path, so a subfolder of System also counts
    // as the right place.
    if (GetCurrentDirectoryA(sizeof(cwd), cwd) == 0 || std::strstr(cwd, "System")) return;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Harbrand\\Marrowfield", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        // Nothing is logged yet: the log goes into the folder this would have found.
        std::fprintf(stderr,
                     "Brackwell: not started in the System folder and no installation path is registered; "
                     "running in %s\n",
                     cwd);
        return;
    }
    // The 8 extra bytes make room for the folder name appended below: at most 1023 characters are
    // kept, and with 6 more and the terminator they take 1030 of the 1032 bytes.
    char path[1024 + 8];
    DWORD size = 1024;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return;
    // A registry string may be stored without its terminator, so one is written behind the bytes
    // received: 20 bytes put it at index 20. A value that fills all 1024 bytes loses its last one
    // to it.
    path[size < 1024 ? size : 1023] = '\0';
    std::strcat(path, "System");
    if (!SetCurrentDirectoryA(path))
        std::fprintf(stderr, "Brackwell: the System folder %s cannot be entered; running in %s\n", path, cwd);
}

}  // namespace

// Reads g_Windowed, which must be set beforehand. A failed class registration returns null for the
// caller to report, while a failed window creation shows a box and ends the process here.
HWND CreateAppWindow(HINSTANCE instance, int width, int height) {
    g_AppIcon = LoadIconA(instance, MAKEINTRESOURCEA(101));
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof(wc));
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AppWindowProc;
    wc.hInstance = instance;
    wc.hIcon = g_AppIcon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOWFRAME + 1));
    wc.lpszClassName = "Brackwell";
    if (!RegisterClassA(&wc)) return nullptr;
    HWND window = CreateWindowExA(0, "Brackwell", "Brackwell", WS_POPUP | WS_VISIBLE, 256, 0, width, height, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) {
        MessageBoxA(nullptr, "Could not create window.", "** ERROR **", MB_OK);
        exit(1);
    }
    UpdateWindow(window);
    SetFocus(window);
    if (g_Windowed) {
        const LONG style = (GetWindowLongA(window, GWL_STYLE) & ~(LONG)WS_POPUP) | (LONG)WS_OVERLAPPEDWINDOW;
        SetWindowLongA(window, GWL_STYLE, style);
        SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_TOPMOST);
        // The rectangle is one short on each side and the 1 is added back below: for a width of
        // 800 it spans 799, grows by the borders, and the final width is 800 plus the borders.
        RECT rect = {0, 0, width - 1, height - 1};
        AdjustWindowRect(&rect, (DWORD)style, FALSE);
        // After the adjustment left and top are minus the border and caption sizes, so adding 40
        // puts the client area, not the frame, at 40, 40.
        SetWindowPos(window, nullptr, rect.left + 40, rect.top + 40, rect.right - rect.left + 1,
                     rect.bottom - rect.top + 1, SWP_NOZORDER | SWP_NOCOPYBITS);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

LRESULT AppWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATEAPP: g_AppActive = (int)wParam; return 0;
    case WM_KILLFOCUS:
        // g_Running is 0 until the manager's Init has returned and again once the loop ends, so
        // focus messages sent while the window is created do not reach the engine.
        if (g_Running) {
            g_FocusLost = 1;
            // ShowCursor moves a counter rather than setting a state, so this call and the one in
            // WM_SETFOCUS have to stay paired.
            ShowCursor(TRUE);
            RwResourcesEmptyArena();
            RwEngineSetFocus(FALSE);
        }
        return 0;
    case WM_SETFOCUS:
        if (g_Running) {
            g_FocusLost = 0;
            ShowCursor(FALSE);
            RwEngineSetFocus(TRUE);
            RwResourcesEmptyArena();
        }
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

void RunFrame() {
    if (g_FirstFrame) {
        g_SecondAccumulator = 0.0f;
        g_FirstFrame = 0;
    }
    LARGE_INTEGER now;
    float elapsed;
    if (ScriptedRunFixedStep()) {
        // A scripted run: every step is exactly 1/60 s, and the clock moves with the steps.
        Win32AdvanceClock(ScriptedRunStepNs());
        // The counter is read here too because g_PreviousCounter is set from it below; the step
        // length itself does not depend on it.
        QueryPerformanceCounter(&now);
        elapsed = ScriptedRunStep();
    } else {
        // Busy-wait to at most 60 steps a second; the step hands on the real elapsed time.
        for (;;) {
            QueryPerformanceCounter(&now);
            const LONGLONG ticks = now.QuadPart - g_PreviousCounter.QuadPart;
            elapsed = (float)ticks / (float)g_Frequency.QuadPart;
            // With a 10 MHz counter the wait ends at 166,667 ticks.
            if (ticks != 0 && elapsed >= 0.016666668f) break;
        }
    }
    g_SecondAccumulator += elapsed;
    g_PreviousCounter = now;
    if (g_SecondAccumulator >= 1.0f) {
        // Subtracting keeps the remainder, so 1.01 leaves 0.01 for the next second. The step now
        // running is counted after this, in the new second.
        g_SecondAccumulator -= 1.0f;
        g_FramesPerSecond = g_FrameCounter;
        g_FrameCounter = 0;
    }
    // A step reached from inside the manager's frame (a message pumped there) only counts.
    if (!g_InsideExecute && g_Manager && !ScriptedRunBeforeStep()) {
        // The script refused the step, so Execute is not called and the message loop ends.
        g_Running = 0;
    } else if (!g_InsideExecute && g_Manager) {
        g_InsideExecute = 1;
        if (!g_Manager->Execute(elapsed)) {
            Log("Exit Called");
            g_Running = 0;
        }
        g_InsideExecute = 0;
    }
    ++g_FrameCounter;
}

int WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/, int /*showCommand*/) {
    CoInitialize(nullptr);
    g_RunFailed = 0;
    EnterSystemFolder();
    InitLogAndIni();
    Log("Starting Framework test");
    ScriptedRunStart();
    // Read after InitLogAndIni, which prepares the settings path, and before the window is
    // created, which depends on the value. A missing key gives 0, full-screen.
    g_Windowed = (int)GetPrivateProfileIntA("Display", "Windowed", 0, g_IniPath);
    g_AppWindow = CreateAppWindow(instance, 800, 600);
    if (g_AppWindow == nullptr) {
        Log("ERROR: Could Not Create Application Window");
        return -1;
    }
    HWND window = g_AppWindow;
    Log("Application Window Created");
    ShowCursor(FALSE);
    ShowCursor(FALSE);
    if (!CreateSystemObjects()) FatalExit("Could not allocate memory for system objects!!");
    // The result doubles as the loop's flag, and from here on AppWindowProc passes focus changes
    // to the engine.
    g_Running = g_Manager->Init(g_AppWindow, instance);
    if (!g_Running) FatalExit("Could not Initialize Rendering Components");
    g_Keymapper = new (std::nothrow) Keymapper();
    if (g_Keymapper) g_Keymapper->LoadBindings();
    SetEnvironmentVariableA("FX_GLIDE_NO_SPLASH", "0");
    QueryPerformanceFrequency(&g_Frequency);
    QueryPerformanceCounter(&g_PreviousCounter);
    Log("Starting Message Loop");
    g_AppActive = 1;
    MSG msg;
    while (g_Running) {
        // Steps run only when the queue is empty, so waiting messages are handled first.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                g_Running = 0;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else if (g_AppActive && !g_FocusLost) {
            RunFrame();
        } else {
            // Sleeps until a message arrives instead of spinning while the game is in the
            // background.
            WaitMessage();
        }
    }
    ScriptedRunEnd();
    Log("*****Closing Down*****");
    DestroySystemObjects();
    LogClose();
    PostQuitMessage(0);
    // The class can only go once its window has gone. Shutdown has cleared g_AppWindow
    // (the sound system lets go of it), and closing the window destroyed it already.
    if (IsWindow(window)) DestroyWindow(window);
    g_AppWindow = nullptr;
    UnregisterClassA("Brackwell", instance);
    if (g_AppIcon) DestroyIcon(g_AppIcon);
    CoUninitialize();
    return g_RunFailed ? kRunFailedExitCode : 0;
}

int CreateSystemObjects() {
    g_Manager = new (std::nothrow) MANAGER();
    if (!g_Manager) return 0;
    g_Manager->SetResultCallback(OnModeResult);
    return 1;
}

void DestroySystemObjects() {
    // The pointer is cleared only after the delete, so code that runs during the manager's
    // shutdown still finds it. Both deletes accept null, which lets FatalExit call this before
    // either object exists.
    delete g_Manager;
    g_Manager = nullptr;
    delete g_Keymapper;
    g_Keymapper = nullptr;
}

// The input manager and the deleteGameMode hook are optional and skipped when null. Any other
// result changes nothing.
int OnModeResult(int result, float /*dt*/) {
    if (result == 6 && g_Manager) {
        g_Manager->PopMode(1);
        if (g_Manager->inputManager) g_Manager->inputManager->Flush();
        if (g_GameLink.deleteGameMode) g_GameLink.deleteGameMode();
    }
    return 1;
}

int ShowFatalError(HWND window, const char* text) {
    LogError("ERROR::%s\n", text);
    return MessageBoxA(window, text, "Fatal Error", MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
}

void FatalExit(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // The text is formatted before the objects are destroyed, since an argument may point into
    // them. Text beyond 1023 characters is cut off.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    DestroySystemObjects();
    // The log must still be open here because the message is logged first. A null g_AppWindow just
    // gives the box no owner.
    ShowFatalError(g_AppWindow, text);
    LogClose();
    std::exit(-1);
}

void GetScreenSize(int* width, int* height) {
    // With a manager both pointers are passed on as they are; only the branch without one skips
    // null pointers.
    if (g_Manager) {
        g_Manager->GetScreenSize(width, height);
    } else {
        if (width) *width = 0;
        if (height) *height = 0;
    }
}

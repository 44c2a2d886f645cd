// Critical sections, the environment, the shell, COM and message boxes.
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/sdl/sdl_events.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_local.h"
#include "platform/win32/win32_testing.h"

// ---------------------------------------------------------------------------------------
// Critical sections
// ---------------------------------------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    // A Win32 critical section may be entered again by the thread that holds it, so the mutex has
    // to be recursive; a plain one would deadlock. Impl owns it until DeleteCriticalSection.
    if (cs) cs->Impl = new std::recursive_mutex;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->Impl) static_cast<std::recursive_mutex*>(cs->Impl)->lock();
}

// Must run on the thread that entered, once for each enter; the mutex becomes free only at the
// last of them.
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (cs && cs->Impl) static_cast<std::recursive_mutex*>(cs->Impl)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs || !cs->Impl) return;
    delete static_cast<std::recursive_mutex*>(cs->Impl);
    // With Impl null again, a second delete or a late enter or leave does nothing instead of
    // touching freed memory.
    cs->Impl = nullptr;
}

// ---------------------------------------------------------------------------------------
// Environment and shell
// ---------------------------------------------------------------------------------------

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!name || !*name || strchr(name, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null value removes the variable, while "" keeps it with an empty value. The 1 lets setenv
    // replace an existing value.
    int r = value ? setenv(name, value, 1) : unsetenv(name);
    if (r != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char* value = (name && *name) ? getenv(name) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const size_t length = strlen(value);
    // The two results count differently: for "abc", a size of 4 copies the text and returns 3,
    // while a size of 3 returns 4, the room needed including the terminator, and leaves the buffer
    // alone.
    if (!buffer || length + 1 > size) return (DWORD)(length + 1);
    memcpy(buffer, value, length + 1);
    return (DWORD)length;
}

namespace {

std::mutex g_shellMutex;
std::string g_shellProgram;  // replaces xdg-open in tests
// Programs started but not yet waited for; guarded by g_shellMutex.
std::vector<pid_t> g_shellChildren;

// Collects children that have ended, so none is left as a zombie for long.
void ReapShellChildren(bool wait) {
    std::lock_guard<std::mutex> lock(g_shellMutex);
    for (size_t i = 0; i < g_shellChildren.size();) {
        int status;
        // Without waiting, 0 means the child still runs and stays listed. A pid or an error drops
        // the entry, and i stays put because the next entry moves into its place.
        pid_t r = waitpid(g_shellChildren[i], &status, wait ? 0 : WNOHANG);
        if (r == 0) {
            ++i;
            continue;
        }
        g_shellChildren.erase(g_shellChildren.begin() + (long)i);
    }
}

}  // namespace

void Win32TestSetShellOpenProgram(const char* program) {
    std::lock_guard<std::mutex> lock(g_shellMutex);
    g_shellProgram = program ? program : "";
}

void Win32TestWaitShellPrograms() { ReapShellChildren(true); }

// Opens a document with the desktop's program and returns once that program has started, not when
// it ends. Failures come back as SE_ERR codes, all 32 or less.
HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR directory, INT) {
    auto result = [](uintptr_t v) { return (HINSTANCE)v; };
    ReapShellChildren(false);
    if (operation && Win32CompareNoCase(operation, "open") != 0) return result(SE_ERR_NOASSOC);
    if (!file || !*file) return result(SE_ERR_FNF);
    // A relative document is taken in the given folder.
    std::string winPath = file;
    // A drive prefix counts as absolute. Otherwise "readme.txt" with folder "C:\Docs" becomes
    // "C:\Docs\readme.txt".
    bool absolute = winPath[0] == '\\' || winPath[0] == '/' || (winPath.size() > 1 && winPath[1] == ':');
    if (!absolute && directory && *directory) winPath = std::string(directory) + "\\" + winPath;
    Win32Path p = Win32ResolvePath(winPath.c_str());
    // A missing folder gives SE_ERR_PNF; an invalid path, or a missing file in an existing folder,
    // gives SE_ERR_FNF.
    if (!p.valid || !p.exists) return result(p.valid && !p.parentExists ? SE_ERR_PNF : SE_ERR_FNF);

    std::string program;
    {
        std::lock_guard<std::mutex> lock(g_shellMutex);
        program = g_shellProgram.empty() ? "xdg-open" : g_shellProgram;
    }
    // The document is one argument of the program: no shell sees it. A pipe closed on
    // exec tells whether the program could be started.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result(SE_ERR_OOM);
    // The pointers borrow from program and p.host, which outlive the exec, and execvp needs the
    // closing null.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(p.host.c_str()), nullptr};
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result(SE_ERR_OOM);
    }
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, 0);
            close(devnull);
        }
        execvp(argv[0], argv.data());
        // execvp returns only on failure. Its errno is saved at once, before write can change it.
        int err = errno;
        ssize_t w = write(fds[1], &err, sizeof err);
        (void)w;
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise print twice.
        _exit(127);
    }
    // The parent must drop its own write end first, or the read below would never see end of file
    // after a successful exec.
    close(fds[1]);
    int childErr = 0;
    ssize_t n;
    do {
        n = read(fds[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    // Bytes arrive only when exec failed. That child is about to exit, so it is collected here and
    // never listed.
    if (n > 0) {
        int status;
        waitpid(pid, &status, 0);
        fprintf(stderr, "ShellExecute: could not run %s: %s\n", program.c_str(), strerror(childErr));
        return result(SE_ERR_NOASSOC);
    }
    {
        std::lock_guard<std::mutex> lock(g_shellMutex);
        g_shellChildren.push_back(pid);
    }
    // Any value above 32 means success to Win32 callers; it is not a usable handle.
    return result(42);
}

// ---------------------------------------------------------------------------------------
// COM
// ---------------------------------------------------------------------------------------

namespace {

// Counts CoInitialize calls per thread, so each thread that creates objects must initialise for
// itself.
thread_local int t_comInit = 0;

struct ComClass {
    CLSID clsid;
    HRESULT (*create)(REFIID riid, void** object);
};
std::mutex g_comMutex;
std::vector<ComClass> g_comClasses;

}  // namespace

void Win32ComResetThread() { t_comInit = 0; }

HRESULT Win32RegisterComClass(REFCLSID clsid, HRESULT (*create)(REFIID riid, void** object)) {
    if (!create) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(g_comMutex);
    // Registering a CLSID again replaces its factory, which keeps one entry per class; S_FALSE
    // still passes SUCCEEDED.
    for (ComClass& c : g_comClasses)
        if (c.clsid == clsid) {
            c.create = create;
            return S_FALSE;
        }
    g_comClasses.push_back(ComClass{clsid, create});
    return S_OK;
}

void Win32TestUnregisterComClass(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(g_comMutex);
    g_comClasses.erase(
        std::remove_if(g_comClasses.begin(), g_comClasses.end(), [&](const ComClass& c) { return c.clsid == clsid; }),
        g_comClasses.end());
}

// The first call on a thread sees 0 and gives S_OK, a nested one sees 1 and gives S_FALSE. Both
// need a matching CoUninitialize.
HRESULT CoInitialize(LPVOID) { return t_comInit++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize(void) {
    if (t_comInit > 0) --t_comInit;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (t_comInit == 0) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT (*create)(REFIID, void**) = nullptr;
    {
        // The factory is copied out and called after the lock is released, so it may itself
        // register or create classes; g_comMutex is not recursive.
        std::lock_guard<std::mutex> lock(g_comMutex);
        for (const ComClass& c : g_comClasses)
            if (c.clsid == clsid) create = c.create;
    }
    if (!create) return REGDB_E_CLASSNOTREG;
    HRESULT hr = create(riid, object);
    // Keeps the rule that a failed call leaves a null object, whatever the factory stored.
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

// ---------------------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------------------

int MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type) {
    const char* t = text ? text : "";
    const char* c = caption ? caption : "Error";
    fprintf(stderr, "%s: %s\n", c, t);
    fflush(stderr);
    // The message has already gone to stderr, so it is not lost without a display. The headless
    // test comes first so that video is not started needlessly.
    if (!Win32IsHeadless() && Win32EnsureSdlVideo()) {
        // The icon is a value within the masked bits, not separate flags: MB_YESNO | MB_ICONHAND
        // is 0x14, and masking leaves 0x10, an error box.
        Uint32 flags = (type & 0xF0) == MB_ICONHAND          ? SDL_MESSAGEBOX_ERROR
                       : (type & 0xF0) == MB_ICONEXCLAMATION ? SDL_MESSAGEBOX_WARNING
                                                             : SDL_MESSAGEBOX_INFORMATION;
        SDL_ShowSimpleMessageBox(flags, c, t, static_cast<SDL_Window*>(Win32GetSdlWindow(window)));
    }
    return IDOK;
}

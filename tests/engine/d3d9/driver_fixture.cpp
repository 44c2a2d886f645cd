/*
 * Brings the engine up and down through the Direct3D 9 driver for the tests, with a real window or
 * none. Opening, starting and stopping build on each other, so a failed step unwinds to a
 * terminated engine. The file-level window handle and failing hint are shared, so one engine and
 * one failing scope can be in use at a time.
 */
#include "driver_fixture.h"

#include <cstdlib>

#include "platform/win32/win32_testing.h"

namespace {

LRESULT CALLBACK PlainProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, msg, wp, lp); }

HWND g_openWindow = nullptr;
RwUInt32 g_failHint = 0;

void* FailingMalloc(size_t size, RwUInt32 hint) { return hint == g_failHint ? nullptr : std::malloc(size); }
void* FailingRealloc(void* p, size_t size, RwUInt32 hint) {
    // As with the C function, a refused call leaves the old block valid and owned by the caller.
    return hint == g_failHint ? nullptr : std::realloc(p, size);
}
void* PlainCalloc(size_t n, size_t size, RwUInt32) { return std::calloc(n, size); }

}  // namespace

HWND DriverTestWindow(int width, int height) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "DriverTest";
    // The result is ignored because later calls find the class already registered.
    RegisterClassA(&wc);
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window = CreateWindowExA(0, "DriverTest", "DriverTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return nullptr;
    RECT client = {};
    GetClientRect(window, &client);
    // The system may limit a window's size; a wrong client area counts as no window.
    if (client.right != width || client.bottom != height) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

bool DriverEngineOpen(HWND window) {
    RwD3D9InstallDriver();
    if (!RwEngineInit(nullptr, 0, 0x10000)) return false;
    g_openWindow = window;
    if (!RwEngineOpen(&g_openWindow)) {
        RwEngineTerm();
        return false;
    }
    return true;
}

bool DriverEngineStart(HWND window, RwInt32 mode) {
    if (!DriverEngineOpen(window)) return false;
    if (!RwEngineSetVideoMode(mode) || !RwEngineStart()) {
        DriverEngineStop();
        return false;
    }
    return true;
}

void DriverEngineStop() {
    // Closing brings a started or opened engine back to initialised, which the next line then
    // terminates. An engine that is already down is left alone.
    if (RwEngineInstance->engineStatus >= rwENGINESTATUSOPENED) RwEngineClose();
    if (RwEngineInstance->engineStatus == rwENGINESTATUSINITED) RwEngineTerm();
}

void DriverTest::SetUp() {
    Win32TestReset();
    D3D9TestResetConfig();
}

void DriverTest::TearDown() {
    DriverEngineStop();
    D3D9TestResetConfig();
    Win32TestReset();
}

// Needs an initialised engine and must not be nested: the hint is a single global that the
// destructor resets.
ScopedFailingAllocation::ScopedFailingAllocation(RwUInt32 hint) : saved_(RwEngineInstance->memoryFuncs) {
    g_failHint = hint;
    RwEngineInstance->memoryFuncs = {FailingMalloc, std::free, FailingRealloc, PlainCalloc};
}

ScopedFailingAllocation::~ScopedFailingAllocation() {
    RwEngineInstance->memoryFuncs = saved_;
    g_failHint = 0;
}

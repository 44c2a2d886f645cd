// Time: every source reads one clock, which tests can replace.
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/win32/win32_local.h"
#include "platform/win32/win32_testing.h"

namespace {

// Folds seconds and nanoseconds into one count: 2 s and 5 ns become 2000000005. CLOCK_MONOTONIC
// does not jump when the calendar time is set, so intervals stay valid.
uint64_t SystemMonotonic(void*) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

int64_t SystemRealtime(void*) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000ll + (int64_t)ts.tv_nsec;
}

void SystemSleep(void*, uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

// Guards g_clock and g_manual. It is not recursive and the manual clock's functions lock it
// themselves, so no clock function may be called while it is held.
std::mutex g_clockMutex;
Win32Clock g_clock = {SystemMonotonic, SystemRealtime, SystemSleep, nullptr};

// The manual clock's state.
struct ManualClock {
    uint64_t monotonic = 0;
    int64_t realtime = 0;
} g_manual;

uint64_t ManualMonotonic(void*) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_manual.monotonic;
}
int64_t ManualRealtime(void*) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_manual.realtime;
}
// Takes no real time: it moves both manual times on, so Sleep(16) returns at once with the tick
// count 16 higher.
void ManualSleep(void*, uint64_t ns) { Win32AdvanceClock(ns); }

// Returns a copy, so the lock is free again when the caller runs the clock's function, and the
// function and its user pointer belong to the same clock even if it is replaced meanwhile.
Win32Clock Current() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock;
}

void FillSystemTime(const struct tm& tm, int64_t ns, LPSYSTEMTIME st) {
    st->wYear = (WORD)(tm.tm_year + 1900);
    st->wMonth = (WORD)(tm.tm_mon + 1);
    st->wDayOfWeek = (WORD)tm.tm_wday;
    st->wDay = (WORD)tm.tm_mday;
    st->wHour = (WORD)tm.tm_hour;
    st->wMinute = (WORD)tm.tm_min;
    st->wSecond = (WORD)tm.tm_sec;
    // A time before 1970 gives a negative remainder: -250 ms becomes 750, which fits the second
    // that Seconds rounded down to.
    int64_t ms = (ns / 1000000) % 1000;
    st->wMilliseconds = (WORD)(ms < 0 ? ms + 1000 : ms);
}

// Rounds down, while division truncates towards zero: -1500000000 ns gives -1 and is lowered to
// -2, but an exact -2000000000 stays -2.
time_t Seconds(int64_t ns) {
    int64_t s = ns / 1000000000ll;
    if (ns < 0 && s * 1000000000ll != ns) --s;
    return (time_t)s;
}

}  // namespace

void Win32TestSetClock(const Win32Clock* clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (clock)
        g_clock = *clock;
    else
        g_clock = Win32Clock{SystemMonotonic, SystemRealtime, SystemSleep, nullptr};
}

void Win32UseSystemClock() { Win32TestSetClock(nullptr); }

void Win32UseSteppedClock() { Win32TestUseManualClock(SystemMonotonic(nullptr), SystemRealtime(nullptr)); }

void Win32TestUseManualClock(uint64_t monotonicNs, int64_t realtimeNs) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_manual.monotonic = monotonicNs;
    g_manual.realtime = realtimeNs;
    g_clock = Win32Clock{ManualMonotonic, ManualRealtime, ManualSleep, nullptr};
}

// Changes only the manual state, so readings are unaffected while another clock is installed.
void Win32AdvanceClock(uint64_t ns) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_manual.monotonic += ns;
    g_manual.realtime += (int64_t)ns;
}

uint64_t Win32ClockMonotonicNs() {
    Win32Clock c = Current();
    return c.monotonicNs(c.user);
}

int64_t Win32ClockRealtimeNs() {
    Win32Clock c = Current();
    return c.realtimeNs(c.user);
}

void Win32ClockSleepNs(uint64_t ns) {
    Win32Clock c = Current();
    c.sleepNs(c.user, ns);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount) {
    if (!performanceCount) return FALSE;
    performanceCount->QuadPart = (LONGLONG)Win32ClockMonotonicNs();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    // The counter is in nanoseconds, so a difference of 16000000 divided by this is 0.016 s.
    frequency->QuadPart = 1000000000ll;
    return TRUE;
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
    if (!systemTime) return;
    int64_t ns = Win32ClockRealtimeNs();
    time_t s = Seconds(ns);
    struct tm tm;
    localtime_r(&s, &tm);
    FillSystemTime(tm, ns, systemTime);
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
    if (!systemTime) return;
    int64_t ns = Win32ClockRealtimeNs();
    time_t s = Seconds(ns);
    struct tm tm;
    gmtime_r(&s, &tm);
    FillSystemTime(tm, ns, systemTime);
}

// Wraps to 0 after 2^32 ms, about 49.7 days; an unsigned 32-bit difference of two readings stays
// right across one wrap.
DWORD GetTickCount(void) { return (DWORD)(Win32ClockMonotonicNs() / 1000000ull); }

DWORD timeGetTime(void) { return (DWORD)(Win32ClockMonotonicNs() / 1000000ull); }

// Widened before multiplying: in 32 bits anything over 4294 ms would overflow.
void Sleep(DWORD milliseconds) { Win32ClockSleepNs((uint64_t)milliseconds * 1000000ull); }

/*
 * Checks that the performance counter, tick count, multimedia timer, Sleep and calendar time all
 * follow one replaceable clock. One test drives a manual clock with chosen start values, the other
 * a stepped clock that starts from the system time. The clock is shared by the process, so a guard
 * returns to the system clock even if an assertion ends the test early.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"
#include "support/scoped.h"

namespace {

TEST(Win32Time, EverySourceReadsTheReplaceableClock) {
    // 2024-02-29 23:50:30.250 UTC.
    const int64_t start = 1709250630ll * 1000000000ll + 250000000ll;
    // The counter starts at 5 s and the calendar at start, both in nanoseconds. That is why the
    // tick count below is 5000 ms.
    Win32TestUseManualClock(5000000000ull, start);
    AtScopeExit systemClock([] { Win32TestSetClock(nullptr); });
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 1000000000ll) << "nanoseconds";
    QueryPerformanceCounter(&a);
    EXPECT_EQ(GetTickCount(), 5000u);
    Sleep(100);  // moves the manual clock instead of waiting
    QueryPerformanceCounter(&b);
    EXPECT_EQ(b.QuadPart - a.QuadPart, 100000000ll);
    EXPECT_EQ(timeGetTime(), 5100u);
    // "a frame that took 0.1 s hands 0.1", in single precision as the game computes it.
    EXPECT_FLOAT_EQ((float)(b.QuadPart - a.QuadPart) / (float)f.QuadPart, 0.1f);

    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wDayOfWeek, 4) << "a Thursday";
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wMinute, 50);
    EXPECT_EQ(st.wSecond, 30);
    EXPECT_EQ(st.wMilliseconds, 350) << "250 ms + the 100 ms slept";
    // 23:50:30 plus 30 minutes is 00:20:30 the next day, which is 1 March because 2024 has a 29
    // February.
    Win32TestAdvanceClock(30ull * 60 * 1000000000ull);
    GetSystemTime(&st);
    EXPECT_EQ(st.wMonth, 3) << "across midnight into March";
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMinute, 20);

    // Local time is the same instant in the process time zone.
    SYSTEMTIME local;
    GetLocalTime(&local);
    // The same start second plus the 30 minutes advanced. The 350 ms are dropped, as they change
    // none of the fields compared.
    time_t secs = 1709250630 + 30 * 60;
    struct tm tm;
    localtime_r(&secs, &tm);
    EXPECT_EQ(local.wHour, tm.tm_hour);
    EXPECT_EQ(local.wMinute, tm.tm_min);
    EXPECT_EQ(local.wDay, tm.tm_mday);
    Win32TestSetClock(nullptr);
    QueryPerformanceCounter(&a);
    // Waits in real time, unlike Sleep above, which only moved the manual clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QueryPerformanceCounter(&b);
    EXPECT_GT(b.QuadPart, a.QuadPart) << "the system clock moves by itself";
}

TEST(Win32Time, TheSteppedClockStartsAtTheSystemTimeAndMovesOnlyWhenAdvanced) {
    AtScopeExit systemClock([] { Win32UseSystemClock(); });
    SYSTEMTIME before;
    GetSystemTime(&before);
    Win32UseSteppedClock();
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    // Real time passes here, yet the stepped clock must not follow it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QueryPerformanceCounter(&b);
    EXPECT_EQ(b.QuadPart, a.QuadPart) << "stands still";
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_EQ(now.wYear, before.wYear) << "starts at the calendar time";
    // About one frame at 60 frames per second; the counter must move by exactly this amount.
    Win32AdvanceClock(16666667ull);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(b.QuadPart - a.QuadPart, 16666667ll);
    Win32UseSystemClock();
    QueryPerformanceCounter(&a);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QueryPerformanceCounter(&b);
    EXPECT_GT(b.QuadPart, a.QuadPart);
}

}  // namespace

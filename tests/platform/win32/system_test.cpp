/*
 * Checks the system side of a Win32 API running on a POSIX host: clocks, COM start-up and class
 * lookup, critical sections, environment variables, message boxes and opening documents. The tests
 * call the Windows functions directly and steer them through Win32Test hooks, which swap the clock
 * or the program that opens documents. A swapped clock or opener outlasts the call that set it, so
 * an AtScopeExit puts the default back even when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "platform/win32/win32.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"
#include "support/temp_tree.h"
#include "support/scoped.h"

namespace {

TEST(Win32Time, EverySourceReadsTheReplaceableClock) {
    // 2024-02-29 23:50:30.250 UTC.
    const int64_t start = 1709250630ll * 1000000000ll + 250000000ll;
    // The first value is the monotonic reading and the second the wall clock, both in nanoseconds:
    // 5000000000 is the 5000 ms that GetTickCount reports below.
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
    // 23:50:30 plus 30 minutes is 00:20:30 of the next day. 2024 is a leap year, so the day left
    // behind is 29 February.
    Win32TestAdvanceClock(30ull * 60 * 1000000000ull);
    GetSystemTime(&st);
    EXPECT_EQ(st.wMonth, 3) << "across midnight into March";
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMinute, 20);

    // Local time is the same instant in the process time zone.
    SYSTEMTIME local;
    GetLocalTime(&local);
    time_t secs = 1709250630 + 30 * 60;
    struct tm tm;
    localtime_r(&secs, &tm);
    EXPECT_EQ(local.wHour, tm.tm_hour);
    EXPECT_EQ(local.wMinute, tm.tm_min);
    EXPECT_EQ(local.wDay, tm.tm_mday);
    Win32TestSetClock(nullptr);
    QueryPerformanceCounter(&a);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QueryPerformanceCounter(&b);
    EXPECT_GT(b.QuadPart, a.QuadPart) << "the system clock moves by itself";
}

TEST(Win32Com, NestingAndClassRegistry) {
    Win32TestReset();
    static const CLSID kClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    static const IID kIid = {0x9, 0x1, 0x2, {0}};
    AtScopeExit unregister([] { Win32TestUnregisterComClass(kClass); });
    // Starts non-null so that the null check shows the failed call cleared the pointer.
    void* obj = (void*)1;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIid, &obj), CO_E_NOTINITIALIZED);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "nested on the same thread";
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIid, &obj), REGDB_E_CLASSNOTREG);
    // Static, so the lambda below can use it without a capture; its address stands in for the
    // created object.
    static int made = 0;
    Win32RegisterComClass(kClass, [](REFIID riid, void** out) -> HRESULT {
        if (riid != kIid) return E_NOINTERFACE;
        *out = &made;
        ++made;
        return S_OK;
    });
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIid, &obj), S_OK);
    EXPECT_EQ(obj, &made);
    // obj still holds &made and the factory returns without touching out, so the null checked next
    // has to come from CoCreateInstance.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID{}, &obj), E_NOINTERFACE);
    EXPECT_EQ(obj, nullptr);
    // S_FALSE is a success code too, so both CoInitialize calls above need their own
    // CoUninitialize.
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // unbalanced: harmless
    EXPECT_EQ(CoInitialize(nullptr), S_OK) << "count back at zero";
    CoUninitialize();
    // Another thread has its own count.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

TEST(Win32System, CriticalSectionIsRecursiveAndExcludes) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // same thread again
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    int counter = 0;
    // Without the lock both threads could read the same counter value and lose an increment; with
    // it, 2 x 10000 rounds give exactly 20000.
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            EnterCriticalSection(&cs);
            ++counter;
            LeaveCriticalSection(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    DeleteCriticalSection(&cs);
}

TEST(Win32System, EnvironmentAndMessageBox) {
    EXPECT_TRUE(SetEnvironmentVariableA("FX_GLIDE_NO_SPLASH", "0"));
    EXPECT_STREQ(getenv("FX_GLIDE_NO_SPLASH"), "0");
    EXPECT_TRUE(SetEnvironmentVariableA("FX_GLIDE_NO_SPLASH", nullptr));
    EXPECT_EQ(getenv("FX_GLIDE_NO_SPLASH"), nullptr);
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "1"));
    // Headless: logs and returns at once.
    EXPECT_EQ(MessageBoxA(nullptr, "Could not create window.", "** ERROR **", MB_OK), IDOK);
}

TEST(Win32System, ShellOpenPassesThePathAsOneArgument) {
    TempTree t;
    // The document's name carries blanks and shell characters: a shell would split or
    // run them; the program must receive the path whole.
    t.WriteFile("Game/Marrowfield Manual; $(touch pwned).doc", "doc");
    // The script records its argument count and first argument, so a path split at its blanks
    // would show a count above 1. It writes beside itself, whatever its working directory is.
    t.WriteFile("opener.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
    std::string opener = t.host() + "/opener.sh";
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    Win32TestSetShellOpenProgram(opener.c_str());
    AtScopeExit defaultOpener([] { Win32TestSetShellOpenProgram(nullptr); });
    // Folder and file are both spelt in another case than on disk; the opener has to receive the
    // host path in the disk's spelling.
    HINSTANCE r = ShellExecuteA(nullptr, "open", "marrowfield manual; $(touch pwned).DOC", nullptr,
                                (t.win() + "\\game").c_str(), SW_HIDE);
    EXPECT_GT((intptr_t)r, 32);
    // The script runs as a separate process, so opened.txt can only be relied on once it has
    // ended.
    Win32TestWaitShellPrograms();
    EXPECT_EQ(t.ReadFile("opened.txt"), "1|" + t.host() + "/Game/Marrowfield Manual; $(touch pwned).doc");
    EXPECT_FALSE(t.Exists("Game/pwned"));
    EXPECT_FALSE(t.Exists("pwned"));

    // ShellExecuteA reports failure as a value of 32 or less, packed into the HINSTANCE, hence the
    // casts to an integer.
    EXPECT_EQ((intptr_t)ShellExecuteA(nullptr, "open", "Missing.doc", nullptr, (t.win() + "\\Game").c_str(), 0),
              SE_ERR_FNF);
    EXPECT_EQ((intptr_t)ShellExecuteA(nullptr, "print", "x.doc", nullptr, nullptr, 0), SE_ERR_NOASSOC);
    Win32TestSetShellOpenProgram((t.host() + "/no-such-program").c_str());
    EXPECT_LE(
        (intptr_t)ShellExecuteA(nullptr, "open", (t.win() + "\\Game\\marrowfield manual; $(touch pwned).doc").c_str(),
                                nullptr, nullptr, 0),
        32)
        << "a program that cannot start is reported";
}

}  // namespace

/*
 * Checks COM start-up and class creation, critical sections, environment variables, message boxes
 * and opening documents. The tests call the Win32 functions and, where they can, confirm the
 * effect from the host side, with getenv or with a file that a script writes. The COM class table
 * and the shell-open program are shared by the whole process, so scope guards undo what a test
 * sets there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"
#include "support/temp_tree.h"
#include "support/scoped.h"

namespace {

TEST(Win32Com, NestingAndClassRegistry) {
    Win32TestReset();
    // Static storage lets the lambdas below, which capture nothing, still use kClass and kIid.
    static const CLSID kClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    static const IID kIid = {0x9, 0x1, 0x2, {0}};
    AtScopeExit unregister([] { Win32TestUnregisterComClass(kClass); });
    // Starts as a non-null value so that the null check after the failed call proves the output
    // was cleared.
    void* obj = (void*)1;
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIid, &obj), CO_E_NOTINITIALIZED);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE is a success code and still raises the count, so this call needs its own
    // CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "nested on the same thread";
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIid, &obj), REGDB_E_CLASSNOTREG);
    static int made = 0;
    // The address of made stands in for an object, so the test can recognise the pointer it gets
    // back. The factory accepts kIid and nothing else.
    Win32RegisterComClass(kClass, [](REFIID riid, void** out) -> HRESULT {
        if (riid != kIid) return E_NOINTERFACE;
        *out = &made;
        ++made;
        return S_OK;
    });
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kIid, &obj), S_OK);
    EXPECT_EQ(obj, &made);
    // obj still holds &made from the previous call; a refusal by the factory has to reset it to
    // null.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID{}, &obj), E_NOINTERFACE);
    EXPECT_EQ(obj, nullptr);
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
    // Each enter needs its own leave. With one missing, this thread would keep the section and the
    // workers below would wait forever.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    // A plain int, so only the critical section prevents lost updates: two threads adding 10000
    // each must give exactly 20000.
    int counter = 0;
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
    // The equals sign separates name from value in the environment, so a name cannot contain one.
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "1"));
    // Reading back: the length when it fits, the size needed when it does not, 0 unset.
    ASSERT_TRUE(SetEnvironmentVariableA("BRACKWELL_TEST_VALUE", "abc"));
    char buffer[8] = "zzzzzzz";
    // "abc" takes 4 bytes with its terminator. A size of 3 is too small and returns 4; a size of 4
    // fits and returns 3, which leaves the terminator out.
    EXPECT_EQ(GetEnvironmentVariableA("BRACKWELL_TEST_VALUE", buffer, 3), 4u);
    EXPECT_STREQ(buffer, "zzzzzzz") << "untouched when too small";
    EXPECT_EQ(GetEnvironmentVariableA("BRACKWELL_TEST_VALUE", buffer, 4), 3u);
    EXPECT_STREQ(buffer, "abc");
    ASSERT_TRUE(SetEnvironmentVariableA("BRACKWELL_TEST_VALUE", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("BRACKWELL_TEST_VALUE", buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    // Headless: logs and returns at once.
    EXPECT_EQ(MessageBoxA(nullptr, "Could not create window.", "** ERROR **", MB_OK), IDOK);
}

TEST(Win32System, ShellOpenPassesThePathAsOneArgument) {
    TempTree t;
    // The document's name carries blanks and shell characters: a shell would split or
    // run them; the program must receive the path whole.
    t.WriteFile("Game/Marrowfield Manual; $(touch pwned).doc", "doc");
    // The script writes its argument count and first argument beside itself. A path that was split
    // at its blanks would show a count above 1.
    t.WriteFile("opener.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
    std::string opener = t.host() + "/opener.sh";
    // WriteFile does not make the script executable, and it could not be started without this.
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    Win32TestSetShellOpenProgram(opener.c_str());
    AtScopeExit defaultOpener([] { Win32TestSetShellOpenProgram(nullptr); });
    // Folder, name and extension differ in case from those on disk; the opener must be given the
    // spelling on disk.
    HINSTANCE r = ShellExecuteA(nullptr, "open", "marrowfield manual; $(touch pwned).DOC", nullptr,
                                (t.win() + "\\game").c_str(), SW_HIDE);
    // ShellExecuteA reports success as a value above 32 and errors as values up to 32.
    EXPECT_GT((intptr_t)r, 32);
    // The opener runs as a separate process, so opened.txt is complete only after this wait.
    Win32TestWaitShellPrograms();
    EXPECT_EQ(t.ReadFile("opened.txt"), "1|" + t.host() + "/Game/Marrowfield Manual; $(touch pwned).doc");
    EXPECT_FALSE(t.Exists("Game/pwned"));
    EXPECT_FALSE(t.Exists("pwned"));

    EXPECT_EQ((intptr_t)ShellExecuteA(nullptr, "open", "Missing.doc", nullptr, (t.win() + "\\Game").c_str(), 0),
              SE_ERR_FNF);
    EXPECT_EQ((intptr_t)ShellExecuteA(nullptr, "print", "x.doc", nullptr, nullptr, 0), SE_ERR_NOASSOC);
    // The document exists this time, so the error can only come from the program that fails to
    // start.
    Win32TestSetShellOpenProgram((t.host() + "/no-such-program").c_str());
    EXPECT_LE(
        (intptr_t)ShellExecuteA(nullptr, "open", (t.win() + "\\Game\\marrowfield manual; $(touch pwned).doc").c_str(),
                                nullptr, nullptr, 0),
        32)
        << "a program that cannot start is reported";
}

}  // namespace

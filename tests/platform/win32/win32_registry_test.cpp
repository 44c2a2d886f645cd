/*
 * Exercises registry reads that are answered from a text file. ReadPath makes the round trip of
 * opening the key, querying one string and closing, and the tests vary where the file comes from:
 * named directly through Win32TestSetRegistryFile, or found through environment variables. A file
 * named directly is process-wide state, so the tests that set one go back to nullptr before they
 * end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"
#include "support/scoped.h"
#include "support/temp_tree.h"

namespace {

// Reads the game's install path the way the game does.
LONG ReadPath(std::string* out) {
    // A failed open returns at once, leaving the caller's string as it was and no key to close.
    HKEY key;
    LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Harbrand\\Marrowfield", 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return r;
    char buf[1024];
    DWORD size = sizeof buf, type = 0;
    r = RegQueryValueExA(key, "Path", nullptr, &type, (LPBYTE)buf, &size);
    if (r == ERROR_SUCCESS) {
        EXPECT_EQ(type, (DWORD)REG_SZ);
        EXPECT_EQ(size, strlen(buf) + 1) << "size counts the terminator";
        *out = buf;
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return r;
}

TEST(Win32Registry, ValueFromTheTextFile) {
    TempTree t;
    AtScopeExit restore([] { Win32TestSetRegistryFile(nullptr); });
    // The section says SOFTWARE while ReadPath asks for Software, so the lookup has to ignore
    // case.
    t.WriteFile("reg.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harbrand\\Marrowfield]\nPath=C:\\Games\\Marrowfield\\\n");
    Win32TestSetRegistryFile((t.host() + "/reg.ini").c_str());
    std::string path;
    EXPECT_EQ(ReadPath(&path), ERROR_SUCCESS);
    EXPECT_EQ(path, "C:\\Games\\Marrowfield\\") << "the trailing backslash is kept";

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Harbrand\\Marrowfield", 0, KEY_READ, &key), ERROR_SUCCESS);
    char small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, nullptr, (LPBYTE)small, &size), ERROR_MORE_DATA);
    // On ERROR_MORE_DATA the size becomes what the value needs: 21 characters plus the terminator
    // make 22.
    EXPECT_EQ(size, 22u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, (LPBYTE)small, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    Win32TestSetRegistryFile((t.host() + "/missing.ini").c_str());
    EXPECT_EQ(ReadPath(&path), ERROR_FILE_NOT_FOUND) << "no registry file: key absent";
}

TEST(Win32Registry, SpecialAndOversizedFilesHoldNoKeys) {
    TempTree t;
    // Opening a FIFO that has no writer normally blocks, so this case also shows that the reader
    // does not hang on one.
    ASSERT_EQ(mkfifo((t.host() + "/fifo.ini").c_str(), 0600), 0);
    // The key at the top is well formed; the 2 MiB of semicolons after it (2 << 20 bytes) make the
    // file too large, and it is then refused whole.
    t.WriteFile("huge.ini",
                "[HKEY_LOCAL_MACHINE\\Software\\Harbrand\\Marrowfield]\nPath=C:\\G\\\n" + std::string(2u << 20, ';'));
    std::string path;
    for (const std::string& file : {t.host() + "/fifo.ini", std::string("/dev/zero"), t.host() + "/huge.ini"}) {
        Win32TestSetRegistryFile(file.c_str());
        EXPECT_EQ(ReadPath(&path), ERROR_FILE_NOT_FOUND) << file;
    }
    Win32TestSetRegistryFile(nullptr);
}

TEST(Win32Registry, EnvironmentVariableAndConfigFolder) {
    TempTree t;
    t.WriteFile("env.ini", "[HKEY_LOCAL_MACHINE\\Software\\Harbrand\\Marrowfield]\nPath=C:\\FromEnv\\\n");
    t.WriteFile("config/brackwell/registry.ini",
                "[HKEY_LOCAL_MACHINE\\Software\\Harbrand\\Marrowfield]\nPath=C:\\FromXdg\\\n");
    ScopedEnv xdg("XDG_CONFIG_HOME", (t.host() + "/config").c_str());
    ScopedEnv registry("BRACKWELL_REGISTRY", nullptr);
    std::string path;
    EXPECT_EQ(ReadPath(&path), ERROR_SUCCESS);
    EXPECT_EQ(path, "C:\\FromXdg\\");
    // No reset is needed between the two reads: the next open picks up the changed variable, which
    // wins over the config folder.
    registry.Set((t.host() + "/env.ini").c_str());
    EXPECT_EQ(ReadPath(&path), ERROR_SUCCESS);
    EXPECT_EQ(path, "C:\\FromEnv\\") << "the environment variable names another file";
}

}  // namespace

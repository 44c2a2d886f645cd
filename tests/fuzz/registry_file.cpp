// Fuzz target: the registry file on arbitrary contents, read the way the game reads its
// installation path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static is filled on the first input and kept, so each later input is written to the same
    // path.
    static const std::string host = fuzz::ScratchHost("registry");
    fuzz::WriteFile(host, data, size);
    Win32TestSetRegistryFile(host.c_str());
    for (const char* subKey : {"Software\\Harbrand\\Marrowfield", "Software", ""}) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        char path[64];
        DWORD bytes = sizeof path, type = 0;
        LONG r = RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<LPBYTE>(path), &bytes);
        if (r == ERROR_SUCCESS && (bytes > sizeof path || path[bytes - 1] != '\0')) abort();
        // A null data pointer with a zero size asks for the length alone, and the null name means
        // the key's default value. The result is ignored because a missing value is an ordinary
        // outcome.
        bytes = 0;
        RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &bytes);
        RegCloseKey(key);
    }
    return 0;
}

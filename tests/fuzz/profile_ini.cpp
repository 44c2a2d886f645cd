// Fuzz target: the profile-string (INI) reader and writer on arbitrary file contents. The
// sections and keys listed are read (the first kMaxLookups of them: every lookup parses the
// whole file again, so a long file such as a camera table would take seconds); then a value is written and must read
// back, and must still read back after a second write (a write never loses its own value).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "platform/win32/win32.h"

namespace {

constexpr int kMaxLookups = 16;

std::vector<std::string> Names(const char* section, const char* file) {
    std::vector<char> buffer(4096);
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), DWORD(buffer.size()), file);
    std::vector<std::string> names;
    for (DWORD at = 0; at < n;) {
        names.emplace_back(buffer.data() + at);
        at += DWORD(names.back().size()) + 1;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string host = fuzz::ScratchHost("ini");
    static const std::string file = fuzz::ScratchWindows("ini");
    fuzz::WriteFile(host, data, size);
    char value[64];
    int lookups = 0;
    for (const std::string& section : Names(nullptr, file.c_str())) {
        if (lookups >= kMaxLookups) break;
        for (const std::string& key : Names(section.c_str(), file.c_str())) {
            if (++lookups > kMaxLookups) break;
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, file.c_str());
            GetPrivateProfileIntA(section.c_str(), key.c_str(), 0, file.c_str());
        }
    }
    for (int round = 0; round < 2; ++round) {
        if (!WritePrivateProfileStringA("Display", "Mode", round ? "7" : "6", file.c_str())) return 0;
        GetPrivateProfileStringA("Display", "Mode", "", value, sizeof value, file.c_str());
        if (std::strcmp(value, round ? "7" : "6") != 0) abort();
    }
    return 0;
}

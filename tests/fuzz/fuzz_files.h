// Scratch files of the fuzz targets that read files through the Win32 layer: one per
// target and process under /tmp, rewritten with each input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Host path of the scratch file "name" of this process.
inline std::string ScratchHost(const char* name) { return "/tmp/bw-fuzz-" + std::to_string(getpid()) + "-" + name; }

// The same path in drive form ("C:\tmp\...").
inline std::string ScratchWindows(const char* name) {
    std::string windows = "C:";
    for (char c : ScratchHost(name))
        windows += c == '/' ? '\\' : c;
    return windows;
}

inline void WriteFile(const std::string& host, const uint8_t* data, size_t size) {
    FILE* f = fopen(host.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

}  // namespace fuzz

// Scratch files of the fuzz targets that read files through the Win32 layer: one per
// target and process under /tmp, rewritten with each input.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// Writes an input as the file. Its modification time is set a minute back: the profile
// reader trusts what it parsed of a file only once the file's time is a little in the past
// (a file changed just now may change again within the same time stamp) and would read a
// fresh file again at every key. The change time, which the kernel sets at every write,
// still tells the reader that the file is new.
inline void WriteFile(const std::string& host, const uint8_t* data, size_t size) {
    FILE* f = fopen(host.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    constexpr time_t kPast = 60;
    const time_t past = time(nullptr) - kPast;
    const timespec times[2] = {{past, 0}, {past, 0}};
    utimensat(AT_FDCWD, host.c_str(), times, 0);
}

}  // namespace fuzz

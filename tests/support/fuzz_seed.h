// Seeds for the fuzz targets: the unit tests write inputs made with the engine's own
// writers (or assembled by hand) to fuzz-corpus/<target>/ under the folder the tests run
// in (the build folder), where tools/fuzz.sh picks them up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline void WriteFuzzSeed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path dir = std::filesystem::path("fuzz-corpus") / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << (dir / name).string();
}

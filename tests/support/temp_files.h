// Test helpers for the app tests' files: a fresh temporary folder and the lines of a
// text file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Makes a new folder under the system's temporary folder ("bw-app-" and six random
// characters) and returns its path; "" when it cannot be made.
inline std::string MakeAppTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bw-app-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

// The lines of a text file, without their line ends; none when it cannot be read.
inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

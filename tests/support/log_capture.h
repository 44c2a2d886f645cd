// Test helper: points the log at a file in a fresh temporary folder and reads its lines
// back. The folder and everything in it is removed again at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "support/temp_files.h"

class LogCapture {
public:
    LogCapture() : folder_(MakeAppTempFolder()) {
        savedEnabled_ = g_LoggingEnabled;
        savedErrors_ = g_ErrorCount;
        std::memcpy(savedPath_, g_LogPath, sizeof(savedPath_));
        // A host path with no drive letter is taken from the root as it is.
        std::snprintf(g_LogPath, sizeof(g_LogPath), "%s/Brackwell.log", folder_.c_str());
        g_LoggingEnabled = 1;
        g_ErrorCount = 0;
    }

    ~LogCapture() {
        std::memcpy(g_LogPath, savedPath_, sizeof(savedPath_));
        g_LoggingEnabled = savedEnabled_;
        g_ErrorCount = savedErrors_;
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& folder() const { return folder_; }

    std::vector<std::string> Lines() const { return ReadLines(folder_ + "/Brackwell.log"); }

    void Clear() const { std::filesystem::remove(folder_ + "/Brackwell.log"); }

private:
    std::string folder_;
    int savedEnabled_ = 1;
    int savedErrors_ = 0;
    char savedPath_[sizeof(g_LogPath)] = {};
};

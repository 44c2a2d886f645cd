// Test helper: a fresh temporary "System" folder made the current folder (in the
// drive form the game sees), with the log and settings globals reset as at the start
// of a run. Everything is restored and removed at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "platform/win32/win32.h"
#include "support/temp_files.h"

class SystemFolder {
public:
    SystemFolder() : root_(MakeAppTempFolder()) {
        if (!root_.empty()) {
            host_ = root_ + "/System";
            std::filesystem::create_directory(host_);
        }
        GetCurrentDirectoryA(sizeof(savedCwd_), savedCwd_);
        std::memcpy(savedLog_, g_LogPath, sizeof(savedLog_));
        std::memcpy(savedIni_, g_IniPath, sizeof(savedIni_));
        savedEnabled_ = g_LoggingEnabled;
        savedErrors_ = g_ErrorCount;

        windows_ = "C:" + host_;
        for (char& c : windows_) {
            if (c == '/') {
                c = '\\';
            }
        }
        SetCurrentDirectoryA(windows_.c_str());
        g_LogPath[0] = '\0';
        g_IniPath[0] = '\0';
        g_LoggingEnabled = 1;
        g_ErrorCount = 0;
    }

    ~SystemFolder() {
        SetCurrentDirectoryA(savedCwd_);
        std::memcpy(g_LogPath, savedLog_, sizeof(savedLog_));
        std::memcpy(g_IniPath, savedIni_, sizeof(savedIni_));
        g_LoggingEnabled = savedEnabled_;
        g_ErrorCount = savedErrors_;
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    SystemFolder(const SystemFolder&) = delete;
    SystemFolder& operator=(const SystemFolder&) = delete;

    // Host path of the folder, and the drive form GetCurrentDirectoryA answers.
    const std::string& host() const { return host_; }
    const std::string& windows() const { return windows_; }

    std::vector<std::string> Lines(const char* file) const { return ReadLines(host_ + "/" + file); }

    bool Exists(const char* file) const { return std::filesystem::exists(host_ + "/" + file); }

private:
    std::string root_;
    std::string host_;
    std::string windows_;
    char savedCwd_[1024] = {};
    char savedLog_[sizeof(g_LogPath)] = {};
    char savedIni_[sizeof(g_IniPath)] = {};
    int savedEnabled_ = 1;
    int savedErrors_ = 0;
};

// Test helper: a fresh temporary "System" folder made the current folder (in the
// drive form the game sees), with the log and settings globals reset as at the start
// of a run. Everything is restored and removed at the end.
#pragma once

#include <string>
#include <vector>

#include "app/log.h"
#include "app/settings.h"
#include "platform/win32/win32.h"
#include "support/scoped.h"
#include "support/temp_tree.h"

class SystemFolder {
public:
    SystemFolder() {
        if (tree_.ok()) tree_.MakeDir("System");
        SetCurrentDirectoryA(windows().c_str());
        g_LogPath[0] = '\0';
        g_IniPath[0] = '\0';
        g_LoggingEnabled = 1;
        g_ErrorCount = 0;
    }
    SystemFolder(const SystemFolder&) = delete;
    SystemFolder& operator=(const SystemFolder&) = delete;

    // Host path of the folder, and the drive form GetCurrentDirectoryA answers.
    std::string host() const { return tree_.Path("System"); }
    std::string windows() const { return WindowsPath(host()); }

    std::vector<std::string> Lines(const char* file) const { return tree_.Lines(InSystem(file)); }

    bool Exists(const char* file) const { return tree_.Exists(InSystem(file)); }

    // The temporary tree that holds the folder.
    const TempTree& tree() const { return tree_; }

private:
    static std::string InSystem(const char* file) {
        std::string path = "System/";
        path.append(file);
        return path;
    }

    // The tree puts the process's current folder back when it goes.
    TempTree tree_;
    ScopedValue<decltype(g_LogPath)> log_{g_LogPath};
    ScopedValue<decltype(g_IniPath)> ini_{g_IniPath};
    ScopedValue<int> enabled_{g_LoggingEnabled};
    ScopedValue<int> errors_{g_ErrorCount};
};

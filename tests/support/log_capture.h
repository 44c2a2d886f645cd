// Test helper: points the log at a file in a fresh temporary folder and reads its lines
// back. The log's globals are restored and the folder removed at the end.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/log.h"
#include "support/scoped.h"
#include "support/temp_tree.h"

class LogCapture {
public:
    LogCapture() {
        // A host path with no drive letter is taken from the root as it is.
        std::snprintf(g_LogPath, sizeof(g_LogPath), "%s/Brackwell.log", tree_.host().c_str());
        g_LoggingEnabled = 1;
        g_ErrorCount = 0;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& folder() const { return tree_.host(); }
    const TempTree& tree() const { return tree_; }

    std::vector<std::string> Lines() const { return tree_.Lines("Brackwell.log"); }

    void Clear() const {
        std::error_code ignored;
        std::filesystem::remove(tree_.Path("Brackwell.log"), ignored);
    }

private:
    TempTree tree_;
    ScopedValue<decltype(g_LogPath)> path_{g_LogPath};
    ScopedValue<int> enabled_{g_LoggingEnabled};
    ScopedValue<int> errors_{g_ErrorCount};
};

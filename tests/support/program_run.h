// Test helpers for running the whole program's entry (WinMain) inside a test process.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "app/win_main.h"
#include "platform/win32/win32.h"

// Runs the program in this process and returns WinMain's result. The program's last act
// posts the quit message, meant for a process that ends: it is taken off the queue here
// so that the next run starts clean.
inline int RunProgramInProcess() {
    static char empty[] = "";
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, empty, SW_SHOWNORMAL);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    return result;
}

// Index of the first line starting with `text` at or after `from`; -1 when none.
inline int FindLogLine(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[i].rfind(text, 0) == 0) return i;
    return -1;
}

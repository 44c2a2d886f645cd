// Drawing tests skip themselves, naming the window (or the video output) in the reason,
// when no window can be made here: "no window or device here", "no SDL video here".
// A run that requires a display treats such a skip as a failure (tests/support/test_main.cpp).
#pragma once

#include <cstring>

// True for the reason of a skip that comes from a missing window or video output.
inline bool IsDisplaySkip(const char* reason) {
    return reason != nullptr && (std::strstr(reason, "window") != nullptr || std::strstr(reason, "video") != nullptr);
}

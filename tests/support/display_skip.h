// Drawing tests skip themselves, naming the window (or the video output) in the reason,
// when no window can be made here: "no window or device here", "no SDL video here".
// A run that requires a display treats such a skip as a failure (tests/support/test_main.cpp).
#pragma once

#include <cstdlib>
#include <cstring>

// True for the reason of a skip that comes from a missing window or video output.
inline bool IsDisplaySkip(const char* reason) {
    return reason != nullptr && (std::strstr(reason, "window") != nullptr || std::strstr(reason, "video") != nullptr);
}

// With BRACKWELL_TEST_NO_DISPLAY=1 a fixture that asks acts as if no window could be made,
// so that the skip reporting itself can be checked on a machine that has one.
inline bool DisplayWithheldForTest() {
    const char* v = std::getenv("BRACKWELL_TEST_NO_DISPLAY");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

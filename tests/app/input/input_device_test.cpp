/*
 * Passes a table of DirectInput results to LogDIError and compares the captured log with the
 * expected names, one line per call in call order.
 */
#include "app/input/input_device.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "platform/dinput/dinput.h"
#include "support/log_capture.h"

namespace {

TEST(InputDevice, DirectInputResultLines) {
    LogCapture log;
    // DIERR_OTHERAPPHASPRIO and DIERR_HANDLEEXISTS are the same number, so the log can only show
    // one name for both.
    const std::pair<HRESULT, const char*> cases[] = {
        {DI_OK, "DI ERROR: DI_OK"},
        {DI_NOEFFECT, "DI ERROR: DI_NOEFFECT"},
        {DIERR_INPUTLOST, "DI ERROR: DIERR_INPUTLOST"},
        {DIERR_NOTACQUIRED, "DI ERROR: DIERR_NOTACQUIRED"},
        {DIERR_OTHERAPPHASPRIO, "DI ERROR: DIERR_HANDLEEXISTS"},
        {DIERR_NOTBUFFERED, "DI ERROR: DIERR_NOTBUFFERED"},
        {E_PENDING, "DI ERROR: E_PENDING"},
        {DIERR_UNPLUGGED, "DI ERROR: Unknown Error"},
    };
    for (const auto& c : cases)
        LogDIError(c.first);
    auto lines = log.Lines();
    // Must hold before the loop, which uses the line index on cases.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].second);
    EXPECT_EQ(g_ErrorCount, 0) << "plain log lines, not errors";
}

}  // namespace

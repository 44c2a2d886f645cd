/*
 * Checks the text that logging writes to Brackwell.log, from the start line to the exit and
 * duration lines. A test usually opens the log with InitLogAndIni, writes some messages, ends with
 * LogClose and reads the finished file back through the fixture's system folder. Where time
 * matters, the Win32 clock is first put under manual control and then advanced by a known amount,
 * so the expected lines can be worked out exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/log.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"
#include "support/system_folder.h"

namespace {

constexpr int64_t kSecond = 1000000000;

// Puts the manual clock on the local time hh:mm:00 of some day and returns the
// calendar time in nanoseconds.
int64_t UseManualClockAt(int hour, int minute) {
    const int64_t base = INT64_C(1700000000) * kSecond;
    // The clock has to stand at the base time before GetLocalTime is read, because the local hour
    // for that instant depends on the time zone of the machine.
    Win32TestUseManualClock(0, base);
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Both sides count seconds since local midnight, so the shift may be negative but stays within
    // the day. With a local time of 14:13:20 and a target of 23:50 it is 85800 - 51200 = 34600
    // seconds.
    const int64_t shift = (hour * 3600 + minute * 60) - (t.wHour * 3600 + t.wMinute * 60 + t.wSecond);
    Win32TestUseManualClock(0, base + shift * kSecond);
    return base + shift * kSecond;
}

class LogTest : public ::testing::Test {
protected:
    // This body runs before the members are destroyed, and it keeps a manual clock from reaching
    // the next test.
    ~LogTest() override { Win32TestSetClock(nullptr); }
    SystemFolder system;
};

TEST_F(LogTest, StartAndExitLinesCarryTimeErrorsAndADurationAcrossMidnight) {
    UseManualClockAt(23, 50);
    SYSTEMTIME start;
    GetLocalTime(&start);
    ASSERT_EQ(start.wHour, 23);
    ASSERT_EQ(start.wMinute, 50);

    InitLogAndIni();
    LogError("ERROR::MANAGER:%s", "Init: Could not set game paths");
    LogError("ERROR::%s:%s", "SPLASH", "no video");
    Log("plain line");
    // 23:50 plus 30 minutes is 0:20 on the next day, so a duration taken from the times of day
    // alone would come out negative.
    Win32TestAdvanceClock(30 * 60 * kSecond);
    SYSTEMTIME end;
    GetLocalTime(&end);
    LogClose();

    char started[128], exiting[128];
    std::snprintf(started, sizeof(started), "Started Brackwell at 23:50 %d/%d/%d ", start.wMonth, start.wDay,
                  start.wYear);
    std::snprintf(exiting, sizeof(exiting), "Exiting Brackwell at 0:20 %d/%d/%d with 2 errors.", end.wMonth, end.wDay,
                  end.wYear);
    EXPECT_NE(start.wDay, end.wDay) << "the run crosses midnight";
    EXPECT_EQ(system.Lines("Brackwell.log"), (std::vector<std::string>{
                                                 "\\Brackwell.ini File Created With Default Settings",
                                                 started,
                                                 "",
                                                 "ERROR::MANAGER:Init: Could not set game paths",
                                                 "ERROR::SPLASH:no video",
                                                 "plain line",
                                                 exiting,
                                                 "",
                                                 "Duration was 0 hours 30 minutes 0 seconds",
                                                 "",
                                             }));
}

TEST_F(LogTest, DurationHoursAreNotWrappedAtADay) {
    UseManualClockAt(10, 0);
    InitLogAndIni();
    // 93661 seconds are 26 hours, 1 minute and 1 second; hours wrapped at a day would read 2.
    Win32TestAdvanceClock((26 * 3600 + 61) * kSecond);
    LogClose();
    std::vector<std::string> lines = system.Lines("Brackwell.log");
    ASSERT_GE(lines.size(), 2u);
    // An empty line closes the log, which puts the duration second from the end.
    EXPECT_EQ(lines[lines.size() - 2], "Duration was 26 hours 1 minutes 1 seconds");
}

TEST_F(LogTest, LongMessagesAreCutAndVectorsFormatted) {
    InitLogAndIni();
    const std::string longText(3000, 'x');
    Log("%s", longText.c_str());
    // The float nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
    const float v[3] = {1.0f, -2.5f, 1.005f};
    LogVector("Player", v);
    std::vector<std::string> lines = system.Lines("Brackwell.log");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], std::string(2047, 'x')) << "cut to the 2048-character buffer";
    EXPECT_EQ(lines.back(), "Player X1.00 Y-2.50 Z1.00");
}

TEST_F(LogTest, LoggingOffWritesAndCountsNothing) {
    InitLogAndIni();
    g_LoggingEnabled = 0;
    // Counted after the start lines are written, so the comparison also shows that LogClose adds
    // no closing lines while logging is off.
    const size_t before = system.Lines("Brackwell.log").size();
    LogError("ERROR::lost");
    Log("lost");
    LogClose();
    EXPECT_EQ(g_ErrorCount, 0);
    EXPECT_EQ(system.Lines("Brackwell.log").size(), before);
}

}  // namespace

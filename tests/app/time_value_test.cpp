/*
 * Checks how a number of seconds is split into hours, minutes and seconds, how the text drops the
 * hours, and how adding and subtracting keep the split up to date.
 */
#include "app/time_value.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TimeValue, SplitsAndFormats) {
    struct Case {
        double total;
        int hours, minutes;
        float seconds;
        const char* text;
    } cases[] = {
        {125.5, 0, 2, 5.5f, "2:05.50"},
        {-65.25, 0, -1, -5.25f, "-1:05.25"},
        {3725.0, 1, 2, 5.0f, "2:05.00"},
        {0.0, 0, 0, 0.0f, "0:00.00"},
    };
    for (const Case& c : cases) {
        TimeValue t;
        t.Set(c.total);
        EXPECT_EQ(t.hours, c.hours) << c.total;
        EXPECT_EQ(t.minutes, c.minutes) << c.total;
        EXPECT_FLOAT_EQ(t.seconds, c.seconds) << c.total;
        char text[32];
        // The returned length leaves out the terminating zero.
        EXPECT_EQ(t.Format(text), int(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text);
    }
    TimeValue t;
    t.Set(10.0);
    t.Subtract(12.5);
    EXPECT_DOUBLE_EQ(t.Get(), -2.5);
    // -2.5 plus 62.5 is 60 seconds, which must carry into one minute.
    t.Add(62.5);
    EXPECT_EQ(t.minutes, 1);
    char text[32];
    t.Set(1e300);
    t.Format(text);  // saturates instead of overflowing
}

}  // namespace

#include "app/time_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

TimeValue::TimeValue() : hours(0), minutes(0), seconds(0.0f), total(0.0) {}

void TimeValue::Set(double value) {
    total = value;
    Split();
}

void TimeValue::Add(double value) {
    total += value;
    Split();
}

void TimeValue::Subtract(double value) {
    total -= value;
    Split();
}

double TimeValue::Get() const { return total; }

// Whole seconds of a double as an int, saturating so that a huge or invalid total
// cannot overflow the conversion.
static int WholeSeconds(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}

void TimeValue::Split() {
    hours = WholeSeconds(total) / 3600;
    double rest = total - hours * 3600.0;
    minutes = WholeSeconds(rest) / 60;
    seconds = static_cast<float>(rest - minutes * 60.0);
}

int TimeValue::Format(char* buffer) const {
    float magnitude = std::fabs(seconds);
    int whole = WholeSeconds(magnitude);
    int hundredths = WholeSeconds((magnitude - whole) * 100.0f);
    int shownMinutes = std::abs(minutes);
    // A NaN total compares false and takes the positive form.
    if (!(total < 0.0)) return std::snprintf(buffer, 32, "%i:%.2i.%.2i", shownMinutes, whole, hundredths);
    return std::snprintf(buffer, 32, "-%i:%.2i.%.2i", shownMinutes, whole, hundredths);
}

// A time in seconds with its split into hours, minutes and seconds, shown as minutes,
// seconds and hundredths ("2:05.50"). The game mode's countdowns use it.
#pragma once

class TimeValue {
public:
    int hours;      // whole hours of the total
    int minutes;    // whole minutes of the rest
    float seconds;  // the remaining seconds with fraction
    double total;   // the time in seconds (may be negative)

    TimeValue();

    void Set(double seconds);
    void Add(double seconds);
    void Subtract(double seconds);
    double Get() const;
    // Recomputes hours, minutes and seconds from the total.
    void Split();
    // Writes "%i:%.2i.%.2i" (minutes, seconds, hundredths; "-" first for a negative
    // time; hours are not shown) and returns its length. The buffer holds at least 32.
    int Format(char* buffer) const;
};

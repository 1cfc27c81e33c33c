#pragma once
#include <cstdint>

namespace rdc {

struct CalendarTime {
    int year, month, day, hour, minute, second;
};

// Seconds since 2001-01-01 00:00:00 (no time zone) to calendar date and time.
CalendarTime SampleTimeToDate(int32_t sampleTime);

} // namespace rdc

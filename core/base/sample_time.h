#pragma once
#include <cstdint>

#include "platform/calendar_time.h"

namespace rdc {

// Seconds since 2001-01-01 00:00:00 (no time zone) to calendar date and time.
CalendarTime SampleTimeToDate(int32_t sampleTime);

}  // namespace rdc

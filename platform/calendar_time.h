#pragma once
// Broken-down calendar time, as the system clock and the server's sample
// times both end up. Kept here, in the lowest layer, so that the file layer
// can hand out the time without depending on anything above it.

namespace rdc {

struct CalendarTime {
    int year, month, day, hour, minute, second;
};

}  // namespace rdc

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "core/decode/blocks.h"
#include "core/base/sample_time.h"

namespace rdc {
namespace {

std::string text(const CalendarTime& c) {
    char b[64];
    std::snprintf(b, sizeof b, "%02d.%02d.%04d / %02d:%02d:%02d", c.day, c.month, c.year, c.hour, c.minute, c.second);
    return b;
}

TEST(SampleTimeToDate, KnownTimes) {
    const struct {
        int32_t t;
        const char* expected;
    } cases[] = {
        {0, "01.01.2001 / 00:00:00"},
        {86399, "01.01.2001 / 23:59:59"},
        {86400, "02.01.2001 / 00:00:00"},
        {31449600, "31.12.2001 / 00:00:00"},
        {31536000, "01.01.2002 / 00:00:00"},
        {99705600, "29.02.2004 / 00:00:00"},
        {99750896, "29.02.2004 / 12:34:56"},
        {2147483647, "19.01.2069 / 03:14:07"},
        // Before 2001: the true calendar time.
        {-1, "31.12.2000 / 23:59:59"},
        {-86400, "31.12.2000 / 00:00:00"},
        {-86401, "30.12.2000 / 23:59:59"},
        {std::numeric_limits<int32_t>::min(), "13.12.1932 / 20:45:52"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(SampleTimeToDate(c.t)), c.expected) << c.t;
        EXPECT_EQ(date_time_text("Sample Date / Time: ", c.t), std::string("Sample Date / Time: ") + c.expected);
    }
}

// The C library's UTC calendar is the reference: every day boundary of the
// whole 32-bit range and a dense spread of seconds in between.
TEST(SampleTimeToDate, AgreesWithCivilCalendarOverTheWholeRange) {
    const int64_t kEpoch2001 = 978307200;  // 2001-01-01 00:00:00 UTC as a Unix time
    int failures = 0;
    auto check = [&](int64_t t) {
        const time_t unix = time_t(t + kEpoch2001);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&unix, &tm), nullptr);
        const CalendarTime c = SampleTimeToDate(int32_t(t));
        const CalendarTime ref{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        if (text(c) != text(ref) && ++failures <= 5) ADD_FAILURE() << t << ": " << text(c) << " != " << text(ref);
    };
    const int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    for (int64_t t = lo; t <= hi; t += 997) check(t);
    for (int64_t day = lo / 86400 - 1; day <= hi / 86400 + 1; ++day) {
        for (int64_t t : {day * 86400 - 1, day * 86400})
            if (t >= lo && t <= hi) check(t);
    }
    check(lo);
    check(hi);
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace rdc

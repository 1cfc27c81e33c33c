// When the recorder draws: every period, the ended day once more after
// midnight, nothing made up for missed times or a clock set back.
#include <gtest/gtest.h>

#include "core/day/quicklook_schedule.h"

namespace rdc::day {
namespace {

constexpr int64_t kMin = 60000, kDay = 86400000;
constexpr int64_t kMidnight = 20000 * kDay;

TEST(QuicklookSchedule, DrawsOnScheduleAndTheEndedDayAfterMidnight) {
    struct Step {
        int64_t now;
        std::vector<std::pair<int64_t, bool>> want;  // day, final
    };
    const int64_t start = kMidnight + kDay - 25 * kMin;  // 23:35
    const Step steps[] = {
        {start + 1 * kMin, {}},
        {start + 10 * kMin, {{kMidnight, false}}},  // 23:45
        {start + 15 * kMin, {}},
        {start + 20 * kMin, {{kMidnight, false}}},         // 23:55
        {start + 26 * kMin, {{kMidnight, true}}},          // 00:01: the day just ended
        {start + 30 * kMin, {{kMidnight + kDay, false}}},  // 00:05
        {start + 75 * kMin, {{kMidnight + kDay, false}}},  // a long tick: one drawing, not four
        {start + 79 * kMin, {}},
        {start + 80 * kMin, {{kMidnight + kDay, false}}},
    };
    QuicklookSchedule s(start, 10 * kMin);
    for (const Step& step : steps) {
        std::vector<std::pair<int64_t, bool>> got;
        for (const auto& d : s.due(step.now)) got.emplace_back(d.dayStartMs, d.final);
        EXPECT_EQ(got, step.want) << (step.now - start) / kMin << " min";
    }
}

TEST(QuicklookSchedule, AClockSetBackCountsFromNow) {
    QuicklookSchedule s(kMidnight + 12 * 60 * kMin, 10 * kMin);
    EXPECT_TRUE(s.due(kMidnight - kDay + 5 * kMin).empty());  // a day back: no final drawing of the future
    EXPECT_EQ(s.next_ms(), kMidnight - kDay + 15 * kMin);
    QuicklookSchedule t(kMidnight + 12 * 60 * kMin, 10 * kMin);
    EXPECT_TRUE(t.due(kMidnight + 60 * kMin).empty());  // back within the day
    EXPECT_EQ(t.next_ms(), kMidnight + 70 * kMin);
}

}  // namespace
}  // namespace rdc::day

#include "core/day/quicklook_schedule.h"

namespace rdc::day {

namespace {
constexpr int64_t kDayMs = 86400000;
int64_t midnight(int64_t ms) { return ms - ((ms % kDayMs) + kDayMs) % kDayMs; }
}  // namespace

QuicklookSchedule::QuicklookSchedule(int64_t startMs, int64_t periodMs)
    : periodMs_(periodMs > 0 ? periodMs : 1), nextMs_(startMs + periodMs_), dayMs_(midnight(startMs)) {}

std::vector<QuicklookSchedule::Draw> QuicklookSchedule::due(int64_t nowMs) {
    std::vector<Draw> out;
    const int64_t today = midnight(nowMs);
    if (today > dayMs_) {
        out.push_back({dayMs_, true});
        dayMs_ = today;
    } else if (today < dayMs_) {
        // The clock went back a day or more: start over from now.
        dayMs_ = today;
        nextMs_ = nowMs + periodMs_;
        return out;
    }
    if (nowMs >= nextMs_) {
        out.push_back({dayMs_, false});
        // Due times missed while a tick ran are not made up.
        nextMs_ += ((nowMs - nextMs_) / periodMs_ + 1) * periodMs_;
    } else if (nextMs_ - nowMs > periodMs_) {
        nextMs_ = nowMs + periodMs_;  // the clock went back within the day
    }
    return out;
}

}  // namespace rdc::day

#pragma once
// A day's values as a panel draws them: the gaps that must stay empty, and a
// day longer than the panel is wide brought down to the panel's columns
// before anything is drawn.
#include <cstdint>
#include <utility>
#include <vector>

namespace rdc::day {

// Spacings longer than this (three times the median spacing of the times)
// are gaps, never drawn across. Infinite with fewer than two spacings.
double gap_limit(const std::vector<int32_t>& times);

// A stretch of time in seconds from the day's start, [from, to).
struct Span {
    double from, to;
};

// The time a sample stands for: half the spacing to each neighbour, or to
// the gap's edge (half the median spacing) beside a gap and at either end.
// The spans are in time order and do not overlap.
std::vector<Span> sample_spans(const std::vector<int32_t>& times, int32_t dayStart, double gapLimit);

// The spans where flags[i] != 0, neighbours joined.
std::vector<Span> flagged_spans(const std::vector<int32_t>& times, const std::vector<float>& flags, int32_t dayStart,
                                double gapLimit);

// Columns of equal width over [from, to) seconds from the day's start.
struct Columns {
    double from, to;
    int count;
    double width() const { return (to - from) / count; }
    double centre(int c) const { return from + (c + 0.5) * width(); }
};

// For each column, the sample whose span holds the column's centre, else
// the sample in the column nearest its centre; -1 where the column holds no
// sample and no span reaches its centre (a gap, before the first, after the
// last).
std::vector<int32_t> nearest_per_column(const std::vector<int32_t>& times, int32_t dayStart, double gapLimit,
                                        const Columns& columns);

// A series as the points of a line, x in seconds from the day's start: NaN
// values between samples across a gap, so the line breaks there. With more
// samples in view than columns, each column's minimum and maximum instead,
// at the column's centre, in time order. Values that are NaN are skipped.
struct Points {
    std::vector<double> x, y;
};
Points series_points(const std::vector<int32_t>& times, const std::vector<float>& values, int32_t dayStart,
                     double gapLimit, const Columns& columns);

// For a height axis that is not evenly spaced: rows of equal height over
// [lo, hi], each the index of the level nearest its centre.
std::vector<int32_t> nearest_levels(const std::vector<float>& levels, double lo, double hi, int rows);

}  // namespace rdc::day

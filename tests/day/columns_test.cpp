// Gaps, the time each sample stands for, and a day brought down to a
// panel's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/day/columns.h"

namespace rdc::day {
namespace {

constexpr int32_t kDay = 3000 * 86400;  // any day start: times are taken relative to it

std::vector<int32_t> at(std::initializer_list<int32_t> seconds) {
    std::vector<int32_t> t;
    for (const int32_t s : seconds) t.push_back(kDay + s);
    return t;
}

TEST(GapLimit, IsThreeMedianSpacings) {
    EXPECT_EQ(gap_limit(at({0, 60, 120, 180, 3600, 3660})), 180.0);
    EXPECT_EQ(gap_limit(at({0, 1, 2, 1000})), 3.0);
    EXPECT_TRUE(std::isinf(gap_limit(at({0, 60}))));
    EXPECT_TRUE(std::isinf(gap_limit({})));
}

TEST(SampleSpans, MeetHalfwayAndStopShortOfGaps) {
    const auto t = at({0, 60, 120, 1000, 1060, 1120});
    const std::vector<Span> s = sample_spans(t, kDay, gap_limit(t));
    ASSERT_EQ(s.size(), 6u);
    // Half a usual spacing (30 s) beside the gap and at both ends.
    const double want[][2] = {{-30, 30}, {30, 90}, {90, 150}, {970, 1030}, {1030, 1090}, {1090, 1150}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s[i].from, want[i][0]) << i;
        EXPECT_EQ(s[i].to, want[i][1]) << i;
    }
}

TEST(FlaggedSpans, JoinNeighboursAndBreakAtUnflagged) {
    const auto t = at({0, 60, 120, 180, 240, 300});
    const std::vector<Span> s = flagged_spans(t, {0, 1, 1, 0, 1, 0}, kDay, gap_limit(t));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].from, 30);
    EXPECT_EQ(s[0].to, 150);
    EXPECT_EQ(s[1].from, 210);
    EXPECT_EQ(s[1].to, 270);
}

TEST(NearestPerColumn, TakesTheSampleWhoseSpanHoldsTheCentreOrTheOneInTheColumn) {
    const auto t = at({0, 60, 120, 1000, 1060});
    // Ten columns of 120 s from -60: centres 0, 120, ..., 960, 1080. The
    // sample at 1000 follows a gap, so it stands for 970..1030 only: not
    // the centre 960 of its column 900..1020, which still shows it.
    const std::vector<int32_t> got = nearest_per_column(t, kDay, gap_limit(t), Columns{-60, 1140, 10});
    EXPECT_EQ(got, (std::vector<int32_t>{0, 2, -1, -1, -1, -1, -1, -1, 3, 4}));
    // Twenty seconds of samples every 2 s on a whole day of 1,100 columns
    // (78.5 s each), whose spans hold no column's centre: the two columns
    // they fall in show the sample nearest their centres, the rest nothing.
    std::vector<int32_t> burst;
    for (int32_t s = 60000; s < 60020; s += 2) burst.push_back(kDay + s);
    const Columns day{0, 86400, 1100};
    const std::vector<int32_t> got2 = nearest_per_column(burst, kDay, gap_limit(burst), day);
    EXPECT_EQ(got2[763], 0);  // 59929..60008 s: 60000 s, nearest its centre 59969 s
    EXPECT_EQ(got2[764], 9);  // 60008..60086 s: 60018 s, nearest its centre 60047 s
    EXPECT_EQ(std::count(got2.begin(), got2.end(), -1), 1098);
    // More columns than samples: each sample keeps its column.
    const std::vector<int32_t> fine = nearest_per_column(t, kDay, gap_limit(t), Columns{0, 1200, 1200});
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(fine[size_t(t[i] - kDay)], int32_t(i));
}

TEST(SeriesPoints, BreakAtGapsAndKeepExtremesWhenReduced) {
    const auto t = at({0, 60, 120, 1000, 1060, 1120});
    const std::vector<float> v{1, 2, 3, 4, 5, 6};
    Points p = series_points(t, v, kDay, gap_limit(t), Columns{0, 86400, 1000});
    ASSERT_EQ(p.x.size(), 7u);  // six samples and the break
    EXPECT_TRUE(std::isnan(p.y[3]));
    EXPECT_GT(p.x[3], 120);
    EXPECT_LT(p.x[3], 1000);
    EXPECT_EQ(p.y[4], 4);

    // Six hundred samples in three columns: each column's lowest and
    // highest, in the order they came.
    std::vector<int32_t> dense;
    std::vector<float> vals;
    for (int s = 0; s < 600; ++s) {
        dense.push_back(kDay + s);
        vals.push_back(float(s % 100 == 50 ? -7 : s % 100 == 20 ? 90 : 1));
    }
    p = series_points(dense, vals, kDay, gap_limit(dense), Columns{0, 600, 3});
    ASSERT_EQ(p.y.size(), 6u);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(p.y[2 * c], 90) << c;  // the 90 at s % 100 == 20 comes before the -7
        EXPECT_EQ(p.y[2 * c + 1], -7) << c;
        EXPECT_EQ(p.x[2 * c], 100 + 200 * double(c));
    }
    // A NaN is skipped, never drawn.
    p = series_points(at({0, 60, 120}), {1, NAN, 3}, kDay, INFINITY, Columns{0, 86400, 100});
    EXPECT_EQ(p.y, (std::vector<double>{1, 3}));
}

TEST(NearestLevels, GiveEveryRowTheClosestLevel) {
    // Row centres 125, 375, 625, 875 m: too few rows lose the ground level.
    EXPECT_EQ(nearest_levels({0, 100, 1000}, 0, 1000, 4), (std::vector<int32_t>{1, 1, 2, 2}));
    EXPECT_EQ(nearest_levels({0, 100, 1000}, 0, 1000, 20)[0], 0);
    EXPECT_EQ(nearest_levels({}, 0, 1, 3), (std::vector<int32_t>{-1, -1, -1}));
}

}  // namespace
}  // namespace rdc::day

#include "core/day/columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rdc::day {

double gap_limit(const std::vector<int32_t>& times) {
    if (times.size() < 3) return std::numeric_limits<double>::infinity();
    std::vector<int32_t> spacing(times.size() - 1);
    for (size_t i = 1; i < times.size(); ++i) spacing[i - 1] = times[i] - times[i - 1];
    auto mid = spacing.begin() + std::ptrdiff_t(spacing.size() / 2);
    std::nth_element(spacing.begin(), mid, spacing.end());
    return 3.0 * double(*mid);
}

std::vector<Span> sample_spans(const std::vector<int32_t>& times, int32_t dayStart, double gapLimit) {
    std::vector<Span> spans(times.size());
    // Beside a gap or at an end a sample stands for half a usual spacing
    // (the median is a third of the limit); a lone sample for one second.
    const double edge = std::isfinite(gapLimit) ? gapLimit / 6.0 : 0.5;
    for (size_t i = 0; i < times.size(); ++i) {
        const double t = double(times[i] - dayStart);
        const double before = i > 0 ? double(times[i] - times[i - 1]) : INFINITY;
        const double after = i + 1 < times.size() ? double(times[i + 1] - times[i]) : INFINITY;
        spans[i].from = t - (before <= gapLimit ? before / 2.0 : std::min(edge, before / 2.0));
        spans[i].to = t + (after <= gapLimit ? after / 2.0 : std::min(edge, after / 2.0));
    }
    return spans;
}

std::vector<Span> flagged_spans(const std::vector<int32_t>& times, const std::vector<float>& flags, int32_t dayStart,
                                double gapLimit) {
    const std::vector<Span> spans = sample_spans(times, dayStart, gapLimit);
    std::vector<Span> out;
    for (size_t i = 0; i < spans.size() && i < flags.size(); ++i) {
        if (flags[i] == 0.0f || std::isnan(flags[i])) continue;
        if (!out.empty() && out.back().to == spans[i].from) {
            out.back().to = spans[i].to;
        } else {
            out.push_back(spans[i]);
        }
    }
    return out;
}

std::vector<int32_t> nearest_per_column(const std::vector<int32_t>& times, int32_t dayStart, double gapLimit,
                                        const Columns& columns) {
    std::vector<int32_t> out(size_t(std::max(columns.count, 0)), -1);
    if (times.empty()) return out;
    const std::vector<Span> spans = sample_spans(times, dayStart, gapLimit);
    size_t i = 0;
    for (int c = 0; c < columns.count; ++c) {
        const double t = columns.centre(c);
        while (i < spans.size() && spans[i].to <= t) ++i;
        if (i < spans.size() && spans[i].from <= t) out[size_t(c)] = int32_t(i);
    }
    // A stretch of samples narrower than a column (the first minute of a
    // recording, the last samples before a gap) may hold no column's
    // centre: a column with samples in it shows the one nearest its centre.
    const double w = columns.width();
    for (int c = 0; c < columns.count; ++c) {
        if (out[size_t(c)] >= 0) continue;
        const double from = columns.from + c * w, centre = columns.centre(c);
        auto it = std::lower_bound(
            times.begin(), times.end(), from + dayStart, [](int32_t a, double b) { return double(a) < b; });
        for (; it != times.end() && double(*it - dayStart) < from + w; ++it) {
            const int32_t k = out[size_t(c)];
            if (k < 0 ||
                std::abs(double(*it - dayStart) - centre) < std::abs(double(times[size_t(k)] - dayStart) - centre))
                out[size_t(c)] = int32_t(it - times.begin());
        }
    }
    return out;
}

Points series_points(const std::vector<int32_t>& times, const std::vector<float>& values, int32_t dayStart,
                     double gapLimit, const Columns& columns) {
    Points p;
    const size_t n = std::min(times.size(), values.size());
    const auto first = std::lower_bound(
        times.begin(), times.begin() + std::ptrdiff_t(n), int32_t(std::floor(columns.from)) + dayStart);
    const auto last =
        std::upper_bound(first, times.begin() + std::ptrdiff_t(n), int32_t(std::ceil(columns.to)) + dayStart);
    const size_t a = size_t(first - times.begin()), b = size_t(last - times.begin());
    const auto gap = [&](size_t i) { return i > a && double(times[i] - times[i - 1]) > gapLimit; };
    const auto breakLine = [&](double x) {
        p.x.push_back(x);
        p.y.push_back(std::numeric_limits<double>::quiet_NaN());
    };
    if (b - a <= size_t(std::max(columns.count, 1))) {
        for (size_t i = a; i < b; ++i) {
            if (std::isnan(values[i])) continue;
            const double x = double(times[i] - dayStart);
            if (gap(i)) breakLine(x - 0.5 * double(times[i] - times[i - 1]));
            p.x.push_back(x);
            p.y.push_back(values[i]);
        }
        return p;
    }
    // One column's minimum and maximum; a gap within the column breaks the
    // line after them.
    const double w = columns.width();
    size_t i = a;
    for (int c = 0; c < columns.count && i < b; ++c) {
        const double end = columns.from + (c + 1) * w;
        float lo = INFINITY, hi = -INFINITY;
        size_t loAt = 0, hiAt = 0;
        bool broke = false;
        for (; i < b && double(times[i] - dayStart) < end; ++i) {
            broke = broke || gap(i);
            if (std::isnan(values[i])) continue;
            if (values[i] < lo) lo = values[i], loAt = i;
            if (values[i] > hi) hi = values[i], hiAt = i;
        }
        if (broke && !p.x.empty()) breakLine(columns.centre(c) - w / 2);
        if (lo > hi) continue;
        const double x = columns.centre(c);
        // In the order they came, so the line runs as the values did.
        const bool lowFirst = loAt <= hiAt;
        p.x.push_back(x);
        p.y.push_back(lowFirst ? lo : hi);
        if (lo != hi) {
            p.x.push_back(x);
            p.y.push_back(lowFirst ? hi : lo);
        }
    }
    return p;
}

std::vector<int32_t> nearest_levels(const std::vector<float>& levels, double lo, double hi, int rows) {
    std::vector<int32_t> out(size_t(std::max(rows, 0)), -1);
    if (levels.empty() || rows <= 0) return out;
    const double h = (hi - lo) / rows;
    for (int r = 0; r < rows; ++r) {
        const double y = lo + (r + 0.5) * h;
        size_t best = 0;
        for (size_t k = 1; k < levels.size(); ++k)
            if (std::abs(levels[k] - y) < std::abs(levels[best] - y)) best = k;
        out[size_t(r)] = int32_t(best);
    }
    return out;
}

}  // namespace rdc::day

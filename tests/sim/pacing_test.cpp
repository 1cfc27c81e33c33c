#include <gtest/gtest.h>

#include <algorithm>

#include "core/sim/faults.h"
#include "core/sim/pacing.h"

namespace rdc::sim {
namespace {

TEST(Pacing, RateValues) {
    const struct {
        const char* text;
        int64_t rate;  // 0: rejected
    } cases[] = {
        {"2000", 2000},
        {"1", 1},
        {"100000000", kMaxRate},
        {"007", 7},
        {"100000001", 0},
        {"0", 0},
        {"-5", 0},
        {"+5", 0},
        {"2k", 0},
        {" 5", 0},
        {"", 0},
        {"18446744073709551617", 0},
    };
    for (const auto& c : cases) {
        const auto rate = parse_rate(c.text);
        EXPECT_EQ(rate.value_or(0), c.rate) << '"' << c.text << '"';
    }
}

// Whether `ms` falls short of the link time of `bytes`, without rounding.
bool ahead_of_link(int64_t ms, uint64_t bytes, int64_t rate) { return uint64_t(ms) * uint64_t(rate) < bytes * 1000; }

// Checks the writes that carry `plan` at `rate`; stops at the first bad one.
void check_writes(const std::vector<Piece>& plan, const std::vector<Piece>& writes, int64_t rate) {
    const size_t most = size_t(std::max<int64_t>(1, rate / kPacedWritesPerSecond));
    size_t at = 0, piece = 0;
    int64_t planMs = 0, totalMs = 0;
    for (const Piece& w : writes) {
        SCOPED_TRACE(testing::Message() << "write at " << w.offset);
        ASSERT_EQ(w.offset, at) << "contiguous";
        ASSERT_GE(w.length, 1u);
        ASSERT_LE(w.length, most);
        // A write never spans two pieces of the plan, and the first write of a
        // piece waits for the piece's own delay as well.
        while (piece + 1 < plan.size() && at >= plan[piece].offset + plan[piece].length) ++piece;
        ASSERT_LE(w.offset + w.length, plan[piece].offset + plan[piece].length);
        const int64_t own = w.offset == plan[piece].offset ? plan[piece].delayMs : 0;
        ASSERT_GE(w.delayMs, own);
        // The rest is the link time of this write's own bytes, to within a
        // millisecond of rounding: steady, neither saved up nor bunched.
        const int64_t link = w.delayMs - own;
        ASSERT_GE(link * rate, int64_t(w.length) * 1000 - rate);
        ASSERT_LE(link * rate, int64_t(w.length) * 1000 + rate);
        planMs += own;
        totalMs += w.delayMs;
        at += w.length;
        ASSERT_FALSE(ahead_of_link(totalMs - planMs, at, rate));
    }
    size_t planned = 0;
    int64_t plannedMs = 0;
    for (const Piece& p : plan) {
        planned += p.length;
        plannedMs += p.delayMs;
    }
    EXPECT_EQ(at, planned) << "the writes carry what the plan sends, no more";
    EXPECT_EQ(planMs, plannedMs);
    // Rounding does not add up: the whole reply takes its link time to the
    // millisecond, on top of the plan's waits.
    EXPECT_FALSE(ahead_of_link(totalMs - planMs, at, rate));
    EXPECT_TRUE(ahead_of_link(totalMs - planMs - 1, at, rate));
}

TEST(Pacing, WritesFollowTheLinkOnTopOfTheFaultPlan) {
    const struct {
        FaultMode mode;
        size_t size;
        int64_t rate;
        size_t writes;  // expected count
    } cases[] = {
        {{FaultKind::None, 0}, 3530, 2000, 18},     // 200-byte writes, 100 ms apart
        {{FaultKind::Split, 0}, 3530, 2000, 20},    // every split piece cut on its own
        {{FaultKind::Slow, 300}, 3530, 2000, 18},   // 1176/1177-byte pieces: 6 writes each
        {{FaultKind::Truncate, 0}, 3530, 2000, 9},  // only the half that goes out
        {{FaultKind::None, 0}, 28, 3, 28},          // below 10 B/s: one byte a write
        {{FaultKind::Split, 0}, 2, 1, 2},           // rate 1, a two-byte result
        {{FaultKind::None, 0}, 56, 100000, 1},      // reply within one write
        {{FaultKind::Oversize, 0}, 120000, kMaxRate, 1},
        {{FaultKind::Slow, 60000}, 120000, 15, 120000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << fault_name(c.mode) << " size " << c.size << " rate " << c.rate);
        const std::vector<Piece> plan = plan_pieces(c.mode, c.size);
        const std::vector<Piece> writes = pace_pieces(plan, c.rate);
        EXPECT_EQ(writes.size(), c.writes);
        check_writes(plan, writes, c.rate);
    }
}

TEST(Pacing, UnpacedAndEmpty) {
    const std::vector<Piece> split = plan_pieces({FaultKind::Split, 0}, 3530);
    const std::vector<Piece> same = pace_pieces(split, 0);
    ASSERT_EQ(same.size(), split.size());
    for (size_t i = 0; i < split.size(); ++i) {
        EXPECT_EQ(same[i].offset, split[i].offset);
        EXPECT_EQ(same[i].length, split[i].length);
        EXPECT_EQ(same[i].delayMs, split[i].delayMs);
    }
    EXPECT_TRUE(pace_pieces({}, 2000).empty());
}

}  // namespace
}  // namespace rdc::sim

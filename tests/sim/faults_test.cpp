#include <gtest/gtest.h>

#include "core/sim/faults.h"

namespace rdc::sim {
namespace {

TEST(Faults, Names) {
    const struct {
        const char* text;
        bool valid;
        FaultKind kind;
        int slowMs;
    } cases[] = {
        {"silent", true, FaultKind::Silent, 0},
        {"close", true, FaultKind::Close, 0},
        {"refuse", true, FaultKind::Refuse, 0},
        {"bad-password", true, FaultKind::BadPassword, 0},
        {"unknown", true, FaultKind::Unknown, 0},
        {"split", true, FaultKind::Split, 0},
        {"oversize", true, FaultKind::Oversize, 0},
        {"truncate", true, FaultKind::Truncate, 0},
        {"slow=250", true, FaultKind::Slow, 250},
        {"slow=0", true, FaultKind::Slow, 0},
        {"slow=60000", true, FaultKind::Slow, 60000},
        {"slow=60001", false, FaultKind::None, 0},
        {"slow=", false, FaultKind::None, 0},
        {"slow=-5", false, FaultKind::None, 0},
        {"slow=12ms", false, FaultKind::None, 0},
        {"slow", false, FaultKind::None, 0},
        {"Silent", false, FaultKind::None, 0},
        {"", false, FaultKind::None, 0},
    };
    for (const auto& c : cases) {
        const auto mode = parse_fault(c.text);
        ASSERT_EQ(mode.has_value(), c.valid) << c.text;
        if (!mode) continue;
        EXPECT_EQ(mode->kind, c.kind) << c.text;
        EXPECT_EQ(mode->slowMs, c.slowMs) << c.text;
        EXPECT_EQ(fault_name(*mode), c.text);
    }
}

size_t covered(const std::vector<Piece>& pieces) {
    size_t at = 0;
    for (const Piece& p : pieces) {
        EXPECT_EQ(p.offset, at) << "pieces must be contiguous";
        EXPECT_GT(p.length, 0u);
        at += p.length;
    }
    return at;
}

TEST(Faults, PiecesCoverTheReply) {
    for (size_t size : {size_t(1), size_t(2), size_t(28), size_t(3530), size_t(120000)}) {
        SCOPED_TRACE(size);
        const auto whole = plan_pieces({FaultKind::None, 0}, size);
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(covered(whole), size);

        const auto split = plan_pieces({FaultKind::Split, 0}, size);
        EXPECT_EQ(covered(split), size);
        EXPECT_EQ(split.size(), std::min<size_t>(size, 5));
        for (size_t i = 1; i < split.size(); ++i) EXPECT_EQ(split[i].delayMs, kSplitGapMs);

        const auto slow = plan_pieces({FaultKind::Slow, 300}, size);
        EXPECT_EQ(covered(slow), size);
        EXPECT_EQ(slow.size(), std::min<size_t>(size, 3));
        for (const Piece& p : slow) EXPECT_EQ(p.delayMs, 300);

        const size_t cut = covered(plan_pieces({FaultKind::Truncate, 0}, size));
        EXPECT_GE(cut, 1u);
        if (size > 1) {
            EXPECT_LT(cut, size);
        }
    }
    EXPECT_TRUE(plan_pieces({FaultKind::Split, 0}, 0).empty());
}

}  // namespace
}  // namespace rdc::sim

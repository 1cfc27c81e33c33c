#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>

#include "decode_lines.h"
#include "support/level_fixtures.h"

namespace rdc::test {
namespace {

std::string incomplete(size_t n) { return fmt::format("Reply incomplete: {} bytes received", n); }

// Cut a full reply at every length. The shorter reply is decoded twice: from
// a buffer of exactly its length (the sanitizers catch any read past it) and
// from the full buffer with the cut-off bytes overwritten, as a receive
// buffer holding an earlier, longer reply would be. Either way the listing
// is a prefix of the full one and ends with the incomplete line, the walk
// ends Truncated and reply_complete, which the exchange asks while the
// reply arrives, says it is not whole.
void check_every_cut(const std::vector<uint8_t>& full) {
    VectorSink whole;
    EXPECT_EQ(decode_reply(full[0], full.data(), int32_t(full.size()), {}, whole), ReplyWalk::Whole);
    ASSERT_NE(whole.lines.back(), incomplete(full.size()));
    EXPECT_TRUE(reply_complete(full[0], full.data(), int32_t(full.size())));
    for (size_t cut = 1; cut < full.size(); ++cut) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[cut]);
        std::copy(full.begin(), full.begin() + long(cut), exact.get());
        VectorSink a;
        EXPECT_EQ(decode_reply(full[0], exact.get(), int32_t(cut), {}, a), ReplyWalk::Truncated) << cut;
        EXPECT_FALSE(reply_complete(full[0], exact.get(), int32_t(cut))) << cut;

        std::vector<uint8_t> stale = full;
        std::fill(stale.begin() + long(cut), stale.end(), uint8_t(0x7F));
        VectorSink b;
        EXPECT_EQ(decode_reply(full[0], stale.data(), int32_t(cut), {}, b), ReplyWalk::Truncated) << cut;
        EXPECT_FALSE(reply_complete(full[0], stale.data(), int32_t(cut))) << cut;

        ASSERT_FALSE(a.lines.empty()) << cut;
        EXPECT_EQ(a.lines.back(), incomplete(cut)) << cut;
        EXPECT_EQ(a.lines, b.lines) << cut;
        const Lines before(a.lines.begin(), a.lines.end() - 1);
        ASSERT_LE(before.size(), whole.lines.size()) << cut;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), whole.lines.begin())) << cut;
        EXPECT_EQ(a.clears, 1) << cut;
        EXPECT_GE(a.shows, 1) << cut;
    }
}

TEST(Truncation, EveryCutOfAFullLevel1Reply) { check_every_cut(lev1_reply(Lev1Reply::full())); }

TEST(Truncation, EveryCutOfAFullLevel2Reply) { check_every_cut(lev2_reply(Lev2Reply::full())); }

// The answers reply_complete gives without walking a data reply's fields.
TEST(ReplyComplete, ByItsOwnForm) {
    std::vector<uint8_t> longer = lev1_reply(Lev1Reply::full());
    longer.insert(longer.end(), {1, 2, 3});
    const struct {
        const char* what;
        uint8_t sent;
        std::vector<uint8_t> reply;
        int32_t count;
        bool whole;
    } cases[] = {
        {"nothing yet", SEND_LEV1_DATA, {SEND_LEV1_DATA}, 0, false},
        {"bad password", SEND_LEV1_DATA, {kReplyBadPassword}, 1, true},
        {"another code", SEND_HKD_DATA, {SEND_MET_DATA}, 1, true},
        {"control, code alone", DS_TAKE_SAMP, {DS_TAKE_SAMP}, 1, false},
        {"control, with result", DS_TAKE_SAMP, {DS_TAKE_SAMP, kResultDone}, 2, true},
        {"control, more than its form", DS_TAKE_SAMP, {DS_TAKE_SAMP, kResultRefused, 0}, 3, true},
        {"no decoder for the code", 0xEE, {0xEE}, 1, true},
        {"bytes beyond the form", SEND_LEV1_DATA, longer, int32_t(longer.size()), true},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_complete(c.sent, c.reply.data(), c.count), c.whole) << c.what;
}

TEST(Truncation, ReplyCodeAlone) {
    for (uint8_t code : {uint8_t(SEND_LEV1_DATA), uint8_t(SEND_LEV2_DATA)}) {
        const VectorSink out = decode({code});
        EXPECT_EQ(out.lines, (Lines{code == SEND_LEV1_DATA ? "LEVEL 1 Data" : "LEVEL 2 Data", incomplete(1)}));
    }
}

// Huge or wrapped-around counts in a short reply end in the incomplete line;
// nothing is sized by the count before the bytes are there.
TEST(Truncation, CountsBeyondTheReply) {
    const int32_t counts[] = {1000000, 0x7FFFFFFF, 0x40000001, 0x20000000};
    for (int32_t n : counts) {
        Lev1Reply l1;
        l1.brt = SpectrumBlock{};
        l1.brt->count = n;
        Lev1Reply blb;
        blb.blb = BlbBlock{};
        blb.blb->frequencyCount = n;
        Lev1Reply blbAngles;
        blbAngles.blb = BlbBlock{};
        blbAngles.blb->angleCount = n;
        Lev2Reply l2;
        l2.tpb = ProfileBlock{};
        l2.tpb->count = n;
        Lev2Reply scan;
        scan.m2d = ScanBlock{};
        scan.m2d->count = n;
        for (const auto& reply : {lev1_reply(l1), lev1_reply(blb), lev1_reply(blbAngles), lev2_reply(l2), lev2_reply(scan)}) {
            const VectorSink out = decode(reply);
            ASSERT_FALSE(out.lines.empty());
            EXPECT_EQ(out.lines.back(), incomplete(reply.size())) << n;
        }
    }
}

} // namespace
} // namespace rdc::test

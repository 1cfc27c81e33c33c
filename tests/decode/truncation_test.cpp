// A reply cut at any byte must show the lines of the bytes it has, then the
// incomplete line, and nothing taken from beyond the bytes received.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "support/decode.h"
#include "support/level_fixtures.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

std::string incomplete(size_t n) { return fmt::format("Reply incomplete: {} bytes received", n); }

struct FullReply {
    const char* name;
    std::vector<uint8_t> bytes;
    // Records are shown once, with the incomplete line; Level 1 also shows
    // the window before the walk.
    bool showsOnce;
};

std::vector<FullReply> full_replies() {
    StatusRecord running;
    running.batchName = "";
    running.measurementName = std::string(120, 'x');
    StatusRecord standby;
    standby.status = 0;
    MetRecord withWind;
    withWind.valueCount = 4;
    return {
        {"Level 1, every block", lev1_reply(Lev1Reply::full()), false},
        {"Level 2, every block", lev2_reply(Lev2Reply::full()), true},
        {"housekeeping, all groups", hkd_reply(HkdRecord{}), true},
        {"status with measurement part", status_reply(StatusRecord{}), true},
        {"status, empty and long names", status_reply(running), true},
        {"status without measurement part", status_reply(standby), true},
        {"surface sensors with rain rate", met_reply(MetRecord{}), true},
        {"surface sensors with wind", met_reply(withWind), true},
        {"control reply", control_reply(DS_MOV_EL_AZ, kResultDone), true},
    };
}

// A cut reply: its walk ends Truncated, the window is cleared once and
// shown, and reply_complete, which the exchange asks while the reply
// arrives, says it is not whole.
VectorSink decode_cut(const uint8_t* buffer, int32_t n, bool showsOnce) {
    VectorSink out;
    EXPECT_EQ(decode_reply(buffer[0], buffer, n, DecodeContext{}, out), ReplyWalk::Truncated);
    EXPECT_EQ(out.clears, 1);
    if (showsOnce) {
        EXPECT_EQ(out.shows, 1);
    } else {
        EXPECT_GE(out.shows, 1);
    }
    EXPECT_FALSE(reply_complete(buffer[0], buffer, n));
    return out;
}

TEST(Truncation, EveryCutShowsAPrefixAndTheIncompleteLine) {
    for (const FullReply& full : full_replies()) {
        SCOPED_TRACE(full.name);
        VectorSink wholeOut;
        EXPECT_EQ(decode_reply(full.bytes[0], full.bytes.data(), int32_t(full.bytes.size()), {}, wholeOut),
                  ReplyWalk::Whole);
        const Lines& whole = wholeOut.lines;
        ASSERT_FALSE(whole.empty());
        ASSERT_NE(whole.back().rfind("Reply incomplete", 0), 0u) << "fixture is itself incomplete";
        EXPECT_TRUE(reply_complete(full.bytes[0], full.bytes.data(), int32_t(full.bytes.size())));

        // The receive buffer: what lies past the bytes received is whatever
        // an earlier, longer reply left there.
        std::vector<uint8_t> big(std::max<size_t>(100000, full.bytes.size()));
        size_t lastShown = 0;
        for (size_t n = 1; n < full.bytes.size(); ++n) {
            SCOPED_TRACE(n);
            // Exactly n bytes on the heap: a read past them is caught by the sanitizers.
            const std::vector<uint8_t> cut(full.bytes.begin(), full.bytes.begin() + long(n));
            const Lines lines = decode_cut(cut.data(), int32_t(n), full.showsOnce).lines;
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), incomplete(n));
            const size_t shown = lines.size() - 1;
            ASSERT_LT(shown, whole.size());
            EXPECT_TRUE(std::equal(lines.begin(), lines.end() - 1, whole.begin()));
            EXPECT_GE(shown, lastShown);
            lastShown = shown;
            // The reply code alone is enough for the title.
            if (n == 1) {
                EXPECT_EQ(lines.front(), whole.front());
            }

            std::memcpy(big.data(), full.bytes.data(), full.bytes.size());
            EXPECT_EQ(decode_cut(big.data(), int32_t(n), full.showsOnce).lines, lines) << "rest of the reply";
            for (uint8_t fill : {0x7F, 0xEE, 0x00}) {
                std::memset(big.data() + n, fill, big.size() - n);
                EXPECT_EQ(decode_cut(big.data(), int32_t(n), full.showsOnce).lines, lines)
                    << "filled with " << int(fill);
            }
        }
    }
}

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

// A data reply's code alone: its title and the incomplete line, nothing else.
TEST(Truncation, DataReplyCodeAlone) {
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
        for (const auto& reply :
             {lev1_reply(l1), lev1_reply(blb), lev1_reply(blbAngles), lev2_reply(l2), lev2_reply(scan)}) {
            const VectorSink out = decode(reply);
            ASSERT_FALSE(out.lines.empty());
            EXPECT_EQ(out.lines.back(), incomplete(reply.size())) << n;
        }
    }
}

}  // namespace
}  // namespace rdc::test

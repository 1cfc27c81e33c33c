// A reply cut at any byte must show the lines of the bytes it has, then the
// incomplete line, and nothing taken from beyond the bytes received.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "decode_run.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

using Lines = std::vector<std::string>;

struct FullReply {
    const char* name;
    std::vector<uint8_t> bytes;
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
        {"housekeeping, all groups", hkd_reply(HkdRecord{})},
        {"status with measurement part", status_reply(StatusRecord{})},
        {"status, empty and long names", status_reply(running)},
        {"status without measurement part", status_reply(standby)},
        {"surface sensors with rain rate", met_reply(MetRecord{})},
        {"surface sensors with wind", met_reply(withWind)},
        {"control reply", control_reply(DS_MOV_EL_AZ, kResultDone)},
    };
}

// A cut reply: its walk ends Truncated and reply_complete agrees.
VectorSink decode_n(const uint8_t* buffer, int32_t n) {
    VectorSink out;
    EXPECT_EQ(decode_reply(buffer[0], buffer, n, DecodeContext{}, out), ReplyWalk::Truncated);
    EXPECT_EQ(out.clears, 1);
    EXPECT_EQ(out.shows, 1);
    EXPECT_FALSE(reply_complete(buffer[0], buffer, n));
    return out;
}

TEST(TruncatedReply, EveryCutShowsAPrefixAndTheIncompleteLine) {
    constexpr size_t kBufferSize = 100000;
    auto big = std::make_unique<uint8_t[]>(kBufferSize);
    for (const FullReply& full : full_replies()) {
        SCOPED_TRACE(full.name);
        const Lines whole = decode(full.bytes).lines;
        ASSERT_NE(whole.back().rfind("Reply incomplete", 0), 0u) << "fixture is itself incomplete";
        EXPECT_TRUE(reply_complete(full.bytes[0], full.bytes.data(), int32_t(full.bytes.size())));

        size_t lastShown = 0;
        for (size_t n = 1; n < full.bytes.size(); ++n) {
            SCOPED_TRACE(n);
            // Exactly n bytes on the heap: a read past them is caught by the sanitizers.
            const std::vector<uint8_t> cut(full.bytes.begin(), full.bytes.begin() + n);
            const Lines lines = decode_n(cut.data(), int32_t(n)).lines;
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "Reply incomplete: " + std::to_string(n) + " bytes received");
            const size_t shown = lines.size() - 1;
            ASSERT_LT(shown, whole.size());
            EXPECT_TRUE(std::equal(lines.begin(), lines.end() - 1, whole.begin()));
            EXPECT_GE(shown, lastShown);
            lastShown = shown;

            // In the receive buffer the bytes past the reply are whatever an
            // earlier reply left there; they must change nothing.
            std::memcpy(big.get(), full.bytes.data(), full.bytes.size());
            EXPECT_EQ(decode_n(big.get(), int32_t(n)).lines, lines);
            std::memset(big.get() + n, 0xEE, kBufferSize - n);
            EXPECT_EQ(decode_n(big.get(), int32_t(n)).lines, lines);
            std::memset(big.get() + n, 0x00, kBufferSize - n);
            EXPECT_EQ(decode_n(big.get(), int32_t(n)).lines, lines);
        }
    }
}

} // namespace
} // namespace rdc::test

// radiometer-cli over an emulated slow link: a reply that keeps coming is
// collected whole however slowly it comes; one that stops is given up only
// after the no-progress time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "core/decode/blocks.h"
#include "support/programs.h"
#include "support/slow_link.h"

namespace rdc::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> cli_args(std::vector<std::string> extra) {
    std::vector<std::string> a = {kCli, "--server", kSlowServer, "--port", kSlowPort, "--verbose"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back("SEND_LEV1_DATA");
    return a;
}

TEST(CliOverSlowLink, LargestLevel1ReplyArrivesWhole) {
    const std::vector<uint8_t>& reply = slow_reply();
    const std::string raw = ::testing::TempDir() + "/slow_raw.bin";
    for (int kbit : {16, 64}) {
        // A new link each time: the peer's TCP starts cold, with no path
        // figures kept from an earlier connection, and so overruns the
        // queue, loses segments and stalls while it sends them again.
        SlowLink link(kbit, {"--reply", slow_reply_file()});
        ASSERT_TRUE(link.up()) << kbit << " kbit/s";
        std::remove(raw.c_str());
        // At 16 kbit/s the reply takes about 50 s; the bound is for a hang.
        const RunResult r = run(cli_args({"--raw", raw}), 180000);
        ASSERT_EQ(r.status, 0) << kbit << " kbit/s: " << r.err;
        const std::vector<std::string> out = lines_of(r.out);
        ASSERT_FALSE(out.empty()) << kbit << " kbit/s";
        EXPECT_EQ(out.front(), "LEVEL 1 Data") << kbit << " kbit/s";
        EXPECT_EQ(out.back(), kSeparator) << kbit << " kbit/s";
        EXPECT_EQ(r.out.find("Reply incomplete"), std::string::npos) << kbit << " kbit/s";
        EXPECT_TRUE(file_bytes(raw) == reply) << kbit << " kbit/s: the saved bytes differ from the served ones";
        EXPECT_TRUE(rose_to(received_counts(lines_of(r.err)), long(reply.size()), 5)) << kbit << " kbit/s";
    }
}

TEST(CliOverSlowLink, ReplyThatStopsHalfWayIsGivenUpAfterTheNoProgressTime) {
    const long half = long(slow_reply().size() / 2);
    // The peer stays silent with the connection open far longer than the
    // client's time-out; its close would end the wait only after that.
    const int holdMs = 10000, timeoutMs = 2000;
    SlowLink link(1000,
                  {"--reply", slow_reply_file(), "--first", std::to_string(half), "--hold-ms", std::to_string(holdMs)});
    ASSERT_TRUE(link.up());
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run(cli_args({"--timeout", std::to_string(timeoutMs / 1000)}), 60000);
    const long ms =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), "LEVEL 1 Data");
    EXPECT_EQ(out.back(), incomplete_line(int32_t(half)));
    EXPECT_TRUE(rose_to(received_counts(lines_of(r.err)), half, 0));
    EXPECT_GE(ms, timeoutMs) << "given up before the no-progress time";
    EXPECT_LT(ms, holdMs) << "waited for the peer's close, not the no-progress time";
}

}  // namespace
}  // namespace rdc::test

#pragma once
// A slow link for end-to-end tests. rdc-slow-peer serves the reply from a
// network namespace of its own; a veth pair joins it to the test's private
// namespace, and tbf on the peer's end limits what it sends to the given
// rate. Nothing reaches beyond the two namespaces, and ending the peer ends
// its namespace; the pair is deleted first so that the next link can take
// the same names at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/level_fixtures.h"
#include "support/process.h"

namespace rdc::test {

inline const std::string kSlowPeer = RDC_SLOW_PEER_PATH;
inline const std::string kSlowServer = "10.88.0.2";
inline const std::string kSlowPort = "7000";

// Level 1, one BLB block of 200 frequencies by 123 angles: 99719 bytes,
// close to the client's 100000-byte buffer.
inline const std::vector<uint8_t>& slow_reply() {
    static const std::vector<uint8_t> r = big_blb_reply(200);
    return r;
}

inline std::string slow_reply_file() {
    static const std::string path = [] {
        const std::string p = ::testing::TempDir() + "/slow_reply.bin";
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(slow_reply().data()), std::streamsize(slow_reply().size()));
        return p;
    }();
    return path;
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The counts of "<:N" texts, in the order shown.
inline std::vector<long> received_counts(const std::vector<std::string>& texts) {
    std::vector<long> counts;
    for (const std::string& t : texts)
        if (t.rfind("<:", 0) == 0 && t.size() > 2) counts.push_back(std::atol(t.c_str() + 2));
    return counts;
}

// Shown counts while a reply of `total` bytes arrived: each larger than
// the one before, ending at the total, with at least `between` of them
// on the way.
inline ::testing::AssertionResult rose_to(const std::vector<long>& counts, long total, size_t between) {
    std::string seen;
    for (long c : counts) seen += " " + std::to_string(c);
    if (counts.empty() || counts.back() != total)
        return ::testing::AssertionFailure() << "does not end at " << total << ":" << seen;
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] <= counts[i - 1]) return ::testing::AssertionFailure() << "not rising:" << seen;
    if (counts.size() < between + 1)
        return ::testing::AssertionFailure() << "fewer than " << between << " counts on the way:" << seen;
    return ::testing::AssertionSuccess();
}

class SlowLink {
public:
    // peerArgs follow --port; the link carries rateKbit towards the client.
    SlowLink(int rateKbit, const std::vector<std::string>& peerArgs) {
        std::vector<std::string> args = {kSlowPeer, "--port", kSlowPort, "--life-s", "300"};
        args.insert(args.end(), peerArgs.begin(), peerArgs.end());
        peer_ = std::make_unique<Server>(args);
        if (!peer_->ready()) return;
        pid_ = peer_->first_line().substr(0, peer_->first_line().find(' '));
        up_ = sh("ip link add rdcs0 type veth peer name rdcs1 netns " + pid_) &&
              sh("ip addr add 10.88.0.1/24 dev rdcs0 && ip link set rdcs0 up") &&
              in_peer("ip addr add " + kSlowServer + "/24 dev rdcs1 && ip link set rdcs1 up && " + qdisc(rateKbit)) &&
              wait_up();
    }
    ~SlowLink() {
        sh("ip link del rdcs0 2>/dev/null || true");
        peer_.reset();
    }
    bool up() const { return up_; }

private:
    // 1600 bytes of burst lets one full-size frame through at a time; what
    // does not fit the 4 s queue is dropped and sent again, as on a real
    // slow link.
    static std::string qdisc(int kbit) {
        return "tc qdisc add dev rdcs1 root tbf rate " + std::to_string(kbit) + "kbit burst 1600 latency 4000ms";
    }
    static bool sh(const std::string& command) {
        const int status = std::system(command.c_str());
        if (status != 0) ADD_FAILURE() << command << ": status " << status;
        return status == 0;
    }
    bool in_peer(const std::string& command) { return sh("nsenter -t " + pid_ + " -n sh -c '" + command + "'"); }
    // Until both ends report their operational state as up.
    bool wait_up() {
        for (int i = 0; i < 100; ++i) {
            if (std::system("ip -o link show rdcs0 | grep -q 'state UP'") == 0 &&
                std::system(("nsenter -t " + pid_ + " -n ip -o link show rdcs1 | grep -q 'state UP'").c_str()) == 0)
                return true;
            ::usleep(20000);
        }
        ADD_FAILURE() << "the veth pair did not come up";
        return false;
    }

    std::unique_ptr<Server> peer_;
    std::string pid_;
    bool up_ = false;
};

}  // namespace rdc::test

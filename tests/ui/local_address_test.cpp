// The local address disappears while the client runs: the bind fails with
// 10049, the operator is told once per run of failures, the worker looks
// for adapters again and the command is repeated until it gets through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/protocol/commands.h"
#include "support/window_harness.h"
#include "core/net/address.h"
#ifndef _WIN32
#include "support/netns_peer.h"
#endif

namespace rdc::test {
namespace {

#ifdef _WIN32
// The interface whose address goes and comes is a veth pair made with ip(8),
// which no program under Wine can run.
const char* kNeedsIp = "needs a veth pair made with ip(8), which no program under Wine can run";
TEST(LocalAddress, LostAddressIsReportedOnceRediscoveredAndRepeated) { GTEST_SKIP() << kNeedsIp; }
TEST(LocalAddress, RediscoveryPicksUpANewAddress) { GTEST_SKIP() << kNeedsIp; }
#else
void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A veth pair whose far end lives in a namespace of its own, so that only
// the near end counts as an adapter here.
struct VethWithParkedPeer {
    std::string name;
    PeerNamespace peer;
    VethWithParkedPeer(const std::string& n, const std::string& address) : name(n) {
        EXPECT_TRUE(peer.ok());
        sh("ip link add " + name + " type veth peer name " + name + "p netns " + peer.pid() + " && ip addr add " +
           address + " dev " + name);
        EXPECT_EQ(peer.run("ip link set " + name + "p up"), 0);
        sh("ip link set " + name + " up");
        EXPECT_TRUE(wait_link_up(name));
    }
    ~VethWithParkedPeer() { shell("ip link del " + name); }
};

const char* kDialog = "Host IP: 10.50.0.1 not available|for communication with Radiometer!|No IP";
const char* kBindText = "10.50.0.1 Client IP not available!";

TEST(LocalAddress, LostAddressIsReportedOnceRediscoveredAndRepeated) {
    VethWithParkedPeer veth("rdcv0", "10.50.0.1/24");
    LoopbackPeer peer(done_reply);
    Harness h;
    EXPECT_EQ(h.child<QLabel>("Clnt1IPLb")->text(), "10.50.0.1 (stat.)");
    EXPECT_EQ(IP_To_String(h.w->shared.LocalIPAddress.load()), "10.50.0.1");
    h.point_at("127.0.0.1", peer.port());
    h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(peer.requests().size(), 1u);

    // The address goes, and with it the only active adapter: rediscovery
    // keeps the old address, so the repeats keep failing.
    sh("ip addr del 10.50.0.1/24 dev rdcv0 && ip link set rdcv0 down");
    h.messages.clear();
    h.press(DS_UPDATE_HKD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.messages.count(kBindText) >= 2; }, 5000))
        << h.messages.join("|").toStdString();
    EXPECT_EQ(h.dialogs, QStringList({kDialog})) << "one dialog for a run of failures";
    EXPECT_TRUE(h.messages.contains("Local address lost: searching the network adapters..."));
    EXPECT_GE(h.dialogCloses, 1) << "each repeat closes the dialog";
    EXPECT_EQ(h.w->shared.CurrentCommand.load(), DS_UPDATE_HKD);
    EXPECT_EQ(h.child<QLabel>("Clnt1IPLb")->text(), "10.50.0.1 (stat.)") << "the address still in use";

    // Back again: the next repeat gets through. The address goes on first,
    // so that no rediscovery finds the adapter up without it.
    sh("ip addr add 10.50.0.1/24 dev rdcv0 && ip link set rdcv0 up");
    EXPECT_TRUE(wait_link_up("rdcv0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 2 && h.idle(); }, 5000));
    EXPECT_EQ(peer.requests()[1][0], DS_UPDATE_HKD);
    EXPECT_EQ(h.panel(), "STANDBY");
    EXPECT_EQ(peer.requests().size(), 2u) << "the repeat sent the command once";
    EXPECT_EQ(h.child<QLabel>("Clnt1IPLb")->text(), "10.50.0.1 (stat.)");

    // A successful bind came in between: the next loss is reported again.
    sh("ip addr del 10.50.0.1/24 dev rdcv0 && ip link set rdcv0 down");
    h.press(DS_UPDATE_STAT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.dialogs.size() == 2; }, 5000));
    EXPECT_EQ(h.dialogs[1], kDialog);
    h.w->close();
}

TEST(LocalAddress, RediscoveryPicksUpANewAddress) {
    VethWithParkedPeer veth("rdcv2", "10.50.0.1/24");
    LoopbackPeer peer(done_reply);
    Harness h;
    h.point_at("127.0.0.1", peer.port());
    // Renumbered while nobody looked.
    sh("ip addr del 10.50.0.1/24 dev rdcv2 && ip addr add 10.50.0.9/24 dev rdcv2");
    h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 1 && h.idle(); }, 5000))
        << h.messages.join("|").toStdString();
    EXPECT_EQ(IP_To_String(h.w->shared.LocalIPAddress.load()), "10.50.0.9");
    EXPECT_EQ(h.child<QLabel>("Clnt1IPLb")->text(), "10.50.0.9 (stat.)") << "the label shows the address in use";
    EXPECT_EQ(h.dialogs, QStringList({kDialog}));
    h.w->close();
}

#endif

}  // namespace
}  // namespace rdc::test

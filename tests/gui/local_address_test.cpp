// The local address disappears while the client runs: the bind fails with
// 10049, the operator is told once per run of failures, the worker looks
// for adapters again and the command is repeated until it gets through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>

#include "protocol/commands.h"
#include "gui/harness.h"
#include "net/address.h"

namespace rdc::test {
namespace {

void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A veth pair whose far end lives in a namespace of its own (an idle
// process holds it), so that only the near end counts as an adapter here.
struct VethWithParkedPeer {
    std::string name;
    std::string pid;
    VethWithParkedPeer(const std::string& n, const std::string& address) : name(n) {
        FILE* p = ::popen("unshare --net sh -c 'echo $$; exec sleep 120' & sleep 0.2", "r");
        char buf[32] = {};
        if (p && std::fgets(buf, sizeof buf, p)) pid = std::string(buf, std::strcspn(buf, "\n"));
        if (p) ::pclose(p);
        sh("ip link add " + name + " type veth peer name " + name + "p netns " + pid + " && ip addr add " +
           address + " dev " + name + " && nsenter -t " + pid + " -n ip link set " + name + "p up && ip link set " +
           name + " up");
        wait_up(name);
    }
    // Until the kernel reports the link's operational state as up.
    static void wait_up(const std::string& name) {
        for (int i = 0; i < 100; ++i) {
            if (std::system(("ip -o link show " + name + " | grep -q 'state UP'").c_str()) == 0) return;
            ::usleep(20000);
        }
    }
    ~VethWithParkedPeer() {
        std::system(("ip link del " + name + " 2>/dev/null; kill " + pid).c_str());
    }
};

const char* kDialog = "Host IP: 10.50.0.1 not available|for communication with Radiometer!|No IP";
const char* kBindText = "10.50.0.1 Client IP not available!";

TEST(LocalAddress, LostAddressIsReportedOnceRediscoveredAndRepeated) {
    VethWithParkedPeer veth("rdcv0", "10.50.0.1/24");
    LoopbackPeer peer([](const Bytes& r) {
        PeerPlan p;
        p.pieces = {{r[0], 251}};
        return p;
    });
    Harness h;
    EXPECT_EQ(h.w->Clnt1IPLb->text(), "10.50.0.1 (stat.)");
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
    EXPECT_EQ(h.w->Clnt1IPLb->text(), "10.50.0.1 (stat.)") << "the address still in use";

    // Back again: the next repeat gets through.
    sh("ip link set rdcv0 up && ip addr add 10.50.0.1/24 dev rdcv0");
    VethWithParkedPeer::wait_up("rdcv0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 2 && h.idle(); }, 5000));
    EXPECT_EQ(peer.requests()[1][0], DS_UPDATE_HKD);
    EXPECT_EQ(h.panel(), "STANDBY");
    EXPECT_EQ(peer.requests().size(), 2u) << "the repeat sent the command once";
    EXPECT_EQ(h.w->Clnt1IPLb->text(), "10.50.0.1 (stat.)");

    // A successful bind came in between: the next loss is reported again.
    sh("ip addr del 10.50.0.1/24 dev rdcv0 && ip link set rdcv0 down");
    h.press(DS_UPDATE_STAT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.dialogs.size() == 2; }, 5000));
    EXPECT_EQ(h.dialogs[1], kDialog);
    h.w->close();
}

TEST(LocalAddress, RediscoveryPicksUpANewAddress) {
    VethWithParkedPeer veth("rdcv2", "10.50.0.1/24");
    LoopbackPeer peer([](const Bytes& r) {
        PeerPlan p;
        p.pieces = {{r[0], 251}};
        return p;
    });
    Harness h;
    h.point_at("127.0.0.1", peer.port());
    // Renumbered while nobody looked.
    sh("ip addr del 10.50.0.1/24 dev rdcv2 && ip addr add 10.50.0.9/24 dev rdcv2");
    h.press(DS_TAKE_SAMP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() == 1 && h.idle(); }, 5000))
        << h.messages.join("|").toStdString();
    EXPECT_EQ(IP_To_String(h.w->shared.LocalIPAddress.load()), "10.50.0.9");
    EXPECT_EQ(h.w->Clnt1IPLb->text(), "10.50.0.9 (stat.)") << "the label shows the address in use";
    EXPECT_EQ(h.dialogs, QStringList({kDialog}));
    h.w->close();
}

} // namespace
} // namespace rdc::test
